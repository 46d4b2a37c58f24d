// The entries of a git index file read from its bytes, for the comparisons the guarded writes make
// of indexes they hold already: what "ls-files --stage" would list, without a git child and its
// listing of every entry. Only the plain forms are read (versions 2 to 4, one file, every entry a
// file or link of its own); a split or sparse index, or bytes that do not parse, give no answer and
// the caller asks git.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "sourcecontrol/internal.h"

namespace sourcecontrol {
namespace {

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

uint16_t be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

constexpr size_t kStatBytes = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size: ten 32-bit fields
constexpr size_t kModeAt = 24;

// The entries with object ids of `idBytes` bytes, or none when the bytes do not parse that way:
// the entries must end where the extensions begin, and the extensions exactly where the trailing
// checksum (as long as an id) begins.
std::optional<IndexEntries> parseWith(std::string_view data, size_t idBytes) {
  if (data.size() < 12 + idBytes || data.substr(0, 4) != "DIRC") return std::nullopt;
  const uint32_t version = be32(data.data() + 4);
  if (version < 2 || version > 4) return std::nullopt;
  const uint32_t count = be32(data.data() + 8);
  const size_t end = data.size() - idBytes;
  // Each entry takes at least its fixed part and one byte of name.
  if (count > (end - 12) / (kStatBytes + idBytes + 3)) return std::nullopt;
  IndexEntries result;
  std::vector<IndexEntry>& out = result.List;
  out.reserve(count);
  size_t at = 12;
  std::string previous;
  std::vector<std::pair<size_t, size_t>> names;  // version 4: each name's place in result.Names
  if (version == 4) names.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = at;
    if (end - at < kStatBytes + idBytes + 2) return std::nullopt;
    IndexEntry e;
    e.mode = be32(data.data() + at + kModeAt);
    e.id = data.substr(at + kStatBytes, idBytes);
    at += kStatBytes + idBytes;
    const uint16_t flags = be16(data.data() + at);
    at += 2;
    e.stage = (flags >> 12) & 3;
    if ((flags & 0x4000) != 0) {
      if (version < 3 || end - at < 2) return std::nullopt;
      at += 2;
    }
    if (version == 4) {
      // The name is the previous one less its last N bytes, then the NUL-terminated rest; N is an
      // offset number (seven bits a byte, each continuation adding one).
      uint64_t strip = 0;
      for (;;) {
        if (at >= end) return std::nullopt;
        const auto c = static_cast<unsigned char>(data[at++]);
        strip = (strip << 7) | (c & 0x7f);
        if ((c & 0x80) == 0) break;
        if (strip > previous.size()) return std::nullopt;
        ++strip;
      }
      if (strip > previous.size()) return std::nullopt;
      const size_t nul = data.find('\0', at);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      previous.resize(previous.size() - strip);
      previous.append(data.substr(at, nul - at));
      at = nul + 1;
      names.emplace_back(result.Names.size(), previous.size());
      result.Names += previous;
      if (previous.empty()) return std::nullopt;
    } else {
      const size_t nul = data.find('\0', at);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      e.path = data.substr(at, nul - at);
      if (e.path.empty()) return std::nullopt;
      // NUL padding to a multiple of eight bytes, at least one.
      at = start + ((nul - start + 8) & ~size_t{7});
      if (at > end) return std::nullopt;
    }
    out.push_back(e);
  }
  // The extensions: a split index ("link") keeps its entries in another file and a sparse one
  // ("sdir") has folders as entries; both are left to git.
  while (at < end) {
    if (end - at < 8) return std::nullopt;
    const std::string_view sig = data.substr(at, 4);
    const uint32_t size = be32(data.data() + at + 4);
    if (sig == "link" || sig == "sdir") return std::nullopt;
    if (size > end - at - 8) return std::nullopt;
    at += 8 + size;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    out[i].path = std::string_view(result.Names).substr(names[i].first, names[i].second);
  }
  return result;
}

}  // namespace

std::optional<IndexEntries> ReadIndexEntries(const Image& image) {
  if (!image.Exists) return IndexEntries{};
  // SHA-1 repositories first; the framing decides between the two id lengths.
  if (auto sha1 = parseWith(image.Data, 20)) return sha1;
  return parseWith(image.Data, 32);
}

std::optional<std::vector<IndexChange>> IndexChangesOf(const Image& before, const Image& after) {
  auto ea = ReadIndexEntries(before);
  if (!ea) return std::nullopt;
  auto eb = ReadIndexEntries(after);
  if (!eb) return std::nullopt;
  std::vector<IndexEntry>* a = &ea->List;
  std::vector<IndexEntry>* b = &eb->List;
  auto mode = [](uint32_t m) { return fmt::format("{:06o}", m); };
  std::vector<IndexChange> changed;
  // Git keeps the entries in path order, a path's stages together; anything else is sorted first.
  auto byPath = [](const IndexEntry& x, const IndexEntry& y) {
    return x.path != y.path ? x.path < y.path : x.stage < y.stage;
  };
  for (auto* v : {a, b}) {
    if (!std::is_sorted(v->begin(), v->end(), byPath)) std::stable_sort(v->begin(), v->end(), byPath);
  }
  size_t i = 0, k = 0;
  auto group = [](const std::vector<IndexEntry>& v, size_t from) {
    size_t to = from + 1;
    while (to < v.size() && v[to].path == v[from].path) ++to;
    return to;
  };
  while (i < a->size() || k < b->size()) {
    if (k == b->size() || (i < a->size() && (*a)[i].path < (*b)[k].path)) {
      changed.push_back({std::string((*a)[i].path), mode((*a)[i].mode), ""});
      i = group(*a, i);
    } else if (i == a->size() || (*b)[k].path < (*a)[i].path) {
      changed.push_back({std::string((*b)[k].path), "", mode((*b)[k].mode)});
      k = group(*b, k);
    } else {
      const size_t ie = group(*a, i), ke = group(*b, k);
      bool same = ie - i == ke - k;
      for (size_t x = 0; same && x < ie - i; ++x) {
        const IndexEntry &p = (*a)[i + x], &q = (*b)[k + x];
        same = p.mode == q.mode && p.stage == q.stage && p.id == q.id;
      }
      if (!same) changed.push_back({std::string((*a)[i].path), mode((*a)[i].mode), mode((*b)[k].mode)});
      i = ie;
      k = ke;
    }
  }
  return changed;
}

std::optional<bool> HasUnmergedEntries(const Image& image) {
  auto entries = ReadIndexEntries(image);
  if (!entries) return std::nullopt;
  return std::any_of(entries->List.begin(), entries->List.end(),
                     [](const IndexEntry& e) { return e.stage != 0; });
}

}  // namespace sourcecontrol
