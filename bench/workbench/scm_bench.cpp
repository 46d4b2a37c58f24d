// The source-control panel through a window, beside git on the same repository in the same run:
// - status: a 50,000-file repository with 10,000 changed files; a stale panel state read to the
//   rows applied on the UI thread, beside `git status --porcelain=v2 -z --untracked-files=all`;
// - tree: the visible rows of the same status as a folder tree, built from the rows;
// - rowBytes: the heap the rows of one read hold (every byte allocated by building them and still
//   held, counted by the replaced operator new below), per changed file beyond its path;
// - liveAll: all changes of 5,000 changed files and one 60 MiB file, from the choice to a ready
//   pane, beside `git diff HEAD`. Ready is the loader's ready flag: the listing done and the first
//   four files read (the 60 MiB file, first in path order, among them); the pane stops showing
//   its loading state there. The end point used to be the review's first accepted build as well
//   (the line diffs of the loaded files, on the review's own task, and the plain pane's lines),
//   which the loader's ready does not wait for; that time is the counter "built_ms", taken after
//   the measured part of each round; "tick_us" is the frame step's time once the pane is built
//   (what every frame, a keystroke's too, pays for the loader) and "peak_rss_growth_MiB" the
//   largest peak resident growth of one round, the built review included. Loaded machine (load
//   6-8 of 15 cores), the landed loader beside this one, same run each: ready 473-521 ms ->
//   132-135 ms (git diff HEAD 737-945 ms: 0.6x -> 0.15x; 2.4 s, 2.6x, to the old end point),
//   built_ms 2.4 s -> 1.0-1.1 s, peak growth 258-275 MiB -> 126-155 MiB, tick_us 6.7 -> 7-10.
//   Then the index sides read in process (no git child: the loose object inflated and scanned in
//   one pass, its pages mapped ahead), a stopped loader's texts freed on its own task and the
//   folder test at a glance in the listing; the loader before beside this one, alternating, load
//   5-9: ready 111-141 ms -> 73-91 ms (git diff HEAD 725-834 ms: 0.15-0.19x -> 0.09-0.11x), peak
//   growth 156-158 MiB -> 142-152 MiB. What was left was mostly zlib inflating the 60 MiB blob
//   (35-45 ms alone, more beside the working file's read, which runs at the same time). Then the
//   blob inflated whole with libdeflate (18 ms alone where zlib took 52), its pages cleared
//   ahead by two threads instead of one and moved over its header as two halves at once, and a
//   large read's pages prefaulted 2 MiB a call (one call for the working file's 60 MiB held the
//   address-space lock while another thread's allocation waited, up to 150 ms seen); the loader
//   before beside this one, alternating, load 3-6 of 15 cores: ready 80.6-94.5 ms -> 63.4-73.8
//   ms (git diff HEAD 742-971 ms: 0.10-0.12x -> 0.08-0.09x), peak growth 129-148 MiB ->
//   126-152 MiB. What is left: the memory traffic of the two 60 MiB sides (each side's fresh
//   pages cleared, the working file copied and scanned, the blob inflated and moved) shared
//   with the machine's other work, then the listing and its rows on the UI thread (5-8 ms
//   before the first read starts). With the listing's files made with one map lookup each and
//   each file's load description moved rather than copied (the UI thread's share 2.3 -> 1.3
//   ms), the loader before beside this one, alternating, load 3-4: ready 66.1-77.3 ms ->
//   62.7-64.4 ms (git diff HEAD 717-806 ms: 0.09-0.10x -> 0.08-0.09x), peak growth 145-149 MiB
//   -> 145-146 MiB. Then the memory traffic of the two 60 MiB sides cut: the blob's fresh pages
//   asked to be huge pages (15,000 faults and small-page address misses where the inflation
//   overtook the threads clearing ahead: 40-60 ms -> 27-33 ms beside the working read), the working
//   file's pages cleared ahead by two threads and its text scanned a piece at a time as it is read
//   (read and scan, middle of 12 rounds at load 8-9: 30 -> 22 ms), the blob inflated into a span of
//   its own and its pages remapped into the result past the header instead of moved (the 120 MiB
//   pass of the move gone) and scanned in four parts at once, and a first listing's files made on
//   the listing task (the UI thread's 1.5-2 ms before the first read gone); the loader before
//   beside this one, alternating, five pairs at load 1.8-6: ready 58.6-82.2 ms -> 43.1-58.3 ms (git
//   diff HEAD 754-1018 ms: 0.070-0.092x -> 0.054-0.073x), peak growth 139-152 MiB -> 133-151 MiB;
//   at load 1.8 the pair was 58.6 -> 55.4 ms: the cuts are of memory traffic, which counts most
//   beside other work. What is left is mostly libdeflate's own inflation of the 60 MiB blob (25-30
//   ms beside the working file's read, which shares the memory bus), the scan after it (4-6 ms) and
//   the listing (3-4 ms). Then the pages themselves: on this machine (a virtual machine whose host
//   takes back the memory its guest frees) a fresh page costs a fault in the host every 4 KiB, 64
//   MiB populated in 140-160 ms after 3 s of rest where it takes 6-9 ms just after a free, and the
//   two sides' 120 MiB were fresh pages every round (2 MiB populated in 5-18 ms, seen with perf
//   trace). A large text's whole large pages are now kept as its last copy goes (base::KeepPages,
//   at most 128 MiB, given back after 10 s of rest) and the next round's working-file read and
//   blob inflation take them ("kept_MiB": 116 MiB at each round's start, none left at ready), and
//   the blob is scanned in eight parts instead of four; the loader before beside this one,
//   alternating, six pairs at load 3.0-6.5: ready 45.8-64.0 ms -> 35.0-43.4 ms (git diff HEAD
//   703-1029 ms: 0.054-0.086x -> 0.041-0.058x), and five pairs beside the tests at load 7.1-11.4:
//   49.1-167 ms -> 38.6-57.2 ms (0.052-0.172x -> 0.039-0.054x). Peak growth 148-159 MiB -> 24-43
//   MiB: the kept pages are resident before a round starts, so a process holds up to 128 MiB more
//   for 10 s after a large load, and a first load after a rest still takes fresh pages. What is
//   left: libdeflate's inflation (15-19 ms beside the working read), the working read and its scan
//   (17 ms), the blob's scan (2.4-6.8 ms), and on the UI thread, in the frame that sees the pane
//   ready, the review's inputs made again for the 5,001 files (1.2-2 ms). Then the loader keeps
//   the list of review inputs it gave the view and a build changes in place only the inputs of
//   the files read or dropped since (the view's share let go first, the review's build task
//   letting go of its own before it posts), and a large blob read again takes the scan of its
//   first read while its object file's stat is unchanged (60 MiB, 4-10 ms after the inflation).
//   The counters "listed_ms", "big_ms" and "rest_ms" are the median round's steps (the listing's
//   files taken, the 60 MiB file's input taken, the other first files'), "ready_frame_us" the
//   frame step that saw the pane ready and "ui_ms" all frame steps before it. The loader before
//   beside this one, alternating, eight pairs on a machine busier than before (load 4-13; git
//   diff HEAD 798-1690 ms where it was 703-1154): the ready frame 2.5-5.8 ms -> 0.20-0.42 ms,
//   the UI thread's steps 18.5-28.7 ms -> 10.7-17.2 ms, ready 67.2-110 ms (middle 81.6) ->
//   62.9-90.0 ms (middle 74.8), 0.055-0.082x -> 0.044-0.079x, peak growth 21-40 MiB -> 28-43
//   MiB. Timed inside the read at load 8: the 60 MiB blob's inflation (libdeflate, its pages
//   kept ones) took 24-68 ms (middle 44) and went on alone 10-40 ms after the working file's
//   read and scan (middle 40 ms from the choice); the read's thread started 0.3-4.7 ms (middle
//   1.9) after it was spawned, in the frame whose first build makes the 5,001 inputs. That build
//   now waits a frame (once) when its frame started reads: the start 1.1, 0.59 ms (middle of two
//   runs, at most 3.2, 3.8) -> 0.3 ms (at most 0.67); three pairs beside the loader before at
//   load 4-7: ready 77.9, 88.4, 89.9 ms -> 75.3, 79.8, 80.5 ms. What is left is the inflation,
//   though a blob never changes (its id is its content's hash). A large loose blob's inflated
//   text is now shared by object file (workspace::readLooseBlobShared, the index side and a
//   revision's side alike): a read while a copy lives, or while the text rests in the kept-page
//   store (base::RestBytes, 10 s, within its one 128 MiB beside the kept pages) takes it instead
//   of inflating it again. Each round here comes within 10 s of the one before, so this is the
//   pane opened again and the 5 s poll's read; a first load, or one after a rest, still inflates.
//   The loader before beside this one, alternating, six pairs at load 8.4-14.4: ready 50.7-79.2
//   ms (middle 63) -> 38.6-48.7 ms (middle 43; git diff HEAD 917-1844 ms: 0.042-0.067x ->
//   0.029-0.052x), big_ms 48.9-83.6 -> 35.0-54.2, peak growth 5.8-29.1 -> 3.8-28.7 MiB, 25
//   rounds' resident at ready 219.8-222.4 -> 217.7-222.7 MiB (kept_MiB 116 -> 58: the blob's
//   60 MiB rest as its text instead of as pages). What is left for the 60 MiB file is the working
//   file's read and scan (about 25 ms after the listing) and the listing (6-9 ms). Then the working
//   file read as four parts at once (each part's thread reads its part with pread and scans each
//   piece after its read, the seams scanned once the parts are joined: base::ReadFileLimit), the
//   large first files of a first listing read ahead beside it (the blob's inflation and the working
//   file's read start at the choice instead of after the listing; the files' own reads take those
//   texts, or wait for them), and a read of a blob being inflated waiting for that text instead of
//   inflating it again. The loader before beside this one, alternating, three pairs at load
//   5.4-10.1 of 15 cores: ready 26.4-30.9 ms -> 10.9-11.2 ms (git diff HEAD 921-1397 ms:
//   0.026-0.029x -> 0.008-0.011x), peak growth 3.5-24 MiB either way; without the reads ahead (the
//   same program otherwise) 15.8-17.6 ms where it was 10.8-12.7 ms;
// - liveFirst: the same load as a first load, each round after a rest (its pages fresh, its blob
//   inflated). The same three pairs: ready 123-143 ms -> 104-109 ms (0.11-0.13x -> 0.07-0.11x),
//   peak growth 164-166 MiB -> 148-167 MiB, of which 138-140 MiB by the ready frame either way
//   (the two 60 MiB texts and about 18 MiB of the loader's heap, which a rested round takes fresh
//   too); the rest is the review's build. A first load's time is fresh pages: the kernel's page
//   clearing is the largest item of its profile, and after a rest a fresh page costs a fault in
//   this machine's host per 4 KiB (64 MiB populated in 30-180 ms by one thread, 23 ms by eight).
//   The reads ahead, taking fresh pages beside the listing, slow it (listed_ms 8-9 -> 35-62 ms)
//   and the other first files after it (rest_ms 12-22 -> 51-96 ms), so that their earlier start
//   does not show in a first load (without them, the same program: 99.5-113 ms where it was
//   102-110 ms). The working file's parts then mapped in small pages, not huge ones (after a rest
//   a fresh huge page is a whole 2 MiB block the guest gave back to its host, 512 faults there;
//   64 MiB in 118-173 ms, in small pages 32-58 ms): two alternating pairs, load 5.5-8.8, ready
//   152, 158 ms -> 135, 133 ms, a repeated load's unchanged (17.3-19.3 ms beside 19.7-20.3 ms).
//   The loader before beside this one at the end, two pairs at load 7.9-18.6 (git diff HEAD
//   1635-2101 ms): liveAll 44.4, 40.5 ms -> 19.5, 22.5 ms (0.019-0.027x -> 0.010-0.013x),
//   liveFirst 153, 172 ms -> 135, 105 ms (0.082-0.094x -> 0.061-0.069x), its peak growth 164,
//   165 MiB -> 144, 143 MiB (162-166 MiB in other runs: the build's share varies), the keystroke
//   median 475, 498 us -> 430, 360 us (p99 0.93, 0.93 -> 0.89, 0.60 ms);
//   Then the blob's fresh pages small too (its inflation's span and the pages mapped ahead of
//   it: after a rest, 109-119 ms -> 52-54 ms), the pages ahead of a fill mapped by a write fault
//   each (an atomic add of zero) instead of MADV_POPULATE_WRITE, which held the address-space
//   lock while it cleared 2 MiB (5-18 ms after a rest) and kept the listing's allocations waiting
//   (listed_ms 34-44 -> 11-15 ms), and the line diff's table of line identities sized by distinct
//   lines instead of by all lines (16 MiB of slots for the 60 MiB file's 1.2 million lines, of
//   which two are distinct; the peak came at the end of the review's build, 700-800 ms after the
//   choice, the ready frame's 134-136 MiB flat until then). The loader before beside this one,
//   alternating, three pairs at load 2.9-6.2 of 15 cores (git diff HEAD 829-1205 ms): liveFirst
//   73.9, 117, 114 ms -> 35.4, 39.1, 34.4 ms (0.061-0.138x -> 0.032-0.040x), its peak growth 163.3,
//   164.3, 163.6 MiB -> 146.6, 146.9, 147.7 MiB (ready_growth_MiB 136-140 either way: the two 60
//   MiB texts and 14-16 MiB of heap), liveAll 10.9-12.8 ms beside 10.8-12.4 ms; either program's
//   liveAll was 16-20 ms in some runs, with kept_MiB 128 (the store full of kept pages, so that
//   the blob's text found no room to rest and one round inflated it again); the keystroke, two
//   pairs at load 7.2-8.9: median 349, 435 us beside 395, 287 us (p99 0.48, 0.59 ms beside 0.56,
//   0.58 ms);
// - commit: "Stage all & commit" of 10,000 changed files as the window's guarded jobs, beside
//   `git add -A && git commit -q` on the same repository (each round's commit is undone and its
//   recovery records removed, unmeasured);
// - discard: a group discard of 1,000 files (500 edited, 500 untracked, to the freedesktop Trash)
//   and its undo, as the window's guarded jobs, beside `git stash push -u -- <paths>` and
//   `git stash pop` (each round's records removed, unmeasured, but for the latest copy);
// - panelFrame: an idle frame of a window showing the panel over 50,000 status rows (untracked
//   files), with the heap allocations a frame makes, beside a frame of the same window without
//   the panel.
// - keystrokeFrame: one typed character in the editor of a window showing a 100,000-line file of
//   the repository (one line of it changed, so that its change marks and inline blame are live),
//   the UI thread's time from the text event to the frame done, as the median and 99th
//   percentile of the rounds (goal: 1 ms).
// The status worker, with the status records parsed in place as git writes them (on each read of
// its output, not after it ends), the rows' groups left unsorted when git's order already is path
// order and their keys built without formatting, old then new program alternating (medians of 3):
// at load 8-9 of 15 cores 116, 110 ms -> 97.3, 94.4 ms beside git status's 101, 97.3 ms and
// 103, 89.2 ms (1.15x, 1.13x -> 0.94x, 1.06x); at load 4-6 93.0, 94.8, 116 ms -> 84.0, 103,
// 96.4 ms beside 80.3, 76.6, 95.4 ms and 87.0, 88.6, 95.8 ms (1.16-1.24x -> 0.97x, 1.16x, 1.01x).
// Timed inside the worker, the parsing after git's exit went from 7 ms to nothing and the rows
// from 4.5 to 2.3 ms; what is left beyond git's own run is building the rows.
// The keystroke, with the inline blame's rest timer kept across keystrokes (a thread a rest, where
// every keystroke started one and joined the one before, waiting for it to wake and end) and the
// change marks sharing the HEAD lines with their diff task (the UI thread copied the 100,000
// lines twice a diff), old then new program alternating: at load 9 median 592, 582, 597 us ->
// 393, 431, 586 us, p99 2.72, 3.57, 4.00 ms -> 0.67, 0.79, 0.92 ms; at load 7-8 median 895, 627,
// 831 us -> 651, 493, 652 us, p99 5.15, 2.53, 3.43 ms -> 1.23, 0.86, 0.88 ms. The rest is the
// text area's own work: its layout and paint, and the shaping its input state asks for.
// Those rounds typed every character onto one line, so that the line grew by one character a
// round and its shaping with it (a long run's keystrokes shaped a 7,000-character line); a line
// now ends, untimed, every 60 characters. With it, at load 5-7 of 15 cores, six rounds of the old
// then new program: median 295-426 us, p99 0.52-0.75 ms. The scope breadcrumbs' window of 7,000
// lines, made again on every edit, then was a seventh of the frame, its line ends found byte by
// byte; found with memchr: median 266-408 us (middle 274 where it was 303), p99 0.51-0.68 ms.
// The repositories live beside the benchmark program and are made once.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <new>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/allocator.h"
#include "base/file.h"
#include "base/large_pages.h"
#include "base/process.h"
#include "navo/internal/sdl/shell.h"
#include "input/input_harness.h"
#include "support/git_bench.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"
#include "workspace/git_objects.h"

