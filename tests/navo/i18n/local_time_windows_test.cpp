// A time in the process's local zone carries the offset and zone name the C runtime gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "navo/i18n/date_format.h"

namespace navo::i18n {
namespace {

TEST(LocalZoneWindows, FixedOffsetFromTZ) {
  _putenv_s("TZ", "IST-5:30");
  _tzset();
  Time t = Time::Local(1709647620);  // 2024-03-05 14:07 UTC
  EXPECT_EQ(t.offset, 19800);
  EXPECT_FALSE(t.zone.empty());  // the runtime's standard name (Wine shortens it to two letters)
  EXPECT_FALSE(t.utc);
  EXPECT_EQ(FormatDate("en", t, DateOptions{.Skeleton = "Hmz"}), "19:37 GMT+5:30");
  _putenv_s("TZ", "");
  _tzset();
}

}  // namespace
}  // namespace navo::i18n
