// Layout-independent keys from keyboard scan codes: the key at a position on a US keyboard,
// whatever layout is active (shortcuts by position).
#pragma once

#include <cstdint>

#include "navo/internal/platform/platform.h"

namespace navo::platform {

// The key of a set-1 scan code (without the extended-key prefix); 0 for a code not in the
// table (digits, letters and punctuation only).
Key KeyForScancode(uint32_t scancode);

}  // namespace navo::platform
