// The path index's arena and per-path facts, and its ranking: candidates in parallel slices, each
// keeping its matches and its best `limit` in a bounded heap, then one merge.
//
// Sections: the scoring loops (scoreBytes, scoreWide, scoreOne); a worker's bounded best and the
// chunk loop (Best, rankChunk); one ranking's shared chunks and the ranking thread's backups
// (RankJob); the helper threads (RankPool); PathIndex; PathRanker (collect, settle, rank).
#include "oskel/workspace/path_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <stop_token>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "base/strings.h"
#include "oskel/workspace/fuzzy_internal.h"

namespace oskel::workspace {
namespace {

using ranking::better;
using ranking::Ranked;

// Candidates a worker takes at a time; below this many a ranking runs on the calling thread.
constexpr size_t kIndexChunk = 8192;
// The kept rankings' lists of matches hold at most this many entries per path of the index.
constexpr size_t kKeptPerPath = 3;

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
// is a subsequence), found a word at a time. Without `scored` only the placement is made: out is
// left as it was.
bool scoreBytes(std::string_view sv, const char32_t* q, size_t m, int64_t pen, int64_t* p, int64_t& out,
                bool scored) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  size_t end = n;
  for (size_t k = m; k > 0; --k) {
    int64_t o = ranking::lastByte(s, end, static_cast<unsigned char>(q[k - 1]));
    if (o < 0) return false;
    p[k - 1] = o;
    end = static_cast<size_t>(o);
  }
  if (!scored) return true;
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
// bytes outside ASCII; without `scored` the placement alone.
bool scoreWide(std::string_view s, const char32_t* q, size_t m, int64_t pen, int64_t* p, int64_t& out,
               bool scored) {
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
  if (!scored) return true;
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
// Without `scored` it only finds whether the path matches (out is then not set).
inline bool scoreOne(const PathIndex& index, size_t i, const IndexQuery& q, int64_t* p, int64_t& out,
                     bool scored = true) {
  std::string_view s = index[i];
  uint16_t pen = index.penalty(i);
  if (pen == PathIndex::kSlow) {
    // Too long for the penalty's field, or not valid UTF-8: score() itself.
    return score(s, q.chars, out, p);
  }
  if (q.ascii) return scoreBytes(s, q.chars.data(), q.chars.size(), pen, p, out, scored);
  // ASCII bytes lower to ASCII characters: a query holding another character cannot match them.
  if ((index.mask(i) & PathIndex::kWide) == 0) return false;
  return scoreWide(s, q.chars.data(), q.chars.size(), pen, p, out, scored);
}

// The best `limit` candidates a worker has seen, as a heap whose front is the worst kept, and
// that worst once `limit` are kept: a candidate must beat it to enter.
struct Best {
  std::vector<Ranked> heap;
  size_t limit = 0;
  int64_t floorScore = std::numeric_limits<int64_t>::min();
  size_t floorLength = 0;

  // Whether a candidate of index i that scores at most `most` with this length cannot enter.
  // The candidates come in increasing index, so an equal score with no shorter path loses too:
  // the kept one comes first.
  bool barred(int64_t most, size_t length) const {
    return most < floorScore || (most == floorScore && length >= floorLength);
  }
  void offer(const Ranked& r) {
    if (r.score < floorScore) return;
    if (heap.size() < limit) {
      heap.push_back(r);
      std::push_heap(heap.begin(), heap.end(), better);
    } else if (better(r, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), better);
      heap.back() = r;
      std::push_heap(heap.begin(), heap.end(), better);
    } else {
      return;
    }
    if (heap.size() == limit) {
      floorScore = heap.front().score;
      floorLength = heap.front().length;
    }
  }
};

// The most a query of m characters can score before a path's penalty: every character in the
// file name (18), at a word start (12) and after the one before it (15), the first starting the
// name (10).
inline int64_t bestGain(size_t m) { return 45 * static_cast<int64_t>(m) - 5; }

// Ranks `count` candidates, the k-th being next(k), in increasing path order, into a worker's
// best. `matched` (room for `count`, when given) receives every match in candidate order, and a
// candidate that cannot enter the best is then placed (to know whether it matches) but not
// scored; without it a candidate whose best possible score cannot enter is not read at all.
// `ahead` (the candidates are a sparse list) prefetches the facts and bytes of the candidates to
// come. Returns how many matches it wrote: the room is written through a pointer of its own, since
// the workers' list headers would share cache lines.
template <typename Next>
size_t rankChunk(const PathIndex& index, const IndexQuery& q, size_t count, Next next, uint32_t* matched,
                 bool ahead, int64_t* p, Best& best) {
  const uint32_t qmask = q.mask;
  const int64_t gain = bestGain(q.chars.size());
  uint32_t* out = matched;
  for (size_t k = 0; k < count; ++k) {
    if (ahead) {
      if (k + 16 < count) index.prefetchFacts(next(k + 16));
      if (k + 8 < count) index.prefetchBytes(next(k + 8));
    }
    const uint32_t i = next(k);
    if ((index.mask(i) & qmask) != qmask) continue;
    // A penalty the index could not hold bounds nothing: it is at least 0.
    const uint16_t pen = index.penalty(i);
    const bool bar = best.barred(gain - (pen == PathIndex::kSlow ? 0 : pen), index.length(i));
    if (bar && matched == nullptr) continue;
    int64_t sc = 0;
    if (!scoreOne(index, i, q, p, sc, !bar)) continue;
    if (out != nullptr) *out++ = i;
    if (!bar) best.offer(Ranked{static_cast<int64_t>(i), sc, index.length(i)});
  }
  return out == nullptr ? 0 : static_cast<size_t>(out - matched);
}

// The processors this thread may run on (its affinity), at least one.
size_t processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// A test's hook, called as a thread begins a chunk (see path_index.h).
std::atomic<ChunkHook> chunkHook{nullptr};

inline void beginChunk(ChunkRole role, size_t c) {
  if (ChunkHook hook = chunkHook.load(std::memory_order_acquire)) hook(role, c);
}

// Candidates the ranking thread ranks again between two looks at whether the helper that took the
// chunk has published it meanwhile.
constexpr size_t kBackupSlice = 1024;

// One ranking's chunks, shared by the ranking thread and the pool's helpers. Every thread that
// takes chunks keeps its own best across them (its chunks come in increasing path order, so its
// floor bounds each next one) and at the end of a chunk publishes the chunk's part of it with the
// count of the chunk's matches.
//
// Backup execution: the ranking never sleeps on a helper. Once no chunk is left to take, the
// ranking thread ranks each chunk a helper still holds again itself, into its own space (its own
// best, its own list of matches), looking every kBackupSlice candidates whether the helper
// published first. Each contender fills its own slot of the chunk's part and then claims the
// chunk once (`winner`); the ranking reads only the winner's slot, so a helper that the processor
// descheduled in the middle of a chunk (on a loaded machine for a time slice or more) no longer
// holds up the key, and its late result is dropped without touching anything the ranking reads.
// The winner does not change the result: either slot holds every match of the chunk in order and
// every entry of the chunk that can be among the ranking's best.
//
// A helper that lost a chunk may still be reading the index, the candidates and its chunk's room
// after the ranking returned; it marks the chunk `left` once it is done with them (see
// PathRanker::settle). A helper that starts after every chunk was taken finds none and touches
// nothing but `next` (the job is its own).
struct RankJob {
  RankJob(const PathIndex& index, const IndexQuery& query, const uint32_t* from, uint32_t* room, size_t count,
          size_t chunks, size_t limit)
      : index(index),
        chars(query.chars),
        q{chars, query.mask, query.ascii},
        from(from),
        room(room),
        count(count),
        chunks(chunks),
        limit(limit),
        parts(std::make_unique<Part[]>(chunks)) {}

