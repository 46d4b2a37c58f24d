// Rope benchmarks, each beside libstdc++'s own rope (__gnu_cxx::crope) doing the same work on the
// same 200,000-line text with the same random seeds.
//
// crope counts chars (bytes) and keeps no rune, UTF-16 or line counts, so its edits take byte
// offsets drawn with the same seeds, and its "conversion" is the comparable lookup it offers:
// indexing one char, which descends the tree to a leaf as our conversions descend to a leaf and
// count in it (our own byte lookup, BM_ByteAtRandom, is the like-for-like peer); it is measured on
// crope's own one-leaf construction and on a crope appended in 4 KiB pieces. Finding a line in
// a crope means counting line feeds from the start (linear), shown once for scale on the first
// 64 KiB only.
#include <benchmark/benchmark.h>

#include <ext/rope>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/large_pages.h"
#include "navo/internal/rope/rope.h"

namespace {

using namespace navo::rope;

// Also reports the fastest repetition (with --benchmark_repetitions), which on a shared machine is
// closest to the code's own cost.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define ROPE_BENCHMARK(f) BENCHMARK(f)->ComputeStatistics("min", Fastest)

std::string Lines(int count) {
  std::string s;
  s.reserve(size_t(count) * 48);
  for (int i = 0; i < count; i++) {
    s += "line ";
    s += std::to_string(i);
    s += ": the quick brown fox jumps over the l\xC3\xA4zy dog\n";
  }
  return s;
}

const Root& BigRope() {
  static Root r = Build(Lines(200000));
  return r;
}

// Edits keeping every version apart: the rope is passed by reference, so each edit copies the
// leaf and the path above it.
//
// The two rows edit trees of different shapes. Build cuts full leaves under full nodes, so the
// first insert into each leaf cuts it in two and the halves overfill their parent: within the
// first 20,000 inserts the 1,403 leaves of 8 KiB under three levels of nodes become 2,805 leaves
// of 4.1 KiB under four, and they stay about so (4.3 KiB after 600,000). Random deletes keep the
// built shape (1,403 leaves under three levels, of 8 KiB and 7.6 KiB after 600,000). An insert
// thus copies about half the text a delete copies and one node more: four interior nodes that
// share some 28 children with the old ones on average, where a delete's three share some 31.
//
// Each old version goes at the next assignment, as an editor drops a version it no longer needs,
// after the new one has taken over its path's references to the shared children. Designs
// of the copying edit measured here (taskset to one core, fastest of alternated runs on a loaded
// machine, ns per insert / delete):
//   a reference taken on every shared child, given back by the old path    1,033 / 1,075
//   the same, each interior copy made with one block copy                   within 2 %
//   a copy of a node of leaves borrowing its siblings from the node copied
//   (the old node and its old leaves kept until the copy goes: more memory
//   held, and the old leaf's warm block no longer reused at once)          ~1,300 / ~1,300
//   the copies take over the old path's references (each old node keeps
//   its old child and the copy, two references to give back)                 732 / 800
//   the same with the block copy in sixteen-byte moves instead of memcpy    no change
//   the same, the descent asking early for the leaf's first KiB, not all    732 / 733
void BM_InsertRandom(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(1);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes));
    r = Replace(r, at, at, "x");
    runes++;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_InsertRandom);

void BM_DeleteRandom(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(2);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes - 1));
    r = Replace(r, at, at + 1, "");
    runes--;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_DeleteRandom);

// The same edits as the text buffer makes them: the root handed over, so that the nodes no other
// version holds are edited in place (the first edits of each leaf copy what the built rope
// shares).
void BM_InsertRandomHandedOver(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(1);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes));
    r = Replace(std::move(r), at, at, "x");
    runes++;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_InsertRandomHandedOver);

void BM_DeleteRandomHandedOver(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(2);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes - 1));
    r = Replace(std::move(r), at, at + 1, "");
    runes--;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_DeleteRandomHandedOver);

// Lookups at random places of the big rope, one table: the name, the seed, the count the place is
// drawn from and the lookup. Seeds are shared where two rows do the same conversion two ways.
struct Lookup {
  const char* name;
  unsigned seed;
  int64_t Summary::*count;
  int64_t (*at)(const Root&, int64_t);
};

