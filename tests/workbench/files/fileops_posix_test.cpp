// The explorer's file actions on real files: new files and folders with their parents, renames
// that documents follow with their unsaved text and undo, deletes through the trash (or refused
// by it), the guards' refusals from real causes, links left alone, and Save As onto an existing
// file bound to the digest the user confirmed.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "files_fixture.h"
#include "workbench/files/fileops.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using testing::FilesWindow;

// A failed read yields "<missing>" instead of an empty optional, so a comparison with the wanted
// text fails and prints a readable value.
std::string readAll(const std::string& path) {
  auto data = base::ReadFile(path);
  return data ? *data : std::string("<missing>");
}

// A window whose trash moves entries into a folder of its own and records them.
struct ActionWindow : FilesWindow {
  // The callback set in the constructor uses this folder and the two members below it through
  // `this`. They are destroyed before the base's app, which holds the callback, so a test has to
  // let its job finish first; confirm() waits for that.
  support::TempDir trashDir{"pelko-files-trash-*"};
  std::vector<std::string> trashed;
  bool trashRefuses = false;

  ActionWindow() {
    // A refusal returns before anything is recorded, so `trashed` lists just the paths the trash
    // accepted. Recording comes before the move because the new count names the entry: the first
    // one becomes "1" in trashDir, the second "2", and equal file names cannot collide. The rename
    // cannot cross file systems, so the project and trash folders must share one.
    files().setTrash([this](const std::string& path) -> base::Status {
      if (trashRefuses) return base::Fail("navo: cannot move " + path + " to the trash: no trash folder");
      trashed.push_back(path);
      std::error_code ec;
      fs::rename(path, trashDir.Join(std::to_string(trashed.size())), ec);
      if (ec) return base::Fail(ec.message());
      return base::Ok();
    });
  }
  // Opens the prompt, sets its value and confirms; waits for the job and its completion.
  void act(std::string_view action, const std::string& path, const std::string& value) {
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on to its own
    // checks.
    ASSERT_TRUE(files().askFileAction(&ws(), action, path, value));
    confirm();
  }
  void confirm() {
    files().runFileAction();
    // Both conditions are needed: the job may end and start a read, as a new file's open does, and
    // a test that looked then would find no document yet.
    ASSERT_TRUE(settle([&] { return !app.busy() && !files().ioBusy(); }));
  }
  std::string err() { return files().prompt() ? files().prompt()->err : "<no prompt>"; }
};

TEST(FileActions, NewFileMakesItsFoldersOpensItAndExpandsThem) {
  ActionWindow w;
  w.act(kNewFile, "", "a/b/c.txt");
  EXPECT_TRUE(fs::is_regular_file(w.project.Join("a/b/c.txt")));
  // "New file complete" is followed by the new file's open, which ends with its own status.
  EXPECT_EQ(w.app.status(), "Opened a/b/c.txt");
  EXPECT_FALSE(w.files().prompt());
  ASSERT_NE(w.docOf(w.project.Join("a/b/c.txt")), nullptr);
  // The outline's set holds absolute paths, hence the Join; the value typed in the prompt was
  // relative.
  for (const char* dir : {"a", "a/b"}) EXPECT_TRUE(w.ws().outline.Open.Has(w.project.Join(dir))) << dir;
  EXPECT_TRUE(w.ws().outline.Open.Has(w.project.Path()));
  // Once the action has ended no root may remain marked busy, neither in the files topic nor in
  // the window.
  EXPECT_EQ(w.files().fileBusyRoot(), "");
  EXPECT_EQ(w.app.fileBusyRoot(), "");
}

TEST(FileActions, NewFolderMakesThreeFoldersAndExpandsThem) {
  ActionWindow w;
  // The value reaches the action as typed: the outer spaces are dropped and the backslash counts
  // as a separator, so it names a/b/c.
  w.act(kNewFolder, "", " a\\b/c ");
  for (const char* dir : {"a", "a/b", "a/b/c"}) {
    EXPECT_TRUE(fs::is_directory(w.project.Join(dir))) << dir;
    EXPECT_TRUE(w.ws().outline.Open.Has(w.project.Join(dir))) << dir;
  }
  // perms::all covers just the nine read, write and execute bits, so a set-group-id bit inherited
  // from the parent folder does not upset the comparison with 0755.
  EXPECT_EQ(fs::status(w.project.Join("a/b/c")).permissions() & fs::perms::all,
            fs::perms(0755) & ~fs::perms(0));
  EXPECT_EQ(w.app.status(), "New folder complete");
}

