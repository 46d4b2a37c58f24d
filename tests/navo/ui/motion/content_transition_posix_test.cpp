// Content transitions: text, icon and image elements that animate changes of their own content
// while painted, laid out and drawn with the Linux text engine over the test fonts and rendered
// head-less by the software renderer. The goldens show the change frame, the middle and the end
// of one transition (run with PELKO_UPDATE_GOLDENS=1 to write them anew, then look at them).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/system.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/content_rec.h"
#include "navo/ui/paint/bitmap.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/svg.h"
#include "pixels.h"
#include "png_io.h"
#include "test_fonts.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;
using raster::testing::RGBAImage;
using raster::testing::SourceDir;
using testing::At;
using testing::ExpectNear;
using testing::Px;

constexpr float kContentW = 240, kContentH = 100;

using testing::TestEngine;

BitmapRef solidSquare(uint8_t r, uint8_t g, uint8_t b) {
  scene::Picture p;
  p.MaxX = 8, p.MaxY = 8, p.Format = scene::PixelFormat::kRGBA, p.Stride = 32;
  for (int i = 0; i < 64; i++) p.Pix.insert(p.Pix.end(), {r, g, b, 255});
  return NewBitmap(std::move(p));
}

const char* kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><rect width="24" height="24" fill="currentColor"/></svg>)";
const char* kDot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><circle cx="12" cy="12" r="6" fill="currentColor"/></svg>)";

// A linear 200 ms transition, so that 100 ms in is the exact middle.
const Animation kLinear{.Duration = 200ms, .Ease = Linear};

// What the window shows; each test changes it between frames.
struct Content {
  std::string hello = "Hello", count = "1,299";
  std::shared_ptr<SVG> icon;
  BitmapRef picture;
  bool transitions = true;
  bool numeric = true, down = false;
  bool reduce = false;
  bool instant = false;
  bool shown = true;
  float countWidth = 0;  // 0: the text's own width
  std::optional<Animation> anim = kLinear;
};

struct ContentWindow {
  base::FakeClock clock;
  text::System sys{TestEngine()};
  SystemTextMeasurer measurer{&sys};
  Content c;
  int views = 0;
  Node *hello = nullptr, *count = nullptr, *icon = nullptr, *image = nullptr;
  Engine e{[this](Context& ctx) { view(ctx); }, nullptr, &clock};

  ContentWindow() {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.painting.text = &sys;
    e.measurer = &measurer;
    c.icon = MustParseSVG(kSquare);
    c.picture = solidSquare(255, 0, 0);
  }

  void view(Context& ctx) {
    views++;
    if (c.instant) ctx.DisableAnimations();
    hello = count = icon = image = nullptr;
    if (!c.shown) return;
    ui::ContentTransition ct{.Numeric = false, .Down = false, .Animation = c.anim};
    ui::ContentTransition num{.Numeric = c.numeric, .Down = c.down, .Animation = c.anim};
    auto text = [&](std::string_view s, float top) {
      return Text(ctx, s)
          .Absolute()
          .Left(8)
          .Top(top)
          .Font("DejaVu Sans")
          .FontSize(20)
          .TextColor(RGB(0, 0, 0));
    };
    Box(ctx)
        .Absolute()
        .Left(0)
        .Top(0)
        .Size(kContentW, kContentH)
        .Background(RGB(255, 255, 255))
        .Children([&] {
          Element h = text(c.hello, 8);
          Element n = text(c.count, 50);
          if (c.countWidth > 0) n.Width(c.countWidth);
          Element i = Box(ctx).Absolute().Left(140).Top(10).Size(32, 32).TextColor(RGB(200, 0, 0));
          Element m = Box(ctx).Absolute().Left(190).Top(10).Size(40, 40);
          if (c.transitions) {
            h.ContentTransition(ct);
            n.ContentTransition(num);
            i.ContentTransition(ct);
            m.ContentTransition(ct);
          }
          hello = h.resolve();
          count = n.resolve();
          icon = i.resolve();
          icon->kind = kindIcon;
          icon->svg = c.icon;
          image = m.resolve();
          image->kind = kindImage;
          image->bitmap = c.picture;
          image->fit = FitFill;
        });
  }

