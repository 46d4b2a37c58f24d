/*
 * Catalog lookups sit behind small caches that hand out views of their own strings. Fixed texts go
 * through a map for one language, while changing texts keep one result and fall back to patterns
 * when the catalog returns them unchanged.
 */
#include "workbench/app/language.h"

#include "localization/localization.h"

namespace pelko {

namespace {

struct TextPattern {
  std::string_view prefix, suffix, templ;
};

// Tried in this order.
constexpr TextPattern kTextPatterns[] = {
    {"Process exited (", ")", "Process exited (%s)"},
    {"Start failed: ", "", "Start failed: %s"},
    {"Spaces: ", "", "Spaces: %s"},
    {"Saved ", "", "Saved %s"},
    {"Opened ", "", "Opened %s"},
    {"Terminal started · ", "", "Terminal started · %s"},
    {"Preview: ", " files. Session must have no external writers.",
     "Preview: %s files. Session must have no external writers."},
};

// "Opened /a/b" matches the prefix "Opened ", leaves "/a/b" and puts it into the translated
// "Opened %s". An empty suffix matches any ending; a text that fits no pattern comes back
// unchanged.
std::string translateByPattern(std::string_view lang, std::string_view text) {
  for (const TextPattern& p : kTextPatterns) {
    if (!text.starts_with(p.prefix)) continue;
    std::string_view rest = text.substr(p.prefix.size());
    if (!rest.ends_with(p.suffix)) continue;
    rest = rest.substr(0, rest.size() - p.suffix.size());
    std::string out = localization::Label(lang, p.templ);
    if (size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, rest);
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string_view KeptTranslations::get(std::string_view lang, std::string_view english) {
  if (lang.empty() || lang == "en") return english;
  // The keys carry no language, so the old entries must go before the lookup. This ends the views
  // handed out earlier.
  if (locale != lang) {
    texts.clear();
    locale.assign(lang);
  }
  auto it = texts.find(english);
  // Adding an entry does not move the others, so earlier views survive it.
  if (it == texts.end()) it = texts.emplace(std::string(english), localization::Label(lang, english)).first;
  return it->second;
}

std::string_view KeptJoin::of(std::string_view a, std::string_view b) {
  if (a != first || b != second) {
    first.assign(a);
    second.assign(b);
    joined.assign(a).append(b);
  }
  return joined;
}

std::string_view LocalizedViewText::resolve(std::string_view lang, std::string_view text) {
  if (lang.empty() || lang == "en") return text;  // no work for English; the cache is kept
  if (source == text && locale == lang) return value;
  std::string v = localization::Label(lang, text);
  // An unchanged result counts as no translation.
  if (v == text) v = translateByPattern(lang, text);
  source.assign(text);
  locale.assign(lang);
  value = std::move(v);
  return value;
}

std::optional<std::string> menuLanguageToHand(bool ready, const std::optional<std::string>& handed,
                                              std::string_view preference) {
  if (!ready) return std::nullopt;
  // Compares with the raw preference, not the returned tag: handed must hold "system", not "", or
  // the language would be handed over again on each call.
  if (handed && *handed == preference) return std::nullopt;
  if (preference.empty()) return "en";
  if (preference == "system") return "";
  return std::string(preference);
}

}  // namespace pelko
