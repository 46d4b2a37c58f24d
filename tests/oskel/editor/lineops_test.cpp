// The line operations as tables of (text with selection, operation, expected text with selection),
// applied to real snapshots of a TextBuffer the way the document applies an edit batch.
#include "oskel/editor/lineops.h"

#include <gtest/gtest.h>

#include "marked_text.h"

namespace oskel::editor {
namespace {

using testing::applyBatch;
using testing::parseMarked;
using testing::renderMarked;
using testing::snapOf;

// Runs the editor's line operations on small marked texts and compares the rendered result with
// the expected one. A table row names one of these values; runTable() hands it to run(), which
// parses the marks into a selection, makes the matching call and renders the outcome with its
// marks again, so text and selection are checked by a single string comparison. The tests at the
// end call the helper functions directly, and the last one feeds the result of one comment toggle
// into a second.
enum class Op {
  Tab,
  ShiftTab,
  Indent,
  Outdent,
  Newline,
  Comment,
  MoveUp,
  MoveDown,
  CopyUp,
  CopyDown,
  Delete,
  LineAbove,
  LineBelow,
  SelectLines,
  Home,
  HomeExtend,
  ReindentTabs,
  ReindentSpaces2,
};

// The first value says whether a level is a tab, the second is the level's size. Rows that name no
// style get kSpaces4.
constexpr IndentStyle kSpaces4{false, 4};
constexpr IndentStyle kSpaces2{false, 2};
constexpr IndentStyle kTabs{true, 4};

// The operation's result rendered with its selection; "=" when it does nothing.
std::string run(Op op, const std::string& marked, IndentStyle style, const std::string& language) {
  // Without a "^" the anchor equals the caret, so a row with just "|" tests a bare caret. The
  // offsets count runes of the text with its marks taken out.
  testing::Marked m = parseMarked(marked);
  // The selection's offsets refer to this very text, so the snapshot and the later applyBatch()
  // must both use m.text.
  EditInput in{snapOf(m.text), m.sel, style, language};
  // An empty optional becomes "=", while a batch without edits renders the unchanged text with its
  // selection. The last Reindent row relies on that difference. Edits that overlap or leave the
  // text come back as an error text, which fails the row instead of crashing.
  auto batch = [&](std::optional<EditBatch> b) { return b ? applyBatch(m.text, *b) : std::string("="); };
  switch (op) {
    case Op::Tab:
      // In the two-way calls the flag picks the direction: true means Shift for tab, outdent for
      // indentLines and down for moveLines and copyLines, but above for insertLine.
      return batch(tab(in, false));
    case Op::ShiftTab:
      return batch(tab(in, true));
    case Op::Indent:
      return batch(indentLines(in, false));
    case Op::Outdent:
      return batch(indentLines(in, true));
    case Op::Newline:
      return batch(newline(in));
    case Op::Comment:
      return batch(toggleComment(in));
    case Op::MoveUp:
      return batch(moveLines(in, false));
    case Op::MoveDown:
      return batch(moveLines(in, true));
    case Op::CopyUp:
      return batch(copyLines(in, false));
    case Op::CopyDown:
      return batch(copyLines(in, true));
    case Op::Delete:
      return batch(deleteLines(in));
    case Op::LineAbove:
      return batch(insertLine(in, true));
    case Op::LineBelow:
      return batch(insertLine(in, false));
    case Op::SelectLines:
      // selectLines and home answer a selection instead of a batch, so the text is rendered
      // unchanged and a row sees "no effect" as the same marks, not as "=".
      return renderMarked(m.text, selectLines(in.snap, m.sel));
    case Op::Home:
      return renderMarked(m.text, home(in.snap, m.sel, false));
    case Op::HomeExtend:
      return renderMarked(m.text, home(in.snap, m.sel, true));
    case Op::ReindentTabs:
      // The arguments give the new style; the style in the input describes the present
      // indentation. With kSpaces2 as input, four leading spaces are two levels and become two
      // tabs.
      return batch(reindent(in, true, 4));
    case Op::ReindentSpaces2:
      return batch(reindent(in, false, 2));
  }
  // Reached when a value has no case above. No row expects "?", so an operation added to the enum
  // but not to the switch fails its rows.
  return "?";
}

// One table row. Both texts carry their marks, and after is "=" when the operation is expected to
// answer no batch.
struct Case {
  const char* name;
  Op op;
  std::string before;
  std::string after;
  // Rows are filled by position, so one that names a language has to write the style before it,
  // even when it is the default.
  IndentStyle style = kSpaces4;
  std::string language = "Go";
};

// EXPECT_EQ lets the remaining rows run after a failure; the name and the starting text in the
// message tell which row it was.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.op, c.before, c.style, c.language), c.after) << c.name << ": " << c.before;
  }
}

