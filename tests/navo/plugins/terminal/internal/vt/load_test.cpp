// Loading: files that cannot be used, a library missing a function, doctored type descriptions,
// result messages and the once-only load.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/loader.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {
namespace {

using Json = nlohmann::json;

// The tests run in order: failing files first, then the real library, then the once-only Load.
TEST(Load, MissingFile) {
  auto st = detail::TryLoad("/nonexistent/libghostty-vt.so");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("loading /nonexistent/libghostty-vt.so: ")) << st.error().Message();
  EXPECT_NE(st.error().Cause(), nullptr);
}

TEST(Load, LibraryWithoutPaste) {
  auto st = detail::TryLoad(NAVO_TEST_NOPASTE);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with(std::string(NAVO_TEST_NOPASTE) +
                                               " is not a libghostty-vt this package binds: "))
      << st.error().Message();
  EXPECT_NE(st.error().Message().find("ghostty_terminal_paste"), std::string::npos) << st.error().Message();
  EXPECT_FALSE(Loaded());
}

Json RealDescription() {
  auto st = detail::TryLoad(NAVO_TEST_VTLIB);
  EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  if (!st) return Json::object();
  return Json::parse(GHOSTTY(ghostty_type_json)());
}

std::string Check(const Json& j) {
  auto st = checkTypeJSON(j.dump());
  return st ? "" : st.error().Message();
}

TEST(Load, DoctoredDescriptions) {
  Json real = RealDescription();
  EXPECT_EQ(Check(real), "");

  Json j = real;
  j["abi"]["pointer_size"] = 4;
  EXPECT_EQ(Check(j), "built for 4-byte pointers");

  j = real;
  j["types"]["GhosttyStyle"]["size"] = 80;
  EXPECT_EQ(Check(j), "GhosttyStyle is 80 bytes, not 72");

  j = real;
  j["types"]["GhosttyGridRef"]["fields"]["y"]["offset"] = 20;
  EXPECT_EQ(Check(j), "GhosttyGridRef.y is at 20, not 18");

  j = real;
  j["types"]["GhosttySelection"]["fields"].erase("rectangle");
  EXPECT_EQ(Check(j), "GhosttySelection has no field rectangle");

  j = real;
  j["types"].erase("GhosttyPaste");
  EXPECT_EQ(Check(j), "no type GhosttyPaste");

  j = real;
  j["types"]["GhosttyKey"]["values"]["F1"] = 122;
  EXPECT_EQ(Check(j), "GhosttyKey F1 is not 121");

  j = real;
  j["types"]["GhosttyCell"]["size"] = 4;
  EXPECT_EQ(Check(j), "GhosttyCell is not a packed 64-bit value");

  // Every problem of the cell's bit fields at once, one per line.
  j = real;
  j["types"]["GhosttyCell"]["bits"].erase("wide");
  j["types"]["GhosttyCell"]["bits"]["content"]["arms"].erase("BG_COLOR_RGB");
  EXPECT_EQ(Check(j),
            "GhosttyCell has no wide\n"
            "GhosttyCell content has no BG_COLOR_RGB\n"
            "GhosttyCell content has no BG_COLOR_RGB\n"
            "GhosttyCell content has no BG_COLOR_RGB");
  j = real;
  j["types"]["GhosttyCell"]["bits"]["content"]["arms"]["CODEPOINT"]["bits"].erase("codepoint");
  EXPECT_EQ(Check(j), "GhosttyCell content has no CODEPOINT.codepoint");

  EXPECT_EQ(checkTypeJSON("{").error().Message(), "type manifest: invalid JSON");
}

TEST(Load, ResultMessages) {
  struct Case {
    int32_t code;
    const char* want;
  } cases[] = {{-1, "libghostty-vt: out of memory"}, {-2, "libghostty-vt: invalid value"},
               {-3, "libghostty-vt: out of space"},  {-4, "libghostty-vt: no value"},
               {-5, "libghostty-vt: I/O error"},     {-6, "libghostty-vt: limit exceeded"},
               {-7, "libghostty-vt: rejected"},      {-9, "libghostty-vt: error -9"},
               {1, "libghostty-vt: error 1"}};
  for (const Case& c : cases) EXPECT_EQ(Result{c.code}.Error().Message(), c.want);
  EXPECT_TRUE(result(0));
}

TEST(Load, OnceOnly) {
  ASSERT_TRUE(Load(NAVO_TEST_VTLIB));
  EXPECT_TRUE(Loaded());
  // A second Load with another path does not open it.
  EXPECT_TRUE(Load("/nonexistent/other.so"));
}

}  // namespace
}  // namespace navo::plugins::terminal::vt
