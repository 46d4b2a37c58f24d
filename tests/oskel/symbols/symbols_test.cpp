#include "oskel/symbols/symbols.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

#include "base/strings.h"
#include "navo/ui/text/text_buffer.h"

namespace oskel::symbols {
namespace {

std::vector<Symbol> FindIn(std::string_view text, bool markdown) {
  navo::ui::TextBuffer buf(text);
  return Find(buf.Snapshot(), markdown);
}

TEST(Declare, Table) {
  struct Case {
    const char* line;
    bool declares;
    const char* name;
    const char* detail;
    const char* kind;
    int64_t depth;
  } cases[] = {
      {"func (s *Server) Start(ctx context.Context) error {", true, "Start",
       "(ctx context.Context) error · Server", "method", 0},
      {"    def run(self, x):", true, "run", "(self, x)", "method", 4},
      {"def run(x):", true, "run", "(x)", "function", 0},
      {"export default async function main() {", true, "main", "()", "function", 0},
      {"type Point struct {", true, "Point", "struct", "class", 0},
      {"type Reader interface {", true, "Reader", "interface", "interface", 0},
      {"type ID = string", true, "ID", "= string", "type", 0},
      {"impl Display for Point {", true, "Display", "for Point", "class", 0},
      {"classify(x)", false, "", "", "", 0},
      {"\tfn go()", true, "go", "()", "function", 4},
      {"type (", false, "", "", "", 0},
      {"pub(crate) struct Engine;", true, "Engine", ";", "class", 0},
      {"enum Color { Red }", true, "Color", "{ Red }", "enum", 0},
      {"macro_rules! x", false, "", "", "", 0},
      {"macro foo!", true, "foo!", "", "macro", 0},
      {"trait Shape:", true, "Shape", "", "interface", 0},
      {"  \tclass A(B):", true, "A", "(B)", "class", 4},
      {"public static function $get.x() {}", true, "$get.x", "() {}", "function", 0},
      {"struct Größe {", true, "Größe", "", "class", 0},
      {"let x = 1", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    auto got = declare(c.line);
    ASSERT_EQ(got.has_value(), c.declares) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->Name, c.name) << c.line;
    EXPECT_EQ(got->Detail, c.detail) << c.line;
    EXPECT_EQ(got->Kind, c.kind) << c.line;
    EXPECT_EQ(got->Depth, c.depth) << c.line;
    EXPECT_EQ(got->Col, 0) << c.line;
  }
}

TEST(Declare, LongDetailCutAtCharacterBoundary) {
  // Byte 97 is the start of a two-byte "é": a byte cut would split it; the cut stops before it.
  std::string args(96, 'a');
  std::string line = "func f" + args + "é" + std::string(10, 'b');
  auto got = declare(line);
  ASSERT_TRUE(got.has_value());
  // The name takes the letters and "é" too; use a detail that begins right after a space.
  line = "func f " + std::string(96, 'a') + "é" + std::string(10, 'b');
  got = declare(line);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Name, "f");
  EXPECT_EQ(got->Detail, std::string(96, 'a') + "…");
  // A plain ASCII detail is cut at exactly 97 bytes.
  got = declare("func f " + std::string(120, 'x'));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Detail, std::string(97, 'x') + "…");
  // 100 bytes stay whole.
  got = declare("func f " + std::string(100, 'x'));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Detail, std::string(100, 'x'));
}

TEST(Columns, TabsAndRunes) {
  EXPECT_EQ(columns(""), 0);
  EXPECT_EQ(columns("\t"), 4);
  EXPECT_EQ(columns("  \t"), 4);
  EXPECT_EQ(columns("    \t"), 8);
  EXPECT_EQ(columns("\u3000 "), 2);
}

TEST(IsWordRune, Classes) {
  EXPECT_TRUE(isWordRune(U'_'));
  EXPECT_TRUE(isWordRune(U'é'));
  EXPECT_TRUE(isWordRune(U'٣'));
  EXPECT_FALSE(isWordRune(U'$'));
  EXPECT_FALSE(isWordRune(U'-'));
}

TEST(Find, SourceLinesAndColumns) {
  auto got = FindIn("package x\n\nfunc (s *Server) Start() {}\n  class Größe:\n\tdef αβ(self):\n", false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Symbol{2, "Start", "() {} · Server", "method", 0, 17}));
  EXPECT_EQ(got[1], (Symbol{3, "Größe", "", "class", 2, 8}));
  EXPECT_EQ(got[2], (Symbol{4, "αβ", "(self)", "method", 4, 5}));
}

