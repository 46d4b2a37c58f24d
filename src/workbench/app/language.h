// Translated texts of the workbench: texts are kept in English and translated when shown. Texts
// made at run time (the status line) go through a one-entry cache and a fixed set of patterns, so
// "Opened /some/folder" is shown with the translated template and the folder unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelko {

// Translations of fixed UI texts, kept for one language so that a view built every frame finds its
// texts without allocating: the first lookup of a text translates it; a change of language drops
// them all.
struct KeptTranslations {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string locale;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> texts;

  // The text in the language: English is the text itself. The answer views the text or the kept
  // translation: use it before either changes (the translation lasts until the language does).
  std::string_view get(std::string_view lang, std::string_view english);
};

// Two texts shown joined, kept while both stay the same, so that a view built every frame joins
// its kept translations again only when the language changes them.
struct KeptJoin {
  std::string first, second, joined;

  // The two texts joined; the answer views the kept string: use it before the next call.
  std::string_view of(std::string_view a, std::string_view b);
};

// A one-entry translation cache of one shown text.
struct LocalizedViewText {
  std::string source;  // the English text last translated
  std::string locale;  // the language of that translation
  std::string value;   // the result

  // The text translated into the language: English (or no language) is the text itself and
  // leaves the cache alone; the same text and language answer the cached value; otherwise the
  // catalog's translation of the whole text, or, when there is none, the first pattern whose
  // prefix and suffix match, with its template translated and the rest put in place of %s.
  // The answer views the text or the cache: use it before either changes.
  std::string_view resolve(std::string_view lang, std::string_view text);
};

// What applyMenuLanguage hands the framework for the language preference: nothing before the
// framework is ready or when the same preference was handed last; else "en" for an empty
// preference, an empty tag (follow the system) for "system", the preference itself otherwise.
std::optional<std::string> menuLanguageToHand(bool ready, const std::optional<std::string>& handed,
                                              std::string_view preference);

// The languages the catalogs carry, "en" first.
inline constexpr std::string_view kCatalogLanguages[] = {"en", "es", "ja", "zh-Hans", "zh-Hant"};

}  // namespace pelko
