// The window host: drawing paths, GPU fall-back and retry, damage, first-frame notice, idle
// release, capture, clipboard and URL forwarding, and its timers against detaching.
#include <atomic>
#include <thread>

#include "host_support.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;
using testing::GPUScript;
using testing::Hosted;
using testing::LogCapture;
using testing::ScriptedGPUConstructor;

TEST(WindowHostTest, PathTextsTellHowTheFrameWasDrawn) {
  struct Case {
    std::string name;
    bool native;
    std::vector<std::string> makes;
    bool behind;
    std::string path, framePath;
    int extraRequests;
  };
  const std::vector<Case> cases = {
      {"no native surface", false, {"hw"}, false, "drawn in memory", "drawn in memory", 0},
      {"hardware", true, {"hw"}, false, "drawn on the GPU", "drawn on the GPU: 12 draws", 0},
      {"behind",
       true,
       {"hw"},
       true,
       "skipped to catch up with the display",
       "skipped to catch up with the display",
       1},
      {"software device first", true, {"sw"}, false, "drawn on the GPU", "drawn on the GPU: 12 draws", 0},
      {"constructor fails", true, {"no adapter"}, false, "drawn in memory", "drawn in memory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedGPUConstructor gpu;
    LogCapture log;
    gpu.sc->makes = {c.makes.begin(), c.makes.end()};
    gpu.sc->behind = c.behind;
    Hosted h;
    if (c.native) h.Native();
    int before = h.win.Surface().frameRequests;
    h.Paint();  // a frame event is never reported as consumed
    EXPECT_EQ(h.host->path(), c.path);
    EXPECT_EQ(h.host->framePath(), c.framePath);
    EXPECT_EQ(h.win.Surface().frameRequests - before, c.extraRequests);
    EXPECT_EQ(gpu.sc->attempts, c.native ? 1 : 0);
    // Pixels reach the surface only when drawn in memory.
    EXPECT_EQ(h.win.Surface().presents.size(), c.path == "drawn in memory" ? 1u : 0u);
  }
}

TEST(WindowHostTest, FailingRendererIsReplacedAndRetriedWithGrowingDelays) {
  ScriptedGPUConstructor gpu;
  LogCapture log;
  Hosted h;
  h.Native();
  gpu.sc->makes = {"hw", "boom", "boom", "boom", "boom", "boom", "boom", "boom", "hw", "boom"};
  h.Paint();
  EXPECT_EQ(h.host->path(), "drawn on the GPU");
  // After two minutes of use the renderer fails: it is replaced at once with the delay reset,
  // and the replacement fails too.
  h.clock.Advance(120s);
  gpu.sc->renderFails = {true};
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 2);
  EXPECT_EQ(gpu.sc->released, 1);
  EXPECT_EQ(h.host->path(), "drawn in memory");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"navo: drawing without the GPU: device lost",
                                                   "navo: drawing without the GPU: boom"}));
  std::vector<std::chrono::seconds> delays;
  for (int i = 0; i < 7; i++) {
    ASSERT_TRUE(h.host->retryAt());
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(*h.host->retryAt() - h.clock.Now());
    delays.push_back(wait);
    // Frames before the retry is due draw in memory without trying.
    int attempts = gpu.sc->attempts;
    h.clock.Advance(wait - 1ms);
    h.Paint();
    EXPECT_EQ(gpu.sc->attempts, attempts);
    h.clock.Advance(1ms);
    h.Paint();
    EXPECT_EQ(gpu.sc->attempts, attempts + 1);
  }
  EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
  // The seventh retry gave a working renderer.
  EXPECT_EQ(h.host->path(), "drawn on the GPU");
  EXPECT_FALSE(h.host->retryAt());
  // Used for more than 60 s, its failure starts the delays again at 1 s.
  h.clock.Advance(61s);
  gpu.sc->renderFails = {true};
  h.Paint();
  ASSERT_TRUE(h.host->retryAt());
  EXPECT_EQ(*h.host->retryAt() - h.clock.Now(), 1s);
}

