// The compact glyph storage of finished lines: every field of every glyph comes back as it went
// in, whether it lives in the glyph's record, the font table or the side list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "navo/internal/text/text.h"

namespace navo::text {
namespace {

void ExpectSameGlyph(const Glyph& want, const GlyphRef& got, size_t i) {
  SCOPED_TRACE(i);
  EXPECT_EQ(got.Font, want.Font);
  EXPECT_EQ(got.ID, want.ID);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.X, want.X);
  EXPECT_EQ(got.Y, want.Y);
  EXPECT_EQ(got.Advance, want.Advance);
  EXPECT_EQ(got.RTL, want.RTL);
  EXPECT_EQ(got.Object, want.Object);
  EXPECT_EQ(got.Cluster, want.Cluster);
  EXPECT_EQ(got.Runes, want.Runes);
}

// Checks indexing, iteration and the single-field accessors against the glyphs added.
void ExpectGlyphs(const GlyphList& list, const std::vector<Glyph>& want) {
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    ExpectSameGlyph(want[i], list[i], i);
    EXPECT_EQ(list.font(i), want[i].Font) << i;
    EXPECT_EQ(list.fontSize(i), want[i].Size) << i;
    EXPECT_EQ(list.x(i), want[i].X) << i;
    EXPECT_EQ(list.y(i), want[i].Y) << i;
    EXPECT_EQ(list.advance(i), want[i].Advance) << i;
    EXPECT_EQ(list.cluster(i), want[i].Cluster) << i;
    EXPECT_EQ(list.runes(i), want[i].Runes) << i;
    EXPECT_EQ(list.rtl(i), want[i].RTL) << i;
    EXPECT_EQ(list.object(i), want[i].Object) << i;
    EXPECT_EQ(list.id(i), want[i].ID) << i;
  }
  size_t i = 0;
  for (const GlyphRef g : list) {
    ASSERT_LT(i, want.size());
    ExpectSameGlyph(want[i], g, i);
    i++;
  }
  EXPECT_EQ(i, want.size());
}

TEST(GlyphList, KeepsEveryField) {
  auto a = std::make_shared<Font>();
  auto b = std::make_shared<Font>();
  const float baseline = 17.25f;
  // Each row stresses one way a glyph leaves its record: off the baseline, a rune count past the
  // record's field, a cluster before the first glyph's, flags, a second font and size, no font.
  std::vector<Glyph> glyphs = {
      {a, 36, 13, 0, baseline, 7.5f, false, false, 1000, 1},
      {a, 4100, 13, 7.5f, baseline - 3.125f, 0, false, false, 1000, 1},  // a mark
      {b, 70000, 13, 8, baseline, 6, true, false, 998, 2},
      {b, 12, 20, 14, baseline, 9, true, false, 5, 8190},
      {b, 13, 20, 23, baseline, 9, false, false, 6, 8191},
      {b, 14, 20, 32, baseline + 1, 9, false, false, 7, 1 << 20},
      {nullptr, 0, 14, 41, baseline, 30, false, true, 1 << 20, 0},
      {a, 36, 13, -2.5f, -0.0f, 7.5f, false, false, 1 << 30, 1},
  };
  GlyphList list;
  list.setBaseline(baseline);
  for (const Glyph& g : glyphs) list.push_back(g);
  ExpectGlyphs(list, glyphs);

  GlyphList copy = list;
  ExpectGlyphs(copy, glyphs);
  copy.shiftX(10);
  for (Glyph& g : glyphs) g.X += 10;
  ExpectGlyphs(copy, glyphs);

  list.clear();
  EXPECT_TRUE(list.empty());
  list.push_back(glyphs[2]);
  ExpectGlyphs(list, {glyphs[2]});
}

TEST(GlyphList, AppendMovesAndMatchesPushBack) {
  auto f = std::make_shared<Font>();
  std::vector<Glyph> glyphs;
  for (int i = 0; i < 100; i++)
    glyphs.push_back({f, uint32_t(i), 13, float(i) * 7, i % 7 == 0 ? 2.0f : 0.0f, 7, false, false, i, 1});
  GlyphList list;
  list.append(glyphs, -3);
  for (Glyph& g : glyphs) g.X -= 3;
  ExpectGlyphs(list, glyphs);
  GlyphList listed{glyphs[0], glyphs[1]};
  ExpectGlyphs(listed, {glyphs[0], glyphs[1]});
}

// More fonts than a record can index: the rest are found through the side list.
TEST(GlyphList, ManyFontsInOneLine) {
  std::vector<FontRef> fonts;
  std::vector<Glyph> glyphs;
  for (int i = 0; i < 70000; i++) {
    fonts.push_back(std::make_shared<Font>());
    glyphs.push_back({fonts.back(), uint32_t(i), float(i % 50), float(i), 0, 1, false, false, i, 1});
  }
  glyphs.push_back({fonts[3], 1, 3, 70000, 0, 1, false, false, 70000, 1});  // an early font again
  GlyphList list;
  for (const Glyph& g : glyphs) list.push_back(g);
  ExpectGlyphs(list, glyphs);
  EXPECT_LT(list.bytes(), int64_t(glyphs.size()) * 80);
}

}  // namespace
}  // namespace navo::text
