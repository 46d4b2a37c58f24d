#include "navo/ui/frame/switches.h"

#include <gtest/gtest.h>

namespace navo::ui {
namespace {

using namespace std::chrono;

TEST(SwitchesTest, Direction) {
  struct Case {
    const char* v;
    ForcedDirection want;
  } cases[] = {
      {nullptr, ForcedDirection::None}, {"", ForcedDirection::None},    {"RTL", ForcedDirection::None},
      {" rtl", ForcedDirection::None},  {"rtl", ForcedDirection::RightToLeft}, {"ltr", ForcedDirection::LeftToRight},
      {"auto", ForcedDirection::None},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDirectionSwitch(c.v), c.want) << (c.v ? c.v : "(unset)");
}

TEST(SwitchesTest, FrameStats) {
  const std::string warn8 = "logging frames over 8 ms";
  struct Case {
    const char* v;
    FrameStatsSetting want;
    bool warns;
  } cases[] = {
      {nullptr, {}, false},
      {"", {}, false},
      {"0", {}, false},
      {" Off ", {}, false},
      {"no", {}, false},
      {"FALSE", {}, false},
      {"  Yes  ", {true, milliseconds(8)}, false},
      {"1", {true, milliseconds(8)}, false},
      {"on", {true, milliseconds(8)}, false},
      {"true", {true, milliseconds(8)}, false},
      {"ALL", {true, nanoseconds(0)}, false},
      {"2.5", {true, microseconds(2500)}, false},
      {" 16 ", {true, milliseconds(16)}, false},
      {"0.0000005", {true, nanoseconds(0)}, false},
      {"-1", {true, milliseconds(8)}, true},
      {"fast", {true, milliseconds(8)}, true},
      {"1e3", {true, milliseconds(8)}, true},
  };
  for (const auto& c : cases) {
    std::string warning;
    EXPECT_EQ(ParseFrameStatsSwitch(c.v, &warning), c.want) << (c.v ? c.v : "(unset)");
    EXPECT_EQ(!warning.empty(), c.warns) << (c.v ? c.v : "(unset)");
  }
  std::string warning;
  ParseFrameStatsSwitch("fast", &warning);
  EXPECT_EQ(warning, "navo: NAVO_FRAME_STATS=\"fast\" is not a number of milliseconds: logging frames over 8 ms");
}

TEST(SwitchesTest, GPU) {
  EXPECT_TRUE(GPUAllowedBySwitch(nullptr));
  EXPECT_FALSE(GPUAllowedBySwitch("0"));
  EXPECT_TRUE(GPUAllowedBySwitch("false"));
  EXPECT_TRUE(GPUAllowedBySwitch("no"));
  EXPECT_TRUE(GPUAllowedBySwitch(" 0"));
}

TEST(SwitchesTest, SeedsAreDrawnAndNonZero) {
  const StartupValues& v = Startup();
  EXPECT_NE(v.keySeed, 0u);
  EXPECT_NE(v.pathSeed, 0u);
  EXPECT_NE(v.iconSeed, 0u);
  EXPECT_NE(v.keySeed, v.pathSeed);
  EXPECT_EQ(&Startup(), &v);
  EXPECT_EQ(kOverlayID, 0x56D6D2F80FBDE250ull);
}

}  // namespace
}  // namespace navo::ui
