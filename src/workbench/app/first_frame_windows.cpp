/*
 * Prints one line to stderr and writes no image, whatever the arguments.
 */
#include <fmt/format.h>

#include "workbench/app/first_frame.h"

namespace pelko {

void WriteFirstFrameReport(navo::Window&, const std::string&) {
  fmt::print(stderr, "pelko: first frame report: not supported on this platform\n");
}

}  // namespace pelko
