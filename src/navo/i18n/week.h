// What a locale prefers when the user has chosen no regional format.
#pragma once

#include <string_view>

namespace navo::i18n {

// The first day of the week: 0 Sunday .. 6 Saturday (the "fw" keyword wins over the region).
int FirstWeekday(std::string_view locale);
// 12 or 24 (the "hc" keyword wins over the language and region preference).
int HourCycle(std::string_view locale);

}  // namespace navo::i18n
