// The threads of this process, for tests that show some work leaves none behind.
#pragma once

namespace support {

// The number of threads of this process (Linux: the entries of /proc/self/task); -1 when it
// cannot be read.
int ThreadCount();

}  // namespace support
