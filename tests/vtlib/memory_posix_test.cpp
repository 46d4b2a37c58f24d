// Memory stays bounded: a long mixed stream with a small scrollback limit grows the process by
// no more than the limit and a fixed margin.
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

// The peak resident size since the last reset (Linux: VmHWM, reset through clear_refs).
bool ResetPeakResident() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return bool(f.flush());
}
size_t PeakResident() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

// Bytes the allocator has handed out and not got back.
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Rows full of clusters and links cost far more than their cells; the limit counts what they
// really hold, so the heap grows by about the limit and no more.
TEST(Memory, ClustersAndLinksCountAgainstTheScrollbackLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps its own books";
#endif
  const size_t limit = 4u << 20;
  struct Case {
    const char* name;
    std::string cell;
  } cases[] = {
      {"Clusters", "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86"},
      {"Links", "\x1b]8;;https://example.com/a\x1b\\x"},
      {"Both", "\x1b]8;;https://example.com/b\x1b\\a\xcc\x81"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (int i = 0; i < 80; ++i) line += c.cell;
    line += "\r\n";
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += line;
    size_t before = HeapInUse();
    {
      vttest::Term t(80, 24);
      uint64_t l = limit;
      ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &l), GHOSTTY_SUCCESS);
      for (int i = 0; i < 40; ++i) t.Write(chunk);  // 40,000 rows: many times the limit
      size_t grown = HeapInUse() - before;
      EXPECT_LT(grown, limit + limit / 8 + (512u << 10)) << c.name << ": grew by " << grown / 1024 << " KiB";
      uint64_t bytes = 0;
      ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes);
      EXPECT_LE(bytes, limit) << c.name;
      EXPECT_GT(bytes, limit - limit / 8) << c.name;  // and the history is used up to it
    }
  }
}

// Narrowing a full scrollback from 80 columns to 1 rewraps only what the limit holds at the new
// width, newest lines first: the heap never holds the whole history rewrapped, the newest text
// survives whole, and widening again rejoins it.
TEST(Memory, NarrowingAFullScrollbackStaysWithinTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps its own books";
#endif
  const size_t limit = 2u << 20;
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    std::string n = std::to_string(i);
    text += n + std::string(79 - n.size(), '.') + "\r\n";
  }
  text += "last";
  size_t before = HeapInUse();
  {
    vttest::Term t(80, 24);
    uint64_t l = limit;
    ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &l), GHOSTTY_SUCCESS);
    t.Write(text);
    size_t full = HeapInUse();
    size_t resident = ResidentBytes();
    bool peak = ResetPeakResident();
    ASSERT_EQ(ghostty_terminal_resize(t.h, 1, 24, 8, 16), GHOSTTY_SUCCESS);
    size_t narrow = HeapInUse();
    // Not even for a moment: the resident peak during the resize stays near the limit.
    if (peak) {
      EXPECT_LT(PeakResident(), resident + limit + limit / 2) << (PeakResident() - resident) / 1024 << " KiB";
    }
    EXPECT_LT(narrow - before, limit + limit / 4 + (512u << 10)) << (narrow - before) / 1024 << " KiB";
    EXPECT_LT(narrow, full + limit / 4) << "grew by " << (narrow - full) / 1024 << " KiB";
    uint64_t bytes = 0;
    ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes);
    EXPECT_LE(bytes, limit);
    EXPECT_GT(bytes, limit - limit / 8);
    // The newest lines are whole at the bottom, one cell a row: "last" and the cursor after it.
    EXPECT_EQ(t.Line(22), "t");
    EXPECT_EQ(t.Line(19), "l");
    EXPECT_EQ(t.Line(18), ".");
    EXPECT_EQ(t.Cursor(), std::make_pair(0, 23));
    ASSERT_EQ(ghostty_terminal_resize(t.h, 80, 24, 8, 16), GHOSTTY_SUCCESS);
    EXPECT_EQ(t.Line(23), "last");
    EXPECT_EQ(t.Line(22), "19999" + std::string(74, '.'));
    EXPECT_EQ(t.Line(21), "19998" + std::string(74, '.'));
  }
}

}  // namespace
