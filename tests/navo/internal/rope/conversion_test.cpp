// The one-descent conversions (PrefixOfRune, PrefixOfLine) against the two-step ones they replace
// and against a plain string kept beside the rope through random edits.
#include "navo/internal/rope/rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/strings.h"

namespace navo::rope {
namespace {

std::string WholeText(const Root& n) { return Text{n}.Slice(0, Sum(n).Bytes); }

// Every rune and every line of the rope: the counts before it, in one descent, equal the counts of
// the plain text before it and the two-step conversion's.
// Every `stride`-th rune is looked up (a leaf that decodes walks its text for each), and the last.
void ExpectConversions(const Root& r, const std::string& s, size_t stride) {
  ASSERT_EQ(WholeText(r), s);
  std::vector<size_t> runeByte, lineByte = {0};
  for (size_t i = 0; i < s.size();) {
    runeByte.push_back(i);
    size_t next = i + size_t(base::DecodeRune(s, i).size);
    for (size_t k = i; k < next; k++)
      if (s[k] == '\n') lineByte.push_back(k + 1);
    i = next;
  }
  runeByte.push_back(s.size());
  // The counts before each rune, added up rune by rune.
  Summary want;
  for (size_t q = 0; q < runeByte.size(); q++) {
    if (q % stride == 0 || q + 1 == runeByte.size()) {
      ASSERT_EQ(PrefixOfRune(r, int64_t(q)), want) << q;
      ASSERT_EQ(PrefixOfRune(r, int64_t(q)), Prefix(r, ByteOfRune(r, int64_t(q)))) << q;
    }
    if (q + 1 < runeByte.size())
      want.add(Summarize(std::string_view(s).substr(runeByte[q], runeByte[q + 1] - runeByte[q])));
  }
  ASSERT_EQ(PrefixOfRune(r, -3), Summary{});
  ASSERT_EQ(PrefixOfRune(r, int64_t(runeByte.size()) + 5), Sum(r));
  want = Summary{};
  for (size_t l = 0; l < lineByte.size(); l++) {
    if (l > 0)
      want.add(Summarize(std::string_view(s).substr(lineByte[l - 1], lineByte[l] - lineByte[l - 1])));
    ASSERT_EQ(PrefixOfLine(r, int64_t(l)), want) << l;
    ASSERT_EQ(PrefixOfLine(r, int64_t(l)), Prefix(r, LineStart(r, int64_t(l)))) << l;
  }
  ASSERT_EQ(PrefixOfLine(r, -1), Summary{});
  ASSERT_EQ(PrefixOfLine(r, int64_t(lineByte.size()) + 2), Sum(r));
}

// Random edits over texts of every kind of leaf: valid text with marks, runes above U+FFFF, and
// stray bytes that make leaves decode; checked every so many steps at every rune and line.
TEST(RopeConversions, OneDescentMatchesPlainTextThroughEdits) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    size_t stride;
  } cases[] = {
      {"valid", {"a", "bc", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "line of text\n"}, 1},
      {"wide", {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\n", "x"}, 1},
      {"stray", {"a", "\n", "\x80", "\xFF", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\xA0\x80"}, 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(21);
    std::string s;
    // A start of several leaves, so that the descents pass interior nodes.
    while (s.size() < size_t(kLeafBytes + kLeafBytes / 2)) s += c.pieces[rng() % c.pieces.size()];
    Root r = Build(s);
    ExpectConversions(r, s, c.stride);
    for (int step = 0; step < 600; step++) {
      // Edits by rune offsets, as the editor makes them: a cut never splits a character.
      int64_t total = Sum(r).Runes;
      int64_t a = int64_t(rng() % uint64_t(total + 1));
      int64_t b = rng() % 3 == 0 ? std::min<int64_t>(total, a + int64_t(rng() % 40)) : a;
      std::string ins;
      for (int i = int(rng() % 4); i > 0; i--) ins += c.pieces[rng() % c.pieces.size()];
      r = Replace(r, a, b, ins);
      size_t from = base::ByteOffsetOfRune(s, size_t(a)), to = base::ByteOffsetOfRune(s, size_t(b));
      s.replace(from, to - from, ins);
      if (step % 300 == 299) ExpectConversions(r, s, c.stride);
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(PrefixOfRune(Root(), 4), Summary{});
  EXPECT_EQ(PrefixOfLine(Root(), 1), Summary{});
}

}  // namespace
}  // namespace navo::rope