// Tab fills up to the next multiple of the size: at column 2 with size 4 it inserts two spaces.
// Replacing "bc" in "abcd" starts from column 1 and so inserts three. Outdenting "    x" with the
// caret at 2 removes offsets 0 to 4, which puts the caret at 0.
TEST(LineOps, TabAndIndentation) {
  runTable({
      {"two letters, size 4: to the next stop", Op::Tab, "ab|", "ab  |"},
      {"behind a tab: a whole level", Op::Tab, "\t|", "\t    |"},
      {"size 2 stop", Op::Tab, "abc|", "abc |", kSpaces2},
      {"tabs insert a tab", Op::Tab, "|x", "\t|x", kTabs},
      {"columns count characters, not bytes", Op::Tab, "é|", "é   |"},
      {"a wide character counts one column", Op::Tab, "日本|", "日本  |"},
      {"selection within a line is replaced", Op::Tab, "a^bc|d", "a   |d"},
      {"selection over lines indents them", Op::Tab, "^a\nb|", "^    a\n    b|"},
      {"shift outdents", Op::ShiftTab, "    a|", "a|"},
      {"shift with nothing to outdent", Op::ShiftTab, "a|", "="},
      {"blank lines of a span stay", Op::Indent, "^a\n\nb|", "^    a\n\n    b|"},
      {"a single blank line is indented", Op::Indent, "|", "    |"},
      {"a bare caret at the line start moves behind", Op::Indent, "|a", "    |a"},
      {"a selection from a line start takes the indentation in", Op::Indent, "^ab|", "^    ab|"},
      {"a selection ending at a line start leaves that line", Op::Indent, "a\nb\n^c\nd\n|e",
       "a\nb\n^    c\n    d\n|e"},
      {"a reversed selection grows too", Op::Indent, "|a\nb^", "|    a\n    b^"},
      {"tab-indented outdent removes a tab", Op::Outdent, "\t\tx|", "\tx|", kTabs},
      {"tab-indented outdent removes 4 spaces", Op::Outdent, "      x|", "  x|", kTabs},
      {"fewer spaces than a level, then a tab", Op::Outdent, "  \tb|", "b|"},
      {"only up to one level", Op::Outdent, "     x|", " x|"},
      {"a caret inside the removed blanks collapses", Op::Outdent, "  |  x", "|x"},
      {"several lines, ends follow", Op::Outdent, "^    a\n  b\nc|", "^a\nb\nc|"},
      {"nothing to outdent", Op::Outdent, "^a\nb|", "="},
  });
}

// The opener is found through blanks before the caret, and those blanks are dropped: "f(   "
// breaks right after the parenthesis. A line of nothing but blanks keeps them. A matching closer
// gets its own line at the old indentation, plus any blanks that stood before it, as the "x = ["
// row shows.
TEST(LineOps, EnterWithAutomaticIndentation) {
  runTable({
      {"between braces: three lines", Op::Newline, "if f(x) {|}", "if f(x) {\n    |\n}"},
      {"indented braces keep the old indentation", Op::Newline, "  g() {|}", "  g() {\n      |\n  }"},
      {"after an opener without its closer", Op::Newline, "  call(|", "  call(\n      |"},
      {"closer after blanks moves down with them", Op::Newline, "x = [| ]", "x = [\n    |\n ]"},
      {"a different closer does not move", Op::Newline, "f(|]", "f(\n    |]"},
      {"colon in Python opens a block", Op::Newline, "def f():|", "def f():\n    |", kSpaces4, "Python"},
      {"colon in Go carries the indentation only", Op::Newline, "\tcase 1:|", "\tcase 1:\n\t|", kTabs},
      {"language names compare whole", Op::Newline, "x:|", "x:\n|", kSpaces4, "Python 3"},
      {"trailing blanks before the caret go", Op::Newline, "word   |", "word\n|"},
      {"a blank line keeps its blanks", Op::Newline, "    |", "    \n    |"},
      {"the indentation is carried", Op::Newline, "  ab|cd", "  ab\n  |cd"},
      {"a selection is replaced", Op::Newline, "a^bc|d", "a\n|d"},
      {"a selection over lines", Op::Newline, "a^b\nc|d", "a\n|d"},
      {"tabs unit after an opener", Op::Newline, "\tif x {|", "\tif x {\n\t\t|", kTabs},
      {"blanks between opener and caret", Op::Newline, "f(   |", "f(\n    |"},
      {"empty text", Op::Newline, "|", "\n|"},
      {"after multi-byte text", Op::Newline, "  ü {|}", "  ü {\n      |\n  }"},
  });
}

