// The logical window's queue and jobs, with the test's thread as the UI thread and a recording
// window standing in for the framework's: its updates are run when the test drains them, as the
// main-thread queue would.
#include "workbench/app/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/file.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace pelko {
namespace {

// A window whose updates wait in a queue the test runs on its own (UI) thread.
class RecordingWindow : public PostWindow {
 public:
  void update(std::function<void()> fn) override {
    queued.queue()([this, fn = std::move(fn)] {
      fn();
      ++frames;
    });
  }
  void updateIf(std::function<bool()> fn) override {
    queued.queue()([this, fn = std::move(fn)] { ++(fn() ? frames : held); });
  }
  size_t pending() { return queued.pending(); }
  // The frames the updates asked for, and the updates that asked for none, as they ran.
  int frames = 0, held = 0;
  // Runs the queued updates on the calling (UI) thread.
  void run() { queued.runPosted(); }
  support::PostQueue queued;
};

TEST(Post, BeforeTheFirstWindowRunsAtOnceOnTheUIThread) {
  Application app;
  int ran = 0;
  app.post([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(Post, BeforeTheFirstWindowAnotherThreadQueuesInsteadOfRunningThere) {
  Application app;
  support::PostQueue main;
  app.setMainQueue(main.queue());
  std::thread::id ranOn;
  std::jthread other([&] { app.post([&] { ranOn = std::this_thread::get_id(); }); });
  other.join();
  EXPECT_EQ(ranOn, std::thread::id());  // not run on the other thread
  auto win = std::make_shared<RecordingWindow>();
  app.setPostWindow(win);
  EXPECT_EQ(win->pending(), 1u);  // placing the window asks for one drain
  win->run();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  main.runPosted();  // the wake-up finds the queue drained
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Post, BeforeTheFirstWindowAnotherThreadWakesTheUIThroughTheMainQueue) {
  Application app;
  support::PostQueue main;
  app.setMainQueue(main.queue());
  std::vector<std::thread::id> ranOn;
  std::jthread other([&] {
    app.post([&] { ranOn.push_back(std::this_thread::get_id()); });
    app.post([&] { ranOn.push_back(std::this_thread::get_id()); });
  });
  other.join();
  EXPECT_TRUE(ranOn.empty());
  ASSERT_EQ(main.pending(), 2u);  // one wake-up per post
  main.runPosted();
  EXPECT_EQ(ranOn, (std::vector{std::this_thread::get_id(), std::this_thread::get_id()}));
}

TEST(Post, AWakeUpQueuedForADestroyedWindowDoesNothing) {
  support::PostQueue main;
  bool ran = false;
  {
    Application app;
    app.setMainQueue(main.queue());
    std::jthread([&] { app.post([&] { ran = true; }); }).join();
  }
  ASSERT_EQ(main.pending(), 1u);
  main.runPosted();
  EXPECT_FALSE(ran);
}

TEST(Post, TwoPostsFromATaskRunInOrderInOneDrainEachAskingForAnUpdate) {
  Application app;
  auto win = std::make_shared<RecordingWindow>();
  app.setPostWindow(win);
  win->run();
  std::vector<int> order;
  std::jthread task([&] {
    app.post([&] { order.push_back(1); });
    app.post([&] { order.push_back(2); });
  });
  task.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(win->pending(), 2u);
  app.drainPosts();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  win->run();  // the updates find the queue empty
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Post, OnTheUIThreadOnceReadyItQueues) {
  Application app;
  auto win = std::make_shared<RecordingWindow>();
  app.setPostWindow(win);
  int ran = 0;
  app.post([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  app.drainPosts();
  EXPECT_EQ(ran, 1);
}

TEST(Post, APostedFunctionsPostRunsInTheSameDrain) {
  Application app;
  app.setPostWindow(std::make_shared<RecordingWindow>());
  std::vector<int> order;
  app.post([&] {
    order.push_back(1);
    app.post([&] { order.push_back(2); });
  });
  app.drainPosts();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Post, WithoutATargetWaitsForTheNextWindow) {
  Application app;
  auto first = std::make_shared<RecordingWindow>();
  app.setPostWindow(first);
  first->run();
  app.setPostWindow(nullptr);  // removed from its frame
  int ran = 0;
  app.post([&] { ++ran; });
  EXPECT_EQ(first->pending(), 0u);  // no window to wake
  EXPECT_EQ(ran, 0);
  auto second = std::make_shared<RecordingWindow>();
  app.setPostWindow(second);
  second->run();
  EXPECT_EQ(ran, 1);
}

// A job's work runs on another thread; its end comes back through the main-thread queue.
struct JobRig {
  support::PostQueue main;
  std::unique_ptr<Application> app = std::make_unique<Application>();
  std::shared_ptr<RecordingWindow> win = std::make_shared<RecordingWindow>();
  JobRig() {
    // The hold of a job's redraws outlasts every job here unless a test sets its own.
    app->setHeldRedraw(std::chrono::hours(1));
    app->setMainQueue(main.queue());
    app->setPostWindow(win);
    win->run();
    win->frames = 0;  // placing the window asked for one
  }
  // Starts a job that works until release opens.
  void gatedJob(support::Gate& release) {
    app->job("Working…", [&release](std::stop_token) -> base::Result<std::function<void()>> {
      release.wait();
      return std::function<void()>{};
    });
  }
  // Lets the gated job end, runs its end and what it asked of the window: the frames so far.
  int endGatedJob(support::Gate& release) {
    release.open();
    finish();
    win->run();
    return win->frames;
  }
  // Posts fn from another thread and runs what that asked of the window.
  void deliver(std::function<void()> fn) {
    std::jthread([&] { app->post(std::move(fn)); }).join();
    win->run();
  }
  // Waits for the job's end to be queued and runs it.
  void finish() {
    ASSERT_TRUE(support::WaitFor([&] { return main.pending() > 0; }));
    main.runPosted();
  }
};

TEST(Job, SuccessRunsTheResultOnTheUIThreadAndClearsBusy) {
  JobRig r;
  std::thread::id workOn, resultOn;
  r.app->job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    workOn = std::this_thread::get_id();
    return [&] { resultOn = std::this_thread::get_id(); };
  });
  EXPECT_TRUE(r.app->busy());
  EXPECT_EQ(r.app->status(), "Working…");
  r.finish();
  EXPECT_FALSE(r.app->busy());
  EXPECT_NE(workOn, std::this_thread::get_id());
  EXPECT_EQ(resultOn, std::this_thread::get_id());
  EXPECT_EQ(r.app->failures(), 0u);
}

TEST(Job, ErrorBecomesTheStatusCountsOneFailureAndSkipsTheResult) {
  JobRig r;
  bool resultRan = false;
  r.app->job("Working…",
             [&](std::stop_token) -> base::Result<std::function<void()>> { return base::Fail("disk full"); });
  r.finish();
  EXPECT_EQ(r.app->status(), "Error: disk full");
  EXPECT_EQ(r.app->failures(), 1u);
  EXPECT_FALSE(resultRan);
  EXPECT_FALSE(r.app->busy());
}

TEST(Job, WhileBusyASecondJobIsDroppedWithoutAMessage) {
  JobRig r;
  support::Gate release;
  r.app->job("First", [&](std::stop_token) -> base::Result<std::function<void()>> {
    release.wait();
    return std::function<void()>{};
  });
  bool secondRan = false;
  r.app->job("Second", [&](std::stop_token) -> base::Result<std::function<void()>> {
    secondRan = true;
    return std::function<void()>{};
  });
  EXPECT_EQ(r.app->status(), "First");
  release.open();
  r.finish();
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(r.app->failures(), 0u);
  // Idle again: the next job runs.
  bool third = false;
  r.app->job("Third",
             [&](std::stop_token) -> base::Result<std::function<void()>> { return [&] { third = true; }; });
  r.finish();
  EXPECT_TRUE(third);
}

// A window taken out of its frame while its job runs holds posts until it is placed again; the
// job's end must not wait for that, or the group would stay busy for good.
TEST(Job, EndsAndClearsBusyWhileTheWindowIsOutOfItsFrame) {
  JobRig r;
  support::Gate release;
  bool resultRan = false;
  r.app->job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    release.wait();
    return [&] { resultRan = true; };
  });
  r.app->setPostWindow(nullptr);
  release.open();
  r.finish();
  EXPECT_FALSE(r.app->busy());
  EXPECT_TRUE(resultRan);
  EXPECT_EQ(r.app->status(), "Working…");
  bool next = false;
  r.app->job("Next",
             [&](std::stop_token) -> base::Result<std::function<void()>> { return [&] { next = true; }; });
  EXPECT_TRUE(r.app->busy());
  r.finish();
  EXPECT_TRUE(next);
}

TEST(Job, EndAsksTheShownWindowForAFrame) {
  JobRig r;
  r.app->job("Working…",
             [](std::stop_token) -> base::Result<std::function<void()>> { return std::function<void()>{}; });
  r.finish();
  EXPECT_EQ(r.win->pending(), 1u);
}

// A post delivered while a young job runs is drained without a frame; the job's end asks for
// the one frame, and the next post after it redraws again.
TEST(Job, AYoungJobsPostsAreDrainedWithoutAFrameUntilItsEnd) {
  JobRig r;
  support::Gate release;
  r.gatedJob(release);
  int ran = 0;
  std::jthread([&] { r.app->post([&] { ++ran; }); }).join();
  r.win->run();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(r.win->held, 1);
  EXPECT_EQ(r.win->frames, 0);
  EXPECT_EQ(r.endGatedJob(release), 1);  // the end's frame
  std::jthread([&] { r.app->post([&] { ++ran; }); }).join();
  r.win->run();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(r.win->frames, 2);
  EXPECT_EQ(r.win->held, 1);
}

// A post that starts a job is held with it: the frame it would ask for would paint the busy look.
TEST(Job, APostThatStartsAJobAsksForNoFrame) {
  JobRig r;
  support::Gate release;
  std::jthread([&] { r.app->post([&] { r.gatedJob(release); }); }).join();
  r.win->run();
  EXPECT_TRUE(r.app->busy());
  EXPECT_EQ(r.win->held, 1);
  EXPECT_EQ(r.win->frames, 0);
  EXPECT_EQ(r.endGatedJob(release), 1);
}

// A job still running when its hold ends asks for the frame that shows it busy, and the posts
// after that redraw as usual.
TEST(Job, TheHoldsEndAsksForAFrameWhileTheJobRunsOn) {
  JobRig r;
  r.app->setHeldRedraw(std::chrono::milliseconds(1));
  support::Gate release;
  r.gatedJob(release);
  ASSERT_TRUE(support::WaitFor([&] { return r.win->pending() == 1; }));
  r.win->run();
  EXPECT_EQ(r.win->frames, 1);
  EXPECT_TRUE(r.app->busy());
  std::jthread([&] { r.app->post([] {}); }).join();
  r.win->run();
  EXPECT_EQ(r.win->frames, 2);
  EXPECT_EQ(r.win->held, 0);
  EXPECT_EQ(r.endGatedJob(release), 3);
}

// A first reading's hold: posts delivered while it lasts are drained without a frame, a job that
// ends meanwhile asks for none, and the post that releases it asks for the one frame.
TEST(ReadHold, PostsAndAJobsEndAskForNoFrameUntilThePostThatReleasesIt) {
  JobRig r;
  r.app->beginReadHold();
  EXPECT_TRUE(r.app->redrawHeld());
  int ran = 0;
  r.deliver([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(r.win->frames, 0);
  EXPECT_EQ(r.win->held, 1);
  r.app->job("Working…",
             [](std::stop_token) -> base::Result<std::function<void()>> { return std::function<void()>{}; });
  r.finish();
  r.win->run();
  EXPECT_FALSE(r.app->busy());
  EXPECT_EQ(r.win->frames, 0);
  EXPECT_EQ(r.win->held, 2);
  r.deliver([&] { r.app->endReadHold(); });
  EXPECT_FALSE(r.app->redrawHeld());
  EXPECT_EQ(r.win->frames, 1);
  EXPECT_EQ(r.win->held, 2);
}

// A reading still running when its hold ends asks for the frame that shows its loading look; a
// release after that changes nothing.
TEST(ReadHold, TheHoldsEndAsksForAFrameWhileTheReadingRunsOn) {
  JobRig r;
  r.app->setHeldRedraw(std::chrono::milliseconds(1));
  r.app->beginReadHold();
  ASSERT_TRUE(support::WaitFor([&] { return r.win->pending() == 1; }));
  EXPECT_FALSE(r.app->redrawHeld());
  r.win->run();
  EXPECT_EQ(r.win->frames, 1);
  r.app->endReadHold();
  EXPECT_EQ(r.win->pending(), 0u);
}

TEST(Job, EndQueuedForADestroyedWindowDoesNothing) {
  JobRig r;
  r.app->job("Working…",
             [](std::stop_token) -> base::Result<std::function<void()>> { return std::function<void()>{}; });
  r.app.reset();  // joins the job's thread, whose end is queued by then
  ASSERT_EQ(r.main.pending(), 1u);
  r.main.runPosted();
}

TEST(OpenProject, ScriptedDialogAnswers) {
  support::TempDir dir("open-project-*");
  std::string folder = support::RealPath(dir.Path());
  struct Case {
    const char* name;
    base::Result<std::vector<std::string>> answer;
    std::string status;
    uint64_t failures;
    std::string project;
  };
  const Case cases[] = {
      {"cancelled", std::vector<std::string>{}, "Ready", 0, ""},
      {"not supported", base::Fail("not supported on this platform"), "Error: not supported on this platform",
       1, ""},
      {"a folder", std::vector<std::string>{folder}, "Opened " + folder, 0, folder},
      {"a file", std::vector<std::string>{folder + "/f.txt"}, "Error: choose a folder", 1, ""},
  };
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/f.txt", "x"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRig r;
    navo::OpenDialogOptions asked;
    r.app->setOpenDialog([&](const navo::OpenDialogOptions& o) {
      asked = o;
      return c.answer;
    });
    r.app->openProject();
    EXPECT_EQ(r.app->status(), "Choose a folder…");
    r.finish();
    EXPECT_EQ(asked.Title, "Open folder");
    EXPECT_TRUE(asked.Directory);
    EXPECT_EQ(r.app->status(), c.status);
    EXPECT_EQ(r.app->failures(), c.failures);
    EXPECT_EQ(r.app->project(), c.project);
    EXPECT_FALSE(r.app->busy());
  }
}

TEST(ReportError, CountsAndSetsTheStatus) {
  Application app;
  EXPECT_EQ(app.status(), kStartupStatus);
  app.reportError("Settings: broken");
  app.reportError("Settings: broken");
  EXPECT_EQ(app.status(), "Settings: broken");
  EXPECT_EQ(app.failures(), 2u);
}

}  // namespace
}  // namespace pelko
