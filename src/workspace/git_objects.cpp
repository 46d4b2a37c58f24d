// Git objects read and written in process. Sections, in order:
// - writing objects: the configuration checks (configAllows, storedAsIs), deflate, TreeBuilder,
//   commonDir, writableObjects, writeObject;
// - reading loose blobs, the helpers: looseBlobHeader, peekLooseHeader, the scans (scanThen,
//   moveDownPieces, moveDownScanned, scanParts);
// - ScanMemo: the scans of large blobs, by object file and a look at it (base::FileLook);
// - BlobShare: the texts of large blobs, shared by object file, resting in base's kept-page store;
// - the blob reads: readLooseBlob, readLooseBlobShared, SharedBlobBytes, readIndexBlob,
//   readIndexBlobShared, indexBlobId;
// - trees and staging: writeTrees, readAnyIndex, stageInProcess.
#include "workspace/git_objects.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/inflate.h"
#include "base/large_pages.h"
#include "base/parallel.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"

namespace workspace {
namespace {

// The user's own git folder under the configuration home ("~/.config/git").
std::optional<std::string> userGitConfigDir() {
  if (auto xdg = base::GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty())
    return base::filepath::Join(*xdg, "git");
  if (auto home = base::HomeDir()) return base::filepath::Join(*home, ".config/git");
  return std::nullopt;
}

// Whether a configuration file git reads could hold a setting that changes what is written here;
// a file that cannot be read counts as one that could.
bool configAllows(const std::string& path) {
  auto st = base::Stat(path);
  if (!st) return true;  // no such file
  auto text = base::ReadFileLimit(path, 1 << 20);
  if (!text) return false;
  std::string lower = base::ToLowerASCII(*text);
  for (std::string_view word : {"include", "attributesfile", "sharedrepository", "compatobjectformat"}) {
    if (lower.find(word) != std::string::npos) return false;
  }
  return true;
}

base::Result<std::string> deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // Git's own level for loose objects (core.looseCompression's default).
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), Z_BEST_SPEED);
  if (rc != Z_OK) return base::Fail(fmt::format("compressing a git object: zlib error {}", rc));
  out.resize(size);
  return out;
}

// The files' tree entry order, which is the index's order of their paths: a folder's entries come
// together, and sort as its name followed by "/". Cache-tree records are kept in git's own order,
// shorter names first.
bool cacheTreeOrder(const CacheTree& a, const CacheTree& b) {
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

struct TreeBuilder {
  const std::vector<IndexEntry>& entries;
  const std::string& objects;
  size_t hashSize;
  // An entry taken with another object (its raw name), so that a caller changing one entry
  // builds the trees without a copy of every entry.
  size_t changed = SIZE_MAX;
  std::string_view changedId;

  // The tree of entries [begin, end), which all start with the `base` bytes of their path.
  base::Result<std::string> build(CacheTree& node, size_t begin, size_t end, size_t base, int depth) {
    if (node.entryCount >= 0 && static_cast<size_t>(node.entryCount) == end - begin &&
        node.id.size() == hashSize) {
      return node.id;
    }
    if (depth > 4096) return base::Fail("index folders nested too deeply");
    std::string body;
    std::vector<CacheTree> children;
    for (size_t i = begin; i < end;) {
      const IndexEntry& e = entries[i];
      std::string_view rest = std::string_view(e.path).substr(base);
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos) {
        body += fmt::format("{:o} ", e.mode);
        body += rest;
        body += '\0';
        body += i == changed ? std::string(changedId) : rawObjectName(e.id);
        ++i;
        continue;
      }
      std::string_view name = rest.substr(0, slash);
      std::string_view prefix = std::string_view(e.path).substr(0, base + slash + 1);
      size_t j = i + 1;
      while (j < end && std::string_view(entries[j].path).starts_with(prefix)) ++j;
      CacheTree child;
      auto known = std::find_if(node.children.begin(), node.children.end(),
                                [&](const CacheTree& c) { return c.name == name; });
      if (known != node.children.end()) {
        child = std::move(*known);
      } else {
        child.name = std::string(name);
      }
      std::string id = TRY(build(child, i, j, prefix.size(), depth + 1));
      body += "40000 ";
      body += name;
      body += '\0';
      body += id;
      children.push_back(std::move(child));
      i = j;
    }
    std::string id = TRY(writeObject(objects, "tree", body, hashSize));
    std::sort(children.begin(), children.end(), cacheTreeOrder);
    node.children = std::move(children);
    node.entryCount = static_cast<int64_t>(end - begin);
    node.id = id;
    return id;
  }
};

}  // namespace

