// Text painting with real fonts: glyph operations, culling, alpha, decorations, selection and the
// glyph drawing interface.
#include <gtest/gtest.h>

#include "navo/ui/frame/selectable.h"

#include "navo/internal/text/system.h"
#include "paint_harness.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::PaintHarness;

// Builds small labelled views, lays them out and paints them through the shared text system, and
// checks the scene operations and glyphs that result instead of pixels. The harness ties layout
// and painting to one text system, so a drawn tree holds layouts that can be painted again.
// Several tests draw once, take the painter, issue further calls by hand and compare the operation
// count before and after. Others replace the stroke hook to capture wavy lines, which then leave
// no operation in the scene. The last tests call the shaping, shade and font family functions
// directly.
const char* kFamily = "DejaVu Sans";

// A window whose layout measures text with the text system that paints it.
struct TextHarness : PaintHarness {
  SystemTextMeasurer measurer;
  explicit TextHarness(std::function<void(Context&)> v) : PaintHarness(std::move(v)) {
    // The engine holds a pointer to this member, so a harness has to stay where it was
    // constructed: a copy would go on pointing at the measurer of the original.
    e.measurer = &measurer;
  }
  // The whole paint runs between the text system's begin and end of frame. The result refers to
  // the harness's own scene, so later painting changes what the caller sees.
  const scene::Scene& draw(float w = 300, float h = 200, float scale = 1) {
    text::System::Shared().BeginFrame();
    const scene::Scene& s = paint(w, h, scale);
    text::System::Shared().EndFrame();
    return s;
  }
};

// The pointers lead into the scene's own operation list, in paint order; read them before anything
// more is painted.
std::vector<const scene::Op*> OpsOf(const scene::Scene& s, scene::Kind k) {
  std::vector<const scene::Op*> out;
  for (const scene::Op& op : s.Ops) {
    if (op.Kind == k) out.push_back(&op);
  }
  return out;
}

// Family, size and colour are fixed here so that tests can expect exact glyph colours; callers
// chain further styles on the returned element, as the half-opaque label does with its own colour.
Element Label(Context& c, std::string_view s) {
  return Text(c, s).Font(kFamily).FontSize(14).TextColor(RGB(0, 0, 0));
}

TEST(TextPaintTest, OneGlyphOperationPerLayout) {
  TextHarness h([](Context& c) {
    N(c.Root())->Background(RGB(255, 255, 255));
    Label(c, "Hello world\nA second line");
    Label(c, "Third");
  });
  const scene::Scene& s = h.draw();
  auto glyphs = OpsOf(s, scene::Kind::kGlyphs);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0]->Start, 0);
  // The two lines have 11 and 13 characters, 3 of them spaces, which leaves 21 visible glyphs.
  // Neither line could reach 20 alone.
  EXPECT_GE(glyphs[0]->End, 20);  // both lines in one operation (spaces may have no image)
  // The ranges meet without a gap and the last one ends at the glyph count, so no glyph lies
  // outside an operation.
  EXPECT_EQ(glyphs[1]->Start, glyphs[0]->End);
  EXPECT_EQ(glyphs[1]->End, static_cast<int32_t>(s.Glyphs.size()));
  for (const scene::Glyph& g : s.Glyphs) {
    EXPECT_EQ(g.Color, (scene::Color{0, 0, 0, 255}));
    EXPECT_GT(g.W, 0);
    EXPECT_EQ(g.UW, g.W);
  }
  EXPECT_EQ(s.MaskAtlas, text::System::Shared().MaskAtlas);
}

