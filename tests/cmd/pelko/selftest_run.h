// What the real program's self-test runs share: the program's environment on a display of the
// test's own, a run to its end, and the processes a run left behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file.h"
#include "base/process.h"
#include "base/strings.h"
#include "support/wm_display.h"

namespace selftest_tests {

using namespace std::chrono_literals;

// The program's environment: this display, a fresh HOME (made, as a user's always exists: shells
// without a folder start there), and first on PATH a stand-in for the first agent program the
// self test probes, which prints its version and ends.
inline base::Env programEnv(const support::WmDisplay& d, const std::string& home) {
  EXPECT_TRUE(base::MakeDirAll(home + "/bin", 0700).has_value()) << home;
  EXPECT_TRUE(base::WriteFile(home + "/bin/codex", "#!/bin/sh\necho 'codex-stub 1.0'\n", 0755).has_value());
  base::Env env = d.Env();
  base::EnvSet(env, "PATH", home + "/bin:" + base::EnvGet(env, "PATH").value_or("/usr/bin:/bin"));
  base::EnvSet(env, "HOME", home);
  base::EnvSet(env, "XDG_CONFIG_HOME", home + "/.config");
  // The shell every runner has, whatever the runner's own login shell is: its terminals run it.
  base::EnvSet(env, "SHELL", "/bin/sh");
  return env;
}

struct Ended {
  base::ProcessResult result;
  std::chrono::steady_clock::time_point ended;
};

inline Ended runPelko(const base::Env& env, std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {PELKO_EXE};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env = env;
  cmd.timeout = 150s;
  auto r = base::Run(cmd);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return {r ? *r : base::ProcessResult{}, std::chrono::steady_clock::now()};
}

// How long ago the file was last written.
inline std::filesystem::file_time_type::duration age(const std::string& path) {
  return std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path);
}

// git's output in a folder, without surrounding white space; empty when git fails.
inline std::string git(const std::string& dir, std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {"git", "-C", dir};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.timeout = 30s;
  auto r = base::Run(cmd);
  EXPECT_TRUE(r && r->exit_code == 0)
      << dir << " " << args.front() << ": " << (r ? r->err : r.error().Message());
  return r && r->exit_code == 0 ? std::string(base::TrimSpace(r->out)) : std::string();
}

// The processes (other than this one) whose environment names this HOME: the program and every
// child it started, the shells, agents, git commands and second starts included.
inline std::vector<std::string> processesWithHome(const std::string& home) {
  std::vector<std::string> found;
  const std::string entry = "HOME=" + home;
  std::error_code ec;
  for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
      continue;
    auto env = base::ReadFile(p.path() / "environ");
    if (!env) continue;
    for (size_t at = 0; at < env->size();) {
      size_t end = env->find('\0', at);
      if (end == std::string::npos) end = env->size();
      if (std::string_view(*env).substr(at, end - at) == entry) {
        found.push_back(pid + " " + base::ReadFile(p.path() / "comm").value_or("?"));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

}  // namespace selftest_tests
