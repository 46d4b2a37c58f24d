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
#include <set>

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
    if (st->type != base::FileType::kRegular) return base::Ok();  // devices, pipes, sockets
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

struct Extractor {
  std::string base;
  std::string target;
  std::set<std::string> links;  // cleaned names of extracted links
  std::vector<std::pair<std::string, int64_t>> folders;  // times set once their contents are in
  bool any = false;

  bool underLink(const std::string& name) const {
    std::string dir = base::posixpath::Dir(name);
    while (dir != "." && dir != "/") {
      if (links.count(dir)) return true;
      dir = base::posixpath::Dir(dir);
    }
    return false;
  }

  // The local path of an archive name, or empty when it is not below `base`.
  std::string Map(const std::string& name) const {
    if (name == base) return target;
    std::string prefix = base == "/" ? "/" : base + "/";
    if (!name.starts_with(prefix)) return "";
    std::string rest = name.substr(prefix.size());
    for (const auto& part : base::Split(rest, "/")) {
      if (part.empty() || part == "." || part == "..") return "";
    }
    return target + "/" + rest;
  }

  // Creates the missing folders between the target and `path` (0700; an entry that exists must
  // be a real folder).
  base::Status Parents(const std::string& path) {
    std::string parent = base::posixpath::Dir(path);
    if (parent.size() < target.size() || !(parent + "/").starts_with(target + "/")) return base::Ok();
    struct stat st {};
    if (::lstat(parent.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return base::Fail(base::PathError("mkdir", parent, ENOTDIR));
      return base::Ok();
    }
    TRY(Parents(parent));
    if (::mkdir(parent.c_str(), 0700) != 0) return base::Fail(base::PathError("mkdir", parent, errno));
    return base::Ok();
  }
};

void setTimes(const std::string& path, int64_t mtime, bool follow) {
  struct timespec times[2];
  times[0].tv_sec = mtime;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW);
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

base::Status writeTar(const std::vector<std::string>& sources, const WriteChunk& write,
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
  return w.Close();
}

base::Status readTar(const ReadChunk& read, std::string_view base_name, const std::string& target) {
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
  auto fail = [&](std::string_view what) -> base::Status {
    if (ctx.err) return base::Fail(*ctx.err);
    return base::Fail(archiveError(a, what));
  };
  if (archive_read_open2(a, &ctx, nullptr, readCallback, nullptr, nullptr) != ARCHIVE_OK) return fail("archive");

  Extractor x;
  x.base = std::string(base_name);
  x.target = target;
  while (true) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail("archive");
    const char* raw = archive_entry_pathname(e);
    if (!raw) continue;
    std::string name = raw;
    while (name.starts_with("./")) name.erase(0, 2);
    name = base::posixpath::Clean(name);
    std::string path = x.Map(name);
    if (path.empty() || x.underLink(name)) continue;
    uint32_t perm = archive_entry_perm(e) & 0777;
    int64_t mtime = archive_entry_mtime(e);
    switch (archive_entry_filetype(e)) {
      case AE_IFREG: {
        if (archive_entry_hardlink(e)) continue;
        TRY(x.Parents(path));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return base::Fail(base::PathError("open", path, errno));
        // The data blocks as libarchive holds them (no copy); a sparse entry's holes stay holes.
        base::Status written = base::Ok();
        int64_t end = 0;
        while (true) {
          const void* block = nullptr;
          size_t size = 0;
          la_int64_t offset = 0;
          int rr = archive_read_data_block(a, &block, &size, &offset);
          if (rr == ARCHIVE_EOF) break;
          if (rr < ARCHIVE_WARN) {
            written = fail("read " + name);
            break;
          }
          const char* p = static_cast<const char*>(block);
          size_t done = 0;
          while (done < size) {
            ssize_t w = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
              written = base::Fail(base::PathError("write", path, errno));
              break;
            }
            done += static_cast<size_t>(w);
          }
          if (!written) break;
          end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
        }
        if (written && end < archive_entry_size(e) && ::ftruncate(fd, archive_entry_size(e)) != 0) {
          written = base::Fail(base::PathError("truncate", path, errno));
        }
        if (written && ::fchmod(fd, perm) != 0) written = base::Fail(base::PathError("chmod", path, errno));
        if (written) {
          struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
          ::futimens(fd, times);
        }
        if (::close(fd) != 0 && written) written = base::Fail(base::PathError("close", path, errno));
        TRY(written);
        x.any = true;
        break;
      }
      case AE_IFLNK: {
        const char* link = archive_entry_symlink(e);
        TRY(x.Parents(path));
        if (::symlink(link ? link : "", path.c_str()) != 0) return base::Fail(base::PathError("symlink", path, errno));
        setTimes(path, mtime, false);
        x.links.insert(name);
        x.any = true;
        break;
      }
      case AE_IFDIR: {
        TRY(x.Parents(path));
        if (::mkdir(path.c_str(), perm | 0700) != 0) {
          int code = errno;
          struct stat st {};
          if (code != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return base::Fail(base::PathError("mkdir", path, code));
          }
          ::chmod(path.c_str(), perm | 0700);
        }
        x.folders.emplace_back(path, mtime);
        x.any = true;
        break;
      }
      default:
        break;  // devices, pipes, sockets
    }
  }
  if (ctx.err) return base::Fail(*ctx.err);
  if (!x.any) return base::Fail(base::PathError("copy", base_name, ENOENT));
  for (auto it = x.folders.rbegin(); it != x.folders.rend(); ++it) setTimes(it->first, it->second, true);
  return base::Ok();
}

}  // namespace oskel::remote
