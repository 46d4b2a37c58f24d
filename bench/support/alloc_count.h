// The number of heap allocations of a benchmark program so far, counted by the replaced global
// operator new and delete of alloc_count.cpp, which the program links.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> allocations;
