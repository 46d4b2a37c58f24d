// Plural categories of numbers after CLDR's cardinal and ordinal rules.
#pragma once

#include <string>
#include <string_view>

#include "navo/internal/l10n/plural.h"

namespace navo::i18n {

using Operands = l10n::Operands;
using Plural = l10n::Plural;

// "zero", "one", "two", "few", "many" or "other" (any other value reads "other").
std::string_view String(Plural p);
// Reads one of the six names back; false for anything else.
bool ParsePlural(std::string_view name, Plural& out);

// Operands of a decimal text (see l10n::ParseOperands).
inline base::Result<Operands> parseOperands(std::string_view text) { return l10n::ParseOperands(text); }

// The cardinal and ordinal category of the operands in the locale's language ("other" for a
// language without rules and for a locale that does not parse).
Plural PluralCategory(std::string_view locale, const Operands& o);
Plural OrdinalCategory(std::string_view locale, const Operands& o);

}  // namespace navo::i18n
