// File workspaces and roots on real folders: the loose-files keys, which root wins, close while
// work is in flight, the unsaved-work tests over a window group, and the path identity rules
// (POSIX compares exactly; the Windows rules are pure functions tested beside them).
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "files_fixture.h"

namespace pelko {
namespace {

using testing::FilesWindow;

TEST(FilesRoots, LooseKeysByFrame) {
  struct Case {
    int64_t frame;
    std::string want;
  };
  const Case cases[] = {
      {0, std::string("\0pelko:loose-files", 18)},
      {1, std::string("\0pelko:loose-files", 18)},
      {2, std::string("\0pelko:loose-files:2", 20)},
      {12, std::string("\0pelko:loose-files:12", 21)},
  };
  for (const Case& c : cases) {
    FilesWindow w(false);
    w.files().setNativeFrameID(c.frame);
    EXPECT_EQ(w.files().looseID(), c.want) << c.frame;
    // Without a project or session the window shows its loose files.
    EXPECT_EQ(w.files().fileRoot(), c.want);
    ASSERT_NE(w.files().fileSpace(), nullptr);
    EXPECT_TRUE(w.files().fileSpace()->loose);
    EXPECT_EQ(w.files().fileSpace()->root[0], '\0');
  }
}

TEST(FilesRoots, SessionWorktreeWinsAndProjectKeepsItsDocuments) {
  FilesWindow w;
  support::TempDir worktree{"pelko-files-wt-*"};
  DocumentPtr doc = w.open("a.txt", "project\n");
  ASSERT_NE(doc, nullptr);
  FileWorkspace* project = w.files().fileSpace();

  workspace::Session s;
  s.ID = "s1";
  s.Project = w.project.Path();
  s.Dir = worktree.Path();
  w.app.addSession(s);
  w.app.selectSession(0);
  EXPECT_EQ(w.files().fileRoot(), worktree.Path());
  FileWorkspace* wt = w.files().fileSpace();
  ASSERT_NE(wt, nullptr);
  EXPECT_NE(wt, project);
  EXPECT_TRUE(wt->docs.empty());

  w.app.selectSession(-1);
  EXPECT_EQ(w.files().fileSpace(), project);
  ASSERT_EQ(project->docs.size(), 1u);
  EXPECT_EQ(project->docs[0], doc);
  EXPECT_FALSE(project->closed);
}

TEST(FilesClose, LateOpenAndCheckAreDroppedWhileAStartedSaveFinishes) {
  FilesWindow w;
  DocumentPtr saved = w.open("s.txt", "old\n");
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->InsertText("new "));
  std::string late = w.project.Write("late.txt", "late\n");
  FileWorkspace& ws = w.ws();

  // A save, an open and a disk check are all in flight when the workspace closes.
  w.files().saveFile(ws, saved);
  w.files().openFile(&ws, late);
  DocumentPtr checked = saved;
  w.files().close(ws);
  EXPECT_TRUE(ws.closed);
  ASSERT_TRUE(w.idle());

  // The save wrote its bytes; the late open left nothing behind.
  EXPECT_EQ(base::ReadFile(w.project.Join("s.txt")).value_or(""), "new old\n");
  EXPECT_FALSE(saved->state().Saving);
  EXPECT_EQ(ws.docs.size(), 1u);
  EXPECT_TRUE(ws.opening.empty());
  EXPECT_TRUE(ws.checking.empty());
  // A check asked of a closed workspace does nothing.
  w.files().checkDisk(ws, checked, false);
  EXPECT_FALSE(w.files().ioBusy());
}

TEST(FilesDirty, DirtyRootOverTwoWindowsCountsLineEndings) {
  auto group = std::make_shared<WindowGroup>();
  FilesWindow a;
  FilesWindow b(false);
  a.app.attach(group);
  b.app.attach(group);
  support::TempDir other{"pelko-files-other-*"};
  b.files().openFileRoot(other.Path());
  // b holds a document of a's folder as a loose file of its own.
  std::string path = a.project.Write("x.txt", "x\n");
  b.files().openFileRoot(b.files().looseID());
  FileWorkspace& loose = *b.files().fileSpace();
  ASSERT_TRUE(loose.loose);
  b.files().openFileRoot(&loose, path, base::filepath::Dir(path));
  ASSERT_TRUE(b.idle());
  ASSERT_EQ(loose.docs.size(), 1u);
  DocumentPtr doc = loose.docs[0];

  EXPECT_FALSE(a.files().dirtyRoot(a.project.Path()));
  // Only the line endings change: unsaved all the same.
  ASSERT_TRUE(doc->SetLineEndings(true));
  EXPECT_TRUE(a.files().dirtyRoot(a.project.Path()));
  EXPECT_TRUE(b.files().anyDirty());
  EXPECT_FALSE(a.files().anyDirty());
  // A sibling folder whose name starts the same is another root.
  EXPECT_FALSE(a.files().dirtyRoot(a.project.Path() + "2"));
  EXPECT_FALSE(a.files().dirtyRoot(other.Path()));
}

TEST(PathIdentity, PosixComparesExactlyWindowsRulesIgnoreCase) {
  struct Case {
    const PathRules& rules;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {kPosixPathRules, "/w/A.txt", "/w/a.txt", false},
      {kPosixPathRules, "/w/./x/../a.txt", "/w/a.txt", true},
      {kPosixPathRules, "/w//a.txt", "/w/a.txt", true},
      {kPosixPathRules, "/w\\a.txt", "/w/a.txt", false},
      {kWindowsPathRules, "C:\\Work\\A.txt", "c:\\work\\a.txt", true},
      {kWindowsPathRules, "C:/work/a.txt", "c:\\work\\a.txt", true},
      {kWindowsPathRules, "C:\\work2\\a.txt", "C:\\work\\a.txt", false},
      {kPosixPathRules, "/ssh:web/srv/a.txt", "/ssh:web/srv/./a.txt", true},
      {kPosixPathRules, "/ssh:web/srv/a.txt", "/ssh:db/srv/a.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileIdentity(c.a, c.rules) == fileIdentity(c.b, c.rules), c.same) << c.a << " | " << c.b;
  }
  EXPECT_EQ(fileIdentity("/ssh:web/srv/a.txt", kPosixPathRules), std::string("web\0/srv/a.txt", 14));
}

TEST(PathIdentity, PathWithinUsesThePlatformSeparator) {
  struct Case {
    const PathRules& rules;
    std::string path, root;
    bool within;
  };
  const Case cases[] = {
      {kPosixPathRules, "/w", "/w", true},
      {kPosixPathRules, "/w/a.txt", "/w", true},
      {kPosixPathRules, "/w2/a.txt", "/w", false},
      {kPosixPathRules, "/w\\a.txt", "/w", false},
      {kPosixPathRules, "/W/a.txt", "/w", false},
      {kWindowsPathRules, "C:\\w\\a.txt", "C:\\w", true},
      {kWindowsPathRules, "C:\\w/a.txt", "C:\\w", false},
      {kWindowsPathRules, "C:\\w2\\a.txt", "C:\\w", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathWithin(c.path, c.root, c.rules), c.within) << c.path << " in " << c.root;
  }
}

TEST(PathIdentity, TwoCasesOfOneNameAreTwoBuffers) {
  FilesWindow w;
  DocumentPtr upper = w.open("A.txt", "upper\n");
  DocumentPtr lower = w.open("a.txt", "lower\n");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(w.ws().docs.size(), 2u);
  EXPECT_EQ(upper->Text(), "upper\n");
  EXPECT_EQ(lower->Text(), "lower\n");
}

}  // namespace
}  // namespace pelko
