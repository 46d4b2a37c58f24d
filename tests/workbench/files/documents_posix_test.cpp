// Opening, saving and re-checking documents on real files: one read per path, saves only over the
// bytes read (an outside change is kept byte for byte), stale checks followed by one more, forced
// reloads cancelled by an edit, files deleted outside, and checks held back by a lock.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "files_fixture.h"

namespace pelko {
namespace {

using testing::FilesWindow;

TEST(FilesOpen, TwoQuickOpensReadOnce) {
  FilesWindow w;
  std::string path = w.project.Write("src/main.txt", "main\n");
  w.files().openFile(&w.ws(), path);
  w.files().openFile(&w.ws(), path);
  EXPECT_EQ(w.ws().opening.size(), 1u);
  ASSERT_TRUE(w.idle());
  ASSERT_EQ(w.ws().docs.size(), 1u);
  EXPECT_EQ(w.ws().docs[0]->Text(), "main\n");
  EXPECT_TRUE(w.ws().opening.empty());
  EXPECT_EQ(w.app.status(), "Opened src/main.txt");
  // Opening it again reuses the buffer: no read, no second document.
  w.files().openFile(&w.ws(), path);
  EXPECT_FALSE(w.files().ioBusy());
  EXPECT_EQ(w.ws().docs.size(), 1u);
}

TEST(FilesOpen, FailuresAndClosedWorkspaceAreReported) {
  FilesWindow w;
  struct Case {
    std::function<void()> run;
    std::string status;
  };
  std::string missing = w.project.Join("missing.txt");
  const Case cases[] = {
      {[&] { w.files().openFile(nullptr, missing); }, "Open: workspace closed"},
      {[&] { w.files().openFile(&w.ws(), w.project.Join(".git/config")); }, "Open: "},
      {[&] { w.files().openFileRoot(&w.ws(), "relative.txt", "/"); },
       "Open: choose an absolute local file path"},
  };
  for (const Case& c : cases) {
    uint64_t before = w.app.failures();
    c.run();
    ASSERT_TRUE(w.idle());
    EXPECT_TRUE(w.app.status().starts_with(c.status)) << w.app.status();
    EXPECT_EQ(w.app.failures(), before + 1);
  }
  EXPECT_TRUE(w.ws().docs.empty());
}

TEST(FilesSave, OutsideChangeIsRefusedAndTheFileKept) {
  FilesWindow w;
  DocumentPtr doc = w.open("a.txt", "one\n");
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->InsertText("mine "));
  // Another program rewrites the file after it was read.
  const std::string outside = "theirs\n";
  ASSERT_TRUE(base::WriteFile(w.project.Join("a.txt"), outside).has_value());
  uint64_t before = w.app.failures();
  w.files().saveFile(w.ws(), doc);
  EXPECT_TRUE(doc->state().Saving);
  ASSERT_TRUE(w.idle());
  EXPECT_TRUE(w.app.status().starts_with("Save: ")) << w.app.status();
  EXPECT_GE(w.app.failures(), before + 1);
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value_or(""), outside);
  EXPECT_FALSE(doc->state().Saving);
  // The buffer keeps its edits, and the check that follows every save marks the conflict.
  EXPECT_TRUE(doc->Dirty());
  EXPECT_EQ(doc->Text(), "mine one\n");
  EXPECT_TRUE(doc->state().Conflict);
}

TEST(FilesSave, SavesOverTheBytesReadAndSkipsWhileLocked) {
  FilesWindow w;
  DocumentPtr doc = w.open("b.txt", "b\n");
  ASSERT_TRUE(doc->InsertText("x"));
  // A running explorer action of the root holds saves back, silently.
  w.files().setFileBusyRoot(w.ws().root);
  w.files().saveFile(w.ws(), doc);
  EXPECT_FALSE(w.files().ioBusy());
  EXPECT_TRUE(doc->Dirty());
  w.files().setFileBusyRoot("");
  w.files().saveFile(w.ws(), doc);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "Saved b.txt");
  EXPECT_FALSE(doc->Dirty());
  EXPECT_EQ(base::ReadFile(w.project.Join("b.txt")).value_or(""), "xb\n");
}

