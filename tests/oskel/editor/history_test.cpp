// The undo history kept by observing the buffer, explicit edits, undo and redo, other views following a
// change, and the version-checked batch replacements of find and replace.
#include <gtest/gtest.h>

#include <chrono>

#include "doc_helpers.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

using doctest::errorOf;
using doctest::typeAt;

using std::chrono::milliseconds;

struct Fixture {
  base::FakeClock clock;
  DocumentPtr doc;
  explicit Fixture(std::string_view text = "") {
    doc = NewUntitled("/r", "t", nullptr, DocumentOptions{&clock});
    doc->Buffer()->Set(text);
    doc->core().observe();  // the first observation only takes the snapshot
    doc->core().savedSnap = doc->Snapshot();
    doc->core().saved = doc->Version();
  }
};

TEST(History, FirstObservationIsNoStep) {
  Fixture f("start");
  EXPECT_TRUE(f.doc->core().hist.seen);
  EXPECT_TRUE(f.doc->core().hist.undo.empty());
  EXPECT_FALSE(f.doc->Undo());
}

TEST(History, TypingMergesWithinOnePointTwoSeconds) {
  struct Case {
    std::vector<milliseconds> pauses;  // before each typed character after the first
    size_t steps;
  } cases[] = {
      {{milliseconds(500), milliseconds(500)}, 1},
      {{milliseconds(500), milliseconds(500), milliseconds(1300)}, 2},
      {{milliseconds(1200)}, 1},  // exactly 1.2 s still merges
      {{milliseconds(1201)}, 2},
      {{milliseconds(1300), milliseconds(1300)}, 3},
  };
  for (const auto& c : cases) {
    Fixture f;
    typeAt(*f.doc, "a");
    for (auto p : c.pauses) {
      f.clock.Advance(p);
      typeAt(*f.doc, "b");
    }
    EXPECT_EQ(f.doc->core().hist.undo.size(), c.steps) << c.pauses.size();
    // Undoing every step gives back the empty text and the first step's selection.
    for (size_t i = 0; i < c.steps; ++i) EXPECT_TRUE(f.doc->Undo());
    EXPECT_EQ(f.doc->Text(), "");
    EXPECT_FALSE(f.doc->Undo());
    EXPECT_FALSE(f.doc->Dirty());
  }
}

TEST(History, ExplicitEditsEndTypingAndEachMakeAStep) {
  Fixture f("x");
  typeAt(*f.doc, "a");
  EXPECT_TRUE(f.doc->core().hist.typing);
  f.doc->SelectKeepFocus(0, 0);
  EXPECT_TRUE(f.doc->InsertText("1"));
  EXPECT_TRUE(f.doc->InsertText("2"));
  EXPECT_FALSE(f.doc->core().hist.typing);
  typeAt(*f.doc, "t");  // after an explicit edit typing starts a new step
  EXPECT_EQ(f.doc->core().hist.undo.size(), 4u);
  EXPECT_EQ(f.doc->Text(), "12tax");
}

TEST(History, TheOldestStepsGoPastOneThousand) {
  Fixture f;
  for (int i = 0; i < 1001; ++i) {
    f.doc->SelectKeepFocus(0, 0);
    f.doc->InsertText("x");
  }
  EXPECT_EQ(f.doc->core().hist.undo.size(), kMaxUndoSteps);
  int undone = 0;
  while (f.doc->Undo()) ++undone;
  EXPECT_EQ(undone, 1000);
  EXPECT_EQ(f.doc->Text(), "x");  // the first step is gone
  EXPECT_TRUE(f.doc->Dirty());
  EXPECT_EQ(f.doc->core().hist.redo.size(), 1000u);
}

