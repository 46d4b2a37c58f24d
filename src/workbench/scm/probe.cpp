// The source-control panel as the program's test probe describes it, so that whole-program tests
// find rows and the commit box by what they show rather than by fixed pixels.
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace {

base::Json boxJson(const navo::ui::Rect& r) { return {{"x", r.X}, {"y", r.Y}, {"w", r.W}, {"h", r.H}}; }

}  // namespace

base::Json Scm::probe() {
  base::Json doc = base::Json::object();
  doc["visible"] = visible_;
  std::string root = currentFolder();
  doc["root"] = root;
  ScmState* s = root.empty() ? nullptr : find(root);
  doc["known"] = s != nullptr;
  if (s == nullptr) return doc;
  doc["repository"] = s->repo ? s->repo->Root : std::string();
  doc["branch"] = s->status ? s->status->Branch : std::string();
  doc["statusRead"] = s->statusRead;
  doc["running"] = s->running;
  doc["error"] = s->err;
  doc["choice"] = s->choice.key;
  doc["message"] = s->message;
  doc["hasIndexUndo"] = s->hasIndexUndo;
  doc["reviewRunning"] = s->reviewRunning;
  doc["reviewLabel"] = s->review ? s->review->reviewLabel : std::string();
  doc["reviewFiles"] = s->review ? s->review->reviewInputs.size() : 0;
  base::Json rows = base::Json::array();
  // The boxes are those of the last drawn frame of this folder's panel.
  if (probeRoot_ == root) {
    for (const ProbeBox& b : probeRows_) {
      rows.push_back({{"key", b.key},
                      {"label", b.label},
                      {"group", b.group},
                      {"selected", b.selected},
                      {"box", boxJson(b.box)}});
    }
    doc["messageBox"] = boxJson(probeMessage_);
  }
  doc["rows"] = std::move(rows);
  // The git actions: the metadata poll's last reading, the history's first commit and the branch
  // picker's rows, so whole-program tests follow outside commits and branch switches.
  base::Json meta = base::Json::object();
  if (const GitMetadataState* m = gitMetadata(root)) {
    meta["polls"] = m->polls;
    meta["statusReads"] = m->statusReads;
    meta["running"] = m->running;
    // Whether a next poll is planned; not how far off it is: the probe is written again only when
    // its text changes, and a count-down would change it every frame, so it would never settle.
    meta["scheduled"] = m->next.has_value();
    meta["head"] = m->status ? m->status->Head : std::string();
    meta["branch"] = m->status ? m->status->Branch : std::string();
  }
  doc["metadata"] = std::move(meta);
  doc["historyHead"] = s->history && !s->history->empty() ? s->history->front().Hash : std::string();
  base::Json picker = {{"open", false}};
  if (picker_ && picker_->open) {
    base::Json labels = base::Json::array();
    for (const BranchRow& r : picker_->rows()) labels.push_back(r.label);
    picker = {{"open", true},
              {"loading", picker_->loading},
              {"query", picker_->query},
              {"selected", picker_->sel},
              {"error", picker_->err},
              {"rows", std::move(labels)}};
  }
  doc["picker"] = std::move(picker);
  return doc;
}

}  // namespace pelko
