// Exclusive file copies on Windows: the target is created new (CREATE_NEW never opens what is
// there, a link included) and filled from the source opened without following a link.
#include <windows.h>

#include <string>

#include "base/file.h"
#include "base/wide.h"
#include "oskel/filecopy/filecopy.h"

namespace oskel::filecopy {
namespace {

struct Closer {
  HANDLE h;
  ~Closer() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

base::Status copyFile(const std::string& source, const std::string& target, uint32_t perm) {
  Closer in{::CreateFileW(base::Wide(source).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (in.h == INVALID_HANDLE_VALUE)
    return base::Fail(base::PathError("open", source, static_cast<int>(::GetLastError())));
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(in.h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return base::Fail(base::PathError("open", source, ERROR_INVALID_PARAMETER));
  }
  std::wstring wtarget = base::Wide(target);
  Closer out{
      ::CreateFileW(wtarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (out.h == INVALID_HANDLE_VALUE)
    return base::Fail(base::PathError("open", target, static_cast<int>(::GetLastError())));
  base::Status status = base::Ok();
  std::string buf(256 * 1024, '\0');
  while (status) {
    DWORD got = 0;
    if (!::ReadFile(in.h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      status = base::Fail(base::PathError("read", source, static_cast<int>(::GetLastError())));
      break;
    }
    if (got == 0) break;
    for (DWORD off = 0; off < got;) {
      DWORD wrote = 0;
      if (!::WriteFile(out.h, buf.data() + off, got - off, &wrote, nullptr)) {
        status = base::Fail(base::PathError("write", target, static_cast<int>(::GetLastError())));
        break;
      }
      off += wrote;
    }
  }
  // Closed before anything else: a failed copy is deleted next, which the open handle (shared
  // with nobody) would block.
  bool closed = ::CloseHandle(out.h) != 0;
  DWORD close_code = closed ? 0 : ::GetLastError();
  out.h = INVALID_HANDLE_VALUE;
  if (status && !closed) status = base::Fail(base::PathError("close", target, static_cast<int>(close_code)));
  // The owner's write bit as the source has it: the read-only attribute.
  if (status && (perm & 0200) == 0) status = base::Chmod(target, perm);
  // The file was created exclusively by this copy, so a partly written one goes.
  if (!status) ::DeleteFileW(wtarget.c_str());
  return status;
}

}  // namespace oskel::filecopy
