/*
 * Writes recovery records through Win32 handles, reporting success after the data has been
 * flushed. The one-shot writer and the two-part writer create their file through the same helper,
 * which refuses an existing name, then write in bounded chunks and keep the first failure. The
 * two-part writer holds its handle from Create to Finish, with -1 meaning that no file is open.
 * The latest record is a separate full copy, replaced atomically.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/file.h"
#include "base/strings.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol::detail {
namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  // The first call measures the UTF-16 length and the second fills the buffer. Passing the byte
  // count leaves the terminator out of it, and an empty string returns early because the function
  // fails on a zero length.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

base::Error failure(std::string_view op, const std::string& path) {
  // Call this straight after the failed call, as a later one such as CloseHandle can change the
  // thread's last error.
  return base::Error(fmt::format("{} {}: Windows error {}", op, path, GetLastError()))
      .WithCode(static_cast<int>(GetLastError()));
}

// Creates path exclusively for writing: its handle, r.Value set; INVALID_HANDLE_VALUE with r.Err
// on a failure.
HANDLE createNew(const std::string& path, CreateResult& r) {
  // CREATE_NEW fails when the name exists, and share mode 0 keeps others from opening the file
  // while this handle is held.
  HANDLE h =
      CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.Err = failure("open", path);
  } else {
    r.Value = true;
  }
  return h;
}

}  // namespace

// Permission bits do not apply; the record folder's access list protects the file.
CreateResult CreateExclusiveSynced(const std::string& path, std::string_view data, uint32_t) {
  CreateResult r;
  HANDLE h = createNew(path, r);
  if (h == INVALID_HANDLE_VALUE) return r;
  size_t done = 0;
  while (done < data.size()) {
    // WriteFile counts in 32 bits: cast whole, a size of 4 GiB would become 0, so each round
    // writes at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data() + done, chunk, &wrote, nullptr)) {
      r.Err = failure("write", path);
      break;
    }
    done += wrote;
  }
  if (!r.Err && !FlushFileBuffers(h)) r.Err = failure("sync", path);
  // The handle is closed after a failure too, but an earlier error is not replaced.
  if (!CloseHandle(h) && !r.Err) r.Err = failure("close", path);
  return r;
}

namespace {

// Writes all of data at offset `at`; false on a failure (GetLastError tells).
bool writeAllAt(HANDLE h, std::string_view data, size_t at) {
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED place{};
    const uint64_t offset = at + done;
    // The 64-bit position is split in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    place.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data() + done, chunk, &wrote, &place)) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

PartedRecord::~PartedRecord() { Close(); }

void PartedRecord::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

// Permission bits do not apply; the record folder's access list protects the file.
CreateResult PartedRecord::Create(const std::string& path, size_t at, std::string_view part, uint32_t) {
  CreateResult r;
  HANDLE h = createNew(path, r);
  if (h == INVALID_HANDLE_VALUE) return r;
  // Stored before writing, so Close or the destructor releases the handle even if the write fails.
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  if (!writeAllAt(h, part, at)) {
    r.Err = failure("write", path);
  } else if (!FlushFileBuffers(h)) {
    r.Err = failure("sync", path);
  }
  return r;
}

base::Status PartedRecord::Finish(size_t at, std::string_view part) {
  if (handle_ == -1) return base::Fail("record file is not open");
  // The handle is given up first, so a failed Finish cannot be repeated and the destructor does
  // not close it twice.
  HANDLE h = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  base::Status st = base::Ok();
  if (!writeAllAt(h, part, at)) {
    st = base::Fail(failure("write", path_));
  } else if (!FlushFileBuffers(h)) {
    st = base::Fail(failure("sync", path_));
  }
  if (!CloseHandle(h) && st) st = base::Fail(failure("close", path_));
  return st;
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
