// The stall limit of network commands: a remote whose git peer stops answering (its upload-pack
// or receive-pack only swallows its input) ends fetch, pull and push once the injected clock
// passes the limit without progress, and not a moment before; a remote that answers is unaffected.
#include <future>

#include "base/file.h"
#include "base/path.h"
#include "helpers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::git {
namespace {
using testing::OpenOrFail;

struct StallingRemote {
  support::GitRepo git;
  std::string bare;

  StallingRemote() {
    git.Init().Write("a.txt", "a\n").CommitAll("first");
    bare = git.AddBareRemote("origin");
  }
  // The remote's git peer becomes a program that reads forever and never answers.
  void Stall() {
    std::string script = base::filepath::Join(git.Root(), "stall.sh");
    ASSERT_TRUE(base::WriteFile(script, "#!/bin/sh\nexec cat >/dev/null\n", 0755));
    git.Git("config", "remote.origin.uploadpack", script);
    git.Git("config", "remote.origin.receivepack", script);
  }
};

struct Action {
  const char* name;
  const char* command;  // the git command named in the error
  std::function<base::Status(const Repo&)> run;
};

const std::vector<Action>& actions() {
  static const std::vector<Action> all = {
      {"fetch", "fetch", [](const Repo& r) { return r.Fetch(); }},
      {"pull", "fetch", [](const Repo& r) { return r.Pull(); }},
      {"push", "push", [](const Repo& r) { return r.Push("main", true); }},
  };
  return all;
}

TEST(NetworkStall, ASilentRemoteIsEndedAfterTheLimitWithoutProgress) {
  for (const Action& a : actions()) {
    SCOPED_TRACE(a.name);
    StallingRemote f;
    if (std::string(a.name) == "push") f.git.Write("b.txt", "b\n").CommitAll("second");
    f.Stall();
    base::FakeClock clock;
    Repo repo = OpenOrFail(f.git.Dir()).WithStallLimit(std::chrono::seconds(60), &clock);
    auto done = std::async(std::launch::async, [&] { return a.run(repo); });
    // Leaving early (a failed ASSERT) would wait for good in the future's destructor, as the peer
    // never answers: the clock is moved past the limit until the run has ended (for a while).
    struct EndRun {
      base::FakeClock& clock;
      std::future<base::Status>& done;
      ~EndRun() {
        for (int i = 0; i < 600 && done.valid(); ++i) {
          if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return;
          clock.Advance(std::chrono::seconds(60));
        }
      }
    } end_run{clock, done};
    // The watchdog sleeps on the clock while git waits for the peer.
    ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
    clock.Advance(std::chrono::seconds(59));
    EXPECT_EQ(clock.Sleepers(), 1);  // the limit has not passed: still waiting
    clock.Advance(std::chrono::seconds(1));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    base::Status st = done.get();
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), kStalled)) << st.error().Message();
    EXPECT_EQ(st.error().Message(),
              std::string("no progress from the remote for 60 s; git ") + a.command + " ended");
  }
}

TEST(NetworkStall, AnAnsweringRemoteIsUnaffectedByAClockThatNeverMoves) {
  StallingRemote f;
  base::FakeClock clock;
  Repo repo = OpenOrFail(f.git.Dir()).WithStallLimit(std::chrono::seconds(60), &clock);
  f.git.Write("b.txt", "b\n").CommitAll("second");
  ASSERT_TRUE(repo.Push("main", true)) << "push";
  EXPECT_TRUE(repo.Fetch());
  EXPECT_TRUE(repo.Pull());
  EXPECT_EQ(f.git.Run({"rev-parse", "main"}, f.bare).out, f.git.Git("rev-parse", "HEAD"));
  EXPECT_EQ(clock.Sleepers(), 0);  // every watchdog ended with its command
}

TEST(NetworkStall, AFailureShowsGitsMessageWithoutTheProgressReport) {
  StallingRemote f;
  f.git.Git("remote", "set-url", "origin", f.git.Root() + "/missing.git");
  Repo repo = OpenOrFail(f.git.Dir());
  base::Status st = repo.Fetch();
  ASSERT_FALSE(st);
  EXPECT_FALSE(base::Is(st.error(), kStalled));
  EXPECT_NE(st.error().Message().find("missing.git"), std::string::npos) << st.error().Message();
  EXPECT_EQ(st.error().Message().find('\r'), std::string::npos);
}

}  // namespace
}  // namespace oskel::git
