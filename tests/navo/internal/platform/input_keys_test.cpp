/*
 * Checks two parts of input handling without a window: the mapping from scancodes to key numbers,
 * where 0 means no key, and the counting of repeated mouse presses. The counter compares a press
 * with the one before it, so the order of the calls matters.
 */
#include "navo/internal/platform/input_keys.h"

#include <gtest/gtest.h>

namespace navo::platform {
namespace {

TEST(KeyForScancode, MapsTheFourRowsAndNothingElse) {
  struct Case {
    uint32_t scancode;
    Key key;
  };
  const Case cases[] = {
      {0x02, 41}, {0x0A, 49}, {0x0B, 40}, {0x0C, 28}, {0x0D, 29},  // 1, 9, 0, -, =
      {0x10, 66}, {0x19, 65}, {0x1A, 35}, {0x1B, 36},              // q, p, [, ]
      {0x1E, 50}, {0x26, 61}, {0x27, 33}, {0x28, 34}, {0x29, 38},  // a, l, ;, ', `
      {0x2B, 37}, {0x2C, 75}, {0x32, 62}, {0x33, 30}, {0x34, 31}, {0x35, 32},  // \ z m , . /
      {0x00, 0},  {0x01, 0},  {0x0E, 0},  {0x0F, 0},  {0x1C, 0},  {0x1D, 0},
      {0x2A, 0},  {0x36, 0},  {0x39, 0},  {0xE01C, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyForScancode(c.scancode), c.key) << std::hex << c.scancode;
  // The rows hold 13 + 12 + 12 + 10 = 47 keys, so one stray or lost mapping shows even where the
  // table has no sample.
  int mapped = 0;
  for (uint32_t s = 0; s < 0x100; ++s) mapped += KeyForScancode(s) != 0;
  EXPECT_EQ(mapped, 47);
}

TEST(ClickCounter, CountsPressesOfOneButtonCloseInTimeAndPlace) {
  DoubleClick dc{std::chrono::milliseconds(500), 2, 2};
  ClickCounter c;
  EXPECT_EQ(c.Press(0, 10, 10, 1000, dc), 1);
  EXPECT_EQ(c.Press(0, 11, 12, 1400, dc), 2);
  // The limits are inclusive: 1900 - 1400 is exactly 500 ms and y moved exactly 2, yet the press
  // still counts.
  EXPECT_EQ(c.Press(0, 12, 10, 1900, dc), 3);  // measured from the previous press
  EXPECT_EQ(c.Press(0, 12, 10, 2401, dc), 1);  // too late
  EXPECT_EQ(c.Press(0, 15, 10, 2500, dc), 1);  // too far
  EXPECT_EQ(c.Press(1, 15, 10, 2600, dc), 1);  // another button
  EXPECT_EQ(c.Press(1, 15, 10, 2700, dc), 2);
  // The 32-bit clock wraps between two presses.
  ClickCounter w;
  // Unsigned subtraction gives 0x10 - 0xFFFFFF00 = 0x110, or 272 ms, well inside the limit.
  EXPECT_EQ(w.Press(0, 0, 0, 0xFFFFFF00u, dc), 1);
  EXPECT_EQ(w.Press(0, 0, 0, 0x00000010u, dc), 2);
}

}  // namespace
}  // namespace navo::platform
