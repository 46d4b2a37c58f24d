// Keeping review notes on their lines. Three figures:
// - the UI-thread anchoring check of 256 unchanged notes after a new model (sources, the budget
//   choice and the search without copies; target 0.1 ms);
// - relocating 10,000 notes in 1,000 files whose texts gained lines above them, beside
//   `grep -nFx -f` looking up the same note lines in the same files as real files (target: at
//   most 1.0 × grep);
// - the editor's per-frame review hints of an open document with notes when nothing changed
//   (target 2 µs);
// - word diffs of 1,000 changed line pairs through the review's word cache, beside
//   `git diff --no-index --word-diff=porcelain` of the same two texts (target: at most 1.0 × git;
//   the cells are not drawn here).
#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/editor/document.h"
#include "support/post_queue.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/sessions/review_build.h"
#include "workbench/sessions/review_follow.h"
#include "workbench/sessions/sessions.h"

namespace {

namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

std::string fileText(int file, int lines, int shift) {
  std::string s;
  for (int i = 0; i < shift; ++i) s += "// inserted " + std::to_string(i) + "\n";
  for (int i = 0; i < lines; ++i)
    s += "\tvalue" + std::to_string(i) + " := compute(" + std::to_string(file) + ", " + std::to_string(i) +
         ")\n";
  return s;
}

struct Corpus {
  review::Model model;
  std::vector<pelko::ReviewNotePtr> notes;
};

// `files` files of `lines` lines with `perFile` notes each (1 to 3 lines), built into one model
// whose new texts have `shift` lines inserted on top.
Corpus corpus(int files, int lines, int perFile, int shift) {
  std::vector<review::Input> inputs;
  Corpus c;
  for (int f = 0; f < files; ++f) {
    review::Input in;
    in.Path = "pkg/d" + std::to_string(f % 20) + "/f" + std::to_string(f) + ".go";
    in.Old = fileText(f, lines, 0);
    in.New = fileText(f, lines, shift);
    in.OldExists = in.NewExists = true;
    inputs.push_back(in);
    for (int k = 0; k < perFile; ++k) {
      auto n = std::make_shared<reviewnote::Note>();
      n->ID = std::to_string(f) + ":" + std::to_string(k);
      n->Path = in.Path;
      n->Layer = "Working";
      int count = 1 + k % 3;
      n->From = (k * (lines / perFile)) % (lines - count);
      n->To = n->From + count;
      for (int i = 0; i < count; ++i)
        n->Lines.push_back("\tvalue" + std::to_string(n->From + i) + " := compute(" + std::to_string(f) +
                           ", " + std::to_string(n->From + i) + ")");
      c.notes.push_back(n);
    }
  }
  c.model = review::Build(inputs, true, {});
  return c;
}

auto sessionLayer = [](const review::File&) { return std::make_pair(std::string("Session"), std::string()); };

void BM_AnchorCheck256Unchanged(benchmark::State& state) {
  // 256 notes in 64 files of 4 lines: every note charges its own lines and its file's (about 200
  // bytes), which keeps the pass inside the UI-thread budget of 4,096 lines and 65,536 bytes.
  Corpus c = corpus(64, 4, 4, 0);
  // Settle the notes on the model first, so the check finds every note in place.
  pelko::ReviewSources sources = pelko::reviewSources(c.notes, c.model, sessionLayer);
  for (auto& n : c.notes) n->Follow(*pelko::reviewNoteSource(*n, sources));
  bool inlined = false, moved = true;
  for (auto _ : state) {
    pelko::ReviewSources s = pelko::reviewSources(c.notes, c.model, sessionLayer);
    inlined = pelko::inlineReviewNotes(c.notes, s, {});
    moved = pelko::reviewNotesMove(c.notes, s);
    benchmark::DoNotOptimize(moved);
  }
  if (!inlined || moved) state.SkipWithError("the check did not stay on the UI thread unchanged");
  state.counters["notes"] = static_cast<double>(c.notes.size());
}
BENCHMARK(BM_AnchorCheck256Unchanged)->Unit(benchmark::kMicrosecond);

// Relocation of 10,000 notes in 1,000 files of 200 lines, five lines inserted above every note,
// then grep looking up the same lines in the same texts written to files (best of three runs).
void BM_Relocate10000BesideGrep(benchmark::State& state) {
  Corpus c = corpus(1000, 200, 10, 5);
  pelko::ReviewSources sources = pelko::reviewSources(c.notes, c.model, sessionLayer);
  double ours = 1e9;
  int64_t found = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<reviewnote::Note> copies;
    copies.reserve(c.notes.size());
    for (const auto& n : c.notes) copies.push_back(n->Clone());
    pelko::relocateReviewNotes(copies, sources, {});
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    found =
        std::count_if(copies.begin(), copies.end(), [](const reviewnote::Note& n) { return !n.Outdated; });
    benchmark::DoNotOptimize(copies);
  }
  if (found != static_cast<int64_t>(c.notes.size())) state.SkipWithError("notes were lost");
  // grep: the note lines as fixed whole-line patterns over the 1,000 new texts.
  std::string dir = *base::MakeTempDir("", "pelko-notes-bench-*");
  std::string patterns;
  for (const auto& n : c.notes)
    for (const auto& l : n->Lines) patterns += l + "\n";
  (void)base::WriteFile(base::filepath::Join(dir, "patterns"), patterns);
  std::vector<std::string> argv{"grep", "-nFx", "-f", base::filepath::Join(dir, "patterns")};
  for (size_t f = 0; f < c.model.Files.size(); ++f) {
    std::string p = base::filepath::Join(dir, "f" + std::to_string(f) + ".go");
    (void)base::WriteFile(p, c.model.Files[f]->New);
    argv.push_back(p);
  }
  double grep = 1e9;
  for (int i = 0; i < 3; ++i) {
    base::Command cmd;
    cmd.argv = argv;
    auto t0 = std::chrono::steady_clock::now();
    auto r = base::Run(cmd);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r && r->Success()) grep = std::min(grep, t);
  }
  (void)base::RemoveAll(dir);
  state.counters["ours_ms"] = ours * 1e3;
  if (grep < 1e9) {
    state.counters["grep_ms"] = grep * 1e3;
    state.counters["ratio"] = ours / grep;
  } else {
    state.SkipWithError("grep did not run");
  }
}
BENCHMARK(BM_Relocate10000BesideGrep)->Iterations(5)->Unit(benchmark::kMillisecond);