// The prefix goes in at the smallest indentation of the non-blank lines: with indentations 2 and 4
// it lands at column 2 on both, leaving two extra spaces behind the second prefix. One uncommented
// line is enough to comment the whole span, so an already commented line gets a second prefix.
TEST(LineOps, LineComments) {
  runTable({
      {"prefix at the smallest indentation", Op::Comment, "^  a\n    b|", "^  // a\n  //   b|"},
      {"uncomment restores", Op::Comment, "^  // a\n  //   b|", "^  a\n    b|"},
      {"prefix directly followed by text", Op::Comment, "//x|", "x|"},
      {"at most one space goes", Op::Comment, "//  x|", " x|"},
      {"a caret inside the prefix collapses", Op::Comment, "/|/ a", "|a"},
      {"bare caret at column 0 moves behind", Op::Comment, "|a", "// |a"},
      {"selection from column 0 takes the prefixes in", Op::Comment, "^a\nb|", "^// a\n// b|"},
      {"blank lines stay untouched", Op::Comment, "^a\n\n  b|",
       "^// a\n\n// "
       "  b|"},
      {"mixed lines are commented", Op::Comment, "^// a\nb|", "^// // a\n// b|"},
      {"Python uses #", Op::Comment, "x = 1|", "# x = 1|", kSpaces4, "Python"},
      {"Clojure uses ;", Op::Comment, "(a)|", "; (a)|", kSpaces4, "Clojure"},
      {"VimL uses a double quote", Op::Comment, "set x|", "\" set x|", kSpaces4, "VimL"},
      {"SQL uses --", Op::Comment, "select 1|", "-- select 1|", kSpaces4, "SQL"},
      {"multi-byte lines keep their ends", Op::Comment, "^é\n  ü|", "^// é\n//   ü|"},
      {"no prefix for plain text", Op::Comment, "a|", "=", kSpaces4, "Plain Text"},
      {"names are exact", Op::Comment, "a|", "=", kSpaces4, "go"},
      {"blank lines only", Op::Comment, "^  \n|", "="},
      {"a selection ending at a line start leaves that line", Op::Comment, "a\nb\n^c\nd\n|e",
       "a\nb\n^// c\n// d\n|e"},
  });
}

// A moved selection shifts with its block but is held within the text. In "a, b, c" with b and its
// line feed selected, offsets 2 and 4 would become 4 and 6; the text has 5 runes, so the upper end
// stops at 5. Deleting keeps the caret's column, cut to the length of the line it lands on.
TEST(LineOps, MovingCopyingDeletingInserting) {
  runTable({
      {"move down", Op::MoveDown, "a\nb|\nc", "a\nc\nb|"},
      {"move up", Op::MoveUp, "a\nb|\nc", "b|\na\nc"},
      {"first line up does nothing", Op::MoveUp, "a|\nb", "="},
      {"last line down does nothing", Op::MoveDown, "a\nb|", "="},
      {"down past the final empty line", Op::MoveDown, "a|\n", "\na|"},
      {"a span of two lines moves down", Op::MoveDown, "a\nb\n^c\nd\n|e\nf", "a\nb\ne\n^c\nd\n|f"},
      {"an end after the block stays within the text", Op::MoveDown, "a\n^b\n|c", "a\nc\n^b|"},
      // The upper end stays at the start of the line after the block, now the line moved down.
      {"a span of two lines moves up", Op::MoveUp, "a\nb\n^c\nd\n|e\nf", "a\n^c\nd\n|b\ne\nf"},
      {"copy down follows the lower copy", Op::CopyDown, "a|\nb", "a\na|\nb"},
      {"copy up stays on the upper copy", Op::CopyUp, "a|\nb", "a|\na\nb"},
      {"copy a selection down", Op::CopyDown, "^ab|", "ab\n^ab|"},
      {"move multi-byte lines", Op::MoveDown, "äö|\nß", "ß\näö|"},
      {"delete keeps the column in characters", Op::Delete, "ααα|\nβββ", "βββ|"},
      {"delete a middle line keeps the column", Op::Delete, "a\nb|b\nc", "a\nc|"},
      {"delete the last of three lines", Op::Delete, "a\nb\nc|c", "a\nb|"},
      {"delete the only line", Op::Delete, "ab|c", "|"},
      {"delete a span ending at a line start", Op::Delete, "a\nb\n^c\nd\n|e", "a\nb\n|e"},
      {"delete the first line", Op::Delete, "abc|\nx", "x|"},
      {"line above keeps the indentation", Op::LineAbove, "  a|b", "  |\n  ab"},
      {"line below keeps the indentation", Op::LineBelow, "  a|b", "  ab\n  |"},
      {"line below an opener adds a level", Op::LineBelow, "f {| ", "f { \n    |"},
      {"line above an opener does not", Op::LineAbove, "f {|", "|\nf {"},
  });
}

