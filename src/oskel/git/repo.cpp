// The repository handle, the one routine that starts git children, and path mapping.
#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <tuple>

#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::git {
namespace {

// Switched off for every child: the file-system monitor hook runs a program named by the
// repository's configuration, and signature display runs gpg.program from it.
constexpr std::array<std::string_view, 4> kAlwaysOptions = {"-c", "core.fsmonitor=false", "-c",
                                                            "log.showSignature=false"};
// Subcommands that never change the repository.
constexpr std::string_view kReadCommands[] = {"status",       "log",      "show",      "diff",
                                              "diff-tree",    "blame",    "rev-parse", "rev-list",
                                              "cat-file",     "ls-files", "ls-tree",   "for-each-ref",
                                              "symbolic-ref", "config",   "remote",    "check-ref-format"};

bool isRemote(std::string_view p) { return remote::Is(p); }

// Joins a folder (local or remote) with a relative "/"-separated path and cleans it.
std::string joinFolder(const std::string& folder, std::string_view rel) {
  if (isRemote(folder)) {
    auto s = remote::Split(folder);
    return remote::Path(s.host, base::posixpath::Join(s.path, rel));
  }
  return base::filepath::Clean(base::filepath::Join(folder, base::filepath::FromSlash(rel)));
}

std::vector<std::string> splitLines(std::string_view out) {
  out = base::TrimRight(out, "\n");
  return base::Split(out, "\n");
}

}  // namespace

// ---- errors ----

std::string Error::Message() const {
  if (!Stderr.empty()) return Stderr;
  return fmt::format("git {}: {}", base::Join(Args, " "), Err.Message());
}

base::Error Error::ToError() const { return base::Error(Message(), Err); }

bool IsExitStatus1(const base::Error& err) { return base::Is(err, kExitStatus1); }

base::Error WorktreeInUse(std::string_view branch, std::string_view path) {
  return base::Error(fmt::format("branch {} is checked out in {}", base::Quote(branch), path),
                     kWorktreeInUse);
}

base::Status CheckRevision(std::string_view revision) {
  if (revision.empty() || revision.starts_with("-")) {
    return base::Failf("invalid revision {}", base::Quote(revision));
  }
  return base::Ok();
}

// ---- runner ----

bool IsReadCommand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-c") {
      ++i;  // the option's value
      continue;
    }
    if (a.starts_with("-")) continue;
    if (a == "tag") return i + 1 < args.size() && args[i + 1] == "--list";
    if (a == "worktree") return i + 1 < args.size() && args[i + 1] == "list";
    if (a == "hash-object") return std::find(args.begin(), args.end(), "-w") == args.end();
    return std::find(std::begin(kReadCommands), std::end(kReadCommands), a) != std::end(kReadCommands);
  }
  return false;
}

std::vector<std::string> SafetyOptions(const std::vector<std::string>& args) {
  std::vector<std::string> opts(kAlwaysOptions.begin(), kAlwaysOptions.end());
  if (IsReadCommand(args)) {
    for (auto& o : NoHooksOptions()) opts.push_back(std::move(o));
  }
  return opts;
}

std::vector<std::string> ChildEnv(const std::string& folder, const std::vector<std::string>& extraEnv,
                                  const std::vector<std::string>& programEnv) {
  // Every path given to git is literal: a name such as "notes[1].md" or ":(top)x" is a file, never
  // a pattern. The few commands that want patterns would have to say so ("--glob-pathspecs").
  std::vector<std::string> env = {"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0", "LC_ALL=C",
                                  "GIT_EDITOR=true", "GIT_LITERAL_PATHSPECS=1"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  auto own = base::EnvGet(programEnv, "GIT_SSH_COMMAND");
  if (isRemote(folder) || !own || own->empty()) {
    // Keep-alives end a dead link within a minute, the network stall limit.
    env.push_back("GIT_SSH_COMMAND=ssh -oBatchMode=yes -oServerAliveInterval=15 -oServerAliveCountMax=4");
  }
  return env;
}

Output RunEnvContext(std::stop_token ctx, const std::string& folder, const std::vector<std::string>& extraEnv,
                     std::optional<std::string> input, const std::vector<std::string>& args) {
  return RunOptionsContext(ctx, folder, extraEnv, {}, std::move(input), args);
}

Output RunOptionsContext(std::stop_token ctx, const std::string& folder,
                         const std::vector<std::string>& extraEnv, const std::vector<std::string>& options,
                         std::optional<std::string> input, const std::vector<std::string>& args,
                         size_t outputReserve, std::function<void(std::string_view)> onOutput) {
  Output result;
  std::vector<std::string> argv = SafetyOptions(args);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), args.begin(), args.end());

  auto proc = vfs::CommandContext(ctx, folder, ChildEnv(folder, extraEnv, base::Environ()), std::move(input),
                                  "git", argv);
  if (!proc) {
    result.Err = Error{args, "", proc.error()};
    return result;
  }
  proc->command.output_reserve = outputReserve;
  proc->command.on_output = std::move(onOutput);
  auto ran = base::Run(proc->command);
  if (ran && ran->Success()) {
    if (proc->cleanup) proc->cleanup();
    result.Value = std::move(ran->out);
    return result;
  }
  Error err{args, "", base::Error("git failed")};
  if (!ran) {
    err.Err = ran.error();
  } else {
    result.Value = std::move(ran->out);
    err.Stderr = std::string(base::TrimSpace(ran->err));
    if (ran->signal != 0) {
      err.Err = base::Error(fmt::format("signal: {}", ran->signal));
    } else if (ran->exit_code == 1) {
      err.Err = base::Error(kExitStatus1);
    } else {
      err.Err = base::Error(fmt::format("exit status {}", ran->exit_code));
    }
  }
  // A child stopped because the context ended reports the context's error, not the kill.
  if (ctx.stop_requested() && !base::Is(err.Err, base::kCanceled)) {
    err.Err = base::Error(base::kCanceled);
  }
  // A host that went away during the run: whatever ssh reported, the answer is "not connected".
  if (isRemote(folder) && !remote::IsConnected(folder)) err.Err = base::Error(remote::kNotConnected);
  if (proc->cleanup) proc->cleanup();
  result.Err = std::move(err);
  return result;
}

