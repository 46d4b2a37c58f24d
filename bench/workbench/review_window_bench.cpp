// The review list of a session through a head-less window, each figure beside its peer measured in
// the same run, on a session of 10,000 files of 100 lines (1,000,000 lines) whose agent changed one
// word on 10 lines of every file (100,000 changed lines):
// - First review: the change monitor's delivery handed to the window until the first frame that
//   paints the review list, beside "git diff HEAD" in the worktree; "ratio" is ours over git's
//   (target: at most 1.0).
// - Wheel scrolling with word diff: one wheel step and the frame it causes, 400 frames down the
//   list; "p95_ms" and "max_ms" of those frames (targets 8 ms and 16.7 ms), "over_16_7" the frames
//   above 16.7 ms, and "ratio" our p95 over the p95 of Dear ImGui 1.86 drawing the same rows as
//   the review shows them (as high as ours; a line's mark, number, text with its changed words in
//   a second font, a changed line's tint) with its list clipper, 40 px a frame, without
//   rasterising (target: at most 2); "ratio_text_only" beside the first peer, which drew both
//   numbers and the text of a row at its own line height.
// - Memory: the heap the delivery, the model, the rows and the drawn frame hold, over the bytes of
//   both texts of the shown files; folded ("ratio_folded", target 1.5) and with "Show all lines"
//   ("ratio_full", target 3). Measured with one malloc arena, so the build task's allocations count.
// - Sending: notes through "Paste review to terminal" into bash's readline in the
//   session's terminal, until readline holds the whole paste (a Ctrl+T binding writes the line's
//   length), beside "tmux paste-buffer -p" of the same text into the same bash; "ratio" is ours
//   over tmux's (target: at most 1.5).
// The repository is generated once under the build folder ("review-window-bench"); the session is
// made anew each run by the store and removed after it.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "input/input_harness.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/reviewnote/reviewnote.h"
#include "support/post_queue.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"
#include "workspace/store.h"

// Under callgrind (valgrind --tool=callgrind --instr-atstart=no) only the wheel frames, ours and
// the peer's, are instrumented and counted, so that a profile or an instruction count of them is not swamped
// by making the corpus.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

namespace {

namespace ui = navo::ui;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr int kLines = 100;
constexpr int kFilesPerFolder = 500;
constexpr int kWidth = 1280, kHeight = 820;

// One malloc arena for the whole program: the build task's allocations then show in mallinfo2.
[[maybe_unused]] const bool kOneArena = [] {
  mallopt(M_ARENA_MAX, 1);
  return true;
}();

double since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The calling thread's processor time in seconds: a frame's own work, whatever else the machine runs.
double threadCPU() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string benchDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench");
  return base::filepath::Join(base::filepath::Dir(exe), "review-window-bench");
}

base::Env gitEnv() {
  base::Env env = base::Environ();
  base::EnvSet(env, "GIT_CONFIG_NOSYSTEM", "1");
  base::EnvSet(env, "GIT_AUTHOR_NAME", "Bench");
  base::EnvSet(env, "GIT_AUTHOR_EMAIL", "bench@example.com");
  base::EnvSet(env, "GIT_COMMITTER_NAME", "Bench");
  base::EnvSet(env, "GIT_COMMITTER_EMAIL", "bench@example.com");
  return env;
}

base::ProcessResult run(const std::string& dir, std::vector<std::string> args) {
  base::Command c;
  c.argv = {"git", "-C", dir};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = gitEnv();
  auto r = base::Run(c);
  if (!r || !r->Success()) {
    std::fprintf(stderr, "git %s failed: %s\n", base::Join(args, " ").c_str(),
                 r ? r->err.c_str() : r.error().Message().c_str());
    std::abort();
  }
  return *r;
}

std::string fileName(int i) { return fmt::format("d{:02}/file{:05}.go", i / kFilesPerFolder, i); }

// A file's text; `agent` turns "compute" into "measure" on lines 5, 15, ..., 95.
std::string fileText(int file, bool agent) {
  std::string out;
  out.reserve(kLines * 48);
  for (int i = 0; i < kLines; ++i) {
    bool changed = agent && i % 10 == 4;
    out += fmt::format("\tvalue{} := {}(alpha, beta, {}, {})\n", i, changed ? "measure" : "compute", file, i);
  }
  return out;
}

