// The binding against the real library.
#include <gtest/gtest.h>

#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {
namespace {

class VT : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Load(NAVO_TEST_VTLIB)); }
};

TEST_F(VT, CellDecoding) {
  // tag 2 (palette background) with index 4.
  uint64_t w = 2 | (uint64_t{4} << 2);
  Cell c = DecodeCell(w);
  EXPECT_TRUE(c.HasBackground);
  EXPECT_TRUE(c.Palette);
  EXPECT_EQ(c.Background, (RGB{4, 0, 0}));
  EXPECT_EQ(c.Codepoint, 0u);
  // tag 1: a grapheme cluster starting with 'x', style 7, wide, hyperlink.
  w = 1 | (uint64_t{'x'} << 2) | (uint64_t{7} << 26) | (uint64_t{1} << 42) | (uint64_t{1} << 44);
  c = DecodeCell(w);
  EXPECT_EQ(c.Codepoint, U'x');
  EXPECT_TRUE(c.Grapheme);
  EXPECT_EQ(c.Style, 7);
  EXPECT_EQ(c.Wide, 1);
  EXPECT_TRUE(c.Hyperlink);
  // tag 3: direct background.
  w = 3 | (uint64_t{0x112233} << 2);
  c = DecodeCell(w);
  EXPECT_EQ(c.Background, (RGB{0x33, 0x22, 0x11}));
}

}  // namespace
}  // namespace navo::plugins::terminal::vt
