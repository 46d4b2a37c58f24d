/*
 * Checks string helpers and the UTF-8 and UTF-16 functions against fixed values, tables and
 * plainly computed answers. Text beyond ASCII is written as byte escapes, so the expected bytes do
 * not depend on how the source is encoded. The tests share no state and can run in any order, but
 * their reasoning builds up: ScanText is first held against known contents and std::count, and
 * then serves as the reference for a TextScanner that sees the same text in pieces. Loops over
 * offsets move the interesting bytes across positions where code that works on several bytes at a
 * time could go wrong.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace base {
namespace {

using Strings = std::vector<std::string>;

TEST(Strings, TrimAndAffixes) {
  EXPECT_EQ(TrimSpace(" \t\n a b \r\v\f"), "a b");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimLeft("xxaxx", "x"), "axx");
  EXPECT_EQ(TrimRight("xxaxx", "x"), "xxa");
  EXPECT_EQ(TrimPrefix("prefix-body", "prefix-"), "body");
  EXPECT_EQ(TrimPrefix("body", "prefix-"), "body");
  EXPECT_EQ(TrimSuffix("a.tar.gz", ".gz"), "a.tar");
  EXPECT_TRUE(IsSpace('\v'));
  EXPECT_FALSE(IsSpace('\0'));
}

TEST(Strings, SplitFieldsJoinReplace) {
  // Empty text still gives one empty field, not an empty list. In the next case the doubled and
  // the trailing comma each leave an empty field too, so the field count is the separator count
  // plus one.
  EXPECT_EQ(Split("", ","), Strings{""});
  EXPECT_EQ(Split("a,b,,c,", ","), (Strings{"a", "b", "", "c", ""}));
  EXPECT_EQ(Split("a::b", "::"), (Strings{"a", "b"}));
  // An empty separator cuts between runes, not bytes: the three bytes of U+263A stay together.
  EXPECT_EQ(Split("a\xE2\x98\xBA", ""), (Strings{"a", "\xE2\x98\xBA"}));
  EXPECT_EQ(Fields("  a \t b\n\nc  "), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Fields(" \t "), Strings{});
  EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(ReplaceAll("aaa", "a", "bb"), "bbbbbb");
  EXPECT_EQ(ReplaceAll("abcabc", "bc", ""), "aa");
  // An empty search string matches before each character and once at the end, so two characters
  // get three insertions.
  EXPECT_EQ(ReplaceAll("ab", "", "-"), "-a-b-");
}

TEST(Strings, Case) {
  // The bytes C3 84 encode an upper-case Ä; they must pass through unchanged because only A to Z
  // are folded.
  EXPECT_EQ(ToLowerASCII("AbC-\xC3\x84"), "abc-\xC3\x84");
  EXPECT_EQ(ToUpperASCII("aBc-z"), "ABC-Z");
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualFoldASCII("abc", "abd"));
  EXPECT_FALSE(EqualFoldASCII("abc", "ab"));
}

TEST(Strings, QuoteLikeGo) {
  struct Case {
    // The input is a std::string so that the case with an embedded NUL keeps its full five bytes;
    // a plain C string would end at the NUL.
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\n\x80\xE2\x98\xBA", "\"a\\\"b\\n\\x80\xE2\x98\xBA\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\a\b\f\r\t\v", "\"\\a\\b\\f\\r\\t\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x1b[0m", "\"\\x1b[0m\""},
      {"\x7f", "\"\\x7f\""},
      {"\xC2\xAD", "\"\\u00ad\""},              // soft hyphen is not printable
      {"\xC2\xA0", "\"\\u00a0\""},              // no-break space
      {"\xE2\x80\x8B", "\"\\u200b\""},          // zero-width space
      {"\xEF\xBB\xBF", "\"\\ufeff\""},          // byte order mark
      {"\xF3\xA0\x80\x81", "\"\\U000e0001\""},  // language tag
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stays
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},       // an encoded surrogate is invalid
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},          // a real U+FFFD stays
      {"\xE2\x98", "\"\\xe2\\x98\""},                // truncated sequence
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Strings, ParseIntegers) {
  int64_t v = 7;
  EXPECT_TRUE(ParseInt("-42", v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(ParseInt("9223372036854775807", v));
  EXPECT_EQ(v, INT64_MAX);
  EXPECT_TRUE(ParseInt("-9223372036854775808", v));
  EXPECT_EQ(v, INT64_MIN);
  // Sets a known value again, since the last success left INT64_MIN in v. The check after the loop
  // then covers the whole list of bad inputs, including the two that lie just one beyond either
  // end of the range.
  v = 7;
  for (const char* bad :
       {"", "-", "9223372036854775808", "-9223372036854775809", "1.5", " 1", "1 ", "0x10", "--1"}) {
    EXPECT_FALSE(ParseInt(bad, v)) << bad;
  }
  EXPECT_EQ(v, 7);  // untouched on failure
  uint64_t u = 0;
  EXPECT_TRUE(ParseUint("18446744073709551615", u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(ParseUint("18446744073709551616", u));
  EXPECT_FALSE(ParseUint("-1", u));
}

TEST(UTF8, DecodeTable) {
  struct Case {
    std::string in;
    char32_t rune;
    int size;
  };
  // The size separates three outcomes that share kRuneError: 0 for empty input, 1 for an invalid
  // byte, so a caller can step over it and go on, and 3 for a correctly encoded U+FFFD. The
  // literal for C3 followed by "a" is split because a hex escape would otherwise take the "a" as
  // another digit.
  const Case cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x98\xBA", 0x263A, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", kRuneError, 1},              // lone continuation byte
      {"\xC0\x80", kRuneError, 1},          // overlong NUL
      {"\xC1\xBF", kRuneError, 1},          // overlong
      {"\xE0\x80\xAF", kRuneError, 1},      // overlong
      {"\xF0\x80\x80\xAF", kRuneError, 1},  // overlong
      {"\xED\xA0\x80", kRuneError, 1},      // surrogate D800
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xF4\x90\x80\x80", kRuneError, 1},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", kRuneError, 1},
      {"\xE2\x98", kRuneError, 1},  // truncated
      {"\xC3"
       "a",
       kRuneError, 1},
      {"\xEF\xBF\xBD", kRuneError, 3},  // the real replacement character
  };
  for (const auto& c : cases) {
    Decoded d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << Quote(c.in);
    EXPECT_EQ(d.size, c.size) << Quote(c.in);
  }
}

TEST(UTF8, DecodeLastAndEncode) {
  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
  Decoded last = DecodeLastRune(s, s.size());
  EXPECT_EQ(last.rune, 0x1F600u);
  EXPECT_EQ(last.size, 4);
  // The second argument is the byte offset where the rune ends. The text is a at 0, é at 1 to 2
  // and the emoji from 3, so an end of 3 finds é.
  Decoded before = DecodeLastRune(s, 3);
  EXPECT_EQ(before.rune, 0xE9u);
  EXPECT_EQ(before.size, 2);
  // Two continuation bytes without a lead byte: only the last one is consumed as an error, not the
  // pair.
  Decoded broken = DecodeLastRune("a\x98\x80", 3);
  EXPECT_EQ(broken.rune, kRuneError);
  EXPECT_EQ(broken.size, 1);
  EXPECT_EQ(DecodeLastRune("", 0).size, 0);
  // "\xE2\x98\xBA\xBA": the last byte is a stray continuation after a complete rune.
  EXPECT_EQ(DecodeLastRune("\xE2\x98\xBA\xBA", 4).size, 1);

  // The values sit at the edges of the encoded lengths: 0x7FF is the last with two bytes, 0x800 to
  // 0xFFFF take three, and 0x10000 to 0x10FFFF take four.
  for (char32_t r : {char32_t('x'), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFF), char32_t(0x10000),
                     char32_t(0x10FFFF)}) {
    std::string enc = EncodeRune(r);
    Decoded d = DecodeRune(enc);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(static_cast<size_t>(d.size), enc.size());
  }
  // Surrogates and values above 0x10FFFF have no UTF-8 form and are encoded as U+FFFD.
  EXPECT_EQ(EncodeRune(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeRune(0x110000), "\xEF\xBF\xBD");
  std::string out = "x";
  AppendRune(out, 0x263A);
  EXPECT_EQ(out, "x\xE2\x98\xBA");
}

TEST(UTF8, ValidityCountsAndOffsets) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_FALSE(ValidUTF8("h\xC3llo"));
  EXPECT_FALSE(ValidUTF8("\xED\xB0\x80"));

  const std::string s = "a\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80z";  // a é ☺ 😀 z
  EXPECT_EQ(RuneCount(s), 5u);
  EXPECT_EQ(RuneCount("\x80\x80x"), 3u);  // invalid bytes count one each
  // Running sums of the rune lengths 1, 2, 3, 4 and 1. The sixth entry, 11, is the end of the
  // text, which both functions accept as index 5.
  const size_t offsets[] = {0, 1, 3, 6, 10, 11};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ByteOffsetOfRune(s, i), offsets[i]) << i;
    EXPECT_EQ(RuneIndexOfByte(s, offsets[i]), i) << i;
  }
  // An index past the end is clamped to the size, and likewise a byte offset past the end to the
  // rune count below.
  EXPECT_EQ(ByteOffsetOfRune(s, 99), s.size());
  EXPECT_EQ(RuneIndexOfByte(s, 2), 1u);  // inside é: one rune before it
  EXPECT_EQ(RuneIndexOfByte(s, 8), 3u);  // inside 😀
  EXPECT_EQ(RuneIndexOfByte(s, 99), 5u);

  // Each invalid byte gets its own U+FFFD, so the cut sequence E2 98 at the end becomes two of
  // them.
  EXPECT_EQ(ToValidUTF8("a\x80"
                        "b\xE2\x98"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUTF8("ok \xE2\x98\xBA"), "ok \xE2\x98\xBA");
}

TEST(UTF8, ValidityAfterLongASCIIRuns) {
  // An invalid byte or a cut sequence at every offset of a text of plain words.
  for (size_t at = 0; at < 40; ++at) {
    std::string text(40, 'a');
    EXPECT_TRUE(ValidUTF8(text));
    text[at] = '\x80';
    EXPECT_FALSE(ValidUTF8(text)) << at;
    text = std::string(at, 'a') + "\xE2\x98\xBA" + std::string(17, 'b');
    EXPECT_TRUE(ValidUTF8(text)) << at;
    // Keeps only two of the three bytes of the sequence, so the text ends inside a rune.
    EXPECT_FALSE(ValidUTF8(text.substr(0, at + 2))) << at;
  }
}

TEST(Strings, CountByte) {
  EXPECT_EQ(CountByte("", '\n'), 0u);
  EXPECT_EQ(CountByte("a\nb\n", '\n'), 2u);
  // Every byte value beside and between the counted ones, across word boundaries: a count
  // that borrowed between neighbouring bytes would differ from the plain one.
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      all.push_back(static_cast<char>(b));
      if (b % 3 == 0) all.push_back('\n');
    }
  }
  // Dropping 0 to 18 leading bytes shifts where the data starts, and so how it falls on word
  // boundaries.
  for (size_t cut = 0; cut < 19; ++cut) {
    const std::string_view part = std::string_view(all).substr(cut);
    for (int c : {0, 1, int{'\n'}, 0x7F, 0x80, 0xFF}) {
      // Both sides cast to char in the same way, so 0x80 and 0xFF compare equal whether char is
      // signed or not.
      const auto want = static_cast<size_t>(std::count(part.begin(), part.end(), static_cast<char>(c)));
      EXPECT_EQ(CountByte(part, static_cast<char>(c)), want) << cut << " " << c;
    }
  }
}

TEST(UTF8, ScanText) {
  // Each finding at every offset of a text longer than a few words, against the plain answers.
  const std::string runes = "\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80";
  for (size_t at = 0; at < 45; ++at) {
    std::string text = std::string(at, 'a') + runes + "x\ny" + std::string(20, 'b') + "\n";
    TextScan scan = ScanText(text);
    EXPECT_FALSE(scan.nul) << at;
    EXPECT_TRUE(scan.utf8) << at;
    EXPECT_FALSE(scan.cr) << at;
    EXPECT_EQ(scan.lineFeeds, 2u) << at;

    // Four bytes of runes are é and the first two of U+263A, then plain letters follow. Cutting at
    // at + 2 ends right after é and is valid; one byte more leaves a lone lead byte.
    std::string cut = std::string(at, 'a') + runes.substr(0, 4) + std::string(20, 'b');
    EXPECT_FALSE(ScanText(cut).utf8) << at;
    EXPECT_TRUE(ScanText(cut.substr(0, at + 2)).utf8) << at;
    EXPECT_FALSE(ScanText(cut.substr(0, at + 3)).utf8) << at;

    std::string withCR = text;
    // Goes in before the final line feed, making it a CR LF pair, which still counts as one line
    // feed.
    withCR.insert(withCR.size() - 1, "\r");
    EXPECT_TRUE(ScanText(withCR).cr) << at;
    EXPECT_EQ(ScanText(withCR).lineFeeds, 2u) << at;

    std::string withNul = text;
    withNul[at] = '\0';
    EXPECT_TRUE(ScanText(withNul).nul) << at;
  }
  // Texts over several blocks of vectors (4,080 bytes each): findings near and across the ends.
  std::string big;
  for (int i = 0; i < 1500; ++i) big += "line " + std::to_string(i) + " \xC3\xA9\n";
  ASSERT_GT(big.size(), 3 * 4080u);
  const auto feeds = static_cast<size_t>(std::count(big.begin(), big.end(), '\n'));
  EXPECT_EQ(ScanText(big).lineFeeds, feeds);
  EXPECT_TRUE(ScanText(big).utf8);
  // With blocks of 4,080 bytes these are the first byte, the last of block one, the first of block
  // two, the second of block three, and the last byte of the text.
  for (size_t at : {size_t{0}, size_t{4079}, size_t{4080}, size_t{8161}, big.size() - 1}) {
    std::string t = big;
    t[at] = '\0';
    EXPECT_TRUE(ScanText(t).nul) << at;
    t = big;
    t[at] = '\r';
    EXPECT_TRUE(ScanText(t).cr) << at;
    t = big;
    t[at] = '\xFF';
    EXPECT_FALSE(ScanText(t).utf8) << at;
    // Only line feeds are compared here, because a prefix may end inside an é.
    EXPECT_EQ(ScanText(big.substr(0, at)).lineFeeds,
              static_cast<size_t>(std::count(big.begin(), big.begin() + static_cast<ptrdiff_t>(at), '\n')))
        << at;
  }
  EXPECT_TRUE(ScanText("").utf8);
  EXPECT_EQ(ScanText("\n\n\n").lineFeeds, 3u);
  EXPECT_FALSE(ScanText("\xED\xB0\x80 and more than eight bytes").utf8);
}

TEST(UTF8, TextScannerPieces) {
  // A text grown in two pieces cut at every offset, and in pieces of every size, scans as the
  // whole does: multi-byte sequences, a CR and line feeds across each cut.
  const std::string runes = "\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80";
  const std::string good = "ab" + runes + "\r\nx" + runes + "\n\n" + std::string(20, 'c') + runes + "\nend";
  std::string badRune = good;
  badRune[good.find('x')] = '\xFF';
  std::string withNul = good;
  withNul[good.find('x')] = '\0';
  std::string cutRune = good + "\n" + runes.substr(0, 2);
  for (const std::string& text : {good, badRune, withNul, cutRune}) {
    const TextScan whole = ScanText(text);
    auto same = [&](const TextScan& got, const std::string& how) {
      // A NUL and invalid UTF-8 count as one verdict: the pieces need only agree that the text is
      // bad, not on which reason. Once it is bad, the CR flag and the line feed count are not
      // compared.
      EXPECT_EQ(got.nul || !got.utf8, whole.nul || !whole.utf8) << how;
      if (whole.nul || !whole.utf8) return;
      EXPECT_EQ(got.cr, whole.cr) << how;
      EXPECT_EQ(got.lineFeeds, whole.lineFeeds) << how;
    };
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      TextScanner scanner;
      // Extend gets the text from its start up to the current end, not just the new bytes, and
      // Finish gets the whole text.
      scanner.Extend(std::string_view(text).substr(0, cut));
      same(scanner.Finish(text), "cut at " + std::to_string(cut));
    }
    for (size_t step = 1; step <= 9; ++step) {
      TextScanner scanner;
      // The first call passes an empty prefix, and the loop stops short of the full size, so
      // Finish still has 1 to step bytes to scan.
      for (size_t end = 0; end < text.size(); end += step)
        scanner.Extend(std::string_view(text).substr(0, end));
      same(scanner.Finish(text), "steps of " + std::to_string(step));
    }
  }
  EXPECT_TRUE(ScanText(good).cr);  // the pieces above cross a CR
  TextScanner empty;
  EXPECT_TRUE(empty.Finish("").utf8);
}

TEST(UTF8, UTF16) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::u16string w = ToUTF16(s);
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00. That pair makes the length four units for three runes.
  EXPECT_EQ(w, (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(UTF16Length(s), 4u);
  EXPECT_EQ(FromUTF16(w), s);
  // A high surrogate without its partner becomes U+FFFD and must not swallow the y after it.
  EXPECT_EQ(FromUTF16(std::u16string{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
  EXPECT_EQ(FromUTF16(std::u16string{0xDE00}), "\xEF\xBF\xBD");
  EXPECT_EQ(ToUTF16("\xFF"), std::u16string{0xFFFD});
}

}  // namespace
}  // namespace base