TEST(WindowHostTest, TwoFailuresInOneFrameScheduleARetry) {
  ScriptedGPUConstructor gpu;
  LogCapture log;
  Hosted h;
  h.Native();
  gpu.sc->makes = {"hw", "hw"};
  h.Paint();
  gpu.sc->renderFails = {true, true};
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 2);
  EXPECT_EQ(gpu.sc->renders, 3);
  EXPECT_EQ(h.host->path(), "drawn in memory");
  ASSERT_TRUE(h.host->retryAt());
  EXPECT_EQ(*h.host->retryAt() - h.clock.Now(), 1s);
  EXPECT_FALSE(h.host->hasGPU());
}

TEST(WindowHostTest, SoftwareDeviceAfterHardwareIsDegradedUntilTheRetry) {
  ScriptedGPUConstructor gpu;
  LogCapture log;
  Hosted h;
  h.Native();
  gpu.sc->makes = {"hw", "sw", "hw"};
  h.Paint();
  h.clock.Advance(10s);
  gpu.sc->renderFails = {true};
  h.Paint();
  EXPECT_TRUE(h.host->degraded());
  EXPECT_EQ(h.host->path(), "drawn by the GPU renderer in software");
  EXPECT_EQ(h.host->framePath(), "drawn by the GPU renderer in software");
  h.Paint();  // the retry is not due yet: still degraded, no new attempt, no new line
  EXPECT_EQ(gpu.sc->attempts, 2);
  h.clock.Advance(1s);
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 3);
  EXPECT_FALSE(h.host->degraded());
  EXPECT_EQ(h.host->path(), "drawn on the GPU");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"navo: drawing without the GPU: device lost",
                                                   "navo: drawing in software until the GPU is back",
                                                   "navo: drawing with the GPU again"}));
}

TEST(WindowHostTest, FirstFailureWaitsForAGPUReset) {
  ScriptedGPUConstructor gpu;
  LogCapture log;
  Hosted h;
  h.Native();
  gpu.sc->makes = {"no adapter", "hw"};
  h.Paint();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"navo: drawing without the GPU: no adapter"});
  EXPECT_FALSE(h.host->retryAt());
  h.clock.Advance(100s);
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 1);
  EXPECT_EQ(h.host->path(), "drawn in memory");
  int requests = h.win.Surface().frameRequests;
  platform::SurfaceEvent reset;
  reset.Kind = platform::SurfaceEventKind::GPUReset;
  EXPECT_FALSE(h.host->event(reset));
  EXPECT_EQ(h.win.Surface().frameRequests, requests + 1);
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 2);
  EXPECT_EQ(h.host->path(), "drawn on the GPU");
  // A reset drops a working renderer too; the next frame makes a fresh one.
  gpu.sc->makes = {"hw"};
  EXPECT_FALSE(h.host->event(reset));
  EXPECT_FALSE(h.host->hasGPU());
  EXPECT_EQ(gpu.sc->released, 1);
  h.Paint();
  EXPECT_EQ(gpu.sc->attempts, 3);
}

TEST(WindowHostTest, DamageIsPresentedOnlyWhenTheSurfaceOffersIt) {
  for (bool capable : {false, true}) {
    SCOPED_TRACE(capable ? "damage surface" : "plain surface");
    Hosted h(capable);
    h.Paint();
    h.Paint();  // nothing changed
    const auto& p = h.win.Surface().presents;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Width, 64);
    EXPECT_EQ(p[0].Height, 48);
    if (!capable) {
      EXPECT_FALSE(p[0].Damage);
      EXPECT_FALSE(p[1].Damage);
      continue;
    }
    ASSERT_TRUE(p[0].Damage);
    EXPECT_EQ(*p[0].Damage, (std::vector<platform::Rect>{{0, 0, 64, 48}}));
    ASSERT_TRUE(p[1].Damage);
    EXPECT_TRUE(p[1].Damage->empty());
  }
}

TEST(WindowHostTest, ReadyOnceAndNotForAnEmptyFrame) {
  Hosted h;
  h.win.Surface().size = {0, 0, 1};
  h.Paint();
  EXPECT_EQ(h.win.RunPosted(), 0);
  EXPECT_EQ(h.win.readies, 0);
  EXPECT_EQ(h.host->path(), "");
  h.win.Surface().size = {64, 48, 1};
  h.Paint();
  h.Paint();
  EXPECT_EQ(h.win.RunPosted(), 1);
  EXPECT_EQ(h.win.readies, 1);
  h.Paint();
  EXPECT_EQ(h.win.RunPosted(), 0);
  EXPECT_EQ(h.win.readies, 1);
}