  void frame(double ms = 16) {
    clock.Advance(Duration(int64_t(std::llround(ms * 1e6))));
    e.themeState.prefs.ReduceMotion = c.reduce;
    e.runFrame(kContentW, kContentH);
  }
  void repaint(double ms) {
    clock.Advance(Duration(int64_t(std::llround(ms * 1e6))));
    e.repaintFrame(kContentW, kContentH, 1);
  }
  raster::Image render() const {
    raster::Image img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
    raster::Render(&img, e.painting.scene);
    return img;
  }
  // The glyphs of the scene's glyph operations left of the icon in the band of rows [y0, y1).
  std::vector<scene::Glyph> glyphs(float y0, float y1) const {
    std::vector<scene::Glyph> out;
    for (const scene::Op& op : e.painting.scene.Ops) {
      if (op.Kind != scene::Kind::kGlyphs) continue;
      for (int32_t i = op.Start; i < op.End; i++) {
        const scene::Glyph& g = e.painting.scene.Glyphs[size_t(i)];
        if (g.Y + g.H > y0 && g.Y < y1 && g.X < 130) out.push_back(g);
      }
    }
    return out;
  }
  std::vector<scene::Rect> clips() const {
    std::vector<scene::Rect> out;
    for (const scene::Op& op : e.painting.scene.Ops)
      if (op.Kind == scene::Kind::kPushClip) out.push_back(op.Rect);
    return out;
  }
};

// The same content painted without transitions, as the reference for the ends.
raster::Image plain(const Content& c) {
  ContentWindow w;
  w.c = c;
  w.c.transitions = false;
  w.frame();
  return w.render();
}

// Pixels that differ by more than tol in any channel.
int differing(const raster::Image& a, const raster::Image& b, int tol = 0) {
  int bad = 0;
  for (int64_t y = 0; y < a.H; y++)
    for (int64_t x = 0; x < a.W; x++) {
      Px p = At(a, x, y), q = At(b, x, y);
      if (std::abs(p.r - q.r) > tol || std::abs(p.g - q.g) > tol || std::abs(p.b - q.b) > tol) bad++;
    }
  return bad;
}

void change(Content& c) {
  c.hello = "World";
  c.count = "1,300";
  c.icon = MustParseSVG(kDot);
  c.picture = solidSquare(0, 0, 255);
}

TEST(ContentTransitionTest, GoldensAtStartMiddleAndEnd) {
  ContentWindow w;
  w.frame();
  Content before = w.c;
  EXPECT_FALSE(w.e.schedule.repainting);  // the first paint does not animate
  change(w.c);
  w.frame();
  EXPECT_TRUE(w.e.schedule.repainting);
  raster::Image p0 = w.render();
  int views = w.views;
  w.repaint(100);
  raster::Image p50 = w.render();
  w.repaint(100);
  raster::Image p100 = w.render();
  EXPECT_FALSE(w.e.schedule.repainting);
  EXPECT_EQ(w.views, views);  // repaint-only frames: the view function did not run

  // The change frame shows exactly the old content, the end exactly the new one.
  EXPECT_EQ(differing(p0, plain(before)), 0);
  EXPECT_EQ(differing(p100, plain(w.c)), 0);

  // By hand. The image: red, then red and blue at half each over white, then blue.
  ExpectNear(p0, 210, 30, {255, 0, 0, 255});
  ExpectNear(p50, 210, 30, {128, 64, 191, 255}, 2);
  ExpectNear(p100, 210, 30, {0, 0, 255, 255});
  // The icon: a filled square at first; in the middle both pieces are at three quarters size
  // (the corner is bare, the centre holds two half-strength reds); at the end a dot.
  ExpectNear(p0, 142, 12, {200, 0, 0, 255});
  ExpectNear(p50, 142, 12, {255, 255, 255, 255});
  ExpectNear(p50, 156, 26, {214, 64, 64, 255}, 3);
  ExpectNear(p100, 142, 12, {255, 255, 255, 255});
  ExpectNear(p100, 156, 26, {200, 0, 0, 255});
  // The middle frame differs from both ends in the text rows.
  auto inkRows = [](const raster::Image& a, const raster::Image& b, int64_t y0, int64_t y1) {
    int n = 0;
    for (int64_t y = y0; y < y1; y++)
      for (int64_t x = 0; x < 130; x++) n += At(a, x, y).g != At(b, x, y).g;
    return n;
  };
  EXPECT_GT(inkRows(p50, p0, 8, 36), 50);
  EXPECT_GT(inkRows(p50, p100, 8, 36), 50);
  EXPECT_GT(inkRows(p50, p0, 50, 78), 20);

  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/content_p0.png", RGBAImage{p0.W, p0.H, p0.RGBA()});
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/content_p50.png", RGBAImage{p50.W, p50.H, p50.RGBA()});
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/content_p100.png",
                      RGBAImage{p100.W, p100.H, p100.RGBA()});
}

