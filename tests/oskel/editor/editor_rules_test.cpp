// The editor's small rules as tables: bracket matching around the caret, the order of an edit
// batch, the other views' selections following an edit, kept closers, the case and camel-case
// maps, the indentation name, the Vim switch and label, and stale scope jumps.
#include <gtest/gtest.h>

#include <string>

#include "oskel/editor/document.h"
#include "oskel/editor/transforms.h"

namespace oskel::editor {
namespace rules_test {

navo::ui::TextSnapshot snapOf(std::string_view text) { return navo::ui::NewTextBuffer(text)->Snapshot(); }

TEST(EditorRules, MatchBracketTable) {
  struct Case {
    std::string text;
    int64_t offset;
    int64_t bracket, partner;
    bool found;
  } cases[] = {
      {"(a)(b)", 3, 2, 0, true},     // ")" before the caret and "(" after: the closer decides
      {"x)(y", 2, 1, -1, false},     // ... even when it has no partner; "(" is not tried
      {"(\")\")", 5, 4, -1, false},  // brackets inside strings count: the quoted ")" pairs first
      {"(\"(\")", 0, 0, -1, false},  // the "(" in the string opens a level
      {"(\"(\"))", 0, 0, 5, true},  {"[(])", 4, 3, 1, true},  // only the one kind counts
      {"ab", 1, -1, -1, false},                               // no bracket
      {"(", 5, -1, -1, false},                                // candidates outside the text are skipped
      {"()", 3, -1, -1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text + " @" + std::to_string(k.offset));
    const BracketMatch m = matchBracket(snapOf(k.text), k.offset);
    EXPECT_EQ(m.bracket, k.bracket);
    EXPECT_EQ(m.partner, k.found ? k.partner : -1);
    EXPECT_EQ(m.found, k.found);
  }
  // A partner 40,000 characters away is found, one 40,001 away is not, both ways.
  const std::string near = "{" + std::string(39'999, 'x') + "}";
  const std::string far = "{" + std::string(40'000, 'x') + "}";
  EXPECT_TRUE(matchBracket(snapOf(near), 0).found);
  EXPECT_TRUE(matchBracket(snapOf(near), 40'001).found);
  EXPECT_FALSE(matchBracket(snapOf(far), 0).found);
  EXPECT_FALSE(matchBracket(snapOf(far), 40'002).found);
}

TEST(EditorRules, EditBatchOrderAndTheOtherViews) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextEdit> edits;
    int64_t other;  // the other view's caret before
    std::string want;
    int64_t otherAfter;
  } cases[] = {
      {"equal starts keep their order", "xy", {{1, 1, "a"}, {1, 1, "b"}}, 0, "xbay", 0},
      {"highest first", "abcdef", {{0, 1, "A"}, {4, 5, "E"}}, 6, "AbcdEf", 6},
      {"insert at the caret stays before", "hello", {{2, 2, "XX"}}, 2, "heXXllo", 2},
      {"insert before moves along", "hello", {{1, 1, "XX"}}, 3, "hXXello", 5},
      {"covering delete to its start", "abcdefgh", {{2, 6, ""}}, 4, "abgh", 2},
      {"delete ending at the caret", "abcdefgh", {{2, 6, ""}}, 6, "abgh", 2},
      {"whole-text replace maps nothing", "abcdefgh", {{0, 8, "abcdXXefgh"}}, 6, "abcdXXefgh", 6},
      {"whole-text replace clamps", "abcdefgh", {{0, 8, "ab"}}, 6, "ab", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DocumentPtr a = NewUntitled("/tmp", "a", nullptr);
    a->SetText(k.text);
    DocumentPtr b = a->Fork();
    ASSERT_NE(b, nullptr);
    b->view().sel = Sel{k.other, k.other};
    b->view().pending.reset();
    a->view().edit(k.edits, 0, 0);
    EXPECT_EQ(a->Text(), k.want);
    EXPECT_EQ(b->view().current(), (Sel{k.otherAfter, k.otherAfter}));
  }
}

TEST(EditorRules, KeepClosers) {
  struct Case {
    std::string text;
    int64_t at;
    bool kept;
  } cases[] = {{"f()", 2, true}, {"a[]", 2, true}, {"{}", 1, true},  {"\"\"", 1, true}, {"''", 1, true},
               {"``", 1, true},  {"ab", 1, false}, {"(>", 1, false}, {"()", 5, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text + " @" + std::to_string(k.at));
    Closers c;
    c.add(k.at);
    c.keepClosers(snapOf(k.text));
    EXPECT_EQ(c.isCloser(k.at), k.kept);
  }
}

TEST(EditorRules, CaseAndCamelMaps) {
  struct Toggle {
    char32_t in, out;
  } toggles[] = {{U'a', U'A'}, {U'A', U'a'}, {U'é', U'É'}, {U'Σ', U'σ'}, {U'1', U'1'}, {U'_', U'_'}};
  for (const Toggle& t : toggles) EXPECT_EQ(toggleCase(t.in), t.out) << static_cast<uint32_t>(t.in);
  struct Camel {
    std::string in, out;
  } camels[] = {{"foo_bar-baz qux", "fooBarBazQux"},
                {"_leading", "leading"},
                {"--", "--"},
                {"already", "already"},
                {"été_été", "étéÉté"},
                {"a__b", "aB"}};
  for (const Camel& c : camels) EXPECT_EQ(toCamelCase(c.in), c.out) << c.in;
  for (char32_t r : {U'a', U'Ж', U'٣', U'_', U'-'}) EXPECT_TRUE(camelWordRune(r)) << static_cast<uint32_t>(r);
  for (char32_t r : {U' ', U'.', U'('}) EXPECT_FALSE(camelWordRune(r)) << static_cast<uint32_t>(r);
  EXPECT_EQ(visualReplaceRune(U'a', U'x'), U'x');
  EXPECT_EQ(visualReplaceRune(U'\n', U'x'), U'\n');
}

TEST(EditorRules, NamesOfIndentationAndVimModes) {
  EXPECT_EQ((IndentStyle{false, 2}.String()), "Spaces: 2");
  EXPECT_EQ((IndentStyle{true, 4}.String()), "Tabs");
  DocumentPtr d = NewUntitled("/tmp", "v", nullptr);
  d->SetText("abc\n");
  EXPECT_EQ(d->VimLabel(), "");
  d->SetVim(true);
  EXPECT_EQ(d->VimLabel(), "-- NORMAL --");
  // Turning it on again changes nothing.
  d->view().vimEngine.vim.mode = VimMode::Visual;
  d->SetVim(true);
  EXPECT_EQ(d->VimLabel(), "-- VISUAL --");
  d->view().vimEngine.vim.mode = VimMode::Normal;
}

TEST(EditorRules, AStaleScopeJumpAnswersFalse) {
  DocumentPtr d = NewUntitled("/tmp", "s", nullptr);
  d->SetText("x\n");
  const auto doc = std::static_pointer_cast<const void>(d->state().core);
  const uint64_t v = d->Version();
  EXPECT_TRUE(d->JumpToScope(ScopeCrumb{"x", 0, v, doc}));
  d->view().cmds.clear();
  EXPECT_FALSE(d->JumpToScope(ScopeCrumb{"x", 0, v + 1, doc}));  // another version
  EXPECT_FALSE(d->JumpToScope(ScopeCrumb{"x", 2, v, doc}));      // past the text
  DocumentPtr other = NewUntitled("/tmp", "o", nullptr);
  EXPECT_FALSE(
      d->JumpToScope(ScopeCrumb{"x", 0, v, std::static_pointer_cast<const void>(other->state().core)}));
  EXPECT_TRUE(d->view().cmds.empty());
  // A jump queued, then the text changes before it runs: it does nothing.
  ASSERT_TRUE(d->JumpToScope(ScopeCrumb{"x", 1, v, doc}));
  d->view().sel = Sel{0, 0};
  d->view().pending.reset();
  ASSERT_TRUE(d->InsertText("y"));
  const Sel before = d->view().current();
  d->RunQueued();
  EXPECT_EQ(d->view().current(), before);
}

}  // namespace rules_test
}  // namespace oskel::editor