Output RunContext(std::stop_token ctx, const std::string& folder, const std::vector<std::string>& args) {
  return RunEnvContext(ctx, folder, {}, std::nullopt, args);
}

struct Repo::RuleCache {
  std::mutex mu;
  std::optional<std::vector<std::string>> options;
};

std::vector<std::string> Repo::gitDirOptions() const {
  if (gitDir_.empty()) return {};
  return {"--git-dir=" + gitDir_};
}

base::Result<std::vector<std::string>> Repo::ReadRule() const {
  // The listing runs without the rule's options ("config" reads no file content anyway).
  Runner list = [this](std::optional<std::string> input,
                       const std::vector<std::string>& args) -> base::Result<std::string> {
    Output o = RunOptionsContext(ctx_, Root, {}, gitDirOptions(), std::move(input), args);
    if (!o.Ok()) return base::Fail(o.Err->ToError());
    return std::move(o.Value);
  };
  // A repository whose own configuration plainly sets no filter driver gets no override, whatever
  // the user's scopes hold: its file is read here rather than a "config" child started, which
  // every first read of a handle would otherwise wait for before its own child could start.
  auto overrides = [&]() -> base::Result<std::vector<std::string>> {
    if (gitDir_.empty() && !isRemote(Root) && NoRepositoryFilterOnFiles(Common)) {
      return std::vector<std::string>{};
    }
    return ReadOverrides(list);
  };
  if (!rule_) return overrides();
  std::lock_guard lock(rule_->mu);
  if (!rule_->options) rule_->options = TRY(overrides());
  return *rule_->options;
}

namespace {

// The output of these children is read whole once they end, so git need not flush its standard
// output after every record: with "GIT_FLUSH=0" a log of 10,000 commits is written in 4 KiB
// blocks, not in 10,000 writes that each wake this side's reader (a fifth of such a log's
// time).
constexpr std::string_view kBufferedOutput = "GIT_FLUSH=0";

}  // namespace

Output Repo::Run(std::optional<std::string> input, const std::vector<std::string>& args) const {
  return RunEnv({}, std::move(input), args);
}

Output Repo::RunEnv(std::vector<std::string> extra, std::optional<std::string> input,
                    const std::vector<std::string>& args, size_t outputReserve,
                    std::function<void(std::string_view)> onOutput) const {
  extra.emplace_back(kBufferedOutput);
  if (!index_.empty()) {
    std::string path = isRemote(index_) ? remote::Split(index_).path : index_;
    extra.push_back("GIT_INDEX_FILE=" + path);
  }
  std::vector<std::string> options = gitDirOptions();
  if (IsReadCommand(args)) {
    auto rule = ReadRule();
    if (!rule) {
      Output failed;
      failed.Err = Error{args, "", rule.error()};
      return failed;
    }
    options.insert(options.end(), rule->begin(), rule->end());
  }
  return RunOptionsContext(ctx_, Root, extra, options, std::move(input), args, outputReserve,
                           std::move(onOutput));
}

