// The number of heap allocations of a benchmark program so far, counted by the replaced global
// operator new and delete of alloc_count.cpp, which the program links.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> allocations;

// The heap allocations made by the calling thread so far: a measured step is not charged with the
// allocations of background threads running meanwhile.
uint64_t threadAllocations();