TEST(TextPaintTest, AllCulledAddsNoOperation) {
  TextHarness h([](Context& c) { Label(c, "Culled text"); });
  h.draw();
  Painter& p = h.painter();
  Node* n = h.e.build.root->first;
  auto l = textLayoutOf(n, n->w);
  ASSERT_NE(l, nullptr);
  TextStyleRef ts = resolvedText(n);
  size_t ops = h.e.painting.scene.Ops.size(), glyphs = h.e.painting.scene.Glyphs.size();
  // The first clip starts at y 100, below the single line painted at 0; the second starts at x
  // 200, to the right of the short text. Neither may leave even an empty operation behind.
  for (Rect clip : {Rect{0, 100, 300, 50}, Rect{200, 0, 50, 50}}) {
    p.clip = clip;
    p.textForeground(l.get(), nullptr, 0, 0, RGB(0, 0, 0), ts);
    EXPECT_EQ(h.e.painting.scene.Ops.size(), ops);
    EXPECT_EQ(h.e.painting.scene.Glyphs.size(), glyphs);
  }
  p.clip = Rect{0, 0, 300, 200};
  // The same call under a clip of the full window adds its operation, which shows that the clip
  // alone held back the two before.
  p.textForeground(l.get(), nullptr, 0, 0, RGB(0, 0, 0), ts);
  EXPECT_EQ(h.e.painting.scene.Ops.size(), ops + 1);
}

TEST(TextPaintTest, AlphaFoldsThePainterOpacity) {
  TextHarness h([](Context& c) {
    Box(c).Opacity(0.5f).Children([&] { Label(c, "Half").TextColor(Color{10, 20, 30, 128, {}}); });
  });
  const scene::Scene& s = h.draw();
  ASSERT_FALSE(s.Glyphs.empty());
  // The colour's alpha of 128 times the box's opacity of 0.5 gives 64, while red, green and blue
  // stay as set.
  for (const scene::Glyph& g : s.Glyphs) EXPECT_EQ(g.Color, (scene::Color{10, 20, 30, 64}));
  auto glyphs = OpsOf(s, scene::Kind::kGlyphs);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0]->Opacity, 0);  // the glyphs carry their own opacity
}

TEST(TextPaintTest, DecorationsUnderTheGlyphs) {
  TextHarness h([](Context& c) {
    Label(c, "Struck").Strikethrough().DecorationColor(Color{});
    Label(c, "Plain wavy").WavyUnderline().DecorationThickness(0.5f);
  });
  std::vector<float> widths;
  std::vector<size_t> points;
  // Set before drawing, as the wave is stroked during the paint. The hook only records, so the
  // wavy label adds just its glyphs to the scene.
  h.e.painting.strokePath = [&](Painter&, std::span<const Point> pts, float width, Color) {
    widths.push_back(width);
    points.push_back(pts.size());
  };
  const scene::Scene& s = h.draw();
  ASSERT_GE(s.Ops.size(), 3u);
  // The strike-through in the text colour (its decoration colour is transparent), then the glyphs.
  EXPECT_EQ(s.Ops[0].Kind, scene::Kind::kFill);
  EXPECT_EQ(s.Ops[0].Color, (scene::Color{0, 0, 0, 255}));
  EXPECT_EQ(s.Ops[1].Kind, scene::Kind::kGlyphs);
  ASSERT_EQ(widths.size(), 1u);
  // The requested thickness of 0.5 is raised to one device pixel, which is 1 at scale 1.
  EXPECT_EQ(widths[0], 1.0f);
  EXPECT_GT(points[0], 2u);
  EXPECT_EQ(s.Ops.back().Kind, scene::Kind::kGlyphs);
}

TEST(TextPaintTest, DecorationStrokes) {
  TextHarness h([](Context& c) { Label(c, "x"); });
  h.draw();
  std::vector<float> widths;
  h.e.painting.strokePath = [&](Painter&, std::span<const Point>, float w, Color) { widths.push_back(w); };
  Painter& p = h.painter();
  size_t ops = h.e.painting.scene.Ops.size();
  // Each stroke is given as left, right, top and bottom: the heights are 0.5, 1 and 1.5, and the
  // middle one has no width.
  std::vector<text::Stroke> list{{0, 10, 5, 5.5f}, {3, 3, 5, 6}, {0, 10, 8, 9.5f}};
  p.strokes(list, true, RGB(0, 0, 0));
  EXPECT_EQ(widths, (std::vector<float>{1, 1.5f}));  // half a pixel is drawn as one; X0 = X1 skipped
  EXPECT_EQ(h.e.painting.scene.Ops.size(), ops);
  // Strokes that are not wavy become fills and bypass the hook. Here the height of 0.5 is kept,
  // and the stroke without width is again left out, hence two operations.
  p.strokes(list, false, RGB(0, 0, 255));
  ASSERT_EQ(h.e.painting.scene.Ops.size(), ops + 2);
  EXPECT_EQ(testing::OpText(h.e.painting.scene.Ops[ops]), "fill (0,5,10,0.5) c=0,0,255,255");
}

