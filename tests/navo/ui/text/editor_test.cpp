// The editing engine's queue, primitive edits and undo history, on an injected clock.
#include "navo/ui/text/editor.h"

#include <gtest/gtest.h>

#include "base/strings.h"

#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;

TEST(EditorHistoryTest, TypingWithinASecondMergesIntoOneChange) {
  EditorRig r("x");
  r.type("a");
  r.wait(0.5);
  r.type("b");
  r.wait(0.5);
  r.type("c");
  EXPECT_EQ(r->String(), "xabc");
  ASSERT_EQ(r->undo.size(), 1u);
  ASSERT_EQ(r->undo[0].changes.size(), 1u);
  EXPECT_EQ(r->undo[0].changes[0].at, 1);
  EXPECT_EQ(r->undo[0].changes[0].inserted, "abc");
  EXPECT_EQ(r->undo[0].changes[0].removed, "");
  r.command("undo");
  EXPECT_EQ(r->String(), "x");
  EXPECT_EQ(r->caret, 1);
  r.command("redo");
  EXPECT_EQ(r->String(), "xabc");
  EXPECT_EQ(r->caret, 4);
}

TEST(EditorHistoryTest, GapTable) {
  // The pause between two typed letters and whether they share a step.
  struct Case {
    int64_t gapNanos;
    size_t steps;
  };
  for (Case c : {Case{0, 1}, Case{500'000'000, 1}, Case{999'999'999, 1}, Case{1'000'000'000, 2}, Case{3'000'000'000, 2}}) {
    EditorRig r;
    r.type("a");
    r.clock.Advance(std::chrono::nanoseconds(c.gapNanos));
    r.type("b");
    EXPECT_EQ(r->undo.size(), c.steps) << c.gapNanos;
    EXPECT_EQ(r->String(), "ab");
  }
}

TEST(EditorHistoryTest, TypingOverASelectionOpensAStepWithOneChange) {
  EditorRig r("hello");
  r.type("!");
  r.select(0, 2);
  r.type("J");
  EXPECT_EQ(r->String(), "Jllo!");
  ASSERT_EQ(r->undo.size(), 2u);
  ASSERT_EQ(r->undo[1].changes.size(), 1u);
  EXPECT_EQ(r->undo[1].changes[0].removed, "he");
  EXPECT_EQ(r->undo[1].changes[0].inserted, "J");
  r.command("undo");
  EXPECT_EQ(r->String(), "hello!");
  // The selection before the step comes back.
  EXPECT_EQ(r->anchor, 0);
  EXPECT_EQ(r->caret, 2);
}

TEST(EditorHistoryTest, PastingOneRuneCoalescesTwoDoNot) {
  EditorRig r;
  r.type("a");
  r.site->clipboard = "b";
  r.command("paste");
  EXPECT_EQ(r->undo.size(), 1u);
  r.site->clipboard = "cd";
  r.command("paste");
  EXPECT_EQ(r->undo.size(), 2u);
  EXPECT_EQ(r->String(), "abcd");
}

// The 201st step drops the oldest: 200 undos restore the state after the first step.
TEST(EditorHistoryTest, TheHistoryKeepsTwoHundredSteps) {
  EditorRig r;
  for (int i = 0; i < 201; i++) {
    r.type(std::string(1, char('a' + i % 26)));
    r.wait(1.5);
  }
  EXPECT_EQ(r->undo.size(), Editor::kMaxUndo);
  for (int i = 0; i < 250; i++) r.command("undo");
  EXPECT_EQ(r->String(), "a");
  EXPECT_EQ(r->redo.size(), 200u);
  for (int i = 0; i < 200; i++) r.command("redo");
  EXPECT_EQ(r->String().size(), 201u);
  EXPECT_EQ(r->undo.size(), 200u);
}

TEST(EditorHistoryTest, SetTextRewritesTheNewestStep) {
  EditorRig r("start");
  r.type("!");
  r->setText("from the app");
  EXPECT_EQ(r->String(), "from the app");
  EXPECT_EQ(r->caret, 6);  // kept, limited to the new length
  ASSERT_EQ(r->undo.size(), 1u);
  ASSERT_EQ(r->undo[0].changes.size(), 1u);
  EXPECT_TRUE(r->undo[0].changes[0].app);
  r.command("undo");
  EXPECT_EQ(r->String(), "start");
  r.command("redo");
  EXPECT_EQ(r->String(), "from the app");
}

TEST(EditorHistoryTest, TheFirstTextCannotBeUndone) {
  EditorRig r;
  r->setText("initial");
  EXPECT_TRUE(r->undo.empty());
  r.command("undo");
  EXPECT_EQ(r->String(), "initial");
}

TEST(EditorHistoryTest, BeforeUndoesChangesOnACopy) {
  EditorRig r("0123456789");
  r.select(2, 4);
  r.type("\xC3\xA9\xC3\xA9\xC3\xA9");  // one step: replaces "23"
  ASSERT_EQ(r->undo.size(), 1u);
  EXPECT_EQ(r->String(), "01\xC3\xA9\xC3\xA9\xC3\xA9" "456789");
  EXPECT_EQ(r->undo[0].before(r->String()), "0123456789");
}

