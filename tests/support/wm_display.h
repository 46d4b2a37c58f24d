// A display of the test's own: an Xvfb server on a free display number, with the openbox window
// manager when asked, both ended when the fixture goes. For tests whose windows need a window
// manager (caption buttons, frames closed by the manager) apart from the shared display of the
// window tests, which has none. POSIX only; header only.
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/process.h"

namespace support {

class WmDisplay {
 public:
  WmDisplay() = default;
  WmDisplay(const WmDisplay&) = delete;
  WmDisplay& operator=(const WmDisplay&) = delete;
  ~WmDisplay() { Stop(); }

  // Starts the server (and the manager); ready once the server named its display and the manager
  // announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
  base::Status Start(bool withManager = true) {
    base::Command x;
    x.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"};
    base::StartOptions o;
    o.pipe_stdin = false;
    o.pipe_stderr = false;
    xvfb_ = TRY(base::Start(x, o));
    std::string number;
    while (number.find('\n') == std::string::npos) {
      std::string more = TRY(xvfb_->ReadOut(64));
      if (more.empty()) return base::Fail("Xvfb ended before it named its display");
      number += more;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    if (!withManager) return base::Ok();
    base::Command wm;
    wm.argv = {"openbox", "--sm-disable"};
    wm.env = Env();
    base::StartOptions quiet;
    quiet.pipe_stdin = false;
    quiet.pipe_stdout = false;
    quiet.pipe_stderr = false;
    wm_ = TRY(base::Start(wm, quiet));
    // The manager is ready once it has set its check window on the root.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      base::Command q;
      q.argv = {"xprop", "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"};
      q.timeout = std::chrono::seconds(10);
      auto r = base::Run(q);
      if (r && r->Success() && r->out.find("window id") != std::string::npos) return base::Ok();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return base::Fail("openbox did not announce itself");
  }

  // Ends the manager and the server now, as the fixture's end would: a test may take the display
  // away from under a program that is still connected to it.
  void Stop() {
    if (wm_) {
      wm_->Kill();
      (void)wm_->Wait();
      wm_.reset();
    }
    if (xvfb_) {
      // Asked to end, the server removes its socket under /tmp/.X11-unix, which a killed one
      // leaves behind; killed only if it has not ended after a few seconds.
      ::kill(xvfb_->Pid(), SIGTERM);
      {
        std::mutex mu;
        std::condition_variable_any ended;
        std::jthread fallback([&](std::stop_token stop) {
          std::unique_lock lock(mu);
          ended.wait_for(lock, stop, std::chrono::seconds(5), [] { return false; });
          if (!stop.stop_requested()) xvfb_->Kill();
        });
        (void)xvfb_->Wait();
      }  // the fallback is stopped and joined here
      xvfb_.reset();
    }
  }

  // ":N"
  const std::string& Display() const { return display_; }
  // The window manager's process id (-1 without one): a test may stop it (SIGSTOP) to see how a
  // program copes with a manager that no longer answers.
  int ManagerPid() const { return wm_ ? wm_->Pid() : -1; }
  // The process environment with DISPLAY naming this display.
  base::Env Env() const {
    base::Env env = base::Environ();
    base::EnvSet(env, "DISPLAY", display_);
    return env;
  }

 private:
  std::unique_ptr<base::Child> xvfb_, wm_;
  std::string display_;
};

}  // namespace support
