// Search and replace in the files of an open folder, local or on an ssh host.
//
// Search runs over the folder's file index plus the modified open documents (whose buffer text is
// searched instead of the disk), narrowed by include and exclude globs, with up to 8 workers. The
// result is bounded (20,000 matches), sorted by relative path, and carries the SHA-256 of every
// searched text, taken when it is first asked for (opening a row, replacing): a search whose rows
// are only shown keeps the texts instead, up to kDeferredHashBytes in all, and hashes the rest.
//
// Replace never damages a file: it proves first that the text is exactly what was searched (same
// fingerprint, same matches at the same offsets), refuses files that are binary or not UTF-8,
// changes only the bytes of the replaced spans (byte-order mark and the line end of every other
// line kept), and saves atomically through a guarded write that refuses when the file changed
// between reading and writing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "oskel/find/find.h"
#include "oskel/workspace/workspace.h"

namespace oskel::search {

inline constexpr int64_t kMaxMatches = 20000;
inline constexpr int64_t kMatcherLimit = 20001;
inline constexpr int64_t kMaxSearchBytes = 4LL << 20;
inline constexpr size_t kBinarySample = 8000;
inline constexpr int64_t kContext = 240;
inline constexpr int kMaxWorkers = 8;
// The most bytes of searched texts a search keeps for the fingerprints it has not yet taken.
inline constexpr int64_t kDeferredHashBytes = 32LL << 20;

struct Options {
  std::string Query;
  std::string Include;
  std::string Exclude;
  bool MatchCase = false;
  bool WholeWord = false;
  bool Regex = false;
  bool Preview = false;  // record capture-group offsets for replacement previews
};

// One match. Its texts are views of a piece of the searched text that the matches of one file
// share (the context of close matches overlaps, on one long line nearly all of it), so a match is
// no copy of its own; the views stay valid for as long as any copy of the match lives.
struct Match {
  std::vector<int64_t> groups;  // two per group, whole match first, relative to Start; -1: absent
  int64_t Start = 0;            // byte offsets in the searched text
  int64_t End = 0;
  int64_t Line = 0;  // from 0
  int64_t Col = 0;   // characters from the line start, from 0

  // Up to kContext bytes of the line before the match, the match's part on its first line, up to
  // kContext bytes after that part on the line, and the whole matched text (lines included).
  std::string_view Pre() const { return piece(pre_, hit_); }
  std::string_view Hit() const { return piece(hit_, post_); }
  std::string_view Post() const { return piece(post_, post_end_); }
  std::string_view Text() const { return piece(text_, text_end_); }

  // Points the match at `shared`: Pre is [pre, hit), Hit [hit, post), Post [post, post_end) and
  // Text [text, text_end), offsets in *shared.
  void SetPieces(std::shared_ptr<const std::string> shared, int64_t pre, int64_t hit, int64_t post,
                 int64_t post_end, int64_t text, int64_t text_end);
  // A match holding its own copies of the texts (for tests and hand-made matches).
  void SetTexts(std::string_view pre, std::string_view hit, std::string_view post, std::string_view text);