// The incoming content starts at opacity 0 and the outgoing one ends there: neither may reach
// the display list, where an opacity of 0 reads as fully opaque.
TEST(ContentTransitionTest, NothingDrawnAtNoOpacity) {
  ContentWindow w;
  w.frame();
  size_t helloGlyphs = w.glyphs(8, 36).size();
  change(w.c);
  w.frame();
  // The change frame: the old text's glyphs only, all at full strength, and one image.
  std::vector<scene::Glyph> g = w.glyphs(8, 36);
  EXPECT_EQ(g.size(), helloGlyphs);
  for (const scene::Glyph& x : g) EXPECT_EQ(x.Color.A, 255);
  int images = 0;
  for (const scene::Op& op : w.e.painting.scene.Ops) {
    EXPECT_FALSE(op.Kind == scene::Kind::kImage && op.Opacity <= 0);
    images += op.Kind == scene::Kind::kImage;
  }
  EXPECT_EQ(images, 1);
  ExpectNear(w.render(), 210, 30, {255, 0, 0, 255});
  // The end: the new content only.
  w.repaint(200);
  EXPECT_FALSE(w.e.schedule.repainting);
  images = 0;
  for (const scene::Op& op : w.e.painting.scene.Ops) images += op.Kind == scene::Kind::kImage;
  EXPECT_EQ(images, 1);
  ExpectNear(w.render(), 210, 30, {0, 0, 255, 255});
  EXPECT_EQ(w.hello->st->crec->oldTL, nullptr);  // the old content is let go
  EXPECT_EQ(w.image->st->crec->oldImg, nullptr);

  // The painter itself leaves out every kind of drawing at no opacity.
  Painter& p = w.e.painting.painter;
  size_t ops = w.e.painting.scene.Ops.size();
  p.opacity = 0;
  p.Icon(w.c.icon, {0, 0, 16, 16}, RGB(0, 0, 0));
  p.drawBitmap(w.c.picture.get(), FitFill, false, 0, 0, 10, 10, {});
  p.Fill({0, 0, 10, 10}, RGB(0, 0, 0), 0);
  p.Text(0, 20, "x", 12, RGB(0, 0, 0));
  EXPECT_EQ(w.e.painting.scene.Ops.size(), ops);
}

TEST(ContentTransitionTest, CrossFadeAlsoUnderReducedMotion) {
  for (bool reduce : {false, true}) {
    ContentWindow w;
    w.c.reduce = reduce;
    w.c.numeric = true;
    w.frame();
    size_t n = w.glyphs(8, 36).size();
    change(w.c);
    w.frame();
    w.repaint(100);
    // Both words at half strength, the old one where it was.
    std::vector<scene::Glyph> g = w.glyphs(8, 36);
    ASSERT_EQ(g.size(), 2 * n) << reduce;
    for (const scene::Glyph& x : g) EXPECT_NEAR(x.Color.A, 128, 1) << reduce;
    // The counter rolls only with motion; under reduced motion it cross-fades unclipped.
    EXPECT_EQ(w.clips().size(), reduce ? 0u : 3u) << reduce;
    // The icon's pieces are scaled only with motion.
    int scaled = 0;
    for (const scene::Op& op : w.e.painting.scene.Ops)
      if (op.Kind == scene::Kind::kGlyphs && op.Transform.Set) scaled++;
    EXPECT_EQ(scaled, reduce ? 0 : 2) << reduce;
  }
}

