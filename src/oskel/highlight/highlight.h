// Syntax colours for the code editor: the lexer chosen from a file name, the coloured runs of every
// line, and a per-document Highlighter that lexes on a background task of its own and answers each
// painted line at once from what it last published.
//
// Positions are code points (runes) from the start of a line; a byte of ill-formed UTF-8 counts as
// one. A line ends at "\n" only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "oskel/highlight/lexer.h"
#include "oskel/highlight/token_type.h"

namespace oskel::highlight {

// The colour role of a token, 0 to 16 (an index into the theme's syntax colours); 0 is no colour
// and never stored in a token.
using Kind = uint8_t;
Kind Classify(TokenType type);

struct Token {
  int64_t Start = 0;  // first code point of the run, from the line's start
  int64_t End = 0;    // one past the last
  Kind kind = 0;
  bool operator==(const Token&) const = default;
};

struct Line {
  std::string Text;           // without the line break
  std::vector<Token> Tokens;  // increasing, not overlapping; touching runs of one kind are one
  bool open = false;          // the line break lies inside a token that goes on
};

// The text a highlighter reads: an immutable value, read from the background task without a lock.
class Source {
 public:
  virtual ~Source() = default;
  virtual int64_t LineCount() const = 0;
  // Start and end of line n in code points of the whole text, without the line break.
  virtual std::pair<int64_t, int64_t> LineRange(int64_t n) const = 0;
  virtual std::string Slice(int64_t start, int64_t end) const = 0;
  virtual uint64_t Version() const = 0;
};
using SourcePtr = std::shared_ptr<const Source>;

// A Source over a string (the Markdown preview's code blocks, tests, benchmarks).
class StringSource final : public Source {
 public:
  StringSource(std::string text, uint64_t version);
  int64_t LineCount() const override;
  std::pair<int64_t, int64_t> LineRange(int64_t n) const override;
  std::string Slice(int64_t start, int64_t end) const override;
  uint64_t Version() const override { return version_; }
  const std::string& Text() const { return text_; }

 private:
  size_t byteOf(int64_t rune) const;
  std::string text_;
  uint64_t version_;
  std::vector<int64_t> lineRune_;  // rune offset of each line's start
  std::vector<size_t> lineByte_;   // byte offset of each line's start
};

// The lexer for a file path (already wrapped as by Coalesce), or null for plain text.
const Lexer* LexerFor(std::string_view path);
// The configured name; "Plain Text" for null.
std::string Name(const Lexer* lexer);
// The name for the status line ("markdown" shows as "Markdown", "reg" as "Registry", ...).
std::string DisplayName(const Lexer* lexer);
// The registry lexer wrapped with the progress guard and the joining of adjacent tokens of one
// type; the same wrapper for the same lexer every time. Null stays null.
const Lexer* Coalesce(const Lexer* lexer);

// The lines of a whole text with their tokens.
std::vector<Line> Lex(const Lexer* lexer, std::string_view text);

// Adjusts a line's tokens to an edited text of the line so that typing does not flash the colours
// off until the next result; nothing when the edit replaced a run or either text is over 4000
// bytes.
std::optional<std::vector<Token>> adjust(const std::vector<Token>& tokens, std::string_view oldText,
                                         std::string_view newText);

namespace detail {
using LinePtr = std::shared_ptr<const Line>;
// lex with a per-line check: asked with each finished line's index and the lines so far; true
// stops at once and returns that index.
struct LexResult {
  std::vector<LinePtr> lines;
  std::optional<size_t> stop;
};
LexResult lex(const Lexer* lexer, std::string_view text,
              const std::function<bool(size_t, const std::vector<LinePtr>&)>& check = {});
// Incremental re-lexing of window first..last of src against the published lines `old` (whose
// first line is the window's).
struct RelexResult {
  std::vector<LinePtr> lines;
  bool unchanged = false;
  bool complete = true;
};
RelexResult relex(const Lexer* lexer, const std::vector<LinePtr>& old, const Source& src, int64_t first,
                  int64_t last);
}  // namespace detail

// The background highlighter of one document.
class Highlighter {
 public:
  struct Options {
    std::chrono::milliseconds settle{300};  // quiet time before the full settle pass
  };
  // `notify` is called from the background task after each publication; it may be empty.
  Highlighter(const Lexer* lexer, std::function<void()> notify, Options options);
  Highlighter(const Lexer* lexer, std::function<void()> notify)
      : Highlighter(lexer, std::move(notify), Options{}) {}
  ~Highlighter();
  Highlighter(const Highlighter&) = delete;
  Highlighter& operator=(const Highlighter&) = delete;

  const Lexer* lexer() const { return lexer_; }
  // Asks for the window around visible lines first..last at the source's version; returns at once.
  void Request(SourcePtr src, int64_t first, int64_t last);
  // Whether the published lines already cover visible lines first..last of a text of `lines`
  // lines at `version` (or it is closed), so that a Request for them would do nothing: a caller
  // asking every frame makes its source only when this is false.
  bool Covers(uint64_t version, int64_t lines, int64_t first, int64_t last) const;
  // The tokens to paint for line n whose current text is `text`; null for none. The list is
  // published and never changed.
  std::shared_ptr<const std::vector<Token>> LineTokens(int64_t n, std::string_view text) const;
  uint64_t Gen() const;
  // A number no other publication of any highlighter of the process had, for the lines published
  // last; 0 before the first. A caller keeping what it made of the tokens (with the text they were
  // read against) compares it instead of the highlighter's address and Gen, which a highlighter
  // made in place of another may repeat.
  uint64_t Stamp() const;
  // Stops it for good; a lexing under way still publishes once.
  void Close();
  // Whether the background task is alive (for tests).
  bool Running() const;

 private:
  struct Request_ {
    SourcePtr src;
    int64_t first = 0, last = 0;
    int64_t viewFirst = 0, viewLast = 0;
  };
  void run(std::stop_token stop);
  bool waitKick(std::chrono::milliseconds d);  // true on a wake-up, false on timeout
  void kick();
  bool coversLocked(uint64_t version, int64_t lines, int64_t first, int64_t last) const;
  void publish(const Request_& req, std::vector<detail::LinePtr> lines, std::optional<Request_>& deferred);

  const Lexer* lexer_;
  std::function<void()> notify_;
  Options options_;

  // The one-slot wake-up signal.
  std::mutex kickMu_;
  std::condition_variable kickCv_;
  bool kicked_ = false;

  mutable std::mutex mu_;  // guards everything below
  uint64_t version_ = 0;
  uint64_t gen_ = 0;
  uint64_t stamp_ = 0;
  int64_t first_ = 0;
  std::shared_ptr<const std::vector<detail::LinePtr>> lines_;
  int64_t shift_ = 0;
  int64_t total_ = 0;
  bool running_ = false;
  std::optional<Request_> want_;
  bool closed_ = false;
  std::jthread task_;
};

}  // namespace oskel::highlight