  // Takes and ranks chunks until none is left; `helper` on a pool thread. `best` and `positions`
  // are the thread's own (the ranking thread reuses them to back up).
  void work(bool helper, Best& best, std::vector<int64_t>& positions) {
    best.limit = limit;
    for (bool begun = false;;) {
      const size_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      if (!begun) {
        best.heap.reserve(limit);
        positions.resize(q.chars.size());
        begun = true;
      }
      beginChunk(helper ? ChunkRole::helper : ChunkRole::ranking, c);
      uint32_t* matched = room != nullptr ? room + c * kIndexChunk : nullptr;
      const size_t lo = c * kIndexChunk;
      publish(c, kTaker,
              rankRange(lo, std::min(count, lo + kIndexChunk) - lo, matched, best, positions.data()), best);
    }
  }

  // The ranking thread, once no chunk is left to take: every chunk not yet published is ranked
  // again into `area` (room for a chunk's matches per chunk it may win), until its taker publishes
  // first. `best` and `positions` are the thread's own, reused from chunk to chunk.
  void backUp(uint32_t* area, Best& best, std::vector<int64_t>& positions) {
    for (size_t c = 0; c < chunks; ++c) {
      Part& part = parts[c];
      if (part.winner.load(std::memory_order_acquire) != kNobody) continue;
      if (best.heap.capacity() < limit) best.heap.reserve(limit);
      positions.resize(q.chars.size());
      // A best of its own: the chunk's paths precede the ones the thread ranked last, and its floor
      // assumes increasing path order.
      best.heap.clear();
      best.limit = limit;
      best.floorScore = std::numeric_limits<int64_t>::min();
      best.floorLength = 0;
      beginChunk(ChunkRole::backup, c);
      const size_t lo = c * kIndexChunk, n = std::min(count, lo + kIndexChunk) - lo;
      uint32_t* matched = room != nullptr ? area : nullptr;
      size_t found = 0, s = 0;
      for (; s < n && part.winner.load(std::memory_order_acquire) == kNobody; s += kBackupSlice) {
        const size_t m = std::min(kBackupSlice, n - s);
        found += rankRange(lo + s, m, matched != nullptr ? matched + found : nullptr, best, positions.data());
      }
      if (s < n) continue;  // its taker published first
      part.list[kBackup] = matched;
      if (publish(c, kBackup, found, best)) {
        won.push_back(c);
        if (room != nullptr) area += kIndexChunk;
      }
    }
  }

