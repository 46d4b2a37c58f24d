// What the program was started with, made absolute: the positional arguments, the `goto` flag's
// file:line[:column] and, when a launch is opened, its split into folders and files. A second start
// computes these before it hands the launch to the running instance, so only absolute paths
// travel between processes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oskel::launch {

// The positional arguments as absolute paths, in order: empty arguments and those beginning with
// "-" are skipped; a relative one is joined to `wd` (and so cleaned); an absolute one is kept as
// given.
std::vector<std::string> ArgPaths(const std::vector<std::string>& args, std::string_view wd);

// A file with a line and column, both from 1.
struct Target {
  std::string path;
  int line = 1;
  int column = 1;
  bool operator==(const Target&) const = default;
};

// Parses the `goto` text "file[:line[:column]]" against the working folder by the platform's path
// rules. A colon in first place, or a drive letter's colon followed by a separator, is part of the
// path. Numbers must be whole and above 0 and fit an int. Failures: "--goto requires
// file:line[:column]", "--goto requires positive line and column", "--goto requires a file".
base::Result<Target> Location(std::string_view text, std::string_view wd);

// The same with the path rules chosen: Windows rules (drives, backslashes) or POSIX rules.
base::Result<Target> LocationWith(std::string_view text, std::string_view wd, bool windows_rules);

// The existing folders and regular files among the paths (looked up following links, cleaned), in
// input order: a folder is listed once, a file as often as it is given; anything else is dropped.
struct Split {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};
Split SplitPaths(const std::vector<std::string>& paths);

}  // namespace oskel::launch
