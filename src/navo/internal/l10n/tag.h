// Language tags: one parser for every locale string the library meets (BCP 47 tags, POSIX names
// such as en_US.UTF-8 or sr_RS@latin, user settings), canonical forms, likely subtags, CLDR parent
// locales and the language matcher. All data is compiled in (generated from CLDR by tools/cldr).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navo::l10n {

// A parsed, canonical tag. Language is lower case (never empty: "und" when undetermined), script
// title case, region upper case; variants lower case in canonical order; Extensions holds the
// extension and private-use subtags in lower case ("u-nu-arab", "x-foo"), without a leading "-".
struct Tag {
  std::string Language;
  std::string Script;
  std::string Region;
  std::vector<std::string> Variants;
  std::string Extensions;

  // The canonical string form: language, script, region, variants, extensions joined with "-".
  std::string String() const;
  // The same without extensions and private use.
  std::string Base() const;
  // The keywords of the "u" extension as its text without "u-" ("nu-arab"), empty when absent.
  std::string UnicodeExtension() const;
  bool operator==(const Tag&) const = default;
};

// Parses a locale string (trimmed; "@modifier" and ".encoding" of POSIX names handled; "_" read
// as "-"), canonicalising deprecated and legacy subtags. Empty, "C", "POSIX", "und" alone and
// malformed text give nullopt.
std::optional<Tag> Parse(std::string_view locale);

// Canonical string of Parse, or "" when the text is not a language.
std::string NormalizeTag(std::string_view locale);

// The tag cut before its first single-character subtag after the first subtag (extensions and
// private use); unchanged when it has none.
std::string StripExtensions(std::string_view tag);

// Likely-subtag maximisation. Each part says whether it was written in the tag or inferred.
struct Likely {
  std::string Language, Script, Region;
  bool LanguageExplicit = false, ScriptExplicit = false, RegionExplicit = false;
  bool Found = false;  // likely-subtags data knew the language (or the script/region for "und")
};
Likely Maximize(const Tag& tag);
// The most likely script of a bare language subtag ("" when the data does not know it).
std::string LikelyScript(std::string_view language);

// CLDR's parent of a locale ("" for the root or when the text is not a language).
std::string ParentOf(std::string_view locale);
// The normalised locale without extensions, then its successive parents; at most 8 tags; empty
// when the text is not a language.
std::vector<std::string> Chain(std::string_view locale);
// True when the locale is written right to left (explicit script, else its likely script).
bool RightToLeft(std::string_view locale);

// Confidence of a match, from CLDR's language-matching distance (see match.cpp).
enum class Confidence { None = 0, Low = 1, High = 2, Exact = 3 };
struct MatchResult {
  int Index = -1;  // index into the supported list, -1 when nothing matched
  Confidence Conf = Confidence::None;
  int Distance = 1000;
};
// Best supported entry for the wanted entries (most wanted first). Entries that do not parse are
// skipped on both sides.
MatchResult MatchTags(const std::vector<std::string>& wanted, const std::vector<std::string>& supported);
// CLDR's matching distance of one desired tag to one supported tag (0 identical after
// maximisation; 1000 when either does not parse).
int Distance(std::string_view desired, std::string_view supported);

// True when the locale, normalised and without extensions, is "en-XA" or "ar-XB".
bool IsPseudoTag(std::string_view locale);

}  // namespace navo::l10n
