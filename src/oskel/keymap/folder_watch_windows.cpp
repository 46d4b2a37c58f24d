// Folder change notification with ReadDirectoryChangesW.
#include <windows.h>

#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/keymap/folder_watch.h"

namespace oskel::keymap {
namespace {

base::Error WinError(std::string_view op, std::string_view path, DWORD code) {
  return base::Error(fmt::format("{} {}: Windows error {}", op, path, code)).WithCode(static_cast<int>(code));
}

class DirectoryWatch final : public FolderWatch {
 public:
  DirectoryWatch(HANDLE dir, HANDLE io_event, HANDLE stop_event, std::string folder, Handler handler)
      : dir_(dir), io_event_(io_event), stop_event_(stop_event), folder_(std::move(folder)),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~DirectoryWatch() override { Close(); }

  void Close() override {
    if (!thread_.joinable()) return;
    SetEvent(stop_event_);
    thread_.join();
    CloseHandle(dir_);
    CloseHandle(io_event_);
    CloseHandle(stop_event_);
  }

 private:
  void Run() {
    alignas(DWORD) BYTE buf[64 * 1024];
    constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                              FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = io_event_;
      ResetEvent(io_event_);
      if (!ReadDirectoryChangesW(dir_, buf, sizeof buf, FALSE, kFilter, nullptr, &ov, nullptr)) return;
      HANDLE handles[2] = {io_event_, stop_event_};
      DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0) {
        CancelIoEx(dir_, &ov);
        DWORD ignored;
        GetOverlappedResult(dir_, &ov, &ignored, TRUE);
        return;
      }
      DWORD len = 0;
      if (!GetOverlappedResult(dir_, &ov, &len, FALSE)) return;
      if (len == 0) continue;  // overflow: nothing to tell by name
      for (DWORD off = 0;;) {
        auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buf + off);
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
  }

  HANDLE dir_, io_event_, stop_event_;
  std::string folder_;
  Handler handler_;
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
  return std::unique_ptr<FolderWatch>(new DirectoryWatch(dir, io_event, stop_event,
                                                         base::filepath::Clean(folder), std::move(handler)));
}

}  // namespace oskel::keymap
