// Note anchoring, pure parts: admission of notes by layer and commit, the lines a note is
// searched in, the choice between the UI thread and a task, and relocating copies.
#include "workbench/sessions/review_follow.h"

namespace pelko {

namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

// The commit has to match first, and for a note on a commit that settles it, so the layer is not
// looked at. Without a commit, a "Working" note fits the "Session" and "Unstaged" layers, but only
// on its new side; other named layers must match exactly.
bool noteInReview(const reviewnote::Note& note, const std::string& layer, const std::string& commit) {
  if (note.Commit != commit) return false;
  if (!commit.empty()) return true;
  if (note.Layer == "Working") return !note.OldSide && (layer == "Session" || layer == "Unstaged");
  // A note without a layer goes by its staged mark alone: a staged one fits only "Staged", an
  // unstaged one fits every layer except "Staged".
  if (note.Layer.empty()) return note.Staged == (layer == "Staged");
  return note.Layer == layer;
}

// The returned pointer leads into a File that the sources keep alive through their shared pointer,
// so it must not be used after the sources are gone.
const review::Lines* reviewNoteSource(const reviewnote::Note& note, const ReviewSources& sources) {
  auto it = sources.find(note.Path);
  if (it == sources.end()) return nullptr;
  for (const ReviewSource& s : it->second) {
    if (!s.file || !s.file->Note.empty()) continue;
    if (!noteInReview(note, s.layer, s.commit)) continue;
    return note.OldSide ? &s.file->OldLines : &s.file->NewLines;
  }
  return nullptr;
}

ReviewSources reviewSources(
    const std::vector<ReviewNotePtr>& notes, const review::Model& model,
    const std::function<std::pair<std::string, std::string>(const review::File&)>& layerOf) {
  ReviewSources out;
  // Indexing creates an empty entry for each note path; the loop below then skips model files
  // whose path has no note.
  for (const ReviewNotePtr& n : notes) out[n->Path];
  for (const auto& f : model.Files) {
    auto it = out.find(f->Path);
    if (it == out.end()) continue;
    auto [layer, commit] = layerOf(*f);
    it->second.push_back({f, std::move(layer), std::move(commit)});
  }
  return out;
}

bool workingReviewNote(const reviewnote::Note& note) {
  return note.Commit.empty() && !note.Staged && !note.OldSide;
}

bool inlineReviewNotes(const std::vector<ReviewNotePtr>& notes, const ReviewSources& sources,
                       const ReviewSnapshots& snapshots) {
  if (notes.size() > kInlineReviewNotes) return false;
  for (const ReviewNotePtr& n : notes)
    if (workingReviewNote(*n) && snapshots.contains(n->Path)) return false;
  int64_t lines = kInlineReviewLines, bytes = kInlineReviewBytes;
  // Both budgets are shared by all notes, and a file is charged again for each note on it, because
  // each note is searched separately. Two one-line notes on a 3,000-line file fail: the first
  // leaves 4,096 - 3,001 = 1,095 lines, too few for the second. The walk stops at the first line
  // over budget, so a huge file is not read to its end.
  auto charge = [&](const auto& list) {
    for (std::string_view l : list) {
      if (lines < 1 || static_cast<int64_t>(l.size()) > bytes) return false;
      --lines;
      bytes -= static_cast<int64_t>(l.size());
    }
    return true;
  };
  for (const ReviewNotePtr& n : notes) {
    const review::Lines* side = reviewNoteSource(*n, sources);
    if (side == nullptr) continue;
    if (!charge(n->Lines) || !charge(*side)) return false;
  }
  return true;
}

bool reviewNotesMove(const std::vector<ReviewNotePtr>& notes, const ReviewSources& sources) {
  for (const ReviewNotePtr& n : notes) {
    const review::Lines* side = reviewNoteSource(*n, sources);
    if (side == nullptr) continue;
    auto [first, found] = reviewnote::Relocate(n->Lines, *side, n->From);
    if (found == n->Outdated) return true;
    // To is exclusive: three lines found at 10 must have To at 13, otherwise the note counts as
    // moved.
    if (found && (first != n->From || first + static_cast<int64_t>(n->Lines.size()) != n->To)) return true;
  }
  return false;
}

void relocateReviewNotes(std::vector<reviewnote::Note>& notes, const ReviewSources& sources,
                         const ReviewSnapshots& snapshots) {
  for (reviewnote::Note& n : notes) {
    if (workingReviewNote(n)) {
      // A snapshot takes precedence over the model's file; an absent or null one falls through to
      // the source side below.
      if (auto it = snapshots.find(n.Path); it != snapshots.end() && it->second) {
        n.Follow(*it->second);
        continue;
      }
    }
    if (const review::Lines* side = reviewNoteSource(n, sources)) n.Follow(*side);
  }
}

// Notes are compared by index, not by ID, so both lists must be in the same order.
bool reviewPlacesDiffer(const std::vector<ReviewNotePtr>& current,
                        const std::vector<reviewnote::Note>& relocated) {
  if (current.size() != relocated.size()) return true;
  for (size_t i = 0; i < current.size(); ++i) {
    const reviewnote::Note& a = *current[i];
    const reviewnote::Note& b = relocated[i];
    if (a.From != b.From || a.To != b.To || a.Outdated != b.Outdated) return true;
  }
  return false;
}

// An empty text gives one empty line, and "a\r\nb\n" gives "a", "b" and a final empty line.
std::vector<std::string> reviewTextLines(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    std::string_view piece =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.emplace_back(piece);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

std::string reviewQuotePreview(const std::vector<std::string>& lines) {
  constexpr size_t kItems = 6, kChars = 300;
  std::string out;
  for (size_t i = 0; i < lines.size() && i < kItems; ++i) {
    if (i > 0) out += '\n';
    const std::string& l = lines[i];
    // Code points start at every byte that is not a UTF-8 continuation byte.
    size_t chars = 0, cut = l.size();
    for (size_t b = 0; b < l.size(); ++b) {
      if ((static_cast<unsigned char>(l[b]) & 0xC0) == 0x80) continue;
      // The cut falls where the 301st code point starts, so no multi-byte character is split. A
      // line of exactly 300 never gets here and stays whole, without an ellipsis.
      if (chars == kChars) {
        cut = b;
        break;
      }
      ++chars;
    }
    out.append(l, 0, cut);
    if (cut < l.size()) out += "\xE2\x80\xA6";
  }
  if (lines.size() > kItems) out += "\n\xE2\x80\xA6";
  return out;
}

}  // namespace pelko
