// Regional format settings: the region a user wants numbers, dates and weeks written in, which
// may differ from the language of the interface.
#pragma once

#include <string>
#include <string_view>

namespace navo::i18n {

struct Region {
  std::string Locale;    // BCP 47 tag of the regional format (as "de-DE"); only its region matters
  int FirstWeekday = 0;  // 0 Sunday .. 6 Saturday
  int HourCycle = 0;     // 12 or 24; any other value marks the settings as unset

  // The locale tag the formatters should use for a display language: the language keeps its
  // words, takes this region's country and carries the first weekday and hour cycle as "fw" and
  // "hc" keywords. An unparsable or pseudo language counts as English.
  std::string FormatLocale(std::string_view language) const;

  bool operator==(const Region&) const = default;
};

}  // namespace navo::i18n
