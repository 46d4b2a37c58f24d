// Fuzzy ranking: a subsequence match scored by where the characters fall, a selection that keeps
// only the best `limit`, parallel chunks above 8,192 candidates.
#include <algorithm>
#include <thread>

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/workspace/fuzzy_internal.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace ranking {

std::u32string normalise(std::string_view query) {
  std::u32string q;
  for (size_t i = 0; i < query.size();) {
    int size = 0;
    char32_t r = lowerAt(query, i, size);
    i += size;
    if (r != U' ') q.push_back(r);
  }
  return q;
}

}  // namespace ranking

namespace {

using ranking::better;
using ranking::lowerAt;
using ranking::lowerBefore;
using ranking::normalise;
using ranking::Ranked;

constexpr size_t kChunk = 8192;

// One pass over candidates [from, to), keeping the best `limit` in order. Every match is
// collected first and only the best `limit` are then put in order (a partial selection and a sort
// of those): a sorted insertion per match would move up to `limit` entries each time, which is
// quadratic when the limit is as large as the list (the command palette ranks every command).
template <typename C>
std::vector<Ranked> onePass(const C& cands, size_t from, size_t to, const std::u32string& q, size_t limit) {
  std::vector<Ranked> list;
  for (size_t i = from; i < to; ++i) {
    std::string_view s = cands[i];
    int64_t sc = 0;
    if (!score(s, q, sc, nullptr)) continue;
    list.push_back(Ranked{static_cast<int64_t>(i), sc, s.size()});
  }
  if (list.size() > limit) {
    std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(limit), list.end(), better);
    list.resize(limit);
  }
  std::sort(list.begin(), list.end(), better);
  return list;
}

template <typename C>
std::vector<Match> fuzzy(const C& cands, std::string_view query, int limit, bool parallel) {
  std::u32string q = normalise(query);
  if (q.empty()) {
    std::vector<Match> out;
    size_t n = limit < 1 ? 0 : std::min(cands.size(), static_cast<size_t>(limit));
    for (size_t i = 0; i < n; ++i) out.push_back(Match{static_cast<int64_t>(i), 0, {}});
    return out;
  }
  if (limit < 1) return {};
  size_t lim = static_cast<size_t>(limit);
  size_t count = cands.size();
  if (!parallel || count <= kChunk) return ranking::matchesOf(cands, onePass(cands, 0, count, q, lim), q);

  size_t blocks = (count + kChunk - 1) / kChunk;
  size_t procs = std::max(1u, std::thread::hardware_concurrency());
  size_t c = std::min(blocks, procs);
  std::vector<std::vector<Ranked>> parts(c);
  {
    std::vector<std::jthread> tasks;
    for (size_t j = 0; j < c; ++j) {
      size_t from = count * j / c, to = count * (j + 1) / c;
      tasks.emplace_back([&, j, from, to] { parts[j] = onePass(cands, from, to, q, lim); });
    }
  }
  std::vector<Ranked> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  std::sort(all.begin(), all.end(), better);
  if (all.size() > lim) all.resize(lim);
  return ranking::matchesOf(cands, all, q);
}

}  // namespace

bool isBoundary(std::string_view s, size_t o) {
  if (o == 0 || o > s.size()) return false;
  base::Decoded x = base::DecodeLastRune(s, o);
  char32_t a = x.rune;
  if (a == U' ' || a == U'-' || a == U'.' || a == U'/' || a == U'_') return true;
  if (o >= s.size()) return false;
  char32_t b = base::DecodeRune(s, o).rune;
  return base::unicode::IsLower(a) && base::unicode::IsUpper(b);
}

bool score(std::string_view s, const std::u32string& q, int64_t& out, int64_t* positions) {
  const size_t m = q.size();
  // Subsequence test.
  size_t k = 0;
  for (size_t i = 0; i < s.size() && k < m;) {
    int size = 0;
    char32_t r = lowerAt(s, i, size);
    if (r == q[k]) ++k;
    i += size;
  }
  if (k < m) return false;

  size_t slash = s.rfind('/');
  int64_t b = slash == std::string_view::npos ? -1 : static_cast<int64_t>(slash);

  // Placement from the end: every query character at its rightmost possible place.
  int64_t local[64];
  int64_t* p = positions;
  std::vector<int64_t> heap;
  if (p == nullptr) {
    if (m <= 64) {
      p = local;
    } else {
      heap.resize(m);
      p = heap.data();
    }
  }
  int64_t kk = static_cast<int64_t>(m) - 1;
  for (size_t end = s.size(); end > 0 && kk >= 0;) {
    int size = 0;
    char32_t r = lowerBefore(s, end, size);
    end -= size;
    if (r == q[kk]) p[kk--] = static_cast<int64_t>(end);
  }

  int64_t total = 0;
  int64_t prev_len = 0;
  for (size_t j = 0; j < m; ++j) {
    int64_t o = p[j];
    total += o >= b + 1 ? 18 : 10;
    if (o == 0 || isBoundary(s, static_cast<size_t>(o))) total += 12;
    if (j > 0 && o == p[j - 1] + prev_len) total += 15;
    if (j == 0 && o == b + 1) total += 10;
    char32_t c = q[j];
    prev_len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  int64_t base_len = static_cast<int64_t>(s.size()) - (b + 1);
  total -= base_len / 4;
  total -= static_cast<int64_t>(std::count(s.begin(), s.end(), '/'));
  out = total;
  return true;
}

std::vector<Match> Fuzzy(const std::vector<std::string>& candidates, std::string_view query, int limit) {
  return fuzzy(candidates, query, limit, true);
}

std::vector<Match> Fuzzy(const std::vector<std::string_view>& candidates, std::string_view query, int limit) {
  return fuzzy(candidates, query, limit, true);
}

std::vector<Match> FuzzyOnePass(const std::vector<std::string_view>& candidates, std::string_view query,
                                int limit) {
  return fuzzy(candidates, query, limit, false);
}

}  // namespace oskel::workspace
