// Rollback of a whole session, in two steps: a preview the store computes (what would change, and
// a digest of what it read), held by the window and shown in a confirmation bar, and an apply that
// the store refuses when anything changed since, after writing a recovery checkpoint. Both steps
// are refused while a terminal could still write in the worktree or an editor buffer there is
// unsaved.
#include <fmt/format.h>

#include "base/path.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/sessions/sessions.h"
#include "workspace/git_index.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// Whether one folder lies inside the other (either way round).
bool related(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return base::filepath::Within(a, b) || base::filepath::Within(b, a);
}

constexpr std::string_view kUnsavedBuffers =
    "Save or discard this worktree's editor buffers before rollback.";

}  // namespace

bool Sessions::terminalGuard(const std::string& dir) const {
  bool live = false;
  app_.eachWindow([&](Application& w) {
    if (live) return;
    if (w.runningTerminalIn(dir)) live = true;
    for (const SessionViewPtr& v : w.sessionViews()) {
      if (v->running && v->data && related(v->data->Dir, dir)) live = true;
    }
    for (const auto& [folder, shells] : w.folderShells()) {
      for (const SessionViewPtr& sh : shells) {
        std::string where = sh->shellDirectory.empty() && sh->data ? sh->data->Dir : sh->shellDirectory;
        if (sh->running && related(where, dir)) live = true;
      }
    }
  });
  return live;
}

void Sessions::prepare(bool restoring) {
  SessionViewPtr view = selected();
  if (!view) return;
  const std::string dir = view->data->Dir;
  if (terminalGuard(dir)) return;
  bool dirty = false;
  app_.eachWindow([&](Application& w) { dirty = dirty || w.dirtyRoot(dir); });
  if (dirty) {
    app_.setStatus(std::string(kUnsavedBuffers));
    return;
  }
  if (!store_) return;
  auto store = store_;
  auto session = view->data;
  std::weak_ptr<SessionView> weak = view;
  // Reuses the monitor's reading: when the pane shows the monitor's last reading and nothing has
  // changed since as far as the monitor knows, that reading's key is the one a reading now would
  // give, and the preview does not read every layer of the worktree again first.
  std::optional<std::string> shown;
  if (view->monitor) {
    shown = view->monitor->SettledKey();
    if (shown && *shown != view->reviewKey) shown.reset();
  }
  app_.job(
      "Checking rollback scope…",
      [this, store, session, restoring, weak, shown = std::move(shown),
       readings = readings_](std::stop_token) mutable -> base::Result<std::function<void()>> {
        // The layers first: a change between the two readings then makes the kept key older
        // than the preview, so the next reading drops the preview rather than keep a stale one.
        // (A key the monitor read before is older still.)
        uint64_t reading = ++*readings;
        std::string key = shown ? std::move(*shown) : TRY(store->ReadLayers(*session)).key;
        workspace::Preview p = TRY(store->Preview(*session, restoring));
        return [this, weak, reading, key = std::move(key), p = std::move(p)]() mutable {
          // A preview made for a session that is no longer selected is dropped.
          SessionViewPtr now = selected();
          if (!now || now != weak.lock()) return;
          int64_t files = p.Files;
          preview_ = std::move(p);
          previewReading_ = reading;
          previewKey_ = std::move(key);
          previewView_ = now;
          app_.setStatus(fmt::format("Preview: {} files. Session must have no external writers.", files));
        };
      });
}

void Sessions::apply() {
  SessionViewPtr view = selected();
  if (!view || !preview_) return;
  const std::string dir = view->data->Dir;
  if (terminalGuard(dir)) return;
  bool dirty = false;
  app_.eachWindow([&](Application& w) { dirty = dirty || w.dirtyRoot(dir); });
  if (dirty) {
    app_.setStatus(std::string(kUnsavedBuffers));
    return;
  }
  if (!store_) return;
  workspace::Preview p = std::move(*preview_);
  preview_.reset();
  auto store = store_;
  auto session = view->data;
  std::weak_ptr<SessionView> weak = view;
  // Held readings: the apply writes every file it changes and git rewrites the index. Watched,
  // each write costs the apply a file event, and each burst of them starts a reading beside it,
  // one that waits for the store and then reads while the next step runs. The monitor stops
  // watching until the operation has ended; then its one reading (every layer, the folders to
  // watch listed again) shows the result, with whatever anyone else wrote there meanwhile. It
  // takes the place of the request the window made after the operation.
  std::shared_ptr<changes::Monitor::Hold> hold;
  if (view->monitor) hold = std::make_shared<changes::Monitor::Hold>(view->monitor->HoldReadings());
  app_.job("Saving recovery checkpoint and applying…",
           [this, store, session, weak, hold,
            p = std::move(p)](std::stop_token) -> base::Result<std::function<void()>> {
             if (base::Status applied = store->Apply(*session, p); !applied) {
               if (hold) hold->reset();
               return base::Fail(applied.error());
             }
             return [this, weak, hold] {
               auto v = weak.lock();
               if (v) v->hasBackup = true;
               app_.setStatus("Checkpoint saved. Operation complete.");
               if (!hold) {
                 if (v) refreshSession(v);
               } else if (v) {
                 settleAfterApply(v, hold);
               } else {
                 hold->reset();
               }
             };
           });
}

// The rollback's git read-tree leaves the index without the files' stamps, so the next reading's
// git diff would read every file of the worktree and then write the index with their stamps,
// which the monitor sees as one more change to read. The stamps are recorded first (git
// update-index --refresh), off the UI thread and while the readings are still held, so that the
// git diff of the one reading after the operation reads only the files just written and leaves
// the index alone. Skipped while a terminal runs in the worktree (git's index lock, taken for it,
// would make an agent's own git command fail) and for a remote session.
void Sessions::settleAfterApply(const SessionViewPtr& view, std::shared_ptr<changes::Monitor::Hold> hold) {
  if (!store_ || !view->data || !workspace::localSessionGitDir(view->data->Dir) ||
      terminalGuard(view->data->Dir)) {
    hold->reset();
    return;
  }
  reviewTask([store = store_, session = view->data, hold = std::move(hold)] {
    (void)store->RefreshIndex(*session);
    hold->reset();
  });
}

void Sessions::rollbackBar(ui::Context& c, const SessionViewPtr& view) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  ui::Row(c).Background(tint(pal.Modified)).Padding(12).Gap(12).AlignItems(ui::AlignCenter).Children([&] {
    std::string text = app_.tr("%d files · recovery checkpoint will be saved");
    if (size_t at = text.find("%d"); at != std::string::npos)
      text.replace(at, 2, std::to_string(preview_->Files));
    ui::Text(c, text).TextColor(pal.Modified).Grow(1).MinWidth(0);
    textButton(c, pal, app_.tr("Cancel"), {}, [this] {
      preview_.reset();
      app_.keys().cancelCommandMacro();
    });
    bool off = app_.busy() || terminalGuard(view->data->Dir);
    textButton(c, pal, app_.tr("Confirm · no external writers"), {.disabled = off}, [this] { apply(); });
  });
}

}  // namespace pelko
