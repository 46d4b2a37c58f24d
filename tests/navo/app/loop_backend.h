// An in-process back end for the framework's tests: a real event loop on the calling thread with
// the Signal, Wake, Step and Quit contract of a desktop back end, and a way for tests to inject
// platform events from any thread. Services without a platform behind them come from the
// framework's unsupported back end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "navo/backend.h"

namespace navo::testing {

// The system's language and region settings as a test sets them.
class TestAppController final : public platform::AppController {
 public:
  std::vector<std::string> preferred = {"en-US"};
  platform::Region region{"en_US", -1, 0};
  std::vector<std::vector<std::string>> languagesSet;
  std::vector<std::string> PreferredLanguages() override { return preferred; }
  platform::Region Region() override { return region; }
  void SetLanguages(const std::vector<std::string>& tags, bool) override { languagesSet.push_back(tags); }
};

class LoopBackend final : public platform::Backend {
 public:
  LoopBackend();

  // Runs fn on the loop's thread as a platform event (any thread).
  void Inject(std::function<void()> fn);
  // The application handler given to Init.
  platform::AppHandler* Handler() const { return handler_; }
  int Dispatches() const { return dispatches_.load(); }
  int Steps() const { return steps_.load(); }
  // Makes the next Signal fail to queue its dispatch (a full platform queue).
  void FailNextSignal() { failNextSignal_ = true; }
  // Records the menus handed over.
  std::shared_ptr<platform::Menu> ApplicationMenu() const { return appMenu_; }
  std::vector<int> UpdatedItems() const { return updated_; }
  std::vector<std::shared_ptr<platform::Menu>> Popups() const { return popups_; }
  // The platform windows the popups were shown for (null: none), in order.
  std::vector<platform::Window*> PopupWindows() const { return popupWindows_; }
  // The arguments of every relaunch asked for.
  std::vector<std::vector<std::string>> Relaunches() const { return relaunches_; }

  // Timers run on a clock of their own that only the test moves (AdvanceTimers).
  uint64_t AddTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void CancelTimer(uint64_t id) override;
  // Moves the timers' clock on, running every timer that falls due, in due order, on the calling
  // thread (the main thread).
  void AdvanceTimers(std::chrono::milliseconds by);
  size_t PendingTimers() const { return timers_.size(); }

  platform::AppController& App() override { return app_; }
  TestAppController& Controller() { return app_; }
  platform::Clipboard& Clipboard() override { return clipboard ? *clipboard : other_->Clipboard(); }
  platform::Dialogs& Dialogs() override { return dialogs ? *dialogs : other_->Dialogs(); }
  base::Status Init(platform::AppHandler* handler, const platform::AppOptions& options) override;
  bool IsMainThread() override { return std::this_thread::get_id() == main_; }
  std::string Name() override { return "loop"; }
  platform::Network& Network() override { return other_->Network(); }
  base::Result<std::shared_ptr<platform::Window>> NewWindow(const platform::WindowOptions& o,
                                                            platform::WindowHandler* h) override {
    if (windowFactory) return windowFactory(o, h);
    return base::Fail(base::kNotSupported);
  }
  // Makes the platform windows when set (tests set it before they make windows).
  std::function<base::Result<std::shared_ptr<platform::Window>>(const platform::WindowOptions&,
                                                               platform::WindowHandler*)>
      windowFactory;
  void PopupMenu(const std::shared_ptr<platform::Menu>& menu, platform::Window* window,
                 std::optional<platform::Point>) override {
    popups_.push_back(menu);
    popupWindows_.push_back(window);
  }
  platform::Power& Power() override { return power ? *power : other_->Power(); }
  void Quit() override;
  base::Status Relaunch(const std::vector<std::string>& args) override {
    relaunches_.push_back(args);
    return {};
  }
  base::Status Run() override;
  platform::Screen& Screen() override { return other_->Screen(); }
  platform::Secrets& Secrets() override { return other_->Secrets(); }
  void SetApplicationMenu(const std::shared_ptr<platform::Menu>& menu) override { appMenu_ = menu; }
  platform::Shell& Shell() override { return shell ? *shell : other_->Shell(); }
  void Signal() override;
  void Step() override;
  platform::Theme& Theme() override { return theme ? *theme : other_->Theme(); }
  void UpdateMenuItem(const platform::MenuItem& item) override { updated_.push_back(item.ID); }
  void Wake() override;

  platform::AppOptions Options() const { return options_; }

  // Services a test provides in place of the unsupported ones (not owned; set before Run).
  platform::Clipboard* clipboard = nullptr;
  platform::Dialogs* dialogs = nullptr;
  platform::Power* power = nullptr;
  platform::Shell* shell = nullptr;
  platform::Theme* theme = nullptr;

 private:
  // Handles every waiting event; waits up to `wait` for the first one.
  void turn(std::chrono::milliseconds wait);

  std::thread::id main_;
  std::unique_ptr<platform::Backend> other_;
  TestAppController app_;
  platform::AppHandler* handler_ = nullptr;
  platform::AppOptions options_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> pending_{false};
  std::atomic<bool> failNextSignal_{false};
  std::atomic<int> dispatches_{0};
  std::atomic<int> steps_{0};
  std::mutex mu_;  // guards events_, woken_, quit_
  std::condition_variable cv_;
  std::deque<std::function<void()>> events_;
  bool woken_ = false;
  bool quit_ = false;
  std::shared_ptr<platform::Menu> appMenu_;
  std::vector<int> updated_;
  std::vector<std::shared_ptr<platform::Menu>> popups_;
  std::vector<platform::Window*> popupWindows_;
  std::vector<std::vector<std::string>> relaunches_;
  // Timers (main thread): id → due time on the timers' clock and the function.
  std::chrono::milliseconds timerClock_{0};
  uint64_t nextTimer_ = 1;
  std::map<uint64_t, std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
};

}  // namespace navo::testing
