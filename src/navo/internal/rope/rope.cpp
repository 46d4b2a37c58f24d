// Sections: counting and leaves; tree shape (nodes, build, join, split); editing in
// one leaf; edits and conversions; reading.
#include "navo/internal/rope/rope.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/strings.h"
#include "navo/internal/rope/scan.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#define NAVO_ROPE_SSE2 1
#endif

namespace navo::rope {

namespace {

// ---- Counting and leaves ----

// The summary of a text known to be valid UTF-8.
Summary validSummary(std::string_view s) {
  scan::ByteCounts c = scan::Count(s);
  Summary sum;
  sum.Bytes = int64_t(s.size());
  sum.Runes = sum.Bytes - c.cont;
  sum.Units = sum.Runes + c.wide;
  sum.Lines = c.lines;
  return sum;
}

// The summary of any text by decoding it (undecodable bytes count one rune and one unit each).
Summary decodedSummary(std::string_view s) {
  Summary sum;
  sum.Bytes = int64_t(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    i += size_t(d.size);
    sum.Runes++;
    sum.Units += d.rune > 0xFFFF ? 2 : 1;
  }
  sum.Lines = scan::CountLines(s);
  return sum;
}

struct Scanned {
  Summary sum;
  bool utf8;
};

Scanned scanText(std::string_view s) {
  if (scan::Valid(s)) return {validSummary(s), true};
  return {decodedSummary(s), false};
}

// Whether k is a rune boundary of a valid UTF-8 text.
bool validBoundary(std::string_view t, int64_t k) {
  return k <= 0 || k >= int64_t(t.size()) || !scan::IsCont(t[size_t(k)]);
}

// Nodes come from per-thread free lists (below). An edit makes one leaf and a path of interior nodes and,
// once the old version goes, frees as many; reusing them keeps the allocator out of every keystroke and the
// tree's nodes in memory the processor has just used. The lists are plain data so that a root released after
// the thread's cleanup (a static holder at exit) still finds them; the cleanup marks them closed. A node
// freed on another thread joins that thread's list.
constexpr int64_t kMaxLeaf = kLeafBytes + 3;

int64_t markCount(int64_t len) { return MarkCount(len); }
// A mark's storage: one entry in each of the three arrays.
constexpr size_t kMarkSize = 3 * sizeof(uint16_t);
// Bytes a leaf's marks take before its text: rounded up to whole cache lines, so that the text
// starts on a line (nodes are line-aligned) and a mark's stretch of text fills whole lines, the
// fewest that a search from the mark and the prefetch before it touch.
constexpr size_t marksBytes(int64_t marks) { return (size_t(marks) * kMarkSize + 63) & ~size_t(63); }
constexpr size_t kBlockBytes = sizeof(Node) + marksBytes(MarkCount(kMaxLeaf)) + size_t(kMaxLeaf);

// Free lists by size: interior nodes, leaves of up to half a block, and whole blocks. Leaves of
// less than a quarter block come from the allocator as they are.
constexpr int kPools = 3;
constexpr size_t kPoolBytes[kPools] = {sizeof(Node) + kInteriorExtra,
                                       sizeof(Node) + (kBlockBytes - sizeof(Node)) / 2, kBlockBytes};
constexpr int kPoolMax[kPools] = {256, 32, 32};
constexpr uint8_t kNoPool = 0xFF;
constexpr std::align_val_t kNodeAlign{alignof(Node)};

struct FreeLists {
  void* items[kPools][256];
  int count[kPools];
  bool armed;   // the cleanup is registered
  bool closed;  // the cleanup ran
};
thread_local FreeLists freeLists{};

struct FreeListsCleanup {
  ~FreeListsCleanup() {
    FreeLists& f = freeLists;
    for (int p = 0; p < kPools; p++)
      while (f.count[p] > 0) ::operator delete(f.items[p][--f.count[p]], kNodeAlign);
    f.closed = true;
  }
};

// Slabs: a rope built in bulk (Build, Builder) takes its nodes from 2 MiB blocks, aligned to their
// size so that a node finds its slab from its own address, and asked to be backed by huge pages:
// a 100 MB text then costs some fifty page faults instead of twenty-five thousand. A slab counts
// its live nodes (and the builder while it fills it) and goes to the cache of empty slabs, or
// back to the allocator, with the last of them, on whatever thread that is released.
constexpr uint8_t kSlabPool = 0xFE;
constexpr size_t kSlabBytes = size_t(2) << 20;
constexpr std::align_val_t kSlabAlign{kSlabBytes};

}  // namespace

struct alignas(64) Slab {
  std::atomic<int64_t> live{1};  // the builder's reference, then one per node
  size_t used = sizeof(Slab);
};

namespace {

// The slab the current thread's builder fills, while it cuts leaves or joins them.
thread_local Slab** bulkSlab = nullptr;

// Points bulkSlab at a builder's slab for a scope, whichever way the scope is left.
struct BulkScope {
  explicit BulkScope(Slab** s) { bulkSlab = s; }
  ~BulkScope() { bulkSlab = nullptr; }
  BulkScope(const BulkScope&) = delete;
  BulkScope& operator=(const BulkScope&) = delete;
};

// Emptied slabs kept for the next bulk build, up to kSlabCacheMax of them. A fresh slab costs a
// page fault and the kernel clearing its 2 MiB: building a 64 MiB text spent a quarter of its
// time there, and reopening or reloading a document builds a text of the same size again. The
// kept memory is given back lazily (the kernel may reclaim it under pressure and then hands out
// zeroed pages again), so an idle cache costs memory only while nothing else needs it. 48 slabs
// (96 MiB) hold all of a 64 MiB text's (its leaves and marks take some 34).
constexpr int kSlabCacheMax = 48;

struct SlabCache {
  std::mutex lock;
  void* items[kSlabCacheMax];
  int count = 0;
};

// Never destroyed, so that a slab released during exit still finds it.
SlabCache& slabCache() {
  static SlabCache* cache = new SlabCache();
  return *cache;
}

void* takeCachedSlab() {
  SlabCache& c = slabCache();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.count > 0 ? c.items[--c.count] : nullptr;
}

bool cacheSlab(void* mem) {
  SlabCache& c = slabCache();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.count == kSlabCacheMax) return false;
    c.items[c.count++] = mem;
  }
#if defined(__linux__) && defined(MADV_FREE)
  // Its pages stay mapped for reuse, but the kernel may take them back instead of swapping.
  madvise(mem, kSlabBytes, MADV_FREE);
#endif
  return true;
}

void dropSlab(Slab* s) {
  if (s != nullptr && s->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    s->~Slab();
    if (!cacheSlab(s)) ::operator delete(s, kSlabAlign);
  }
}

void* slabAllocate(Slab*& slab, size_t bytes) {
  bytes = (bytes + 63) & ~size_t(63);
  if (slab == nullptr || slab->used + bytes > kSlabBytes) {
    dropSlab(slab);
    void* mem = takeCachedSlab();
    if (mem == nullptr) {
      mem = ::operator new(kSlabBytes, kSlabAlign);
#if defined(__linux__)
      madvise(mem, kSlabBytes, MADV_HUGEPAGE);
#endif
    }
    slab = new (mem) Slab();
  }
  void* at = reinterpret_cast<char*>(slab) + slab->used;
  slab->used += bytes;
  slab->live.fetch_add(1, std::memory_order_relaxed);
  return at;
}

void release(void* mem, uint8_t pool) {
  if (pool == kSlabPool) {
    dropSlab(reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(mem) & ~uintptr_t(kSlabBytes - 1)));
    return;
  }
  FreeLists& f = freeLists;
  if (pool == kNoPool || f.closed || f.count[pool] == kPoolMax[pool]) {
    ::operator delete(mem, kNodeAlign);
    return;
  }
  if (!f.armed) {
    f.armed = true;
    thread_local FreeListsCleanup cleanup;
    (void)cleanup;
  }
  f.items[pool][f.count[pool]++] = mem;
}

// AddressSanitizer should see every node freed and reused, so its builds use no free lists.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUsePools = false;
#else
constexpr bool kUsePools = true;
#endif

// Stamps: each thread hands out a block of 2^40 values at a time, taken from one shared counter,
// so that no two nodes ever get the same stamp without a shared write per node.
constexpr int kStampBits = 40;
std::atomic<uint64_t> stampBlocks{0};
thread_local uint64_t stampNext = 0;

