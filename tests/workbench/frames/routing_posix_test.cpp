// Routing in a window group on real files: the owner scores, the merge of project orders, the
// focus order, and sessions of a retired window going back to the window that shows their project.
#include <gtest/gtest.h>

#include "group_fixture.h"
#include "support/git_repo.h"

namespace pelko {
namespace {

using testing::FrameRig;

TEST(Routing, OwnerScoresOnRealFiles) {
  FrameRig r;
  std::string a = r.folder("a"), ab = r.folder("a/b"), x = r.folder("x"), closed = r.folder("closed");
  Application& front = r.make();
  Application& later = r.make();
  Application& other = r.make();
  front.addProject(a);
  later.addProject(ab);
  other.addProject(x);
  other.addProject(closed);
  r.st().ClosedProjects.push_back(closed);
  // A file of x open saved in front, unsaved in a later window.
  r.openFile(front, x, "f.txt", false);
  r.openFile(later, x, "f.txt", true);
  r.openFile(front, x, "g.txt", false);
  struct Case {
    std::string path;
    Application* owner;
  };
  std::vector<Case> cases = {
      {x + "/f.txt", &later},  // 4 beats 3 of an earlier window
      {x + "/g.txt", &front},  // 3 beats the 2 or 1 of others
      {ab + "/c", &later},     // the longer containing root
      {ab, &later},            // equal root (2) beats the containing root of the front
      {a + "/z", &front},      //
      // Opening a file made x a project of front and later too: of equal roots, the first wins.
      {x + "/other.txt", &front},
      {closed + "/y.txt", nullptr},      // closed projects claim nothing
      {r.root + "/nowhere/q", nullptr},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.group->ownerForPath(c.path), c.owner);
  }
  // Closing a window takes it out of routing.
  later.setNativeClosed(true);
  EXPECT_EQ(r.group->ownerForPath(x + "/f.txt"), &front);
  later.setNativeClosed(false);
}

TEST(Routing, AProjectOrderMergesIntoTheSharedOne) {
  FrameRig r;
  Application& w = r.make();
  Application& o = r.make();
  w.addProject("/p/C");
  w.addProject("/p/A");
  o.addProject("/p/X");
  o.addProject("/p/Y");
  EXPECT_EQ(r.group->projectOrderRoots({"/p/C", "/p/A"}, {"/p/A", "/p/X", "/p/B", "/p/C"}),
            (std::vector<std::string>{"/p/C", "/p/X", "/p/A", "/p/Y"}));
  // A closed window's projects are not open.
  o.setNativeClosed(true);
  EXPECT_EQ(r.group->projectOrderRoots({"/p/C", "/p/A"}, {"/p/A", "/p/X", "/p/B", "/p/C"}),
            (std::vector<std::string>{"/p/C", "/p/A"}));
  o.setNativeClosed(false);
}

TEST(Routing, FocusMovesToTheFrontAndMakesTheSeed) {
  FrameRig r;
  Application& a = r.make();
  Application& b = r.make();
  Application& c = r.make();
  r.group->focus(&c);
  EXPECT_EQ(r.group->windows, (std::vector<Application*>{&c, &a, &b}));
  EXPECT_EQ(r.group->seed, &c);
  b.setNativeClosed(true);
  r.group->focus(&b);  // an unavailable window is not focused
  EXPECT_EQ(r.group->windows.front(), &c);
  EXPECT_EQ(r.group->front(), &c);
}

TEST(Routing, ShowLaunchWindowRestoresAMinimisedFrame) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  FrameRig::rec(a).min = true;
  a.showLaunchWindow();
  EXPECT_EQ(FrameRig::rec(a).restores, 1);
  EXPECT_GE(FrameRig::rec(a).shows, 1);
  EXPECT_GE(FrameRig::rec(a).focuses, 1);
}

TEST(Routing, SessionsOfARetiredWindowComeBackKeepingTheActiveProject) {
  FrameRig r;
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").CommitAll("base");
  std::string project = support::RealPath(repo.Dir());
  std::string other = r.folder("other");
  auto made = r.store->Create(project, "task");
  ASSERT_TRUE(made) << made.error().Message();
  Application& keep = r.hosted({project});
  keep.addProject(other);  // the active project is `other`
  keep.setSelectedIndex(-1);
  ASSERT_TRUE(keep.sessionViews().empty());
  Application& gone = r.hosted({r.folder("g")});
  gone.sessions().addSession(*made);
  FrameRig::rec(gone).close();
  ASSERT_EQ(r.group->windows, std::vector<Application*>{&keep});
  ASSERT_EQ(keep.sessionViews().size(), 1u);
  EXPECT_EQ(keep.sessionViews()[0]->data->ID, (*made)->ID);
  EXPECT_EQ(keep.project(), other);
  EXPECT_EQ(keep.selected(), -1);
  // A session some window shows is not added again.
  EXPECT_FALSE(keep.frames().recoverWindowSessions(project));
}

}  // namespace
}  // namespace pelko
