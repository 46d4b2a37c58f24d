// The entries of a git index file read from its bytes, for the comparisons the guarded writes make
// of indexes they hold already: what "ls-files --stage" would list, without a git child and its
// listing of every entry. The bytes are walked by workspace's index reader; a split or sparse
// index, or bytes that do not parse, give no answer and the caller asks git.
#include <algorithm>

#include <fmt/format.h>

#include "sourcecontrol/internal.h"
#include "workspace/git_index.h"

namespace sourcecontrol {
namespace {

// The entries with object ids of `idBytes` bytes, or none when the bytes do not parse that way:
// the entries must end where the extensions begin, and the extensions exactly where the trailing
// checksum (as long as an id) begins. The checksum itself is not worked out: these are images the
// guarded writes read or made themselves.
std::optional<IndexEntries> parseWith(std::string_view data, size_t idBytes) {
  auto walker = workspace::IndexWalker::open(data, idBytes, /*verifySum=*/false);
  if (!walker) return std::nullopt;
  IndexEntries result;
  std::vector<IndexEntry>& out = result.List;
  out.reserve(walker->count());
  const bool spelled = walker->version() == 4;
  std::vector<std::pair<size_t, size_t>> names;  // version 4: each name's place in result.Names
  if (spelled) names.reserve(walker->count());
  workspace::IndexEntryView v;
  while (walker->next(v)) {
    if (v.path.empty()) return std::nullopt;
    IndexEntry e;
    e.mode = v.mode;
    e.stage = v.stage;
    e.id = v.rawId;
    e.intentToAdd = v.intentToAdd;
    if (spelled) {
      // The walker's view of a version 4 name lasts one step: the names are kept together.
      names.emplace_back(result.Names.size(), v.path.size());
      result.Names += v.path;
    } else {
      e.path = v.path;
    }
    out.push_back(e);
  }
  if (walker->failure() || !walker->extensions({})) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i) {
    out[i].path = std::string_view(result.Names).substr(names[i].first, names[i].second);
  }
  return result;
}

// A mode as git lists it: six octal digits at least ("100644").
std::string octalMode(uint32_t m) {
  if (m > 0777777) return fmt::format("{:06o}", m);
  std::string out(6, '0');
  for (size_t d = 6; d-- > 0; m >>= 3) out[d] = static_cast<char>('0' + (m & 7));
  return out;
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
  return IndexChangesOf(std::move(*ea), std::move(*eb));
}

std::vector<IndexChange> IndexChangesOf(IndexEntries before, IndexEntries after) {
  std::vector<IndexEntry>& a = before.List;
  std::vector<IndexEntry>& b = after.List;
  std::vector<IndexChange> changed;
  // Git keeps the entries in path order, a path's stages together; anything else is sorted first.
  auto byPath = [](const IndexEntry& x, const IndexEntry& y) {
    return x.path != y.path ? x.path < y.path : x.stage < y.stage;
  };
  for (auto* v : {&a, &b}) {
    if (!std::is_sorted(v->begin(), v->end(), byPath)) std::stable_sort(v->begin(), v->end(), byPath);
  }
  size_t i = 0, k = 0;
  auto group = [](const std::vector<IndexEntry>& v, size_t from) {
    size_t to = from + 1;
    while (to < v.size() && v[to].path == v[from].path) ++to;
    return to;
  };
  // The two lists mostly hold the same paths in step: equality, a length check and one memcmp,
  // is asked first, and the order only where they part.
  while (i < a.size() || k < b.size()) {
    int order = 0;
    if (k == b.size()) {
      order = -1;
    } else if (i == a.size()) {
      order = 1;
    } else if (a[i].path != b[k].path) {
      order = a[i].path < b[k].path ? -1 : 1;
    }
    if (order < 0) {
      changed.push_back({std::string(a[i].path), octalMode(a[i].mode), ""});
      i = group(a, i);
    } else if (order > 0) {
      changed.push_back({std::string(b[k].path), "", octalMode(b[k].mode)});
      k = group(b, k);
    } else {
      const size_t ie = group(a, i), ke = group(b, k);
      bool same = ie - i == ke - k;
      for (size_t x = 0; same && x < ie - i; ++x) {
        const IndexEntry &p = a[i + x], &q = b[k + x];
        same = p.mode == q.mode && p.stage == q.stage && p.id == q.id;
      }
      if (!same) changed.push_back({std::string(a[i].path), octalMode(a[i].mode), octalMode(b[k].mode)});
      i = ie;
      k = ke;
    }
  }
  return changed;
}

std::optional<bool> HasUnmergedEntries(const Image& image) {
  auto entries = ReadIndexEntries(image);
  if (!entries) return std::nullopt;
  return HasUnmergedEntries(*entries);
}

bool HasUnmergedEntries(const IndexEntries& entries) {
  return std::any_of(entries.List.begin(), entries.List.end(),
                     [](const IndexEntry& e) { return e.stage != 0; });
}

std::optional<std::vector<std::string>> UnbornStagedPaths(const oskel::git::Repo& repo, const Image& image) {
  auto entries = ReadIndexEntries(image);
  if (!entries) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(entries->List.size());
  for (const IndexEntry& e : entries->List) {
    if (e.stage != 0 || e.intentToAdd) return std::nullopt;
    out.push_back(repo.Abs(e.path));
  }
  return out;
}

}  // namespace sourcecontrol