std::string commonDir(const std::string& gitDir) {
  auto text = base::ReadFileLimit(base::filepath::Join(gitDir, "commondir"), 4096);
  if (!text) return gitDir;
  std::string dir(base::TrimSpace(*text));
  if (!base::filepath::IsAbs(dir)) dir = base::filepath::Join(gitDir, dir);
  return base::filepath::Clean(dir);
}

std::optional<std::string> writableObjects(const std::string& gitDir) {
  for (const char* var : {"GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_CONFIG_GLOBAL",
                          "GIT_CONFIG_SYSTEM", "GIT_CONFIG", "GIT_ATTR_SOURCE"}) {
    if (auto v = base::GetEnv(var); v && !v->empty()) return std::nullopt;
  }
  std::string common = commonDir(gitDir);
  std::vector<std::string> configs = {base::filepath::Join(common, "config"),
                                      base::filepath::Join(gitDir, "config.worktree"), "/etc/gitconfig"};
  if (auto home = base::HomeDir()) configs.push_back(base::filepath::Join(*home, ".gitconfig"));
  if (auto user = userGitConfigDir()) configs.push_back(base::filepath::Join(*user, "config"));
  for (const std::string& c : configs) {
    if (!configAllows(c)) return std::nullopt;
  }
  std::string objects = base::filepath::Join(common, "objects");
  auto st = base::Stat(objects);
  if (!st || !st->IsDir()) return std::nullopt;
  return objects;
}

std::vector<std::string> outsideAttributeFiles(const std::string& gitDir) {
  std::vector<std::string> files = {base::filepath::Join(commonDir(gitDir), "info/attributes"),
                                    "/etc/gitattributes"};
  if (auto user = userGitConfigDir()) files.push_back(base::filepath::Join(*user, "attributes"));
  return files;
}

bool storedAsIs(const std::string& top, const std::string& gitDir, const IndexFile& index,
                std::string_view path, std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return false;
  std::vector<std::string> files = outsideAttributeFiles(gitDir);
  // ".gitattributes" of the top folder and of every folder holding the path, in the work tree or
  // in the index.
  std::vector<std::string> inTree = {".gitattributes"};
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    inTree.push_back(std::string(path.substr(0, slash)) + "/.gitattributes");
  }
  for (const std::string& rel : inTree) files.push_back(base::filepath::Join(top, rel));
  for (const std::string& f : files) {
    if (base::Lstat(f)) return false;
  }
  for (const IndexEntry& e : index.entries) {
    if (e.path == ".gitattributes" || e.path.ends_with("/.gitattributes")) {
      if (std::find(inTree.begin(), inTree.end(), e.path) != inTree.end()) return false;
    }
  }
  return true;
}

base::Result<std::string> writeObject(const std::string& objects, std::string_view type,
                                      std::string_view body, size_t hashSize) {
  std::string data = fmt::format("{} {}", type, body.size());
  data += '\0';
  data += body;
  std::string name = objectHash(data, hashSize);
  std::string hex = base::HexEncode(name);
  std::string folder = base::filepath::Join(objects, hex.substr(0, 2));
  std::string path = base::filepath::Join(folder, hex.substr(2));
  if (base::Exists(path)) return name;
  std::string packed = TRY(deflate(data));
  TRY(base::MakeDirAll(folder, 0755));
  base::AtomicWriteOptions opt;
  opt.temp_pattern = "tmp_obj_*";
  opt.mode = 0444;
  opt.force_mode = true;
  TRY(base::WriteFileAtomic(path, packed, opt));
  return name;
}

namespace {

// How much of a blob is moved into place between two scans of its text: small enough that a
// piece is still in cache when it is scanned.
constexpr size_t kScanPiece = 256 << 10;

// From this size on a blob's pages are mapped ahead of its inflation, on threads of their own.
constexpr size_t kPopulateFrom = 8 << 20;

// From this size on a blob is moved into place as two halves at once.
constexpr size_t kSplitFrom = 8 << 20;

// The longest header a blob may have: "blob ", 18 digits and a NUL.
constexpr size_t kMaxHeader = 24;

// The blob size of a loose object's header ("blob <size>", then a NUL) at the start of `head`,
// and where its bytes begin; none for another type or a size git would not read (a leading zero,
// no digits, more than fits).
std::optional<std::pair<int64_t, size_t>> looseBlobHeader(std::string_view head) {
  const size_t nul = head.find('\0');
  if (nul == std::string_view::npos || !head.starts_with("blob ")) return std::nullopt;
  std::string_view digits = head.substr(5, nul - 5);
  if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int64_t size = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + (c - '0');
  }
  return std::pair{size, nul + 1};
}