TEST(WindowHostTest, PixelsAreReleasedAfterTwoIdleSeconds) {
  Hosted h(true);
  h.Paint();
  EXPECT_EQ(h.win.RunPosted(), 1);  // the first-frame notice
  EXPECT_TRUE(h.host->holdsPixels());
  h.WaitSleepers(1);
  // A frame one second later does not move the timer; it fires at 2 s and waits for the rest.
  h.clock.Advance(1s);
  h.Paint();
  h.clock.Advance(1s);
  h.WaitPosted();
  EXPECT_EQ(h.win.RunPosted(), 1);
  EXPECT_TRUE(h.host->holdsPixels());
  EXPECT_EQ(h.win.Capable()->idles, 0);
  h.WaitSleepers(1);
  h.clock.Advance(1s);
  h.WaitPosted();
  EXPECT_EQ(h.win.RunPosted(), 1);
  EXPECT_FALSE(h.host->holdsPixels());
  EXPECT_EQ(h.win.Capable()->idles, 1);
  // The next software frame is drawn whole.
  h.Paint();
  ASSERT_TRUE(h.win.Surface().presents.back().Damage);
  EXPECT_EQ(*h.win.Surface().presents.back().Damage, (std::vector<platform::Rect>{{0, 0, 64, 48}}));
}

TEST(WindowHostTest, CaptureBeforeAnyFrameRunsOneAndMatchesThePresentedPixels) {
  Hosted h;
  h.view = [](Context& c) {
    Box(c).Size(40, 30).Background(Color{200, 10, 10, 255, {}});
    Box(c).Size(20, 10).Background(Color{10, 200, 30, 255, {}});
  };
  surface::Capture cap = h.host->capture();
  EXPECT_EQ(cap.Width, 64);
  EXPECT_EQ(cap.Height, 48);
  ASSERT_EQ(cap.Pixels.size(), 64u * 48u * 4u);
  // The captured frame was not presented; the window was asked for a frame instead.
  EXPECT_TRUE(h.win.Surface().presents.empty());
  EXPECT_GE(h.win.Surface().frameRequests, 1);
  h.Paint();
  ASSERT_EQ(h.win.Surface().presents.size(), 1u);
  const support::Present& p = h.win.Surface().presents[0];
  ASSERT_EQ(p.Width, 64);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < p.Height; y++) {
    for (int x = 0; x < p.Width; x++) {
      const uint8_t* px = &p.Pixels[static_cast<size_t>(y) * p.Stride + x * 4];
      rgba.insert(rgba.end(), {px[2], px[1], px[0], px[3]});
    }
  }
  EXPECT_EQ(cap.Pixels, rgba);
  // Both boxes are there: red at (30, 25), green at (5, 35).
  auto at = [&](int x, int y) {
    return std::vector<uint8_t>(&cap.Pixels[(y * 64 + x) * 4], &cap.Pixels[(y * 64 + x) * 4 + 4]);
  };
  EXPECT_EQ(at(30, 25), (std::vector<uint8_t>{200, 10, 10, 255}));
  EXPECT_EQ(at(5, 35), (std::vector<uint8_t>{10, 200, 30, 255}));
}

TEST(WindowHostTest, CaptureWithoutAPossibleSceneIsEmpty) {
  Hosted h;
  h.win.Surface().size = {0, 0, 1};
  surface::Capture cap = h.host->capture();
  EXPECT_EQ(cap.Width, 0);
  EXPECT_EQ(cap.Height, 0);
  EXPECT_TRUE(cap.Pixels.empty());
}

