// Folders of the user and of the running program, found the way Go's os package finds them.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// The per-user cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache
// (POSIX); %LocalAppData% (Windows). Fails when the variables it needs are not defined.
Result<std::string> UserCacheDir();

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (POSIX); %AppData% (Windows). Fails when the variables it needs are not defined.
Result<std::string> UserConfigDir();

// The full path of the running program's executable file.
Result<std::string> ExecutablePath();

}  // namespace base