TEST(EditorHistoryTest, BackspaceRunsCoalesceDeleteRunsDoNot) {
  EditorRig r("abcdefgh");
  r.wait(2);
  for (int i = 0; i < 3; i++) {
    r.key(Key::kBackspace);
    r.wait(0.2);
  }
  EXPECT_EQ(r->String(), "abcde");
  EXPECT_EQ(r->undo.size(), 1u);
  r.select(0, 0);
  r.wait(2);
  for (int i = 0; i < 3; i++) {
    r.key(Key::kDelete);
    r.wait(0.2);
  }
  EXPECT_EQ(r->String(), "de");
  EXPECT_EQ(r->undo.size(), 4u);
  r.command("undo");
  r.command("undo");
  r.command("undo");
  EXPECT_EQ(r->String(), "abcde");
  r.command("undo");
  EXPECT_EQ(r->String(), "abcdefgh");
}

// Deletions step over whole grapheme clusters: a base letter with a combining mark, an emoji
// with a skin-tone modifier.
TEST(EditorHistoryTest, ClustersDeleteAsOne) {
  struct Case {
    std::string text;
    int64_t caret;
    Key key;
    std::string want;
  };
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
  const Case cases[] = {
      {"xe\xCC\x81", 3, Key::kBackspace, "x"},
      {"e\xCC\x81y", 2, Key::kBackspace, "y"},
      {thumbs + "z", 0, Key::kDelete, "z"},
      {"a" + thumbs, 3, Key::kBackspace, "a"},
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", 0, Key::kDelete, "!"},  // a flag: two regional indicators
  };
  for (const Case& c : cases) {
    for (bool indexed : {false, true}) {
      EditorRig r(c.text);
      if (indexed) r->bindBuffer(NewTextBuffer(c.text));
      r.select(c.caret, c.caret);
      r.key(c.key);
      EXPECT_EQ(r->String(), c.want) << base::Quote(c.text) << (indexed ? " indexed" : " plain");
    }
  }
}

TEST(EditorHistoryTest, SingleLineMapsLineBreaks) {
  EditorRig r;
  r.type("a\r\nb");
  EXPECT_EQ(r->String(), "a b");
  EditorRig c;
  c.compose("a\r\nb", 0);
  c.key(Key::kHome);  // a key commits the composition first
  EXPECT_EQ(c->String(), "a  b");
  EditorRig m("", true);
  m.type("a\r\nb\rc");
  EXPECT_EQ(m->String(), "a\nb\rc");
}

TEST(EditorHistoryTest, ReadOnlyEventsChangeNothing) {
  EditorRig r("fixed");
  r->readOnly = true;
  r.type("x");
  r.compose("y", 1);
  r.key(Key::kBackspace);
  EXPECT_EQ(r->String(), "fixed");
  EXPECT_TRUE(r->compose.empty());
  EXPECT_TRUE(r->undo.empty());
}

TEST(EditorHistoryTest, CompositionEvents) {
  EditorRig r("abcd");
  r.select(1, 3);
  // An empty composition leaves the selection.
  r.compose("", 0);
  EXPECT_EQ(r->String(), "abcd");
  EXPECT_EQ(r->span(), std::make_pair(int64_t(1), int64_t(3)));
  // A composition replaces the selection; its text stays out of the buffer until committed.
  r.compose("\xE3\x81\x82\xE3\x81\x84", 1);
  EXPECT_EQ(r->String(), "ad");
  EXPECT_EQ(r->compose, "\xE3\x81\x82\xE3\x81\x84");
  EXPECT_EQ(r->composeCaret, 1);
  EXPECT_EQ(r->displayText(), "a\xE3\x81\x82\xE3\x81\x84" "d");
  r.compose("\xE3\x81\x82", 9);  // the caret is limited to the composition's runes
  EXPECT_EQ(r->composeCaret, 1);
  r.command("selectAll");  // commands commit first
  EXPECT_EQ(r->String(), "a\xE3\x81\x82" "d");
  EXPECT_TRUE(r->compose.empty());
  // The deletion and the committed text are one step.
  r.command("undo");
  EXPECT_EQ(r->String(), "abcd");
}

TEST(EditorHistoryTest, ReplaceEventsSetTheSelectionFirst) {
  EditorRig r("abc");
  EditEvent e;
  e.kind = editInsert;
  e.text = "Z";
  e.replace = true;
  e.from = 99;
  e.to = 1;
  r.queue(e);
  r->process();
  EXPECT_EQ(r->String(), "aZ");  // anchor 3 (limited), caret 1: "bc" replaced
}

TEST(EditorHistoryTest, EmptyUndoAndStaleRedoDoNothing) {
  EditorRig r("q");
  r.command("undo");
  r.command("redo");
  EXPECT_EQ(r->String(), "q");
  r.type("1");
  r.command("undo");
  r.wait(2);
  r.type("2");
  r.command("redo");  // the new edit emptied the redo list
  EXPECT_EQ(r->String(), "q2");
}

// Events queued while the queue is applied wait for the next call; the storage is kept.
TEST(EditorHistoryTest, QueueIsDetachedWhileProcessing) {
  EditorRig r;
  r->onPaste = [&](std::string_view) {
    EditEvent e;
    e.kind = editInsert;
    e.text = "late";
    r->queue.push_back(e);
    return true;
  };
  r.site->clipboard = "x";
  r.command("paste");
  EXPECT_EQ(r->String(), "");
  ASSERT_EQ(r->queue.size(), 1u);
  r->onPaste = nullptr;
  r->process();
  EXPECT_EQ(r->String(), "late");
  EXPECT_TRUE(r->queue.empty());
  EXPECT_GT(r->queue.capacity(), 0u);
}

}  // namespace
}  // namespace navo::ui
