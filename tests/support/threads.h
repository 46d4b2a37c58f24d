// The threads of this process, for tests that show some work leaves none behind.
#pragma once

namespace support {

// The number of threads of this process (Linux: the entries of /proc/self/task that have not
// begun to exit, so a thread joined a moment ago is not counted); -1 when it cannot be read.
int ThreadCount();

// The thread count once it has come down to `want`, or the last count after a few seconds. A
// joined thread can stay listed for a moment: the join returns when the kernel clears the thread's
// id, a little before the thread leaves /proc/self/task, so a count right after a join may still
// hold it on a busy machine. A thread really left behind keeps the count above `want`.
int SettledThreadCount(int want);

}  // namespace support
