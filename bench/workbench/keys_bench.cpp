// Key dispatch over a 1,000-entry keybindings.json: one stroke through keyStroke (target 20 µs),
// the window-level bindings registered in one frame (target 50 µs), and loading the file. Beside
// it, vim -u NONE -i NONE -N -es sourcing the same 1,000 key sequences as :nnoremap mappings and
// running 10,000 mapped keys through :normal; the counters give both per-key and loading times
// and our share of vim's (targets: at most 1.0 per key, 0.5 for loading). Also: a 1,000-step
// command macro's steps a second, and the heap of one window's command table.
#include <array>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "input/input_harness.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"
#include "workbench/keys/keys.h"

namespace {

namespace ui = navo::ui;
using pelko::KeyPlace;

// The 32 keys chords end in: a to z and 0 to 5.
std::string keyName(int i) {
  return i < 26 ? std::string(1, char('a' + i)) : std::string(1, char('0' + i - 26));
}
ui::Key keyCode(int i) { return i < 26 ? ui::LetterKey(char('a' + i)) : ui::DigitKey(i - 26); }

// 1,000 mixed entries: distinct first strokes over modifier sets and keys, chords, when-clauses.
std::string mixedFile() {
  const char* mods[] = {"ctrl+", "alt+", "ctrl+shift+", "ctrl+alt+", "shift+alt+", "ctrl+alt+shift+"};
  const char* whens[] = {"", "editorTextFocus", "terminalFocus || listFocus", "!inputFocus && sideBarVisible",
                         "editorTextFocus && !editorReadonly"};
  std::string out = "[\n";
  for (int i = 0; i < 1000; ++i) {
    std::string key = std::string(mods[i % 6]) + keyName((i / 6) % 32);
    if (i % 3 == 0) key += " " + keyName(i % 32);
    out += R"(  {"key": ")" + key + R"(", "command": "cmd.)" + std::to_string(i) + "\"";
    if (const char* w = whens[i % 5]; *w) out += R"(, "when": ")" + std::string(w) + "\"";
    out += "},\n";
  }
  return out + "]\n";
}

// 1,000 three-stroke chords "ctrl+k X Y", the same sequences vim maps as ",XY".
std::string chordFile() {
  std::string out = "[\n";
  for (int i = 0; i < 1000; ++i)
    out += R"(  {"key": "ctrl+k )" + keyName(i / 32) + " " + keyName(i % 32) + R"(", "command": "cmd.)" +
           std::to_string(i) + "\"},\n";
  return out + "]\n";
}

// A logical window whose settings folder holds the file; posted work runs when drained.
struct Bench {
  std::string dir;
  pelko::Application app;
  struct Queue : pelko::PostWindow {
    void update(std::function<void()> fn) override { fns.push_back(std::move(fn)); }
    std::vector<std::function<void()>> fns;
  };
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  explicit Bench(const std::string& file) {
    dir = *base::MakeTempDir("", "pelko-keys-bench-*");
    (void)base::WriteFile(base::filepath::Join(dir, "keybindings.json"), file);
    app.prefs().setStoreRoot(dir);
    app.setPostWindow(queue);
    app.keys().ensureKeys();
  }
  ~Bench() { (void)base::RemoveAll(dir); }
  void drain() {
    queue->fns.clear();
    app.drainPosts();
  }
};

void BM_KeyStrokeUnbound(benchmark::State& state) {
  Bench b(mixedFile());
  pelko::Keys& keys = b.app.keys();
  for (auto _ : state) {
    // Matches nothing: the whole keymap is scanned.
    benchmark::DoNotOptimize(keys.keyStroke(ui::Modifiers::kSuper, ui::Key::kF9, KeyPlace::kEditorText));
  }
}
BENCHMARK(BM_KeyStrokeUnbound);

