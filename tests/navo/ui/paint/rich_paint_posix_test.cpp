// Styled pieces painted by the Linux text engine with a real font: each piece's
// own colour, its rounded background padded by 0.22 x size, its decorations,
// and the measurement cache; as display-list checks on the software renderer's
// scene.
#include <gtest/gtest.h>

#include <vector>

#include "draw_support.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/rich_paint.h"

namespace navo::ui {
namespace {

using testing::Fresh;
using testing::PaintHarness;

std::vector<const scene::Op*> Kinds(const scene::Scene& s, scene::Kind k) {
  std::vector<const scene::Op*> out;
  for (const scene::Op& op : s.Ops) {
    if (op.Kind == k) out.push_back(&op);
  }
  return out;
}

Span Piece(std::string t) {
  Span s;
  s.Text = std::move(t);
  s.Font = "DejaVu Sans";
  s.Size = 16;
  return s;
}

TEST(RichPaintTest, PiecesPaintTheirOwnColoursBackgroundsAndUnderlines) {
  PaintHarness h;
  Painter& p = Fresh(h);
  Span plain = Piece("plain ");
  Span red = Piece("red");
  red.Color = RGB(255, 0, 0);
  red.Background = RGB(0, 0, 255);
  red.Radius = 4;
  Span under = Piece(" under");
  under.Underline = true;
  under.DecorationColor = RGB(0, 128, 0);
  TextMetrics m = RichText(p, {plain, red, under}, 10, 20, 400);
  EXPECT_GT(m.width, 0);
  const scene::Scene& s = *p.s;
  // The background comes first: 3.52 wider on each side than the piece's
  // glyphs, 21.12 high (the scene holds it snapped to whole device pixels).
  auto fills = Kinds(s, scene::Kind::kFill);
  ASSERT_GE(fills.size(), 2u);
  const scene::Op& bg = *fills[0];
  EXPECT_EQ(bg.Color, (scene::Color{0, 0, 255, 255}));
  EXPECT_NEAR(bg.Rect.H, 21.12f, 0.5f);
  EXPECT_FLOAT_EQ(bg.Radii[0], 4);
  // Its glyphs: 3 red ones, the others in the theme's text colour.
  int redGlyphs = 0;
  for (const scene::Glyph& g : s.Glyphs) {
    if (g.Color == (scene::Color{255, 0, 0, 255})) redGlyphs++;
  }
  EXPECT_EQ(redGlyphs, 3);
  // The underline, after the glyphs, in the decoration colour, under " under"
  // only.
  const scene::Op& line = *fills.back();
  EXPECT_EQ(line.Color, (scene::Color{0, 128, 0, 255}));
  EXPECT_GT(line.Rect.X, bg.Rect.X + bg.Rect.W - 4);
  EXPECT_LT(&bg, &line);
}

TEST(RichPaintTest, ABackgroundPadsByTheRadiusBelowTheSizeShare) {
  PaintHarness h;
  Painter& p = Fresh(h);
  Span a = Piece("ab");
  a.Background = RGB(1, 2, 3);
  a.Radius = 2;
  RichText(p, {a}, 0, 0, 400);
  Span b = a;
  b.Radius = 4;
  RichText(p, {b}, 0, 0, 400);
  auto fills = Kinds(*p.s, scene::Kind::kFill);
  ASSERT_EQ(fills.size(), 2u);
  // The same glyphs: the second is 2 x (3.52 - 2) wider, within the snapping to
  // device pixels.
  EXPECT_NEAR(fills[1]->Rect.W - fills[0]->Rect.W, 2 * 1.52f, 1.0f);
  EXPECT_NEAR(fills[0]->Rect.X - fills[1]->Rect.X, 1.52f, 1.0f);
  EXPECT_GT(fills[1]->Rect.W, fills[0]->Rect.W);
}

TEST(RichPaintTest, PiecesWithoutPaintingWorkAreOnePlainRun) {
  PaintHarness h;
  Painter& p = Fresh(h);
  RichText(p, {Piece("only "), Piece("glyphs")}, 0, 0, 400);
  EXPECT_TRUE(Kinds(*p.s, scene::Kind::kFill).empty());
  Color text = h.e.themeState.theme.Text;
  for (const scene::Glyph& g : p.s->Glyphs)
    EXPECT_EQ(g.Color, (scene::Color{text.R, text.G, text.B, text.A}));
}

TEST(RichPaintTest, MeasuringGoesThroughTheWindowsEightEntries) {
  PaintHarness h;
  Painter& p = Fresh(h);
  MeasureCache& cache = windowTexts(h.e).measured;
  int64_t made = cache.made;
  TextMetrics first = MeasureText(p, {Piece("one")}, 100);
  EXPECT_EQ(cache.made, made + 1);
  EXPECT_EQ(MeasureText(p, {Piece("one")}, 100).width, first.width);
  EXPECT_EQ(cache.made, made + 1);
  for (int i = 0; i < 8; i++) MeasureText(p, {Piece("list " + std::to_string(i))}, 100);
  MeasureText(p, {Piece("one")}, 100);
  EXPECT_EQ(cache.made, made + 10);
}

}  // namespace
}  // namespace navo::ui