TEST(FileActions, RenamedFolderKeepsUnsavedTextAndUndo) {
  ActionWindow w;
  // One document lies directly in the folder and one a level deeper, so the path change is checked
  // at both depths, with and without unsaved text.
  DocumentPtr clean = w.open("dir/one.txt", "one\n");
  DocumentPtr edited = w.open("dir/sub/two.txt", "two\n");
  ASSERT_TRUE(clean && edited);
  ASSERT_TRUE(edited->InsertText("typed "));
  w.act(kRename, w.project.Join("dir"), "moved");
  EXPECT_EQ(w.app.status(), "Rename complete");
  EXPECT_FALSE(fs::exists(w.project.Join("dir")));
  EXPECT_EQ(clean->Path(), w.project.Join("moved/one.txt"));
  EXPECT_EQ(edited->Path(), w.project.Join("moved/sub/two.txt"));
  EXPECT_EQ(edited->Text(), "typed two\n");
  EXPECT_TRUE(documentUnsaved(*edited));
  // The undo step was made under the old path. Had the rename reopened the file from disk, the
  // typed text and this step would both be gone.
  EXPECT_TRUE(edited->Undo());
  EXPECT_EQ(edited->Text(), "two\n");
  // Saving the renamed buffer writes the new path.
  ASSERT_TRUE(edited->InsertText("again "));
  w.files().saveFile(w.ws(), edited);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(readAll(w.project.Join("moved/sub/two.txt")), "again two\n");
}

TEST(FileActions, DeleteMovesToTheTrashAndDiscardsDocumentsBelow) {
  ActionWindow w;
  DocumentPtr doc = w.open("gone/a.txt", "a\n");
  ASSERT_TRUE(doc);
  w.act(kDelete, w.project.Join("gone"), "");
  EXPECT_EQ(w.app.status(), "Delete complete");
  // The folder goes to the trash as one entry; its files are not passed one by one.
  ASSERT_EQ(w.trashed, std::vector<std::string>{w.project.Join("gone")});
  EXPECT_FALSE(fs::exists(w.project.Join("gone")));
  EXPECT_EQ(readAll(w.trashDir.Join("1/a.txt")), "a\n");
  EXPECT_EQ(w.docOf(w.project.Join("gone/a.txt")), nullptr);
}

TEST(FileActions, RefusingTrashKeepsTheFileAndReports) {
  ActionWindow w;
  std::string path = w.project.Write("keep.txt", "keep\n");
  w.trashRefuses = true;
  // Read before the action so that the check below proves exactly one failure was counted for the
  // refusal.
  uint64_t before = w.app.failures();
  w.act(kDelete, path, "");
  EXPECT_EQ(readAll(path), "keep\n");
  EXPECT_TRUE(w.app.status().starts_with("Delete: navo: cannot move")) << w.app.status();
  EXPECT_EQ(w.app.failures(), before + 1);
  ASSERT_TRUE(w.files().prompt());
  // The prompt shows the bare message and the status the same one behind "Delete: ", so cutting
  // those eight characters must make them equal.
  EXPECT_EQ(w.err(), w.app.status().substr(std::string("Delete: ").size()));
}

TEST(FileActions, SymbolicLinksAreProtected) {
  ActionWindow w;
  // The link's target is an ordinary existing file, so a guard that followed the link would find
  // nothing to refuse.
  std::string target = w.project.Write("real.txt", "real\n");
  fs::create_symlink(target, w.project.Join("link.txt"));
  // The refused rename leaves its prompt open, so the second round also shows that a new action
  // can be asked for over an old prompt.
  for (std::string_view action : {kRename, kDelete}) {
    w.act(action, w.project.Join("link.txt"), action == kRename ? "renamed.txt" : "");
    EXPECT_EQ(w.err(), "symbolic links are protected") << action;
    EXPECT_TRUE(fs::is_symlink(w.project.Join("link.txt")));
  }
  EXPECT_TRUE(w.trashed.empty());
  EXPECT_FALSE(fs::exists(w.project.Join("renamed.txt")));
}