// The committed repository, made once.
std::string makeRepo() {
  std::string dir = base::filepath::Join(benchDir(), "repo");
  if (base::Exists(dir + "/.git/bench-ready")) return dir;
  (void)base::RemoveAll(dir);
  (void)base::MakeDirAll(dir);
  run(dir, {"init", "-q", "-b", "main"});
  for (int i = 0; i < kFiles; ++i) {
    if (i % kFilesPerFolder == 0) (void)base::MakeDirAll(dir + "/" + base::filepath::Dir(fileName(i)));
    (void)base::WriteFile(dir + "/" + fileName(i), fileText(i, false));
  }
  run(dir, {"add", "-A"});
  run(dir, {"commit", "-q", "-m", "bench"});
  run(dir, {"repack", "-adq"});
  (void)base::WriteFile(dir + "/.git/bench-ready", "");
  return dir;
}

// A head-less window with a store, a session whose agent changed every file, and one delivery of
// its layers read once; the window does not watch (no monitor competes), deliveries are handed in.
struct Rig {
  support::PostQueue queue;
  std::string repo, state;
  std::shared_ptr<workspace::Store> store;
  std::shared_ptr<workspace::Session> session;
  changes::Result delivery;
  std::unique_ptr<pelko::Application> app = std::make_unique<pelko::Application>();
  ui::testing::InputHarness h{[this](ui::Context& c) { app->view(c); }};
  pelko::SessionViewPtr view;
  uint64_t revision = 0;
  std::string error;
  size_t heapBeforePaint = 0;  // the heap in use before the last frame paintBuilt drew

