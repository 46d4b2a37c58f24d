// The glyph cache with a scripted engine: exact placement, keys, atlas growth, eviction and
// repacking, masks, joined runs and the refusals of images that can never fit.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "navo/internal/text/system.h"

namespace navo::text {
namespace {

// Answers glyph requests from a table of bitmaps and records every request.
class ScriptEngine : public Engine, public fontForgetter {
 public:
  stubEngine stub;
  std::vector<FontFamily> appFamilies() override { return {}; }
  float baseline(float y) override { return stub.baseline(y); }
  std::vector<Stroke> decorate(const decoRange&) override { return {}; }
  FontRef font(const Style& s) override { return stub.font(s); }
  bool join() override { return false; }
  base::Status registerFont(std::string_view a, std::string_view b) override { return stub.registerFont(a, b); }
  void resetScratch() override {}
  std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base,
                                std::span<const Span> runs, float width, bool rtl, bool ww) override {
    return stub.shape(text, base, runs, width, rtl, ww);
  }
  std::function<std::vector<FontFamily>()> systemFamilies() override { return nullptr; }

  struct request {
    uint32_t id;
    float offset;
    Shade shade;
    bool subpixel;
  };
  std::map<uint32_t, bitmap> images;
  std::vector<request> requests;
  int n = 1;
  bool round = true;
  int positionCalls = 0;
  bool subpixelOn = false;
  int64_t held = 0;

  bitmap glyph(const FontRef&, uint32_t id, float, float offset, Shade shade, bool sub) override {
    requests.push_back({id, offset, shade, sub});
    auto it = images.find(id);
    return it == images.end() ? bitmap{} : it->second;
  }
  std::pair<int, bool> positions(const FontRef&, float, bool) override {
    positionCalls++;
    return {n, round};
  }
  std::pair<scene::TextParams, bool> textParams() override { return {{}, subpixelOn}; }
  int64_t fontCount() override { return held; }
  void forgetFonts() override { held = 0; }

