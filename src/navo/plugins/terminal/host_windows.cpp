#include <windows.h>

#include "base/strings.h"
#include "navo/plugins/terminal/links.h"

namespace navo::plugins::terminal {

std::string ThisHost() {
  wchar_t name[256] = {};
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return "";
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(name), n));
}

}  // namespace navo::plugins::terminal
