// Declarations of the generated CLDR data (tools/cldr/gen_cldr.py writes data_*.cpp). All of it is
// constant-initialised (the tables of rows are defined constinit, so the compiler cannot defer them
// to dynamic initialisation): code that runs while the program starts reads them filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "navo/internal/l10n/plural.h"

namespace navo::l10n::data {

struct Pair {
  std::string_view Key;
  std::string_view Value;
};
struct WeekRow {
  std::string_view Region;
  uint8_t Value;  // (minimal days << 4) | first day
};
struct HourRow {
  std::string_view Key;
  char Hour;
};
struct RuleRow {
  std::string_view Tag;
  int Rule;
};
struct MatchRow {
  std::string_view Desired;
  std::string_view Supported;
  int Distance;
  bool Oneway;
};

// The two raw-deflate blocks, their inflated sizes, section lengths and per-record entry offsets
// (431 values: record r owns entries off[r] .. off[r+1]).
extern const unsigned char kTablesBlock[];
extern const size_t kTablesBlockSize;
extern const size_t kTablesInflated;
extern const uint32_t kTablesSections[5];
extern const uint16_t kTablesOffsets[431];
extern const unsigned char kDatesBlock[];
extern const size_t kDatesBlockSize;
extern const size_t kDatesInflated;
extern const uint32_t kDatesSections[5];
extern const uint16_t kDatesOffsets[431];

extern const WeekRow kWeek[];
extern const size_t kWeekCount;
extern const HourRow kHour[];
extern const size_t kHourCount;
extern const char kSkeletonList[];

extern const RuleRow kCardinalTags[];
extern const size_t kCardinalTagCount;
extern const int kCardinalRuleCount;
extern const RuleRow kOrdinalTags[];
extern const size_t kOrdinalTagCount;
extern const int kOrdinalRuleCount;
Plural EvalCardinalRule(int rule, const Operands& o);
Plural EvalOrdinalRule(int rule, const Operands& o);

// Sorted by key (byte order).
extern const Pair kLikely[];  // "und-Latn-AQ"-style keys to maximal tags
extern const size_t kLikelyCount;
extern const Pair kLanguageAlias[];  // lower-case keys ("iw", "zh-min-nan") to replacements
extern const size_t kLanguageAliasCount;
extern const Pair kScriptAlias[];
extern const size_t kScriptAliasCount;
extern const Pair kRegionAlias[];  // replacement may list several regions separated by spaces
extern const size_t kRegionAliasCount;
extern const Pair kVariantAlias[];
extern const size_t kVariantAliasCount;
extern const Pair kParentLocale[];  // "" value: the root
extern const size_t kParentLocaleCount;
extern const Pair kMatchVariable[];  // "$americas" to its regions, space separated
extern const size_t kMatchVariableCount;
// CLDR language-matching rules in their order.
extern const MatchRow kMatchRules[];
extern const size_t kMatchRuleCount;

// Inflates a raw deflate stream that must give exactly `inflated` bytes; false with the
// inflater's error text otherwise.
bool Inflate(const unsigned char* data, size_t size, size_t inflated, std::string& out, std::string& err);

// Binary search of a sorted Pair table; null when absent.
const Pair* Find(const Pair* table, size_t count, std::string_view key);

}  // namespace navo::l10n::data
