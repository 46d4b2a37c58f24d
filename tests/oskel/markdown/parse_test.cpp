/*
 * Checks what Parse makes of Markdown text: the sequence of blocks, their list and quote
 * positions, and the styled runs inside them. Three small tests first cover the helpers for front
 * matter, HTML comments and file names. The rest parse short documents without a root or an
 * earlier preview, so no image file and no cache plays a part, and then compare kinds, markers and
 * joined run text. One test feeds extreme nesting to show that parsing survives it.
 */
#include <gtest/gtest.h>

#include <string>

#include "oskel/markdown/markdown.h"

namespace oskel::markdown {
namespace {

std::shared_ptr<Preview> parse(std::string_view text) { return Parse(text, "/none/doc.md", "", nullptr, {}); }

std::string runsText(const std::vector<Inline>& runs) {
  std::string s;
  for (const Inline& r : runs) s += r.text;
  return s;
}

// Front matter is removed only if "---" is the very first line, a closing "---" or "..." follows,
// and a key line comes first among the lines that count. A key needs a space or the line's end
// after its colon, so "title:x" does not qualify but "k:" does. Whenever a condition fails, the
// text comes back unchanged.
TEST(FrontMatter, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"key line", "---\ntitle: x\n---\nbody\n", "body\n"},
      {"no space after colon", "---\ntitle:x\n---\nbody\n", "---\ntitle:x\n---\nbody\n"},
      {"closed by dots", "---\ntitle: x\n...\nbody\n", "body\n"},
      {"unclosed", "---\ntitle: x\nbody\n", "---\ntitle: x\nbody\n"},
      {"CRLF", "---\r\ntitle: x\r\n---\r\nbody\r\n", "body\r\n"},
      {"comments and blanks", "---\n# c\n\nk: v\n  more\n- item\n---\nb", "b"},
      {"continuation first", "---\n  more\nk: v\n---\nb", "---\n  more\nk: v\n---\nb"},
      {"no key", "---\n\n---\nb", "---\n\n---\nb"},
      {"empty value", "---\nk:\n---\nb", "b"},
      {"blank key", "---\n : v\n---\nb", "---\n : v\n---\nb"},
      {"not first line", "x\n---\nk: v\n---\n", "x\n---\nk: v\n---\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripFrontMatter(c.text), c.want) << c.name;
}

TEST(HTMLText, Comments) {
  EXPECT_EQ(HTMLText("a<!-- x -->b<!--y-->c"), "abc");
  // A comment that is never closed swallows the rest of the text.
  EXPECT_EQ(HTMLText("a<!-- open"), "a");
  EXPECT_EQ(HTMLText("plain"), "plain");
}

TEST(IsMarkdown, Names) {
  EXPECT_TRUE(IsMarkdown("a/README.md"));
  // The extension is compared without regard to case, and only at the end of the path: "x.md/y" is
  // a file in a folder, and "md" has no dot.
  EXPECT_TRUE(IsMarkdown("x.MarkDown"));
  EXPECT_FALSE(IsMarkdown("x.mdx"));
  EXPECT_FALSE(IsMarkdown("x.md/y"));
  EXPECT_FALSE(IsMarkdown("md"));
}

TEST(Parse, BlockKinds) {
  auto pv = parse(
      "# Title\n\npara *it* **bo** ~~st~~ `code` [ln](http://x)\n\n---\n\n```go\nfunc main() {}\n```\n\n"
      "    indented\n\n<div>\n<!-- gone -->\n</div>\n\n<!-- only a comment -->\n");
  // The source has seven pieces, but the last is an HTML block with only a comment, which leaves
  // no block behind.
  ASSERT_EQ(pv->blocks.size(), 6u) << pv->Text();
  EXPECT_EQ(pv->blocks[0].kind, BlockKind::Heading);
  EXPECT_EQ(pv->blocks[0].level, 1);
  EXPECT_TRUE(pv->blocks[0].Runs()[0].bold);
  const Block& p = pv->blocks[1];
  EXPECT_EQ(p.kind, BlockKind::Paragraph);
  EXPECT_EQ(runsText(p.Runs()), "para it bo st code ln");
  auto find = [&](std::string_view t) -> const Inline& {
    for (const Inline& r : p.Runs()) {
      if (r.text == t) return r;
    }
    // The lambda returns a reference, so the fallback for a missing run must outlive the call; the
    // failure recorded next to it is what fails the test.
    static Inline none;
    ADD_FAILURE() << "no run " << t;
    return none;
  };
  EXPECT_TRUE(find("it").italic);
  EXPECT_TRUE(find("bo").bold);
  EXPECT_TRUE(find("st").strike);
  EXPECT_TRUE(find("code").code);
  EXPECT_EQ(find("ln").link(), "http://x");
  EXPECT_EQ(pv->blocks[2].kind, BlockKind::Rule);
  EXPECT_EQ(pv->blocks[3].kind, BlockKind::Code);
  EXPECT_EQ(pv->blocks[3].language, "go");
  EXPECT_EQ(runsText(pv->blocks[3].Runs()), "func main() {}");
  bool coloured = false;
  for (const Inline& r : pv->blocks[3].Runs()) coloured = coloured || r.kind != 0;
  EXPECT_TRUE(coloured) << "a Go fence is coloured by its lexer";
  EXPECT_EQ(pv->blocks[4].kind, BlockKind::Code);
  EXPECT_EQ(pv->blocks[4].language, "");
  EXPECT_EQ(runsText(pv->blocks[4].Runs()), "indented");
  EXPECT_EQ(pv->blocks[5].kind, BlockKind::HTML);
  // Only the comment itself is removed. The line that held it remains, hence the empty line
  // between the tags.
  EXPECT_EQ(runsText(pv->blocks[5].Runs()), "<div>\n\n</div>");
  EXPECT_TRUE(pv->blocks[5].Runs()[0].raw);
}

// Lines, breaks and text of one style are one run; a change of style or link starts another.
TEST(Parse, RunsOfOneStyleAreJoined) {
  // A plain line break in the source becomes a space, while a hard break, written as two trailing
  // spaces or a backslash, becomes "\n"; neither starts a new run. In the third case the break
  // inside the emphasis stays in the emphasised run, "c d".
  struct Case {
    const char* text;
    std::vector<std::string> runs;
  } cases[] = {
      {"a\nb\nc\n", {"a b c"}},
      {"a  \nb\\\nc\n", {"a\nb\nc"}},
      {"a\nb *c\nd* e\nf\n", {"a b ", "c d", " e f"}},
      {"x [l1](u1)[l2](u2) y\n", {"x ", "l1", "l2", " y"}},
      {"p `q` `r` s\n", {"p ", "q", " ", "r", " s"}},
      {"**b** **c**\n", {"b", " ", "c"}},
  };
  for (const Case& c : cases) {
    auto pv = parse(c.text);
    ASSERT_EQ(pv->blocks.size(), 1u) << c.text;
    std::vector<std::string> got;
    for (const Inline& r : pv->blocks[0].Runs()) got.emplace_back(r.text);
    EXPECT_EQ(got, c.runs) << c.text;
  }
  auto pv = parse("x [l1](u1)[l2](u2) y\n");
  const std::vector<Inline>& runs = pv->blocks[0].Runs();
  ASSERT_EQ(runs.size(), 4u);
  // The two links touch and have the same style, so only their different destinations keep them
  // apart.
  EXPECT_EQ(runs[1].link(), "u1");
  EXPECT_EQ(runs[2].link(), "u2");
  EXPECT_TRUE(runs[3].link().empty());
}

TEST(Parse, UnknownLanguageIsPlain) {
  auto pv = parse("```nosuchlanguage\na b\nc\n```\n");
  ASSERT_EQ(pv->blocks.size(), 1u);
  for (const Inline& r : pv->blocks[0].Runs()) {
    // Kind 0 is text without a lexer's colour, so an unknown language still gives a code block,
    // just a plain one.
    EXPECT_EQ(r.kind, 0);
    EXPECT_TRUE(r.code);
  }
  EXPECT_EQ(runsText(pv->blocks[0].Runs()), "a b\nc");
}

TEST(Parse, Lists) {
  auto pv = parse("9. a\n10. b\n11. c\n\n- x\n  - y\n    - z\n\n1) one\n2) two\n\n- [ ] todo\n- [x] done\n");
  std::vector<std::string> markers;
  for (const Block& b : pv->blocks) markers.push_back(b.marker);
  // Numbers are shown with a dot even where the source has "1)", and a task's checkbox takes the
  // place of the bullet.
  EXPECT_EQ(markers, (std::vector<std::string>{"9.", "10.", "11.", "•", "•", "•", "1.", "2.", "☐", "☑"}));
  // The width suits the whole list and not the single item: "9." gets 1.95 because "10." and "11."
  // follow, while the list at the end that has only "1." gets 1.5.
  EXPECT_FLOAT_EQ(pv->blocks[0].markerWidth, 1.95f);
  EXPECT_EQ(pv->blocks[0].indent, 1);
  EXPECT_TRUE(pv->blocks[0].tight);
  // Nested: the inner list is indented past the outer marker.
  EXPECT_EQ(pv->blocks[4].indent, 2);
  // Each level adds a gap of 0.5 and its marker width of 1.5, so the second level starts at 2.0
  // and the third at 4.0.
  EXPECT_FLOAT_EQ(pv->blocks[4].offset, 0.5f + 1.5f);
  EXPECT_EQ(pv->blocks[5].indent, 3);
  EXPECT_FLOAT_EQ(pv->blocks[5].offset, 2 * (0.5f + 1.5f));
  EXPECT_EQ(runsText(pv->blocks[8].Runs()), "todo");
  auto one = parse("1. a\n");
  EXPECT_FLOAT_EQ(one->blocks[0].markerWidth, 1.5f);
}

TEST(Parse, MarkerGoesToFirstChildOnly) {
  auto pv = parse("- first\n\n  second\n");
  ASSERT_EQ(pv->blocks.size(), 2u);
  EXPECT_EQ(pv->blocks[0].marker, "•");
  EXPECT_FALSE(pv->blocks[0].tight);
  EXPECT_EQ(pv->blocks[1].marker, "");
  // The second paragraph has no marker of its own, so its offset includes the marker's room: 0.5 +
  // 1.5 puts it under the first paragraph's text.
  EXPECT_FLOAT_EQ(pv->blocks[1].offset, 2.0f);
  EXPECT_FLOAT_EQ(pv->blocks[1].markerWidth, 0);
}

TEST(Parse, QuotesTablesBreaks) {
  auto pv =
      parse("> a\n> > b\n\n| h | i | j |\n|:-|-:|:-:|\n| **c** | d |\n\nx<br>y<BR />z <span>w</span>\n");
  ASSERT_GE(pv->blocks.size(), 5u);
  EXPECT_EQ(pv->blocks[0].quote, 1);
  EXPECT_EQ(pv->blocks[1].quote, 2);
  EXPECT_EQ(pv->blocks[2].kind, BlockKind::TableHeader);
  EXPECT_EQ(pv->blocks[2].aligns,
            (std::vector<CellAlign>{CellAlign::Left, CellAlign::Right, CellAlign::Center}));
  ASSERT_EQ(pv->blocks[2].cells.size(), 3u);
  EXPECT_TRUE(pv->blocks[2].cells[0][0].bold);
  EXPECT_EQ(pv->blocks[3].kind, BlockKind::TableRow);
  EXPECT_EQ(runsText(pv->blocks[3].cells[0]), "c");
  const Block& p = pv->blocks[4];
  EXPECT_EQ(runsText(p.Runs()), "x\ny\nz <span>w</span>");
  int raw = 0;
  for (const Inline& r : p.Runs()) raw += r.raw ? 1 : 0;
  // The two raw runs are the opening and closing span tags; both spellings of the br tag became
  // line breaks instead of text.
  EXPECT_EQ(raw, 2);
  // Cells of a row are joined with nothing between them, so the header reads "hij", and the cell
  // missing from the second row adds nothing.
  EXPECT_EQ(pv->Text(), "a\nb\nhij\ncd\nx\ny\nz <span>w</span>\n");
}

// Repeats each unit 100,000 times to nest quotes, lists and emphasis. Code that called itself once
// for each level could run out of stack here, so walking the tree must not depend on its depth.
TEST(Parse, HostileNesting) {
  for (const std::string& unit : {std::string(">"), std::string("- "), std::string("*")}) {
    std::string text;
    for (int i = 0; i < 100000; i++) text += unit;
    text += "x";
    if (unit == "*") {
      // Emphasis needs closing marks as well, otherwise the stars would stay plain text and
      // nothing would nest.
      for (int i = 0; i < 100000; i++) text += "*";
    }
    auto pv = parse(text + "\n");
    ASSERT_FALSE(pv->blocks.empty()) << unit;
    if (unit == ">") {
      // The depth is reported in full, without an upper limit.
      EXPECT_EQ(pv->blocks.back().quote, 100000);
    }
  }
}

TEST(Parse, ImageAltFallbacksWithoutRoot) {
  // No root: nothing local resolves, so every image is muted alt text.
  auto pv = parse("![](pics/a.png) ![alt](b.png) ![](http://h/) ![](.)\n");
  ASSERT_EQ(pv->blocks.size(), 1u);
  std::vector<std::string> texts;
  for (const Inline& r : pv->blocks[0].Runs()) {
    // The spaces between the images are runs too; this keeps only the images' own text.
    if (!r.image().empty() || r.raw) texts.emplace_back(r.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a.png", "alt", "h", "image"}));
}

}  // namespace
}  // namespace oskel::markdown
