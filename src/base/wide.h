// UTF-8 text to and from the UTF-16 wide strings of the Windows API (wchar_t is 16 bits there).
// For Windows files only.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"

namespace base {

static_assert(sizeof(wchar_t) == 2, "base/wide.h is for Windows files only");

// Invalid UTF-8 becomes U+FFFD.
inline std::wstring Wide(std::string_view s) {
  std::u16string u = ToUTF16(s);
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

// Unpaired surrogates become U+FFFD.
inline std::string Narrow(std::wstring_view w) {
  return FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

}  // namespace base
