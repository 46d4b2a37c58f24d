// The find bar on real documents: scans off the UI thread, wrapping, the selection as query,
// replacing with and without Regex as one undo step, and results of older text never shown.
#include <gtest/gtest.h>

#include "search_fixture.h"

namespace pelko::testing {
namespace {

struct FindBar : ::testing::Test {
  SearchWindow w;
  DocumentPtr doc;
  FindState* bar = nullptr;

  void openDoc(const std::string& text, const std::string& name = "notes.txt") {
    doc = w.open(name, text);
    ASSERT_TRUE(doc);
    ASSERT_EQ(w.ws->active, doc);
    bar = &w.fs().finder(*w.ws, doc);
  }
  // Brings the scan up to date and waits for its result.
  void scan() {
    w.fs().followFind(*w.ws, doc, *bar);
    ASSERT_TRUE(w.settle(
        [&] { return !bar->running && bar->version == doc->Version() && bar->key == findKey(*bar); }));
  }
};

TEST(FindBarRules, StepIndexWrapsBothWays) {
  struct Case {
    int64_t cur;
    int step;
    int64_t n;
    int64_t want;
  } cases[] = {{2, +1, 3, 0}, {0, -1, 3, 2}, {-1, +1, 3, 1}, {-1, -1, 3, 2}, {1, +1, 3, 2}, {0, +1, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(findStepIndex(c.cur, c.step, c.n), c.want) << c.cur << " " << c.step;
}

TEST(FindBarRules, CurrentMatchFollowsTheSelectionAndWraps) {
  std::vector<std::pair<int64_t, int64_t>> m = {{0, 1}, {4, 5}, {8, 9}};
  EXPECT_EQ(findCurrentAfter(m, 0), 0);
  EXPECT_EQ(findCurrentAfter(m, 3), 1);
  EXPECT_EQ(findCurrentAfter(m, 5), 2);
  EXPECT_EQ(findCurrentAfter(m, 9), 0);  // after the last match: the first
  EXPECT_EQ(findCurrentAfter({}, 0), -1);
}

TEST_F(FindBar, SelectionBecomesTheQueryOnlyWhenShortAndOnOneLine) {
  struct Case {
    std::string name;
    std::string text;
    bool replaces;
  } cases[] = {
      {"one short line", "needle", true},
      {"199 bytes", std::string(199, 'w'), true},
      {"250 bytes", std::string(250, 'w'), false},
      {"two lines", "first\nsecond", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openDoc(c.text + " tail\n", std::to_string(c.text.size()) + ".txt");
    bar->query = "previous";
    doc->Select(0, static_cast<int64_t>(c.text.size()));
    ASSERT_TRUE(w.app.openFind(false));
    EXPECT_TRUE(bar->open);
    EXPECT_FALSE(bar->replacing);
    EXPECT_EQ(bar->query, c.replaces ? c.text : "previous");
    w.fs().closeFind(*w.ws, doc, *bar);
  }
}

TEST_F(FindBar, ReplaceAllTakesDollarOneLiterallyWithoutRegexAndAsGroupWithIt) {
  struct Case {
    bool regex;
    std::string query, with, want;
  } cases[] = {
      {false, "ab", "$1", "$1 $1 c\n"},
      {true, "(a)b", "$1", "a a c\n"},
      {true, "(a)b", "$$", "$ $ c\n"},
      {false, "ab", "", "  c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " -> " + c.with);
    openDoc("ab ab c\n", c.query + c.with + ".txt");
    ASSERT_TRUE(w.app.openFind(true));
    EXPECT_TRUE(bar->replacing);
    bar->query = c.query;
    bar->regex = c.regex;
    bar->with = c.with;
    scan();
    ASSERT_EQ(bar->matches.size(), 2u);
    w.fs().replaceFind(*w.ws, doc, *bar, true);
    ASSERT_TRUE(w.settle([&] { return !w.app.busy() && !bar->running && bar->version == doc->Version(); }));
    EXPECT_EQ(doc->Text(), c.want);
    EXPECT_EQ(w.app.status(), "Replaced 2 occurrences · undo restores this edit");
    EXPECT_TRUE(doc->Dirty());
    // One undo step restores the whole buffer.
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->Text(), "ab ab c\n");
    w.fs().closeFind(*w.ws, doc, *bar);
  }
}

TEST_F(FindBar, ReplaceMatchChangesOnlyTheCurrentOne) {
  openDoc("one two one two one\n");
  ASSERT_TRUE(w.app.openFind(true));
  bar->query = "one";
  bar->with = "1";
  scan();
  ASSERT_EQ(bar->matches.size(), 3u);
  ASSERT_TRUE(w.app.stepFind(+1));
  EXPECT_EQ(bar->cur, 1);
  w.fs().replaceFind(*w.ws, doc, *bar, false);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy() && !bar->running && bar->version == doc->Version(); }));
  EXPECT_EQ(doc->Text(), "one two 1 two one\n");
  EXPECT_EQ(bar->matches.size(), 2u);  // rescanned after the edit
}

TEST_F(FindBar, ScanMakesTheMatchAfterTheCaretCurrentAndWraps) {
  openDoc("x x x\n");
  doc->Select(6, 6);  // after the last match
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "x";
  scan();
  ASSERT_EQ(bar->matches.size(), 3u);
  EXPECT_EQ(bar->cur, 0);
  EXPECT_EQ(doc->Selection(), (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(doc->view().findMatches, bar->matches);
  EXPECT_EQ(doc->view().findCurrent, 0);
  const int64_t want[] = {1, 2, 0};
  for (int64_t index : want) {
    ASSERT_TRUE(w.app.stepFind(+1));
    EXPECT_EQ(bar->cur, index);
  }
  ASSERT_TRUE(w.app.stepFind(-1));
  EXPECT_EQ(bar->cur, 2);
  EXPECT_EQ(doc->Selection(), (std::pair<int64_t, int64_t>{4, 5}));
}

TEST_F(FindBar, EmptyQueryAndInvalidPattern) {
  openDoc("a(b a(b\n");
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "";
  scan();
  EXPECT_TRUE(bar->matches.empty());
  EXPECT_EQ(bar->cur, -1);
  EXPECT_TRUE(bar->err.empty());
  ASSERT_TRUE(w.app.stepFind(+1));  // nothing to step to
  EXPECT_EQ(bar->cur, -1);

  bar->query = "a(";
  bar->regex = true;
  scan();
  EXPECT_FALSE(bar->err.empty());
  EXPECT_TRUE(bar->matches.empty());
  bar->regex = false;
  scan();
  EXPECT_TRUE(bar->err.empty());
  EXPECT_EQ(bar->matches, (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {4, 6}}));
}

TEST_F(FindBar, EditDuringScanDropsTheOldResult) {
  openDoc("cat cat cat\n");
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "cat";
  w.fs().followFind(*w.ws, doc, *bar);
  ASSERT_TRUE(bar->running);
  // The scan read the old snapshot; the buffer changes before its result is taken.
  doc->SetText("cat dog\n");
  ASSERT_TRUE(w.settle([&] { return !bar->running && bar->version == doc->Version(); }));
  EXPECT_EQ(bar->matches, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}}));
  EXPECT_EQ(doc->view().findMatches, bar->matches);
}

