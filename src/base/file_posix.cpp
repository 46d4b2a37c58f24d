// File helpers on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/file_at.h"
#include "base/file_internal.h"
#include "base/large_pages.h"
#include "base/parallel.h"
#include "base/path.h"

namespace base {

namespace {

// The system's text for an errno value, written the way Go prints it: lower-case first letter
// ("no such file or directory").
std::string ErrnoText(int code) {
  char buf[256];
  std::string text;
  // The GNU strerror_r returns a pointer; the XSI one fills the buffer. Handle both.
  auto r = strerror_r(code, buf, sizeof buf);
  if constexpr (std::is_same_v<decltype(r), char*>) {
    text = r;
  } else {
    text = r == 0 ? buf : "";
  }
  if (text.empty()) text = "errno " + std::to_string(code);
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Error PathError(std::string_view op, std::string_view path, int code) {
  std::string message = fmt::format("{} {}: {}", op, path, ErrnoText(code));
  switch (code) {
    case ENOENT:
      return Error(std::move(message), kNotExist).WithCode(code);
    case EEXIST:
    case ENOTEMPTY:
      return Error(std::move(message), kExist).WithCode(code);
    case EACCES:
    case EPERM:
      return Error(std::move(message), kPermission).WithCode(code);
    default:
      return Error(std::move(message)).WithCode(code);
  }
}

namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Adopt(int fd) {
    Reset();
    fd_ = fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now and reports the result (close can report a failed write).
  int Close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Reads until end of file, or until more than max bytes (max < 0: no bound).
Status ReadAll(int fd, std::string& out, int64_t max, const std::string& path) {
  return internal::ReadUntilEnd(out, max, [&](char* buf, size_t want) -> Result<size_t> {
    while (true) {
      ssize_t n = ::read(fd, buf, want);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Fail(PathError("read", path, errno));
    }
  });
}

FileType TypeOfMode(mode_t m) {
  if (S_ISREG(m)) return FileType::kRegular;
  if (S_ISDIR(m)) return FileType::kDirectory;
  if (S_ISLNK(m)) return FileType::kSymlink;
  return FileType::kOther;
}

FileStat FromStat(const struct stat& st) {
  FileStat fs;
  fs.type = TypeOfMode(st.st_mode);
  fs.size = static_cast<int64_t>(st.st_size);
  fs.mode = static_cast<uint32_t>(st.st_mode & 07777);
  fs.mtime_ns = SaturatingNanos(static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  fs.ctime_ns = SaturatingNanos(static_cast<int64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  fs.identity.device = static_cast<uint64_t>(st.st_dev);
  fs.identity.inode = static_cast<uint64_t>(st.st_ino);
  return fs;
}

}  // namespace

namespace {

// From this size on the pages of a read are mapped ahead by two threads of their own
// (PopulateAhead) while the read fills the ones before, instead of each 2 MiB mapped and cleared
// by the reading thread between its reads: a 60 MiB file beside an inflation took 24-28 ms to
// read, 13-28 ms (mostly 14) this way.
constexpr size_t kPopulateReadFrom = size_t{8} << 20;

// How much of a scanned read is read between two scans: small enough that a piece is still in
// cache when it is scanned (the whole text read first and scanned after was read from memory
// twice: 60 MiB scanned in 9-22 ms after a 13-15 ms read).
constexpr size_t kScanPiece = size_t{256} << 10;

// Reads the `size` bytes a regular file's stat gave straight into `out` (no bounce buffer, no
// growth), its pages mapped in ahead of the read (kPopulateReadFrom). The errno of a failed read,
// else 0; `out` holds fewer bytes when the file ended early. With `scanner`, the file is read a
// kScanPiece at a time and each piece scanned right after its read, while it is in cache.
// From this size on a scanned read is read as kReadParts parts at once, each on a thread of its
// own that reads its part a kScanPiece at a time at its offset (pread) and scans each piece right
// after its read, where one thread read and scanned the whole: the copy out of the file's cached
// pages, the clearing of fresh pages (on this virtual machine a fault in its host per 4 KiB) and
// the scan are each bound by one core's pace, not the machine's.
constexpr size_t kPartsFrom = size_t{16} << 20;
constexpr size_t kReadParts = 4;

// One part of a read in parts: its bytes [from, to), read and scanned by its own thread. Its scan
// covers its whole lines: from its first line feed on (from its start for the first part) up to
// its last one; the bytes around the seams between parts are scanned once the parts are joined.
struct ReadPart {
  size_t from = 0, to = 0;
  size_t got = 0;      // bytes read
  int code = 0;        // errno of a failed read
  size_t origin = 0;   // where its scan starts; npos while no line feed was found
  size_t scanned = 0;  // where its scan ends (after its last line feed), origin when nothing was
  TextScan scan;
};

void readPart(int fd, char* buf, ReadPart& part, bool first) {
  TextScanner scanner;
  part.origin = first ? part.from : std::string_view::npos;
  for (size_t at = part.from; at < part.to;) {
    const ssize_t n = ::pread(fd, buf + at, std::min(kScanPiece, part.to - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) part.code = errno;
    if (n <= 0) break;
    const size_t end = at + static_cast<size_t>(n);
    if (part.origin == std::string_view::npos) {
      if (const void* feed = std::memchr(buf + at, '\n', end - at))
        part.origin = static_cast<size_t>(static_cast<const char*>(feed) - buf) + 1;
    }
    if (part.origin != std::string_view::npos && end > part.origin)
      scanner.Extend(std::string_view(buf + part.origin, end - part.origin));
    at = end;
    part.got = at - part.from;
  }
  if (part.origin == std::string_view::npos || part.got != part.to - part.from) return;
  // Up to the last line feed, which the scanner's last Extend reached: Finish scans nothing more.
  const auto* last = static_cast<const char*>(::memrchr(buf + part.origin, '\n', part.to - part.origin));
  part.scanned = last == nullptr ? part.origin : static_cast<size_t>(last - buf) + 1;
  part.scan = scanner.Finish(std::string_view(buf + part.origin, part.scanned - part.origin));
}

// The scan of a text made of `first` and then `rest`, where `first` ends with a line feed (or is
// empty): what ScanText of the whole gives (it stops at the first NUL or invalid sequence, so a
// first part with one decides alone).
TextScan scanThen(const TextScan& first, const TextScan& rest) {
  if (first.nul || !first.utf8) return first;
  TextScan whole = rest;
  whole.cr = first.cr || rest.cr;
  whole.lineFeeds = first.lineFeeds + rest.lineFeeds;
  return whole;
}

// readExpected's read in parts (kPartsFrom) into buf, its scan joined into `scanner` up to the
// last line feed; false when a part could not be read whole (a file cut short meanwhile, an
// error): the caller then reads again the usual way.
bool readInParts(int fd, char* buf, size_t size, TextScanner& scanner) {
  ReadPart parts[kReadParts];
  base::ForChunks(size, kReadParts, [&](size_t from, size_t to, size_t k) {
    parts[k].from = from;
    parts[k].to = to;
    readPart(fd, buf, parts[k], k == 0);
  });
  TextScan whole;
  size_t done = 0;  // the text scanned so far ends here, after a line feed
  for (const ReadPart& part : parts) {
    if (part.code != 0 || part.got != part.to - part.from) return false;
    if (part.origin == std::string_view::npos) continue;  // no line feed: within a seam
    // The seam before the part, up to and with its first line feed, then its own lines.
    if (part.origin > done)
      whole = scanThen(whole, ScanText(std::string_view(buf + done, part.origin - done)));
    whole = scanThen(whole, part.scan);
    done = part.scanned;
  }
  scanner.Resume(whole, done);
  return true;
}

int readExpected(int fd, size_t size, std::string& out, TextScanner* scanner = nullptr) {
  int code = 0;
  if (scanner != nullptr && size >= kPartsFrom) {
    bool whole = false;
    out.resize_and_overwrite(size, [&](char* buf, size_t) -> size_t {
      // Pages of an earlier large buffer, where some are kept, instead of fresh ones. The rest is
      // mapped by each part's thread as it reads, in small pages: no huge pages are asked for.
      // After a rest a fresh huge page is a whole free 2 MiB block, the kind this virtual
      // machine's guest hands back to its host, so its first write costs 512 faults in the host;
      // small pages mostly come from memory still backed (64 MiB populated in 32-58 ms where huge
      // pages took 118-173 ms, one thread, 4 s after a free; a pass over either then takes 3 ms).
      (void)ReuseKeptPages(buf, size);
      whole = readInParts(fd, buf, size, *scanner);
      return whole ? size : 0;
    });
    // The next read (of what the file grew by) starts after the parts; a part cut short reads
    // the whole again from the start.
    if (whole && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size)) return 0;
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    *scanner = TextScanner();
  }
  out.resize_and_overwrite(size, [&](char* buf, size_t) -> size_t {
    std::optional<PopulateAhead> ahead;
    if (size >= kPopulateReadFrom) {
      // Pages of an earlier large buffer, where some are kept, instead of fresh ones.
      (void)ReuseKeptPages(buf, size);
      ahead.emplace(buf, size);
    } else {
      internal::PreferHugePages(buf, size);
      internal::PrefaultForWrite(buf, size);
    }
    size_t got = 0;
    const size_t piece = scanner != nullptr ? kScanPiece : size;
    while (got < size) {
      ssize_t n = ::read(fd, buf + got, std::min(piece, size - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) code = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (scanner != nullptr) scanner->Extend(std::string_view(buf, got));
    }
    return got;
  });
  return code;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  std::string out;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The expected size read straight into the result, then whatever the file grew by meanwhile.
    const auto size = static_cast<size_t>(st.st_size);
    if (int code = readExpected(fd.get(), size, out); code != 0) return Fail(PathError("read", path, code));
    if (out.size() < size) return out;
  }
  TRY(ReadAll(fd.get(), out, -1, path));
  return out;
}

namespace {

// Non-blocking so that opening a FIFO without a writer does not hang.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// ReadFileLimit's reading of the file opened as `fd`.
Result<std::string> ReadOpenedLimit(Fd& fd, const std::string& path, int64_t limit, TextScan* scan);

}  // namespace

Result<std::string> ReadFileLimit(const std::string& path, int64_t limit, TextScan* scan) {
  Fd fd(OpenRetry(path.c_str(), kReadFlags));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  return ReadOpenedLimit(fd, path, limit, scan);
}

namespace {

Result<std::string> ReadOpenedLimit(Fd& fd, const std::string& path, int64_t limit, TextScan* scan) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Fail(PathError("stat", path, errno));
  // The descriptor keeps O_NONBLOCK: on a regular file it changes no read (open(2)), so the pair
  // of fcntl calls that would clear it is left out of every read.
  if (!S_ISREG(st.st_mode)) return Failf("{}: not a regular file", path);
  std::optional<TextScanner> scanner;
  if (scan != nullptr) scanner.emplace();
  auto read = internal::ReadWithinLimit(
      path, static_cast<int64_t>(st.st_size), limit, [&](std::string& out, int64_t max) -> Status {
        // The size the stat gave read straight into the result as
        // ReadFile does (out is empty here), then whatever the file
        // grew by, still bounded by max.
        if (st.st_size > 0 && (max < 0 || st.st_size <= max)) {
          const auto size = static_cast<size_t>(st.st_size);
          if (int code = readExpected(fd.get(), size, out, scanner ? &*scanner : nullptr); code != 0)
            return Fail(PathError("read", path, code));
          if (out.size() < size) return Ok();
        }
        return ReadAll(fd.get(), out, max, path);
      });
  // What was read beyond the expected size (a file that grew) is scanned here.
  if (read && scanner) *scan = scanner->Finish(*read);
  return read;
}

}  // namespace

namespace {

// Puts the complete file `temp` in the place of the regular file `path` by exchanging the two
// names, then removes the old file now named `temp` (see AtomicWriteOptions::lazy_replace). False,
// with nothing changed, when the exchange cannot be made (no such target, a system or file system
// without it); the caller then renames. A target that turned out not to be a regular file (a
// folder put there meanwhile) is swapped back, so the caller's rename fails as it would have.
bool ExchangeRegular(const std::string& temp, const std::string& path) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  // Only a regular file or a link is swapped out, as only those a rename would replace; a look
  // first keeps a folder from being moved aside even for a moment.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) return false;
  if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    return false;
  }
  // The old file (or the link a rename would have replaced) goes, as with a rename over it.
  ::unlink(temp.c_str());
  return true;
#else
  (void)temp;
  (void)path;
  return false;
#endif
}

}  // namespace

Status WriteFileAtomicWith(const std::string& path, const std::function<Status(const ChunkWriter&)>& produce,
                           const AtomicWriteOptions& options) {
  const std::string dir = filepath::Dir(path);
  const std::string name = filepath::Base(path);

  mode_t mode = static_cast<mode_t>(options.mode & 07777);
  if (!options.force_mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }

  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = internal::TempSibling(dir, name, options.temp_pattern);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // A fixed name may be left over from an interrupted save: replace it. Random names are
    // created exclusively.
    flags |= options.temp_pattern.empty() ? O_TRUNC : O_EXCL;
    int f = OpenRetry(temp.c_str(), flags, 0600);
    if (f >= 0) {
      fd.Adopt(f);
      break;
    }
    if (errno == EEXIST && !options.temp_pattern.empty()) continue;
    return Fail(PathError("open", temp, errno));
  }
  if (fd.get() < 0) return Failf("open {}: too many attempts", temp);

  auto cleanup = [&](Error err) -> Status {
    fd.Reset();
    ::unlink(temp.c_str());
    return Fail(std::move(err));
  };
  // fchmod sets the bits exactly, whatever the process's umask.
  if (::fchmod(fd.get(), mode) != 0) return cleanup(PathError("chmod", temp, errno));
  off_t written = 0;
  const ChunkWriter write = [&](std::string_view piece) -> Status {
    TRY(WriteAll(fd.get(), piece, temp));
#if defined(__linux__)
    // Only a request to begin: its failure leaves the flush below to write everything.
    if (options.write_early && !piece.empty()) {
      ::sync_file_range(fd.get(), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
    }
#endif
    written += static_cast<off_t>(piece.size());
    return Ok();
  };
  if (auto w = produce(write); !w) return cleanup(w.error());
  if (options.sync && ::fsync(fd.get()) != 0) return cleanup(PathError("sync", temp, errno));
  if (fd.Close() != 0) return cleanup(PathError("close", temp, errno));
  if (options.before_rename) {
    if (auto ok = options.before_rename(); !ok) return cleanup(ok.error());
  }
  if (!options.sync && options.lazy_replace && ExchangeRegular(temp, path)) return Ok();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return cleanup(PathError("rename", fmt::format("{} {}", temp, path), errno));
  }
  if (options.sync && options.sync_folder) {
    // Make the rename itself durable. Some file systems refuse fsync on folders; the data is
    // already in place, so that is not a failure of the write.
    Fd dfd(OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
  }
  return Ok();
}

Status CreateExclusive(const std::string& path, std::string_view data, uint32_t mode) {
  Fd fd(OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode & 07777)));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  Status written = WriteAll(fd.get(), data, path);
  if (written && fd.Close() != 0) written = Fail(PathError("close", path, errno));
  if (!written) {
    fd.Reset();
    ::unlink(path.c_str());
  }
  return written;
}

Status WriteFile(const std::string& path, std::string_view data, uint32_t mode) {
  Fd fd(OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  TRY(WriteAll(fd.get(), data, path));
  if (fd.Close() != 0) return Fail(PathError("close", path, errno));
  return Ok();
}

Result<FileStat> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(PathError("stat", path, errno));
  return FromStat(st);
}

Result<FileStat> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(PathError("lstat", path, errno));
  return FromStat(st);
}

