#include "base/allocator.h"

namespace base {

// The Windows heap has no per-thread arenas to limit.
AllocatorTuning TuneAllocator() { return {}; }

int AllocatorArenas() { return 0; }

}  // namespace base
