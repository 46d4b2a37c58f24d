// Review comments of the window by review root: loading them from state.json, saving a list
// (copying the root's whole record so layouts and notes never overwrite each other), the single
// draft per root, clearing with undo, and starting drafts from diff rows or an editor selection.
#include "workbench/sessions/review_notes.h"

#include <algorithm>
#include <set>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/document.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"
#include "workspace/session_paths.h"

namespace pelko {

namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

// ---- pure helpers ----

std::vector<ReviewNotePtr> ReviewState::lineNotes(const std::string& path, bool old, int64_t line) {
  // Both maps are rebuilt from the notes when gen has moved since the last build; otherwise the
  // lookup is a plain map find. Code that changes notes has to bump gen, as keepReview does, or
  // old notes keep coming back from here. indexGen starts at -1 and gen at 0, so the first call
  // builds.
  if (indexGen != gen) {
    index.clear();
    indexFiles.clear();
    for (const ReviewNotePtr& n : notes) {
      index[{n->Path, n->OldSide, n->To - 1}].push_back(n);
      indexFiles[n->Path].push_back(n);
    }
    indexGen = gen;
  }
  auto it = index.find({path, old, line});
  return it != index.end() ? it->second : std::vector<ReviewNotePtr>{};
}

// A line number is the count of line breaks before the offset. In "ab\ncd\n" the range [0, 3) ends
// right after the first break, so it gives {0, 0}, while the empty range [3, 3) keeps {1, 1}
// because first and last are equal there.
std::pair<int64_t, int64_t> selectionLines(std::string_view text, size_t start, size_t end) {
  if (start > end) std::swap(start, end);
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  auto lineOf = [&](size_t at) {
    return static_cast<int64_t>(std::count(text.begin(), text.begin() + at, '\n'));
  };
  int64_t first = lineOf(start), last = lineOf(end);
  // A selection that ends at the very start of a line does not take that line.
  if (last > first && end > 0 && text[end - 1] == '\n') --last;
  return {first, last};
}

std::vector<std::string> textLines(std::string_view text, int64_t first, int64_t last) {
  std::vector<std::string> out;
  int64_t line = 0;
  size_t pos = 0;
  while (line <= last) {
    size_t nl = text.find('\n', pos);
    std::string_view piece =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line >= first) {
      while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
      out.emplace_back(piece);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
    ++line;
  }
  return out;
}

base::Result<std::string> reviewNotePath(const std::string& root, const reviewnote::Note& note) {
  // A path with a scheme skips ResolvePath even when IsAbs does not take it for absolute; like an
  // absolute path it has to lie in the root's scope and is returned unchanged.
  bool remote = note.Path.find("://") != std::string::npos;
  if (!remote && !base::filepath::IsAbs(note.Path)) return workspace::ResolvePath(root, note.Path);
  if (sourcecontrol::SameScope(root, note.Path) && note.Path != root) return note.Path;
  return base::Fail("review path is outside workspace");
}

std::string draftSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte such as 0xc2 would be negative, fall under the ch < 0x20 test
    // and be dropped, which would destroy multi-byte text.
    auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\t' || ch == '\r' || ch == '\n') {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    if (ch < 0x20 || ch == 0x7f) continue;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8: C1 controls, which some terminals obey.
    if (ch == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        // The second byte has to go along with the first, or a lone continuation byte would stay
        // in the text. U+00A0 is C2 A0 and passes, since A0 is above 9F.
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(ch));
  }
  return out;
}

// ---- the store ----

ReviewState& Sessions::reviewSpace(const std::string& root) {
  // The saved record is read when the root has no entry yet; later calls return the live state
  // with its draft and undo list.
  app_.prefs().ensureSettings();
  if (auto it = reviews_.find(root); it != reviews_.end()) return it->second;
  ReviewState& state = reviews_[root];
  if (oskel::settings::Settings* s = app_.prefs().settings()) {
    if (auto it = s->state().Sessions.find(root); it != s->state().Sessions.end()) {
      std::set<std::string> seen;
      for (reviewnote::Note& n : reviewnote::Restore(it->second.Review)) {
        // IDs must be unique within a root: saveReviewDraft replaces by ID, undoClearReview skips
        // IDs already present, and the overlay keys its cards by ID. Of two saved notes with the
        // same ID the first keeps it and the second gets a new one.
        if (n.ID.empty() || seen.contains(n.ID)) n.ID = workspace::ID();
        seen.insert(n.ID);
        state.notes.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
      }
    }
  }
  return state;
}

