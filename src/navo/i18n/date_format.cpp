// Date formatting: the fields of a parsed pattern written from a locale record's names, the
// week-based year, flexible day periods and the localized GMT forms of time zones.
#include "navo/i18n/date_format.h"

#include <cstdlib>

namespace navo::i18n {

// The local calendar fields of a time in its own location.
struct CivilTime {
  int64_t year = 1970;
  unsigned month = 1, day = 1;
  int weekday = 4;  // 0 Sunday
  int yday = 1;     // 1-based day of the year
  int hour = 0, minute = 0, second = 0;
};

namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) y++;
}

int weekdayOfDays(int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }  // 1970-01-01 was a Thursday

CivilTime civil(const Time& t) {
  CivilTime c;
  int64_t local = t.seconds + t.offset;
  int64_t days = floorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  civilFromDays(days, c.year, c.month, c.day);
  c.weekday = weekdayOfDays(days);
  c.yday = static_cast<int>(days - daysFromCivil(c.year, 1, 1)) + 1;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

// Name width of a count: 4 wide, 5 narrow, others abbreviated; as a slot offset step.
int nameWidth(int n) { return n == 4 ? 2 : n == 5 ? 1 : 0; }

}  // namespace

// --- Times -------------------------------------------------------------------------------------

Time Time::Utc(int64_t seconds, int32_t nanos) { return Time{seconds, nanos, 0, "UTC", true}; }

Time Time::Fixed(int64_t seconds, int32_t nanos, int32_t offset, std::string zone) {
  return Time{seconds, nanos, offset, std::move(zone), false};
}

Time Time::FromSystem(std::chrono::system_clock::time_point tp, bool local) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t s = floorDiv(ns, 1000000000);
  int32_t n = static_cast<int32_t>(ns - s * 1000000000);
  return local ? Local(s, n) : Utc(s, n);
}

// --- Week-based year and day periods -----------------------------------------------------------

int weekYear(int year, unsigned month, unsigned day, int firstDay, int minDays) {
  const int64_t date = daysFromCivil(year, month, day);
  for (int cand : {year + 1, year, year - 1}) {
    int64_t jan1 = daysFromCivil(cand, 1, 1);
    int g = (weekdayOfDays(jan1) - firstDay + 7 * 2) % 7;
    int64_t start = jan1 - g;
    if (7 - g < minDays) start += 7;
    if (date >= start) return cand;
  }
  return year;
}

DayPeriodRules parsePeriodRules(std::string_view text) {
  DayPeriodRules r;
  for (int h = 0; h < 24; h++) r.byHour[h] = h < 12 ? 0 : 1;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) i++;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') j++;
    std::string_view rule = text.substr(i, j - i);
    i = j;
    if (rule.empty()) continue;
    if (size_t at = rule.find('@'); at != std::string_view::npos) {
      if (rule.substr(0, at) == "3" && rule.substr(at + 1) == "720") r.noon = true;
      continue;
    }
    size_t colon = rule.find(':'), dash = rule.find('-');
    if (colon == std::string_view::npos || dash == std::string_view::npos || dash < colon) continue;
    int code = std::atoi(std::string(rule.substr(0, colon)).c_str());
    int start = std::atoi(std::string(rule.substr(colon + 1, dash - colon - 1)).c_str());
    int end = std::atoi(std::string(rule.substr(dash + 1)).c_str());
    if (code < 0 || code > 11 || start < 0 || end < 0) continue;
    int limit = start < end ? end : end + 1440;
    for (int m = start; m < limit; m += 60) r.byHour[(m / 60) % 24] = static_cast<uint8_t>(code);
  }
  return r;
}

// --- Writing -----------------------------------------------------------------------------------

void DateFormatter::num(std::string& out, int64_t value, int width) const {
  if (value < 0) {
    out.append(sys_->minus);
    value = -value;
  }
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  sys_->writeDigits(out, digits);
}

void DateFormatter::zone(std::string& out, char letter, int n, const Time& t) const {
  const bool shortForm = n < 4 && letter != 'V';
  if ((letter == 'z' || letter == 'v') && t.offset == 0 && (t.utc || t.zone == "UTC")) {
    out.append(v_[shortForm ? 190 : 189]);
    return;
  }
  if (t.offset == 0) {
    out.append(v_[187]);
    return;
  }
  std::string_view hf = v_[188];
  size_t semi = hf.find(';');
  std::string_view pat = t.offset < 0 ? (semi == std::string_view::npos ? hf : hf.substr(semi + 1))
                                      : hf.substr(0, semi);
  int mag = std::abs(t.offset);
  int hours = mag / 3600, minutes = mag / 60 % 60;
  if (shortForm && minutes == 0) {
    size_t mm = pat.find("mm");
    if (mm != std::string_view::npos && mm > 0) {
      size_t h = pat.rfind('H', mm - 1);
      if (h != std::string_view::npos) pat = pat.substr(0, h + 1);
    }
  }
  std::string offset;
  for (size_t i = 0; i < pat.size();) {
    if (pat[i] == 'H') {
      while (i < pat.size() && pat[i] == 'H') i++;
      num(offset, hours, shortForm ? 1 : 2);
    } else if (pat.compare(i, 2, "mm") == 0) {
      num(offset, minutes, 2);
      i += 2;
    } else {
      offset.push_back(pat[i++]);
    }
  }
  std::string_view gmt = v_[186];
  size_t ph = gmt.find("{0}");
  if (ph == std::string_view::npos) {
    out.append(gmt);
    return;
  }
  out.append(gmt.substr(0, ph));
  out.append(offset);
  out.append(gmt.substr(ph + 3));
}