uint64_t nextStamp() {
  if ((stampNext & ((uint64_t(1) << kStampBits) - 1)) == 0)
    stampNext = (stampBlocks.fetch_add(1, std::memory_order_relaxed) + 1) << kStampBits | 1;
  return stampNext++;
}

// A node with `extra` bytes after it. A roomy one (a leaf an edit in place will grow) takes a
// whole block, which holds the largest leaf; an interior one comes from the interior nodes' list.
Node* allocate(size_t extra, bool roomy = false, bool interior = false) {
  size_t bytes = sizeof(Node) + extra;
  if (kUsePools && bulkSlab != nullptr && bytes <= kSlabBytes - sizeof(Slab)) {
    Node* n = new (slabAllocate(*bulkSlab, bytes)) Node();
    n->stamp = nextStamp();
    n->pool = kSlabPool;
    n->room = uint32_t(extra);
    return n;
  }
  uint8_t pool = kNoPool;
  if (!kUsePools)
    pool = kNoPool;
  else if (interior)
    pool = 0;
  else if (roomy && bytes <= kPoolBytes[2])
    pool = 2;
  else if (bytes > kPoolBytes[2] / 4)
    pool = bytes <= kPoolBytes[1] ? 1 : bytes <= kPoolBytes[2] ? 2 : kNoPool;
  void* mem;
  if (pool == kNoPool) {
    mem = ::operator new(bytes, kNodeAlign);
  } else {
    FreeLists& f = freeLists;
    mem = f.count[pool] > 0 ? f.items[pool][--f.count[pool]] : ::operator new(kPoolBytes[pool], kNodeAlign);
  }
  Node* n = new (mem) Node();
  n->stamp = nextStamp();
  n->pool = pool;
  n->room = uint32_t(pool == kNoPool ? extra : kPoolBytes[pool] - sizeof(Node));
  return n;
}

// Mark j (from 1) of a leaf with `marks` marks whose arrays start at mk, from the byte counts
// before it.
void setMark(uint16_t* mk, int64_t marks, int64_t j, const scan::ByteCounts& c) {
  int64_t runes = j * kMarkBytes - c.cont;
  mk[j - 1] = uint16_t(runes);
  mk[marks + j - 1] = uint16_t(runes + c.wide);
  mk[2 * marks + j - 1] = uint16_t(c.lines);
}

// The first `known` marks of a valid leaf, copied into the arrays of a leaf with `marks` marks.
void copyMarks(uint16_t* mk, int64_t marks, const Node* old, int64_t known) {
  if (known <= 0) return;
  int64_t om = markCount(old->sum.Bytes);
  for (int64_t a = 0; a < 3; a++)
    std::memcpy(mk + a * marks, old->marks + a * om, size_t(known) * sizeof(uint16_t));
}

// The counts before mark i of a valid leaf (i = 0 is the leaf's start).
scan::ByteCounts markAt(const Node* n, int64_t i) {
  LeafMark m = n->mark(i);
  return {i * kMarkBytes - m.runes, m.units - m.runes, m.lines};
}

// Which of a leaf's mark arrays a search reads (kBytes, none: a prefetch for a byte offset).
enum MarkArray : int64_t { kRunes = 0, kUnits = 1, kLines = 2, kBytes = 3 };

// The last mark of a valid leaf whose count in array `a` is at most `limit`; mark 0 (the start)
// always qualifies.
int64_t lastMark(const Node* n, MarkArray a, int64_t limit) {
  int64_t m = markCount(n->sum.Bytes);
  if (m == 0) return 0;
  return scan::CountAtMost(n->marks + a * m, m, limit);
}

// A leaf of the concatenated parts (a private copy). A valid UTF-8 text gets its marks and its
// summary counted here, reusing the marks of `old` up to byte `keep`, where the two texts agree;
// any other text takes `sum` as given.
Root makeLeaf(std::initializer_list<std::string_view> parts, bool utf8, const Summary& sum = {},
              const Node* old = nullptr, int64_t keep = 0) {
  int64_t len = 0;
  for (std::string_view p : parts) len += int64_t(p.size());
  if (len == 0) return nullptr;
  // Marks first, next to the node's counts, then the text.
  int64_t marks = utf8 ? markCount(len) : 0;
  Node* n = allocate(marksBytes(marks) + size_t(len));
  auto* mk = reinterpret_cast<uint16_t*>(n + 1);
  char* buf = reinterpret_cast<char*>(n + 1) + marksBytes(marks);
  size_t at = 0;
  for (std::string_view p : parts) {
    if (!p.empty()) std::memcpy(buf + at, p.data(), p.size());
    at += p.size();
  }
  n->text = std::string_view(buf, at);
  n->height = 1;
  if (!utf8) {
    n->sum = sum;
    return Root::Adopt(n);
  }
  int64_t known = 0;
  scan::ByteCounts acc;
  if (old && old->marks) {
    known = std::min({keep / kMarkBytes, markCount(old->sum.Bytes), marks});
    copyMarks(mk, marks, old, known);
    acc = markAt(old, known);
  }
  for (int64_t pos = known * kMarkBytes; pos < len; pos += kMarkBytes) {
    int64_t e = std::min(pos + kMarkBytes, len);
    scan::ByteCounts c = scan::Count(std::string_view(buf + pos, size_t(e - pos)));
    acc.cont += c.cont;
    acc.wide += c.wide;
    acc.lines += c.lines;
    if (e < len) setMark(mk, marks, e / kMarkBytes, acc);
  }
  n->marks = marks > 0 ? mk : nullptr;
  n->utf8 = true;
  n->sum.Bytes = len;
  n->sum.Runes = len - acc.cont;
  n->sum.Units = n->sum.Runes + acc.wide;
  n->sum.Lines = acc.lines;
  return Root::Adopt(n);
}

Root leaf(std::string_view s) {
  if (s.empty()) return nullptr;
  if (scan::Valid(s)) return makeLeaf({s}, true);
  return makeLeaf({s}, false, decodedSummary(s));
}

// The counts of a valid leaf's bytes before k, from the nearer mark.
scan::ByteCounts countsBefore(const Node* n, int64_t k) {
  std::string_view t = n->text;
  int64_t i = k / kMarkBytes;
  if (k % kMarkBytes > kMarkBytes / 2 && i + 1 <= markCount(n->sum.Bytes)) {
    scan::ByteCounts c = markAt(n, i + 1);
    scan::ByteCounts d = scan::CountWithin(t, size_t(k), size_t((i + 1) * kMarkBytes));
    return {c.cont - d.cont, c.wide - d.wide, c.lines - d.lines};
  }
  scan::ByteCounts c = markAt(n, i);
  scan::ByteCounts d = scan::CountWithin(t, size_t(i * kMarkBytes), size_t(k));
  return {c.cont + d.cont, c.wide + d.wide, c.lines + d.lines};
}

// What an edit of a valid leaf takes out and puts in: the counts of the bytes cut and of those
// put in, and the differences they make to the runes, units and line feeds before any later byte.
struct EditCounts {
  scan::ByteCounts cut, put;
  int64_t delta, dR, dU, dL;
};

EditCounts editCounts(const Node* old, int64_t a, int64_t b, std::string_view s) {
  EditCounts e;
  e.cut = scan::Count(old->text.substr(size_t(a), size_t(b - a)));
  e.put = scan::Count(s);
  int64_t ins = int64_t(s.size());
  e.delta = ins - (b - a);
  e.dR = (ins - e.put.cont) - ((b - a) - e.cut.cont);
  e.dU = e.dR + e.put.wide - e.cut.wide;
  e.dL = e.put.lines - e.cut.lines;
  return e;
}

// The largest shift shiftMarks takes.
constexpr int64_t kShiftMax = 16;

