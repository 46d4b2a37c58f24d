// libFuzzer target: locale-string parsing, canonical forms, parents, chains, direction, the
// matcher and locale-key resolution. Normalisation must be idempotent and chains bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "navo/i18n/tags.h"
#include "navo/internal/l10n/records.h"
#include "navo/internal/l10n/tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string n = navo::i18n::Normalize(text);
  if (!n.empty() && navo::i18n::Normalize(n) != n) abort();
  if (navo::l10n::Chain(text).size() > 8) abort();
  (void)navo::i18n::Parent(text);
  (void)navo::i18n::Direction(text);
  std::vector<std::string> ui = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  std::string m = navo::i18n::Match({std::string(text)}, ui);
  if (!m.empty() && m != "en" && m != "ja" && m != "zh-Hans" && m != "zh-Hant" && m != "es") abort();
  if (size < 64) {
    const navo::l10n::LocaleKey& k = navo::l10n::KeyOf(text);
    if (k.Data <= 0 || k.Data >= navo::l10n::kRecordCount) abort();
    int fd = navo::l10n::FirstWeekdayOf(text);
    if (fd < 0 || fd > 6) abort();
  }
  return 0;
}
