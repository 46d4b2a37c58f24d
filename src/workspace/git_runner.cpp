#include "workspace/git_runner.h"

#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/rule_cache.h"

namespace workspace {
namespace {

base::Error runError(const std::vector<std::string>& args, const base::Error& cause,
                     std::string_view stderrText) {
  return base::Error(fmt::format("git {}: {}: {}", base::Join(args, " "), cause.Message(), stderrText),
                     cause);
}

// Runs a prepared command and maps a failure to the runner's error form.
base::Result<std::string> runCommand(const base::Command& cmd, const std::vector<std::string>& args) {
  auto ran = base::Run(cmd);
  if (!ran) return base::Fail(runError(args, ran.error(), ""));
  if (!ran->Success()) {
    // Exit status 1 is git's "no" answer for several commands; callers tell it apart by identity.
    base::Error cause = ran->signal != 0      ? base::Error(fmt::format("signal: {}", ran->signal))
                        : ran->exit_code == 1 ? base::Error(oskel::git::kExitStatus1)
                                              : base::Error(fmt::format("exit status {}", ran->exit_code));
    return base::Fail(runError(args, cause, ran->err));
  }
  return std::move(ran->out);
}

// Commands that may read work-tree contents, and so run a filter, while they only read. Other
// reads (rev-parse, symbolic-ref, log, ls-tree, ls-files without -m, cat-file without --filters,
// ...) need no listing of the reading rule.
constexpr std::string_view kContentReads[] = {"status", "diff", "diff-files", "diff-index",
                                              "blame",  "grep", "describe",   "hash-object"};

bool readsContent(const std::vector<std::string>& args) {
  if (!oskel::git::IsReadCommand(args)) return false;
  auto has = [&](std::initializer_list<std::string_view> options) {
    for (const std::string& a : args) {
      for (std::string_view o : options) {
        if (a == o || a.starts_with(std::string(o) + "=")) return true;
      }
    }
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c" || args[i] == "-C") {
      ++i;
      continue;
    }
    if (args[i].starts_with("-")) continue;
    if (args[i] == "cat-file") return has({"--filters", "--textconv"});
    if (args[i] == "ls-files") return has({"-m", "--modified"});
    return std::find(std::begin(kContentReads), std::end(kContentReads), args[i]) != std::end(kContentReads);
  }
  return false;
}

// The driver's safety options of the command, then the reading rule's. (The store's own
// "-c core.quotepath=false -c color.ui=false" come first, locally from gitCall and on a host from
// the script.)
std::vector<std::string> gitOptions(const std::vector<std::string>& args,
                                    const std::vector<std::string>& rule) {
  std::vector<std::string> options = oskel::git::SafetyOptions(args);
  options.insert(options.end(), rule.begin(), rule.end());
  return options;
}

// The environment both runners set: no prompt, no optional locks, every path literal.
constexpr std::string_view kFixedEnv[][2] = {
    {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_LITERAL_PATHSPECS", "1"}};

}  // namespace

#define PELKO_REMOTE_GIT_PREAMBLE                                          \
  "cd -- \"$dir\" || exit 1\n" OSKEL_VFS_UNSET_GIT_LOCATION                \
  "GIT_TERMINAL_PROMPT=0; GIT_OPTIONAL_LOCKS=0; GIT_LITERAL_PATHSPECS=1\n" \
  "export GIT_TERMINAL_PROMPT GIT_OPTIONAL_LOCKS GIT_LITERAL_PATHSPECS\n"  \
  "if [ -n \"$idx\" ]; then GIT_INDEX_FILE=$idx; export GIT_INDEX_FILE; fi\n"

const std::string_view kRemoteGitScript = "dir=$1; idx=$2; shift 2\n" PELKO_REMOTE_GIT_PREAMBLE
                                          "exec git -c core.quotepath=false -c color.ui=false \"$@\"\n";

// git's output goes through head; its exit status comes back on descriptor 4 (the command
// substitution) while head writes to the script's own output (descriptor 3). A git stopped by the
// closed pipe (SIGPIPE, status 141) after head had enough is a success.
const std::string_view kRemoteGitLimitScript =
    "lim=$1; dir=$2; idx=$3; shift 3\n" PELKO_REMOTE_GIT_PREAMBLE
    "exec 3>&1\n"
    "st=$( { { git -c core.quotepath=false -c color.ui=false \"$@\" 3>&- 4>&-; echo $? >&4; } | head -c "
    "\"$lim\" >&3; } 4>&1 )\n"
    "[ \"$st\" = 141 ] && st=0\n"
    "exit \"${st:-1}\"\n";

#undef PELKO_REMOTE_GIT_PREAMBLE

base::Result<std::vector<std::string>> readRule(const std::string& folder) {
  GitCall call;
  call.rule = std::vector<std::string>{};
  // A local work tree's answer is kept while its configuration files keep their stamps.
  if (!oskel::remote::Is(folder)) {
    return sharedRuleCache().Options(
        folder, [&](const std::vector<std::string>& args) { return gitCall(folder, call, args); });
  }
  return oskel::git::ReadOverrides(
      [&](std::optional<std::string> input, const std::vector<std::string>& args) {
        GitCall c = call;
        c.input = std::move(input);
        return gitCall(folder, c, args);
      });
}

base::Result<std::string> gitCall(const std::string& folder, const GitCall& call,
                                  const std::vector<std::string>& args) {
  // An index on another host is refused before anything runs.
  if (oskel::remote::Is(folder) && oskel::remote::Is(call.indexFile) &&
      oskel::remote::Split(call.indexFile).host != oskel::remote::Split(folder).host) {
    return base::Fail("index belongs to another host");
  }
  std::vector<std::string> rule;
  if (call.rule) {
    if (oskel::git::IsReadCommand(args)) rule = *call.rule;
  } else if (readsContent(args)) {
    rule = TRY(readRule(folder));
  }
  std::vector<std::string> options = gitOptions(args, rule);
  if (oskel::remote::Is(folder)) return remoteGit(folder, call, options, args);
  auto git = base::LookPath("git");
  if (!git) return base::Fail(runError(args, git.error(), ""));
  base::Command cmd;
  cmd.argv = {*git, "-c", "core.quotepath=false", "-c", "color.ui=false"};
  cmd.argv.insert(cmd.argv.end(), options.begin(), options.end());
  cmd.argv.insert(cmd.argv.end(), {"-C", folder});
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  base::Env env;
  for (auto& e : base::Environ()) {
    if (!oskel::vfs::IsGitLocationVar(e)) env.push_back(std::move(e));
  }
  // Set, not appended: a duplicate name later in the list would lose to an inherited one.
  for (const auto& kv : kFixedEnv) base::EnvSet(env, kv[0], kv[1]);
  if (!call.indexFile.empty()) base::EnvSet(env, "GIT_INDEX_FILE", call.indexFile);
  cmd.env = std::move(env);
  cmd.stdin_data = call.input;
  cmd.output_limit = call.outputLimit;
  cmd.stop = call.stop;
  return runCommand(cmd, args);
}

base::Result<std::string> gitInput(const std::string& folder, std::optional<std::string> input,
                                   const std::string& indexFile, const std::vector<std::string>& args) {
  GitCall call;
  call.input = std::move(input);
  call.indexFile = indexFile;
  return gitCall(folder, call, args);
}

base::Result<std::string> Git(const std::string& folder, const std::vector<std::string>& args) {
  return gitInput(folder, std::nullopt, "", args);
}

base::Result<std::string> remoteGit(const std::string& folder, const GitCall& call,
                                    const std::vector<std::string>& options,
                                    const std::vector<std::string>& args) {
  auto where = oskel::remote::Lookup(folder);
  if (!where) return base::Fail(base::Error(oskel::remote::kNotConnected));
  std::string idx = call.indexFile;
  if (oskel::remote::Is(call.indexFile)) {
    auto s = oskel::remote::Split(call.indexFile);
    if (s.host != where->conn->Host()) return base::Fail("index belongs to another host");
    idx = s.path;
  }
  std::vector<std::string> scriptArgs;
  if (call.outputLimit > 0) scriptArgs.push_back(std::to_string(call.outputLimit));
  scriptArgs.push_back(where->path);
  scriptArgs.push_back(idx);
  scriptArgs.insert(scriptArgs.end(), options.begin(), options.end());
  scriptArgs.insert(scriptArgs.end(), args.begin(), args.end());
  oskel::remote::ScriptResult r = where->conn->RunScript(
      call.input, call.outputLimit > 0 ? kRemoteGitLimitScript : kRemoteGitScript, scriptArgs);
  if (!r.error) return std::move(r.out);
  if (r.exit_status == 1)
    return base::Fail(base::Error(r.error->Message(), base::Error(oskel::git::kExitStatus1)));
  return base::Fail(std::move(*r.error));
}

namespace {

// A full object name, as git prints it (SHA-1 or SHA-256).
bool objectName(std::string_view id) {
  return (id.size() == 40 || id.size() == 64) &&
         id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string rootFrom(const std::string& folder, std::string_view out) {
  std::string top(base::TrimSpace(out));
  if (oskel::remote::Is(folder)) return oskel::remote::On(folder, top);
  return base::filepath::Clean(top);
}

}  // namespace

base::Result<std::string> Root(const std::string& folder) {
  return rootFrom(folder, TRY(Git(folder, "rev-parse", "--show-toplevel")));
}

std::optional<RootAndHead> rootAndHead(const std::string& folder) {
  // The top folder's line, then the commit's (the last line: a folder's name may hold a line end).
  auto out = Git(folder, "rev-parse", "--show-toplevel", "--verify", "HEAD^{commit}");
  if (!out) return std::nullopt;
  std::string_view text = *out;
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  size_t cut = text.rfind('\n');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view commit = text.substr(cut + 1);
  if (!objectName(commit)) return std::nullopt;
  return RootAndHead{rootFrom(folder, text.substr(0, cut + 1)), std::string(commit)};
}

std::optional<std::string> commitTree(const std::string& folder, const std::string& commit) {
  auto out = Git(folder, "rev-parse", "--verify", commit + "^{tree}");
  if (!out) return std::nullopt;
  std::string_view tree = *out;
  if (!tree.ends_with('\n')) return std::nullopt;
  tree.remove_suffix(1);
  if (!objectName(tree)) return std::nullopt;
  return std::string(tree);
}

base::Status addSessionWorktree(const std::string& top, const std::string& path, const std::string& commit) {
  // The checkout is the program's own action: the repository's hooks and its own smudge filters
  // stay off, while a filter of the user's configuration (large-file storage) still smudges.
  return addSessionWorktree(top, path, commit, TRY(readRule(top)));
}

base::Status addSessionWorktree(const std::string& top, const std::string& path, const std::string& commit,
                                const std::vector<std::string>& rule) {
  std::vector<std::string> args = oskel::git::NoHooksOptions();
  args.insert(args.end(), rule.begin(), rule.end());
  args.insert(args.end(), {"worktree", "add", "--detach", path, commit});
  GitCall call;
  call.rule = std::vector<std::string>{};
  TRY(gitCall(top, call, args));
  return base::Ok();
}

base::Status fileChmod(const std::string& path, uint32_t mode) {
  if (!oskel::remote::Is(path)) return base::Chmod(path, mode);
  auto where = oskel::remote::Lookup(path);
  if (!where) return base::Fail(base::Error(oskel::remote::kNotConnected));
  TRY(where->conn->Run(std::nullopt, "chmod \"$1\" \"$2\"", {fmt::format("{:o}", mode & 0777), where->path}));
  return base::Ok();
}

}  // namespace workspace
