// Linux: the refs folders are watched on local file systems, known by their statfs magic.
#include "workbench/scm/refs_watch.h"

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <charconv>
#include <cstdint>

#include "base/file.h"
#include "base/strings.h"

namespace pelko {

bool RefsWatch::Watches(const std::string& folder) {
#ifdef __linux__
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  // File systems whose every change passes through this kernel. Left out, so stamped at every
  // poll: NFS, SMB, FUSE (sshfs and the like), 9p (WSL's Windows drives), virtiofs and any file
  // system not named here.
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
    case 0xF2F52010u:  // f2fs
    case 0x2FC12FC1u:  // zfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x794C7630u:  // overlayfs (written through the overlay)
    case 0x3153464Au:  // jfs
    case 0x52654973u:  // reiserfs
      return true;
    default:
      return false;
  }
#else
  (void)folder;
  return false;
#endif
}

size_t RefsWatch::Budget() {
#ifdef __linux__
  // Read once: the limit is a system setting that seldom changes while the program runs.
  static const size_t budget = [] {
    size_t limit = 8192;  // the kernel's default before it scaled the limit with memory
    if (auto text = base::ReadFileLimit("/proc/sys/fs/inotify/max_user_watches", 64)) {
      std::string_view v = base::TrimSpace(*text);
      size_t n = 0;
      if (auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n); ec == std::errc() && n > 0) {
        limit = n;
      }
    }
    return limit / 8;
  }();
  return budget;
#else
  return 0;
#endif
}

}  // namespace pelko