const Lookup kLookups[] = {
    {"BM_LineOfRune", 3, &Summary::Runes,
     [](const Root& r, int64_t at) { return Prefix(r, ByteOfRune(r, at)).Lines; }},
    {"BM_RuneOfLine", 4, &Summary::Lines,
     [](const Root& r, int64_t line) { return Prefix(r, LineStart(r, line)).Runes; }},
    // The same conversions in one descent each, as the text buffer makes them.
    {"BM_LineOfRuneOneDescent", 3, &Summary::Runes,
     [](const Root& r, int64_t at) { return PrefixOfRune(r, at).Lines; }},
    {"BM_RuneOfLineOneDescent", 4, &Summary::Lines,
     [](const Root& r, int64_t line) { return PrefixOfLine(r, line).Runes; }},
    // The two halves of BM_LineOfRune apart: the byte of a random rune, and the counts before a
    // random byte.
    {"BM_ByteOfRune", 3, &Summary::Runes, [](const Root& r, int64_t at) { return ByteOfRune(r, at); }},
    {"BM_PrefixRandom", 3, &Summary::Bytes, [](const Root& r, int64_t at) { return Prefix(r, at).Lines; }},
    {"BM_LineStartRandom", 4, &Summary::Lines,
     [](const Root& r, int64_t line) { return LineStart(r, line); }},
    {"BM_RuneOfUnit", 5, &Summary::Units, [](const Root& r, int64_t u) { return RuneOfUnit(r, u); }},
};

[[maybe_unused]] const bool kLookupsRegistered = [] {
  for (const Lookup& lookup : kLookups) {
    benchmark::RegisterBenchmark(lookup.name, [&lookup](benchmark::State& state) {
      const Root& r = BigRope();
      std::mt19937 rng(lookup.seed);
      uint64_t total = uint64_t(Sum(r).*lookup.count);
      for (auto _ : state) benchmark::DoNotOptimize(lookup.at(r, int64_t(rng() % total)));
    })->ComputeStatistics("min", Fastest);
  }
  return true;
}();

// The peer of crope's indexing: the byte at a random offset.
void BM_ByteAtRandom(benchmark::State& state) {
  Text t{BigRope()};
  std::mt19937 rng(3);
  uint64_t size = uint64_t(t.Len());
  for (auto _ : state) benchmark::DoNotOptimize(t.ByteAt(int64_t(rng() % size)));
}
ROPE_BENCHMARK(BM_ByteAtRandom);

const __gnu_cxx::crope& BigCrope() {
  static __gnu_cxx::crope r(Lines(200000).c_str());
  return r;
}

void BM_CropeInsertRandom(benchmark::State& state) {
  __gnu_cxx::crope r = BigCrope();
  std::mt19937 rng(1);
  size_t size = r.size();
  for (auto _ : state) {
    size_t at = rng() % size;
    r.insert(at, "x");
    size++;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_CropeInsertRandom);

void BM_CropeDeleteRandom(benchmark::State& state) {
  __gnu_cxx::crope r = BigCrope();
  std::mt19937 rng(2);
  size_t size = r.size();
  for (auto _ : state) {
    size_t at = rng() % (size - 1);
    r.erase(at, 1);
    size--;
    benchmark::DoNotOptimize(r);
  }
}
ROPE_BENCHMARK(BM_CropeDeleteRandom);

// The comparable of a conversion: a positional lookup descending to one leaf.
void BM_CropeIndexRandom(benchmark::State& state) {
  const __gnu_cxx::crope& r = BigCrope();
  std::mt19937 rng(3);
  size_t size = r.size();
  for (auto _ : state) benchmark::DoNotOptimize(r[rng() % size]);
}
ROPE_BENCHMARK(BM_CropeIndexRandom);

// The same lookup in a crope made by appending the text in 4 KiB pieces, a tree of leaves like
// ours (its constructor above keeps the whole text in one leaf, so indexing it is one array read).
void BM_CropeIndexRandomPieces(benchmark::State& state) {
  static const __gnu_cxx::crope r = [] {
    std::string text = Lines(200000);
    __gnu_cxx::crope c;
    for (size_t at = 0; at < text.size(); at += 4096)
      c.append(text.data() + at, std::min<size_t>(4096, text.size() - at));
    return c;
  }();
  std::mt19937 rng(3);
  size_t size = r.size();
  for (auto _ : state) benchmark::DoNotOptimize(r[rng() % size]);
}
ROPE_BENCHMARK(BM_CropeIndexRandomPieces);

// A line's start in a crope: count line feeds from the start up to a random offset in the first
// 64 KiB (the whole text would be linear in 11 MB).
void BM_CropeLineOfOffset64KiB(benchmark::State& state) {
  const __gnu_cxx::crope& r = BigCrope();
  std::mt19937 rng(4);
  for (auto _ : state) {
    size_t at = rng() % 65536;
    benchmark::DoNotOptimize(std::count(r.begin(), r.begin() + ptrdiff_t(at), '\n'));
  }
}
ROPE_BENCHMARK(BM_CropeLineOfOffset64KiB);

std::string Text64MiB() {
  std::string big;
  big.reserve(64 << 20);
  std::string block = Lines(1000);
  while (big.size() + block.size() <= (64u << 20)) big += block;
  big.resize(64u << 20, 'x');
  return big;
}

void BM_Build64MiB(benchmark::State& state) {
  std::string big = Text64MiB();
  for (auto _ : state) benchmark::DoNotOptimize(Build(big));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.size()));
}
ROPE_BENCHMARK(BM_Build64MiB)->Unit(benchmark::kMillisecond);

