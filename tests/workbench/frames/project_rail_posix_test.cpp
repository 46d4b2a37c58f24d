// The project rail: initials and badges, the restore of the stored project order, moving project
// tabs within and between frames with the rollback of a failed write, and dropped folders.
#include "workbench/frames/project_rail.h"

#include <gtest/gtest.h>

#include "group_fixture.h"

namespace pelko {
namespace {

using testing::FrameRig;

TEST(RailText, Initials) {
  struct Case {
    std::string name, initials;
  };
  std::vector<Case> cases = {
      {"web-shop", "WS"}, {"my_app.core", "MA"}, {"fooBar", "FB"},      {"docs", "D"},
      {"x.y.z", "XY"},    {"API", "A"},          {"iOSApp", "IO"},      {"a-B", "AB"},
      {"", "?"},          {"-_.", "?"},          {"ünïcode ärt", "ÜÄ"},
  };
  for (const Case& c : cases) EXPECT_EQ(projectInitials(c.name), c.initials) << c.name;
  EXPECT_EQ(projectWords("a-B"), "a B");
  EXPECT_EQ(projectWords("fooBar"), "foo Bar");
}

TEST(RailText, BadgesAndKeys) {
  EXPECT_EQ(railBadge(0), "");
  EXPECT_EQ(railBadge(-3), "");
  EXPECT_EQ(railBadge(7), "7");
  EXPECT_EQ(railBadge(99), "99");
  EXPECT_EQ(railBadge(150), "99");
  EXPECT_EQ(projectRailKey(3, "/p/a"), "native-3:/p/a");
  EXPECT_EQ(projectRailKey(3, ""), "native-loose-3");
  EXPECT_EQ(folderName("/p/web-shop"), "web-shop");
  EXPECT_EQ(folderName("/p/web-shop/"), "web-shop");
}

TEST(RailOrder, SeventyStoredEntriesFirstThreeClosedRestoreFourToSixtySeven) {
  FrameRig r;
  Application& w = r.make();
  std::vector<std::string> order;
  for (int i = 1; i <= 70; ++i) order.push_back("/p/e" + std::to_string(i));
  order.insert(order.begin() + 5, "relative/x");  // invalid: not counted
  order.insert(order.begin() + 6, "/p/e10");      // repeated: not counted
  r.st().ProjectOrder = order;
  r.st().ClosedProjects = {"/p/e1", "/p/e2", "/p/e3"};
  w.frames().restoreProjectOrder();
  ASSERT_EQ(w.projects().size(), 64u);
  EXPECT_EQ(w.projects().front(), "/p/e4");
  EXPECT_EQ(w.projects().back(), "/p/e67");
  EXPECT_TRUE(w.frames().restoredProjects().contains("/p/e4"));
  // The key absent and no project active: the first local project is pending.
  EXPECT_EQ(w.frames().projectRestorePending(), "/p/e4");
}

TEST(RailOrder, TheStoredActiveProject) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string pending;
  };
  std::vector<Case> cases = {
      {"empty: loose files", std::string(), ""},
      {"listed: pending", std::string("/p/b"), "/p/b"},
      {"not listed", std::string("/p/zz"), ""},
      {"absent: first local", std::nullopt, "/p/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig r;
    Application& w = r.make();
    r.st().ProjectOrder = {"/ssh:host/r", "/p/a", "/p/b"};
    r.st().ActiveProject = c.stored;
    w.frames().restoreProjectOrder();
    EXPECT_EQ(w.project(), "");
    EXPECT_EQ(w.frames().projectRestorePending(), c.pending);
    EXPECT_EQ(w.projects(), (std::vector<std::string>{"/ssh:host/r", "/p/a", "/p/b"}));
  }
}

TEST(RailOrder, AFailedWriteRestoresTheOrderAndReports) {
  FrameRig r;
  Application& w = r.make();
  w.addProject("/p/a");
  w.addProject("/p/b");
  ASSERT_TRUE(w.frames().keepProjectOrder());
  EXPECT_EQ(r.disk().ProjectOrder, (std::vector<std::string>{"/p/a", "/p/b"}));
  w.setProjects({"/p/b", "/p/a"}, "/p/b");
  r.breakStateFile();
  EXPECT_FALSE(w.frames().keepProjectOrder());
  EXPECT_EQ(r.st().ProjectOrder, (std::vector<std::string>{"/p/a", "/p/b"}));
  EXPECT_TRUE(w.status().starts_with("Project order: ")) << w.status();
  EXPECT_EQ(w.failures(), 1u);
}

// Two frames: a with tabs a and b, c alone.
struct MoveRig : FrameRig {
  std::string pa = folder("a"), pb = folder("b"), pc = folder("c");
  Application& a = hosted({pa});
  Application& b = tabOf(a, {pb});
  Application& c = hosted({pc});
  NativeFrame& f1 = *a.frames().nativeFrame();
  NativeFrame& f2 = *c.frames().nativeFrame();
  Application& tabOf(Application& host, std::vector<std::string> projects) {
    Application& w = make();
    for (const std::string& p : projects) w.addProject(p);
    w.frames().setNativeHostID(host.frames().nativeFrame()->id);
    group->createNativeWindow(w);
    return w;
  }
};

TEST(RailMove, WithinAFrame) {
  MoveRig r;
  ASSERT_EQ(r.f1.tabs, (std::vector<Application*>{&r.a, &r.b}));
  EXPECT_FALSE(r.f1.moveProject(&r.a, &r.a));  // onto itself: nothing
  ASSERT_TRUE(r.f1.moveProject(&r.b, &r.a));
  EXPECT_EQ(r.f1.tabs, (std::vector<Application*>{&r.b, &r.a}));
  EXPECT_EQ(r.disk().ProjectOrder, (std::vector<std::string>{r.pb, r.pa, r.pc}));
}

TEST(RailMove, BetweenFramesClosesTheEmptiedOne) {
  MoveRig r;
  NativeFrame* f2 = &r.f2;
  ASSERT_TRUE(r.f1.moveProject(&r.c, nullptr));
  EXPECT_EQ(r.f1.tabs, (std::vector<Application*>{&r.a, &r.b, &r.c}));
  EXPECT_EQ(r.c.frames().nativeFrame(), &r.f1);
  EXPECT_EQ(r.c.frames().nativeHostID(), r.f1.id);
  EXPECT_EQ(r.f1.active, &r.c);
  EXPECT_TRUE(f2->merged);
  EXPECT_EQ(FrameRig::rec(*f2).closes, 1);
  EXPECT_EQ(r.group->frames.size(), 1u);
  EXPECT_FALSE(r.c.windowUnavailable());
}

TEST(RailMove, RefusedWhileAnOperationRuns) {
  MoveRig r;
  r.a.setBusyRootsForSearch(r.pa, "");
  EXPECT_FALSE(r.f1.moveProject(&r.c, nullptr));
  EXPECT_EQ(r.c.status(), "Wait for file operations before moving a project.");
  EXPECT_EQ(r.f2.tabs, std::vector<Application*>{&r.c});
  r.a.setBusyRootsForSearch("", "");
}

TEST(RailMove, AnUnwritableStateRollsEverythingBack) {
  MoveRig r;
  r.group->keepNativeFrames();
  auto before = r.st();
  r.breakStateFile();
  EXPECT_FALSE(r.f1.moveProject(&r.c, &r.a));
  EXPECT_EQ(r.f1.tabs, (std::vector<Application*>{&r.a, &r.b}));
  EXPECT_EQ(r.f2.tabs, std::vector<Application*>{&r.c});
  EXPECT_EQ(r.f2.active, &r.c);
  EXPECT_EQ(r.c.frames().nativeFrame(), &r.f2);
  EXPECT_EQ(r.c.frames().nativeHostID(), r.f2.id);
  EXPECT_EQ(r.st().ProjectOrder, before.ProjectOrder);
  EXPECT_EQ(r.st().NativeFrames, before.NativeFrames);
  EXPECT_TRUE(r.c.status().starts_with("Project order: ")) << r.c.status();
}

TEST(RailDrop, DroppedFoldersOpenInOrderAndFilesAreSkipped) {
  MoveRig r;
  std::string d1 = r.folder("d1"), d2 = r.folder("d2");
  std::string file = r.root + "/plain.txt";
  ASSERT_TRUE(base::WriteFileAtomic(file, "x"));
  r.f1.activate(r.a);
  r.f1.openRailFolders({file});
  ASSERT_TRUE(r.queue.Until([&] { return !r.a.busy(); }));
  EXPECT_EQ(r.a.status(), "Opening project folders…");
  r.f1.openRailFolders({d1, file, d2});
  ASSERT_TRUE(r.queue.Until([&] { return !r.a.busy(); }));
  EXPECT_NE(r.group->exactFolder(d1), nullptr);
  EXPECT_NE(r.group->exactFolder(d2), nullptr);
}

}  // namespace
}  // namespace pelko
