#include "base/path.h"
#include "base/strings.h"
#include "oskel/vfs/remote_ops.h"
#include "oskel/vfs/vfs.h"

namespace oskel::vfs {
namespace {

// Variables that would point a git child at another repository than the folder's own, or
// "git config" at another file than the ones every other git command reads (GIT_CONFIG would hide
// the repository's filter keys from the reading rule's listing while status and diff still ran
// those filters).
constexpr std::string_view kGitLocationVars[] = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_COMMON_DIR",
    "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG"};

bool IsGitLocationVar(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view v : kGitLocationVars) {
    if (base::EqualFoldASCII(name, v)) return true;
  }
  return false;
}

}  // namespace

bool IsGitProgram(std::string_view program) {
  std::string name = base::filepath::Base(std::string(program));
  // Both separators count: a Windows-style program path may reach us on any platform.
  if (auto slash = name.find_last_of("\\/"); slash != std::string::npos) name = name.substr(slash + 1);
  return base::EqualFoldASCII(name, "git") || base::EqualFoldASCII(name, "git.exe");
}

base::Result<Process> CommandContext(std::stop_token stop, const std::string& folder,
                                     const std::vector<std::string>& extra_env,
                                     std::optional<std::string> input, const std::string& program,
                                     const std::vector<std::string>& args) {
  if (IsRemote(folder)) {
    return detail::RemoteCommand(stop, folder, extra_env, std::move(input), program, args);
  }
  Process p;
  p.command.argv.reserve(args.size() + 1);
  p.command.argv.push_back(program);
  p.command.argv.insert(p.command.argv.end(), args.begin(), args.end());
  p.command.dir = folder;
  p.command.stop = stop;
  p.command.stdin_data = std::move(input);
  bool git = IsGitProgram(program);
  if (git || !extra_env.empty()) {
    base::Env env;
    for (auto& e : base::Environ()) {
      if (git && IsGitLocationVar(e)) continue;
      env.push_back(std::move(e));
    }
    for (const auto& e : extra_env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) continue;
      base::EnvSet(env, e.substr(0, eq), e.substr(eq + 1));
    }
    p.command.env = std::move(env);
  }
  p.cleanup = [] {};
  return p;
}

base::Result<Process> Command(const std::string& folder, const std::string& program,
                              const std::vector<std::string>& args) {
  return CommandContext({}, folder, {}, std::nullopt, program, args);
}

base::Result<std::string> Output(const std::string& folder, const std::string& program,
                                 const std::vector<std::string>& args, std::stop_token stop) {
  Process p = TRY(Command(folder, program, args));
  if (stop.stop_possible()) p.command.stop = std::move(stop);
  auto result = base::Run(p.command);
  p.cleanup();
  if (!result) return base::Fail(result.error());
  if (result->exit_code != 0) {
    if (result->signal != 0) return base::Failf("signal: {}", result->signal);
    return base::Failf("exit status {}", result->exit_code);
  }
  return std::move(result->out);
}

}  // namespace oskel::vfs
