// The path index's arena and per-path facts, and its ranking: candidates in parallel slices, each
// keeping its matches and its best `limit` in a bounded heap, then one merge.
#include "oskel/workspace/path_index.h"

#include <algorithm>
#include <array>
#include <limits>
#include <thread>

#include "base/strings.h"
#include "oskel/workspace/fuzzy_internal.h"

namespace oskel::workspace {
namespace {

using ranking::better;
using ranking::Ranked;

// Below this many candidates a ranking runs on the calling thread alone.
constexpr size_t kIndexSlice = 16384;

constexpr std::array<unsigned char, 256> kAsciiLower = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

inline bool separator(unsigned char c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_'; }

// The penalty score() subtracts whatever the query: a quarter of the file name's bytes and one per
// "/"; kSlow when it does not fit below kSlow.
uint16_t penaltyOf(std::string_view s) {
  size_t slash = s.rfind('/');
  int64_t b = slash == std::string_view::npos ? -1 : static_cast<int64_t>(slash);
  int64_t pen = (static_cast<int64_t>(s.size()) - (b + 1)) / 4 + std::count(s.begin(), s.end(), '/');
  return pen >= PathIndex::kSlow ? PathIndex::kSlow : static_cast<uint16_t>(pen);
}

// The penalty of path i, worked out again when the index could not hold it.
inline int64_t penaltyAt(const PathIndex& index, size_t i, std::string_view s) {
  uint16_t p = index.penalty(i);
  if (p != PathIndex::kSlow) return p;
  size_t slash = s.rfind('/');
  int64_t b = slash == std::string_view::npos ? -1 : static_cast<int64_t>(slash);
  return (static_cast<int64_t>(s.size()) - (b + 1)) / 4 + std::count(s.begin(), s.end(), '/');
}

// score() for a query of ASCII characters and a path whose characters outside ASCII all lower to
// characters outside it, so that a query character can only be one of its ASCII bytes. The
// placement is score()'s second pass alone (the rightmost placement exists exactly when the query
// is a subsequence), found a word at a time.
bool scoreBytes(std::string_view sv, const char32_t* q, size_t m, int64_t pen, int64_t* p, int64_t& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  size_t end = n;
  for (size_t k = m; k > 0; --k) {
    int64_t o = ranking::lastByte(s, end, static_cast<unsigned char>(q[k - 1]));
    if (o < 0) return false;
    p[k - 1] = o;
    end = static_cast<size_t>(o);
  }
  const int64_t b = ranking::lastByte(s, n, '/');
  int64_t total = p[0] == b + 1 ? 10 : 0;
  for (size_t j = 0; j < m; ++j) {
    int64_t o = p[j];
    total += o >= b + 1 ? 18 : 10;
    if (o == 0) {
      total += 12;
    } else {
      unsigned char a = s[o - 1];
      if (a >= 0x80) {
        if (isBoundary(sv, static_cast<size_t>(o))) total += 12;
      } else if (separator(a) || (a >= 'a' && a <= 'z' && s[o] >= 'A' && s[o] <= 'Z')) {
        total += 12;
      }
    }
    if (j > 0 && o == p[j - 1] + 1) total += 15;
  }
  out = total - pen;
  return true;
}

inline int runeBytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// score() for a path of valid UTF-8 that is not all ASCII: the same placement, decoding only the
// bytes outside ASCII.
bool scoreWide(std::string_view s, const char32_t* q, size_t m, int64_t pen, int64_t* p, int64_t& out) {
  size_t kk = m;
  size_t end = s.size();
  int64_t b = -1;
  bool slash = false;
  char32_t want = q[kk - 1];
  while (end > 0) {
    int size = 0;
    char32_t r = ranking::lowerBefore(s, end, size);
    end -= static_cast<size_t>(size);
    if (r == U'/' && !slash) {
      slash = true;
      b = static_cast<int64_t>(end);
    }
    if (r == want) {
      p[--kk] = static_cast<int64_t>(end);
      if (kk == 0) break;
      want = q[kk - 1];
    }
  }
  if (kk > 0) return false;
  bool startsName;
  if (slash) {
    startsName = p[0] == b + 1;
  } else {
    startsName = p[0] == 0 || s[static_cast<size_t>(p[0]) - 1] == '/';
    b = p[0] - 1;
  }
  int64_t total = 0;
  for (size_t j = 0; j < m; ++j) {
    int64_t o = p[j];
    total += o >= b + 1 ? 18 : 10;
    if (o == 0 || isBoundary(s, static_cast<size_t>(o))) total += 12;
    if (j > 0 && o == p[j - 1] + runeBytes(q[j - 1])) total += 15;
  }
  if (startsName) total += 10;
  out = total - pen;
  return true;
}

// Whether every character of `inner` occurs in `outer` in order.
bool subsequence(const std::u32string& inner, const std::u32string& outer) {
  size_t k = 0;
  for (size_t i = 0; i < outer.size() && k < inner.size(); ++i) {
    if (outer[i] == inner[k]) ++k;
  }
  return k == inner.size();
}

// The query's facts for scoring: its characters, their class mask, whether all are ASCII.
struct IndexQuery {
  const std::u32string& chars;
  uint32_t mask = 0;
  bool ascii = true;
};

// Scores path i with the loop its kind needs; p holds as many offsets as the query has characters.
inline bool scoreOne(const PathIndex& index, size_t i, const IndexQuery& q, int64_t* p, int64_t& out) {
  std::string_view s = index[i];
  uint16_t pen = index.penalty(i);
  if (pen == PathIndex::kSlow) {
    // Too long for the penalty's field, or not valid UTF-8: score() itself.
    return score(s, q.chars, out, p);
  }
  if (q.ascii) return scoreBytes(s, q.chars.data(), q.chars.size(), pen, p, out);
  // ASCII bytes lower to ASCII characters: a query holding another character cannot match them.
  if ((index.mask(i) & PathIndex::kWide) == 0) return false;
  return scoreWide(s, q.chars.data(), q.chars.size(), pen, p, out);
}

// One slice of candidates: its matches in candidate order and its best `limit` as a heap whose
// front is the worst kept. The matches' vector is the ranker's, kept from ranking to ranking: a
// fresh one would fault its pages in again at every key, and page faults of threads of one
// process wait for each other.
struct Slice {
  std::vector<uint32_t>* matched = nullptr;
  std::vector<Ranked> best;
};

// The most a query of m characters can score before a path's penalty: every character in the
// file name (18), at a word start (12) and after the one before it (15), the first starting the
// name (10).
inline int64_t bestGain(size_t m) { return 45 * static_cast<int64_t>(m) - 5; }

// Ranks `count` candidates, the k-th being next(k), in increasing path order. `keep` collects
// every match; without it a candidate whose best possible score cannot enter the kept best is not
// read at all. `ahead` (the candidates are a sparse list) prefetches the facts and bytes of the
// candidates to come.
template <typename Next>
void rankSlice(const PathIndex& index, const IndexQuery& q, size_t count, Next next, size_t limit, bool keep,
               bool ahead, Slice& out) {
  std::vector<int64_t> positions(q.chars.size());
  int64_t* p = positions.data();
  const uint32_t qmask = q.mask;
  const int64_t gain = bestGain(q.chars.size());
  std::vector<uint32_t>& matched = *out.matched;
  std::vector<Ranked>& best = out.best;
  matched.clear();
  if (keep) matched.reserve(count);
  best.reserve(limit);
  // The worst kept, once `limit` are kept: a candidate must beat it to enter.
  int64_t floorScore = std::numeric_limits<int64_t>::min();
  size_t floorLength = 0;
  for (size_t k = 0; k < count; ++k) {
    if (ahead) {
      if (k + 16 < count) index.prefetchFacts(next(k + 16));
      if (k + 8 < count) index.prefetchBytes(next(k + 8));
    }
    const uint32_t i = next(k);
    if ((index.mask(i) & qmask) != qmask) continue;
    if (!keep) {
      // An equal score with no shorter path loses too: the kept one comes first in path order.
      int64_t most = gain - index.penalty(i);
      if (most < floorScore || (most == floorScore && index.length(i) >= floorLength)) continue;
    }
    int64_t sc = 0;
    if (!scoreOne(index, i, q, p, sc)) continue;
    if (keep) matched.push_back(i);
    if (sc < floorScore) continue;
    Ranked r{static_cast<int64_t>(i), sc, index.length(i)};
    if (best.size() < limit) {
      best.push_back(r);
      std::push_heap(best.begin(), best.end(), better);
    } else if (better(r, best.front())) {
      std::pop_heap(best.begin(), best.end(), better);
      best.back() = r;
      std::push_heap(best.begin(), best.end(), better);
    } else {
      continue;
    }
    if (best.size() == limit) {
      floorScore = best.front().score;
      floorLength = best.front().length;
    }
  }
}

}  // namespace

PathIndex::PathIndex(const std::vector<std::string>& paths) {
  size_t bytes = 0;
  for (const std::string& p : paths) bytes += p.size();
  reserve(paths.size(), bytes);
  for (const std::string& p : paths) push_back(p);
}

void PathIndex::reserve(size_t paths, size_t bytes) {
  bytes_.reserve(std::max(bytes_.size(), kPad) + bytes);
  ends_.reserve(ends_.size() + paths);
  masks_.reserve(masks_.size() + paths);
  penalties_.reserve(penalties_.size() + paths);
}

uint32_t PathIndex::charBit(char32_t r) {
  if (r >= 'a' && r <= 'z') return 1u << (r - 'a');
  if (r >= '0' && r <= '9') return 1u << 26;
  if (r == '.') return 1u << 27;
  if (r == '_' || r == '-') return 1u << 28;
  if (r < 0x80) return 1u << 29;
  return 1u << 30;
}

bool PathIndex::push_back(std::string_view path) {
  if (bytes_.empty()) bytes_.assign(kPad, '\0');
  if (pathBytes() + path.size() > std::numeric_limits<uint32_t>::max()) return false;
  uint32_t mask = 0;
  bool fast = true;
  for (size_t i = 0; i < path.size();) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x80) {
      mask |= charBit(kAsciiLower[c]);
      ++i;
      continue;
    }
    mask |= kWide;
    base::Decoded d = base::DecodeRune(path, i);
    char32_t lowered = base::unicode::ToLowerTable(d.rune);
    // A byte that starts no character (score()'s forward and backward passes could read it
    // differently), or a character that an ASCII query character matches: score() itself.
    if ((d.rune == base::kRuneError && d.size == 1) || lowered < 0x80) fast = false;
    mask |= charBit(lowered);
    i += static_cast<size_t>(d.size);
  }
  bytes_.append(path);
  ends_.push_back(static_cast<uint32_t>(pathBytes()));
  masks_.push_back(mask);
  penalties_.push_back(fast ? penaltyOf(path) : kSlow);
  return true;
}

