// The code editor's documents over a 200,000-line file, each figure beside its peer in the same run:
//
//   keystroke/200k     one typed character as the UI thread sees it: the text area's write to the
//                      buffer, then the document observing it into its history (typing merges into
//                      the open step), with the highlighter told of the new version (goal: 1 ms)
//   keystroke/1k       the same in a 1,000-line document, the peer: a keystroke's cost must not
//                      grow with the document
//   undo_redo/200k     undo and redo over 1,000 kept steps, each an explicit edit at a random place
//                      (goal: 1 ms a step; neither may walk every line)
//   open/64MiB         Open of a 64 MiB file as a document: path check, read, digest, line ends,
//                      rope, indentation, widest line
//   vim/64MiB          `vim -u NONE -i NONE -n -es +q` on the same file (goal: open at most 0.5x)
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace {

// This program's scratch folder, made on first use and removed with everything in it when the
// program ends (a function-local static's destructor), so that a run leaves nothing behind.
const std::string& editorDir() {
  static const support::TempDir dir{"pelko-bench-editor-*"};
  return dir.Path();
}

using namespace oskel::editor;

std::string sourceLines(int64_t count) {
  std::string s;
  s.reserve(size_t(count) * 48);
  for (int64_t i = 0; i < count; i++) {
    if (i % 10 == 0) {
      s += "def function_" + std::to_string(i) + "(a, b):\n";
    } else {
      s += "    value_" + std::to_string(i) + " = a * b + " + std::to_string(i) + "  # note\n";
    }
  }
  return s;
}

// A folder with one file of `lines` lines, opened as a document whose view types.
struct OpenDoc {
  std::string dir;
  DocumentPtr doc;

  explicit OpenDoc(int64_t lines) {
    dir = editorDir() + "/lines-" + std::to_string(lines);
    (void)base::MakeDirAll(dir);
    std::string path = dir + "/code.py";
    std::ofstream(path, std::ios::binary) << sourceLines(lines);
    auto r = Open(dir, path, [] {});
    if (r) {
      doc = *r;
      doc->Focus();
      doc->core().takeTypingView(&doc->view());
    }
  }
};

void keystroke(benchmark::State& state) {
  OpenDoc d(state.range(0));
  if (!d.doc) {
    state.SkipWithError("open failed");
    return;
  }
  auto buf = d.doc->Buffer();
  int64_t at = buf->Snapshot().LineRange(state.range(0) / 2).second;  // the end of a middle line
  for (auto _ : state) {
    buf->Replace(at, at, "x");  // what the text area publishes for one typed character
    d.doc->core().observe();    // the next frame's observation: history, other views, highlighter
    at++;
  }
  state.counters["lines"] = double(state.range(0));
}

void undoRedo(benchmark::State& state) {
  constexpr int kSteps = 1000;
  OpenDoc d(200000);
  if (!d.doc) {
    state.SkipWithError("open failed");
    return;
  }
  std::mt19937_64 rng(7);
  EditorView& v = d.doc->view();
  for (int i = 0; i < kSteps; i++) {
    int64_t n = v.snapshot().Len();
    int64_t at = int64_t(rng() % uint64_t(n));
    v.edit({TextEdit{at, at, "edit\n"}}, at + 5, at + 5);
  }
  for (auto _ : state) {
    for (int i = 0; i < kSteps; i++) benchmark::DoNotOptimize(d.doc->Undo());
    for (int i = 0; i < kSteps; i++) benchmark::DoNotOptimize(d.doc->Redo());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kSteps);
  state.counters["us_per_step"] = benchmark::Counter(
      double(state.iterations()) * 2 * kSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

const std::string& bigFile() {
  static std::string p;
  if (p.empty()) {
    std::string dir = editorDir() + "/64MiB";
    (void)base::MakeDirAll(dir);
    p = dir + "/big.py";
    std::string text = sourceLines(100000);
    std::string out;
    out.reserve(64u << 20);
    while (out.size() + text.size() <= (64u << 20)) out += text;
    out.append((64u << 20) - out.size(), 'x');
    std::ofstream(p, std::ios::binary) << out;
  }
  return p;
}

void open64(benchmark::State& state) {
  const std::string& p = bigFile();
  std::string root = base::filepath::Dir(p);
  for (auto _ : state) {
    auto r = Open(root, p, [] {});
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void vim64(benchmark::State& state) {
  base::Command cmd;
  cmd.argv = {"vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "+q", bigFile()};
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("vim is not available");
      return;
    }
  }
}

BENCHMARK(keystroke)->Arg(200000)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(undoRedo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(open64)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(vim64)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
