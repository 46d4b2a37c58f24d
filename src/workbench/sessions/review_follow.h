// Keeping review notes on their lines: which notes belong to which file of a review model (by
// layer and commit), where a note is searched, whether an anchoring pass is small enough for the
// UI thread, relocating deep copies of the notes, and shortening quoted lines for display. Pure
// functions; the sessions topic calls them on the UI thread, the relocation also in a task.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/review/review.h"
#include "oskel/reviewnote/reviewnote.h"
#include "workbench/sessions/review_notes.h"

namespace pelko {

// One place in a review model where a note of that path could live.
struct ReviewSource {
  std::shared_ptr<const oskel::review::File> file;
  std::string layer;
  std::string commit;
};

// The sources of every note path: for each path of a note an entry (possibly empty), in model order.
using ReviewSources = std::map<std::string, std::vector<ReviewSource>>;

// The lines of an unsaved document by its path relative to the review root ("/" separators).
using ReviewSnapshots = std::map<std::string, std::shared_ptr<const std::vector<std::string>>>;

// Limits of an anchoring pass that may run on the UI thread.
inline constexpr size_t kInlineReviewNotes = 256;
inline constexpr int64_t kInlineReviewLines = 4096;
inline constexpr int64_t kInlineReviewBytes = 65536;

// Whether a note belongs to a file shown with that layer and commit.
bool noteInReview(const oskel::reviewnote::Note& note, const std::string& layer, const std::string& commit);

// The lines a note is searched in: the first admitting source of its path whose file has lines
// (no explanatory note), old lines for an old-side note, else new lines; null when none.
const oskel::review::Lines* reviewNoteSource(const oskel::reviewnote::Note& note,
                                             const ReviewSources& sources);

// The sources for the notes' paths from the model's files, each with its layer and commit.
// `layerOf` gives a file's layer and commit.
ReviewSources reviewSources(
    const std::vector<ReviewNotePtr>& notes, const oskel::review::Model& model,
    const std::function<std::pair<std::string, std::string>(const oskel::review::File&)>& layerOf);

// Whether the note lies on the working tree: no commit, not staged, new side.
bool workingReviewNote(const oskel::reviewnote::Note& note);

// Whether an anchoring pass may run on the UI thread: at most 256 notes, no working note with an
// unsaved snapshot, and every note's own lines plus its source side within 4,096 lines and
// 65,536 bytes altogether.
bool inlineReviewNotes(const std::vector<ReviewNotePtr>& notes, const ReviewSources& sources,
                       const ReviewSnapshots& snapshots);

// Whether relocating would change any note (found while outdated, lost while not, or moved);
// searches without copying. Notes with a snapshot are not considered here.
bool reviewNotesMove(const std::vector<ReviewNotePtr>& notes, const ReviewSources& sources);

// Relocates deep copies: working notes with a snapshot in the snapshot, other notes with a
// source in their source side; notes without a source keep their place and mark.
void relocateReviewNotes(std::vector<oskel::reviewnote::Note>& notes, const ReviewSources& sources,
                         const ReviewSnapshots& snapshots);

// Whether two lists differ at any index in From, To or the outdated mark (or in length).
bool reviewPlacesDiffer(const std::vector<ReviewNotePtr>& current,
                        const std::vector<oskel::reviewnote::Note>& relocated);

// The lines of a text split at line feeds (line feeds plus one), each without a trailing CR.
std::vector<std::string> reviewTextLines(std::string_view text);

// Lines shortened for display: the first six, each cut after 300 characters with "…", a final
// "…" item when there were more than six, joined with line feeds.
std::string reviewQuotePreview(const std::vector<std::string>& lines);

}  // namespace pelko
