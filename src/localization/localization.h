// The workbench's five user-interface languages: the list offered to the user, the normalisation
// of the "language" preference, and the translation of UI texts and command titles through the
// UI catalogs built into the program (English is the source language).
//
// The UI catalogs are made the process's application catalog when the program starts (which
// reads none of their files), so the framework's own texts are translated by their "navo." keys
// too. For the five languages Label and Command are one map lookup in tables built from the
// catalog files on the first translation of a text (once, and never changed afterwards); a run
// that translates nothing never decodes the files. Every function may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "navo/i18n/catalog.h"
#include "navo/i18n/file_tree.h"

namespace localization {

// One selectable UI language: its tag and its own name.
struct Choice {
  std::string Tag;
  std::string Name;
  bool operator==(const Choice&) const = default;
};

// "en", "ja", "zh-Hans", "zh-Hant", "es", in this order.
const std::vector<std::string>& SupportedTags();
// The languages with their own names, in the order of SupportedTags.
const std::vector<Choice>& Choices();

// The language choice as the preferences keep it: trimmed; empty and "system" stay as they are;
// otherwise the supported tag the language matcher relates it to, or empty.
std::string NormalizeChoice(std::string_view choice);

// The text to show for an English UI text in a language: the English text itself for an empty
// tag, "en", or a text without a translation.
std::string Label(std::string_view tag, std::string_view english);
// The title to show for a command: its translation by command id, else Label of the English
// title (for the five languages), else the English title.
std::string Command(std::string_view tag, std::string_view id, std::string_view title);

// The built-in UI catalog files ("en.json", "ja.json", ...).
std::shared_ptr<const navo::i18n::FileTree> Catalogs();

// ---- internal, used by the package start and by tests ----

// A hash of strings that also takes string views, so lookups need no copy of the key.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// For each language, English text (or command id) to the text in that language.
struct Tables {
  std::map<std::string, StringMap, std::less<>> text;
  std::map<std::string, StringMap, std::less<>> command;
};

// The tables of the given tags from a tree of catalog files whose English file lists the keys;
// values are resolved with the catalog made over the same tree. Fails when a file does not decode.
base::Result<Tables> BuildTables(const navo::i18n::FileTree& tree, navo::i18n::Catalog& catalog,
                                 const std::vector<std::string>& tags);

// Whether the tables of the five languages have been built, which the first Label or Command
// not in English does.
bool TablesBuilt();

// Label and Command over given tables and catalog.
std::string LabelIn(const Tables& t, navo::i18n::Catalog& catalog, std::string_view tag,
                    std::string_view english);
std::string CommandIn(const Tables& t, navo::i18n::Catalog& catalog, std::string_view tag,
                      std::string_view id, std::string_view title);

}  // namespace localization