// The heap bytes the calling thread holds from its allocations while counting is on: allocations
// add their usable size, frees of them subtract it.
namespace {
thread_local bool countBytes = false;
thread_local int64_t heldBytes = 0;
thread_local int64_t allocations = 0;

void* countedNew(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  ++allocations;
  if (countBytes) heldBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}

void countedDelete(void* p) noexcept {
  if (p == nullptr) return;
  if (countBytes) heldBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return countedNew(n); }
void* operator new[](size_t n) { return countedNew(n); }
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, size_t) noexcept { countedDelete(p); }

namespace {

constexpr int kFiles = 50000;
constexpr int kChanged = 10000;
constexpr int kLiveFiles = 5000;
constexpr int kPerFolder = 500;

struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> fns;
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (fns.empty()) return;
        fn = std::move(fns.front());
        fns.pop_front();
      }
      fn();
    }
  }
};

// A repository beside the program, made once: first writes the files of its first commit, then
// changes the work tree after it. Empty when git failed.
std::string madeOnce(const std::string& name, const std::function<void(const std::string&)>& first,
                     const std::function<void(const std::string&)>& then) {
  std::string dir = benchsupport::BenchDir(name);
  if (base::Exists(dir + "/.git/bench-complete")) return dir;
  (void)base::RemoveAll(dir);
  (void)base::MakeDirAll(dir);
  if (!benchsupport::Run(dir, {"git", "init", "-q", "-b", "main"})) return "";
  first(dir);
  if (!benchsupport::Run(dir, {"git", "add", "-A"}) ||
      !benchsupport::Run(dir, {"git", "commit", "-q", "-m", "base"}, std::nullopt, false, true))
    return "";
  then(dir);
  (void)base::WriteFile(dir + "/.git/bench-complete", "");
  return dir;
}

