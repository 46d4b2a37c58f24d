// Bringing saved frame records back as logical windows at start-up, and splitting a window's
// start-up projects into one window per owner group.
#include <gtest/gtest.h>

#include "group_fixture.h"
#include "support/git_repo.h"

namespace pelko {
namespace {

using testing::FrameRig;

oskel::settings::NativeFrame frameRecord(int64_t id, std::vector<std::string> projects, std::string active,
                                         int64_t host = 0) {
  oskel::settings::NativeFrame f;
  f.Id = id;
  f.HostId = host;
  f.Projects = std::move(projects);
  f.ActiveProject = std::move(active);
  return f;
}

TEST(FrameRestore, RecordsBecomeWindowsInRecordOrder) {
  FrameRig r;
  std::string a = r.folder("a"), b = r.folder("b"), c = r.folder("c"), s = r.folder("start");
  Application& first = r.make();
  first.addProject(s);
  r.st().NativeFrames = {frameRecord(4, {a, b}, b, 9), frameRecord(2, {c, a}, c), frameRecord(7, {}, "")};
  ASSERT_TRUE(r.group->restoreNativeFrames(first, ""));
  ASSERT_EQ(r.group->windows.size(), 3u);
  Application& w2 = *r.group->windows[1];
  Application& w3 = *r.group->windows[2];
  EXPECT_EQ(first.frames().nativeFrameID(), 4);
  EXPECT_EQ(first.frames().nativeHostID(), 9);
  // The start-up project no record took joins the first window.
  EXPECT_EQ(first.projects(), (std::vector<std::string>{a, b, s}));
  EXPECT_EQ(first.project(), b);
  EXPECT_TRUE(first.frames().restoredProjects().contains(s));
  EXPECT_EQ(w2.frames().nativeFrameID(), 2);
  EXPECT_EQ(w2.frames().nativeHostID(), 2);
  EXPECT_EQ(w2.projects(), std::vector<std::string>{c});  // a was taken by the first record
  EXPECT_EQ(w3.projects(), std::vector<std::string>{});   // an empty record is still a window
  EXPECT_FALSE(r.group->restoring);

  // Once restored there is nothing more to restore.
  EXPECT_FALSE(r.group->restoreNativeFrames(first, ""));
}

TEST(FrameRestore, TheRepoFolderGoesToItsOwnerWhichComesToTheFront) {
  FrameRig r;
  std::string a = r.folder("a"), c = r.folder("c");
  Application& first = r.make();
  r.st().NativeFrames = {frameRecord(1, {a}, a), frameRecord(2, {c}, c)};
  ASSERT_TRUE(r.group->restoreNativeFrames(first, c));
  Application* owner = r.group->windows.front();
  EXPECT_NE(owner, &first);
  EXPECT_EQ(owner->project(), c);
  EXPECT_TRUE(owner->showFiles());
  EXPECT_EQ(r.group->seed, owner);
}

TEST(FrameRestore, NoSavedRecordsKeepsTheStartUpProjects) {
  FrameRig r;
  Application& first = r.make();
  first.addProject(r.folder("s"));
  EXPECT_FALSE(r.group->restoreNativeFrames(first, ""));
  EXPECT_EQ(r.group->windows.size(), 1u);
  EXPECT_EQ(first.projects().size(), 1u);
}

TEST(FrameRestore, SplitKeepsASessionWorktreeWithItsProject) {
  FrameRig r;
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").CommitAll("base");
  std::string A = support::RealPath(repo.Dir());
  std::string B = r.folder("b");
  auto s = r.store->Create(A, "task");
  ASSERT_TRUE(s) << s.error().Message();
  std::string W = (*s)->Dir;
  Application& w = r.make();
  w.addProject(A);
  w.addProject(B);
  w.addProject(W);
  w.sessionViewList().push_back(std::make_shared<SessionView>());
  w.sessionViewList().back()->data = *s;
  w.setProjects(w.projects(), B);  // B active: its group stays in this window
  ASSERT_TRUE(r.group->splitStartupProjects());
  ASSERT_EQ(r.group->windows.size(), 2u);
  Application& n = *r.group->windows[1];
  EXPECT_EQ(w.projects(), std::vector<std::string>{B});
  EXPECT_EQ(w.project(), B);
  EXPECT_EQ(n.projects(), (std::vector<std::string>{A, W}));
  EXPECT_EQ(n.project(), A);
  ASSERT_EQ(n.sessionViews().size(), 1u);  // the session follows its project
  EXPECT_TRUE(w.sessionViews().empty());
  EXPECT_EQ(n.frames().nativeHostID(), w.frames().nativeHostID());
  EXPECT_FALSE(r.group->restoring);
  // Once a window has a frame, nothing is split any more.
  r.group->createNativeWindow(w);
  EXPECT_FALSE(r.group->splitStartupProjects());
}

}  // namespace
}  // namespace pelko
