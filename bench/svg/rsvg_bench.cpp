// The librsvg side of the SVG benchmarks: the same documents drawn into cairo image surfaces.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "corpus.h"

namespace svgbench {
namespace {

RsvgHandle* Load(const std::string& t) {
  GError* err = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(t.data()), t.size(), &err);
  if (err) g_error_free(err);
  return h;
}

void BM_Rsvg_ParseIcons(benchmark::State& state) {
  const auto& icons = Icons();
  for (auto _ : state)
    for (const auto& t : icons) {
      RsvgHandle* h = Load(t);
      benchmark::DoNotOptimize(h);
      if (h) g_object_unref(h);
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(icons.size()));
}
BENCHMARK(BM_Rsvg_ParseIcons)->Unit(benchmark::kMillisecond);

void Draw(RsvgHandle* h, cairo_surface_t* s, int px) {
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  RsvgRectangle vp{0, 0, double(px), double(px)};
  rsvg_handle_render_document(h, cr, &vp, nullptr);
  cairo_destroy(cr);
}

void BM_Rsvg_DrawIcons(benchmark::State& state) {
  int px = int(state.range(0));
  std::vector<RsvgHandle*> hs;
  for (const auto& t : Icons()) hs.push_back(Load(t));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  for (auto _ : state)
    for (RsvgHandle* h : hs)
      if (h) Draw(h, s, px);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(hs.size()));
  cairo_surface_destroy(s);
  for (RsvgHandle* h : hs)
    if (h) g_object_unref(h);
}
BENCHMARK(BM_Rsvg_DrawIcons)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Rsvg_Grid(benchmark::State& state) {
  RsvgHandle* h = Load(Grid());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2000, 2000);
  for (auto _ : state) Draw(h, s, 2000);
  cairo_surface_destroy(s);
  g_object_unref(h);
}
BENCHMARK(BM_Rsvg_Grid)->Unit(benchmark::kMillisecond);

void BM_Rsvg_GridParse(benchmark::State& state) {
  for (auto _ : state) {
    RsvgHandle* h = Load(Grid());
    benchmark::DoNotOptimize(h);
    g_object_unref(h);
  }
}
BENCHMARK(BM_Rsvg_GridParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace svgbench
