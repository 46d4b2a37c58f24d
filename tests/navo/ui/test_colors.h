// Plain opaque colours the toolkit tests draw with.
#pragma once

#include "navo/ui/paint/color.h"

namespace navo::ui::testing {

inline constexpr Color kRed{255, 0, 0, 255, {}};
inline constexpr Color kGreen{0, 255, 0, 255, {}};
inline constexpr Color kBlue{0, 0, 255, 255, {}};
inline constexpr Color kWhite{255, 255, 255, 255, {}};

}  // namespace navo::ui::testing