// Marks j..last of an edited leaf past the new text, when the edit shifted them by at most
// kShiftMax bytes: each stands where old byte j * kMarkBytes - delta stood, so it is old mark j
// corrected by the few old bytes between the two places, then by the counts the edit took out and
// put in: a tight loop over the flat arrays that classifies |delta| bytes per mark, rather than
// counting each mark's stretch again. Reads old mark j before writing new mark j, so the two
// leaves may share their marks (an edit in place). Answers the next mark to set.
int64_t shiftMarks(const Node* old, const uint8_t* oldText, int64_t oldMarks, uint16_t* mk, int64_t marks,
                   int64_t j, int64_t last, const EditCounts& e) {
  const uint16_t *oR = old->marks, *oU = oR + oldMarks, *oL = oU + oldMarks;
  uint16_t *nR = mk, *nU = mk + marks, *nL = mk + 2 * marks;
  // The old bytes [j * kMarkBytes + off, + width) lie between the two places; they were before
  // the old mark and are not before the new one (delta > 0), or the other way round.
  int64_t off = e.delta >= 0 ? -e.delta : 0, width = e.delta >= 0 ? e.delta : -e.delta;
  int64_t sign = e.delta >= 0 ? -1 : 1;
  for (; j <= last; j++) {
    const uint8_t* q = oldText + j * kMarkBytes + off;
    int64_t r = 0, u = 0, l = 0;
    for (int64_t k = 0; k < width; k++) {
      int64_t start = (q[k] & 0xC0) != 0x80;
      r += start;
      u += start + (q[k] >= 0xF0);
      l += q[k] == '\n';
    }
    nR[j - 1] = uint16_t(oR[j - 1] + sign * r + e.dR);
    nU[j - 1] = uint16_t(oU[j - 1] + sign * u + e.dU);
    nL[j - 1] = uint16_t(oL[j - 1] + sign * l + e.dL);
  }
  return j;
}

// Sets marks from..to-1 of a valid leaf from its text, going on from the counts acc before mark
// from - 1; acc ends as the counts before the last mark set.
void countMarks(uint16_t* mk, int64_t marks, const char* text, int64_t from, int64_t to,
                scan::ByteCounts& acc) {
  for (int64_t j = from; j < to; j++) {
    scan::ByteCounts c = scan::Count(std::string_view(text + (j - 1) * kMarkBytes, size_t(kMarkBytes)));
    acc.cont += c.cont;
    acc.wide += c.wide;
    acc.lines += c.lines;
    setMark(mk, marks, j, acc);
  }
}

// The counts of a valid leaf after an edit described by e.
void setEditedSum(Node* n, const Summary& old, int64_t len, const EditCounts& e) {
  int64_t cont = (old.Bytes - old.Runes) - e.cut.cont + e.put.cont;
  int64_t wide = (old.Units - old.Runes) - e.cut.wide + e.put.wide;
  n->sum.Bytes = len;
  n->sum.Runes = len - cont;
  n->sum.Units = n->sum.Runes + wide;
  n->sum.Lines = old.Lines - e.cut.lines + e.put.lines;
}

// A valid leaf with bytes [a, b) replaced by valid text s, cut at rune boundaries. Its marks and
// counts come from the old leaf's: a mark past the new text stands where an old byte stood, so it
// takes the counts before that byte (the nearer old mark and the bytes between), less the bytes
// taken out, plus those put in. Only the bytes of s and between marks are counted, never the
// rest of the leaf. A roomy leaf takes a whole block, to be edited in place later.
Root editedLeaf(const Node* old, int64_t a, int64_t b, std::string_view s, bool roomy = false) {
  std::string_view t = old->text;
  int64_t m = old->sum.Bytes, ins = int64_t(s.size());
  int64_t len = a + ins + (m - b);
  if (len == 0) return nullptr;
  int64_t marks = markCount(len);
  Node* n = allocate(marksBytes(marks) + size_t(len), roomy);
  auto* mk = reinterpret_cast<uint16_t*>(n + 1);
  char* buf = reinterpret_cast<char*>(n + 1) + marksBytes(marks);
  if (a > 0) std::memcpy(buf, t.data(), size_t(a));
  if (ins > 0) std::memcpy(buf + a, s.data(), size_t(ins));
  if (m > b) std::memcpy(buf + a + ins, t.data() + b, size_t(m - b));
  n->text = std::string_view(buf, size_t(len));
  n->height = 1;

  EditCounts e = editCounts(old, a, b, s);
  int64_t oldMarks = markCount(m);
  // Marks at or before the edit are the old ones.
  int64_t known = std::min({a / kMarkBytes, markCount(m), marks});
  copyMarks(mk, marks, old, known);
  scan::ByteCounts acc = markAt(old, known);
  // Marks that fall inside the new text or before its end: counted from the previous mark.
  int64_t j = known + 1;
  while (j <= marks && j * kMarkBytes < a + ins) j++;
  countMarks(mk, marks, buf, known + 1, j, acc);
  if (e.delta >= -kShiftMax && e.delta <= kShiftMax)
    j = shiftMarks(old, reinterpret_cast<const uint8_t*>(t.data()), oldMarks, mk, marks, j,
                   std::min(marks, oldMarks), e);
  // Any others (a larger shift, or marks past the old leaf's last): from the old leaf's nearer
  // mark to the old place.
  for (; j <= marks; j++) {
    scan::ByteCounts c = countsBefore(old, j * kMarkBytes - e.delta);
    acc = {c.cont - e.cut.cont + e.put.cont, c.wide - e.cut.wide + e.put.wide,
           c.lines - e.cut.lines + e.put.lines};
    setMark(mk, marks, j, acc);
  }
  n->marks = marks > 0 ? mk : nullptr;
  n->utf8 = true;
  setEditedSum(n, old->sum, len, e);
  return Root::Adopt(n);
}

// ---- Tree shape ----

Root* kidsOf(Node* n) { return reinterpret_cast<Root*>(n + 1); }
int64_t* startsOf(Node* n, int a) { return const_cast<int64_t*>(n->starts(a)); }

// An interior node over the subtrees kids[0, n) (1 <= n <= kFanout, all of one height), taking
// them.
Root makeNode(Root* kids, int n) {
  Node* p = allocate(kInteriorExtra, false, true);
  Root* k = kidsOf(p);
  int64_t *sR = startsOf(p, kRuneStarts), *sU = startsOf(p, kUnitStarts), *sL = startsOf(p, kLineStarts),
          *sB = startsOf(p, kByteStarts);
  Summary acc;
  sR[0] = sU[0] = sL[0] = sB[0] = 0;
  for (int i = 0; i < kFanout; i++) {
    if (i < n) {
      new (k + i) Root(std::move(kids[i]));
      acc.add(k[i]->sum);
      sR[i + 1] = acc.Runes;
      sU[i + 1] = acc.Units;
      sL[i + 1] = acc.Lines;
      sB[i + 1] = acc.Bytes;
    } else {
      new (k + i) Root();
      sR[i + 1] = sU[i + 1] = sL[i + 1] = sB[i + 1] = INT64_MAX;
    }
  }
  p->count = n;
  p->height = k[0]->height + 1;
  p->sum = acc;
  return Root::Adopt(p);
}

// What an edit changed of a text's counts: after less before.
Summary change(const Summary& before, const Summary& after) {
  return {after.Bytes - before.Bytes, after.Runes - before.Runes, after.Units - before.Units,
          after.Lines - before.Lines};
}

// Moves the counts before the children of interior node p after child i by d, the change of
// child i.
void moveStarts(Node* p, int i, const Summary& d) {
  int64_t *sR = startsOf(p, kRuneStarts), *sU = startsOf(p, kUnitStarts), *sL = startsOf(p, kLineStarts),
          *sB = startsOf(p, kByteStarts);
  for (int j = i + 1; j <= p->count; j++) {
    sR[j] += d.Runes;
    sU[j] += d.Units;
    sL[j] += d.Lines;
    sB[j] += d.Bytes;
  }
}

