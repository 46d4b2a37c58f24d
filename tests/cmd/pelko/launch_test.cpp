// The real program's start-up: a second start hands its launch to the running one, which opens
// the paths in order; the repository flag, the session store and the preference files, each on
// a real state folder, as the program's probe file reports them.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "run_pelko.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace launch_tests {

std::optional<base::Json> Probe(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// A running program on a state folder, with its probe file.
struct Running {
  std::string probe;
  std::unique_ptr<base::Child> child;

  Running(const std::string& state, const std::string& probePath, std::vector<std::string> extra = {},
          const std::string& cwd = "")
      : probe(probePath) {
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state};
    cmd.argv.insert(cmd.argv.end(), extra.begin(), extra.end());
    cmd.dir = cwd;
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
    auto c = base::Start(cmd);
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    if (c) child = std::move(*c);
  }
  ~Running() {
    if (!child) return;
    ::kill(child->Pid(), SIGTERM);
    auto done = child->Wait();
    EXPECT_TRUE(done.has_value());
    if (done) {
      EXPECT_EQ(done->exit_code, 0);
    }
  }
  // Waits until the probe answers pred; the last probe read.
  base::Json until(const std::function<bool(const base::Json&)>& pred) {
    base::Json last;
    support::WaitFor(
        [&] {
          auto p = Probe(probe);
          if (p) last = *p;
          return p && pred(*p);
        },
        std::chrono::seconds(20));
    return last;
  }
};

using pelko::testing::RunPelko;

base::Json Doc(const std::string& root, const std::string& path, int line, int column) {
  return {{"root", root}, {"path", path}, {"line", line}, {"column", column}};
}

