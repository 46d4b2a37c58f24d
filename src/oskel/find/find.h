// Find queries and replacements: what the user typed (text, match case, whole word, regular
// expression) turned into a compiled RE2 expression, all matches of it in a text (leftmost-first,
// non-overlapping, bounded), and the expansion of "$" replacement templates.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "base/error.h"

namespace oskel::find {

// One text edit: offsets in characters (UTF-8 code points) of the text the edit applies to. A list
// of edits applies to one buffer version at once, all offsets referring to that version.
struct Edit {
  int64_t Start = 0;
  int64_t End = 0;
  std::string Text;
  bool operator==(const Edit&) const = default;
};

using Regexp = std::shared_ptr<const re2::RE2>;

// The most matches a scan lists: a query that matches nearly every character of a large file
// stays bounded.
inline constexpr int64_t kMaxMatches = 20000;

// "(?m)", then "(?i)" unless match case, then the text (escaped unless regex). Fails only for an
// invalid expression, with the engine's message.
//
// Whole word bounds the whole expression, as "\b(?:text)\b" would, with word characters judged by
// Unicode (letters, decimal digits and "_"): "café" is found in "un café noir", not in "cafés", and
// with alternatives every one is bounded. RE2's own "\b" is ASCII-only, so the expression is
// compiled without it and marked by an empty group named kWholeWordGroup at its end; FindAll (and
// everything built on it) keeps only the matches that start and end on such a boundary. Where the
// engine's preferred match at a start does not end on one, the longest that does is taken.
inline constexpr std::string_view kWholeWordGroup = "pelko_whole_word";
base::Result<Regexp> CompileQuery(std::string_view text, bool match_case, bool whole_word, bool regex);

// The template for expansion: with regex clear every "$" doubled so the text is inserted as typed.
std::string ReplaceTemplate(std::string_view text, bool regex);

// All matches from left to right, at most `limit` (negative: no limit; empty matches count), as
// byte offsets: start and end, then with `groups` two offsets per capture group (-1 for a group
// that did not take part). An empty match directly after the previous match is not reported.
// A stop ends the search between two matches with what was found so far.
std::vector<std::vector<int64_t>> FindAll(const re2::RE2& re, std::string_view text, int64_t limit,
                                          bool groups, std::stop_token stop = {});

// A match as code-point offsets into the whole text, end exclusive.
struct Match {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Match&) const = default;
};

// The non-empty matches in text order, of the first kMaxMatches the engine finds (empty matches
// count against the limit); the text is walked once to turn bytes into code points.
std::vector<Match> ScanMatches(const re2::RE2& re, std::string_view text);

// One edit per chosen match, in text order, with the template expanded for that match. Refused
// with "duplicate replacement range" when a range is chosen twice and with "match changed;
// replacement refused" when a chosen range is no longer a match of the text; nothing is partly
// given.
base::Result<std::vector<Edit>> Replacements(std::string_view text, const re2::RE2& re,
                                             const std::vector<Match>& chosen, std::string_view tmpl);

// Expands a template for one match: "$$" is "$"; "$name" or "${name}" the text of that group (a
// number, 0 for the whole match, or a group name; the longest run of letters, digits and "_"); a
// missing group or one that did not take part is empty; any other "$" stays. `offsets` are two per
// group (whole match first), relative to `base` in `src`.
void Expand(std::string& out, const re2::RE2& re, std::string_view tmpl, std::string_view src,
            const std::vector<int64_t>& offsets, int64_t base = 0);

}  // namespace oskel::find
