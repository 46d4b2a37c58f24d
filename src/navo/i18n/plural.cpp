#include "navo/i18n/plural.h"

namespace navo::i18n {

namespace {
constexpr std::string_view kNames[] = {"zero", "one", "two", "few", "many", "other"};
}

std::string_view String(Plural p) {
  auto i = static_cast<unsigned>(p);
  return i < 6 ? kNames[i] : kNames[5];
}

bool ParsePlural(std::string_view name, Plural& out) {
  for (unsigned i = 0; i < 6; i++) {
    if (name == kNames[i]) {
      out = static_cast<Plural>(i);
      return true;
    }
  }
  return false;
}

Plural PluralCategory(std::string_view locale, const Operands& o) {
  return l10n::EvalCardinal(l10n::PluralRuleOf(locale), o);
}

Plural OrdinalCategory(std::string_view locale, const Operands& o) {
  return l10n::EvalOrdinal(l10n::OrdinalRuleOf(locale), o);
}

}  // namespace navo::i18n
