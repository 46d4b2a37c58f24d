// A workbench-like screen of boxes (title bar, file tree, tabs, editor lines, side panel, status
// bar) run through whole frames (build, layout, commit, paint, software render) beside cairo
// drawing the same boxes, taken from the frame's display list, into an image of the same size.
//
// Three cases at 1920 x 1080 (scale 1) and 3840 x 2160 (scale 2): a full frame (every pixel
// drawn again), a frame in which one row changed colour, and a steady frame in which nothing
// changed. The steady frame must not allocate and must present no damage. Each case reports
// cairo's time for the same work in the same run and the ratio of the two.
#include <chrono>
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "support/alloc_count.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/scene/scene.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace {

using namespace navo::ui;
namespace scene = navo::scene;
namespace raster = navo::raster;

// workbench() receives only the Context, so the benchmark passes its case in through this variable
// and changeCount. Both are read again on each build.
int changedRow = -1;  // the tree row drawn in the changed colour (-1: none)
// Only its parity matters: adding one before a frame flips the changed row between two shades, so
// that frame differs from the one before.
int changeCount = 0;

void workbench(Context& c) {
  Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
    Row(c).Height(36).Padding(6, 10).Gap(8).Background(RGB(235, 235, 238)).Children([&] {
      for (int i = 0; i < 5; i++) Box(c).Size(24, 24).Radius(6).Background(RGB(210, 210, 215));
      Spacer(c);
      Box(c).Size(240, 24).Radius(6).Border(1, RGB(200, 200, 205)).Background(RGB(255, 255, 255));
    });
    Row(c).Grow(1).Children([&] {
      Column(c).Width(260).Padding(8).Gap(2).Background(RGB(243, 243, 246)).Children([&] {
        for (int i = 0; i < 40; i++) {
          // With changedRow at -1 no index matches and each row takes the panel's own colour. For
          // the changed row, a count of 1 gives the darker blue and 2 the lighter one.
          Color bg = i == changedRow ? (changeCount % 2 ? RGB(180, 200, 250) : RGB(200, 220, 255))
                                     : RGB(243, 243, 246);
          // Keys in this screen come from separate ranges (0 to 39 here, 1000 to 1049 for editor
          // lines, 2000 to 2011 for side cards), so none occurs twice. Keep the ranges apart when
          // adding rows.
          Row(c.Key(i)).Height(22).Padding(4, 6).Gap(6).Radius(4).Background(bg).Children([&] {
            Box(c).Size(14, 14).Radius(3).Background(RGB(120, 140, 200));
            // The label width varies by row but is the same in every frame: row 7 gives 60 + 259 %
            // 120 = 79, and the range is 60 to 179.
            Box(c)
                .Height(8)
                .Width(static_cast<float>(60 + (i * 37) % 120))
                .Radius(4)
                .Background(RGB(90, 90, 100));
          });
        }
      });
      Column(c).Grow(1).Children([&] {
        Row(c).Height(32).Gap(2).Background(RGB(236, 236, 240)).Children([&] {
          for (int i = 0; i < 6; i++) {
            Box(c)
                .Width(120)
                .Radius(6)
                .Border(1, RGB(210, 210, 215))
                .Background(i == 0 ? RGB(255, 255, 255) : RGB(236, 236, 240));
          }
        });
        Column(c).Grow(1).Padding(8).Gap(2).Background(RGB(255, 255, 255)).Children([&] {
          for (int i = 0; i < 50; i++) {
            Row(c.Key(1000 + i)).Height(18).Gap(6).Children([&] {
              Box(c).Size(40, 10).Background(RGB(200, 200, 200));
              for (int t = 0; t < 3 + i % 4; t++) {
                Box(c)
                    .Size(static_cast<float>(20 + ((i + 3) * (t + 5) * 13) % 90), 10)
                    .Radius(2)
                    .Background(
                        RGB(static_cast<uint8_t>(60 + t * 40), 90, static_cast<uint8_t>(200 - t * 30)));
              }
            });
          }
        });
      });
      Column(c).Width(320).Padding(10).Gap(10).Background(RGB(246, 246, 248)).Children([&] {
        for (int i = 0; i < 12; i++) {
          Column(c.Key(2000 + i))
              .Height(60)
              .Padding(8)
              .Gap(6)
              .Radius(8)
              .Border(1, RGB(220, 220, 225))
              .Background(RGB(255, 255, 255))
              .Children([&] {
                Box(c).Size(180, 10).Radius(5).Background(RGB(60, 60, 70));
                Box(c).Size(240, 8).Radius(4).Background(RGB(150, 150, 160));
              });
        }
      });
    });
    Row(c).Height(24).Background(RGB(0, 110, 200)).Padding(4, 8).Gap(8).Children([&] {
      for (int i = 0; i < 6; i++) Box(c).Size(70, 14).Radius(3).Background(RGB(40, 140, 220));
    });
  });
}

