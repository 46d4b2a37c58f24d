#include "workspace/git_index.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"

namespace workspace {
namespace {

// SHA-1's compression of whole 64-byte blocks into the state, portably.
void sha1Blocks(uint32_t h[5], const unsigned char* p, size_t blocks) {
  auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 |
             p[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's SHA instructions (four rounds an instruction): an index of tens of
// thousands of entries is checked in a fraction of the time.
__attribute__((target("sha,ssse3,sse4.1"))) void sha1BlocksNI(uint32_t h[5], const unsigned char* p,
                                                              size_t blocks) {
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abcdSaved = abcd, e0Saved = e0;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), order);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), order);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), order);
    __m128i e1;
    // Rounds 0 to 3.
    e0 = _mm_add_epi32(e0, m0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    // Every later group of four rounds: the next E from this group's words, the schedule of the
    // words to come advanced (a word's schedule steps past the last group are computed and unused).
#define PELKO_SHA1_GROUP(ein, eout, cur, next, prev, prev2, f) \
  ein = _mm_sha1nexte_epu32(ein, cur);                         \
  eout = abcd;                                                 \
  next = _mm_sha1msg2_epu32(next, cur);                        \
  abcd = _mm_sha1rnds4_epu32(abcd, ein, f);                    \
  prev = _mm_sha1msg1_epu32(prev, cur);                        \
  prev2 = _mm_xor_si128(prev2, cur)
    // Rounds 4 to 15 use the words as loaded: their schedule steps begin at once.
    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m0 = _mm_sha1msg1_epu32(m0, m1);
    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m1 = _mm_sha1msg1_epu32(m1, m2);
    m0 = _mm_xor_si128(m0, m2);
    PELKO_SHA1_GROUP(e1, e0, m3, m0, m2, m1, 0);  // 12-15
    PELKO_SHA1_GROUP(e0, e1, m0, m1, m3, m2, 0);  // 16-19
    PELKO_SHA1_GROUP(e1, e0, m1, m2, m0, m3, 1);  // 20-23
    PELKO_SHA1_GROUP(e0, e1, m2, m3, m1, m0, 1);
    PELKO_SHA1_GROUP(e1, e0, m3, m0, m2, m1, 1);
    PELKO_SHA1_GROUP(e0, e1, m0, m1, m3, m2, 1);
    PELKO_SHA1_GROUP(e1, e0, m1, m2, m0, m3, 1);  // 36-39
    PELKO_SHA1_GROUP(e0, e1, m2, m3, m1, m0, 2);  // 40-43
    PELKO_SHA1_GROUP(e1, e0, m3, m0, m2, m1, 2);
    PELKO_SHA1_GROUP(e0, e1, m0, m1, m3, m2, 2);
    PELKO_SHA1_GROUP(e1, e0, m1, m2, m0, m3, 2);
    PELKO_SHA1_GROUP(e0, e1, m2, m3, m1, m0, 2);  // 56-59
    PELKO_SHA1_GROUP(e1, e0, m3, m0, m2, m1, 3);  // 60-63
    PELKO_SHA1_GROUP(e0, e1, m0, m1, m3, m2, 3);
    PELKO_SHA1_GROUP(e1, e0, m1, m2, m0, m3, 3);
    PELKO_SHA1_GROUP(e0, e1, m2, m3, m1, m0, 3);  // 72-75
#undef PELKO_SHA1_GROUP
    // Rounds 76 to 79, then the block's sum.
    e1 = _mm_sha1nexte_epu32(e1, m3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    e0 = _mm_sha1nexte_epu32(e0, e0Saved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool haveSHAInstructions() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
  }();
  return have;
}
#endif

// SHA-1 of a byte string: the checksum git ends an index with in a SHA-1 repository.
std::string sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  auto blocks = [&](const unsigned char* p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (haveSHAInstructions()) return sha1BlocksNI(h, p, n);
#endif
    sha1Blocks(h, p, n);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  size_t full = n / 64 * 64;
  blocks(p, full / 64);
  unsigned char tail[128] = {};
  size_t rest = n - full;
  std::memcpy(tail, p + full, rest);
  tail[rest] = 0x80;
  size_t len = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = uint64_t{n} * 8;
  for (int i = 0; i < 8; ++i) tail[len - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  blocks(tail, len / 64);
  std::string out(20, '\0');
  for (int i = 0; i < 20; ++i) out[i] = static_cast<char>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
}

uint16_t be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] << 8 | u[1]);
}

