// Background tasks of the framework: work that must not hold up the UI thread (a program's
// document handler, the file write of a menu command) runs on a thread of its own that the
// framework owns. A task's thread is joined when the next task starts after it ended, and the
// application's finish joins every task still running once the main-thread queue has closed, so a
// task that waits on the main thread gets its answer or the closed queue's. A program that never
// runs the application ends its tasks with its process.
#pragma once

#include <functional>

namespace navo {

// Starts fn on a thread of its own (any thread).
void runTask(std::function<void()> fn);

// Waits for every task started so far, and for the tasks they start (never from a task).
void joinTasks();

}  // namespace navo