void PathIndex::clear() {
  bytes_.clear();
  ends_.clear();
  masks_.clear();
  penalties_.clear();
}

void PathIndex::shrinkToFit() {
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
  masks_.shrink_to_fit();
  penalties_.shrink_to_fit();
}

bool PathIndex::contains(std::string_view path) const {
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] == path) return true;
  }
  return false;
}

std::vector<std::string> PathIndex::paths() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

size_t PathIndex::heapBytes() const {
  // A string's capacity past its inline buffer is on the heap, with its terminating byte.
  size_t arena = bytes_.capacity() > 15 ? bytes_.capacity() + 1 : 0;
  return arena + ends_.capacity() * sizeof(uint32_t) + masks_.capacity() * sizeof(uint32_t) +
         penalties_.capacity() * sizeof(uint16_t);
}

bool scoreIndexed(const PathIndex& index, size_t i, const std::u32string& query, int64_t& out) {
  if (query.empty()) return false;
  IndexQuery q{query};
  for (char32_t c : query) {
    q.mask |= PathIndex::charBit(c);
    if (c >= 0x80) q.ascii = false;
  }
  if ((index.mask(i) & q.mask) != q.mask) return false;
  std::vector<int64_t> p(query.size());
  return scoreOne(index, i, q, p.data(), out);
}

