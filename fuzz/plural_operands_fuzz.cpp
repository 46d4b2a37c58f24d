// libFuzzer target: plural operands of any text, the category functions on them, and exact
// decimal subtraction. Accepted texts must give consistent operands, subtraction must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "navo/i18n/plural.h"
#include "navo/internal/l10n/plural.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('|');
  std::string_view a = text.substr(0, cut);
  std::string_view b = cut == std::string_view::npos ? std::string_view("1") : text.substr(cut + 1);
  auto o = navo::l10n::ParseOperands(a);
  if (o) {
    if (o->V < o->W || o->W < 0 || o->C < 0 || o->C > 100) abort();
    if (o->W == 0 && o->T != 0) abort();
    for (const char* lang : {"en", "fr", "ar", "ru", "cy", "pl", "lt", "mt", "ga", "br", "x"}) {
      auto p = navo::i18n::PluralCategory(lang, *o);
      auto q = navo::i18n::OrdinalCategory(lang, *o);
      if (static_cast<int>(p) > 5 || static_cast<int>(q) > 5) abort();
    }
  }
  auto d = navo::l10n::SubtractDecimal(a, b);
  if (d) {
    // (a - b) - (-b) - a must be zero.
    b = base::TrimSpace(b);
    std::string neg = b.empty() || b[0] != '-' ? "-" + std::string(b) : std::string(b.substr(1));
    auto back = navo::l10n::SubtractDecimal(*d, neg);
    if (!back) abort();
    auto again = navo::l10n::SubtractDecimal(*back, a);
    if (!again) abort();
    if (again->find_first_not_of("0.") != std::string::npos) abort();  // zero, in any scale
  }
  return 0;
}