  int asked(uint32_t id) const {
    int c = 0;
    for (const request& r : requests) c += r.id == id;
    return c;
  }
};

bitmap Box(int64_t w, int64_t h, uint8_t fill, bool color = false, int64_t left = 0, int64_t top = 0) {
  bitmap b;
  b.w = w, b.h = h, b.left = left, b.top = top, b.color = color;
  b.pix.assign(size_t(w * h * (color ? 4 : 1)), fill);
  return b;
}

FontRef MakeFont(bool shaded = false, bool thickens = false, bool thin = false) {
  auto f = std::make_shared<Font>();
  f->Size = 10;
  f->shaded = shaded;
  f->thickens = thickens;
  f->thin = thin;
  return f;
}

struct Fixture {
  ScriptEngine* eng;
  std::unique_ptr<System> sys;
  FontRef font = MakeFont();
  Fixture() {
    auto e = std::make_unique<ScriptEngine>();
    eng = e.get();
    sys = std::make_unique<System>(std::move(e));
  }
};

uint8_t MaskByte(System& sys, const GlyphImage& g, int dx = 0, int dy = 0) {
  return sys.MaskAtlas->Pix[size_t((g.Y + dy) * sys.MaskAtlas->W + g.X + dx)];
}

TEST(GlyphCache, FirstColourGlyphGrowsTheColourAtlas) {
  Fixture t;
  t.eng->images[7] = Box(20, 20, 0x80, true, 1, -18);
  EXPECT_EQ(t.sys->ColorAtlas->W, 1);
  t.sys->BeginFrame();
  GlyphImage g = t.sys->Glyph(t.font, 7, 1, 5.0f, 0, false);
  EXPECT_TRUE(g.OK);
  EXPECT_TRUE(g.Colored);
  EXPECT_FALSE(g.Subpixel);
  EXPECT_EQ(g.W, 20);
  EXPECT_EQ(g.H, 20);
  EXPECT_EQ(g.Left, 1);
  EXPECT_EQ(g.Top, -18);
  EXPECT_EQ(t.sys->ColorAtlas->W, 32);
  EXPECT_EQ(t.sys->ColorAtlas->H, 32);
  EXPECT_FALSE(t.sys->Full());
}

TEST(GlyphCache, EmptyGlyphIsCachedAndNotAskedAgain) {
  Fixture t;
  t.sys->BeginFrame();
  for (int i = 0; i < 3; i++) EXPECT_FALSE(t.sys->Glyph(t.font, 32, 1, 3.0f, 0, false).OK);
  EXPECT_EQ(t.eng->asked(32), 1);
  EXPECT_EQ(t.sys->Glyph(nullptr, 32, 1, 3.0f, 0, false), GlyphImage{});
  // Too large a bitmap is not drawn and, like an empty one, not asked for again.
  t.eng->images[9] = Box(2049, 4, 1);
  EXPECT_FALSE(t.sys->Glyph(t.font, 9, 1, 0, 0, false).OK);
  EXPECT_FALSE(t.sys->Glyph(t.font, 9, 1, 0, 0, false).OK);
  EXPECT_EQ(t.eng->asked(9), 1);
  EXPECT_FALSE(t.sys->Full());
}

TEST(GlyphCache, SubpixelPlacement) {
  struct Case {
    int n;
    bool round;
    float x;
    float offset;  // what the engine is asked to draw at
    float left;    // the image's Left (bitmap left 2 plus the carry)
  };
  const Case cases[] = {
      {4, true, 10.9f, 0.0f, 3}, {4, true, 10.3f, 0.25f, 2}, {4, false, 10.9f, 0.75f, 2},
      {4, false, 10.0f, 0.0f, 2}, {1, true, 10.6f, 0.0f, 3},  {1, false, 10.6f, 0.0f, 2},
  };
  for (const Case& c : cases) {
    Fixture t;
    t.eng->n = c.n;
    t.eng->round = c.round;
    t.eng->images[5] = Box(3, 3, 9, false, 2, -3);
    t.sys->BeginFrame();
    GlyphImage g = t.sys->Glyph(t.font, 5, 1, c.x, 0, false);
    ASSERT_EQ(t.eng->requests.size(), 1u);
    EXPECT_EQ(t.eng->requests[0].offset, c.offset) << c.n << " " << c.round << " " << c.x;
    EXPECT_EQ(g.Left, c.left) << c.n << " " << c.round << " " << c.x;
    // The placement is asked once per font and scale, and the same position is a hit.
    t.sys->Glyph(t.font, 5, 1, c.x + 7, 0, false);
    EXPECT_EQ(t.eng->requests.size(), 1u);
    EXPECT_EQ(t.eng->positionCalls, 1);
  }
}

TEST(GlyphCache, RunOfGlyphsAnswersAsOneRequestEach) {
  // Glyphs for a run gives what Glyph gives glyph by glyph: same images, same carries, the same
  // engine requests (a repeated glyph at the same position is drawn once).
  Fixture a, b;
  for (Fixture* t : {&a, &b}) {
    t->eng->n = 4;
    t->eng->round = true;
    t->eng->images[5] = Box(3, 3, 9, false, 2, -3);
    t->eng->images[6] = Box(4, 2, 7, false, 1, -2);
    t->sys->BeginFrame();
  }
  const uint32_t ids[] = {5, 6, 32, 5, 6, 5};
  const float xs[] = {10.9f, 11.3f, 12.0f, 13.9f, 14.3f, 15.6f};
  std::vector<GlyphImage> run(std::size(ids));
  a.sys->Glyphs(a.font, ids, xs, 1, 0, false, run);
  for (size_t i = 0; i < std::size(ids); i++)
    EXPECT_EQ(run[i], b.sys->Glyph(b.font, ids[i], 1, xs[i], 0, false)) << i;
  EXPECT_EQ(a.eng->requests.size(), b.eng->requests.size());
  EXPECT_EQ(a.eng->asked(5), 2);  // subX 0 (with carry) and subX 2
  EXPECT_EQ(a.sys->cachedGlyphs(), b.sys->cachedGlyphs());
  // No font: every image empty; an output shorter than the run receives only what fits.
  std::vector<GlyphImage> none(std::size(ids), run[0]);
  a.sys->Glyphs(nullptr, ids, xs, 1, 0, false, none);
  for (const GlyphImage& g : none) EXPECT_EQ(g, GlyphImage{});
  std::vector<GlyphImage> two(2);
  a.sys->Glyphs(a.font, ids, xs, 1, 0, false, two);
  EXPECT_EQ(two[1], run[1]);
}

TEST(GlyphCache, ShadeFolding) {
  struct Case {
    bool shaded, thickens;
    Shade in, drawn;
  };
  const Case cases[] = {
      {true, false, 4, 3}, {true, false, 5, 5}, {true, false, 2, 2}, {true, false, 7, 3},
      {false, true, 4, 4}, {false, true, 3, 0}, {false, true, 5, 0}, {false, false, 4, 0},
      {false, false, 5, 0}, {false, false, 2, 0}, {true, true, 4, 4},
  };
  for (const Case& c : cases) {
    Fixture t;
    FontRef f = MakeFont(c.shaded, c.thickens);
    t.eng->images[1] = Box(2, 2, 1);
    t.sys->BeginFrame();
    t.sys->Glyph(f, 1, 1, 0, c.in, false);
    ASSERT_EQ(t.eng->requests.size(), 1u);
    EXPECT_EQ(t.eng->requests[0].shade, c.drawn) << int(c.in) << c.shaded << c.thickens;
  }
  // With neither trait every shade shares one image.
  Fixture t;
  t.eng->images[1] = Box(2, 2, 1);
  for (Shade s = 0; s < 6; s++) t.sys->Glyph(t.font, 1, 1, 0, s, false);
  EXPECT_EQ(t.eng->asked(1), 1);
}

TEST(GlyphCache, SubpixelNeedsTheEngineAndTheCaller) {
  Fixture t;
  bitmap b = Box(2, 2, 50, true);
  b.color = false;
  b.subpixel = true;
  t.eng->images[1] = b;
  t.eng->images[2] = Box(2, 2, 50);
  t.sys->BeginFrame();
  t.sys->Glyph(t.font, 2, 1, 0, 0, true);
  EXPECT_FALSE(t.eng->requests.back().subpixel);  // TextParams not asked yet: off
  t.eng->subpixelOn = true;
  t.sys->TextParams();
  t.sys->Glyph(t.font, 2, 1, 0, 0, false);
  EXPECT_EQ(t.eng->asked(2), 1);  // caller does not allow it: same key as before
  GlyphImage g = t.sys->Glyph(t.font, 1, 1, 0, 0, true);
  EXPECT_TRUE(t.eng->requests.back().subpixel);
  EXPECT_TRUE(g.Subpixel);
  EXPECT_FALSE(g.Colored);
  EXPECT_TRUE(g.inColor());
}

TEST(GlyphCache, ThinMarksOnlyNonColourImages) {
  Fixture t;
  FontRef thin = MakeFont(false, false, true);
  t.eng->images[1] = Box(2, 2, 1);
  t.eng->images[2] = Box(2, 2, 1, true);
  EXPECT_TRUE(t.sys->Glyph(thin, 1, 1, 0, 0, false).Thin);
  EXPECT_FALSE(t.sys->Glyph(thin, 2, 1, 0, 0, false).Thin);
}

TEST(GlyphCache, MaskIsTransientThenPersistentThenAHit) {
  Fixture t;
  int draws = 0;
  auto draw = [&] {
    draws++;
    MaskPicture p;
    p.W = 10, p.H = 6;
    p.Pix.assign(60, 0x33);
    return p;
  };
  t.sys->BeginFrame();
  GlyphImage a = t.sys->Mask(42, draw);
  EXPECT_TRUE(a.OK);
  EXPECT_GE(a.Y, 256 - 16);  // the transient area grows up from the bottom edge
  EXPECT_EQ(t.sys->Mask(42, draw), a);  // same frame: the transient copy
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(t.sys->cachedMasks(), 0u);
  t.sys->EndFrame();

  t.sys->BeginFrame();
  GlyphImage b = t.sys->Mask(42, draw);
  EXPECT_EQ(draws, 2);
  EXPECT_TRUE(b.OK);
  EXPECT_EQ(b.Y, 0);  // persistent area
  EXPECT_EQ(MaskByte(*t.sys, b, 9, 5), 0x33);
  EXPECT_EQ(t.sys->cachedMasks(), 1u);
  t.sys->EndFrame();

  t.sys->BeginFrame();
  EXPECT_EQ(t.sys->Mask(42, draw), b);
  EXPECT_EQ(draws, 2);
}

TEST(GlyphCache, MaskRememberedForSevenFramesOnly) {
  Fixture t;
  auto draw = [] {
    MaskPicture p;
    p.W = p.H = 4;
    p.Pix.assign(16, 1);
    return p;
  };
  t.sys->BeginFrame();
  t.sys->Mask(1, draw);
  for (int i = 0; i < 9; i++) t.sys->EndFrame();
  t.sys->BeginFrame();
  t.sys->Mask(1, draw);  // too long ago: transient again
  EXPECT_EQ(t.sys->cachedMasks(), 0u);
}

TEST(GlyphCache, BadMaskPicturesAreNotDrawn) {
  Fixture t;
  t.sys->BeginFrame();
  EXPECT_FALSE(t.sys->Mask(1, [] { return MaskPicture{0, 5, {}}; }).OK);
  EXPECT_FALSE(t.sys->Mask(2, [] { return MaskPicture{10, 10, std::vector<uint8_t>(50)}; }).OK);
  EXPECT_FALSE(t.sys->Full());
}

// Frame 1 puts 80 glyphs in the mask atlas; frame 2 uses half of them and asks for new ones
// until the atlas is full. MakeRoom keeps exactly the used half, and the repaint finds them
// without drawing them again.
TEST(GlyphCache, MakeRoomKeepsWhatTheFrameUsed) {
  Fixture t;
  for (uint32_t id = 1; id <= 300; id++) t.eng->images[id] = Box(20, 20, uint8_t(id));
  t.eng->images[400] = Box(20, 40, 0xEE);
  t.sys->BeginFrame();
  for (uint32_t id = 1; id <= 80; id++) ASSERT_TRUE(t.sys->Glyph(t.font, id, 1, 0, 0, false).OK);
  t.sys->Glyph(t.font, 400, 1, 0, 0, false);
  t.sys->Glyph(t.font, 999, 1, 0, 0, false);  // empty: cached, never evicted
  EXPECT_FALSE(t.sys->Full());
  t.sys->EndFrame();

  auto paint = [&] {
    t.sys->Glyph(t.font, 999, 1, 0, 0, false);
    for (uint32_t id = 1; id <= 40; id++) t.sys->Glyph(t.font, id, 1, 0, 0, false);
    t.sys->Glyph(t.font, 400, 1, 0, 0, false);
    for (uint32_t id = 101; id <= 200; id++) t.sys->Glyph(t.font, id, 1, 0, 0, false);
  };
  t.sys->BeginFrame();
  paint();
  ASSERT_TRUE(t.sys->Full());
  size_t before = t.sys->cachedGlyphs();
  t.sys->MakeRoom();
  EXPECT_FALSE(t.sys->Full());
  // Kept: the 40 old ones used, the tall one, the new ones that found room and the empty glyph;
  // the 40 old ones not used in this frame went.
  EXPECT_EQ(t.sys->cachedGlyphs(), before - 40);
  EXPECT_GT(t.sys->MaskAtlas->W, 256);
  paint();
  EXPECT_FALSE(t.sys->Full());
  for (uint32_t id = 1; id <= 40; id++) EXPECT_EQ(t.eng->asked(id), 1) << id;
  EXPECT_EQ(t.eng->asked(400), 1);
  EXPECT_EQ(t.eng->asked(999), 1);
  EXPECT_EQ(t.sys->cachedGlyphs(), 40u + 1 + 100 + 1);
  // The kept images moved with their pixels; the tallest went first.
  for (uint32_t id = 1; id <= 40; id++) {
    GlyphImage g = t.sys->Glyph(t.font, id, 1, 0, 0, false);
    EXPECT_EQ(MaskByte(*t.sys, g), uint8_t(id));
    EXPECT_EQ(MaskByte(*t.sys, g, 19, 19), uint8_t(id));
  }
  GlyphImage tall = t.sys->Glyph(t.font, 400, 1, 0, 0, false);
  EXPECT_EQ(tall.X, 0);
  EXPECT_EQ(tall.Y, 0);
  // The unused half was evicted: asking again draws again.
  t.sys->Glyph(t.font, 41, 1, 0, 0, false);
  EXPECT_EQ(t.eng->asked(41), 2);
}

TEST(GlyphCache, SecondMakeRoomInAFrameGrows) {
  for (bool twice : {false, true}) {
    Fixture t;
    t.eng->images[1] = Box(20, 200, 1);
    auto big = [] {
      MaskPicture p;
      p.W = 250, p.H = 100;
      p.Pix.assign(25000, 2);
      return p;
    };
    t.sys->BeginFrame();
    if (twice) t.sys->MakeRoom();  // nothing full: only counts
    EXPECT_TRUE(t.sys->Mask(5, big).OK);  // transient, 101 rows at the bottom
    EXPECT_FALSE(t.sys->Glyph(t.font, 1, 1, 0, 0, false).OK);
    ASSERT_TRUE(t.sys->Full());
    t.sys->MakeRoom();
    EXPECT_EQ(t.sys->MaskAtlas->W, twice ? 512 : 256) << twice;
    EXPECT_TRUE(t.sys->Glyph(t.font, 1, 1, 0, 0, false).OK);
    EXPECT_EQ(t.eng->asked(1), 2);  // the failed glyph was not cached
  }
}

TEST(GlyphCache, GrowthStopsAtTheLargestAtlas) {
  Fixture t;
  // 2000 x 2000 glyphs: the largest atlas holds only a few of them.
  for (uint32_t id = 1; id <= 9; id++) t.eng->images[id] = Box(2000, 2000, uint8_t(id));
  t.sys->BeginFrame();
  for (int round = 0; round < 3; round++) {
    for (uint32_t id = 1; id <= 9; id++) t.sys->Glyph(t.font, id, 1, 0, 0, false);
    if (!t.sys->Full()) break;
    t.sys->MakeRoom();
  }
  EXPECT_EQ(t.sys->MaskAtlas->W, 4096);
  // The frame that could not hold its glyphs left the atlas refilled with what fits.
  size_t cached = t.sys->cachedGlyphs();
  EXPECT_GE(cached, 1u);
  EXPECT_LE(cached, 4u);
}

// An image that can never fit the largest atlas is refused at once: the atlas is not marked full,
// so the frame is not repainted and nothing is evicted for it.
TEST(GlyphCache, ImagesThatCanNeverFitAreRefusedAtOnce) {
  Fixture t;
  t.eng->images[1] = Box(4, 4, 200);
  t.sys->BeginFrame();
  ASSERT_TRUE(t.sys->Glyph(t.font, 1, 1, 0, 0, false).OK);
  auto wide = [](int64_t w, int64_t h) {
    return [w, h] {
      MaskPicture p;
      p.W = w, p.H = h;
      p.Pix.assign(size_t(w * h), 1);
      return p;
    };
  };
  EXPECT_FALSE(t.sys->Mask(7, wide(4096, 10)).OK);
  EXPECT_FALSE(t.sys->Mask(8, wide(10, 4096)).OK);
  EXPECT_FALSE(t.sys->Full());
  // A run exactly 4096 wide passes the run limit but cannot fit with its gutter.
  t.eng->images[2] = Box(100, 2, 100);
  std::vector<uint32_t> ids = {2, 2};
  std::vector<float> xs = {0, 3996};
  EXPECT_FALSE(t.sys->GlyphRun(t.font, ids, xs, 1, 0, false).OK);
  EXPECT_FALSE(t.sys->Full());
  // A later MakeRoom (for whatever reason) still keeps the used glyph.
  t.sys->MakeRoom();
  EXPECT_TRUE(t.sys->Glyph(t.font, 1, 1, 0, 0, false).OK);
  EXPECT_EQ(t.eng->asked(1), 1);
}

TEST(GlyphRuns, DescriptionByteForByte) {
  Fixture t;
  FontRef f = MakeFont(true);
  t.eng->n = 1;
  t.eng->round = false;
  std::vector<uint32_t> ids = {72, 101};
  std::vector<float> xs = {10.0f, 19.5f};
  EXPECT_EQ(t.sys->runDescription(f, ids, xs, 1, 3, false), "2563 72@0+0 101@9+0");
  t.eng->subpixelOn = true;
  t.sys->TextParams();
  EXPECT_EQ(t.sys->runDescription(f, ids, xs, 1.5f, 4, true), "3843s 72@0+0 101@9+0");
  Fixture u;
  u.eng->n = 4;
  u.eng->round = true;
  std::vector<float> xs2 = {10.9f, 19.3f};
  EXPECT_EQ(u.sys->runDescription(f, ids, xs2, 1, 0, false), "2560 72@1+0 101@9+1");
}

TEST(GlyphRuns, OverlappingCoverageSaturates) {
  Fixture t;
  t.eng->images[1] = Box(3, 2, 200, false, 0, -2);
  std::vector<uint32_t> ids = {1, 1};
  std::vector<float> xs = {5.0f, 7.0f};
  t.sys->BeginFrame();
  GlyphImage r = t.sys->GlyphRun(t.font, ids, xs, 1, 0, false);
  ASSERT_TRUE(r.OK);
  EXPECT_EQ(r.W, 5);
  EXPECT_EQ(r.H, 2);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Top, -2);
  EXPECT_EQ(MaskByte(*t.sys, r, 0, 0), 200);
  EXPECT_EQ(MaskByte(*t.sys, r, 2, 1), 255);
  EXPECT_EQ(MaskByte(*t.sys, r, 4, 1), 200);
  // A repeat is one lookup: no new image.
  size_t version = t.sys->MaskAtlas->Version();
  EXPECT_EQ(t.sys->GlyphRun(t.font, ids, xs, 1, 0, false), r);
  EXPECT_EQ(t.sys->MaskAtlas->Version(), version);
  std::vector<float> one = {5.0f};
  EXPECT_FALSE(t.sys->GlyphRun(t.font, ids, one, 1, 0, false).OK);
  EXPECT_FALSE(t.sys->JoinsGlyphs());
}

