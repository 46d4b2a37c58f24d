// Upload and download archives through libarchive, streamed both ways: nothing holds more than
// one block of a file in memory.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include "base/beneath.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/transfer_archive.h"

namespace oskel::remote {
namespace {

constexpr size_t kChunk = 256 * 1024;

base::Error archiveError(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return base::Error(fmt::format("{}: {}", what, text ? text : "archive error"));
}

// ---- writing ----

// The archive's way out. libarchive's own blocking is off, so that everything written so far can
// be handed on (Flush) without ending the archive; small pieces (headers, ends of files, filler)
// are gathered here into batches of up to kChunk bytes instead, and a piece of a whole chunk or
// more (file contents) goes out as it is, without a copy.
struct WriteContext {
  const WriteChunk* write;
  std::optional<base::Error> err;
  std::string batch;

  base::Status Put(std::string_view piece) {
    if (piece.size() >= kChunk) {
      TRY(Flush());
      return (*write)(piece);
    }
    if (batch.size() + piece.size() > kChunk) TRY(Flush());
    if (batch.capacity() < kChunk) batch.reserve(kChunk);
    batch.append(piece);
    return base::Ok();
  }
  base::Status Flush() {
    if (batch.empty()) return base::Ok();
    auto ok = (*write)(batch);
    batch.clear();
    return ok;
  }
};

la_ssize_t writeCallback(archive*, void* data, const void* buffer, size_t length) {
  auto* ctx = static_cast<WriteContext*>(data);
  auto ok = ctx->Put(std::string_view(static_cast<const char*>(buffer), length));
  if (!ok) {
    if (!ctx->err) ctx->err = ok.error();
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

class Writer {
 public:
  explicit Writer(const WriteChunk& write) : a_(archive_write_new()) { ctx_.write = &write; }
  // Freeing an archive that was not closed would write its end marker after whatever went out
  // before the error, and a cut archive would look whole; marked as failed, it stays cut.
  ~Writer() {
    if (!closed_) archive_write_fail(a_);
    archive_write_free(a_);
  }

  base::Status Open() {
    archive_write_set_format_pax_restricted(a_);
    archive_write_add_filter_none(a_);
    // Unblocked: WriteContext batches instead, in pieces of 256 KiB rather than libarchive's
    // 10 KiB blocks (a twenty-fifth of the writes to ssh). Nothing pads the last piece, so the
    // stream ends with the archive's own end marker.
    archive_write_set_bytes_per_block(a_, 0);
    if (archive_write_open2(a_, &ctx_, nullptr, writeCallback, nullptr, nullptr) != ARCHIVE_OK) return fail("archive");
    return base::Ok();
  }

  // One folder entry of its own (the numbered top folders).
  base::Status Folder(const std::string& name, uint32_t perm, int64_t mtime) {
    Entry e;
    archive_entry_set_pathname(e.e, (name + "/").c_str());
    archive_entry_set_filetype(e.e, AE_IFDIR);
    archive_entry_set_perm(e.e, perm);
    archive_entry_set_mtime(e.e, mtime, 0);
    return header(e.e, name);
  }

  // One local entry and, for a folder, everything below it.
  base::Status Tree(const std::string& local, const std::string& name) {
    auto st = base::Lstat(local);
    if (!st) return base::Fail(st.error());
    int64_t mtime = st->mtime_ns >= 0 ? st->mtime_ns / 1000000000 : -((-st->mtime_ns + 999999999) / 1000000000);
    uint32_t perm = st->mode & 0777;
    if (st->type == base::FileType::kDirectory) {
      TRY(Folder(name, perm, mtime));
      auto entries = base::ReadDir(local);
      if (!entries) return base::Fail(entries.error());
      for (const auto& child : *entries) TRY(Tree(local + "/" + child.name, name + "/" + child.name));
      return base::Ok();
    }
    Entry e;
    archive_entry_set_pathname(e.e, name.c_str());
    archive_entry_set_perm(e.e, perm);
    archive_entry_set_mtime(e.e, mtime, 0);
    if (st->type == base::FileType::kSymlink) {
      auto target = base::ReadLink(local);
      if (!target) return base::Fail(target.error());
      archive_entry_set_filetype(e.e, AE_IFLNK);
      archive_entry_set_symlink(e.e, target->c_str());
      return header(e.e, name);
    }
    if (st->type != base::FileType::kRegular) {
      ++skipped_;  // devices, pipes, sockets
      return base::Ok();
    }
    int fd = ::open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::Fail(base::PathError("open", local, errno));
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
      ::close(fd);
      return base::Fail(base::PathError("open", local, EINVAL));
    }
    // The size travels in the header, so it is the size of the file that was opened; a file that
    // changes meanwhile is cut or padded to it.
    int64_t size = now.st_size;
    archive_entry_set_filetype(e.e, AE_IFREG);
    archive_entry_set_size(e.e, size);
    auto ok = header(e.e, name);
    if (!ok) {
      ::close(fd);
      return ok;
    }
    // One read buffer for every file: filling a fresh 256 KiB buffer for each small file of a
    // tree cost far more than archiving it.
    if (buf_.empty()) buf_.resize(kChunk);
    std::string& buf = buf_;
    int64_t left = size;
    while (left > 0) {
      ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(left, kChunk)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int code = errno;
        ::close(fd);
        return base::Fail(base::PathError("read", local, code));
      }
      if (n == 0) break;
      if (archive_write_data(a_, buf.data(), static_cast<size_t>(n)) < 0) {
        ::close(fd);
        return fail("write " + name);
      }
      left -= n;
    }
    ::close(fd);
    if (archive_write_finish_entry(a_) != ARCHIVE_OK) return fail("write " + name);
    return base::Ok();
  }

  // Hands everything written so far on.
  base::Status Flush() {
    auto ok = ctx_.Flush();
    if (!ok && !ctx_.err) ctx_.err = ok.error();
    return ok;
  }

  // Entries left out so far (devices, pipes, sockets).
  int64_t Skipped() const { return skipped_; }

  base::Status Close() {
    closed_ = true;
    if (archive_write_close(a_) != ARCHIVE_OK) return fail("archive");
    return Flush();
  }

 private:
  struct Entry {
    Entry() : e(archive_entry_new()) {}
    ~Entry() { archive_entry_free(e); }
    archive_entry* e;
  };

  base::Status header(archive_entry* e, const std::string& name) {
    int r = archive_write_header(a_, e);
    if (r < ARCHIVE_WARN) return fail("write " + name);
    return base::Ok();
  }

  base::Status fail(const std::string& what) {
    if (ctx_.err) return base::Fail(*ctx_.err);
    return base::Fail(archiveError(a_, what));
  }

  archive* a_;
  WriteContext ctx_;
  bool closed_ = false;
  std::string buf_;  // file contents on their way into the archive
  int64_t skipped_ = 0;
};

// ---- reading ----

struct ReadContext {
  const ReadChunk* read;
  std::optional<base::Error> err;
};

la_ssize_t readCallback(archive*, void* data, const void** buffer) {
  auto* ctx = static_cast<ReadContext*>(data);
  auto chunk = (*ctx->read)();
  if (!chunk) {
    ctx->err = chunk.error();
    return -1;
  }
  *buffer = chunk->data();
  return static_cast<la_ssize_t>(chunk->size());
}

// The process's umask, read without changing it where the kernel tells it (Linux 4.7 and later);
// elsewhere set and restored at once.
mode_t processUmask() {
  if (auto status = base::ReadFile("/proc/self/status")) {
    size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      unsigned mask = 0;
      if (std::sscanf(status->c_str() + at + 7, " %o", &mask) == 1) return static_cast<mode_t>(mask & 0777);
    }
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Writes all of `data` at `offset`.
base::Status pwriteAll(int fd, const char* data, size_t size, off_t offset, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return base::Fail(base::PathError("write", path, errno));
    done += static_cast<size_t>(w);
  }
  return base::Ok();
}

// Copies the whole of `in` into `out` (both at their start), in the kernel where it can.
base::Status copyContents(int in, int out, const std::string& path) {
  while (true) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return base::Ok();
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return base::Fail(base::PathError("copy", path, errno));
    }
    break;  // the kernel cannot: by hand, from where it stopped
  }
  std::string buf(kChunk, '\0');
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("read", path, errno));
    if (n == 0) return base::Ok();
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return base::Fail(base::PathError("write", path, errno));
      off += w;
    }
  }
}

