// OSC 7 on Windows: the slash before a drive letter is dropped.
#include "tests/vtlib/vt_helpers.h"

namespace {

TEST(Osc7Windows, DriveLetterPathsLoseTheLeadingSlash) {
  vttest::Term t(20, 2);
  t.Write("\x1b]7;file:///C:/Users/dev%20x\x1b\\");
  GhosttyString s{};
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_PWD, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "C:/Users/dev x");
  t.Write("\x1b]7;file://localhost/D:/work\x1b\\");
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_PWD, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "D:/work");
}

}  // namespace
