// File information by name inside an opened folder (POSIX only).
#pragma once

#include <string>

#include "base/error.h"
#include "base/file.h"

namespace base {

// Lstat of the entry `name` of the opened folder `dir` (fstatat, not following a final link): the
// kernel resolves one name instead of a whole path, which counts when many entries of one folder
// are stat'ed. Errors name `path`, the entry's full path.
Result<FileStat> LstatAt(int dir, const std::string& name, const std::string& path);

}  // namespace base
