// A tick of the matrix theme's falling-glyph backdrop at 2560 x 1440 (about 3,700 glyphs): the
// window's paint of the backdrop (the glyph cells of the tick, each drawn as text in its colour)
// through the frame and the software renderer into the window's pixels, each tick 70 ms after the
// last so that every frame shows a new picture; beside cairo drawing the same glyphs, in the same
// colours and places, onto an image surface of the same size (the font fontconfig picks for the
// halfwidth katakana, 13 px). Goals: at most 1.0 times cairo, at most 2 ms.
// A tick draws about 1,400 glyphs (161 columns; the spread of the heads leaves most of each column
// empty). At load 9 on 15 cores: 1.81 ms against cairo's 3.69 ms (0.49 times); at load 14,
// 3.97 ms (2.10 ms on the calling thread, the renderer's threads waiting for cores) against 5.48 ms.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "workbench/app/application.h"
#include "workbench/app/rain.h"

namespace {

namespace ui = navo::ui;
namespace raster = navo::raster;

constexpr float kWidth = 2560, kHeight = 1440;
constexpr auto kTick = std::chrono::milliseconds(70);

void BM_RainTick(benchmark::State& state) {
  base::FakeClock clock;
  pelko::Application app;
  ui::Engine e(
      [&app](ui::Context& c) {
        ui::Box(c).Size(kWidth, kHeight).Draw([&app](ui::Painter& p, ui::Rect r) {
          app.drawRain(p, false, r);
        });
      },
      nullptr, &clock);
  e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  raster::Renderer window;
  // The glyphs are shaped and rasterised once on the first frames, as in a running window.
  for (int i = 0; i < 8; ++i) {
    clock.Advance(kTick);
    e.runFrame(kWidth, kHeight, 1);
    window.Render(e.painting.scene);
  }
  size_t glyphs = 0, damaged = 0;
  for (auto _ : state) {
    clock.Advance(kTick);
    e.runFrame(kWidth, kHeight, 1);
    damaged += window.Render(e.painting.scene).size();
    glyphs = app.rain().step > 0 ? pelko::rainCells(app.rain().step, 0, 0, kWidth, kHeight).size() : 0;
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  if (damaged == 0) state.SkipWithError("no tick drew anything");
}
BENCHMARK(BM_RainTick)->Unit(benchmark::kMillisecond);

// The font fontconfig chooses for U+FF66, as the window's fallback would.
cairo_font_face_t* katakanaFace() {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, 0xFF66);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  if (match == nullptr) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  return face;
}

void source(cairo_t* cr, ui::Color c) {
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

void BM_CairoRainGlyphs(benchmark::State& state) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(kHeight));
  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* face = katakanaFace();
  if (face == nullptr) {
    state.SkipWithError("no font for the halfwidth katakana");
    return;
  }
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, 13);
  // The glyph index of each of the backdrop's characters, looked up once.
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  std::vector<unsigned long> index;
  for (std::string_view g : pelko::rainGlyphs()) {
    cairo_glyph_t* gl = nullptr;
    int n = 0;
    cairo_scaled_font_text_to_glyphs(font, 0, 0, g.data(), static_cast<int>(g.size()), &gl, &n, nullptr,
                                     nullptr, nullptr);
    index.push_back(n > 0 ? gl[0].index : 0);
    cairo_glyph_free(gl);
  }
  pelko::Application app;
  const oskel::theme::Palette& pal = app.chrome().palette();
  const ui::Color head = pelko::rainHeadColor(pal.Text);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count() /
              70;
  size_t glyphs = 0;
  for (auto _ : state) {
    ++tick;
    std::vector<pelko::RainCell> cells = pelko::rainCells(tick, 0, 0, kWidth, kHeight);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const pelko::RainCell& cell : cells) {
      source(cr, cell.distance == 0 ? head : pelko::rainTrailColor(pal.Accent, cell.distance, cell.trail));
      cairo_glyph_t g{index[cell.glyph], cell.x, cell.y + fe.ascent};
      cairo_show_glyphs(cr, &g, 1);
    }
    cairo_surface_flush(surface);
    glyphs = cells.size();
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  cairo_destroy(cr);
  cairo_font_face_destroy(face);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoRainGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
