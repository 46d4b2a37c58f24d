// Preview tabs, untitled numbering and auto save on real files with an injected clock.
#include <gtest/gtest.h>

#include "columns_fixture.h"
#include "oskel/settings/settings.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;
using namespace std::chrono_literals;

// A new preview takes the slot of the old one, wherever the active tab is. A kept document gives
// up no slot, so the preview after it opens as a further tab.
TEST(PreviewTabs, ASecondPreviewReplacesTheFirstAtItsPlace) {
  ColumnsWindow w;
  auto keep = w.open("keep.txt");
  auto other = w.open("other.txt");
  ColumnPtr col = w.fc().columns[0];
  // With keep.txt in front the preview lands right after it, at index 1, and not at the end behind
  // other.txt.
  w.cols().activateMixedTab(*w.ws, col, ColumnTab::of(keep));
  auto a = w.cols().openFilePreview(*w.ws, w.project.Write("a.txt", "a\n"), true).value();
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"keep.txt", "a.txt", "other.txt"}));
  EXPECT_EQ(col->transient, ColumnTab::of(a));
  // other.txt comes to the front on purpose: a preview placed beside the active tab would now be
  // last, so b.txt at index 1 shows that it took a.txt's slot.
  w.cols().activateMixedTab(*w.ws, col, ColumnTab::of(other));
  auto b = w.cols().openFilePreview(*w.ws, w.project.Write("b.txt", "b\n"), true).value();
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"keep.txt", "b.txt", "other.txt"}));
  EXPECT_EQ(col->transient, ColumnTab::of(b));
  EXPECT_EQ(col->active, b);
  EXPECT_EQ(w.ws->docs.size(), 3u);  // a's buffer was discarded
  // A double click keeps b; the next preview opens beside it.
  w.cols().openFilePreview(*w.ws, w.project.Join("b.txt"), false).value();
  EXPECT_TRUE(col->transient.empty());
  auto c = w.cols().openFilePreview(*w.ws, w.project.Write("c.txt", "c\n"), true).value();
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"keep.txt", "b.txt", "c.txt", "other.txt"}));
}

// An edited preview counts as kept. The column is looked at only after the next preview has
// opened, so the test does not settle whether the edit or that open clears the mark.
TEST(PreviewTabs, TypingKeepsAPreview) {
  ColumnsWindow w;
  auto a = w.cols().openFilePreview(*w.ws, w.project.Write("a.txt", "a\n"), true).value();
  ColumnPtr col = w.fc().columns[0];
  EXPECT_EQ(col->transient, ColumnTab::of(a));
  a->InsertText("typed ");
  w.cols().openFilePreview(*w.ws, w.project.Write("b.txt", "b\n"), true).value();
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(col->transient.doc->Name(), "b.txt");
}

// Begin returns the pending open, and finish takes it back to learn whether it is still the
// current one and whether the tab is to be kept.
TEST(PreviewTabs, AClickThenADoubleClickWhileLoadingIsKept) {
  ColumnsWindow w;
  w.open("x.txt");
  ColumnPtr col = w.fc().columns[0];
  std::string path = w.project.Write("a.txt", "a\n");
  auto first = w.cols().beginPreviewOpen(col, path, true);
  auto second = w.cols().beginPreviewOpen(col, path, false);  // the double click, still loading
  // The second begin for the same path joins the pending open and sets `keep` on it, so finishing
  // with the first click's handle also honours the double click.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first->keep);
  auto a = w.cols().openFile(*w.ws, path).value();
  w.cols().finishPreviewOpen(*w.ws, col, ColumnTab::of(a), first);
  EXPECT_TRUE(col->transient.empty());
  EXPECT_EQ(col->previewPending, nullptr);
  // A superseded preview open changes nothing.
  auto stale = w.cols().beginPreviewOpen(col, w.project.Write("s.txt", ""), true);
  w.cols().beginPreviewOpen(col, w.project.Write("t.txt", ""), true);
  // The open of t.txt took the place of `stale`, which was begun as a preview. If finish accepted
  // it, a.txt would become the transient tab again.
  w.cols().finishPreviewOpen(*w.ws, col, ColumnTab::of(a), stale);
  EXPECT_TRUE(col->transient.empty());
}

TEST(Untitled, NumbersAreNotReusedAfterClosing) {
  ColumnsWindow w;
  auto one = w.cols().newUntitled(*w.ws);
  auto two = w.cols().newUntitled(*w.ws);
  EXPECT_EQ(one->Name(), "Untitled-1");
  EXPECT_EQ(two->Name(), "Untitled-2");
  ColumnPtr col = w.fc().columns[0];
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(one));
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(two));
  EXPECT_TRUE(w.ws->docs.empty());
  EXPECT_TRUE(w.ws->closedTabs.empty());  // untitled documents are not remembered
  // No document is open now, so a number worked out from the open ones would be 1 again; 3 shows
  // that the count goes on.
  auto three = w.cols().newUntitled(*w.ws);
  EXPECT_EQ(three->Name(), "Untitled-3");
  EXPECT_EQ(w.app.status(), "New Untitled-3");
}

