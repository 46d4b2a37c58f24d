// The plain diff text a session view keeps: deflated while the review list is shown, read back byte
// for byte; small texts stay as they are.
#include "workbench/sessions/diff_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

// A text of every kind of byte a diff may carry: tabs, carriage returns, NULs and other control
// bytes, UTF-8 and invalid bytes, long and empty lines, and runs that do not repeat.
std::string variedText(size_t bytes) {
  std::string out;
  uint32_t seed = 12345;
  for (int line = 0; out.size() < bytes; ++line) {
    switch (line % 7) {
      case 0:
        out += "diff --git a/f" + std::to_string(line) + ".go b/f" + std::to_string(line) + ".go\n";
        break;
      case 1:
        out += "+\tvalue := compute(alpha, \"é ☃\")\r\n";
        break;
      case 2:
        out += std::string(2500, 'x') + "\n";
        break;
      case 3:
        out += std::string("-nul\0byte\x01\x7f\xff\xfe", 14) + "\n";
        break;
      case 4:
        out += "\n";
        break;
      default:
        for (int i = 0; i < 64; ++i) {
          seed = seed * 1103515245u + 12345u;
          out.push_back(static_cast<char>(' ' + (seed >> 16) % 95));
        }
        out += "\n";
    }
  }
  return out;
}

TEST(DiffText, LargeTextIsPackedAndReadBackWhole) {
  const std::string text = variedText(300 * 1024);
  DiffText d = text;
  EXPECT_FALSE(d.packed());
  d.pack();
  ASSERT_TRUE(d.packed());
  EXPECT_LT(d.memoryBytes(), text.size() / 2);
  // Size and emptiness are known without reading the text.
  EXPECT_EQ(d.size(), text.size());
  EXPECT_FALSE(d.empty());
  EXPECT_TRUE(d.packed());
  EXPECT_EQ(d.str(), text);
  EXPECT_FALSE(d.packed());
  // Packed again, it reads the same; equal and unequal texts compare so.
  d.pack();
  ASSERT_TRUE(d.packed());
  EXPECT_TRUE(d == text);
  std::string other = text;
  other[other.size() / 2] ^= 1;
  d.pack();
  EXPECT_FALSE(d == other);
  EXPECT_FALSE(d == text.substr(1));
  EXPECT_NE(d.find("\"é ☃\""), std::string::npos);
}

TEST(DiffText, AssigningReplacesAPackedText) {
  DiffText d = variedText(100 * 1024);
  d.pack();
  ASSERT_TRUE(d.packed());
  d = "No changes in this session.";
  EXPECT_FALSE(d.packed());
  EXPECT_EQ(d.str(), "No changes in this session.");
  d.pack();  // too small to pack
  EXPECT_FALSE(d.packed());
  EXPECT_EQ(d, "No changes in this session.");
  d.clear();
  EXPECT_TRUE(d.empty());
  d.pack();
  EXPECT_EQ(d.str(), "");
}

}  // namespace
}  // namespace pelko
