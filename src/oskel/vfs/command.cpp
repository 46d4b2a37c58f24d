/*
 * Prepares and runs a program for a workspace folder, which may be local or on a remote host.
 * Output goes through Command to CommandContext, which either hands the work to
 * detail::RemoteCommand or fills in a local Process, and then runs the result, cleans up and turns
 * a failed exit into an error. Local git children get an environment without the variables that
 * would point them at another repository.
 */
#include "base/path.h"
#include "base/strings.h"
#include "oskel/vfs/remote_ops.h"
#include "oskel/vfs/vfs.h"

namespace oskel::vfs {
namespace {

// The variables a git child must not inherit (see IsGitLocationVar).
constexpr std::string_view kGitLocationVars[] = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_COMMON_DIR",
    "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG"};

// The host's unset line names the same variables, each once, and nothing else.
constexpr bool UnsetLineNamesEveryVar() {
  constexpr std::string_view line = OSKEL_VFS_UNSET_GIT_LOCATION;
  constexpr std::string_view head = "unset ";
  // With both ends checked, the line has at least seven characters, so the length computed below
  // cannot underflow.
  if (!line.starts_with(head) || !line.ends_with('\n')) return false;
  std::string_view rest = line.substr(head.size(), line.size() - head.size() - 1);
  size_t names = 0;
  while (!rest.empty()) {
    // At the last name find returns npos; substr then takes the remainder and the loop ends. Two
    // spaces in a row would yield an empty name, which is not in the list and fails the check.
    size_t end = rest.find(' ');
    std::string_view name = rest.substr(0, end);
    bool known = false;
    for (std::string_view v : kGitLocationVars) known = known || v == name;
    if (!known) return false;
    ++names;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return names == std::size(kGitLocationVars);
}
// Adding a variable to just one of the two lists stops the build.
static_assert(UnsetLineNamesEveryVar());

}  // namespace

// Accepts "NAME=value" or a bare name and compares the whole name, so GIT_CONFIG does not also
// match GIT_CONFIG_GLOBAL.
bool IsGitLocationVar(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view v : kGitLocationVars) {
    if (base::EqualFoldASCII(name, v)) return true;
  }
  return false;
}

// Judges by the last path component: "C:\tools\Git.EXE" is git, "git-lfs" is not.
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
  // For other programs without extra variables, command.env is left as it was.
  if (git || !extra_env.empty()) {
    base::Env env;
    for (auto& e : base::Environ()) {
      if (git && IsGitLocationVar(e)) continue;
      env.push_back(std::move(e));
    }
    // Applied after the filter, so a GIT_DIR the caller passes on purpose still reaches git.
    // Entries without "=" are skipped, and "A=b=c" sets A to "b=c".
    for (const auto& e : extra_env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) continue;
      base::EnvSet(env, e.substr(0, eq), e.substr(eq + 1));
    }
    p.command.env = std::move(env);
  }
  // Lets callers run cleanup without asking whether the process is local or remote.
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
  // Runs before the result is examined, so a failed run or exit is cleaned up too.
  p.cleanup();
  if (!result) return base::Fail(result.error());
  if (result->exit_code != 0) {
    if (result->signal != 0) return base::Failf("signal: {}", result->signal);
    return base::Failf("exit status {}", result->exit_code);
  }
  return std::move(result->out);
}

}  // namespace oskel::vfs
