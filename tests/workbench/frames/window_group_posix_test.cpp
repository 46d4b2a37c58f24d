// The window group on real files: joining with its four errors, frames and ids, closing one of two
// windows and the last one, the quit guard with jobs and unsaved documents, and the retirement of
// a window whose detach waited for a running operation or a running shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../remote/remote_fixture.h"
#include "group_fixture.h"
#include "navo/plugins/terminal/terminal.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/saved_frames.h"

namespace pelko {
namespace {

using testing::FrameRig;

TEST(GroupAttach, TheFourErrorsLeaveTheGroupUnchanged) {
  FrameRig r;
  Application& first = r.make();
  struct Case {
    const char* name;
    std::function<void(Application&)> prepare;
    std::string error;
  };
  FrameRig other;
  auto otherStore = other.store;
  std::vector<Case> cases = {
      {"no store", [](Application&) {}, "window needs the shared state owner"},
      {"other group",
       [&](Application& w) {
         w.sessions().setStore(r.store);
         w.setGroup(std::make_shared<WindowGroup>());
       },
       "window already belongs to another state owner"},
      {"other store", [&](Application& w) { w.sessions().setStore(otherStore); },
       "windows must share one Store instance"},
      {"other manager",
       [&](Application& w) {
         w.prefs().setStoreRoot(r.state);
         w.sessions().setStore(r.store);
         ASSERT_NE(w.scm().sourceIndexManager(), nullptr);  // its own, made outside a group
       },
       "windows must share one recovery manager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application w;
    c.prepare(w);
    auto st = r.group->attach(w);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), c.error);
    EXPECT_EQ(r.group->windows, std::vector<Application*>{&first});
    w.setGroup(nullptr);
  }
  // The first window is the seed; attaching twice lists a window once; the service is shared.
  EXPECT_EQ(r.group->seed, &first);
  ASSERT_TRUE(r.group->attach(first).has_value());
  EXPECT_EQ(r.group->windows.size(), 1u);
  ASSERT_NE(r.group->sourceIndex, nullptr);
  EXPECT_EQ(r.group->sourceIndex->Dir, r.store->Root());
  EXPECT_EQ(first.scm().sourceIndexManager(), r.group->sourceIndex);
}

TEST(GroupFrames, ATakenFrameIdGivesTheSmallestFreeOne) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  ASSERT_NE(a.frames().nativeFrame(), nullptr);
  EXPECT_EQ(a.frames().nativeFrame()->id, 1);
  EXPECT_EQ(a.frames().nativeHostID(), 1);
  // A window whose own id is already a frame's: the frame takes the smallest id in use by no frame
  // and no window, and the host id follows it.
  Application& b = r.make();
  b.frames().setNativeFrameID(1);
  NativeFrame& f = r.group->newPhysicalFrame(b);
  EXPECT_EQ(f.id, 2);
  EXPECT_EQ(b.frames().nativeHostID(), 2);
  EXPECT_EQ(b.frames().nativeFrame(), &f);
  EXPECT_EQ(r.group->frames.size(), 2u);
}

TEST(GroupFrames, TheStateKeyDependsOnlyOnTheStoreRootAndTheId) {
  EXPECT_EQ(frameStateKey("/s", 3), frameStateKey("/s", 3));
  EXPECT_NE(frameStateKey("/s", 3), frameStateKey("/s", 4));
  EXPECT_NE(frameStateKey("/s", 3), frameStateKey("/t", 3));
  EXPECT_TRUE(frameStateKey("/s", 3).starts_with("pelko:"));
  EXPECT_TRUE(frameStateKey("/s", 3).ends_with(":3"));
  EXPECT_EQ(kFrameWidth, 1280);
  EXPECT_EQ(kFrameHeight, 820);
  EXPECT_EQ(kFrameMinWidth, 640);
  EXPECT_EQ(kFrameMinHeight, 420);
}

