#include "workspace/git_index.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"

namespace workspace {
namespace {

// SHA-1 of a byte string: the checksum git ends an index with in a SHA-1 repository.
std::string sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  auto block = [&](const unsigned char* p) {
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
  };
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  size_t full = n / 64 * 64;
  for (size_t i = 0; i < full; i += 64) block(p + i);
  unsigned char tail[128] = {};
  size_t rest = n - full;
  std::memcpy(tail, p + full, rest);
  tail[rest] = 0x80;
  size_t len = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = uint64_t{n} * 8;
  for (int i = 0; i < 8; ++i) tail[len - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  block(tail);
  if (len == 128) block(tail + 64);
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

// The root record of a cache-tree extension: its tree when the record is valid.
std::optional<std::string> rootOf(std::string_view ext, size_t hashSize) {
  // "<path>\0<entry count> <subtree count>\n" then the tree's name when the count is not -1.
  size_t nul = ext.find('\0');
  if (nul != 0) return std::nullopt;  // the root's path is empty
  size_t nl = ext.find('\n', nul);
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view counts = ext.substr(nul + 1, nl - nul - 1);
  if (counts.empty() || counts[0] == '-') return std::nullopt;
  if (ext.size() < nl + 1 + hashSize) return std::nullopt;
  return base::HexEncode(ext.substr(nl + 1, hashSize));
}

}  // namespace

std::string blobName(std::string_view data, size_t hashSize) {
  std::string object = fmt::format("blob {}", data.size());
  object.push_back('\0');
  object += data;
  if (hashSize == 20) return base::HexEncode(sha1(object));
  if (hashSize == 32) return base::Sha256Hex(object);
  return "";
}

base::Result<IndexFile> parseIndex(std::string_view bytes, size_t hashSize) {
  if (hashSize != 20 && hashSize != 32) return base::Fail("unsupported object name size");
  if (bytes.size() < 12 + hashSize || bytes.substr(0, 4) != "DIRC") return base::Fail(bad("no header"));
  std::string_view body = bytes.substr(0, bytes.size() - hashSize);
  std::string_view sum = bytes.substr(bytes.size() - hashSize);
  std::string want;
  if (hashSize == 20) {
    want = sha1(body);
  } else {
    base::Sha256 h;
    h.Update(body);
    want = h.Digest();
  }
  if (sum != want) return base::Fail(bad("checksum mismatch"));
  IndexFile out;
  out.version = be32(bytes.data() + 4);
  if (out.version < 2 || out.version > 4) return base::Fail(bad("unsupported version"));
  uint32_t count = be32(bytes.data() + 8);
  // Each entry takes at least its fixed part and one byte of name.
  constexpr size_t kFixed = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size
  if (count > body.size() / (kFixed + hashSize + 3)) return base::Fail(bad("entry count"));
  out.entries.reserve(count);
  size_t at = 12;
  std::string previous;  // the path before, for version 4's prefix compression
  bool emptyPath = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = at;
    if (body.size() - at < kFixed + hashSize + 2) return base::Fail(bad("short entry"));
    IndexEntry e;
    e.mode = be32(body.data() + at + 24);
    e.id = base::HexEncode(body.substr(at + kFixed, hashSize));
    at += kFixed + hashSize;
    uint16_t flags = be16(body.data() + at);
    at += 2;
    e.assumeValid = (flags & 0x8000) != 0;
    e.stage = (flags >> 12) & 3;
    if (flags & 0x4000) {
      if (out.version < 3) return base::Fail(bad("extended flags before version 3"));
      if (body.size() - at < 2) return base::Fail(bad("short entry"));
      uint16_t extended = be16(body.data() + at);
      at += 2;
      e.skipWorktree = (extended & 0x4000) != 0;
      e.intentToAdd = (extended & 0x2000) != 0;
    }
    if (out.version == 4) {
      // How many bytes to drop from the end of the path before, as git's offset varint.
      if (at >= body.size()) return base::Fail(bad("short entry"));
      auto c = static_cast<unsigned char>(body[at++]);
      uint64_t drop = c & 127;
      while (c & 128) {
        if (at >= body.size() || drop > (uint64_t{1} << 32)) return base::Fail(bad("path prefix"));
        c = static_cast<unsigned char>(body[at++]);
        drop = ((drop + 1) << 7) | (c & 127);
      }
      if (drop > previous.size()) return base::Fail(bad("path prefix"));
      size_t nul = body.find('\0', at);
      if (nul == std::string_view::npos) return base::Fail(bad("unterminated path"));
      e.path = previous.substr(0, previous.size() - drop);
      e.path.append(body.substr(at, nul - at));
      at = nul + 1;
      previous = e.path;
    } else {
      size_t nul = body.find('\0', at);
      if (nul == std::string_view::npos) return base::Fail(bad("unterminated path"));
      e.path = std::string(body.substr(at, nul - at));
      // Padded with one to eight NUL bytes to a multiple of eight from the entry's start.
      size_t end = start + ((at - start + e.path.size() + 8) & ~size_t{7});
      if (end > body.size()) return base::Fail(bad("short entry"));
      for (size_t k = nul; k < end; ++k) {
        if (body[k] != '\0') return base::Fail(bad("entry padding"));
      }
      at = end;
    }
    // A split index names replaced entries by an empty path: told once its extensions are read.
    emptyPath |= e.path.empty();
    uint32_t type = e.mode & 0170000;
    if (type == 0040000) return base::Fail("sparse index: folder entries are not read in process");
    if (type != 0100000 && type != 0120000 && type != 0160000) return base::Fail(bad("entry mode"));
    out.entries.push_back(std::move(e));
  }
  // Extensions: a four-byte signature, a four-byte size, then the data.
  while (at < body.size()) {
    if (body.size() - at < 8) return base::Fail(bad("short extension"));
    std::string_view sig = body.substr(at, 4);
    uint32_t size = be32(body.data() + at + 4);
    at += 8;
    if (size > body.size() - at) return base::Fail(bad("short extension"));
    std::string_view data = body.substr(at, size);
    at += size;
    if (sig == "link") return base::Fail("split index: entries are kept in a shared index");
    if (sig == "sdir") return base::Fail("sparse index: folder entries are not read in process");
    if (sig == "TREE") {
      out.rootTree = rootOf(data, hashSize);
    } else if (sig[0] < 'A' || sig[0] > 'Z') {
      // Git requires a reader to understand every extension not marked optional by a capital.
      return base::Fail(bad("unknown required extension"));
    }
  }
  if (emptyPath) return base::Fail(bad("empty path"));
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
