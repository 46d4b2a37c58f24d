// The scope finder on real source snippets, sticky lines and rows, labels, breadcrumbs and jumps.
#include "oskel/editor/scopes.h"

#include <gtest/gtest.h>

#include "oskel/highlight/highlight.h"
#include "support/wait.h"

namespace oskel::editor {
namespace scopes_test {

using Chain = ScopeChain;

// Tests that use this hold only the snapshot, never the buffer, so they can't edit the text. Tests
// that need a second version keep the buffer from NewTextBuffer themselves.
navo::ui::TextSnapshot snapOf(std::string_view text) { return navo::ui::NewTextBuffer(text)->Snapshot(); }

const char* kGo =
    "package main\n"                // 0
    "\n"                            // 1
    "import \"fmt\"\n"              // 2
    "\n"                            // 3
    "type server struct {\n"        // 4
    "\tname string\n"               // 5
    "}\n"                           // 6
    "\n"                            // 7
    "func (s *server) run(\n"       // 8
    "\tctx context.Context,\n"      // 9
    "\tport int,\n"                 // 10
    ") error {\n"                   // 11
    "\tfor i := 0; i < 3; i++ {\n"  // 12
    "\t\tif i == 1 {\n"             // 13
    "\t\t\tfmt.Println(\"one\")\n"  // 14
    "\t\t} else {\n"                // 15
    "\t\t\tfmt.Println(i)\n"        // 16
    "\t\t}\n"                       // 17
    "\n"                            // 18
    "\t}\n"                         // 19
    "\treturn nil\n"                // 20
    "}\n";                          // 21

const char* kPython =
    "class Shape:\n"                // 0
    "    def __init__(self, w):\n"  // 1
    "        self.w = w\n"          // 2
    "\n"                            // 3
    "    def area(self):\n"         // 4
    "        if self.w > 0:\n"      // 5
    "            return self.w\n"   // 6
    "        return 0\n"            // 7
    "\n"                            // 8
    "def main():\n"                 // 9
    "    s = Shape(\n"              // 10
    "        3,\n"                  // 11
    "    )\n"                       // 12
    "    print(s.area())\n";        // 13

const char* kC =
    "#include <stdio.h>\n"      // 0
    "\n"                        // 1
    "static int sum(int a,\n"   // 2
    "               int b)\n"   // 3
    "{\n"                       // 4
    "    int s = a + b;\n"      // 5
    "    return s;\n"           // 6
    "}\n"                       // 7
    "\n"                        // 8
    "int main(void) {\n"        // 9
    "\tif (sum(1, 2) > 2) {\n"  // 10
    "\t\tputs(\"big\");\n"      // 11
    "\t}\n"                     // 12
    "\treturn 0;\n"             // 13
    "}\n";                      // 14

TEST(Scopes, RealSnippets) {
  struct Case {
    const char* name;
    const char* text;
    int64_t line;
    Chain want;
  } cases[] = {
      {"go field", kGo, 5, {4}},
      {"go first line", kGo, 0, {}},
      {"go unindented", kGo, 6, {}},
      {"go parameter", kGo, 9, {8}},
      // After a multi-line head ending ") error {": the line that opened the head.
      {"go body after head", kGo, 12, {8}},
      {"go nested", kGo, 14, {8, 12, 13}},
      // After "} else {": the else line, not the line that opened the first branch.
      {"go else branch", kGo, 16, {8, 12, 15}},
      // A blank line takes the indentation of the next line with text.
      {"go blank", kGo, 18, {8}},
      {"go return", kGo, 20, {8}},
      {"go past the end", kGo, 99, {}},
      {"py method body", kPython, 2, {0, 1}},
      {"py blank between methods", kPython, 3, {0}},
      {"py nested", kPython, 6, {0, 4, 5}},
      {"py after nested", kPython, 7, {0, 4}},
      {"py call argument", kPython, 11, {9, 10}},
      {"py closing paren", kPython, 12, {9}},
      {"py after call", kPython, 13, {9}},
      {"c aligned parameter", kC, 3, {2}},
      {"c allman body", kC, 5, {4}},
      {"c tab nested", kC, 11, {9, 10}},
      {"c after block", kC, 13, {9}},
  };
  for (const auto& c : cases) {
    auto s = snapOf(c.text);
    EXPECT_EQ(Scopes(s, c.line), c.want) << c.name;
    // The cached form gives the same chains.
    ScopeCaches caches;
    // The caches are new for every case, so no chain kept for one snippet can answer for another
    // and each answer here is worked out from this text.
    EXPECT_EQ(caches.scopesOf(s, c.line), c.want) << c.name;
  }
}

TEST(Scopes, ShapesOfLines) {
  struct Case {
    const char* name;
    std::string text;
    int64_t line;
    Chain want;
  } cases[] = {
      {"one tab inside a function", "func f() {\n\tx := 1\n}", 1, {0}},
      {"unindented line", "func f() {\n}\nvar x = 1", 2, {}},
      // A line of spaces and a form feed is skipped like a blank line.
      {"form feed line", "func f() {\n  \f\n\tx\n}", 2, {0}},
      {"blank target", "func f() {\n\ta\n\n\tb\n}", 2, {0}},
      // A head whose deciding line above closes a block is not replaced.
      {"head opener closes", "}\n  f(\n) {\n\tbody\n}", 3, {2}},
      {"head opener shallower", "a {\n\t  f(\n\t) {\n\t\tbody", 3, {0, 2}},
      // The opener must be at the same indentation as the ") {" line.
      {"head opener found", "if (a &&\n    b) {\n\tdo()\n}", 2, {0}},
      {"head at top", ") {\n\tx", 1, {0}},
      // A line that only closes a block lowers the indentation without recording.
      {"only closes", "\tfoo(\n\t\ta,\n\t)\n\t\tweird", 3, {}},
      {"closes then opens", "func f() {\n\tif a {\n\t\tb\n\t}\n\tc\n}", 4, {0}},
      {"bracket list", "var xs = []int{\n\t1,\n\t2,\n}", 2, {0}},
      {"yaml mapping", "root:\n  child:\n    leaf: 1\n  other: 2", 2, {0, 1}},
      {"tabs and spaces", "a {\n\tb {\n    \t c", 2, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scopes(snapOf(c.text), c.line), c.want) << c.name;
  }
}

TEST(Scopes, WindowAndIndent) {
  auto s = snapOf("a\n\tb\n    c\n  \t\n\n  d");
  auto w = NewLineWindow(s, 1, 5);
  EXPECT_EQ(w.first, 1);
  EXPECT_EQ(w.count(), 4);
  EXPECT_EQ(w.line(1), "\tb");
  EXPECT_EQ(w.line(4), "");
  EXPECT_EQ(w.line(5), "");
  struct Case {
    int64_t line, want;
  } cases[] = {{0, -1}, {1, 4}, {2, 4}, {3, -1}, {4, -1}, {5, -1}};
  for (const auto& c : cases) EXPECT_EQ(w.indent(c.line), c.want) << c.line;
  auto all = NewLineWindow(s, -10, 100);
  EXPECT_EQ(all.first, 0);
  EXPECT_EQ(all.count(), 6);
  EXPECT_EQ(all.indent(5), 2);
  EXPECT_EQ(NewLineWindow(s, 4, 2).count(), 0);
}

TEST(Scopes, FarAwayOpenersAreOutOfReach) {
  // An opener more than 4,000 lines above is not found.
  std::string text = "func f() {\n";
  for (int i = 0; i < 4100; ++i) text += "\tx\n";
  text += "}";
  auto s = snapOf(text);
  EXPECT_EQ(Scopes(s, 3000), Chain{0});
  EXPECT_EQ(Scopes(s, 4000), Chain{0});
  EXPECT_EQ(Scopes(s, 4001), Chain{});
}

TEST(ScopeCaches, CachedPerVersionAndBounded) {
  auto buf = navo::ui::NewTextBuffer(kGo);
  ScopeCaches caches;
  auto s = buf->Snapshot();
  EXPECT_EQ(caches.scopesOf(s, 14), (Chain{8, 12, 13}));
  EXPECT_TRUE(caches.winValid);
  // The results are dropped on purpose; the loop only fills the cache. It also asks for lines past
  // the end of the text, and the size must stay bounded for those too, with one entry above
  // kScopeCacheLines allowed.
  for (int64_t i = 0; i < 100; ++i) caches.scopesOf(s, i);
  EXPECT_LE(caches.scopes.lines.size(), kScopeCacheLines + 1);
  // An edit: chains of the new version.
  buf->Replace(s.LineRange(13).first, s.LineRange(13).first, "\t\tfor {\n");
  auto s2 = buf->Snapshot();
  EXPECT_EQ(caches.scopesOf(s2, 15), (Chain{8, 12, 14}));
  EXPECT_EQ(caches.scopes.version, s2.Version());
  EXPECT_EQ(caches.winVersion, s2.Version());
}

TEST(ScopeLanguages, CodeOrNot) {
  struct Case {
    const char* path;
    bool code;
  } cases[] = {{"main.go", true},    {"a.py", true},     {"x.c", true},       {"README.md", false},
               {"notes.txt", false}, {"doc.rst", false}, {"paper.tex", false}};
  for (const auto& c : cases) EXPECT_EQ(IsCode(highlight::LexerFor(c.path)), c.code) << c.path;
  // A file without a lexer counts as not code, so callers can pass a null lexer on without a
  // check.
  EXPECT_FALSE(IsCode(nullptr));
  for (auto name : {"TeX", "Markdown", "markdown", "plaintext", "reStructuredText"}) {
    EXPECT_FALSE(IsCodeLanguage(name)) << name;
  }
  EXPECT_TRUE(IsCodeLanguage("Go"));
}

TEST(StickyLines, PassesSettleOnTheLinesAboveTheRows) {
  auto table = [](std::map<int64_t, Chain> chains) {
    return [chains](int64_t line) {
      auto it = chains.find(line);
      return it == chains.end() ? Chain{} : it->second;
    };
  };
  struct Case {
    const char* name;
    std::map<int64_t, Chain> chains;
    int64_t top, most;
    std::vector<int64_t> want;
  } cases[] = {
      {"one scope", {{10, {0}}, {11, {0}}}, 10, 5, {0}},
      // The top line opens a block: it would hide under the row, so it sticks too.
      {"opener at top", {{5, {1}}, {6, {1, 5}}, {7, {1, 5}}}, 5, 5, {1, 5}},
      {"innermost only",
       {{20, {1, 3, 5, 7, 9, 11, 13}}, {21, {1, 3, 5, 7, 9, 11, 13}}},
       20,
       5,
       {5, 7, 9, 11, 13}},
      {"one row", {{20, {1, 3}}, {21, {1, 3}}}, 20, 1, {3}},
      {"no rows", {{20, {1, 3}}}, 20, 0, {}},
      {"nothing", {}, 20, 5, {}},
      // The block ends under the row: the passes alternate and the third pass's list stands.
      {"block ends", {{5, {1}}, {6, {}}}, 5, 5, {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(StickyLines(c.top, c.most, table(c.chains)), c.want) << c.name;
}

std::string deepGo(int lines) {
  std::string s = "func f() {\n";  // 0
  s += "\tfor {\n";                // 1
  for (int i = 0; i < lines; ++i) s += "\t\tx()\n";
  s += "\t}\n}";
  return s;
}

TEST(StickyAt, OffsetsAndViewportHeights) {
  auto s = snapOf(deepGo(200));
  Geometry g{nullptr, 20, s.LineCount()};
  ScopeCaches caches;
  auto chain = caches.chains(s);
  struct Case {
    const char* name;
    float offset, h;
    bool code;
    std::vector<int64_t> want;
  } cases[] = {
      {"at the top", 0, 600, true, {}},
      {"offset 8", 8, 600, true, {}},
      {"offset 9", 9, 600, true, {0, 1}},
      {"row 50", 8 + 50 * 20, 600, true, {0, 1}},
      {"90 px: one row", 8 + 50 * 20, 90, true, {1}},
      {"50 px: none", 8 + 50 * 20, 50, true, {}},
      {"not code", 8 + 50 * 20, 600, false, {}},
      // The top line (line 1 opens the loop) counts when it is partly scrolled away.
      {"opener scrolled", 8 + 20 + 5, 600, true, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(StickyAt(g, c.offset, c.h, c.code, chain), c.want) << c.name;
}

TEST(StickyAt, AtMostFiveRows) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += std::string(size_t(i), '\t') + "if x {\n";
  for (int i = 0; i < 100; ++i) s += std::string(8, '\t') + "y()\n";
  auto snap = snapOf(s);
  Geometry g{nullptr, 20, snap.LineCount()};
  ScopeCaches caches;
  EXPECT_EQ(StickyAt(g, 8 + 60 * 20, 600, true, caches.chains(snap)), (std::vector<int64_t>{3, 4, 5, 6, 7}));
  // At 130 px the height allows two rows, a tighter limit than the five, and again the innermost
  // scopes stay.
  EXPECT_EQ(StickyAt(g, 8 + 60 * 20, 130, true, caches.chains(snap)), (std::vector<int64_t>{6, 7}));
}

TEST(StickyAt, CaretKeptBelowTheStickyRows) {
  auto s = snapOf(deepGo(200));
  Geometry g{nullptr, 20, s.LineCount()};
  ScopeCaches caches;
  auto sticky = StickyFor(g, 300, true, caches.chains(s));
  // Line 100 at the top of the viewport, under the rows of "func" and "for".
  float y = 8 + 100 * 20;
  auto lines = ScrollToCaret(y, g, s, s.LineRange(100).first, false, true, 300, sticky);
  EXPECT_EQ(lines, (std::vector<int64_t>{0, 1}));
  EXPECT_FLOAT_EQ(8 + 100 * 20 - y, 2 * 20);
  // Plain text has no sticky rows: 8 px from the top is enough.
  y = 8 + 100 * 20;
  // The offset had to be set again first, as the call above moved it. Now it goes from 2008 to
  // 2000 only.
  ScrollToCaret(y, g, s, s.LineRange(100).first, false, true, 300,
                StickyFor(g, 300, false, caches.chains(s)));
  EXPECT_FLOAT_EQ(8 + 100 * 20 - y, 8);
}

// Each row owns its top edge but not its bottom one: 19.9 is still the first row, 20 the second,
// and 40 is below both. The -1 case matters because -1 / 20 cut to a whole number is 0, which
// would hit the first row.
TEST(StickyLineAt, RowsFromTheTop) {
  std::vector<int64_t> sticky{8, 12};
  struct Case {
    float y;
    std::optional<int64_t> want;
  } cases[] = {{0, 8}, {19.9f, 8}, {20, 12}, {39.9f, 12}, {40, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(StickyLineAt(c.y, 20, sticky), c.want) << c.y;
  EXPECT_EQ(StickyLineAt(5, 20, {}), std::nullopt);
}

TEST(ScopeLabel, Trimmed) {
  // Long enough to be cut. A label has at most 48 characters: the first 47 and an ellipsis.
  // Characters are counted, not bytes, so the last line's two-byte letter counts once and is
  // followed by 46 more. A line holding just a bracket gives an empty label.
  std::string sixty(60, 'a');
  auto s = snapOf(std::string("func (s *server) run(\n\tif x {\n  class Shape:  \n} else {\n") + sixty +
                  "\n\t[\n" + std::string(300, 'b') + "\n\xC3\xA9" + std::string(59, 'c'));
  struct Case {
    int64_t line;
    std::string want;
  } cases[] = {
      {0, "func (s *server) run"},
      {1, "if x"},
      {2, "class Shape"},
      {3, "} else"},
      {4, std::string(47, 'a') + "\xE2\x80\xA6"},
      {5, ""},
      {6, std::string(47, 'b') + "\xE2\x80\xA6"},
      {7, "\xC3\xA9" + std::string(46, 'c') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScopeLabel(s, c.line), c.want) << c.line;
}

TEST(Breadcrumbs, InnermostTwoAndRefusedAfterAnEdit) {
  auto buf = navo::ui::NewTextBuffer(kGo);
  auto doc = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  ScopeCaches caches;
  auto s = buf->Snapshot();
  auto crumbs = ScopeBreadcrumbs(caches, s, s.LineRange(16).first + 3, true, doc);
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[0].Label, "for i := 0; i < 3; i++");
  EXPECT_EQ(crumbs[0].line, 12);
  EXPECT_EQ(crumbs[1].Label, "} else");
  EXPECT_EQ(crumbs[1].line, 15);
  EXPECT_EQ(crumbs[1].version, s.Version());
  EXPECT_TRUE(CrumbValid(crumbs[1], doc, s));
  EXPECT_FALSE(CrumbValid(crumbs[1], other, s));
  EXPECT_FALSE(CrumbValid(crumbs[1], nullptr, s));
  // One scope: one crumb; no scopes: none; not code: none.
  EXPECT_EQ(ScopeBreadcrumbs(caches, s, s.LineRange(5).first, true, doc).size(), 1u);
  EXPECT_TRUE(ScopeBreadcrumbs(caches, s, 0, true, doc).empty());
  EXPECT_TRUE(ScopeBreadcrumbs(caches, s, s.LineRange(16).first, false, doc).empty());
  // A crumb taken before an edit is refused after it.
  buf->Replace(0, 0, "// x\n");
  EXPECT_FALSE(CrumbValid(crumbs[1], doc, buf->Snapshot()));
  // A crumb of a document that is gone is refused, even for a new one at the same place.
  auto gone = ScopeBreadcrumbs(caches, buf->Snapshot(), buf->Snapshot().LineRange(17).first, true, other);
  ASSERT_FALSE(gone.empty());
  other.reset();
  EXPECT_FALSE(CrumbValid(gone[0], doc, buf->Snapshot()));
  ScopeCrumb outside{"x", 99, buf->Snapshot().Version(), doc};
  EXPECT_FALSE(CrumbValid(outside, doc, buf->Snapshot()));
}

TEST(JumpTarget, BelowItsOwnStickyRows) {
  auto s = snapOf(kGo);
  Geometry g{nullptr, 20, s.LineCount()};
  ScopeCaches caches;
  auto chain = caches.chains(s);
  struct Case {
    int64_t line;
    ScopeJump want;
  } cases[] = {
      {13, {13, s.LineRange(13).first + 2, 13 * 20 - 2 * 20}},
      {4, {4, s.LineRange(4).first, 80}},
      {-3, {0, 0, 0}},
      {99, {22, s.Len(), 22 * 20}},
      {1, {1, s.LineRange(1).first, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(JumpTarget(s, g, c.line, chain), c.want) << c.line;
}

TEST(StickyRows, ColouredByTheHighlighter) {
  std::string text = "func main() {\n\tif x := 1; x > 0 {\n\t\tprintln(\"\t\")\n\t}\n}\n";
  auto s = snapOf(text);
  const auto& pal = theme::For("", true);
  FontMetrics font;
  font.family = "DejaVu Sans Mono";
  font.size = 13;
  font.weight = 400;
  font.charW = 8;
  font.tabW = 32;
  font.lineH = 20;
  // Without a highlighter: one span of the text colour after the indentation.
  auto plain = StickyRows(font, s, {0, 1}, pal, nullptr);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].line, 1);
  EXPECT_FLOAT_EQ(plain[1].indent, 32);
  ASSERT_EQ(plain[1].spans.size(), 1u);
  EXPECT_EQ(plain[1].spans[0].Text, "if x := 1; x > 0 {");
  EXPECT_EQ(plain[1].spans[0].Color, pal.Text);
  EXPECT_EQ(plain[1].spans[0].Font, "DejaVu Sans Mono");
  EXPECT_EQ(plain[1].spans[0].Size, 13);

  highlight::Highlighter hl(highlight::LexerFor("main.go"), nullptr);
  auto src = std::make_shared<highlight::StringSource>(text, s.Version());
  hl.Request(src, 0, 5);
  // Request returns before the tokens are there. Waiting for the highlighter to stop as well keeps
  // new tokens from arriving between the cache calls below, which count the builds.
  ASSERT_TRUE(support::WaitFor([&] { return hl.LineTokens(1, s.Line(1)) != nullptr && !hl.Running(); }));
  StickyCache cache;
  auto rows = cache.rows(font, s, {0, 1, 2}, pal, &hl);
  ASSERT_EQ(rows.size(), 3u);
  // The spans put the line's text back together after the indentation, tabs as 4 spaces.
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string joined;
    for (const auto& sp : rows[i].spans) joined += sp.Text;
    std::string want = s.Line(int64_t(i));
    want = want.substr(want.find_first_not_of('\t'));
    EXPECT_EQ(joined, base::ReplaceAll(want, "\t", "    ")) << i;
  }
  // "func" is a keyword: its own colour, not the text colour.
  ASSERT_GE(rows[0].spans.size(), 2u);
  EXPECT_EQ(rows[0].spans[0].Text, "func");
  EXPECT_NE(rows[0].spans[0].Color, pal.Text);
  auto tokens = hl.LineTokens(0, s.Line(0));
  ASSERT_TRUE(tokens && !tokens->empty());
  EXPECT_EQ(rows[0].spans[0].Color, pal.Syntax[tokens->front().kind]);
  // The cache gives the same rows while nothing changed, and builds again for other lines.
  cache.rows(font, s, {0, 1, 2}, pal, &hl);
  EXPECT_EQ(cache.built, 1u);
  cache.rows(font, s, {0, 1}, pal, &hl);
  EXPECT_EQ(cache.built, 2u);
  cache.rows(font, s, {0, 1}, theme::For("", false), &hl);
  EXPECT_EQ(cache.built, 3u);
  cache.rows(font, s, {0, 1}, theme::For("", false), nullptr);
  EXPECT_EQ(cache.built, 4u);
}

// The leading tab and the z's kept add up to kStickyRunes characters. Unlike a scope label, the
// cut row gets no ellipsis, and the brace at the end is lost with the rest.
TEST(StickyRows, LongLinesAreCut) {
  auto s = snapOf("\t" + std::string(500, 'z') + "{");
  FontMetrics font;
  font.charW = 8;
  font.tabW = 32;
  auto rows = StickyRows(font, s, {0}, theme::For("", true), nullptr);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].spans.size(), 1u);
  EXPECT_EQ(rows[0].spans[0].Text, std::string(kStickyRunes - 1, 'z'));
}

}  // namespace scopes_test
}  // namespace oskel::editor