// Extraction of one host entry's archive into a target folder. Every entry is created relative
// to the opened folder that holds the target, and every folder on its way is opened without
// following links: a name that the file system resolves through a link (a link this archive made,
// or one that a file system ignoring letter case matches to another name) is refused at that
// step, whatever the names compare as.
struct Extractor {
  std::string base;      // the source's name in the archive
  std::string top;       // the target's own name in `root`
  std::string target;    // the target's path, for messages
  base::UniqueFd root;   // the folder that holds the target
  mode_t umask = 022;
  std::set<std::string> links;                   // cleaned names of extracted links
  std::map<std::string, std::string> files;      // cleaned name -> rel of each extracted regular file
  std::vector<std::pair<std::string, int64_t>> folders;  // rels, times set once their contents are in
  int64_t skipped = 0;
  bool any = false;
  // The folder of the last entry, kept open: the entries of a folder come one after the other.
  std::string parent_rel;
  base::UniqueFd parent_fd;

  bool underLink(const std::string& name) const {
    std::string dir = base::posixpath::Dir(name);
    while (dir != "." && dir != "/") {
      if (links.count(dir)) return true;
      dir = base::posixpath::Dir(dir);
    }
    return false;
  }

  // The path of an archive name relative to `root` ("<top>" or "<top>/<rest>"), or empty when it
  // is not below `base`.
  std::string Rel(const std::string& name) const {
    if (name == base) return top;
    std::string prefix = base == "/" ? "/" : base + "/";
    if (!name.starts_with(prefix)) return "";
    std::string rest = name.substr(prefix.size());
    for (const auto& part : base::Split(rest, "/")) {
      if (part.empty() || part == "." || part == "..") return "";
    }
    return top + "/" + rest;
  }

