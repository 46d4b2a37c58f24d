// Editor commands, text transforms, the bracket matcher and auto-closing pairs, as tables of
// (text with selection, command or keys, expected text with selection) over real snapshots.
#include "oskel/editor/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "marked_text.h"
#include "oskel/editor/autoclose.h"
#include "oskel/editor/transforms.h"

namespace oskel::editor {
namespace {

using testing::applyBatch;
using testing::parseMarked;
using testing::renderMarked;
using testing::snapOf;

// Spaces, four wide. This is why "sel.indent" adds four spaces in the tables and "sel.indentTabs"
// reports "tabs 4".
constexpr IndentStyle kCommandIndent{false, 4};

// A command's effect on a marked text: the edited text or the requested selection, "=" when the
// command changes nothing, "unknown" when it is refused.
std::string runMarked(std::string_view id, const std::string& marked, const std::string& language = "Go",
                      bool readOnly = false) {
  // In marked text "|" is the caret and "^" the other end of the selection; without "^" the
  // selection is empty.
  testing::Marked m = parseMarked(marked);
  CommandContext ctx;
  ctx.snap = snapOf(m.text);
  ctx.sel = m.sel;
  ctx.indent = kCommandIndent;
  ctx.language = language;
  ctx.readOnly = readOnly;
  CommandOutcome out = runCommand(id, ctx);
  // Checked before the kind, because a refused command has no meaningful outcome to read.
  if (!out.known) return "unknown";
  switch (out.kind) {
    case CommandKind::Edit:
      // A missing batch means that the command had nothing to do. "=" keeps that apart from a
      // batch whose result happens to look like the input.
      return out.batch ? applyBatch(m.text, *out.batch) : "=";
    case CommandKind::Select:
      return out.select ? renderMarked(m.text, *out.select) : "=";
    case CommandKind::Indentation:
      return out.indent.tabs ? "tabs " + std::to_string(out.indent.size)
                             : "spaces " + std::to_string(out.indent.size);
    // Undo and redo come back as bare requests: the context holds only a snapshot and no history
    // to step through.
    case CommandKind::Undo:
      return "undo";
    case CommandKind::Redo:
      return "redo";
  }
  // Reached only by a kind outside the cases above. No table expects "?", so such a kind fails its
  // row.
  return "?";
}

TEST(Commands, TableHoldsEveryIdOnce) {
  std::set<std::string_view> ids;
  for (const CommandInfo& c : commandTable()) {
    // insert reports false in second when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    // Fatal on purpose, since the next line dereferences the result.
    ASSERT_NE(findCommand(c.id), nullptr) << c.id;
    EXPECT_EQ(findCommand(c.id)->id, c.id);
  }
  // Pins the size of the table: adding or removing a command means changing this number, and the
  // dispatch rows below should follow, as they run each of the 21 ids.
  EXPECT_EQ(ids.size(), 21u);
  // Ids must match exactly: a capital, a trailing space or an empty id finds nothing.
  EXPECT_EQ(findCommand("sel.Line"), nullptr);
  EXPECT_EQ(findCommand("sel.line "), nullptr);
  EXPECT_EQ(findCommand(""), nullptr);
}

TEST(Commands, Dispatch) {
  struct Case {
    const char* id;
    std::string before, after;
    std::string language = "Go";
    // A read-only text refuses even commands that leave the text alone, such as "go.bracket" and
    // "sel.indent2".
    bool readOnly = false;
  } cases[] = {
      {"sel.line", "a|b\ncd", "^ab\n|cd"},
      {"edit.undo", "a|", "undo"},
      {"edit.redo", "a|", "redo"},
      {"go.bracket", "{ a { b } c }|", "{| a { b } c }"},
      {"go.bracket", "a|b", "="},
      {"sel.moveUp", "a\nb|", "b|\na"},
      {"sel.moveDown", "a|\nb", "b\na|"},
      {"sel.moveUp", "a|\nb", "="},
      {"sel.copyUp", "a|", "a|\na"},
      {"sel.copyDown", "a|", "a\na|"},
      {"sel.indent", "a|", "    a|"},
      {"sel.outdent", "    a|", "a|"},
      {"sel.comment", "a|", "// a|"},
      {"sel.comment", "a|", "=", "Plain Text"},
      {"sel.sortAsc", "b\na|", "^a\nb|"},
      {"sel.sortDesc", "a\nb|", "^b\na|"},
      {"sel.indent2", "    x|", "spaces 2"},
      {"sel.indent4", "  x|", "spaces 4"},
      {"sel.indent8", "  x|", "spaces 8"},
      {"sel.indentTabs", "  x|", "tabs 4"},
      {"sel.camelCase", "some_lo|ng-name x", "^someLongName| x"},
      {"sel.lineAbove", "  a|", "  |\n  a"},
      {"sel.lineBelow", "  a|", "  a\n  |"},
      {"sel.deleteLine", "a\nb|", "a|"},
      {"sel.unknown", "a|", "unknown"},
      {"Sel.line", "a|", "unknown"},
      {"edit.undo", "a|", "unknown", "Go", true},
      {"go.bracket", "()|", "unknown", "Go", true},
      {"sel.indent2", "a|", "unknown", "Go", true},
  };
  for (const Case& c : cases) {
    // The row "a|b\ncd" for "sel.line" gives "^ab\n|cd": the selection takes in the newline and
    // the caret ends at the start of the next line.
    EXPECT_EQ(runMarked(c.id, c.before, c.language, c.readOnly), c.after) << c.id << ": " << c.before;
  }
}

TEST(Commands, IndentationCommandsKeepTheText) {
  CommandContext ctx;
  ctx.snap = snapOf("  a\n    b\n");
  ctx.indent = IndentStyle{false, 2};
  CommandOutcome tabs = runCommand("sel.indentTabs", ctx);
  ASSERT_TRUE(tabs.known);
  EXPECT_EQ(tabs.kind, CommandKind::Indentation);
  EXPECT_TRUE(tabs.indent.tabs);
  EXPECT_EQ(tabs.indent.size, 2);  // the size stays as it was
  // Without a batch the existing lines keep their leading spaces; only the style to be used from
  // now on changes.
  EXPECT_FALSE(tabs.batch.has_value());
  CommandOutcome eight = runCommand("sel.indent8", ctx);
  EXPECT_FALSE(eight.indent.tabs);
  EXPECT_EQ(eight.indent.size, 8);
  EXPECT_FALSE(eight.batch.has_value());
}

TEST(Transforms, BracketJump) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"{ a { b } c }|", "{| a { b } c }"},  // behind a closer: behind the partner
      {"|{ a { b } c }", "{ a { b } c |}"},  // before an opener: before the partner
      {"x(|a(b)c)", "x(a(b)c)|"},            // the character before the caret goes first
      {"(a(b)c)|", "(|a(b)c)"},
      {"([)|", "(|[)"},    // other kinds do not count
      {"[(])|", "[(|])"},  // ")" searches back for "(" only
      {"(|", "="},         // no partner
      {"a|b", "="},        // no bracket
      {"é(ü)|", "é(|ü)"},  // rune offsets
      {"|", "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runMarked("go.bracket", c.before), c.after) << c.before;
  }
  // The partner must lie within 40,000 runes.
  std::string near = "(" + std::string(39999, 'x') + ")";
  // In near the closer is at offset 40,000, exactly 40,000 runes from the opener, and is found.
  // Here it is at 40,001, one too far.
  std::string far = "(" + std::string(40000, 'x') + ")";
  BracketMatch m = matchBracket(snapOf(near), 0);
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.bracket, 0);
  EXPECT_EQ(m.partner, 40000);
  m = matchBracket(snapOf(far), 0);
  EXPECT_FALSE(m.found);
  // The bracket is reported although its partner is out of reach, so a caller can tell an
  // unmatched bracket from no bracket at all.
  EXPECT_EQ(m.bracket, 0);
  // Offset 40,001 is the end of the text, so the bracket before it decides and the search runs
  // backwards, under the same limit.
  m = matchBracket(snapOf(near), 40001);
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.bracket, 40000);
  EXPECT_EQ(m.partner, 0);
  EXPECT_FALSE(matchBracket(snapOf(far), 40002).found);
  // The first bracket decides, even without a partner: ")" before the offset, "(" at it.
  m = matchBracket(snapOf(")()"), 1);
  EXPECT_EQ(m.bracket, 0);
  EXPECT_FALSE(m.found);
  // With no bracket on either side of the offset, the bracket field is -1.
  EXPECT_EQ(matchBracket(snapOf("ab"), 1).bracket, -1);
}