// Writes the 64 MiB text to a file at path.
void Write64MiBFile(const std::string& path) {
  std::string big = Text64MiB();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(big.data(), 1, big.size(), f);
  std::fclose(f);
}

// Reads the whole file at path into buf (of at least 64 MiB) and answers the bytes read.
size_t ReadWhole(const std::string& path, char* buf) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  size_t n = std::fread(buf, 1, 64u << 20, f);
  std::fclose(f);
  return n;
}

// Runs `open` (which reads the file at the path it is given and builds its rope) once per
// iteration, over a 64 MiB file written for the benchmark.
template <typename Open>
void OverFile(benchmark::State& state, const char* name, Open open) {
  std::string path = std::string("/tmp/navo_rope_bench_") + name + ".txt";
  Write64MiBFile(path);
  for (auto _ : state) open(path);
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}

// Opening a document: read a 64 MiB file into a fresh string and build its rope. The string's
// 64 MiB come from the system in small pages each time (the allocator maps a block this large
// afresh) and are cleared twice, by the kernel and by the string's own fill.
void BM_Build64MiBFile(benchmark::State& state) {
  OverFile(state, "64mib", [](const std::string& path) {
    std::string data(64u << 20, '\0');
    data.resize(ReadWhole(path, data.data()));
    benchmark::DoNotOptimize(Build(data));
  });
}
ROPE_BENCHMARK(BM_Build64MiBFile)->Unit(benchmark::kMillisecond);

// The same read into one buffer kept across iterations: the read and the build without the cost
// of fresh memory for the read, which is not the rope's.
void BM_Build64MiBFileHeldBuffer(benchmark::State& state) {
  std::string data(64u << 20, '\0');
  OverFile(state, "64mib_held", [&](const std::string& path) {
    benchmark::DoNotOptimize(Build(std::string_view(data.data(), ReadWhole(path, data.data()))));
  });
}
ROPE_BENCHMARK(BM_Build64MiBFileHeldBuffer)->Unit(benchmark::kMillisecond);

// As the editor opens a local file: a fresh span of large pages for the whole file (mapped, read
// into and unmapped each time, not cleared by the program), then the rope built from it.
void BM_Build64MiBFileLargePages(benchmark::State& state) {
  constexpr size_t kSpan = (64u << 20) + 1;  // one byte more than the cap, as the editor asks
  OverFile(state, "64mib_large", [](const std::string& path) {
    char* span = static_cast<char*>(base::MapLargePages(kSpan));
    benchmark::DoNotOptimize(Build(std::string_view(span, ReadWhole(path, span))));
    base::UnmapLargePages(span, kSpan);
  });
}
ROPE_BENCHMARK(BM_Build64MiBFileLargePages)->Unit(benchmark::kMillisecond);

// Opening a document as the text buffer reads it: the same file a 1 MiB block at a time into a
// builder, so that the whole text is never held apart from the rope.
void BM_Build64MiBFileInBlocks(benchmark::State& state) {
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> block(kBlock);
  OverFile(state, "64mib_blocks", [&](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Builder b;
    for (;;) {
      size_t n = std::fread(block.data(), 1, kBlock, f);
      if (n > 0) b.Append(std::string_view(block.data(), n));
      if (n < kBlock) break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(b.Finish());
  });
}
ROPE_BENCHMARK(BM_Build64MiBFileInBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
