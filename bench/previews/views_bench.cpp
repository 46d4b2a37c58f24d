// Frames of the picture pane and the Markdown preview in a head-less 1920 x 1080 window (build,
// layout and the display list; the software rasterizer is left out, as in the editor view's
// figures, since these are the UI thread's share):
//
//   image_view/pan/16MP      a 4000 x 4000 picture at actual size panned by 40 DIP a frame
//   image_view/zoom/16MP     the same picture zoomed about the pointer by a precise Ctrl-scroll a
//                            frame, in and out (goal for both: at most 4 ms)
//   markdown/scroll/1MB/N    the preview of the 1 MB benchmark document scrolled by N px a frame
//                            (60: a wheel's notches, 600: a fast fling; goal: at most 2 ms)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "image_files.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/theme/theme.h"
#include "oskel/imageview/imageview.h"
#include "oskel/imageview/view.h"
#include "oskel/markdown/markdown.h"
#include "oskel/theme/theme.h"

std::string markdownBenchText(int mb);  // previews_bench.cpp

namespace {

namespace ui = navo::ui;

struct BenchHost : ui::Host {
  ui::HostSize sz{1920, 1080, 1};
  ui::HostSize size() override { return sz; }
};

// A window of one view function.
struct Window {
  BenchHost host;
  base::FakeClock clock;
  ui::SystemTextMeasurer measurer{&navo::text::System::Shared()};
  std::function<void(ui::Context&)> body;
  ui::Engine e{[this](ui::Context& c) { ui::Box(c).Size(1920, 1080).Children([&] { body(c); }); }, &host,
               &clock};
  explicit Window(std::function<void(ui::Context&)> fn) : body(std::move(fn)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.measurer = &measurer;
    e.themeState.theme = ui::DarkTheme();
  }
  void frame() {
    clock.Advance(std::chrono::milliseconds(16));
    e.runFrame();
  }
};

std::shared_ptr<ui::Bitmap> picture16MP() {
  static const std::shared_ptr<ui::Bitmap> bm = [] {
    std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
    auto img =
        oskel::imageview::LoadBytes(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    return img ? img->Bitmap : nullptr;
  }();
  return bm;
}

void imageViewFrames(benchmark::State& state, bool zoom) {
  auto bm = picture16MP();
  if (bm == nullptr) {
    state.SkipWithError("no picture");
    return;
  }
  oskel::imageview::View view;
  view.Set(bm, 4000, 4000);
  const oskel::theme::Palette& pal = oskel::theme::For("", true);
  Window w([&](ui::Context& c) { view.Render(c, pal, "Image"); });
  w.frame();
  w.frame();
  view.Zoom(+1);  // from fit towards actual size, so that there is room to pan
  while (view.Percent() != "100%") view.Zoom(+1);
  w.frame();
  int step = 0;
  for (auto _ : state) {
    ui::InputEvent ev;
    ev.Kind = ui::InputKind::kScroll;
    ev.X = 960;
    ev.Y = 540;
    ev.Precise = true;
    if (zoom) {
      ev.Mods = ui::Modifiers::kCtrl;
      ev.DY = (step / 10) % 2 == 0 ? -20 : 20;
    } else {
      ev.DX = (step / 50) % 2 == 0 ? 40 : -40;
      ev.DY = ev.DX;
    }
    step++;
    view.Input(ev);
    w.frame();
  }
}

void ImageViewPan(benchmark::State& state) { imageViewFrames(state, false); }
BENCHMARK(ImageViewPan)->Name("image_view/pan/16MP")->Unit(benchmark::kMillisecond);

void ImageViewZoom(benchmark::State& state) { imageViewFrames(state, true); }
BENCHMARK(ImageViewZoom)->Name("image_view/zoom/16MP")->Unit(benchmark::kMillisecond);

void MarkdownScroll(benchmark::State& state) {
  auto pv = oskel::markdown::Parse(markdownBenchText(1), "/bench/doc.md", "", nullptr, {});
  Window w([&](ui::Context& c) { pv->View(c, nullptr); });
  w.frame();
  w.frame();
  float y = 0;
  for (auto _ : state) {
    y += static_cast<float>(state.range(0));
    if (pv->scroll->MaxY > 0 && y > pv->scroll->MaxY) y = 0;
    pv->scroll->Y = y;
    w.frame();
  }
  state.counters["max_y"] = pv->scroll->MaxY;
}
BENCHMARK(MarkdownScroll)->Name("markdown/scroll/1MB")->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
