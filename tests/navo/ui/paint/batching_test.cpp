// Glyph-run batching, with a scripted text engine that joins glyphs: touching glyphs of one
// colour become one quad.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "navo/internal/text/system.h"
#include "paint_harness.h"

namespace navo::ui {
namespace {

using testing::PaintHarness;

// Every glyph is a solid 12 x 10 block on an advance of 10, so neighbours overlap by 2 pixels.
class JoiningEngine : public text::testing::FakeEngine {
 public:
  bool joins = true;
  bool join() override { return joins; }
  text::bitmap glyph(const text::FontRef&, uint32_t, float, float, text::Shade, bool) override {
    text::bitmap b;
    b.left = 0;
    b.top = -10;
    b.w = 12;
    b.h = 10;
    b.pix.assign(120, 255);
    return b;
  }
};

struct Batched {
  JoiningEngine* eng;
  text::System sys;
  SystemTextMeasurer measurer{&sys};
  PaintHarness h;
  explicit Batched(bool joins, std::function<void(Context&)> view)
      : eng(new JoiningEngine), sys(std::unique_ptr<text::Engine>(eng)), h(std::move(view)) {
    eng->joins = joins;
    h.e.painting.text = &sys;
    h.e.measurer = &measurer;
  }
  const scene::Scene& draw() {
    sys.BeginFrame();
    const scene::Scene& s = h.paint(300, 100, 1);
    sys.EndFrame();
    return s;
  }
};

TEST(GlyphBatchingTest, TouchingGlyphsBecomeOneQuad) {
  auto view = [](Context& c) { Text(c, "abc").TextColor(RGB(0, 0, 0)); };
  Batched apart(false, view);
  const scene::Scene& a = apart.draw();
  EXPECT_EQ(a.Glyphs.size(), 3u);

  Batched joined(true, view);
  const scene::Scene& s = joined.draw();
  ASSERT_EQ(s.Glyphs.size(), 1u);
  EXPECT_EQ(s.Glyphs[0].W, 32);  // 0 to 20 + 12
  EXPECT_EQ(s.Glyphs[0].H, 10);
  EXPECT_EQ(s.Glyphs[0].X, a.Glyphs[0].X);
  EXPECT_EQ(s.Glyphs[0].Color, (scene::Color{0, 0, 0, 255}));
  ASSERT_EQ(s.Ops.size(), 1u);
  EXPECT_EQ(s.Ops[0].End - s.Ops[0].Start, 1);
}

TEST(GlyphBatchingTest, ShapedGlyphsBatchLocally) {
  Batched b(true, [](Context& c) { Box(c).Size(1, 1); });
  b.draw();
  Painter& p = b.h.painter();
  text::Params tp;
  tp.Text = "abcd";
  auto l = b.sys.Layout(tp);
  ASSERT_NE(l, nullptr);
  std::vector<Glyph> glyphs;
  for (const text::Glyph& g : l->Lines[0].Glyphs)
    glyphs.push_back(Glyph{0, 1, g.X, g.Advance, g.Font, g.ID, false, false});
  size_t before = b.h.e.painting.scene.Glyphs.size();
  p.Glyphs(glyphs, 0, 20, RGB(0, 0, 0));
  EXPECT_EQ(b.h.e.painting.scene.Glyphs.size(), before + 1);
  // A colour per cluster breaks the run where the colour changes.
  p.TextLine(l.get(), 0, 40, [](int cluster) { return cluster < 2 ? RGB(0, 0, 0) : RGB(255, 0, 0); });
  EXPECT_EQ(b.h.e.painting.scene.Glyphs.size(), before + 3);
}

}  // namespace
}  // namespace navo::ui
