// Windows: open the path (files and folders alike) and ask the system for its final name.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "physicalpath/physicalpath.h"

namespace physicalpath {

namespace {

constexpr DWORD kFirstBuffer = 260;
constexpr DWORD kLongestName = 32768;

base::Error resolveError(std::string_view path, std::string_view cause) {
  return base::Error(fmt::format("resolve {}: {}", path, cause));
}

}  // namespace

base::Result<std::string> Resolve(std::string_view path) {
  std::string abs = TRY(base::filepath::Abs(path));
  std::string extended = extendedLengthPath(abs);
  // c_str() below ends at the first NUL, so a name with one inside would open a different, shorter
  // path.
  if (extended.find('\0') != std::string::npos) return base::Fail(resolveError(path, "invalid argument"));
  std::u16string wide = base::ToUTF16(extended);
  std::wstring name(wide.begin(), wide.end());

  // Access 0 requests no read or write rights, which is enough to query the name. Without
  // FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
  HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return base::Fail(base::PathError("resolve", path, static_cast<int>(GetLastError())));
  }
  // Closes the handle on each return below, failures included.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{handle};

  std::vector<wchar_t> buffer(kFirstBuffer);
  // On success n leaves out the terminating NUL and is below the buffer's size; when the buffer is
  // too small, n is the size needed, NUL included. A 300-character name gives 301 first, the
  // buffer grows to 302, and the second call returns 300.
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        0 /* normalized, with a drive letter */);
    if (n == 0) {
      DWORD code = GetLastError();
      if (code != ERROR_SUCCESS) return base::Fail(base::PathError("resolve", path, static_cast<int>(code)));
      return base::Fail(resolveError(path, "empty physical path"));
    }
    if (n < buffer.size()) {
      std::u16string result(buffer.data(), buffer.data() + n);
      return normalizeFinalPath(base::FromUTF16(result));
    }
    if (n > kLongestName) {
      return base::Fail(base::PathError("resolve", path, ERROR_FILENAME_EXCED_RANGE));
    }
    buffer.assign(n + 1, L'\0');
  }
}

}  // namespace physicalpath
