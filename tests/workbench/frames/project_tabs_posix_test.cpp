// Project tabs of native frames: regrouping with "projectTabs" on and off, a regrouping put off
// by a running job, the close guard on a background tab, ordering by the saved project order,
// closing and dropping tabs, and "Close Other Projects".
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "group_fixture.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/scope_close.h"

namespace pelko {
namespace {

using testing::FrameRig;

// Three windows, each in a frame of its own, start-up done.
struct ThreeFrames : FrameRig {
  std::string pa = folder("a"), pb = folder("b"), pc = folder("c");
  Application& a = hosted({pa});
  Application& b = hosted({pb});
  Application& c = hosted({pc});
  ThreeFrames() { group->layoutReady = true; }
};

// Activating a tab redraws its frame, unless a hold keeps the tab's redraws back: the hold's
// release or end asks for that frame.
TEST(ProjectTabs, ActivatingATabWhoseRedrawsAreHeldLeavesTheFrameToTheHold) {
  ThreeFrames r;
  NativeFrame* fa = r.a.frames().nativeFrame();
  const int before = FrameRig::rec(*fa).redraws;
  fa->activate(r.a);
  EXPECT_EQ(FrameRig::rec(*fa).redraws, before + 1);
  r.a.setHeldRedraw(std::chrono::hours(1));
  r.a.beginReadHold();
  fa->activate(r.a);
  EXPECT_EQ(FrameRig::rec(*fa).redraws, before + 1);
  r.a.endReadHold();
  fa->activate(r.a);
  EXPECT_EQ(FrameRig::rec(*fa).redraws, before + 2);
}

TEST(ProjectTabs, TurningProjectTabsOnGathersEveryTabInTheFrontFrame) {
  ThreeFrames r;
  ASSERT_EQ(r.group->frames.size(), 3u);
  r.group->focus(&r.b);
  NativeFrame* target = r.b.frames().nativeFrame();
  NativeFrame* fa = r.a.frames().nativeFrame();
  r.setProjectTabs(true);
  r.group->syncProjectTabs();
  ASSERT_EQ(r.group->frames.size(), 1u);
  EXPECT_EQ(r.group->frames.front().get(), target);
  EXPECT_EQ(target->tabs, (std::vector<Application*>{&r.b, &r.a, &r.c}));
  EXPECT_EQ(target->active, &r.b);
  EXPECT_TRUE(fa->merged);
  EXPECT_EQ(FrameRig::rec(*fa).closes, 1);
  for (Application* w : {&r.a, &r.b, &r.c}) {
    EXPECT_EQ(w->frames().nativeFrame(), target);
    EXPECT_EQ(w->frames().nativeHostID(), target->id);
    EXPECT_FALSE(w->windowUnavailable());  // a merged frame's close closes none of the tabs
  }
  EXPECT_TRUE(r.a.frames().blurred());
  EXPECT_FALSE(r.b.frames().blurred());
  // The records now name one host.
  for (const auto& f : r.disk().NativeFrames) EXPECT_EQ(f.HostId, target->id);

  // Off again: every tab but the active one gets a window of its own; the front comes forward.
  r.setProjectTabs(false);
  int shows = FrameRig::rec(*target).shows;
  r.group->syncProjectTabs();
  EXPECT_EQ(r.group->frames.size(), 3u);
  EXPECT_EQ(target->tabs, std::vector<Application*>{&r.b});
  EXPECT_NE(r.a.frames().nativeFrame(), r.c.frames().nativeFrame());
  EXPECT_EQ(r.a.frames().nativeFrame()->tabs, std::vector<Application*>{&r.a});
  EXPECT_EQ(FrameRig::rec(r.a).shows, 1);
  EXPECT_GT(FrameRig::rec(*target).shows, shows);
}

TEST(ProjectTabs, ARegroupingWaitsForARunningJob) {
  ThreeFrames r;
  r.setProjectTabs(true);
  std::atomic<bool> release{false};
  r.a.job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    while (!release) std::this_thread::yield();
    return std::function<void()>();
  });
  r.group->syncProjectTabs();
  EXPECT_TRUE(r.group->pendingLayout);
  EXPECT_EQ(r.group->frames.size(), 3u);
  release = true;
  ASSERT_TRUE(r.queue.Until([&] { return !r.a.busy(); }));
  EXPECT_FALSE(r.group->pendingLayout);
  EXPECT_EQ(r.group->frames.size(), 1u);
}

TEST(ProjectTabs, TheCloseGuardShowsABackgroundTabsUnsavedPrompt) {
  ThreeFrames r;
  r.setProjectTabs(true);
  r.group->focus(&r.a);
  r.group->syncProjectTabs();
  NativeFrame& f = *r.a.frames().nativeFrame();
  ASSERT_EQ(f.active, &r.a);
  r.openFile(r.c, r.pc, "x.txt", true);
  auto& w = FrameRig::rec(f);
  w.close();
  EXPECT_FALSE(w.closedDone);
  EXPECT_EQ(f.active, &r.c);
  EXPECT_TRUE(r.c.quitPrompt());
  EXPECT_EQ(r.c.quitPromptConfirm(), "Discard and close");
  // "Discard and close" closes the window.
  ASSERT_TRUE(r.c.confirmNativeClose());
  EXPECT_TRUE(w.closedDone);
  EXPECT_TRUE(r.c.nativeClosed());
}

TEST(ProjectTabs, ABusyTabRefusesTheClose) {
  ThreeFrames r;
  r.a.setBusyRootsForSearch(r.pa, "");
  FrameRig::rec(r.a).close();
  EXPECT_FALSE(FrameRig::rec(r.a).closedDone);
  EXPECT_EQ(r.a.status(), "Wait for file operations before closing.");
  r.a.setBusyRootsForSearch("", "");
}