  // Candidates lo to lo + n (of one chunk) ranked into best; their matches written from matched on
  // (when listed).
  size_t rankRange(size_t lo, size_t n, uint32_t* matched, Best& best, int64_t* positions) const {
    if (from != nullptr) {
      const uint32_t* f = from + lo;
      return rankChunk(
          index, q, n, [f](size_t k) { return f[k]; }, matched, true, positions, best);
    }
    return rankChunk(
        index, q, n, [lo](size_t k) { return static_cast<uint32_t>(lo + k); }, matched, false, positions,
        best);
  }

  // Fills slot `slot` of chunk c: the count of its matches and the entries of best that came from
  // it (every one of them that can be among the ranking's best is still there); then claims the
  // chunk. True when this slot is the one the ranking reads. A taker that lost is done with the
  // shared inputs and says so.
  bool publish(size_t c, int slot, size_t found, const Best& best) {
    Part& part = parts[c];
    const size_t lo = c * kIndexChunk, n = std::min(count, lo + kIndexChunk) - lo;
    part.found[slot] = found;
    if (n > 0) {
      const auto first = static_cast<int64_t>(from != nullptr ? from[lo] : lo);
      const auto last = static_cast<int64_t>(from != nullptr ? from[lo + n - 1] : lo + n - 1);
      for (const Ranked& r : best.heap) {
        if (r.index >= first && r.index <= last) part.best[slot].push_back(r);
      }
    }
    int expected = kNobody;
    if (part.winner.compare_exchange_strong(expected, slot, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
      return true;
    if (slot == kTaker) {
      part.left.store(1, std::memory_order_release);
      part.left.notify_all();
    }
    return false;
  }

  // The published part of chunk c (every chunk is published once backUp has returned).
  size_t found(size_t c) const { return parts[c].found[parts[c].winner.load(std::memory_order_acquire)]; }
  const std::vector<Ranked>& best(size_t c) const {
    return parts[c].best[parts[c].winner.load(std::memory_order_acquire)];
  }
  const uint32_t* list(size_t c) const {
    const int w = parts[c].winner.load(std::memory_order_acquire);
    return w == kTaker ? room + c * kIndexChunk : parts[c].list[kBackup];
  }

  // Whether every helper that lost a chunk to the ranking thread is done with the index, the
  // candidates and the room; settle waits for it.
  bool settled() const {
    for (size_t c : won) {
      if (parts[c].left.load(std::memory_order_acquire) == 0) return false;
    }
    return true;
  }
  void settle() const {
    for (size_t c : won) {
      while (parts[c].left.load(std::memory_order_acquire) == 0)
        parts[c].left.wait(0, std::memory_order_acquire);
    }
  }

  static constexpr int kNobody = -1, kTaker = 0, kBackup = 1;
  // A chunk's two slots: its taker's and the ranking thread's backup.
  struct Part {
    std::atomic<int> winner{kNobody};
    std::atomic<uint32_t> left{0};  // set by a taker that lost, once it no longer reads the inputs
    size_t found[2] = {0, 0};
    std::vector<Ranked> best[2];
    const uint32_t* list[2] = {nullptr, nullptr};  // the backup's matches (the taker's are in room)
  };

  const PathIndex& index;
  const std::u32string chars;
  const IndexQuery q;
  const uint32_t* const from;  // the candidates, or null for the whole index
  uint32_t* const room;        // chunk c's matches from c * kIndexChunk on, or null: not listed
  const size_t count, chunks, limit;
  std::unique_ptr<Part[]> parts;
  std::atomic<size_t> next{0};
  std::vector<size_t> won;  // the chunks the ranking thread's backup published (its own)
};

// Helper threads kept for the process: a new thread per key cost 0.3 ms to start at best and up
// to 11 ms on a loaded machine. Each waits for the next job and takes its chunks; the pool holds
// the job weakly, so a helper that wakes after it ended finds nothing to do.
class RankPool {
 public:
  static RankPool& get() {
    static RankPool pool;  // its threads are stopped and joined when the process ends
    return pool;
  }
  ~RankPool() {
    for (std::jthread& t : threads_) t.request_stop();
    threads_.clear();  // joins: each one wakes at its stop and ends
  }
  // Hands job to the helpers, starting threads until there are `helpers` (fewer when the system
  // refuses more).
  void post(const std::shared_ptr<RankJob>& job, size_t helpers) {
    {
      std::lock_guard lock(mu_);
      job_ = job;
      ++generation_;
      while (threads_.size() < helpers) {
        try {
          threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
        } catch (const std::system_error&) {
          break;
        }
      }
    }
    wake_.notify_all();
  }

 private:
  void loop(std::stop_token stop) {
    uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<RankJob> job;
      {
        std::unique_lock lock(mu_);
        if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
        seen = generation_;
        job = job_.lock();
      }
      if (job) {
        Best best;
        std::vector<int64_t> positions;
        job->work(true, best, positions);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::weak_ptr<RankJob> job_;
  uint64_t generation_ = 0;
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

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

bool PathIndex::append(const PathIndex& more, size_t count) {
  count = std::min(count, more.size());
  if (count == 0) return true;
  const size_t bytes = more.ends_[count - 1];
  if (pathBytes() + bytes > std::numeric_limits<uint32_t>::max()) return false;
  if (bytes_.empty()) bytes_.assign(kPad, '\0');
  const auto base = static_cast<uint32_t>(pathBytes());
  bytes_.append(more.bytes_, kPad, bytes);
  ends_.reserve(ends_.size() + count);
  for (size_t i = 0; i < count; ++i) ends_.push_back(base + more.ends_[i]);
  masks_.insert(masks_.end(), more.masks_.begin(), more.masks_.begin() + static_cast<ptrdiff_t>(count));
  penalties_.insert(penalties_.end(), more.penalties_.begin(),
                    more.penalties_.begin() + static_cast<ptrdiff_t>(count));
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

void SetChunkHook(ChunkHook hook) { chunkHook.store(hook, std::memory_order_release); }

void PathRanker::collect(bool wait) {
  for (auto it = straggling_.begin(); it != straggling_.end();) {
    const auto* job = static_cast<const RankJob*>(it->job.get());
    if (wait) job->settle();
    if (!job->settled()) {
      ++it;
      continue;
    }
    if (rooms_.size() < 2) rooms_.push_back(std::move(it->room));
    for (std::vector<uint32_t>& list : it->lists) {
      list.clear();
      if (spare_.size() < 4) spare_.push_back(std::move(list));
    }
    it = straggling_.erase(it);
  }
}

void PathRanker::settle() { collect(true); }

void PathRanker::reset() {
  settle();
  index_ = nullptr;
  levels_.clear();
  spare_.clear();
  room_ = {};
  rooms_.clear();
  backup_ = {};
  matches_.clear();
  scanned_ = 0;
  matched_ = 0;
}

void PathRanker::dropLevel(std::vector<Level>::iterator at) {
  std::vector<uint32_t> room = std::move(at->survivors);
  // A list that a losing worker may still read stays untouched until it ends.
  for (Straggling& s : straggling_) {
    if (s.from != nullptr && s.from == room.data()) {
      s.lists.push_back(std::move(room));
      levels_.erase(at);
      return;
    }
  }
  room.clear();
  if (room.capacity() > 0 && spare_.size() < 4) spare_.push_back(std::move(room));
  levels_.erase(at);
}

const std::vector<Match>& PathRanker::rank(const PathIndex& index, uint64_t version, std::string_view query,
                                           int limit) {
  std::u32string chars = ranking::normalise(query);
  matches_.clear();
  collect(false);
  if (index_ != &index || version_ != version || size_ != index.size()) {
    settle();  // the lists go: no worker may read them
    levels_.clear();
  }
  index_ = &index;
  version_ = version;
  size_ = index.size();
  scanned_ = 0;
  matched_ = 0;
  if (chars.empty()) {
    size_t n = limit < 1 ? 0 : std::min(index.size(), static_cast<size_t>(limit));
    for (size_t i = 0; i < n; ++i) matches_.push_back(Match{static_cast<int64_t>(i), 0, {}});
    return matches_;
  }
  if (limit < 1) return matches_;

  // The kept rankings whose queries the new one holds in order stay; the top one ranked this very
  // query with this limit: its ranking is the answer.
  while (!levels_.empty() && !subsequence(levels_.back().query, chars)) dropLevel(levels_.end() - 1);
  if (!levels_.empty() && levels_.back().query == chars) {
    Level& top = levels_.back();
    if (top.limit == limit) {
      matches_ = top.matches;
      matched_ = top.listed ? top.survivors.size() : 0;
      return matches_;
    }
  }
  // The new query matches only among the matches of any query it holds: the top listed one has
  // the fewest.
  const Level* source = nullptr;
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (it->listed) {
      source = &*it;
      break;
    }
  }

  IndexQuery q{chars};
  for (char32_t c : chars) {
    q.mask |= PathIndex::charBit(c);
    if (c >= 0x80) q.ascii = false;
  }
  // One letter: its class bit is set exactly in the paths it matches, so the mask narrows the
  // next key as well as a list would, and the ranking may skip the paths that cannot enter the
  // best (the penalty bounds their score) instead of listing every match.
  const bool listed = !(chars.size() == 1 && chars[0] >= 'a' && chars[0] <= 'z');
  const uint32_t* from = source != nullptr ? source->survivors.data() : nullptr;
  const size_t count = source != nullptr ? source->survivors.size() : index.size();
  scanned_ = count;

  // The candidates go in chunks that the workers take in turn: a worker the processor runs late
  // takes fewer, instead of holding up the key with a fixed share. Each chunk lists its matches in
  // its own vector, kept from ranking to ranking: a fresh one would fault its pages in again at
  // every key, and page faults of threads of one process wait for each other. The ranking waits
  // for no helper: on a loaded machine a new thread may start only after every chunk is done, and
  // waiting for it to start and end held the key up by a time slice; a helper descheduled in the
  // middle of a chunk has its chunk ranked again by this thread (RankJob::backUp). A ranking whose
  // losing helpers still run leaves them its room and candidates (Straggling) and takes another
  // room, one that an earlier ranking's helpers have left.
  const size_t chunks = std::max<size_t>(1, (count + kIndexChunk - 1) / kIndexChunk);
  const size_t workers = std::min(chunks, processors());
  if (listed && room_.size() < chunks * kIndexChunk) {
    // A room given back by a ranking whose losing workers have ended, else a new one.
    for (std::vector<uint32_t>& r : rooms_) {
      if (r.capacity() > room_.capacity()) std::swap(r, room_);
    }
    room_.resize(chunks * kIndexChunk);
  }
  // The ranking thread's backups: one chunk's matches for each chunk a helper may hold.
  if (listed && backup_.size() < (workers - 1) * kIndexChunk) backup_.resize((workers - 1) * kIndexChunk);
  auto job = std::make_shared<RankJob>(index, q, from, listed ? room_.data() : nullptr, count, chunks,
                                       static_cast<size_t>(limit));
  if (workers > 1) RankPool::get().post(job, workers - 1);
  {
    Best best;
    std::vector<int64_t> positions;
    job->work(false, best, positions);
    job->backUp(backup_.data(), best, positions);
  }
  backedUp_ = job->won.size();
  if (!job->settled()) {
    // A losing helper still writes its chunk's room and reads the candidates: both stay as they
    // are until it ends, and the next ranking takes another room.
    straggling_.push_back(Straggling{job, std::move(room_), from, {}});
    room_ = {};
    if (!rooms_.empty()) {
      room_ = std::move(rooms_.back());
      rooms_.pop_back();
    }
  }
  const size_t lim = static_cast<size_t>(limit);

  Level level;
  level.query = std::move(chars);
  level.limit = limit;
  level.listed = listed;
  if (listed) {
    if (!spare_.empty()) {
      level.survivors = std::move(spare_.back());
      spare_.pop_back();
    }
    size_t total = 0;
    for (size_t c = 0; c < chunks; ++c) total += job->found(c);
    level.survivors.resize(total);
    uint32_t* to = level.survivors.data();
    for (size_t c = 0; c < chunks; ++c) {
      const size_t found = job->found(c);
      if (found > 0) std::memcpy(to, job->list(c), found * sizeof(uint32_t));
      to += found;
    }
    matched_ = total;
  }
  std::vector<Ranked> all;
  for (size_t c = 0; c < chunks; ++c) all.insert(all.end(), job->best(c).begin(), job->best(c).end());
  std::sort(all.begin(), all.end(), better);
  if (all.size() > lim) all.resize(lim);
  level.matches = ranking::matchesOf(index, all, level.query);
  matches_ = level.matches;
  // The same query with another limit takes the place of its ranking.
  if (!levels_.empty() && levels_.back().query == level.query) dropLevel(levels_.end() - 1);
  levels_.push_back(std::move(level));
  // The kept lists hold at most three times the index's paths: the oldest go first.
  size_t held = 0;
  for (const Level& l : levels_) held += l.survivors.size();
  while (levels_.size() > 1 && held > kKeptPerPath * index.size()) {
    held -= levels_.front().survivors.size();
    dropLevel(levels_.begin());
  }
  return matches_;
}

}  // namespace oskel::workspace
