// Review hints in the code editor: the working-tree notes of an open file as gutter markers that
// follow typing. Each editor view's document has a follower in its root's review state; when the
// buffer or the notes changed, the file's notes are searched in a text snapshot on a task and the
// result is applied on the UI thread only when nothing moved meanwhile. A stale hint is never shown.
#include <limits>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/sessions/review_follow.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace reviewnote = oskel::reviewnote;

void Sessions::editorReviewHints(FileWorkspace& ws, const DocumentPtr& doc) {
  if (!doc) return;
  // References, not copies: this runs for every shown document every frame.
  const std::string& root = ws.root;
  ReviewState& state = reviewSpace(root);
  const std::string& path = doc->PathRef();
  std::shared_ptr<ReviewDocumentFollow>& slot = state.documents[path];
  // One follower per buffer: every view of the file shares it, so views shown side by side do not
  // replace each other's follower frame after frame.
  std::shared_ptr<oskel::editor::Document> owner = slot ? slot->doc.lock() : nullptr;
  if (!owner || !owner->SameBuffer(doc.get())) {
    slot = std::make_shared<ReviewDocumentFollow>();
    slot->doc = doc;
    slot->open = [this, root](const std::string& id) {
      ReviewState& st = reviewSpace(root);
      for (const ReviewNotePtr& n : st.notes) {
        if (n->ID == id) {
          startReviewDraft(root, n->Clone());
          return;
        }
      }
    };
    slot->add = [this] { addReviewComment(); };
    // The file's place in the folder, worked out once: the follower is kept per path and root.
    if (!path.empty() && path != root && sourcecontrol::SameScope(root, path)) {
      if (auto rel = base::filepath::Rel(root, path)) slot->relPath = base::filepath::ToSlash(*rel);
    }
  }
  ReviewDocumentFollow* follow = slot.get();
  if (ws.loose || follow->relPath.empty()) return;
  const std::string& relPath = follow->relPath;
  const uint64_t version = doc->Version();
  if (!follow->running && (version != follow->version || state.gen != follow->gen)) {
    std::vector<reviewnote::Note> copies;
    for (const ReviewNotePtr& n : state.notes)
      if (n->Path == relPath && workingReviewNote(*n)) copies.push_back(n->Clone());
    if (copies.empty()) {
      follow->hints.clear();
      follow->version = version;
      follow->gen = state.gen;
    } else {
      follow->running = true;
      ++hintSearches_;
      navo::ui::TextSnapshot snap = doc->Snapshot();
      const int64_t gen = state.gen;
      std::weak_ptr<ReviewDocumentFollow> weakFollow = slot;
      std::weak_ptr<oskel::editor::Document> weakDoc = doc;
      Application* app = &app_;
      reviewTask([app, root, weakFollow, weakDoc, version, gen, snap = std::move(snap),
                  copies = std::move(copies)]() mutable {
        std::vector<std::string> lines = reviewTextLines(snap.String());
        for (reviewnote::Note& n : copies) n.Follow(lines);
        app->post([app, root, weakFollow, weakDoc, version, gen, copies = std::move(copies)]() mutable {
          app->sessions().applyReviewHints(root, weakFollow, weakDoc, version, gen, std::move(copies));
        });
      });
    }
  }
  // The view is handed the hints only when they differ from what it holds (usually none), so an
  // unchanged frame copies neither the hints nor the callbacks.
  static const std::vector<oskel::editor::ReviewHint> none;
  const bool current = follow->version == version && follow->gen == state.gen;
  const std::vector<oskel::editor::ReviewHint>& hints = current ? follow->hints : none;
  if (doc->hooks().reviewHints != hints || !doc->hooks().onReviewHint || !doc->hooks().onAddReview)
    doc->SetReviewHints(hints, follow->open, follow->add);
}

void Sessions::applyReviewHints(const std::string& root,
                                const std::weak_ptr<ReviewDocumentFollow>& weakFollow,
                                const std::weak_ptr<oskel::editor::Document>& weakDoc, uint64_t version,
                                int64_t gen, std::vector<reviewnote::Note> copies) {
  std::shared_ptr<ReviewDocumentFollow> follow = weakFollow.lock();
  if (!follow) return;
  follow->running = false;
  DocumentPtr doc = weakDoc.lock();
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (!doc || ws == nullptr || ws->closed) return;
  bool open = false;
  for (const DocumentPtr& d : ws->docs) open = open || d.get() == doc.get() || d->SameBuffer(doc.get());
  if (!open || doc->Version() != version) return;
  ReviewState& state = reviewSpace(root);
  if (state.gen != gen) return;
  bool changed = false;
  for (const reviewnote::Note& copy : copies) {
    for (ReviewNotePtr& n : state.notes) {
      if (n->ID != copy.ID) continue;
      if (n->From != copy.From || n->To != copy.To || n->Outdated != copy.Outdated) changed = true;
      n = std::make_shared<reviewnote::Note>(copy);
      break;
    }
  }
  if (changed) ++state.gen;
  follow->version = version;
  follow->gen = state.gen;
  follow->hints.clear();
  for (const reviewnote::Note& n : copies) {
    if (n.Outdated) continue;
    follow->hints.push_back({n.ID, reviewQuotePreview({n.Text}), n.From, n.To});
  }
}

}  // namespace pelko
