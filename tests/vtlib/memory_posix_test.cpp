// Memory stays bounded: a long mixed stream with a small scrollback limit grows the process by
// no more than the limit and a fixed margin.
#include <unistd.h>

#include <fstream>

#include "tests/vtlib/vt_helpers.h"
#include "tools/vtstream/vtstream.h"

namespace {

size_t ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(Memory, LongStreamStaysWithinScrollbackLimitAndMargin) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine; resident size says nothing here";
#endif
  const size_t limit = 2u << 20;
  std::string chunk = vtstream::Make(99, 4u << 20);
  vttest::Term t(200, 60);
  uint64_t l = limit;
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &l), GHOSTTY_SUCCESS);
  t.Write(chunk);  // warm up: the scrollback fills to its limit
  size_t before = ResidentBytes();
  for (int i = 0; i < 6; ++i) t.Write(chunk);  // 24 MB more
  size_t after = ResidentBytes();
  EXPECT_LT(after, before + limit + (16u << 20)) << "grew by " << (after - before) / 1024 << " KiB";
  uint64_t bytes = 0;
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes);
  EXPECT_LE(bytes, limit);
}

}  // namespace
