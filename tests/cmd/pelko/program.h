// The real program under the test display, for the whole-program tests: started on a state
// folder with its probe file, read back through that probe, its windows found with xdotool and
// its controls clicked and typed into. Every wait polls the probe or the display with a limit.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "support/wait.h"
#include "xdo.h"

namespace pelko::testing {

// How long a step waits for the program by default.
inline constexpr std::chrono::milliseconds kProgramLimit = std::chrono::seconds(20);

// The probe document at path, or null while there is none or it does not parse (the program
// replaces it whole, but a reader may still meet a file being made).
inline base::Json ReadProbe(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return nullptr;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  return doc.is_discarded() ? base::Json(nullptr) : doc;
}

// The centre of a box in window pixels, given as [x, y, w, h] or as {"x", "y", "w", "h"}.
inline std::pair<int, int> Centre(const base::Json& box) {
  double x, y, w, h;
  if (box.is_array()) {
    x = box[0].get<double>(), y = box[1].get<double>(), w = box[2].get<double>(), h = box[3].get<double>();
  } else {
    x = box["x"].get<double>(), y = box["y"].get<double>(), w = box["w"].get<double>(),
    h = box["h"].get<double>();
  }
  return {static_cast<int>(std::lround(x + w / 2)), static_cast<int>(std::lround(y + h / 2))};
}

// What the program is started with.
struct ProgramOptions {
  std::string probe;              // PELKO_TEST_PROBE; removed before the start
  std::vector<std::string> args;  // after the executable, e.g. {"-state", dir, "-repo", repo}
  std::vector<std::pair<std::string, std::string>> env;  // set over the test's own environment
};

// git's author and committer for the commits the program makes.
inline std::vector<std::pair<std::string, std::string>> GitIdentity(const std::string& name,
                                                                    const std::string& email) {
  return {{"GIT_AUTHOR_NAME", name},
          {"GIT_AUTHOR_EMAIL", email},
          {"GIT_COMMITTER_NAME", name},
          {"GIT_COMMITTER_EMAIL", email}};
}

// The program (PELKO_EXE), running until stop() or the end of the object.
class Program {
 public:
  explicit Program(ProgramOptions options) : probe_(std::move(options.probe)) {
    (void)base::Remove(probe_);
    base::Command cmd;
    cmd.argv = {PELKO_EXE};
    cmd.argv.insert(cmd.argv.end(), options.args.begin(), options.args.end());
    // The user's environment (the desktop's fonts and settings), at scale 1 so that probe boxes
    // are display pixels.
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe_);
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    for (const auto& [key, value] : options.env) base::EnvSet(*cmd.env, key, value);
    // The program's output goes where the test's goes: a pipe nobody reads could fill and stop it.
    base::StartOptions quiet;
    quiet.pipe_stdin = false;
    quiet.pipe_stdout = false;
    quiet.pipe_stderr = false;
    auto child = base::Start(cmd, quiet);
    if (child) {
      child_ = std::move(*child);
      pid_ = std::to_string(child_->Pid());
    } else {
      error_ = child.error().Message();
    }
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return child_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& pid() const { return pid_; }
  const std::string& probePath() const { return probe_; }

  // Ends the program as a session manager would (SIGTERM) and waits for it; its exit status, -1
  // when it was not running or could not be waited for. The program may refuse the request (a
  // program still running in one of its terminals asks first): one that has not ended within the
  // limit is killed, and the stop answers -1, so that a test fails instead of waiting forever.
  int stop() {
    if (!child_) return -1;
    const pid_t pid = child_->Pid();
    ::kill(pid, SIGTERM);
    // Looked at without being reaped (WNOWAIT): Wait below collects the status.
    const bool ended = support::WaitFor(
        [&] {
          siginfo_t info{};
          return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid;
        },
        kProgramLimit);
    if (!ended) child_->Kill();
    auto done = child_->Wait();
    child_.reset();
    if (!ended) return -1;
    return done ? done->exit_code : -1;
  }

