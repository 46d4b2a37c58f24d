// The style table on its own: ids stay stable and distinct through growth, the absence filter
// and the recent-pen cache, the table refuses new styles once full, and a cleared or reserved
// table behaves as a new one.
#include <gtest/gtest.h>

#include "src/vtlib/screen.h"

namespace styletable_test {

vtlib::Style Direct(uint32_t i) {
  vtlib::Style s;
  s.bg = vtlib::Color{GHOSTTY_STYLE_COLOR_RGB, uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
  s.flags = uint16_t(i >> 24);
  return s;
}

TEST(StyleTable, IdsStayDistinctAndStableUntilFull) {
  vtlib::StyleTable t;
  std::vector<uint16_t> ids;
  for (uint32_t i = 1; i < 65535; ++i) ids.push_back(t.Intern(Direct(i)));
  for (uint32_t i = 1; i < 65535; ++i) {
    ASSERT_EQ(ids[i - 1], i) << i;  // ids are handed out in order
    ASSERT_EQ(t.Get(ids[i - 1]), Direct(i)) << i;
  }
  EXPECT_TRUE(t.Full());
  // Known styles are found again, in any order (through the cache and through the table).
  for (uint32_t i : {1u, 2u, 40000u, 65534u, 3u, 40000u, 1u}) EXPECT_EQ(t.Intern(Direct(i)), ids[i - 1]) << i;
  // New ones are refused, whether the filter or the slots decide it.
  for (uint32_t i = 65535; i < 70000; ++i) ASSERT_EQ(t.Intern(Direct(i)), 0) << i;
  EXPECT_EQ(t.Intern(vtlib::Style{}), 0);
  EXPECT_EQ(t.Size(), 65535u);
}

TEST(StyleTable, ClearedAndReservedTablesStartAfresh) {
  vtlib::StyleTable t;
  for (uint32_t i = 1; i < 20000; ++i) t.Intern(Direct(i));
  uint64_t v = t.Version();
  t.Clear();
  EXPECT_NE(t.Version(), v);
  EXPECT_EQ(t.Size(), 1u);
  EXPECT_EQ(t.Intern(Direct(19999)), 1);  // an old style is new again
  EXPECT_EQ(t.Intern(Direct(5)), 2);
  EXPECT_EQ(t.Intern(Direct(19999)), 1);

  vtlib::StyleTable r;
  r.Reserve(50000);
  for (uint32_t i = 1; i <= 50000; ++i) ASSERT_EQ(r.Intern(Direct(i * 7)), i) << i;
  for (uint32_t i = 1; i <= 50000; ++i) ASSERT_EQ(r.Intern(Direct(i * 7)), i) << i;
  EXPECT_EQ(r.Intern(Direct(3)), 50001);  // not a multiple of 7: new
}

}  // namespace styletable_test
