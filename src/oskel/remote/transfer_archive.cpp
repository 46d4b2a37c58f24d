// Upload and download archives through libarchive, streamed both ways: nothing holds more than
// one block of a file in memory. The local files and the extraction are the platform's
// (transfer_archive_local.h).
#include <algorithm>
#include <map>
#include <set>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/transfer_archive.h"
#include "oskel/remote/transfer_archive_local.h"

namespace oskel::remote {
namespace {

namespace local = archive_local;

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
    if (archive_write_open2(a_, &ctx_, nullptr, writeCallback, nullptr, nullptr) != ARCHIVE_OK)
      return fail("archive");
    return base::Ok();
  }

  // One folder entry of its own (the numbered top folders).
  base::Status Folder(const std::string& name, uint32_t perm, int64_t mtime) {
    Entry e;
    local::setPath(e.e, name + "/");
    archive_entry_set_filetype(e.e, AE_IFDIR);
    archive_entry_set_perm(e.e, perm);
    archive_entry_set_mtime(e.e, mtime, 0);
    return header(e.e, name);
  }

  // One local entry and, for a folder, everything below it.
  base::Status Tree(const std::string& path, const std::string& name) {
    auto st = base::Lstat(path);
    if (!st) return base::Fail(st.error());
    int64_t mtime =
        st->mtime_ns >= 0 ? st->mtime_ns / 1000000000 : -((-st->mtime_ns + 999999999) / 1000000000);
    uint32_t perm = st->mode & 0777;
    if (st->type == base::FileType::kDirectory) {
      TRY(Folder(name, perm, mtime));
      auto entries = base::ReadDir(path);
      if (!entries) return base::Fail(entries.error());
      for (const auto& child : *entries) TRY(Tree(path + "/" + child.name, name + "/" + child.name));
      return base::Ok();
    }
    Entry e;
    local::setPath(e.e, name);
    archive_entry_set_perm(e.e, perm);
    archive_entry_set_mtime(e.e, mtime, 0);
    if (st->type == base::FileType::kSymlink) {
      auto target = base::ReadLink(path);
      if (!target) return base::Fail(target.error());
      archive_entry_set_filetype(e.e, AE_IFLNK);
      local::setSymlink(e.e, *target);
      return header(e.e, name);
    }
    if (st->type != base::FileType::kRegular) {
      ++skipped_;  // devices, pipes, sockets
      return base::Ok();
    }
    local::SourceFile file = TRY(local::SourceFile::Open(path));
    // The size travels in the header, so it is the size of the file that was opened; a file that
    // changes meanwhile is cut or padded to it.
    int64_t size = file.Size();
    archive_entry_set_filetype(e.e, AE_IFREG);
    archive_entry_set_size(e.e, size);
    TRY(header(e.e, name));
    // One read buffer for every file: filling a fresh 256 KiB buffer for each small file of a
    // tree cost far more than archiving it.
    if (buf_.empty()) buf_.resize(kChunk);
    int64_t left = size;
    while (left > 0) {
      size_t n = TRY(file.Read(buf_.data(), static_cast<size_t>(std::min<int64_t>(left, kChunk))));
      if (n == 0) break;
      if (archive_write_data(a_, buf_.data(), n) < 0) return fail("write " + name);
      left -= static_cast<int64_t>(n);
    }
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

// A cleaned archive name: without leading "./", cleaned by POSIX rules.
std::string cleanName(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return base::posixpath::Clean(name);
}

// The names of one host entry's archive and where they go in the target.
struct Names {
  std::string base;                          // the source's name in the archive
  std::string top;                           // the target's own name in the folder that holds it
  std::set<std::string> links;               // cleaned names of extracted links
  std::map<std::string, std::string> files;  // cleaned name -> rel of each extracted regular file

  bool underLink(const std::string& name) const {
    std::string dir = base::posixpath::Dir(name);
    while (dir != "." && dir != "/") {
      if (links.count(dir)) return true;
      dir = base::posixpath::Dir(dir);
    }
    return false;
  }

  // The path of an archive name relative to the folder that holds the target ("<top>" or
  // "<top>/<rest>"), or empty when it is not below `base`.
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
};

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
  Names x;
  x.base = std::string(base_name);
  x.top = base::filepath::Base(target);
  std::unique_ptr<local::Target> out = TRY(local::Target::Open(target));

  ReadContext ctx{&read, std::nullopt};
  archive* a = archive_read_new();
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  archive_read_support_format_empty(a);
  archive_read_support_filter_none(a);
  local::prepareReader(a);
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

  int64_t skipped = 0;
  bool any = false;
  while (true) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return base::Fail(fail("archive").error());
    std::optional<std::string> raw = local::path(e);
    std::string name = raw ? cleanName(*raw) : "";
    std::string rel = raw ? x.Rel(name) : "";
    // Names outside the source and entries below a link this archive made are left out.
    if (rel.empty() || x.underLink(name)) {
      ++skipped;
      continue;
    }
    local::Placed placed = local::Placed::kLeftOut;
    if (std::optional<std::string> linked = local::hardlink(e)) {
      // Another name of a file that came earlier in this archive: a copy of it. A hard link to
      // anything else is left out.
      auto source = x.files.find(cleanName(*linked));
      if (source != x.files.end()) {
        placed = TRY(out->HardLink(rel, source->second));
        if (placed == local::Placed::kMade) x.files.emplace(name, rel);
      }
    } else {
      switch (archive_entry_filetype(e)) {
        case AE_IFREG:
          placed = TRY(out->File(a, e, rel, [&] { return fail("read " + name); }));
          if (placed == local::Placed::kMade) x.files.emplace(name, rel);
          break;
        case AE_IFLNK:
          placed = TRY(out->Symlink(rel, local::symlink(e).value_or(""), archive_entry_mtime(e)));
          if (placed == local::Placed::kMade) x.links.insert(name);
          break;
        case AE_IFDIR:
          placed = TRY(out->Folder(rel, archive_entry_perm(e), archive_entry_mtime(e)));
          break;
        default:
          break;  // devices, pipes, sockets
      }
    }
    if (placed == local::Placed::kMade) {
      any = true;
    } else {
      ++skipped;
    }
  }
  if (ctx.err) return base::Fail(*ctx.err);
  if (!any) return base::Fail(local::nothingFor(base_name));
  out->Finish();
  return skipped;
}

}  // namespace oskel::remote
