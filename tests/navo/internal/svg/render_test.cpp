#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "draw.h"
#include "png_io.h"

namespace navo::svg {
namespace {

using testing::Pixels;
using testing::Px;
using testing::Render;

std::string Golden(const std::string& name) {
  return std::string(PELKO_TEST_SOURCE_DIR) + "/tests/data/svg/" + name;
}

raster::testing::RGBAImage Straight(const Pixels& p) {
  raster::testing::RGBAImage img;
  img.w = p.w;
  img.h = p.h;
  img.pix = p.pix;
  for (size_t i = 0; i < img.pix.size(); i += 4) {
    int a = img.pix[i + 3];
    for (int c = 0; c < 3; c++) img.pix[i + size_t(c)] = a == 0 ? 0 : uint8_t(std::min(255, (img.pix[i + size_t(c)] * 255 + a / 2) / a));
  }
  return img;
}

TEST(Render, Basics) {
  Pixels p = Render(R"~(<svg width="10" height="10"><rect x="2" y="2" width="6" height="6" fill="red"/></svg>)~", 10, 10);
  EXPECT_EQ(p.At(4, 4), (Px{255, 0, 0, 255}));
  EXPECT_EQ(p.At(0, 0), (Px{0, 0, 0, 0}));
  Pixels half = Render(R"~(<svg width="10" height="10"><rect x="2.5" y="2" width="6" height="6" fill="red"/></svg>)~", 10, 10);
  EXPECT_EQ(half.At(2, 4), (Px{128, 0, 0, 128}));
  // Group opacity 0 draws nothing; 0.5 on a single fill halves it.
  EXPECT_EQ(Render(R"~(<svg width="10" height="10"><g opacity="0"><rect width="10" height="10"/></g></svg>)~", 10, 10).At(5, 5), (Px{0, 0, 0, 0}));
  EXPECT_EQ(Render(R"~(<svg width="10" height="10"><g opacity="0.5"><rect width="10" height="10" fill="#00f"/></g></svg>)~", 10, 10).At(5, 5), (Px{0, 0, 128, 128}));
  // Fill and stroke under group opacity: one layer, so the overlap is not blended twice.
  Pixels both = Render(R"~(<svg width="20" height="20"><g opacity="0.5"><rect x="5" y="5" width="10" height="10" fill="#f00" stroke="#f00" stroke-width="4"/></g></svg>)~", 20, 20);
  EXPECT_EQ(both.At(5, 5), (Px{128, 0, 0, 128}));
  // currentColor takes the colour supplied when drawing.
  Pixels cur = Render(R"~(<svg width="4" height="4"><rect width="4" height="4" fill="currentColor"/></svg>)~", 4, 4, {0, 255, 0, 255});
  EXPECT_EQ(cur.At(1, 1), (Px{0, 255, 0, 255}));
}

TEST(Render, UseSymbolSwitch) {
  // use x=10 with scale(2) of a rect at the origin puts the rect at (20, 0).
  Pixels u = Render(R"~(<svg width="40" height="10"><defs><rect id="r" width="2" height="2"/></defs><use href="#r" x="10" transform="scale(2)"/></svg>)~", 40, 10);
  EXPECT_EQ(u.At(21, 1)[3], 255);
  EXPECT_EQ(u.At(19, 1)[3], 0);
  EXPECT_EQ(u.At(24, 1)[3], 0);
  // A symbol with view box 0 0 10 10 at 20 x 20 is scaled by 2 and clipped to 20 x 20.
  Pixels s = Render(R"~(<svg width="60" height="60"><symbol id="s" viewBox="0 0 10 10"><rect x="0" y="0" width="30" height="5"/></symbol><use href="#s" x="5" y="5" width="20" height="20"/></svg>)~", 60, 60);
  EXPECT_EQ(s.At(6, 6)[3], 255);
  EXPECT_EQ(s.At(24, 14)[3], 255);
  EXPECT_EQ(s.At(26, 10)[3], 0);   // clipped at x = 25
  EXPECT_EQ(s.At(6, 16)[3], 0);    // the rect is 5 high, scaled to 10
  // A use inside the element it references shows nothing.
  Pixels self = Render(R"~(<svg width="10" height="10"><g id="g"><use href="#g"/></g></svg>)~", 10, 10);
  EXPECT_EQ(self.At(5, 5)[3], 0);
  // switch: the first eligible child is drawn; one with display none ends the search.
  Pixels sw = Render(R"~(<svg width="10" height="10"><switch><rect requiredExtensions="x" width="10" height="10" fill="blue"/><rect width="10" height="10" fill="red"/></switch></svg>)~", 10, 10);
  EXPECT_EQ(sw.At(5, 5), (Px{255, 0, 0, 255}));
  Pixels sw2 = Render(R"~(<svg width="10" height="10"><switch><rect display="none" width="10" height="10"/><rect width="10" height="10" fill="red"/></switch></svg>)~", 10, 10);
  EXPECT_EQ(sw2.At(5, 5)[3], 0);
  // Mutual uses stop at the first repeated target: A, B and A again.
  auto doc = Parse(R"~(<svg><g id="A"><rect width="1" height="1"/><use href="#B"/></g><g id="B"><rect width="1" height="1"/><use href="#A"/></g></svg>)~");
  ASSERT_TRUE(doc.has_value());
  int shapes = 0;
  std::function<void(const Node&)> count = [&](const Node& n) {
    shapes += n.shape != nullptr;
    for (const auto& k : n.kids) count(*k);
  };
  count(*doc->Data()->root->kids[0]);
  EXPECT_EQ(shapes, 3);
}

TEST(Render, Gradients) {
  const char* chain = R"~(<svg width="10" height="10">
    <linearGradient id="t" gradientUnits="userSpaceOnUse" x1="0" x2="10"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
    <linearGradient id="g" href="#t" x1="5"/>
    <radialGradient id="rg" href="#t"/>
    <rect id="r" width="10" height="10" fill="url(#g)"/></svg>)~";
  auto doc = Parse(chain);
  ASSERT_TRUE(doc.has_value());
  const Shape& sh = *doc->Data()->root->kids[0]->shape;
  ASSERT_EQ(sh.fill.kind, 3);
  const Gradient& g = *sh.fill.grad;
  EXPECT_FALSE(g.bbox);
  EXPECT_EQ(g.x1, 5);
  EXPECT_EQ(g.x2, 10);
  EXPECT_EQ(g.stops.size(), 2u);
  Pixels p = testing::NewPixels(10, 10);
  doc->Draw(p.Whole(), {}, false);
  EXPECT_EQ(p.At(2, 5), (Px{255, 0, 0, 255}));  // padded before x1
  EXPECT_GT(p.At(9, 5)[2], 200);

  // Stop offsets never decrease; gradients pointing at each other still compile.
  auto loop = Parse(R"~(<svg><linearGradient id="a" href="#b"/><linearGradient id="b" href="#a"><stop offset="0.5"/><stop offset="0.2"/><stop offset="1"/></linearGradient><rect width="1" height="1" fill="url(#a)"/></svg>)~");
  ASSERT_TRUE(loop.has_value());
  const auto& stops = loop->Data()->root->kids[0]->shape->fill.grad->stops;
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[1].offset, 0.5);
  // A missing reference falls back; a gradient without stops fills nothing even with a fallback.
  EXPECT_EQ(Render(R"~(<svg width="4" height="4"><rect width="4" height="4" fill="url(#nope) red"/></svg>)~", 4, 4).At(1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(Render(R"~(<svg width="4" height="4"><linearGradient id="e"/><rect width="4" height="4" fill="url(#e) red"/></svg>)~", 4, 4).At(1, 1)[3], 0);
  // A chain of 40 gradients uses only the first 32: stops on the 40th are not reached.
  std::string long_chain = "<svg>";
  for (int i = 0; i < 40; i++)
    long_chain += "<linearGradient id=\"g" + std::to_string(i) + "\" href=\"#g" + std::to_string(i + 1) + "\"/>";
  long_chain += "<linearGradient id=\"g40\"><stop/></linearGradient><rect width=\"1\" height=\"1\" fill=\"url(#g0) red\"/></svg>";
  auto lc = Parse(long_chain);
  ASSERT_TRUE(lc.has_value());
  EXPECT_EQ(lc->Data()->root->kids[0]->shape->fill.kind, 0);
  // Spread methods.
  Gradient sp;
  sp.x1 = 0, sp.x2 = 1;
  sp.spread = 1;
  EXPECT_NEAR(sp.At(1.5, 0).second, 0.5, 1e-12);
  EXPECT_NEAR(sp.At(-0.25, 0).second, 0.25, 1e-12);
  sp.spread = 2;
  EXPECT_NEAR(sp.At(1.25, 0).second, 0.25, 1e-12);
  EXPECT_NEAR(sp.At(-0.25, 0).second, 0.75, 1e-12);
  sp.spread = 0;
  EXPECT_EQ(sp.At(1.25, 0).second, 1);
}

TEST(Render, ClipsAndMasks) {
  // A clip path holding a use of a circle clips to the moved circle.
  Pixels c = Render(R"~(<svg width="40" height="20"><clipPath id="c"><use href="#k" x="20"/></clipPath><defs><circle id="k" cx="5" cy="10" r="5"/></defs><rect width="40" height="20" fill="red" clip-path="url(#c)"/></svg>)~", 40, 20);
  EXPECT_EQ(c.At(25, 10)[3], 255);
  EXPECT_EQ(c.At(5, 10)[3], 0);
  // A group is not a clip child: everything is clipped away.
  EXPECT_EQ(Render(R"~(<svg width="10" height="10"><clipPath id="c"><g><rect width="10" height="10"/></g></clipPath><rect width="10" height="10" clip-path="url(#c)"/></svg>)~", 10, 10).At(5, 5)[3], 0);
  // A clip path clipped by another: the intersection.
  Pixels i = Render(R"~(<svg width="20" height="10"><clipPath id="a"><rect width="10" height="10"/></clipPath><clipPath id="b" clip-path="url(#a)"><rect x="5" width="10" height="10"/></clipPath><rect width="20" height="10" clip-path="url(#b)"/></svg>)~", 20, 10);
  EXPECT_EQ(i.At(2, 5)[3], 0);
  EXPECT_EQ(i.At(7, 5)[3], 255);
  EXPECT_EQ(i.At(12, 5)[3], 0);
  // A clip path clipped by itself clips with its children only.
  EXPECT_EQ(Render(R"~(<svg width="10" height="10"><clipPath id="a" clip-path="url(#a)"><rect width="5" height="10"/></clipPath><rect width="10" height="10" clip-path="url(#a)"/></svg>)~", 10, 10).At(2, 5)[3], 255);
  // Luminance masks: white keeps, black removes, grey 128 halves; an alpha mask keeps.
  auto masked = [](const char* fill, const char* type) {
    std::string doc = std::string(R"~(<svg width="10" height="10"><mask id="m")~") + type +
                      R"~(><rect width="10" height="10" fill=")~" + fill +
                      R"~("/></mask><rect width="10" height="10" fill="#00f" mask="url(#m)"/></svg>)~";
    return Render(doc, 10, 10).At(5, 5);
  };
  EXPECT_EQ(masked("white", ""), (Px{0, 0, 255, 255}));
  EXPECT_EQ(masked("black", "")[3], 0);
  EXPECT_EQ(masked("#808080", "")[3], 128);
  EXPECT_EQ(masked("black", R"~( style="mask-type: alpha")~"), (Px{0, 0, 255, 255}));
  // A mask without attributes covers the box extended by 10 %: a smaller region cuts.
  Pixels reg = Render(R"~(<svg width="20" height="10"><mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="10" height="10"><rect width="20" height="10" fill="white"/></mask><rect width="20" height="10" mask="url(#m)"/></svg>)~", 20, 10);
  EXPECT_EQ(reg.At(5, 5)[3], 255);
  EXPECT_EQ(reg.At(15, 5)[3], 0);
}

TEST(Render, SubImageWritesNothingOutside) {
  // A 30 x 30 target at (10, 20) inside a 60 x 60 buffer filled with a sentinel.
  Pixels big = testing::NewPixels(60, 60);
  std::fill(big.pix.begin(), big.pix.end(), 7);
  Doc d = testing::MustParse(R"~(<svg viewBox="0 0 10 10"><rect x="-100" y="-100" width="300" height="300" fill="red"/></svg>)~");
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 60; x++) big.pix[(size_t(y) * 60 + size_t(x)) * 4 + 3] = 0;
  Target t{big.pix.data() + (20 * 60 + 10) * 4, 60 * 4, 10, 20, 40, 50};
  d.Draw(t, {}, false);
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 60; x++) {
      bool inside = x >= 10 && x < 40 && y >= 20 && y < 50;
      Px got = big.At(x, y);
      if (inside) EXPECT_EQ(got, (Px{255, 0, 0, 255})) << x << "," << y;
      else EXPECT_EQ(got, (Px{7, 7, 7, 0})) << x << "," << y;
    }
}

const char* kIcon = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2v20"/><path d="M17 5H9.5a3.5 3.5 0 0 0 0 7h5a3.5 3.5 0 0 1 0 7H6"/><circle cx="12" cy="12" r="10" stroke-dasharray="4 2"/></svg>)~";

TEST(Render, Goldens) {
  Doc icon = testing::MustParse(kIcon);
  EXPECT_TRUE(icon.UsesCurrentColor());
  Pixels rot = testing::NewPixels(48, 48);
  icon.DrawRotated(rot.Whole(), {0, 0, 0, 255}, 32, 32, 45);
  raster::testing::ExpectMatchesGolden(Golden("icon_rotated_45.png"), Straight(rot), "icon at 45");
  // FitCover: slice fills the whole target and crops the long side.
  Doc pic = testing::MustParse(R"~(<svg viewBox="0 0 40 20" preserveAspectRatio="xMidYMid slice"><linearGradient id="g"><stop offset="0" stop-color="#e33"/><stop offset="1" stop-color="#33e"/></linearGradient><rect width="40" height="20" fill="url(#g)"/><circle cx="20" cy="10" r="8" fill="#fff" fill-opacity="0.7" stroke="#222" stroke-width="1.5"/></svg>)~");
  Pixels cover = testing::NewPixels(32, 32);
  pic.Draw(cover.Whole(), {}, false);
  EXPECT_EQ(cover.At(0, 0)[3], 255);
  EXPECT_EQ(cover.At(31, 31)[3], 255);
  raster::testing::ExpectMatchesGolden(Golden("picture_cover.png"), Straight(cover), "cover");
  Pixels strokes = Render(R"~(<svg width="64" height="32"><path d="M4 28 L16 4 L28 28" fill="none" stroke="#06c" stroke-width="4" stroke-linejoin="miter"/><path d="M36 28 L48 4 L60 28" fill="none" stroke="#c60" stroke-width="4" stroke-linejoin="round" stroke-linecap="round" stroke-dasharray="6 3" stroke-dashoffset="3"/></svg>)~", 64, 32);
  raster::testing::ExpectMatchesGolden(Golden("strokes.png"), Straight(strokes), "strokes");
}

TEST(Render, TwoThreadsSameBytes) {
  Doc icon = testing::MustParse(kIcon);
  auto draw = [&](std::vector<uint8_t>* out) {
    for (int i = 0; i < 20; i++) {
      Pixels p = testing::NewPixels(64, 64);
      icon.DrawRotated(p.Whole(), {10, 20, 30, 255}, 48, 48, 30);
      if (i == 0) *out = p.pix;
      else if (p.pix != *out) out->clear();
    }
  };
  std::vector<uint8_t> a, b;
  std::thread t1(draw, &a), t2(draw, &b);
  t1.join();
  t2.join();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST(Doc, Sizes) {
  struct Case {
    const char* attrs;
    double w, h;
  };
  const Case cases[] = {{"", 300, 150},
                        {R"~(viewBox="0 0 24 12")~", 24, 12},
                        {R"~(viewBox="0 0 24 12" width="48")~", 48, 24},
                        {R"~(width="50%")~", 300, 150},
                        {R"~(width="-5" height="1in")~", 0, 96}};
  for (const auto& c : cases) {
    auto d = Parse(std::string("<svg ") + c.attrs + "/>");
    ASSERT_TRUE(d.has_value()) << c.attrs;
    EXPECT_EQ(d->Size(), std::make_pair(c.w, c.h)) << c.attrs;
  }
  auto hidden = Parse(R"~(<svg width="10" height="10" style="display:none"><rect width="10" height="10"/></svg>)~");
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->Data()->root, nullptr);
  EXPECT_EQ(hidden->Size(), std::make_pair(10.0, 10.0));
}

}  // namespace
}  // namespace navo::svg