TEST(GlyphRuns, TooWideRunIsNotMade) {
  Fixture t;
  t.eng->images[1] = Box(100, 2, 1);
  std::vector<uint32_t> ids = {1, 1};
  std::vector<float> xs = {0, 4900};
  t.sys->BeginFrame();
  EXPECT_FALSE(t.sys->GlyphRun(t.font, ids, xs, 1, 0, false).OK);
  EXPECT_FALSE(t.sys->Full());
}

TEST(GlyphRuns, Shares) {
  Fixture t;
  bitmap hollow = Box(4, 4, 0);
  hollow.pix[0] = 255;  // only the top-left pixel is inked
  t.eng->images[1] = hollow;
  t.eng->images[2] = Box(4, 4, 90);
  t.eng->images[3] = Box(4, 4, 90, true);
  bitmap sub = Box(4, 4, 90, true);
  sub.color = false;
  sub.subpixel = true;
  t.eng->images[4] = sub;
  t.eng->subpixelOn = true;
  t.sys->TextParams();
  t.sys->BeginFrame();
  GlyphImage a = t.sys->Glyph(t.font, 1, 1, 0, 0, false);
  GlyphImage b = t.sys->Glyph(t.font, 2, 1, 0, 0, false);
  GlyphImage c = t.sys->Glyph(t.font, 3, 1, 0, 0, false);
  GlyphImage d = t.sys->Glyph(t.font, 4, 1, 0, 0, true);
  if (t.sys->Full()) {  // the colour atlas starts at the first image's size
    t.sys->MakeRoom();
    c = t.sys->Glyph(t.font, 3, 1, 0, 0, false);
    d = t.sys->Glyph(t.font, 4, 1, 0, 0, true);
  }
  ASSERT_TRUE(c.OK && d.OK && d.Subpixel);
  EXPECT_TRUE(t.sys->Shares(a, 0, 0, b, 0, 0));
  EXPECT_FALSE(t.sys->Shares(a, 0, 0, b, 1.5f, 1));  // boxes overlap where a has no ink
  EXPECT_TRUE(t.sys->Shares(a, 2, 2, b, 1.5f, 1));
  EXPECT_FALSE(t.sys->Shares(a, 0, 0, b, 4, 0));  // boxes touch only
  EXPECT_FALSE(t.sys->Shares(c, 0, 0, c, 0, 0));
  EXPECT_FALSE(t.sys->Shares(b, 0, 0, d, 0, 0));
  EXPECT_TRUE(t.sys->Shares(d, 0, 0, d, 3, 3));
}

