// Small pieces shared by the git driver's files.
#pragma once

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

}  // namespace oskel::git