// A repository of `files` committed files of which the first `changed` are then edited in the
// work tree; with big, one more committed file of 60 MiB, rewritten too. Made once.
std::string repository(const std::string& name, int files, int changed, bool big) {
  std::string line(99, 'x');
  line += '\n';
  return madeOnce(
      name,
      [&](const std::string& dir) {
        for (int i = 0; i < files; ++i) {
          std::string rel = benchsupport::FilePath(i, kPerFolder);
          (void)base::MakeDirAll(base::filepath::Dir(dir + "/" + rel));
          (void)base::WriteFile(dir + "/" + rel, fmt::format("line one of {}\nline two\nline three\n", i));
        }
        if (big) {
          std::string text;
          text.reserve(60u << 20);
          while (text.size() < (60u << 20)) text += line;
          (void)base::WriteFile(dir + "/big.txt", text);
        }
      },
      [&](const std::string& dir) {
        for (int i = 0; i < changed; ++i) {
          std::string rel = benchsupport::FilePath(i, kPerFolder);
          (void)base::WriteFile(dir + "/" + rel,
                                fmt::format("line one of {}\nline two changed\nline three\n", i));
        }
        if (big) {
          std::string text;
          text.reserve(60u << 20);
          std::string other(99, 'y');
          other += '\n';
          while (text.size() < (60u << 20)) text += text.size() % 4096 == 0 ? other : line;
          (void)base::WriteFile(dir + "/big.txt", text);
        }
        // The index is refreshed once, as a panel's first read would leave it.
        (void)benchsupport::Run(dir, {"git", "status", "-s"});
      });
}

