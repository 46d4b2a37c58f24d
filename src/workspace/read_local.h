// Reading a whole local file within a size limit with as few system calls as the platform allows,
// for captures of tens of thousands of files. Same answers as base::ReadFileLimit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace workspace {

// The refusal of readLocalLimit when the file opened is not the one examined before.
inline constexpr std::string_view kFileSwapped = "file was replaced while reading";

// With `expect` set, the file is opened without following a link and must be the regular file of
// that identity (the entry examined before): a file swapped for a link or another file between
// the look and the read fails with kFileSwapped, so no outside bytes are read in its name.
base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit,
                                         std::optional<base::FileIdentity> expect = std::nullopt);

}  // namespace workspace
