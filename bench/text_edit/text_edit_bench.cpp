// The editing engine over a million-line TextBuffer (about 50 MB), each figure beside its peer in
// the same run:
// - undo and redo of every kept step after 10,000 separate edits at random places (goal: at most
//   20 us a step), beside TextBuffer snapshots restored newest first, the code editor's way (with
//   the memory each kept snapshot holds);
// - one keystroke through the engine: queued, processed, published to the buffer by
//   compare-and-swap and laid out by the text area (shaping the edited paragraph), over 1,000,000
//   lines beside the same over 1,000 lines (goal: within 1.2x of the small case); Enter, which
//   changes the paragraph count, the same way;
// - memory per line beyond the text at a million lines, the buffer alone and bound to a laid-out
//   text area (goal: at most 32 bytes), from the allocator's bytes in use;
// - rebuilding the text area's height index after the paragraph count changed, as Enter does,
//   beside the same index kept with an entry per paragraph (the first design).
// Painting and rasterising the damaged rows are not measured here.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textarea.h"

namespace {

using namespace navo::ui;

std::string linesOf(int64_t count) {
  std::string s;
  s.reserve(size_t(count) * 52);
  for (int64_t i = 0; i < count; i++) {
    s += "line ";
    s += std::to_string(i);
    s += ": the quick brown fox jumps over the lazy dog\n";
  }
  return s;
}

// Bytes the program holds from the allocator now (the heap in use and its own mappings).
int64_t heapBytes() {
  struct mallinfo2 m = mallinfo2();
  return int64_t(m.uordblks + m.hblkhd);
}

// An engine bound to a buffer as a buffer-bound text area is, on a fake clock.
struct BoundArea {
  base::FakeClock clock;
  std::shared_ptr<TextBuffer> buf;
  std::shared_ptr<Editor> ed = std::make_shared<Editor>();
  AreaFrame frame;