const std::string& statusRepo() {
  static const std::string dir = repository("scm-bench-status", kFiles, kChanged, false);
  return dir;
}

struct Window {
  Queue main;
  pelko::Application app;
  std::string root;
  std::string state = benchsupport::BenchDir("scm-bench-state");
  explicit Window(const std::string& dir) : root(dir) {
    (void)base::MakeDirAll(state);
    app.setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(main.mu);
      main.fns.push_back(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state);
    app.prefs().ensureSettings();
    app.switchFolder(root);
  }
  pelko::ScmState& st() { return app.scm().sourceControl(root); }
  // Runs the window's queued functions until done. Between checks the thread sleeps 0.2 ms, as a
  // UI thread waits for its events: a spinning loop would take a core from git and the status
  // worker that are being measured (the wait adds at most 0.2 ms a post). The check that comes
  // true ends it: the loop used to check once more before it ended, which for a check that is a
  // frame step (the live loader's) was a second frame measured, 0.2-2 ms of starting the next
  // reads after the pane was ready.
  void settle(const std::function<bool()>& done) {
    if (done()) return;
    for (;;) {
      main.drain();
      app.drainPosts();
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // One status read, from the stale state to its result applied.
  void read() {
    st().stale = true;
    app.scm().followSCM(root);
    settle([&] { return !st().running; });
  }
};

void gitCommand(benchmark::State& state, const std::string& dir, const std::string& script) {
  base::Command cmd;
  cmd.argv = {"sh", "-c", script};
  cmd.dir = dir;
  cmd.env = benchsupport::GitEnv(true);
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("git failed");
      break;
    }
  }
}

void gitStatus(benchmark::State& state) {
  if (statusRepo().empty()) return state.SkipWithError("no repository");
  gitCommand(state, statusRepo(), "git status --porcelain=v2 -z --untracked-files=all > /dev/null");
}

void statusWorker(benchmark::State& state) {
  if (statusRepo().empty()) return state.SkipWithError("no repository");
  Window w(statusRepo());
  w.read();
  for (auto _ : state) {
    // A new status object each time: the rows are built anew, as after a change.
    state.PauseTiming();
    w.st().status.reset();
    w.st().rows.reset();
    state.ResumeTiming();
    w.read();
  }
  if (!w.st().err.empty()) state.SkipWithError(w.st().err.c_str());
  state.counters["rows"] = w.st().rows ? static_cast<double>(w.st().rows->size()) : 0;
}

