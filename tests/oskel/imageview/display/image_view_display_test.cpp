// The picture pane in a real SDL window under X, driven with xdotool: Ctrl and the wheel zoom about
// the pointer, a drag pans a picture larger than the pane, and a double click goes to actual size
// and back to fit; the window's picture is saved as a PNG.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread;
// the view is only touched on the main thread.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "base/file.h"
#include "base/process.h"
#include "image_files.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/window.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/window.h"
#include "oskel/imageview/imageview.h"
#include "oskel/imageview/view.h"
#include "oskel/theme/theme.h"
#include "support/app_worker.h"

namespace navo {
namespace test {
unsigned long X11WindowOf(SDL_Window* w);  // x11_window.cpp
}
namespace {

constexpr const char* kTitle = "Image View Display Test";
constexpr int kW = 600, kH = 400;

// Frames the view function built.
std::atomic<int> g_frames{0};
// The window's services, to ask for a frame from the worker.
ui::Services g_services;

base::Result<base::ProcessResult> Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  base::Command cmd;
  cmd.argv = std::move(args);
  cmd.timeout = std::chrono::seconds(20);
  return base::Run(cmd);
}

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

void Drive(const std::shared_ptr<Window>& w, oskel::imageview::View& view) {
  auto zoom = [&] { return onMainValue<float>([&] { return view.zoom(); }); };
  auto pan = [&] {
    return onMainValue<std::pair<float, float>>([&] { return std::make_pair(view.panX(), view.panY()); });
  };
  auto percent = [&] { return onMainValue<std::string>([&] { return view.Percent(); }); };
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
  // The pane's size is read from the previous frame: one more frame, then 2000 x 1000 in 600 x 400
  // fits at (600 - 48) / 2000 = 0.276.
  const int shown = g_frames.load();
  onMain([] { g_services.Invalidate(); });
  ASSERT_TRUE(Until([&] { return g_frames.load() > shown; }));
  ASSERT_EQ(percent(), "28%");
  EXPECT_EQ(zoom(), 0);
  const std::string cx = std::to_string(kW / 2), cy = std::to_string(kH / 2);
  ASSERT_TRUE(Xdo({"mousemove", "--window", xid, cx, cy}).has_value());
  // Ctrl and the wheel up (button 4): one notch zooms in about the pointer.
  ASSERT_TRUE(Xdo({"keydown", "ctrl"}).has_value());
  ASSERT_TRUE(Xdo({"click", "4"}).has_value());
  ASSERT_TRUE(Xdo({"keyup", "ctrl"}).has_value());
  EXPECT_TRUE(Until([&] { return zoom() > 0.277f; })) << zoom();
  // A double click at the centre: actual size about the pointer; another: back to fit.
  onMain([&] { view.Zoom(0); });  // back to fit from the owner's command
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}).has_value());
  EXPECT_TRUE(Until([&] { return zoom() == 1; })) << zoom();
  // A drag to the right and down pans the picture by the pointer's way (clamped to its edges).
  auto before = pan();
  ASSERT_TRUE(Xdo({"mousedown", "1"}).has_value());
  ASSERT_TRUE(Xdo({"mousemove", "--window", xid, std::to_string(kW / 2 + 60), std::to_string(kH / 2 + 40)})
                  .has_value());
  ASSERT_TRUE(Xdo({"mouseup", "1"}).has_value());
  EXPECT_TRUE(Until([&] {
    auto now = pan();
    return now.first > before.first + 50 && now.second > before.second + 30;
  })) << pan().first
      << ", " << pan().second;
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}).has_value());
  EXPECT_TRUE(Until([&] { return zoom() == 0; })) << zoom();
}

TEST(ImageViewDisplayTest, ZoomPanAndDoubleClickInARealWindow) {
  App.SetName(kTitle);
  std::string png = oskel::imageview::testing::MakePNG(2000, 1000, 0x3366ccff);
  auto img = oskel::imageview::LoadBytes(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  oskel::imageview::View view;
  view.Set(img->Bitmap, img->Width, img->Height);
  const oskel::theme::Palette& pal = oskel::theme::For("", true);
  auto st = support::RunWithWorker(App, [&] {
    WindowOptions o;
    o.Title = kTitle;
    o.Width = kW, o.Height = kH, o.X = 40, o.Y = 40;
    ui::Content content = ui::View([&](ui::Context& c) {
      if (g_frames++ == 0) g_services = c.Services();
      ui::Box(c).Size(kW, kH).Children([&] { view.Render(c, pal, "Image"); });
    });
    o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
    auto w = NewWindow(o);
    Drive(w, view);
    support::SaveScreenshot(w->CapturePage(), "image_view_display.png");
    w->Destroy();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
