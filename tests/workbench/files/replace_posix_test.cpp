// Replace in files over real folders: the guards from real causes, the confirmation bound to one
// search, open buffers as one undo step each, unopened files rewritten only while unchanged (CR LF
// kept), and the rewrite's end releasing busy and the lock even after the window's frame closed. A
// guard starts a real shell, so the file runs off Windows only.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "../remote/remote_fixture.h"
#include "search_fixture.h"

namespace pelko::testing {
namespace {

// Searches for query in replace mode with the template.
void searchToReplace(SearchWindow& w, const std::string& query, const std::string& with) {
  // The mode and the template are in place before the search runs, so the prompt asked for later
  // belongs to this query and this template. A failed ASSERT in this helper returns from the
  // helper alone, not from the calling test.
  w.st().replacing = true;
  w.st().with = with;
  w.search(query);
  ASSERT_TRUE(w.st().err.empty()) << w.st().err;
}

// Asks for every result and confirms; waits for the rewrite's end.
void replaceAll(SearchWindow& w) {
  // The last argument picks the match: -1 takes every match of the given files, while an index
  // from 0 up takes that one match of the file.
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  // The call can return with the rewrite of unopened files still under way. Its end arrives over
  // the queues that settle drains, so file contents and status are checked only once busy has
  // gone.
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
}

TEST(ReplaceTexts, PluralsAndShownTemplate) {
  EXPECT_EQ(replacementPlural(1, "occurrence"), "1 occurrence");
  EXPECT_EQ(replacementPlural(2, "occurrence"), "2 occurrences");
  EXPECT_EQ(replacementPlural(0, "file"), "0 files");
  EXPECT_EQ(replacementShown(""), "(delete matches)");
  EXPECT_EQ(replacementShown("abc"), "abc");
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "é";  // 300 bytes, 150 characters
  // The limit counts characters, not bytes: these 300 bytes are only 150 characters and so are
  // shown whole, while the 250 characters below are cut to 200 plus the ellipsis.
  EXPECT_EQ(replacementShown(longText), longText);
  std::string longer(250, 'x');
  EXPECT_EQ(replacementShown(longer), std::string(200, 'x') + "…");
  SearchReplacePrompt p;
  // The title takes the number of files from the vector's size and the occurrences from count, and
  // each picks its own singular or plural.
  p.files.resize(1);
  p.count = 1;
  EXPECT_EQ(searchReplaceTitle(p, english), "Replace 1 occurrence in 1 file?");
  p.count = 2;
  EXPECT_EQ(searchReplaceTitle(p, english), "Replace 2 occurrences in 1 file?");
}

TEST(ReplaceTexts, PathKeysComparePosixPathsExactly) {
  // The "." segment and the doubled slash drop out of the key, so two spellings of one path
  // compare equal. Case is kept, so A.txt and a.txt have different keys.
  EXPECT_EQ(replacementPathKey("/w/./a//b.txt"), "/w/a/b.txt");
  EXPECT_NE(replacementPathKey("/w/A.txt"), replacementPathKey("/w/a.txt"));
}

TEST(ReplaceInFiles, GuardsRefuseWithTheirTexts) {
  struct Case {
    std::string name;
    std::function<void(SearchWindow&, const DocumentPtr&)> setup;
    std::string message;
  } cases[] = {
      {"a job runs", [](SearchWindow& w, const DocumentPtr&) { w.app.setBusy(true); },
       "wait for file operations and reconnect before replacing"},
      {"a hunk operation runs",
       [](SearchWindow& w, const DocumentPtr&) { w.app.setBusyRootsForSearch("", w.ws->root); },
       "wait for file operations and reconnect before replacing"},
      {"a terminal runs inside",
       [](SearchWindow& w, const DocumentPtr&) {
         // A real shell of the folder, as its bottom panel would start it.
         testing::ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
         // lib holds the variable until the lambda returns, which covers the whole start of the
         // shell including the wait below.
         SessionViewPtr shell = w.app.remote().shellPlaceholder(*w.ws);
         ASSERT_TRUE(shell);
         w.app.remote().startShellWithResult(shell, {});
         // Waits for busy to end as well as for the terminal to run: a job still running is a
         // reason for refusal with a message of its own, and this case is about the terminal's.
         ASSERT_TRUE(w.settle([&] { return !w.app.busy() && w.app.runningTerminalIn(w.ws->root); }));
       },
       "stop overlapping workspace terminals before replacing"},
      {"the layout restores",
       [](SearchWindow& w, const DocumentPtr&) { w.app.columns().layoutState(*w.ws).restoring = true; },
       "wait for files to finish opening"},
      {"a save runs", [](SearchWindow&, const DocumentPtr& doc) { doc->state().Saving = true; },
       "wait for saves and file operations to finish"},
      {"an overlapping folder is open",
       [](SearchWindow& w, const DocumentPtr&) {
         FolderWorkspace& sub = w.app.columns().openFolder(w.project.Join("sub"));
         ASSERT_TRUE(w.app.columns().openFile(sub, w.project.Join("sub/inner.txt")));
         // Opening the project again must give back the workspace already open, since the replace
         // is asked for on w.ws.
         ASSERT_EQ(&w.app.columns().openFolder(w.project.Path()), w.ws);
       },
       "close overlapping file workspaces before replacing; their buffers stay protected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new window and new folders, so the state one guard sets cannot cause the
    // refusal in the next.
    SearchWindow w;
    w.project.Write("sub/inner.txt", "foo\n");
    DocumentPtr doc = w.open("a.txt", "foo\n");
    searchToReplace(w, "foo", "bar");
    ASSERT_EQ(w.st().result.Files.size(), 2u);
    // The obstacle is set up only after the search has found both files, so there is something to
    // replace and the refusal comes from the guard.
    c.setup(w, doc);
    // Read after the setup, so that only the failure counted by the refusal itself makes the
    // difference of one.
    const uint64_t failures = w.app.failures();
    w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
    EXPECT_EQ(w.app.status(), "Replace: " + c.message);
    EXPECT_EQ(w.app.failures(), failures + 1);
    EXPECT_FALSE(w.st().replacePrompt);
    EXPECT_EQ(w.read("sub/inner.txt"), "foo\n");
  }
}

TEST(ReplaceInFiles, AnEditAfterThePromptRefusesTheConfirmation) {
  SearchWindow w;
  DocumentPtr doc = w.open("a.txt", "foo\n");
  w.project.Write("b.txt", "foo\n");
  searchToReplace(w, "foo", "bar");
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  // The test keeps its own hold on the prompt, so it can still confirm the old one after the
  // search state has moved on.
  auto prompt = w.st().replacePrompt;
  ASSERT_TRUE(prompt);
  // One match is in the open buffer of a.txt and one in b.txt. closed counts only files without a
  // buffer, here b.txt.
  EXPECT_EQ(prompt->count, 2);
  EXPECT_EQ(prompt->closed, 1);
  doc->SetText("foo foo\n");
  w.fs().followSearch(*w.ws);  // the next frame sees the edit
  const uint64_t failures = w.app.failures();
  w.fs().performSearchReplace(*w.ws, prompt);
  EXPECT_EQ(w.app.status(), "Replace: search changed; refresh and confirm again");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_FALSE(w.st().replacePrompt);
  // The refusal covers the whole replacement: neither the edited buffer nor b.txt, which did not
  // change, is touched, and busy is not left set.
  EXPECT_EQ(doc->Text(), "foo foo\n");
  EXPECT_EQ(w.read("b.txt"), "foo\n");
  EXPECT_FALSE(w.app.busy());
}

TEST(ReplaceInFiles, AFileChangedOutsideFailsAloneAndTheOthersAreRewritten) {
  SearchWindow w;
  for (std::string name : {"a.txt", "b.txt", "c.txt"}) w.project.Write(name, "foo " + name + "\n");
  searchToReplace(w, "foo", "bar");
  ASSERT_EQ(w.st().result.Files.size(), 3u);
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  EXPECT_EQ(w.st().replacePrompt->closed, 3);
  // The new text still contains "foo", so a rewrite would find a match. The file is refused
  // because it differs from what was searched, not because the match is gone.
  w.project.Write("b.txt", "foo changed by another program\n");
  const uint64_t failures = w.app.failures();
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  // Busy is already set when the call returns, before any queue has been drained.
  EXPECT_TRUE(w.app.busy());
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  // Only finished rewrites are counted: one occurrence each in a.txt and c.txt. The match in b.txt
  // appears in neither number, only as the failed file with its reason.
  const std::string summary =
      "Replaced 2 occurrences in 2 files · 1 file failed: b.txt: file changed since search; refresh before "
      "replacing";
  EXPECT_EQ(w.app.status(), summary);
  EXPECT_EQ(w.st().replaceResult, summary);
  // A partly failed replacement counts as one failure, although two files were rewritten.
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_EQ(w.read("a.txt"), "bar a.txt\n");
  EXPECT_EQ(w.read("b.txt"), "foo changed by another program\n");
  EXPECT_EQ(w.read("c.txt"), "bar c.txt\n");
  EXPECT_TRUE(w.app.fileBusyRoot().empty());
  EXPECT_TRUE(w.st().running);  // the search is scheduled again
}

TEST(ReplaceInFiles, CRLFLineEndsAreKept) {
  SearchWindow w;
  // The last line has no match, which shows that untouched lines keep their CR LF as well as the
  // changed ones.
  w.project.Write("dos.txt", "foo\r\nkeep foo\r\nlast\r\n");
  searchToReplace(w, "foo", "bar");
  replaceAll(w);
  EXPECT_EQ(w.read("dos.txt"), "bar\r\nkeep bar\r\nlast\r\n");
  EXPECT_EQ(w.app.status(), "Replaced 2 occurrences in 1 file");
}

TEST(ReplaceInFiles, OneOccurrenceUsesTheSingularAndAnEmptyTemplateDeletes) {
  SearchWindow w;
  w.project.Write("a.txt", "keep foo keep\n");
  searchToReplace(w, "foo", "");
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  EXPECT_EQ(searchReplaceTitle(*w.st().replacePrompt, english), "Replace 1 occurrence in 1 file?");
  EXPECT_EQ(replacementShown(w.st().replacePrompt->with), "(delete matches)");
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  // Only the match goes. The space before it and the one after it both stay, hence two in a row.
  EXPECT_EQ(w.read("a.txt"), "keep  keep\n");
  EXPECT_EQ(w.app.status(), "Replaced 1 occurrence in 1 file");
}

TEST(ReplaceInFiles, OpenBuffersChangeAsOneUndoStepAndStayUnsaved) {
  SearchWindow w;
  DocumentPtr doc = w.open("a.txt", "foo foo\n");
  w.project.Write("b.txt", "foo\n");
  searchToReplace(w, "foo", "bar");
  replaceAll(w);
  // Two occurrences in the buffer of a.txt and one in b.txt on disk: the summary adds up buffers
  // and files.
  EXPECT_EQ(w.app.status(), "Replaced 3 occurrences in 2 files");
  EXPECT_EQ(doc->Text(), "bar bar\n");
  EXPECT_TRUE(doc->Dirty());
  EXPECT_FALSE(doc->ReadOnly());
  EXPECT_EQ(w.read("a.txt"), "foo foo\n");  // nothing saved
  EXPECT_EQ(w.read("b.txt"), "bar\n");
  // A single Undo brings back both words, so the two replacements in the buffer form one step.
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->Text(), "foo foo\n");
}

TEST(ReplaceInFiles, OneMatchOfOneFile) {
  SearchWindow w;
  w.project.Write("a.txt", "foo foo foo\n");
  searchToReplace(w, "foo", "bar");
  // Match indexes start at 0, so 1 is the second "foo" and the words on either side of it stay.
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, 1);
  ASSERT_TRUE(w.st().replacePrompt);
  EXPECT_EQ(w.st().replacePrompt->count, 1);
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(w.read("a.txt"), "foo bar foo\n");
  // An index past the file's matches asks nothing.
  w.finishSearch();
  // The rewrite left "foo bar foo", so the new search has two matches with the indexes 0 and 1,
  // and 5 names none.
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, 5);
  EXPECT_FALSE(w.st().replacePrompt);
}