// Selecting lines again grows the selection, because its end at the start of the next line counts
// that line in. The block operations treat such an end the other way and leave the line out.
TEST(LineOps, SelectionOnlyOperations) {
  runTable({
      {"select line 0 with its line feed", Op::SelectLines, "a|b\ncd\nef", "^ab\n|cd\nef"},
      {"again: lines 0 and 1", Op::SelectLines, "^ab\n|cd\nef", "^ab\ncd\n|ef"},
      {"the last line has no line feed", Op::SelectLines, "ab\nc|d", "ab\n^cd|"},
      {"the whole last line stays selected", Op::SelectLines, "ab\n^cd|", "ab\n^cd|"},
      {"home: first to the first non-blank", Op::Home, "    ab|", "    |ab"},
      {"home: then to the line start", Op::Home, "    |ab", "|    ab"},
      {"home: then back", Op::Home, "|    ab", "    |ab"},
      {"home on a second line", Op::Home, "x\n\tab|", "x\n\t|ab"},
      {"home extends from the anchor", Op::HomeExtend, "  ab|", "  |ab^"},
      {"home without blanks", Op::Home, "ab|", "|ab"},
  });
}

// Whole levels are converted and the remainder is kept as spaces: a tab and two spaces become one
// level of 2 plus 2, four spaces in all. An end inside the indentation keeps its offset there,
// capped at the new length: offset 4 of eight spaces becomes 2 behind two tabs.
TEST(LineOps, Reindent) {
  runTable({
      {"4 spaces to tabs", Op::ReindentTabs, "        a\n      b\nc|", "\t\ta\n\t  b\nc|"},
      {"tabs to 2 spaces", Op::ReindentSpaces2, "\tx\n\t  y|", "  x\n    y|", kTabs},
      {"spaces 2 to tabs", Op::ReindentTabs, "  a\n    b\n|", "\ta\n\t\tb\n|", kSpaces2},
      {"a caret inside the indentation stays within the new one", Op::ReindentTabs, "        a\n    |    b",
       "\t\ta\n\t\t|b"},
      {"an end inside shrinking blanks stays in them", Op::ReindentTabs, "      |  a", "\t\t|a"},
      {"nothing changes: no edit, selection kept", Op::ReindentSpaces2, "a\n^b|", "a\n^b|", kSpaces2},
  });
}

// Indentation found in the text outweighs the path, as the x.go row with spaces shows; the path
// decides when the text gives no usable step. Blank lines are passed over: in the last row the
// three-space line would otherwise split the step of 6 into two of 3.
TEST(LineOps, DetectIndent) {
  struct D {
    std::string text, path;
    bool tabs;
    int64_t size;
  } cases[] = {
      {"", "main.go", true, 4},
      {"", "/p/Makefile", true, 4},
      {"", "notes.txt", false, 4},
      {"", "app.tsx", false, 2},
      {"", "", false, 4},
      {"", "GNUmakefile", false, 4},
      {"a\n  b\n  c\n      d\n", "x.txt", false, 2},  // steps 2 and 4 once each: the smaller wins
      {"\ta\n\tb\n  c\n", "x.rb", true, 4},
      {"a\n b\n c\n", "x.js", false, 2},       // steps of 1 are not counted
      {"a\n          b\n", "x.py", false, 4},  // nor steps above 8
      {"a\n    b\n        c\n", "x.go", false, 4},
      {std::string(5000, 'x') + "\n   \n      y\n", "z.txt", false, 6},
  };
  for (const D& c : cases) {
    IndentStyle got = detectIndent(snapOf(c.text), c.path);
    // The text is cut to 40 bytes so that the row with 5000 letters does not flood the message.
    EXPECT_EQ(got.tabs, c.tabs) << c.path << ": " << c.text.substr(0, 40);
    EXPECT_EQ(got.size, c.size) << c.path << ": " << c.text.substr(0, 40);
  }
}

