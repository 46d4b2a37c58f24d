#include "workspace/git_runner.h"

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"

namespace workspace {
namespace {

// Variables that would point git at another repository, index or object store.
constexpr std::string_view kLocationVars[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES"};

bool isLocationVar(std::string_view entry) {
  std::string name = base::ToUpperASCII(entry.substr(0, entry.find('=')));
  for (std::string_view v : kLocationVars) {
    if (name == v) return true;
  }
  return false;
}

base::Error runError(const std::vector<std::string>& args, const base::Error& cause,
                     std::string_view stderrText) {
  return base::Error(
      fmt::format("git {}: {}: {}", base::Join(args, " "), cause.Message(), stderrText), cause);
}

// Runs a prepared command and maps a failure to the runner's error form.
base::Result<std::string> runCommand(const base::Command& cmd,
                                     const std::vector<std::string>& args) {
  auto ran = base::Run(cmd);
  if (!ran) return base::Fail(runError(args, ran.error(), ""));
  if (!ran->Success()) {
    // Exit status 1 is git's "no" answer for several commands; callers tell it apart by identity.
    base::Error cause = ran->signal != 0    ? base::Error(fmt::format("signal: {}", ran->signal))
                        : ran->exit_code == 1 ? base::Error(oskel::git::kExitStatus1)
                                              : base::Error(fmt::format("exit status {}", ran->exit_code));
    return base::Fail(runError(args, cause, ran->err));
  }
  return std::move(ran->out);
}

}  // namespace

const std::string_view kRemoteGitScript =
    "dir=$1; idx=$2; shift 2\n"
    "cd -- \"$dir\" || exit 1\n"
    "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR GIT_OBJECT_DIRECTORY "
    "GIT_ALTERNATE_OBJECT_DIRECTORIES\n"
    "GIT_TERMINAL_PROMPT=0; GIT_OPTIONAL_LOCKS=0; export GIT_TERMINAL_PROMPT GIT_OPTIONAL_LOCKS\n"
    "if [ -n \"$idx\" ]; then GIT_INDEX_FILE=$idx; export GIT_INDEX_FILE; fi\n"
    "exec git -c core.quotepath=false -c color.ui=false \"$@\"\n";

base::Result<std::string> gitInput(const std::string& folder, std::optional<std::string> input,
                                   const std::string& indexFile,
                                   const std::vector<std::string>& args) {
  if (oskel::remote::Is(folder)) return remoteGit(folder, std::move(input), indexFile, args);
  auto git = base::LookPath("git");
  if (!git) return base::Fail(runError(args, git.error(), ""));
  base::Command cmd;
  cmd.argv = {*git, "-c", "core.quotepath=false", "-c", "color.ui=false"};
  for (auto& opt : oskel::git::SafetyOptions(args)) cmd.argv.push_back(std::move(opt));
  cmd.argv.insert(cmd.argv.end(), {"-C", folder});
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  base::Env env;
  for (auto& e : base::Environ()) {
    if (!isLocationVar(e)) env.push_back(std::move(e));
  }
  // Set, not appended: a duplicate name later in the list would lose to an inherited one.
  base::EnvSet(env, "GIT_TERMINAL_PROMPT", "0");
  base::EnvSet(env, "GIT_OPTIONAL_LOCKS", "0");
  if (!indexFile.empty()) base::EnvSet(env, "GIT_INDEX_FILE", indexFile);
  cmd.env = std::move(env);
  cmd.stdin_data = std::move(input);
  return runCommand(cmd, args);
}

base::Result<std::string> Git(const std::string& folder, const std::vector<std::string>& args) {
  return gitInput(folder, std::nullopt, "", args);
}

base::Result<std::string> remoteGit(const std::string& folder, std::optional<std::string> input,
                                    const std::string& indexFile,
                                    const std::vector<std::string>& args) {
  auto where = oskel::remote::Lookup(folder);
  if (!where) return base::Fail(base::Error(oskel::remote::kNotConnected));
  std::string idx = indexFile;
  if (oskel::remote::Is(indexFile)) {
    auto s = oskel::remote::Split(indexFile);
    if (s.host != where->conn->Host()) return base::Fail("index belongs to another host");
    idx = s.path;
  }
  std::vector<std::string> scriptArgs = {where->path, idx};
  for (auto& opt : oskel::git::SafetyOptions(args)) scriptArgs.push_back(std::move(opt));
  scriptArgs.insert(scriptArgs.end(), args.begin(), args.end());
  oskel::remote::ScriptResult r = where->conn->RunScript(std::move(input), kRemoteGitScript, scriptArgs);
  if (!r.error) return std::move(r.out);
  if (r.exit_status == 1) return base::Fail(base::Error(r.error->Message(), base::Error(oskel::git::kExitStatus1)));
  return base::Fail(std::move(*r.error));
}

base::Result<std::string> Root(const std::string& folder) {
  std::string out = TRY(Git(folder, "rev-parse", "--show-toplevel"));
  std::string top(base::TrimSpace(out));
  if (oskel::remote::Is(folder)) return oskel::remote::On(folder, top);
  return base::filepath::Clean(top);
}

base::Status fileChmod(const std::string& path, uint32_t mode) {
  if (!oskel::remote::Is(path)) return base::Chmod(path, mode);
  auto where = oskel::remote::Lookup(path);
  if (!where) return base::Fail(base::Error(oskel::remote::kNotConnected));
  TRY(where->conn->Run(std::nullopt, "chmod \"$1\" \"$2\"",
                       {fmt::format("{:o}", mode & 0777), where->path}));
  return base::Ok();
}

}  // namespace workspace
