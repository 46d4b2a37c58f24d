// The local time zone through the C library: the offset and abbreviation in force at an instant.
#include <ctime>

#include "navo/i18n/date_format.h"

namespace navo::i18n {

Time Time::Local(int64_t seconds, int32_t nanos) {
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return Utc(seconds, nanos);
  Time t;
  t.seconds = seconds;
  t.nanos = nanos;
  t.offset = static_cast<int32_t>(tm.tm_gmtoff);
  t.zone = tm.tm_zone ? tm.tm_zone : "";
  t.utc = false;
  return t;
}

}  // namespace navo::i18n