struct AutoSaveWindow : ColumnsWindow {
  AutoSaveWindow() {
    auto p = app.prefs().current();
    p.AutoSave = true;
    app.prefs().adopt(p);
  }
  // The clock moves before the tick, so the tick already sees the new time.
  void tick(std::chrono::milliseconds d) {
    clock.Advance(d);
    cols().autoSaveTick();
  }
};

TEST(AutoSave, WritesOnceASecondAfterTheLastChange) {
  AutoSaveWindow w;
  auto a = w.open("a.txt", "text\n");
  std::string path = w.project.Join("a.txt");
  // This tick makes the document's tracker while the text is still unchanged.
  w.cols().autoSaveTick();
  for (int i = 0; i < 5; ++i) {
    a->InsertText("k");
    // Each gap of 600 ms is shorter than the second, so each key restarts the wait. The keys are
    // seen at 600, 1200, 1800, 2400 and 3000 ms, and the write falls due at 4000 ms.
    w.tick(600ms);
    EXPECT_EQ(base::ReadFile(path).value(), "text\n") << "written while typing, key " << i;
  }
  // The last key was seen by the last tick; the write comes a second after it.
  w.tick(999ms);
  EXPECT_EQ(base::ReadFile(path).value(), "text\n");
  w.tick(1ms);
  EXPECT_EQ(base::ReadFile(path).value(), "kkkkktext\n");
  EXPECT_FALSE(a->Dirty());
}

TEST(AutoSave, ALineEndingChangeAloneSaves) {
  AutoSaveWindow w;
  auto a = w.open("a.txt", "one\ntwo\n");
  w.cols().autoSaveTick();
  ASSERT_TRUE(a->SetLineEndings(true));
  // The first tick notices the change and starts the wait, the second arrives exactly when it
  // ends.
  w.tick(1ms);
  w.tick(1s);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "one\r\ntwo\r\n");
}

TEST(AutoSave, SkipsUntitledConflictingAndOffWhenThePreferenceIsOff) {
  AutoSaveWindow w;
  auto u = w.cols().newUntitled(*w.ws);
  u->InsertText("draft");
  auto a = w.open("a.txt", "text\n");
  a->InsertText("x");
  a->state().Conflict = true;
  w.cols().autoSaveTick();
  // Two seconds is twice the wait, so a save that was going to happen would have happened by now.
  w.tick(2s);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "text\n");
  // With the conflict gone and the text still unsaved, only the preference can hold back the save
  // in the second half.
  a->state().Conflict = false;
  auto p = w.app.prefs().current();
  p.AutoSave = false;
  w.app.prefs().adopt(p);
  a->InsertText("y");
  w.tick(1ms);
  w.tick(2s);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "text\n");
  // Skipping a document is not reported as a failure.
  EXPECT_EQ(w.app.failures(), 0u);
}

// The change is seen at 1 ms, so the save is due at 1001 ms. The window is busy then and again at
// 1301 ms, which moves the next try to 1601 ms.
TEST(AutoSave, ABusyWindowRetriesEveryThreeHundredMilliseconds) {
  AutoSaveWindow w;
  auto a = w.open("a.txt", "text\n");
  w.cols().autoSaveTick();
  a->InsertText("x");
  w.tick(1ms);
  w.app.setBusy(true);
  w.tick(1s);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "text\n");
  w.tick(300ms);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "text\n");
  w.app.setBusy(false);
  // The end of the busy state does not bring the try forward: at 1600 ms the file is still the old
  // one.
  w.tick(299ms);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "text\n");
  w.tick(1ms);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "xtext\n");
}

// A closed document may be freed before the next tick: its tracker goes by its key alone (a
// sanitizer build reports a read of the freed document).
TEST(AutoSave, AClosedDocumentsTrackerGoesWithoutReadingIt) {
  AutoSaveWindow w;
  auto a = w.open("a.txt", "text\n");
  auto b = w.open("b.txt", "text\n");
  w.cols().autoSaveTick();
  ASSERT_EQ(w.ws->autoSave.size(), 2u);
  // The weak pointer shows that the document is really freed: once the test drops its own
  // reference, nothing in the window may hold another, the tracker included.
  std::weak_ptr<oskel::editor::Document> gone = a;
  w.cols().closeFile(*w.ws, a);
  a.reset();
  ASSERT_TRUE(gone.expired());
  w.cols().autoSaveTick();
  ASSERT_EQ(w.ws->autoSave.size(), 1u);
  EXPECT_EQ(w.ws->autoSave.begin()->first, b.get());
  // The kept tracker still times b's save.
  b->InsertText("x");
  w.tick(1ms);
  w.tick(1s);
  EXPECT_EQ(base::ReadFile(w.project.Join("b.txt")).value(), "xtext\n");
}

}  // namespace
}  // namespace pelko