 private:
  std::string_view piece(int64_t from, int64_t to) const {
    if (!shared_) return {};
    return std::string_view(*shared_).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  std::shared_ptr<const std::string> shared_;
  int64_t pre_ = 0, hit_ = 0, post_ = 0, post_end_ = 0, text_ = 0, text_end_ = 0;
};

// The SHA-256 of a searched text. One made from the text itself hashes it the first time its
// digest is asked for, from any thread, and holds the text (shared, never changed) until then:
// the digest is that of the bytes searched, whatever the file holds by then. Copies share it.
class TextFingerprint {
 public:
  TextFingerprint() = default;
  // A digest already taken (32 bytes), or none (empty).
  TextFingerprint(std::string digest) : digest_(std::move(digest)) {}
  static TextFingerprint Deferred(std::shared_ptr<const std::string> text);
  // The 32 bytes of the digest; empty when there is none.
  const std::string& Digest() const;
  // Whether the digest was taken (a deferred one not yet asked for: false).
  bool Taken() const;
  bool operator==(const TextFingerprint& other) const { return Digest() == other.Digest(); }

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
  std::string digest_;
};

struct File {
  std::string Path;  // the folder joined with Rel
  std::string Rel;   // "/"-separated
  std::vector<Match> Matches;
  TextFingerprint Fingerprint;  // SHA-256 of the searched text
};

struct Result {
  std::vector<File> Files;  // sorted by Rel in byte order
  int64_t Count = 0;
  int64_t Skipped = 0;  // candidates refused by the document path check
  bool Limited = false;
};

// Searches the folder; returns what was merged together with the context's error ("canceled")
// when `stop` was requested, or the compiler's error for an invalid expression.
std::pair<Result, std::optional<base::Error>> Run(std::stop_token stop, const std::string& folder,
                                                  const std::map<std::string, std::string>& buffers,
                                                  const Options& opts);

// ---- Pieces, exposed for tests ----

struct FoldQuery {
  // Lower-cased ASCII, or (exact) the query's own valid UTF-8 bytes for a literal that matches
  // case; empty when the fast path does not apply.
  std::string needle;
  bool words = false;
  bool exact = false;  // the text is searched as it is, not folded to lower case
};
FoldQuery foldQueryOf(const std::string& query, bool match_case, bool whole_word, bool regex);
// The fast path's matches (start, end); `handled` false when the expression must decide.
// A stop ends the search between two matches with what was found so far.
std::vector<std::pair<int64_t, int64_t>> matches(const FoldQuery& q, std::string_view text, int64_t limit,
                                                 bool& handled, std::stop_token stop = {});
bool isBinary(std::string_view data);
// The searched text of a file: its bytes with CR LF turned into LF; false when not searchable.
bool readSearchText(const std::string& path, std::string& out);
// The match records of offsets in ascending order. Each line's end is found once and columns are
// counted on from the previous match of the line, so many matches on one long line cost one pass;
// a stop ends it between two matches with the records made so far.
// With `whole` (holding exactly `text`) the records' texts are views of it instead of a copy.
std::vector<Match> matchesAt(std::string_view text, const std::vector<std::vector<int64_t>>& offsets,
                             std::stop_token stop = {}, std::shared_ptr<const std::string> whole = nullptr);
base::Result<find::Regexp> compileQuery(const Options& opts);
std::string CRLFToLF(std::string_view data);

// ---- Replace ----

struct Replacement {
  int64_t start = 0;  // byte offsets in the text
  int64_t end = 0;
  std::string with;
};

// Edits for an open buffer: one per replacement up to 500, else one edit of the whole text.
base::Result<std::pair<std::vector<find::Edit>, int64_t>> ReplacementEdits(std::string_view text,
                                                                           std::string_view tmpl, int64_t sel,
                                                                           const File& file,
                                                                           const Options& opts);
// Replaces on disk; returns the number of replacements.
base::Result<int64_t> ReplaceFile(const std::string& folder, std::string_view tmpl, int64_t sel,
                                  const File& file, const Options& opts);
// One file of ReplaceFiles: a file of the search's result and the match to replace (-1: all).
struct FileReplace {
  const File* file = nullptr;
  int64_t sel = -1;
};
// ReplaceFile for many files of the folder, each with its own outcome, in order. On a host all
// of them are read in one ssh process and written in one more (per 64 MiB of changes), instead of
// several processes per file. Here they are rewritten a batch at a time, their new bytes flushed
// together before any of them is renamed over its file (each file is left either old or new).
std::vector<base::Result<int64_t>> ReplaceFiles(const std::string& folder, std::string_view tmpl,
                                                const std::vector<FileReplace>& files, const Options& opts);
// The preview beside a match ("…" when it cannot be built).
std::string PreviewReplacement(const find::Regexp& re, std::string_view tmpl, bool regex, const Match& m);
base::Result<std::pair<std::string, int64_t>> ReplacementText(std::string_view text, std::string_view tmpl,
                                                              int64_t sel, const File& file,
                                                              const Options& opts);
base::Result<std::vector<Replacement>> replacementPlan(std::string_view text, std::string_view tmpl,
                                                       int64_t sel, const File& file, const Options& opts);
base::Result<std::vector<Replacement>> replacementsIn(std::string_view text, const re2::RE2& re,
                                                      std::string_view tmpl, const Match* selected);
std::string replaceText(std::string_view text, const std::vector<Replacement>& plan);
std::string shortReplacementPreview(std::string_view text);

}  // namespace oskel::search
