// The allocator settings of a start, read back in real child processes: the arenas eight threads
// allocating at once are given, with the settings, without them and under the user's own limit.
#include "base/allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "base/process.h"
#include "base/userdirs.h"

namespace base {
namespace {

// The child's line, "arenas=<n> arenaMax=<n> userSet=<0|1>", of a start with `mode` ("tune" or
// "leave") and the environment edits `set` ("KEY=value") over one without either allocator
// variable.
std::string ArenaChild(const std::string& mode, const std::vector<std::string>& set = {}) {
  auto exe = ExecutablePath();
  EXPECT_TRUE(exe) << exe.error().Message();
  if (!exe) return "";
  Command cmd;
  cmd.argv = {filepath::Join(filepath::Dir(*exe), "base_allocator_child"), mode};
  Env env = Environ();
  EnvUnset(env, "MALLOC_ARENA_MAX");
  EnvUnset(env, "GLIBC_TUNABLES");
  for (const std::string& entry : set) {
    const size_t eq = entry.find('=');
    EnvSet(env, entry.substr(0, eq), entry.substr(eq + 1));
  }
  cmd.env = env;
  auto run = Run(cmd);
  EXPECT_TRUE(run) << run.error().Message();
  if (!run) return "";
  EXPECT_TRUE(run->Success()) << run->err;
  return run->out;
}

#if BASE_GLIBC_ALLOCATOR

TEST(TuneAllocator, LimitsTheArenasOfAStart) {
  EXPECT_EQ(ArenaChild("tune"), "arenas=" + std::to_string(kArenaMax) +
                                    " arenaMax=" + std::to_string(kArenaMax) + " userSet=0\n");
}

TEST(TuneAllocator, WithoutItEveryAllocatingThreadGetsAnArena) {
  // The main thread's arena and one for each of the eight threads: what the limit saves.
  EXPECT_EQ(ArenaChild("leave"), "arenas=9 arenaMax=0 userSet=0\n");
}

TEST(TuneAllocator, TheUsersMallocArenaMaxWins) {
  EXPECT_EQ(ArenaChild("tune", {"MALLOC_ARENA_MAX=5"}), "arenas=5 arenaMax=0 userSet=1\n");
  EXPECT_EQ(ArenaChild("tune", {"MALLOC_ARENA_MAX=1"}), "arenas=1 arenaMax=0 userSet=1\n");
}

TEST(TuneAllocator, TheUsersGlibcTunableWins) {
  EXPECT_EQ(ArenaChild("tune", {"GLIBC_TUNABLES=glibc.malloc.check=0:glibc.malloc.arena_max=3"}),
            "arenas=3 arenaMax=0 userSet=1\n");
  // Another tunable alone leaves the limit to the start.
  EXPECT_EQ(
      ArenaChild("tune", {"GLIBC_TUNABLES=glibc.malloc.tcache_count=7"}),
      "arenas=" + std::to_string(kArenaMax) + " arenaMax=" + std::to_string(kArenaMax) + " userSet=0\n");
}

TEST(TuneAllocator, AnEmptyMallocArenaMaxSetsNothing) {
  EXPECT_EQ(ArenaChild("tune", {"MALLOC_ARENA_MAX="}), "arenas=" + std::to_string(kArenaMax) + " arenaMax=" +
                                                           std::to_string(kArenaMax) + " userSet=0\n");
}

#endif

}  // namespace
}  // namespace base