// The per-frame hints of an open document with 20 working notes after the search has run.
void BM_HintsFrame(benchmark::State& state) {
  support::PostQueue main;
  std::string dir = *base::MakeTempDir("", "pelko-hints-bench-*");
  std::string root = base::filepath::Join(dir, "proj");
  (void)base::MakeDirAll(root);
  std::string path = base::filepath::Join(root, "a.go");
  (void)base::WriteFile(path, fileText(0, 400, 0));
  {
    pelko::Application app;
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(base::filepath::Join(dir, "state"));
    app.prefs().ensureSettings();
    pelko::FileWorkspace& ws = app.files().openFileRoot(root);
    app.files().openFile(&ws, path);
    pelko::DocumentPtr doc;
    for (int i = 0; i < 20000 && !doc; ++i) {
      main.Drain();
      app.drainPosts();
      for (const auto& d : ws.docs)
        if (d->Path() == path) doc = d;
      if (!doc) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!doc) {
      state.SkipWithError("the document did not open");
    } else {
      Corpus c = corpus(1, 400, 20, 0);
      std::vector<pelko::ReviewNotePtr> notes;
      for (auto& n : c.notes) {
        n->Path = "a.go";
        notes.push_back(n);
      }
      (void)app.sessions().keepReview(ws.root, notes);
      pelko::Sessions& s = app.sessions();
      for (int i = 0; i < 20000 && doc->hooks().reviewHints.empty(); ++i) {
        s.editorReviewHints(ws, doc);
        main.Drain();
        app.drainPosts();
        if (doc->hooks().reviewHints.empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      uint64_t searches = s.hintSearches();
      for (auto _ : state) s.editorReviewHints(ws, doc);
      if (doc->hooks().reviewHints.size() != 20 || s.hintSearches() != searches)
        state.SkipWithError("hints were not current");
      state.counters["hints"] = static_cast<double>(doc->hooks().reviewHints.size());
    }
    app.files().shutdown();
    app.sessions().reapBuilds(true);
    main.Drain();
  }
  (void)base::RemoveAll(dir);
}
BENCHMARK(BM_HintsFrame)->Unit(benchmark::kNanosecond);

void BM_WordDiff1000BesideGit(benchmark::State& state) {
  std::string oldText, newText;
  for (int i = 0; i < 1000; ++i) {
    oldText +=
        "\tresult" + std::to_string(i) + " := compute(alpha, beta, " + std::to_string(i) + ") // keep\n";
    newText +=
        "\tresult" + std::to_string(i) + " := compute(alpha, gamma, " + std::to_string(i * 7) + ") // keep\n";
  }
  review::Input in;
  in.Path = "pairs.go";
  in.Old = oldText;
  in.New = newText;
  in.OldExists = in.NewExists = true;
  review::Model model = review::Build({in}, false, {});
  const review::File& file = *model.Files.at(0);
  double ours = 1e9;
  size_t spans = 0;
  for (auto _ : state) {
    pelko::DiffWordCache cache;
    auto t0 = std::chrono::steady_clock::now();
    spans = 0;
    for (int64_t i = 0; i < 1000; ++i) spans += cache.pair(i, i, file).newSpans.size();
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(spans);
  }
  if (spans == 0) state.SkipWithError("no changed words");
  std::string dir = *base::MakeTempDir("", "pelko-words-bench-*");
  std::string a = base::filepath::Join(dir, "old.go"), b = base::filepath::Join(dir, "new.go");
  (void)base::WriteFile(a, oldText);
  (void)base::WriteFile(b, newText);
  double git = 1e9;
  for (int i = 0; i < 3; ++i) {
    base::Command cmd;
    cmd.argv = {"git", "diff", "--no-index", "--no-color", "--word-diff=porcelain", a, b};
    auto t0 = std::chrono::steady_clock::now();
    auto r = base::Run(cmd);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r && r->exit_code == 1) git = std::min(git, t);  // 1: the texts differ
  }
  (void)base::RemoveAll(dir);
  state.counters["ours_ms"] = ours * 1e3;
  if (git < 1e9) {
    state.counters["git_ms"] = git * 1e3;
    state.counters["ratio"] = ours / git;
  } else {
    state.SkipWithError("git did not run");
  }
}
BENCHMARK(BM_WordDiff1000BesideGit)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
