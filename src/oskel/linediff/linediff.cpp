#include "oskel/linediff/linediff.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <functional>

namespace oskel::linediff {

namespace {

// One step of an edit script.
enum op : uint8_t { opKeep = 0, opDelete = 1, opInsert = 2 };

// The search keeps a copy of the frontier V after every pass so that the path can be walked
// back. Copies are not all held at once: a checkpoint is kept every kCheckpointEvery passes and
// the passes in between are replayed from it while walking back, which gives exactly the same
// copies in a small fraction of the memory (about 3 MB instead of 64 MB at the cap).
constexpr int64_t kCheckpointEvery = 64;

struct Frontier {
  // Diagonal k at index offset + k; entries beyond ±(d+1) are still 0 during pass d.
  std::vector<int32_t> values;
  int64_t offset = 0;
  int32_t* at() { return values.data() + offset; }
};

// One pass d of the search over the frontier. Returns true when (n, m) was reached.
inline bool pass(const uint32_t* a, int64_t n, const uint32_t* b, int64_t m, int32_t* v, int64_t d) {
  for (int64_t k = -d; k <= d; k += 2) {
    int64_t x = (k == -d || (k != d && v[k - 1] < v[k + 1])) ? v[k + 1] : v[k - 1] + 1;
    int64_t y = x - k;
    while (x < n && y < m && a[x] == b[y]) {
      ++x;
      ++y;
    }
    v[k] = static_cast<int32_t>(x);
    if (x >= n && y >= m) return true;
  }
  return false;
}

// The copies of the frontier after each pass, diagonals -(d+1) … d+1, for the passes that are
// held: checkpoints during the search, one replayed segment while walking back.
struct Copies {
  std::vector<int32_t> values;
  std::vector<size_t> starts;  // by pass - first
  int64_t first = 0;           // the pass of starts[0]
  void clear(int64_t first_pass) {
    values.clear();
    starts.clear();
    first = first_pass;
  }
  void add(const int32_t* v, int64_t d) {
    starts.push_back(values.size());
    values.insert(values.end(), v - d - 1, v + d + 2);
  }
  // Diagonal k of the copy of pass d.
  const int32_t* of(int64_t d) const {
    return values.data() + starts[static_cast<size_t>(d - first)] + d + 1;
  }
};

// Walks back from (n, m), reached in pass `passes`, and returns the edit steps in forward order.
std::vector<op> backtrack(const uint32_t* a, int64_t n, const uint32_t* b, int64_t m,
                          const std::vector<std::vector<int32_t>>& checkpoints, int64_t passes,
                          Frontier& frontier) {
  std::vector<op> steps;
  steps.reserve(static_cast<size_t>(std::max(n, m) + passes));
  int64_t x = n;
  int64_t y = m;
  Copies segment;
  for (int64_t d = passes; d >= 1; --d) {
    const int64_t want = d - 1;  // the copy saved after pass d-1 covers diagonals -d … d
    if (segment.starts.empty() || want < segment.first) {
      // Replay the passes from the checkpoint at or below `want` up to `want`.
      const int64_t base = want / kCheckpointEvery * kCheckpointEvery;
      const std::vector<int32_t>& cp = checkpoints[static_cast<size_t>(base / kCheckpointEvery)];
      std::fill(frontier.values.begin(), frontier.values.end(), 0);
      int32_t* v = frontier.at();
      std::copy(cp.begin(), cp.end(), v - base - 1);
      segment.clear(base);
      segment.add(v, base);
      for (int64_t e = base + 1; e <= want; ++e) {
        pass(a, n, b, m, v, e);
        segment.add(v, e);
      }
    }
    const int32_t* v = segment.of(want);
    int64_t k = x - y;
    int64_t prev = (k == -d || (k != d && v[k - 1] < v[k + 1])) ? k + 1 : k - 1;
    int64_t prev_x = v[prev];
    int64_t prev_y = prev_x - prev;
    while (x > prev_x && y > prev_y) {
      steps.push_back(opKeep);
      --x;
      --y;
    }
    steps.push_back(x == prev_x ? opInsert : opDelete);
    x = prev_x;
    y = prev_y;
  }
  while (x > 0 && y > 0) {
    steps.push_back(opKeep);
    --x;
    --y;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// The bounded Myers search over two lists of line identities. Returns false when the shortest
// edit script needs more than min(n+m, kMaxEditSteps) steps.
bool myers(const uint32_t* a, int64_t n, const uint32_t* b, int64_t m, std::vector<op>& steps) {
  const int64_t dmax = std::min(n + m, kMaxEditSteps);
  // Every script needs at least |n-m| steps; past the cap the search could only give up.
  if (std::llabs(n - m) > dmax) return false;
  // Positions are kept in 32 bits; inputs that large are reported as one hunk.
  if (n > std::numeric_limits<int32_t>::max() / 2 || m > std::numeric_limits<int32_t>::max() / 2) {
    return false;
  }
  Frontier frontier;
  frontier.values.assign(static_cast<size_t>(2 * dmax + 3), 0);
  frontier.offset = dmax + 1;
  int32_t* v = frontier.at();
  std::vector<std::vector<int32_t>> checkpoints;
  for (int64_t d = 0; d <= dmax; ++d) {
    if (pass(a, n, b, m, v, d)) {
      steps = backtrack(a, n, b, m, checkpoints, d, frontier);
      return true;
    }
    if (d % kCheckpointEvery == 0) checkpoints.emplace_back(v - d - 1, v + d + 2);
  }
  return false;
}

// a and b are read by index: pointers to lines, or a LineSource's reader.
template <typename A>
std::vector<Hunk> diff(const A& a, int64_t na, const A& b, int64_t nb) {
  int64_t p = 0;
  while (p < na && p < nb && a[p] == b[p]) ++p;
  int64_t s = 0;
  while (s < na - p && s < nb - p && a[na - 1 - s] == b[nb - 1 - s]) ++s;
  const int64_t n = na - p - s;
  const int64_t m = nb - p - s;
  if (n == 0 && m == 0) return {};
  const Hunk whole{p, n, p, m};
  // One empty middle is one hunk whether or not the search would complete.
  if (n == 0 || m == 0) return {whole};

  // Lines are searched as small integers: equal lines (byte for byte) share one identity.
  std::vector<uint32_t> ia(static_cast<size_t>(n));
  std::vector<uint32_t> ib(static_cast<size_t>(m));
  {
    // Open addressing over the middles. A slot holds 1 + the identity (0 when empty) and the
    // line's hash, so that most probes end without touching the line itself.
    struct Slot {
      uint32_t id;
      uint32_t hash;
    };
    // At most two thirds full even when every line differs (a power of two at or above one and
    // a half slots a line): a 60 MiB file of 1.2 million lines takes 16 MiB of slots, not 32.
    // The table starts small, at kFirstSlots, and grows once to that full size only when the
    // distinct lines outgrow it: what a table holds is distinct lines, and a large file repeats
    // most of its lines (a 60 MiB file of few distinct lines took 16 MiB of slots, cleared, for
    // a handful of them; the review's peak memory with it). The one growth moves the slots,
    // never the lines: a slot's place is its tag, which the slot keeps.
    constexpr size_t kFirstSlots = size_t{1} << 16;
    const size_t lines = static_cast<size_t>(n + m);
    size_t full = 16;
    while (full < lines + lines / 2) full *= 2;
    std::vector<Slot> slots(std::min(full, kFirstSlots), Slot{0, 0});
    size_t mask = slots.size() - 1;
    // By identity: the first line seen with it. Grown as identities appear rather than reserved
    // for every line: most files repeat lines, and a reserve for all took 16 bytes a line.
    std::vector<std::string_view> firsts;
    std::hash<std::string_view> hasher;
    auto intern = [&](std::string_view line) -> uint32_t {
      const size_t h = hasher(line);
      const auto tag = static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
      for (size_t i = tag & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.id == 0) {
          auto id = static_cast<uint32_t>(firsts.size());
          slot = Slot{id + 1, tag};
          firsts.push_back(line);
          // Past two thirds full: the table of the full size, the slots moved by their tags.
          if (slots.size() < full && firsts.size() * 3 > slots.size() * 2) {
            std::vector<Slot> grown(full, Slot{0, 0});
            for (const Slot& old : slots) {
              if (old.id == 0) continue;
              for (size_t k = old.hash & (full - 1);; k = (k + 1) & (full - 1)) {
                if (grown[k].id == 0) {
                  grown[k] = old;
                  break;
                }
              }
            }
            slots = std::move(grown);
            mask = full - 1;
          }
          return id;
        }
        if (slot.hash == tag && firsts[slot.id - 1] == line) return slot.id - 1;
      }
    };
    for (int64_t i = 0; i < n; ++i) ia[static_cast<size_t>(i)] = intern(a[p + i]);
    for (int64_t i = 0; i < m; ++i) ib[static_cast<size_t>(i)] = intern(b[p + i]);
  }

  std::vector<op> steps;
  if (!myers(ia.data(), n, ib.data(), m, steps)) return {whole};

  std::vector<Hunk> hunks;
  int64_t o = 0;
  int64_t nn = 0;
  size_t i = 0;
  while (i < steps.size()) {
    if (steps[i] == opKeep) {
      ++o;
      ++nn;
      ++i;
      continue;
    }
    int64_t dels = 0;
    int64_t ins = 0;
    for (; i < steps.size() && steps[i] != opKeep; ++i) {
      if (steps[i] == opDelete) {
        ++dels;
      } else {
        ++ins;
      }
    }
    hunks.push_back(Hunk{p + o, dels, p + nn, ins});
    o += dels;
    nn += ins;
  }
  return hunks;
}

// Byte classes of the word diff: 0 none (a token by itself), 1 white space, 2 word.
int byteClass(unsigned char c) {
  if (c == ' ' || c == '\t') return 1;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80) {
    return 2;
  }
  return 0;
}

std::vector<Span> tokens(std::string_view text) {
  std::vector<Span> out;
  size_t i = 0;
  while (i < text.size()) {
    int cls = byteClass(static_cast<unsigned char>(text[i]));
    size_t j = i + 1;
    if (cls != 0) {
      while (j < text.size() && byteClass(static_cast<unsigned char>(text[j])) == cls) ++j;
    }
    out.push_back(Span{static_cast<int64_t>(i), static_cast<int64_t>(j)});
    i = j;
  }
  return out;
}

void markRun(std::vector<Kind>& marks, int64_t start, int64_t old_len, int64_t new_len) {
  const int64_t count = static_cast<int64_t>(marks.size());
  const int64_t paired = std::min(old_len, new_len);
  for (int64_t i = 0; i < new_len; ++i) {
    int64_t line = start + i;
    if (line < 0 || line >= count) continue;
    marks[static_cast<size_t>(line)] = i < paired ? Changed : Added;
  }
  if (new_len < old_len && count > 0) {
    int64_t q = start + new_len;
    if (q >= 0 && q < count) {
      if (marks[static_cast<size_t>(q)] == Unchanged) marks[static_cast<size_t>(q)] = DeletedBefore;
    } else if (q >= count) {
      if (marks.back() == Unchanged) marks.back() = DeletedAfter;
    }
  }
}

void addSpan(std::vector<Span>& spans, const Span& token) {
  if (!spans.empty() && spans.back().End == token.Start) {
    spans.back().End = token.End;
  } else {
    spans.push_back(token);
  }
}

}  // namespace

std::vector<Hunk> Hunks(const std::vector<std::string>& old_lines,
                        const std::vector<std::string>& new_lines) {
  return diff(old_lines.data(), static_cast<int64_t>(old_lines.size()), new_lines.data(),
              static_cast<int64_t>(new_lines.size()));
}

std::vector<Hunk> Hunks(std::span<const std::string_view> old_lines,
                        std::span<const std::string_view> new_lines) {
  return diff(old_lines.data(), static_cast<int64_t>(old_lines.size()), new_lines.data(),
              static_cast<int64_t>(new_lines.size()));
}

namespace {
// A LineSource read by index, as diff reads its sides.
struct SourceAt {
  const LineSource* source;
  std::string_view operator[](int64_t i) const { return source->line(source->context, i); }
};
}  // namespace

std::vector<Hunk> Hunks(const LineSource& old_lines, const LineSource& new_lines) {
  return diff(SourceAt{&old_lines}, old_lines.count, SourceAt{&new_lines}, new_lines.count);
}

std::vector<Kind> Marks(const std::vector<Hunk>& hunks, int64_t new_count) {
  std::vector<Kind> marks(static_cast<size_t>(std::max<int64_t>(new_count, 0)), Unchanged);
  for (const Hunk& h : hunks) markRun(marks, h.B, h.ALen, h.BLen);
  return marks;
}

std::vector<std::string> Apply(const std::vector<std::string>& old_lines,
                               const std::vector<std::string>& new_lines, const std::vector<Hunk>& hunks) {
  std::vector<std::string> out;
  out.reserve(old_lines.size());
  size_t f = 0;
  for (const Hunk& h : hunks) {
    auto a = static_cast<size_t>(h.A);
    auto b = static_cast<size_t>(h.B);
    out.insert(out.end(), old_lines.begin() + static_cast<ptrdiff_t>(f),
               old_lines.begin() + static_cast<ptrdiff_t>(a));
    out.insert(out.end(), new_lines.begin() + static_cast<ptrdiff_t>(b),
               new_lines.begin() + static_cast<ptrdiff_t>(b + static_cast<size_t>(h.BLen)));
    f = a + static_cast<size_t>(h.ALen);
  }
  out.insert(out.end(), old_lines.begin() + static_cast<ptrdiff_t>(f), old_lines.end());
  return out;
}

std::pair<std::vector<Span>, std::vector<Span>> Words(std::string_view old_text, std::string_view new_text) {
  std::vector<Span> ot = tokens(old_text);
  std::vector<Span> nt = tokens(new_text);
  if (ot.size() > kMaxWordTokens || nt.size() > kMaxWordTokens) {
    return {{Span{0, static_cast<int64_t>(old_text.size())}},
            {Span{0, static_cast<int64_t>(new_text.size())}}};
  }
  auto texts = [](std::string_view text, const std::vector<Span>& spans) {
    std::vector<std::string_view> out;
    out.reserve(spans.size());
    for (const Span& s : spans) {
      out.push_back(text.substr(static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start)));
    }
    return out;
  };
  std::vector<std::string_view> oa = texts(old_text, ot);
  std::vector<std::string_view> na = texts(new_text, nt);
  std::pair<std::vector<Span>, std::vector<Span>> out;
  for (const Hunk& h : Hunks(std::span<const std::string_view>(oa), std::span<const std::string_view>(na))) {
    for (int64_t i = h.A; i < h.A + h.ALen; ++i) addSpan(out.first, ot[static_cast<size_t>(i)]);
    for (int64_t i = h.B; i < h.B + h.BLen; ++i) addSpan(out.second, nt[static_cast<size_t>(i)]);
  }
  return out;
}

}  // namespace oskel::linediff
