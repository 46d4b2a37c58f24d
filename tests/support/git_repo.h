// A git repository for tests, built with the real git. Every git child gets a fixed environment:
// HOME is a private folder (so the user's configuration never leaks in), the system
// configuration is ignored, the identity and "main" as the first branch come from that private
// configuration, and commit dates are fixed (each commit one second after the previous one), so
// the same steps always give the same hashes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"

namespace support {

class GitRepo {
 public:
  // Prepares the folders (the work tree "repo" and a private home) without running git.
  GitRepo();
  ~GitRepo();
  GitRepo(const GitRepo&) = delete;
  GitRepo& operator=(const GitRepo&) = delete;

  // The work tree.
  const std::string& Dir() const { return dir_; }
  // The temporary folder holding the work tree, the private home and anything made beside them
  // (remotes, clones, worktrees, submodule origins).
  const std::string& Root() const { return tmp_.Path(); }
  const std::string& Home() const { return home_; }
  // The environment git children get; give it to code under test that runs git itself.
  base::Env Env() const;
  // The work tree joined with a "/"-separated relative path.
  std::string Join(std::string_view rel) const;

  // git init (branch main), with the identity also written into the repository's own config.
  GitRepo& Init();
  // Writes a file of the work tree (creating its folders).
  GitRepo& Write(std::string_view rel, std::string_view content);
  // Removes a file of the work tree (not through git).
  GitRepo& Remove(std::string_view rel);
  // git add -- paths; no paths adds everything (git add -A).
  GitRepo& Add(std::vector<std::string> paths = {});
  // Commits the index and returns the new HEAD hash.
  std::string Commit(std::string_view message);
  // Adds everything, commits, and returns the new HEAD hash.
  std::string CommitAll(std::string_view message);
  // git branch name (at HEAD).
  GitRepo& Branch(std::string_view name);
  // git checkout name; with create, git checkout -b name.
  GitRepo& Checkout(std::string_view name, bool create = false);
  // The current branch name ("HEAD" when detached).
  std::string CurrentBranch();

  // A bare repository beside the work tree (Root()/<name>.git), added as remote `name` and pushed
  // to with the current branch as upstream. Returns the bare repository's path.
  std::string AddBareRemote(std::string_view name = "origin");
  // Clones url into Root()/<name> and returns the clone's path.
  std::string Clone(std::string_view url, std::string_view name);
  // Leaves a merge in progress with a conflict in rel: rel is committed with "base", changed to
  // "ours" on the current branch and to "theirs" on the branch "conflict-theirs", which is
  // then merged.
  GitRepo& MakeConflict(std::string_view rel = "conflict.txt");
  // A repository with one commit (file "sub.txt"), added as a submodule at rel and committed.
  // Returns the submodule's origin repository.
  GitRepo& AddSubmodule(std::string_view rel = "sub");
  // A linked worktree at Root()/<name> on a new branch. Returns the worktree's path.
  std::string AddWorktree(std::string_view name, std::string_view branch);
  // Feeds a `git fast-import` stream to the repository (its refs forced) and checks main out
  // again: many commits in one git process. A failure fails the current test.
  GitRepo& FastImport(std::string_view stream);

  // Runs git with args in the work tree and returns its standard output; a failure to start or a
  // non-zero exit fails the current test (and returns what was printed).
  template <typename... Args>
  std::string Git(Args&&... args) {
    return GitIn(dir_, {std::string(std::forward<Args>(args))...});
  }
  // The same in another folder (a worktree, a clone, a bare remote).
  std::string GitIn(const std::string& dir, std::vector<std::string> args);
  // Runs git and returns the result whatever the exit status (a failure to start fails the test).
  base::ProcessResult Run(std::vector<std::string> args, const std::string& dir = "");

 private:
  TempDir tmp_{"pelko-git-*"};
  std::string dir_;
  std::string home_;
  int64_t commit_time_ = 1700000000;  // 2023-11-14T22:13:20Z, one second more per commit
  std::vector<std::unique_ptr<GitRepo>> subrepos_;
};

// Waits until a look at `file` is settled (base::FileLook): what code that trusts a file's stat
// only then (as git does for its racily clean index entries) needs to see.
void WaitSettled(const std::string& file);

}  // namespace support
