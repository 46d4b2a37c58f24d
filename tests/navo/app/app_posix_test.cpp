// The application's life cycle and the main-thread queue on the in-process loop back end.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/filewatch.h"
#include "base/file.h"
#include "navo/launch.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::InstallLoopBackend;
using testing::LoopBackend;
using testing::Require;
using testing::RequireEq;

using Log = std::vector<std::string>;

// The worker is joined before Run, so its three posts are queued while no loop runs yet. The
// expected log has them drained first, then the OnReady and WhenReady callbacks.
void preRunPostsRunBeforeReady() {
  InstallLoopBackend();
  Log log;
  std::thread t([&] {
    // i is copied because the function runs long after the loop variable is gone; log can be a
    // reference because it outlives Run.
    for (int i = 1; i <= 3; ++i) postMain([&log, i] { log.push_back(fmt::format("post{}", i)); });
  });
  t.join();
  App.OnReady([&] { log.push_back("ready"); });
  App.WhenReady([&] {
    log.push_back("whenReady");
    // A WhenReady made once the application is ready is deferred, not called in place, which is
    // why "later" comes after "afterWhenReady". It also holds the quit, so the loop cannot end
    // before it is logged.
    App.WhenReady([&] {
      log.push_back("later");
      App.Quit();
    });
    log.push_back("afterWhenReady");
  });
  auto st = App.Run();
  Require(st.has_value(), "Run failed");
  RequireEq(log, Log{"post1", "post2", "post3", "ready", "whenReady", "afterWhenReady", "later"}, "order");
}

TEST(AppLifeCycle, PostsBeforeRunRunInOrderBeforeReady) { NAVO_SCENARIO(preRunPostsRunBeforeReady()); }