void BM_KeyStrokeBound(benchmark::State& state) {
  Bench b(mixedFile());
  pelko::Keys& keys = b.app.keys();
  int n = 0;
  for (auto _ : state) {
    // "ctrl+alt+b" (entry 63 and others) with its when-clauses, then the deferred action queued.
    benchmark::DoNotOptimize(
        keys.keyStroke(ui::Modifiers::kCtrl | ui::Modifiers::kAlt, ui::Key::kB, KeyPlace::kEditorText));
    keys.resetKeys();
    if (++n % 512 == 0) {
      state.PauseTiming();
      b.drain();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_KeyStrokeBound);

// windowKeys in a frame of the head-less toolkit, timed alone; the first frame after a keymap
// change works out the strokes, later frames register them.
void BM_WindowKeys(benchmark::State& state) {
  Bench b(mixedFile());
  pelko::Keys& keys = b.app.keys();
  double seconds = 0;
  ui::testing::InputHarness h([&](ui::Context& c) {
    keys.beginFrame(c);
    ui::Column(c).Fill();
    auto t0 = std::chrono::steady_clock::now();
    keys.windowKeys(c);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
  h.host.sz = {800, 600, 1};
  h.frame();
  for (auto _ : state) {
    h.frame();
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_WindowKeys)->UseManualTime();

void BM_LoadKeybindings(benchmark::State& state) {
  std::string text = mixedFile();
  for (auto _ : state) benchmark::DoNotOptimize(oskel::keymap::Parse(text));
}
BENCHMARK(BM_LoadKeybindings);

// The heap that 1,000 accepted bindings and their index hold (target 512 KB): the bytes in use
// after loading the file into a window and indexing it, less those of the same window with an
// empty file.
void BM_BindingsMemory(benchmark::State& state) {
  auto held = [](const std::string& file) {
    size_t before = mallinfo2().uordblks;
    auto b = std::make_unique<Bench>(file);
    b->app.keys().lookup({oskel::keymap::Stroke{ui::Modifiers::kCtrl, ui::Key::kK}}, KeyPlace::kWindow);
    size_t after = mallinfo2().uordblks;
    return static_cast<double>(after - before);
  };
  double bytes = 0;
  for (auto _ : state) bytes = held(mixedFile()) - held("[]");
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_BindingsMemory)->Iterations(3);

// vim times itself: sourcing the mappings, then the keys through :normal over a long line (so
// every "l" can move). The answer: load seconds, run seconds and the cursor column, which tells
// that every mapping ran.
std::optional<std::array<double, 3>> runVim(const std::string& dir) {
  std::string out = base::filepath::Join(dir, "vim.out");
  base::Command cmd;
  cmd.argv = {
      "vim", "-u", "NONE", "-i", "NONE", "-N", "-es", "-c", "source " + base::filepath::Join(dir, "run.vim"),
      "-c",  "qa!"};
  auto r = base::Run(cmd);
  if (!r || !r->Success()) return std::nullopt;
  auto text = base::ReadFile(out);
  if (!text) return std::nullopt;
  std::array<double, 3> v{};
  if (std::sscanf(text->c_str(), "%lf\n%lf\n%lf", &v[0], &v[1], &v[2]) != 3) return std::nullopt;
  return v;
}

void BM_BesideVim(benchmark::State& state) {
  Bench b(chordFile());
  pelko::Keys& keys = b.app.keys();
  // 10,000 keys: 3,333 full three-key sequences plus the start of one more.
  std::vector<int> seq;
  for (int i = 0; seq.size() < 10000; ++i) {
    int m = (i * 37) % 1000;
    seq.insert(seq.end(), {-1, m / 32, m % 32});
  }
  seq.resize(10000);
  std::string maps, normal;
  for (int i = 0; i < 1000; ++i) maps += "nnoremap ," + keyName(i / 32) + keyName(i % 32) + " l\n";
  for (int k : seq) normal += k < 0 ? "," : keyName(k);
  (void)base::WriteFile(base::filepath::Join(b.dir, "maps.vim"), maps);
  (void)base::WriteFile(base::filepath::Join(b.dir, "run.vim"),
                        "let t0 = reltime()\n"
                        "source " +
                            base::filepath::Join(b.dir, "maps.vim") +
                            "\n"
                            "let load = reltimefloat(reltime(t0))\n"
                            "call setline(1, repeat('x', 20000))\n"
                            "let t1 = reltime()\n"
                            "normal " +
                            normal +
                            "\n"
                            "let run = reltimefloat(reltime(t1))\n"
                            "call writefile([string(load), string(run), string(col('.'))], '" +
                            base::filepath::Join(b.dir, "vim.out") + "')\n");

  double ours = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int k : seq) {
      if (k < 0) {
        keys.keyStroke(ui::Modifiers::kCtrl, ui::Key::kK, KeyPlace::kEditorText);
      } else {
        keys.keyStroke(ui::Modifiers::kNone, keyCode(k), KeyPlace::kEditorText);
      }
    }
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    b.drain();
    state.ResumeTiming();
  }
  std::string text = chordFile();
  auto load0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(oskel::keymap::Parse(text));
  double ourLoad = std::chrono::duration<double>(std::chrono::steady_clock::now() - load0).count() / 20;
  state.counters["ours_ns_per_key"] = ours / 10000 * 1e9;
  state.counters["ours_load_us"] = ourLoad * 1e6;
  // vim: the best of three runs.
  std::optional<std::array<double, 3>> best;
  for (int i = 0; i < 3; ++i) {
    auto v = runVim(b.dir);
    if (!v) break;
    if (!best || (*v)[0] + (*v)[1] < (*best)[0] + (*best)[1]) best = v;
  }
  if (best) {
    double vimPerKey = (*best)[1] / 10000;
    state.counters["vim_ns_per_key"] = vimPerKey * 1e9;
    state.counters["vim_load_us"] = (*best)[0] * 1e6;
    state.counters["vim_column"] = (*best)[2];  // 3,334: every mapping moved the cursor
    state.counters["per_key_ratio"] = (ours / 10000) / vimPerKey;
    state.counters["load_ratio"] = ourLoad / (*best)[0];
  } else {
    state.SkipWithError("vim did not run");
  }
}
BENCHMARK(BM_BesideVim)->Iterations(5)->Unit(benchmark::kMillisecond);

// A 1,000-step "runCommands" macro run head-less and unthrottled: one frame of a small view a
// step, the steps' posted follow-ups drained between frames as the main queue would (target: at
// least 2,000 steps a second). Every step is "type" with no text, which succeeds without touching
// anything, so the figure is the macro's own cost per step.
void BM_MacroSteps(benchmark::State& state) {
  Bench b("[]");
  pelko::Keys& keys = b.app.keys();
  ui::testing::InputHarness h([&](ui::Context& c) {
    keys.beginFrame(c);
    ui::Element root = ui::Column(c).Fill().Children([&] { keys.commandMacroView(c); });
    keys.endFrame(c, root);
  });
  h.host.sz = {800, 600, 1};
  h.frame();
  // A list holds at most 256 commands: four nested lists of 250 run in place, within the budget.
  std::string inner = R"({"commands": [)";
  for (int i = 0; i < 250; ++i)
    inner += std::string(i ? "," : "") + R"({"command": "type", "args": {"text": ""}})";
  inner += "]}";
  std::string list = R"({"commands": [)";
  for (int i = 0; i < 4; ++i)
    list += std::string(i ? "," : "") + R"({"command": "runCommands", "args": )" + inner + "}";
  list += "]}";
  int steps = 0;
  for (auto _ : state) {
    if (!keys.runBinding("runCommands", list, KeyPlace::kWindow)) {
      state.SkipWithError("the macro was refused");
      return;
    }
    while (keys.commandMacroRunning()) {
      for (auto& fn : b.queue->fns) fn();
      b.queue->fns.clear();
      b.app.drainPosts();
      h.frame();
    }
    if (b.app.status() != "Command macro complete") {
      state.SkipWithError(("the macro ended with: " + b.app.status()).c_str());
      return;
    }
    steps += 1000;
  }
  state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MacroSteps)->Unit(benchmark::kMillisecond);

// The heap one window's command table holds once built (target 64 KB): the bytes in use after
// building it, less those before.
void BM_CommandTableMemory(benchmark::State& state) {
  double bytes = 0;
  for (auto _ : state) {
    Bench b("[]");
    size_t before = mallinfo2().uordblks;
    benchmark::DoNotOptimize(b.app.commands().commands().size());
    bytes = static_cast<double>(mallinfo2().uordblks - before);
  }
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_CommandTableMemory)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
