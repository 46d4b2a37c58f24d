// Painting a laid-out tree and reading the display list back as text.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "navo/internal/scene/scene.h"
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

}  // namespace navo::ui::testing