base::Error bad(std::string_view why) { return base::Error(fmt::format("malformed git index: {}", why)); }

// One record of a cache-tree extension and the records of its folders, taken off the front of
// `data`: "<name>\0<entry count> <subtree count>\n", then the tree's name unless the count is -1.
bool parseCacheTree(std::string_view& data, size_t hashSize, int depth, CacheTree& node) {
  if (depth > 4096) return false;
  size_t nul = data.find('\0');
  if (nul == std::string_view::npos) return false;
  node.name = std::string(data.substr(0, nul));
  data.remove_prefix(nul + 1);
  size_t nl = data.find('\n');
  if (nl == std::string_view::npos) return false;
  std::string_view counts = data.substr(0, nl);
  data.remove_prefix(nl + 1);
  size_t sp = counts.find(' ');
  if (sp == std::string_view::npos) return false;
  int64_t entries = 0, subtrees = 0;
  if (!base::ParseInt(counts.substr(0, sp), entries) || !base::ParseInt(counts.substr(sp + 1), subtrees) ||
      entries < -1 || subtrees < 0 || static_cast<uint64_t>(subtrees) > data.size()) {
    return false;
  }
  node.entryCount = entries;
  if (entries >= 0) {
    if (data.size() < hashSize) return false;
    node.id = std::string(data.substr(0, hashSize));
    data.remove_prefix(hashSize);
  }
  node.children.resize(static_cast<size_t>(subtrees));
  for (CacheTree& child : node.children) {
    if (!parseCacheTree(data, hashSize, depth + 1, child)) return false;
  }
  return true;
}

void writeCacheTree(const CacheTree& node, std::string& out) {
  out += node.name;
  out += '\0';
  out += fmt::format("{} {}\n", node.entryCount, node.children.size());
  if (node.entryCount >= 0) out += node.id;
  for (const CacheTree& child : node.children) writeCacheTree(child, out);
}

void put32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

}  // namespace

std::string blobName(std::string_view data, size_t hashSize) {
  std::string object = fmt::format("blob {}", data.size());
  object.push_back('\0');
  object += data;
  if (hashSize != 20 && hashSize != 32) return "";
  return base::HexEncode(objectHash(object, hashSize));
}

base::Result<IndexWalker> IndexWalker::open(std::string_view bytes, size_t hashSize, bool verifySum) {
  if (hashSize != 20 && hashSize != 32) return base::Fail("unsupported object name size");
  if (bytes.size() < 12 + hashSize || bytes.substr(0, 4) != "DIRC") return base::Fail(bad("no header"));
  IndexWalker w;
  w.body_ = bytes.substr(0, bytes.size() - hashSize);
  w.hashSize_ = hashSize;
  if (verifySum && bytes.substr(w.body_.size()) != objectHash(w.body_, hashSize)) {
    return base::Fail(bad("checksum mismatch"));
  }
  w.version_ = be32(bytes.data() + 4);
  if (w.version_ < 2 || w.version_ > 4) return base::Fail(bad("unsupported version"));
  w.count_ = be32(bytes.data() + 8);
  // Each entry takes at least its fixed part and one byte of name.
  if (w.count_ > w.body_.size() / (40 + hashSize + 3)) return base::Fail(bad("entry count"));
  return w;
}

