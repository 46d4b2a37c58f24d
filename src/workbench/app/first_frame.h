// Test hook of the program: with PELKO_FIRST_FRAME_REPORT=<prefix> set, the first frame of the
// workbench window is written as <prefix>.screen.png (read back from the display) and
// <prefix>.capture.png (the content's own rendering), then the program quits. With
// PELKO_EXIT_AFTER_FIRST_FRAME=1 it quits once the first frame is shown (start-up benchmark).
#pragma once

#include <string>

#include "navo/window.h"

namespace pelko {

void WriteFirstFrameReport(navo::Window& w, const std::string& prefix);

}  // namespace pelko