// The header at the start of the zlib stream `packed`, inflated with zlib as far as its first
// bytes: the blob's size, hence the whole object's, before any of its bytes are inflated.
std::optional<std::pair<int64_t, size_t>> peekLooseHeader(std::string_view packed) {
  if (packed.size() > UINT32_MAX) return std::nullopt;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  char head[kMaxHeader];
  zs.next_out = reinterpret_cast<Bytef*>(head);
  zs.avail_out = sizeof head;
  const int rc = inflate(&zs, Z_NO_FLUSH);
  const size_t got = sizeof head - zs.avail_out;
  inflateEnd(&zs);
  if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
  return looseBlobHeader(std::string_view(head, got));
}

// The scan of a text made of `first` and then `rest`, where `first` ends with a line feed: what
// ScanText of the whole gives (it stops at the first NUL or invalid sequence, so a first part
// with one decides alone).
base::TextScan scanThen(const base::TextScan& first, const base::TextScan& rest) {
  if (first.nul || !first.utf8) return first;
  base::TextScan whole = rest;
  whole.cr = first.cr || rest.cr;
  whole.lineFeeds = first.lineFeeds + rest.lineFeeds;
  return whole;
}

// Moves the `size` bytes at buf + skip down to buf, a piece at a time, each scanned while it is
// still in cache. Returns the scan of the moved bytes.
base::TextScan moveDownPieces(char* buf, size_t skip, size_t size) {
  base::TextScanner scanner;
  for (size_t at = 0; at < size;) {
    const size_t piece = std::min(kScanPiece, size - at);
    std::memmove(buf + at, buf + skip + at, piece);
    at += piece;
    scanner.Extend(std::string_view(buf, at));
  }
  return scanner.Finish(std::string_view(buf, size));
}

// The blob's `size` bytes at buf + skip moved down over the header to buf, and their scan. A
// large blob is moved as two halves at once, cut after a line feed so that each half scans as it
// would in one pass (scanThen joins them): the move is bound by memory, which one thread does not
// saturate. The second half's first `skip` bytes of destination are the first half's last source
// bytes: those are kept aside before the halves start and put in place by the first half last.
base::TextScan moveDownScanned(char* buf, size_t skip, size_t size) {
  if (size < kSplitFrom || skip == 0) return moveDownPieces(buf, skip, size);
  const char* from = buf + skip;
  const void* feed = std::memchr(from + size / 2, '\n', size - size / 2);
  if (feed == nullptr) return moveDownPieces(buf, skip, size);
  const size_t cut = static_cast<size_t>(static_cast<const char*>(feed) - from) + 1;
  if (cut >= size || cut < skip) return moveDownPieces(buf, skip, size);
  char kept[kMaxHeader];
  std::memcpy(kept, from + cut - skip, skip);
  base::TextScan second;
  std::jthread rest([&] { second = moveDownPieces(buf + cut, skip, size - cut); });
  base::TextScanner scanner;
  for (size_t at = 0; at < cut - skip;) {
    const size_t piece = std::min(kScanPiece, cut - skip - at);
    std::memmove(buf + at, from + at, piece);
    at += piece;
    scanner.Extend(std::string_view(buf, at));
  }
  std::memcpy(buf + cut - skip, kept, skip);
  const base::TextScan first = scanner.Finish(std::string_view(buf, cut));
  rest.join();
  return scanThen(first, second);
}

// ScanText of a large text as parts scanned at once (base::ForChunks), each cut after a line
// feed so that it scans as it would in one pass (scanThen joins them): one thread does not
// saturate the pass. Four parts scanned 60 MiB in 3.6-8 ms (middle 5.4) at a machine load of 11
// of 15 cores, where two halves took 6-12 ms at a load of 7-10; eight took 2.4-6.8 ms (middles
// 3.9, 3.9) at a load of 4-6, where four took 3.0-10.2 ms (middles 5.2, 4.4) and twelve no less.
constexpr size_t kScanParts = 8;

base::TextScan scanParts(std::string_view text) {
  size_t cuts[kScanParts + 1] = {};
  size_t parts = 0;
  for (size_t k = 1; k < kScanParts; ++k) {
    const size_t from = std::max(cuts[parts], k * text.size() / kScanParts);
    const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
    if (feed == nullptr) break;
    cuts[++parts] = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
  }
  cuts[++parts] = text.size();
  base::TextScan scans[kScanParts];
  base::ForChunks(parts, parts, [&](size_t begin, size_t end, size_t) {
    for (size_t i = begin; i < end; ++i)
      scans[i] = base::ScanText(text.substr(cuts[i], cuts[i + 1] - cuts[i]));
  });
  base::TextScan whole = scans[0];
  for (size_t i = 1; i < parts; ++i) whole = scanThen(whole, scans[i]);
  return whole;
}