// Without a selection the word around the caret is taken, with "_" and "-" as part of it but not
// ".": in "a.b_|c" only "b_c" becomes "bC". A selection is converted as it stands, spaces
// included. The result ends up selected.
TEST(Transforms, CamelCase) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"some_lo|ng-name x", "^someLongName| x"},
      {"someLongName|", "="},
      {"^foo bar|", "^fooBar|"},
      {"a __x__| b", "a ^x| b"},
      {"élan_|été", "^élanÉté|"},
      {"x _-_| y", "="},  // only separators: no field
      {"^  |", "="},
      {"one\ntwo_th|ree\nfour", "one\n^twoThree|\nfour"},  // within the caret's line
      {"a.b_|c", "a.^bC|"},
      {"|", "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runMarked("sel.camelCase", c.before), c.after) << c.before;
  }
  // Separators at the ends vanish, and the first field keeps its small letter.
  EXPECT_EQ(toCamelCase("  lead_and trail  "), "leadAndTrail");
  // The second field starts with the full capital "Ǆ", not with the title-case "ǅ".
  EXPECT_EQ(toCamelCase("ǆemal_ǆ"), "ǆemalǄ");
  // A lone no-break space comes back unchanged instead of turning into an empty string.
  EXPECT_EQ(toCamelCase("\u00a0"), "\u00a0");
}

