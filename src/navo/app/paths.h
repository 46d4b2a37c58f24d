// Application paths and application files.
//
// The standard folders by name ("userData", "cache", "logs", "appData", "home", "temp", "exe",
// "resources", "desktop", "documents", "downloads", "music", "pictures", "videos"), overridable
// with App.SetPath; and the routines that read and replace the framework's small state files:
// a replacement is written to a temporary sibling, flushed, and renamed over the target, so the
// target is either unchanged or completely replaced and no temporary file is left behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace navo {

struct DefaultPath {
  std::string path;
  bool create = false;
};

// The default folder of a name; "navo: unknown path %q" for names outside the table. A failed
// lookup of a system folder is returned with the path built so far.
base::Result<DefaultPath> defaultPath(std::string_view name);

// The home folder joined with the name's folder ("Desktop", "Documents", ...).
std::string userDir(std::string_view home, std::string_view name);

// The resources folder of a program: an application bundle's Resources, the working
// directory's "resources" for a program run straight from a build tree, else the executable's
// folder.
std::string resourcesDir(const std::string& exe, const std::string& workingDir);

// Whether an error code is the platform's "file in use" (Windows: sharing violation 32, access
// denied 5; nothing on POSIX, where files are not locked against replacement).
bool inUseCode(int code);

// Runs op up to 10 times while it fails with a file-in-use error, sleeping n x 100 ms after
// attempt n. sleep is replaceable for tests.
base::Status retryInUse(const std::function<base::Status()>& op,
                        const std::function<void(std::chrono::milliseconds)>& sleep = {});

base::Result<std::string> readAppFile(const std::string& path);

// Replaces target by what writer writes, through a flushed temporary sibling
// ".<name>.<random>.tmp". On any failure the target is unchanged and the temporary file removed.
base::Status writeAppFile(const std::string& target,
                          const std::function<base::Status(const base::ChunkWriter&)>& writer);

}  // namespace navo
