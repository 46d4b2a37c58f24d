/*
 * Builds throwaway git repositories for tests by running the real git in child processes. Commands
 * go through Run or, for a stream on standard input, FastImport; both take their environment from
 * Env, which turns the commit clock into git's dates. Commit moves that clock on one second, so
 * order of steps decides the hashes. Problems are recorded as non-fatal test failures and the
 * calls still return, so a broken step can be followed by further failures from later ones.
 * WaitSettled stands apart and works on a file's timestamps.
 */
#include "support/git_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"

namespace support {

namespace {

// Becomes .gitconfig in the private home, which git finds through the HOME that Env sets.
constexpr std::string_view kGitConfig =
    "[user]\n"
    "\tname = Pelko Test\n"
    "\temail = pelko-test@example.com\n"
    "[init]\n"
    "\tdefaultBranch = main\n"
    "[commit]\n"
    "\tgpgsign = false\n"
    "[tag]\n"
    "\tgpgsign = false\n"
    "[core]\n"
    "\tautocrlf = false\n"
    "[advice]\n"
    "\tdetachedHead = false\n";

// Variables that would point git at another repository, configuration or identity.
constexpr std::string_view kInheritedGit[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_NAMESPACE",
    "GIT_PREFIX",
    "GIT_CONFIG",
    "GIT_CONFIG_GLOBAL",
    "GIT_CONFIG_SYSTEM",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_AUTHOR_NAME",
    "GIT_AUTHOR_EMAIL",
    "GIT_COMMITTER_NAME",
    "GIT_COMMITTER_EMAIL",
    "GIT_CEILING_DIRECTORIES",
    "GIT_SSH",
    "GIT_SSH_COMMAND",
    "EMAIL",
};

// The settings Init adds to the repository's own configuration.
constexpr std::string_view kRepoConfig =
    "[user]\n"
    "\tname = Pelko Test\n"
    "\temail = pelko-test@example.com\n"
    "[commit]\n"
    "\tgpgsign = false\n";

std::string describe(const std::vector<std::string>& args) { return base::Join(args, " "); }

}  // namespace

GitRepo::GitRepo() {
  dir_ = tmp_.Join("repo");
  home_ = tmp_.Join("home");
  if (auto st = base::MakeDirAll(dir_); !st) ADD_FAILURE() << st.error().Message();
  tmp_.Write("home/.gitconfig", kGitConfig);
}

GitRepo::~GitRepo() = default;

base::Env GitRepo::Env() const {
  base::Env env = base::Environ();
  // An inherited GIT_AUTHOR_NAME, for one, would win over the configured identity and change the
  // commit hashes.
  for (auto key : kInheritedGit) base::EnvUnset(env, key);
  base::EnvSet(env, "HOME", home_);
  base::EnvSet(env, "XDG_CONFIG_HOME", base::filepath::Join(home_, ".config"));
  base::EnvSet(env, "GIT_CONFIG_NOSYSTEM", "1");
  base::EnvSet(env, "GIT_TERMINAL_PROMPT", "0");
  // The command "true" exits with success at once, so a git command that opens an editor keeps its
  // prepared text instead of waiting.
  base::EnvSet(env, "GIT_EDITOR", "true");
  base::EnvSet(env, "GIT_MERGE_AUTOEDIT", "no");
  // Keeps git's messages untranslated; MakeConflict searches the merge output for "CONFLICT".
  base::EnvSet(env, "LC_ALL", "C");
  // The "@" marks plain seconds since the epoch: a new repository's first commit gets "@1700000000
  // +0000". Author and committer dates both enter the hash, so both are set.
  std::string date = fmt::format("@{} +0000", commit_time_);
  base::EnvSet(env, "GIT_AUTHOR_DATE", date);
  base::EnvSet(env, "GIT_COMMITTER_DATE", date);
  return env;
}

std::string GitRepo::Join(std::string_view rel) const {
  return base::filepath::Join(dir_, base::filepath::FromSlash(rel));
}

base::ProcessResult GitRepo::Run(std::vector<std::string> args, const std::string& dir) {
  base::Command cmd;
  cmd.argv = {"git"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env = Env();
  cmd.dir = dir.empty() ? dir_ : dir;
  cmd.timeout = std::chrono::seconds(60);
  auto result = base::Run(cmd);
  if (!result) {
    ADD_FAILURE() << "git " << describe(args) << ": " << result.error().Message();
    return {};
  }
  return *result;
}

// Builds its own command because Run has no way to pass standard input. Imported commits carry the
// dates in the stream and leave commit_time_ where it was.
GitRepo& GitRepo::FastImport(std::string_view stream) {
  base::Command cmd;
  cmd.argv = {"git", "fast-import", "--quiet", "--force"};
  cmd.env = Env();
  cmd.dir = dir_;
  cmd.stdin_data = std::string(stream);
  cmd.timeout = std::chrono::seconds(60);
  auto r = base::Run(cmd);
  if (!r || !r->Success()) ADD_FAILURE() << "git fast-import: " << (r ? r->err : r.error().Message());
  // fast-import writes objects and refs but leaves the index and work tree alone; the hard reset
  // brings them to main's new tip. It moves whichever branch is checked out, so call this while on
  // main.
  Git("reset", "-q", "--hard", "main");
  return *this;
}

std::string GitRepo::GitIn(const std::string& dir, std::vector<std::string> args) {
  base::ProcessResult r = Run(args, dir);
  if (r.exit_code != 0) {
    ADD_FAILURE() << "git " << describe(args) << " in " << dir << ": exit " << r.exit_code << ": " << r.err
                  << r.out;
  }
  return r.out;
}

GitRepo& GitRepo::Init() {
  Git("init", "-q", "-b", "main");
  // Also in the repository itself, for code under test that runs git with its own environment:
  // appended as `git config` would write it, without a git process per setting (fixtures make
  // thousands of repositories, and each process counts on a busy machine).
  std::string config = Join(".git/config");
  auto text = base::ReadFile(config);
  if (!text) {
    ADD_FAILURE() << text.error().Message();
    return *this;
  }
  *text += kRepoConfig;
  if (auto st = base::WriteFile(config, *text); !st) ADD_FAILURE() << st.error().Message();
  return *this;
}

GitRepo& GitRepo::Write(std::string_view rel, std::string_view content) {
  tmp_.Write(std::string("repo/").append(rel), content);
  return *this;
}

GitRepo& GitRepo::Remove(std::string_view rel) {
  if (auto st = base::Remove(Join(rel)); !st) ADD_FAILURE() << st.error().Message();
  return *this;
}

GitRepo& GitRepo::Add(std::vector<std::string> paths) {
  std::vector<std::string> args = {"add"};
  if (paths.empty()) {
    args.push_back("-A");
  } else {
    // Ends the options, so a path that starts with "-" is still read as a path.
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  GitIn(dir_, args);
  return *this;
}

std::string GitRepo::Commit(std::string_view message) {
  Git("commit", "-q", "--allow-empty", "-m", message);
  // Moved on after the commit, so the next git child sees the later date: 1700000000 for the first
  // commit, 1700000001 for the second.
  ++commit_time_;
  // The new commit's hash from the files git just wrote (HEAD and the loose branch ref a commit
  // writes), rather than from one more git process; git itself answers anything else.
  auto head = base::ReadFile(Join(".git/HEAD"));
  // On a branch, HEAD holds "ref: refs/heads/main"; dropping the first five characters leaves the
  // ref's path below .git. A detached HEAD holds the hash itself.
  if (head) {
    std::string_view h = base::TrimSpace(*head);
    std::optional<std::string> hash;
    if (h.starts_with("ref: refs/")) {
      if (auto ref = base::ReadFile(Join(".git/" + std::string(h.substr(5)))))
        hash = std::string(base::TrimSpace(*ref));
    } else {
      hash = std::string(h);
    }
    // Accepts a full 40-digit lowercase hex hash; a missing loose ref or a longer SHA-256 hash
    // falls through to rev-parse.
    if (hash && hash->size() == 40 && hash->find_first_not_of("0123456789abcdef") == std::string::npos)
      return *hash;
  }
  return std::string(base::TrimSpace(Git("rev-parse", "HEAD")));
}

std::string GitRepo::CommitAll(std::string_view message) {
  Add();
  return Commit(message);
}

GitRepo& GitRepo::Branch(std::string_view name) {
  Git("branch", name);
  return *this;
}

GitRepo& GitRepo::Checkout(std::string_view name, bool create) {
  if (create) {
    Git("checkout", "-q", "-b", name);
  } else {
    Git("checkout", "-q", name);
  }
  return *this;
}

std::string GitRepo::CurrentBranch() {
  return std::string(base::TrimSpace(Git("rev-parse", "--abbrev-ref", "HEAD")));
}

// Needs at least one commit, since pushing HEAD fails on a branch with none.
std::string GitRepo::AddBareRemote(std::string_view name) {
  std::string bare = tmp_.Join(std::string(name) + ".git");
  GitIn(tmp_.Path(), {"init", "-q", "--bare", "-b", "main", bare});
  Git("remote", "add", name, bare);
  Git("push", "-q", "-u", name, "HEAD");
  return bare;
}

std::string GitRepo::Clone(std::string_view url, std::string_view name) {
  std::string dest = tmp_.Join(name);
  GitIn(tmp_.Path(), {"clone", "-q", std::string(url), dest});
  return dest;
}

// Works once per repository, as it creates the branch conflict-theirs, and needs a branch checked
// out to return to. Its first commit also takes in whatever was already staged.
GitRepo& GitRepo::MakeConflict(std::string_view rel) {
  std::string branch = CurrentBranch();
  Write(rel, "base\n");
  Add({std::string(rel)});
  Commit("conflict base");
  Checkout("conflict-theirs", true);
  Write(rel, "theirs\n");
  Add({std::string(rel)});
  Commit("theirs");
  Checkout(branch);
  Write(rel, "ours\n");
  Add({std::string(rel)});
  Commit("ours");
  // Run rather than Git, because a merge that stops on a conflict exits with 1, which GitIn would
  // record as a failure.
  base::ProcessResult merge = Run({"merge", "--no-edit", "conflict-theirs"});
  if (merge.exit_code != 1 || merge.out.find("CONFLICT") == std::string::npos) {
    ADD_FAILURE() << "merge did not stop on a conflict: exit " << merge.exit_code << ": " << merge.out
                  << merge.err;
  }
  return *this;
}

GitRepo& GitRepo::AddSubmodule(std::string_view rel) {
  auto origin = std::make_unique<GitRepo>();
  // The origin starts at this repository's clock, so its one commit bears the date this
  // repository's next commit will get.
  origin->commit_time_ = commit_time_;
  origin->Init();
  origin->Write("sub.txt", "submodule file\n");
  origin->CommitAll("submodule first commit");
  // Local clones are refused by default since git 2.38.1 unless file transport is allowed.
  Git("-c", "protocol.file.allow=always", "submodule", "--quiet", "add", origin->Dir(), rel);
  // No Add is needed: "submodule add" has already staged .gitmodules and the submodule's entry.
  Commit("add submodule " + std::string(rel));
  // The vector owns the origin through a pointer, so the returned reference stays valid when more
  // submodules are added, until this GitRepo is destroyed.
  subrepos_.push_back(std::move(origin));
  return *subrepos_.back();
}

std::string GitRepo::AddWorktree(std::string_view name, std::string_view branch) {
  std::string path = tmp_.Join(name);
  Git("worktree", "add", "-q", "-b", branch, path);
  return path;
}

void WaitSettled(const std::string& file) {
  // A look is settled once the file's last change lay a racy tick before it. That change is its
  // change time, which no call sets back (setting the modification time back sets it to now), so
  // this sleeps once, to the moment the rule allows.
  for (;;) {
    auto look = base::LookAt(file, /*follow=*/true);
    ASSERT_TRUE(look && look->Exists) << file;
    if (look->Settled()) return;
    // The later of the two times counts: a file whose modification time was put back 100 seconds
    // still has a fresh change time. The conversion below rounds up, so a coarser clock does not
    // wake too early; the loop then looks again in case the file changed meanwhile.
    const int64_t at = std::max(look->Stat.mtime_ns, look->Stat.ctime_ns) + base::FileLook::kRacyNs + 1;
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(
        std::chrono::ceil<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at))));
  }
}

}  // namespace support