// Without a selection all lines are sorted, and the sorted part is selected afterwards. A
// selection that ends at the start of a line leaves that line out: in "x\n^b\na\n|c" the "c" stays
// put.
TEST(Transforms, SortLines) {
  struct Case {
    const char* id;
    std::string before, after;
  } cases[] = {
      // Without a selection a final empty line stays last.
      {"sel.sortAsc", "b\na\nc\n|", "^a\nb\nc|\n"},
      {"sel.sortDesc", "|b\na\nc\n", "^c\nb\na|\n"},
      {"sel.sortAsc", "a\nb\n|", "="},
      {"sel.sortAsc", "b\n\na|", "^\na\nb|"},           // an empty line inside the text sorts first
      {"sel.sortAsc", "b\nB|", "^B\nb|"},               // capitals first
      {"sel.sortAsc", "x\n^b\na\n|c", "x\n^a\nb|\nc"},  // the selected lines only
      {"sel.sortAsc", "^b\na|\n", "^a\nb|\n"},
      {"sel.sortAsc", "one line|", "="},
      {"sel.sortAsc", "\n|", "="},
      {"sel.sortAsc", "é\nz\ne|", "^e\nz\né|"},  // code-point order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runMarked(c.id, c.before), c.after) << c.id << ": " << c.before;
  }
}

TEST(Transforms, CaseRules) {
  EXPECT_EQ(toggleCase(U'a'), U'A');
  EXPECT_EQ(toggleCase(U'A'), U'a');
  EXPECT_EQ(toggleCase(U'É'), U'é');
  EXPECT_EQ(toggleCase(U'ǅ'), U'Ǆ');  // a title-case letter is not upper case
  EXPECT_EQ(toggleCase(U'7'), U'7');
  // A newline is kept, so replacing a selection that spans several lines does not join them.
  EXPECT_EQ(visualReplaceRune(U'\n', U'x'), U'\n');
  EXPECT_EQ(visualReplaceRune(U'a', U'x'), U'x');
  EXPECT_TRUE(camelWordRune(U'-'));
  EXPECT_TRUE(camelWordRune(U'ü'));
  // An Arabic-Indic digit: word characters are not limited to ASCII digits.
  EXPECT_TRUE(camelWordRune(U'٣'));
  EXPECT_FALSE(camelWordRune(U'.'));
  EXPECT_FALSE(camelWordRune(U' '));
  EXPECT_TRUE(camelSeparator(U'\u3000'));
  EXPECT_TRUE(camelSeparator(U'_'));
  EXPECT_FALSE(camelSeparator(U'.'));
  // The "ß" stays because each character maps to a single one; writing "SS" would lengthen the
  // text and shift the offsets behind it.
  EXPECT_EQ(changeCase("Straße ÉTÉ x1", CaseChange::Upper), "STRAßE ÉTÉ X1");
  EXPECT_EQ(changeCase("Straße ÉTÉ x1", CaseChange::Lower), "straße été x1");
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and "c" is one.
  EXPECT_EQ(changeCase("aB\xff"
                       "c",
                       CaseChange::Toggle),
            "Ab\xff"
            "C");  // a stray byte stays
  // The anchor 4 lies behind the caret 1. The edit covers "b c", and the selection keeps its
  // direction.
  auto b = caseSelection(snapOf("ab cd"), Sel{4, 1}, CaseChange::Upper);
  ASSERT_TRUE(b);
  EXPECT_EQ(applyBatch("ab cd", *b), "a|B C^d");
  // Text that is already in upper case, and an empty selection below, give no batch, so no edit
  // without effect arises.
  EXPECT_FALSE(caseSelection(snapOf("AB"), Sel{0, 2}, CaseChange::Upper));
  EXPECT_FALSE(caseSelection(snapOf("ab"), Sel{1, 1}, CaseChange::Upper));
}

