// The select, a toast and the alert dialog in a real SDL2 window under an X server, driven by
// pointer clicks and key presses that xdotool sends through the server; the back end's event
// translation turns them into the toolkit's events. The software renderer draws into the
// window's surface, the test reads the surface back and keeps a screenshot of each step
// (widgets_display_*.png in the working folder) for a look after a failure.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/sdl/events.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/feedback.h"
#include "navo/ui/widgets/select_parts.h"
#include "navo/ui/widgets/toast.h"
#include "navo/ui/widgets/widgets.h"
#include "png_io.h"
#include "test_fonts.h"

namespace navo::ui {
namespace {

constexpr int kW = 480, kH = 360;

std::string xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  base::Command cmd;
  cmd.argv = std::move(args);
  cmd.timeout = std::chrono::seconds(20);
  auto r = base::Run(cmd);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  if (!r) return "";
  EXPECT_TRUE(r->Success()) << r->err;
  return r->out;
}

bool same(const std::array<int, 3>& p, Color c, int tol = 2) {
  return std::abs(p[0] - c.R) <= tol && std::abs(p[1] - c.G) <= tol && std::abs(p[2] - c.B) <= tol;
}

struct Probe {
  SDL_Window* win = nullptr;
  base::FakeClock clock;
  text::System sys{testing::TestEngine()};
  SystemTextMeasurer measurer{&sys};
  Theme theme = LightTheme();
  std::string fruit = "Banana";
  bool notify = false, alertOpen = false;
  int alertResult = kAlertNone;
  Node *trigger = nullptr, *notifyButton = nullptr;
  Engine e{[this](Context& c) {
             Column(c)
                 .Size(kW, kH)
                 .Background(theme.Background)
                 .Font("DejaVu Sans")
                 .Padding(24)
                 .Gap(16)
                 .Children([&] {
                   trigger = Select(c, &fruit, {"Apple", "Banana", "Cherry"}).resolve();
                   Element b = Button(c, "Notify");
                   notifyButton = b.resolve();
                   if (b.Clicked()) {
                     Toast t;
                     t.Title = "Saved";
                     t.Timeout = std::chrono::nanoseconds(-1);
                     AddToast(c, t);
                   }
                 });
             int r = AlertDialog(c, &alertOpen, "Delete the file?", "This cannot be undone.",
                                 {"Cancel", "Keep", "Delete"});
             if (r != kAlertNone) alertResult = r;
           },
           nullptr, &clock};
  sdl::Translator tr;

  Probe() {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.themeState.theme = theme;
    e.painting.text = &sys;
    e.measurer = &measurer;
  }

