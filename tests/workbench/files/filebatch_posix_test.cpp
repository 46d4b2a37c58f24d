// File-open batches on real files: dropped files open right of the front tab in drop order with
// the last in front, stop coming to the front once the user looks elsewhere, refuse a second
// batch, meet the column limit once per file, and reuse open buffers.
#include <gtest/gtest.h>

#include <filesystem>

#include "files_fixture.h"

namespace pelko {
namespace {

using testing::FilesWindow;

struct BatchWindow : FilesWindow {
  // Both conditions are needed: the batch must have let go of its state, and no read may still be
  // running.
  bool done() {
    return settle([&] { return !ws().fileBatch && !files().ioBusy(); });
  }
  // Reduces the tabs to bare file names, left to right, so the expected lists do not depend on the
  // temporary folder.
  std::vector<std::string> order(const ColumnPtr& col) {
    std::vector<std::string> out;
    for (const ColumnTab& tab : col->tabList()) out.push_back(std::filesystem::path(tab.path()).filename());
    return out;
  }
};

TEST(FileBatch, ThreeFilesOpenRightOfTheFrontTabInOrder) {
  BatchWindow w;
  DocumentPtr a = w.open("a.txt", "a\n");
  DocumentPtr z = w.open("z.txt", "z\n");
  ColumnPtr col = w.ws().cols.currentColumn();
  ASSERT_TRUE(col);
  // Brings a.txt to the front, so "right of the front tab" means index 0 + 1 = 1. The three files
  // then take places 1, 2 and 3, and z.txt moves from 1 to 4.
  w.app.columns().activateMixedTab(w.ws(), col, ColumnTab::of(col->tabs.front()));
  std::vector<std::string> paths{w.project.Write("1.txt", "1"), w.project.Write("2.txt", "2"),
                                 w.project.Write("3.txt", "3")};
  w.files().beginFileBatch(&w.ws(), paths, col, col->indexOf(col->activeTab()) + 1, 0, true, false, {}, 0, 0);
  ASSERT_TRUE(w.done());
  EXPECT_EQ(w.order(col), (std::vector<std::string>{"a.txt", "1.txt", "2.txt", "3.txt", "z.txt"}));
  EXPECT_EQ(std::filesystem::path(col->activeTab().path()).filename(), "3.txt");
}

TEST(FileBatch, LookingElsewhereStopsActivationOnly) {
  BatchWindow w;
  DocumentPtr a = w.open("a.txt", "a\n");
  DocumentPtr b = w.open("b.txt", "b\n");
  ColumnPtr col = w.ws().cols.currentColumn();
  w.app.columns().activateMixedTab(w.ws(), col, ColumnTab::of(col->tabs.front()));
  std::vector<std::string> paths{w.project.Write("1.txt", "1"), w.project.Write("2.txt", "2")};
  // Index 1 is the place right of a.txt. No wait follows, so the click below falls while the batch
  // is still under way.
  w.files().beginFileBatch(&w.ws(), paths, col, 1, 0, true, false, {}, 0, 0);
  // The user clicks b before the first read comes back.
  w.app.columns().activateMixedTab(w.ws(), col, ColumnTab::of(col->tabs[1]));
  ASSERT_TRUE(w.done());
  // The click does not change where the files go: they still land between a.txt and b.txt, and
  // b.txt stays in front.
  EXPECT_EQ(w.order(col), (std::vector<std::string>{"a.txt", "1.txt", "2.txt", "b.txt"}));
  EXPECT_EQ(std::filesystem::path(col->activeTab().path()).filename(), "b.txt");
}

TEST(FileBatch, SecondBatchIsRefused) {
  BatchWindow w;
  std::vector<std::string> paths{w.project.Write("1.txt", "1")};
  // Nothing is pumped between the two calls, so the first batch is still running when the second
  // one arrives. With a null column, the file still opens.
  w.files().beginFileBatch(&w.ws(), paths, nullptr, 0, 0, true, false, {}, 0, 0);
  uint64_t before = w.app.failures();
  w.files().beginFileBatch(&w.ws(), {w.project.Write("2.txt", "2")}, nullptr, 0, 0, true, false, {}, 0, 0);
  EXPECT_EQ(w.app.status(), "Wait for the current file drop to finish");
  EXPECT_EQ(w.app.failures(), before + 1);
  ASSERT_TRUE(w.done());
  // The refused batch is dropped and not queued: its file has no document even after the first
  // batch has ended.
  EXPECT_EQ(w.docOf(w.project.Join("2.txt")), nullptr);
  EXPECT_NE(w.docOf(w.project.Join("1.txt")), nullptr);
}

TEST(FileBatch, ColumnLimitIsReportedOncePerFile) {
  BatchWindow w;
  w.open("a.txt", "a\n");
  ColumnPtr col = w.ws().cols.currentColumn();
  // Fills the workspace up to the limit directly. Each id comes from the workspace's own counter,
  // so the added columns do not share one.
  while (w.ws().cols.columns.size() < 8) {
    auto extra = std::make_shared<FileColumn>();
    extra->id = ++w.ws().cols.nextColumn;
    w.ws().cols.columns.push_back(extra);
  }
  uint64_t before = w.app.failures();
  std::vector<std::string> paths{w.project.Write("1.txt", "1"), w.project.Write("2.txt", "2")};
  // The 1 after the index, where the other tests pass 0, makes the files need a new column, and
  // there is no room for a ninth.
  w.files().beginFileBatch(&w.ws(), paths, col, 0, 1, true, false, {}, 0, 0);
  ASSERT_TRUE(w.done());
  EXPECT_EQ(w.app.status(), "At most eight columns can be open");
  // The limit is met by each of the two files, so the first refusal does not end the batch.
  EXPECT_EQ(w.app.failures(), before + 2);
  EXPECT_EQ(w.ws().cols.columns.size(), 8u);
  EXPECT_EQ(w.docOf(w.project.Join("1.txt")), nullptr);
}

TEST(FileBatch, OpenBufferIsReusedAndRefusalsAreReported) {
  BatchWindow w;
  DocumentPtr a = w.open("a.txt", "a\n");
  ASSERT_TRUE(a->InsertText("edited "));
  uint64_t before = w.app.failures();
  // The first path is already open with unsaved text, and the other two are refused. The buffer
  // must keep "edited " instead of being read again, and the two refusals add one failure each.
  w.files().beginFileBatch(&w.ws(), {w.project.Join("a.txt"), "relative.txt", w.project.Join(".git/config")},
                           nullptr, 0, 0, false, false, {}, 0, 0);
  ASSERT_TRUE(w.done());
  EXPECT_EQ(w.ws().docs.size(), 1u);
  EXPECT_EQ(w.ws().docs[0]->Text(), "edited a\n");
  EXPECT_EQ(w.app.failures(), before + 2);
  EXPECT_TRUE(w.app.status().starts_with("Open: ")) << w.app.status();
}

TEST(FileBatch, LineAndColumnMoveTheCaret) {
  BatchWindow w;
  std::string path = w.project.Write("lines.txt", "one\ntwo\nthree\n");
  w.files().beginFileBatch(&w.ws(), {path}, nullptr, 0, 0, false, false, {}, 3, 2);
  ASSERT_TRUE(w.done());
  ColumnPtr col = w.ws().cols.currentColumn();
  ASSERT_TRUE(col && col->activeTab().doc);
  // Line 3, column 2: after "one\n" and "two\n", one code point into "three".
  EXPECT_EQ(col->activeTab().doc->view().current().caret, 9);
}

}  // namespace
}  // namespace pelko