TEST(GlyphCache, FontFlushEmptiesTheTables) {
  Fixture t;
  t.eng->images[1] = Box(2, 2, 1);
  t.sys->BeginFrame();
  t.sys->Glyph(t.font, 1, 1, 0, 0, false);
  t.eng->held = 513;
  t.sys->EndFrame();
  EXPECT_EQ(t.sys->cachedGlyphs(), 0u);
  t.sys->BeginFrame();
  EXPECT_TRUE(t.sys->Glyph(t.font, 1, 1, 0, 0, false).OK);
  EXPECT_EQ(t.eng->asked(1), 2);
  EXPECT_EQ(t.eng->positionCalls, 2);
}

// The System's lock: threads adding to a plain counter under it lose no update (and, under the
// thread sanitizer, race on nothing), whether they lock, or try first and then lock.
TEST(TextMutex, ExcludesOtherThreads) {
  TextMutex mu;
  int64_t counter = 0;
  constexpr int kThreads = 6, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; i++) {
        if (t % 2 == 1 && mu.try_lock()) {
          counter++;
          mu.unlock();
          continue;
        }
        std::lock_guard lock(mu);
        counter++;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
  EXPECT_TRUE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock();
}

// Glyph requests from several threads at once get the images one thread gets alone, and every
// glyph at each subpixel position is still drawn once.
TEST(GlyphCache, ManyThreadsGetWhatOneThreadGets) {
  Fixture alone, shared;
  for (Fixture* t : {&alone, &shared}) {
    t->eng->n = 4;
    for (uint32_t id = 1; id <= 40; id++) t->eng->images[id] = Box(1 + id % 5, 2 + id % 3, uint8_t(id), false, 1, -2);
    t->sys->BeginFrame();
  }
  FontRef other = MakeFont(true);
  auto request = [](Fixture& t, const FontRef& f, uint32_t id, int k) {
    return t.sys->Glyph(f, id, 1, float(k) * 0.25f + float(id), Shade(k % 4), false);
  };
  std::map<std::tuple<int, uint32_t, int>, GlyphImage> want;
  for (int which = 0; which < 2; which++)
    for (uint32_t id = 1; id <= 40; id++)
      for (int k = 0; k < 8; k++) want[{which, id, k}] = request(alone, which ? other : alone.font, id, k);
  // Atlas places depend on the order of first requests, so they are compared by what they hold.
  auto same = [](const GlyphImage& a, const GlyphImage& b) {
    return a.OK == b.OK && a.Colored == b.Colored && a.Subpixel == b.Subpixel && a.Thin == b.Thin &&
           a.W == b.W && a.H == b.H && a.Left == b.Left && a.Top == b.Top;
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      const FontRef& mine = t % 2 ? other : shared.font;
      std::vector<uint32_t> ids;
      std::vector<float> xs;
      std::vector<GlyphImage> out(40);
      for (int round = 0; round < 200; round++) {
        for (uint32_t id = 1; id <= 40; id++) {
          int k = (round + int(id)) % 8;
          if (!same(request(shared, mine, id, k), want.at({t % 2, id, k}))) wrong++;
        }
        // Glyphs of one run in a row (the path that takes no lock once they are cached).
        for (uint32_t id = 1; id <= 40; id++) {
          int k = round % 8;
          if (!same(request(shared, mine, id, k), want.at({t % 2, id, k}))) wrong++;
        }
        // The per-run request, from the same threads at once.
        ids.clear(), xs.clear();
        int k = round % 8;
        for (uint32_t id = 1; id <= 40; id++) ids.push_back(id), xs.push_back(float(k) * 0.25f + float(id));
        shared.sys->Glyphs(mine, ids, xs, 1, Shade(k % 4), false, out);
        for (uint32_t id = 1; id <= 40; id++)
          if (!same(out[id - 1], want.at({t % 2, id, k}))) wrong++;
      }
    });
  // Meanwhile another thread keeps filling the front with glyphs no one else asks for.
  constexpr uint32_t kFresh = 3000;
  threads.emplace_back([&] {
    for (uint32_t id = 1000; id < 1000 + kFresh; id++) {
      shared.sys->Glyph(shared.font, id, 1, 0, 0, false);
      shared.sys->Glyph(other, id, 1, 0, 0, false);
    }
  });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& [key, img] : want) {
    auto [which, id, k] = key;
    GlyphImage got = request(shared, which ? other : shared.font, id, k);
    ASSERT_TRUE(same(got, img));
    EXPECT_EQ(MaskByte(*shared.sys, got), uint8_t(id));
    EXPECT_EQ(MaskByte(*shared.sys, got, got.W - 1, got.H - 1), uint8_t(id));
  }
  EXPECT_EQ(shared.sys->cachedGlyphs(), alone.sys->cachedGlyphs() + 2 * kFresh);
  EXPECT_EQ(shared.eng->requests.size(), alone.eng->requests.size() + 2 * kFresh);
}

}  // namespace
}  // namespace navo::text