  // Runs a frame and shows it in the window.
  void show() {
    e.runFrame(kW, kH, 1);
    raster::Image img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
    raster::Render(&img, e.painting.scene);
    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormatFrom(img.Pix.data(), static_cast<int>(img.W), static_cast<int>(img.H),
                                           32, static_cast<int>(img.Stride), SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_GetWindowSurface(win);
    SDL_BlitSurface(src, nullptr, dst, nullptr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(win);
  }
  std::array<int, 3> pixel(int x, int y) {
    SDL_Surface* dst = SDL_GetWindowSurface(win);
    Uint32 v = 0;
    SDL_LockSurface(dst);
    std::memcpy(&v, static_cast<uint8_t*>(dst->pixels) + y * dst->pitch + x * 4, 4);
    SDL_UnlockSurface(dst);
    Uint8 r, g, b;
    SDL_GetRGB(v, dst->format, &r, &g, &b);
    return {r, g, b};
  }
  // The window surface as it is shown, written as a PNG.
  void screenshot(const std::string& name) {
    raster::testing::RGBAImage img;
    img.w = kW;
    img.h = kH;
    img.pix.resize(static_cast<size_t>(kW * kH * 4));
    for (int y = 0; y < kH; y++) {
      for (int x = 0; x < kW; x++) {
        auto p = pixel(x, y);
        uint8_t* o = &img.pix[static_cast<size_t>((y * kW + x) * 4)];
        o[0] = static_cast<uint8_t>(p[0]);
        o[1] = static_cast<uint8_t>(p[1]);
        o[2] = static_cast<uint8_t>(p[2]);
        o[3] = 255;
      }
    }
    EXPECT_TRUE(raster::testing::WritePNG("widgets_display_" + name + ".png", img)) << name;
  }
  // Takes the events of the window's first appearance (exposure, focus) and shows a frame after
  // each batch.
  void settle() {
    for (int i = 0; i < 5; i++) {
      SDL_Event ev;
      while (SDL_WaitEventTimeout(&ev, 20)) {
        for (const platform::SurfaceEvent& se : tr.Translate(ev, 1)) e.event(se);
      }
      show();
    }
  }
  // Hands the window's pending SDL events to the engine and shows a frame after them, until
  // done() holds or 10 s have passed (the events come from another process through the server).
  bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      SDL_Event ev;
      if (SDL_WaitEventTimeout(&ev, 100)) {
        do {
          for (const platform::SurfaceEvent& se : tr.Translate(ev, 1)) e.event(se);
        } while (SDL_PollEvent(&ev));
      }
      show();
    }
    return done();
  }
};

std::string windowID(const std::string& title) {
  std::string id = xdo({"search", "--sync", "--onlyvisible", "--name", title});
  if (auto nl = id.find('\n'); nl != std::string::npos) id = id.substr(0, nl);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id;
}

// Clicks the centre of an element's box through the X server.
void clickOn(const std::string& id, const Node* n) {
  Rect r = n->Bounds();
  xdo({"mousemove", "--sync", "--window", id, std::to_string(static_cast<int>(r.X + r.W / 2)),
       std::to_string(static_cast<int>(r.Y + r.H / 2))});
  xdo({"click", "1"});
}

TEST(WidgetsDisplay, SelectToastAndAlertDrivenThroughTheXServer) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  Probe p;
  p.win = SDL_CreateWindow("navo widgets probe", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  ASSERT_NE(p.win, nullptr) << SDL_GetError();
  p.show();
  p.settle();
  std::string id = windowID("navo widgets probe");
  ASSERT_FALSE(id.empty());
  xdo({"windowfocus", "--sync", id});

  // The select: a click opens its popup under the trigger; Down and Enter choose "Cherry".
  ASSERT_NE(p.trigger, nullptr);
  const Rect tr = p.trigger->Bounds();
  const int below = static_cast<int>(tr.Y + tr.H) + 12;
  const int inside = static_cast<int>(tr.X) + 12;
  EXPECT_TRUE(same(p.pixel(inside, static_cast<int>(tr.Y) - 4), p.theme.Background));
  clickOn(id, p.trigger);
  // Open: the popup's panel covers what was the page under the trigger; the highlighted option
  // is drawn in Accent.
  const bool open = p.pumpUntil([&] {
    for (int y = below; y < below + 120 && y < kH; y++)
      if (same(p.pixel(inside, y), p.theme.Accent, 6)) return true;
    return false;
  });
  p.screenshot("select_open");
  ASSERT_TRUE(open) << "no highlighted option under the trigger";
  // Each key in a frame of its own: Down moves the highlight from "Banana" to "Cherry".
  int highlighted = -1;
  auto accentRow = [&] {
    for (int y = below; y < below + 120 && y < kH; y++)
      if (same(p.pixel(inside, y), p.theme.Accent, 6)) return y;
    return -1;
  };
  highlighted = accentRow();
  xdo({"key", "Down"});
  ASSERT_TRUE(p.pumpUntil([&] { return accentRow() > highlighted; })) << "the highlight did not move down";
  xdo({"key", "Return"});
  ASSERT_TRUE(p.pumpUntil([&] { return p.fruit == "Cherry"; })) << p.fruit;

  // A toast from the button: its card shows 24 px above the bottom edge once faded in.
  ASSERT_NE(p.notifyButton, nullptr);
  clickOn(id, p.notifyButton);
  auto [cardBg, cardText] = inverse(p.theme);
  (void)cardText;
  auto cardBottom = [&] {
    for (int y = kH - 1; y >= kH - 80; y--)
      if (same(p.pixel(kW / 2, y), cardBg)) return y;
    return -1;
  };
  ASSERT_TRUE(p.pumpUntil([&] {
    p.clock.Advance(std::chrono::milliseconds(100));  // the fade-in, on the injected clock
    return cardBottom() >= 0;
  })) << "no toast card in the middle column";
  EXPECT_EQ(kH - 1 - cardBottom(), 24);
  p.screenshot("toast");

  // The alert: the last button is primary and focused; Return chooses it (result 2).
  p.alertOpen = true;
  p.show();
  p.show();
  EXPECT_TRUE(same(p.pixel(4, 4), Color{0, 0, 0, 255, {}}.Mix(p.theme.Background, 1 - 102.0f / 255), 6))
      << "the window is dimmed behind the card";
  p.screenshot("alert");
  xdo({"key", "Return"});
  ASSERT_TRUE(p.pumpUntil([&] { return p.alertResult != kAlertNone; }));
  EXPECT_EQ(p.alertResult, 2);
  EXPECT_FALSE(p.alertOpen);

  SDL_DestroyWindow(p.win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace navo::ui
