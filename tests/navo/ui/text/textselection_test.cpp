// The window's selection of static text over real read-only engines laid out by
// the scripted text engine (every rune 10 wide, rows 18 high): drags across
// paragraphs, copying, keys that cross texts, word drags, hit testing between
// texts, auto-scroll and growing texts.
#include "navo/ui/text/textselection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_support.h"

namespace navo::ui {
namespace {

using testing::ScriptedText;

// Paragraphs stacked 40 pixels apart at x 0, each in the given scope, laid out
// 100 wide.
struct Page {
  ScriptedText st;
  StaticTextSelection sel;
  std::vector<std::string> paras;

  explicit Page(std::vector<std::string> texts, uint64_t scope = 7) : paras(std::move(texts)) {
    for (size_t i = 0; i < paras.size(); i++) {
      SelectableText t;
      t.id = 100 + i;
      t.scope = scope;
      t.ed = std::make_shared<Editor>();
      t.ed->readOnly = true;
      t.ed->sys = &st.sys;
      bool loaded = false;
      StaticTextSelection::mirrorText(*t.ed, paras[i], loaded);
      layOut(t);
      t.x = 0;
      t.y = float(i) * 40;
      t.visible = Rect{0, t.y, 100, 40};
      sel.texts.push_back(t);
    }
  }
  void layOut(SelectableText& t) {
    text::Params p = st.params(t.ed->String());
    p.Width = 100;
    t.ed->layout = st.sys.Layout(p);
  }
  TextPoint at(float x, float y) { return *sel.textSelectionAt(7, x, y); }
  Editor& ed(size_t i) { return *sel.texts[i].ed; }
};

TEST(StaticTextSelectionTest, DragOverThreeParagraphsCopiesThreePieces) {
  Page pg({"alpha beta", "gamma", "delta epsilon"});
  pg.sel.press(7, pg.at(35, 9), false, 1);
  EXPECT_EQ(pg.sel.anchor, (TextPoint{100, 3}));
  pg.sel.moveTo(pg.at(25, 89));
  pg.sel.dragging = false;
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 2}));
  pg.sel.sync();
  // Each engine shows its share: the end of the first, all of the second, the
  // start of the third.
  EXPECT_EQ(pg.ed(0).span(), (std::pair<int64_t, int64_t>{3, 10}));
  EXPECT_EQ(pg.ed(1).span(), (std::pair<int64_t, int64_t>{0, 5}));
  EXPECT_EQ(pg.ed(2).span(), (std::pair<int64_t, int64_t>{0, 2}));
  EXPECT_TRUE(pg.sel.textSelectionIncludes(101));
  std::string copied;
  pg.sel.command(7, "copy", [&](const std::vector<SelectedText>&, const std::string& s) { copied = s; });
  EXPECT_EQ(copied, "ha beta\ngamma\nde");
}

TEST(StaticTextSelectionTest, CopyDataReceivesWholeTextsAndRanges) {
  Page pg({"alpha beta", "gamma", "delta"});
  pg.sel.press(7, TextPoint{102, 3}, false, 1);
  pg.sel.moveTo(TextPoint{100, 6});  // backwards: the caret comes first
  std::vector<SelectedText> got;
  pg.sel.command(7, "copy", [&](const std::vector<SelectedText>& p, const std::string&) { got = p; });
  std::vector<SelectedText> want{{100, "alpha beta", 6, 10}, {101, "gamma", 0, 5}, {102, "delta", 0, 3}};
  EXPECT_EQ(got, want);
  // Another scope's copy, or an empty selection, copies nothing.
  got.clear();
  pg.sel.command(8, "copy", [&](const std::vector<SelectedText>& p, const std::string&) { got = p; });
  EXPECT_TRUE(got.empty());
  pg.sel.press(7, TextPoint{101, 2}, false, 1);
  pg.sel.command(7, "copy", [&](const std::vector<SelectedText>& p, const std::string&) { got = p; });
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(pg.sel.selectedTexts(7).empty());
}

TEST(StaticTextSelectionTest, SelectAllRunsOverTheScope) {
  Page pg({"one", "two", "three"});
  pg.sel.command(7, "selectAll", nullptr);
  EXPECT_EQ(pg.sel.anchor, (TextPoint{100, 0}));
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 5}));
  std::string copied;
  pg.sel.command(7, "copy", [&](const std::vector<SelectedText>&, const std::string& s) { copied = s; });
  EXPECT_EQ(copied, "one\ntwo\nthree");
}

