// The date-time pattern generator: turns a skeleton (wanted fields with widths, in any order) into
// the best pattern of a locale, with CLDR's canonical field types, skeleton distances, appending
// of missing fields and adjustment of field widths. Also the tokenizer of CLDR date patterns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace navo::i18n {

// One token of a date pattern: a field (a run of one ASCII letter) or literal text.
struct PatItem {
  char ch = 0;       // the field letter; 0 for literal text
  int n = 0;         // how often the letter repeats
  std::string text;  // literal text with quoting removed
  std::string raw;   // the token as written, quotes included

  bool operator==(const PatItem&) const = default;
};

std::vector<PatItem> parsePattern(std::string_view pattern);

constexpr int kFieldCount = 16;
constexpr unsigned kDateFields = 0x3FF;
constexpr unsigned kTimeFields = 0xFC00;
enum Field { kEra, kYear, kQuarter, kMonth, kWeekOfYear, kWeekOfMonth, kWeekday, kDayOfYear,
             kDayOfWeekInMonth, kDay, kDayPeriod, kHour, kMinute, kSecond, kFractionalSecond, kZone };

// The letters of one skeleton field: always a run of a single letter, kept without allocating.
struct FieldLetters {
  char letter = 0;  // 0 when the field is absent
  uint8_t count = 0;

  std::string str() const { return std::string(count, letter); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  bool operator==(const FieldLetters&) const = default;
};

struct Skeleton {
  std::array<int, kFieldCount> typ{};
  std::array<FieldLetters, kFieldCount> original;  // the field's letters as written
  std::array<FieldLetters, kFieldCount> base;      // the canonical row's letter, its minimum count
  bool addedDayPeriod = false;

  std::string baseString() const;
  std::string originalString() const;
  unsigned fieldMask() const;
  // Distance to another skeleton over the fields of `mask`; `missing` gets the requested fields
  // that `other` lacks.
  int distance(const Skeleton& other, unsigned mask, unsigned& missing) const;
};

Skeleton newSkeleton(std::string_view text);
// The canonical row of a letter and count, or -1; its field, letter, minimum count and type.
struct CanonicalRow {
  char letter;
  int field;
  int minCount;
  int type;
};
int canonicalIndex(char letter, int count);
const CanonicalRow& canonicalRow(int index);

struct DtpEntry {
  std::string pattern;
  Skeleton skel;
  std::string base;
  bool specified = false;
};

class PatternGenerator {
 public:
  // Records a pattern; an empty skeleton text derives the skeleton from the pattern.
  void add(std::string_view pattern, std::string_view skeletonText, bool override);
  // The best pattern of a skeleton, or the empty text when there is none.
  std::string bestPattern(std::string_view skeletonText) const;

  // Steps of bestPattern.
  const DtpEntry* bestRawDist(const Skeleton& req, unsigned mask, int& dist, unsigned& missing) const;
  std::string bestAppending(const Skeleton& req, unsigned mask) const;
  std::string mapHourMetacharacters(std::string_view text) const;
  std::string adjustFieldTypes(std::string_view pattern, const DtpEntry& entry, const Skeleton& req) const;

  char defaultHour = 0;  // what j and C stand for; 0 in a record's stored generator
  std::array<std::string, 4> dateTime;  // combining patterns: full, long, medium, short

  // Entries are shared between a record's generator and the copies that carry a default hour.
  std::shared_ptr<std::array<std::vector<DtpEntry>, 52>> buckets =
      std::make_shared<std::array<std::vector<DtpEntry>, 52>>();
};

// Builds the generator of a locale record from its 276 slots and the 62 skeletons of its
// pattern slots (214 + k).
PatternGenerator buildGenerator(std::span<const std::string_view> slots,
                                std::span<const std::string_view> skeletons);

// A combining pattern with every "{1}" replaced by the date part and every "{0}" by the time
// part, in one pass.
std::string joinDateTime(std::string_view combine, std::string_view date, std::string_view time);

// The skeleton of a pattern as text, without an added day period.
std::string patternSkeleton(std::string_view pattern);

}  // namespace navo::i18n