// A copy of interior node p with child i replaced by `kid` (of the same height), as a copying
// edit makes each node of its path: the children and their counts copied in one block and the
// counts after child i moved by the child's change, so nothing of the siblings is read.
//
// Handing over references. The copy shares every other child with p, and would take a reference
// to each (an atomic add on a line of every sibling), which p's end would give back: a third of a
// copying edit's time went to those locked adds and subtracts. Instead the copy takes over p's
// references, unless another copy already has them (p has an heir) or p's predecessor still
// relies on them (p is lent): p then keeps only its reference to its old child i and one to the
// copy, its heir, which holds those of the children the two share. Both versions stay whole and
// readable, and when the old one goes, as it mostly does soon after the edit, each of its nodes
// gives back two references instead of a dozen. A lent node is copied taking references as
// before, so that a version kept alive pins at most the nodes of the one edit made from it.
Root copyNode(const Node* p, int i, Root kid) {
  Node* q = allocate(kInteriorExtra, false, true);
  std::memcpy(static_cast<void*>(q + 1), p + 1, kInteriorExtra);  // raw pointers, no references yet
  Summary d = change(p->kid(i)->sum, kid->sum);
  new (kidsOf(q) + i) Root(std::move(kid));
  q->count = p->count;
  moveStarts(q, i, d);
  q->height = p->height;
  q->sum = p->sum;
  q->sum.add(d);
  // Counted and marked before the exchange publishes the copy to p's last holder.
  q->refs.store(2, std::memory_order_relaxed);
  q->lent.store(true, std::memory_order_relaxed);
  uintptr_t none = 0;
  if (!p->lent.load(std::memory_order_acquire) &&
      p->heir.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(q) | uintptr_t(i),
                                      std::memory_order_acq_rel, std::memory_order_relaxed))
    return Root::Take(q);
  q->refs.store(1, std::memory_order_relaxed);
  q->lent.store(false, std::memory_order_relaxed);
  const Node* const* kids = reinterpret_cast<const Node* const*>(q + 1);
  for (int j = 0; j < p->count; j++)
    if (j != i) kids[j]->refs.fetch_add(1, std::memory_order_relaxed);
  return Root::Take(q);
}

// A tree over a run of subtrees of one height (taking them), one level above them or more: one
// node when they fit, otherwise nodes of near-equal size under a tree of their own.
Root nodeOver(std::vector<Root> kids) {
  while (kids.size() > size_t(kFanout)) {
    size_t groups = (kids.size() + kFanout - 1) / kFanout;
    std::vector<Root> up;
    up.reserve(groups);
    for (size_t g = 0, at = 0; g < groups; g++) {
      size_t end = kids.size() * (g + 1) / groups;
      up.push_back(makeNode(kids.data() + at, int(end - at)));
      at = end;
    }
    kids = std::move(up);
  }
  return makeNode(kids.data(), int(kids.size()));
}

// The same for a root: none for no subtrees, the subtree itself for one.
Root fromKids(std::vector<Root> kids) {
  if (kids.empty()) return nullptr;
  if (kids.size() == 1) return std::move(kids[0]);
  return nodeOver(std::move(kids));
}

// A root is never an interior node of one child: such a chain stands for its child.
Root collapse(Root r) {
  while (r && !r->leaf() && r->count == 1) r = r->kids()[0];
  return r;
}

// Children [lo, hi) of an interior node as a subtree of the node's height, or the one child
// itself, or none.
Root kidRange(const Node* n, int lo, int hi) {
  if (hi <= lo) return nullptr;
  if (hi - lo == 1) return n->kids()[lo];
  Root kids[kFanout];
  for (int i = lo; i < hi; i++) kids[i - lo] = n->kids()[i];
  return makeNode(kids, hi - lo);
}

// Appends to kids (subtrees of height h) a subtree of height h, or the children of one of height
// h + 1.
void appendSpread(std::vector<Root>& kids, Root t, int32_t h) {
  if (t->height == h) {
    kids.push_back(std::move(t));
    return;
  }
  for (int i = 0; i < t->count; i++) kids.push_back(t->kids()[i]);
}

Root mergeLeaves(const Node* a, const Node* b);

// Two non-empty trees joined, of the taller one's height or one more (never collapsed, so that
// a caller one level up can take its children). The subtrees along the seam are joined in turn,
// so two small leaves that meet there become one.
Root join(Root a, Root b) {
  int32_t ha = a->height, hb = b->height;
  if (ha == 1 && hb == 1) {
    if (a->sum.Bytes + b->sum.Bytes <= kLeafBytes) return mergeLeaves(a.get(), b.get());
    Root two[2] = {std::move(a), std::move(b)};
    return makeNode(two, 2);
  }
  std::vector<Root> kids;
  kids.reserve(2 * kFanout);
  if (ha > hb) {
    const Node* n = a.get();
    for (int i = 0; i + 1 < n->count; i++) kids.push_back(n->kids()[i]);
    appendSpread(kids, join(n->kids()[n->count - 1], std::move(b)), ha - 1);
  } else if (hb > ha) {
    const Node* n = b.get();
    appendSpread(kids, join(std::move(a), n->kids()[0]), hb - 1);
    for (int i = 1; i < n->count; i++) kids.push_back(n->kids()[i]);
  } else {
    const Node *m = a.get(), *n = b.get();
    for (int i = 0; i + 1 < m->count; i++) kids.push_back(m->kids()[i]);
    appendSpread(kids, join(m->kids()[m->count - 1], n->kids()[0]), ha - 1);
    for (int i = 1; i < n->count; i++) kids.push_back(n->kids()[i]);
  }
  return nodeOver(std::move(kids));
}

// Two leaves joined into one. Two valid UTF-8 texts make a valid one (a valid text ends with a
// complete rune and starts with a rune's first byte), which keeps the first leaf's marks.
Root mergeLeaves(const Node* a, const Node* b) {
  if (a->utf8 && b->utf8) return makeLeaf({a->text, b->text}, true, {}, a, a->sum.Bytes);
  std::string s;
  s.reserve(size_t(a->sum.Bytes + b->sum.Bytes));
  s += a->text;
  s += b->text;
  return leaf(s);
}

// A leaf cut in two. Cut at a rune boundary, a valid text gives two valid ones.
std::pair<Root, Root> splitLeaf(const Node* n, int64_t k) {
  std::string_view t = n->text;
  std::string_view a = t.substr(0, size_t(k)), b = t.substr(size_t(k));
  if (n->utf8 && validBoundary(t, k)) return {makeLeaf({a}, true, {}, n, k), makeLeaf({b}, true)};
  return {leaf(a), leaf(b)};
}

// The child of an interior node that holds position x of start array a: the count of its
// children that end at or before x, clamped to the last child (x at the node's total end).
//
// With SSE2 (which has no 64-bit compare) two entries at a time: x - s is negative exactly where
// s > x (x lies in [-1, the node's total] and the entries in [0, that total] or are INT64_MAX, so
// no difference overflows), and the sign bits of the pair form two bits of a mask. The entries
// grow with the index, so the entries above x are the mask's high bits and its trailing zeros
// count those at or below x.
inline int kidAt(const Node* n, int a, int64_t x) {
  const int64_t* s = n->starts(a) + 1;
#if NAVO_ROPE_SSE2
  static_assert(kFanout % 2 == 0 && kFanout < 32);
  const __m128i xv = _mm_set1_epi64x(x);
  unsigned above = 1u << kFanout;
  for (int j = 0; j < kFanout; j += 2) {
    __m128i d = _mm_sub_epi64(xv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)));
    above |= unsigned(_mm_movemask_pd(_mm_castsi128_pd(d))) << j;
  }
  int i = __builtin_ctz(above);
#else
  int i = 0;
  for (int j = 0; j < kFanout; j++) i += s[j] <= x;
#endif
  return i - (i == n->count);
}

// ---- Editing in one leaf ----

// Deeper than any tree that fits in memory.
constexpr int kMaxDepth = 96;

// The nodes from the root down to one leaf, and the child each step took.
struct Path {
  const Node* nodes[kMaxDepth];
  int index[kMaxDepth];
  int depth = 0;
  bool complete = true;  // false when the tree was deeper than the path can hold
  const Node* leaf = nullptr;
  int64_t base = 0;  // bytes before the leaf
};

// Starts loading the children of a node that a copying edit will share but child i: their
// reference counts, to be written. Not for a node whose copy will likely take over its references
// (copyNode), which touches no sibling: the fetches would only compete with those of the leaf.
void prefetchSiblings(const Node* n, int i) {
  if (n->heir.load(std::memory_order_relaxed) == 0 && !n->lent.load(std::memory_order_relaxed)) return;
  for (int j = 0; j < n->count; j++)
    if (j != i) __builtin_prefetch(&n->kid(j)->refs, 1);
}