// Saves first and changes the ReviewState after that, so a failed save leaves notes, gen and
// revision as they were. Callers therefore pass a new list and do not edit state.notes in place.
base::Status Sessions::keepReview(const std::string& root, std::vector<ReviewNotePtr> notes) {
  app_.prefs().ensureSettings();
  oskel::settings::Settings* s = app_.prefs().settings();
  if (s == nullptr) return base::Fail("settings are not loaded");
  std::map<std::string, oskel::settings::Session> old = s->state().Sessions;
  std::map<std::string, oskel::settings::Session> copy = old;
  // Creates the record when the root has none yet.
  oskel::settings::Session& record = copy[root];
  record.Review.clear();
  for (const ReviewNotePtr& n : notes)
    record.Review.push_back(static_cast<const oskel::settings::ReviewNote&>(*n));
  // PersistState takes no arguments, so the new map must be in place before the call; on failure
  // the old map is put back.
  s->state().Sessions = std::move(copy);
  if (auto st = s->PersistState(); !st) {
    s->state().Sessions = std::move(old);
    return st;
  }
  ReviewState& state = reviewSpace(root);
  state.notes = std::move(notes);
  // Makes lineNotes rebuild its maps on the next lookup.
  ++state.gen;
  ++state.revision;
  return base::Ok();
}

SessionViewPtr Sessions::commentReviewView() {
  using MainArea = Application::MainArea;
  MainArea area = app_.mainArea();
  if (area == MainArea::Settings || area == MainArea::Keybindings) return nullptr;
  // The source-control review in front is that topic's (none until it lands); the file view
  // hides the session's review.
  if (area == MainArea::SourceControl || area == MainArea::Files) return nullptr;
  return selected();
}

std::string Sessions::commentRoot() {
  const std::string fileRoot = app_.fileRootPath();
  return commentRootIn(fileRoot);
}

// Returns a reference either into the selected session's data or to the argument itself, so the
// argument has to outlive the result. commentRoot holds it in a local and returns a copy for that
// reason.
const std::string& Sessions::commentRootIn(const std::string& fileRoot) {
  if (SessionViewPtr v = selected(); v && v->data && !app_.showFiles()) return v->data->Dir;
  return fileRoot;
}

base::Status Sessions::openReviewComments() {
  std::string root = commentRoot();
  if (root.empty()) return base::Ok();
  reviewSpace(root);
  reviewRoot_ = root;
  return base::Ok();
}

// The draft and its text stay in the root's ReviewState, so opening the same root again shows
// them.
void Sessions::closeReviewComments() {
  app_.keys().cancelCommandMacro();
  reviewRoot_.clear();
}

void Sessions::clearReviewComments(const std::string& root) {
  if (app_.busy()) return;
  ReviewState& state = reviewSpace(root);
  std::vector<reviewnote::Note> kept;
  // Copied before keepReview swaps the list out, and cloned so that the undo list shares no note
  // with the live one.
  for (const ReviewNotePtr& n : state.notes) kept.push_back(n->Clone());
  if (auto st = keepReview(root, {}); !st) {
    app_.reportError("Clear review: " + st.error().Message());
    return;
  }
  // Set after the save succeeded; a failed clear keeps the earlier undo list.
  state.cleared = std::move(kept);
}

// A saved note that is Same as the given one becomes the draft under its own ID, so saving
// replaces it instead of adding a second note for that place. A draft already open for the root is
// replaced.
void Sessions::startReviewDraft(const std::string& root, const reviewnote::Note& note) {
  ReviewState& state = reviewSpace(root);
  reviewnote::Note chosen = note;
  for (const ReviewNotePtr& n : state.notes) {
    if (n->Same(note)) {
      chosen = n->Clone();
      break;
    }
  }
  if (chosen.ID.empty()) chosen.ID = workspace::ID();
  // The text must be copied before chosen is moved into the draft on the next line.
  state.text = chosen.Text;
  state.draft = std::move(chosen);
  reviewRoot_ = root;
}

void Sessions::saveReviewDraft(const std::string& root) {
  ReviewState& state = reviewSpace(root);
  if (!state.draft || base::TrimSpace(state.text).empty() || app_.busy()) return;
  if (state.text.size() > kMaxReviewTextBytes) {
    app_.setStatus("Review comment exceeds 1 MiB");
    return;
  }
  // Builds a new note rather than changing the one in the list, because state.notes still shares
  // those pointers and must stay unchanged if the save fails.
  auto note = std::make_shared<reviewnote::Note>(state.draft->Clone());
  note->Text = std::string(base::TrimSpace(state.text));
  std::vector<ReviewNotePtr> list = state.notes;
  auto it = std::find_if(list.begin(), list.end(), [&](const ReviewNotePtr& n) { return n->ID == note->ID; });
  if (it != list.end()) {
    *it = note;
  } else {
    list.push_back(note);
  }
  if (auto st = keepReview(root, std::move(list)); !st) {
    app_.reportError("Save review: " + st.error().Message());
    return;
  }
  // Reached after a successful save only; on failure the draft and the typed text stay for another
  // try.
  state.draft.reset();
  state.text.clear();
  app_.setStatus("Review comment saved");
}

