// CLDR plural operands of a decimal text and the compiled cardinal and ordinal rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace navo::l10n {

// CLDR's operands i, v, w, f, t and c of a number. Digit strings longer than 18 significant
// digits keep 10^18 plus their last 18 digits, so remainders by powers of ten stay right and
// such a value never equals a small number.
struct Operands {
  uint64_t I = 0;
  int V = 0;
  int W = 0;
  uint64_t F = 0;
  uint64_t T = 0;
  int C = 0;
  bool operator==(const Operands&) const = default;
};

// The plural category: 0 zero, 1 one, 2 two, 3 few, 4 many, 5 other.
enum class Plural : uint8_t { Zero = 0, One = 1, Two = 2, Few = 3, Many = 4, Other = 5 };

// Operands of a decimal text: optional white space, one "-" then one "+", digits with an
// optional "." and at least one digit after it, an optional exponent "c"/"e" of 0 to 100.
// Error "i18n: %q is not a decimal number".
base::Result<Operands> ParseOperands(std::string_view text);

// Rule numbers of a locale (normalised, extensions stripped, cut at "-" until found; 0 if none).
int PluralRuleOf(std::string_view locale);
int OrdinalRuleOf(std::string_view locale);
// The compiled rules: rule 0 is "other" for everything.
Plural EvalCardinal(int rule, const Operands& o);
Plural EvalOrdinal(int rule, const Operands& o);

// Exact decimal subtraction on the text: a - b for two decimal texts (optional "-", digits, an
// optional fraction; no exponent). The result keeps the larger number of fraction digits, has no
// superfluous leading zeros and no "-0". Used to take a plural offset off a count without any
// binary floating point. Error "i18n: %q is not a decimal number" for a malformed operand.
base::Result<std::string> SubtractDecimal(std::string_view a, std::string_view b);

}  // namespace navo::l10n
