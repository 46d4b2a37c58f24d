// File information by name inside an opened folder (POSIX only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace base {

// Lstat of the entry `name` of the opened folder `dir` (fstatat, not following a final link): the
// kernel resolves one name instead of a whole path, which counts when many entries of one folder
// are stat'ed. Errors name `path`, the entry's full path.
Result<FileStat> LstatAt(int dir, const std::string& name, const std::string& path);
Result<FileStat> LstatAt(int dir, const char* name, const std::string& path);

// Fstat of an open file: what the handle names, wherever its path now leads. Errors name `path`.
Result<FileStat> StatFd(int fd, const std::string& path);

// Writes all of `data` to `fd` (a short write is continued). Errors name `path`.
Status WriteAllFd(int fd, std::string_view data, const std::string& path);

// Appends what `fd` holds up to its end to `out`, stopping after more than `max` bytes (max < 0:
// no bound), so that a caller sees a file over its limit as longer than `max`. Errors name `path`.
Status ReadAllFd(int fd, std::string& out, int64_t max, const std::string& path);

}  // namespace base