// The scans of the large loose objects read before, each under its object file's path and a
// look at it (base::FileLook: device, inode, size, mode, change and modification times): a large
// text read again (its pane opened again, the next status poll's read of a changed file) skips
// its scan, 60 MiB in 4-10 ms after the inflation, which nothing overlaps. The scan is a function
// of the file's bytes, which a look seen the same before and after the read vouches for: git
// never rewrites an object file in place, and whatever does changes its times. A file whose
// last change lay within the file system clock's tick of the look is not kept (FileLook's racy
// rule). A few entries, the latest kept.
class ScanMemo {
 public:
  // The object file and a look at it; none when it cannot be looked at, is no regular file or
  // changed too lately for a later look to vouch for it.
  struct Key {
    std::string file;
    base::FileLook look;
    // Whether `now`, a later key, shows the same file unchanged since this one.
    bool vouches(const Key& now) const { return file == now.file && look.Vouches(now.look); }
  };
  static std::optional<Key> keyOf(const std::string& file) {
    auto look = base::LookAt(file, /*follow=*/true);
    if (!look || !look->Exists || !look->Stat.IsRegular() || !look->Settled()) return std::nullopt;
    return Key{file, *look};
  }
  std::optional<base::TextScan> find(const Key& key) {
    std::lock_guard lock(mu_);
    for (const auto& [k, scan] : entries_) {
      if (k.vouches(key)) return scan;
    }
    return std::nullopt;
  }
  void put(Key key, const base::TextScan& scan) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const auto& e) { return e.first.file == key.file; });
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.emplace_back(std::move(key), scan);
  }

 private:
  static constexpr size_t kEntries = 16;
  std::mutex mu_;
  std::vector<std::pair<Key, base::TextScan>> entries_;  // oldest first
};

ScanMemo& scanMemo() {
  static ScanMemo& memo = *new ScanMemo;  // never destroyed: a task may read a blob at exit
  return memo;
}

// The inflated texts of large loose blobs, shared by object file: a second read of the same blob
// (the pane loaded again, the 5 s status poll's read, the HEAD side of a staged file whose index
// side was read) takes the text the first one made instead of inflating 60 MiB again (44 ms).
// An entry is keyed by its object file's ScanMemo key (its path, which names the objects folder
// and the id, and a look at it before and after the read), so a loose object rewritten or replaced
// (repacked into a pack, its loose file gone, or written again) no longer matches and is read
// afresh or left to git; a packed object is never read here. Only a read whose stream was checked
// whole gives an entry. An entry holds its text weakly: while a copy lives (each reader's copy
// holds the text through a handle) it is found; when the last copy goes the text rests in
// base's kept-page store (base::RestBytes), within that store's one budget and rest, and a read
// then takes it back out. A text the store lets go is freed, its pages kept as any large text's.
// A read that finds no entry claims one for its object file while it inflates it: a second read
// of the same file meanwhile (the loader reads a first file's large blob ahead while it lists,
// and the file's own read comes a few milliseconds later) waits for that text instead of
// inflating the blob a second time beside it, 60 MiB of fresh pages more at the peak.
class BlobShare {
 public:
  struct Entry;
  // The text found (with its scan), or else the claim of the caller, who reads the blob and ends
  // the claim with put or drop; neither where the key's entry is claimed by a read that ended
  // without a text (the caller reads on its own).
  struct Found {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<Entry> claim;
  };

