#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "navo/internal/svg/internal.h"

namespace navo::svg {
namespace {

uint32_t Hex(const RGBA& c) {
  auto b = [](double v) { return uint32_t(std::lround(v * 255)); };
  return (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}

// The CSS Color Module Level 4 named colours with their sRGB values.
const std::pair<const char*, uint32_t> kCSS4[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E}, {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C}, {"cyan", 0x00FFFF}, {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B}, {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"grey", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
    {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080},
    {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500},
    {"orangered", 0xFF4500}, {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
    {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

TEST(Color, NamedCSS4) {
  ASSERT_EQ(std::size(kCSS4), 148u);
  EXPECT_EQ(NamedColorCount(), 148u);
  for (const auto& [name, rgb] : kCSS4) {
    SCOPED_TRACE(name);
    auto [c, ok] = ParseColor(name);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Hex(c), rgb);
    EXPECT_EQ(c.a, 1);
  }
  // Where the X11 table differs from CSS, the CSS value is read.
  const std::pair<const char*, uint32_t> x11[] = {
      {"gray", 0xBEBEBE}, {"green", 0x00FF00}, {"maroon", 0xB03060}, {"purple", 0xA020F0}};
  for (const auto& [name, x] : x11) EXPECT_NE(Hex(ParseColor(name).first), x) << name;
  EXPECT_TRUE(ParseColor("RED").second);  // names ignore case
  EXPECT_FALSE(ParseColor("transparentish").second);
  EXPECT_FALSE(ParseColor("ButtonFace").second);  // no system colours
  EXPECT_EQ(ParseColor("transparent").first, (RGBA{0, 0, 0, 0}));
}

TEST(Color, Syntaxes) {
  struct Case {
    const char* text;
    bool ok;
    RGBA want;
  };
  const double e17 = 17 / 255.0;
  const Case cases[] = {
      {"#f00", true, {1, 0, 0, 1}},
      {"#ff0000", true, {1, 0, 0, 1}},
      {"#f008", true, {1, 0, 0, 8 * e17}},
      {"#ff000080", true, {1, 0, 0, 128 / 255.0}},
      {"#ff000", false, {}},
      {"#ff00000000", false, {}},
      {"#ggg", false, {}},
      {"rgb(100%, 0%, 0%)", true, {1, 0, 0, 1}},
      {"rgb(255 0 0 / 50%)", true, {1, 0, 0, 0.5}},
      {"rgba(255, 0, 0)", true, {1, 0, 0, 1}},
      {"rgb(300, -5, 0)", true, {1, 0, 0, 1}},
      {"rgb(255 / 0 0)", false, {}},
      {"rgb(255,,0,,0)", true, {1, 0, 0, 1}},
      {"hsl(120, 100%, 50%)", true, {0, 1, 0, 1}},
      {"hsl(120, 100, 50)", false, {}},
      {"hsl(0.5turn 100% 50%)", true, {0, 1, 1, 1}},
      {"foo(1,2,3)", false, {}},
      {"#ff0000 icc-color(acmecmyk, 0.11, 0.48, 0.83, 0.00)", true, {1, 0, 0, 1}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [got, ok] = ParseColor(c.text);
    EXPECT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_NEAR(got.r, c.want.r, 1e-9);
    EXPECT_NEAR(got.g, c.want.g, 1e-9);
    EXPECT_NEAR(got.b, c.want.b, 1e-9);
    EXPECT_NEAR(got.a, c.want.a, 1e-9);
  }
  auto [m120, ok1] = ParseColor("hsl(-120, 100%, 50%)");
  auto [p240, ok2] = ParseColor("hsl(240, 100%, 50%)");
  ASSERT_TRUE(ok1 && ok2);
  EXPECT_NEAR(m120.b, p240.b, 1e-12);
  EXPECT_NEAR(m120.r, p240.r, 1e-12);
}

TEST(Paint, Specs) {
  auto [a, aok] = ParsePaint("url(#g) red");
  ASSERT_TRUE(aok);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.id, "g");
  EXPECT_EQ(a.fallback, 1);
  EXPECT_FALSE(ParsePaint("url(#g) url(#h)").second);
  EXPECT_FALSE(ParsePaint("url(#g) bogus").second);
  EXPECT_FALSE(ParsePaint("url(other.svg#a)").second);
  EXPECT_FALSE(ParsePaint("url(http://example.com/x.svg#a)").second);
  EXPECT_FALSE(ParsePaint("NONE").second);
  EXPECT_EQ(ParsePaint("CurrentColor").first.kind, 2);
  EXPECT_EQ(ParsePaint("none").first.kind, 0);
  EXPECT_EQ(URLID("url( '#x' )"), "x");
  EXPECT_EQ(URLID("url(file:///etc/passwd#x)"), "");
}

TEST(Values, LengthsOpacityDashes) {
  struct L {
    const char* text;
    bool ok;
    double v;
  };
  const L lengths[] = {{"1in", true, 96}, {"2.54cm", true, 96}, {"1pc", true, 16},
                       {"2em", true, 32}, {"1 in", false, 0},  {"3PX", true, 3},
                       {"10%", true, 5},  {"1q", true, 96 / 101.6}, {"5xx", false, 0}};
  for (const auto& l : lengths) {
    SCOPED_TRACE(l.text);
    auto [v, ok] = ParseLength(l.text, 50);
    EXPECT_EQ(ok, l.ok);
    if (ok) {
      EXPECT_NEAR(v, l.v, 1e-9);
    }
  }
  EXPECT_EQ(ParseOpacity("150%", 0.3), 1);
  EXPECT_EQ(ParseOpacity("x", 0.3), 0.3);
  EXPECT_EQ(ParseDashes("5", 1), (std::vector<double>{5, 5}));
  EXPECT_EQ(ParseDashes("1 2 3", 1), (std::vector<double>{1, 2, 3, 1, 2, 3}));
  EXPECT_TRUE(ParseDashes("0 0", 1).empty());
  EXPECT_TRUE(ParseDashes("5 -1", 1).empty());
  EXPECT_TRUE(ParseDashes("none", 1).empty());
}

TEST(Values, AspectAndViewBox) {
  Aspect a = ParseAspect("xMaxYMin slice");
  EXPECT_EQ(a.ax, 1);
  EXPECT_EQ(a.ay, 0);
  EXPECT_TRUE(a.slice);
  Aspect b = ParseAspect("xmaxymin slice");
  EXPECT_EQ(b.ax, 0.5);
  EXPECT_FALSE(b.slice);
  EXPECT_TRUE(ParseAspect("defer none").none);
  EXPECT_FALSE(ParseViewBox("0 0 0 10").second);
  Box vb{0, 0, 100, 50};
  Matrix meet = ViewBoxTransform(Aspect{}, vb, 200, 200);
  EXPECT_EQ(meet, (Matrix{2, 0, 0, 2, 0, 50}));
  Aspect sl;
  sl.slice = true;
  EXPECT_EQ(ViewBoxTransform(sl, vb, 200, 200), (Matrix{4, 0, 0, 4, -100, 0}));
  Aspect none;
  none.none = true;
  EXPECT_EQ(ViewBoxTransform(none, vb, 200, 200), (Matrix{2, 0, 0, 4, 0, 0}));
  EXPECT_EQ(ViewBoxTransform(Aspect{}, Box{0, 0, 0, 10}, 200, 200), kIdentity);
}

Style StyleFor(const char* svgDoc, const char* id) {
  auto dom = ParseDOM(svgDoc);
  EXPECT_TRUE(dom.has_value());
  std::vector<const Elem*> chain;
  std::function<const Elem*(const Elem*)> find = [&](const Elem* e) -> const Elem* {
    if (e->Attr("id") == id) return e;
    for (const auto& k : e->kids)
      if (auto f = find(k.get())) return f;
    return nullptr;
  };
  const Elem* e = find(dom->root.get());
  EXPECT_NE(e, nullptr);
  for (const Elem* p = e; p; p = p->parent) chain.insert(chain.begin(), p);
  Style s;
  for (const Elem* p : chain) s = ComputeStyle(*p, s, 300, 400);
  return s;
}

TEST(Style, Computation) {
  Style s = StyleFor(R"(<svg><g fill="red" opacity="0.5"><rect id="r" style="fill: blue; fill: inherit; opacity: inherit"/></g></svg>)", "r");
  EXPECT_EQ(s.fill.color, (RGBA{1, 0, 0, 1}));
  EXPECT_EQ(s.opacity, 0.5);
  Style w = StyleFor(R"(<svg><rect id="r" stroke-width="10%"/></svg>)", "r");
  EXPECT_NEAR(w.strokeWidth, 35.3553, 1e-3);
  Style neg = StyleFor(R"(<svg><rect id="r" style="stroke-width: 3; stroke-width: -1"/></svg>)", "r");
  EXPECT_EQ(neg.strokeWidth, 3);
  Style d = StyleFor(R"(<svg><g stroke-dasharray="5"><rect id="r" stroke-dasharray="5 x"/></g></svg>)", "r");
  EXPECT_EQ(d.dashes, nullptr);
  Style m = StyleFor(R"(<svg><rect id="r" stroke-miterlimit="0.5" stroke-linejoin="arcs"/></svg>)", "r");
  EXPECT_EQ(m.miterLimit, 4);
  EXPECT_EQ(m.join, 0);
  EXPECT_TRUE(StyleFor(R"(<svg><rect id="r" paint-order="markers stroke"/></svg>)", "r").strokeFirst);
  EXPECT_FALSE(StyleFor(R"(<svg><rect id="r" paint-order="normal"/></svg>)", "r").strokeFirst);
}

}  // namespace
}  // namespace navo::svg
