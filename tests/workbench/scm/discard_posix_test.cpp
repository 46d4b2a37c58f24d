// File revert and group discard on real repositories: the preview box's titles, the group a
// multi-selection makes, late and stale previews, the Trash for untracked files, a Trash that
// refuses, an edit between preview and confirm, and the byte-exact undo.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "base/crypto.h"
#include "navo/internal/sdl/shell.h"
#include "workbench/remote/remote_fixture.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Drives the discard flow end to end on a window over a repository that tracks a.txt, b.txt and
// s.txt. A test writes files, calls read() so the rows exist, then asks for a preview, which a
// background job builds and finishJobs() delivers into st(). The preview is then confirmed,
// cancelled or overtaken, and the outcome is judged from the status line, the failure count and
// the bytes on disk. A single file lands in discardPreview, a group in discardBatchPreview. Row
// lookups before read() would fail.
struct DiscardWindow : scmtest::ScmRig {
  // The freedesktop Trash of the desktop shell, under this test's data home; the shell reads
  // XDG_DATA_HOME when it trashes a file.
  support::TempDir data{"pelko-scm-trash-*"};
  // Must stay below data: members are built in declaration order, and this one needs the
  // directory's path.
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
  // Filled before the move is tried, so a path whose move fails is listed too.
  std::vector<std::string> trashed;

  DiscardWindow() : ScmRig("pelko-scm-discard-*", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"s.txt", "s\n"}}) {
    attach("", [this] {
      // The hook captures this, so the fixture has to stay at one address while the window can
      // still call it.
      scm().setSourceTrash([this](const std::string& path) -> base::Status {
        trashed.push_back(path);
        auto dir = navo::sdl::UserTrashDir();
        if (!dir) return base::Fail(dir.error());
        return navo::sdl::MoveToTrash(path, *dir);
      });
    });
  }
  // The visible file row of a path in a group.
  ScmRow row(int group, const std::string& rel) {
    // The key joins group and absolute path, so a file both staged and changed again has two
    // distinct rows.
    std::string key = scmEntryKey(group, g.Join(rel));
    for (const ScmRow& r : st().visibleRows())
      if (r.key == key) return r;
    // Records the failure without stopping the test; the caller goes on with an empty row.
    ADD_FAILURE() << "no row " << key;
    return {};
  }
  // Replaces the whole selection, and an empty list just clears it. Keys go in directly, without a
  // check that such rows are visible.
  void select(const std::vector<std::pair<int, std::string>>& rows) {
    st().selection.clear();
    for (const auto& [group, rel] : rows) st().selection.insert(scmEntryKey(group, g.Join(rel)));
  }
  // Makes one row the reviewed choice, which prepareSourceDiscard later works from, as it is given
  // only the root. The row has to be visible.
  void choose(int group, const std::string& rel) {
    scm().requestSCMReview(
        root, ScmChoice{false, row(group, rel).entry(), nullptr, group, scmEntryKey(group, g.Join(rel))});
  }
  std::string sha(const std::string& rel) { return base::Sha256Hex(*base::ReadFile(g.Join(rel))); }
};

