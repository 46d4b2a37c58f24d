#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "navo/internal/text/engine.h"
#include "navo/internal/text/system.h"
#include "navo/internal/text/text.h"

namespace navo::text {
namespace {

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(Spans, ExampleBytes) {
  Span sp;
  sp.End = 5;
  sp.Family = "A";
  sp.Size = 12;
  sp.Weight = 700;
  EXPECT_EQ(Hex(EncodeSpans({sp})),
            "05 01 41 00 00 40 41 BC 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(EncodeSpans({}), "");
  EXPECT_TRUE(DecodeSpans("").empty());
  Span big;
  big.End = 300;
  EXPECT_EQ(Hex(EncodeSpans({big})).substr(0, 6), "AC 02 ");
}

TEST(Spans, RoundTripKeepsEveryField) {
  Span a;
  a.End = 3;
  a.Family = "Noto \xFF\xFE";  // not valid UTF-8: bytes are kept as they are
  a.Size = -0.0f;
  a.Weight = 650;
  a.Italic = true;
  a.LetterSpacing = std::nanf("7");
  a.Features = "liga=0";
  a.ObjectWidth = 30.5f;
  a.ObjectHeight = 1e-40f;  // a subnormal
  a.Lang = "ja-JP";
  Span b;
  b.End = -4;
  b.Weight = -1;
  auto got = DecodeSpans(EncodeSpans({a, b}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].End, 3);
  EXPECT_EQ(got[0].Family, a.Family);
  EXPECT_EQ(Bits(got[0].Size), Bits(a.Size));
  EXPECT_EQ(got[0].Weight, 650);
  EXPECT_TRUE(got[0].Italic);
  EXPECT_EQ(Bits(got[0].LetterSpacing), Bits(a.LetterSpacing));
  EXPECT_EQ(got[0].Features, "liga=0");
  EXPECT_EQ(Bits(got[0].ObjectWidth), Bits(a.ObjectWidth));
  EXPECT_EQ(Bits(got[0].ObjectHeight), Bits(a.ObjectHeight));
  EXPECT_EQ(got[0].Lang, "ja-JP");
  EXPECT_EQ(got[1].End, 0);  // negatives are written as 0
  EXPECT_EQ(got[1].Weight, 0);
}

TEST(Spans, TruncatedInputKeepsCompleteSpans) {
  Span a;
  a.End = 2;
  a.Family = "Serif";
  a.Lang = "en";
  Span b = a;
  b.End = 9;
  std::string one = EncodeSpans({a});
  std::string two = EncodeSpans({a, b});
  for (size_t cut = 0; cut <= two.size(); cut++) {
    auto got = DecodeSpans(two.substr(0, cut));
    size_t want = cut == two.size() ? 2 : cut >= one.size() ? 1 : 0;
    EXPECT_EQ(got.size(), want) << "cut at " << cut;
  }
  // A varint of more than 10 bytes, or with a tenth byte above 1, is damage.
  EXPECT_TRUE(DecodeSpans(std::string(11, '\x80')).empty());
  std::string tenth(9, '\xFF');
  tenth += '\x02';
  EXPECT_TRUE(DecodeSpans(tenth + one.substr(1)).empty());
  // A string length beyond the input is damage.
  EXPECT_TRUE(DecodeSpans(std::string("\x01\x7F" "abc", 5)).empty());
}

TEST(Spans, StyleOverrides) {
  Style base;
  base.Family = "Base";
  base.Italic = true;
  base.LineHeight = 1.5f;
  base.LetterSpacing = 2;
  Span sp;
  sp.Italic = false;
  sp.Size = 20;
  Style s = sp.style(base);
  EXPECT_TRUE(s.Italic);  // a span cannot turn italic off
  EXPECT_EQ(s.Family, "Base");
  EXPECT_EQ(s.Size, 20);
  EXPECT_EQ(s.LetterSpacing, 2);
  sp.LetterSpacing = std::nanf("");
  sp.Lang = "de";
  sp.Family = "Other";
  s = sp.style(base);
  EXPECT_TRUE(std::isnan(s.LetterSpacing));
  EXPECT_EQ(s.Lang, "de");
  EXPECT_EQ(s.Family, "Other");
  EXPECT_EQ(s.LineHeight, 1.5f);
}

TEST(Model, SizeWeightShade) {
  Style s;
  s.Size = -3;
  EXPECT_EQ(s.FontSize(), 14);
  struct W {
    int64_t in, out;
  } ws[] = {{0, 400}, {1000, 999}, {1, 1}, {-5, 400}, {700, 700}};
  for (auto w : ws) {
    s.Weight = w.in;
    EXPECT_EQ(s.weight(), w.out);
  }
  EXPECT_EQ(ShadeOf(0, 0, 0), 0);
  EXPECT_EQ(ShadeOf(255, 255, 255), 3);
  EXPECT_EQ(ShadeOf(128, 128, 128), 1);
  EXPECT_EQ(ShadeOf(255, 0, 0), 1);   // L 0.2126
  EXPECT_EQ(ShadeOf(0, 255, 0), 3);   // L 0.7152
  EXPECT_EQ(ShadeOf(188, 188, 188), 2);  // L ~0.50
}

TEST(Engine, Generic) {
  EXPECT_EQ(generic("UI-MONOSPACE"), "monospace");
  EXPECT_EQ(generic("Segoe UI"), "");
  EXPECT_EQ(generic(""), "system-ui");
  EXPECT_EQ(generic("BlinkMacSystemFont"), "system-ui");
  EXPECT_EQ(generic("ui-serif"), "serif");
  EXPECT_EQ(generic("Sans-Serif"), "sans-serif");
}

TEST(Engine, Features) {
  EXPECT_TRUE(features("").empty());
  EXPECT_EQ(features("liga=0, kern"), (std::vector<feature>{{"liga", 0}, {"kern", 1}}));
  EXPECT_TRUE(features("ss01=x").empty());
  EXPECT_TRUE(features("abc").empty());
  EXPECT_TRUE(features("liga=4294967296").empty());
  EXPECT_EQ(features(" smcp = 4294967295 ,, tnum=2"),
            (std::vector<feature>{{"smcp", 4294967295u}, {"tnum", 2}}));
}

TEST(Engine, FamilyList) {
  EXPECT_EQ(familyList(" 'Fira Code' ,, \"Noto Sans\" "),
            (std::vector<std::string>{"Fira Code", "Noto Sans"}));
  EXPECT_TRUE(familyList("").empty());
}

TEST(Engine, UTF16Map) {
  std::vector<char32_t> r = {U'A', 0x1F600, U'B'};
  auto [units, map] = utf16Text(r);
  EXPECT_EQ(units, (std::vector<char16_t>{u'A', 0xD83D, 0xDE00, u'B'}));
  EXPECT_EQ(map, (std::vector<int64_t>{0, 1, 1, 2, 3}));
  std::vector<char32_t> bad = {0xD800, 0x110000};
  auto [u2, m2] = utf16Text(bad);
  EXPECT_EQ(u2, (std::vector<char16_t>{0xFFFD, 0xFFFD}));
  EXPECT_EQ(m2, (std::vector<int64_t>{0, 1, 2}));
}

TEST(Engine, ShapeScratchReleasesLargeBuffers) {
  shapeScratch s;
  s.glyphs.resize(5000);
  s.lines.resize(3);
  s.resetScratch();
  EXPECT_TRUE(s.glyphs.empty());
  EXPECT_EQ(s.glyphs.capacity(), 0u);
  s.glyphs.resize(100);
  s.resetScratch();
  EXPECT_TRUE(s.glyphs.empty());
  EXPECT_GE(s.glyphs.capacity(), 100u);
}

TEST(Engine, StubEngine) {
  stubEngine e;
  Style st;
  st.Size = 10;
  EXPECT_EQ(e.font(st), e.font(st));  // the same record every time
  EXPECT_EQ(e.font(st)->Ascent, 8);
  EXPECT_EQ(e.baseline(2.5f), 3);
  EXPECT_EQ(e.baseline(-2.5f), -3);
  EXPECT_EQ(e.positions(nullptr, 1, false), (std::pair<int, bool>{1, true}));
  EXPECT_EQ(e.glyph(nullptr, 1, 1, 0, 0, false).w, 0);
  auto st2 = e.registerFont("data", "x");
  ASSERT_FALSE(st2.has_value());
  EXPECT_EQ(st2.error().Message(), "navo: this system has no text engine to add fonts to");
}

TEST(Direction, IsRTLAndHan) {
  std::u32string digits = U"123, 456!";
  EXPECT_FALSE(isRTL(std::vector<char32_t>(digits.begin(), digits.end()), false));
  EXPECT_TRUE(isRTL(std::vector<char32_t>(digits.begin(), digits.end()), true));
  std::u32string latinFirst = U"abc \u05D0\u05D1";
  EXPECT_FALSE(isRTL(std::vector<char32_t>(latinFirst.begin(), latinFirst.end()), true));
  std::u32string arabic = U"1 \u0627\u0644 abc";
  EXPECT_TRUE(isRTL(std::vector<char32_t>(arabic.begin(), arabic.end()), false));
  std::u32string adlam = U"\U0001E900";
  EXPECT_TRUE(isRTL(std::vector<char32_t>(adlam.begin(), adlam.end()), false));
  std::u32string han = U"\u4E2D";
  EXPECT_FALSE(isRTL(std::vector<char32_t>(han.begin(), han.end()), true));  // Han is a letter

  EXPECT_TRUE(writesHan("zh-Hant"));
  EXPECT_TRUE(writesHan("ZH_tw"));
  EXPECT_TRUE(writesHan("yue"));
  EXPECT_FALSE(writesHan("en"));
  EXPECT_FALSE(writesHan(""));
  EXPECT_TRUE(isCJK(0x3001));
  EXPECT_TRUE(isCJK(0xFF01));
  EXPECT_TRUE(isCJK(0x4E2D));
  EXPECT_FALSE(isCJK(U'a'));

  std::u32string mixed = U"ab\u4E2D\u6587c";
  std::vector<char32_t> m(mixed.begin(), mixed.end());
  EXPECT_EQ(langRuns(m, "en", {}), (std::vector<langRun>{{2, 4, ""}}));
  EXPECT_TRUE(langRuns(m, "ja", {}).empty());
  EXPECT_TRUE(langRuns(m, "", {}).empty());
  Span ja;
  ja.End = 3;
  ja.Lang = "ja";
  EXPECT_EQ(langRuns(m, "", {ja}), (std::vector<langRun>{{0, 3, "ja"}}));
}

}  // namespace
}  // namespace navo::text
