// Number formatting on decimal text: pattern parsing, decimal rounding and grouping.
#include "navo/i18n/number_format.h"

#include <algorithm>

#include "base/strings.h"

namespace navo::i18n {

// --- Decimal text arithmetic -------------------------------------------------------------------

static void stripLeadingZeros(std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '0') i++;
  s.erase(0, i);
  if (s.empty()) s = "0";
}

SplitDecimal splitDecimal(std::string_view text) {
  SplitDecimal d;
  if (!text.empty() && text[0] == '-') {
    d.negative = true;
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  }
  size_t dot = text.find('.');
  d.integer = std::string(text.substr(0, dot));
  if (dot != std::string_view::npos) d.fraction = std::string(text.substr(dot + 1));
  stripLeadingZeros(d.integer);
  return d;
}

void shiftLeft(std::string& integer, std::string& fraction, int n) {
  if (n <= 0) return;
  size_t take = std::min<size_t>(n, fraction.size());
  integer.append(fraction, 0, take);
  integer.append(n - take, '0');
  fraction.erase(0, take);
  stripLeadingZeros(integer);
}

void roundDigits(std::string& integer, std::string& fraction, int n, bool halfEven) {
  if (n < 0) n = 0;
  if (fraction.size() <= static_cast<size_t>(n)) return;
  char first = fraction[n];
  bool up;
  if (first > '5') {
    up = true;
  } else if (first < '5') {
    up = false;
  } else {
    bool exactHalf = fraction.find_first_not_of('0', n + 1) == std::string::npos;
    if (exactHalf && halfEven) {
      char last = n > 0 ? fraction[n - 1] : integer.back();
      up = ((last - '0') & 1) != 0;
    } else {
      up = true;
    }
  }
  fraction.resize(n);
  if (!up) return;
  std::string all = integer + fraction;
  size_t i = all.size();
  bool carry = true;
  while (carry && i > 0) {
    i--;
    if (all[i] == '9') {
      all[i] = '0';
    } else {
      all[i]++;
      carry = false;
    }
  }
  if (carry) all.insert(all.begin(), '1');
  integer = all.substr(0, all.size() - n);
  fraction = all.substr(all.size() - n);
}

// --- Writing digits ----------------------------------------------------------------------------

void NumberSystem::writeDigits(std::string& out, std::string_view ascii) const {
  if (latin) {
    out.append(ascii);
    return;
  }
  for (char c : ascii) {
    if (c >= '0' && c <= '9') {
      out.append(digits[c - '0']);
    } else {
      out.push_back(c);
    }
  }
}

void NumberSystem::writeInteger(std::string& out, std::string_view ascii, const NumberPattern& pat,
                                bool grouping, int minimum) const {
  size_t want = static_cast<size_t>(std::max({pat.minInt, minimum, 0}));
  std::string padded;
  if (ascii.size() < want) {
    padded.assign(want - ascii.size(), '0');
    padded.append(ascii);
    ascii = padded;
  }
  const size_t n = ascii.size();
  const size_t primary = static_cast<size_t>(std::max(pat.primary, 0));
  const size_t secondary = pat.secondary > 0 ? static_cast<size_t>(pat.secondary) : primary;
  if (!grouping || primary == 0 || n < primary + static_cast<size_t>(std::max(minGrouping, 1))) {
    writeDigits(out, ascii);
    return;
  }
  // The last `primary` digits form one group; the digits before it split into groups of
  // `secondary` counted from the right, so the first group takes the remainder.
  size_t head = n - primary;
  size_t pos = 0;
  size_t first = head % secondary;
  if (first == 0) first = secondary;
  if (head == 0) first = 0;
  if (first > 0) {
    writeDigits(out, ascii.substr(0, first));
    pos = first;
    while (pos < head) {
      out.append(group);
      writeDigits(out, ascii.substr(pos, secondary));
      pos += secondary;
    }
    out.append(group);
  }
  writeDigits(out, ascii.substr(head));
}

// --- Patterns ----------------------------------------------------------------------------------