// Leaf prefetch from the parent's counts. A search in a leaf that is not in cache waits for three
// misses in a row: the leaf's counts, then one of its mark arrays, then the stretch of text after
// the mark it picks. The parent already holds what locates all three: the child's length (its
// marks lie right after the node, its text right after the marks) and its count in the searched
// unit, from which interpolation says near which byte the position falls. So the descent asks for
// the three at once from the parent of the leaves (every leaf lies at the same depth). A wrong
// guess (text of uneven density, a leaf without marks) costs a few prefetches and nothing else.
// `at` is the position within the child in the unit of mark array `a`, `count` the child's total
// in it; a byte search passes its offset for both. A lookup reads only the node's first line; an
// edit (`edit`) also the second, with the reference count and the room.
inline void prefetchLeaf(const Node* c, int64_t bytes, int64_t count, int64_t at, MarkArray a,
                         bool edit = false) {
  const char* node = reinterpret_cast<const char*>(c);
  __builtin_prefetch(node);
  if (edit) __builtin_prefetch(node + 64);
  int64_t m = MarkCount(bytes);
  const char* marks = reinterpret_cast<const char*>(c + 1);
  const char* text = marks + marksBytes(m);
  int64_t est = count > 0 ? std::min(bytes - 1, at * bytes / count) : 0;
  if (m > 0) {
    if (a == kBytes) {
      // countsBefore reads the mark before the offset or the one after it, in all three arrays.
      int64_t i = std::min(est / kMarkBytes, m - 1);
      for (int64_t k = 0; k < 3; k++) __builtin_prefetch(marks + (k * m + i) * 2);
    } else {
      // The search counts in array a; the counts before the place found then come from one entry
      // of each array (a conversion to another unit): all three, a few lines in all.
      for (int64_t off = 0; off < 3 * m * 2; off += 64) __builtin_prefetch(marks + off);
      __builtin_prefetch(marks + 3 * m * 2 - 1);
    }
  }
  // The text from the mark before the guess (one line earlier for a guess a little high) to a line
  // past it, in whole lines (the text starts on one).
  int64_t from = std::max<int64_t>(0, (est / kMarkBytes) * kMarkBytes - 64), to = std::min(bytes, est + 64);
  for (int64_t off = from; off < to; off += 64) __builtin_prefetch(text + off);
}

// One step down a descent: child i of n, with the position x (in start array a) made relative to
// it. From the parent of the leaves, the leaf's marks and text around x are asked for early (and
// for an edit, the rest of its node).
inline const Node* stepTo(const Node* n, int i, int a, int64_t& x, bool edit = false) {
  const int64_t* s = n->starts(a);
  x -= s[i];
  const Node* c = n->kid(i);
  if (n->height == 2) {
    const int64_t* b = n->starts(kByteStarts);
    prefetchLeaf(c, b[i + 1] - b[i], a == kByteStarts ? b[i + 1] - b[i] : s[i + 1] - s[i], x, MarkArray(a),
                 edit);
  }
  return c;
}

// The path to the leaf holding bytes [start, end), preferring the left leaf when the range touches
// the boundary between two; false when the range spans leaves or the tree is too deep.
bool bytePath(const Root& root, int64_t start, int64_t end, Path* path) {
  const Node* n = root.get();
  while (!n->leaf()) {
    if (path->depth == kMaxDepth) return false;
    const int64_t* s = n->starts(kByteStarts);
    // The first child that ends at or after `end`.
    int i = kidAt(n, kByteStarts, end - path->base - 1);
    if (start - path->base < s[i]) return false;
    prefetchSiblings(n, i);
    path->nodes[path->depth] = n;
    path->index[path->depth++] = i;
    path->base += s[i];
    n = n->kid(i);
  }
  path->leaf = n;
  return true;
}

// Replaces the leaf's bytes [a, b) by s (at most a leaf's worth), copying only that leaf and the
// path above it: the edited leaf, cut in two halves if it grew past the leaf size, takes the old
// leaf's place, and a node given more children than kFanout is cut in two, and so on up. A leaf
// that shrank below a quarter of the leaf size merges with a neighbouring leaf.
Root editLeaf(const Path& path, int64_t a, int64_t b, std::string_view s) {
  const Node* n = path.leaf;
  int depth = path.depth;
  std::string_view t = n->text;
  int64_t m = n->sum.Bytes;
  std::string_view head = t.substr(0, size_t(a)), tail = t.substr(size_t(b));
  int64_t len = a + int64_t(s.size()) + (m - b);

  // The text stays valid UTF-8 when a valid text is cut at rune boundaries and valid text put in.
  bool utf8 = n->utf8 && validBoundary(t, a) && validBoundary(t, b) && scan::Valid(s);
  std::string joined;  // the new text, when it has to be scanned or cut
  auto join = [&] {
    joined.reserve(size_t(len));
    joined.append(head).append(s).append(tail);
    return std::string_view(joined);
  };

  // What replaces children [lo, hi) of the node one level up: none, one or two subtrees.
  Root rep[2];
  int reps = 0;
  int lo = depth > 0 ? path.index[depth - 1] : 0, hi = lo + 1;
  if (len <= kLeafBytes || len <= m) {
    rep[0] = utf8 ? editedLeaf(n, a, b, s) : leaf(join());
    reps = rep[0] ? 1 : 0;
    // A small leaf next to a leaf that it fits with becomes one leaf with it.
    if (reps == 1 && depth > 0 && len < kLeafBytes / 4) {
      const Node* parent = path.nodes[depth - 1];
      if (lo > 0 && parent->kid(lo - 1)->sum.Bytes + len <= kLeafBytes) {
        rep[0] = mergeLeaves(parent->kid(lo - 1), rep[0].get());
        lo--;
      } else if (hi < parent->count && parent->kid(hi)->sum.Bytes + len <= kLeafBytes) {
        rep[0] = mergeLeaves(rep[0].get(), parent->kid(hi));
        hi++;
      }
    }
  } else {
    // Two leaves cut near the middle at a rune boundary.
    std::string_view all = join();
    size_t cut = scan::BoundaryAtOrAfter(all, size_t(len / 2));
    std::string_view p = all.substr(0, cut), q = all.substr(cut);
    if (utf8) {
      rep[0] = makeLeaf({p}, true, {}, n, std::min(a, int64_t(cut)));
      rep[1] = makeLeaf({q}, true);
    } else {
      rep[0] = leaf(p);
      rep[1] = leaf(q);
    }
    reps = 2;
  }

  for (int d = depth - 1; d >= 0; d--) {
    const Node* p = path.nodes[d];
    if (d < depth - 1) lo = path.index[d], hi = lo + 1;
    if (reps == 1 && hi == lo + 1) {
      rep[0] = copyNode(p, lo, std::move(rep[0]));
      continue;
    }
    Root kids[kFanout + 1];
    int k = 0;
    for (int i = 0; i < lo; i++) kids[k++] = p->kids()[i];
    for (int i = 0; i < reps; i++) kids[k++] = std::move(rep[i]);
    for (int i = hi; i < p->count; i++) kids[k++] = p->kids()[i];
    if (k == 0) {
      reps = 0;
    } else if (k <= kFanout) {
      rep[0] = makeNode(kids, k);
      reps = 1;
    } else {
      rep[0] = makeNode(kids, k / 2);
      rep[1] = makeNode(kids + k / 2, k - k / 2);
      reps = 2;
    }
  }
  if (reps == 0) return nullptr;
  if (reps == 1) return collapse(std::move(rep[0]));
  return makeNode(rep, 2);
}

// ---- Editing in place ----

// Whether the reference the caller holds (or reaches n through) is n's only one. The acquire
// load orders what follows after every earlier drop of a reference by another holder.
bool sole(const Node* n) { return n->refs.load(std::memory_order_acquire) == 1; }

