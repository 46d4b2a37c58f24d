// Plural operands of decimal texts, rule lookup by language, and exact decimal subtraction.
#include "navo/internal/l10n/plural.h"

#include <algorithm>

#include "base/strings.h"
#include "navo/internal/l10n/data.h"
#include "navo/internal/l10n/memo.h"
#include "navo/internal/l10n/tag.h"

namespace navo::l10n {

namespace {

constexpr uint64_t kBig = 1000000000000000000ULL;  // 10^18

bool Digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a digit string: exact up to 18 significant digits, else 10^18 plus the value of
// its last 18 digits.
uint64_t Value(std::string_view digits) {
  size_t nz = digits.find_first_not_of('0');
  if (nz == std::string_view::npos) return 0;
  digits = digits.substr(nz);
  bool big = digits.size() > 18;
  if (big) digits = digits.substr(digits.size() - 18);
  uint64_t v = 0;
  for (char c : digits) v = v * 10 + uint64_t(c - '0');
  return big ? kBig + v : v;
}

base::Error NotDecimal(std::string_view text) {
  return base::Error("i18n: " + base::Quote(text) + " is not a decimal number");
}

int SearchRule(const data::RuleRow* table, size_t count, std::string_view locale) {
  std::string tag = StripExtensions(NormalizeTag(locale));
  while (!tag.empty()) {
    const data::RuleRow* end = table + count;
    const data::RuleRow* it =
        std::lower_bound(table, end, tag, [](const data::RuleRow& r, std::string_view k) { return r.Tag < k; });
    if (it != end && it->Tag == tag) return it->Rule;
    size_t dash = tag.rfind('-');
    if (dash == std::string::npos) break;
    tag.resize(dash);
  }
  return 0;
}

// Rule numbers (cardinal, ordinal) of the locale strings seen so far, so the tag is normalised
// once per string.
constinit StringMemo<std::pair<int, int>> gRules;

std::pair<int, int> RulesOf(std::string_view locale) {
  std::pair<int, int> scratch;
  return *gRules.Get(locale, scratch, [&](std::pair<int, int>& r) {
    r = {SearchRule(data::kCardinalTags, data::kCardinalTagCount, locale),
         SearchRule(data::kOrdinalTags, data::kOrdinalTagCount, locale)};
  });
}

// A decimal text split into sign, integer digits and fraction digits.
struct Decimal {
  bool Negative = false;
  std::string Int;
  std::string Frac;
};

bool SplitDecimal(std::string_view s, Decimal& d) {
  s = base::TrimSpace(s);
  if (!s.empty() && s[0] == '-') {
    d.Negative = true;
    s.remove_prefix(1);
  }
  size_t dot = s.find('.');
  std::string_view i = s.substr(0, dot), f = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (!Digits(i) || !Digits(f)) return false;
  if (dot != std::string_view::npos && f.empty()) return false;
  if (i.empty() && f.empty()) return false;
  d.Int = std::string(i);
  d.Frac = std::string(f);
  return true;
}

// Magnitude compare of two digit strings aligned to the same fraction length.
int CompareDigits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string StripLeadingZeros(std::string s) {
  size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? std::string() : s.substr(nz);
}

// a - b for magnitudes a >= b (digit strings, no leading zeros).
std::string SubDigits(const std::string& a, const std::string& b) {
  std::string r(a.size(), '0');
  int borrow = 0;
  for (size_t k = 0; k < a.size(); k++) {
    int x = a[a.size() - 1 - k] - '0' - borrow;
    int y = k < b.size() ? b[b.size() - 1 - k] - '0' : 0;
    borrow = x < y;
    r[a.size() - 1 - k] = char('0' + x - y + (borrow ? 10 : 0));
  }
  return StripLeadingZeros(r);
}

std::string AddDigits(const std::string& a, const std::string& b) {
  std::string r;
  int carry = 0;
  for (size_t k = 0; k < std::max(a.size(), b.size()) || carry; k++) {
    int x = (k < a.size() ? a[a.size() - 1 - k] - '0' : 0) + (k < b.size() ? b[b.size() - 1 - k] - '0' : 0) + carry;
    carry = x / 10;
    r.insert(r.begin(), char('0' + x % 10));
  }
  return StripLeadingZeros(r);
}

}  // namespace

namespace {

constexpr uint64_t kPow10[19] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL};

// One pass over a sign-free text of at most 18 characters without an exponent (the usual count):
// 1 when it gave the operands, 0 when the text is malformed, -1 when the general path must decide.
int ParseShort(std::string_view s, Operands& o) {
  if (s.size() > 18) return -1;
  uint64_t i = 0, f = 0;
  size_t k = 0, n = s.size();
  for (; k < n && s[k] >= '0' && s[k] <= '9'; k++) i = i * 10 + uint64_t(s[k] - '0');
  size_t intDigits = k;
  int v = 0, w = 0;
  if (k < n && s[k] == '.') {
    for (k++; k < n && s[k] >= '0' && s[k] <= '9'; k++) {
      f = f * 10 + uint64_t(s[k] - '0');
      v++;
      if (s[k] != '0') w = v;
    }
    if (v == 0) return 0;
  }
  if (k < n) return -1;  // an exponent or a malformed text: the general path tells which
  if (intDigits == 0 && v == 0) return 0;
  o.I = i;
  o.V = v;
  o.F = f;
  o.W = w;
  o.T = f / kPow10[v - w];
  o.C = 0;
  return 1;
}

}  // namespace