// Typing into a view: each key replaces the selection in a real buffer, then the auto-closing
// step of the view's Closers reacts as the document's change observer would let it.
class Typist {
 public:
  Typist(const std::string& marked, std::string language, bool hasLexer = true)
      : language_(std::move(language)), hasLexer_(hasLexer) {
    testing::Marked m = parseMarked(marked);
    text_ = m.text;
    sel_ = m.sel;
  }
  // Keys: every character is typed, "\b" is Backspace and "\x7f" the Delete key.
  void keys(std::string_view keys) {
    for (size_t i = 0; i < keys.size();) {
      base::Decoded d = base::DecodeRune(keys, i);
      // Advances by at least one byte, so the loop ends whatever size the decoder reports.
      i += static_cast<size_t>(std::max(1, d.size));
      press(d.rune);
    }
  }
  std::string marked() const { return renderMarked(text_, sel_); }
  const Closers& closers() const { return closers_; }

 private:
  // Plays one key in the order a view needs: snapshot, plain edit, snapshot, then the closers'
  // reaction to the difference. The buffer is built anew for each key, while closers_ lives on and
  // carries the recorded offsets from key to key.
  void press(char32_t key) {
    navo::ui::TextBuffer buf(text_);
    navo::ui::TextSnapshot before = buf.Snapshot();
    int64_t lo = sel_.lo(), hi = sel_.hi(), caretAfter = lo;
    if (key == '\b') {
      // Backspace at the start of the text changes nothing, so the closers are not told of any
      // change.
      if (lo == hi && lo == 0) return;
      // With no selection, Backspace removes the one character before the caret, so lo moves back
      // and the caret follows it.
      if (lo == hi) --lo;
      buf.Replace(lo, hi, "");
      caretAfter = lo;
    } else if (key == 0x7f) {
      if (lo == hi) ++hi;
      buf.Replace(lo, hi, "");
    } else {
      buf.Replace(lo, hi, base::EncodeRune(key));
      // Offsets count characters, not bytes, so the caret moves by one even for a key that takes
      // several bytes.
      caretAfter = lo + 1;
    }
    navo::ui::TextSnapshot after = buf.Snapshot();
    // The selection passed is the one from before the key, matching the first snapshot; the caret
    // is the one after it.
    AutoCloseResult r =
        closers_.autoClose(before, after, sel_.anchor, sel_.caret, language_, hasLexer_, caretAfter);
    // The plain result of the key, which stands unless the closers settle on a selection of their
    // own.
    sel_ = Sel{caretAfter, caretAfter};
    if (r.settled) {
      for (const TextEdit& e : r.edits) buf.Replace(e.start, e.end, e.text);
      sel_ = r.sel;
    }
    text_ = buf.String();
    // Runs last, on the final text: after the follow-up edits, entries that no longer point at a
    // closer are dropped.
    closers_.keepClosers(buf.Snapshot());
  }

  std::string text_;
  Sel sel_;
  std::string language_;
  bool hasLexer_;
  Closers closers_;
};

