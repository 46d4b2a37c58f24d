// Small pieces shared by the git driver's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "oskel/git/git.h"

namespace oskel::git {

// The separator of git's -z listings.
inline constexpr std::string_view kNul("\0", 1);

// A command's outcome as a status: its error when it failed.
inline base::Status asStatus(const Output& o) {
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return base::Ok();
}

// The branch that the HEAD file of a local git folder names, as "symbolic-ref -q HEAD" would give
// it: the name of refs/heads/<name>, or empty when HEAD holds an object id (detached). None when
// the file is not that plain (a link, another ref, a name git might spell differently, a remote
// repository): git is asked then.
std::optional<std::string> HeadFileBranch(const std::string& gitDir);

// Whether `s` is a full object id as git spells it: 40 or 64 lowercase hexadecimal digits.
inline bool IsFullObjectId(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The object id the packed-refs file at `path` (a local path) holds for `ref`: the id, empty when
// no line names it or there is no file, none when the file cannot vouch (not a regular file, no
// "sorted" header that git writes with every rewrite, a line not framed as git frames it, a
// reading error). Every line is looked at, so the order is not relied on. The answer is kept under
// the look taken before the reading and given again while a look vouches for the file unchanged.
std::optional<std::string> PackedRef(const std::string& path, std::string_view ref);

// A local work tree's places as the opening's "rev-parse" gives them from its top folder.
struct RepoPlaces {
  std::string Root, Dir, Common;
};
// The places of the work tree whose top folder is `root`, read from its files: "<root>/.git" a
// folder of its own, or a file naming a linked worktree's folder whose "commondir" names the
// shared one. None where the files cannot vouch for git's answer (a remote or Windows repository,
// GIT_DIR, GIT_WORK_TREE, GIT_COMMON_DIR or configuration given in this process's environment, a
// symbolic link along a place, core.worktree, a bare repository, an include or an extension not
// known here, a line not framed plainly, any read error): git is asked then, and its answer
// stands. The ownership of the folders is the one the handle's opening accepted.
std::optional<RepoPlaces> PlacesOnFiles(const std::string& root);

// Whether the repository whose common git folder is `common` (a local absolute path) plainly sets
// no filter driver: its config file vouches as PlacesOnFiles's does (a plain regular file, no
// include, no extension not known here, so no per-worktree file either) and holds no "filter"
// section, and no variable of this process's environment points git elsewhere. The reading rule
// overrides only drivers the repository sets, so its options are then none, whatever the system,
// global and command scopes hold; false sends the caller to git's listing.
bool NoRepositoryFilterOnFiles(const std::string& common);

}  // namespace oskel::git
