#include "base/allocator.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#if BASE_GLIBC_ALLOCATOR
#include <malloc.h>
#endif

namespace base {

#if BASE_GLIBC_ALLOCATOR

namespace {

// Whether the user's environment sets the arena limit: MALLOC_ARENA_MAX, or glibc.malloc.arena_max
// among GLIBC_TUNABLES' colon-separated "name=value" items. An empty value sets nothing (glibc
// ignores it too).
bool userArenaMax() {
  if (const char* v = std::getenv("MALLOC_ARENA_MAX"); v != nullptr && *v != '\0') return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return false;
  constexpr std::string_view kName = "glibc.malloc.arena_max=";
  std::string_view rest(tunables);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view item = rest.substr(0, colon);
    if (item.starts_with(kName) && item.size() > kName.size()) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

AllocatorTuning TuneAllocator() {
  if (userArenaMax()) return {.arenaMax = 0, .userSet = true};
  if (mallopt(M_ARENA_MAX, kArenaMax) != 1) return {};
  return {.arenaMax = kArenaMax, .userSet = false};
}

int AllocatorArenas() {
  // malloc_info writes one "<heap nr=...>" element an arena.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 0;
  const bool written = malloc_info(0, out) == 0;
  std::fclose(out);
  int arenas = 0;
  if (written) {
    constexpr std::string_view kHeap = "<heap nr=";
    const std::string_view all(text, size);
    for (size_t at = all.find(kHeap); at != std::string_view::npos; at = all.find(kHeap, at + kHeap.size()))
      ++arenas;
  }
  std::free(text);
  return arenas;
}

#else

AllocatorTuning TuneAllocator() { return {}; }

int AllocatorArenas() { return 0; }

#endif

}  // namespace base