std::string affix(std::string_view text, const NumberSystem& sys) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        out.push_back('\'');
        i++;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (!quoted) {
      if (c == '%') {
        out.append(sys.percentSign);
        continue;
      }
      if (c == '-') {
        out.append(sys.minus);
        continue;
      }
      if (c == '+') {
        out.append(sys.plus);
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

static bool isNumberChar(char c) { return c == '#' || c == '0' || c == ',' || c == '.' || c == '@'; }

Affixes splitAffixes(std::string_view pattern, const NumberSystem& sys) {
  size_t first = std::string_view::npos, last = 0;
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && isNumberChar(c)) {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  }
  Affixes a;
  if (first == std::string_view::npos) {
    a.prefix = affix(pattern, sys);
    return a;
  }
  a.prefix = affix(pattern.substr(0, first), sys);
  a.body = std::string(pattern.substr(first, last + 1 - first));
  a.suffix = affix(pattern.substr(last + 1), sys);
  return a;
}

NumberPattern parseNumberPattern(std::string_view pattern, const NumberSystem& sys) {
  NumberPattern p;
  size_t semi = pattern.find(';');
  std::string_view pos = pattern.substr(0, semi);
  Affixes a = splitAffixes(pos, sys);
  p.prefix = a.prefix;
  p.suffix = a.suffix;
  if (semi != std::string_view::npos) {
    Affixes n = splitAffixes(pattern.substr(semi + 1), sys);
    p.negPrefix = n.prefix;
    p.negSuffix = n.suffix;
  } else {
    p.negPrefix = sys.minus + a.prefix;
    p.negSuffix = a.suffix;
  }
  std::string_view body = a.body;
  size_t dot = body.find('.');
  std::string_view ip = body.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1);
  p.maxFrac = static_cast<int>(fp.size());
  p.minFrac = static_cast<int>(std::count(fp.begin(), fp.end(), '0'));
  size_t lastComma = ip.rfind(',');
  if (lastComma != std::string_view::npos) {
    p.primary = static_cast<int>(ip.size() - lastComma - 1);
    size_t prevComma = lastComma == 0 ? std::string_view::npos : ip.rfind(',', lastComma - 1);
    p.secondary = prevComma == std::string_view::npos ? p.primary
                                                      : static_cast<int>(lastComma - prevComma - 1);
  }
  p.minInt = static_cast<int>(std::count(ip.begin(), ip.end(), '0'));
  return p;
}

std::shared_ptr<const NumberSystem> buildNumberSystem(std::span<const std::string_view> v, int base) {
  if (v.size() < 214 || v[base].empty()) return nullptr;
  auto sys = std::make_shared<NumberSystem>();
  std::string* syms[8] = {&sys->decimalSep, &sys->group,       &sys->minus,    &sys->plus,
                          &sys->percentSign, &sys->exponential, &sys->infinity, &sys->nan};
  for (int i = 0; i < 8; i++) *syms[i] = std::string(v[base + 1 + i]);
  int mg = 0;
  bool ok = !v[213].empty();
  for (char c : v[213]) {
    if (c < '0' || c > '9' || mg > 1000) {
      ok = false;
      break;
    }
    mg = mg * 10 + (c - '0');
  }
  sys->minGrouping = ok && mg > 0 ? mg : 1;
  std::string_view digits = v[base];
  sys->latin = digits == "0123456789";
  size_t pos = 0;
  for (int i = 0; i < 10 && pos < digits.size(); i++) {
    base::Decoded d = base::DecodeRune(digits, pos);
    size_t len = d.size > 0 ? d.size : 1;
    sys->digits[i] = std::string(digits.substr(pos, len));
    pos += len;
  }
  sys->decimal = parseNumberPattern(v[base + 9], *sys);
  sys->percent = parseNumberPattern(v[base + 10], *sys);
  return sys;
}

// --- Formatters --------------------------------------------------------------------------------

NumberFormatter::NumberFormatter(std::shared_ptr<const NumberSystem> sys, const NumberOptions& o)
    : sys_(std::move(sys)), o_(o) {
  pat_ = o.Percent ? &sys_->percent : &sys_->decimal;
  min_ = std::max(o.MinFractionDigits, 0);
  max_ = o.MaxFractionDigits;
  if (o.Integer) {
    min_ = max_ = 0;
  } else if (max_ <= 0 && min_ == 0) {
    max_ = pat_->maxFrac;
  }
  if (max_ < min_) max_ = min_;
}

std::string NumberFormatter::formatDecimal(std::string_view text) const {
  SplitDecimal d = splitDecimal(text);
  if (o_.Percent) shiftLeft(d.integer, d.fraction, 2);
  roundDigits(d.integer, d.fraction, max_, o_.HalfEven);
  size_t keep = d.fraction.size();
  while (keep > static_cast<size_t>(min_) && d.fraction[keep - 1] == '0') keep--;
  d.fraction.resize(keep);
  if (d.fraction.size() < static_cast<size_t>(min_)) d.fraction.append(min_ - d.fraction.size(), '0');

  std::string out;
  out.reserve(d.integer.size() + d.fraction.size() + 16);
  out.append(d.negative ? pat_->negPrefix : pat_->prefix);
  sys_->writeInteger(out, d.integer, *pat_, !o_.NoGrouping, o_.MinIntegerDigits);
  if (!d.fraction.empty()) {
    out.append(sys_->decimalSep);
    sys_->writeDigits(out, d.fraction);
  }
  out.append(d.negative ? pat_->negSuffix : pat_->suffix);
  return out;
}

}  // namespace navo::i18n