TEST(GroupClose, ClosingOneOfTwoWindowsClosesItsUnshownProjects) {
  FrameRig r;
  std::string a = r.folder("a"), b = r.folder("b"), shared = r.folder("shared");
  Application& one = r.hosted({a});
  Application& two = r.hosted({shared, b});
  one.addProject(shared);
  r.group->keepNativeFrames();
  ASSERT_EQ(r.disk().NativeFrames.size(), 2u);
  std::string loose = two.files().looseID();
  r.st().Sessions[loose];  // the window's loose-files layout
  ASSERT_TRUE(r.settings().PersistState());

  FrameRig::rec(two).close();
  EXPECT_TRUE(two.nativeClosed());
  EXPECT_TRUE(two.windowUnavailable());
  // b is shown by no other window: closed; shared is still shown by the first window.
  EXPECT_EQ(r.st().ClosedProjects, std::vector<std::string>{b});
  EXPECT_FALSE(r.st().Sessions.contains(loose));
  oskel::settings::State d = r.disk();
  EXPECT_EQ(d.ClosedProjects, std::vector<std::string>{b});
  ASSERT_EQ(d.NativeFrames.size(), 1u);
  EXPECT_EQ(d.NativeFrames[0].Id, one.frames().nativeFrameID());
  // The window retired: it left the group, which did not ask to quit.
  EXPECT_EQ(r.group->windows, std::vector<Application*>{&one});
  EXPECT_EQ(r.quits, 0);
  EXPECT_EQ(r.group->frames.size(), 1u);

  // Closing the last window keeps its projects open and asks to quit.
  FrameRig::rec(one).close();
  EXPECT_EQ(r.st().ClosedProjects, std::vector<std::string>{b});
  EXPECT_TRUE(r.group->windows.empty());
  EXPECT_TRUE(r.group->emptyQuit);
  EXPECT_EQ(r.quits, 1);
  EXPECT_TRUE(r.group->beforeQuit());
  EXPECT_TRUE(r.group->willQuit());
}

TEST(GroupQuit, ARunningJobRefusesTheQuitAndClosesNothing) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  Application& b = r.hosted({r.folder("b")});
  std::atomic<bool> release{false};
  b.job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    while (!release) std::this_thread::yield();
    return std::function<void()>();
  });
  ASSERT_TRUE(b.busy());
  ASSERT_TRUE(a.busy());  // busy is group-wide
  EXPECT_FALSE(r.group->beforeQuit());
  EXPECT_EQ(a.status(), "Wait for file operations before quitting.");
  EXPECT_FALSE(r.group->quitting);
  EXPECT_EQ(FrameRig::rec(a).closes + FrameRig::rec(b).closes, 0);
  EXPECT_GE(FrameRig::rec(a).shows, 1);
  release = true;
  ASSERT_TRUE(r.queue.Until([&] { return !a.busy(); }));
  EXPECT_TRUE(r.group->beforeQuit());
  EXPECT_TRUE(r.group->quitting);
}

TEST(GroupQuit, UnsavedDocumentsPromptInTheMostRecentlyFocusedWindowFirst) {
  FrameRig r;
  std::string pa = r.folder("a"), pb = r.folder("b");
  Application& a = r.hosted({pa});
  Application& b = r.hosted({pb});
  r.openFile(a, pa, "x.txt", true);
  r.openFile(b, pb, "y.txt", true);
  r.group->focus(&b);
  ASSERT_EQ(r.group->windows.front(), &b);

  EXPECT_FALSE(r.group->beforeQuit());
  EXPECT_TRUE(r.group->quitting);
  EXPECT_TRUE(b.quitPrompt());
  EXPECT_FALSE(a.quitPrompt());
  EXPECT_EQ(b.quitPromptConfirm(), "Discard and quit");

  // "Discard and quit" repeats the quit, which then prompts in the other window.
  ASSERT_TRUE(b.confirmNativeClose());
  EXPECT_EQ(r.quits, 0);
  r.queue.Drain();
  EXPECT_EQ(r.quits, 1);
  EXPECT_FALSE(r.group->beforeQuit());
  EXPECT_TRUE(a.quitPrompt());
  EXPECT_FALSE(b.quitPrompt());

  // "Cancel close" ends the quit and clears every window's choice.
  ASSERT_TRUE(a.cancelNativeClose());
  EXPECT_FALSE(r.group->quitting);
  EXPECT_FALSE(a.quitPrompt());
  EXPECT_FALSE(b.frames().allowQuit());
  // Asked again, the quit prompts in the window now in front (a came forward with its prompt).
  EXPECT_FALSE(r.group->beforeQuit());
  EXPECT_EQ(r.group->windows.front(), &a);
  EXPECT_TRUE(a.quitPrompt());
  EXPECT_FALSE(b.quitPrompt());
}