void DateFormatter::flexiblePeriod(std::string& out, int n, const Time& t, const CivilTime& c) const {
  int width = n == 5 ? 1 : (n >= 1 && n <= 3) ? 0 : 2;
  if (!rules_) {
    field(out, 'a', n, t, c);
    return;
  }
  const bool exactNoon = c.hour == 12 && (!hasMin_ || c.minute == 0) && (!hasSec_ || c.second == 0);
  int code;
  if (exactNoon && rules_->noon && !v_[128 + 12 * width + 3].empty()) {
    code = 3;
  } else {
    code = rules_->byHour[c.hour];
  }
  if (code >= 2 && !v_[128 + 12 * width + code].empty()) {
    out.append(v_[128 + 12 * width + code]);
    return;
  }
  field(out, 'a', n > 5 ? 5 : n, t, c);
}

void DateFormatter::field(std::string& out, char letter, int n, const Time& t, const CivilTime& c) const {
  switch (letter) {
    case 'G': {
      int base = n == 4 ? 168 : n == 5 ? 166 : 164;
      out.append(v_[base + (c.year > 0 ? 1 : 0)]);
      return;
    }
    case 'Y':
    case 'y': {
      int64_t y = c.year;
      if (letter == 'Y') y = weekYear(static_cast<int>(c.year), c.month, c.day, firstDay_, minDays_);
      if (y <= 0) y = 1 - y;
      if (n == 2) {
        num(out, y % 100, 2);
      } else {
        num(out, y, n);
      }
      return;
    }
    case 'u':
      if (n == 2) {
        num(out, c.year % 100, 2);
      } else {
        num(out, c.year, n);
      }
      return;
    case 'M':
    case 'L':
      if (n <= 2) {
        num(out, c.month, n);
      } else {
        static constexpr int kFormat[3] = {0, 12, 24}, kStandAlone[3] = {36, 48, 60};
        int w = nameWidth(n);
        out.append(v_[(letter == 'M' ? kFormat[w] : kStandAlone[w]) + c.month - 1]);
      }
      return;
    case 'd':
      num(out, c.day, n);
      return;
    case 'D':
      num(out, c.yday, n);
      return;
    case 'e':
    case 'c':
      if (n <= 2) {
        num(out, (c.weekday - firstDay_ + 14) % 7 + 1, n);
        return;
      }
      if (letter == 'c') {
        int base = n == 4 ? 121 : n == 5 ? 107 : n == 6 ? 114 : 100;
        out.append(v_[base + c.weekday]);
        return;
      }
      [[fallthrough]];
    case 'E': {
      int base = n == 4 ? 93 : n == 5 ? 79 : n == 6 ? 86 : 72;
      out.append(v_[base + c.weekday]);
      return;
    }
    case 'a':
    case 'b': {
      int base = n == 4 ? 152 : n == 5 ? 140 : 128;
      out.append(v_[base + (c.hour >= 12 ? 1 : 0)]);
      return;
    }
    case 'B':
      flexiblePeriod(out, n, t, c);
      return;
    case 'h':
      num(out, c.hour % 12 == 0 ? 12 : c.hour % 12, n);
      return;
    case 'H':
      num(out, c.hour, n);
      return;
    case 'K':
      num(out, c.hour % 12, n);
      return;
    case 'k':
      num(out, c.hour == 0 ? 24 : c.hour, n);
      return;
    case 'm':
      num(out, c.minute, n);
      return;
    case 's':
      num(out, c.second, n);
      return;
    case 'S': {
      std::string nine = std::to_string(1000000000 + static_cast<int64_t>(t.nanos % 1000000000 + 1000000000) % 1000000000);
      nine.erase(0, 1);
      if (n <= 9) {
        nine.resize(n);
      } else {
        nine.append(n - 9, '0');
      }
      sys_->writeDigits(out, nine);
      return;
    }
    case 'z':
    case 'v':
    case 'O':
    case 'V':
    case 'X':
    case 'x':
    case 'Z':
      zone(out, letter, n, t);
      return;
    default:
      out.append(n, letter);
  }
}

std::string DateFormatter::Format(const Time& t) const {
  std::string out;
  out.reserve(pattern_.size() + 16);
  const CivilTime c = civil(t);
  for (const PatItem& it : items_) {
    if (it.ch == 0) {
      out.append(it.text);
    } else {
      field(out, it.ch, it.n, t, c);
    }
  }
  // A narrow no-break space (from the data or a literal) is written as an ordinary space.
  static constexpr std::string_view kNarrowNbsp = "\xE2\x80\xAF";
  for (size_t p = out.find(kNarrowNbsp); p != std::string::npos; p = out.find(kNarrowNbsp, p + 1)) {
    out.replace(p, kNarrowNbsp.size(), " ");
  }
  return out;
}

}  // namespace navo::i18n