TEST(PelkoLaunch, ASecondStartHandsItsPathsAndPositionToTheRunningProgram) {
  support::TempDir dir("launch-*");
  std::string root = support::RealPath(dir.Path());
  ASSERT_TRUE(base::WriteFileAtomic(root + "/a.txt", "a\n"));
  ASSERT_TRUE(base::WriteFileAtomic(root + "/b.txt", "b\n"));
  ASSERT_TRUE(base::MakeDirAll(root + "/sub", 0700));
  Running first(root + "/state", root + "/probe.json");
  base::Json p = first.until([](const base::Json& j) { return j.contains("launchReceived"); });
  ASSERT_EQ(p["launchReceived"], 0);
  EXPECT_EQ(p["mainArea"], "welcome");

  // Relative paths, read against the second start's own working folder.
  auto r = RunPelko({"-state", root + "/state", "-goto", "b.txt:7:3", "a.txt", "sub", "-x"}, root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The files open as loose files of the first window; the folder, opened while that window
  // already shows loose files, gets a new logical window: a project tab of the same frame.
  auto tabs = [](const base::Json& j) {
    base::Json all = base::Json::array();
    if (!j.is_object() || !j.contains("frames")) return all;
    for (const base::Json& f : j["frames"]) all.push_back(f["tabs"]);
    return all;
  };
  auto received = [&](const base::Json& j) {
    int n = 0;
    if (!j.is_object() || !j.contains("frames")) return n;
    for (const base::Json& f : j["frames"]) {
      for (const base::Json& t : f["tabs"]) n += t["launchReceived"].get<int>();
    }
    return n;
  };
  auto settled = [&](const base::Json& j) {
    base::Json t = tabs(j);
    return t.size() == 1 && t[0].size() == 2 && t[0][0]["documents"].size() == 2 && !j["busy"].get<bool>();
  };
  p = first.until(settled);
  ASSERT_TRUE(settled(p)) << p.dump();
  EXPECT_EQ(received(p), 1);
  EXPECT_EQ(p["failures"], 0) << p["windowStatus"];
  const base::Json loose = tabs(p)[0][0];
  EXPECT_EQ(loose["documents"],
            base::Json::array({Doc("", root + "/a.txt", 0, 0), Doc("", root + "/b.txt", 7, 3)}));
  EXPECT_EQ(loose["projects"], base::Json::array());
  EXPECT_EQ(tabs(p)[0][1]["projects"], base::Json::array({root + "/sub"}));
  EXPECT_EQ(p["mainArea"], "files");

  // No paths: the front window is raised and counts the request.
  r = RunPelko({"-state", root + "/state"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  p = first.until([&](const base::Json& j) { return received(j) == 2; });
  EXPECT_EQ(received(p), 2);

  // A path that is gone fails in the running program, which reports it.
  r = RunPelko({"-state", root + "/state", root + "/gone.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  p = first.until([](const base::Json& j) { return j["failures"] == 1; });
  EXPECT_EQ(p["windowStatus"], "Error: file or folder is unavailable: " + root + "/gone.txt");
}

TEST(PelkoLaunch, TheRepositoryFlagOpensTheProjectWithoutQueueing) {
  support::GitRepo repo;
  repo.Init().Write("main.go", "package main\n").CommitAll("first");
  std::string root = support::RealPath(repo.Dir());
  support::TempDir dir("repo-*");
  Running first(dir.Join("state"), dir.Join("probe.json"), {"-repo", root});
  base::Json p = first.until([](const base::Json& j) { return j.contains("project"); });
  EXPECT_EQ(p["project"], root);
  EXPECT_EQ(p["projects"], base::Json::array({root}));
  EXPECT_EQ(p["documents"], base::Json::array());
  EXPECT_EQ(p["failures"], 0);
}

TEST(PelkoLaunch, FatalStartUpFailures) {
  support::GitRepo repo;
  repo.Init().Write("main.go", "package main\n").CommitAll("first");
  support::TempDir dir("fatal-*");
  // A sessions.json that cannot be read: a folder in its place.
  ASSERT_TRUE(base::MakeDirAll(dir.Join("broken-store/sessions.json"), 0700));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-state", dir.Join("s1"), "-repo", repo.Join("main.go")}, "choose a folder"},
      {{"-state", dir.Join("s2"), "-repo", repo.Join(".git")}, "Git metadata is protected"},
      {{"-state", dir.Join("s3"), "-goto", "f:0"}, "--goto requires file:line[:column]"},
      {{"-state", dir.Join("broken-store")}, "sessions.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = RunPelko(c.args);
    EXPECT_EQ(r.exit_code, 1);
    // One dated log line: "YYYY/MM/DD HH:MM:SS " and the message.
    ASSERT_GE(r.err.size(), 20u) << r.err;
    for (size_t i : {4u, 7u}) EXPECT_EQ(r.err[i], '/') << r.err;
    EXPECT_EQ(r.err[10], ' ') << r.err;
    EXPECT_EQ(r.err[19], ' ') << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(PelkoLaunch, UnreadablePreferenceFilesLeaveAStatusAndOneFailure) {
  struct Case {
    std::string file;
    std::string statusPrefix;
  };
  const Case cases[] = {{"agents.json", ""}, {"editor.json", "Editor settings: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    support::TempDir dir("prefs-*");
    // A folder in the file's place cannot be read (the tests may run as root, who reads anything).
    ASSERT_TRUE(base::MakeDirAll(dir.Join("state/" + c.file), 0700));
    Running first(dir.Join("state"), dir.Join("probe.json"));
    base::Json p = first.until([](const base::Json& j) { return j.contains("failures"); });
    EXPECT_EQ(p["failures"], 1);
    std::string status = p["windowStatus"];
    EXPECT_TRUE(status.starts_with(c.statusPrefix)) << status;
    EXPECT_NE(status, "Ready · changes stay isolated in session worktrees");
  }
}

TEST(PelkoStateFolder, FrameworkFoldersArePrivateInsideTheStateFolder) {
  support::TempDir dir("state-*");
  Running first(dir.Join("state"), dir.Join("probe.json"));
  first.until([](const base::Json& j) { return j.contains("failures"); });
  for (const char* name : {"native-ui", "native-cache", "native-logs"}) {
    auto st = base::Stat(dir.Join(std::string("state/") + name));
    ASSERT_TRUE(st.has_value()) << name;
    EXPECT_TRUE(st->IsDir()) << name;
    EXPECT_EQ(st->mode & 0777, 0700u) << name;
  }
}

}  // namespace launch_tests