TEST(WindowHostTest, ClipboardFailuresAreReported) {
  Hosted h;
  ASSERT_TRUE(h.host->writeClipboard("before"));
  h.win.Clipboard().SetFailure(base::Error("clipboard busy"));
  base::Status w = h.host->writeClipboard("lost");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "clipboard busy");
  ASSERT_FALSE(h.host->writeClipboardData(transfer::TextData("lost")));
  base::Result<std::string> r = h.host->readClipboard();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "clipboard busy");
  base::Result<transfer::Data> d = h.host->readClipboardData({std::string(transfer::kText)});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "clipboard busy");
  // The same through the window's services.
  Services svc = h.e->publicContext->Services();
  EXPECT_FALSE(svc.WriteClipboard("lost"));
  EXPECT_FALSE(svc.ReadClipboard());
  EXPECT_FALSE(svc.ReadClipboardData());
  EXPECT_FALSE(svc.WriteClipboardData(transfer::TextData("lost")));
  h.win.Clipboard().SetFailure(std::nullopt);
  EXPECT_EQ(*svc.ReadClipboard(), "before");
  ASSERT_TRUE(svc.WriteClipboard("after"));
  EXPECT_EQ(*h.host->readClipboard(), "after");
  EXPECT_EQ(svc.ClipboardFormats(), std::vector<transfer::Format>{std::string(transfer::kText)});
  // A window without a clipboard says so.
  h.win.Conn().Clipboard = nullptr;
  base::Result<std::string> none = h.host->readClipboard();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Kind(), &base::kNotSupported);
  EXPECT_FALSE(h.host->writeClipboard("x"));
}

TEST(WindowHostTest, OnlyWebAndMailURLsAreOpened) {
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"file:///etc/passwd", false},
      {"FILE:///C:/Windows/system32/calc.exe", false},
      {"\\\\server\\share\\run.exe", false},
      {"//server/share", false},
      {"javascript:alert(1)", false},
      {"myapp://open?x=1", false},
      {"-x", false},
      {"--help", false},
      {"", false},
  };
  Hosted h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    h.win.openedURLs.clear();
    std::optional<std::optional<base::Error>> result;
    h.host->openURL(c.url, [&](std::optional<base::Error> err) { result = std::move(err); });
    ASSERT_TRUE(result);  // the callback is always called with the outcome
    EXPECT_EQ(!result->has_value(), c.opens);
    EXPECT_EQ(h.win.openedURLs.size(), c.opens ? 1u : 0u);
    // Without a callback the refusal goes to the log.
    LogCapture log;
    h.win.openedURLs.clear();
    h.e->publicContext->Services().OpenURL(c.url);
    EXPECT_EQ(h.win.openedURLs.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(log.Lines().size(), c.opens ? 0u : 1u);
  }
}

