#include <windows.h>

#include "base/file.h"
#include "base/strings.h"
#include "navo/plugins/terminal/internal/vt/loader.h"

namespace navo::plugins::terminal::vt::detail {

namespace {

std::string LastError() {
  DWORD code = ::GetLastError();
  std::string m = base::PathError("", "", static_cast<int>(code)).Message();
  return m.size() >= 3 ? m.substr(3) : m;
}

}  // namespace

base::Result<void*> OpenLibrary(const std::string& path) {
  std::u16string w = base::ToUTF16(path);
  HMODULE h = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(w.c_str()), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
  if (h == nullptr) return base::Fail(LastError());
  return reinterpret_cast<void*>(h);
}

base::Result<void*> Symbol(void* library, const char* name) {
  FARPROC p = ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  if (p == nullptr) return base::Failf("{}: {}", name, LastError());
  return reinterpret_cast<void*>(p);
}

}  // namespace navo::plugins::terminal::vt::detail
