// The handle is opened with every sharing right, as base's other files are: another program may
// read the lock or remove it (taking it over), and StillAt then tells this side.
#include <windows.h>

#include <algorithm>

#include "base/created_file.h"

namespace base {

// From file_windows.cpp.
Error WinPathError(std::string_view op, std::string_view path, unsigned long code);
std::wstring WideFilePath(std::string_view path);

namespace {

HANDLE handleOf(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Result<CreatedFile> CreatedFile::CreateNew(const std::string& path, uint32_t) {
  // CREATE_NEW fails on anything at the path, a link too; FILE_FLAG_OPEN_REPARSE_POINT keeps a
  // link made in between from being followed.
  HANDLE h = ::CreateFileW(WideFilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(WinPathError("open", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    (void)::DeleteFileW(WideFilePath(path).c_str());
    return Fail(WinPathError("stat", path, code));
  }
  FileIdentity id{info.dwVolumeSerialNumber,
                  (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return CreatedFile(path, reinterpret_cast<intptr_t>(h), id);
}

bool CreatedFile::StillAt(const std::string& path) const {
  auto now = Lstat(path);
  return now && now->IsRegular() && now->identity == id_;
}

Status CreatedFile::Rewrite(std::string_view data) {
  if (!IsOpen()) return Fail(WinPathError("write", path_, ERROR_INVALID_HANDLE));
  HANDLE h = handleOf(handle_);
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
    return Fail(WinPathError("truncate", path_, ::GetLastError()));
  }
  for (size_t done = 0; done < data.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, size_t{1} << 30));
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &wrote, nullptr)) {
      return Fail(WinPathError("write", path_, ::GetLastError()));
    }
    done += wrote;
  }
  return Ok();
}

Status CreatedFile::SetMode(uint32_t) {
  if (!IsOpen()) return Fail(WinPathError("chmod", path_, ERROR_INVALID_HANDLE));
  return Ok();
}

Status CreatedFile::Sync() {
  if (!IsOpen()) return Fail(WinPathError("sync", path_, ERROR_INVALID_HANDLE));
  if (!::FlushFileBuffers(handleOf(handle_))) return Fail(WinPathError("sync", path_, ::GetLastError()));
  return Ok();
}

Status CreatedFile::Close() {
  if (!IsOpen()) return Ok();
  HANDLE h = handleOf(std::exchange(handle_, kClosed));
  if (!::CloseHandle(h)) return Fail(WinPathError("close", path_, ::GetLastError()));
  return Ok();
}

void CreatedFile::Reset() {
  if (IsOpen()) ::CloseHandle(handleOf(std::exchange(handle_, kClosed)));
}

}  // namespace base
