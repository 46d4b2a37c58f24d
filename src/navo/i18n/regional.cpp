// Regional format settings turned into a locale tag for the formatters.
#include "navo/i18n/regional.h"

#include "navo/internal/l10n/tag.h"

namespace navo::i18n {

std::string Region::FormatLocale(std::string_view language) const {
  std::optional<l10n::Tag> lang = l10n::Parse(language);
  if (!lang || l10n::IsPseudoTag(language)) lang = l10n::Parse("en");
  std::string tag = lang->String();

  if (std::optional<l10n::Tag> region = l10n::Parse(Locale); region && !region->Region.empty()) {
    // Keep the language's script only where the new region would not imply it by itself (zh with
    // Taiwan stays Simplified as zh-Hans-TW; sr with Montenegro stays Cyrillic as sr-Cyrl-ME).
    l10n::Likely likely = l10n::Maximize(*lang);
    std::string composed = lang->Language;
    std::string script = !lang->Script.empty() ? lang->Script : likely.Script;
    if (!script.empty()) {
      l10n::Tag probe;
      probe.Language = lang->Language;
      probe.Region = region->Region;
      if (!lang->Script.empty() || l10n::Maximize(probe).Script != script) composed += "-" + script;
    }
    composed += "-" + region->Region;
    if (std::optional<l10n::Tag> made = l10n::Parse(composed)) tag = made->String();
  }
  tag = l10n::StripExtensions(tag);

  if (HourCycle == 12 || HourCycle == 24) {
    static constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    // The non-negative remainder keeps a negative weekday inside the names.
    int day = ((FirstWeekday % 7) + 7) % 7;
    tag += "-u-fw-";
    tag += kDays[day];
    tag += HourCycle == 12 ? "-hc-h12" : "-hc-h23";
  }
  return tag;
}

}  // namespace navo::i18n