TEST(TextPaintTest, WaveIsAtLeastOnePixelThick) {
  TextHarness h([](Context& c) { Label(c, "x"); });
  h.draw(300, 200, 2);
  std::vector<Point> got;
  float width = 0;
  h.e.painting.strokePath = [&](Painter&, std::span<const Point> pts, float w, Color) {
    got.assign(pts.begin(), pts.end());
    width = w;
  };
  Painter& p = h.painter();
  // The wave is given in device pixels and reaches the hook in layout units: at scale 2 its
  // starting height of 10.75 arrives as 5.375.
  p.wave(0, 12, 10, 1, RGB(0, 0, 0));
  EXPECT_EQ(width, 0.5f);                 // one device pixel in layout units at scale 2
  ASSERT_EQ(got.size(), 17u);             // 12 / 0.75 = 16 segments
  EXPECT_EQ(got[0].Y, (10 + 0.75f) / 2);  // starts in the middle of the wave
  EXPECT_LT(got[1].Y, got[0].Y);          // and rises first
}

TEST(TextPaintTest, SelectionOnlyInAFocusedWindow) {
  for (bool windowFocused : {true, false}) {
    TextHarness h([](Context& c) { Label(c, "Select me").Selectable().SelectionColor(RGB(0, 200, 0)); });
    h.draw();
    Node* n = h.e.build.root->first;
    ASSERT_NE(n->st, nullptr);
    // A text selectable on its own keeps its selection in its read-only engine.
    Editor* ed = selectableEngine(h.e, n->id);
    ASSERT_NE(ed, nullptr);
    // The caret lies before the anchor, so this selection of the first four characters runs
    // backwards; it must still fill from x 0 with a positive width.
    ed->anchor = 4;
    ed->caret = 0;
    h.e.focusState.focused = n->st->id;
    h.e.focusState.windowFocused = windowFocused;
    // Cleared so that the check below proves the repaint itself sets it, in the unfocused window
    // as well.
    h.e.focusState.read = false;
    // Paints the tree that is already built, now with the selection and focus set by hand above.
    h.e.painting.paint(h.e.build.root, 300, 200, 1);
    const scene::Scene& s = h.e.painting.scene;
    auto fills = OpsOf(s, scene::Kind::kFill);
    EXPECT_TRUE(h.e.focusState.read);
    if (windowFocused) {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0]->Color, (scene::Color{0, 200, 0, 255}));
      EXPECT_EQ(fills[0]->Rect.X, 0);
      EXPECT_GT(fills[0]->Rect.W, 10);
      EXPECT_EQ(s.Ops.back().Kind, scene::Kind::kGlyphs);
    } else {
      EXPECT_TRUE(fills.empty());
    }
  }
}

TEST(GlyphDrawingTest, Shades) {
  struct Case {
    Color c;
    bool thick, flat;
    text::Shade want;
  } cases[] = {
      {RGB(0, 0, 0), false, false, 0},       {RGB(255, 255, 255), false, false, 3},
      {RGB(128, 128, 128), false, false, 1}, {RGB(255, 255, 255), true, false, 4},
      {RGB(0, 0, 0), true, true, 4},         {RGB(0, 0, 0), false, true, 5},
  };
  // With neither flag the shade follows brightness: black gives 0, mid grey 1, white 3. Thick
  // white gives 4, and flat black gives 4 when thick and 5 when not.
  for (const Case& k : cases) EXPECT_EQ(glyphShade(k.c, k.thick, k.flat), k.want) << int(k.c.R);
}