// ---- cairo drawing the display list's boxes ----

void roundedRect(cairo_t* cr, const scene::Rect& r, const scene::Radii& radii) {
  // The index order is 0 top left, 1 top right, 2 bottom right, 3 bottom left, as the arc centres
  // below show.
  scene::Radii k = scene::FitRadii(r, radii);
  double x = r.X, y = r.Y, w = r.W, h = r.H;
  // Starts a separate contour, so no line joins it to an earlier one. The border code relies on
  // this when it puts two rectangles in one path.
  cairo_new_sub_path(cr);
  // cairo_arc first draws a line from the current point to the arc's start, which supplies the
  // straight edges between corners. Closing the path adds the last one, on the left.
  cairo_arc(cr, x + w - k[1], y + k[1], k[1], -M_PI / 2, 0);
  cairo_arc(cr, x + w - k[2], y + h - k[2], k[2], 0, M_PI / 2);
  cairo_arc(cr, x + k[3], y + h - k[3], k[3], M_PI / 2, M_PI);
  cairo_arc(cr, x + k[0], y + k[0], k[0], M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void source(cairo_t* cr, scene::Color c) {
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

// Draws the fills, borders and clips of the scene; clipTo limits the drawing (damage).
void cairoDraw(cairo_t* cr, const scene::Scene& s, const scene::Rect* clipTo) {
  // Paired with the restore at the end, so the damage clip does not carry over into the next
  // drawing on the same context.
  cairo_save(cr);
  if (clipTo != nullptr) {
    cairo_rectangle(cr, clipTo->X, clipTo->Y, clipTo->W, clipTo->H);
    cairo_clip(cr);
  }
  // SOURCE replaces pixels, so painting transparent black clears the clipped area. Under OVER it
  // would leave the previous drawing in place.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const scene::Op& op : s.Ops) {
    switch (op.Kind) {
      case scene::Kind::kFill: {
        if (op.Color.A != 0) {
          roundedRect(cr, op.Rect, op.Radii);
          source(cr, op.Color);
          cairo_fill(cr);
        }
        const auto& b = op.Border;
        if (b[0] > 0 || b[1] > 0 || b[2] > 0 || b[3] > 0) {
          // Both contours run in the same direction, so the winding rule would fill the middle
          // too. Even-odd counts two crossings there and leaves only the ring between them.
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
          roundedRect(cr, op.Rect, op.Radii);
          // Border widths are ordered top, right, bottom, left. A 240 x 24 box with 1 on each side
          // gets an inner rectangle of 238 x 22, moved by 1 in x and y.
          scene::Rect in{op.Rect.X + b[3], op.Rect.Y + b[0], op.Rect.W - b[1] - b[3],
                         op.Rect.H - b[0] - b[2]};
          scene::Radii ir{};
          // A radius of 6 inside a border of 1 becomes 5, and a square corner stays at 0 instead
          // of going to -1.
          for (int i = 0; i < 4; i++) ir[i] = std::max(0.f, op.Radii[i] - b[0]);
          roundedRect(cr, in, ir);
          source(cr, op.BorderColor);
          cairo_fill(cr);
          // The rule is part of the context's state and also governs cairo_clip, so it is put back
          // for the ops that follow.
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        break;
      }
      case scene::Kind::kPushClip:
        // Each push saves the state and its pop restores it, so nested clips intersect and unwind
        // in order. Pushes and pops must balance, or the final restore would match the wrong save.
        cairo_save(cr);
        roundedRect(cr, op.Rect, op.Radii);
        cairo_clip(cr);
        break;
      case scene::Kind::kPopClip:
        cairo_restore(cr);
        break;
      default:
        break;
    }
  }
  cairo_restore(cr);
}

// Width and height are in layout units; multiplied by scale they give the pixel size.
struct Screen {
  float w, h, scale;
};

// Owns the cairo surface and context and frees both. A copy would free them a second time, so keep
// it as one local object. It takes its size from the scene, which must already have been through a
// frame.
struct Peer {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  explicit Peer(const scene::Scene& s) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(s.Width),
                                         static_cast<int>(s.Height));
    cr = cairo_create(surface);
  }
  ~Peer() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Seconds per drawing of the scene (limited to clipTo when given), averaged over a few runs.
  double time(const scene::Scene& s, const scene::Rect* clipTo) {
    // One untimed drawing first, so first-use costs stay out of the average.
    cairoDraw(cr, s, clipTo);
    cairo_surface_flush(surface);
    int n = 0;
    auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> spent{};
    // Runs until there are at least 5 drawings and 50 ms have passed: a 2 ms drawing repeats about
    // 25 times, a 20 ms one 5 times.
    while (n < 5 || spent.count() < 0.05) {
      cairoDraw(cr, s, clipTo);
      cairo_surface_flush(surface);
      n++;
      spent = std::chrono::steady_clock::now() - start;
    }
    return spent.count() / n;
  }
};

enum class Case { Full, ChangedRow, Steady };

void BM_Workbench(benchmark::State& state, Screen sc, Case kind) {
  // These globals outlive a run, so each one sets them again before building its engine.
  changedRow = kind == Case::ChangedRow ? 7 : -1;
  changeCount = 0;
  Engine e(workbench);
  e.themeState.theme.Font = "Sans";
  raster::Renderer renderer;
  // Warm-up frames let buffers grow and the first full drawing happen before anything is counted,
  // which the steady case's zero checks depend on.
  for (int i = 0; i < 3; i++) {
    e.runFrame(sc.w, sc.h, sc.scale);
    renderer.Render(e.painting.scene);
  }
  // What the peer draws: the whole scene, or the damaged band of one changed row.
  Peer peer(e.painting.scene);
  scene::Rect rowDamage{};
  if (kind == Case::ChangedRow) {
    changeCount++;
    e.runFrame(sc.w, sc.h, sc.scale);
    const auto& dmg = renderer.Render(e.painting.scene);
    if (!dmg.empty()) {
      // Merges the damage rectangles into one bounding box for cairo's clip. x1 and y1 are
      // exclusive: (10,200)-(50,222) and (60,200)-(268,222) give a box 258 wide and 22 high.
      int64_t x0 = dmg[0].x0, y0 = dmg[0].y0, x1 = dmg[0].x1, y1 = dmg[0].y1;
      for (const auto& d : dmg) {
        x0 = std::min(x0, d.x0);
        y0 = std::min(y0, d.y0);
        x1 = std::max(x1, d.x1);
        y1 = std::max(y1, d.y1);
      }
      rowDamage = scene::Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                              static_cast<float>(y1 - y0)};
    }
  }
  double cairoSeconds = peer.time(e.painting.scene, kind == Case::ChangedRow ? &rowDamage : nullptr);
  double fullCairo = kind == Case::Steady ? peer.time(e.painting.scene, nullptr) : cairoSeconds;

  // Read after the warm-up and cairo's runs, so their allocations are not charged to the frames.
  uint64_t before = allocations.load();
  uint64_t frames = 0;
  size_t damaged = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Without a new shade in each iteration, the row would match the previous frame and there
    // would be no change to draw.
    if (kind == Case::ChangedRow) changeCount++;
    e.runFrame(sc.w, sc.h, sc.scale);
    // Has to come before Render, which would otherwise find nothing changed in this case.
    if (kind == Case::Full) renderer.Invalidate();
    damaged += renderer.Render(e.painting.scene).size();
    frames++;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  uint64_t allocs = allocations.load() - before;
  double perFrame = frames ? spent.count() / static_cast<double>(frames) : 0;
  state.counters["elements"] = e.build.used - 1;
  state.counters["cairo_ms"] = (kind == Case::Steady ? fullCairo : cairoSeconds) * 1e3;
  // Below 1 means faster than cairo: 3 ms against 6 ms gives 0.5. The steady case is set against a
  // whole cairo drawing.
  state.counters["ratio"] = perFrame / (kind == Case::Steady ? fullCairo : cairoSeconds);
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
  // Both totals span the whole loop, so a single allocation or damage rectangle in any frame fails
  // the case.
  if (kind == Case::Steady) {
    if (allocs != 0) state.SkipWithError("the steady frame allocated");
    if (damaged != 0) state.SkipWithError("the steady frame presented damage");
  }
}

BENCHMARK_CAPTURE(BM_Workbench, full_1080p, Screen{1920, 1080, 1}, Case::Full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Workbench, row_1080p, Screen{1920, 1080, 1}, Case::ChangedRow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Workbench, steady_1080p, Screen{1920, 1080, 1}, Case::Steady)
    ->Unit(benchmark::kMillisecond);
// The 4k cases keep the 1920 x 1080 layout and double the scale, so the same elements cover four
// times the pixels.
BENCHMARK_CAPTURE(BM_Workbench, full_4k, Screen{1920, 1080, 2}, Case::Full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Workbench, row_4k, Screen{1920, 1080, 2}, Case::ChangedRow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Workbench, steady_4k, Screen{1920, 1080, 2}, Case::Steady)
    ->Unit(benchmark::kMillisecond);

}  // namespace
