// The background tasks of the terminal plug-in (read loops, input writers, process waiters,
// start timers, grace periods), each on a thread the plug-in owns and joins, never detached.
//
// A task runs until it returns. A finished task's thread is joined by the next Go (or by Live);
// at process exit every task still running is asked to stop through its stop token and joined.
// So a task that can block (a read, a write, a wait for a process) registers a stop callback
// that unblocks it: it closes its stream or ends its process.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace navo::plugins::terminal::tasks {

void Go(std::function<void(std::stop_token)> task);

// Joins the tasks that have finished; returns how many are still running.
size_t Live();

}  // namespace navo::plugins::terminal::tasks
