// The date pattern tokenizer, skeletons and the generator's steps that need no locale data.
#include <gtest/gtest.h>

#include "navo/i18n/pattern_generator.h"

namespace navo::i18n {
namespace {

TEST(DatePatternTokens, QuotedLiteral) {
  std::vector<PatItem> items = parsePattern("h 'o''clock' a");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (PatItem{'h', 1, "", "h"}));
  EXPECT_EQ(items[1], (PatItem{0, 0, " o'clock ", " 'o''clock' "}));
  EXPECT_EQ(items[2], (PatItem{'a', 1, "", "a"}));
}

TEST(DatePatternTokens, Cases) {
  struct Case {
    const char* pattern;
    std::vector<PatItem> want;
  } cases[] = {
      {"yyyy-MM-dd", {{'y', 4, "", "yyyy"}, {0, 0, "-", "-"}, {'M', 2, "", "MM"}, {0, 0, "-", "-"}, {'d', 2, "", "dd"}}},
      {"''H", {{0, 0, "'", "''"}, {'H', 1, "", "H"}}},
      {"'open", {{0, 0, "open", "'open'"}}},  // an unterminated quote still closes in the raw text
      {"EEEE, d", {{'E', 4, "", "EEEE"}, {0, 0, ", ", ", "}, {'d', 1, "", "d"}}},
      {"d\xC2\xA0MMM", {{'d', 1, "", "d"}, {0, 0, "\xC2\xA0", "\xC2\xA0"}, {'M', 3, "", "MMM"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parsePattern(c.pattern), c.want) << c.pattern;
}

TEST(DateSkeleton, Fields) {
  Skeleton s = newSkeleton("yMMMd");
  EXPECT_EQ(s.baseString(), "yMMMd");
  EXPECT_EQ(s.typ[kYear], 257);
  EXPECT_EQ(s.typ[kMonth], -259);
  EXPECT_EQ(s.typ[kDay], 257);
  EXPECT_EQ(s.fieldMask(), (1u << kYear) | (1u << kMonth) | (1u << kDay));
  s = newSkeleton("hmm");  // a 12-hour hour gets a day period
  EXPECT_TRUE(s.addedDayPeriod);
  EXPECT_EQ(s.originalString(), "ahmm");
  s = newSkeleton("aHm");  // a 24-hour hour drops one
  EXPECT_EQ(s.originalString(), "Hm");
  EXPECT_EQ(s.typ[kDayPeriod], 0);
  s = newSkeleton("MMMMMdd");
  EXPECT_EQ(s.base[kMonth].str(), "MMMMM");
  EXPECT_EQ(s.typ[kMonth], -257);
  EXPECT_EQ(newSkeleton("qtx!").fieldMask(), (1u << kQuarter) | (1u << kZone));  // t is no field
  EXPECT_EQ(canonicalIndex('t', 1), -1);
}

TEST(DateSkeleton, OfPattern) {
  EXPECT_EQ(patternSkeleton("h:mm a"), "ahmm");
  EXPECT_EQ(patternSkeleton("h:mm"), "hmm");
  EXPECT_EQ(patternSkeleton("EEEE, MMMM d, y"), "yMMMMEEEEd");
  EXPECT_EQ(patternSkeleton("HH:mm:ss zzzz"), "HHmmsszzzz");
}

TEST(DateSkeleton, Distance) {
  Skeleton req = newSkeleton("yMMMd");
  unsigned missing = 0;
  EXPECT_EQ(req.distance(newSkeleton("yMMMd"), 0xFFFF, missing), 0);
  EXPECT_EQ(req.distance(newSkeleton("yMMMMd"), 0xFFFF, missing), 1);  // -259 against -260
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(req.distance(newSkeleton("yMMM"), 0xFFFF, missing), 0x1000);
  EXPECT_EQ(missing, 1u << kDay);
  EXPECT_EQ(req.distance(newSkeleton("yMMMEd"), 0xFFFF, missing), 0x10000);
  EXPECT_EQ(req.distance(newSkeleton("yMMMd"), 1u << kDay, missing), 2 * 0x10000);
}

TEST(HourMetacharacters, Runs) {
  PatternGenerator g;
  g.defaultHour = 'h';
  EXPECT_EQ(g.mapHourMetacharacters("jm"), "ahm");
  EXPECT_EQ(g.mapHourMetacharacters("jjm"), "ahhm");
  EXPECT_EQ(g.mapHourMetacharacters("jjjm"), "aaaahm");
  EXPECT_EQ(g.mapHourMetacharacters("jjjjm"), "aaaahhm");
  EXPECT_EQ(g.mapHourMetacharacters("jjjjjm"), "aaaaahm");
  EXPECT_EQ(g.mapHourMetacharacters("Jm"), "Hm");
  EXPECT_EQ(g.mapHourMetacharacters("Cm"), "ahm");
  EXPECT_EQ(g.mapHourMetacharacters("yMd"), "yMd");
  g.defaultHour = 'H';
  EXPECT_EQ(g.mapHourMetacharacters("jjjm"), "Hm");
  EXPECT_EQ(g.mapHourMetacharacters("jjm"), "HHm");
  EXPECT_EQ(g.mapHourMetacharacters("Cm"), "Hm");
  g.defaultHour = 'K';
  EXPECT_EQ(g.mapHourMetacharacters("Cm"), "ahm");
  EXPECT_EQ(g.mapHourMetacharacters("jm"), "aKm");
}

// A small generator with hand-written English-like data.
PatternGenerator smallGenerator() {
  std::array<std::string_view, 276> v{};
  v[170] = "EEEE, MMMM d, y";
  v[171] = "MMMM d, y";
  v[172] = "MMM d, y";
  v[173] = "M/d/yy";
  v[174] = "h:mm:ss a zzzz";
  v[175] = "h:mm:ss a z";
  v[176] = "h:mm:ss a";
  v[177] = "h:mm a";
  v[178] = v[179] = v[180] = v[181] = "{1}, {0}";
  v[182] = v[183] = "{1} 'at' {0}";
  std::vector<std::string_view> skeletons = {"Hm", "MMMd", "hm", "yMMMd", "yMd", "Ed"};
  std::string_view patterns[] = {"HH:mm", "MMM d", "h:mm a", "MMM d, y", "M/d/y", "d E"};
  for (size_t k = 0; k < skeletons.size(); k++) v[214 + k] = patterns[k];
  return buildGenerator(v, skeletons);
}

TEST(PatternGeneratorSmall, BestPattern) {
  PatternGenerator g = smallGenerator();
  g.defaultHour = 'h';
  struct Case {
    const char* skeleton;
    const char* want;
  } cases[] = {
      {"yMMMd", "MMM d, y"},
      {"yMMMMd", "MMMM d, y"},
      {"jm", "h:mm a"},
      {"Jm", "HH:mm"},
      {"Hm", "HH:mm"},
      {"yMd", "M/d/y"},
      {"yyyyMd", "M/d/yyyy"},
      {"QQQQ", "QQQQ"},            // only the canonical item has the field
      {"MMMMEEEEd", "MMMM d EEEE"},  // the weekday appended with a space
      {"yMMMMEEEEdjm", "EEEE, MMMM d, y 'at' h:mm a"},
      {"yMdHm", "M/d/y, HH:mm"},
      {"qqqq", "qqqq"},
      {"tT!", ""},  // no known field
  };
  for (const Case& c : cases) EXPECT_EQ(g.bestPattern(c.skeleton), c.want) << c.skeleton;
}

TEST(PatternGeneratorSmall, AddRules) {
  PatternGenerator g;
  g.add("d", "", false);
  g.add("dd", "", false);  // same base, derived over derived: not recorded
  ASSERT_EQ((*g.buckets)['d' - 'a' + 26].size(), 1u);
  EXPECT_EQ((*g.buckets)['d' - 'a' + 26][0].pattern, "d");
  g.add("d.", "d", true);  // override replaces the entry with the same base and types
  ASSERT_EQ((*g.buckets)['d' - 'a' + 26].size(), 1u);
  EXPECT_EQ((*g.buckets)['d' - 'a' + 26][0].pattern, "d.");
  EXPECT_TRUE((*g.buckets)['d' - 'a' + 26][0].specified);
  g.add("'x'", "", false);  // no field: not recorded
  size_t total = 0;
  for (const auto& b : *g.buckets) total += b.size();
  EXPECT_EQ(total, 1u);
}

}  // namespace
}  // namespace navo::i18n
