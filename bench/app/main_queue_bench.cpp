// The main-thread queue of the framework on the Linux back end against SDL's own event queue as a
// plain SDL2 program would use it: a round trip from a worker thread to the main thread and back
// (onMain against SDL_PushEvent of a user event plus a wait), and a burst of posts from 8 threads
// until the main thread has run them all (postMain against SDL_PushEvent). Each side runs its
// benchmarks on a worker thread while the main thread runs its loop: the SDL side first, in a
// plain SDL_WaitEvent loop, then the framework's App.Run. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/app/navo_main_queue_bench
// Measured on the shared 8-core machine (load about 20, cores 2-7) under Xvfb, one hidden window
// on each side, six runs: a round trip takes 16-25 us with onMain and 45-79 us with SDL user
// events; 8 x 1000 posts take 8.8-15 ms with postMain and 16-32 ms with SDL_PushEvent (one
// run in six 21 against 17 ms). Runs also fall at random into a slow mode on this shared machine
// (340-600 us a round trip, on either side, with the caller charged about 100 us of CPU), which
// is where the earlier 459 us against 52 us came from. A push that wakes SDL's own wait
// travels as a message through the X server (waker, server, UI thread: three wake-ups); the
// loop now waits on the X connection and an eventfd of its own, so Signal reaches the UI thread
// directly.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "navo/app.h"
#include "navo/queue.h"
#include "navo/window.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPostsPerThread = 1000;

// ---- plain SDL: functions travel as user events ----

Uint32 gRunEvent = 0;

void sdlPost(std::function<void()>* fn) {
  SDL_Event e{};
  e.type = gRunEvent;
  e.user.data1 = fn;
  while (SDL_PushEvent(&e) < 0) std::this_thread::yield();  // a full queue: try again
}

void sdlLoop() {
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_QUIT) return;
    if (e.type == gRunEvent) {
      auto* fn = static_cast<std::function<void()>*>(e.user.data1);
      (*fn)();
      delete fn;
    }
  }
}

// Waits until a function has run on the main thread.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  int left = 0;
  void arm(int n) {
    std::lock_guard lock(mu);
    left = n;
  }
  void done() {
    std::lock_guard lock(mu);
    if (--left == 0) cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return left == 0; });
  }
};

void BM_SDLRoundTrip(benchmark::State& state) {
  Latch l;
  int value = 0;
  for (auto _ : state) {
    l.arm(1);
    sdlPost(new std::function<void()>([&] {
      ++value;
      l.done();
    }));
    l.wait();
  }
  benchmark::DoNotOptimize(value);
}

void BM_SDLPostsFrom8Threads(benchmark::State& state) {
  Latch l;
  for (auto _ : state) {
    l.arm(kThreads * kPostsPerThread);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
      ts.emplace_back([&] {
        for (int i = 0; i < kPostsPerThread; i++) sdlPost(new std::function<void()>([&] { l.done(); }));
      });
    }
    for (auto& t : ts) t.join();
    l.wait();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}

// ---- the framework ----

void BM_NavoOnMainRoundTrip(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) navo::onMain([&] { ++value; });
  benchmark::DoNotOptimize(value);
}

void BM_NavoPostsFrom8Threads(benchmark::State& state) {
  Latch l;
  for (auto _ : state) {
    l.arm(kThreads * kPostsPerThread);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
      ts.emplace_back([&] {
        for (int i = 0; i < kPostsPerThread; i++) navo::postMain([&] { l.done(); });
      });
    }
    for (auto& t : ts) t.join();
    l.wait();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}

BENCHMARK(BM_SDLRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NavoOnMainRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SDLPostsFrom8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NavoPostsFrom8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Plain SDL: an event loop on the main thread, the benchmarks on a worker.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("peer", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
  gRunEvent = SDL_RegisterEvents(1);
  std::thread sdlSide([] {
    // Each phase has a reporter of its own: the library's default one serves a single run.
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, "BM_SDL");
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
  });
  sdlLoop();
  sdlSide.join();
  SDL_DestroyWindow(w);
  SDL_Quit();

  // The framework: App.Run on the main thread, the benchmarks on a worker once it is ready.
  std::thread navoSide;
  std::shared_ptr<navo::Window> win;
  navo::App.WhenReady([&] {
    // A window as the SDL side has one.
    navo::WindowOptions o;
    o.Width = 200, o.Height = 100, o.Hidden = true;
    o.Content = [](navo::surface::Conn*) {};
    win = navo::NewWindow(o);
    navoSide = std::thread([] {
      benchmark::ConsoleReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter, "BM_Navo");
      navo::App.Quit();
    });
  });
  auto st = navo::App.Run();
  if (navoSide.joinable()) navoSide.join();
  benchmark::Shutdown();
  if (!st) std::fprintf(stderr, "navo: %s\n", st.error().Message().c_str());
  return st ? 0 : 1;
}