TEST(History, UndoRedoRoundTripsAndNewChangesDropRedo) {
  Fixture f("base");
  f.doc->SelectKeepFocus(4, 4);
  f.doc->InsertText(" one");
  f.doc->SelectKeepFocus(0, 2);
  f.doc->InsertText("B");
  const std::string text = f.doc->Text();
  const Sel sel = f.doc->view().sel;
  EXPECT_EQ(text, "Bse one");
  EXPECT_TRUE(f.doc->Undo());
  EXPECT_EQ(f.doc->Text(), "base one");
  EXPECT_EQ(f.doc->view().sel, (Sel{0, 2}));  // the selection before that change
  EXPECT_TRUE(f.doc->RunCommand("edit.undo"));
  EXPECT_EQ(f.doc->Text(), "base");
  EXPECT_TRUE(f.doc->Redo());
  EXPECT_TRUE(f.doc->RunCommand("edit.redo"));
  EXPECT_EQ(f.doc->Text(), text);
  EXPECT_EQ(f.doc->view().sel, sel);
  EXPECT_EQ(f.doc->view().pending, sel);
  EXPECT_FALSE(f.doc->Redo());
  EXPECT_FALSE(f.doc->RunCommand("edit.nothing"));
  EXPECT_TRUE(f.doc->Undo());
  typeAt(*f.doc, "z");
  EXPECT_TRUE(f.doc->core().hist.redo.empty());
  EXPECT_FALSE(f.doc->Redo());
  // A read-only document refuses both.
  f.doc->SetReadOnly(true);
  EXPECT_FALSE(f.doc->Undo());
  f.doc->SetText("changed");
  EXPECT_NE(f.doc->Text(), "changed");
}

TEST(History, UndoingBackToTheSavedTextIsClean) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  dir.Write("a.txt", "saved\n");
  base::FakeClock clock;
  auto r = Open(root, root + "/a.txt", nullptr, DocumentOptions{&clock});
  ASSERT_TRUE(r);
  Document& d = **r;
  d.core().observe();
  d.SelectKeepFocus(5, 5);
  typeAt(d, "!");
  EXPECT_TRUE(d.Dirty());
  EXPECT_TRUE(d.Undo());
  EXPECT_FALSE(d.Dirty());  // a newer version, but the saved text
  EXPECT_TRUE(d.Redo());
  EXPECT_TRUE(d.Dirty());
  EXPECT_TRUE(d.Undo());
  EXPECT_FALSE(d.Dirty());
  EXPECT_EQ(d.core().widestVersion, d.Version());  // measured again after undo
  EXPECT_EQ(d.core().widest, 5);
}

TEST(History, GroupsMakeOneStepUntilClosed) {
  Fixture f;
  History& h = f.doc->core().hist;
  h.group = kGroupOpen;
  typeAt(*f.doc, "a");
  EXPECT_EQ(h.group, kGroupStepped);
  f.clock.Advance(milliseconds(5000));  // time does not split a group
  typeAt(*f.doc, "b");
  f.doc->InsertText("c");  // an explicit edit inside the group merges too
  EXPECT_EQ(h.undo.size(), 1u);
  // An undo in the middle turns the group back to 1: the next typing makes a new step.
  EXPECT_TRUE(f.doc->Undo());
  EXPECT_EQ(h.group, kGroupOpen);
  EXPECT_EQ(f.doc->Text(), "");
  typeAt(*f.doc, "d");
  typeAt(*f.doc, "e");
  EXPECT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.group, kGroupStepped);
  h.group = kGroupNone;  // insert mode ends
  f.clock.Advance(milliseconds(5000));
  typeAt(*f.doc, "f");
  EXPECT_EQ(h.undo.size(), 2u);
  // Group 2 with an empty undo list pushes a step.
  Fixture g;
  g.doc->core().hist.group = kGroupStepped;
  typeAt(*g.doc, "x");
  EXPECT_EQ(g.doc->core().hist.undo.size(), 1u);
  EXPECT_EQ(g.doc->core().hist.group, kGroupStepped);
}

TEST(History, ChangingTheTypingViewEndsMergingAndTheGroup) {
  Fixture f("0123456789");
  DocumentPtr other = f.doc->Fork();
  typeAt(*f.doc, "a");
  f.doc->core().hist.group = kGroupOpen;
  other->Focus();
  EXPECT_EQ(f.doc->core().hist.group, kGroupNone);
  EXPECT_FALSE(f.doc->core().hist.typing);
  typeAt(*other, "b");
  EXPECT_EQ(f.doc->core().hist.undo.size(), 2u);
}

TEST(History, OtherViewsFollowEdits) {
  struct Case {
    const char* name;
    std::vector<TextEdit> edits;
    Sel other;
    Sel want;
  } cases[] = {
      {"insert before", {{2, 2, "abc"}}, {5, 5}, {8, 8}},
      {"insert at the caret stays", {{5, 5, "abc"}}, {5, 5}, {5, 5}},
      {"inside a replaced range", {{3, 8, "Z"}}, {6, 6}, {3, 3}},
      {"after a replaced range", {{3, 8, "Z"}}, {9, 9}, {5, 5}},
      {"two edits", {{1, 2, ""}, {6, 6, "xy"}}, {4, 9}, {3, 10}},
  };
  for (const auto& c : cases) {
    Fixture f("0123456789");
    DocumentPtr other = f.doc->Fork();
    other->view().sel = c.other;
    other->view().pending.reset();
    other->view().closers.add(1);
    f.doc->view().Edit(EditBatch{c.edits, {0, 0}});
    EXPECT_EQ(other->view().sel, c.want) << c.name;
    EXPECT_TRUE(other->view().resync) << c.name;
    EXPECT_TRUE(other->view().closers.empty()) << c.name;
  }
}