bool IndexWalker::fail(base::Error why) {
  failure_ = std::move(why);
  read_ = count_;  // no further steps
  return false;
}

bool IndexWalker::next(IndexEntryView& e) {
  if (read_ == count_) return false;
  ++read_;
  constexpr size_t kFixed = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size
  const std::string_view body = body_;
  const size_t start = at_;
  size_t at = at_;
  if (body.size() - at < kFixed + hashSize_ + 2) return fail(bad("short entry"));
  e.stat = body.substr(at, kFixed);
  e.mode = be32(body.data() + at + 24);
  e.rawId = body.substr(at + kFixed, hashSize_);
  at += kFixed + hashSize_;
  const uint16_t flags = be16(body.data() + at);
  at += 2;
  e.assumeValid = (flags & 0x8000) != 0;
  e.stage = (flags >> 12) & 3;
  e.skipWorktree = e.intentToAdd = false;
  if (flags & 0x4000) {
    if (version_ < 3) return fail(bad("extended flags before version 3"));
    if (body.size() - at < 2) return fail(bad("short entry"));
    const uint16_t extended = be16(body.data() + at);
    at += 2;
    e.skipWorktree = (extended & 0x4000) != 0;
    e.intentToAdd = (extended & 0x2000) != 0;
  }
  if (version_ == 4) {
    // How many bytes to drop from the end of the path before, as git's offset varint.
    if (at >= body.size()) return fail(bad("short entry"));
    auto c = static_cast<unsigned char>(body[at++]);
    uint64_t drop = c & 127;
    while (c & 128) {
      if (at >= body.size() || drop > (uint64_t{1} << 32)) return fail(bad("path prefix"));
      c = static_cast<unsigned char>(body[at++]);
      drop = ((drop + 1) << 7) | (c & 127);
    }
    if (drop > previous_.size()) return fail(bad("path prefix"));
    const size_t nul = body.find('\0', at);
    if (nul == std::string_view::npos) return fail(bad("unterminated path"));
    previous_.resize(previous_.size() - drop);
    previous_.append(body.substr(at, nul - at));
    at = nul + 1;
    e.path = previous_;
  } else {
    const size_t nul = body.find('\0', at);
    if (nul == std::string_view::npos) return fail(bad("unterminated path"));
    e.path = body.substr(at, nul - at);
    // Padded with one to eight NUL bytes to a multiple of eight from the entry's start.
    const size_t end = start + ((at - start + e.path.size() + 8) & ~size_t{7});
    if (end > body.size()) return fail(bad("short entry"));
    for (size_t k = nul; k < end; ++k) {
      if (body[k] != '\0') return fail(bad("entry padding"));
    }
    at = end;
  }
  const uint32_t type = e.mode & 0170000;
  if (type == 0040000) return fail(base::Error("sparse index: folder entries are not read in process"));
  if (type != 0100000 && type != 0120000 && type != 0160000) return fail(bad("entry mode"));
  at_ = at;
  return true;
}

base::Status IndexWalker::extensions(
    const std::function<void(std::string_view sig, std::string_view data)>& each) {
  if (failure_) return base::Fail(*failure_);
  if (read_ != count_) return base::Fail("index extensions read before its entries");
  // Extensions: a four-byte signature, a four-byte size, then the data.
  const std::string_view body = body_;
  size_t at = at_;
  while (at < body.size()) {
    if (body.size() - at < 8) return base::Fail(bad("short extension"));
    const std::string_view sig = body.substr(at, 4);
    const uint32_t size = be32(body.data() + at + 4);
    at += 8;
    if (size > body.size() - at) return base::Fail(bad("short extension"));
    const std::string_view data = body.substr(at, size);
    at += size;
    if (sig == "link") return base::Fail("split index: entries are kept in a shared index");
    if (sig == "sdir") return base::Fail("sparse index: folder entries are not read in process");
    // Git requires a reader to understand every extension not marked optional by a capital.
    if (sig[0] < 'A' || sig[0] > 'Z') return base::Fail(bad("unknown required extension"));
    if (each) each(sig, data);
  }
  return {};
}