// Replaces bytes [a, b) of the leaf at the end of `path` by s in place, when the caller's
// reference to the root is the only way to every node of the path (each has one reference, so no
// other version, on any thread, can reach them), and brings the counts on the path up to date.
// The tree keeps its shape. A small edit whose leaf keeps its mark count and fits its room moves
// the leaf's tail where it lies; any other takes a fresh roomy leaf under the same parent. False,
// changing nothing, when the edit needs the general path: a node of the path is shared, the text
// is not or would not stay valid UTF-8, or the leaf would outgrow the leaf size or shrink enough
// to merge with a neighbour.
bool editInPlace(Root& root, const Path& path, int64_t a, int64_t b, std::string_view s) {
  if (!path.complete) return false;
  // (A node whose references an heir has taken holds all but one of its children through it.)
  for (int i = 0; i < path.depth; i++)
    if (!sole(path.nodes[i]) || path.nodes[i]->heir.load(std::memory_order_relaxed) != 0) return false;
  const Node* old = path.leaf;
  if (!sole(old) || !old->utf8) return false;
  std::string_view t = old->text;
  int64_t m = old->sum.Bytes, ins = int64_t(s.size());
  int64_t len = a + ins + (m - b);
  if (len == 0 || (len > kLeafBytes && len > m) || (path.depth > 0 && len < kLeafBytes / 4)) return false;
  if (!validBoundary(t, a) || !validBoundary(t, b) || !scan::Valid(s)) return false;

  const Summary before = old->sum;
  Summary after;
  int64_t marks = markCount(len), delta = ins - (b - a);
  auto* n = const_cast<Node*>(old);
  if (marks == markCount(m) && int64_t(marksBytes(marks)) + len <= int64_t(n->room) && delta >= -kShiftMax &&
      delta <= kShiftMax) {
    EditCounts e = editCounts(old, a, b, s);
    auto* mk = const_cast<uint16_t*>(old->marks);
    char* buf = const_cast<char*>(t.data());
    int64_t known = std::min(a / kMarkBytes, marks);
    int64_t j = known + 1;
    while (j <= marks && j * kMarkBytes < a + ins) j++;
    // The marks past the new text first: they read the old bytes, before the tail moves.
    if (marks > 0) shiftMarks(old, reinterpret_cast<const uint8_t*>(buf), marks, mk, marks, j, marks, e);
    if (m > b && delta != 0) std::memmove(buf + a + ins, buf + b, size_t(m - b));
    if (ins > 0) std::memcpy(buf + a, s.data(), size_t(ins));
    scan::ByteCounts acc = markAt(old, known);
    countMarks(mk, marks, buf, known + 1, j, acc);
    n->text = std::string_view(buf, size_t(len));
    setEditedSum(n, before, len, e);
    n->stamp = nextStamp();
    after = n->sum;
  } else {
    Root fresh = editedLeaf(old, a, b, s, true);
    after = fresh->sum;
    if (path.depth == 0)
      root = std::move(fresh);
    else
      kidsOf(const_cast<Node*>(path.nodes[path.depth - 1]))[path.index[path.depth - 1]] = std::move(fresh);
  }
  Summary d = change(before, after);
  for (int i = path.depth - 1; i >= 0; i--) {
    auto* p = const_cast<Node*>(path.nodes[i]);
    p->stamp = nextStamp();
    p->sum.add(d);
    moveStarts(p, path.index[i], d);
  }
  return true;
}

// Where rune r of a leaf starts (the leaf's length for r at or past its rune count).
int64_t leafByteOfRune(const Node* n, int64_t r) {
  std::string_view t = n->text;
  if (n->sum.Bytes == n->sum.Runes) return std::min<int64_t>(r, int64_t(t.size()));
  if (n->utf8) {
    int64_t i = lastMark(n, kRunes, r);
    int64_t pos = i * kMarkBytes, before = n->mark(i).runes;
    return pos + int64_t(scan::ValidByteOfRune(t.substr(size_t(pos)), r - before));
  }
  for (size_t i = 0; i < t.size();) {
    if (r == 0) return int64_t(i);
    r--;
    unsigned char b = static_cast<unsigned char>(t[i]);
    i += b < 0x80 ? 1 : size_t(base::DecodeRune(t, i).size);
  }
  return int64_t(t.size());
}

struct RuneSpot {
  const Node* leaf = nullptr;
  int64_t base = 0;   // bytes before the leaf
  int64_t rune = 0;   // the rune's index within the leaf
  int64_t local = 0;  // the rune's byte offset within the leaf
  int64_t rest = 0;   // runes of the leaf from the rune on
};

// ---- The lookup hint ----

struct Hint {
  const Node* root = nullptr;
  uint64_t stamp = 0;
  const Node* leaf = nullptr;
  Summary before;  // the counts before the leaf
};
thread_local Hint lastLeaf;

inline int64_t countOf(const Summary& s, int a) {
  switch (a) {
    case kRuneStarts:
      return s.Runes;
    case kUnitStarts:
      return s.Units;
    case kLineStarts:
      return s.Lines;
    default:
      return s.Bytes;
  }
}

// Whether a descent asks for the leaf's marks and text early: always, never, or only for a leaf
// whose runes and UTF-16 units differ (a unit search in any other leaf answers from its counts).
enum class Fetch { kAlways, kNever, kWideLeaves };

// The leaf holding position x of start array a (x as kidAt takes it, counted from the text's
// start) and, added to `before`, the counts before the leaf: from the thread's hint when it holds
// the same root version and its leaf holds x, otherwise by a descent whose end becomes the hint.
// The caller's reference keeps the root, and so the hinted leaf, alive and unchanged.
template <Fetch kFetch = Fetch::kAlways>
const Node* leafAt(const Root& root, int a, int64_t x, Summary& before) {
  const Node* n = root.get();
  Hint& h = lastLeaf;
  if (h.root == n && h.stamp == n->stamp) {
    int64_t start = countOf(h.before, a);
    if (x >= start && x - start < countOf(h.leaf->sum, a)) {
      before.add(h.before);
      return h.leaf;
    }
  }
  Summary acc;
  while (!n->leaf()) {
    int i = kidAt(n, a, x);
    acc.add(n->before(i));
    if constexpr (kFetch == Fetch::kAlways) {
      n = stepTo(n, i, a, x);
    } else {
      const int64_t* s = n->starts(a);
      x -= s[i];
      const Node* c = n->kid(i);
      if (kFetch == Fetch::kWideLeaves && n->height == 2) {
        const int64_t *sU = n->starts(kUnitStarts), *sR = n->starts(kRuneStarts),
                      *sB = n->starts(kByteStarts);
        if (sU[i + 1] - sU[i] != sR[i + 1] - sR[i])
          prefetchLeaf(c, sB[i + 1] - sB[i], sU[i + 1] - sU[i], x, kUnits);
      }
      n = c;
    }
  }
  h = {root.get(), root->stamp, n, acc};
  before.add(acc);
  return n;
}

// The bytes at the head of a leaf that a copying edit asks for early (findRune).
constexpr size_t kCopyPrefetchBytes = 1024;

// The leaf holding rune r (clamped) and the rune's place in it; a rune on the boundary between
// two subtrees is found at the start of the right one. Records the way down in `path` if given,
// for an edit that will likely be made in place when inPlace is set (then it reads no sibling and
// moves only the leaf's text after the edit).
RuneSpot findRune(const Root& root, int64_t r, Path* path, bool inPlace = false) {
  RuneSpot at;
  if (!root) return at;
  r = std::clamp<int64_t>(r, 0, root->sum.Runes);
  const Node* n = root.get();
  if (!path) {
    Summary before;
    n = leafAt(root, kRuneStarts, r, before);
    at.base = before.Bytes;
    r -= before.Runes;
  }
  while (!n->leaf()) {
    int i = kidAt(n, kRuneStarts, r);
    if (path) {
      // A copying edit will take a reference to every other child: start loading them now,
      // alongside the descent, rather than one miss after another on the way back up.
      if (!inPlace) prefetchSiblings(n, i);
      if (path->depth < kMaxDepth) {
        path->nodes[path->depth] = n;
        path->index[path->depth++] = i;
      } else {
        path->complete = false;
      }
    }
    at.base += n->starts(kByteStarts)[i];
    n = stepTo(n, i, kRuneStarts, r, true);
  }
  if (path) {
    path->leaf = n;
    path->base = at.base;
    // In place the edit moves the text after the rune: ask for all of that into the second-level
    // cache now, so that its lines arrive during the search below rather than as the move reaches
    // them (the hardware's stream prefetch starts over at every page of the leaf); the rune's byte
    // is guessed from the leaf's counts, a line early. A copy reads the whole leaf front to back:
    // ask for its head only, from which the hardware's stream prefetch follows the copy. Asking
    // for all of it (128 lines of an 8 KiB leaf) held the descent up on full miss buffers: copying
    // deletes measured some 8 % slower, inserts (4 KiB leaves) the same.
    const char* text = n->text.data();
    size_t from = 0, to = std::min(n->text.size(), kCopyPrefetchBytes);
    if (inPlace) {
      to = n->text.size();
      if (n->sum.Runes > 0)
        from = size_t(std::max<int64_t>(0, r * n->sum.Bytes / n->sum.Runes - 64)) & ~size_t(63);
    }
    for (size_t off = from; off < to; off += 64) __builtin_prefetch(text + off, 0, 2);
  }
  at.leaf = n;
  at.rune = r;
  at.local = leafByteOfRune(n, r);
  at.rest = n->sum.Runes - r;
  return at;
}