void treeRows(benchmark::State& state) {
  if (statusRepo().empty()) return state.SkipWithError("no repository");
  Window w(statusRepo());
  w.read();
  size_t n = 0;
  for (auto _ : state) {
    // Toggling the tree twice drops the cache: each round builds the tree rows of the status.
    w.st().setTree(false);
    w.st().setTree(true);
    n = w.st().visibleRows().size();
  }
  state.counters["visible"] = static_cast<double>(n);
}

void rowBytes(benchmark::State& state) {
  if (statusRepo().empty()) return state.SkipWithError("no repository");
  Window w(statusRepo());
  w.read();
  double perFile = 0;
  for (auto _ : state) {
    const oskel::git::Status& status = *w.st().status;
    heldBytes = 0;
    countBytes = true;
    auto rows = pelko::buildSCMRows(w.root, status, *w.st().history, w.st().limit);
    countBytes = false;
    const int64_t held = heldBytes;
    size_t paths = 0, files = 0;
    for (const pelko::ScmRow& r : rows) {
      if (r.file()) {
        paths += r.path().size();
        ++files;
      }
    }
    perFile = files == 0 ? 0 : (static_cast<double>(held) - static_cast<double>(paths)) / files;
    benchmark::DoNotOptimize(rows.data());
    state.PauseTiming();
    { auto gone = std::move(rows); }
    state.ResumeTiming();
  }
  state.counters["bytesPerFile"] = perFile;
  state.counters["rowSize"] = sizeof(pelko::ScmRow);
}

const std::string& liveRepo() {
  static const std::string dir = repository("scm-bench-live", kLiveFiles, kLiveFiles, true);
  return dir;
}

void gitDiffHead(benchmark::State& state) {
  if (liveRepo().empty()) return state.SkipWithError("no repository");
  gitCommand(state, liveRepo(), "git diff HEAD > /dev/null");
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when unknown.
int64_t statusKiB(std::string_view field) {
  auto text = base::ReadFile("/proc/self/status");
  if (!text) return 0;
  const size_t at = text->find(std::string(field) + ":");
  if (at == std::string::npos) return 0;
  return std::strtoll(text->c_str() + at + field.size() + 1, nullptr, 10);
}

// Starts a new peak: the resident high-water mark is set to the current size (Linux 4.0 on).
void resetPeak() { (void)base::WriteFile("/proc/self/clear_refs", "5"); }

// The rest before a first-load round (liveFirst): past the 2 s after which this machine's guest
// reports the pages it freed to its host, which takes them back.
constexpr auto kRest = std::chrono::seconds(4);

// One liveAll round's steps in ms from the choice (the ready frame's and the UI thread's own time
// in us and ms), as the frame steps saw them; 0 for a step not seen.
struct Steps {
  double listed = 0, big = 0, rest = 0, readyFrame = 0, ui = 0;
  void sawFrame(const std::shared_ptr<pelko::ScmState>& s, std::chrono::steady_clock::duration since,
                std::chrono::steady_clock::duration took) {
    const double ms = std::chrono::duration<double, std::milli>(since).count();
    ui += std::chrono::duration<double, std::milli>(took).count();
    if (!s->live) return;
    if (listed == 0 && s->live->listed) listed = ms;
    bool others = s->live->listed && s->live->files.size() >= 4;
    for (size_t i = 0; i < s->live->files.size() && i < 4; ++i) {
      const pelko::ScmLiveFile& f = *s->live->files[i];
      if (f.spec.path == "big.txt") {
        if (big == 0 && f.loaded) big = ms;
      } else if (!f.loaded) {
        others = false;
      }
    }
    if (rest == 0 && others) rest = ms;
    if (s->live->ready) readyFrame = std::chrono::duration<double, std::micro>(took).count();
  }
};

// The panel's frame step with no viewport yet, until the pane is ready; then, unmeasured, until
// its review is built, the frame step's own time once built, and the peak resident growth (the
// loaded texts and the built review of the first files, the 60 MiB one among them; the largest
// growth by the ready frame, the loader's own without the review's build, is "ready_growth_MiB"). After the
// last round's pane is cleared, "heap_used_MiB" and "heap_free_MiB" are the allocator's bytes in
// use and freed but still held in its arenas (mallinfo2, every arena), "arenas" their number and
// "rss_ready_MiB" the resident size at the last round's ready. Resident memory at ready crept over
// the rounds (170 -> 420 MiB in 25 rounds, with or without the kept pages) while the bytes in use
// after a round stayed at 3 MiB: the creep was the free bytes, glibc's per-thread arenas keeping
// what the loader's tasks freed. The program's arena limit (base::TuneAllocator, set by main below
// as by the program's start) holds it; ten alternating pairs at load 3.4-9.3 of 15 cores, glibc's
// own limit (MALLOC_ARENA_MAX=120) beside two arenas: ready 55.8-81.7 ms (median 66.4) ->
// 59.7-80.0 ms (median 69.4; the pairs' ratio 0.83-1.23, median 1.04), git diff HEAD 808-1120 ms
// (0.055-0.075x -> 0.065-0.091x), resident at ready 322-411 MiB -> 218-221 MiB, heap_free_MiB
// 199-276 -> 75-78, peak growth 159-165 MiB either way. One arena: 185-188 MiB, ready median 79
// ms; three 252-259 MiB, four 250-274. malloc_trim(0) after each round's clear, two arenas: 184-190
// MiB at ready, 4.6-4.8 ms a call (12.8 ms at most) on the calling thread.
//
// With `rested`, each round is a first load: before it (unmeasured) the kept pages and the resting
// texts are given back as after the store's 10 s of rest (base::GiveBackRested), the allocator's
// free memory too (malloc_trim), and the program then rests kRest, as a user away from the pane,
// so that the system takes those pages back (this machine's host reclaims what its guest frees
// about 2 s after the free) and the round's texts take fresh pages and inflate the blob again.
void liveRounds(benchmark::State& state, bool rested) {
  if (liveRepo().empty()) return state.SkipWithError("no repository");
  Window w(liveRepo());
  w.read();
  auto s = w.app.scm().stateRef(w.root);
  size_t files = 0;
  double built = 0, tickUs = 0;
  int64_t growth = 0, readyGrowth = 0, readyKiB = 0;
  size_t kept = 0;
  std::vector<Steps> steps;
  for (auto _ : state) {
    // Each round's own peak above its start: the high-water mark starts again (unmeasured).
    state.PauseTiming();
    if (rested) {
      // The round before has let go of its texts (its loader frees them on a task of its own)
      // once its blob's one hold is the store's rest.
      while (workspace::SharedBlobBytes() != base::RestingBytes())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      base::GiveBackRested(std::chrono::steady_clock::now() + std::chrono::seconds(11));
      (void)malloc_trim(0);
      std::this_thread::sleep_for(kRest);
    }
    resetPeak();
    const int64_t before = statusKiB("VmRSS");
    // The large pages the rounds before kept for this one's large texts (resident, in `before`).
    kept = std::max(kept, base::KeptBytes());
    state.ResumeTiming();
    pelko::ScmChoice all;
    all.all = true;
    all.key = "all";
    const auto start = std::chrono::steady_clock::now();
    w.app.scm().requestSCMReview(w.root, all);
    // Each step's time, seen by the frame step after it happened: the listing's files taken,
    // the 60 MiB file's input taken, the last of the other first files', and the frame step that
    // saw the pane ready (the UI thread's own share of the end).
    Steps at;
    w.settle([&] {
      const auto t0 = std::chrono::steady_clock::now();
      w.app.scm().tickLiveSCMState(w.root, s, nullptr);
      const auto t1 = std::chrono::steady_clock::now();
      at.sawFrame(s, t1 - start, t1 - t0);
      return s->live && s->live->ready;
    });
    state.PauseTiming();
    readyKiB = statusKiB("VmRSS");
    readyGrowth = std::max(readyGrowth, statusKiB("VmHWM") - before);
    steps.push_back(at);
    w.settle([&] {
      w.app.scm().tickLiveSCMState(w.root, s, nullptr);
      return !s->reviewRunning;
    });
    built = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    files = s->live->files.size();
    // The loader's share of every frame once the pane is built, as a keystroke's frame pays it.
    const auto frame = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) w.app.scm().tickLiveSCMState(w.root, s, nullptr);
    tickUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - frame).count() / 100;
    growth = std::max(growth, statusKiB("VmHWM") - before);
    w.app.scm().requestSCMReview(w.root, pelko::ScmChoice{});
    w.settle([&] { return w.app.scm().find(w.root) != nullptr; });
    state.ResumeTiming();
  }
  const struct mallinfo2 heap = mallinfo2();
  state.counters["heap_used_MiB"] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
  state.counters["heap_free_MiB"] = static_cast<double>(heap.fordblks) / (1 << 20);
  state.counters["files"] = static_cast<double>(files);
  state.counters["built_ms"] = built;
  state.counters["tick_us"] = tickUs;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / 1024;
  state.counters["ready_growth_MiB"] = static_cast<double>(readyGrowth) / 1024;
  state.counters["kept_MiB"] = static_cast<double>(kept >> 20);
  state.counters["rss_ready_MiB"] = static_cast<double>(readyKiB) / 1024;
  state.counters["arenas"] = base::AllocatorArenas();
  auto median = [&](double Steps::*field) {
    std::vector<double> v;
    for (const Steps& st : steps) v.push_back(st.*field);
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["listed_ms"] = median(&Steps::listed);
  state.counters["big_ms"] = median(&Steps::big);
  state.counters["rest_ms"] = median(&Steps::rest);
  state.counters["ready_frame_us"] = median(&Steps::readyFrame);
  state.counters["ui_ms"] = median(&Steps::ui);
}