// Compares the back end's dispatch count before a burst of 1000 posts with the count seen by a
// function queued behind them. A difference of 1 means the whole burst and the check itself shared
// one wake of the loop.
void burstCostsOneDispatch() {
  LoopBackend* b = InstallLoopBackend();
  std::atomic<int> ran{0};
  App.WhenReady([&] {
    int before = b->Dispatches();
    // The burst is posted from another thread while the main thread is busy, so nothing drains
    // in between.
    std::thread t([&] {
      for (int i = 0; i < 1000; ++i) postMain([&] { ++ran; });
    });
    // The join keeps the main thread inside this callback until the burst is queued, so the check
    // posted next lies behind it in the queue.
    t.join();
    // before is copied since it is a local of the callback, which has returned when this runs; ran
    // and b belong to the enclosing function and may be references.
    postMain([&, before] {
      Require(ran.load() == 1000, "burst not run");
      Require(b->Dispatches() - before == 1, fmt::format("dispatches: {}", b->Dispatches() - before));
      App.Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(AppLifeCycle, BurstOfPostsCostsOneDispatch) { NAVO_SCENARIO(burstCostsOneDispatch()); }

// Once Run has returned, work sent to the main thread from elsewhere is dropped: onMain returns
// without calling its function, onMainValue gives a value-initialised result and postMain returns
// false.
void onMainAfterShutdownNeverRuns() {
  InstallLoopBackend();
  bool mainRan = false;
  onMain([&] { mainRan = true; });  // on the main thread before Run: at once
  Require(mainRan, "onMain on the main thread did not run synchronously");
  App.WhenReady([] { App.Quit(); });
  Require(App.Run().has_value(), "Run failed");
  std::atomic<bool> ran{false};
  // Starts at -1, and text at "x", so neither the expected result nor the functions' own 7 and "y"
  // can be mistaken for a variable that was never assigned.
  int zero = -1;
  std::string text = "x";
  std::thread t([&] {
    onMain([&] { ran = true; });
    zero = onMainValue<int>([] { return 7; });
    text = onMainValue<std::string>([] { return std::string("y"); });
  });
  // A call that waited for the ended loop would hang here, so the join also checks that the three
  // calls return.
  t.join();
  Require(!ran.load(), "onMain ran after shutdown");
  Require(zero == 0, "onMainValue did not return the zero value");
  Require(text.empty(), "onMainValue did not return an empty text");
  Require(!postMain([] {}), "post after shutdown accepted");
}

TEST(AppLifeCycle, OnMainAfterShutdownNeverRuns) { NAVO_SCENARIO(onMainAfterShutdownNeverRuns()); }

// The ready callback must not join the worker: onMainValue needs the main thread to run its
// function, and a main thread blocked in a join would deadlock with it. Hence the jthread outside
// the callback, joined when this function ends.
void onMainFromThreadWaits() {
  InstallLoopBackend();
  // Joined once the application has quit (the thread's last act is the quit).
  std::jthread worker;
  App.WhenReady([&] {
    worker = std::jthread([] {
      int v = onMainValue<int>([] {
        Require(isMainThread(), "not on the main thread");
        return 42;
      });
      Require(v == 42, "value lost");
      // The quit comes from the worker, so this also covers App.Quit called off the main thread.
      App.Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(AppLifeCycle, OnMainValueFromThreadRunsOnMain) { NAVO_SCENARIO(onMainFromThreadWaits()); }

// The main thread waits in await while another thread delivers. The go flag holds the deliverer
// back until an injected event sets it, and the step counter shows how soon the wait ended.
void awaitReturnsWithinOneStep() {
  LoopBackend* b = InstallLoopBackend();
  App.WhenReady([b] {
    ResultQueue<std::string> q;
    std::atomic<bool> go{false};
    std::thread t([&] {
      while (!go.load()) std::this_thread::yield();
      deliver(q, std::string("done"));
    });
    int before = b->Steps();
    // The deliverer starts only once the main thread waits, so the value arrives during a Step.
    b->Inject([&] { go = true; });
    std::string got = await(q);
    // Read straight after await, so that the count covers the wait alone.
    int steps = b->Steps() - before;
    // The thread uses q and go by reference, so it must end before this callback returns and
    // destroys them.
    t.join();
    Require(got == "done", "wrong value");
    // The first Step runs the injected event; the delivery's Wake ends the next one at the latest.
    Require(steps <= 2, fmt::format("await took {} steps", steps));
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(AppLifeCycle, AwaitOnMainReturnsWithinOneStepOfDeliver) { NAVO_SCENARIO(awaitReturnsWithinOneStep()); }

// "b" is already queued when "a" runs and posts "c", so first-in, first-out order gives a, b, c.
// The quit sits in the last function, so reaching it needs the drain to pick up late entries.
void drainRunsFunctionsPostedDuringIt() {
  InstallLoopBackend();
  Log log;
  App.WhenReady([&] {
    postMain([&] {
      log.push_back("a");
      postMain([&] {
        log.push_back("c");
        App.Quit();
      });
    });
    postMain([&] { log.push_back("b"); });
  });
  Require(App.Run().has_value(), "Run failed");
  RequireEq(log, Log{"a", "b", "c"}, "order");
}

TEST(AppLifeCycle, FunctionPostedDuringDrainRunsAfterEarlierOnes) {
  NAVO_SCENARIO(drainRunsFunctionsPostedDuringIt());
}

// The queue starts as modal, "queued", quit; the modal function then adds "inner" at the end and
// waits. Its await has to run the other three, so App.Quit is called before "inner" and must not
// drop it, or the wait would never get its value.
void nestedLoopKeepsDraining() {
  LoopBackend* b = InstallLoopBackend();
  Log log;
  App.WhenReady([&] {
    postMain([&] {
      // A modal wait: later entries still run while it waits.
      ResultQueue<int> q;
      postMain([&] {
        log.push_back("inner");
        deliver(q, 1);
      });
      await(q);
      log.push_back("modal done");
    });
    postMain([&] { log.push_back("queued"); });
    postMain([&] { App.Quit(); });
  });
  Require(App.Run().has_value(), "Run failed");
  (void)b;
  RequireEq(log, Log{"queued", "inner", "modal done"}, "order");
}

TEST(AppLifeCycle, QueuedEntriesRunWhileAModalWaitIsOpen) { NAVO_SCENARIO(nestedLoopKeepsDraining()); }

// ---- quitting ----

// Windows for the quit table: framework windows on recording platform windows, each closing
// through its preventable close; the one named `refuse` prevents it.
struct QuitWindows {
  // Compared at each close through this, so a scenario can clear it between two quit attempts.
  std::string refuse;
  // Not owned; the scenario's log must live until the last window has closed.
  Log* log;
  // Opens the windows (once the application is ready).
  void open(std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
      WindowOptions o;
      o.Title = name;
      // Captures this, so the QuitWindows object must outlive its windows. The name is copied
      // because the initializer list is gone by the time a close happens.
      NewWindow(o)->OnClose([this, name](CloseEvent& e) {
        // Logged before the decision, so a refused close shows in the sequence too.
        log->push_back("close " + name);
        if (name == refuse) e.PreventDefault();
      });
    }
  }
  // The titles of the open windows.
  static std::vector<std::string> titles() {
    std::vector<std::string> out;
    // Asks the application's list, so a window that has closed drops out and one opened elsewhere
    // would count.
    for (const auto& w : Windows()) out.push_back(w->Title());
    return out;
  }
};

// The first quit is vetoed and must leave both windows open; the second runs the whole sequence:
// before-quit, closing the windows in the order they were opened, will-quit, quit.
void beforeQuitVeto() {
  testing::InstallRecording();
  Log log;
  QuitWindows wins{"", &log};
  int vetoes = 1;
  App.OnBeforeQuit([&](QuitEvent& e) {
    log.push_back("before");
    // The first call sees 1 and prevents, the second sees 0 and lets the quit through.
    if (vetoes-- > 0) e.PreventDefault();
  });
  // A veto does not stop the round: the second listener is still called and can read the first
  // one's decision from the event.
  App.OnBeforeQuit(
      [&](QuitEvent& e) { log.push_back(e.DefaultPrevented() ? "second sees prevented" : "second"); });
  App.OnWillQuit([&](QuitEvent&) { log.push_back("will"); });
  App.OnQuit([&] { log.push_back("quit"); });
  App.WhenReady([&] {
    wins.open({"w1", "w2"});
    App.Quit();
    postMain([&] {
      Require(QuitWindows::titles().size() == 2, "a vetoed quit closed windows");
      log.push_back("still running");
      App.Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
  RequireEq(log,
            Log{"before", "second sees prevented", "still running", "before", "second", "close w1",
                "close w2", "will", "quit"},
            "sequence");
}

TEST(AppQuit, BeforeQuitVetoLeavesEverythingAndALaterQuitStartsAgain) { NAVO_SCENARIO(beforeQuitVeto()); }

// Calls prepareQuit and finish directly to see their answers. The first attempt closes w1 and
// fails at w2, the second closes w2 and reaches will-quit, and a third is refused because one is
// already accepted.
void refusingWindow() {
  testing::InstallRecording();
  Log log;
  QuitWindows wins{"w2", &log};
  App.OnWillQuit([&](QuitEvent&) { log.push_back("will"); });
  App.WhenReady([&] {
    wins.open({"w1", "w2"});
    Require(!App.prepareQuit(), "quit accepted despite a refusing window");
    // An abandoned quit does not bring back windows that closed before the refusal, so w1 stays
    // gone.
    Require(QuitWindows::titles() == std::vector<std::string>{"w2"}, "first window not closed");
    wins.refuse.clear();
    Require(App.prepareQuit(), "quit refused after the window agreed");
    // The refusal comes without another round of events: the log below holds a single "will".
    Require(!App.prepareQuit(), "a second quit during the first was accepted");
    App.finish();
    // Called twice on purpose; the quit listener must still fire once, also after Run has ended.
    App.finish();
  });
  int quits = 0;
  App.OnQuit([&] { ++quits; });
  // finish closes the queue; the loop still needs its Quit.
  App.WhenReady([] { CurrentBackend().Quit(); });
  Require(App.Run().has_value(), "Run failed");
  Require(quits == 1, fmt::format("onQuit fired {} times", quits));
  RequireEq(log, Log{"close w1", "close w2", "close w2", "will"}, "sequence");
}

TEST(AppQuit, RefusingWindowAbandonsQuitAndFinishRunsOnce) { NAVO_SCENARIO(refusingWindow()); }

// The veto has to drop the restart request together with the quit. Otherwise the plain quit that
// follows would go through and still relaunch.
void willQuitVetoAndRefusedRelaunch() {
  LoopBackend* b = InstallLoopBackend();
  Log log;
  bool vetoWill = true;
  App.OnWillQuit([&](QuitEvent& e) {
    log.push_back("will");
    if (vetoWill) e.PreventDefault();
  });
  App.WhenReady([&] {
    App.Relaunch();  // refused by will-quit
    postMain([&] {
      // The listener reads the flag at the time of the event, so clearing it here lets the second
      // quit pass.
      vetoWill = false;
      App.Quit();  // a plain quit afterwards must not relaunch
    });
  });
  Require(App.Run().has_value(), "Run failed");
  Require(b->Relaunches().empty(), "a refused relaunch restarted the program");
  RequireEq(log, Log{"will", "will"}, "sequence");
}

TEST(AppQuit, RefusedRelaunchDoesNotRelaunchOnALaterQuit) { NAVO_SCENARIO(willQuitVetoAndRefusedRelaunch()); }

void relaunchAccepted() {
  LoopBackend* b = InstallLoopBackend();
  App.WhenReady([] { App.Relaunch(); });
  Require(App.Run().has_value(), "Run failed");
  Require(b->Relaunches().size() == 1, "accepted relaunch did not restart");
  // Relaunch was given no arguments, so the request carries those this program was started with.
  Require(b->Relaunches()[0] == Args(), "relaunched with other arguments");
}

TEST(AppQuit, AcceptedRelaunchRestartsOnce) { NAVO_SCENARIO(relaunchAccepted()); }

void platformQuitRequest() {
  LoopBackend* b = InstallLoopBackend();
  Log log;
  int vetoes = 1;
  App.OnBeforeQuit([&](QuitEvent& e) {
    log.push_back("before");
    if (vetoes-- > 0) e.PreventDefault();
  });
  App.OnQuit([&] { log.push_back("quit"); });
  App.WhenReady([&, b] {
    // The platform's quit request (a close of the session's last window, SIGINT, SIGTERM) asks
    // the guarded sequence; a veto keeps the program running.
    b->Inject([&, b] {
      Require(!b->Handler()->QuitRequested(), "vetoed request accepted");
      Require(b->Handler()->QuitRequested(), "second request refused");
      // The test plays the platform's part and ends the loop itself once the request is accepted.
      b->Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
  RequireEq(log, Log{"before", "before", "quit"}, "sequence");
}

TEST(AppQuit, PlatformQuitRequestGoesThroughBeforeQuit) { NAVO_SCENARIO(platformQuitRequest()); }

// Terminating skips the before-quit question, so that listener must leave no trace in the log. The
// quit listener fires once although both Terminating and the end of the loop follow each other.
void terminatingFinishesOnce() {
  LoopBackend* b = InstallLoopBackend();
  Log log;
  App.OnBeforeQuit([&](QuitEvent&) { log.push_back("before"); });
  App.OnQuit([&] { log.push_back("quit"); });
  App.WhenReady([&, b] {
    b->Handler()->Terminating();
    b->Quit();
  });
  Require(App.Run().has_value(), "Run failed");
  RequireEq(log, Log{"quit"}, "sequence");
}

TEST(AppQuit, TerminatingFinishesOnceWithoutTheGuard) { NAVO_SCENARIO(terminatingFinishesOnce()); }

// Calls lastWindowClosed directly, without opening a window. With a listener the decision is left
// to it; after its removal the same call quits the application.
void lastWindowRule() {
  InstallLoopBackend();
  Log log;
  App.OnQuit([&] { log.push_back("quit"); });
  App.WhenReady([&] {
    // The returned function takes the listener off again.
    auto remove = App.OnWindowAllClosed([&] { log.push_back("all closed"); });
    App.lastWindowClosed();  // a listener: keep running
    remove();
    App.lastWindowClosed();  // none: quit
  });
  Require(App.Run().has_value(), "Run failed");
  RequireEq(log, Log{"all closed", "quit"}, "sequence");
}

TEST(AppQuit, LastWindowQuitsUnlessAllClosedHasListeners) { NAVO_SCENARIO(lastWindowRule()); }

// ---- Run's refusals and misuse ----

void runTwiceAndOffMain() {
  InstallLoopBackend();
  std::string offMain;
  // This refused call comes before the real one and must not count as the first, or the Run on the
  // main thread below would fail as a second call.
  std::thread([&] {
    auto st = App.Run();
    offMain = st ? "" : st.error().Message();
  }).join();
  Require(offMain.starts_with("navo: App.Run"), "off-main Run: " + offMain);
  std::string twice;
  App.WhenReady([&] {
    // Called from inside the running loop: it must return an error at once and leave the outer Run
    // working.
    auto st = App.Run();
    twice = st ? "" : st.error().Message();
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
  Require(twice == "navo: App.Run called twice", "second Run: " + twice);
  // The refusal outlasts the loop; an application that has finished cannot be run again.
  auto again = App.Run();
  Require(!again && again.error().Message() == "navo: App.Run called twice", "Run after finish");
}

TEST(AppLifeCycle, RunRefusesSecondCallAndOtherThreads) { NAVO_SCENARIO(runTwiceAndOffMain()); }

void unsupportedBackendInit() {
  // Installed before anything uses a back end, since a later change stops the program. The failure
  // then reaches the caller as Run's error.
  UseBackend(NewUnsupportedBackend());
  auto st = App.Run();
  Require(!st && base::Is(st.error(), base::kNotSupported), "Init did not report unsupported");
}

TEST(AppLifeCycle, BackendWithoutPlatformReportsNotSupported) { NAVO_SCENARIO(unsupportedBackendInit()); }

TEST(AppMisuse, GuardedOperationBeforeRunStops) {
  // In this style the child runs the test binary anew, so it is not a fork of a process that may
  // have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallLoopBackend();
        needsApp("Dialog.Open");
      },
      "^navo: Dialog\\.Open called before App\\.Run; call it once the application is ready "
      "\\(App\\.WhenReady\\)\n");
}

// Installing a back end does not yet make it; isMainThread is the first use that does, so the
// second install comes too late and ends the process.
TEST(AppMisuse, UseBackendAfterFirstUseStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallLoopBackend();
        (void)isMainThread();
        InstallLoopBackend();
      },
      "navo: UseBackend called after the back end was made");
}

// Run has not been called, the state in which the same guard stops the main thread. Another thread
// passes it and reaches the line that sets the flag.
void guardOffMainWaits() {
  InstallLoopBackend();
  std::atomic<bool> passed{false};
  std::thread t([&] {
    needsApp("Dialog.Open");  // other threads are not stopped
    passed = true;
  });
  t.join();
  Require(passed.load(), "guard stopped another thread");
}

TEST(AppMisuse, GuardLetsOtherThreadsThrough) { NAVO_SCENARIO(guardOffMainWaits()); }

}  // namespace
}  // namespace navo

namespace navo {
namespace {

// The watcher is held in a pointer outside the callback, so that it can still be asked after Run
// whether the finish stopped it.
void finishStopsFileWatchers() {
  testing::InstallLoopBackend();
  std::shared_ptr<FileWatcher> w;
  App.WhenReady([&] {
    auto made = FileWatcher::New(testing::ScenarioHome(), [](platform::FileWatchNotice) {});
    testing::Require(made.has_value(), "watcher not made");
    w = *made;
    App.Quit();
  });
  testing::Require(App.Run().has_value(), "Run failed");
  testing::Require(w && w->Done(), "finish left the watcher running");
  // After the loop has ended, New reports an error instead of making a watcher.
  auto late = FileWatcher::New(testing::ScenarioHome(), [](platform::FileWatchNotice) {});
  testing::Require(!late && late.error().Message() == "navo: the event loop has stopped",
                   "watcher after finish");
}

TEST(AppLifeCycle, FinishStopsFileWatchersAndRefusesNewOnes) { NAVO_SCENARIO(finishStopsFileWatchers()); }

}  // namespace
}  // namespace navo

namespace navo {
namespace {

TEST(AppStart, DevMarkerIsReadAndRemoved) {
  // Removed at start whatever its value, so child processes never inherit it.
  EXPECT_FALSE(base::GetEnv("NAVO_DEV").has_value());
  // The threadsafe style starts the binary again for the child, so its start-up code reads
  // NAVO_DEV=1. A plain fork would inherit the marker this process had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("NAVO_DEV", "1", 1);
  // The child process starts with NAVO_DEV=1: the marker is set at its start.
  EXPECT_EXIT(std::_Exit(detail::devMarker() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  ::unsetenv("NAVO_DEV");
  // The marker was read when this process started, so setting the variable for the child has not
  // changed it here.
  EXPECT_FALSE(detail::devMarker());
  ::setenv("NAVO_ENV", "production", 1);
  // NAVO_ENV is looked at on each call: "production" turns IsDev off, and with the variable gone
  // it is on again even without the marker.
  EXPECT_FALSE(IsDev());
  ::unsetenv("NAVO_ENV");
  EXPECT_TRUE(IsDev());
}

}  // namespace
}  // namespace navo
