#include "navo/internal/scene/atlas.h"

#include <gtest/gtest.h>

#include <vector>

namespace navo::scene {
namespace {

TEST(AtlasTest, NewAtlas) {
  Atlas a(16, 8, 4);
  EXPECT_EQ(a.Pix.size(), 16u * 8 * 4);
  EXPECT_EQ(a.Generation(), 1u);
  EXPECT_EQ(a.Version(), 0u);
}

TEST(AtlasTest, AllocNeedsGutter) {
  Atlas a(64, 64, 1);
  int64_t x, y;
  EXPECT_FALSE(a.Alloc(64, 10, &x, &y));  // w + 1 > W
  ASSERT_TRUE(a.Alloc(63, 10, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The shelf is now full: the next one opens below it.
  ASSERT_TRUE(a.Alloc(63, 10, &x, &y));
  EXPECT_EQ(y, 12);  // step 4: 4 * ((10 + 4) / 4) = 12 rows
}

TEST(AtlasTest, ShelfHeightTolerance) {
  // A glyph of height 12 opens a 16-row shelf (step 4); it reuses shelves of 13..18 rows.
  Atlas a(256, 256, 1);
  int64_t x, y;
  ASSERT_TRUE(a.Alloc(10, 12, &x, &y));
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(a.Alloc(10, 20, &x, &y));  // step (21 / 8 = 2 -> 4): 4 * 6 = 24 rows, at 16
  EXPECT_EQ(y, 16);
  ASSERT_TRUE(a.Alloc(10, 12, &x, &y));
  EXPECT_EQ(y, 0);  // back to the 16-row shelf
  EXPECT_EQ(x, 11);
  // Height 9 fits a shelf of 10..14 rows: 16 is too tall, so a new shelf opens at 40.
  ASSERT_TRUE(a.Alloc(10, 9, &x, &y));
  EXPECT_EQ(y, 40);
  // Height 18 accepts shelves of 19..26 rows: the 24-row shelf.
  ASSERT_TRUE(a.Alloc(10, 18, &x, &y));
  EXPECT_EQ(y, 16);
  // Height 40: step 41 / 8 = 5, shelf of 5 * ((40 + 5) / 5) = 45 rows.
  ASSERT_TRUE(a.Alloc(10, 40, &x, &y));
  EXPECT_EQ(y, 52);
  ASSERT_TRUE(a.Alloc(10, 1, &x, &y));  // a 4-row shelf below
  EXPECT_EQ(y, 97);
}

TEST(AtlasTest, BestShelfIsTheLowestThatFits) {
  Atlas a(256, 256, 1);
  int64_t x, y;
  ASSERT_TRUE(a.Alloc(10, 14, &x, &y));  // 16-row shelf at 0
  ASSERT_TRUE(a.Alloc(10, 11, &x, &y));  // 11 + 3 + 3 = 17 >= 16: reuses it
  EXPECT_EQ(y, 0);
}

TEST(AtlasTest, PutWritesGutterAndLogs) {
  Atlas a(16, 16, 1);
  std::fill(a.Pix.begin(), a.Pix.end(), 0xAA);
  std::vector<uint8_t> src(10 * 10, 7);
  a.Put(0, 0, 10, 10, src.data(), 10);
  for (int r = 0; r < 10; r++) {
    EXPECT_EQ(a.Pix[r * 16 + 9], 7);
    EXPECT_EQ(a.Pix[r * 16 + 10], 0) << r;
    EXPECT_EQ(a.Pix[r * 16 + 11], 0xAA) << r;
  }
  for (int c = 0; c <= 10; c++) EXPECT_EQ(a.Pix[10 * 16 + c], 0) << c;
  EXPECT_EQ(a.Pix[10 * 16 + 11], 0xAA);
  EXPECT_EQ(a.Version(), 1u);
  Atlas::ChangeSet ch = a.Changes(1, 0);
  EXPECT_FALSE(ch.all);
  ASSERT_EQ(ch.rects.size(), 1u);
  EXPECT_EQ(ch.rects[0], (IRect{0, 0, 11, 11}));
  // At the atlas edge the gutter is cut off.
  a.Put(6, 6, 10, 10, src.data(), 10);
  ch = a.Changes(1, 1);
  ASSERT_EQ(ch.rects.size(), 1u);
  EXPECT_EQ(ch.rects[0], (IRect{6, 6, 16, 16}));
}

TEST(AtlasTest, PutHonoursStrideAndBPP) {
  Atlas a(8, 8, 4);
  std::vector<uint8_t> src(2 * 12, 0);
  for (int i = 0; i < 8; i++) src[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 8; i++) src[12 + i] = static_cast<uint8_t>(i + 11);
  a.Put(1, 2, 2, 2, src.data(), 12);
  EXPECT_EQ(a.Pix[(2 * 8 + 1) * 4], 1);
  EXPECT_EQ(a.Pix[(2 * 8 + 2) * 4 + 3], 8);
  EXPECT_EQ(a.Pix[(3 * 8 + 1) * 4], 11);
}

TEST(AtlasTest, Changes) {
  Atlas a(64, 64, 1);
  std::vector<uint8_t> src(4, 1);
  EXPECT_FALSE(a.Changes(1, 0).all);
  EXPECT_TRUE(a.Changes(1, 0).rects.empty());
  a.Put(0, 0, 2, 2, src.data(), 2);
  EXPECT_TRUE(a.Changes(2, 1).all);  // another generation
  Atlas::ChangeSet none = a.Changes(1, 1);
  EXPECT_FALSE(none.all);
  EXPECT_TRUE(none.rects.empty());
  for (int i = 0; i < 40; i++) a.Put(i, i, 2, 2, src.data(), 2);
  Atlas::ChangeSet many = a.Changes(1, 1);
  ASSERT_EQ(many.rects.size(), 1u);
  EXPECT_EQ(many.rects[0], (IRect{0, 0, 42, 42}));
  Atlas::ChangeSet few = a.Changes(1, 39);
  EXPECT_EQ(few.rects.size(), 2u);
}

TEST(AtlasTest, LogTrimmingForcesFullUpload) {
  Atlas a(32, 32, 1);
  std::vector<uint8_t> src(1, 1);
  for (int i = 0; i < 513; i++) a.Put(0, 0, 1, 1, src.data(), 1);
  // The log dropped to its last 256 entries: versions 258..513.
  EXPECT_TRUE(a.Changes(1, 100).all);
  EXPECT_TRUE(a.Changes(1, 256).all);
  EXPECT_FALSE(a.Changes(1, 257).all);
  EXPECT_EQ(a.Changes(1, 257).rects.size(), 1u);  // 256 > 32 rects: one union
}

TEST(AtlasTest, GrowKeepsPersistentAreaAndCaps) {
  Atlas a(2048, 4096, 1);
  int64_t x, y;
  ASSERT_TRUE(a.Alloc(3, 3, &x, &y));
  std::vector<uint8_t> src(9, 5);
  a.Put(x, y, 3, 3, src.data(), 3);
  ASSERT_TRUE(a.AllocTransient(3, 3, &x, &y));
  a.Put(x, y, 3, 3, src.data(), 3);
  uint64_t gen = a.Generation();
  ASSERT_TRUE(a.Grow());
  EXPECT_EQ(a.W, 4096);
  EXPECT_EQ(a.H, 4096);
  EXPECT_EQ(a.Generation(), gen + 1);
  EXPECT_EQ(a.Pix[0], 5);
  EXPECT_EQ(a.Pix[2 * 4096 + 2], 5);
  EXPECT_EQ(a.Pix[static_cast<size_t>(4092) * 4096], 0);  // the transient area was not copied
  EXPECT_FALSE(a.Grow());
  EXPECT_EQ(a.W, 4096);
  EXPECT_EQ(a.Generation(), gen + 1);
}

TEST(AtlasTest, TransientAndPersistentMeet) {
  Atlas a(16, 20, 1);
  int64_t x, y;
  ASSERT_TRUE(a.Alloc(14, 3, &x, &y));  // rows 0..3
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(a.AllocTransient(14, 3, &x, &y));  // rows 16..19
  EXPECT_EQ(y, 16);
  ASSERT_TRUE(a.Alloc(14, 3, &x, &y));  // rows 4..7
  ASSERT_TRUE(a.AllocTransient(14, 3, &x, &y));  // rows 12..15
  EXPECT_EQ(y, 12);
  ASSERT_TRUE(a.Alloc(14, 3, &x, &y));  // rows 8..11
  EXPECT_EQ(y, 8);
  EXPECT_FALSE(a.Alloc(14, 3, &x, &y));
  EXPECT_FALSE(a.AllocTransient(14, 3, &x, &y));
  a.ResetTransient();
  ASSERT_TRUE(a.AllocTransient(14, 3, &x, &y));
  EXPECT_EQ(y, 16);
}

TEST(AtlasTest, Repack) {
  Atlas a(32, 32, 1);
  int64_t x1, y1, x2, y2, x3, y3;
  ASSERT_TRUE(a.Alloc(4, 2, &x1, &y1));
  ASSERT_TRUE(a.Alloc(3, 6, &x2, &y2));
  ASSERT_TRUE(a.Alloc(5, 2, &x3, &y3));
  std::vector<uint8_t> s1(8, 1), s2(18, 2), s3(10, 3);
  a.Put(x1, y1, 4, 2, s1.data(), 4);
  a.Put(x2, y2, 3, 6, s2.data(), 3);
  a.Put(x3, y3, 5, 2, s3.data(), 5);
  std::vector<IPoint> pts;
  uint64_t gen = a.Generation();
  // Keep the 3 x 6 and the 4 x 2 entries: the tall one is packed first.
  ASSERT_TRUE(a.Repack({IRect{x1, y1, x1 + 4, y1 + 2}, IRect{x2, y2, x2 + 3, y2 + 6}}, &pts));
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1], (IPoint{0, 0}));
  EXPECT_EQ(a.Generation(), gen + 1);
  EXPECT_EQ(a.Pix[pts[1].y * 32 + pts[1].x], 2);
  EXPECT_EQ(a.Pix[pts[0].y * 32 + pts[0].x], 1);
  int threes = 0;
  for (uint8_t v : a.Pix) threes += v == 3;
  EXPECT_EQ(threes, 0);
  // Entries that cannot fit leave the atlas untouched.
  std::vector<uint8_t> before = a.Pix;
  EXPECT_FALSE(a.Repack({IRect{0, 0, 40, 4}}, &pts));
  EXPECT_EQ(a.Pix, before);
  EXPECT_EQ(a.Generation(), gen + 1);
  ASSERT_TRUE(a.Repack({}, &pts));
  EXPECT_TRUE(pts.empty());
  for (uint8_t v : a.Pix) ASSERT_EQ(v, 0);
}

TEST(AtlasTest, Reset) {
  Atlas a(8, 8, 1);
  int64_t x, y;
  ASSERT_TRUE(a.Alloc(6, 6, &x, &y));
  std::vector<uint8_t> s(36, 9);
  a.Put(x, y, 6, 6, s.data(), 6);
  a.Reset();
  for (uint8_t v : a.Pix) ASSERT_EQ(v, 0);
  EXPECT_EQ(a.Generation(), 2u);
  ASSERT_TRUE(a.Alloc(6, 6, &x, &y));
  EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace navo::scene