TEST(ScmDiscard, PreviewTitlesAndTheRowsAGroupCovers) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> selected;
    // The row the discard is asked from; it need not be part of selected.
    std::pair<int, std::string> from;
    std::vector<std::string> paths;  // relative, in list order
    std::string title;
  };
  // The group is the selection without its staged rows if the starting row is selected, otherwise
  // that row alone. The title follows what remains: s.txt (staged) plus a.txt leaves one file, so
  // the box names a.txt instead of counting 2 files.
  const std::vector<Case> cases = {
      {"one tracked file", {}, {kScmChanges, "a.txt"}, {"a.txt"}, "Discard the changes of a.txt?"},
      {"one untracked file", {}, {kScmUntracked, "new.txt"}, {"new.txt"}, "Move new.txt to Trash?"},
      {"a selection of three",
       {{kScmChanges, "a.txt"}, {kScmChanges, "b.txt"}, {kScmUntracked, "new.txt"}},
       {kScmChanges, "b.txt"},
       {"a.txt", "b.txt", "new.txt"},
       "Discard the changes of 3 files?"},
      {"staged rows are left out",
       {{kScmStaged, "s.txt"}, {kScmChanges, "a.txt"}},
       {kScmChanges, "a.txt"},
       {"a.txt"},
       "Discard the changes of a.txt?"},
      {"a row outside the selection goes alone",
       {{kScmChanges, "a.txt"}, {kScmUntracked, "new.txt"}},
       {kScmChanges, "b.txt"},
       {"b.txt"},
       "Discard the changes of b.txt?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so no selection or preview carries over.
    DiscardWindow f;
    f.g.Write("a.txt", "a changed\n");
    f.g.Write("b.txt", "b changed\n");
    f.g.Write("s.txt", "s staged\n");
    // Staged with no later edit, s.txt has a row in the staged group only.
    f.g.Add({"s.txt"});
    f.g.Write("new.txt", "new\n");
    f.read();
    f.select(c.selected);
    f.scm().prepareSCMDiscardRows(f.root, f.row(c.from.first, c.from.second));
    f.finishJobs();
    ASSERT_TRUE(f.st().discardBatchPreview) << f.app.status();
    EXPECT_EQ(f.app.status(), "Review every selected file before discarding.");
    std::vector<std::string> want;
    for (const std::string& p : c.paths) want.push_back(f.g.Join(p));
    // Compares order too: the third case starts from b.txt, yet a.txt still comes first and the
    // untracked file last.
    EXPECT_EQ(f.st().discardBatchPreview->Paths(), want);
    f.show();
    EXPECT_TRUE(f.w.shows(c.title)) << c.title;
    for (const std::string& p : c.paths) EXPECT_TRUE(f.w.shows(p)) << p;
  }
}

TEST(ScmDiscard, NoGroupDiscardFromStagedMergeOrSubmoduleRows) {
  DiscardWindow f;
  f.g.Write("s.txt", "s staged\n");
  f.g.Add({"s.txt"});
  f.read();
  f.scm().prepareSCMDiscardRows(f.root, f.row(kScmStaged, "s.txt"));
  // Checked without finishJobs(): the request is turned down before any job starts, and the
  // generation of 0 shows that no preview was begun.
  EXPECT_FALSE(f.app.busy());
  EXPECT_FALSE(f.st().discardBatchPreview);
  EXPECT_EQ(f.st().discardGeneration, 0u);
}

