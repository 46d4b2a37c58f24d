#include <gtest/gtest.h>

#include <functional>

#include "navo/internal/svg/internal.h"

namespace navo::svg {
namespace {

const Elem* Find(const Elem* e, std::string_view id) {
  if (e->Attr("id") == id) return e;
  for (const auto& k : e->kids)
    if (auto f = Find(k.get(), id)) return f;
  return nullptr;
}

// The value of the last declaration of a property that applies to the element.
std::string Winner(const std::string& doc, std::string_view id, std::string_view prop) {
  auto dom = ParseDOM(doc);
  EXPECT_TRUE(dom.has_value()) << (dom ? "" : dom.error().Message());
  if (!dom) return "";
  const Elem* e = Find(dom->root.get(), id);
  EXPECT_NE(e, nullptr);
  std::string v;
  e->ForEachDecl([&](const Decl& d) {
    if (d.name == prop) v = d.value;
  });
  return v;
}

TEST(Reader, Documents) {
  EXPECT_TRUE(ParseDOM("<svg/>").has_value());
  EXPECT_EQ(ParseDOM("<html/>").error().Message(), "svg: no svg element");
  EXPECT_EQ(ParseDOM("").error().Message(), "svg: no svg element");
  EXPECT_TRUE(ParseDOM(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"/>)").has_value());
  EXPECT_TRUE(ParseDOM("<svg></svg><<<not read &bogus; \x01").has_value());
  auto unterminated = ParseDOM("<svg><rect");
  ASSERT_FALSE(unterminated.has_value());
  EXPECT_EQ(unterminated.error().Message().rfind("svg: ", 0), 0u);
  EXPECT_FALSE(ParseDOM("<svg><!-- open").has_value());
  EXPECT_FALSE(ParseDOM("<svg><g>").has_value());
}

TEST(Reader, Attributes) {
  for (const char* doc : {R"(<svg xmlns:xlink="x"><use id="u" href="#a" xlink:href="#b"/></svg>)",
                          R"(<svg xmlns:xlink="x"><use id="u" xlink:href="#b" href="#a"/></svg>)"}) {
    auto dom = ParseDOM(doc);
    ASSERT_TRUE(dom.has_value());
    EXPECT_EQ(Find(dom->root.get(), "u")->Attr("href"), "#a") << doc;
  }
  auto dom = ParseDOM(R"(<svg><rect id="r" fill=red data="a&amp;b&#65;&#x42;&nope;"/></svg>)");
  ASSERT_TRUE(dom.has_value());
  const Elem* r = Find(dom->root.get(), "r");
  EXPECT_EQ(r->Attr("fill"), "red");
  EXPECT_EQ(r->Attr("data"), "a&bAB&nope;");
}

TEST(Reader, Encodings) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg id=\"\xE9\"/>";
  auto dom = ParseDOM(doc);
  ASSERT_TRUE(dom.has_value());
  EXPECT_EQ(dom->root->Attr("id"), "\xC3\xA9");
  // Any other label reads the bytes as UTF-8.
  auto u = ParseDOM("<?xml version=\"1.0\" encoding=\"utf-16\"?><svg id=\"\xC3\xA9\"/>");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->root->Attr("id"), "\xC3\xA9");
}

TEST(Cascade, Precedence) {
  const std::string sheet =
      "<style>rect { fill: green } .c { fill: blue } #r { fill: yellow } "
      ".d { fill: red !important }</style>";
  EXPECT_EQ(Winner("<svg>" + sheet + R"(<rect id="x" class="c" fill="black"/></svg>)", "x", "fill"), "blue");
  EXPECT_EQ(Winner("<svg>" + sheet + R"(<rect id="r" class="c" fill="black"/></svg>)", "r", "fill"), "yellow");
  EXPECT_EQ(Winner("<svg>" + sheet + R"(<rect id="r" class="c" style="fill: pink"/></svg>)", "r", "fill"), "pink");
  EXPECT_EQ(Winner("<svg>" + sheet + R"(<circle id="k" fill="black"/></svg>)", "k", "fill"), "black");
  // !important gives no priority: the id rule still wins.
  EXPECT_EQ(Winner("<svg>" + sheet + R"(<rect id="r" class="d"/></svg>)", "r", "fill"), "yellow");
  // Equal specificity: the later rule wins, also across style elements.
  EXPECT_EQ(Winner(R"(<svg><style>.a{fill:red}</style><style>.b{fill:blue}</style><rect id="e" class="b a"/></svg>)", "e", "fill"), "blue");
  // A group of a tag and an unsupported selector applies to the tag only.
  EXPECT_EQ(Winner(R"(<svg><style>rect, g > rect { fill: red } a:hover { fill: blue }</style><rect id="e"/></svg>)", "e", "fill"), "red");
  // Media blocks have no effect; an import is skipped and the rules after it apply.
  EXPECT_EQ(Winner(R"(<svg><style>@import url(x.css); @media screen { rect { fill: red } } rect { stroke: blue }</style><rect id="e"/></svg>)", "e", "fill"), "");
  EXPECT_EQ(Winner(R"(<svg><style>@import url(x.css); rect { stroke: blue }</style><rect id="e"/></svg>)", "e", "stroke"), "blue");
  // A style element of another type is ignored.
  EXPECT_EQ(Winner(R"(<svg><style type="text/foo">rect{fill:red}</style><rect id="e"/></svg>)", "e", "fill"), "");
  // Upper-case names: lowered in a style attribute, exact as presentation attributes.
  EXPECT_EQ(Winner(R"(<svg><rect id="e" style="FILL: red"/></svg>)", "e", "fill"), "red");
  EXPECT_EQ(Winner(R"(<svg><rect id="e" FILL="red"/></svg>)", "e", "fill"), "");
  // An empty value is dropped so the earlier declaration stays.
  EXPECT_EQ(Winner(R"(<svg><rect id="e" fill="red" style="fill: "/></svg>)", "e", "fill"), "red");
  // Comments and CDATA in the sheet.
  EXPECT_EQ(Winner(R"(<svg><style><![CDATA[ /* x */ rect { fill: /* y */ red } ]]></style><rect id="e"/></svg>)", "e", "fill"), "red");
  // A class listed twice meets its rule once.
  auto dom = ParseDOM(R"(<svg><style>.a{fill:red}</style><rect id="e" class="a a"/></svg>)");
  ASSERT_TRUE(dom.has_value());
  EXPECT_EQ(Find(dom->root.get(), "e")->rules.size(), 1u);
}

TEST(Cascade, Selectors) {
  struct Case {
    const char* text;
    bool ok;
    int spec;
  };
  const Case cases[] = {{"rect", true, 1},          {"*", true, 0},         {"rect.a.b#c", true, 10201},
                        {".a", true, 100},          {"g rect", false, 0},   {"a:hover", false, 0},
                        {"[x]", false, 0},          {"", false, 0},         {"#", false, 0}};
  for (const auto& c : cases) {
    auto [s, ok] = ParseSelector(c.text);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(s.spec, c.spec) << c.text;
    }
  }
  EXPECT_EQ(StripComments("a/*x*/b/*c"), "a b");
}

}  // namespace
}  // namespace navo::svg
