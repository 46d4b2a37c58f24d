/*
 * Turns a definition's switches into PCRE2 options and compiles one pattern with them.
 * CompilePattern() returns either a code object, which the caller must release with
 * pcre2_code_free(), or a message with the offset of the error. JIT compilation comes last and is
 * optional.
 */
#include "oskel/highlight/pattern.h"

namespace oskel::highlight {

uint32_t CompileOptions(const PatternFlags& flags) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (!flags.notMultiline) options |= PCRE2_MULTILINE;
  if (flags.caseInsensitive) options |= PCRE2_CASELESS;
  if (flags.dotAll) options |= PCRE2_DOTALL;
  // Cleared by firstBytes() in the lexer, which needs the start analysis of the unanchored
  // pattern.
  if (flags.anchored) options |= PCRE2_ANCHORED;
  return options;
}

Compiled CompilePattern(std::string_view pattern, const PatternFlags& flags) {
  Compiled out;
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  // "\n" ends a line for "^", "$" and "." on every platform, whatever PCRE2 was built with.
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  int code = 0;
  PCRE2_SIZE offset = 0;
  out.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), CompileOptions(flags),
                           &code, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (out.code == nullptr) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, sizeof buf);
    out.error = n > 0 ? std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)) : "invalid pattern";
    out.error += " at offset " + std::to_string(offset);
    return out;
  }
  // A failure here leaves `error` empty, since the pattern still runs in the interpreter.
  out.jit = pcre2_jit_compile(out.code, PCRE2_JIT_COMPLETE) == 0;
  return out;
}

}  // namespace oskel::highlight