TEST_F(FindBar, TypingDuringALargeScanNeverShowsTheOldCount) {
  std::string big;
  big.reserve(8u << 20);
  while (big.size() < (8u << 20)) big += "ab cd ef\n";
  openDoc(big, "big.txt");
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "ab";
  scan();
  ASSERT_EQ(bar->matches.size(), 20000u);  // the scan's limit
  doc->Select(0, 0);
  doc->RunQueued();
  ASSERT_TRUE(doc->InsertText("x"));
  // The next frame's follow-up: the old matches are gone at once, while the new scan runs.
  w.fs().followFind(*w.ws, doc, *bar);
  EXPECT_TRUE(bar->matches.empty());
  EXPECT_EQ(bar->cur, -1);
  EXPECT_TRUE(doc->view().findMatches.empty());
  ASSERT_TRUE(w.settle([&] { return !bar->running && bar->version == doc->Version(); }));
  ASSERT_EQ(bar->matches.size(), 20000u);
  EXPECT_EQ(bar->matches.front(), (std::pair<int64_t, int64_t>{1, 3}));  // after the typed "x"
}

TEST_F(FindBar, ScansReuseTheirStorageAndSeeOnlyTheCurrentText) {
  std::string big;
  while (big.size() < 190000) big += "hay hay needle hay\n";  // 10,000 lines
  openDoc(big, "hay.txt");
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "needle";
  scan();
  ASSERT_EQ(bar->matches.size(), 10000u);
  ASSERT_TRUE(bar->scanText);
  const char* storage = bar->scanText->text.data();
  // A shorter text: nothing of the longer one's copy is scanned again.
  doc->SetText("hay\n");
  scan();
  EXPECT_TRUE(bar->matches.empty());
  doc->SetText("needle hay needle\n");
  scan();
  EXPECT_EQ(bar->matches, (std::vector<std::pair<int64_t, int64_t>>{{0, 6}, {11, 17}}));
  // The storage of the first scan served the later ones.
  ASSERT_TRUE(bar->scanText);
  EXPECT_EQ(bar->scanText->text.data(), storage);
  // Closing lets the storage go; the next opening scans afresh.
  w.fs().closeFind(*w.ws, doc, *bar);
  EXPECT_FALSE(bar->scanText);
  ASSERT_TRUE(w.app.openFind(false));
  scan();
  EXPECT_EQ(bar->matches.size(), 2u);
}