base::Result<Operands> ParseOperands(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  Operands quick;
  switch (ParseShort(s, quick)) {
    case 1:
      return quick;
    case 0:
      return std::unexpected(NotDecimal(text));
    default:
      break;
  }
  int exponent = 0;
  size_t e = s.find_first_of("ceCE");
  std::string_view mantissa = s;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    mantissa = s.substr(0, e);
    if (ex.empty() || !Digits(ex)) return std::unexpected(NotDecimal(text));
    for (char c : ex) exponent = std::min(exponent * 10 + (c - '0'), 1000);
    if (exponent > 100) return std::unexpected(NotDecimal(text));
  }
  size_t dot = mantissa.find('.');
  std::string_view ipv = mantissa.substr(0, dot);
  std::string_view fpv = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  if (dot != std::string_view::npos && fpv.empty()) return std::unexpected(NotDecimal(text));
  if (ipv.empty() && fpv.empty()) return std::unexpected(NotDecimal(text));
  if (!Digits(ipv) || !Digits(fpv)) return std::unexpected(NotDecimal(text));
  std::string moved;
  if (exponent > 0) {
    // Move `exponent` digits from the fraction to the integer part, padding with zeros.
    size_t take = std::min<size_t>(size_t(exponent), fpv.size());
    moved.reserve(ipv.size() + size_t(exponent));
    moved.append(ipv).append(fpv.substr(0, take)).append(size_t(exponent) - take, '0');
    ipv = moved;
    fpv = fpv.substr(take);
  }
  Operands o;
  o.I = Value(ipv);
  o.V = int(fpv.size());
  o.F = Value(fpv);
  size_t last = fpv.find_last_not_of('0');
  std::string_view trimmed = last == std::string_view::npos ? std::string_view() : fpv.substr(0, last + 1);
  o.W = int(trimmed.size());
  o.T = Value(trimmed);
  o.C = exponent;
  return o;
}

int PluralRuleOf(std::string_view locale) { return RulesOf(locale).first; }
int OrdinalRuleOf(std::string_view locale) { return RulesOf(locale).second; }

Plural EvalCardinal(int rule, const Operands& o) { return data::EvalCardinalRule(rule, o); }
Plural EvalOrdinal(int rule, const Operands& o) { return data::EvalOrdinalRule(rule, o); }

base::Result<std::string> SubtractDecimal(std::string_view a, std::string_view b) {
  Decimal x, y;
  if (!SplitDecimal(a, x)) return std::unexpected(NotDecimal(a));
  if (!SplitDecimal(b, y)) return std::unexpected(NotDecimal(b));
  size_t frac = std::max(x.Frac.size(), y.Frac.size());
  // Scale both to the same number of fraction digits and work on whole digit strings.
  std::string ma = StripLeadingZeros(x.Int + x.Frac + std::string(frac - x.Frac.size(), '0'));
  std::string mb = StripLeadingZeros(y.Int + y.Frac + std::string(frac - y.Frac.size(), '0'));
  bool na = x.Negative && !ma.empty(), nb = !y.Negative && !mb.empty();  // a + (-b)
  std::string mag;
  bool negative;
  if (na == nb) {
    mag = AddDigits(ma, mb);
    negative = na;
  } else if (CompareDigits(ma, mb) >= 0) {
    mag = SubDigits(ma, mb);
    negative = na;
  } else {
    mag = SubDigits(mb, ma);
    negative = nb;
  }
  if (mag.size() < frac + 1) mag.insert(0, frac + 1 - mag.size(), '0');
  std::string out;
  if (negative && mag.find_first_not_of('0') != std::string::npos) out += '-';
  out += mag.substr(0, mag.size() - frac);
  if (frac) out += "." + mag.substr(mag.size() - frac);
  return out;
}

}  // namespace navo::l10n
