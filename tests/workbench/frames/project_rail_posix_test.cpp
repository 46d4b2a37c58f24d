// The project rail: initials and badges, the restore of the stored project order, moving project
// tabs within and between frames with the rollback of a failed write, dropped folders, and the
// projects' logos found on real folders.
#include "workbench/frames/project_rail.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "group_fixture.h"
#include "input/input_harness.h"
#include "support/workbench/window.h"
#include "navo/ui/paint/images.h"
#include "oskel/projectlogo/projectlogo.h"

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

// ---- logos ----

constexpr const char* kLogoSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#c33"/></svg>)";

// A window over real folders with logos on; the real finder, counted per folder; an injected clock.
struct LogoRig : FrameRig {
  base::FakeClock clock;
  std::mutex mu;
  std::map<std::string, int> scans;  // finder calls per folder
  Application& w = make();
  LogoRig() {
    settings().prefs().ProjectIcons = true;
    w.frames().setClock(clock);
    w.frames().setLogoFinder([this](const std::string& folder) {
      {
        std::lock_guard lock(mu);
        ++scans[folder];
      }
      return oskel::projectlogo::Load(folder);
    });
  }
  // A scan still running calls the finder, which counts into mu and scans: the windows, which
  // join their scans, go before these members do.
  ~LogoRig() { closeWindows(); }
  int scansOf(const std::string& folder) {
    std::lock_guard lock(mu);
    return scans[folder];
  }
  // Asks for the folder's logo as a build does until the window's scans have ended.
  const navo::ui::ImageSource* settle(const std::string& folder) {
    (void)w.frames().projectLogo(folder);  // starts the scan when one is due
    EXPECT_TRUE(queue.Until([&] { return w.frames().logoScans() == 0; }));
    return w.frames().projectLogo(folder);
  }
};

TEST(RailLogos, AFolderWithALogoShowsItAndOneWithoutIsLookedAtAgainAfterAMinute) {
  LogoRig r;
  std::string withLogo = r.folder("shop"), plain = r.folder("docs");
  ASSERT_TRUE(base::WriteFile(withLogo + "/logo.svg", kLogoSVG));
  r.w.addProject(withLogo);
  r.w.addProject(plain);
  r.w.frames().syncProjectLogos();

  // None until the scan reports; then the logo, found once.
  EXPECT_EQ(r.w.frames().projectLogo(withLogo), nullptr);
  const navo::ui::ImageSource* logo = r.settle(withLogo);
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(logo->svg || logo->bitmap);
  EXPECT_EQ(r.w.frames().projectLogo(withLogo), logo);
  EXPECT_EQ(r.scansOf(withLogo), 1);

  // A folder without a logo keeps its initials, and is not scanned again within the minute.
  EXPECT_EQ(r.settle(plain), nullptr);
  EXPECT_EQ(r.scansOf(plain), 1);
  r.clock.Advance(std::chrono::seconds(59));
  EXPECT_EQ(r.settle(plain), nullptr);
  EXPECT_EQ(r.scansOf(plain), 1);
  // A minute after its scan started it is looked at again, and a logo put there meanwhile shows.
  ASSERT_TRUE(base::WriteFile(plain + "/favicon.svg", kLogoSVG));
  r.clock.Advance(std::chrono::seconds(1));
  EXPECT_NE(r.settle(plain), nullptr);
  EXPECT_EQ(r.scansOf(plain), 2);
  // A logo once found is kept: no more scans.
  r.clock.Advance(std::chrono::minutes(5));
  EXPECT_NE(r.settle(withLogo), nullptr);
  EXPECT_NE(r.settle(plain), nullptr);
  EXPECT_EQ(r.scansOf(withLogo), 1);
  EXPECT_EQ(r.scansOf(plain), 2);
}

// A finder that holds every scan until released, counting the scans under way at once.
struct HeldFinder {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int running = 0, most = 0, calls = 0, returned = 0;
  Frames::LogoFinder finder() {
    return [this](const std::string& folder) -> std::optional<navo::ui::ImageSource> {
      std::unique_lock lock(mu);
      ++calls;
      most = std::max(most, ++running);
      cv.wait(lock, [&] { return released; });
      --running;
      lock.unlock();
      std::optional<navo::ui::ImageSource> logo = oskel::projectlogo::Load(folder);
      lock.lock();
      ++returned;
      return logo;
    };
  }
  int runningNow() {
    std::lock_guard lock(mu);
    return running;
  }
  int returnedNow() {
    std::lock_guard lock(mu);
    return returned;
  }
  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
};

// A project folder with a logo in the rig's window, its scan started and held in held.
std::string startHeldScan(LogoRig& r, HeldFinder& held, const std::string& name) {
  r.w.frames().setLogoFinder(held.finder());
  std::string folder = r.folder(name);
  EXPECT_TRUE(base::WriteFile(folder + "/logo.svg", kLogoSVG));
  r.w.addProject(folder);
  r.w.frames().syncProjectLogos();
  EXPECT_EQ(r.w.frames().projectLogo(folder), nullptr);
  return folder;
}