TEST(Find, MarkdownHeadings) {
  auto got = FindIn(
      "# Title\n"
      "## Two ##\n"
      "```go\n"
      "# not a heading\n"
      "```\n"
      "#nospace\n"
      "####### seven\n"
      "###### six\n"
      "func notInMarkdown() {}\n"
      "~~~\n"
      "### after tilde\n",
      true);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Symbol{0, "Title", "#", "", 0, 0}));
  EXPECT_EQ(got[1], (Symbol{1, "Two", "##", "", 2, 0}));
  EXPECT_EQ(got[2], (Symbol{7, "six", "######", "", 10, 0}));
  EXPECT_EQ(got[3], (Symbol{10, "after tilde", "###", "", 4, 0}));
}

TEST(Find, Limits) {
  // 200,001 lines: nothing at all, even though the first line declares.
  std::string big = "func a() {}\n" + std::string(200000 - 2, '\n');
  ASSERT_EQ(navo::ui::TextBuffer(big).Snapshot().LineCount(), 200000);
  EXPECT_EQ(FindIn(big, false).size(), 1u);
  big.push_back('\n');
  EXPECT_TRUE(FindIn(big, false).empty());
  // A 400-byte line is read, a 401-byte one is skipped even though it declares.
  std::string at = "func a() " + std::string(400 - 9, 'x');
  ASSERT_EQ(at.size(), 400u);
  EXPECT_EQ(FindIn(at, false).size(), 1u);
  EXPECT_TRUE(FindIn(at + "x", false).empty());
  EXPECT_TRUE(FindIn("# " + std::string(399, 'h'), true).empty());
}

}  // namespace
}  // namespace oskel::symbols

namespace oskel::symbols {
namespace {

// Find over a whole text gives what declare gives line by line, also where a line break sits
// between a modifier or a keyword and the rest, after blank lines, or in a long line.
TEST(Find, SameAsLineByLine) {
  const char* pieces[] = {"func (s *T) Run() {",
                          "  def go(x):",
                          "export",
                          "function main() {}",
                          "func",
                          "bar() {}",
                          "",
                          "   ",
                          "\t",
                          "type X struct {",
                          "class",
                          "  Y:",
                          "pub(crate) fn z()",
                          "classify()",
                          "x = 1",
                          "é",
                          "\r",
                          "impl Display for T",
                          "# heading"};
  uint32_t seed = 12345;
  size_t found = 0;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 200; round++) {
    std::string text;
    int lines = 1 + static_cast<int>(next() % 30);
    for (int i = 0; i < lines; i++) {
      if (i > 0) text += next() % 7 == 0 ? "\r\n" : "\n";
      text += next() % 25 == 0 ? "func long() " + std::string(400, 'x') : pieces[next() % std::size(pieces)];
    }
    std::vector<Symbol> want;
    navo::ui::TextBuffer buf(text);
    auto snap = buf.Snapshot();
    for (int64_t i = 0; i < snap.LineCount(); i++) {
      std::string line = snap.Line(i);
      if (line.size() > static_cast<size_t>(kMaxLineBytes)) continue;
      auto s = declare(line);
      if (!s) continue;
      s->Line = i;
      s->Col = static_cast<int64_t>(base::RuneCount(std::string_view(line).substr(0, line.find(s->Name))));
      want.push_back(*s);
    }
    EXPECT_EQ(Find(snap, false), want) << ::testing::PrintToString(text);
    found += want.size();
  }
  EXPECT_GT(found, 500u);
}

}  // namespace
}  // namespace oskel::symbols

