#include "navo/i18n/week.h"

#include "navo/internal/l10n/records.h"

namespace navo::i18n {

int FirstWeekday(std::string_view locale) { return l10n::FirstWeekdayOf(locale); }

int HourCycle(std::string_view locale) { return l10n::HourCycleOf(locale); }

}  // namespace navo::i18n
