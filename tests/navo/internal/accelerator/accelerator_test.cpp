#include "navo/internal/accelerator/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace navo::accelerator {
namespace {

struct Case {
  std::string accel;
  std::string platform;
  Modifiers mods;
  std::string key;
  std::string err;  // the whole error text; empty for success
  std::string cause = "";  // the wrapped key error's text, when there is one
};

TEST(Accelerator, Parse) {
  const Case cases[] = {
      {"CmdOrCtrl+Shift+X", "windows", kCtrl | kShift, "x", ""},
      {"CmdOrCtrl+Shift+X", "darwin", kCmd | kShift, "x", ""},
      {"CommandOrControl+a", "linux", kCtrl, "a", ""},
      {"Ctrl++", "windows", kCtrl, "+", ""},
      {"Ctrl+Plus", "windows", kCtrl, "+", ""},
      {"+", "windows", 0, "+", ""},
      {"Ctrl+Shift", "windows", 0, "", R"(accelerator: unknown key "Shift" in "Ctrl+Shift")", R"(unknown key "Shift")"},
      {"Hyper+A", "windows", 0, "", R"(accelerator: unknown modifier "Hyper" in "Hyper+A")"},
      {"Ctrl+", "windows", 0, "", R"(accelerator: invalid accelerator "Ctrl+")"},
      {"Ctrl+ +x", "windows", 0, "", R"(accelerator: invalid accelerator "Ctrl+ +x")"},
      {"   ", "windows", 0, "", "accelerator: empty accelerator"},
      {"", "windows", 0, "", "accelerator: empty accelerator"},
      {"Alt+F4", "windows", kAlt, "F4", ""},
      {"f24", "windows", 0, "F24", ""},
      {"F25", "windows", 0, "", R"(accelerator: unknown key "F25" in "F25")", R"(unknown key "F25")"},
      {"F0", "windows", 0, "", R"(accelerator: unknown key "F0" in "F0")", R"(unknown key "F0")"},
      {"F04", "windows", 0, "", R"(accelerator: unknown key "F04" in "F04")", R"(unknown key "F04")"},
      {"Ctrl+F01", "windows", 0, "", R"(accelerator: unknown key "F01" in "Ctrl+F01")", R"(unknown key "F01")"},
      {"num5", "windows", 0, "Num5", ""},
      {"NUM7", "windows", 0, "Num7", ""},
      {"numdec", "windows", 0, "NumDec", ""},
      {"Return", "windows", 0, "Enter", ""},
      {"ESC", "windows", 0, "Escape", ""},
      {"Shift+PageDown", "windows", kShift, "PageDown", ""},
      {" Ctrl + Shift + Tab ", "windows", kCtrl | kShift, "Tab", ""},
      {"ctrl+ctrl+alt+Ä", "windows", kCtrl | kAlt, "ä", ""},
      {"Super+Option+Meta+k", "windows", kCmd | kAlt, "k", ""},
      {"Ctrl+Alt+\"", "windows", kCtrl | kAlt, "\"", ""},
      {"Ctrl+Bogus", "windows", 0, "", R"(accelerator: unknown key "Bogus" in "Ctrl+Bogus")", R"(unknown key "Bogus")"},
      {"Ctrl+\t", "windows", 0, "", "accelerator: invalid accelerator \"Ctrl+\\t\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel);
    base::Result<Accelerator> got = Parse(c.accel, c.platform);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(got->Mods, c.mods);
      EXPECT_EQ(got->Key, c.key);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.err);
    if (c.cause.empty()) {
      EXPECT_EQ(got.error().Cause(), nullptr);
    } else {
      ASSERT_NE(got.error().Cause(), nullptr);
      EXPECT_EQ(got.error().Cause()->Message(), c.cause);
    }
  }
}

TEST(Accelerator, Has) {
  Accelerator a{kCtrl | kShift, "x"};
  EXPECT_TRUE(a.Has(kCtrl));
  EXPECT_TRUE(a.Has(kAlt | kShift));
  EXPECT_FALSE(a.Has(kCmd | kAlt));
  EXPECT_FALSE(a.Has(0));
}

}  // namespace
}  // namespace navo::accelerator
