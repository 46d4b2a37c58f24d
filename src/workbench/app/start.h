// What a start computes from its flags before anything else is loaded: the launch it hands over
// (absolute paths and the goto position) and the default state folder. Shared by the program's
// Main and by the small launcher that hands a second start over without loading the workbench.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "instance/instance.h"
#include "workbench/app/flags.h"

namespace pelko {

struct StartLaunch {
  // What a later start forwards: the repository first, then the positional paths, then the goto
  // file.
  std::vector<std::string> paths;
  std::vector<std::string> launchPaths;  // the same without the repository
  std::string repo;                      // the repository flag made absolute, or empty
  std::optional<instance::Position> position;
};

// The launch of `flags` against the working folder `wd`; the goto flag's parse failure, or a
// repository path that cannot be made absolute.
base::Result<StartLaunch> startLaunch(const Flags& flags, std::string_view wd);

// The state folder when no flag names one: the release channel's folder in the user's
// configuration folder.
base::Result<std::string> defaultStateFolder();

// POSIX only: the `pelko` command, a small program that hands a second start on the state folder
// of a running program over and exits 0, having loaded only itself; every other start replaces
// this program with the workbench program `workbench` beside it (same process, arguments and
// environment), which parses and checks everything again. The exit status of the hand-over, or
// 1 when the workbench program cannot be started.
int LauncherMain(int argc, char** argv, std::string_view version, std::string_view workbench);

}  // namespace pelko
