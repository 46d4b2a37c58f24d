// Work of the window layer that must not block the UI thread, and the threads it leaves (fresh
// processes per scenario): the window-state capture waits on a timer of the UI thread's loop, URLs
// open on the UI thread after the call that asked, and background tasks (a program's document
// handler, clearing the recent list) run on threads the finish joins. Each scenario counts the
// process's threads, which the loop back end never adds to.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "navo/app.h"
#include "navo/internal/surface/conn.h"
#include "navo/queue.h"
#include "navo/recent.h"
#include "navo/window.h"
#include "navo/window/window_state.h"
#include "recording_shell.h"
#include "recording_window.h"
#include "scenario.h"
#include "support/threads.h"

namespace navo {
namespace {

using namespace std::chrono_literals;
using testing::InstallRecording;
using testing::LoopBackend;
using testing::RecordingShell;
using testing::Require;
using testing::RequireEq;
using testing::RunReady;
using Log = std::vector<std::string>;

LoopBackend* loopBackend() { return dynamic_cast<LoopBackend*>(&CurrentBackend()); }

// The x of key K in the state file, or -1 without one.
int storedX(const std::string& file) {
  auto text = base::ReadFile(file);
  if (!text) return -1;
  auto json = base::ParseJson(*text);
  if (!json || !json->contains("K")) return -1;
  return (*json)["K"]["x"].get<int>();
}

void closedDuringPendingStateWrite() {
  auto* made = InstallRecording();
  LoopBackend* b = loopBackend();
  std::string dir = testing::ScenarioHome() + "/state";
  std::string file = dir + "/window-state.json";
  Require(base::MakeDirAll(dir, 0755).has_value(), "no state folder");
  App.SetPath("userData", dir);
  RunReady([made, b, file] {
    const int threads = support::ThreadCount();
    Require(threads > 0, "no thread count");
    WindowOptions o;
    o.StateKey = "K";
    o.X = 10, o.Y = 20, o.Width = 300, o.Height = 200;
    auto w = NewWindow(o);
    auto& pw = *made->back();
    // A burst of moves: one capture pending on a timer, no thread.
    for (int i = 1; i <= 50; ++i) {
      pw.SetBounds({10 + i, 20, 300, 200});
      pw.handler->Moved();
    }
    Require(b->PendingTimers() == 1, fmt::format("{} captures pending", b->PendingTimers()));
    Require(support::ThreadCount() == threads, "moving the window started threads");
    // 300 ms after the last move the state is captured (the file is written at close or finish).
    b->AdvanceTimers(299ms);
    Require(b->PendingTimers() == 1, "captured before the delay");
    b->AdvanceTimers(1ms);
    Require(b->PendingTimers() == 0, "not captured after the delay");
    detail::saveWindowStates();
    Require(storedX(file) == 60, fmt::format("captured x {}", storedX(file)));
    // Moved again and closed before the delay: the close writes the last state and cancels the
    // pending capture.
    pw.SetBounds({70, 20, 300, 200});
    pw.handler->Moved();
    Require(b->PendingTimers() == 1, "the move after the capture is not pending");
    w->Destroy();
    Require(b->PendingTimers() == 0, "a closed window left its capture pending");
    Require(support::ThreadCount() == threads, "a closed window left a thread behind");
    Require(storedX(file) == 70, fmt::format("x at close {}", storedX(file)));
    b->AdvanceTimers(1s);
    Require(storedX(file) == 70, "a capture ran after the close");
  });
}

TEST(WindowThreads, WindowClosedDuringAPendingStateWriteLeavesNoThreadBehind) {
  NAVO_SCENARIO(closedDuringPendingStateWrite());
}

void urlsOpenOnTheMainThreadAfterTheCall() {
  auto* made = InstallRecording();
  LoopBackend* b = loopBackend();
  RecordingShell shell;
  b->shell = &shell;
  RunReady([&] {
    const int threads = support::ThreadCount();
    Require(threads > 0, "no thread count");
    surface::Conn* conn = nullptr;
    WindowOptions o;
    o.Content = [&](surface::Conn* c) { conn = c; };
    auto w = NewWindow(o);
    Log done;
    auto record = [&](base::Status s) {
      done.push_back(std::string(s ? "ok" : s.error().Message()) + (isMainThread() ? " main" : " other"));
    };
    surface::OpenURL(*conn, "https://example.com/a", record);
    surface::OpenURL(*conn, "mailto:team@example.com", record);
    Require(shell.calls.empty() && done.empty(), "opened inside the call");
    Require(support::ThreadCount() == threads, "opening a URL started a thread");
    bool turned = false;
    postMain([&] { turned = true; });
    while (!turned) stepMain();
    RequireEq(shell.calls, Log{"url https://example.com/a main", "url mailto:team@example.com main"},
              "opened");
    RequireEq(done, Log{"ok main", "navo: refused main"}, "outcomes");
    // A window that closes before the main thread gets to it: the URL opens, the outcome is dropped.
    shell.calls.clear();
    done.clear();
    surface::OpenURL(*conn, "https://example.com/b", record);
    w->Destroy();
    turned = false;
    postMain([&] { turned = true; });
    while (!turned) stepMain();
    RequireEq(shell.calls, Log{"url https://example.com/b main"}, "opened after the close");
    Require(done.empty(), "outcome given to a closed window");

    // A page asks for a new window without an open handler: a web link opens in the system's
    // browser once the platform's call has returned.
    auto page = NewWindow({});
    auto& pw = *made->back();
    shell.calls.clear();
    platform::NewWindowRequest r;
    r.URL = "https://example.org/";
    Require(pw.handler->NewWindow(r) == nullptr, "a window without a handler");
    r.URL = "javascript:alert(1)";
    Require(pw.handler->NewWindow(r) == nullptr, "a window for another scheme");
    Require(shell.calls.empty(), "opened inside the platform's call");
    turned = false;
    postMain([&] { turned = true; });
    while (!turned) stepMain();
    RequireEq(shell.calls, Log{"url https://example.org/ main"}, "web link of a page");
    Require(support::ThreadCount() == threads, "links started threads");
    page->Destroy();
  });
}

TEST(WindowThreads, URLsOpenOnTheMainThreadAfterTheCall) {
  NAVO_SCENARIO(urlsOpenOnTheMainThreadAfterTheCall());
}

void finishJoinsBackgroundTasks() {
  InstallRecording();
  App.SetName("TasksApp");
  std::string doc = testing::ScenarioHome() + "/a.txt";
  (void)base::WriteFile(doc, "a");
  RegisterDocumentKind({"Text", {"txt"}});
  // The document handler runs off the main thread and is still busy when the application quits.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false, opened = false, offMain = false;
  SetDocumentHandlers(nullptr, [&](const std::string& path) {
    std::unique_lock lock(mu);
    offMain = !isMainThread() && path == doc;
    cv.wait(lock, [&] { return released; });
    opened = true;
  });
  const int threads = support::ThreadCount();
  Require(threads > 0, "no thread count");
  int during = 0;
  App.OnQuit([&] {
    during = support::ThreadCount();
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  });
  RunReady([&] {
    Require(App.AddRecentDocument(doc).has_value(), "recent document not added");
    MenuItems items = recentMenuItems();
    Require(items.size() == 3, fmt::format("{} recent items", items.size()));
    items[0]->Click(*items[0], nullptr);  // the document
    items[2]->Click(*items[2], nullptr);  // "Clear Menu"
  });
  Require(during > threads, "no background task ran");
  Require(opened && offMain, "the document handler did not run off the main thread");
  // The tasks were joined: a joined thread can stay listed a moment on a busy machine.
  Require(support::SettledThreadCount(threads) == threads, "the finish left background tasks running");
  auto text = base::ReadFile(*recentFile());
  Require(text && *text == "[]", "Clear Menu did not clear the list");
}

TEST(WindowThreads, FinishJoinsBackgroundTasks) { NAVO_SCENARIO(finishJoinsBackgroundTasks()); }

}  // namespace
}  // namespace navo
