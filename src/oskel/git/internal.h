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

}  // namespace oskel::git