void Sessions::commentReviewLine(const SessionViewPtr& view, bool oldSide, const review::File& file,
                                 const review::Row& row) {
  if (!view || !view->data) return;
  // An unchanged row has a line on both sides; its note goes to the new side whichever side was
  // asked for.
  if (!row.Changed && row.New >= 0) oldSide = false;
  int64_t line = oldSide ? row.Old : row.New;
  const review::Lines& lines = oldSide ? file.OldLines : file.NewLines;
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return;
  reviewnote::Note note;
  note.Layer = !file.Layer.empty() ? file.Layer : (!view->reviewMode.empty() ? view->reviewMode : "Session");
  note.Staged = note.Layer == "Staged";
  note.Path = file.Path;
  note.OldSide = oldSide;
  note.From = line;
  note.To = line + 1;
  note.Diff = true;
  note.Lines = {std::string(lines[static_cast<size_t>(line)])};
  // Snippet carries the diff marker while Lines holds the bare text: a removed line "x" gives
  // Snippet "-x" and Lines "x".
  std::string marker = !row.Changed ? " " : (oldSide ? "-" : "+");
  note.Snippet = {marker.append(lines[static_cast<size_t>(line)])};
  startReviewDraft(view->data->Dir, note);
}

void Sessions::addReviewComment() {
  if (app_.busy()) return;
  // The place is chosen in this order: selected diff rows, the row under the cursor, the first
  // changed line, and last the selection in the active editor.
  if (SessionViewPtr view = commentReviewView(); view && view->reviewModel) {
    if (commentSelectedReview(view)) return;
    const review::Rows& rows = *reviewRows(*view);
    std::optional<review::Row> pick;
    if (view->reviewCursor >= 0 && static_cast<size_t>(view->reviewCursor) < rows.size() &&
        rows[static_cast<size_t>(view->reviewCursor)].Kind == "line")
      pick = rows[static_cast<size_t>(view->reviewCursor)];
    for (auto it = rows.begin(); !pick && it != rows.end(); ++it)
      if (review::Row r = *it; r.Kind == "line" && r.Changed) pick = r;
    if (pick) {
      review::Row row = *pick;
      auto file = view->reviewModel->Files[static_cast<size_t>(row.File)];
      // The old side is used when the row has no new line, as with a removed line.
      commentReviewLine(view, row.New < 0, *file, row);
      return;
    }
  }
  oskel::editor::Document* doc = app_.activeDocument();
  std::string root = app_.fileRootPath();
  if (doc == nullptr || root.empty()) return;
  // The selection is in runes; the line search below walks bytes, so both ends are turned into
  // byte offsets of the same snapshot first (multi-byte text would otherwise land on wrong lines).
  navo::ui::TextSnapshot snap = doc->Snapshot();
  std::string text = snap.String();
  auto [a, b] = doc->Selection();
  auto byteAt = [&](int64_t r) {
    return static_cast<size_t>(snap.byteOf(std::clamp<int64_t>(r, 0, snap.Len())));
  };
  auto [first, last] = selectionLines(text, byteAt(a), byteAt(b));
  if (last - first + 1 > kMaxReviewLines) {
    app_.setStatus("Review selection exceeds 20,000 lines");
    return;
  }
  std::string path = doc->Path();
  if (!sourcecontrol::SameScope(root, path) || path == root) return;
  auto rel = base::filepath::Rel(root, path);
  if (!rel) return;
  reviewnote::Note note;
  note.Path = base::filepath::ToSlash(*rel);
  note.Layer = "Working";
  note.From = first;
  note.To = last + 1;
  note.Lines = textLines(text, first, last);
  note.Snippet = note.Lines;
  size_t bytes = 0;
  for (const std::string& l : note.Lines) bytes += l.size();
  if (bytes > kMaxReviewTextBytes) {
    app_.setStatus("Review excerpt exceeds 1 MiB");
    return;
  }
  startReviewDraft(root, note);
}

}  // namespace pelko
