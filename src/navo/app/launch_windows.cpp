/*
 * Lets the system split the command line and converts each wide argument to a narrow string; a
 * failed split gives an empty list.
 */
#include "navo/app/launch.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "base/strings.h"

namespace navo {
namespace {

std::string narrow(const wchar_t* w) {
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(w), std::wcslen(w)));
}

}  // namespace

std::vector<std::string> processArgs() {
  std::vector<std::string> out;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  // The system returns the array as one allocation that the caller must free.
  LocalFree(argv);
  return out;
}

}  // namespace navo