void PathRanker::reset() {
  index_ = nullptr;
  kept_ = false;
  query_.clear();
  survivors_ = {};
  from_ = {};
  matched_ = {};
  matches_.clear();
  scanned_ = 0;
}

const std::vector<Match>& PathRanker::rank(const PathIndex& index, uint64_t version, std::string_view query,
                                           int limit) {
  std::u32string chars = ranking::normalise(query);
  matches_.clear();
  bool same = index_ == &index && version_ == version && size_ == index.size();
  if (!same) kept_ = false;
  index_ = &index;
  version_ = version;
  size_ = index.size();
  if (chars.empty()) {
    kept_ = false;
    scanned_ = 0;
    survivors_.clear();
    size_t n = limit < 1 ? 0 : std::min(index.size(), static_cast<size_t>(limit));
    for (size_t i = 0; i < n; ++i) matches_.push_back(Match{static_cast<int64_t>(i), 0, {}});
    return matches_;
  }
  if (limit < 1) {
    kept_ = false;
    scanned_ = 0;
    survivors_.clear();
    return matches_;
  }
  IndexQuery q{chars};
  for (char32_t c : chars) {
    q.mask |= PathIndex::charBit(c);
    if (c >= 0x80) q.ascii = false;
  }
  // A query holding the last one's characters in order matches only among the last matches.
  const bool narrow = kept_ && subsequence(query_, chars);
  // One letter: its class bit is set exactly in the paths it matches, so the mask narrows the
  // next key as well as a list would, and the ranking may skip the paths that cannot enter the
  // best (the penalty bounds their score) instead of listing every match.
  const bool keep = !(chars.size() == 1 && chars[0] >= 'a' && chars[0] <= 'z');
  if (narrow) from_.swap(survivors_);
  const std::vector<uint32_t>& from = from_;
  const size_t count = narrow ? from.size() : index.size();
  scanned_ = count;
  const size_t lim = static_cast<size_t>(limit);

  size_t slices = std::max<size_t>(1, std::min<size_t>((count + kIndexSlice - 1) / kIndexSlice,
                                                       std::max(1u, std::thread::hardware_concurrency())));
  if (matched_.size() < slices) matched_.resize(slices);
  std::vector<Slice> parts(slices);
  for (size_t j = 0; j < slices; ++j) parts[j].matched = &matched_[j];
  auto run = [&](size_t j) {
    size_t lo = count * j / slices, hi = count * (j + 1) / slices;
    if (narrow) {
      const uint32_t* f = from.data() + lo;
      rankSlice(
          index, q, hi - lo, [f](size_t k) { return f[k]; }, lim, keep, true, parts[j]);
    } else {
      rankSlice(
          index, q, hi - lo, [lo](size_t k) { return static_cast<uint32_t>(lo + k); }, lim, keep, false,
          parts[j]);
    }
  };
  if (slices == 1) {
    run(0);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(slices - 1);
    for (size_t j = 1; j < slices; ++j) workers.emplace_back(run, j);
    run(0);
  }

  survivors_.clear();
  size_t total = 0;
  for (const Slice& s : parts) total += s.matched->size();
  survivors_.reserve(total);
  std::vector<Ranked> all;
  for (Slice& s : parts) {
    survivors_.insert(survivors_.end(), s.matched->begin(), s.matched->end());
    all.insert(all.end(), s.best.begin(), s.best.end());
  }
  query_ = std::move(chars);
  kept_ = keep;
  std::sort(all.begin(), all.end(), better);
  if (all.size() > lim) all.resize(lim);
  matches_ = ranking::matchesOf(index, all, query_);
  return matches_;
}

}  // namespace oskel::workspace
