// The review as the test probe reports it.
#include "workbench/sessions/review_probe.h"

#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/node.h"
#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace {

// Used for saved notes and for the draft. "to" is one past the last line, as stored. For a draft,
// "text" is what it started with; the text being typed is reported separately by reviewProbe.
base::Json noteJson(const oskel::reviewnote::Note& n) {
  return {{"id", n.ID},          {"layer", n.Layer},     {"path", n.Path},         {"from", n.From},
          {"to", n.To},          {"oldSide", n.OldSide}, {"outdated", n.Outdated}, {"text", n.Text},
          {"snippet", n.Snippet}};
}

// The first placed element showing each text (or labelled with it) below n, in tree order.
void findTargets(const navo::ui::Node* n, const std::vector<std::string>& texts, base::Json& targets) {
  // An element without area is not reported itself, but its children are still searched. A node is
  // checked before its children and a text already found is skipped, so the outermost match gives
  // the box.
  navo::ui::Rect r = n->LayoutBounds();
  if (r.W > 0 && r.H > 0) {
    for (const std::string* t : {&n->text, &n->label()}) {
      if (t->empty() || targets.contains(*t)) continue;
      if (std::find(texts.begin(), texts.end(), *t) != texts.end())
        targets[*t] = base::Json::array({r.X, r.Y, r.W, r.H});
    }
  }
  // A subtree kept whole holds its children of the last frame until its commit links them.
  const navo::ui::Node* first = n->first != nullptr ? n->first : navo::ui::keptChildren(n);
  for (const navo::ui::Node* k = first; k != nullptr; k = k->next) findTargets(k, texts, targets);
}

}  // namespace

// Compared with the drawn text exactly, so a changed control label has to be changed here too, and
// a translated one is not found.
const std::vector<std::string>& reviewProbeTexts() {
  static const std::vector<std::string> texts = {
      "Session changes",          "Unstaged changes",     "Staged changes",
      "Review comments",          "Review comment text",  "Save review comment",
      "Paste review to terminal", "Copy review comments", "Close review comments",
  };
  return texts;
}

base::Json reviewProbe(Application& app, navo::ui::Context& c) {
  Sessions& s = app.sessions();
  base::Json out = {{"root", s.reviewRoot()}};
  SessionViewPtr v = s.selected();
  // Falls back to the selected session's directory while the overlay is closed, so "root" can be
  // empty although notes are listed.
  std::string root = !s.reviewRoot().empty() ? s.reviewRoot() : (v && v->data ? v->data->Dir : "");
  out["notes"] = base::Json::array();
  out["draft"] = nullptr;
  if (!root.empty()) {
    // Loads the saved notes if nothing has used this root before. Without a root, "text" and "gen"
    // are left out of the result.
    ReviewState& st = s.reviewSpace(root);
    for (const ReviewNotePtr& n : st.notes) out["notes"].push_back(noteJson(*n));
    if (st.draft) out["draft"] = noteJson(*st.draft);
    out["text"] = st.text;
    out["gen"] = st.gen;
  }
  if (v && v->reviewModel) {
    const auto* rows = Sessions::reviewRows(*v);
    // An outdated selection comes back invalid and is reported as null, while "cursor" still gives
    // the stored row.
    Sessions::ReviewRange range = Sessions::selectedReviewRange(*v);
    out["model"] = {{"files", v->reviewModel->Files.size()},
                    {"loading", v->reviewLoading},
                    {"layout", v->reviewAuto    ? "auto"
                               : v->reviewSplit ? "split"
                                                : "unified"},
                    {"split", v->reviewRenderedSplit},
                    {"rows", rows != nullptr ? rows->size() : 0},
                    {"cursor", v->reviewCursor},
                    {"selection", range.valid ? base::Json::array({range.first, range.last}) : base::Json()},
                    {"anchored", s.reviewAnchorsReady(*v)}};
  } else {
    out["model"] = nullptr;
  }
  // The main tree and the overlay layer, where the comments overlay is drawn.
  base::Json targets = base::Json::object();
  // Without a runtime "targets" stays an empty object. The main tree is searched first, so it wins
  // over the overlay for a text that both show.
  if (navo::ui::Engine* rt = c.runtime()) {
    for (const navo::ui::Node* n : {rt->build.root, rt->build.overlay})
      if (n != nullptr) findTargets(n, reviewProbeTexts(), targets);
  }
  out["targets"] = targets;
  return out;
}

}  // namespace pelko
