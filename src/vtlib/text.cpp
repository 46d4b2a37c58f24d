#include "vtlib/text.h"

#include <algorithm>

#include "base/strings.h"

namespace vtlib {

bool IsHiddenControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string CleanText(std::string_view s, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(s.size(), max_bytes));
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    i += size_t(d.size);
    if (IsHiddenControl(d.rune)) continue;
    size_t before = out.size();
    base::AppendRune(out, d.rune);
    if (out.size() > max_bytes) {
      out.resize(before);
      break;
    }
  }
  return out;
}

bool IsCleanPath(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    if ((d.rune == base::kRuneError && d.size == 1) || IsHiddenControl(d.rune)) return false;
    i += size_t(d.size);
  }
  return true;
}

}  // namespace vtlib
