// Custom drawing with the Linux text engine and real fonts: Text, and a shader fill over text
// with an emoji.
#include <gtest/gtest.h>

#include "draw_support.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::AnEffect;
using testing::Dump;
using testing::Fresh;
using testing::PaintHarness;
using V = std::vector<std::string>;

using testing::kRed;

TEST(DrawingTextTest, TextIsOneGlyphOperation) {
  PaintHarness h;
  Painter& p = Fresh(h);
  p.Text(10, 20, "Text", 14, RGB(0, 0, 0));
  ASSERT_EQ(p.s->Ops.size(), 1u);
  EXPECT_EQ(p.s->Ops[0].Kind, scene::Kind::kGlyphs);
  EXPECT_EQ(p.s->Ops[0].End - p.s->Ops[0].Start, 4);
  p.opacity = 0;
  p.Text(10, 20, "Text", 14, RGB(0, 0, 0));
  EXPECT_EQ(p.s->Ops.size(), 1u);
}

TEST(DrawingTextTest, ShaderFillOverRealTextWithAnEmoji) {
  PaintHarness h;
  Painter& p = Fresh(h);
  Font f;
  f.Size = 20;
  p.ShaderFill(AnEffect(), {0, 0, 200, 40}, {}, [&] {
    p.Glyphs(Shape("Hi \xF0\x9F\x98\x80", f), 0, 30, RGB(0, 0, 0));
  });
  ASSERT_EQ(p.s->Ops.size(), 2u);
  EXPECT_EQ(p.s->Ops[0].Kind, scene::Kind::kEffect);
  const scene::EffectOp& rec = p.s->Effects[0];
  EXPECT_TRUE(rec.Masked());
  for (int32_t i = rec.Glyphs[0]; i < rec.Glyphs[1]; i++) EXPECT_FALSE(p.s->Glyphs[size_t(i)].Colored);
  const scene::Op& emoji = p.s->Ops[1];
  EXPECT_EQ(emoji.Kind, scene::Kind::kGlyphs);
  ASSERT_EQ(emoji.End - emoji.Start, 1);
  EXPECT_TRUE(p.s->Glyphs[size_t(emoji.Start)].Colored);

  // A callback that only fills a rectangle keeps it and emits no effect.
  p.s->Ops.clear();
  size_t effects = p.s->Effects.size();
  p.ShaderFill(AnEffect(), {0, 0, 10, 10}, {}, [&] { p.Fill({0, 0, 5, 5}, kRed, 0); });
  EXPECT_EQ(Dump(*p.s), V{"fill (0,0,5,5) c=255,0,0,255"});
  EXPECT_EQ(p.s->Effects.size(), effects);
}

}  // namespace
}  // namespace navo::ui