Result<FileStat> LstatAt(int dir, const char* name, const std::string& path) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(PathError("lstat", path, errno));
  return FromStat(st);
}

Result<FileStat> LstatAt(int dir, const std::string& name, const std::string& path) {
  return LstatAt(dir, name.c_str(), path);
}

Result<FileClock> ReadFileClock(const std::string& dir) {
#ifdef O_TMPFILE
  // An unnamed file in `dir`: the file system stamps its times as it would any change made now,
  // and it leaves no name behind (no litter, no entry another process could list).
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(PathError("open", dir, errno));
  struct stat st;
  const int stated = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);
  if (stated != 0) return Fail(PathError("stat", dir, err));
  const FileStat made = FromStat(st);
  // Both times are stamped at the making; the earlier one is the safe reading.
  return FileClock{made.identity.device, std::min(made.mtime_ns, made.ctime_ns)};
#else
  (void)dir;
  return Fail(Error(kNotSupported));
#endif
}

FolderLooker::~FolderLooker() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FolderLooker::enter(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return 0;
  const std::string_view folder(path.data(), slash);
  if (fd_ < 0 || folder != folder_) {
    if (fd_ >= 0) ::close(fd_);
    folder_.assign(folder);
#ifdef O_PATH
    // The folder is only a place to look up names in, so no read permission is needed.
    fd_ = OpenRetry(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    fd_ = OpenRetry(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  }
  return fd_ < 0 ? 0 : slash + 1;
}

Result<std::string> FolderLooker::ReadLimit(const std::string& path, int64_t limit) {
  const size_t name = enter(path);
  if (name == 0) return ReadFileLimit(path, limit);
  int opened;
  do {
    opened = ::openat(fd_, path.c_str() + name, kReadFlags);
  } while (opened < 0 && errno == EINTR);
  Fd fd(opened);
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  return ReadOpenedLimit(fd, path, limit, nullptr);
}

Result<FileLook> FolderLooker::Look(const std::string& path, const FileClock* clock) {
  const size_t name = enter(path);
  if (name == 0) return LookAt(path, false, clock);
  // The clock is read first, as LookAt does.
  const int64_t seen = internal::WallNs();
  return internal::LookFrom(seen, LstatAt(fd_, path.c_str() + name, path), clock);
}

Result<FileStat> StatFd(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(PathError("stat", path, errno));
  return FromStat(st);
}

Status WriteAllFd(int fd, std::string_view data, const std::string& path) { return WriteAll(fd, data, path); }

Status ReadAllFd(int fd, std::string& out, int64_t max, const std::string& path) {
  return ReadAll(fd, out, max, path);
}

Result<FileIdentity> IdentityOf(const std::string& path) {
  FileStat st = TRY(Stat(path));
  return st.identity;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Fail(PathError("open", path, errno));
  std::vector<DirEntry> out;
  while (true) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) {
        int code = errno;
        ::closedir(d);
        return Fail(PathError("readdirent", path, code));
      }
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = std::string(name);
    switch (e->d_type) {
      case DT_REG:
        entry.type = FileType::kRegular;
        break;
      case DT_DIR:
        entry.type = FileType::kDirectory;
        break;
      case DT_LNK:
        entry.type = FileType::kSymlink;
        break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          entry.type = TypeOfMode(st.st_mode);
        break;
      }
      default:
        entry.type = FileType::kOther;
        break;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Error internal::NotDirectoryError(std::string_view op, const std::string& path) {
  return PathError(op, path, ENOTDIR);
}

Status MakeDir(const std::string& path, uint32_t mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return Fail(PathError("mkdir", path, errno));
  return Ok();
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Ok();
  int unlink_err = errno;
  if (::rmdir(path.c_str()) == 0) return Ok();
  int rmdir_err = errno;
  // Both failed: report the more telling error, as Go does.
  int code = rmdir_err == ENOTDIR ? unlink_err : rmdir_err;
  return Fail(PathError("remove", path, code));
}

namespace {

Status RemoveAllAt(int parent_fd, const std::string& name, const std::string& full) {
  if (::unlinkat(parent_fd, name.c_str(), 0) == 0) return Ok();
  int err = errno;
  if (err == ENOENT) return Ok();
  if (err != EISDIR && err != EPERM && err != EACCES) return Fail(PathError("unlinkat", full, err));
  // A folder (Linux reports EISDIR, others EPERM): empty it without following links.
  int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Ok();
    return Fail(PathError(errno == ENOTDIR ? "unlinkat" : "openat", full, errno == ENOTDIR ? err : errno));
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int code = errno;
    ::close(fd);
    return Fail(PathError("fdopendir", full, code));
  }
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  Status result = Ok();
  for (const std::string& n : names) {
    auto r = RemoveAllAt(::dirfd(d), n, full + "/" + n);
    if (!r && result) result = r;
  }
  ::closedir(d);
  if (!result) return result;
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return Fail(PathError("unlinkat", full, errno));
  return Ok();
}

}  // namespace

Status RemoveAll(const std::string& path) {
  if (path.empty()) return Ok();
  std::string clean = filepath::Clean(path);
  TRY(internal::CheckRemovable(path, clean));
  std::string parent = filepath::Dir(clean);
  std::string base = filepath::Base(clean);
  int pfd = OpenRetry(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) {
    if (errno == ENOENT) return Ok();
    return Fail(PathError("open", parent, errno));
  }
  Status r = RemoveAllAt(pfd, base, path);
  ::close(pfd);
  return r;
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return Fail(PathError("rename", fmt::format("{} {}", from, to), errno));
  return Ok();
}

Status Chmod(const std::string& path, uint32_t mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0)
    return Fail(PathError("chmod", path, errno));
  return Ok();
}

Status Symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0)
    return Fail(PathError("symlink", fmt::format("{} {}", target, link), errno));
  return Ok();
}

Status HardLink(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) != 0)
    return Fail(PathError("link", fmt::format("{} {}", existing, link), errno));
  return Ok();
}

Result<std::string> ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail(PathError("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return std::string(t);
  return "/tmp";
}

Result<std::string> WorkingDir() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Fail(PathError("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

Result<std::string> HomeDir() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && *h != '\0') return std::string(h);
  return Fail("$HOME is not defined");
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace base
