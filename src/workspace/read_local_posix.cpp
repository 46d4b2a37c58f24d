#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/file.h"
#include "base/large_pages.h"
#include "workspace/read_local.h"

namespace workspace {

// open, fstat, one read of the expected size plus one byte, close: a short read of a regular
// file is its end. Anything unusual (a growing file, a special file) goes to base's reader.
base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit,
                                         std::optional<base::FileIdentity> expect) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (expect) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (expect && errno == ELOOP) return base::Fail(std::string(kFileSwapped));
    return base::ReadFileLimit(path, limit);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return base::Fail(base::PathError("stat", path, code));
  }
  if (expect && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != expect->device ||
                 static_cast<uint64_t>(st.st_ino) != expect->inode)) {
    ::close(fd);
    return base::Fail(std::string(kFileSwapped));
  }
  if (!S_ISREG(st.st_mode) || (limit > 0 && st.st_size > limit)) {
    ::close(fd);
    return base::ReadFileLimit(path, limit);
  }
  std::string out;
  size_t want = static_cast<size_t>(st.st_size) + 1;
  ssize_t n = 0;
  out.resize_and_overwrite(want, [&](char* buf, size_t) -> size_t {
    do {
      n = ::read(fd, buf, want);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<size_t>(n);
  });
  if (n < 0 || static_cast<size_t>(n) == want) {
    // A growing file: read the rest from the same open file, within the limit.
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return base::Fail(base::PathError("read", path, code));
    }
    out.resize(static_cast<size_t>(n));
    char buf[65536];
    for (;;) {
      ssize_t m = ::read(fd, buf, sizeof buf);
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) {
        int code = errno;
        ::close(fd);
        return base::Fail(base::PathError("read", path, code));
      }
      if (m == 0) break;
      out.append(buf, static_cast<size_t>(m));
      if (limit > 0 && static_cast<int64_t>(out.size()) > limit) {
        ::close(fd);
        return base::Fail(base::Error(
            fmt::format("{}: file is too large to open (limit {} bytes)", path, limit), base::kTooLarge));
      }
    }
  }
  ::close(fd);
  return out;
}

namespace {

void stampOf(const struct stat& st, FileStamp& stamp) {
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.mode = static_cast<uint32_t>(st.st_mode);
}

// fstat, one read of the size plus one byte, close: the quick read of a file just opened.
bool readOpened(int fd, int64_t limit, uint32_t& mode, std::string& data, FileStamp* stamp) {
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (limit <= 0 || st.st_size <= limit);
  if (ok) {
    const auto size = static_cast<size_t>(st.st_size);
    std::string got;
    ssize_t n = 0;
    if (size > 0) {
      // One byte more than expected: a short read is the end of the file.
      got.resize_and_overwrite(size + 1, [&](char* buf, size_t) -> size_t {
        do {
          n = ::read(fd, buf, size + 1);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? 0 : static_cast<size_t>(n);
      });
    }
    ok = n >= 0 && static_cast<size_t>(n) == size;
    if (ok) {
      mode = static_cast<uint32_t>(st.st_mode) & 0777;
      data = std::move(got);
      if (stamp != nullptr) stampOf(st, *stamp);
    }
  }
  ::close(fd);
  return ok;
}

constexpr int kQuickFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

}  // namespace

bool stampLocal(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stampOf(st, stamp);
  return true;
}

bool readLocalQuick(const std::string& path, int64_t limit, uint32_t& mode, std::string& data,
                    FileStamp* stamp) {
  int fd = ::open(path.c_str(), kQuickFlags);
  if (fd < 0) return false;
  return readOpened(fd, limit, mode, data, stamp);
}

LocalFolder::~LocalFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool LocalFolder::open() {
  std::call_once(once_, [&] {
#if defined(O_PATH)
    constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
    fd_ = ::open(path_.c_str(), kFolderFlags);
  });
  return fd_ >= 0;
}

bool LocalFolder::Stamp(const std::string& path, const char* name, FileStamp& stamp) {
  if (!open()) return stampLocal(path, stamp);
  struct stat st;
  if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  stampOf(st, stamp);
  return true;
}

bool LocalFolder::ReadQuick(const std::string& path, const char* name, int64_t limit, uint32_t& mode,
                            std::string& data, FileStamp* stamp) {
  if (!open()) return readLocalQuick(path, limit, mode, data, stamp);
  int fd = ::openat(fd_, name, kQuickFlags);
  if (fd < 0) return false;
  return readOpened(fd, limit, mode, data, stamp);
}

WholeFile::WholeFile(WholeFile&& o) noexcept
    : map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)), read_(std::move(o.read_)) {}

WholeFile& WholeFile::operator=(WholeFile&& o) noexcept {
  if (this != &o) {
    if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_);
    map_ = std::exchange(o.map_, nullptr);
    size_ = std::exchange(o.size_, 0);
    read_ = std::move(o.read_);
  }
  return *this;
}

WholeFile::~WholeFile() {
  if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_);
}

