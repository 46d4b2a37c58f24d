// Painting a laid-out tree and reading the display list back as text.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/scene/scene.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui::testing {

inline const char* KindName(scene::Kind k) {
  switch (k) {
    case scene::Kind::kFill:
      return "fill";
    case scene::Kind::kShadow:
      return "shadow";
    case scene::Kind::kGlyphs:
      return "glyphs";
    case scene::Kind::kImage:
      return "image";
    case scene::Kind::kPushClip:
      return "push";
    case scene::Kind::kPopClip:
      return "pop";
    case scene::Kind::kEffect:
      return "effect";
    case scene::Kind::kHole:
      return "hole";
  }
  return "?";
}

inline std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

inline std::string RectText(const scene::Rect& r) {
  return "(" + Num(r.X) + "," + Num(r.Y) + "," + Num(r.W) + "," + Num(r.H) + ")";
}

inline std::string ColorText(scene::Color c) {
  return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A);
}

// One readable line per operation: the kind, its rectangle and the fields that differ from zero.
inline std::string OpText(const scene::Op& op) {
  std::string s = KindName(op.Kind);
  if (op.Kind == scene::Kind::kPopClip) return s;
  if (op.Kind == scene::Kind::kGlyphs)
    return s + " " + std::to_string(op.Start) + ".." + std::to_string(op.End);
  s += " " + RectText(op.Rect);
  if (op.Radii != scene::Radii{}) {
    s += " r=" + Num(op.Radii[0]) + "," + Num(op.Radii[1]) + "," + Num(op.Radii[2]) + "," + Num(op.Radii[3]);
  }
  if (op.Kind == scene::Kind::kPushClip) return s;
  s += " c=" + ColorText(op.Color);
  if (op.Border != std::array<float, 4>{}) {
    s += " b=" + Num(op.Border[0]) + "," + Num(op.Border[1]) + "," + Num(op.Border[2]) + "," +
         Num(op.Border[3]) + " bc=" + ColorText(op.BorderColor);
  }
  if (op.Dashed) s += " dashed";
  if (op.Paint != scene::Paint::kSolid) s += " paint=" + std::to_string(static_cast<int>(op.Paint));
  if (op.Inset) s += " inset";
  if (op.Blur != 0) s += " blur=" + Num(op.Blur);
  if (op.Kind == scene::Kind::kShadow) s += " cast=" + RectText(op.Cast);
  if (op.Opacity != 1) s += " o=" + Num(op.Opacity);
  if (op.Transform.Set) s += " t";
  return s;
}

inline std::vector<std::string> Dump(const scene::Scene& s) {
  std::vector<std::string> out;
  for (const scene::Op& op : s.Ops) out.push_back(OpText(op));
  return out;
}

// The operations (Dump) with the place, atlas cell and colour of every glyph they draw.
inline std::vector<std::string> DumpWithGlyphs(const scene::Scene& s) {
  std::vector<std::string> out = Dump(s);
  for (const scene::Glyph& g : s.Glyphs) {
    out.push_back("glyph " + Num(g.X) + "," + Num(g.Y) + "," + Num(g.W) + "," + Num(g.H) +
                  " uv=" + std::to_string(g.U) + "," + std::to_string(g.V) +
                  " c=" + std::to_string(g.Color.R) + "," + std::to_string(g.Color.G) + "," +
                  std::to_string(g.Color.B) + "," + std::to_string(g.Color.A));
  }
  return out;
}

// A window that lays its tree out and paints it.
struct PaintHarness : Harness {
  explicit PaintHarness(std::function<void(Context&)> v = nullptr) : Harness(std::move(v)) {}
  // Runs a frame, which paints at the scale; the scene of the paint.
  const scene::Scene& paint(float w = 200, float h = 100, float scale = 1) {
    e.runFrame(w, h, scale);
    return e.painting.scene;
  }
  // Prepares the painter for direct drawing calls (after a paint of the current tree).
  Painter& painter() { return e.painting.painter; }
};

// A window 200 high whose layout measures text with the process's text system, which paints it
// at a scale, wheeled (precisely, at 100, 100) to `scrolled` before each frame; a frame's listing
// is DumpWithGlyphs of its scene.
struct WheeledWindow : PaintHarness {
  SystemTextMeasurer measurer;
  float scrolled = 0;
  explicit WheeledWindow(std::function<void(Context&)> v) : PaintHarness(std::move(v)) {
    e.measurer = &measurer;
  }
  // Keeps nothing from frame to frame (no kept rows, paint or commit): the window a kept one is
  // compared with.
  void keepNothing() {
    e.painting.keepRows = false;
    e.paintReuse.on = false;
    e.commitCache.reuse = false;
  }
  std::vector<std::string> frame(float to, float width, float scale = 1) {
    if (to != scrolled) {
      platform::SurfaceEvent ev;
      ev.Kind = platform::SurfaceEventKind::Scroll;
      ev.X = 100;
      ev.Y = 100;
      ev.DY = to - scrolled;
      ev.Precise = true;
      e.event(ev);
      scrolled = to;
    }
    text::System::Shared().BeginFrame();
    std::vector<std::string> out = DumpWithGlyphs(paint(width, 200, scale));
    text::System::Shared().EndFrame();
    return out;
  }
};

}  // namespace navo::ui::testing
