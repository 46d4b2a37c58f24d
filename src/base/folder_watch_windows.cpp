// Folder change notification with ReadDirectoryChangesW.
//
// The system records changes for a folder handle only from its first ReadDirectoryChangesW call
// on; between later calls it keeps them in the handle's own buffer. The first call is therefore
// made in Open, before it returns: a change made right after Open is never lost to the start of
// the watcher's thread.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "base/folder_watch.h"

namespace base {
namespace {

base::Error WinError(std::string_view op, std::string_view path, DWORD code) {
  return base::Error(fmt::format("{} {}: Windows error {}", op, path, code)).WithCode(static_cast<int>(code));
}

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;
// Large enough for any burst a settings folder sees; the system keeps a buffer of this size.
constexpr DWORD kBufferSize = 64 * 1024;

class DirectoryWatch final : public FolderWatch {
 public:
  DirectoryWatch(HANDLE dir, HANDLE io_event, HANDLE stop_event, std::string folder, Handler handler)
      : dir_(dir), io_event_(io_event), stop_event_(stop_event), folder_(std::move(folder)),
        handler_(std::move(handler)), buf_(new DWORD[kBufferSize / sizeof(DWORD)]) {}
  ~DirectoryWatch() override { Close(); }

  // Asks for the next batch of changes; the request completes through io_event_.
  bool Arm() {
    ov_ = OVERLAPPED{};
    ov_.hEvent = io_event_;
    ResetEvent(io_event_);
    return ReadDirectoryChangesW(dir_, buf_.get(), kBufferSize, FALSE, kFilter, nullptr, &ov_, nullptr) != 0;
  }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }

  // Also releases the folder handle, so the folder can be removed once Close returns.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (thread_.joinable()) {
      SetEvent(stop_event_);
      thread_.join();
    }
    CloseHandle(dir_);
    CloseHandle(io_event_);
    CloseHandle(stop_event_);
  }

 private:
  // Runs with one request pending; ends with none (the buffer and OVERLAPPED outlive it).
  void Run() {
    for (;;) {
      HANDLE handles[2] = {io_event_, stop_event_};
      DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0) {
        CancelIoEx(dir_, &ov_);
        DWORD ignored;
        GetOverlappedResult(dir_, &ov_, &ignored, TRUE);
        return;
      }
      DWORD len = 0;
      if (GetOverlappedResult(dir_, &ov_, &len, FALSE)) {
        Deliver(len);  // zero bytes: the buffer overflowed, nothing to tell by name
      } else if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
        return;  // the folder is gone or the handle is no longer usable
      }
      if (!Arm()) return;
    }
  }

  void Deliver(DWORD len) {
    const auto* bytes = reinterpret_cast<const BYTE*>(buf_.get());
    for (DWORD off = 0; off + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= len;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + off);
      std::u16string name(reinterpret_cast<const char16_t*>(info->FileName),
                          info->FileNameLength / sizeof(WCHAR));
      FolderEvent fe;
      fe.path = base::filepath::Join(folder_, base::FromUTF16(name));
      switch (info->Action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
          fe.ops = kFolderCreate;
          break;
        case FILE_ACTION_REMOVED:
          fe.ops = kFolderRemove;
          break;
        case FILE_ACTION_MODIFIED:
          fe.ops = kFolderWrite;
          break;
        case FILE_ACTION_RENAMED_OLD_NAME:
          fe.ops = kFolderRename;
          break;
        default:
          break;
      }
      if (fe.ops != 0) handler_(fe);
      if (info->NextEntryOffset == 0) break;
      off += info->NextEntryOffset;
    }
  }

  HANDLE dir_, io_event_, stop_event_;
  std::string folder_;
  Handler handler_;
  std::unique_ptr<DWORD[]> buf_;  // DWORD-aligned, as the system requires
  OVERLAPPED ov_{};
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<FolderWatch>> FolderWatch::Open(const std::string& folder, Handler handler) {
  std::u16string wide = base::ToUTF16(folder);
  HANDLE dir = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return base::Fail(WinError("watch", folder, GetLastError()));
  HANDLE io_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io_event == nullptr || stop_event == nullptr) {
    DWORD code = GetLastError();
    if (io_event) CloseHandle(io_event);
    if (stop_event) CloseHandle(stop_event);
    CloseHandle(dir);
    return base::Fail(WinError("watch", folder, code));
  }
  // From here the watch owns the handles.
  auto watch = std::make_unique<DirectoryWatch>(dir, io_event, stop_event, base::filepath::Clean(folder),
                                                std::move(handler));
  if (!watch->Arm()) return base::Fail(WinError("watch", folder, GetLastError()));
  watch->Start();
  return std::unique_ptr<FolderWatch>(std::move(watch));
}

}  // namespace base
