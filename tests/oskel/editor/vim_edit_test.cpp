// The Vim emulation driven key by key through vimKey over an in-memory view: each case is a text
// with the cursor ("|"), the keys, and the text, cursor and mode that follow.
#include <gtest/gtest.h>

#include "oskel/editor/vim.h"
#include "vim_fixture.h"

namespace oskel::editor {
namespace {

using vimtest::VimView;

// Checks the Vim emulation by replaying key strings against small texts and comparing the whole
// outcome. The tables below hold the cases, and runVimCase builds a view from one case's starting
// text, feeds it the keys, then reads back the marked text and the mode. Because the view is local
// to that call, registers, the last find and the last change start out unset for each case. Some
// cases depend on this: ";" without a find and "." without a change must do nothing, although
// earlier cases in the same tables set both.
struct VimCase {
  // The order matters, since the tables fill these fields by position. Both texts carry the "|"
  // marker, so a case that should change nothing still has to repeat its text with the cursor in
  // place. The mode is the label the view reports: NORMAL, INSERT, VISUAL or V-LINE.
  std::string_view name, before, keys, after, mode;
};

void runVimCase(const VimCase& c) {
  VimView v(c.before);
  v.keys(c.keys);
  // The checks do not stop the test, so one run reports each failing case of a table; the name and
  // keys in the message tell which row it was.
  EXPECT_EQ(v.marked(), c.after) << c.name << ": " << c.keys;
  EXPECT_EQ(v.mode(), c.mode) << c.name << ": " << c.keys;
  // A case that ends in INSERT, VISUAL or V-LINE must have no keys left in the buffer. Cases that
  // end in NORMAL pass this check whatever the buffer holds.
  EXPECT_TRUE(v.vim.vim.keys.empty() || c.mode == "NORMAL") << c.name;
}

// Motions change only the cursor, so the text before and after is the same apart from the marker.
// A motion that cannot be carried out leaves the cursor where it was, as with "fz" on a line
// without z. Sideways moves stay inside the line: "5h" from column 1 stops at column 0 and does
// not wrap to the line above.
TEST(VimMotions, Table) {
  // Vertical moves remember a wanted column. From column 3, "jj" over the one-character line "x"
  // returns to column 3, while after "$" the wish is the line's end, so "jj" lands on the "r" of
  // "longer". Columns count tabs as four wide, which puts x after a tab above the 5 of "12345". A
  // repeated "t" must skip the match right beside the cursor or it would stay stuck: in "ab..c..d"
  // the first "t." stops at index 1, the next at 2, and another ";" at 4.
  const VimCase cases[] = {
      {"0 alone goes to the line start", "ab|cd", "0", "|abcd", "NORMAL"},
      {"home acts as 0", "ab|cd", "<Home>", "|abcd", "NORMAL"},
      {"l stays on the last character", "ab|c", "l", "ab|c", "NORMAL"},
      {"h stays at the line start", "ab\n|cd", "h", "ab\n|cd", "NORMAL"},
      {"h with a count stops at the line start", "ab\nc|d", "5h", "ab\n|cd", "NORMAL"},
      {"arrows act as hjkl", "ab\n|cd", "<Up><Right>", "a|b\ncd", "NORMAL"},
      {"$ then j keeps line ends", "ab|c\nx\nlonger", "$j", "abc\n|x\nlonger", "NORMAL"},
      {"$ then jj on a longer line", "ab|c\nx\nlonger", "$jj", "abc\nx\nlonge|r", "NORMAL"},
      {"j over a short line returns to the column", "abc|def\nx\nabcdef", "jj", "abcdef\nx\nabc|def",
       "NORMAL"},
      {"j at the last line does not move", "ab\nc|d", "j", "ab\nc|d", "NORMAL"},
      {"j keeps tab columns", "\t|x\n12345", "j", "\tx\n1234|5", "NORMAL"},
      {"w moves to the next line's first word", "foo |bar\n  baz", "w", "foo bar\n  |baz", "NORMAL"},
      {"w stops on an empty line", "a|aa\n\nbbb", "w", "aaa\n|\nbbb", "NORMAL"},
      {"e in a word goes to its end", "a|aa\n\nbbb", "e", "aa|a\n\nbbb", "NORMAL"},
      {"e does not stop on an empty line", "aa|a\n\nbbb", "e", "aaa\n\nbb|b", "NORMAL"},
      {"w over punctuation", "|foo.bar", "w", "foo|.bar", "NORMAL"},
      {"W over punctuation", "|foo.bar baz", "W", "foo.bar |baz", "NORMAL"},
      {"b", "foo ba|r", "b", "foo |bar", "NORMAL"},
      {"2b", "foo bar b|az", "2b", "foo |bar baz", "NORMAL"},
      {"E", "|a.b c", "E", "a.|b c", "NORMAL"},
      {"ge", "foo.bar |x", "ge", "foo.ba|r x", "NORMAL"},
      {"^", "  x |y", "^", "  |x y", "NORMAL"},
      {"g_", "|ab  ", "g_", "a|b  ", "NORMAL"},
      {"G skips the empty line after a final line feed", "|a\nb\n", "G", "a\n|b\n", "NORMAL"},
      {"G goes to the first non-blank", "|a\n  b", "G", "a\n  |b", "NORMAL"},
      {"2gg", "a\nb\n|c", "2gg", "a\n|b\nc", "NORMAL"},
      {"gg", "a\nb\n|c", "gg", "|a\nb\nc", "NORMAL"},
      {"2G", "|a\nb\nc", "2G", "a\n|b\nc", "NORMAL"},
      {"+ and enter", "|a\n  b\nc", "<CR>", "a\n  |b\nc", "NORMAL"},
      {"-", "a\n  b\n|c", "2-", "|a\n  b\nc", "NORMAL"},
      {"}", "|a\nb\n\nc", "}", "a\nb\n|\nc", "NORMAL"},
      {"} at the last paragraph goes to its end", "a\n\n|b\nc", "}", "a\n\nb\n|c", "NORMAL"},
      {"{", "a\n\nb\n|c", "{", "a\n|\nb\nc", "NORMAL"},
      {"f with a count", "|a-b-c-d", "2f-", "a-b|-c-d", "NORMAL"},
      {"F", "a-b-|c", "F-", "a-b|-c", "NORMAL"},
      {"T right after the character moves on", "a-b-|c", "T-", "a-|b-c", "NORMAL"},
      {"T", "a-bc|d", "T-", "a-|bcd", "NORMAL"},
      {"f fails without the character", "|abc", "fz", "|abc", "NORMAL"},
      {"t stops before", "|ab..c..d", "t.", "a|b..c..d", "NORMAL"},
      {"t repeated moves on", "|ab..c..d", "t.t.", "ab|..c..d", "NORMAL"},
      {"t then ; moves on", "|ab..c..d", "t.;", "ab|..c..d", "NORMAL"},
      {"t then ;; reaches the next pair", "|ab..c..d", "t.;;", "ab..|c..d", "NORMAL"},
      {"f then ; then ,", "|a.b.c", "f.;,", "a|.b.c", "NORMAL"},
      {"; without a find", "|a.b", ";", "|a.b", "NORMAL"},
      {"%", "|if (a[1]) x", "%", "if (a[1]|) x", "NORMAL"},
      {"% back", "if (a[1]|) x", "%", "if |(a[1]) x", "NORMAL"},
      {"% without brackets", "a|bc", "%", "a|bc", "NORMAL"},
      {"% on an unbalanced first bracket", "|a ( b [c]", "%", "|a ( b [c]", "NORMAL"},
      {"10j", "|0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", "10j", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n|10\n11",
       "NORMAL"},
      {"tab does nothing", "a|bc", "<Tab>", "a|bc", "NORMAL"},
  };
  for (const auto& c : cases) runVimCase(c);
}

// Operators combine with a count, a motion or a text object. Counts on both sides multiply, so
// "2d3w" deletes six words and leaves "g h". The cursor afterwards has to rest on an existing
// character, which is why "dw" on a line's last word ends on the blank before it. After "dd"
// removes the last real line, the cursor goes to the line above and not to the empty one behind a
// final line feed.
TEST(VimOperators, Table) {
  // "cw" differs from "dw" in that it leaves the blanks after the word: "foo bar" becomes " bar",
  // not "bar". Emptying a block that spans lines also depends on the operator: "ci{" leaves one
  // empty line to type on, while "di{" removes the inner lines entirely. Too large a count is
  // treated in two ways: "3x" with two characters left deletes those two, but "5rx" with two left
  // replaces none. In "~ on Unicode" the ß stays as it is and the cursor still moves on to é.
  const VimCase cases[] = {
      {"2d3w deletes six words", "|a b c d e f g h", "2d3w", "|g h", "NORMAL"},
      {"d then Escape does nothing", "|a b", "d<Esc>", "|a b", "NORMAL"},
      {"dw on the last word of a line", "foo |bar\n  baz", "dw", "foo| \n  baz", "NORMAL"},
      {"dw at the text's end", "foo |bar", "dw", "foo| ", "NORMAL"},
      {"dl on the last character", "ab|c", "dl", "a|b", "NORMAL"},
      {"d$", "a|bc\nd", "d$", "|a\nd", "NORMAL"},
      {"dd in the middle", "a\n|b\nc", "dd", "a\n|c", "NORMAL"},
      {"dd on the last line", "a\n  b\n|c", "dd", "a\n  |b", "NORMAL"},
      {"dd on the last line before a final line feed", "a\n|b\n", "dd", "|a\n", "NORMAL"},
      {"dd on the only line", "ab|c", "dd", "|", "NORMAL"},
      {"3dd past the end", "a\n|b\nc", "3dd", "|a", "NORMAL"},
      {"dj", "|a\nb\nc", "dj", "|c", "NORMAL"},
      {"dk", "a\nb\n|c", "dk", "|a", "NORMAL"},
      {"dG", "a\n|b\nc", "dG", "|a", "NORMAL"},
      {"dfx", "|abxcd", "dfx", "|cd", "NORMAL"},
      {"dtx", "|abxcd", "dtx", "|xcd", "NORMAL"},
      {"d%", "a|(b)c", "d%", "a|c", "NORMAL"},
      {"dh at the line start changes nothing", "|ab", "dh", "|ab", "NORMAL"},
      {"cw changes to the word's end", "|foo bar", "cw", "| bar", "INSERT"},
      {"cw and typing", "|foo bar", "cwxy<Esc>", "x|y bar", "NORMAL"},
      {"cw on a word's last character", "fo|o bar", "cwX<Esc>", "fo|X bar", "NORMAL"},
      {"cw on a space changes the blanks", "foo|  bar", "cw", "foo|bar", "INSERT"},
      {"2cw", "|a b c", "2cw", "| c", "INSERT"},
      {"c with a failing motion returns to NORMAL", "|ab", "ch", "|ab", "NORMAL"},
      {"cc keeps the indentation", "  a|bc\nd", "cc", "  |\nd", "INSERT"},
      {"cc then Escape moves left", "  a|bc\nd", "cc<Esc>", " | \nd", "NORMAL"},
      {"diw", "foo b|ar baz", "diw", "foo | baz", "NORMAL"},
      {"daw", "foo b|ar baz", "daw", "foo |baz", "NORMAL"},
      {"daw at the line's end takes the blanks before", "foo b|ar", "daw", "fo|o", "NORMAL"},
      {"daw on blanks", "foo|  bar baz", "daw", "foo| baz", "NORMAL"},
      {"diW", "x a.|b y", "diW", "x | y", "NORMAL"},
      {"di( innermost", "f(a, (b|c), d)", "di(", "f(a, (|), d)", "NORMAL"},
      {"2di( the pair around", "f(a, (b|c), d)", "2di(", "f(|)", "NORMAL"},
      {"da(", "f(a, (b|c), d)", "da(", "f(a, |, d)", "NORMAL"},
      {"dib on the opener", "x|(ab)", "dib", "x(|)", "NORMAL"},
      {"di[", "a[1|2]", "di[", "a[|]", "NORMAL"},
      {"di<", "v<a|b>", "di>", "v<|>", "NORMAL"},
      {"di( without a pair", "a|b", "di(", "a|b", "NORMAL"},
      {"ci{ over several lines", "fn {\n    a|b\n    cd\n}", "ci{", "fn {\n|\n}", "INSERT"},
      {"ci{ over several lines and typing", "fn {\n    a|b\n    cd\n  }", "ci{x<Esc>", "fn {\n|x\n  }",
       "NORMAL"},
      {"ci{ on one line", "f { a|b }", "ci{x<Esc>", "f {|x}", "NORMAL"},
      {"ci{ on an empty block", "f {\n|}", "ci{x<Esc>", "f {\n|x}", "NORMAL"},
      {"di{ over several lines", "fn {\n    a|b\n  }", "diB", "fn {\n|  }", "NORMAL"},
      {"di\" before the first quote", "|say \"hi\" \"yo\"", "di\"", "say \"|\" \"yo\"", "NORMAL"},
      {"da\" with the spaces after", "a \"b|c\"   d", "da\"", "a |d", "NORMAL"},
      {"di' skips escaped quotes", "x 'a\\'|b' y", "di'", "x '|' y", "NORMAL"},
      {"ci`", "`a|b`", "ci`", "`|`", "INSERT"},
      {"x", "a|bc", "x", "a|c", "NORMAL"},
      {"delete acts as x", "a|bc", "<Del>", "a|c", "NORMAL"},
      {"3x near the line's end", "ab|cd\nef", "3x", "a|b\nef", "NORMAL"},
      {"x on an empty line", "a\n|\nb", "x", "a\n|\nb", "NORMAL"},
      {"X", "ab|cd", "X", "a|cd", "NORMAL"},
      {"X at the line start", "ab\n|cd", "X", "ab\n|cd", "NORMAL"},
      {"2X", "abc|d", "2X", "a|d", "NORMAL"},
      {"D with a count", "a|bc\ndef\nghi", "2D", "|a\nghi", "NORMAL"},
      {"C", "a|bc", "CX<Esc>", "a|X", "NORMAL"},
      {"s", "a|bc", "sX<Esc>", "a|Xc", "NORMAL"},
      {"2s", "a|bcd", "2s", "a|d", "INSERT"},
      {"s on an empty line", "a\n|\nb", "s", "a\n|\nb", "INSERT"},
      {"S", "  a|bc\nd", "S", "  |\nd", "INSERT"},
      {"r", "a|bc", "rx", "a|xc", "NORMAL"},
      {"3r", "|abc", "3rx", "xx|x", "NORMAL"},
      {"r with a count past the line", "a|bc", "5rx", "a|bc", "NORMAL"},
      {"r then Escape", "a|bc", "r<Esc>", "a|bc", "NORMAL"},
      {"~ on the last character", "ab|c", "~", "ab|C", "NORMAL"},
      {"3~", "|aBc", "3~", "Ab|C", "NORMAL"},
      {"~ moves on", "|ab", "~", "A|b", "NORMAL"},
      {"~ on Unicode", "|ßé", "2~", "ß|É", "NORMAL"},
      {"J adds a space", "a|b\n  cd", "J", "ab| cd", "NORMAL"},
      {"J before a closing parenthesis", "a|b\n  )c", "J", "ab|)c", "NORMAL"},
      {"J after a trailing space", "a|b \n  c", "J", "ab |c", "NORMAL"},
      {"3J", "|a\nb\nc\nd", "3J", "a b| c\nd", "NORMAL"},
      {"J on the last line", "a\n|b", "J", "a\n|b", "NORMAL"},
      {">>", "|a\nb", ">>", "    |a\nb", "NORMAL"},
      {"2>>", "|a\nb", "2>>", "    |a\n    b", "NORMAL"},
      {"<<", "    a|b", "<<", "|ab", "NORMAL"},
      {">j", "|a\nb\nc", ">j", "    |a\n    b\nc", "NORMAL"},
      {"gcc", "  |a", "gcc", "  |// a", "NORMAL"},
      {"gcj", "|a\nb", "gcj", "|// a\n// b", "NORMAL"},
      {"gUiw", "|foo bar", "gUiw", "|FOO bar", "NORMAL"},
      {"gUU", "a|b c", "gUU", "|AB C", "NORMAL"},
      {"g~~", "|aB", "g~~", "|Ab", "NORMAL"},
      {"guu", "A|BC", "guu", "|abc", "NORMAL"},
      {"gue", "|ABC DEF", "gue", "|abc DEF", "NORMAL"},
  };
  for (const auto& c : cases) runVimCase(c);
}

// Where the cursor ends after a paste depends on how the text was yanked. Whole lines go below or
// above the current line, with the cursor on the first non-blank of the first pasted line.
// Characters go beside the cursor, which ends on the last pasted one: "yl3p" on "ab" gives "aaaab"
// with the cursor at index 3. A line pasted after a last line without a line feed must not add one
// at the end of the text.
TEST(VimPasteAndInsert, Table) {
  // Leaving INSERT moves the cursor one character left, but never over a line start. A count
  // before "i" has no effect, so "3ix" inserts a single x.
  const VimCase cases[] = {
      {"yy then p", "|  ab\ncd", "yyp", "  ab\n  |ab\ncd", "NORMAL"},
      {"yy then P", "  ab\n|cd", "yyP", "  ab\n|cd\ncd", "NORMAL"},
      {"yy then p on the last line", "ab\n|cd", "yyp", "ab\ncd\n|cd", "NORMAL"},
      {"2yy then p", "|a\nb\nc", "2yyjp", "a\nb\n|a\nb\nc", "NORMAL"},
      {"Y then 2p", "|a\nb", "Y2p", "a\n|a\na\nb", "NORMAL"},
      {"yw leaves the cursor", "|ab cd", "ywP", "ab| ab cd", "NORMAL"},
      {"yl then 3p", "|ab", "yl3p", "aaa|ab", "NORMAL"},
      {"xp swaps", "|abc", "xp", "b|ac", "NORMAL"},
      {"dd then p moves a line", "|a\nb\nc", "ddp", "b\n|a\nc", "NORMAL"},
      {"yj keeps the cursor's line", "a|b\ncd", "yjp", "ab\n|ab\ncd\ncd", "NORMAL"},
      {"yk goes to the first line at the column", "ab\nc|d", "yk", "a|b\ncd", "NORMAL"},
      {"i", "a|b", "ixy<Esc>", "ax|yb", "NORMAL"},
      {"a", "a|b", "axy<Esc>", "abx|y", "NORMAL"},
      {"a on an empty line", "|", "ax<Esc>", "|x", "NORMAL"},
      {"A", "a|b\nc", "Axy<Esc>", "abx|y\nc", "NORMAL"},
      {"I", "  a|b", "Ix<Esc>", "  |xab", "NORMAL"},
      {"o keeps the indentation", "|  ab\ncd", "o", "  ab\n  |\ncd", "INSERT"},
      {"o and typing", "|  ab\ncd", "ox<Esc>", "  ab\n  |x\ncd", "NORMAL"},
      {"O", "a\n|b", "Ox<Esc>", "a\n|x\nb", "NORMAL"},
      {"Escape at the line start stays", "a\n|b", "i<Esc>", "a\n|b", "NORMAL"},
      {"backspace in INSERT", "ab|c", "i<BS>x<Esc>", "a|xc", "NORMAL"},
      {"enter in INSERT", "ab|c", "i<CR><Esc>", "ab\n|c", "NORMAL"},
      {"insert count is ignored", "|a", "3ix<Esc>", "|xa", "NORMAL"},
  };
  for (const auto& c : cases) runVimCase(c);
}

// "." replays the last change together with its count and the text typed in INSERT. A count given
// to "." replaces the stored one and stays: after "dw", "3." deletes b, c and d, and the next "."
// deletes e, f and g, leaving "h". A replayed change is a single undo step, so "u" after "ciw" and
// "." takes back only the second word.
TEST(VimRepeat, Table) {
  // Yanks and visual commands must not overwrite the stored change. In "xvld." the x removes a,
  // the visual delete removes b and c, and "." repeats the x on d, leaving "ef".
  const VimCase cases[] = {
      {"ciw then . on another word", "|foo bar", "ciwxy<Esc>w.", "xy x|y", "NORMAL"},
      {"ciw then . then u", "|foo bar", "ciwxy<Esc>w.u", "xy |bar", "NORMAL"},
      {"dw then 3.", "|a b c d e f g h", "dw3.", "|e f g h", "NORMAL"},
      {"3. sticks for the next .", "|a b c d e f g h", "dw3..", "|h", "NORMAL"},
      {"2x then .", "|abcdef", "2x.", "|ef", "NORMAL"},
      {". without a change", "|ab", ".", "|ab", "NORMAL"},
      {"A then .", "a|b\ncd", "Ax<Esc>j.", "abx\ncd|x", "NORMAL"},
      {"o then .", "|a\nb", "ox<Esc>j.", "a\nx\nb\n|x", "NORMAL"},
      {"cw then .", "|a b", "cwxy<Esc>w.", "xy x|y", "NORMAL"},
      {"i then .", "|ab", "ix<Esc>.", "|xxab", "NORMAL"},
      {"dd then .", "|a\nb\nc", "dd.", "|c", "NORMAL"},
      {"p then .", "|ab", "ylp.", "aa|ab", "NORMAL"},
      {"visual commands are not recorded", "|abcdef", "xvld.", "|ef", "NORMAL"},
      {"yank is not recorded", "|abc", "xyl.", "|c", "NORMAL"},
      {"r then .", "|abc", "rxl.", "x|xc", "NORMAL"},
      {"J then .", "|a\nb\nc", "J.", "a b| c", "NORMAL"},
      {"c then . with nothing typed", "|ab cd", "cw<Esc>w.", "| ", "NORMAL"},
  };
  for (const auto& c : cases) runVimCase(c);
}

// A visual selection includes the character under the cursor, so "vld" on the b of "abcd" deletes
// b and c, and "v3ld" removes four characters. Upper-case D, X, C and Y widen a character
// selection to whole lines. "u" changes case here instead of undoing.
TEST(VimVisual, Table) {
  // "o" swaps the fixed and the moving end: "vllohd" selects b to d, jumps back to b, extends to a
  // and deletes a to d. Pasting over a selection keeps the register, so a following "P" inserts
  // "foo" again and not the replaced "bar". When the yanked text and the selection differ in kind,
  // line feeds are added: a yanked line pasted over the c of "cd" gets a line of its own between
  // what stood before and after it.
  const VimCase cases[] = {
      {"v shows the character under the cursor", "a|bc", "v", "a|bc", "VISUAL"},
      {"vd deletes through the cursor", "a|bcd", "vld", "a|d", "NORMAL"},
      {"vx", "a|bcd", "vlx", "a|d", "NORMAL"},
      {"vD deletes the whole lines", "a\nb|c\nd", "vD", "a\n|d", "NORMAL"},
      {"vX", "a\nb|c\nd", "vX", "a\n|d", "NORMAL"},
      {"Vd", "a\n|b\nc", "Vd", "a\n|c", "NORMAL"},
      {"Vjd", "|a\nb\nc", "Vjd", "|c", "NORMAL"},
      {"vjd across lines", "a|b\ncd", "vjd", "|a", "NORMAL"},
      {"o then a motion moves the other end", "a|bcde", "vllohd", "|e", "NORMAL"},
      {"viw selects the word", "foo b|ar baz", "viwd", "foo | baz", "NORMAL"},
      {"va( selects the pair", "x(a|b)y", "va(d", "x|y", "NORMAL"},
      {"vi( in V-LINE keeps V-LINE", "x(a|b)y", "Vi(", "x(a|b)y", "V-LINE"},
      {"r replaces all but line feeds", "|abc\nd", "vjrx", "|xxx\nx", "NORMAL"},
      {"V r replaces whole lines", "a|b\ncd", "Vrx", "|xx\ncd", "NORMAL"},
      {"~", "|abC", "vl~", "|ABC", "NORMAL"},
      {"U", "|abc", "vlU", "|ABc", "NORMAL"},
      {"u lower-cases", "|ABC", "vlu", "|abC", "NORMAL"},
      {"J", "|a\nb\nc", "VjJ", "a| b\nc", "NORMAL"},
      {"J of one line joins two", "|a\nb\nc", "vJ", "a| b\nc", "NORMAL"},
      {"> in V-LINE", "|a\nb", "Vj>", "    |a\n    b", "NORMAL"},
      {"< in VISUAL", "    |a\n    b", "vj<", "|a\nb", "NORMAL"},
      {"gc", "|a\nb", "Vjgc", "|// a\n// b", "NORMAL"},
      {"c", "a|bcd", "vlcX<Esc>", "a|Xd", "NORMAL"},
      {"C changes whole lines", "  a|b\nc", "vC", "  |\nc", "INSERT"},
      {"s", "a|bcd", "vls", "a|d", "INSERT"},
      {"y keeps the text and goes to the start", "ab|cd", "vlyP", "abc|dcd", "NORMAL"},
      {"Y yanks lines", "a|b\ncd", "vYjp", "ab\ncd\n|ab", "NORMAL"},
      {"V y then p", "|ab\ncd", "Vyjp", "ab\ncd\n|ab", "NORMAL"},
      {"p replaces the word, the register stays", "|foo bar", "yiwwviwp", "foo |foo", "NORMAL"},
      {"p twice pastes the same", "|foo bar", "yiwwviwpP", "foo fo|ofoo", "NORMAL"},
      {"p of lines into a character range", "|ab\ncd", "yyjvp", "ab\n|\nab\nd", "NORMAL"},
      {"V p of lines", "|ab\ncd", "yyjVp", "ab\n|ab", "NORMAL"},
      {"V p of characters", "|ab\ncd", "yljVp", "ab\n|a", "NORMAL"},
      {"Escape leaves at the cursor", "a|bc", "vl<Esc>", "ab|c", "NORMAL"},
      {"v again leaves", "a|bc", "vlv", "ab|c", "NORMAL"},
      {"v then V", "a|bc", "vV", "a|bc", "V-LINE"},
      {"V then v", "a|bc", "Vv", "a|bc", "VISUAL"},
      {"v with a count", "|abcdef", "v3ld", "|ef", "NORMAL"},
      {"v then G", "|a\nb\nc", "vGd", "|", "NORMAL"},
  };
  for (const auto& c : cases) runVimCase(c);
}

}  // namespace
}  // namespace oskel::editor
