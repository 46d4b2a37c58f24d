// Hash mixing for keys made of several fields.
#pragma once

#include <cstdint>

namespace base {

// Folds v into the running hash h (the classic hash_combine step with a 64-bit constant).
inline uint64_t HashMix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

}  // namespace base