TEST(AutoClose, TypingTable) {
  struct Case {
    const char* name;
    std::string language;
    std::string before, keys, after;
    bool hasLexer = true;
  } cases[] = {
      {"opener at the end", "Go", "|", "(", "(|)"},
      {"opener before a space", "Go", "| x", "(", "(|) x"},
      {"opener before a letter", "Go", "|x", "(", "(|x"},
      {"opener before a comma", "Go", "f(a|, b)", "[", "f(a[|], b)"},
      {"closer steps over", "Go", "|", "()", "()|"},
      {"nested pairs step over", "Go", "|", "(())", "(())|"},
      {"a hand-typed closer is not stepped over", "Go", "|)", ")", ")|)"},
      {"backspace removes the pair", "Go", "|", "{\b", "|"},
      {"backspace in a hand-typed pair removes the opener", "Go", "{|}", "\b", "|}"},
      {"backspace in nested pairs", "Go", "|", "((\b", "(|)"},
      {"double quote after a letter", "Go", "a|", "\"", "a\"|"},
      {"double quote after a space", "Go", "a |", "\"", "a \"|\""},
      {"quote types over its closer", "Go", "|", "\"\"", "\"\"|"},
      {"single quote not in Go", "Go", "|", "'", "'|"},
      {"single quote not in Rust", "Rust", "|", "'", "'|"},
      {"single quote closes in C (whole names)", "C", "|", "'", "'|'"},
      {"single quote closes in R (whole names)", "R", "|", "'", "'|'"},
      {"single quote closes in C++", "C++", "|", "'", "'|'"},
      {"backtick in JavaScript", "JavaScript", "|", "`", "`|`"},
      {"backtick in Bash", "Bash", "|", "`", "`|`"},
      {"no backtick in Python", "Python", "|", "`", "`|"},
      {"no backtick in Java (whole names)", "Java", "|", "`", "`|"},
      {"no backtick in Clojure", "Clojure", "|", "`", "`|"},
      {"no quotes in Markdown", "Markdown", "|", "\"", "\"|"},
      {"no quotes in TeX", "TeX", "|", "'", "'|"},
      {"brackets in Markdown", "Markdown", "|", "(", "(|)"},
      {"no lexer, no pairs", "Plain Text", "|", "(", "(|", false},
      {"wrap a word", "Go", "^word|", "[", "[^word|]"},
      {"wrap a reversed selection", "Go", "|word^", "\"", "\"^word|\""},
      {"no wrap of two lines by a quote", "Go", "^a\nb|", "\"", "\"|"},
      {"wrap of two lines by a bracket", "Go", "^a\nb|", "(", "(^a\nb|)"},
      {"a letter over a selection", "Go", "^ab|", "x", "x|"},
      {"delete forward on an automatic quote", "Go", "|", "\"\x7f", "\"|"},
      {"delete forward on an automatic bracket", "Go", "|", "(\x7f", "(|"},
      {"typing inside then stepping over", "Go", "|", "(x)", "(x)|"},
  };
  for (const Case& c : cases) {
    // A new Typist starts with an empty list, so closers in the starting text count as typed by
    // hand. That is why ")" before "|)" gives ")|)", while typing "()" into an empty text gives
    // "()|".
    Typist t(c.before, c.language, c.hasLexer);
    t.keys(c.keys);
    EXPECT_EQ(t.marked(), c.after) << c.name;
  }
}

