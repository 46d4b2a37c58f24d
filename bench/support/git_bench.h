// What the git benchmarks share: a scratch folder beside the benchmark program, a git
// environment free of the machine's settings, and a quiet way to run set-up commands.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/path.h"
#include "base/process.h"

namespace benchsupport {

// A folder named `name` beside the running benchmark program.
inline std::string BenchDir(const std::string& name) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench");
  return base::filepath::Join(base::filepath::Dir(exe), name);
}

// The environment of git runs: no system configuration, the C locale, and with `identity` an
// author, a committer and an editor that accepts every message.
inline base::Env GitEnv(bool identity = false) {
  base::Env env = base::Environ();
  base::EnvSet(env, "GIT_CONFIG_NOSYSTEM", "1");
  base::EnvSet(env, "LC_ALL", "C");
  if (identity) {
    base::EnvSet(env, "GIT_EDITOR", "true");
    base::EnvSet(env, "GIT_AUTHOR_NAME", "Bench");
    base::EnvSet(env, "GIT_AUTHOR_EMAIL", "bench@example.com");
    base::EnvSet(env, "GIT_COMMITTER_NAME", "Bench");
    base::EnvSet(env, "GIT_COMMITTER_EMAIL", "bench@example.com");
  }
  return env;
}

// Runs a set-up command in dir; false (with the command's error on stderr) when it cannot start
// or, unless mayFail, exits non-zero.
inline bool Run(const std::string& dir, std::vector<std::string> argv, std::optional<std::string> input = std::nullopt,
                bool mayFail = false, bool identity = false) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  cmd.dir = dir;
  cmd.env = GitEnv(identity);
  cmd.stdin_data = std::move(input);
  auto r = base::Run(cmd);
  if (!r || (r->exit_code != 0 && !mayFail)) {
    std::fprintf(stderr, "%s %s failed: %s\n", cmd.argv[0].c_str(), cmd.argv.size() > 1 ? cmd.argv[1].c_str() : "",
                 r ? r->err.c_str() : r.error().Message().c_str());
    return false;
  }
  return true;
}

// The path of file i in a tree of folders holding perFolder files each.
inline std::string FilePath(int i, int perFolder) { return fmt::format("d{:03}/file{:05}.txt", i / perFolder, i); }

}  // namespace benchsupport
