// Windows keeps file stamps that git compares its own way (no change times or inodes as POSIX
// has them): git lists the changed files there.
#include "sourcecontrol/internal.h"

namespace sourcecontrol {

std::optional<std::vector<std::string>> UnstagedPaths(const oskel::git::Repo&, SeenFiles*, CleanLooks*,
                                                      const CleanLooks*) {
  return std::nullopt;
}

}  // namespace sourcecontrol
