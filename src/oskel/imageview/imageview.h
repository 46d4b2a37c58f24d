// Reading image files for the workbench: whole files up to a byte limit, local or remote, refusing
// anything that is not a regular file.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace oskel::imageview {

// The bytes of a file of at most `limit` bytes. A remote location is read through its host with
// the same limit. A local path that is not a regular file, or is larger than the limit, fails with
// "image must be a regular file of at most N MiB"; one that grows past the limit while being read
// fails with "image exceeds N MiB" (N the limit in whole MiB). A limit of 0 or less fails with
// "invalid image read limit".
base::Result<std::string> ReadLimit(const std::string& path, int64_t limit);

}  // namespace oskel::imageview
