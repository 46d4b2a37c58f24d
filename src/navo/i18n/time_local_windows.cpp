// The local time zone through the C runtime: the offset is the difference between the local and
// the UTC calendar reading of the instant; the abbreviation is the runtime's standard or daylight
// zone name.
#include <ctime>
#include <time.h>

#include "navo/i18n/date_format.h"

namespace navo::i18n {

Time Time::Local(int64_t seconds, int32_t nanos) {
  __time64_t tt = static_cast<__time64_t>(seconds);
  std::tm tm{};
  if (_localtime64_s(&tm, &tt) != 0) return Utc(seconds, nanos);
  Time t;
  t.seconds = seconds;
  t.nanos = nanos;
  t.offset = static_cast<int32_t>(_mkgmtime64(&tm) - tt);
  _tzset();
  const char* name = _tzname[tm.tm_isdst > 0 ? 1 : 0];
  if (name) t.zone = name;
  t.utc = false;
  return t;
}

}  // namespace navo::i18n