base::Result<IndexFile> parseIndex(std::string_view bytes, size_t hashSize) {
  IndexWalker walker = TRY(IndexWalker::open(bytes, hashSize, /*verifySum=*/true));
  IndexFile out;
  out.version = walker.version();
  out.entries.reserve(walker.count());
  bool emptyPath = false;
  IndexEntryView v;
  while (walker.next(v)) {
    // A split index names replaced entries by an empty path: told once its extensions are read.
    emptyPath |= v.path.empty();
    IndexEntry& e = out.entries.emplace_back();
    e.stat = std::string(v.stat);
    e.path = std::string(v.path);
    e.mode = v.mode;
    e.id = base::HexEncode(v.rawId);
    e.stage = v.stage;
    e.assumeValid = v.assumeValid;
    e.skipWorktree = v.skipWorktree;
    e.intentToAdd = v.intentToAdd;
  }
  if (walker.failure()) return base::Fail(*walker.failure());
  base::Status ext = walker.extensions([&](std::string_view sig, std::string_view data) {
    if (sig == "TREE") {
      CacheTree root;
      std::string_view rest = data;
      if (parseCacheTree(rest, hashSize, 0, root) && rest.empty() && root.name.empty()) {
        if (root.entryCount >= 0) out.rootTree = base::HexEncode(root.id);
        out.cacheTree = std::move(root);
      }
    } else if (sig == "REUC") {
      out.kept.emplace_back(std::string(sig), std::string(data));
    }
  });
  if (!ext) return base::Fail(ext.error());
  if (emptyPath) return base::Fail(bad("empty path"));
  return out;
}

namespace {

// Writes the raw form of the hexadecimal name `hex` over `size` bytes at `out`, zeros past its end
// and where a character is not a digit (callers pass names checked by fullObjectName).
void putRawName(char* out, std::string_view hex, size_t size) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
  };
  for (size_t i = 0; i < size; ++i)
    out[i] =
        2 * i + 1 < hex.size() ? static_cast<char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1])) : '\0';
}

}  // namespace

std::string rawObjectName(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  putRawName(out.data(), hex, out.size());
  return out;
}

std::string objectHash(std::string_view data, size_t hashSize) {
  if (hashSize == 20) return sha1(data);
  base::Sha256 h;
  h.Update(data);
  return h.Digest();
}

