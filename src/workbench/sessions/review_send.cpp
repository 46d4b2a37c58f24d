// Sending a root's review comments to its agent: the working notes are moved to where their
// lines are now (open buffers first, then the files), formatted, and either copied or typed into
// the session's live terminal as one bracketed draft without Enter. The list is emptied only
// once the terminal's input writer reports the draft written; until then the notes stay.
#include <fmt/format.h>

#include "base/strings.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/editor/document.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/sessions/review_follow.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace reviewnote = oskel::reviewnote;

namespace {

// 64 << 20 is 67,108,864 bytes. The limit applies only to files read from disk; open buffers are
// used whatever their size.
constexpr int64_t kMaxRelocateRead = 64 << 20;

// Handed to the formatter as its path mapping, so src\a.cpp is written as src/a.cpp.
std::string slashPath(const std::string& p) {
  std::string out = p;
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

}  // namespace

// Snapshots everything the job needs (cloned notes, buffer texts, revision, terminal), so the job
// works on copies. The function the job returns then hands the result to deliverReview, which
// checks that the snapshot still holds.
void Sessions::reviewMessage(const std::string& root, bool send) {
  if (app_.busy() || root.empty()) return;
  ReviewState& state = reviewSpace(root);
  if (state.notes.empty()) return;
  std::vector<reviewnote::Note> notes;
  // Cloned because the job changes the notes it holds, while the list keeps the originals until
  // delivery.
  for (const ReviewNotePtr& n : state.notes) notes.push_back(n->Clone());
  // Open buffers under the root, by path: their text wins over the file on disk.
  std::map<std::string, std::string> buffers;
  for (FolderWorkspace* ws : app_.columns().folders()) {
    for (const DocumentPtr& d : ws->docs) {
      std::string path = d->Path();
      if (sourcecontrol::SameScope(root, path) && path != root) buffers[path] = d->Text();
    }
  }
  // deliverReview compares this with the revision it finds then, to notice edits made during the
  // job.
  int64_t revision = state.revision;
  SessionViewPtr target;
  std::shared_ptr<navo::plugins::terminal::Terminal> term;
  int64_t generation = 0;
  if (send) {
    SessionViewPtr cand = app_.remote().currentTerminal();
    // The session's folder must equal the root exactly; one in a subfolder does not match. Without
    // a match target stays null and delivery falls back to the clipboard.
    if (cand && cand->data && cand->data->Dir == root && cand->running && cand->term) {
      target = cand;
      term = cand->term;
      generation = cand->generation;
    }
  }
  app_.job("Preparing review comments…",
           [this, root, notes = std::move(notes), buffers = std::move(buffers), revision, send, target, term,
            generation](std::stop_token) mutable -> base::Result<std::function<void()>> {
             for (reviewnote::Note& n : notes) {
               // Notes on a commit, on staged text or on the old side refer to text other than the
               // current working copy, so following it would move them to wrong lines.
               if (!n.Commit.empty() || n.Staged || n.OldSide) continue;
               auto path = reviewNotePath(root, n);
               if (!path) {
                 // An outdated note is still formatted and kept with the others; it only skips the
                 // move.
                 n.Outdated = true;
                 continue;
               }
               if (auto it = buffers.find(*path); it != buffers.end()) {
                 n.Follow(reviewTextLines(it->second));
                 continue;
               }
               auto text = oskel::vfs::ReadFileLimit(*path, kMaxRelocateRead);
               if (!text) {
                 n.Outdated = true;
                 continue;
               }
               // Stripping the carriage returns keeps a CRLF file's lines from ending in one.
               std::string plain = base::ReplaceAll(*text, "\r\n", "\n");
               std::vector<std::string> lines;
               size_t pos = 0;
               // Splits at each newline and keeps the remainder: "a\nb\n" gives "a", "b" and "",
               // and an empty file gives one empty line.
               for (;;) {
                 size_t nl = plain.find('\n', pos);
                 if (nl == std::string::npos) {
                   lines.push_back(plain.substr(pos));
                   break;
                 }
                 lines.push_back(plain.substr(pos, nl - pos));
                 pos = nl + 1;
               }
               n.Follow(lines);
             }
             std::string text = reviewnote::Format(notes, slashPath);
             return [this, root, notes = std::move(notes), text = std::move(text), revision, send, target,
                     term, generation]() mutable {
               deliverReview(root, std::move(notes), text, revision, send, target, term, generation);
             };
           });
}

void Sessions::deliverReview(const std::string& root, std::vector<reviewnote::Note> notes,
                             const std::string& text, int64_t revision, bool send,
                             const SessionViewPtr& target,
                             const std::shared_ptr<navo::plugins::terminal::Terminal>& term,
                             int64_t generation) {
  ReviewState& state = reviewSpace(root);
  // The moved notes replace the whole list below, so going on after a change would overwrite the
  // newer notes with older copies.
  if (state.revision != revision) {
    app_.setStatus("Comments changed while preparing; try again.");
    return;
  }
  std::vector<ReviewNotePtr> moved;
  std::vector<std::string> ids;
  for (reviewnote::Note& n : notes) {
    // The ID is copied before the next line moves the note away.
    ids.push_back(n.ID);
    moved.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
  }
  state.notes = std::move(moved);
  ++state.gen;
  auto copy = [&](const std::string& status) {
    if (auto st = app_.services().WriteClipboard(text); !st) {
      app_.reportError(st.error().Message());
      return;
    }
    app_.setStatus(status);
  };
  // The job took time, so the choice of terminal is checked again. The generation catches a
  // relaunch of the same view, and Done a process that has ended before running was cleared.
  bool live = send && target && term && app_.knownTerminal(target) && target->term == term &&
              target->generation == generation && target->running && !term->Done();
  if (!live) {
    std::string status = fmt::format("Copied {} review comments", state.notes.size());
    if (send) status += "; no matching live terminal, comments kept";
    copy(status);
    return;
  }
  // Nothing in the draft may end the bracket, start a sequence or submit it.
  std::string safe = draftSafe(text);
  PendingSend sent{root, std::move(ids), safe};
  Application* app = &app_;
  // Held weakly so that a pending paste does not keep a closed session view alive.
  std::weak_ptr<SessionView> weak = target;
  // The callback only posts to the window, and sentReview does the rest there. If it never comes,
  // or the view is gone by then, the notes stay in the list.
  bool accepted = term->PasteDraft(safe, [app, sent, weak] {
    app->post([app, sent, weak] {
      if (weak.lock()) app->sessions().sentReview(sent);
    });
  });
  if (!accepted) {
    copy("Terminal did not accept a bracketed draft; copied review, comments kept");
    return;
  }
  sendTarget_ = target;
  app_.setStatus("Pasting review into its session terminal…");
}

void Sessions::sentReview(const PendingSend& sent) {
  ReviewState& state = reviewSpace(sent.root);
  // Only the sent notes leave the list; notes added or edited meanwhile stay.
  std::vector<ReviewNotePtr> rest;
  for (const ReviewNotePtr& n : state.notes) {
    // Matched by ID: with a and b sent and a, b and c listed, only c remains.
    if (std::find(sent.ids.begin(), sent.ids.end(), n->ID) == sent.ids.end()) rest.push_back(n);
  }
  // The shortened list is saved first; on failure the review stays open and the selection is
  // unchanged.
  if (auto st = keepReview(sent.root, std::move(rest)); !st) {
    app_.reportError("Pasted review; comments kept because saving failed: " + st.error().Message());
    return;
  }
  if (SessionViewPtr target = sendTarget_.lock()) {
    // A standalone shell is reached through the session that owns it, so that owner is selected;
    // if the owner is gone, the selection stays.
    SessionViewPtr owner = target->standalone ? target->owner.lock() : target;
    if (owner) selectSession(owner);
  }
  sendTarget_.reset();
  reviewRoot_.clear();
  app_.setStatus("Pasted review into its session terminal without pressing Enter");
}

}  // namespace pelko