TEST(History, OtherViewsFollowTypingAndUndo) {
  Fixture f(std::string(6000, 'a'));
  DocumentPtr other = f.doc->Fork();
  other->view().sel = Sel{5000, 5000};
  f.doc->SelectKeepFocus(4000, 4000);
  typeAt(*f.doc, "xyz");
  EXPECT_EQ(other->view().sel, (Sel{5003, 5003}));
  EXPECT_TRUE(f.doc->Undo());
  EXPECT_EQ(other->view().sel, (Sel{5000, 5000}));
  // A change more than 2048 runes before the typing view's caret is not located: the other view's offsets are
  // only limited to the new length.
  f.doc->view().sel = Sel{5900, 5900};
  other->view().sel = Sel{5950, 5950};
  f.doc->Buffer()->Replace(10, 20, "");
  f.doc->core().observe();
  EXPECT_EQ(other->view().sel, (Sel{5950, 5950}));
  f.doc->Buffer()->Replace(0, 5990, "");
  f.doc->core().observe();
  EXPECT_EQ(other->view().sel, (Sel{0, 0}));  // inside the deleted range: moved to its start
}

TEST(History, LocateChangeNearTheHint) {
  auto snap = [](std::string_view s) {
    navo::ui::TextBuffer b(s);
    return b.Snapshot();
  };
  std::string abab;
  for (int i = 0; i < 3000; ++i) abab += "ab";
  struct Case {
    std::string prev, next;
    int64_t hint;
    std::optional<std::pair<int64_t, int64_t>> want;
  } cases[] = {
      {"hello world", "hello brave world", 6, {{6, 6}}},
      {"hello world", "hello", 5, {{5, 11}}},
      {"abc", "abc", 1, {{3, 3}}},
      {std::string(3000, 'a') + "b", std::string(3000, 'a') + "c", 2999, {{3000, 3001}}},
      // The same text around the hint is no change there: an empty range at the window's end.
      {"x" + std::string(5000, 'a'), "y" + std::string(5000, 'a'), 4000, {{5001, 5001}}},
      // A deletion far before the hint shifts the text: it differs at the window's first rune.
      {abab, abab.substr(1), 4000, std::nullopt},
      {"é日本語", "é日X語", 1, {{2, 3}}},
  };
  for (const auto& c : cases) {
    auto r = LocateChange(snap(c.prev), snap(c.next), c.hint);
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.prev.substr(0, 20);
    if (r) {
      EXPECT_EQ(r->start, c.want->first) << c.prev.substr(0, 20);
      EXPECT_EQ(r->oldEnd, c.want->second) << c.prev.substr(0, 20);
    }
  }
}