TEST(FilesCheck, AnEditDuringACheckRunsOneMoreAndCancelsAForcedReload) {
  FilesWindow w;
  DocumentPtr doc = w.open("c.txt", "c\n");
  ASSERT_TRUE(base::WriteFile(w.project.Join("c.txt"), "outside\n").has_value());
  uint64_t before = w.app.failures();
  w.files().checkDisk(w.ws(), doc, true);
  // The buffer changes while the file is read: that read is stale.
  ASSERT_TRUE(doc->InsertText("typed "));
  // A second request meanwhile waits for the running one.
  w.files().checkDisk(w.ws(), doc, false);
  EXPECT_EQ(w.ws().checking.size(), 1u);
  EXPECT_EQ(w.ws().checkAgain.size(), 1u);
  ASSERT_TRUE(w.settle([&] { return w.app.status() == "Reload cancelled: buffer changed while reading."; }));
  EXPECT_EQ(w.app.failures(), before);
  ASSERT_TRUE(w.idle());
  // The check that followed kept the edited buffer and marked the conflict.
  EXPECT_EQ(doc->Text(), "typed c\n");
  EXPECT_TRUE(doc->state().Conflict);
  EXPECT_TRUE(w.ws().checkAgain.empty());
  EXPECT_TRUE(w.ws().checking.empty());
}

TEST(FilesCheck, CleanBufferFollowsTheDiskAndLocksDefer) {
  FilesWindow w;
  DocumentPtr doc = w.open("d.txt", "d\n");
  ASSERT_TRUE(base::WriteFile(w.project.Join("d.txt"), "changed\n").has_value());
  w.files().setFileBusyRoot(w.ws().root);
  w.files().checkDisk(w.ws(), doc, false);
  EXPECT_FALSE(w.files().ioBusy());
  EXPECT_EQ(w.ws().checkAgain.size(), 1u);
  EXPECT_EQ(doc->Text(), "d\n");
  w.files().setFileBusyRoot("");
  w.files().checkDisk(w.ws(), doc, false);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(doc->Text(), "changed\n");
  EXPECT_FALSE(doc->Dirty());
  EXPECT_TRUE(w.ws().checkAgain.empty());
}

TEST(FilesCheck, DeletedOutsideKeepsTheBufferMissingAndInConflict) {
  FilesWindow w;
  DocumentPtr doc = w.open("gone.txt", "keep me\n");
  std::filesystem::remove(w.project.Join("gone.txt"));
  uint64_t before = w.app.failures();
  w.files().checkDisk(w.ws(), doc, false);
  ASSERT_TRUE(w.idle());
  EXPECT_TRUE(w.app.status().starts_with("Disk: ")) << w.app.status();
  EXPECT_EQ(w.app.failures(), before + 1);
  EXPECT_TRUE(doc->state().Missing);
  EXPECT_TRUE(doc->state().Conflict);
  EXPECT_EQ(doc->Text(), "keep me\n");
  EXPECT_EQ(w.ws().docs.size(), 1u);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(FilesTreeChange, AnOutsideWriteReloadsACleanBufferAndMarksTheIndexStale) {
  testing::FilesWindow w;
  DocumentPtr doc = w.open("watched.txt", "before\n");
  ASSERT_NE(doc, nullptr);
  // The root's listing has come back, so its folder is watched.
  ASSERT_TRUE(w.settle([&] { return w.ws().tree->Loaded(w.ws().root); }));
  w.ws().stale = false;
  ASSERT_TRUE(base::WriteFile(w.project.Join("watched.txt"), "after\n").has_value());
  // The tree batches changes on the injected clock: once its timer sleeps, move past it.
  ASSERT_TRUE(w.settle([&] { return w.clock.Sleepers() > 0; }));
  w.clock.Advance(std::chrono::milliseconds(150));
  ASSERT_TRUE(w.settle([&] { return doc->Text() == "after\n" && !w.files().ioBusy(); }));
  EXPECT_FALSE(doc->Dirty());
  EXPECT_FALSE(doc->state().Conflict);
  EXPECT_TRUE(w.ws().stale);
}

}  // namespace
}  // namespace pelko
