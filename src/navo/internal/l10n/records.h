// Locale records built from the two compressed CLDR blocks, the week and hour-preference tables,
// and the resolution of a locale string to a shared key.
//
// Nothing is inflated at start-up: the tables block on the first key, record or table lookup, the
// dates block on the first call of Dates. Records and keys are made once and live for the
// process; every function may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace navo::l10n {

inline constexpr int kSlotCount = 276;
inline constexpr int kRecordCount = 430;  // the root (index 0, empty tag) and 429 locales

// Slot numbers of a record. Month slots hold January to December, weekday slots Sunday to
// Saturday, day-period slots the 12 codes am, pm, midnight, noon, morning1, morning2, afternoon1,
// afternoon2, evening1, evening2, night1, night2.
enum Slot : int {
  kMonthsFormatAbbreviated = 0,
  kMonthsFormatNarrow = 12,
  kMonthsFormatWide = 24,
  kMonthsStandAloneAbbreviated = 36,
  kMonthsStandAloneNarrow = 48,
  kMonthsStandAloneWide = 60,
  kDaysFormatAbbreviated = 72,
  kDaysFormatNarrow = 79,
  kDaysFormatShort = 86,
  kDaysFormatWide = 93,
  kDaysStandAloneAbbreviated = 100,
  kDaysStandAloneNarrow = 107,
  kDaysStandAloneShort = 114,
  kDaysStandAloneWide = 121,
  kDayPeriodsAbbreviated = 128,
  kDayPeriodsNarrow = 140,
  kDayPeriodsWide = 152,
  kErasAbbreviated = 164,  // before the common era, common era
  kErasNarrow = 166,
  kErasWide = 168,
  kDateFormats = 170,        // full, long, medium, short
  kTimeFormats = 174,        // full, long, medium, short
  kDateTimeFormats = 178,    // full, long, medium, short
  kDateTimeAtFormats = 182,  // the "at time" variant: full, long, medium, short
  kGmtFormat = 186,
  kGmtZeroFormat = 187,
  kHourFormat = 188,
  kUtcLong = 189,
  kUtcShort = 190,
  kDigits = 191,  // ten digits of the default numbering system, zero first
  kDecimalSep = 192,
  kGroupSep = 193,
  kMinusSign = 194,
  kPlusSign = 195,
  kPercentSign = 196,
  kExponential = 197,
  kInfinity = 198,
  kNaN = 199,
  kDecimalPattern = 200,
  kPercentPattern = 201,
  kLatnDigits = 202,  // 202-212: the same eleven values for the Latin system, when not default
  kLatnDecimalSep = 203,
  kLatnGroupSep = 204,
  kLatnMinusSign = 205,
  kLatnPlusSign = 206,
  kLatnPercentSign = 207,
  kLatnExponential = 208,
  kLatnInfinity = 209,
  kLatnNaN = 210,
  kLatnDecimalPattern = 211,
  kLatnPercentPattern = 212,
  kMinGrouping = 213,
  kSkeletonPatterns = 214,  // 214 + k: the pattern of skeleton k of Skeletons()
};
inline constexpr int kSkeletonCount = 62;

// Per-record data built by the formatters on first use (defined where they are built).
struct NumberSystems;
struct PatternGenerator;

// One locale's record. V holds views into the inflated pools (never copied). The number slots
// (191-213) are filled before the record is published; the date slots (0-190, 214-275) by Dates.
struct LocaleData {
  int Index = 0;
  std::string_view Tag;  // "" for the root
  std::array<std::string_view, kSlotCount> V{};
  std::once_flag NumOnce;
  const NumberSystems* Num = nullptr;  // set once under NumOnce by the number formatter
  std::once_flag DatesOnce;
  std::once_flag DtpgOnce;
  const PatternGenerator* Dtpg = nullptr;  // set once under DtpgOnce by the pattern generator
};

// What a locale string resolves to (shared, never changed after it is made).
struct LocaleKey {
  int Data = 0;        // record index whose data is used
  char HourCycle = 0;  // 'K' (h11), 'h' (h12), 'H' (h23), 'k' (h24) from the "hc" keyword; 0 absent
  int FirstDay = -1;   // 0 Sunday .. 6 Saturday from the "fw" keyword; -1 absent
  bool Latn = false;   // the "nu" keyword asked for Latin digits
  std::string Region;  // explicit region, else the likely one; "" when none
  std::string Lang;    // language subtag (inferred when missing)

  // The region, or "001" when it is empty.
  std::string_view RegionOrLikely() const { return Region.empty() ? std::string_view("001") : std::string_view(Region); }
};

// The shared key of a locale string (cached by the exact string).
const LocaleKey& KeyOf(std::string_view locale);
// The record of an index (0 .. kRecordCount-1) with the number slots filled.
LocaleData& DataAt(int index);
// The key's record with the date slots filled as well.
LocaleData& Dates(const LocaleKey& key);
// The record with the date slots filled (once per record).
LocaleData& WithDates(LocaleData& data);
// The key's hour letter: its forced cycle, else the preferred hour of its language and region.
char DefaultHour(const LocaleKey& key);

// Week data of a region: first day (0 Sunday .. 6 Saturday) and minimal days in the first week;
// an unknown region gives the world's ("001") entry.
struct Week {
  int FirstDay = 1;
  int MinDays = 1;
};
Week WeekData(std::string_view region);
// 'H' or 'h' for a language and region: language-region, region, "001", else 'H'.
char PreferredHour(std::string_view lang, std::string_view region);

// The locale table: "" (root) then the 429 tags in byte order.
std::span<const std::string_view> LocaleTags();
// Record index of an exact tag, or -1.
int IndexOf(std::string_view tag);
// Parent record index of a record (the root's is 0).
int ParentIndex(int index);
// The 62 skeletons of the pattern-generator slots, in slot order.
std::span<const std::string_view> Skeletons();
// Native-name tags of the dates block and each one's name in its own language.
std::span<const std::string_view> NativeNameTags();
std::string_view NativeName(std::string_view tag);

// Public operations built on the key.
int FirstWeekdayOf(std::string_view locale);
int HourCycleOf(std::string_view locale);

}  // namespace navo::l10n