void WholeFile::Release(std::string_view part) const {
  if (map_ == nullptr || part.data() < map_ || part.data() + part.size() > map_ + size_) return;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<uintptr_t>(part.data()) + page - 1) / page * page;
  const auto to = (reinterpret_cast<uintptr_t>(part.data()) + part.size()) / page * page;
  // The mapping is private and never written: dropped pages come back from the file as they were.
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void WholeFile::ReleaseRead(std::string_view part) const {
  if (map_ == nullptr || part.data() < map_ || part.data() + part.size() > map_ + size_) return;
  const auto at = static_cast<size_t>(part.data() - map_);
  const size_t from = at > kReadBehind ? at - kReadBehind : 0;
  Release(std::string_view(map_ + from, at + part.size() - from));
}

base::Result<WholeFile> readWholeFile(const std::string& path, bool populate) {
  // Mapping pays off only for large files; anything unusual (an error, a special file, a failed
  // mapping) goes to base's reader, which gives the answer.
  constexpr off_t kWorth = off_t{4} << 20;
  WholeFile f;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kWorth) {
      const auto size = static_cast<size_t>(st.st_size);
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
      if (m != MAP_FAILED) {
        f.map_ = static_cast<const char*>(m);
        f.size_ = size;
      }
    }
    ::close(fd);
    if (f.map_ != nullptr) return f;
  }
  f.read_ = TRY(base::ReadFile(path));
  return f;
}

namespace {

constexpr size_t kHuge = base::kLargePage;

// The bulk block given back last, kept for the next bulk decoding (a checkpoint read again, a
// store opened again): its span is mapped and aligned already. Its pages are given back to the
// system at once (they come back cleared when next written): a block kept resident would hold a
// whole decoding's memory between operations. Never destroyed: blocks may be given back while the
// program exits.
struct Spare {
  std::mutex mu;
  char* block = nullptr;
  size_t span = 0;
};
Spare& spare() {
  static Spare* s = new Spare;
  return *s;
}
constexpr size_t kSpareLimit = size_t{1} << 30;

void giveBack(char* block, size_t span) {
  if (span > kSpareLimit) {
    base::UnmapLargePages(block, span);
    return;
  }
  (void)::madvise(block, span, MADV_DONTNEED);
  Spare& s = spare();
  std::lock_guard lock(s.mu);
  if (s.block != nullptr) base::UnmapLargePages(s.block, s.span);
  s.block = block;
  s.span = span;
}

// The spare block when it fits `span` without wasting more than as much again.
std::pair<char*, size_t> takeSpare(size_t span) {
  Spare& s = spare();
  std::lock_guard lock(s.mu);
  if (s.block == nullptr || s.span < span || s.span > 2 * span) return {nullptr, 0};
  return {std::exchange(s.block, nullptr), std::exchange(s.span, 0)};
}

}  // namespace

std::shared_ptr<char> bulkBlock(size_t size) {
  if (size >= kHuge) {
    const size_t want = (size + kHuge - 1) / kHuge * kHuge;
    auto [block, span] = takeSpare(want);
    if (block == nullptr) {
      block = static_cast<char*>(base::MapLargePages(want));
      if (block != nullptr) span = want;
    }
    if (block != nullptr) {
#if !defined(MADV_POPULATE_WRITE)
      constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older headers lack the name
#endif
      (void)::madvise(block, size, MADV_POPULATE_WRITE);
      return std::shared_ptr<char>(block, [span](char* p) { giveBack(p, span); });
    }
  }
  return std::shared_ptr<char>(new char[size == 0 ? 1 : size], std::default_delete<char[]>());
}

#if defined(__GLIBC__)
namespace {

// The process's resident bytes from /proc/self/statm; 0 when it cannot be read.
size_t residentBytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "size resident shared ...", in pages.
  char* at = std::strchr(buf, ' ');
  if (at == nullptr) return 0;
  unsigned long long pages = std::strtoull(at + 1, nullptr, 10);
  return static_cast<size_t>(pages) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace
#endif

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // glibc keeps what is freed below its mapping threshold (a capture's 32 KB files) in its arenas;
  // trimming gives every free page of every arena back. A trim walks every arena and advises the
  // system of every free run, pages given back before included, which costs more than a small
  // operation itself: it is worth it once the process holds a few megabytes more than after the
  // last one (an operation that read or wrote much), and what it could give back is bounded so.
  constexpr size_t kWorthTrimming = size_t{4} << 20;
  static std::atomic<size_t> floor{0};  // resident bytes after the last trim, or less since
  size_t now = residentBytes();
  if (now != 0 && floor.load() != 0 && now < floor.load() + kWorthTrimming) {
    if (now < floor.load()) floor.store(now);
    return;
  }
  (void)::malloc_trim(0);
  floor.store(residentBytes());
#endif
}

void boundAllocatorArenas() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // Two: the thread that starts an operation keeps the main arena, and every other thread (the
    // readers, the writer of a record) shares one, so that freed blocks are found again by the next
    // allocation of either side.
    constexpr int kArenas = 2;
    if (::getenv("MALLOC_ARENA_MAX") == nullptr) (void)::mallopt(M_ARENA_MAX, kArenas);
  });
#endif
}

}  // namespace workspace
