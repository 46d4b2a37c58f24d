#include "navo/internal/rope/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"

namespace navo::rope::scan {
namespace {

ByteCounts Plain(std::string_view s) {
  ByteCounts c;
  for (unsigned char b : s) {
    c.cont += (b & 0xC0) == 0x80;
    c.wide += b >= 0xF0;
    c.lines += b == '\n';
  }
  return c;
}

bool Same(const ByteCounts& a, const ByteCounts& b) {
  return a.cont == b.cont && a.wide == b.wide && a.lines == b.lines;
}

// Texts of every length up to a few blocks past the leaf scans' stretches, of runes of every width
// and line feeds, and with stray bytes for the counts that take any text.
std::string Mixed(std::mt19937& rng, size_t len, bool valid) {
  static const char* const kValid[] = {"a",   "b", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                       "\r\n"};
  static const char* const kAny[] = {"a", "\n", "\x80", "\xBF", "\xFF", "\xF0", "\xC3\xA9"};
  std::string s;
  while (s.size() < len) s += valid ? kValid[rng() % std::size(kValid)] : kAny[rng() % std::size(kAny)];
  if (!valid) s.resize(len);
  return s;
}

// Counts of every range of texts up to 80 bytes, through the block loop with its masked tail and
// the clamped window for short ranges, against a byte-by-byte count.
TEST(RopeScan, CountsOfEveryRange) {
  std::mt19937 rng(11);
  for (size_t len = 0; len <= 80; len++) {
    std::string s = Mixed(rng, len, false);
    for (size_t a = 0; a <= len; a++) {
      for (size_t b = a; b <= len; b++) {
        std::string_view r = std::string_view(s).substr(a, b - a);
        ASSERT_TRUE(Same(Count(r), Plain(r))) << len << " " << a << " " << b;
        ASSERT_TRUE(Same(CountWithin(s, a, b), Plain(r))) << len << " " << a << " " << b;
      }
    }
  }
  // Long ranges: several batches of blocks and every tail length.
  for (size_t len : {4063, 4064, 4065, 4079, 4080, 4081, 16387}) {
    std::string s = Mixed(rng, len, false);
    ASSERT_TRUE(Same(Count(s), Plain(s))) << len;
  }
}

// The byte of every rune and the place after every line feed, found sixteen and sixty-four bytes
// at a time with the broadword select, against a walk over the text.
TEST(RopeScan, RuneStartsAndLineFeeds) {
  std::mt19937 rng(12);
  for (size_t len = 0; len <= 300; len += 1 + len / 40) {
    std::string s = Mixed(rng, len, true);
    ASSERT_TRUE(base::ValidUTF8(s));
    std::vector<size_t> starts, afterFeeds;
    for (size_t i = 0; i < s.size(); i++) {
      if (!IsCont(s[i])) starts.push_back(i);
      if (s[i] == '\n') afterFeeds.push_back(i + 1);
    }
    for (size_t r = 0; r <= starts.size() + 2; r++)
      ASSERT_EQ(ValidByteOfRune(s, int64_t(r)), r < starts.size() ? starts[r] : s.size()) << len << " " << r;
    for (size_t k = 1; k <= afterFeeds.size() + 2; k++)
      ASSERT_EQ(AfterLineFeed(s, int64_t(k)), k <= afterFeeds.size() ? afterFeeds[k - 1] : s.size())
          << len << " " << k;
  }
  // Dense bits: a text of line feeds only puts all sixty-four bits of a block in one mask.
  std::string feeds(200, '\n');
  for (int64_t k = 1; k <= 200; k++) ASSERT_EQ(AfterLineFeed(feeds, k), size_t(k));
}

// The count of entries at most a limit, for every array length around the eight-entry blocks and
// its masked tail, against a count one entry at a time.
TEST(RopeScan, CountAtMostEveryLength) {
  std::mt19937 rng(13);
  for (int64_t n = 0; n <= 70; n++) {
    std::vector<uint16_t> a(static_cast<size_t>(n));
    uint16_t v = 0;
    for (auto& x : a) x = v = uint16_t(v + rng() % 300);
    for (int64_t limit = -1; limit <= int64_t(v) + 1; limit += 1 + int64_t(rng() % 97)) {
      int64_t want = std::count_if(a.begin(), a.end(), [&](uint16_t x) { return x <= limit; });
      ASSERT_EQ(CountAtMost(a.data(), n, limit), want) << n << " " << limit;
    }
  }
}

// Validation against the decoder over texts of ASCII and two-byte runes with one flaw or one
// longer rune put at every offset, so that each lands at every place of a sixteen-byte block, on
// a block's edges and across two blocks, and at the text's end.
TEST(RopeScan, ValidAgreesWithTheDecoderAtEveryOffset) {
  static const char* const kPieces[] = {
      "\x80",              // a stray continuation byte
      "\xC3",              // a two-byte lead without its continuation (before ASCII or the end)
      "\xC3\xA9\xA9",      // one continuation too many
      "\xC0\xAF",          // overlong leads
      "\xC1\xBF",          //
      "\xE2\x82\xAC",      // valid longer runes
      "\xF0\x9F\x98\x80",  //
      "\xE0\x80\x80",      // overlong three-byte form
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",              // never a UTF-8 byte
      "\xDF\xBF",          // the largest two-byte rune
      "\xC2\x80",          // the smallest
  };
  std::mt19937 rng(17);
  for (int round = 0; round < 6; round++) {
    // Every third rune two bytes long in the first rounds, one in seven later.
    std::string base;
    while (base.size() < 200) {
      if (rng() % (round < 3 ? 3 : 7) == 0)
        base += "\xC3\xA9";
      else
        base += "ab\n"[rng() % 3];
    }
    for (const char* piece : kPieces) {
      for (size_t at = 0; at <= base.size(); at++) {
        std::string s = base.substr(0, at) + piece + base.substr(at);
        ASSERT_EQ(Valid(s), base::ValidUTF8(s)) << round << " " << at << " " << piece;
        // The same cut short, so that a lead may end the text or a block.
        std::string head = s.substr(0, at + 1);
        ASSERT_EQ(Valid(head), base::ValidUTF8(head)) << round << " " << at << " " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace navo::rope::scan