TEST(GlyphDrawingTest, ShapeAndDraw) {
  Font f{kFamily, 16, 400, false, "", "", false, false};
  EXPECT_TRUE(Shape("", f).empty());
  std::vector<Glyph> g = Shape("Hi!", f);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].X, 0);
  EXPECT_GT(g[1].X, 0);
  // The cluster is the position in the text the glyph came from, here the exclamation mark at
  // index 2.
  EXPECT_EQ(g[2].Cluster, 2);
  FontMetrics m = f.Metrics();
  EXPECT_GT(m.Ascent, 0);
  EXPECT_GE(m.LineGap, 0);

  TextHarness h([](Context& c) { Box(c).Size(1, 1); });
  h.draw();
  Painter& p = h.painter();
  size_t ops = h.e.painting.scene.Ops.size();
  p.Glyphs({}, 0, 20, RGB(0, 0, 0));
  p.Glyphs(g, -500, 20, RGB(0, 0, 0));  // all left of the clip
  EXPECT_EQ(h.e.painting.scene.Ops.size(), ops);
  p.opacity = 0.5f;
  // Alpha 128 at painter opacity 0.5 is stored as 64 in each of the three glyphs.
  p.Glyphs(g, 10, 20, Color{0, 0, 0, 128, {}});
  ASSERT_EQ(h.e.painting.scene.Ops.size(), ops + 1);
  const scene::Op& op = h.e.painting.scene.Ops.back();
  EXPECT_EQ(op.End - op.Start, 3);
  for (int i = op.Start; i < op.End; i++)
    EXPECT_EQ(h.e.painting.scene.Glyphs[static_cast<size_t>(i)].Color.A, 64);
  p.opacity = 1;

  text::Params tp;
  tp.Text = "one\ntwo words";
  tp.Style.Family = kFamily;
  auto l = text::System::Shared().Layout(tp);
  ASSERT_EQ(l->Lines.size(), 2u);
  std::vector<int> asked;
  p.TextLine(l.get(), 0, 20, [&](int cluster) {
    asked.push_back(cluster);
    return RGB(255, 0, 0);
  });
  const scene::Op& line = h.e.painting.scene.Ops.back();
  EXPECT_EQ(line.End - line.Start, 3);
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
  size_t before = h.e.painting.scene.Ops.size();
  // A null layout is accepted and draws nothing.
  p.TextLine(nullptr, 0, 0, [](int) { return RGB(0, 0, 0); });
  EXPECT_EQ(h.e.painting.scene.Ops.size(), before);
}

TEST(MonospaceFamilyTest, AGenericFamilyEndsEveryListThatLacksOne) {
  struct Case {
    const char* list;
    const char* want;
  } cases[] = {
      {"", "monospace"},
      {"  ,  ", "monospace"},
      {"Consolas", "Consolas, monospace"},
      {"'Fira Code', Consolas", "'Fira Code', Consolas, monospace"},
      {"Consolas, monospace", "Consolas, monospace"},
      {"Iosevka, ui-monospace", "Iosevka, ui-monospace"},
      {"Georgia, serif", "Georgia, serif"},  // a generic family the user named is kept
      {"system-ui", "system-ui"},
  };
  // A list with no names in it, even one of commas and spaces, becomes the bare generic name
  // without a leading comma. Otherwise the name is appended unless the list already has a generic
  // family, and quoted names keep their quotes.
  for (const Case& c : cases) EXPECT_EQ(MonospaceFamily(c.list), c.want) << "list: " << c.list;
}

// A code font that is not installed lays out in equal advances, as the editor's grid and the
// terminal's cells assume; without the generic fallback "i" and "W" differ by half an em.
TEST(MonospaceFamilyTest, AMissingCodeFontFallsBackToEqualAdvances) {
  Font f;
  f.Family = MonospaceFamily("No Such Code Font 7c1e");
  f.Size = 13;
  f.Weight = 400;
  std::vector<Glyph> g = Shape("iW.m", f);
  ASSERT_EQ(g.size(), 4u);
  for (const Glyph& x : g) EXPECT_FLOAT_EQ(x.Advance, g[0].Advance) << "cluster " << x.Cluster;
  // The control case: the same missing family without the appended generic name gives "i" and "W"
  // different advances, so the equality above comes from MonospaceFamily.
  Font plain = f;
  plain.Family = "No Such Code Font 7c1e";
  std::vector<Glyph> p = Shape("iW", plain);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].Advance, p[1].Advance) << "the engine's own fallback is proportional";
}

}  // namespace
}  // namespace navo::ui
