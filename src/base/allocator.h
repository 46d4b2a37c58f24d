// The C library allocator's settings for the whole program, set once at its start.
#pragma once

// Any standard header brings the C library's own definitions (__GLIBC__).
#include <cstddef>

namespace base {

// Whether the program allocates with glibc's malloc: not under Windows or another C library, nor
// under a sanitizer, whose allocator replaces it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define BASE_GLIBC_ALLOCATOR 1
#else
#define BASE_GLIBC_ALLOCATOR 0
#endif
inline constexpr bool kGlibcAllocator = BASE_GLIBC_ALLOCATOR == 1;

// The allocator's arena limit the program sets (glibc). A thread that allocates while every arena
// is busy gets an arena of its own, up to eight a core (120 here), and an arena keeps what its
// threads freed for their next allocations rather than giving it back: the workbench's loaders
// free hundreds of MiB on many pool threads each time a live pane reloads, and resident memory
// crept with every reload (all changes of 5,000 files and a 60 MiB one, 25 reloads: 322-411 MiB
// at ready, 199-276 MiB of it freed and kept, 3 MiB in use). Two arenas hold it at 218-221 MiB
// (75-78 MiB kept), three at 252-259, four at 250-274, one at 185-188; but one makes every
// allocating thread wait for the same lock and slowed the reload to ready by about a quarter,
// where two cost 4% (the median of ten alternating pairs, within their spread) and left the
// search panel and a first review as fast as before.
inline constexpr int kArenaMax = 2;

// What TuneAllocator did.
struct AllocatorTuning {
  int arenaMax = 0;      // the arena limit set, 0 when it was left as it was
  bool userSet = false;  // the user's environment sets the limit, which then stands
};

// Sets the allocator's arena limit to kArenaMax, first thing in main, before any thread starts:
// unless the user's environment sets one (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in
// GLIBC_TUNABLES), which wins. Only with glibc's allocator (kGlibcAllocator); elsewhere nothing
// is done.
AllocatorTuning TuneAllocator();

// How many arenas the allocator has made so far (glibc's malloc_info); 0 where unknown.
int AllocatorArenas();

}  // namespace base
