// The syntax-lexer library: lexers that turn a text into a stream of typed tokens, found in a
// registry by name, alias or file name. Every lexer here is a regular-expression state machine read
// from an XML definition (definition.h) whose patterns run on PCRE2: at each position the rules of
// the state on top of the stack are tried in order, anchored at that position; the first that
// matches emits its tokens and changes the stack. A position no rule matches is one Error token
// (a line feed in a pushed state instead returns to the starting state).
//
// Hostile input cannot hang a lexer: every match runs under match, depth and heap limits, a state
// stack has a maximum depth, nested lexers a maximum nesting, and a run of matches that consume
// nothing ends the stream. A limit that is hit is an error of the whole tokenising.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "oskel/highlight/definition.h"
#include "oskel/highlight/token_type.h"

namespace oskel::highlight {

// Receives the tokens in text order; the values are views into the tokenised text and together
// cover it. Returning false stops the stream (not an error).
using TokenSink = std::function<bool(TokenType type, std::string_view value)>;

class Lexer {
 public:
  virtual ~Lexer() = default;
  virtual const Config& config() const = 0;
  // Tokenises `text` from `state` without adding anything at its end. Fails when the lexer cannot
  // be built, a match hits a limit, or a rule names a state or lexer that does not exist; tokens
  // already handed to the sink stay handed.
  virtual base::Status Tokenise(std::string_view text, std::string_view state, const TokenSink& sink) const = 0;
};

// Builds a lexer from a definition's text; the rules are parsed and compiled on first use. Other
// lexers named by <using> are looked up in `registry`. With `rules`, `xml` need only hold the
// <config> and the whole definition is fetched from `rules` when first needed. Null when the text
// has no valid <config>.
std::unique_ptr<Lexer> NewXMLLexer(std::string xml, const class Registry* registry = nullptr,
                                   std::function<std::string()> rules = {});

// The wrapper every lexer handed out by the registry and by Lexer() carries: progress first (after
// 64 empty tokens in a row, or once the inner stream has ended, nothing more is passed on), then
// adjacent tokens of one type joined into one (up to 8 KiB, as the library does).
std::unique_ptr<Lexer> Coalesced(const Lexer* inner);

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The registry of the definitions compiled into the program (built on first use).
  static const Registry& Default();

  // Registers a lexer (its name, lower-cased name and aliases become keys); takes ownership.
  const Lexer* Register(std::unique_ptr<Lexer> lexer);
  // By name or alias (as given, then lower-cased), then as a file extension or file name.
  const Lexer* Get(std::string_view name) const;
  // The lexer whose file-name patterns match the last element of `filename`, primary patterns
  // before secondary ones, the highest priority first; editor backup suffixes ("~", ".bak", ...)
  // are ignored.
  const Lexer* Match(std::string_view filename) const;
  // Every registered lexer's name, sorted.
  std::vector<std::string> Names() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Go's filepath.Match on one path element: "*" any run, "?" one character, "[...]" a class with
// ranges and "^" negation, "\" escapes. A malformed pattern matches nothing.
bool GlobMatch(std::string_view pattern, std::string_view name);

}  // namespace oskel::highlight
