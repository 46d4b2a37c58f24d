// Git in session folders, local or on an ssh host, with the session store's fixed options: no
// quoting of non-ASCII paths, no colour, no prompts, no optional locks, every path literal, none
// of the caller's git location variables, and optionally a temporary index file and standard-input
// bytes. Commands that only read follow the git driver's reading rule (oskel::git::ReadOverrides):
// no hook and no filter program that only the repository's own configuration names runs.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace workspace {

// How one git command of the session store runs, beyond its arguments.
struct GitCall {
  std::optional<std::string> input;  // standard-input bytes
  std::string indexFile;             // the index every command of the call uses; empty: git's own
  // The reading rule's "-c" options (readRule of the same folder), placed before the command.
  // Unset: a command that may read file contents through a filter (status, diff, blame, cat-file,
  // ls-files, hash-object, ...) lists them itself first.
  std::optional<std::vector<std::string>> rule;
  // More than 0: standard output beyond this many bytes is not kept (the command still succeeds).
  int64_t outputLimit = 0;
  // A stop request ends a local command (its process group is killed): the call fails as
  // canceled. A command on an ssh host runs to its end.
  std::stop_token stop;
};

// Runs git in `folder` (a local path or a remote location). A failure is
// "git <args>: <process error>: <standard error>"; exit status 1 is marked by identity
// (oskel::git::kExitStatus1).
base::Result<std::string> gitCall(const std::string& folder, const GitCall& call,
                                  const std::vector<std::string>& args);

// The reading rule's "-c" options for the repository holding `folder`, to pass to every read of a
// sequence (GitCall::rule) so that they are listed once. A local work tree's answer is kept while
// the configuration files it came from keep their stamps (sharedRuleCache).
base::Result<std::vector<std::string>> readRule(const std::string& folder);

// gitCall with standard input and an index file; reads follow the reading rule.
base::Result<std::string> gitInput(const std::string& folder, std::optional<std::string> input,
                                   const std::string& indexFile, const std::vector<std::string>& args);

// gitInput with no input and no index file.
base::Result<std::string> Git(const std::string& folder, const std::vector<std::string>& args);
template <typename... Args>
requires(sizeof...(Args) > 0 && (std::convertible_to<Args, std::string_view> &&
                                 ...)) base::Result<std::string> Git(const std::string& folder,
                                                                     Args&&... args) {
  return Git(folder, std::vector<std::string>{std::string(std::forward<Args>(args))...});
}

// The remote branch of gitCall: one shell script on the folder's host. `options` are git's
// options before the command (the fixed ones and the reading rule's).
base::Result<std::string> remoteGit(const std::string& folder, const GitCall& call,
                                    const std::vector<std::string>& options,
                                    const std::vector<std::string>& args);

// The script remoteGit runs with the positional arguments: host folder, index path (empty for
// none), then git's arguments.
extern const std::string_view kRemoteGitScript;
// The same with the output bound first: byte limit, host folder, index path, git's arguments. At
// most that many bytes of standard output leave the host; git ended by the closed pipe then counts
// as success.
extern const std::string_view kRemoteGitLimitScript;

// Adds a detached worktree of `commit` at `path` (a path on the repository's host) for a new
// session, following the reading rule: no hook (post-checkout, reference-transaction) and no
// smudge filter of the repository's own configuration runs while it is checked out.
base::Status addSessionWorktree(const std::string& top, const std::string& path, const std::string& commit);
// The same with the reading rule of `top` already listed (readRule).
base::Status addSessionWorktree(const std::string& top, const std::string& path, const std::string& commit,
                                const std::vector<std::string>& rule);

// The top folder of the work tree holding `folder` (a remote location for a remote folder).
base::Result<std::string> Root(const std::string& folder);
// Root and the commit HEAD names, from one run of git; none when git fails or answers anything
// unexpected (Root and a verification of HEAD, run apart, then tell what is wrong).
struct RootAndHead {
  std::string top;
  std::string commit;
};
std::optional<RootAndHead> rootAndHead(const std::string& folder);
// The tree of `commit` (a full object name); none when git fails or answers anything unexpected.
std::optional<std::string> commitTree(const std::string& folder, const std::string& commit);

// Sets a file's permission bits, locally or on its host.
base::Status fileChmod(const std::string& path, uint32_t mode);

}  // namespace workspace
