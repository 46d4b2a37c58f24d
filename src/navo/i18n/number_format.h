// Locale-aware number formatting on decimal text: digits, separators, grouping sizes, signs and
// the decimal or percent pattern of a locale, with the caller's rounding and digit counts. All
// arithmetic works on the decimal digits, so no binary floating-point rounding ever shows.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace navo::i18n {

struct NumberOptions {
  bool Percent = false;        // use the percent pattern; the value is multiplied by 100
  bool Integer = false;        // no fraction digits at all
  int MinFractionDigits = 0;   // negative counts as 0
  int MaxFractionDigits = 0;   // 0 or less (with a minimum of 0): the pattern's own maximum
  int MinIntegerDigits = 0;    // padded with zeros; the pattern's minimum applies when larger
  bool NoGrouping = false;     // no grouping separators
  bool HalfEven = false;       // round half to even; otherwise half away from zero

  bool operator==(const NumberOptions&) const = default;
};

// A parsed CLDR decimal pattern, symbols already put into the affixes.
struct NumberPattern {
  std::string prefix, suffix, negPrefix, negSuffix;
  int primary = 0;    // size of the group next to the decimal point; 0 for no grouping
  int secondary = 0;  // size of the other groups
  int minInt = 0, minFrac = 0, maxFrac = 0;
};

// One set of digits and symbols of a locale.
struct NumberSystem {
  std::array<std::string, 10> digits;
  bool latin = false;  // the digits are exactly "0123456789"
  std::string decimalSep, group, minus, plus, percentSign, exponential, infinity, nan;
  int minGrouping = 1;
  NumberPattern decimal, percent;

  // Appends ASCII digits in this system's digits.
  void writeDigits(std::string& out, std::string_view ascii) const;
  // Appends integer digits padded to max(pattern minimum, minimum) with grouping.
  void writeInteger(std::string& out, std::string_view ascii, const NumberPattern& pat, bool grouping,
                    int minimum) const;
};

class NumberFormatter {
 public:
  NumberFormatter(std::shared_ptr<const NumberSystem> sys, const NumberOptions& o);
  // Formats decimal text: an optional "-" or "+", integer digits, optionally "." and fraction
  // digits. A negative input keeps its negative affixes even when it rounds to zero.
  std::string formatDecimal(std::string_view text) const;
  const NumberSystem& system() const { return *sys_; }

 private:
  std::shared_ptr<const NumberSystem> sys_;
  const NumberPattern* pat_;
  NumberOptions o_;
  int min_ = 0, max_ = 0;
};

// The shared formatter for a locale string (BCP 47; anything unknown formats as English) and
// options. Equal arguments give the same formatter until the cache (bounded at 512) is emptied.
std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale,
                                                           const NumberOptions& options);

// NewNumberFormatter(locale, options)->formatDecimal(decimal).
std::string FormatNumber(std::string_view locale, std::string_view decimal,
                         const NumberOptions& options = {});

// --- Decimal text arithmetic, shared with the plural operands and the date formatter ---------

struct SplitDecimal {
  bool negative = false;
  std::string integer;   // leading zeros removed, "0" when none remain
  std::string fraction;  // as written
};
SplitDecimal splitDecimal(std::string_view text);
// Moves n digits from the front of the fraction to the end of the integer (zeros for missing
// digits), then strips leading zeros of the integer.
void shiftLeft(std::string& integer, std::string& fraction, int n);
// Rounds to n fraction digits (half up, or half to even); the fraction returned has exactly n
// digits when it had more, else it is unchanged.
void roundDigits(std::string& integer, std::string& fraction, int n, bool halfEven);

// --- Patterns ----------------------------------------------------------------------------------

struct Affixes {
  std::string prefix, body, suffix;
};
Affixes splitAffixes(std::string_view pattern, const NumberSystem& sys);
std::string affix(std::string_view text, const NumberSystem& sys);
NumberPattern parseNumberPattern(std::string_view pattern, const NumberSystem& sys);

// Builds a number system from a record's 276 slots: base 191 for the default numbering system,
// 202 for the Latin one. Null when the digits slot is empty.
std::shared_ptr<const NumberSystem> buildNumberSystem(std::span<const std::string_view> slots, int base);

}  // namespace navo::i18n