TEST(ReplaceInFiles, ALimitedResultRefusesAllFilesButNotOneFile) {
  SearchWindow w;
  std::string many;
  // Together with the line in a.txt there are 20002 matches, enough for the search to stop early
  // and mark its result as limited.
  for (int i = 0; i < 20001; ++i) many += "x\n";
  w.project.Write("a.txt", "x\n");
  w.project.Write("many.txt", many);
  searchToReplace(w, "x", "y");
  ASSERT_TRUE(w.st().result.Limited);
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  EXPECT_EQ(w.app.status(), "Replace: search reached its result limit; narrow the query first");
  EXPECT_FALSE(w.st().replacePrompt);
  // Asking for a single file is allowed even though the result is limited. The count of 1 shows
  // that the first file is a.txt and not the long one.
  w.fs().askSearchReplace(*w.ws, {w.st().result.Files[0]}, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  EXPECT_EQ(w.st().replacePrompt->count, 1);
}

TEST(ReplaceInFiles, CancelDropsThePrompt) {
  SearchWindow w;
  w.project.Write("a.txt", "foo\n");
  searchToReplace(w, "foo", "bar");
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  w.fs().cancelSearchReplace(*w.ws);
  EXPECT_FALSE(w.st().replacePrompt);
  EXPECT_EQ(w.read("a.txt"), "foo\n");
}

// A framework window that never runs its updates: the frame is gone.
struct ClosedFrame : PostWindow {
  // The function is dropped without being run, so anything handed to this window is lost. The end
  // of the rewrite has to arrive by another way.
  void update(std::function<void()>) override {}
};

TEST(ReplaceInFiles, ClosingTheFrameMidRewriteStillReleasesBusyAndTheLock) {
  SearchWindow w;
  Application other;
  // Both windows join one group, so a job of the first makes the second busy too. That lets the
  // test watch the release from a window that is still open.
  auto group = std::make_shared<WindowGroup>();
  w.app.attach(group);
  other.attach(group);
  DocumentPtr doc = w.open("open.txt", "foo\n");
  w.project.Write("disk.txt", "foo\n");
  searchToReplace(w, "foo", "bar");
  // entered tells the test that the rewrite has begun, and release lets it go on. Between the two
  // the test can look at the locked state for as long as it needs.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The hook must run off the test's thread, or its wait would block the very code that releases
  // it. It may run once only, as a second set_value would throw. The future is shared because a
  // std::function needs a copyable lambda, which a plain std::future would prevent.
  w.fs().setBeforeRewrite([&entered, released] {
    entered.set_value();
    released.wait();
  });
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  entered.get_future().wait();
  // Mid-rewrite: the group is busy, the folder locked.
  EXPECT_TRUE(w.app.busy());
  EXPECT_TRUE(other.busy());
  EXPECT_TRUE(doc->ReadOnly());
  EXPECT_EQ(w.app.fileBusyRoot(), w.ws->root);
  // The window's frame closes: its own post queue is never drained again.
  w.app.setPostWindow(std::make_shared<ClosedFrame>());
  w.app.setNativeClosed(true);
  // Released only after the frame is closed, so the rewrite cannot end while the old window still
  // takes posts.
  release.set_value();
  // Only the main-thread queue runs.
  ASSERT_TRUE(w.main.Until([&] { return !other.busy(); }));
  // The buffer is writable again and both the busy root and the locked root are empty, all without
  // a call to drainPosts.
  EXPECT_FALSE(doc->ReadOnly());
  EXPECT_TRUE(w.app.fileBusyRoot().empty());
  EXPECT_TRUE(w.fs().lockedRoot().empty());
  EXPECT_EQ(w.read("disk.txt"), "bar\n");
  EXPECT_EQ(doc->Text(), "bar\n");
  EXPECT_EQ(w.app.status(), "Replaced 2 occurrences in 2 files");
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(ReplaceInFiles, BuffersAndFilesDifferingOnlyInCaseStayApart) {
  SearchWindow w;
  // The two names must be two files on disk, so the test needs a file system that distinguishes
  // case. The check for two results makes sure of it.
  DocumentPtr upper = w.open("A.txt", "foo upper\n");
  w.project.Write("a.txt", "foo lower\n");
  searchToReplace(w, "foo", "bar");
  ASSERT_EQ(w.st().result.Files.size(), 2u);
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  EXPECT_EQ(w.st().replacePrompt->closed, 1);  // a.txt is not A.txt's buffer
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(w.app.status(), "Replaced 2 occurrences in 2 files");
  EXPECT_EQ(upper->Text(), "bar upper\n");
  EXPECT_EQ(w.read("A.txt"), "foo upper\n");  // the buffer stays unsaved
  EXPECT_EQ(w.read("a.txt"), "bar lower\n");
}

TEST(ReplaceInFiles, ABufferEditedBeforeTheNextFrameIsRefusedByItsPlan) {
  SearchWindow w;
  DocumentPtr doc = w.open("a.txt", "foo\n");
  w.project.Write("b.txt", "foo\n");
  searchToReplace(w, "foo", "bar");
  w.fs().askSearchReplace(*w.ws, w.st().result.Files, -1);
  ASSERT_TRUE(w.st().replacePrompt);
  // No frame runs between the edit and the confirmation: the plan itself finds the change.
  doc->SetText("foo changed\n");
  // followSearch has not run since the edit, so the prompt still stands and the confirmation gets
  // as far as planning the buffers.
  const uint64_t failures = w.app.failures();
  w.fs().performSearchReplace(*w.ws, w.st().replacePrompt);
  EXPECT_TRUE(w.app.status().starts_with("Replace: a.txt: ")) << w.app.status();
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_FALSE(w.st().replacePrompt);
  EXPECT_EQ(doc->Text(), "foo changed\n");
  // The plan for the buffer fails before any file is rewritten, so one stale buffer stops the
  // whole replacement. A stale unopened file, by contrast, fails alone.
  EXPECT_EQ(w.read("b.txt"), "foo\n");  // nothing was written
  EXPECT_FALSE(w.app.busy());
}

TEST(ReplaceInFiles, OpeningReplaceInFilesTakesAShortSelectionAsQuery) {
  SearchWindow w;
  DocumentPtr doc = w.open("a.txt", "alpha beta\n");
  // "alpha " takes the offsets 0 to 5, so 6 to 10, with the end left out, is "beta".
  doc->Select(6, 10);
  ASSERT_TRUE(w.app.openReplaceInFiles());
  EXPECT_TRUE(w.fs().panelShown());
  EXPECT_TRUE(w.st().replacing);
  EXPECT_TRUE(w.st().options.Preview);
  EXPECT_EQ(w.st().options.Query, "beta");
  // Opening the panel schedules the search by itself, so finishSearch only has to move the clock
  // past the delay and wait for the result.
  EXPECT_TRUE(w.st().running);
  w.finishSearch();
  EXPECT_EQ(w.st().result.Count, 1);
}

}  // namespace
}  // namespace pelko::testing