// The glyphs of the counter row drawn inside each pushed band, in the order of the bands.
struct Band {
  scene::Rect clip;
  std::vector<scene::Glyph> glyphs;
};
std::vector<Band> bands(const ContentWindow& w) {
  std::vector<Band> out;
  const scene::Scene& s = w.e.painting.scene;
  for (size_t i = 0; i < s.Ops.size(); i++) {
    if (s.Ops[i].Kind != scene::Kind::kPushClip) continue;
    Band b{s.Ops[i].Rect, {}};
    for (size_t k = i + 1; k < s.Ops.size() && s.Ops[k].Kind != scene::Kind::kPopClip; k++) {
      const scene::Op& op = s.Ops[k];
      if (op.Kind == scene::Kind::kGlyphs)
        for (int32_t g = op.Start; g < op.End; g++) b.glyphs.push_back(s.Glyphs[size_t(g)]);
    }
    out.push_back(std::move(b));
  }
  return out;
}

TEST(ContentTransitionTest, NumbersRollTheChangedCharacters) {
  for (bool down : {false, true}) {
    ContentWindow w;
    w.c.down = down;
    w.frame();
    w.c.count = "1,300";
    w.frame();
    w.repaint(100);
    // Head "1,", no tail, then the old and the new middle.
    std::vector<Band> b = bands(w);
    ASSERT_EQ(b.size(), 3u) << down;
    const Band &head = b[0], &old = b[1], &now = b[2];
    ASSERT_GE(head.glyphs.size(), 2u);
    ASSERT_GE(old.glyphs.size(), 3u);
    ASSERT_GE(now.glyphs.size(), 3u);
    // The head band ends where both middles start (the head is the same in both texts).
    EXPECT_EQ(head.clip.X + head.clip.W, old.clip.X);
    EXPECT_EQ(old.clip.X, now.clip.X);
    for (const scene::Glyph& g : head.glyphs) EXPECT_EQ(g.Color.A, 255);
    for (const scene::Glyph& g : old.glyphs) EXPECT_NEAR(g.Color.A, 128, 1);
    // Half way the old digits have left by 0.3 of the line height and the new ones have 0.3 to
    // go, upwards (downwards with Down); the line of 20 px text is about 23 px high.
    float headY = head.glyphs[0].Y + head.glyphs[0].H;       // the baseline region of "1"
    float oldY = old.glyphs.back().Y + old.glyphs.back().H;  // the last "9"
    float newY = now.glyphs.back().Y + now.glyphs.back().H;  // the last "0"
    float up = down ? -1 : 1;
    EXPECT_NEAR((headY - oldY) * up, 7, 1.5) << down;
    EXPECT_NEAR((newY - headY) * up, 7, 1.5) << down;
    // The end: one plain layout.
    w.repaint(200);
    EXPECT_TRUE(w.clips().empty());
  }
}

TEST(ContentTransitionTest, WidthChangesAndSlidingTails) {
  ContentWindow w;
  w.c.count = "99";
  w.frame();
  w.c.count = "100";
  w.frame();
  w.repaint(100);
  // No common head or tail: the two middles cover the whole texts.
  std::vector<Band> b = bands(w);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].clip.X, 8);
  EXPECT_EQ(b[1].clip.X, 8);
  EXPECT_EQ(b[0].glyphs.size(), 2u);
  EXPECT_EQ(b[1].glyphs.size(), 3u);
  EXPECT_GT(b[1].clip.W, b[0].clip.W);

  // With a unit after the number the tail slides from its old place to its new one.
  ContentWindow u;
  u.c.count = "99 kg";
  u.frame();
  std::vector<scene::Glyph> before = u.glyphs(50, 80);
  u.c.count = "100 kg";
  u.frame();
  auto tailX = [&] {
    std::vector<Band> t = bands(u);
    EXPECT_EQ(t.size(), 3u);  // tail, old middle, new middle
    EXPECT_GE(t[0].glyphs.size(), 2u);
    return t.size() < 1 || t[0].glyphs.size() < 2 ? 0.0f : t[0].glyphs[t[0].glyphs.size() - 2].X;  // "k"
  };
  float k0 = before[before.size() - 2].X;  // "k" in "99 kg"
  u.repaint(0.001);
  EXPECT_NEAR(tailX(), k0, 1);
  u.repaint(100);
  float half = tailX();
  u.repaint(200);
  std::vector<scene::Glyph> after = u.glyphs(50, 80);
  float k1 = after[after.size() - 2].X;
  EXPECT_GT(k1, k0 + 5);
  EXPECT_NEAR(half, (k0 + k1) / 2, 1.5);
}