void liveAll(benchmark::State& state) { liveRounds(state, false); }
void liveFirst(benchmark::State& state) { liveRounds(state, true); }

// ---- stage all and commit ----

const std::string& commitRepo() {
  static const std::string dir = repository("scm-bench-commit", kFiles, kChanged, false);
  return dir;
}

// Undoes the last commit and unstages its files: the work tree keeps the 10,000 changes.
bool uncommit(const std::string& dir) {
  return benchsupport::Run(dir, {"git", "reset", "-q", "--mixed", "HEAD~1"});
}

// Removes the recovery records a round wrote (a commit round about 16 MB: the stage's record and
// the commit's draft and final, each with an image of the 10,000-change index; a discard round its
// group's record), keeping their folders and each repository's latest copy, which the next
// operation reads as a user's would: without it every run left hundreds of records beside the
// program (6 GB were found).
void dropRecords(const std::string& state) {
  for (const char* kind : {"source-commits", "source-index", "source-discard"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state + "/" + kind, ec)) {
      if (e.path().filename().string().starts_with("checkpoint-")) std::filesystem::remove(e.path(), ec);
    }
  }
}

void gitAddCommit(benchmark::State& state) {
  if (commitRepo().empty()) return state.SkipWithError("no repository");
  base::Command cmd;
  cmd.argv = {"sh", "-c", "git add -A && git commit -q -m bench"};
  cmd.dir = commitRepo();
  cmd.env = benchsupport::GitEnv(true);
  for (auto _ : state) {
    auto r = base::Run(cmd);
    state.PauseTiming();
    const bool undone = uncommit(commitRepo());
    state.ResumeTiming();
    if (!r || !r->Success() || !undone) {
      state.SkipWithError("git failed");
      break;
    }
  }
}

