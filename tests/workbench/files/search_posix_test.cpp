// Search in files over real folders: the 150 ms wait by the injected clock, unsaved buffers
// searched, the selection kept over refreshes, the limit, refused files, CR LF, and opening a
// match only while the file still holds the searched bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "search_fixture.h"

namespace pelko::testing {
namespace {

// The expected text spells out the fields left at their defaults too, and the quote and newline
// inside Query come back escaped, so it stays on one line. Flipping Preview alone must change the
// text.
TEST(SearchTexts, PrintedOptionsNameEveryFieldAndQuoteTexts) {
  oskel::search::Options o;
  o.Query = "say \"hi\"\n";
  o.Include = "*.go";
  EXPECT_EQ(printOptions(o),
            "{Query:\"say \\\"hi\\\"\\n\" Include:\"*.go\" Exclude:\"\" MatchCase:false WholeWord:false "
            "Regex:false Preview:false}");
  oskel::search::Options p = o;
  p.Preview = true;
  EXPECT_NE(printOptions(o), printOptions(p));
}

// One state is built up step by step, so each line also checks precedence: an error hides
// everything else, and a running search hides the counts but keeps the limit note.
TEST(SearchTexts, StatusLines) {
  SearchState st;
  st.result.Count = 3;
  st.result.Files.resize(2);
  EXPECT_EQ(searchStatusLine(st, english), "3 results in 2 files");
  st.result.Limited = true;
  EXPECT_EQ(searchStatusLine(st, english), "3 results in 2 files · limit reached");
  st.running = true;
  EXPECT_EQ(searchStatusLine(st, english), "Searching… · limit reached");
  st.err = "missing closing )";
  EXPECT_EQ(searchStatusLine(st, english), "missing closing )");
  EXPECT_EQ(searchSkippedLine(0, english), "");
  EXPECT_EQ(searchSkippedLine(2, english), "2 inaccessible or unsafe files skipped");
}

TEST(SearchTexts, MatchSpansTrimAndShowBreaks) {
  SearchState st;
  oskel::search::Match m;
  // The leading tab and blanks are dropped, which leaves 30 p's, a tab and q. Only the last 28 of
  // those characters stay behind the ellipsis: 26 p's, the tab shown as a blank, and q.
  m.SetTexts("\t  " + std::string(30, 'p') + "\tq", "a\tb", "x\ny", "a\tb");
  MatchSpans s = searchMatchSpans(st, m);
  EXPECT_EQ(s.pre, "…" + std::string(26, 'p') + " q");
  EXPECT_EQ(s.hit, "a b");
  EXPECT_EQ(s.post, "x⏎y");
  EXPECT_EQ(s.preview, "");  // not in replace mode
  st.replacing = true;
  st.with = "z";
  EXPECT_EQ(searchMatchSpans(st, m).preview, "…");  // no compiled pattern: cannot be expanded
}

TEST(SearchPanel, ThreeKeysStartOneSearch150msAfterTheLast) {
  SearchWindow w;
  w.project.Write("a.txt", "abc\n");
  for (std::string q : {"a", "ab", "abc"}) {
    w.st().options.Query = q;
    w.fs().followSearch(*w.ws);
    w.clock.Advance(std::chrono::milliseconds(100));
    w.fs().tick();
  }
  // The queries changed at 0, 100 and 200 ms and the clock now stands at 300, only 100 ms after
  // the last change. Each change restarted the wait, so nothing has started, yet running is
  // already true. The search is due at 350: 49 ms more is still too early, and one further
  // millisecond starts it.
  EXPECT_EQ(w.fs().searchesStarted(), 0u);
  EXPECT_TRUE(w.st().running);
  w.clock.Advance(std::chrono::milliseconds(49));
  w.fs().tick();
  EXPECT_EQ(w.fs().searchesStarted(), 0u);
  w.clock.Advance(std::chrono::milliseconds(1));
  w.fs().tick();
  EXPECT_EQ(w.fs().searchesStarted(), 1u);
  ASSERT_TRUE(w.settle([&] { return !w.st().running; }));
  EXPECT_EQ(w.st().result.Count, 1);
  EXPECT_EQ(w.fs().searchesStarted(), 1u);
}

// A new query supersedes the running search: whatever that search posts, before or after the
// new query, never reaches the panel, which shows the new query's result alone.
TEST(SearchPanel, SupersededSearchResultsNeverReachThePanel) {
  SearchWindow w;
  // These 200 hits against a single one for beta make a leaked result visible in Count and in the
  // rows.
  for (int i = 0; i < 200; ++i) w.project.Write("d/f" + std::to_string(i) + ".txt", "alpha\n");
  w.project.Write("beta.txt", "beta\n");
  for (bool ended_first : {false, true}) {
    w.st().options.Query = "alpha";
    w.fs().followSearch(*w.ws);
    w.clock.Advance(kSearchDelay);
    w.fs().tick();
    // The old search's outcome posted before the new query, or after it.
    if (ended_first) w.fs().waitTasks();
    w.st().options.Query = "beta";
    w.fs().followSearch(*w.ws);
    // The tasks are waited for and their posts run while the clock stands still. The old outcome
    // has thus been delivered, but the wait for beta is not over, so the panel must be empty and
    // still running.
    w.fs().waitTasks();
    w.main.Drain();
    w.app.drainPosts();
    EXPECT_TRUE(w.st().running) << ended_first;
    EXPECT_EQ(w.st().result.Count, 0) << ended_first;
    EXPECT_TRUE(w.st().rows.empty()) << ended_first;
    EXPECT_TRUE(w.st().err.empty()) << w.st().err;
    w.finishSearch();
    ASSERT_EQ(w.st().result.Files.size(), 1u) << ended_first;
    EXPECT_EQ(w.st().result.Files[0].Rel, "beta.txt");
    // One row for the file and one for its match.
    EXPECT_EQ(w.st().rows.size(), 2u);
    // An empty query resets the panel, so the second round starts without beta's rows.
    w.st().options.Query.clear();
    w.fs().followSearch(*w.ws);
  }
}

TEST(SearchPanel, ClearingTheQueryEmptiesTheListWithoutASearch) {
  SearchWindow w;
  w.project.Write("a.txt", "word\n");
  w.search("word");
  ASSERT_EQ(w.st().rows.size(), 2u);
  const uint64_t started = w.fs().searchesStarted();
  w.st().options.Query.clear();
  w.fs().followSearch(*w.ws);
  // The rows go within followSearch itself, without a tick. The second that passes next is far
  // longer than the wait, so a search still scheduled would show up in the count.
  EXPECT_TRUE(w.st().rows.empty());
  EXPECT_FALSE(w.st().running);
  w.clock.Advance(std::chrono::seconds(1));
  w.fs().tick();
  EXPECT_EQ(w.fs().searchesStarted(), started);
}

TEST(SearchPanel, UnsavedBufferTextIsWhatIsSearched) {
  SearchWindow w;
  DocumentPtr doc = w.open("a.txt", "hello world\n");
  // SetText takes "world" out of the buffer and no save follows, so a hit for "unsaved" and none
  // for "world" can only come from the open document's text.
  doc->SetText("hello unsaved\n");
  struct Case {
    std::string query;
    int64_t count;
  } cases[] = {{"unsaved", 1}, {"world", 0}, {"hello", 1}};
  for (const Case& c : cases) {
    w.search(c.query);
    EXPECT_EQ(w.st().result.Count, c.count) << c.query;
    EXPECT_TRUE(w.st().err.empty()) << w.st().err;
  }
}

TEST(SearchPanel, EditingABufferResearchesAndKeepsTheSelectedMatch) {
  SearchWindow w;
  w.project.Write("b.txt", "one key\ntwo key\n");
  DocumentPtr other = w.open("a.txt", "nothing here\n");
  w.search("key");
  ASSERT_EQ(w.st().rows.size(), 3u);  // b.txt, two matches
  w.st().selected = 2;                // the second match of b.txt
  const uint64_t started = w.fs().searchesStarted();
  // An edit of any open buffer reschedules with the options unchanged.
  other->SetText("a key too\n");
  w.fs().followSearch(*w.ws);
  EXPECT_TRUE(w.st().running);
  w.finishSearch();
  EXPECT_EQ(w.fs().searchesStarted(), started + 1);
  ASSERT_EQ(w.st().rows.size(), 5u);  // a.txt now holds a match too
  // The rows now run a.txt, its match, b.txt, its two matches. The selection follows the file and
  // the match rather than the row number, so it moves from 2 to 4; row.match counts from zero
  // within the file.
  const SearchRow row = w.st().rows[static_cast<size_t>(w.st().selected)];
  const auto& file = w.st().result.Files[static_cast<size_t>(row.file)];
  EXPECT_EQ(file.Rel, "b.txt");
  EXPECT_EQ(row.match, 1);
  EXPECT_EQ(w.st().selected, 4);
}

TEST(SearchPanel, TogglingReplaceModeClearsAndSearchesAgain) {
  SearchWindow w;
  w.project.Write("a.txt", "word\n");
  w.search("word");
  ASSERT_EQ(w.st().rows.size(), 2u);
  w.st().replacing = true;
  // followSearch carries replacing over into options.Preview. That counts as a change of options,
  // so the old rows go at once instead of staying until the new search ends.
  w.fs().followSearch(*w.ws);
  EXPECT_TRUE(w.st().rows.empty());
  EXPECT_TRUE(w.st().options.Preview);
  w.finishSearch();
  EXPECT_EQ(w.st().rows.size(), 2u);
}

TEST(SearchPanel, TwentyThousandMatchesReachTheLimit) {
  SearchWindow w;
  std::string many;
  // One match more than the limit of 20000, so Count must stop at the limit and Limited must be
  // set.
  for (int i = 0; i < 20001; ++i) many += "x\n";
  w.project.Write("many.txt", many);
  w.search("x");
  EXPECT_TRUE(w.st().result.Limited);
  EXPECT_EQ(w.st().result.Count, 20000);
  EXPECT_EQ(searchStatusLine(w.st(), english), "20000 results in 1 files · limit reached");
}

TEST(SearchPanel, LinkedFilesAreSkippedAndCounted) {
  SearchWindow w;
  support::TempDir outside{"pelko-search-outside-*"};
  std::string target = outside.Write("secret.txt", "needle\n");
  w.project.Write("plain.txt", "needle\n");
  // The link's target holds the needle as well, so following the link would list a second file
  // instead of raising Skipped.
  std::filesystem::create_symlink(target, w.project.Join("link.txt"));
  w.search("needle");
  ASSERT_EQ(w.st().result.Files.size(), 1u);
  EXPECT_EQ(w.st().result.Files[0].Rel, "plain.txt");
  EXPECT_EQ(w.st().result.Skipped, 1);
  EXPECT_EQ(searchSkippedLine(w.st().result.Skipped, english), "1 inaccessible or unsafe files skipped");
}

TEST(SearchPanel, CRLFFileIsFoundAndItsMatchSelected) {
  SearchWindow w;
  w.project.Write("dos.txt", "first\r\nsecond ünï target\r\n");
  w.search("target");
  ASSERT_EQ(w.st().rows.size(), 2u);
  const auto& m = w.st().result.Files[0].Matches[0];
  EXPECT_EQ(m.Line, 1);
  // Row 0 is the file, row 1 its match. In the file's bytes the match starts at 20: 7 for the
  // first line with its CR LF and 13 for the text before it, where ü and ï take two bytes each.
  // The selection counts characters, with the line break as one.
  w.fs().openSearchRow(*w.ws, 1, false);
  ASSERT_TRUE(w.ws->active);
  EXPECT_EQ(w.ws->active->Path(), w.project.Join("dos.txt"));
  // "first\n" is 6 characters, "second ünï " 11 more.
  EXPECT_EQ(shownSelection(*w.ws->active), (std::pair<int64_t, int64_t>{17, 23}));
  EXPECT_EQ(w.st().selected, 1);
}

TEST(SearchPanel, OpeningAMatchOfAFileChangedSinceTheSearchRefreshes) {
  SearchWindow w;
  w.project.Write("a.txt", "alpha target\n");
  w.search("target");
  ASSERT_EQ(w.st().rows.size(), 2u);
  w.project.Write("a.txt", "target moved\n");
  const uint64_t started = w.fs().searchesStarted();
  // The match was found at 6 to 12, which in the new text would select " moved". The file still
  // opens, but with the caret at the start, and a new search is scheduled that finds the match at
  // column 0.
  w.fs().openSearchRow(*w.ws, 1, false);
  EXPECT_EQ(w.app.status(), "Search result changed; refreshing results.");
  ASSERT_TRUE(w.ws->active);
  EXPECT_EQ(shownSelection(*w.ws->active), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_TRUE(w.st().running);
  w.finishSearch();
  EXPECT_EQ(w.fs().searchesStarted(), started + 1);
  EXPECT_EQ(w.st().result.Files[0].Matches[0].Col, 0);
}

TEST(SearchPanel, FileRowsAndOutOfRangeRowsOpenNothing) {
  SearchWindow w;
  w.project.Write("a.txt", "target\n");
  w.search("target");
  // With one match only row 1 can be opened: 0 is the file's own row, 7 lies past the end and -1
  // before the start.
  w.fs().openSearchRow(*w.ws, 0, false);
  w.fs().openSearchRow(*w.ws, 7, false);
  w.fs().openSearchRow(*w.ws, -1, false);
  EXPECT_TRUE(w.ws->docs.empty());
}

TEST(SearchPanel, InvalidPatternShowsTheError) {
  SearchWindow w;
  w.project.Write("a.txt", "a(b\n");
  w.st().options.Regex = true;
  // Regex stays set for both searches. The escaped bracket matches the literal text and fills two
  // rows, so the unclosed group that follows has old rows to clear.
  w.search("a\\(b");
  ASSERT_EQ(w.st().rows.size(), 2u);
  w.search("a(b");
  EXPECT_FALSE(w.st().err.empty());
  EXPECT_TRUE(w.st().rows.empty());  // cleared when the options changed
  EXPECT_EQ(searchStatusLine(w.st(), english), w.st().err);
}

TEST(SearchPanel, OpenSearchCommandShowsThePanelAndSchedules) {
  SearchWindow w;
  w.st().options.Query = "x";
  // The query was already in the state; openSearch schedules it without a separate followSearch
  // call.
  ASSERT_TRUE(w.app.openSearch());
  EXPECT_TRUE(w.fs().panelShown());
  EXPECT_TRUE(w.st().running);
  ASSERT_TRUE(w.app.openFind(false));  // no document: nothing changes
  EXPECT_TRUE(w.fs().panelShown());
}

}  // namespace
}  // namespace pelko::testing