  Found find(const ScanMemo::Key& key, base::TextScan* scan) {
    std::unique_lock lock(mu_);
    for (;;) {
      std::erase_if(entries_, [](const auto& e) { return !e->reading && e->text.expired(); });
      auto it =
          std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->key.vouches(key); });
      if (it == entries_.end()) {
        auto e = std::make_shared<Entry>();
        e->key = key;
        e->reading = true;
        entries_.push_back(e);
        return {nullptr, std::move(e)};
      }
      std::shared_ptr<Entry> e = *it;
      if (e->reading) {
        // Claimed by another read: its text, or its end without one, is waited for.
        cv_.wait(lock, [&] { return !e->reading; });
        if (e->text.expired()) return {};
        continue;
      }
      auto text = e->text.lock();
      if (!text) return {};
      // Out of its rest, if it was resting: the reader's copy holds it now.
      (void)base::TakeRested(text.get());
      if (scan != nullptr) *scan = e->scan;
      return {handOut(e, std::move(text)), nullptr};
    }
  }

  // Ends a claim without a text (the read failed, or its blob is not shared): a read waiting for
  // it reads on its own.
  void drop(const std::shared_ptr<Entry>& claim) {
    {
      std::lock_guard lock(mu_);
      claim->reading = false;
      std::erase(entries_, claim);
    }
    cv_.notify_all();
  }

  // The claim's text, under the key of the read's first look (which its second look vouched for).
  std::shared_ptr<const std::string> put(const std::shared_ptr<Entry>& claim, ScanMemo::Key key,
                                         std::string text, const base::TextScan& scan) {
    std::shared_ptr<const std::string> out;
    {
      std::lock_guard lock(mu_);
      std::erase_if(entries_, [&](const auto& e) {
        return e != claim && !e->reading && (e->text.expired() || e->key.file == key.file);
      });
      out = fill(claim, std::move(key), std::move(text), scan);
    }
    cv_.notify_all();
    return out;
  }

  size_t bytes() {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : entries_) {
      if (auto text = e->text.lock()) n += text->size();
    }
    return n;
  }

  struct Entry {
    ScanMemo::Key key;
    base::TextScan scan;
    std::weak_ptr<const std::string> text;
    size_t holders = 0;    // under the share's lock
    bool reading = false;  // claimed by a read still inflating it (under the share's lock)
  };

 private:
  // The claimed entry given its text, under the share's lock; the reader's copy.
  std::shared_ptr<const std::string> fill(const std::shared_ptr<Entry>& e, ScanMemo::Key key,
                                          std::string text, const base::TextScan& scan) {
    e->key = std::move(key);
    e->scan = scan;
    e->reading = false;
    std::shared_ptr<const std::string> owned(new std::string(std::move(text)), [](const std::string* s) {
      base::KeepPages(s->data(), s->size());
      delete s;
    });
    e->text = owned;
    return handOut(e, std::move(owned));
  }

  // One reader's copy: it holds the entry's text, and ends the entry's holding when it goes.
  struct Hold {
    BlobShare* share;
    std::shared_ptr<Entry> entry;
    std::shared_ptr<const std::string> text;
    ~Hold() { share->letGo(*entry, std::move(text)); }
  };

  std::shared_ptr<const std::string> handOut(const std::shared_ptr<Entry>& e,
                                             std::shared_ptr<const std::string> text) {
    ++e->holders;
    const std::string* at = text.get();
    auto hold = std::make_shared<Hold>(this, e, std::move(text));  // in place: a temporary would let go
    return std::shared_ptr<const std::string>(std::move(hold), at);
  }

  // The last copy gone: the text rests in the kept-page store, which may let it go at once.
  void letGo(Entry& e, std::shared_ptr<const std::string> text) {
    {
      std::lock_guard lock(mu_);
      if (--e.holders != 0) return;
    }
    const size_t n = text->size();
    base::RestBytes(std::move(text), n);
  }

  std::mutex mu_;
  std::condition_variable cv_;  // a claim ended
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Never destroyed: a text's last copy may go at exit, after static destructors ran.
BlobShare& blobShare() {
  static BlobShare& share = *new BlobShare;
  return share;
}

// Checks that an inflated loose object holds exactly the header and the bytes it names.
bool inflatedWhole(const base::Inflated& r, size_t n, size_t packed) {
  return r.status == base::InflateStatus::kOk && r.written == n && r.consumed == packed;
}

}  // namespace

