#include "navo/i18n/tags.h"

#include "navo/internal/l10n/tag.h"

namespace navo::i18n {

std::string Normalize(std::string_view locale) { return l10n::NormalizeTag(locale); }

std::string Match(const std::vector<std::string>& wanted, const std::vector<std::string>& supported) {
  l10n::MatchResult m = l10n::MatchTags(wanted, supported);
  if (m.Index < 0 || m.Conf < l10n::Confidence::High) return "";
  return supported[m.Index];
}

bool Direction(std::string_view locale) { return l10n::RightToLeft(locale); }

std::string Parent(std::string_view locale) { return l10n::ParentOf(locale); }

}  // namespace navo::i18n
