/*
 * Reads the start of a local file through a Win32 handle, closing it on each way out once opened;
 * a file longer than the limit is cut without an error.
 */
#include <windows.h>

#include "base/strings.h"
#include "oskel/projectlogo/detail.h"

namespace oskel::projectlogo {

base::Result<std::string> readHead(const std::string& path, int64_t limit) {
  std::u16string wide = base::ToUTF16(path);
  // The share flags let other programs go on reading, writing, renaming or deleting the file
  // meanwhile.
  HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::Fail("open " + path + ": cannot open the file");
  BY_HANDLE_FILE_INFORMATION info;
  // Pipes and consoles are not of the disk type, so they are refused before any read.
  if (!::GetFileInformationByHandle(h, &info) || ::GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return base::Fail("the file is not a regular file");
  }
  std::string out(static_cast<size_t>(limit), '\0');
  size_t got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    if (!::ReadFile(h, out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr)) {
      ::CloseHandle(h);
      return base::Fail("read " + path + ": cannot read the file");
    }
    // A successful read of zero bytes means the end of the file.
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(h);
  out.resize(got);
  return out;
}

}  // namespace oskel::projectlogo