  explicit BoundArea(const std::string& text) : buf(NewTextBuffer(text)) {
    ed->now = [this] { return clock.Now(); };
    ed->multiline = true;
    ed->area = std::make_unique<Area>();
    ed->bindBuffer(buf);
    frame.params.Style.Size = 14;
    frame.params.Width = 900;
    frame.height = 800;
  }
  void layout() { frame.scrollY = ed->area->layout(*ed, frame).scroll; }
  void put(int64_t at) {
    ed->move(at, false);
    layout();
  }
  // One keystroke as the runtime delivers it: queued, applied at the apply step, published.
  void keystroke(EditEvent e) {
    ed->queue.push_back(std::move(e));
    ed->process();
    ed->publish();
    layout();
  }
};

EditEvent typed(std::string t) {
  EditEvent e;
  e.kind = editInsert;
  e.text = std::move(t);
  return e;
}

EditEvent pressed(Key k) {
  EditEvent e;
  e.kind = editKey;
  e.key = k;
  return e;
}

// ---- undo ----

void BM_UndoRedoKeptSteps(benchmark::State& state) {
  BoundArea b(linesOf(1'000'000));
  std::mt19937_64 rng(42);
  for (int i = 0; i < 10'000; i++) {
    int64_t at = int64_t(rng() % uint64_t(b.ed->length()));
    b.ed->move(at, false);
    b.clock.Advance(std::chrono::seconds(2));  // separate steps
    if (i % 3 == 2) {
      b.ed->deleteRange(at, std::min(at + 3, b.ed->length()));
    } else {
      b.ed->insert(i % 3 == 0 ? "x" : "word");
    }
    b.ed->publish();
  }
  size_t kept = b.ed->undo.size();
  for (auto _ : state) {
    for (size_t k = 0; k < kept; k++) b.ed->takeBack(false);
    for (size_t k = 0; k < kept; k++) b.ed->takeBack(true);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(2 * kept));
  state.counters["kept"] = double(kept);
  state.counters["per_step"] = benchmark::Counter(
      double(2 * kept), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UndoRedoKeptSteps)->Unit(benchmark::kMillisecond);

void BM_RestoreSnapshotsNewestFirst(benchmark::State& state) {
  auto buf = NewTextBuffer(linesOf(1'000'000));
  std::mt19937_64 rng(42);
  int64_t before = heapBytes();
  std::vector<TextSnapshot> kept;
  kept.reserve(10'000);
  for (int i = 0; i < 10'000; i++) {
    int64_t at = int64_t(rng() % uint64_t(buf->Len()));
    buf->Replace(at, at + (i % 3 == 2 ? 3 : 0), i % 3 == 2 ? "" : "word");
    kept.push_back(buf->Snapshot());
  }
  int64_t held = heapBytes() - before;
  for (auto _ : state) {
    for (size_t k = kept.size(); k-- > 0;) buf->Restore(kept[k]);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kept.size()));
  state.counters["per_step"] = benchmark::Counter(
      double(kept.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_snapshot"] = double(held) / double(kept.size());
}
BENCHMARK(BM_RestoreSnapshotsNewestFirst)->Unit(benchmark::kMillisecond);

// ---- keystrokes ----

void keystrokes(benchmark::State& state, Key second, std::string first) {
  BoundArea b(linesOf(state.range(0)));
  b.layout();
  b.ed->revealCaret();
  b.put(b.ed->buf.start(b.ed->buf.paraCount() / 2) + 7);
  b.layout();
  bool type = true;
  for (auto _ : state) {
    // Typing and taking it back in turn keeps the text the same size.
    b.keystroke(type ? typed(first) : pressed(second));
    type = !type;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Keystroke(benchmark::State& state) { keystrokes(state, Key::kBackspace, "x"); }
BENCHMARK(BM_Keystroke)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_Enter(benchmark::State& state) { keystrokes(state, Key::kBackspace, "\n"); }
BENCHMARK(BM_Enter)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// ---- memory per line ----

void BM_MemoryPerLine(benchmark::State& state) {
  constexpr int64_t kLines = 1'000'000;
  std::string text = linesOf(kLines);
  int64_t base = heapBytes();
  auto buf = NewTextBuffer(text);
  int64_t withBuffer = heapBytes();
  auto ed = std::make_shared<Editor>();
  ed->multiline = true;
  ed->area = std::make_unique<Area>();
  ed->bindBuffer(buf);
  AreaFrame f;
  f.params.Style.Size = 14;
  f.params.Width = 900;
  f.height = 800;
  ed->area->layout(*ed, f);
  int64_t withArea = heapBytes();
  for (auto _ : state) benchmark::DoNotOptimize(ed->length());
  state.counters["buffer_bytes_per_line"] = double(withBuffer - base - int64_t(text.size())) / double(kLines);
  state.counters["with_area_bytes_per_line"] =
      double(withArea - base - int64_t(text.size())) / double(kLines);
}
BENCHMARK(BM_MemoryPerLine)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the height index after a change of the paragraph count ----

// The peer: a Fenwick tree with an entry per paragraph, built by adding each entry into its
// parent (12 bytes written per paragraph).
struct PerParagraph {
  std::vector<double> measured;
  std::vector<int32_t> unknown;
  void reset(const ParagraphRecords& paras) {
    size_t n = paras.size();
    measured.assign(n + 1, 0);
    unknown.assign(n + 1, 0);
    for (size_t j = 1; j <= n; j++) {
      float h = paras[j - 1].h;
      measured[j] += h > 0 ? h : 0;
      unknown[j] += h > 0 ? 0 : 1;
      size_t up = j + (j & (~j + 1));
      if (up <= n) {
        measured[up] += measured[j];
        unknown[up] += unknown[j];
      }
    }
  }
};

std::unique_ptr<ParagraphRecords> someMeasured(int64_t n) {
  auto paras = std::make_unique<ParagraphRecords>();
  paras->assign(static_cast<size_t>(n));
  for (size_t i = 0; i < paras->size(); i += 3) (*paras)[i].h = 18;
  return paras;
}

void BM_HeightsRebuildWhole(benchmark::State& state) {
  auto records = someMeasured(state.range(0));
  const ParagraphRecords& paras = *records;
  Heights h;
  for (auto _ : state) h.reset(paras);
  benchmark::DoNotOptimize(h.totals());
}
BENCHMARK(BM_HeightsRebuildWhole)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_HeightsRebuildFromTheMiddle(benchmark::State& state) {
  auto records = someMeasured(state.range(0));
  const ParagraphRecords& paras = *records;
  Heights h;
  h.reset(paras);
  for (auto _ : state) h.rebuildFrom(paras, int64_t(paras.size() / 2));
  benchmark::DoNotOptimize(h.totals());
}
BENCHMARK(BM_HeightsRebuildFromTheMiddle)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_HeightsRebuildPerParagraphPeer(benchmark::State& state) {
  auto records = someMeasured(state.range(0));
  const ParagraphRecords& paras = *records;
  PerParagraph h;
  for (auto _ : state) h.reset(paras);
  benchmark::DoNotOptimize(h.measured.back());
}
BENCHMARK(BM_HeightsRebuildPerParagraphPeer)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