TEST(StaticTextSelectionTest, ShiftExtendsAndShiftDoublePressSelectsTheWord) {
  Page pg({"alpha beta gamma"});
  pg.sel.press(7, TextPoint{100, 2}, false, 1);
  pg.sel.press(7, TextPoint{100, 8}, true, 1);
  EXPECT_EQ(pg.sel.anchor.at, 2);
  EXPECT_EQ(pg.sel.caret.at, 8);
  pg.sel.press(7, TextPoint{100, 8}, true, 2);
  EXPECT_EQ(pg.sel.anchor.at, 6);
  EXPECT_EQ(pg.sel.caret.at, 10);
}

TEST(StaticTextSelectionTest, WordDragBackwardsKeepsTheFirstWord) {
  Page pg({"alpha beta gamma"});
  pg.sel.press(7, TextPoint{100, 13}, false, 2);  // "gamma" 11..16
  EXPECT_EQ(pg.sel.anchor.at, 11);
  EXPECT_EQ(pg.sel.caret.at, 16);
  pg.sel.moveTo(TextPoint{100, 7});  // inside "beta" 6..10
  EXPECT_EQ(pg.sel.anchor.at, 16);
  EXPECT_EQ(pg.sel.caret.at, 6);
  pg.sel.moveTo(TextPoint{100, 12});  // back inside the first word: it stays whole
  EXPECT_EQ(pg.sel.anchor.at, 11);
  EXPECT_EQ(pg.sel.caret.at, 16);
}

TEST(StaticTextSelectionTest, TriplePressSelectsTheVisualLine) {
  Page pg({"alpha beta gamma"});  // 100 wide: "alpha " "beta " "gamma" wrap into
                                  // rows
  pg.sel.press(7, TextPoint{100, 1}, false, 3);
  auto [s, e] = pg.ed(0).lineEdges(1);
  EXPECT_EQ(pg.sel.anchor.at, s);
  EXPECT_EQ(pg.sel.caret.at, e);
  EXPECT_GT(e, s);
  EXPECT_LT(e, 16);
}

TEST(StaticTextSelectionTest, KeysCrossTexts) {
  Page pg({"ab", "cd", "ef"});
  auto key = [&](uint64_t focus, Modifiers m, Key k) { return pg.sel.key(focus, m, k, nullptr); };
  const Modifiers shift = Modifiers::kShift;
  pg.sel.press(7, TextPoint{100, 1}, false, 1);
  ASSERT_TRUE(key(100, shift, Key::kRight));
  EXPECT_EQ(pg.sel.caret, (TextPoint{100, 2}));
  ASSERT_TRUE(key(100, shift,
                  Key::kRight));  // at the end: on to offset 0 of the next text
  EXPECT_EQ(pg.sel.caret, (TextPoint{101, 0}));
  ASSERT_TRUE(key(100, shift,
                  Key::kLeft));  // at offset 0: back to the end of the previous
  EXPECT_EQ(pg.sel.caret, (TextPoint{100, 2}));
  ASSERT_TRUE(key(100, shift, Key::kDown));  // down into the first line of the next text
  EXPECT_EQ(pg.sel.caret, (TextPoint{101, 2}));
  ASSERT_TRUE(key(100, shift, Key::kDown));
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 2}));
  ASSERT_TRUE(key(100, shift, Key::kDown));  // the last line of the last text: its end
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 2}));
  ASSERT_TRUE(key(100, Modifiers::kCtrl | shift, Key::kHome));
  EXPECT_EQ(pg.sel.caret, (TextPoint{100, 0}));
  ASSERT_TRUE(key(100, Modifiers::kCtrl | shift, Key::kEnd));
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 2}));
  EXPECT_EQ(pg.sel.anchor, (TextPoint{100, 1}));
  std::string ran;
  EXPECT_TRUE(pg.sel.key(100, kPrimaryModifier, Key::kC, [&](std::string_view n) { ran = n; }));
  EXPECT_EQ(ran, "copy");
  // An element without scope is not handled.
  EXPECT_FALSE(key(999, shift, Key::kRight));
}