std::string serializeIndex(const IndexFile& index, size_t hashSize) {
  uint32_t version = index.version;
  bool extended = std::any_of(index.entries.begin(), index.entries.end(),
                              [](const IndexEntry& e) { return e.skipWorktree || e.intentToAdd; });
  // Version 3 only when an entry has extended flags, as git writes versions 2 and 3.
  if (version == 2 || version == 3) version = extended ? 3 : 2;
  // Sized once for the entries (their fixed parts, names and padding) and the extensions.
  size_t estimate = 12 + hashSize + 4096;
  for (const IndexEntry& e : index.entries) estimate += 40 + hashSize + 4 + e.path.size() + 8;
  for (const auto& [sig, data] : index.kept) estimate += 8 + data.size();
  std::string out;
  out.reserve(estimate);
  out = "DIRC";
  put32(out, version);
  put32(out, static_cast<uint32_t>(index.entries.size()));
  std::string_view previous;
  for (const IndexEntry& e : index.entries) {
    const size_t start = out.size();
    if (e.stat.size() == 40) {
      out += e.stat;
    } else {
      out.append(40, '\0');
    }
    for (int i = 0; i < 4; ++i) out[start + 24 + i] = static_cast<char>(e.mode >> (8 * (3 - i)));
    // The object name in its raw form, NUL-padded to the hash size.
    const size_t name = out.size();
    out.append(hashSize, '\0');
    putRawName(out.data() + name, e.id, hashSize);
    bool ext = e.skipWorktree || e.intentToAdd;
    uint16_t flags = static_cast<uint16_t>(std::min<size_t>(e.path.size(), 0xFFF));
    flags |= static_cast<uint16_t>((e.stage & 3) << 12);
    if (e.assumeValid) flags |= 0x8000;
    if (ext) flags |= 0x4000;
    put16(out, flags);
    if (ext) put16(out, static_cast<uint16_t>((e.skipWorktree ? 0x4000 : 0) | (e.intentToAdd ? 0x2000 : 0)));
    if (version == 4) {
      // The count of bytes dropped from the end of the path before, as git's offset varint.
      size_t common = 0;
      while (common < previous.size() && common < e.path.size() && previous[common] == e.path[common])
        ++common;
      uint64_t value = previous.size() - common;
      unsigned char varint[16];
      size_t pos = sizeof varint - 1;
      varint[pos] = value & 127;
      while (value >>= 7) varint[--pos] = static_cast<unsigned char>(128 | (--value & 127));
      out.append(reinterpret_cast<const char*>(varint + pos), sizeof varint - pos);
      out.append(e.path, common);
      out += '\0';
      previous = e.path;
    } else {
      out += e.path;
      size_t size = (out.size() - start + 8) & ~size_t{7};
      out.resize(start + size, '\0');
    }
  }
  auto extension = [&](std::string_view sig, std::string_view data) {
    out += sig;
    put32(out, static_cast<uint32_t>(data.size()));
    out += data;
  };
  if (index.cacheTree) {
    std::string tree;
    writeCacheTree(*index.cacheTree, tree);
    extension("TREE", tree);
  }
  for (const auto& [sig, data] : index.kept) extension(sig, data);
  out += objectHash(out, hashSize);
  return out;
}

void invalidatePath(IndexFile& index, std::string_view path) {
  if (!index.cacheTree) return;
  index.rootTree.reset();
  invalidatePath(*index.cacheTree, path);
}

void invalidatePath(CacheTree& tree, std::string_view path) {
  CacheTree* node = &tree;
  for (;;) {
    node->entryCount = -1;
    node->id.clear();
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    auto child = std::find_if(node->children.begin(), node->children.end(),
                              [&](const CacheTree& c) { return c.name == name; });
    if (child == node->children.end()) return;
    if (slash == std::string_view::npos) {
      // A file where a folder's record was: the record goes.
      node->children.erase(child);
      return;
    }
    node = &*child;
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> patchIndexEntry(std::string_view bytes, const IndexFile& index, size_t hashSize,
                                           size_t at, std::string_view rawId, const CacheTree& cacheTree,
                                           int64_t racyFromNs) {
  if (rawId.size() != hashSize || at >= index.entries.size()) return std::nullopt;
  auto walker = IndexWalker::open(bytes, hashSize, /*verifySum=*/false);
  // Version 4 names each entry against the one before: its bytes are left to serializeIndex.
  if (!walker || walker->version() == 4 || walker->version() != index.version ||
      walker->count() != index.entries.size()) {
    return std::nullopt;
  }
  // The copy is patched where the walk over the original finds each field (the same offsets).
  std::string out(bytes);
  bool extended = false;
  IndexEntryView v;
  for (size_t k = 0; walker->next(v); ++k) {
    const size_t start = static_cast<size_t>(v.stat.data() - bytes.data());
    // The flags as serializeIndex writes them: any other bits, or a name length git would not
    // write, and its bytes would differ.
    const bool ext = v.skipWorktree || v.intentToAdd;
    extended |= ext;
    uint16_t flags = static_cast<uint16_t>(std::min<size_t>(v.path.size(), 0xFFF));
    flags |= static_cast<uint16_t>((v.stage & 3) << 12);
    if (v.assumeValid) flags |= 0x8000;
    if (ext) flags |= 0x4000;
    const size_t flagsAt = start + 40 + hashSize;
    if (be16(bytes.data() + flagsAt) != flags) return std::nullopt;
    if (ext &&
        be16(bytes.data() + flagsAt + 2) != ((v.skipWorktree ? 0x4000 : 0) | (v.intentToAdd ? 0x2000 : 0))) {
      return std::nullopt;
    }
    if (k == at) {
      // The stamp cleared around the mode (ctime, mtime, dev and ino; uid, gid and size).
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(start),
                out.begin() + static_cast<std::ptrdiff_t>(start + 24), '\0');
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(start + 28),
                out.begin() + static_cast<std::ptrdiff_t>(start + 40), '\0');
      out.replace(start + 40, hashSize, rawId);
      continue;
    }
    const int64_t mtime = int64_t{be32(v.stat.data() + 8)} * 1000000000 + be32(v.stat.data() + 12);
    if (mtime != 0 && mtime >= racyFromNs) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(start + 36),
                out.begin() + static_cast<std::ptrdiff_t>(start + 40), '\0');
    }
  }
  if (walker->failure()) return std::nullopt;
  // Version 3 only while an entry has extended flags (see serializeIndex).
  if (walker->version() == 3 && !extended) return std::nullopt;
  // The extensions as serializeIndex writes them: the cache-tree, then those kept.
  out.resize(walker->offset());
  auto extension = [&](std::string_view sig, std::string_view data) {
    out += sig;
    put32(out, static_cast<uint32_t>(data.size()));
    out += data;
  };
  std::string tree;
  writeCacheTree(cacheTree, tree);
  extension("TREE", tree);
  for (const auto& [sig, data] : index.kept) extension(sig, data);
  out += objectHash(out, hashSize);
  return out;
}