void stageAllCommit(benchmark::State& state) {
  if (commitRepo().empty()) return state.SkipWithError("no repository");
  // The window's commits carry the bench identity.
  for (const auto& [k, v] :
       std::vector<std::pair<const char*, const char*>>{{"GIT_AUTHOR_NAME", "Bench"},
                                                        {"GIT_AUTHOR_EMAIL", "bench@example.com"},
                                                        {"GIT_COMMITTER_NAME", "Bench"},
                                                        {"GIT_COMMITTER_EMAIL", "bench@example.com"}})
    setenv(k, v, 1);
  Window w(commitRepo());
  w.read();
  for (auto _ : state) {
    w.st().message = "bench";
    w.app.scm().prepareSourceCommitMode(w.root, true, false);
    w.settle([&] { return !w.app.busy(); });
    state.PauseTiming();
    const std::string status = w.app.status();
    const bool committed = status.starts_with("Git commit complete");
    const bool undone = uncommit(commitRepo());
    dropRecords(w.state);
    w.read();
    state.ResumeTiming();
    if (!committed || !undone) {
      state.SkipWithError(status.c_str());
      break;
    }
  }
}

// ---- group discard and its undo ----

constexpr int kDiscardFiles = 1000;

// A repository of 500 committed files, each edited in the work tree, and 500 untracked files.
// Made once; every round leaves it as it found it.
const std::string& discardRepo() {
  static const std::string dir = madeOnce(
      "scm-bench-discard",
      [](const std::string& d) {
        for (int i = 0; i < kDiscardFiles / 2; ++i)
          (void)base::WriteFile(d + fmt::format("/t{:04}.txt", i), fmt::format("tracked {}\n", i));
      },
      [](const std::string& d) {
        for (int i = 0; i < kDiscardFiles / 2; ++i) {
          (void)base::WriteFile(d + fmt::format("/t{:04}.txt", i), fmt::format("tracked {} edited\n", i));
          (void)base::WriteFile(d + fmt::format("/u{:04}.txt", i), fmt::format("untracked {}\n", i));
        }
      });
  return dir;
}

void gitStashPushPop(benchmark::State& state) {
  if (discardRepo().empty()) return state.SkipWithError("no repository");
  base::Command push, pop;
  push.argv = {"git", "stash", "push", "-q", "-u", "--"};
  for (int i = 0; i < kDiscardFiles / 2; ++i) {
    push.argv.push_back(fmt::format("t{:04}.txt", i));
    push.argv.push_back(fmt::format("u{:04}.txt", i));
  }
  pop.argv = {"git", "stash", "pop", "-q"};
  for (base::Command* c : {&push, &pop}) {
    c->dir = discardRepo();
    c->env = benchsupport::GitEnv(true);
  }
  for (auto _ : state) {
    auto a = base::Run(push);
    auto b = base::Run(pop);
    if (!a || !a->Success() || !b || !b->Success()) {
      state.SkipWithError("git stash failed");
      break;
    }
  }
}

void discardAndUndo(benchmark::State& state) {
  if (discardRepo().empty()) return state.SkipWithError("no repository");
  // The freedesktop Trash of a folder beside the program.
  const std::string data = benchsupport::BenchDir("scm-bench-trash");
  (void)base::RemoveAll(data);
  (void)base::MakeDirAll(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  Window w(discardRepo());
  w.app.scm().setSourceTrash([](const std::string& path) -> base::Status {
    auto dir = navo::sdl::UserTrashDir();
    if (!dir) return base::Fail(dir.error());
    return navo::sdl::MoveToTrash(path, *dir);
  });
  w.read();
  size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.st().selectAllRows();
    pelko::ScmRow first;
    for (const pelko::ScmRow& r : w.st().visibleRows()) {
      if (r.file()) {
        first = r;
        break;
      }
    }
    files = w.st().selection.size();
    state.ResumeTiming();
    w.app.scm().prepareSCMDiscardRows(w.root, first);
    w.settle([&] { return !w.app.busy(); });
    w.app.scm().applySCMDiscardBatch(w.root, w.st().discardBatchPreview);
    w.settle([&] { return !w.app.busy(); });
    const bool discarded = w.app.status().starts_with("Group discard complete");
    w.app.scm().applySourceDiscard(w.root, std::nullopt, true);
    w.settle([&] { return !w.app.busy(); });
    state.PauseTiming();
    const std::string status = w.app.status();
    dropRecords(w.state);
    w.read();
    state.ResumeTiming();
    if (!discarded || !status.starts_with("SCM file operation complete")) {
      state.SkipWithError(status.c_str());
      break;
    }
  }
  state.counters["files"] = static_cast<double>(files);
}

// ---- the panel drawn in a window ----

constexpr int kPanelRows = 50000;

// A repository of one committed file and kPanelRows untracked files. Made once.
const std::string& rowsRepo() {
  static const std::string dir = madeOnce(
      "scm-bench-rows", [](const std::string& d) { (void)base::WriteFile(d + "/a.txt", "a\n"); },
      [](const std::string& d) {
        for (int i = 0; i < kPanelRows; ++i) {
          std::string rel = benchsupport::FilePath(i, kPerFolder);
          (void)base::MakeDirAll(base::filepath::Dir(d + "/" + rel));
          (void)base::WriteFile(d + "/" + rel, "x\n");
        }
      });
  return dir;
}

// A head-less 1280 x 820 window on the repository, its rows read; with panel, the panel shown.
struct PanelWindow : Window {
  navo::ui::testing::InputHarness h{[this](navo::ui::Context& c) { app.view(c); }};
  PanelWindow(const std::string& dir, bool panel) : Window(dir) {
    h.host.sz = {1280, 820, 1};
    read();
    if (panel) (void)app.openSCM();
    // The first frames start the panel's own follow-ups (the history, the loader): run them out.
    for (int k = 0; k < 4; ++k) {
      h.frame();
      settle([&] { return !st().running; });
    }
    h.frame();
    h.frame();
  }
  // The recording host keeps every timer a frame asks for: emptied after each frame (their storage
  // kept), so that its growing records are not counted as the frame's allocations.
  void forgetTimers() {
    h.host.repaintTimers.clear();
    h.host.afterTimers.clear();
  }
};

