// Fan-outs of independent work over a few threads, the calling thread among them. Each call
// starts its threads, runs the work and joins them before it returns, so the work may use the
// caller's locals by reference; no thread outlives the call.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace base {

// How many threads `items` pieces of work are worth: one for every `perThread` items, at least
// one, at most `most` and the machine's cores.
inline size_t ThreadsFor(size_t items, size_t perThread, size_t most) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(items / std::max<size_t>(perThread, 1), 1,
                            std::max<size_t>(1, std::min(most, cores)));
}

// Calls `fn(begin, end, part)` for `parts` contiguous ranges that split [0, n) evenly, in order of
// `part`: part 0 on the calling thread, each other on its own thread. Ranges may be empty when
// `parts` exceeds `n`. Work whose results go into a slot per part keeps them in index order.
template <class Fn>
void ForChunks(size_t n, size_t parts, Fn&& fn) {
  parts = std::max<size_t>(parts, 1);
  auto range = [&](size_t part) { fn(part * n / parts, (part + 1) * n / parts, part); };
  std::vector<std::jthread> others;
  others.reserve(parts - 1);
  for (size_t part = 1; part < parts; ++part) others.emplace_back(range, part);
  range(0);
}

// Calls `fn(i)` once for every i in [0, n) on `threads` threads, the calling thread among them,
// each taking the next index from a shared counter, so pieces of uneven cost (files of any size)
// balance out. Indices are taken in increasing order; `fn` that wants to stop early checks its
// own condition and returns at once.
template <class Fn>
void ForEachIndex(size_t n, size_t threads, Fn&& fn) {
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      fn(i);
    }
  };
  std::vector<std::jthread> others;
  others.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) others.emplace_back(work);
  work();
}

}  // namespace base