TEST_F(FindBar, ClosingDuringScanLeavesNoHighlight) {
  openDoc("dog dog\n");
  ASSERT_TRUE(w.app.openFind(false));
  bar->query = "dog";
  w.fs().followFind(*w.ws, doc, *bar);
  ASSERT_TRUE(bar->running);
  w.fs().closeFind(*w.ws, doc, *bar);
  ASSERT_TRUE(w.settle([&] { return !bar->running; }));
  EXPECT_TRUE(doc->view().findMatches.empty());
  EXPECT_TRUE(bar->matches.empty());
  // Query and options stay for the next opening.
  ASSERT_TRUE(w.app.openFind(false));
  EXPECT_EQ(bar->query, "dog");
}

TEST_F(FindBar, ReplaceAllOverTheScanLimitWhileTheQueryChanges) {
  std::string big, want;
  for (int i = 0; i < 25000; ++i) {
    big += "hay needle hay\n";
    want += i < 20000 ? "hay pin hay\n" : "hay needle hay\n";
  }
  openDoc(big, "limit.txt");
  ASSERT_TRUE(w.app.openFind(true));
  bar->query = "needle";
  bar->matchCase = true;
  bar->with = "pin";
  scan();
  ASSERT_EQ(bar->matches.size(), 20000u);  // the scan's limit
  ASSERT_TRUE(bar->scanText);
  w.fs().replaceFind(*w.ws, doc, *bar, true);
  ASSERT_TRUE(w.app.busy());
  // A new query while the replacement is prepared: its scan runs beside the job and must not
  // write the text the job reads.
  bar->query = "hay";
  w.fs().followFind(*w.ws, doc, *bar);
  EXPECT_TRUE(bar->running);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy() && !bar->running && bar->version == doc->Version(); }));
  EXPECT_EQ(doc->Text(), want);
  EXPECT_EQ(w.app.status(), "Replaced 20000 occurrences · undo restores this edit");
  // The rest on a second press, after a scan of the changed buffer.
  bar->query = "needle";
  scan();
  ASSERT_EQ(bar->matches.size(), 5000u);
  w.fs().replaceFind(*w.ws, doc, *bar, true);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy() && !bar->running && bar->version == doc->Version(); }));
  EXPECT_EQ(doc->Text().find("needle"), std::string::npos);
  EXPECT_EQ(doc->Text().size(), big.size() - 25000 * 3);
  EXPECT_TRUE(bar->matches.empty());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->Text(), want);
}

TEST_F(FindBar, ReplaceRefusedWhileABufferEditIsNewerThanTheMatches) {
  openDoc("pen pen\n");
  ASSERT_TRUE(w.app.openFind(true));
  bar->query = "pen";
  bar->with = "ink";
  scan();
  doc->SetText("pen pen pen\n");
  // The matches describe an older version: nothing happens.
  w.fs().replaceFind(*w.ws, doc, *bar, true);
  EXPECT_FALSE(w.app.busy());
  EXPECT_EQ(doc->Text(), "pen pen pen\n");
}

}  // namespace
}  // namespace pelko::testing
