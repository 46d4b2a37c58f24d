// Language tags: canonical form, matching, CLDR parent locales and writing direction. Every
// function accepts BCP 47 tags and operating-system locale names (en_US.UTF-8, sr_RS@latin);
// none fails: a text that is not a language normalises to "", matches nothing, has no parent and
// is written left to right.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navo::i18n {

// Canonical BCP 47 form ("zh-Hant" for " zh-hant ", "he" for iw, en-US for en_US.UTF-8,
// sr-Latn-RS for sr_RS@latin), or "" when the text is not a language.
std::string Normalize(std::string_view locale);

// The best supported entry for the wanted locales (most wanted first), exactly as written in
// `supported`, when the match is of high or exact confidence; otherwise "".
std::string Match(const std::vector<std::string>& wanted, const std::vector<std::string>& supported);

// True when the locale is written right to left.
bool Direction(std::string_view locale);

// CLDR's parent locale, or "" for the root.
std::string Parent(std::string_view locale);

}  // namespace navo::i18n