TEST(StaticTextSelectionTest, UpAndDownKeepTheRememberedX) {
  Page pg({"abcdef", "xy", "klmnop"});
  pg.sel.press(7, TextPoint{100, 5}, false, 1);  // x 50
  pg.sel.key(100, Modifiers::kShift, Key::kDown);
  EXPECT_EQ(pg.sel.caret, (TextPoint{101, 2}));  // the short text's end
  pg.sel.key(100, Modifiers::kShift, Key::kDown);
  EXPECT_EQ(pg.sel.caret, (TextPoint{102, 5}));  // x 50 again
  pg.sel.key(100, Modifiers::kShift, Key::kUp);
  pg.sel.key(100, Modifiers::kShift, Key::kUp);
  EXPECT_EQ(pg.sel.caret, (TextPoint{100, 5}));
  pg.sel.key(100, Modifiers::kShift,
             Key::kUp);  // the first line of the first text: offset 0
  EXPECT_EQ(pg.sel.caret, (TextPoint{100, 0}));
}

TEST(StaticTextSelectionTest, HitsBetweenAndBesideTexts) {
  Page pg({"abc", "defgh"});
  struct Case {
    float x, y;
    TextPoint want;
  };
  std::vector<Case> cases{
      {15, 9, {100, 1}},     // on the first text
      {45, 9, {100, 3}},     // right of its only line, nearer to it than to the next: its end
      {95, 9, {101, 0}},     // further right the next text's line is nearer
      {15, 26, {100, 3}},    // below the first text's layout, nearer to it: its end
      {15, 30, {101, 0}},    // nearer to the second: its start
      {15, 38, {101, 0}},    // just above the second: its start
      {500, 49, {101, 5}},   // far right of the second's line
      {-20, -20, {100, 0}},  // above everything
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pg.at(c.x, c.y), c.want) << c.x << "," << c.y;
  }
  // The runtime's hit element answers first.
  EXPECT_EQ(*pg.sel.textSelectionAt(7, 15, 9, &pg.sel.texts[1]), (TextPoint{101, 0}));
  // No text of another scope.
  EXPECT_FALSE(pg.sel.textSelectionAt(9, 15, 9).has_value());
}

TEST(StaticTextSelectionTest, AutoScrollSteps) {
  struct Case {
    float y, h, want;
  };
  std::vector<Case> cases{
      {10, 200, -11}, {-10, 200, -16}, {-100, 200, -16}, {32, 200, 0},
      {100, 200, 0},  {190, 200, 11},  {210, 200, 16},   {168, 200, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(StaticTextSelection::autoScrollStep(c.y, c.h), c.want) << c.y;
}

TEST(StaticTextSelectionTest, AGrowingTextKeepsItsSelection) {
  Page pg({"stream", "tail"});
  pg.sel.press(7, TextPoint{100, 2}, false, 1);
  pg.sel.moveTo(TextPoint{101, 2});
  pg.sel.sync();
  bool loaded = true;
  EXPECT_EQ(StaticTextSelection::mirrorText(pg.ed(0), "streaming on", loaded),
            StaticTextSelection::Mirror::kAppended);
  EXPECT_EQ(pg.ed(0).span(), (std::pair<int64_t, int64_t>{2, 6}));
  EXPECT_EQ(StaticTextSelection::mirrorText(pg.ed(0), "streaming on", loaded),
            StaticTextSelection::Mirror::kSame);
  pg.layOut(pg.sel.texts[0]);
  pg.sel.sync();
  EXPECT_EQ(pg.ed(0).span(), (std::pair<int64_t, int64_t>{2, 12}));
  std::string copied;
  pg.sel.command(7, "copy", [&](const std::vector<SelectedText>&, const std::string& s) { copied = s; });
  EXPECT_EQ(copied, "reaming on\nta");
  // A replaced text resets its engine.
  EXPECT_EQ(StaticTextSelection::mirrorText(pg.ed(0), "other", loaded),
            StaticTextSelection::Mirror::kReplaced);
  EXPECT_EQ(pg.ed(0).span(), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST(StaticTextSelectionTest, ASelectionWhoseTextLeftIsDropped) {
  Page pg({"one", "two"});
  pg.sel.press(7, TextPoint{100, 1}, false, 1);
  pg.sel.moveTo(TextPoint{101, 2});
  pg.sel.texts.pop_back();
  pg.sel.sync();
  EXPECT_EQ(pg.sel.scope, 0u);
  EXPECT_FALSE(pg.sel.textSelectionBounds().has_value());
  EXPECT_EQ(pg.ed(0).span(), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST(StaticTextSelectionTest, JoinCountsRunesNotBytes) {
  std::vector<SelectedText> p{{1, "h\xC3\xA9llo", 1, 3}, {2, "\xF0\x9F\x98\x80x", 0, 1}};
  EXPECT_EQ(StaticTextSelection::joinSelected(p), "\xC3\xA9l\n\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace navo::ui
