// Reading a whole local file within a size limit with as few system calls as the platform allows,
// for captures of tens of thousands of files. Same answers as base::ReadFileLimit.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace workspace {

base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit);

}  // namespace workspace