  // The target's path of a rel, for messages.
  std::string Path(std::string_view rel) const {
    return base::filepath::Join(base::filepath::Dir(target), std::string(rel));
  }

  // The opened folder that holds `rel`, its missing folders made (0700); a refused step is an
  // error for which base::IsRefusedStep holds.
  base::Result<int> Parent(std::string_view rel) {
    std::string_view dir = base::SplitLast(rel).first;
    if (!parent_fd || dir != parent_rel) {
      parent_fd.Reset();
      parent_fd = TRY(base::MakeDirsBeneath(root.Get(), dir, 0700));
      parent_rel = std::string(dir);
    }
    return parent_fd.Get();
  }

  base::Status File(archive* a, archive_entry* e, const std::string& name, const std::string& rel, int dir,
                    const std::function<base::Status(std::string_view)>& fail);
  base::Status HardLink(const std::string& rel, int dir, const std::string& source_rel);
  base::Status Folder(const std::string& rel, int dir, uint32_t perm, int64_t mtime);
};

base::Status Extractor::File(archive* a, archive_entry* e, const std::string& name, const std::string& rel, int dir,
                             const std::function<base::Status(std::string_view)>& fail) {
  std::string path = Path(rel);
  std::string leaf(base::SplitLast(rel).second);
  int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  base::UniqueFd out(fd);
  // The data blocks as libarchive holds them (no copy); a sparse entry's holes stay holes.
  int64_t end = 0;
  while (true) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rr = archive_read_data_block(a, &block, &size, &offset);
    if (rr == ARCHIVE_EOF) break;
    if (rr < ARCHIVE_WARN) return fail("read " + name);
    TRY(pwriteAll(fd, static_cast<const char*>(block), size, static_cast<off_t>(offset), path));
    end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
  }
  if (end < archive_entry_size(e) && ::ftruncate(fd, archive_entry_size(e)) != 0) {
    return base::Fail(base::PathError("truncate", path, errno));
  }
  // The entry's permission bits less the umask, as tar gives them to a user other than root.
  uint32_t perm = archive_entry_perm(e) & 0777;
  if (::fchmod(fd, perm & ~umask) != 0) return base::Fail(base::PathError("chmod", path, errno));
  int64_t mtime = archive_entry_mtime(e);
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::futimens(fd, times);
  return out.Close(path);
}

base::Status Extractor::HardLink(const std::string& rel, int dir, const std::string& source_rel) {
  std::string path = Path(rel);
  base::UniqueFd in = TRY(base::OpenBeneath(root.Get(), source_rel, O_RDONLY));
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0) return base::Fail(base::PathError("stat", Path(source_rel), errno));
  std::string leaf(base::SplitLast(rel).second);
  int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  base::UniqueFd out(fd);
  TRY(copyContents(in.Get(), fd, path));
  // The same file under another name: its mode and time.
  if (::fchmod(fd, st.st_mode & 0777) != 0) return base::Fail(base::PathError("chmod", path, errno));
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  ::futimens(fd, times);
  return out.Close(path);
}

base::Status Extractor::Folder(const std::string& rel, int dir, uint32_t perm, int64_t mtime) {
  std::string path = Path(rel);
  std::string leaf(base::SplitLast(rel).second);
  if (::mkdirat(dir, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::PathError("mkdir", path, errno));
  }
  // An existing entry must be a real folder; a link there is refused, not followed.
  int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("mkdir", path, errno == ELOOP ? ENOTDIR : errno));
  base::UniqueFd folder(fd);
  // Its own permission bits less the umask, and always the owner's, so that its contents can
  // follow.
  if (::fchmod(fd, ((perm & 0777) & ~umask) | 0700) != 0) return base::Fail(base::PathError("chmod", path, errno));
  folders.emplace_back(rel, mtime);
  return base::Ok();
}

void setLinkTime(int dir, const std::string& leaf, int64_t mtime) {
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A cleaned archive name: without leading "./", cleaned by POSIX rules.
std::string cleanName(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return base::posixpath::Clean(name);
}

}  // namespace