  // The probe's document, or null.
  base::Json doc() const { return ReadProbe(probe_); }
  // The window's status line text from the probe ("" without one).
  std::string status() const {
    base::Json d = doc();
    return d.is_null() ? "" : d.value("windowStatus", "");
  }

  // Waits until pred holds.
  template <class F>
  bool until(F pred, std::chrono::milliseconds limit = kProgramLimit) {
    return support::WaitFor([&] { return pred(); }, limit);
  }
  // Waits until the probe satisfies pred; the last document read (null when none was).
  base::Json probeUntil(const std::function<bool(const base::Json&)>& pred,
                        std::chrono::milliseconds limit = kProgramLimit) {
    base::Json last;
    support::WaitFor(
        [&] {
          base::Json d = doc();
          if (d.is_null()) return false;
          last = d;
          return pred(d);
        },
        limit);
    return last;
  }

  // The program's main window as the display has it now ("" when none shows within the limit).
  // The back end may replace the X window it made first while it sets up its renderer, so it is
  // looked up each time.
  std::string window(std::chrono::milliseconds limit = kProgramLimit) {
    std::string ids;
    if (!child_) return "";
    support::WaitFor(
        [&] {
          return Xdo({"search", "--all", "--onlyvisible", "--pid", pid_, "--name", "^Pelko Code$"}, &ids) &&
                 !ids.empty();
        },
        limit, std::chrono::milliseconds(20));
    return ids.substr(0, ids.find('\n'));
  }
  // Every visible window of the program (the main one and its popups).
  std::vector<std::string> windows() {
    std::string ids;
    Xdo({"search", "--all", "--onlyvisible", "--pid", pid_}, &ids);
    std::vector<std::string> out;
    std::istringstream in(ids);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }

  // Raises the main window and gives it the keyboard.
  void focus() {
    std::string w = window();
    Xdo({"windowactivate", "--sync", w});
    Xdo({"windowfocus", "--sync", w});
  }
  // Gives the main window the keyboard and types the keys into it.
  bool keys(const std::vector<std::string>& keys) {
    std::string w = window();
    if (w.empty()) return false;
    Xdo({"windowfocus", "--sync", w});
    std::vector<std::string> args = {"key", "--window", w, "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdo(args);
  }
  // Moves the pointer to the centre of a box of the main window.
  bool moveTo(const base::Json& box) {
    std::string w = window();
    if (w.empty()) return false;
    auto [x, y] = Centre(box);
    return Xdo({"mousemove", "--window", w, std::to_string(x), std::to_string(y)});
  }
  // Clicks the centre of a box of the main window, raised first (activate) or only given the
  // keyboard.
  bool clickBox(const base::Json& box, bool activate = true) {
    std::string w = window();
    if (w.empty()) return false;
    Xdo({activate ? "windowactivate" : "windowfocus", "--sync", w});
    return moveTo(box) && Xdo({"click", "1"});
  }

  // Runs a command from the palette (typed after Ctrl+Shift+P, Escape first when escape) until
  // pred holds; a few tries, as the first keys may reach the window before it has the focus.
  template <class F>
  bool palette(const std::string& command, F pred, bool escape = true) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::string w = window();
      if (w.empty()) return false;
      Xdo({"windowactivate", "--sync", w});
      Xdo({"windowfocus", "--sync", w});
      if (escape) Xdo({"key", "--window", w, "Escape"});
      Xdo({"key", "--window", w, "ctrl+shift+p"});
      Xdo({"type", "--delay", "30", command});
      Xdo({"key", "--window", w, "Return"});
      if (until(pred, std::chrono::seconds(5))) return true;
    }
    return false;
  }

 private:
  std::string probe_;
  std::unique_ptr<base::Child> child_;
  std::string pid_;
  std::string error_;
};

}  // namespace pelko::testing