  Rig() {
    repo = makeRepo();
    state = base::filepath::Join(benchDir(), "state");
    (void)base::RemoveAll(state);
    run(repo, {"worktree", "prune"});
    auto s = workspace::Store::New(state);
    if (!s) {
      error = s.error().Message();
      return;
    }
    store = std::move(*s);
    auto made = store->Create(repo, "Review");
    if (!made) {
      error = made.error().Message();
      return;
    }
    session = *made;
    for (int i = 0; i < kFiles; ++i)
      (void)base::WriteFile(session->Dir + "/" + fileName(i), fileText(i, true));
    if (!read(delivery)) return;
    auto post = queue.post();
    app->setMainQueue([post](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app->prefs().setStoreRoot(state);
    app->prefs().ensureSettings();
    app->sessions().setStore(store);
    view = app->sessions().addSession(session);
    app->setReviewMode(view, "Session");
    frame();
  }
  ~Rig() {
    if (app) app->sessions().stopAll();
    queue.Drain();
    app.reset();
    (void)base::RemoveAll(state);
    if (!repo.empty()) run(repo, {"worktree", "prune"});
  }
  // Reads the session's layers into `out` as the change monitor does; false with `error` set.
  bool read(changes::Result& out) {
    auto layers = store->ReadLayers(*session);
    if (!layers) {
      error = layers.error().Message();
      return false;
    }
    out.Diff = std::move(layers->diff);
    if (auto it = layers->layers.find("Session"); it != layers->layers.end()) out.Review = it->second;
    out.Layers = std::move(layers->layers);
    out.Key = std::move(layers->key);
    return true;
  }
  void frame() {
    h.host.sz = {kWidth, kHeight, 1};
    h.frame();
  }
  // Forgets the view's review so the next delivery builds and draws it from nothing.
  void forget() {
    app->sessions().reapBuilds(true);
    queue.Drain();
    view->reviewModel.reset();
    view->reviewCache.reset();
    view->wordCache.reset();
    view->reviewInputs.clear();
    view->reviewLayers.clear();
    for (auto& run : view->reviewKeyRuns) run = {};
    view->diff.clear();
    view->lines.clear();
    view->reviewKey.clear();
    view->reviewLayoutKnown = false;
    view->reviewOpen.clear();
    frame();
  }
  // Hands a delivery in and draws until the review list is painted; false after two minutes.
  bool deliverAndPaint(changes::Result d) {
    d.Revision = ++revision;
    app->sessions().receiveDiff(view, view->watchGeneration, std::move(d));
    return paintBuilt();
  }
  bool paintBuilt() {
    auto end = Clock::now() + std::chrono::minutes(2);
    for (;;) {
      queue.Drain();
      if (view->reviewModel && !view->reviewLoading) {
        heapBeforePaint = heapInUse();
        frame();
        if (view->reviewLayoutKnown) return true;
      }
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  size_t textBytes() const {
    size_t n = 0;
    for (const auto& in : delivery.Review) n += in.Old.size() + in.New.size();
    return n;
  }
};

Rig& rig() {
  static Rig* r = new Rig();  // kept for the program's life: the corpus is costly to make
  return *r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// ---- first review ----

void BM_FirstReviewBesideGitDiff(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  double ours = 0, peer = 0;
  int turns = 0;
  for (auto _ : state) {
    r.forget();
    changes::Result copy = r.delivery;
    auto t0 = Clock::now();
    if (!r.deliverAndPaint(std::move(copy))) {
      state.SkipWithError("the review was not painted");
      return;
    }
    double mine = since(t0);
    auto p0 = Clock::now();
    base::ProcessResult diff = run(r.session->Dir, {"diff", "HEAD"});
    double theirs = since(p0);
    benchmark::DoNotOptimize(diff.out.size());
    ours += mine;
    peer += theirs;
    ++turns;
    state.SetIterationTime(mine);
  }
  const auto* rows = pelko::Sessions::reviewRows(*r.view);
  state.counters["files"] = static_cast<double>(r.view->reviewModel->Files.size());
  state.counters["rows"] = rows != nullptr ? static_cast<double>(rows->size()) : 0;
  state.counters["ours_ms"] = 1000 * ours / turns;
  state.counters["git_ms"] = 1000 * peer / turns;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_FirstReviewBesideGitDiff)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- wheel scrolling ----

#ifdef PELKO_BENCH_IMGUI
// One split row as the review shows it, made once while the row stays in view (as the review's
// own cells are): each side's line number and display text, and its changed words.
struct PeerCell {
  int64_t row = -1;
  std::string number[2], text[2], label;
  std::vector<oskel::linediff::Span> changed[2];
};

// The peer's p95 frame over the same rows. `sameRows` draws each row as the review shows it: a
// line row its cell (unified) or its two cells (side by side), each its selection mark, line
// number and text, with the changed words in a second font and a changed cell's tint behind it,
// clipped to the cell; a heading, hunk or fold row its label, a file row its bar and bold path;
// every row as high as ours, so that the same rows are in view. Without it, the peer of the
// first measurements: both line numbers and one text a row, at Dear ImGui's own line height.
double imguiP95(const oskel::review::Rows& rows, const oskel::review::Model& model, int frames, bool sameRows,
                bool split, float rowHeight) {
  ImGuiIO& io = support::StartHeadlessImGui(kWidth, kHeight);
  ImFont* bold = io.Fonts->AddFontDefault();
  io.Fonts->Build();
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
  const int n = static_cast<int>(rows.size());
  float scroll = 0;
  std::vector<double> times;
  char num[32];
  pelko::DiffWordCache words;
  std::vector<PeerCell> cells(256);  // by row index modulo 256: more than the rows in view
  const ImU32 added = IM_COL32(46, 160, 67, 33), removed = IM_COL32(248, 81, 73, 33),
              chrome = IM_COL32(40, 40, 40, 255);
  auto cellOf = [&](int64_t i, const oskel::review::Row& row,
                    const oskel::review::File& f) -> const PeerCell& {
    PeerCell& c = cells[static_cast<size_t>(i) % cells.size()];
    if (c.row == i) return c;
    c.row = i;
    for (int side = 0; side < 2; ++side) {
      const bool old = side == 0;
      const int64_t p = old ? row.Old : row.New;
      int64_t q = old ? row.New : row.Old;
      if (q < 0) q = row.Peer;
      c.number[side].clear();
      c.text[side].clear();
      c.changed[side].clear();
      if (p < 0) continue;
      c.number[side] = std::to_string(p + 1);
      if (row.Changed && q >= 0) {
        const pelko::DiffWordPair& pair = words.pair(old ? p : q, old ? q : p, f);
        c.text[side] = old ? pair.oldText : pair.newText;
        c.changed[side] = old ? pair.oldSpans : pair.newSpans;
      } else {
        c.text[side] = oskel::review::DisplayLine((old ? f.OldLines : f.NewLines)[static_cast<size_t>(p)]);
      }
    }
    return c;
  };
  auto sideCell = [&](const PeerCell& c, int side, bool changed, ImVec2 at, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (changed && !c.number[side].empty())
      dl->AddRectFilled(at, ImVec2(at.x + width, at.y + rowHeight), side == 0 ? removed : added);
    ImGui::PushClipRect(at, ImVec2(at.x + width, at.y + rowHeight), true);
    ImGui::SetCursorScreenPos(at);
    if (!c.number[side].empty()) {
      ImGui::TextUnformatted("\xc2\xb7");
      ImGui::SameLine(20);
      ImGui::TextUnformatted(c.number[side].c_str());
      ImGui::SameLine(68);
      const std::string& t = c.text[side];
      size_t at0 = 0;
      for (const oskel::linediff::Span& sp : c.changed[side]) {
        const auto b = static_cast<size_t>(sp.Start), e = static_cast<size_t>(sp.End);
        if (b > at0) {
          ImGui::TextUnformatted(t.data() + at0, t.data() + b);
          ImGui::SameLine(0, 0);
        }
        ImGui::PushFont(bold);
        ImGui::TextUnformatted(t.data() + b, t.data() + e);
        ImGui::PopFont();
        ImGui::SameLine(0, 0);
        at0 = e;
      }
      ImGui::TextUnformatted(t.data() + at0, t.data() + t.size());
    }
    ImGui::PopClipRect();
  };
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("review", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetScrollY(scroll);
    ImGuiListClipper clip;
    clip.Begin(n, sameRows ? rowHeight : 20);
    const float half = (ImGui::GetContentRegionAvail().x - 16) / 2;
    while (clip.Step()) {
      for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
        const oskel::review::Row& row = rows[static_cast<size_t>(i)];
        if (!sameRows) {
          if (row.Kind != "line" || row.File < 0) {
            ImGui::TextUnformatted(row.Kind.c_str());
            continue;
          }
          const oskel::review::File& f = *model.Files[static_cast<size_t>(row.File)];
          std::snprintf(num, sizeof num, "%4lld", static_cast<long long>(row.Old + 1));
          ImGui::TextUnformatted(num);
          ImGui::SameLine();
          std::snprintf(num, sizeof num, "%4lld", static_cast<long long>(row.New + 1));
          ImGui::TextUnformatted(num);
          ImGui::SameLine();
          const std::string_view text = row.New >= 0 ? f.NewLines[static_cast<size_t>(row.New)]
                                                     : f.OldLines[static_cast<size_t>(row.Old)];
          ImGui::TextUnformatted(text.data(), text.data() + text.size());
          continue;
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float y0 = ImGui::GetCursorPosY();
        if (row.Kind == "line" && row.File >= 0) {
          const oskel::review::File& f = *model.Files[static_cast<size_t>(row.File)];
          const PeerCell& c = cellOf(i, row, f);
          if (split) {
            sideCell(c, 0, row.Changed, at, half);
            sideCell(c, 1, row.Changed, ImVec2(at.x + half + 16, at.y), half);
          } else {
            sideCell(c, row.New < 0 ? 0 : 1, row.Changed, at, 2 * half + 16);
          }
        } else if (row.Kind == "file" && row.File >= 0) {
          const oskel::review::File& f = *model.Files[static_cast<size_t>(row.File)];
          ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 2 * half + 16, at.y + rowHeight),
                                                    chrome);
          ImGui::PushFont(bold);
          ImGui::TextUnformatted(f.Path.c_str());
          ImGui::PopFont();
        } else if (row.Kind == "gap") {
          PeerCell& c = cells[static_cast<size_t>(i) % cells.size()];
          if (c.row != i) {
            c.row = i;
            c.label = fmt::format("Show {} unchanged lines", row.N);
          }
          ImGui::SmallButton(c.label.c_str());
        } else {
          ImGui::TextUnformatted(row.Label.data(), row.Label.data() + row.Label.size());
        }
        ImGui::SetCursorPosY(y0 + rowHeight);
      }
    }
    ImGui::End();
    ImGui::EndFrame();
    scroll += 40;
  };
  for (int i = 0; i < 3; i++) frame();
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < frames; ++i) {
    auto t0 = Clock::now();
    frame();
    times.push_back(since(t0));
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  ImGui::DestroyContext();
  return percentile(times, 0.95);
}
#endif

void BM_ReviewWheelScroll(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  if (!r.view->reviewModel || !r.view->reviewLayoutKnown) {
    r.forget();
    if (!r.deliverAndPaint(r.delivery)) {
      state.SkipWithError("the review was not painted");
      return;
    }
  }
  constexpr int kFrames = 400;
  // The list fills the main area right of the sidebar; the wheel goes to its middle and moves
  // the list 40 px down a frame, as the peer does (a positive step scrolls towards the end).
  const double x = kWidth * 0.7, y = kHeight * 0.6;
  constexpr double kStep = 40;
  std::vector<double> times, cpu;
  int startRow = 0, endRow = 0;
  for (auto _ : state) {
    times.clear();
    cpu.clear();
    startRow = r.view->reviewList.Visible().first;
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < kFrames; ++i) {
      auto t0 = Clock::now();
      double c0 = threadCPU();
      r.h.wheel(x, y, 0, kStep);
      r.frame();
      cpu.push_back(threadCPU() - c0);
      times.push_back(since(t0));
      r.queue.Drain();
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    endRow = r.view->reviewList.Visible().first;
    state.SetIterationTime(std::accumulate(times.begin(), times.end(), 0.0));
  }
  if (endRow <= startRow) {
    state.SkipWithError("the wheel did not scroll the review list");
    return;
  }
  double p95 = percentile(times, 0.95);
  double worst = *std::max_element(times.begin(), times.end());
  state.counters["rows_scrolled"] = endRow - startRow;
  state.counters["p95_ms"] = 1000 * p95;
  state.counters["max_ms"] = 1000 * worst;
  // The same frames in this thread's processor time: what the frame costs on a quiet machine.
  state.counters["cpu_p95_ms"] = 1000 * percentile(cpu, 0.95);
  state.counters["cpu_max_ms"] = 1000 * *std::max_element(cpu.begin(), cpu.end());
  state.counters["over_16_7"] =
      static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 0.0167; }));
#ifdef PELKO_BENCH_IMGUI
  const auto* rows = pelko::Sessions::reviewRows(*r.view);
  const float rowHeight = pelko::reviewStyle(nullptr).height;
  const bool split = r.view->reviewRenderedSplit;
  double peer = imguiP95(*rows, *r.view->reviewModel, kFrames, true, split, rowHeight);
  double textOnly = imguiP95(*rows, *r.view->reviewModel, kFrames, false, split, rowHeight);
  state.counters["split"] = split ? 1 : 0;
  state.counters["imgui_p95_ms"] = 1000 * peer;
  state.counters["imgui_text_only_p95_ms"] = 1000 * textOnly;
  state.counters["ratio"] = p95 / peer;
  state.counters["ratio_text_only"] = p95 / textOnly;
#endif
}
BENCHMARK(BM_ReviewWheelScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- memory ----

void BM_ReviewMemory(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  double folded = 0, full = 0, painted = 0, read = 0;
  double inputs = 0, layers = 0, fileTexts = 0, fileLines = 0, fileHunks = 0, rows = 0, keys = 0, files = 0,
         diff = 0;
  // Where the bytes of the folded review go, taken once it is painted (heap blocks counted at
  // their requested size): the view's inputs and layers, the model's files (texts and line
  // vectors), its row lists (the pieces rows are made from and the hunk labels, of the layouts
  // made), the row keys and the plain diff.
  // A shared text counts once, where it is first met: inputs, then layers, then the model.
  auto breakdown = [&] {
    inputs = layers = fileTexts = fileLines = fileHunks = rows = keys = 0;
    auto str = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; };
    std::set<const char*> counted;
    auto text = [&](const oskel::review::Text& t) { return counted.insert(t.data()).second ? str(t) : 0; };
    // A list the view's inputs and a layer share counts once too.
    std::set<const oskel::review::Input*> lists;
    auto inputsBytes = [&](const std::vector<oskel::review::Input>& v) {
      if (!lists.insert(v.data()).second) return 0.0;
      size_t n = v.capacity() * sizeof(oskel::review::Input);
      for (const auto& in : v) n += text(in.Old) + text(in.New) + str(in.Path);
      return static_cast<double>(n);
    };
    inputs = inputsBytes(r.view->reviewInputs);
    for (const auto& [name, v] : r.view->reviewLayers) layers += inputsBytes(v);
    if (const auto& m = r.view->reviewModel) {
      for (const auto& f : m->Files) {
        fileTexts += static_cast<double>(text(f->Old) + text(f->New));
        for (const auto* lines : {&f->OldLines, &f->NewLines})
          fileLines += static_cast<double>(lines->memoryBytes());
        // The file's record, its hunks and their places in the line sequences.
        fileHunks += static_cast<double>(sizeof(oskel::review::File) + str(f->Path) +
                                         f->Hunks.capacity() * sizeof(f->Hunks.front()) +
                                         f->HunkStarts.capacity() * sizeof(uint32_t));
      }
      rows = static_cast<double>(m->Split.memoryBytes() + m->Unified.memoryBytes());
    }
    for (const auto& run : r.view->reviewKeyRuns)
      keys += static_cast<double>(run.digests.capacity() * sizeof(uint64_t));
    files = static_cast<double>(r.view->reviewModel ? r.view->reviewModel->Files.size() : 0);
    diff = static_cast<double>(r.view->diff.memoryBytes() + r.view->lines.memoryBytes());
  };
  for (auto _ : state) {
    r.view->reviewFull = false;
    r.forget();
    malloc_trim(0);
    size_t before = heapInUse();
    // A delivery read anew, as the monitor hands one in: its texts share no buffer with the
    // rig's, so the review alone holds them.
    changes::Result fresh;
    if (!r.read(fresh)) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    read = static_cast<double>(heapInUse() - before);
    if (!r.deliverAndPaint(std::move(fresh))) {
      state.SkipWithError("the review was not painted");
      return;
    }
    folded = static_cast<double>(heapInUse() - before);
    painted = static_cast<double>(heapInUse()) - static_cast<double>(r.heapBeforePaint);
    breakdown();
    r.view->reviewFull = true;
    r.app->buildReview(r.view);
    r.view->reviewLayoutKnown = false;
    if (!r.paintBuilt()) {
      state.SkipWithError("the full review was not painted");
      return;
    }
    r.app->sessions().reapBuilds(true);
    full = static_cast<double>(heapInUse() - before);
    r.view->reviewFull = false;
  }
  double texts = static_cast<double>(r.textBytes());
  state.counters["inputs_mb"] = inputs / (1 << 20);
  state.counters["layers_mb"] = layers / (1 << 20);
  state.counters["file_texts_mb"] = fileTexts / (1 << 20);
  state.counters["file_lines_mb"] = fileLines / (1 << 20);
  state.counters["file_hunks_mb"] = fileHunks / (1 << 20);
  state.counters["files"] = files;
  state.counters["rows_mb"] = rows / (1 << 20);
  state.counters["keys_mb"] = keys / (1 << 20);
  state.counters["diff_mb"] = diff / (1 << 20);
  state.counters["texts_mb"] = texts / (1 << 20);
  // What the delivery read holds (texts, inputs, the diff text), and what drawing the folded
  // review's first frame added (layout, text shaping, glyphs).
  state.counters["read_mb"] = read / (1 << 20);
  state.counters["paint_mb"] = painted / (1 << 20);
  state.counters["folded_mb"] = folded / (1 << 20);
  state.counters["full_mb"] = full / (1 << 20);
  state.counters["ratio_folded"] = folded / texts;
  state.counters["ratio_full"] = full / texts;
}
BENCHMARK(BM_ReviewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- sending ----

// A small session whose agent terminal runs bash with readline; Ctrl+T there writes the length of
// readline's line to a file, which is how both runs learn that readline holds the whole paste.
struct SendRig {
  support::PostQueue queue;
  std::string dir, state, root;
  std::shared_ptr<workspace::Store> store;
  std::unique_ptr<pelko::Application> app = std::make_unique<pelko::Application>();
  ui::testing::InputHarness h{[this](ui::Context& c) { app->view(c); }};
  pelko::SessionViewPtr view;
  std::vector<oskel::reviewnote::Note> notes;
  std::string error;

  SendRig(int count, int bytes) {
#ifdef PELKO_BENCH_VTLIB
    setenv("NAVO_GHOSTTY_VT", PELKO_BENCH_VTLIB, 1);
#endif
    dir = base::filepath::Join(benchDir(), "send");
    (void)base::RemoveAll(dir);
    (void)base::MakeDirAll(dir + "/repo");
    (void)base::MakeDirAll(dir + "/home");
    std::string repo = dir + "/repo";
    run(repo, {"init", "-q", "-b", "main"});
    for (int f = 0; f < 10; ++f) {
      std::string text;
      for (int l = 0; l < 100; ++l) text += fmt::format("line {} of file {}\n", l, f);
      (void)base::WriteFile(fmt::format("{}/f{}.go", repo, f), text);
    }
    run(repo, {"add", "-A"});
    run(repo, {"commit", "-q", "-m", "send"});
    state = dir + "/state";
    auto s = workspace::Store::New(state);
    if (!s) {
      error = s.error().Message();
      return;
    }
    store = std::move(*s);
    auto made = store->Create(repo, "Send");
    if (!made) {
      error = made.error().Message();
      return;
    }
    root = (*made)->Dir;
    // `count` notes of `bytes` each.
    std::string words;
    while (words.size() < static_cast<size_t>(bytes)) words += "rename this value and check the caller ";
    for (int i = 0; i < count; ++i) {
      oskel::reviewnote::Note n;
      n.ID = fmt::format("{:016x}", i + 1);
      n.Layer = "Working";
      n.Path = fmt::format("f{}.go", i % 10);
      n.From = (i / 10) % 100;
      n.To = n.From + 1;
      n.Lines = {fmt::format("line {} of file {}", n.From, i % 10)};
      n.Snippet = n.Lines;
      n.Text = words.substr(0, static_cast<size_t>(bytes));
      notes.push_back(std::move(n));
    }
    auto post = queue.post();
    app->setMainQueue([post](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app->prefs().setStoreRoot(state);
    app->prefs().ensureSettings();
    app->sessions().setStore(store);
    view = app->sessions().addSession(*made);
    h.host.sz = {kWidth, kHeight, 1};
    h.frame();
  }
  ~SendRig() {
    if (view && view->term) (void)view->term->Close();
    app->sessions().stopAll();
    queue.Drain();
    app.reset();
    (void)base::RemoveAll(dir);
  }
  // The bash start-up file whose Ctrl+T writes the line's length to `out`.
  std::string rcFile(const std::string& name, const std::string& out) {
    std::string rc = dir + "/" + name;
    (void)base::WriteFile(rc,
                          "PS1='ready$ '\n"
                          "bind -x '\"\\C-t\": printf %s \"${#READLINE_LINE}\" > " +
                              out + ".tmp && mv " + out + ".tmp " + out + "'\n");
    return rc;
  }
  template <class F>
  bool until(F pred) {
    auto end = Clock::now() + std::chrono::minutes(2);
    for (;;) {
      queue.Drain();
      if (pred()) return true;
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

base::ProcessResult tmux(const std::string& socket, std::vector<std::string> args) {
  base::Command c;
  c.argv = {"tmux", "-L", socket, "-f", "/dev/null"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  auto r = base::Run(c);
  return r ? *r : base::ProcessResult{};
}

void BM_SendReviewBesideTmux(benchmark::State& state) {
  SendRig r(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  pelko::Sessions& s = r.app->sessions();
  const std::string lenOurs = r.dir + "/len-ours", lenTmux = r.dir + "/len-tmux";
  std::string env = "env HOME=" + r.dir + "/home INPUTRC=/dev/null TERM=xterm-256color ";
  (void)r.app->launchCommand(r.view,
                             env + "bash --noprofile --rcfile " + r.rcFile("rc-ours", lenOurs) + " -i");
  if (!r.until([&] { return r.view->term != nullptr; })) {
    state.SkipWithError("no terminal");
    return;
  }
  r.view->term->ResizeGrid(200, 50, 8, 16);
  if (!r.until([&] { return r.view->term->Text().find("ready$") != std::string::npos; })) {
    state.SkipWithError("bash did not start");
    return;
  }
  std::string text = oskel::reviewnote::Format(r.notes, [](const std::string& p) { return p; });
  double ours = 0, peer = 0;
  int64_t heldOurs = 0, heldTmux = 0;
  for (auto _ : state) {
    std::vector<pelko::ReviewNotePtr> list;
    for (const auto& n : r.notes) list.push_back(std::make_shared<oskel::reviewnote::Note>(n.Clone()));
    if (!s.keepReview(r.root, std::move(list))) {
      state.SkipWithError("keepReview failed");
      return;
    }
    (void)base::Remove(lenOurs);
    auto t0 = Clock::now();
    s.reviewMessage(r.root, true);
    if (!r.until([&] { return s.reviewSpace(r.root).notes.empty(); })) {
      state.SkipWithError(("not pasted: " + r.app->status()).c_str());
      return;
    }
    r.view->term->Send("\x14");
    if (!r.until([&] { return base::Exists(lenOurs); })) {
      state.SkipWithError("readline never held the paste");
      return;
    }
    ours = since(t0);
    heldOurs = std::stoll(base::ReadFile(lenOurs).value_or("0"));
    // Clear readline's line for the next turn (Ctrl+U, Ctrl+K at its end).
    r.view->term->Send("\x05\x15");
    state.SetIterationTime(ours);
  }
  // The peer: the same text pasted by tmux into the same kind of bash.
  const std::string socket = fmt::format("pelko-review-bench-{}", getpid());
  const std::string buffer = r.dir + "/paste.txt";
  (void)base::WriteFile(buffer, text);
  tmux(socket, {"new-session", "-d", "-s", "b", "-x", "200", "-y", "50",
                env + "bash --noprofile --rcfile " + r.rcFile("rc-tmux", lenTmux) + " -i"});
  auto ready = [&] {
    return tmux(socket, {"capture-pane", "-p", "-t", "b"}).out.find("ready$") != std::string::npos;
  };
  if (!r.until(ready)) {
    tmux(socket, {"kill-server"});
    state.SkipWithError("tmux bash did not start");
    return;
  }
  tmux(socket, {"load-buffer", "-b", "review", buffer});
  auto p0 = Clock::now();
  tmux(socket, {"paste-buffer", "-p", "-b", "review", "-t", "b"});
  tmux(socket, {"send-keys", "-t", "b", "C-t"});
  bool held = r.until([&] { return base::Exists(lenTmux); });
  peer = since(p0);
  if (held) heldTmux = std::stoll(base::ReadFile(lenTmux).value_or("0"));
  tmux(socket, {"kill-server"});
  state.counters["text_kib"] = static_cast<double>(text.size()) / 1024;
  state.counters["held_ours"] = static_cast<double>(heldOurs);
  state.counters["held_tmux"] = static_cast<double>(heldTmux);
  state.counters["ours_ms"] = 1000 * ours;
  state.counters["tmux_ms"] = held ? 1000 * peer : -1;
  state.counters["ratio"] = held ? ours / peer : -1;
}
// 1,000 notes of 1 KiB (1 MiB) is the goal's size, but bash's readline takes more than ten minutes
// to hold a 1 MiB line in either run (its redisplay grows with the square of the line; 128 KiB
// already passes two minutes), so the size measured is 100 notes of 300 bytes (33 KiB).
BENCHMARK(BM_SendReviewBesideTmux)
    ->Args({100, 300})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