TEST(GroupRetire, AWindowClosedDuringAnOperationRetiresWhenTheOperationEnds) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  std::atomic<bool> release{false};
  a.job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    while (!release) std::this_thread::yield();
    return std::function<void()>();
  });
  // The framework closes the window anyway (its guard is not asked, as on a forced close).
  a.frames().nativeFrame()->closed();
  EXPECT_TRUE(a.nativeClosed());
  EXPECT_EQ(r.group->windows, std::vector<Application*>{&a});  // still attached
  EXPECT_TRUE(a.frames().retirePending());
  EXPECT_FALSE(r.group->willQuit());  // the will-quit veto holds while it is attached
  EXPECT_EQ(r.quits, 0);
  release = true;
  ASSERT_TRUE(r.queue.Until([&] { return r.group->windows.empty(); }));
  EXPECT_TRUE(r.group->emptyQuit);
  EXPECT_EQ(r.quits, 1);
  EXPECT_TRUE(r.group->willQuit());
}

// A shell that outlives its window's close (it ignores the hang-up) keeps the window attached, and
// so the process and its state lock, until it ends; then the window retires and the group quits.
TEST(GroupRetire, AWindowClosedWithARunningShellRetiresWhenTheShellEnds) {
  FrameRig r;
  support::TempDir home{"group-shell-home-*"};
  testing::ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  testing::ScopedEnv homeEnv{"HOME", home.Path()};
  // The shell marks a file once its trap is set, then waits for a line on a pipe.
  const std::string trapped = home.Join("trapped"), go = home.Join("go");
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  std::string script = home.Write(
      "stubborn.sh", "#!/bin/sh\ntrap '' HUP TERM\n: > \"$HOME/trapped\"\nread x < \"$HOME/go\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  testing::ScopedEnv shell{"SHELL", script};
  std::string folder = r.folder("a");
  Application& a = r.hosted({folder});
  a.columns().openFolder(folder);
  auto settle = [&](auto pred) {
    return support::WaitFor([&] {
      r.queue.Drain();
      a.drainPosts();
      return pred();
    });
  };
  SessionViewPtr s = a.remote().createShell();
  ASSERT_TRUE(s);
  ASSERT_TRUE(settle([&] { return s->term != nullptr || !s->running; }));
  ASSERT_TRUE(s->term);
  s->term->ResizeGrid(100, 30, 8, 16);  // starts the process, as the view's first layout does
  ASSERT_TRUE(settle([&] { return base::Exists(trapped); })) << "the shell never set its trap";
  auto t = s->term;

  a.frames().nativeFrame()->closed();
  EXPECT_TRUE(a.nativeClosed());
  EXPECT_FALSE(t->Done());
  EXPECT_EQ(r.group->windows, std::vector<Application*>{&a});  // still attached: the shell runs
  EXPECT_FALSE(r.group->willQuit());
  EXPECT_EQ(r.quits, 0);

  // The shell ends: the window retires and the group asks to quit. (Without a reader the pipe
  // refuses the writer: the close's grace period has ended the shell already.)
  if (int fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }
  ASSERT_TRUE(settle([&] { return r.group->windows.empty(); }));
  EXPECT_TRUE(t->Done());
  EXPECT_EQ(r.quits, 1);
  EXPECT_TRUE(r.group->willQuit());
}

TEST(GroupOpen, ChoosingAFolderWindowWithoutADialogIsNotSupported) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  a.setOpenDialog(nullptr);
  ASSERT_TRUE(a.chooseFolderWindow());
  ASSERT_TRUE(r.queue.Until([&] { return !a.busy(); }));
  EXPECT_EQ(a.status(), "Error: not supported on this platform");
}

}  // namespace
}  // namespace pelko