// The counts of a leaf's first k bytes (0 <= k <= its length).
Summary leafPrefix(const Node* n, int64_t k) {
  std::string_view t = n->text;
  if (k >= int64_t(t.size())) return n->sum;  // (countsBefore has no mark past the last byte)
  if (!n->utf8) return decodedSummary(t.substr(0, size_t(k)));
  // In valid text a cut inside a rune leaves its leading bytes undecodable, one rune each.
  int64_t j = k;
  while (j > 0 && scan::IsCont(t[size_t(j)])) j--;
  scan::ByteCounts c = countsBefore(n, j);
  Summary head;
  head.Bytes = k;
  head.Runes = j - c.cont + (k - j);
  head.Units = head.Runes + c.wide;
  head.Lines = c.lines;
  return head;
}

// Where, in a leaf, the byte after its line-th line feed lies (1 <= line <= its line feeds).
int64_t leafLineStart(const Node* n, int64_t line) {
  int64_t pos = 0;
  if (n->marks) {
    // The last mark with fewer line feeds before it than asked for.
    int64_t i = lastMark(n, kLines, line - 1);
    pos = i * kMarkBytes;
    line -= n->mark(i).lines;
  }
  return pos + int64_t(scan::AfterLineFeed(n->text.substr(size_t(pos)), line));
}

// The counts of a leaf's text before a place found from mark i (from = i * kMarkBytes) no
// further than the next mark, at a rune boundary of a valid leaf: the mark's and those of the
// bytes between, which the search has just read.
Summary countsFromMark(const Node* n, int64_t i, int64_t pos) {
  LeafMark m = n->mark(i);
  int64_t from = i * kMarkBytes;
  scan::ByteCounts c = scan::CountWithin(n->text, size_t(from), size_t(pos));
  int64_t runes = m.runes + (pos - from) - c.cont;
  return {pos, runes, m.units + (runes - m.runes) + c.wide, m.lines + c.lines};
}

// The counts of a leaf's text before the start of its line `line` (1 <= line <= its line feeds):
// leafPrefix(n, leafLineStart(n, line)) counting on from the mark the line search started at.
Summary leafPrefixOfLine(const Node* n, int64_t line) {
  if (!n->utf8) return leafPrefix(n, leafLineStart(n, line));
  int64_t i = n->marks ? lastMark(n, kLines, line - 1) : 0, from = i * kMarkBytes;
  int64_t pos = from + int64_t(scan::AfterLineFeed(n->text.substr(size_t(from)), line - n->mark(i).lines));
  return countsFromMark(n, i, pos);
}

// The counts of a leaf's text before its rune r (0 <= r <= its runes): leafPrefix(n,
// leafByteOfRune(n, r)) in the same way.
Summary leafPrefixOfRune(const Node* n, int64_t r) {
  if (!n->utf8 || n->sum.Bytes == n->sum.Runes) return leafPrefix(n, leafByteOfRune(n, r));
  int64_t i = n->marks ? lastMark(n, kRunes, r) : 0, from = i * kMarkBytes;
  int64_t pos = from + int64_t(scan::ValidByteOfRune(n->text.substr(size_t(from)), r - n->mark(i).runes));
  return countsFromMark(n, i, pos);
}

// The leaf holding the line-th line feed (1 <= line <= the root's line feeds); line becomes its
// index within the leaf and `before` gets the counts of the text before the leaf.
const Node* findLine(const Root& root, int64_t& line, Summary& before) {
  const Node* n = leafAt(root, kLineStarts, line - 1, before);
  line -= before.Lines;
  return n;
}
}  // namespace

void Destroy(const Node* n) noexcept {
  Node* m = const_cast<Node*>(n);
  if (!m->leaf()) {
    Root* kids = kidsOf(m);
    uintptr_t heir = m->heir.load(std::memory_order_acquire);
    if (heir == 0) {
      for (int i = 0; i < m->count; i++) kids[i].~Root();
    } else {
      // The old child the heir replaced, then the heir, which lends to nothing from now on.
      kids[heir & kHeirSlot].~Root();
      auto* h = reinterpret_cast<const Node*>(heir & ~kHeirSlot);
      h->lent.store(false, std::memory_order_release);
      Root::Take(h);
    }
  }
  uint8_t pool = m->pool;
  m->~Node();
  release(m, pool);
}

// ---- Edits and conversions ----

int64_t CountRunes(std::string_view s) {
  if (scan::Valid(s)) return int64_t(s.size()) - scan::Count(s).cont;
  return decodedSummary(s).Runes;
}

Summary Summarize(std::string_view s) { return scanText(s).sum; }

Summary Sum(const Root& n) { return n ? n->sum : Summary{}; }

// Texts of at least this many bytes are built in slabs, as a builder builds them (a smaller one
// would leave most of its slab unused).
constexpr size_t kSlabTextBytes = kSlabBytes / 2;

Root Build(std::string_view s) {
  // The builder's reference to its slab, dropped whichever way Build is left.
  struct Held {
    Slab* slab = nullptr;
    ~Held() { dropSlab(slab); }
  } held;
  std::vector<Root> leaves;
  leaves.reserve(s.size() / size_t(kLeafBytes) + 1);
  Root r;
  {
    BulkScope scope(s.size() >= kSlabTextBytes ? &held.slab : nullptr);
    size_t start = 0;
    while (start < s.size()) {
      size_t end = s.size();
      if (end - start > size_t(kLeafBytes))
        end = start + scan::BoundaryAtOrAfter(s.substr(start), size_t(kLeafBytes));
      leaves.push_back(leaf(s.substr(start, end - start)));
      start = end;
    }
    r = fromKids(std::move(leaves));
  }
  return r;
}

void Builder::Append(std::string_view piece) {
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  pending_.append(piece);
  cut(false);
}

Builder::~Builder() { dropSlab(slab_); }

void Builder::cut(bool last) {
  // The builder's slab lives in slab_ throughout, so that a failure leaves nothing behind.
  BulkScope scope(&slab_);
  cutLeaves(last);
}

void Builder::cutLeaves(bool last) {
  // A cut at or after kLeafBytes looks at most four bytes further (the rune that covers it).
  constexpr size_t kAhead = 4;
  std::string_view s(pending_);
  while (start_ < s.size()) {
    size_t end = s.size();
    if (end - start_ > size_t(kLeafBytes)) {
      if (!last && end - start_ <= size_t(kLeafBytes) + kAhead) return;
      end = start_ + scan::BoundaryAtOrAfter(s.substr(start_), size_t(kLeafBytes));
    } else if (!last) {
      return;
    }
    leaves_.push_back(leaf(s.substr(start_, end - start_)));
    start_ = end;
  }
}

Root Builder::Finish() {
  cut(true);
  Root r;
  {
    BulkScope scope(&slab_);
    r = fromKids(std::move(leaves_));
  }
  dropSlab(slab_);
  slab_ = nullptr;
  // The pieces' storage goes back to the allocator: the rope holds the text now.
  std::vector<Root>().swap(leaves_);
  std::string().swap(pending_);
  start_ = 0;
  return r;
}

Root Join(Root a, Root b) {
  if (!a) return b;
  if (!b) return a;
  return collapse(join(std::move(a), std::move(b)));
}

namespace {

// Split for 0 < k < the bytes of n: the parts may be interior nodes of one child.
std::pair<Root, Root> split(const Node* n, int64_t k) {
  if (n->leaf()) return splitLeaf(n, k);
  int i = kidAt(n, kByteStarts, k);
  int64_t start = n->starts(kByteStarts)[i];
  if (k == start) return {kidRange(n, 0, i), kidRange(n, i, n->count)};
  auto [p, q] = split(n->kid(i), k - start);
  Root left = kidRange(n, 0, i), right = kidRange(n, i + 1, n->count);
  return {left ? join(std::move(left), std::move(p)) : std::move(p),
          right ? join(std::move(q), std::move(right)) : std::move(q)};
}

}  // namespace

