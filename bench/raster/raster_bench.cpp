// Software renderer speed on a 1920 x 1080 scene typical of an editor window: panels with
// rounded corners and borders, thousands of small glyph-like fills standing in for text, a few
// gradients and shadows. Full frames single-threaded and on the worker team, and a one-line
// change with damage tracking.
#include <benchmark/benchmark.h>

#include <random>

#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/raster.h"

namespace {

using navo::scene::Color;
using navo::scene::Kind;
using navo::scene::Op;
using navo::scene::Paint;
using navo::scene::Rect;
using navo::scene::Scene;

constexpr int64_t kW = 1920, kH = 1080;
constexpr int kLines = 56;
constexpr int kColumns = 90;

Op Fill(float x, float y, float w, float h, Color c) {
  Op op;
  op.Kind = Kind::kFill;
  op.Rect = Rect{x, y, w, h};
  op.Color = c;
  return op;
}

// The editor window; `line` changes the glyphs of one text line (the typing case).
Scene EditorScene(int changed_line) {
  Scene s;
  s.Reset(kW, kH, Color{30, 30, 34, 255});
  s.Ops.push_back(Fill(0, 0, kW, 36, Color{45, 45, 50, 255}));           // title bar
  s.Ops.push_back(Fill(0, kH - 24, kW, 24, Color{0, 122, 204, 255}));    // status bar
  Op side = Fill(0, 36, 300, kH - 60, Color{37, 37, 41, 255});           // side bar
  side.Border = {0, 1, 0, 0};
  side.BorderColor = Color{60, 60, 66, 255};
  s.Ops.push_back(side);
  for (int i = 0; i < 8; i++) {  // tabs with rounded tops
    Op tab = Fill(310.0f + i * 160, 40, 150, 30, Color{50, 50, 56, 255});
    tab.Radii = {6, 6, 0, 0};
    s.Ops.push_back(tab);
  }
  Op header = Fill(300, 36, kW - 300, 4, Color{0, 0, 0, 255});
  header.Paint = Paint::kLinear;
  header.Color2 = Color{0, 0, 0, 0};
  header.Gradient = {0, 36, 0, 40};
  s.Ops.push_back(header);
  // The text area, clipped.
  Op clip;
  clip.Kind = Kind::kPushClip;
  clip.Rect = Rect{300, 72, kW - 300, kH - 96};
  s.Ops.push_back(clip);
  s.Ops.push_back(Fill(300, 72 + 18 * 10, kW - 300, 18, Color{40, 40, 48, 255}));  // current line
  std::mt19937 rng(7);
  for (int line = 0; line < kLines; line++) {
    float y = 74 + line * 18.0f;
    int n = 20 + static_cast<int>(rng() % kColumns);
    for (int col = 0; col < n; col++) {
      if (rng() % 6 == 0) continue;  // spaces
      uint8_t shade = static_cast<uint8_t>(150 + rng() % 100);
      float h = 8 + static_cast<float>(rng() % 5);
      Color c{shade, static_cast<uint8_t>(shade - 20), 200, 255};
      if (line == changed_line) c = Color{255, 200, 0, 255};
      s.Ops.push_back(Fill(360.0f + col * 9.0f, y + 13 - h, 7, h, c));  // a glyph
    }
  }
  Op pop;
  pop.Kind = Kind::kPopClip;
  s.Ops.push_back(pop);
  // A floating panel with a shadow and a gradient header.
  Op shadow;
  shadow.Kind = Kind::kShadow;
  shadow.Rect = Rect{1300, 200, 500, 400};
  shadow.Radii = {10, 10, 10, 10};
  shadow.Cast = Rect{1300, 196, 500, 400};
  shadow.CastRadii = {10, 10, 10, 10};
  shadow.Blur = 24;
  shadow.Color = Color{0, 0, 0, 140};
  s.Ops.push_back(shadow);
  Op panel = Fill(1300, 196, 500, 400, Color{52, 52, 58, 255});
  panel.Radii = {10, 10, 10, 10};
  panel.Border = {1, 1, 1, 1};
  panel.BorderColor = Color{80, 80, 90, 255};
  s.Ops.push_back(panel);
  Op grad = Fill(1301, 197, 498, 40, Color{70, 70, 90, 255});
  grad.Paint = Paint::kLinearOklab;
  grad.Color2 = Color{40, 40, 60, 255};
  grad.Gradient = {1301, 0, 1799, 0};
  grad.Radii = {9, 9, 0, 0};
  s.Ops.push_back(grad);
  Op button = Fill(1660, 540, 120, 36, Color{0, 122, 204, 255});
  button.Radii = {-8, -8, -8, -8};
  s.Ops.push_back(button);
  Op inset;
  inset.Kind = Kind::kShadow;
  inset.Inset = true;
  inset.Cast = Rect{1320, 260, 460, 260};
  inset.Rect = Rect{1320, 262, 460, 258};
  inset.Blur = 6;
  inset.Color = Color{0, 0, 0, 120};
  s.Ops.push_back(inset);
  return s;
}

void SetCounters(benchmark::State& state) {
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(kW * kH),
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ops"] = static_cast<double>(EditorScene(-1).Ops.size());
}

// A whole frame on the calling thread alone (one band renderer over the whole image).
void BM_FullFrameSingleThread(benchmark::State& state) {
  Scene s = EditorScene(-1);
  navo::raster::Image img = navo::raster::NewImage(kW, kH);
  std::vector<navo::raster::PixRect> bounds, clips;
  navo::raster::OpBounds(s, &bounds, &clips);
  navo::raster::BandRenderer r;
  for (auto _ : state) {
    r.RenderArea(&img, &s, navo::raster::PixRect{0, 0, kW, kH}, 0,
                 static_cast<int64_t>(s.Ops.size()), bounds);
    benchmark::DoNotOptimize(img.Pix.data());
  }
  SetCounters(state);
}
BENCHMARK(BM_FullFrameSingleThread)->Unit(benchmark::kMillisecond);

// A whole frame through the renderer with the worker team.
void BM_FullFrameTeam(benchmark::State& state) {
  Scene s = EditorScene(-1);
  navo::raster::Renderer r;
  for (auto _ : state) {
    r.Invalidate();
    benchmark::DoNotOptimize(r.Render(s).data());
  }
  SetCounters(state);
}
BENCHMARK(BM_FullFrameTeam)->Unit(benchmark::kMillisecond)->UseRealTime();

// One text line changes between frames: damage tracking redraws only that line.
void BM_OneLineChange(benchmark::State& state) {
  Scene a = EditorScene(-1), b = EditorScene(20);
  navo::raster::Renderer r;
  r.Render(a);
  bool flip = false;
  int64_t damaged = 0;
  for (auto _ : state) {
    const auto& d = r.Render(flip ? a : b);
    for (const auto& rect : d) damaged += navo::raster::Area(rect);
    flip = !flip;
  }
  state.counters["damaged px/frame"] = benchmark::Counter(static_cast<double>(damaged),
                                                          benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneLineChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// An identical frame: the bounds pass and the comparison only.
void BM_IdenticalFrame(benchmark::State& state) {
  Scene a = EditorScene(-1);
  navo::raster::Renderer r;
  r.Render(a);
  for (auto _ : state) benchmark::DoNotOptimize(r.Render(a).size());
}
BENCHMARK(BM_IdenticalFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