TEST(RailLogos, AtMostTwoScansOfAWindowRunAtOnce) {
  HeldFinder held;  // before the rig: the window's scans run in it until the window goes
  LogoRig r;
  r.w.frames().setLogoFinder(held.finder());
  std::vector<std::string> folders;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    folders.push_back(r.folder(name));
    ASSERT_TRUE(base::WriteFile(folders.back() + "/logo.svg", kLogoSVG));
    r.w.addProject(folders.back());
  }
  r.w.frames().syncProjectLogos();
  for (int round = 0; round < 3; ++round)
    for (const std::string& f : folders) EXPECT_EQ(r.w.frames().projectLogo(f), nullptr);
  EXPECT_EQ(r.w.frames().logoScans(), 2);
  // Both scans reach the finder, and no third one starts while they are held.
  EXPECT_TRUE(support::WaitFor([&] { return held.runningNow() == 2; }));
  for (const std::string& f : folders) EXPECT_EQ(r.w.frames().projectLogo(f), nullptr);
  EXPECT_EQ(held.runningNow(), 2);
  held.release();
  // Each build starts what the limit allows, until every folder has its logo.
  EXPECT_TRUE(r.queue.Until([&] {
    size_t shown = 0;
    for (const std::string& f : folders) shown += r.w.frames().projectLogo(f) != nullptr;
    return shown == folders.size();
  }));
  EXPECT_EQ(held.calls, 5);
  EXPECT_EQ(held.most, 2);
}

TEST(RailLogos, LogosTurnedOffAreDroppedAndALateAnswerIsIgnored) {
  HeldFinder held;  // before the rig: the window's scans run in it until the window goes
  LogoRig r;
  std::string shop = startHeldScan(r, held, "shop");
  ASSERT_EQ(r.w.frames().logoScans(), 1);

  // Turned off while the scan runs: no logo, and the late answer only lowers the count.
  r.settings().prefs().ProjectIcons = false;
  r.w.frames().syncProjectLogos();
  EXPECT_EQ(r.w.frames().projectLogo(shop), nullptr);
  held.release();
  EXPECT_TRUE(r.queue.Until([&] { return r.w.frames().logoScans() == 0; }));
  EXPECT_EQ(r.w.frames().projectLogo(shop), nullptr);

  // On again: a new state, scanned anew.
  r.settings().prefs().ProjectIcons = true;
  r.w.frames().syncProjectLogos();
  EXPECT_NE(r.settle(shop), nullptr);
  EXPECT_EQ(held.calls, 2);

  // A folder that leaves the projects loses its state; one that comes back is scanned again.
  std::string other = r.folder("other");
  r.w.setProjects({other}, other);
  r.w.frames().syncProjectLogos();
  EXPECT_EQ(r.w.frames().projectLogo(shop), nullptr);
  r.w.setProjects({other, shop}, other);
  r.w.frames().syncProjectLogos();
  EXPECT_NE(r.settle(shop), nullptr);
  EXPECT_EQ(held.calls, 3);  // other is never asked for, so never scanned
}

// A window that goes while a scan runs waits for the scan: the finder returns before the window's
// destruction does, so nothing the finder uses may go before the window.
TEST(RailLogos, AWindowThatGoesWaitsForTheScanStillRunning) {
  HeldFinder held;
  LogoRig r;
  std::string shop = startHeldScan(r, held, "shop");
  ASSERT_TRUE(support::WaitFor([&] { return held.runningNow() == 1; }));
  held.release();
  r.closeWindows();
  EXPECT_EQ(held.calls, 1);
  EXPECT_EQ(held.returnedNow(), 1);
}

// The frame rail's buttons: the logo in place of the initials once found, labelled "Project
// icon " and the tooltip; the initials for a folder without one.
TEST(RailLogos, TheFrameRailShowsTheLogoInPlaceOfTheInitials) {
  LogoRig r;
  std::string shop = r.folder("web-shop"), docs = r.folder("docs");
  ASSERT_TRUE(base::WriteFile(shop + "/logo.svg", kLogoSVG));
  r.w.addProject(shop);
  r.w.addProject(docs);
  r.group->createNativeWindow(r.w);
  NativeFrame* f = r.w.frames().nativeFrame();
  ASSERT_NE(f, nullptr);
  navo::ui::testing::InputHarness h([&](navo::ui::Context& c) { f->projectRailView(c); });
  h.host.sz = {48, 600, 1};
  auto texts = [&] {
    std::vector<std::string> out;
    support::workbench::collectTexts(h.e.build.root, out);
    return out;
  };
  auto has = [](const std::vector<std::string>& all, const std::string& t) {
    return std::find(all.begin(), all.end(), t) != all.end();
  };
  h.frame();
  EXPECT_TRUE(has(texts(), "WS"));
  // Each build asks for the logos; the scans' answers arrive through the window's post queue,
  // which the frame's window would drain.
  EXPECT_TRUE(support::WaitFor([&] {
    r.w.drainPosts();
    h.frame();
    return has(texts(), "Project icon " + r.w.frames().projectRailTip(shop));
  }));
  std::vector<std::string> shown = texts();
  EXPECT_FALSE(has(shown, "WS"));
  EXPECT_TRUE(has(shown, "D"));
  EXPECT_FALSE(has(shown, "Project icon " + r.w.frames().projectRailTip(docs)));

  // Logos off: the initials are back.
  r.settings().prefs().ProjectIcons = false;
  h.frame();
  EXPECT_TRUE(has(texts(), "WS"));
}

}  // namespace
}  // namespace pelko
