// Recorded stretches of the display list (Painter::Recorded) with real glyphs: a stretch appended
// again equals the one drawn, with its glyph ranges moved to where it now stands; any change of
// the key or of the painter's state draws it anew; a stretch of what belongs to the frame only
// (gradients) is not kept.
#include <gtest/gtest.h>

#include "draw_support.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "test_colors.h"

namespace navo::ui::recorded_test {
namespace {

using testing::Fresh;
using testing::PaintHarness;

// Fills, a clip and glyphs: what a terminal row draws.
void recordedStretch(Painter& p) {
  p.Fill({4, 4, 30, 10}, testing::kRed, 0);
  p.Clip({0, 0, 100, 40}, 0, [&] { p.Text(10, 20, "Row text", 14, RGB(10, 200, 30)); });
  p.Text(10, 36, "more", 14, RGB(0, 0, 0));
}

bool sameOp(const scene::Op& a, const scene::Op& b) {
  return a.Kind == b.Kind && a.Rect == b.Rect && a.Color == b.Color && a.Transform == b.Transform &&
         a.Start == b.Start && a.End == b.End && a.Opacity == b.Opacity;
}

bool sameGlyphs(const scene::Glyph& a, const scene::Glyph& b) {
  return a.X == b.X && a.Y == b.Y && a.U == b.U && a.V == b.V && a.UW == b.UW && a.VH == b.VH &&
         a.Color == b.Color && a.TransformAt == b.TransformAt;
}

TEST(RecordedTest, AStretchAppendedAgainEqualsTheOneDrawn) {
  PaintHarness h;
  Painter& p = Fresh(h);
  PaintRecord rec;
  int drawn = 0;
  auto draw = [&] {
    ++drawn;
    recordedStretch(p);
  };
  p.Text(0, 80, "x", 14, RGB(0, 0, 0));  // one glyph before the stretch
  p.Recorded(rec, 7, draw);
  ASSERT_EQ(drawn, 1);
  ASSERT_TRUE(rec.kept);
  // The frame's list as the stretch drew it, glyph ranges counted from the scene's start.
  std::vector<scene::Op> want(p.s->Ops.begin() + 1, p.s->Ops.end());
  std::vector<scene::Glyph> wantGlyphs(p.s->Glyphs.begin() + 1, p.s->Glyphs.end());
  ASSERT_GE(want.size(), 5u);
  ASSERT_GE(wantGlyphs.size(), 2u);

  // A later frame with three glyphs before the stretch: appended, not drawn, ranges moved by two.
  p.s->Ops.clear();
  p.s->Glyphs.clear();
  p.Text(0, 80, "xyz", 14, RGB(0, 0, 0));
  size_t opsBefore = p.s->Ops.size(), glyphsBefore = p.s->Glyphs.size();
  ASSERT_EQ(glyphsBefore, 3u);
  p.Recorded(rec, 7, draw);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(rec.replays, 1u);
  ASSERT_EQ(p.s->Ops.size() - opsBefore, want.size());
  for (size_t i = 0; i < want.size(); i++) {
    scene::Op w = want[i];
    if (w.Kind == scene::Kind::kGlyphs) w.Start += 2, w.End += 2;
    EXPECT_TRUE(sameOp(p.s->Ops[opsBefore + i], w)) << "op " << i;
  }
  ASSERT_EQ(p.s->Glyphs.size() - glyphsBefore, wantGlyphs.size());
  for (size_t i = 0; i < wantGlyphs.size(); i++)
    EXPECT_TRUE(sameGlyphs(p.s->Glyphs[glyphsBefore + i], wantGlyphs[i])) << "glyph " << i;
}

TEST(RecordedTest, AChangedKeyOrPainterStateDrawsAnew) {
  struct Case {
    const char* name;
    std::function<void(Painter&, uint64_t&)> change;
  } cases[] = {
      {"key", [](Painter&, uint64_t& key) { key++; }},
      {"clip", [](Painter& p, uint64_t&) { p.clip.W -= 1; }},
      {"opacity", [](Painter& p, uint64_t&) { p.opacity = 0.5f; }},
      {"transform", [](Painter& p, uint64_t&) { p.transform = scene::Affine{1, 0, 0, 1, 3, 0, 0, 0, true}; }},
      {"scale", [](Painter& p, uint64_t&) { p.scale = 2; }},
      {"atlas", [](Painter& p, uint64_t&) { ASSERT_TRUE(p.rt->textSystem().MaskAtlas->Grow()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintHarness h;
    Painter& p = Fresh(h);
    if (std::string_view(c.name) == "atlas" && p.rt->textSystem().MaskAtlas->W >= scene::Atlas::kMaxSize &&
        p.rt->textSystem().MaskAtlas->H >= scene::Atlas::kMaxSize) {
      continue;  // a full-size atlas cannot move its generation by growing
    }
    PaintRecord rec;
    int drawn = 0;
    uint64_t key = 1;
    auto draw = [&] {
      ++drawn;
      recordedStretch(p);
    };
    p.Recorded(rec, key, draw);
    p.Recorded(rec, key, draw);
    ASSERT_EQ(drawn, 1);
    c.change(p, key);
    size_t ops = p.s->Ops.size();
    p.Recorded(rec, key, draw);
    EXPECT_EQ(drawn, 2);
    EXPECT_GT(p.s->Ops.size(), ops);
    // Kept again under the new state.
    p.Recorded(rec, key, draw);
    EXPECT_EQ(drawn, 2);
  }
}

TEST(RecordedTest, AStretchWithAGradientIsNotKept) {
  PaintHarness h;
  Painter& p = Fresh(h);
  PaintRecord rec;
  int drawn = 0;
  auto draw = [&] {
    ++drawn;
    p.Fill({0, 0, 10, 10}, testing::kRed, 0);
    p.FillGradient({0, 0, 20, 20}, LinearGradient{RGB(0, 0, 0), RGB(255, 255, 255), 90}, 0);
  };
  p.Recorded(rec, 1, draw);
  EXPECT_FALSE(rec.kept);
  p.Recorded(rec, 1, draw);
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(rec.replays, 0u);
}

size_t glyphOps(const scene::Scene& s) {
  size_t n = 0;
  for (const scene::Op& op : s.Ops) n += op.Kind == scene::Kind::kGlyphs ? 1 : 0;
  return n;
}

// Four numbers, one glyph run each, as an editor's gutter draws them.
void numbers(Painter& p) {
  for (int i = 0; i < 4; i++)
    p.Text(10, 20 + 16 * static_cast<float>(i), std::to_string(10 + i), 14, RGB(0, 0, 0));
}

// Glyph runs drawn inside JoinedGlyphs take one operation over the same glyphs, and the software
// renderer draws the same pixels; a run under another transform starts an operation of its own.
TEST(RecordedTest, JoinedGlyphRunsTakeOneOperationAndDrawTheSame) {
  PaintHarness h;
  Painter& p = Fresh(h);
  p.s->Glyphs.clear();
  numbers(p);
  const scene::Scene apart = *p.s;
  ASSERT_EQ(glyphOps(apart), 4u);
  p.s->Ops.clear();
  p.s->Glyphs.clear();
  p.JoinedGlyphs([&] { numbers(p); });
  const scene::Scene joined = *p.s;
  ASSERT_EQ(glyphOps(joined), 1u);
  EXPECT_EQ(joined.Ops.back().Start, 0);
  EXPECT_EQ(static_cast<size_t>(joined.Ops.back().End), joined.Glyphs.size());
  ASSERT_EQ(joined.Glyphs.size(), apart.Glyphs.size());
  for (size_t i = 0; i < apart.Glyphs.size(); i++)
    EXPECT_TRUE(sameGlyphs(joined.Glyphs[i], apart.Glyphs[i])) << i;
  raster::Image a = raster::NewImage(apart.Width, apart.Height),
                b = raster::NewImage(joined.Width, joined.Height);
  raster::Render(&a, apart);
  raster::Render(&b, joined);
  EXPECT_EQ(a.Pix, b.Pix);
  // Outside the scope the runs stay apart again; a moved run does not join the one before it.
  p.s->Ops.clear();
  p.s->Glyphs.clear();
  p.JoinedGlyphs([&] {
    p.Text(10, 20, "1", 14, RGB(0, 0, 0));
    p.Text(10, 36, "2", 14, RGB(0, 0, 0));
    p.transform = scene::Affine{1, 0, 0, 1, 3, 0, 0, 0, true};
    p.Text(10, 52, "3", 14, RGB(0, 0, 0));
    p.transform = scene::Affine{};
  });
  p.Text(10, 68, "4", 14, RGB(0, 0, 0));
  EXPECT_EQ(glyphOps(*p.s), 3u);
}

// A record started inside JoinedGlyphs takes no operation from before its start: its runs join
// among themselves, it is kept, and it is appended again as drawn.
TEST(RecordedTest, ARecordInsideJoinedGlyphsKeepsItsOwnOperations) {
  PaintHarness h;
  Painter& p = Fresh(h);
  p.s->Glyphs.clear();
  PaintRecord rec;
  int drawn = 0;
  auto frame = [&] {
    p.JoinedGlyphs([&] {
      p.Text(10, 4, "0", 14, RGB(0, 0, 0));
      p.Recorded(rec, 7, [&] {
        ++drawn;
        numbers(p);
      });
    });
  };
  frame();
  ASSERT_EQ(drawn, 1);
  ASSERT_TRUE(rec.kept);
  ASSERT_EQ(rec.ops.size(), 1u);
  EXPECT_EQ(rec.ops[0].Start, 0);
  EXPECT_EQ(static_cast<size_t>(rec.ops[0].End), rec.glyphs.size());
  EXPECT_EQ(glyphOps(*p.s), 2u);
  const std::vector<scene::Op> want = p.s->Ops;
  const std::vector<scene::Glyph> wantGlyphs = p.s->Glyphs;
  p.s->Ops.clear();
  p.s->Glyphs.clear();
  frame();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(rec.replays, 1u);
  ASSERT_EQ(p.s->Ops.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(sameOp(p.s->Ops[i], want[i])) << i;
  ASSERT_EQ(p.s->Glyphs.size(), wantGlyphs.size());
  for (size_t i = 0; i < wantGlyphs.size(); i++) EXPECT_TRUE(sameGlyphs(p.s->Glyphs[i], wantGlyphs[i])) << i;
}

}  // namespace
}  // namespace navo::ui::recorded_test