TEST(ContentTransitionTest, TwoLinesCrossFade) {
  ContentWindow w;
  w.c.count = "12 345";
  w.c.countWidth = 45;  // wraps into two lines
  w.frame();
  w.c.count = "12 346";
  w.frame();
  w.repaint(100);
  EXPECT_TRUE(w.clips().empty());
  int half = 0;
  for (const scene::Glyph& g : w.glyphs(50, 100)) half += std::abs(g.Color.A - 128) <= 1;
  EXPECT_EQ(half, 10);  // five digits of each text
}

TEST(ContentTransitionTest, InstantFramesFirstPaintsAndReturnsDoNotAnimate) {
  ContentWindow w;
  w.frame();
  size_t n = w.glyphs(8, 36).size();
  // A change in an instant frame shows the new content at once.
  w.c.instant = true;
  change(w.c);
  w.frame();
  EXPECT_FALSE(w.e.schedule.repainting);
  EXPECT_EQ(w.glyphs(8, 36).size(), n);
  ExpectNear(w.render(), 210, 30, {0, 0, 255, 255});
  // Gone for a frame, then back with other content: a first paint again.
  w.c.instant = false;
  w.c.shown = false;
  w.frame();
  w.c.shown = true;
  w.c.hello = "Hello";
  w.c.picture = solidSquare(0, 255, 0);
  w.frame();
  EXPECT_FALSE(w.e.schedule.repainting);
  ExpectNear(w.render(), 210, 30, {0, 255, 0, 255});
}

TEST(ContentTransitionTest, IconsShrinkAndGrowAboutTheirCentre) {
  ContentWindow w;
  w.frame();
  change(w.c);
  w.frame();
  w.repaint(50);  // a quarter of the way
  std::vector<const scene::Op*> icons;
  for (const scene::Op& op : w.e.painting.scene.Ops)
    if (op.Kind == scene::Kind::kGlyphs && op.Transform.Set) icons.push_back(&op);
  ASSERT_EQ(icons.size(), 2u);
  // The old icon at 1 - 0.5 p, the new one at 0.5 p + 0.5, both about the centre (156, 26).
  const float scales[] = {0.875f, 0.625f};
  for (int i = 0; i < 2; i++) {
    const scene::Affine& m = icons[size_t(i)]->Transform;
    EXPECT_NEAR(m.A, scales[i], 1e-5) << i;
    EXPECT_NEAR(m.D, scales[i], 1e-5) << i;
    EXPECT_NEAR(m.A * 156 + m.X, 156, 1e-3) << i;
    EXPECT_NEAR(m.D * 26 + m.Y, 26, 1e-3) << i;
    const scene::Glyph& g = w.e.painting.scene.Glyphs[size_t(icons[size_t(i)]->Start)];
    EXPECT_NEAR(g.Color.A, i == 0 ? 191 : 64, 1) << i;
  }
}

TEST(ContentTransitionTest, ChangeMidwayRestartsFromWhatIsShown) {
  ContentWindow w;
  w.c.anim.reset();  // the default spring
  w.frame();
  w.c.hello = "World";
  w.frame();
  w.repaint(60);
  const ContentRec& r = *w.hello->st->crec;
  EXPECT_EQ(r.oldText, "Hello");
  EXPECT_GT(r.k.value, 0.2);
  EXPECT_LT(r.k.value, 0.95);
  w.c.hello = "Again";
  w.frame();
  EXPECT_EQ(r.oldText, "World");  // the text that was fading in now fades out
  EXPECT_EQ(r.text, "Again");
  EXPECT_EQ(r.k.value, 0);
  // The spring of 350 ms has not settled after 300 ms but has after a second.
  w.repaint(300);
  EXPECT_TRUE(w.e.schedule.repainting);
  w.repaint(1000);
  EXPECT_FALSE(w.e.schedule.repainting);
  EXPECT_EQ(r.oldTL, nullptr);
}

}  // namespace
}  // namespace navo::ui