bool fullObjectName(std::string_view name) {
  return (name.size() == 40 || name.size() == 64) &&
         name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string stageRecord(const IndexEntry& e) {
  return fmt::format("{:06o} {} {}\t{}", e.mode, e.id, e.stage, e.path);
}

std::optional<std::string> localGitDir(const std::string& top) {
  std::string dot = base::filepath::Join(top, ".git");
  auto st = base::Lstat(dot);
  if (!st) return std::nullopt;
  std::string dir;
  if (st->IsDir()) {
    dir = dot;
  } else if (st->IsRegular()) {
    auto text = base::ReadFileLimit(dot, 4096);
    if (!text) return std::nullopt;
    std::string_view t = base::TrimSpace(*text);
    if (!t.starts_with("gitdir: ") || t.find('\n') != std::string_view::npos) return std::nullopt;
    dir = std::string(t.substr(8));
    if (!base::filepath::IsAbs(dir)) dir = base::filepath::Join(top, dir);
  } else {
    return std::nullopt;
  }
  auto head = base::Lstat(base::filepath::Join(dir, "HEAD"));
  if (!head || !head->IsRegular()) return std::nullopt;
  return base::filepath::Clean(dir);
}

std::optional<std::string> localSessionGitDir(const std::string& dir) {
  if (oskel::remote::Is(dir)) return std::nullopt;
  std::optional<std::string> gitDir = localGitDir(dir);
  // Only a linked worktree's folder, and one whose own configuration could not name another top
  // folder (core.worktree in a worktree's configuration file).
  if (!gitDir || !base::Exists(base::filepath::Join(*gitDir, "commondir")) ||
      base::Exists(base::filepath::Join(*gitDir, "config.worktree"))) {
    return std::nullopt;
  }
  return gitDir;
}

std::optional<std::string> detachedHead(const std::string& gitDir) {
  auto text = base::ReadFileLimit(base::filepath::Join(gitDir, "HEAD"), 4096);
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (t.ends_with('\n')) t.remove_suffix(1);
  if (!fullObjectName(t)) return std::nullopt;
  return std::string(t);
}

}  // namespace workspace
