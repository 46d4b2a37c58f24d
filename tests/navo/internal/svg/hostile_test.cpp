// Untrusted documents: each ends in a clear "svg: ..." error or a bounded drawing. The big inputs
// are generated here rather than committed.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "draw.h"

namespace navo::svg {
namespace {

using testing::Pixels;
using testing::Px;

struct TreeStats {
  int64_t nodes = 0, shapes = 0, points = 0;
  int depth = 0;
  std::set<const Path*> paths;
};

void Stats(const Node& n, int depth, TreeStats* s) {
  s->nodes++;
  s->depth = std::max(s->depth, depth);
  if (n.shape) {
    s->shapes++;
    s->points += int64_t(n.shape->path->pts.size());
    s->paths.insert(n.shape->path.get());
  }
  for (const auto& k : n.kids) Stats(*k, depth + 1, s);
  if (n.mask)
    for (const auto& k : n.mask->kids) Stats(*k, depth + 1, s);
}

TreeStats StatsOf(const Doc& d) {
  TreeStats s;
  if (d.Data() && d.Data()->root) Stats(*d.Data()->root, 0, &s);
  return s;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Draws into a 64 x 64 target, plainly and turned.
Pixels DrawBoth(const Doc& d) {
  Pixels p = testing::NewPixels(64, 64);
  d.Draw(p.Whole(), {0, 0, 0, 255}, false);
  d.DrawRotated(p.Whole(), {0, 0, 0, 255}, 64, 64, 33);
  return p;
}

TEST(Hostile, DeepNesting) {
  std::string doc = "<svg width=\"64\" height=\"64\">" + Repeat("<g>", 100000) +
                    "<rect width=\"64\" height=\"64\"/>" + Repeat("</g>", 100000) +
                    "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>";
  Doc d = testing::MustParse(doc);
  TreeStats s = StatsOf(d);
  EXPECT_LE(s.depth, kMaxDepth);
  EXPECT_EQ(s.shapes, 1);  // the deep rect is dropped with its subtree, its sibling stays
  EXPECT_EQ(DrawBoth(d).At(2, 2)[0], 255);
}

TEST(Hostile, ElementCount) {
  std::string rects = Repeat("<rect/>", kMaxElements - 1);
  EXPECT_TRUE(Parse("<svg>" + rects + "</svg>").has_value());
  auto over = Parse("<svg>" + rects + "<rect/></svg>");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "svg: too many elements");
}

TEST(Hostile, HugeSizesAndCoordinates) {
  const char* docs[] = {
      R"~(<svg width="1e9" height="1e9"><rect width="1e9" height="1e9" stroke="red" stroke-width="1e9"/></svg>)~",
      R"~(<svg viewBox="0 0 1e-300 1e-300"><circle r="1e308" stroke="red" stroke-dasharray="1e-300"/></svg>)~",
      R"~(<svg><path d="M1e308 1e308 L-1e308 -1e308 C1e308 0 -1e308 0 1e308 1e308 A1e308 1e308 0 1 1 -1e308 5z" stroke="#000" stroke-width="1e308" stroke-linejoin="round" stroke-linecap="round"/></svg>)~",
      R"~(<svg><g transform="scale(1e308) rotate(1e308)"><rect width="10" height="10" stroke="red"/></g></svg>)~",
      R"~(<svg><rect width="10" height="10" transform="matrix(1e-308 0 0 1e-308 0 0)" stroke="red" stroke-dasharray="1e-300 1e-300"/></svg>)~",
      R"~(<svg><linearGradient id="g" gradientTransform="scale(1e308)" x2="1e308"><stop/></linearGradient><rect width="64" height="64" fill="url(#g)"/></svg>)~",
      R"~(<svg><radialGradient id="g" r="1e308" fx="-1e308" fr="1e308"><stop/></radialGradient><rect width="64" height="64" fill="url(#g)" mask="url(#m)"/><mask id="m" x="-1e308" width="1e308"><rect width="1e308" height="1e308" fill="white"/></mask></svg>)~",
      R"~(<svg><polyline points="0 0 1e308 1e308 -1e308 1e308 5 5" stroke="red" stroke-width="3" stroke-miterlimit="1e308"/></svg>)~",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    Doc d = testing::MustParse(doc);
    DrawBoth(d);
  }
  EXPECT_EQ(testing::MustParse(R"(<svg width="1e9" height="1e9"/>)").Size(), std::make_pair(1e9, 1e9));
}

TEST(Hostile, UseCyclesAndChains) {
  Doc cyc = testing::MustParse(R"~(<svg><g id="a"><use href="#b"/><rect width="1" height="1"/></g><g id="b"><use href="#a"/></g><use id="s" href="#s"/></svg>)~");
  DrawBoth(cyc);
  // 60,000 distinct targets, each using the next: nesting is capped, deeper uses draw nothing.
  std::string doc = "<svg><defs>";
  for (int i = 0; i < 60000; i++)
    doc += "<g id=\"u" + std::to_string(i) + "\"><rect width=\"1\" height=\"1\"/><use href=\"#u" +
           std::to_string(i + 1) + "\"/></g>";
  doc += "</defs><use href=\"#u0\"/></svg>";
  Doc d = testing::MustParse(doc);
  TreeStats s = StatsOf(d);
  EXPECT_LE(s.shapes, kMaxRefNesting + 1);
  EXPECT_LE(s.depth, 3 * (kMaxRefNesting + 1));
  DrawBoth(d);
}

TEST(Hostile, ClipAndMaskChains) {
  std::string clips = "<svg width=\"64\" height=\"64\">";
  for (int i = 0; i < 10000; i++)
    clips += "<clipPath id=\"c" + std::to_string(i) + "\" clip-path=\"url(#c" + std::to_string(i + 1) +
             ")\"><rect width=\"64\" height=\"64\"/></clipPath>";
  clips += "<rect width=\"64\" height=\"64\" fill=\"red\" clip-path=\"url(#c0)\"/></svg>";
  Doc c = testing::MustParse(clips);
  int chain = 0;
  for (const ClipDef* p = c.Data()->root->kids[0]->clip.get(); p; p = p->clip.get()) chain++;
  EXPECT_EQ(chain, kMaxRefNesting);
  DrawBoth(c);

  std::string masks = "<svg width=\"64\" height=\"64\">";
  for (int i = 0; i < 10000; i++)
    masks += "<mask id=\"m" + std::to_string(i) + "\"><rect width=\"64\" height=\"64\" fill=\"white\" mask=\"url(#m" +
             std::to_string(i + 1) + ")\"/><rect width=\"64\" height=\"64\" fill=\"white\" mask=\"url(#m" +
             std::to_string(i + 1) + ")\"/></mask>";
  masks += "<rect width=\"64\" height=\"64\" fill=\"red\" mask=\"url(#m0)\"/></svg>";
  Doc m = testing::MustParse(masks);
  int depth = 0;
  for (const MaskDef* p = m.Data()->root->kids[0]->mask.get(); p && !p->kids.empty();
       p = p->kids[0]->mask.get())
    depth++;
  EXPECT_LE(depth, kMaxRefNesting);
  // Two masked shapes per level share each mask: drawing would double per level without the
  // per-draw budget and the cap on live layers.
  DrawBoth(m);
}

TEST(Hostile, FanOutOntoOneBigPath) {
  std::string d = "M0 0";
  while (d.size() < (1 << 20)) d += " L1 2 3 4 5 6";
  std::string doc = "<svg width=\"64\" height=\"64\"><defs><path id=\"p0\" d=\"" + d + "\"/>";
  for (int i = 1; i <= 17; i++) {
    std::string prev = (i == 1 ? "p0" : "g" + std::to_string(i - 1));
    doc += "<g id=\"g" + std::to_string(i) + "\"><use href=\"#" + prev + "\"/><use href=\"#" + prev + "\"/></g>";
  }
  doc += "</defs><use href=\"#g17\"/></svg>";
  Doc doc_ = testing::MustParse(doc);
  TreeStats s = StatsOf(doc_);
  EXPECT_EQ(s.paths.size(), 1u);          // parsed once, shared by every copy
  EXPECT_LE(s.points, kPointBudget);      // expanded points are charged to the document
  EXPECT_GT(s.shapes, 0);
  DrawBoth(doc_);
}

TEST(Hostile, UniversalRulesOverManyElements) {
  std::string doc = "<svg><style>" + Repeat("* { fill: red; stroke: blue }\n", 4096) + "</style>" +
                    Repeat("<rect/>", kMaxElements - 2) + "</svg>";
  auto r = Parse(doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "svg: too many style declarations");
  // Rules that never match still cost their tests.
  std::string miss = "<svg><style>" + Repeat(".a.b { fill: red }\n", 4096) + "</style>" +
                     Repeat("<rect class=\"a\"/>", 100000) + "</svg>";
  EXPECT_FALSE(Parse(miss).has_value());
  // A huge class list is looked up once per distinct word.
  std::string cls = "<svg><style>" + Repeat(".a { fill: red }\n", 16) + "</style><rect class=\"" +
                    Repeat("a ", 300000) + "\"/></svg>";
  EXPECT_TRUE(Parse(cls).has_value());
  // A sheet of many comments is read in one pass.
  EXPECT_TRUE(Parse("<svg><style>" + Repeat("/**/", 300000) + "rect{fill:red}</style></svg>").has_value());
}

TEST(Hostile, EntitiesAndExternalReferences) {
  std::string laughs = R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY lol "lol">)~";
  for (int i = 1; i < 10; i++)
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + Repeat("&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";", 10) + "\">";
  laughs += R"~(]><svg id="&lol9;"><style>&lol9;</style></svg>)~";
  auto l = Parse(laughs);
  ASSERT_TRUE(l.has_value());
  auto dom = ParseDOM(laughs);
  ASSERT_TRUE(dom.has_value());
  EXPECT_EQ(dom->root->Attr("id"), "&lol9;");
  const char* docs[] = {
      R"~(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"><svg/>)~",
      R"~(<!DOCTYPE svg SYSTEM "file:///etc/passwd"><svg/>)~",
      R"~(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg id="&x;"/>)~",
  };
  for (const char* doc : docs) EXPECT_TRUE(Parse(doc).has_value()) << doc;
  Pixels p = DrawBoth(testing::MustParse(
      R"~(<svg width="64" height="64" fill="none"><use href="file:///etc/passwd#a"/><use href="http://example.com/x.svg#a"/><rect width="64" height="64" fill="url(other.svg#a)" clip-path="url(other.svg#c)"/><image href="http://example.com/a.png" width="64" height="64"/><rect id="a" width="1" height="1" fill="url(http://example.com/#g)"/></svg>)~"));
  EXPECT_EQ(p.At(30, 30), (Px{0, 0, 0, 0}));  // nothing drawn: fills are references elsewhere
}

TEST(Hostile, BadBytesAndUnterminated) {
  struct Case {
    std::string doc;
    std::string prefix;
  };
  const Case cases[] = {
      {"<svg id=\"\xff\xfe\"/>", "svg: xml: invalid UTF-8"},
      {"<svg>\xc3</svg>", "svg: xml: invalid UTF-8"},
      {std::string("<svg id=\"a\0b\"/>", 16), "svg: xml: illegal character code U+0000"},
      {std::string("<svg>\0</svg>", 12), "svg: xml: illegal character code U+0000"},
      {"<svg><rect", "svg: xml: unexpected end of input"},
      {"<svg><rect width=\"5", "svg: xml: unterminated attribute value"},
      {"<svg><!-- never closed", "svg: xml: unterminated comment"},
      {"<svg><![CDATA[ x", "svg: xml: unterminated CDATA section"},
      {"<svg><g><g>", "svg: xml: unexpected end of input"},
      {"<!DOCTYPE svg [ <!ENTITY a 'b'> <svg/>", "svg: xml: unterminated declaration"},
      {"<svg></", "svg: xml: unexpected end of input in end tag"},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.doc);
    ASSERT_FALSE(r.has_value()) << c.doc;
    EXPECT_EQ(r.error().Message().rfind(c.prefix, 0), 0u) << r.error().Message();
    ASSERT_NE(r.error().Cause(), nullptr);
  }
}

TEST(Hostile, DrawingWorkIsBounded) {
  // Thousands of full-size shapes: the per-draw budget ends the drawing long before the last
  // (blue) rectangle; every earlier one is red.
  std::string doc = "<svg width=\"1024\" height=\"1024\">" +
                    Repeat("<rect width=\"1024\" height=\"1024\" fill=\"red\" stroke=\"red\" stroke-width=\"3\" opacity=\"0.99\"/>", 3000) +
                    "<rect width=\"1024\" height=\"1024\" fill=\"blue\"/></svg>";
  Doc d = testing::MustParse(doc);
  Pixels p = testing::NewPixels(1024, 1024);
  d.Draw(p.Whole(), {}, false);
  EXPECT_EQ(p.At(500, 500)[2], 0);
  EXPECT_GT(p.At(500, 500)[0], 200);
  // A small document of the same kind draws completely.
  Pixels q = testing::NewPixels(64, 64);
  testing::MustParse("<svg width=\"64\" height=\"64\">" + Repeat("<rect width=\"64\" height=\"64\" fill=\"red\"/>", 100) +
                     "<rect width=\"64\" height=\"64\" fill=\"blue\"/></svg>")
      .Draw(q.Whole(), {}, false);
  EXPECT_EQ(q.At(30, 30), (Px{0, 0, 255, 255}));
}

TEST(Hostile, LiveLayersAreCapped) {
  // Every level needs its own layer (opacity over two shapes); past the cap the deeper levels are
  // not drawn, the outer ones are.
  std::string doc = "<svg width=\"64\" height=\"64\">";
  for (int i = 0; i < 100; i++)
    doc += "<g opacity=\"0.999\"><rect width=\"64\" height=\"64\" fill=\"" + std::string(i == 0 ? "red" : "none") +
           "\"/><rect x=\"" + std::to_string(i == 99 ? 0 : 100) + "\" width=\"64\" height=\"64\" fill=\"blue\"/>";
  doc += Repeat("</g>", 100) + "</svg>";
  Pixels p = DrawBoth(testing::MustParse(doc));
  EXPECT_GT(p.At(30, 30)[0], 200);
  EXPECT_EQ(p.At(30, 30)[2], 0);
  // Nested viewports are capped like uses.
  std::string vp = "<svg width=\"64\" height=\"64\">" + Repeat("<svg>", 200) +
                   "<rect width=\"64\" height=\"64\"/>" + Repeat("</svg>", 200) + "</svg>";
  Doc v = testing::MustParse(vp);
  EXPECT_EQ(StatsOf(v).shapes, 0);
  DrawBoth(v);
}

}  // namespace
}  // namespace navo::svg