namespace oskel::symbols {
namespace {

// The declaration pattern as a regular expression: the reference the hand matcher must equal.
constexpr const char* kDeclarationPattern =
    R"(^(\s*)(?:(?:export|pub(?:\([^)]*\))?|public|private|protected|internal|static|async|abstract|)"
    R"(final|default|override|open|sealed|data|inline|unsafe|extern|declare)\s+)*(func|def|class|type|)"
    R"(fn|function|interface|struct|enum|trait|impl|module|object|protocol|extension|union|macro)\b\s*(.*)$)";

// Lines made of every word of the pattern, near misses ("funcs", "Func", "func_", "pubx"), the
// white space RE2's \s takes and the one it does not ("\v"), parentheses and other bytes, in
// random order: the matcher's parts equal RE2's captures on every one.
TEST(MatchDeclaration, SameAsTheRegularExpression) {
  const RE2 re(kDeclarationPattern);
  ASSERT_TRUE(re.ok());
  const char* tokens[] = {
      "export",   "pub",       "public",     "private",  "protected", "internal", "static", "async",
      "abstract", "final",     "default",    "override", "open",      "sealed",   "data",   "inline",
      "unsafe",   "extern",    "declare",    "func",     "def",       "class",    "type",   "fn",
      "function", "interface", "struct",     "enum",     "trait",     "impl",     "module", "object",
      "protocol", "extension", "union",      "macro",    "funcs",     "Func",     "func_",  "func1",
      "pubx",     "publicx",   "x",          "é",        "$",         "*",        "!",      "(",
      ")",        "(crate)",   "pub(crate)", "pub(a b)", " ",         " ",        " ",      "\t",
      "\f",       "\r",        "\v",         "  "};
  uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  size_t matched = 0;
  for (int round = 0; round < 20000; round++) {
    std::string line;
    int count = 1 + static_cast<int>(next() % 7);
    for (int i = 0; i < count; i++) line += tokens[next() % std::size(tokens)];
    re2::StringPiece g1, g2, g3;
    bool want = RE2::PartialMatch(line, re, &g1, &g2, &g3);
    auto got = matchDeclaration(line);
    ASSERT_EQ(got.has_value(), want) << ::testing::PrintToString(line);
    if (!got) continue;
    matched++;
    EXPECT_EQ(got->indent, std::string_view(g1.data(), g1.size())) << ::testing::PrintToString(line);
    EXPECT_EQ(got->keyword, std::string_view(g2.data(), g2.size())) << ::testing::PrintToString(line);
    EXPECT_EQ(got->rest, std::string_view(g3.data(), g3.size())) << ::testing::PrintToString(line);
  }
  EXPECT_GT(matched, 2000u);
}

// RE2's "." takes no invalid UTF-8 byte; the matcher takes any byte after the keyword, so a stray
// byte in the rest of a line does not hide its declaration.
TEST(MatchDeclaration, AnInvalidByteInTheRestKeepsTheDeclaration) {
  auto got = declare("func f(x \xff) {");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Name, "f");
  EXPECT_EQ(got->Kind, "function");
}

}  // namespace
}  // namespace oskel::symbols

