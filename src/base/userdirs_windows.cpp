/*
 * Reads the per-user folders from environment variables, treating an empty value as undefined, and
 * asks the system for the program's path.
 */
#include <windows.h>

#include "base/file.h"
#include "base/strings.h"
#include "base/userdirs.h"

namespace base {

Result<std::string> UserCacheDir() {
  std::optional<std::string> dir = GetEnv("LocalAppData");
  if (!dir || dir->empty()) return Fail("%LocalAppData% is not defined");
  return *dir;
}

Result<std::string> UserConfigDir() {
  std::optional<std::string> dir = GetEnv("AppData");
  if (!dir || dir->empty()) return Fail("%AppData% is not defined");
  return *dir;
}

Result<std::string> ExecutablePath() {
  std::wstring buf(512, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(PathError("GetModuleFileName", "", static_cast<int>(::GetLastError())));
    // A truncated path returns the full buffer size, so only a smaller count is complete;
    // otherwise the buffer doubles, 512 to 1024 and on, and the call is repeated.
    if (n < buf.size()) {
      buf.resize(n);
      return FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size()));
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace base
