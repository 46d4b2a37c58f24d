// A time in the process's local zone carries the offset and abbreviation the C library gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "navo/i18n/date_format.h"

namespace navo::i18n {
namespace {

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(LocalZone, FixedOffsetFromTZ) {
  use("IST-5:30");
  Time t = Time::Local(1709647620);  // 2024-03-05 14:07 UTC
  EXPECT_EQ(t.offset, 19800);
  EXPECT_EQ(t.zone, "IST");
  EXPECT_FALSE(t.utc);
  EXPECT_EQ(FormatDate("en", t, DateOptions{.Skeleton = "Hmz"}), "19:37 GMT+5:30");
  EXPECT_EQ(FormatDate("en", t, DateOptions{.Time = Style::Short, .HourCycle = 24}), "19:37");
}

TEST_F(LocalZone, DaylightRuleOfTheZone) {
  // Central European rule written out: standard +1, summer +2 from the last Sunday of March.
  use("CET-1CEST,M3.5.0,M10.5.0/3");
  Time winter = Time::Local(1709647620);  // 5 March
  Time summer = Time::Local(1720188420);  // 5 July
  EXPECT_EQ(winter.offset, 3600);
  EXPECT_EQ(winter.zone, "CET");
  EXPECT_EQ(summer.offset, 7200);
  EXPECT_EQ(summer.zone, "CEST");
  EXPECT_EQ(FormatDate("de", winter, DateOptions{.Skeleton = "Hmz"}), "15:07 GMT+1");
  EXPECT_EQ(FormatDate("de", summer, DateOptions{.Skeleton = "Hmzzzz"}), "16:07 GMT+02:00");
}

}  // namespace
}  // namespace navo::i18n