std::pair<Root, Root> Split(const Root& n, int64_t k) {
  if (!n) return {nullptr, nullptr};
  if (k <= 0) return {nullptr, n};
  if (k >= n->sum.Bytes) return {n, nullptr};
  auto [p, q] = split(n.get(), k);
  return {collapse(std::move(p)), collapse(std::move(q))};
}

Root ReplaceBytes(const Root& n, int64_t from, int64_t to, std::string_view s) {
  int64_t total = Sum(n).Bytes;
  int64_t start = std::clamp<int64_t>(from, 0, total);
  int64_t end = std::max(start, std::clamp<int64_t>(to, 0, total));
  if (!n) return Build(s);
  if (start == end && s.empty()) return n;
  if (int64_t(s.size()) <= kLeafBytes) {
    Path path;
    if (bytePath(n, start, end, &path)) return editLeaf(path, start - path.base, end - path.base, s);
  }
  auto [left, rest] = Split(n, start);
  auto [dropped, right] = Split(rest, end - start);
  return Join(Join(std::move(left), Build(s)), std::move(right));
}

namespace {

// Replace, editing in place what only *owned reaches when owned (the same root as n) is given.
Root replaceRunes(const Root& n, int64_t from, int64_t to, std::string_view s, Root* owned) {
  int64_t total = Sum(n).Runes;
  int64_t lo = std::clamp<int64_t>(std::min(from, to), 0, total);
  int64_t hi = std::clamp<int64_t>(std::max(from, to), 0, total);
  if (!n) return Build(s);
  if (lo == hi && s.empty()) return n;
  Path path;
  // An edit of a root only the caller holds likely goes in place.
  RuneSpot at = findRune(n, lo, &path, owned && sole(n.get()));
  // The end usually lies in the same leaf: go on from the start instead of descending again.
  if (hi - lo <= at.rest) {
    int64_t b = hi == lo ? at.local : leafByteOfRune(at.leaf, at.rune + (hi - lo));
    if (int64_t(s.size()) <= kLeafBytes && path.complete) {
      if (owned && editInPlace(*owned, path, at.local, b, s)) return std::move(*owned);
      return editLeaf(path, at.local, b, s);
    }
    return ReplaceBytes(n, at.base + at.local, at.base + b, s);
  }
  return ReplaceBytes(n, at.base + at.local, ByteOfRune(n, hi), s);
}

}  // namespace

Root Replace(const Root& n, int64_t from, int64_t to, std::string_view s) {
  return replaceRunes(n, from, to, s, nullptr);
}

Root Replace(Root&& n, int64_t from, int64_t to, std::string_view s) {
  Root own = std::move(n);
  return replaceRunes(own, from, to, s, &own);
}

int64_t ByteOfRune(const Root& root, int64_t r) {
  RuneSpot at = findRune(root, r, nullptr);
  return at.base + at.local;
}

int64_t RuneOfUnit(const Root& root, int64_t u) {
  if (!root) return 0;
  // (A leaf without runes above U+FFFF answers from its counts, and needs no more.)
  Summary before;
  const Node* n = leafAt<Fetch::kWideLeaves>(root, kUnitStarts, u, before);
  int64_t base = before.Runes;
  u -= before.Units;
  if (n->sum.Runes == n->sum.Units) return base + std::min(u, n->sum.Runes);
  std::string_view t = n->text;
  if (n->utf8) {
    int64_t i = lastMark(n, kUnits, u);
    LeafMark c = n->mark(i);
    return base + c.runes + scan::ValidRuneOfUnit(t.substr(size_t(i * kMarkBytes)), u - c.units);
  }
  for (size_t i = 0; i < t.size();) {
    base::Decoded d = base::DecodeRune(t, i);
    int64_t len = d.rune > 0xFFFF ? 2 : 1;
    if (u < len) break;
    base++;
    u -= len;
    i += size_t(d.size);
  }
  return base;
}

Summary Prefix(const Root& root, int64_t k) {
  Summary acc;
  const Node* n = root.get();
  if (!n || k <= 0) return acc;
  if (k >= n->sum.Bytes) return n->sum;
  n = leafAt(root, kByteStarts, k, acc);
  acc.add(leafPrefix(n, k - acc.Bytes));
  return acc;
}

int64_t LineStart(const Root& root, int64_t line) {
  if (line <= 0) return 0;
  if (!root) return 0;
  if (line > root->sum.Lines) return root->sum.Bytes;
  Summary before;
  const Node* n = findLine(root, line, before);
  return before.Bytes + leafLineStart(n, line);
}

Summary PrefixOfLine(const Root& root, int64_t line) {
  if (line <= 0 || !root) return {};
  if (line > root->sum.Lines) return root->sum;
  Summary before;
  const Node* n = findLine(root, line, before);
  before.add(leafPrefixOfLine(n, line));
  return before;
}

Summary PrefixOfRune(const Root& root, int64_t r) {
  if (!root) return {};
  r = std::clamp<int64_t>(r, 0, root->sum.Runes);
  Summary before;
  const Node* n = leafAt(root, kRuneStarts, r, before);
  before.add(leafPrefixOfRune(n, r - before.Runes));
  return before;
}

// ---- Reading ----

namespace {

bool chunks(const Node* n, int64_t base, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& fn) {
  if (!n || base >= to || base + n->sum.Bytes <= from) return true;
  if (!n->leaf()) {
    const int64_t* s = n->starts(kByteStarts);
    for (int i = 0; i < n->count; i++)
      if (!chunks(n->kid(i), base + s[i], from, to, fn)) return false;
    return true;
  }
  int64_t a = std::max<int64_t>(from - base, 0);
  int64_t b = std::min<int64_t>(to - base, n->sum.Bytes);
  return fn(n->text.substr(size_t(a), size_t(b - a)));
}

void read(const Node* n, int64_t from, int64_t to, std::string& out) {
  if (!n || from >= to) return;
  if (n->leaf()) {
    out.append(n->text.substr(size_t(from), size_t(to - from)));
    return;
  }
  const int64_t* s = n->starts(kByteStarts);
  for (int i = 0; i < n->count; i++)
    if (from < s[i + 1] && to > s[i])
      read(n->kid(i), std::max<int64_t>(from - s[i], 0), std::min(to, s[i + 1]) - s[i], out);
}

}  // namespace

void Read(const Root& n, int64_t from, int64_t to, std::string& out) { read(n.get(), from, to, out); }

void Chunks(const Root& n, int64_t from, int64_t to, const std::function<bool(std::string_view)>& fn) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, Sum(n).Bytes);
  if (from >= to) return;
  chunks(n.get(), 0, from, to, fn);
}

std::pair<int64_t, base::Status> WriteTo(const Root& n, const Writer& w) {
  int64_t total = 0;
  base::Status err;
  Chunks(n, 0, Sum(n).Bytes, [&](std::string_view piece) {
    auto [written, e] = w(piece);
    total += written;
    if (!e) {
      err = std::move(e);
    } else if (written < int64_t(piece.size())) {
      err = base::Fail("short write");
    }
    return err.has_value();
  });
  return {total, std::move(err)};
}

int64_t Text::Len() const { return Sum(root).Bytes; }

uint8_t Text::ByteAt(int64_t i) const {
  if (i < 0 || i >= Len()) return 0;
  const Node* n = root.get();
  while (!n->leaf()) {
    int k = kidAt(n, kByteStarts, i);
    i -= n->starts(kByteStarts)[k];
    n = n->kid(k);
  }
  return static_cast<uint8_t>(n->text[size_t(i)]);
}

std::string Text::Slice(int64_t from, int64_t to) const {
  int64_t len = Len();
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, 0, len);
  std::string out;
  if (from >= to) return out;
  out.reserve(size_t(to - from));
  Read(root, from, to, out);
  return out;
}

std::pair<char32_t, int> Text::RuneAt(int64_t i) const {
  if (i < 0 || i >= Len()) return {0, 0};
  uint8_t b = ByteAt(i);
  if (b < 0x80) return {b, 1};
  std::string s = Slice(i, i + 4);
  base::Decoded d = base::DecodeRune(s, 0);
  return {d.rune, d.size};
}

}  // namespace navo::rope