void panelFrame(benchmark::State& state) {
  if (rowsRepo().empty()) return state.SkipWithError("no repository");
  PanelWindow w(rowsRepo(), true);
  if (w.st().visibleRows().size() < kPanelRows) return state.SkipWithError("the rows were not read");
  w.forgetTimers();
  const int64_t before = allocations;
  int64_t frames = 0;
  for (auto _ : state) {
    w.h.frame();
    w.forgetTimers();
    ++frames;
  }
  // Taken before the counters are set: their map's nodes are allocations too.
  const int64_t made = allocations - before;
  state.counters["rows"] = static_cast<double>(w.st().visibleRows().size());
  state.counters["rowsBuilt"] = static_cast<double>(w.st().list.frame.rows.size());
  state.counters["allocsPerFrame"] = frames == 0 ? 0 : static_cast<double>(made) / frames;
}

// The peer: a frame of the same window with the panel hidden.
void windowFrame(benchmark::State& state) {
  if (rowsRepo().empty()) return state.SkipWithError("no repository");
  PanelWindow w(rowsRepo(), false);
  w.forgetTimers();
  const int64_t before = allocations;
  int64_t frames = 0;
  for (auto _ : state) {
    w.h.frame();
    w.forgetTimers();
    ++frames;
  }
  state.counters["allocsPerFrame"] = frames == 0 ? 0 : static_cast<double>(allocations - before) / frames;
}

// ---- a keystroke in a shown 100,000-line buffer ----

constexpr int kBufferLines = 100000;
// The characters typed on one line before the benchmark ends it.
constexpr size_t kLineChars = 60;

// A repository whose one committed file of kBufferLines lines has a line changed in the work tree:
// the file the window's source control lists and its editor shows. Made once.
const std::string& bufferRepo() {
  static const std::string dir = madeOnce(
      "scm-bench-buffer",
      [](const std::string& d) {
        std::string text;
        text.reserve(static_cast<size_t>(kBufferLines) * 40);
        for (int i = 0; i < kBufferLines; ++i)
          text += fmt::format("    value_{} = a * b + {}  # note\n", i, i);
        (void)base::WriteFile(d + "/big.py", text);
      },
      [](const std::string& d) {
        auto text = base::ReadFile(d + "/big.py");
        if (!text) return;
        text->insert(text->size() / 2, "changed = 1\n");
        (void)base::WriteFile(d + "/big.py", *text);
      });
  return dir;
}

// One typed character in the editor of a head-less 1280 x 820 window showing the 100,000-line
// file, the folder's status read: the UI thread's time from the text event to the frame done
// (the event, the window's queued posts, the frame). Reported per keystroke as the median and the
// 99th percentile of the rounds.
void keystrokeFrame(benchmark::State& state) {
  if (bufferRepo().empty()) return state.SkipWithError("no repository");
  PanelWindow w(bufferRepo(), false);
  pelko::FolderWorkspace& ws = w.app.columns().openFolder(w.root);
  auto doc = w.app.columns().openFile(ws, w.root + "/big.py");
  if (!doc) return state.SkipWithError(doc.error().Message().c_str());
  for (int k = 0; k < 4; ++k) {
    w.h.frame();
    w.settle([&] { return !w.st().running; });
  }
  const size_t before = (*doc)->Text().size();
  std::vector<double> us;
  us.reserve(1 << 16);
  navo::platform::SurfaceEvent typed;
  typed.Kind = navo::platform::SurfaceEventKind::Text;
  typed.Text = "x";
  navo::platform::SurfaceEvent newline = typed;
  newline.Text = "\n";
  size_t newlines = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    w.h.send(typed);
    w.main.drain();
    w.app.drainPosts();
    w.h.frame();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    w.forgetTimers();
    if (us.size() % kLineChars == 0) {
      // A line ends, untimed, every kLineChars keystrokes: the typed line stays as long as a line
      // of code, where one growing line made a keystroke's shaping grow with the round count.
      state.PauseTiming();
      w.h.send(newline);
      w.main.drain();
      w.app.drainPosts();
      w.h.frame();
      w.forgetTimers();
      ++newlines;
      state.ResumeTiming();
    }
  }
  const size_t typedChars = (*doc)->Text().size() - before;
  if (typedChars != us.size() + newlines)
    return state.SkipWithError("the editor did not take the typed text");
  std::sort(us.begin(), us.end());
  state.counters["lines"] = kBufferLines;
  state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
  state.counters["p99_us"] = us.empty() ? 0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

}  // namespace

BENCHMARK(gitStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(statusWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(treeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(rowBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(gitDiffHead)->Unit(benchmark::kMillisecond)->UseRealTime();
// The ready figure: as many rounds as the library runs, after its first trial runs, so that a
// round's pages come from the one before as in a pane that reloads while the agent writes.
BENCHMARK(liveAll)->Unit(benchmark::kMillisecond)->UseRealTime();
// The creep: 25 rounds from a cold start, where resident memory at ready grows over the rounds if
// the allocator keeps what each round freed ("rss_ready_MiB", "heap_free_MiB"); its time counts
// the first, cold round.
BENCHMARK(liveAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(25);
// The first load: every round after a rest, its pages fresh and its blob inflated (liveRounds).
BENCHMARK(liveFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(gitAddCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stageAllCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gitStashPushPop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(discardAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(panelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(windowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(keystrokeFrame)->Unit(benchmark::kMicrosecond);

// The program's allocator settings, set as its start sets them (base::TuneAllocator), so that the
// rounds' resident memory is the program's; MALLOC_ARENA_MAX in the environment wins here too
// (MALLOC_ARENA_MAX=120, glibc's own limit on 15 cores, runs the rounds without the setting).
int main(int argc, char** argv) {
  const base::AllocatorTuning tuning = base::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("arena_max",
                              tuning.userSet ? "the environment's" : std::to_string(tuning.arenaMax));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
