/*
 * Checks the ASCII property answers against the Unicode tables, and grapheme and word boundaries
 * against fixed expectations. A Boundaries is loaded with Reset and then queried by code point
 * offset, where the end of the text is an offset too. The edge-case tests load one object several
 * times, so a Reset has to replace everything the earlier text left behind. The conformance test
 * reads its cases from the system's Unicode data and fails, rather than skips, when that file is
 * absent.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "navo/internal/text/text.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::text {
namespace {

// The ASCII answers given without the tables agree with the tables, for every ASCII character.
TEST(UnicodeProperties, AsciiAnswersAsTheTables) {
  using namespace unicode;
  // A plain linear scan with both range ends included, so it serves as a reference that does not
  // depend on how the tables are sorted or searched.
  auto in = [](const Range32* t, size_t n, char32_t c) {
    for (size_t i = 0; i < n; i++)
      if (c >= t[i].lo && c <= t[i].hi) return true;
    return false;
  };
  for (char32_t c = 0; c < 0x80; c++) {
    SCOPED_TRACE(uint32_t(c));
    EXPECT_EQ(IsWhiteSpace(c), in(kWhiteSpace, kWhiteSpaceSize, c));
    EXPECT_EQ(IsLetter(c), in(kLetter, kLetterSize, c));
    EXPECT_EQ(IsDecimalDigit(c), in(kDecimalDigit, kDecimalDigitSize, c));
    EXPECT_EQ(IsPatternSyntax(c), in(kPatternSyntax, kPatternSyntaxSize, c));
    EXPECT_EQ(IsPatternWhiteSpace(c), in(kPatternWhiteSpace, kPatternWhiteSpaceSize, c));
  }
}

// Every line of Unicode's own grapheme test file: "÷ 0020 × 0308 ÷ # ...".
TEST(Graphemes, UnicodeBreakTest) {
  const char* path = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path << " is missing: install the unicode-data package";
  std::string line;
  std::getline(in, line);
  ASSERT_NE(line.find("GraphemeBreakTest-15.0.0"), std::string::npos) << "expected Unicode 15.0: " << line;
  int cases = 0;
  while (std::getline(in, line)) {
    // A line without '#' is kept whole, since find then gives npos.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string tok;
    std::vector<char32_t> runes;
    std::vector<int64_t> want;
    while (fields >> tok) {
      if (tok == "\xC3\xB7") {  // ÷
        // A break is recorded as the number of code points read so far: "÷ 0020 × 0308 ÷" gives
        // runes {0x20, 0x308} and want {0, 2}.
        want.push_back(int64_t(runes.size()));
      } else if (tok == "\xC3\x97") {  // ×
      } else {
        runes.push_back(char32_t(std::stoul(tok, nullptr, 16)));
      }
    }
    Boundaries b;
    b.Reset(runes);
    EXPECT_EQ(b.GraphemeOffsets(), want) << line;
    cases++;
  }
  // Guards against a truncated file, whose few cases could otherwise all pass.
  EXPECT_GT(cases, 600);
}

}  // namespace
}  // namespace navo::text

namespace navo::text {
namespace {

std::vector<char32_t> U(std::u32string_view s) { return std::vector<char32_t>(s.begin(), s.end()); }

TEST(Graphemes, EdgeCases) {
  Boundaries b;
  // Before any Reset there are no offsets at all, while an empty text has the single offset 0.
  EXPECT_TRUE(b.GraphemeOffsets().empty());
  auto empty = U(U"");
  b.Reset(empty);
  EXPECT_EQ(b.GraphemeOffsets(), (std::vector<int64_t>{0}));
  EXPECT_EQ(b.NextGrapheme(0), 0);
  EXPECT_EQ(b.PrevGrapheme(0), 0);

  auto accent = U(U"e\u0301x");
  b.Reset(accent);
  EXPECT_EQ(b.GraphemeOffsets(), (std::vector<int64_t>{0, 2, 3}));
  EXPECT_EQ(b.NextGrapheme(0), 2);
  EXPECT_EQ(b.PrevGrapheme(3), 2);
  EXPECT_EQ(b.NextGrapheme(3), 3);

  // Regional indicators pair from the left: the first two make one flag and the third stands
  // alone.
  auto flag = U(U"\U0001F1E9\U0001F1EA\U0001F1EB");
  b.Reset(flag);
  EXPECT_EQ(b.NextGrapheme(0), 2);
  EXPECT_EQ(b.GraphemeOffsets(), (std::vector<int64_t>{0, 2, 3}));
}

TEST(Words, MovesAndWordAt) {
  Boundaries b;
  auto t = U(U"foo bar");
  b.Reset(t);
  // From the space at 3 the move skips it and runs to the end of "bar", not to its start.
  EXPECT_EQ(b.NextWord(3), 7);
  EXPECT_EQ(b.NextWord(0), 3);
  EXPECT_EQ(b.PrevWord(4), 0);
  EXPECT_EQ(b.PrevWord(7), 4);
  struct Case {
    int64_t at, start, end;
  } cases[] = {{3, 3, 4}, {1, 0, 3}, {7, 4, 7}, {99, 4, 7}, {-5, 0, 3}};
  // Offsets outside the text are clamped: 99 and 7 both give "bar", -5 gives "foo". On the space
  // at 3 the answer is the space itself.
  for (auto c : cases) EXPECT_EQ(b.WordAt(c.at), (std::pair<int64_t, int64_t>{c.start, c.end})) << c.at;

  auto lf = U(U"ab  \ncd");
  b.Reset(lf);
  // Offset 4 is the line feed, which answers with the spaces before it, 2 to 4, and is not part of
  // that range.
  EXPECT_EQ(b.WordAt(4), (std::pair<int64_t, int64_t>{2, 4}));
  EXPECT_EQ(b.NextWord(2), 7);  // a line feed is skipped like a space

  auto mixed = U(U"x_1\u00E9\u0663-\u05D0");  // letters, underscore, digits (Arabic-Indic too)
  b.Reset(mixed);
  EXPECT_EQ(b.WordAt(0), (std::pair<int64_t, int64_t>{0, 5}));
  EXPECT_EQ(b.WordAt(6), (std::pair<int64_t, int64_t>{6, 7}));
  Boundaries none;
  EXPECT_EQ(none.WordAt(0), (std::pair<int64_t, int64_t>{0, 0}));
}

}  // namespace
}  // namespace navo::text
