// The real program's self test when the window manager stops answering (SIGSTOP) as the chrome
// and caption checks begin: the checks' own time-outs still end the run with a failure report
// and the program after it, and a SIGTERM still ends the program. SDL waits for a window to be
// mapped with no bound of its own; these runs show that the wait no longer holds the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "selftest_run.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/wm_display.h"

namespace selftest_tests {

namespace {

// A self-test run in the background whose window manager is stopped once the run reaches the
// chrome and caption checks (the log names the stage as it starts; the first caption window
// comes after the first language's 100 ms settling, so the stop precedes its map request).
class StoppedManagerRun {
 public:
  StoppedManagerRun() : dir_("pelko-selftest-wm-*") {}
  ~StoppedManagerRun() {
    if (child_) {
      child_->Kill();
      if (ended_.valid()) ended_.wait();
    }
    if (stopped_) ::kill(d_.ManagerPid(), SIGCONT);
  }

  // Starts the run and stops the manager at the chrome stage; false (with a message) when the
  // run never got there.
  testing::AssertionResult StartAndStopManager() {
    if (!d_.Start()) return testing::AssertionFailure() << "no X server or window manager";
    if (!base::MakeDirAll(dir_.Join("out")).has_value())
      return testing::AssertionFailure() << "no out folder";
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", dir_.Join("state"), "-smoke-report", Report()};
    cmd.env = programEnv(d_, Home());
    base::StartOptions o;
    o.pipe_stdin = false;
    o.pipe_stdout = false;
    auto child = base::Start(cmd, o);
    if (!child) return testing::AssertionFailure() << child.error().Message();
    child_ = std::move(*child);
    base::Child* c = child_.get();
    ended_ = std::async(std::launch::async, [c] { return c->Wait(); });
    const std::string log = Report() + ".log";
    bool reached = support::WaitFor(
        [&] {
          return base::ReadFile(log).value_or("").find("smoke stage 50 ") != std::string::npos ||
                 ended_.wait_for(0s) == std::future_status::ready;
        },
        120s, 5ms);
    if (!reached || ended_.wait_for(0s) == std::future_status::ready)
      return testing::AssertionFailure()
             << "the run did not reach the chrome stage: " << base::ReadFile(log).value_or("(no log)");
    if (::kill(d_.ManagerPid(), SIGSTOP) != 0) return testing::AssertionFailure() << "cannot stop openbox";
    stopped_ = true;
    return testing::AssertionSuccess();
  }

  // The program's end, waited for at most `limit`; nullopt when it is still running then.
  std::optional<base::ProcessResult> WaitEnd(std::chrono::seconds limit) {
    if (ended_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    auto r = ended_.get();
    child_.reset();
    if (!r) return std::nullopt;
    return *r;
  }

  // Whether the server holds a window of this title (mapped or not), as xwininfo lists it.
  bool HasWindow(const std::string& title) const {
    base::Command q;
    q.argv = {"xwininfo", "-display", d_.Display(), "-root", "-tree"};
    q.timeout = 10s;
    auto r = base::Run(q);
    return r && r->Success() && r->out.find("\"" + title + "\"") != std::string::npos;
  }

  int Pid() const { return child_ ? child_->Pid() : -1; }
  std::string Report() const { return dir_.Join("out/r.json"); }
  std::string Home() const { return dir_.Join("home"); }

 private:
  support::WmDisplay d_;
  support::TempDir dir_;
  std::unique_ptr<base::Child> child_;
  std::future<base::Result<base::ProcessResult>> ended_;
  bool stopped_ = false;
};

}  // namespace

TEST(PelkoSelfTestStoppedManager, TheCaptionCheckTimesOutAndTheProgramEnds) {
  StoppedManagerRun run;
  ASSERT_TRUE(run.StartAndStopManager());
  // Well inside the 120 s deadline: the caption wait's 3 s after the bounded map waits.
  auto end = run.WaitEnd(60s);
  ASSERT_TRUE(end.has_value()) << "the program still runs with its window manager stopped";
  EXPECT_EQ(end->exit_code, 1);
  auto text = base::ReadFile(run.Report());
  ASSERT_TRUE(text.has_value()) << "no report";
  base::Json doc = base::ParseJson(*text).value();
  EXPECT_EQ(doc.value("passed", true), false) << *text;
  EXPECT_EQ(doc.value("stage", int64_t{-1}), 50) << *text;
  // The first language's caption check gave up: its window was never managed.
  const std::string error = doc.value("error", "");
  EXPECT_TRUE(error.starts_with("menu language en: native caption ")) << error;
  // The program ended within 10 s of its report.
  EXPECT_LT(age(run.Report()), 10s);
  EXPECT_TRUE(support::WaitFor([&] { return processesWithHome(run.Home()).empty(); }, 10s, 50ms))
      << testing::PrintToString(processesWithHome(run.Home()));
}

TEST(PelkoSelfTestStoppedManager, SigtermEndsTheProgram) {
  StoppedManagerRun run;
  ASSERT_TRUE(run.StartAndStopManager());
  // The signal comes once the caption window exists: the program is then waiting for the
  // stopped manager to map it.
  ASSERT_TRUE(support::WaitFor([&] { return run.HasWindow("PELKO isolated caption check"); }, 30s, 20ms));
  ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
  auto end = run.WaitEnd(30s);
  ASSERT_TRUE(end.has_value()) << "SIGTERM did not end the program with its window manager stopped";
  // Ended by its own quit, not by a crash, and without a passing verdict.
  EXPECT_EQ(end->exit_code, 1) << end->err;
  EXPECT_TRUE(support::WaitFor([&] { return processesWithHome(run.Home()).empty(); }, 10s, 50ms))
      << testing::PrintToString(processesWithHome(run.Home()));
}

}  // namespace selftest_tests
