// The simple case mappings of base/unicode.h against letters of several
// scripts, letters whose mappings are not each other's inverse, and characters
// without case.
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace base::unicode {
namespace {

TEST(UnicodeCase, SimpleMappings) {
  struct Case {
    char32_t r, upper, lower;
  } cases[] = {
      {U'a', U'A', U'a'},      {U'Z', U'Z', U'z'},           {U'5', U'5', U'5'},
      {U'_', U'_', U'_'},      {U'é', U'É', U'é'},           {U'Ж', U'Ж', U'ж'},
      {U'ж', U'Ж', U'ж'},      {U'ß', U'ß', U'ß'},            // no simple upper-case mapping
      {U'ı', U'I', U'ı'},      {U'ſ', U'S', U'ſ'},            // upper-case mappings without a way back
      {U'µ', U'\u039C', U'µ'}, {U'\u212A', U'\u212A', U'k'},  // Kelvin sign lower-cases to k
      {U'ǅ', U'Ǆ', U'ǆ'},      {U'日', U'日', U'日'},        {U'\U00010428', U'\U00010400', U'\U00010428'},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(uint32_t(ToUpper(c.r)), uint32_t(c.upper)) << std::hex << uint32_t(c.r);
    EXPECT_EQ(uint32_t(ToLower(c.r)), uint32_t(c.lower)) << std::hex << uint32_t(c.r);
  }
}

}  // namespace
}  // namespace base::unicode