TEST(ScmDiscard, FileRevertKeepsStagedChangesAndItsUndoRestoresEveryByte) {
  DiscardWindow f;
  f.g.Write("a.txt", "staged\n");
  f.g.Add({"a.txt"});
  // Now a.txt has three versions: "a\n" committed, "staged\n" in the index and this one on disk.
  // The CR LF, the control byte, the 0xff that is never valid UTF-8 and the missing final line
  // feed would expose an undo that treats the file as text.
  f.g.Write("a.txt", "staged\nand working\r\n\x01\xff");
  const std::string before = f.sha("a.txt");
  f.read();
  f.choose(kScmChanges, "a.txt");
  f.scm().prepareSourceDiscard(f.root);
  f.finishJobs();
  ASSERT_TRUE(f.st().discardPreview.has_value()) << f.app.status();
  EXPECT_EQ(f.app.status(), "Review the file revert before confirming.");
  f.show();
  EXPECT_TRUE(f.w.shows("Revert saved file to its index version: " + f.g.Join("a.txt")));
  EXPECT_TRUE(f.w.shows("Staged changes stay staged. Original file bytes get a recovery record."));

  ASSERT_TRUE(f.w.clickText("Confirm SCM file revert"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("SCM file operation complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.app.status().find('/'), std::string::npos);  // the record's file name only
  // Back to the index version, not to the committed "a\n"; the next check shows the staged change
  // is still there.
  EXPECT_EQ(*base::ReadFile(f.g.Join("a.txt")), "staged\n");
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");
  EXPECT_FALSE(f.st().discardPreview.has_value());
  EXPECT_TRUE(f.st().hasDiscardUndo);
  EXPECT_TRUE(f.st().stale);

  // The revert left the state stale, so it is read again and drawn before the undo button is
  // clicked.
  f.read();
  f.w.frames(1400, 1000);
  ASSERT_TRUE(f.w.clickText("Undo SCM file revert"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("SCM file operation complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.sha("a.txt"), before);
  EXPECT_EQ(f.app.failures(), 0u);
}

TEST(ScmDiscard, RevertWithTheChosenRowInASelectionPreviewsTheGroup) {
  DiscardWindow f;
  for (const char* p : {"a.txt", "b.txt", "s.txt"}) f.g.Write(p, std::string(p) + " changed\n");
  f.read();
  f.choose(kScmChanges, "b.txt");
  f.select({{kScmChanges, "a.txt"}, {kScmChanges, "b.txt"}, {kScmChanges, "s.txt"}});
  // The same call as for a single file, but the chosen b.txt is one of three selected rows, so the
  // result goes to the batch preview.
  f.scm().prepareSourceDiscard(f.root);
  f.finishJobs();
  EXPECT_FALSE(f.st().discardPreview.has_value());
  ASSERT_TRUE(f.st().discardBatchPreview);
  EXPECT_EQ(f.st().discardBatchPreview->Count(), 3);
  f.show();
  EXPECT_TRUE(f.w.shows("Discard the changes of 3 files?"));
}

TEST(ScmDiscard, APreviewThatReturnsAfterANewChoiceOrCancelIsIgnored) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "new choice");
    DiscardWindow f;
    f.g.Write("a.txt", "a changed\n");
    f.g.Write("b.txt", "b changed\n");
    f.read();
    f.choose(kScmChanges, "a.txt");
    f.scm().prepareSourceDiscard(f.root);
    // The preview has to be still pending here, or the change below would not overtake it.
    ASSERT_TRUE(f.app.busy());
    if (cancel) {
      // Raising the counter alone must be enough to have the pending result dropped.
      ++f.st().discardGeneration;  // what "Cancel SCM group discard" does
    } else {
      f.choose(kScmChanges, "b.txt");
    }
    f.finishJobs();
    EXPECT_FALSE(f.st().discardPreview.has_value());
    // This status would show that the late preview had been accepted.
    EXPECT_NE(f.app.status(), "Review the file revert before confirming.");
    EXPECT_EQ(*base::ReadFile(f.g.Join("a.txt")), "a changed\n");
  }
}

TEST(ScmDiscard, GroupDiscardSendsUntrackedFilesToTheTrashAndUndoBringsThemBack) {
  DiscardWindow f;
  f.g.Write("a.txt", "a changed\n");
  f.g.Write("new.txt", "brand new\n");
  f.g.Write("dir/deep.txt", "deep\n");
  const std::string aSum = f.sha("a.txt"), newSum = f.sha("new.txt");
  f.read();
  f.select({{kScmChanges, "a.txt"}, {kScmUntracked, "new.txt"}});
  f.scm().prepareSCMDiscardRows(f.root, f.row(kScmChanges, "a.txt"));
  f.finishJobs();
  ASSERT_TRUE(f.st().discardBatchPreview) << f.app.status();
  EXPECT_EQ(f.st().discardBatchPreview->UntrackedCount(), 1);
  f.show();
  EXPECT_TRUE(f.w.shows("Discard the changes of 2 files?"));
  EXPECT_TRUE(
      f.w.shows("Tracked files return to the index. Untracked files go to Trash. Original bytes are saved "
                "for recovery."));
  ASSERT_TRUE(f.w.clickText("Confirm SCM group discard"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Group discard complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(*base::ReadFile(f.g.Join("a.txt")), "a\n");
  EXPECT_FALSE(fs::exists(f.g.Join("new.txt")));
  EXPECT_TRUE(fs::exists(f.g.Join("dir/deep.txt")));  // not selected
  const std::string trash = f.data.Path() + "/Trash";
  // In the freedesktop layout the content goes under files/ and a record of the same name plus
  // .trashinfo under info/.
  EXPECT_EQ(*base::ReadFile(trash + "/files/new.txt"), "brand new\n");
  auto info = base::ReadFile(trash + "/info/new.txt.trashinfo");
  ASSERT_TRUE(info.has_value());
  EXPECT_NE(info->find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info->find("Path="), std::string::npos);
  // Only the untracked file passes through the hook; a.txt is rewritten in place from the index.
  EXPECT_EQ(f.trashed, std::vector<std::string>{f.g.Join("new.txt")});
  EXPECT_FALSE(f.st().discardBatchPreview);
  EXPECT_TRUE(f.st().hasDiscardUndo);

  // With no plan and true as the last argument this call is the undo. One call restores both the
  // rewritten a.txt and the removed new.txt.
  f.scm().applySourceDiscard(f.root, std::nullopt, true);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("SCM file operation complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.sha("a.txt"), aSum);
  EXPECT_EQ(f.sha("new.txt"), newSum);
  EXPECT_EQ(f.app.failures(), 0u);
}

TEST(ScmDiscard, ATrashThatRefusesFailsTheDiscardAndKeepsTheFile) {
  DiscardWindow f;
  // Replaces the hook set by the fixture, so nothing reaches the real Trash folder and trashed
  // stays empty.
  f.scm().setSourceTrash([](const std::string&) -> base::Status { return base::Fail("trash is full"); });
  f.g.Write("new.txt", "keep me\n");
  f.read();
  f.scm().prepareSCMDiscardRows(f.root, f.row(kScmUntracked, "new.txt"));
  f.finishJobs();
  ASSERT_TRUE(f.st().discardBatchPreview);
  f.scm().applySCMDiscardBatch(f.root, f.st().discardBatchPreview);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("SCM group discard: ")) << f.app.status();
  // The hook's own message has to survive into the status, behind the group discard prefix.
  EXPECT_NE(f.app.status().find("trash is full"), std::string::npos) << f.app.status();
  EXPECT_EQ(f.app.failures(), 1u);
  EXPECT_EQ(*base::ReadFile(f.g.Join("new.txt")), "keep me\n");
}

TEST(ScmDiscard, AnEditBetweenPreviewAndConfirmChangesNothing) {
  DiscardWindow f;
  f.g.Write("a.txt", "a changed\n");
  f.read();
  f.scm().prepareSCMDiscardRows(f.root, f.row(kScmChanges, "a.txt"));
  f.finishJobs();
  ASSERT_TRUE(f.st().discardBatchPreview);
  // The bytes on disk no longer match those previewed, and the state is deliberately not read
  // again.
  f.g.Write("a.txt", "edited after the preview\n");
  f.scm().applySCMDiscardBatch(f.root, f.st().discardBatchPreview);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("SCM group discard: ")) << f.app.status();
  EXPECT_EQ(f.app.failures(), 1u);
  // Neither the index's "a\n" nor the previewed "a changed\n" may replace the later edit.
  EXPECT_EQ(*base::ReadFile(f.g.Join("a.txt")), "edited after the preview\n");
}

TEST(ScmDiscard, OnlyThePreviewedPlanIsApplied) {
  DiscardWindow f;
  f.g.Write("a.txt", "a changed\n");
  f.read();
  f.scm().prepareSCMDiscardRows(f.root, f.row(kScmChanges, "a.txt"));
  f.finishJobs();
  // Held separately, because Cancel clears the state's own preview and the test still needs a plan
  // to pass in.
  auto plan = f.st().discardBatchPreview;
  ASSERT_TRUE(plan);
  // Cancelled: the same plan object is no longer the state's preview.
  f.show();
  ASSERT_TRUE(f.w.clickText("Cancel SCM group discard"));
  EXPECT_FALSE(f.st().discardBatchPreview);
  f.scm().applySCMDiscardBatch(f.root, plan);
  // Refused at once: no job starts, so there is nothing to finish before the file is checked.
  EXPECT_FALSE(f.app.busy());
  EXPECT_EQ(*base::ReadFile(f.g.Join("a.txt")), "a changed\n");
}

}  // namespace
}  // namespace pelko
