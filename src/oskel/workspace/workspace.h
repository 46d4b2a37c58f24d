// The files of an open folder, local or on an ssh host: the glob lists that narrow a search, the
// names that are never listed or never descended into, the file index (git's listing or a pruned
// walk, at most 200,000 paths), and the fuzzy ranking every picker stands on. The file tree model
// is in tree.h.
//
// Globs and Fuzzy are pure and safe on any thread; Index starts programs and reads folders, so
// callers run it on a background task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace oskel::workspace {

// ---- Names ----

// Names never listed anywhere: .git, .hg, .svn, .DS_Store, Thumbs.db.
bool Hidden(std::string_view name);
// Folders whose contents are never indexed, read ahead or followed (13 names, see kSkippedNames).
bool Skipped(std::string_view name);
// The skipped names in their fixed order (the remote walk and the host's notifier use it).
const std::vector<std::string>& SkippedNames();

// ---- Globs ----

// One element of a pattern: "**" or a shell-style pattern for one path element, compiled once.
struct GlobSegment {
  std::string text;
  bool any_depth = false;  // "**"
  bool valid = true;       // a malformed element (unclosed class, trailing backslash, bad range)
  struct Token {
    enum Kind : uint8_t { kLiteral, kOne, kStar, kClass } kind = kLiteral;
    char32_t rune = 0;                                  // kLiteral
    bool negated = false;                               // kClass
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kClass, inclusive
  };
  std::vector<Token> tokens;

  static GlobSegment Compile(std::string_view text);
  // Whether this single-element pattern matches one path element (false when malformed).
  bool MatchElement(std::string_view element) const;
};

// The include or exclude list of a search: comma-separated glob patterns relative to the searched
// folder ("src/**/*.ts, *.{md,txt}, node_modules").
struct Globs {
  std::vector<std::vector<GlobSegment>> patterns;
  // Why the list cannot be used (its braces stand for too many patterns); empty when it can. A
  // list with an error has no patterns.
  std::string error;

  bool Empty() const { return patterns.empty(); }
  // Whether a pattern matches the "/"-separated relative path or one of its leading folders.
  bool Match(std::string_view path) const;
};

Globs ParseGlobs(std::string_view text);

// The pieces between top-level commas (braces nest), empty pieces kept.
std::vector<std::string> splitTop(std::string_view text);
// At most this many brace-free patterns come from one glob list, and braces nest at most this deep:
// twenty "{a,b}" groups would otherwise stand for a million patterns.
inline constexpr size_t kMaxGlobPatterns = 1024;
inline constexpr int kMaxBraceDepth = 32;
// The text of the error past either cap.
inline constexpr std::string_view kGlobTooMany =
    "The pattern's braces stand for too many patterns (at most 1024)";
// The brace-free patterns one pattern stands for, in order ({a,b}/{c,d}: a/c, a/d, b/c, b/d);
// nullopt when they would be more than `cap` or the braces nest deeper than kMaxBraceDepth.
std::optional<std::vector<std::string>> expandBraces(std::string_view pattern, size_t cap = kMaxGlobPatterns);
// Whether the segments match exactly these path elements.
bool matchSegs(const std::vector<GlobSegment>& segs, const std::vector<std::string_view>& elems);

// ---- Fuzzy ----

struct Match {
  int64_t Index = 0;               // position of the candidate in the input list
  int64_t Score = 0;               // 0 for an empty query
  std::vector<int64_t> Positions;  // byte offset of each query character, in query order
  bool operator==(const Match&) const = default;
};

// Ranks the candidates that contain the query's characters in order (ignoring case and spaces of
// the query): best score first, then the shorter candidate, then the lower index. At most `limit`
// results; an empty query returns the first `limit` candidates with score 0.
std::vector<Match> Fuzzy(const std::vector<std::string>& candidates, std::string_view query, int limit);
// The same over views (the pickers hold their own strings).
std::vector<Match> Fuzzy(const std::vector<std::string_view>& candidates, std::string_view query, int limit);
// The one-pass procedure on every candidate, whatever the count (tests compare it with the
// parallel chunks).
std::vector<Match> FuzzyOnePass(const std::vector<std::string_view>& candidates, std::string_view query,
                                int limit);

// Scores one candidate against the lowered query characters; false when they do not all occur in
// order. `positions` (as many as the query has characters) receives the byte offsets.
bool score(std::string_view s, const std::u32string& query, int64_t& out, int64_t* positions);
// Whether a word starts at byte offset o of s.
bool isBoundary(std::string_view s, size_t o);

// ---- Index ----

inline constexpr size_t kIndexLimit = 200000;

// The files of a folder (local path or remote location) as "/"-separated relative paths: git's
// listing when the folder lies in a work tree, otherwise a walk that prunes the skipped folders.
std::vector<std::string> Index(const std::string& folder);
// git's tracked and untracked, not ignored files without deleted and hidden names, listed as
// ListIndex lists them (in a work tree's top folder the tracked files from the index file, git
// only for the untracked ones); `answered` is false when the folder is no work tree or git failed.
// A stop kills the listing (`answered` false).
std::vector<std::string> gitFiles(const std::string& folder, bool& answered, std::stop_token stop = {});
// The local walk (or remoteWalk for a remote location).
std::vector<std::string> walk(const std::string& folder);
// walk() handed over while it goes: `each` gets the next files in walk order, `piece` of them at
// a time (the rest at the end); the vector is the caller's to take from. A stop ends the local
// walk between two entries, handing over nothing more.
void walkEach(const std::string& folder, size_t piece,
              const std::function<void(std::vector<std::string>&)>& each, std::stop_token stop = {});
// find on the host, NUL-separated so that any name survives.
std::vector<std::string> remoteWalk(const std::string& folder);
// The remote index as a script and a parser, for callers that run the listing inside a larger
// script on the host: the script runs in the folder with remoteIndexArgs() as its arguments, and
// parseRemoteIndex makes the index of its standard output (nullopt when git's listing failed and
// the index is remoteWalk's instead). Index of a remote folder is these three in one process.
std::string_view remoteIndexScript();
std::vector<std::string> remoteIndexArgs();
std::optional<std::vector<std::string>> parseRemoteIndex(std::string_view out);

}  // namespace oskel::workspace
