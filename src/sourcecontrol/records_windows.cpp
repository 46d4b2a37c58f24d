#include <windows.h>

#include <algorithm>

#include "base/file.h"
#include "base/strings.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol::detail {
namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

base::Error failure(std::string_view op, const std::string& path) {
  return base::Error(fmt::format("{} {}: Windows error {}", op, path, GetLastError()))
      .WithCode(static_cast<int>(GetLastError()));
}

}  // namespace

// Permission bits do not apply; the record folder's access list protects the file.
CreateResult CreateExclusiveSynced(const std::string& path, std::string_view data, uint32_t) {
  CreateResult r;
  HANDLE h =
      CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.Err = failure("open", path);
    return r;
  }
  r.Value = true;
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data() + done, chunk, &wrote, nullptr)) {
      r.Err = failure("write", path);
      break;
    }
    done += wrote;
  }
  if (!r.Err && !FlushFileBuffers(h)) r.Err = failure("sync", path);
  if (!CloseHandle(h) && !r.Err) r.Err = failure("close", path);
  return r;
}

base::Status PointLatest(const std::string& latest, const std::string& checkpoint, std::string_view data) {
  (void)checkpoint;
  base::AtomicWriteOptions options;
  options.temp_pattern = ".index-*";
  options.mode = 0600;
  options.force_mode = true;
  options.sync = true;
  return base::WriteFileAtomic(latest, data, options);
}

}  // namespace sourcecontrol::detail