TEST(History, WholeTextReplacementIsOneReplaceOfTheDifferingRun) {
  struct Case {
    std::string old, now;
    DifferingRun want;
  } cases[] = {
      {"a\nb\nlast line\n", "a\nb\nlast lime\n", {11, 12, "m"}},
      {"same", "same", {4, 4, ""}},
      {"", "new", {0, 0, "new"}},
      {"abc", "", {0, 3, ""}},
      {"aaa", "aaaa", {3, 3, "a"}},
      {"x€y", "x£y", {1, 2, "£"}},  // "€" and "£" share their first byte: whole characters
      {"日本", "日本語", {2, 2, "語"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MinimalReplacement(c.old, c.now), c.want) << c.old << "|" << c.now;

  Fixture f("line one\nline two\nline three");
  DocumentPtr other = f.doc->Fork();
  other->view().sel = Sel{3, 3};
  const uint64_t v = f.doc->Version();
  f.doc->SelectKeepFocus(25, 25);
  f.doc->SetText("line one\nline two\nline 3");
  EXPECT_EQ(f.doc->Version(), v + 1);  // one Replace
  EXPECT_EQ(f.doc->Text(), "line one\nline two\nline 3");
  EXPECT_EQ(f.doc->view().sel, (Sel{24, 24}));  // kept, limited to the new text
  EXPECT_EQ(other->view().sel, (Sel{3, 3}));    // not mapped, only limited
  EXPECT_TRUE(f.doc->Undo());
  EXPECT_EQ(f.doc->Text(), "line one\nline two\nline three");
  f.doc->SetText("line one\nline two\nline three");
  EXPECT_EQ(f.doc->Text(), "line one\nline two\nline three");
}

TEST(History, ApplyEditsChecksTheBatch) {
  Fixture f("0123456789");
  f.doc->SelectKeepFocus(1, 2);
  const uint64_t v = f.doc->Version();
  struct Case {
    const char* name;
    std::vector<find::Edit> edits;
    uint64_t version;
    std::string want;
  } refused[] = {
      {"stale version", {{0, 1, "x"}}, v + 7, "document changed; refresh matches before replacing"},
      {"insertion", {{3, 3, "x"}}, v, "invalid or overlapping replacement range"},
      {"reversed", {{5, 3, "x"}}, v, "invalid or overlapping replacement range"},
      {"overlap", {{1, 4, "x"}, {3, 5, "y"}}, v, "invalid or overlapping replacement range"},
      {"out of order", {{5, 6, "x"}, {1, 2, "y"}}, v, "invalid or overlapping replacement range"},
      {"past the end", {{8, 11, "x"}}, v, "invalid or overlapping replacement range"},
      {"negative start", {{-1, 2, "x"}}, v, "invalid or overlapping replacement range"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(errorOf(f.doc->ApplyEdits(c.edits, c.version)), c.want) << c.name;
    EXPECT_EQ(f.doc->Text(), "0123456789") << c.name;
    EXPECT_EQ(f.doc->Version(), v) << c.name;
    EXPECT_TRUE(f.doc->core().hist.undo.empty()) << c.name;
  }
  EXPECT_EQ(errorOf(f.doc->ApplyEdits({}, v)), "");
  EXPECT_EQ(f.doc->Version(), v);
  // One edit: the caret goes after its text.
  EXPECT_EQ(errorOf(f.doc->ApplyEdits({{2, 4, "abc"}}, v)), "");
  EXPECT_EQ(f.doc->Text(), "01abc456789");
  EXPECT_EQ(f.doc->view().sel, (Sel{5, 5}));
  // Two touching edits: the selection is kept; one undo step.
  f.doc->SelectKeepFocus(1, 2);
  EXPECT_EQ(errorOf(f.doc->ApplyEdits({{0, 1, "A"}, {1, 2, "B"}}, f.doc->Version())), "");
  EXPECT_EQ(f.doc->Text(), "ABabc456789");
  EXPECT_EQ(f.doc->view().sel, (Sel{1, 2}));
  EXPECT_EQ(f.doc->core().hist.undo.size(), 2u);
  f.doc->SetReadOnly(true);
  EXPECT_EQ(errorOf(f.doc->ApplyEdits({{0, 1, "x"}}, f.doc->Version())),
            "document is locked for a Git operation");
  f.doc->SetReadOnly(false);
  DocumentPtr other = f.doc->Fork();
  other->CloseView();
  EXPECT_EQ(errorOf(other->ApplyEdits({{0, 1, "x"}}, f.doc->Version())), "document is closed");
  EXPECT_EQ(f.doc->Text(), "ABabc456789");
}

TEST(History, ReplaceMatchesThroughFind) {
  Fixture f("cat hat cat");
  auto re = find::CompileQuery("cat", true, false, false);
  ASSERT_TRUE(re);
  const uint64_t v = f.doc->Version();
  EXPECT_EQ(errorOf(f.doc->ReplaceMatches(*re, {{0, 3}, {8, 11}}, "dog", v + 1)),
            "document changed; refresh matches before replacing");
  EXPECT_EQ(errorOf(f.doc->ReplaceMatches(*re, {}, "dog", v)), "");
  EXPECT_EQ(errorOf(f.doc->ReplaceMatches(nullptr, {{0, 3}}, "dog", v)), "");
  EXPECT_EQ(f.doc->Version(), v);
  EXPECT_EQ(errorOf(f.doc->ReplaceMatches(*re, {{4, 7}}, "dog", v)), "match changed; replacement refused");
  EXPECT_EQ(errorOf(f.doc->ReplaceMatches(*re, {{0, 3}, {8, 11}}, "dog", v)), "");
  EXPECT_EQ(f.doc->Text(), "dog hat dog");
  EXPECT_TRUE(f.doc->Undo());
  EXPECT_EQ(f.doc->Text(), "cat hat cat");
}

}  // namespace
}  // namespace oskel::editor