namespace oskel::symbols {
namespace {

// The lines of a text, split at line feeds only, as Find numbers them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// What Find must give for a text of many leaves: each line looked at alone (a one-line text is one
// leaf), the fence state carried by hand in Markdown mode.
std::vector<Symbol> findLineByLine(const std::string& text, bool markdown) {
  std::vector<Symbol> want;
  bool fence = false;
  std::vector<std::string> lines = linesOf(text);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    if (line.size() > static_cast<size_t>(kMaxLineBytes)) continue;
    if (markdown && line.starts_with("```")) {
      fence = !fence;
      continue;
    }
    if (fence) continue;
    for (Symbol s : FindIn(line, markdown)) {
      s.Line = static_cast<int64_t>(i);
      want.push_back(std::move(s));
    }
  }
  return want;
}

// A text of several leaves, and the same text after edits that leave leaves of many sizes: lines
// that run across a leaf boundary (declaring or not, short, at the length limit, over it, far
// over it, ending with "\r") give what they give alone, and the numbering holds after each.
TEST(Find, LinesAcrossLeaves) {
  const std::string pieces[] = {"func (s *Server) Handler(w Writer, r *Request) error {",
                                "\tx := compute(1)",
                                "  class Größe:",
                                "pub(crate) fn z()",
                                "# Heading ##",
                                "```",
                                "## inside or outside a fence",
                                "",
                                "\r",
                                "type X struct {",
                                "func at() " + std::string(400 - 10, 'x'),
                                "func over() " + std::string(400 - 11, 'x'),
                                "### " + std::string(396, 'h'),
                                "#### " + std::string(396, 'h')};
  const std::string far = "func far() " + std::string(20000, 'x');  // across two leaf boundaries
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::string text;
  while (text.size() < 200000) {
    text += next() % 100 == 0 ? far : pieces[next() % std::size(pieces)];
    text += next() % 5 == 0 ? "\r\n" : "\n";
  }
  text += "func last() {}";
  ASSERT_EQ(FindIn("func at() " + std::string(400 - 10, 'x'), false).size(), 1u);
  ASSERT_TRUE(FindIn("func over() " + std::string(400 - 11, 'x'), false).empty());
  navo::ui::TextBuffer buf(text);
  size_t declared = 0, headed = 0;
  for (int edit = 0; edit < 40; edit++) {
    std::string now = buf.String();
    auto snap = buf.Snapshot();
    std::vector<Symbol> want = findLineByLine(now, false), wantHeadings = findLineByLine(now, true);
    EXPECT_EQ(Find(snap, false), want) << "after " << edit << " edits";
    EXPECT_EQ(Find(snap, true), wantHeadings) << "after " << edit << " edits";
    declared += want.size();
    headed += wantHeadings.size();
    // Insert a piece or delete a few hundred bytes somewhere, at a character boundary.
    int64_t at = static_cast<int64_t>(next() % static_cast<uint32_t>(buf.Len()));
    if (next() % 2 == 0) {
      buf.Replace(at, at, pieces[next() % std::size(pieces)] + "\n");
    } else {
      buf.Replace(at, std::min(buf.Len(), at + static_cast<int64_t>(next() % 700)), "");
    }
  }
  EXPECT_GT(declared, 40u * 150u);
  EXPECT_GT(headed, 40u * 30u);
}

// The outline's vector grows towards the count its text foretells: a declaration on the first
// line of a long text reserves no room for more, and evenly spread ones end close to their count.
TEST(Find, RoomNearTheCount) {
  std::string text = "func first() {}\n";
  for (int i = 0; i < 100000; i++) text += "\tx := compute(" + std::to_string(i) + ")\n";
  std::vector<Symbol> one = FindIn(text, false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_LE(one.capacity(), 16u);
  text.clear();
  for (int i = 0; i < 100000; i++)
    text += i % 10 == 0 ? "func f" + std::to_string(i) + "() {}\n"
                        : "\tx := compute(" + std::to_string(i) + ")\n";
  std::vector<Symbol> many = FindIn(text, false);
  ASSERT_EQ(many.size(), 10000u);
  EXPECT_LE(many.capacity(), many.size() * 13 / 10);
}

// Find reads 64 bytes at a time and looks only at lines whose first two bytes after their
// indentation are lower-case letters: indentations of every length up to three blocks, of every
// white space the pattern takes and of bytes below the space it does not ("\v", "\x01", "\0"),
// starting at every offset in a block, give what each line gives alone, as do words of one letter,
// upper-case ones and lines that end at a block's last byte.
TEST(Find, IndentationsAtEveryOffset) {
  const std::string spaces[] = {" ", "\t", "\f", "\r", "\v", std::string(1, '\x01'), std::string(1, '\0')};
  const std::string words[] = {"func f() {}", "fn g()", "class C:", "x := 1",       "f",       "Func F()",
                               "pub fn h()",  "",       "funcs()",  "def d(self):", "é fn z()"};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::string text;
  size_t blocked = 0;
  while (text.size() < 70000) {
    const size_t width = next() % 3 == 0 ? next() % 200 : next() % 8;
    // Mostly the white space of the pattern, now and then a byte it does not take.
    for (size_t i = 0; i < width; i++)
      text += next() % 9 == 0 ? spaces[next() % std::size(spaces)] : spaces[next() % 4];
    text += words[next() % std::size(words)];
    if ((text.size() + 1) % 64 == 0) blocked++;
    text += "\n";
  }
  ASSERT_GT(blocked, 10u);
  navo::ui::TextBuffer buf(text);
  const std::vector<Symbol> want = findLineByLine(text, false);
  EXPECT_EQ(Find(buf.Snapshot(), false), want);
  EXPECT_GT(want.size(), 300u);
  // A line of indentation that does not end: the text's last, in its last block.
  navo::ui::TextBuffer open(text + std::string(130, ' '));
  EXPECT_EQ(Find(open.Snapshot(), false), want);
  navo::ui::TextBuffer last(text + std::string(70, '\t') + "func last()");
  std::vector<Symbol> withLast = want;
  withLast.push_back(
      Symbol{static_cast<int64_t>(linesOf(text).size()) - 1, "last", "()", "function", 280, 75});
  EXPECT_EQ(Find(last.Snapshot(), false), withLast);
}

}  // namespace
}  // namespace oskel::symbols