std::optional<std::string> readLooseBlob(const std::string& objects, std::string_view hexId, int64_t limit,
                                         base::TextScan* scan) {
  if (!fullObjectName(hexId) || limit < 0) return std::nullopt;
  const std::string file =
      base::filepath::Join(objects, std::string(hexId.substr(0, 2)) + "/" + std::string(hexId.substr(2)));
  // A look at the object file before its read, for a large blob's scan memo (ScanMemo).
  std::optional<ScanMemo::Key> before;
  if (scan != nullptr) before = ScanMemo::keyOf(file);
  // A deflated object may be a little larger than its bytes (stored blocks of random data).
  auto packed = base::ReadFileLimit(file, limit + limit / 64 + 4096);
  if (!packed) return std::nullopt;
  auto header = peekLooseHeader(*packed);
  if (!header || header->first > limit) return std::nullopt;
  const auto size = static_cast<size_t>(header->first);
  const size_t skip = header->second;
  // The bytes read are the file the first look saw when a second one sees it unchanged; only a
  // large blob's scan is kept or taken.
  if (before && skip + size < kPopulateFrom) before.reset();
  if (before) {
    auto after = ScanMemo::keyOf(file);
    if (!after || !before->vouches(*after)) before.reset();
  }
  // The whole object inflated in one call (base::InflateInto, libdeflate where there is one),
  // into the string itself (not zeroed first), header and all: the blob's bytes are then moved
  // down over the header a piece at a time, each piece scanned while it is still in cache. The
  // stream must fill exactly the header and the bytes it names, end there with its check sum
  // verified, and be the whole file: a longer stream, a shorter one, a failed check sum or bytes
  // after it are git's to answer.
  bool ok = false;
  std::string out;
  const size_t n = skip + size;
  // A large blob is inflated into a span of its own placed so that its bytes after the header
  // have the result's offsets within a page, and its pages are then moved into the result by
  // remapping them (base::PageMove): the move down over the header, a pass over 120 MiB for a
  // 60 MiB blob (8-12 ms beside the working file's read), is gone, and the result's own pages
  // are never cleared. The text is then scanned in place.
  bool spanned = false;
  if (n >= kPopulateFrom) {
    out.resize_and_overwrite(size, [&](char* buf, size_t) -> size_t {
      base::PageMove move(buf, skip, size);
      char* fill = move.data();
      if (fill == nullptr) return 0;
      spanned = true;
      {
        // Pages of an earlier large buffer, where some are kept, instead of fresh ones.
        (void)base::ReuseKeptPages(fill, n);
        base::PopulateAhead ahead(fill, n);
        if (!inflatedWhole(base::InflateInto(base::InflateFormat::kZlib, *packed, fill, n), n,
                           packed->size()))
          return 0;
      }
      if (looseBlobHeader(std::string_view(fill, n)) != header) return 0;
      move.moveInto();
      if (scan != nullptr) {
        if (auto known = before ? scanMemo().find(*before) : std::nullopt) {
          *scan = *known;
        } else {
          *scan = scanParts(std::string_view(buf, size));
          if (before) scanMemo().put(*before, *scan);
        }
      }
      ok = true;
      return size;
    });
    if (spanned) {
      if (!ok) return std::nullopt;
      return out;
    }
  }
  // The buffer's own size is not the callback's second argument (libstdc++ 12 passes the grown
  // capacity there): only the n bytes asked for are written.
  out.resize_and_overwrite(n, [&](char* buf, size_t) -> size_t {
    // Fresh pages ahead of the inflation (base::PopulateAhead): 60 MiB inflated in 19 ms
    // instead of 30 with one thread clearing ahead and 33 with none, alone on this machine.
    {
      std::optional<base::PopulateAhead> ahead;
      if (n >= kPopulateFrom) {
        (void)base::ReuseKeptPages(buf, n);
        ahead.emplace(buf, n);
      }
      const base::Inflated r = base::InflateInto(base::InflateFormat::kZlib, *packed, buf, n);
      if (!inflatedWhole(r, n, packed->size())) return 0;
      // The same stream as the header's peek, so the same header; checked all the same.
      if (looseBlobHeader(std::string_view(buf, n)) != header) return 0;
    }
    if (scan != nullptr) {
      *scan = moveDownScanned(buf, skip, size);
    } else {
      std::memmove(buf, buf + skip, size);
    }
    ok = true;
    return size;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::shared_ptr<const std::string> readLooseBlobShared(const std::string& objects, std::string_view hexId,
                                                       int64_t limit, base::TextScan* scan) {
  if (!fullObjectName(hexId) || limit < 0) return nullptr;
  const std::string file =
      base::filepath::Join(objects, std::string(hexId.substr(0, 2)) + "/" + std::string(hexId.substr(2)));
  // The object file as its stat sees it now: an entry made from these very bytes, or none.
  const auto key = ScanMemo::keyOf(file);
  BlobShare::Found found;
  if (key) {
    base::TextScan known;
    found = blobShare().find(*key, &known);
    if (found.text) {
      if (static_cast<int64_t>(found.text->size()) > limit) return nullptr;
      if (scan != nullptr) *scan = known;
      return std::move(found.text);
    }
  }
  // The claim, when this read holds one, ends with the read: with its text or without.
  struct Claim {
    std::shared_ptr<BlobShare::Entry> entry;
    ~Claim() {
      if (entry) blobShare().drop(entry);
    }
  } claim{std::move(found.claim)};
  base::TextScan scanned;
  auto text = readLooseBlob(objects, hexId, limit, &scanned);
  if (!text) return nullptr;
  if (scan != nullptr) *scan = scanned;
  // Shared only when large, and when the file after the read is the one the first stat saw.
  if (claim.entry && text->size() >= kPopulateFrom) {
    if (auto after = ScanMemo::keyOf(file); after && key->vouches(*after))
      return blobShare().put(std::exchange(claim.entry, nullptr), *key, std::move(*text), scanned);
  }
  return std::make_shared<const std::string>(std::move(*text));
}

size_t SharedBlobBytes() { return blobShare().bytes(); }

std::optional<std::string> readIndexBlob(const std::string& indexFile, const std::string& objects,
                                         std::string_view path, int64_t limit, base::TextScan* scan) {
  auto id = indexBlobId(indexFile, path);
  if (!id) return std::nullopt;
  return readLooseBlob(objects, *id, limit, scan);
}

std::shared_ptr<const std::string> readIndexBlobShared(const std::string& indexFile,
                                                       const std::string& objects, std::string_view path,
                                                       int64_t limit, base::TextScan* scan) {
  auto id = indexBlobId(indexFile, path);
  if (!id) return nullptr;
  return readLooseBlobShared(objects, *id, limit, scan);
}

std::optional<std::string> indexBlobId(const std::string& indexFile, std::string_view path) {
  auto bytes = base::ReadFile(indexFile);
  if (!bytes) return std::nullopt;
  for (size_t hashSize : {size_t{20}, size_t{32}}) {
    auto walker = IndexWalker::open(*bytes, hashSize, true);
    if (!walker) continue;
    IndexEntryView e;
    int found = 0;
    bool plain = false;
    std::string id;
    while (walker->next(e)) {
      if (e.path != path) continue;
      ++found;
      plain = e.stage == 0 && !e.intentToAdd && (e.mode == 0100644 || e.mode == 0100755 || e.mode == 0120000);
      id = base::HexEncode(e.rawId);
    }
    // The whole index must read as git reads it: a split or sparse one, or an extension it
    // requires a reader to know, is left to git.
    if (walker->failure() || !walker->extensions(nullptr) || found != 1 || !plain) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

namespace {

// writeTrees of `entries` with entry `changed` (when one) naming the object `changedId` (raw)
// instead of its own; `tree` is the cache-tree brought up to date.
base::Result<std::string> buildTrees(const std::vector<IndexEntry>& entries, CacheTree& tree,
                                     const std::string& objects, size_t hashSize, size_t changed = SIZE_MAX,
                                     std::string_view changedId = {}) {
  for (const IndexEntry& e : entries) {
    if (e.stage != 0) return base::Fail("index has conflicts");
    if (e.intentToAdd) return base::Fail("index has entries added with intent to add");
    if (!fullObjectName(e.id) || e.id.size() != hashSize * 2) return base::Fail("index entry name");
  }
  if (changed != SIZE_MAX && changedId.size() != hashSize) return base::Fail("index entry name");
  TreeBuilder builder{entries, objects, hashSize, changed, changedId};
  return builder.build(tree, 0, entries.size(), 0, 0);
}

}  // namespace

base::Result<std::string> writeTrees(IndexFile& index, const std::string& objects, size_t hashSize) {
  if (!index.cacheTree) index.cacheTree.emplace();
  std::string root = TRY(buildTrees(index.entries, *index.cacheTree, objects, hashSize));
  index.rootTree = base::HexEncode(root);
  return root;
}

std::optional<IndexFile> readAnyIndex(const std::string& file, size_t& hashSize) {
  auto bytes = base::ReadFile(file);
  if (!bytes) return std::nullopt;
  for (size_t size : {size_t{20}, size_t{32}}) {
    if (auto parsed = parseIndex(*bytes, size)) {
      hashSize = size;
      return std::move(*parsed);
    }
  }
  return std::nullopt;
}

base::Result<std::optional<std::string>> stageInProcess(const std::string& top, const std::string& indexFile,
                                                        const std::string& path, const std::string& text,
                                                        const IndexFile* known, std::string_view knownBytes,
                                                        size_t knownHashSize, std::string* bytesOut) {
  std::optional<std::string> gitDir = localGitDir(top);
  if (!gitDir) return std::optional<std::string>();
  size_t hashSize = 0;
  // The index's bytes and their parse: the known one, read nowhere else, when the file holds its
  // very bytes (the same bytes parse the same, and nothing below changes the parse).
  std::optional<std::string> bytes;
  std::optional<IndexFile> parsed;
  const IndexFile* index = nullptr;
  if (known != nullptr && (knownHashSize == 20 || knownHashSize == 32)) {
    if (auto read = base::ReadFile(indexFile)) bytes = std::move(*read);
    if (bytes && *bytes == knownBytes) {
      index = known;
      hashSize = knownHashSize;
    }
  }
  if (index == nullptr) {
    if (!bytes) {
      auto read = base::ReadFile(indexFile);
      if (!read) return std::optional<std::string>();
      bytes = std::move(*read);
    }
    for (size_t size : {size_t{20}, size_t{32}}) {
      if (auto p = parseIndex(*bytes, size)) {
        hashSize = size;
        parsed = std::move(*p);
        break;
      }
    }
    if (!parsed) return std::optional<std::string>();
    index = &*parsed;
  }
  const std::vector<IndexEntry>& entries = index->entries;
  auto entry =
      std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.path == path; });
  // Only a plain entry of a tracked file is replaced here: a new path, a conflict or flags that
  // git would treat otherwise are left to it.
  if (entry == entries.end() || entry->stage != 0 || entry->assumeValid || entry->skipWorktree ||
      entry->intentToAdd || (entry->mode != 0100644 && entry->mode != 0100755)) {
    return std::optional<std::string>();
  }
  bool conflicted = std::any_of(entries.begin(), entries.end(),
                                [](const IndexEntry& e) { return e.stage != 0 || e.intentToAdd; });
  if (conflicted) return std::optional<std::string>();
  std::optional<std::string> objects = writableObjects(*gitDir);
  if (!objects || !storedAsIs(top, *gitDir, *index, path, text)) return std::optional<std::string>();
  auto indexStat = base::Stat(indexFile);
  if (!indexStat) return std::optional<std::string>();

  const size_t at = static_cast<size_t>(entry - entries.begin());
  std::string blob = TRY(writeObject(*objects, "blob", text, hashSize));
  // The trees built with the one entry taken as changed; only the cache-tree is copied.
  CacheTree cacheTree = index->cacheTree.value_or(CacheTree{});
  invalidatePath(cacheTree, path);
  std::string tree = TRY(buildTrees(entries, cacheTree, *objects, hashSize, at, blob));
  // The new index's bytes: the old ones patched where the entry, the racily clean entries (see
  // below) and the extensions lie, or else the changed parse serialized whole.
  std::optional<std::string> next =
      patchIndexEntry(*bytes, *index, hashSize, at, blob, cacheTree, indexStat->mtime_ns);
  if (!next) {
    IndexFile changed = *index;
    IndexEntry& e = changed.entries[at];
    e.id = base::HexEncode(blob);
    e.stat = std::string(40, '\0');
    // An entry whose file changed within the index file's own time tick may look clean while it
    // is not; once the index is rewritten later its stamp would be trusted, so its size is
    // cleared and git compares the contents again (git's racily clean entries).
    for (IndexEntry& other : changed.entries) {
      auto field = [&](size_t off) {
        const auto* u = reinterpret_cast<const unsigned char*>(other.stat.data() + off);
        return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
      };
      int64_t mtime = int64_t{field(8)} * 1000000000 + field(12);
      if (mtime != 0 && mtime >= indexStat->mtime_ns)
        std::fill(other.stat.begin() + 36, other.stat.end(), '\0');
    }
    changed.cacheTree = std::move(cacheTree);
    changed.rootTree = base::HexEncode(tree);
    next = serializeIndex(changed, hashSize);
  }
  if (bytesOut != nullptr) {
    *bytesOut = std::move(*next);
    return std::optional<std::string>(base::HexEncode(tree));
  }
  // Written as git writes an index: to "<index>.lock", created exclusively (so a git at work on
  // the same index excludes this write and is excluded by it), then renamed over the index.
  std::string lock = indexFile + ".lock";
  if (auto made = base::CreateExclusive(lock, *next, indexStat->mode & 0777); !made) {
    if (base::Is(made.error(), base::kExist)) {
      return base::Fail(base::Error(
          fmt::format("Unable to create '{}': File exists.\n\nAnother git process seems to be running in "
                      "this repository, e.g.\nan editor opened by 'git commit'. Please make sure all "
                      "processes\nare terminated then try again. If it still fails, a git process\nmay have "
                      "crashed in this repository earlier:\nremove the file manually to continue.",
                      lock),
          made.error()));
    }
    return base::Fail(made.error());
  }
  if (auto renamed = base::Rename(lock, indexFile); !renamed) {
    (void)base::Remove(lock);
    return base::Fail(renamed.error());
  }
  return std::optional<std::string>(base::HexEncode(tree));
}

}  // namespace workspace