TEST(FileActions, GuardsRefuseFromRealCauses) {
  struct Case {
    std::string name;
    // Cases without preparation leave this empty. Calling an empty std::function throws, so the
    // loop tests it first.
    std::function<void(ActionWindow&)> setup;
    std::string_view action;
    std::string path;  // relative; empty for none
    std::string value;
    std::string err;
  };
  const Case cases[] = {
      {"empty value", {}, kNewFile, "", "  ", "Enter a workspace-relative path."},
      {"existing target", [](ActionWindow& w) { w.project.Write("x.txt", "x"); }, kNewFile, "", "x.txt",
       "a file or folder with that path exists"},
      {"git metadata", {}, kNewFile, "", ".git/x", "unsafe checkpoint path"},
      {"climbing out", {}, kNewFolder, "", "../out", "unsafe checkpoint path"},
      {"still opening", [](ActionWindow& w) { w.ws().opening.insert(w.project.Join("o.txt")); }, kNewFile, "",
       "n.txt", "wait for files to finish opening"},
      {"saving",
       [](ActionWindow& w) {
         DocumentPtr d = w.open("s.txt");
         // Set by hand, with no write running, so the guard meets a save in progress without
         // depending on timing.
         d->state().Saving = true;
       },
       kNewFile, "", "n.txt", "wait for file saves to finish"},
      {"unsaved below a delete",
       [](ActionWindow& w) {
         DocumentPtr d = w.open("dir/u.txt");
         d->InsertText("x");
       },
       kDelete, "dir", "", "save or discard affected buffers before deleting"},
  };
  for (const Case& c : cases) {
    // A fresh window for each case keeps one case's opening paths, Saving flag or files from
    // causing the next one's refusal.
    ActionWindow w;
    if (c.setup) c.setup(w);
    std::string path = c.path.empty() ? "" : w.project.Join(c.path);
    // Runs after setup; create_directories accepts a folder that setup has already made, as in the
    // delete case.
    if (!c.path.empty()) fs::create_directories(path);
    w.act(c.action, path, c.value);
    EXPECT_EQ(w.err(), c.err) << c.name;
    EXPECT_TRUE(w.files().prompt()) << c.name;
    if (!c.path.empty()) {
      EXPECT_TRUE(fs::exists(path)) << c.name;
    }
    EXPECT_TRUE(w.trashed.empty()) << c.name;
  }
}

TEST(FileActions, LooseFilesNeedTheSystemPicker) {
  ActionWindow w;
  w.files().openLooseFiles();
  FileWorkspace* loose = w.files().fileSpace();
  ASSERT_TRUE(loose && loose->loose);
  // Asking succeeds even for loose files; the refusal comes only when the prompt is confirmed.
  ASSERT_TRUE(w.files().askFileAction(loose, kNewFile, "", "a.txt"));
  w.confirm();
  EXPECT_EQ(w.err(), "choose a save path with the system file picker");
}