base::Result<int64_t> treeSize(const std::string& path) {
  auto st = base::Lstat(path);
  if (!st) return base::Fail(st.error());
  if (st->type == base::FileType::kRegular) return st->size;
  if (st->type != base::FileType::kDirectory) return 0;
  auto entries = base::ReadDir(path);
  if (!entries) return base::Fail(entries.error());
  int64_t total = 0;
  for (const auto& e : *entries) {
    auto size = treeSize(path + "/" + e.name);
    if (!size) {
      if (base::Is(size.error(), base::kNotExist)) continue;  // vanished meanwhile
      return size;
    }
    total += *size;
  }
  return total;
}

base::Result<int64_t> writeTar(const std::vector<std::string>& sources, const WriteChunk& write,
                               const std::function<bool()>& allow) {
  Writer w(write);
  TRY(w.Open());
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string index = std::to_string(i);
    TRY(w.Folder(index, 0700, 0));
    TRY(w.Tree(sources[i], index + "/" + base::filepath::Base(sources[i])));
  }
  // Every source is on its way before the decision, so that a refusal comes as late as it can.
  TRY(w.Flush());
  if (!allow()) return base::Fail(base::kCanceled);
  TRY(w.Folder(std::string(kAllowanceEntry), 0700, 0));
  TRY(w.Close());
  return w.Skipped();
}

base::Result<int64_t> readTar(const ReadChunk& read, std::string_view base_name, const std::string& target) {
  Extractor x;
  x.base = std::string(base_name);
  x.target = target;
  x.top = base::filepath::Base(target);
  x.umask = processUmask();
  std::string parent = base::filepath::Dir(target);
  int root = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return base::Fail(base::PathError("open", parent, errno));
  x.root = base::UniqueFd(root);

  ReadContext ctx{&read, std::nullopt};
  archive* a = archive_read_new();
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  archive_read_support_format_empty(a);
  archive_read_support_filter_none(a);
  struct Closer {
    archive* a;
    ~Closer() { archive_read_free(a); }
  } closer{a};
  std::function<base::Status(std::string_view)> fail = [&](std::string_view what) -> base::Status {
    if (ctx.err) return base::Fail(*ctx.err);
    return base::Fail(archiveError(a, what));
  };
  if (archive_read_open2(a, &ctx, nullptr, readCallback, nullptr, nullptr) != ARCHIVE_OK) {
    return base::Fail(fail("archive").error());
  }

  while (true) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return base::Fail(fail("archive").error());
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? cleanName(raw) : "";
    std::string rel = raw ? x.Rel(name) : "";
    // Names outside the source and entries below a link this archive made are left out.
    if (rel.empty() || x.underLink(name)) {
      ++x.skipped;
      continue;
    }
    auto dir = x.Parent(rel);
    if (!dir) {
      // A folder on the way is a link (or leads out): the entry is left out, nothing is followed.
      if (base::IsRefusedStep(dir.error())) {
        ++x.skipped;
        continue;
      }
      return base::Fail(dir.error());
    }
    std::string leaf(base::SplitLast(rel).second);
    int64_t mtime = archive_entry_mtime(e);
    if (const char* linked = archive_entry_hardlink(e)) {
      // Another name of a file that came earlier in this archive: a copy of it. A hard link to
      // anything else is left out.
      auto source = x.files.find(cleanName(linked));
      if (source == x.files.end()) {
        ++x.skipped;
        continue;
      }
      TRY(x.HardLink(rel, *dir, source->second));
      x.files.emplace(name, rel);
      x.any = true;
      continue;
    }
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        TRY(x.File(a, e, name, rel, *dir, fail));
        x.files.emplace(name, rel);
        x.any = true;
        break;
      case AE_IFLNK: {
        const char* link = archive_entry_symlink(e);
        if (::symlinkat(link ? link : "", *dir, leaf.c_str()) != 0) {
          return base::Fail(base::PathError("symlink", x.Path(rel), errno));
        }
        setLinkTime(*dir, leaf, mtime);
        x.links.insert(name);
        x.any = true;
        break;
      }
      case AE_IFDIR:
        TRY(x.Folder(rel, *dir, archive_entry_perm(e), mtime));
        x.any = true;
        break;
      default:
        ++x.skipped;  // devices, pipes, sockets
        break;
    }
  }
  if (ctx.err) return base::Fail(*ctx.err);
  if (!x.any) return base::Fail(base::PathError("copy", base_name, ENOENT));
  x.parent_fd.Reset();
  for (auto it = x.folders.rbegin(); it != x.folders.rend(); ++it) {
    auto folder = base::OpenBeneath(x.root.Get(), it->first, O_RDONLY | O_DIRECTORY);
    if (!folder) continue;
    struct timespec times[2] = {{it->second, 0}, {it->second, 0}};
    ::futimens(folder->Get(), times);
  }
  return x.skipped;
}

}  // namespace oskel::remote
