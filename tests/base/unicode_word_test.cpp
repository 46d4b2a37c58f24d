// The word classes of base/unicode.h against code points of several scripts and categories.
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace base::unicode {
namespace {

// Runs each code point of one table through the three predicates. The table holds only the letter
// and digit answers; the word answer is worked out from them, so a new row needs no third flag.
TEST(UnicodeWord, LettersDigitsAndUnderscore) {
  struct Case {
    char32_t r;
    bool letter, digit;
  } cases[] = {
      {U'a', true, false},     {U'Z', true, false},      {U'5', false, true},     {U'_', false, false},
      {U'é', true, false},     {U'ß', true, false},      {U'Ж', true, false},     {U'日', true, false},
      {U'ا', true, false},     {U'ª', true, false},      {U'٣', false, true},     {U'५', false, true},
      {U'²', false, false},    {U'Ⅻ', false, false},     {U'\u0301', false, false}, {U' ', false, false},
      {U'-', false, false},    {U'€', false, false},     {U'😀', false, false},   {U'\U00020000', true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLetter(c.r), c.letter) << std::hex << uint32_t(c.r);
    EXPECT_EQ(IsDigit(c.r), c.digit) << std::hex << uint32_t(c.r);
    // Underscore is the one exception: its row is false, false, yet true is expected here, while
    // U'²' with the same flags expects false.
    EXPECT_EQ(IsWordRune(c.r), c.letter || c.digit || c.r == U'_') << std::hex << uint32_t(c.r);
  }
}

}  // namespace
}  // namespace base::unicode