TEST(FileActions, AnotherWindowsUnsavedBufferBlocksRename) {
  ActionWindow w;
  auto group = std::make_shared<WindowGroup>();
  Application other;
  // Both windows post to the same queue, so draining w.main serves either. Their own post queues
  // stay separate, which is why the wait below drains other's as well.
  other.setMainQueue([post = w.main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  w.app.attach(group);
  other.attach(group);
  std::string path = w.project.Write("dir/o.txt", "o\n");
  FileWorkspace& ows = other.files().openFileRoot(w.project.Path());
  other.files().openFile(&ows, path);
  ASSERT_TRUE(support::WaitFor([&] {
    w.main.Drain();
    other.drainPosts();
    return !other.files().ioBusy();
  }));
  ASSERT_EQ(ows.docs.size(), 1u);
  // Only the other window has the file open, so the refusal below can come only through the shared
  // group.
  ASSERT_TRUE(ows.docs[0]->InsertText("x"));
  w.act(kRename, w.project.Join("dir"), "dir2");
  EXPECT_EQ(w.err(), "save affected buffers in other windows first");
  EXPECT_TRUE(fs::exists(w.project.Join("dir/o.txt")));
  // `other` is destroyed before w, whose app is still attached to the group, so it is shut down
  // and detached first.
  other.files().shutdown();
  other.attach(nullptr);
}

TEST(FileActions, SaveAsOverAnExistingFileIsBoundToItsDigest) {
  ActionWindow w;
  DocumentPtr doc = w.open("src.txt", "mine\n");
  std::string target = w.project.Write("target.txt", "theirs\n");
  ASSERT_TRUE(w.files().askFileAction(&w.ws(), kSaveAs, doc->Path(), "target.txt"));
  // Nothing is written by this first confirm: it finds the target and records it in `overwrite`,
  // and the next confirm is the user's consent.
  w.confirm();
  ASSERT_TRUE(w.files().prompt());
  ASSERT_TRUE(w.files().prompt()->overwrite);
  EXPECT_EQ(w.files().prompt()->overwrite->path, target);
  EXPECT_EQ(readAll(target), "theirs\n");
  // Changed after the user was asked: the confirmed write is refused and the file kept.
  w.project.Write("target.txt", "changed\n");
  w.confirm();
  EXPECT_EQ(readAll(target), "changed\n");
  EXPECT_TRUE(w.app.status().starts_with("Save as: ")) << w.app.status();
  // The refusal withdraws the consent but keeps the prompt, so replacing the changed file takes
  // two more confirms: one to ask, one to write.
  EXPECT_FALSE(w.files().prompt()->overwrite);
  // Asked again and confirmed without a change: written, and the document follows the target.
  w.confirm();
  ASSERT_TRUE(w.files().prompt()->overwrite);
  w.confirm();
  EXPECT_EQ(w.app.status(), "Save as complete");
  EXPECT_EQ(readAll(target), "mine\n");
  EXPECT_EQ(doc->Path(), target);
  EXPECT_FALSE(documentUnsaved(*doc));
  // Save As leaves the source file in place; only the document moves to the new path.
  EXPECT_EQ(readAll(w.project.Join("src.txt")), "mine\n");
}

TEST(FileActions, SaveAsOntoAnOpenFileIsRefused) {
  ActionWindow w;
  DocumentPtr doc = w.open("a.txt", "a\n");
  DocumentPtr other = w.open("b.txt", "b\n");
  ASSERT_TRUE(doc && other);
  ASSERT_TRUE(w.files().askFileAction(&w.ws(), kSaveAs, doc->Path(), "b.txt"));
  // Set explicitly so that the save is for a.txt, whichever of the two open documents the ask
  // picked.
  w.files().prompt()->doc = doc;
  w.confirm();
  // A document follows its Save As target, so without this refusal two open buffers would share
  // the path of b.txt.
  EXPECT_EQ(w.err(), "target is open in another buffer; close it before replacing");
  EXPECT_EQ(readAll(w.project.Join("b.txt")), "b\n");
}

TEST(FileActions, BackToPathAndCancel) {
  ActionWindow w;
  DocumentPtr doc = w.open("a.txt", "a\n");
  w.project.Write("b.txt", "b\n");
  ASSERT_TRUE(w.files().askFileAction(&w.ws(), kSaveAs, doc->Path(), "b.txt"));
  w.confirm();
  ASSERT_TRUE(w.files().prompt()->overwrite);
  // Going back drops the consent but not the prompt; cancelling, further down, closes it.
  w.files().backToPath();
  EXPECT_FALSE(w.files().prompt()->overwrite);
  EXPECT_EQ(w.err(), "");
  w.files().cancelFileOperation();
  EXPECT_FALSE(w.files().prompt());
}

TEST(FileActions, FolderPrefill) {
  struct Case {
    std::string folder, want;
  };
  // The root itself and a folder outside it both give an empty prefill; a folder below gives its
  // relative path with a trailing slash, so a name can be typed straight after it.
  const Case cases[] = {{"/r", ""}, {"/r/a", "a/"}, {"/r/a/b", "a/b/"}, {"/elsewhere", ""}};
  for (const Case& c : cases) EXPECT_EQ(folderPrefill("/r", c.folder), c.want) << c.folder;
}

}  // namespace
}  // namespace pelko
