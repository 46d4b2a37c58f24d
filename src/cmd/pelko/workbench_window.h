// The workbench window: until the workbench exists, a placeholder view on the workbench's
// background. Its colours are fixed so the first frame can be checked by hand.
#pragma once

#include "navo/ui/paint/color.h"

namespace pelko {

inline constexpr navo::ui::Color kWorkbenchBackground{0x1E, 0x1E, 0x1E, 0xFF, {}};
inline constexpr navo::ui::Color kWorkbenchMark{0x3C, 0x78, 0xD8, 0xFF, {}};
inline constexpr float kMarkSize = 160;

// Runs the application with the workbench window; the process's exit status.
int RunWorkbench();

}  // namespace pelko