// The engine pops menus through its host interface; the window host must hand them to the
// window's popup (a real window showed no context menu while the host's method did not
// override the interface's) and turn the picked item back into its number.
TEST(WindowHostTest, MenusReachTheWindowsPopupThroughTheEngineInterface) {
  Hosted h;
  platform::Menu menu;
  for (int id : {1, 2, 3}) {
    auto item = std::make_shared<platform::MenuItem>();
    item->ID = id;
    item->Label = "item " + std::to_string(id);
    menu.Items.push_back(item);
  }
  struct Case {
    const char* name;
    bool popup;     // the window offers a popup
    int pickIndex;  // the item the popup hands back, -1 for none
    int want;       // the number the engine receives
  };
  const Case cases[] = {
      {"picked", true, 1, 2},
      {"closed unpicked", true, -1, 0},
      {"no popup of the window's own", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    std::pair<double, double> at{-1, -1};
    if (c.popup) {
      h.win.Conn().PopupMenu = [&](const platform::Menu& m, double x, double y, surface::MenuChoice chosen) {
        for (const auto& item : m.Items) shown.push_back(item->Label);
        at = {x, y};
        chosen(c.pickIndex < 0 ? nullptr : m.Items[c.pickIndex]);
      };
    } else {
      h.win.Conn().PopupMenu = nullptr;
    }
    std::optional<int> got;
    Host& engineSide = *h.host;
    engineSide.popupMenu(menu, 12, 34, [&](int n) { got = n; });
    ASSERT_TRUE(got.has_value());  // the engine always hears how the menu ended
    EXPECT_EQ(*got, c.want);
    if (c.popup) {
      EXPECT_EQ(shown, (std::vector<std::string>{"item 1", "item 2", "item 3"}));
      EXPECT_EQ(at, (std::pair<double, double>{12, 34}));
    }
  }
}

// A clipboard that notes the threads it is used on (without a lock, so that a use from two
// threads at once is a data race the thread sanitizer reports).
class ThreadNotingClipboard : public support::HeadlessClipboard {
 public:
  std::vector<std::thread::id> threads;
  base::Result<std::string> ReadText() override {
    threads.push_back(std::this_thread::get_id());
    return HeadlessClipboard::ReadText();
  }
  base::Status WriteText(std::string_view text) override {
    threads.push_back(std::this_thread::get_id());
    return HeadlessClipboard::WriteText(text);
  }
};

TEST(WindowHostTest, ServicesFromOtherThreadsRunOnTheUIThread) {
  Hosted h;
  ThreadNotingClipboard clip;
  h.win.Conn().Clipboard = &clip;
  Services svc = h.e->publicContext->Services();
  std::atomic<bool> done = false;
  std::vector<std::string> reads;
  std::vector<bool> writes;
  std::jthread other([&] {
    for (int i = 0; i < 20; i++) {
      writes.push_back(bool(svc.WriteClipboard("n" + std::to_string(i))));
      base::Result<std::string> r = svc.ReadClipboard();
      reads.push_back(r ? *r : "error");
      svc.OpenURL("https://example.org/" + std::to_string(i));
      svc.OpenURL("file:///etc/passwd");
      svc.Invalidate();
    }
    done = true;
  });
  LogCapture log;
  // The UI thread serves the posted calls, using the clipboard itself meanwhile.
  while (!done) {
    h.win.RunPosted();
    (void)h.host->readClipboard();
    std::this_thread::sleep_for(50us);
  }
  other.join();
  h.win.RunPosted();
  ASSERT_EQ(reads.size(), 20u);
  for (int i = 0; i < 20; i++) {
    EXPECT_TRUE(writes[i]);
    EXPECT_EQ(reads[i], "n" + std::to_string(i));
  }
  for (std::thread::id t : clip.threads) EXPECT_EQ(t, std::this_thread::get_id());
  ASSERT_EQ(h.win.openedURLs.size(), 20u);
  EXPECT_EQ(h.win.openedURLs[19], "https://example.org/19");
  EXPECT_EQ(h.win.invalidations, 20);
}

TEST(WindowHostTest, ServicesOfADetachedWindowAnswerEmpty) {
  Hosted h;
  ASSERT_TRUE(h.host->writeClipboard("kept"));
  Services svc = h.e->publicContext->Services();
  EXPECT_EQ(*svc.ReadClipboard(), "kept");
  h.host->detach();
  EXPECT_EQ(*svc.ReadClipboard(), "");
  EXPECT_TRUE(svc.ReadClipboardData()->Empty());
  svc.OpenURL("https://example.org/");
  EXPECT_TRUE(h.win.openedURLs.empty());
  // A thread asking a closed window gets the empty answer without waiting for the UI thread.
  std::string fromThread = "unset";
  std::jthread([&] { fromThread = *svc.ReadClipboard(); }).join();
  EXPECT_EQ(fromThread, "");
}

TEST(WindowHostTest, TimersNeverRunAfterDetach) {
#ifdef _WIN32
  // Under Wine this race does not finish (a detach meeting a clock advance in another thread);
  // it runs natively, also under ThreadSanitizer.
  GTEST_SKIP() << "does not finish under Wine";
#endif
  for (int i = 0; i < 50; i++) {
    auto h = std::make_unique<Hosted>();
    std::atomic<bool> returned = false;
    std::atomic<int> late = 0;
    std::atomic<int> calls = 0;
    h->win.Conn().Invalidate = [&] {
      calls++;
      if (returned) late++;
    };
    h->Paint();  // arms the idle timer
    h->host->afterTimer(h->clock.Now() + 1ms);
    h->host->repaintTimer(h->clock.Now() + 2ms);
    h->WaitSleepers(3);
    std::jthread advance([&] { h->clock.Advance(5s); });
    h->host->detach();
    returned = true;
    advance.join();
    EXPECT_EQ(late, 0);
    EXPECT_LE(calls, 1);
    // The engine and the host go away first; work they posted finds them gone.
    h->e.reset();
    h->host.reset();
    h->win.RunPosted();
  }
}

}  // namespace
}  // namespace navo::ui
