#include <windows.h>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/vfs/remote_ops.h"

namespace oskel::vfs::detail {

base::Status RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing target.
  std::u16string f = base::ToUTF16(from), t = base::ToUTF16(to);
  if (MoveFileExW(reinterpret_cast<LPCWSTR>(f.c_str()), reinterpret_cast<LPCWSTR>(t.c_str()),
                  MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
    return base::Fail(base::Error(fmt::format("rename {}: file already exists", to), base::kExist));
  }
  return base::Fail(base::PathError("rename", to, static_cast<int>(err)));
}

}  // namespace oskel::vfs::detail

namespace oskel::vfs::detail {

base::Status CreateExclusive(const std::string& path) {
  std::u16string p = base::ToUTF16(path);
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(p.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::Fail(base::PathError("open", path, static_cast<int>(GetLastError())));
  CloseHandle(h);
  return {};
}

}  // namespace oskel::vfs::detail
