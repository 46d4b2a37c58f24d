// The simple case mappings of base/unicode.h against code points of several
// scripts.
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace base::unicode {
namespace {

TEST(UnicodeCase, SimpleUpperAndLower) {
  struct Case {
    char32_t r, upper, lower;
  } cases[] = {
      {U'a', U'A', U'a'},    {U'Z', U'Z', U'z'},
      {U'5', U'5', U'5'},    {U'_', U'_', U'_'},
      {U'é', U'É', U'é'},    {U'É', U'É', U'é'},
      {U'ß', U'ß', U'ß'},  // no single-character upper case
      {U'ж', U'Ж', U'ж'},    {U'Ж', U'Ж', U'ж'},
      {U'ω', U'Ω', U'ω'},    {U'ς', U'Σ', U'ς'},
      {U'ǆ', U'Ǆ', U'ǆ'},    {U'ǅ', U'Ǆ', U'ǆ'},
      {U'ÿ', U'Ÿ', U'ÿ'},    {U'ı', U'I', U'ı'},
      {U'日', U'日', U'日'}, {U'\U00010428', U'\U00010400', U'\U00010428'},
      {U'😀', U'😀', U'😀'},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(uint32_t(ToUpper(c.r)), uint32_t(c.upper)) << std::hex << uint32_t(c.r);
    EXPECT_EQ(uint32_t(ToLower(c.r)), uint32_t(c.lower)) << std::hex << uint32_t(c.r);
  }
}

}  // namespace
}  // namespace base::unicode
