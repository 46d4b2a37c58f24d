// How the rule patterns of the XML lexer definitions are compiled with PCRE2. The definitions are
// written for a .NET-style backtracking engine; PCRE2 reads them the same way with Unicode
// classes (\w, \d, \s and \b judged by Unicode properties) and "\n" as the only line end. Shared by
// the build-time generator, which compiles every pattern once to stop the build on a bad one, and
// by the lexers at run time.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace oskel::highlight {

// The lexer-wide switches of a definition's <config>.
struct PatternFlags {
  bool caseInsensitive = false;
  bool dotAll = false;
  bool notMultiline = false;
  // Matches start exactly at the offset given to the match, as the lexers need. Set at compile
  // time: the JIT does not take anchoring as a match option.
  bool anchored = true;
};

// The compile options for a definition's patterns: UTF-8 with Unicode properties, input that is
// not valid UTF-8 matched safely (a stray byte is one character that no class matches), "^" and
// "$" at every line unless the definition says otherwise.
uint32_t CompileOptions(const PatternFlags& flags);

// A compiled pattern or the engine's message for why it does not compile. The pattern is also
// compiled for the JIT; `jit` says whether that succeeded (the interpreter is used otherwise).
struct Compiled {
  pcre2_code* code = nullptr;
  bool jit = false;
  std::string error;  // empty on success
};
Compiled CompilePattern(std::string_view pattern, const PatternFlags& flags);

}  // namespace oskel::highlight
