// Locale-aware date and time formatting from CLDR data: the four date and time styles of a locale
// or a skeleton of wanted fields resolved by the pattern generator, with the locale's hour cycle,
// digits, first day of the week and flexible day periods.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navo/i18n/number_format.h"
#include "navo/i18n/pattern_generator.h"

namespace navo::i18n {

// A point in time together with the location it is shown in: its offset east of UTC and the zone
// abbreviation in force at that instant. Every field is computed in that location.
struct Time {
  int64_t seconds = 0;   // since 1970-01-01 00:00:00 UTC
  int32_t nanos = 0;     // 0 to 999,999,999
  int32_t offset = 0;    // seconds east of UTC
  std::string zone;      // abbreviation ("UTC", "CET", "+0530", ...)
  bool utc = true;       // the location is UTC itself

  static Time Utc(int64_t seconds, int32_t nanos = 0);
  // A fixed offset with its own name (empty names are allowed).
  static Time Fixed(int64_t seconds, int32_t nanos, int32_t offset, std::string zone);
  // The instant in the process's local time zone (TZ), with the offset and abbreviation the
  // system gives for that instant.
  static Time Local(int64_t seconds, int32_t nanos = 0);
  static Time FromSystem(std::chrono::system_clock::time_point t, bool local = true);
};

// 0 none, 1 short, 2 medium, 3 long, 4 full.
enum class Style : uint8_t { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

struct DateOptions {
  Style Date = Style::None;
  Style Time = Style::None;
  std::string Skeleton{};  // wanted fields when both styles are None; empty means "yMd"
  int HourCycle = 0;       // 12 or 24 force the cycle; 0 also lets a skeleton's hour letter decide

  bool operator==(const DateOptions&) const = default;
};

struct CivilTime;

// Flexible day-period rules: the period code of each hour and whether noon is named.
struct DayPeriodRules {
  uint8_t byHour[24] = {};
  bool noon = false;
};

// A shared, immutable formatter of one locale and options: the resolved pattern, parsed once.
class DateFormatter {
 public:
  std::string Format(const Time& t) const;
  const std::string& pattern() const { return pattern_; }

 private:
  friend struct DateFormatterAccess;
  void field(std::string& out, char letter, int n, const Time& t, const CivilTime& c) const;
  void num(std::string& out, int64_t value, int width) const;
  void flexiblePeriod(std::string& out, int n, const Time& t, const CivilTime& c) const;
  void zone(std::string& out, char letter, int n, const Time& t) const;

  std::span<const std::string_view> v_;  // the locale record's 276 slots
  std::shared_ptr<const NumberSystem> sys_;
  std::string pattern_;
  std::vector<PatItem> items_;
  bool hasMin_ = false, hasSec_ = false;
  int firstDay_ = 0, minDays_ = 1;           // week data for e, c and Y
  const DayPeriodRules* rules_ = nullptr;    // flexible day periods; null when the language has none
};

std::shared_ptr<const DateFormatter> NewDateFormatter(std::string_view locale, const DateOptions& options);
std::string FormatDate(std::string_view locale, const Time& t, const DateOptions& options);

// The week-based year of a calendar date for a first weekday (0 Sunday) and minimal days of the
// first week.
int weekYear(int year, unsigned month, unsigned day, int firstDay, int minDays);

DayPeriodRules parsePeriodRules(std::string_view text);

}  // namespace navo::i18n
