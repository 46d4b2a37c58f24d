// The Markdown preview in a real SDL window under X, clicked with xdotool: a link to a file in the
// workspace opens the resolved path through the preview's callback, one that leaves the root opens
// nothing; the window's picture is saved as a PNG.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread;
// the preview is only touched on the main thread.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/window.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/window.h"
#include "oskel/markdown/markdown.h"
#include "support/app_worker.h"
#include "support/temp_dir.h"
#include "support/xdo.h"

namespace navo {
namespace test {
unsigned long X11WindowOf(SDL_Window* w);  // x11_window.cpp
}
namespace {

constexpr const char* kTitle = "Markdown Preview Display Test";
// Narrower than the 80-digit column, so the text starts at the list's 16-pixel side padding.
constexpr int kW = 360, kH = 240;

std::atomic<int> g_frames{0};
std::vector<std::string> g_opened;  // main thread

using support::Xdo;

// Lets the main thread handle what the X server sent until done holds; false at the deadline,
// which only guards against hanging.
bool Until(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    onMain([] { CurrentBackend().Step(); });
  }
  return true;
}

// Lets the main thread run for a while after an action that must have no effect.
void Settle() {
  for (int i = 0; i < 50; i++) onMain([] { CurrentBackend().Step(); });
}

void Click(const std::shared_ptr<Window>& w, const std::string& xid, int x, int y) {
  (void)w;
  ASSERT_TRUE(Xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)}).has_value());
  ASSERT_TRUE(Xdo({"click", "1"}).has_value());
}

void Drive(const std::shared_ptr<Window>& w, const std::string& expected) {
  auto opened = [] { return onMainValue<std::vector<std::string>>([] { return g_opened; }); };
  std::string xid = onMainValue<std::string>([&] {
    auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
    unsigned long id = sw != nullptr ? test::X11WindowOf(sw->SDLWindow()) : 0;
    return id != 0 ? std::to_string(id) : std::string();
  });
  ASSERT_FALSE(xid.empty());
  ASSERT_TRUE(Until([&] {
    auto shown = Xdo({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
    return shown.has_value() && shown->Success();
  }));
  ASSERT_TRUE(Until([&] { return g_frames.load() > 0; }));
  std::string focusError;
  ASSERT_TRUE(support::FocusWindow(xid, Until, focusError)) << focusError;
  // The first paragraph's link, to a file in the workspace, opens its resolved path.
  Click(w, xid, 24, 8 + 10);
  ASSERT_TRUE(Until([&] { return opened().size() == 1; }));
  // The second paragraph's link, out of the root (its row is one line of 13 x 1.55 and the block
  // spacing of 15.1 below the first), opens nothing: after it, the first link again.
  Click(w, xid, 24, 8 + 20 + 15 + 10);
  Settle();
  Click(w, xid, 24, 8 + 10);
  ASSERT_TRUE(Until([&] { return opened().size() >= 2; }));
  Settle();
  EXPECT_EQ(opened(), (std::vector<std::string>{expected, expected}));
}

TEST(PreviewDisplayTest, LocalLinksOpenInsideTheRootOnly) {
  App.SetName(kTitle);
  support::TempDir dir;
  support::TempDir outside;
  dir.Write("notes.txt", "n");
  outside.Write("x.txt", "x");
  std::filesystem::create_symlink(outside.Join("x.txt"), dir.Join("away.txt"));
  const std::string root = support::RealPath(dir.Path());
  std::shared_ptr<oskel::markdown::Preview> pv =
      oskel::markdown::Parse("[notes](notes.txt)\n\n[away](away.txt)\n", root + "/a.md", root, nullptr, {});
  auto st = support::RunWithWorker(App, [&] {
    WindowOptions o;
    o.Title = kTitle;
    o.Width = kW, o.Height = kH, o.X = 40, o.Y = 40;
    ui::Content content = ui::View([&](ui::Context& c) {
      g_frames++;
      ui::Box(c).Size(kW, kH).Children(
          [&] { pv->View(c, [](std::string p) { g_opened.push_back(std::move(p)); }); });
    });
    o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
    auto w = NewWindow(o);
    Drive(w, root + "/notes.txt");
    support::SaveScreenshot(w->CapturePage(), "markdown_preview_display.png");
    w->Destroy();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
