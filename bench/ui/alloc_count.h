// The number of heap allocations of the benchmark program so far, counted by its replaced
// operator new (ui_bench.cpp).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> allocations;
