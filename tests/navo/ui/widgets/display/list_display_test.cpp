// A 1,000,000-row toolkit list in an SDL2 window, drawn by the software
// renderer into the window's surface and scrolled by wheel clicks that xdotool
// sends through the X server; the back end's event translation turns them into
// the toolkit's scroll events. Each row is filled with a colour made from its
// index, so the window's top pixels name the first row shown.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/process.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/sdl/events.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {
namespace {

constexpr int kW = 400, kH = 300;
constexpr int kRows = 1000000;
constexpr float kRowH = 20;

Color rowColor(int i) {
  return RGB(static_cast<uint8_t>(i % 251), static_cast<uint8_t>((i / 251) % 251), 100);
}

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

struct Probe {
  SDL_Window* win = nullptr;
  ListState s;
  Engine e{[this](Context& c) {
    List(c, &s, kRows, [&c](int i) { Box(c).Height(kRowH).Background(rowColor(i)); }).Height(kH);
  }};
  sdl::Translator tr;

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
  // The window surface's pixel at (x, y) as red, green, blue.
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
  // Hands the window's pending SDL events to the engine; the number of wheel
  // notches among them.
  int pump(int waitMs) {
    int notches = 0;
    SDL_Event ev;
    if (!SDL_WaitEventTimeout(&ev, waitMs)) return 0;
    do {
      if (ev.type == SDL_MOUSEWHEEL) notches += std::abs(ev.wheel.y);
      for (const platform::SurfaceEvent& se : tr.Translate(ev, 1)) e.event(se);
    } while (SDL_PollEvent(&ev));
    return notches;
  }
};

TEST(ListDisplay, MillionRowsScrolledByWheelClicks) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  Probe p;
  p.win = SDL_CreateWindow("navo list probe", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  ASSERT_NE(p.win, nullptr) << SDL_GetError();
  p.show();
  p.pump(200);
  p.show();
  EXPECT_EQ(p.s.Visible().first, 0);
  EXPECT_EQ(p.pixel(200, 5), (std::array<int, 3>{0, 0, 100}));

  std::string id = xdo({"search", "--sync", "--onlyvisible", "--name", "navo list probe"});
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  if (auto nl = id.find('\n'); nl != std::string::npos) id = id.substr(0, nl);
  ASSERT_FALSE(id.empty());
  xdo({"mousemove", "--window", id, "200", "150"});
  constexpr int kClicks = 5;
  xdo({"click", "--repeat", std::to_string(kClicks), "--delay", "20", "5"});  // button 5: wheel down

  // Each notch scrolls 99 DIP; the events arrive through the X server.
  int notches = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (notches < kClicks && std::chrono::steady_clock::now() < until) {
    notches += p.pump(100);
    p.show();
  }
  ASSERT_EQ(notches, kClicks);
  p.show();
  // 495 px down: row 24 (480..500) is the first row shown, its last 5 px at the
  // window's top.
  EXPECT_EQ(p.s.Visible().first, 24);
  auto c = rowColor(24);
  EXPECT_EQ(p.pixel(200, 2), (std::array<int, 3>{c.R, c.G, c.B}));
  auto c25 = rowColor(25);
  EXPECT_EQ(p.pixel(200, 10), (std::array<int, 3>{c25.R, c25.G, c25.B}));
  SDL_DestroyWindow(p.win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace navo::ui