// Truncated names such as "JavaScrip" and "Pyth" must find nothing, which guards against lookups
// by prefix.
TEST(LineOps, HelpersAndTables) {
  EXPECT_EQ(commentFor("Go"), "//");
  EXPECT_EQ(commentFor("Python 2"), "#");
  EXPECT_EQ(commentFor("Fortran"), "!");
  EXPECT_EQ(commentFor("MATLAB"), "%");
  EXPECT_EQ(commentFor("Plain Text"), "");
  EXPECT_EQ(commentFor("JavaScrip"), "");
  EXPECT_TRUE(opensColonBlock("CoffeeScript"));
  EXPECT_FALSE(opensColonBlock("Go"));
  EXPECT_FALSE(opensColonBlock("Pyth"));

  // A selection ending at a line start leaves that line out, but a bare caret there still counts
  // its own line: "a" and its line feed selected gives 0 to 0, the caret before b gives 1 to 1.
  struct S {
    std::string marked;
    int64_t first, last;
  } spans[] = {{"^a\nb|", 0, 1}, {"^a\n|b", 0, 0}, {"|a\nb", 0, 0}, {"a\n|b", 1, 1}, {"a\n^b\n|", 1, 1}};
  for (const S& s : spans) {
    testing::Marked m = parseMarked(s.marked);
    auto [f, l] = lineSpan(snapOf(m.text), m.sel.anchor, m.sel.caret);
    EXPECT_EQ(f, s.first) << s.marked;
    EXPECT_EQ(l, s.last) << s.marked;
  }
  // Ends beyond the text are clamped.
  EXPECT_EQ(lineSpan(snapOf("a\nb"), -5, 99), (std::pair<int64_t, int64_t>{0, 1}));

  // Ends before the position stay; those behind it move by the amount but never to before the
  // position. With position 5 and -3, 10 becomes 7, while 6 would become 3 and is held at 5.
  EXPECT_EQ(shiftSel(Sel{2, 10}, 5, 3), (Sel{2, 13}));
  EXPECT_EQ(shiftSel(Sel{6, 10}, 5, -3), (Sel{5, 7}));
  EXPECT_EQ(shiftSel(Sel{8, 5}, 5, -3), (Sel{5, 5}));
  EXPECT_EQ(shiftSel(Sel{4, 4}, 5, -3), (Sel{4, 4}));

  // Up to one level goes: a leading tab alone, or spaces up to the size, along with a tab that
  // follows fewer spaces than that. Two spaces and a tab give 3, but after four spaces the level
  // is full and the tab stays.
  EXPECT_EQ(outdentWidth("\t  x", false, 4), 1);
  EXPECT_EQ(outdentWidth("      x", false, 4), 4);
  EXPECT_EQ(outdentWidth("      x", false, 2), 2);
  EXPECT_EQ(outdentWidth("  \tx", false, 4), 3);
  EXPECT_EQ(outdentWidth("    \tx", false, 4), 4);
  EXPECT_EQ(outdentWidth("        x", true, 8), 4);
  EXPECT_EQ(outdentWidth("x", false, 4), 0);
}

// Toggling twice gives the text back exactly, for several shapes of selection.
TEST(LineOps, CommentToggleRoundTrips) {
  // The shapes cover a span, a span with a blank line and an end at a line start, and bare carets
  // behind and before the text.
  const char* texts[] = {"^  a\n    b|", "^a\n\n\tb\n|c", "  x|", "^x\n  y\n|", "\t\t|f()"};
  for (const char* t : texts) {
    testing::Marked m = parseMarked(t);
    auto once = toggleComment(EditInput{snapOf(m.text), m.sel, kSpaces4, "Go"});
    // The batch is dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(once) << t;
    // Rendering and parsing again carries the first toggle's selection into the second. If that
    // selection covered other lines, the second toggle would not restore the text.
    testing::Marked mid = parseMarked(applyBatch(m.text, *once));
    auto twice = toggleComment(EditInput{snapOf(mid.text), mid.sel, kSpaces4, "Go"});
    ASSERT_TRUE(twice) << t;
    // Just the edits are applied, so the text is compared and the final selection is not.
    std::string back = testing::applyEdits(mid.text, twice->edits);
    EXPECT_EQ(back, m.text) << t;
  }
}

}  // namespace
}  // namespace oskel::editor