Output Repo::RunWrite(std::optional<std::string> input, const std::vector<std::string>& args) const {
  std::vector<std::string> extra = {std::string(kBufferedOutput)};
  if (!index_.empty()) {
    std::string path = isRemote(index_) ? remote::Split(index_).path : index_;
    extra.push_back("GIT_INDEX_FILE=" + path);
  }
  return RunOptionsContext(ctx_, Root, extra, gitDirOptions(), std::move(input), args);
}

Runner Repo::AsRunner() const {
  Repo copy = *this;
  return [copy](std::optional<std::string> input,
                const std::vector<std::string>& args) -> base::Result<std::string> {
    Output o = copy.Run(std::move(input), args);
    if (!o.Ok()) return base::Fail(o.Err->ToError());
    return std::move(o.Value);
  };
}

// ---- opening ----

base::Result<Repo> Repo::OpenContext(std::stop_token ctx, const std::string& folder) {
  Output o = RunContext(ctx, folder, {"rev-parse", "--show-cdup", "--absolute-git-dir", "--git-common-dir"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<std::string> lines = splitLines(o.Value);
  if (lines.size() < 3) return base::Fail("not a work tree");
  return fromRevParse(ctx, folder, lines);
}

Repo Repo::fromRevParse(std::stop_token ctx, const std::string& folder,
                        const std::vector<std::string>& lines) {
  Repo r;
  const std::string& cdup = lines[0];
  const std::string& dir = lines[1];
  const std::string& common = lines[2];
  if (cdup.starts_with("/") || base::filepath::IsAbs(cdup)) {
    // The folder is outside the work tree: the repository's core.worktree names it elsewhere, and
    // git answers with its absolute path. git cannot find the repository from there by itself,
    // so every command of the handle names the git folder.
    r.Root = isRemote(folder) ? remote::On(folder, cdup) : base::filepath::Clean(cdup);
    r.gitDir_ = dir;
  } else {
    r.Root = joinFolder(folder, cdup);
  }
  if (isRemote(folder)) {
    r.Dir = remote::On(folder, dir);
  } else {
    r.Dir = dir;
  }
  bool abs = common.starts_with("/") || base::filepath::IsAbs(common);
  if (abs) {
    r.Common = isRemote(folder) ? remote::On(folder, common) : common;
  } else {
    r.Common = joinFolder(folder, common);
  }
  r.ctx_ = ctx;
  r.rule_ = std::make_shared<RuleCache>();
  return r;
}

base::Result<Repo> Repo::Open(const std::string& folder) { return OpenContext({}, folder); }

base::Result<Repo::Reopened> Repo::ReopenWithHead() const {
  // The opening's three answers and "--verify -q HEAD" in one child, which prints HEAD's object
  // id or, unborn, nothing with status 1 (the opening's lines come first either way); the branch
  // from the HEAD file where it plainly names one, else from "symbolic-ref" beside the child.
  // Their failures are judged as OpenContext's and HeadAndBranch's would be. Where the files vouch
  // for both the places (PlacesOnFiles) and HEAD (HeadOnFiles), no child runs: a guarded write
  // checks its repository two or three times, each a git start otherwise.
  if (gitDir_.empty()) {
    if (auto places = PlacesOnFiles(Root)) {
      Repo again;
      again.Root = std::move(places->Root);
      again.Dir = std::move(places->Dir);
      again.Common = std::move(places->Common);
      again.ctx_ = ctx_;
      again.rule_ = std::make_shared<RuleCache>();
      if (auto files = again.HeadOnFiles()) {
        return Reopened{std::move(again), std::move(files->first), std::move(files->second)};
      }
    }
  }
  Output opened, symbolic;
  const std::optional<std::string> fileBranch = HeadFileBranch(Dir);
  {
    std::jthread branch;
    if (!fileBranch)
      branch = std::jthread([&] { symbolic = Run(std::nullopt, {"symbolic-ref", "-q", "HEAD"}); });
    opened = RunContext(
        ctx_, Root,
        {"rev-parse", "--show-cdup", "--absolute-git-dir", "--git-common-dir", "--verify", "-q", "HEAD"});
  }
  std::vector<std::string> lines = splitLines(opened.Value);
  const bool unborn = !opened.Ok() && IsExitStatus1(opened.Err->Err) && lines.size() == 3;
  if ((!opened.Ok() && !unborn) || lines.size() < 3 || (opened.Ok() && lines.size() != 4)) {
    // Anything out of the ordinary: the two questions asked as usual, for their own answers.
    Reopened out{TRY(OpenContext(ctx_, Root)), "", ""};
    std::tie(out.Head, out.Branch) = TRY(HeadAndBranch());
    return out;
  }
  Reopened out{fromRevParse(ctx_, Root, lines), unborn ? std::string() : lines[3], ""};
  if (!out.Head.empty() && out.Head.size() != 40 && out.Head.size() != 64) {
    return base::Fail("invalid HEAD object id");
  }
  if (fileBranch) {
    out.Branch = *fileBranch;
  } else if (symbolic.Ok()) {
    out.Branch = base::TrimPrefix(base::TrimSpace(symbolic.Value), "refs/heads/");
  } else if (!IsExitStatus1(symbolic.Err->Err)) {
    return base::Fail(symbolic.Err->ToError());
  }
  return out;
}

base::Result<Repo> Repo::OpenForReading(std::stop_token ctx, const std::string& folder) {
  base::Result<std::vector<std::string>> rule = std::vector<std::string>{};
  base::Result<Repo> r = base::Fail("not a work tree");
  {
    std::jthread listing([&] {
      Runner list = [&](std::optional<std::string> input,
                        const std::vector<std::string>& args) -> base::Result<std::string> {
        Output o = RunOptionsContext(ctx, folder, {}, {}, std::move(input), args);
        if (!o.Ok()) return base::Fail(o.Err->ToError());
        return std::move(o.Value);
      };
      rule = ReadOverrides(list);
    });
    r = OpenContext(ctx, folder);
  }
  if (r && r->gitDir_.empty() && rule) {
    std::lock_guard lock(r->rule_->mu);
    r->rule_->options = std::move(*rule);
  }
  return r;
}

Repo Repo::WithContext(std::stop_token ctx) const {
  Repo copy = *this;
  copy.ctx_ = ctx;
  return copy;
}

base::Result<Repo> Repo::InIndex(const std::string& path) const {
  std::string parent;
  std::string base;
  if (isRemote(path)) {
    auto s = remote::Split(path);
    parent = remote::Path(s.host, base::posixpath::Dir(s.path));
    base = base::posixpath::Base(s.path);
  } else {
    parent = base::filepath::Dir(path);
    base = base::filepath::Base(path);
  }
  std::string dir = isRemote(Dir) ? remote::Path(remote::Split(Dir).host, remote::Split(Dir).path)
                                  : base::filepath::Clean(Dir);
  bool sameDir = isRemote(Dir) ? parent == dir : base::filepath::Equal(parent, dir);
  if (!sameDir || base == "index" || !base.starts_with("index.pelko-")) {
    return base::Fail("alternate index must be a PELKO temporary file in this worktree's Git directory");
  }
  Repo copy = *this;
  copy.index_ = path;
  return copy;
}

// ---- paths ----

std::string Repo::Rel(const std::string& path) const {
  if (isRemote(Root)) {
    auto root = remote::Split(Root);
    auto p = remote::Split(path);
    if (p.remote && p.host == root.host) {
      if (auto rel = base::posixpath::Rel(root.path, p.path)) return *rel;
    }
    return base::ReplaceAll(path, "\\", "/");
  }
  auto rel = base::filepath::Rel(Root, path);
  if (!rel) return base::ReplaceAll(path, "\\", "/");
  return base::ReplaceAll(*rel, "\\", "/");
}

std::string Repo::Abs(std::string_view gitPath) const {
  if (isRemote(Root)) {
    auto root = remote::Split(Root);
    return remote::Path(root.host, base::posixpath::Join(root.path, gitPath));
  }
#ifndef _WIN32
  // What git lists, a plain relative path (no empty, "." or ".." element), below an absolute
  // clean root is the two joined by "/" and clean as it stands: one string made instead of the
  // copies of joining and cleaning (a status of 10,000 paths maps each one).
  const bool plain = !gitPath.empty() && gitPath[0] != '/' && gitPath != "." && gitPath != ".." &&
                     !gitPath.starts_with("../") && base::posixpath::IsClean(gitPath);
  if (plain && Root.starts_with('/') && base::posixpath::IsClean(Root)) {
    std::string out;
    out.reserve(Root.size() + 1 + gitPath.size());
    out += Root;
    if (Root.size() > 1) out += '/';
    out += gitPath;
    return out;
  }
#endif
  return base::filepath::Clean(base::filepath::Join(Root, base::filepath::FromSlash(gitPath)));
}

bool Repo::Contains(const std::string& path) const {
  if (isRemote(Root)) return remote::Within(Root, path);
  if (isRemote(path)) return false;
  auto rel = base::filepath::Rel(Root, path);
  if (!rel) return false;
  const std::string& r = *rel;
  if (r == "..") return false;
  if (r.size() > 2 && r[0] == '.' && r[1] == '.' && base::filepath::IsSeparator(r[2])) return false;
  if (base::filepath::IsAbs(r)) return false;
  return true;
}

std::vector<std::string> Repo::Rels(const std::vector<std::string>& paths) const {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(Rel(p));
  return out;
}

}  // namespace oskel::git
