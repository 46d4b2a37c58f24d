/*
 * Resolves a launch's paths and goto position against the working folder, and builds the default
 * state folder from the user's configuration folder and the release channel. Failures pass
 * straight to the caller through TRY, so no partly filled launch is returned.
 */
#include "workbench/app/start.h"

#include "base/path.h"
#include "base/userdirs.h"
#include "oskel/launch/launch.h"
#include "workbench/app/storage.h"

namespace pelko {

base::Result<StartLaunch> startLaunch(const Flags& flags, std::string_view wd) {
  StartLaunch l;
  l.paths = oskel::launch::ArgPaths(flags.args, wd);
  if (!flags.go.empty()) {
    oskel::launch::Target at = TRY(oskel::launch::Location(flags.go, wd));
    l.paths.push_back(at.path);
    l.position = instance::Position{at.path, at.line, at.column};
  }
  // Copied before the repository goes in front, which keeps it out of launchPaths; the goto file,
  // already appended, is in both lists.
  l.launchPaths = l.paths;
  // The repository opens as the first window's project; a later start forwards it as a path.
  if (!flags.repo.empty()) {
    l.repo = TRY(base::filepath::Abs(flags.repo));
    l.paths.insert(l.paths.begin(), l.repo);
  }
  return l;
}

// An unrecognised channel falls through to "prototype" rather than failing.
std::string defaultStateDirectory(std::string_view configDir, std::string_view channel) {
  std::string_view folder = channel == "beta"    ? "public-beta"
                            : channel == "alpha" ? "macos-alpha"
                                                 : "prototype";
  return base::filepath::Join(base::filepath::Join(configDir, "Pelko Code"), folder);
}

base::Result<std::string> defaultStateFolder() {
  std::string config = TRY(base::UserConfigDir());
  return defaultStateDirectory(config, kReleaseChannel);
}

}  // namespace pelko