TEST(AutoClose, ClosersFollowTheText) {
  Typist t("|", "Go");
  t.keys("((");
  EXPECT_EQ(t.marked(), "((|))");
  // The inner closer is recorded at the caret; the outer entry is not moved by it, so the list
  // holds the same offset twice and each step over a closer uses one entry.
  EXPECT_EQ(t.closers().list(), std::vector<int64_t>({2, 2}));
  t.keys("x");
  // The "x" goes in at offset 2, in front of both entries, so each moves from 2 to 3.
  EXPECT_EQ(t.closers().list(), std::vector<int64_t>({3, 3}));
  t.keys(")");
  EXPECT_EQ(t.marked(), "((x)|)");
  // Stepping over the inner closer uses up one entry; the other moves on to 4, where the outer ")"
  // stands in "((x))".
  EXPECT_EQ(t.closers().list(), std::vector<int64_t>({4}));
  t.keys(")");
  EXPECT_EQ(t.marked(), "((x))|");
  EXPECT_TRUE(t.closers().list().empty());

  // Stale entries are dropped: an entry whose character is no closer any more.
  Closers s;
  // The "(" typed at offset 0 records its closer at offset 1.
  ASSERT_TRUE(s.typed(snapOf("("), 0, U'(', "Go").settled);
  EXPECT_EQ(s.list(), std::vector<int64_t>({1}));
  navo::ui::TextSnapshot snap = snapOf("a)b\"c");
  s.keepClosers(snap);  // offset 1 holds ")"
  EXPECT_EQ(s.list(), std::vector<int64_t>({1}));
  // Offset 1 now holds "b", so the entry goes.
  s.keepClosers(snapOf("ab"));
  EXPECT_TRUE(s.list().empty());
  EXPECT_TRUE(staleCloser(snap, 0));
  EXPECT_FALSE(staleCloser(snap, 1));
  EXPECT_FALSE(staleCloser(snap, 3));
  // Offsets outside the text, on either side, count as stale and need no check by the caller.
  EXPECT_TRUE(staleCloser(snap, 99));
  EXPECT_TRUE(staleCloser(snap, -1));
}

TEST(AutoClose, OtherChangesEmptyTheList) {
  Closers c;
  ASSERT_TRUE(c.typed(snapOf("("), 0, U'(', "Go").settled);
  ASSERT_EQ(c.list().size(), 1u);
  // Two characters inserted at once.
  AutoCloseResult r = c.autoClose(snapOf("()"), snapOf("(ab)"), 1, 1, "Go", true);
  EXPECT_FALSE(r.settled);
  EXPECT_TRUE(r.edits.empty());
  EXPECT_TRUE(c.list().empty());
  // A document without a lexer empties it too.
  ASSERT_TRUE(c.typed(snapOf("("), 0, U'(', "Go").settled);
  // Here a single character is inserted, so the missing lexer is what empties the list.
  c.autoClose(snapOf("()"), snapOf("(x)"), 1, 1, "Plain Text", false);
  EXPECT_TRUE(c.list().empty());
  // A selection beyond the old text changes nothing.
  ASSERT_TRUE(c.typed(snapOf("("), 0, U'(', "Go").settled);
  // Offset 5 lies beyond the two characters of the old text. Unlike in the cases above, the
  // recorded entry survives.
  EXPECT_FALSE(c.autoClose(snapOf("()"), snapOf("()x"), 5, 5, "Go", true).settled);
  EXPECT_EQ(c.list().size(), 1u);
}

TEST(AutoClose, SymmetricRules) {
  struct Case {
    // A before of 0 means that no character precedes the quote.
    char32_t quote, before;
    // Names are compared whole: "Go Rust" closes a single quote although Go and Rust do not, and
    // "Script" gets no backtick pair from its likeness to JavaScript.
    const char* language;
    bool closes;
  } cases[] = {
      {'"', 0, "Go", true},
      {'"', 'a', "Go", false},
      {'"', '_', "Go", false},
      {'"', '"', "Go", false},
      {'"', '(', "Go", true},
      {'"', U'é', "Go", false},
      {'\'', ' ', "Haskell", false},
      {'\'', ' ', "OCaml", false},
      {'\'', ' ', "Ruby", true},
      {'\'', ' ', "Go Rust", true},
      {'`', ' ', "TSX", true},
      {'`', ' ', "Scala", true},
      {'`', ' ', "Markdown", false},
      {'`', ' ', "Script", false},
      {'"', ' ', "markdown", false},
      {'"', ' ', "plaintext", false},
      {'"', ' ', "reStructuredText", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closesSymmetric(c.quote, c.before, c.language), c.closes)
        << char(c.quote) << " after " << uint32_t(c.before) << " in " << c.language;
  }
  // 0 stands for the end of the text, where a pair may open. A letter or another opener right
  // behind the caret prevents it.
  EXPECT_TRUE(mayFollowPair(0));
  EXPECT_TRUE(mayFollowPair(':'));
  EXPECT_FALSE(mayFollowPair('x'));
  EXPECT_FALSE(mayFollowPair('('));
}

}  // namespace
}  // namespace oskel::editor
