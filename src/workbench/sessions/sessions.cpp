// Session views: adding and selecting them, "New isolated session", the attention they raise and
// the window's watch context that their monitors run under.
#include "workbench/sessions/sessions.h"

#include <algorithm>
#include <chrono>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "workbench/app/application.h"
#include "workspace/git_index.h"

namespace pelko {

Sessions::~Sessions() { stopAll(); }

// ---- wiring ----

void Sessions::startWatching() {
  if (watch_) return;
  watch_.emplace();
  for (const SessionViewPtr& v : app_.sessionViews()) startMonitor(v);
}

void Sessions::stopAll() {
  for (const SessionViewPtr& v : app_.sessionViews()) stopMonitor(v);
  if (watch_) watch_->request_stop();
  watch_.reset();
  // Review builds post into the window: they end before it does.
  reapBuilds(true);
}

void Sessions::setFolderProbe(const std::string& folder, bool running) {
  if (running) {
    folderProbes_.insert(folder);
  } else {
    folderProbes_.erase(folder);
  }
}

// ---- session views ----

SessionViewPtr Sessions::addSession(std::shared_ptr<workspace::Session> session,
                                    std::optional<changes::Result> seen) {
  // The store's own record: a rollback's backup is written to the one sessions.json keeps.
  if (store_) {
    for (const auto& s : store_->Sessions()) {
      if (!session->ID.empty() && s->ID == session->ID) {
        session = s;
        break;
      }
    }
  }
  app_.addProject(session->Project);
  if (agents_.Profiles.empty()) agents_ = agent::Defaults();
  auto view = std::make_shared<SessionView>();
  view->data = session;
  view->agentID = agents_.For(session->ID, session->Project).ID;
  view->hasBackup = !session->Backup.empty();
  view->diff = "Loading session changes…";
  view->message = "Stopped";
  if (app_.prefs().settings() != nullptr) {
    const std::string& layout = app_.prefs().current().DiffLayout;
    view->reviewAuto = layout.empty();
    view->reviewSplit = layout == "split";
    if (!view->reviewOnly && view->reviewMode.empty()) view->reviewMode = "Session";
  }
  // Row i of the plain list is keyed by its stable key while there is one, else by its index. The
  // key is made now, when the list asks for it (visible rows and those near its anchor).
  view->lines.assign(view->diff);
  std::weak_ptr<SessionView> weak = view;
  view->list.Key = [weak](int i) -> navo::ui::RowKey {
    auto v = weak.lock();
    if (v && i >= 0 && i < static_cast<int>(v->lines.size())) return navo::ui::RowKey{v->lines.key(i)};
    return navo::ui::RowKey{int64_t{i}};
  };
  auto& list = app_.sessionViewList();
  list.push_back(view);
  app_.setSelectedIndex(static_cast<int>(list.size()) - 1);
  keepActiveProject();
  if (watch_) {
    startMonitor(view, std::move(seen));
  } else if (seen) {
    seen->Revision = 1;
    receiveDiff(view, view->watchGeneration, std::move(*seen));
  }
  settleIndex(view);
  return view;
}

void Sessions::restoreSessions(const std::vector<std::shared_ptr<workspace::Session>>& sessions,
                               const std::string& active) {
  SessionViewPtr keep;
  restoring_ = true;
  for (const auto& s : sessions) {
    SessionViewPtr v = addSession(s);
    if (!active.empty() && v->data->ID == active) keep = v;
  }
  restoring_ = false;
  if (keep) {
    selectSession(keep);
  } else if (!sessions.empty()) {
    keepActiveProject();
  }
}

SessionViewPtr Sessions::selected() const {
  int i = app_.selected();
  const auto& list = app_.sessionViews();
  return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : nullptr;
}

void Sessions::selectSession(const SessionViewPtr& view) {
  if (!view) {
    app_.setSelectedIndex(-1);
    return;
  }
  const auto& list = app_.sessionViews();
  auto it = std::find(list.begin(), list.end(), view);
  if (it == list.end()) return;
  app_.addProject(view->data->Project);
  // A session whose folder state was closed opens again.
  if (auto* st = app_.prefs().settings()) {
    auto saved = st->state().Sessions.find(view->data->Dir);
    if (saved != st->state().Sessions.end() && saved->second.Closed) {
      oskel::settings::Session open = saved->second;
      open.Closed = false;
      saved->second = std::move(open);
    }
  }
  hunkPreview_.reset();
  preview_.reset();
  app_.setSelectedIndex(static_cast<int>(it - list.begin()));
  keepActiveProject();
  refreshSession(view);
}

bool Sessions::sessionFolderAvailable() const {
  const std::string& project = app_.project();
  if (project.empty()) return false;
  auto it = folderSessions_.find(project);
  return it == folderSessions_.end() || it->second;
}

void Sessions::create() {
  std::string name(base::TrimSpace(*app_.taskName()));
  std::string project = app_.project();
  if (project.empty() || name.empty()) return;
  if (auto it = folderSessions_.find(project); it != folderSessions_.end() && !it->second) {
    app_.setStatus("Isolated sessions need a Git repository with an initial commit.");
    return;
  }
  if (!store_) {
    app_.reportError("Error: no session store");
    return;
  }
  auto store = store_;
  app_.job("Creating isolated worktree…",
           [this, store, project, name](std::stop_token) -> base::Result<std::function<void()>> {
             std::shared_ptr<workspace::Session> s = TRY(store->Create(project, name));
             return [this, s] {
               // Shared first reading: the store has just checked the worktree out of HEAD and read
               // every file of it, so nothing has changed yet. The card shows that reading at once
               // instead of paying for a full git reading of a large worktree before its first
               // delivery; the monitor's first computation (at once, as always) confirms it and
               // delivers only if something already differs.
               SessionViewPtr view = addSession(s, unchangedReading());
               app_.setStatus("Session created from HEAD. Source dirty files remain in the source worktree.");
               // When the view took no reading (its monitor could not start with it), it asks for
               // one as any other view does.
               if (view->watchRevision == 0) refreshSession(view);
             };
           });
}

// Git takes a file whose stamp is not older than its index, to the second, for possibly changed
// and reads it again in every status and diff: right after a checkout that is every file, so each
// reading of a large new session would read the whole worktree (about 100 ms more for 10,000
// files) until something wrote the index again. One refresh once that second has passed records
// stamps git trusts. Only an index written in the last seconds (a session just made) is looked
// at; the refresh is skipped while a terminal runs in the worktree: git's index lock, held for it,
// would make an agent's own git command fail.
void Sessions::settleIndex(const SessionViewPtr& view) {
  if (!view || !view->data || !watch_ || !store_) return;
  std::optional<std::string> gitDir = workspace::localSessionGitDir(view->data->Dir);
  if (!gitDir) return;
  auto index = base::Stat(base::filepath::Join(*gitDir, "index"));
  if (!index) return;
  // The files' stamps come from the real clock, whatever clock the window's timed rules follow.
  base::Clock* clock = &base::RealClock();
  const base::Clock::WallTime now = clock->Now();
  const base::Clock::WallTime written{
      std::chrono::duration_cast<base::Clock::WallTime::duration>(std::chrono::nanoseconds(index->mtime_ns))};
  if (now - written > std::chrono::seconds(5)) return;
  // Past the next whole second of the clock the files were stamped by, with a margin.
  const auto wait = std::chrono::duration_cast<base::Clock::Duration>(
      std::chrono::ceil<std::chrono::seconds>(now) - now + std::chrono::milliseconds(50));
  Application* app = &app_;
  std::weak_ptr<SessionView> weak = view;
  const std::string indexPath = base::filepath::Join(*gitDir, "index");
  reviewTask([app, clock, weak, wait, indexPath, seen = *index, stop = watch_->get_token()] {
    if (!clock->SleepFor(wait, stop)) return;
    app->post([app, weak, indexPath, seen] {
      Sessions& s = app->sessions();
      SessionViewPtr v = weak.lock();
      if (!v || !v->data || !s.watch_ || !s.store_ || s.viewClosed(*v) || s.terminalGuard(v->data->Dir))
        return;
      // An index written again meanwhile tells of another git at work there (and of stamps
      // recorded already): it is left alone.
      auto now = base::Stat(indexPath);
      if (!now || now->identity != seen.identity || now->mtime_ns != seen.mtime_ns) return;
      s.reviewTask([store = s.store_, session = v->data] {
        // Only what later readings cost depends on it: a refusal (another git holds the lock)
        // leaves the index as it was.
        (void)store->RefreshIndex(*session);
      });
    });
  });
}

void Sessions::keepActiveProject() {
  if (restoring_) return;
  // Selections come in bursts (attention navigation, restoring and adding views): the state
  // writer writes the newest once, off the UI thread.
  app_.frames().keepActiveProjectLater();
}

bool Sessions::viewClosed(const SessionView& view) {
  return view.data && app_.workspaceClosed(view.data->Project, view.data->Dir);
}

// ---- attention ----

void Sessions::alert(const SessionViewPtr& view, const std::string& text) {
  if (!view) return;
  if (!view->standalone && viewClosed(*view)) return;
  ++view->attention;
  view->message = text;
  if (view->standalone) {
    if (auto owner = view->owner.lock()) owner->message = text;
  }
}

int64_t Sessions::sessionAttention(const SessionViewPtr& view) const {
  if (!view) return 0;
  int64_t sum = view->attention;
  for (const auto& [folder, shells] : app_.folderShells()) {
    for (const SessionViewPtr& sh : shells) {
      if (sh && sh->owner.lock() == view) sum += sh->attention;
    }
  }
  return sum;
}

void Sessions::clearSessionAttention(const SessionViewPtr& view) {
  if (!view) return;
  view->attention = 0;
  view->message = "Handled";
  for (const auto& [folder, shells] : app_.folderShells()) {
    for (const SessionViewPtr& sh : shells) {
      if (sh && sh->owner.lock() == view) sh->attention = 0;
    }
  }
}

uint64_t Sessions::pendingAttention() const {
  uint64_t sum = 0;
  for (const AttentionTarget& t : attentionTargets()) sum += static_cast<uint64_t>(t.session->attention);
  return sum;
}

}  // namespace pelko