TEST(ProjectTabs, TabsSortByTheSavedProjectOrder) {
  FrameRig r;
  std::string A = r.folder("A"), B = r.folder("B"), C = r.folder("C"), D = r.folder("D"), E = r.folder("E");
  Application& a = r.hosted({A});
  Application& c = r.make();
  c.addProject(C);
  c.frames().setNativeHostID(a.frames().nativeFrame()->id);
  r.group->createNativeWindow(c);
  Application& d = r.make();
  d.addProject(D);
  d.frames().setNativeHostID(a.frames().nativeFrame()->id);
  r.group->createNativeWindow(d);
  Application& b = r.make();
  b.addProject(E);
  b.addProject(B);
  b.frames().setNativeHostID(a.frames().nativeFrame()->id);
  r.group->createNativeWindow(b);
  NativeFrame& f = *a.frames().nativeFrame();
  ASSERT_EQ(f.tabs, (std::vector<Application*>{&a, &c, &d, &b}));
  r.st().ProjectOrder = {B, A};
  r.group->orderProjectTabs();
  // B (place 0), A (place 1), then C and D unlisted in their order.
  EXPECT_EQ(f.tabs, (std::vector<Application*>{&b, &a, &c, &d}));
}

// ---- closing and dropping tabs ----

struct TabsRig : FrameRig {
  std::string pa = folder("a"), pb = folder("b"), pc = folder("c");
  Application& a = hosted({pa});
  Application& b = tab({pb});
  Application& c = tab({pc});
  NativeFrame& f = *a.frames().nativeFrame();
  Application& tab(std::vector<std::string> projects) {
    Application& w = make();
    for (const std::string& p : projects) w.addProject(p);
    w.frames().setNativeHostID(1);
    group->createNativeWindow(w);
    return w;
  }
};

TEST(TabClose, TheOnlyTabClosesTheWindow) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  a.frames().closeProjectCommand();
  EXPECT_EQ(FrameRig::rec(a).closes, 1);
  EXPECT_TRUE(a.nativeClosed());
}

TEST(TabClose, ACleanBackgroundTabDropsAtOnceAndItsFollowerShows) {
  TabsRig r;
  ASSERT_EQ(r.f.tabs, (std::vector<Application*>{&r.a, &r.b, &r.c}));
  r.f.activate(r.a);
  r.st().ProjectOrder = {r.pa, r.pb, r.pc};
  r.st().ClosedProjects = {r.pb};
  r.st().Sessions[r.b.files().looseID()];
  r.group->keepNativeFrames();
  ASSERT_TRUE(r.settings().PersistState());

  bool done = false;
  r.f.closeProject(r.b, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(r.f.tabs, (std::vector<Application*>{&r.a, &r.c}));
  EXPECT_EQ(r.f.active, &r.c);  // the tab that followed it, not the one active before
  EXPECT_TRUE(r.b.windowUnavailable());
  oskel::settings::State d = r.disk();
  EXPECT_EQ(d.ClosedProjects, std::vector<std::string>{r.pb});  // listed once
  EXPECT_EQ(d.ProjectOrder, (std::vector<std::string>{r.pa, r.pc}));
  for (const auto& rec : d.NativeFrames) EXPECT_NE(rec.Id, r.b.frames().nativeFrameID());
  EXPECT_FALSE(d.Sessions.contains(r.b.files().looseID()));
  EXPECT_EQ(d.ActiveProject.value_or("?"), r.pc);
}

TEST(TabClose, AFailedWriteKeepsTheTabWithItsMessage) {
  TabsRig r;
  r.breakStateFile();
  r.f.closeProject(r.b, nullptr);
  EXPECT_EQ(r.f.tabs.size(), 3u);
  EXPECT_FALSE(r.b.windowUnavailable());
  ASSERT_NE(r.b.frames().scopeClose(), nullptr);
  EXPECT_EQ(r.b.frames().scopeClose()->message, kScopeProjectFailed);
  EXPECT_TRUE(r.b.status().starts_with("Close project: ")) << r.b.status();
  // Activating b made it the seed, whose frame-record write failed first.
  EXPECT_EQ(r.b.failures(), 2u);
}

TEST(TabClose, CloseOtherProjectsStopsAtKeepOpen) {
  TabsRig r;
  r.openFile(r.c, r.pc, "x.txt", true);
  r.f.closeOthers(r.a);
  // b closed at once; c shows its prompt.
  EXPECT_EQ(r.f.tabs, (std::vector<Application*>{&r.a, &r.c}));
  EXPECT_EQ(r.f.active, &r.c);
  ASSERT_NE(r.c.frames().scopeClose(), nullptr);
  r.c.frames().cancelScopeClose();
  EXPECT_EQ(r.f.tabs, (std::vector<Application*>{&r.a, &r.c}));

  // Again, and "Discard and close": the kept tab is shown at the end.
  r.f.closeOthers(r.a);
  ASSERT_NE(r.c.frames().scopeClose(), nullptr);
  r.c.frames().finishScopeClose(true);
  EXPECT_EQ(r.f.tabs, std::vector<Application*>{&r.a});
  EXPECT_EQ(r.f.active, &r.a);
}

TEST(TabClose, ABusyTabAsksToWait) {
  TabsRig r;
  r.b.setBusyRootsForSearch(r.pb, "");
  r.f.closeProject(r.b, nullptr);
  EXPECT_EQ(r.b.status(), "Wait for current file operations before closing this project.");
  EXPECT_EQ(r.f.tabs.size(), 3u);
  r.b.setBusyRootsForSearch("", "");
}

}  // namespace
}  // namespace pelko
