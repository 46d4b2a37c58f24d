/*
 * Serves stored gzip files as readable XML files. Opening a path finds the stored entry, takes a
 * decompressor from a shared pool, and points it at the stored bytes; reads then inflate piece by
 * piece into the caller's buffer. Closing or destroying a file puts its decompressor back for the
 * next open. The pool is the state shared between files, and a mutex guards it.
 */
#include "oskel/highlight/compressed_fs.h"

#include <zlib.h>

#include <mutex>

#include "base/strings.h"

namespace oskel::highlight {

struct Inflater {
  z_stream z{};
  bool ready = false;
};

namespace {

// The pool: any number of decompressors, made when it is empty.
std::mutex poolMu;
// Call with poolMu held. The vector is allocated once and never destroyed, so a file closed during
// program exit can still hand its decompressor back.
std::vector<Inflater*>& pool() {
  static auto* p = new std::vector<Inflater*>();
  return *p;
}

Inflater* takeInflater() {
  {
    // The lock covers just the pop, so setting up a new decompressor below does not hold up other
    // threads.
    std::lock_guard lock(poolMu);
    if (!pool().empty()) {
      Inflater* in = pool().back();
      pool().pop_back();
      return in;
    }
  }
  auto* in = new Inflater();
  // 15 window bits plus 16: gzip (RFC 1952) only.
  in->ready = inflateInit2(&in->z, 15 + 16) == Z_OK;
  return in;
}

void giveBack(Inflater* in) {
  std::lock_guard lock(poolMu);
  pool().push_back(in);
}

// fs.ValidPath: unrooted, slash-separated, no empty, "." or ".." element ("." alone is valid).
bool validPath(std::string_view p) {
  if (p == ".") return true;
  if (p.empty()) return false;
  for (const std::string& e : base::Split(p, "/")) {
    if (e.empty() || e == "." || e == "..") return false;
  }
  return true;
}

base::Error notExist(std::string_view path) {
  return base::Error("open " + std::string(path) + ": file does not exist",
                     base::Error(base::kNotExist));
}

}  // namespace

size_t InflaterPoolSize() {
  std::lock_guard lock(poolMu);
  return pool().size();
}

CompressedFS::CompressedFS(std::span<const detail::EmbeddedFile> files) : files_(files) {}

const CompressedFS& CompressedFS::Default() {
  static const CompressedFS fs(std::span<const detail::EmbeddedFile>(detail::kEmbedded, detail::kEmbeddedCount));
  return fs;
}

std::vector<std::string_view> CompressedFS::StoredNames() const {
  std::vector<std::string_view> out;
  out.reserve(files_.size());
  for (const auto& f : files_) out.emplace_back(f.name);
  return out;
}

base::Result<std::unique_ptr<CompressedFile>> CompressedFS::Open(std::string_view path) const {
  if (!validPath(path) || !path.ends_with(".xml")) return base::Fail(notExist(path));
  std::string stored = std::string(path) + ".gz";
  const detail::EmbeddedFile* file = nullptr;
  for (const auto& f : files_) {
    if (stored == f.name) {
      file = &f;
      break;
    }
  }
  if (file == nullptr) return base::Fail(notExist(path));
  // A gzip header takes at least 10 bytes and the trailer 8. This check keeps the reads of the
  // first three and last four bytes below within the data.
  if (file->size < 18) return base::Failf("{}: truncated gzip resource", path);
  const auto* bytes = reinterpret_cast<const unsigned char*>(file->data);
  Inflater* in = takeInflater();
  // The header is checked as the decompressor starts: magic number and the deflate method.
  if (!in->ready || bytes[0] != 0x1f || bytes[1] != 0x8b || bytes[2] != 8) {
    giveBack(in);
    return base::Fail("gzip: invalid header");
  }
  // A pooled decompressor still holds the state of its previous stream, which may have been closed
  // half read.
  inflateReset2(&in->z, 15 + 16);
  // The input is not copied, so the stored bytes must outlive the file. The cast is for zlib's
  // non-const pointer; inflate does not write to its input.
  in->z.next_in = const_cast<Bytef*>(bytes);
  in->z.avail_in = static_cast<uInt>(file->size);
  std::unique_ptr<CompressedFile> out(new CompressedFile());
  out->reader_ = in;
  size_t slash = path.rfind('/');
  out->info_.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // The last four bytes hold the inflated size modulo 2^32, lowest byte first: 10 27 00 00 gives
  // 0x2710, or 10000.
  const unsigned char* t = bytes + file->size - 4;
  out->info_.size = static_cast<int64_t>(uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24);
  return out;
}

CompressedFile::~CompressedFile() { (void)Close(); }

base::Result<size_t> CompressedFile::Read(std::span<char> out) {
  if (reader_ == nullptr) return base::Fail(base::Error("read " + info_.name + ": file already closed", kFileClosed));
  if (ended_ || out.empty()) return size_t{0};
  z_stream& z = reader_->z;
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_NO_FLUSH);
  size_t n = out.size() - z.avail_out;
  if (rc == Z_STREAM_END) {
    ended_ = true;
  } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && n > 0)) {
    // Z_BUF_ERROR without output also ends here: no progress was possible, as when the input stops
    // before the stream's end.
    return base::Failf("gzip: {}", z.msg != nullptr ? z.msg : "invalid data");
  }
  return n;
}

base::Result<std::string> CompressedFile::ReadAll() {
  std::string out;
  out.resize(static_cast<size_t>(info_.size));
  size_t got = 0;
  for (;;) {
    // Read answers an empty buffer with 0, which the loop would take for the end, so a full buffer
    // must grow first: 10000 becomes 24096, and 0 becomes 4096.
    if (got == out.size()) out.resize(out.size() * 2 + 4096);
    size_t n = TRY(Read(std::span<char>(out.data() + got, out.size() - got)));
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

base::Status CompressedFile::Close() {
  if (reader_ == nullptr) return base::Ok();
  giveBack(reader_);
  // Cleared so that the destructor after an explicit Close does not pool the decompressor twice,
  // which would let two open files share one stream.
  reader_ = nullptr;
  return base::Ok();
}

}  // namespace oskel::highlight
