// The remote folder picker: choose a host (recent, configured or typed), wait while it connects,
// then browse folders on it by typing a path. The picker holds one user count on the chosen
// host's connection until it is released; every background answer is dropped unless the picker
// that asked is still the window's open picker.
#include <algorithm>

#include "base/channel.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/hosts.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace remote = oskel::remote;

namespace {

// POSIX cleaning of a host path; "" stays "".
std::string cleanHostPath(std::string_view p) {
  // The empty case is kept apart because POSIX cleaning turns an empty path into ".", which would
  // then look like a typed relative folder.
  return p.empty() ? std::string() : base::posixpath::Clean(p);
}

// Lowers ASCII letters only, so the byte length never changes. The view relies on this when it
// cuts a matched prefix out of a folder name by the length of the typed text.
std::string lowerText(std::string_view s) { return base::ToLowerASCII(s); }

}  // namespace

// ---- path rules ----

PickPath pickDir(std::string_view query) {
  // Splits the typed text into the folder to list and the partial name that filters it.
  // "/srv/app/" gives "/srv/app" and "", while "/srv/ap" gives "/srv" and "ap". Blank input stands
  // for the root.
  std::string_view q = base::TrimSpace(query);
  if (q.empty()) return {"/", ""};
  if (q.ends_with('/')) return {cleanHostPath(q), ""};
  // The folder is what stands before the last "/", so that a partial name of "." (or "..") lists
  // the hidden folders of the typed folder rather than those of its parent.
  const size_t slash = q.rfind('/');
  // Text with no slash yields the folder ".", which listPick refuses because it does not start
  // with "/". No relative folder is ever read on the host.
  if (slash == std::string_view::npos) return {base::posixpath::Dir(cleanHostPath(q)), std::string(q)};
  return {cleanHostPath(q.substr(0, slash + 1)), std::string(q.substr(slash + 1))};
}

// Expands only a leading "~" that stands alone or is followed by "/". With home "/home/al", "~"
// becomes "/home/al/" and "~/src" becomes "/home/al/src"; "~bob" is left as typed. An empty home
// means it is not known, so nothing changes.
std::string expandHome(std::string_view query, std::string_view home) {
  if (home.empty()) return std::string(query);
  std::string h(home);
  // Dropping the slash avoids a doubled one. A home of "/" becomes "", so "~/etc" turns into
  // "/etc".
  if (h.ends_with('/')) h.pop_back();
  if (query == "~") return h + "/";
  if (query.starts_with("~/")) return h + std::string(query.substr(1));
  return std::string(query);
}

// The reverse of expandHome, for display. A home of "/" is not shortened, since every absolute
// path would then begin with "~".
std::string homeShortWith(std::string_view home, std::string_view path) {
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The prefix must end at a path boundary. With home "/home/al", "/home/al/src" becomes "~/src"
  // but "/home/alice" stays whole.
  if (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/')
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

// Puts visible names before dot names, each group ordered without regard to ASCII case: "Beta",
// ".cache", "alpha" becomes "alpha", "Beta", ".cache". The sort is stable, so names that differ
// only in case keep the order in which they were listed.
void sortPickNames(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool ha = a.starts_with('.'), hb = b.starts_with('.');
    if (ha != hb) return !ha;
    return lowerText(a) < lowerText(b);
  });
}

// Keeps the order of dirs and matches prefixes without regard to ASCII case, so "do" finds "Docs".
// Hidden folders appear only once something is typed, and then only if they match, as with ".c"
// for ".cache".
std::vector<std::string> pickFolderNames(const std::vector<std::string>& dirs, std::string_view partial) {
  std::vector<std::string> out;
  const std::string want = lowerText(partial);
  for (const std::string& name : dirs) {
    if (partial.empty() && name.starts_with('.')) continue;
    if (lowerText(name).starts_with(want)) out.push_back(name);
  }
  return out;
}

// ---- opening and closing ----

bool Remote::ownsRemotePick(const RemotePickerPtr& p) {
  // The test that background answers run before touching a picker. Comparing pointers rejects an
  // answer meant for an earlier picker even when a new one is open by now.
  return p && pick_ == p && p->open && !app_.windowUnavailable();
}

// Replaces a picker that is already open, releasing its connection first. The host rows are not
// built here: stale makes pickHostRows fill them on the first frame.
void Remote::openRemotePicker() {
  app_.prefs().ensureSettings();
  if (app_.busy() || app_.windowUnavailable()) return;
  closeRemotePicker();
  auto p = std::make_shared<RemotePicker>();
  p->open = true;
  p->stale = true;
  pick_ = p;
  // Recent hosts first, each with its most recent folder.
  if (oskel::settings::Settings* st = app_.prefs().settings()) {
    for (const std::string& loc : st->state().Recent) {
      remote::SplitLocation s = remote::Split(loc);
      // The first location seen for a host wins and later ones are skipped, so a host has one row
      // and one remembered folder.
      if (!s.remote || p->recent.contains(s.host)) continue;
      p->hosts.push_back(s.host);
      p->recent[s.host] = s.path;
    }
  }
  for (const std::string& h : remote::ConfigHosts()) {
    if (std::find(p->hosts.begin(), p->hosts.end(), h) == p->hosts.end()) p->hosts.push_back(h);
  }
  std::vector<std::string> ask;
  for (const std::string& h : p->hosts) {
    auto [text, known] = remote::Resolved(h);
    // An answer that is already known but empty is not asked for again; the row just goes without
    // the extra text.
    if (known) {
      if (!text.empty()) p->resolved[h] = text;
    } else {
      ask.push_back(h);
    }
  }
  if (ask.empty()) return;
  // At most four resolutions at a time; each answer is posted alone.
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  tasks_.start([gate, self, p, ask] {
    // The jthreads are joined when this vector is destroyed, so the task ends only after the last
    // resolution has returned. Each thread holds its own share of slots, which goes out of scope
    // first.
    std::vector<std::jthread> running;
    auto slots = std::make_shared<base::Channel<int>>(4);
    for (const std::string& h : ask) {
      (void)slots->Send(1);
      running.emplace_back([gate, self, p, h, slots] {
        std::string text = remote::Resolve(h);
        (void)slots->TryReceive();
        if (text.empty()) return;
        gate->post([self, p, h, text] {
          if (self->ownsRemotePick(p)) p->resolved[h] = text;
        });
      });
    }
  });
}

void Remote::openRemoteFolder() {
  if (app_.busy() || app_.windowUnavailable()) return;
  openRemotePicker();
  // Opening can be refused, which would leave no picker to work on.
  if (!pick_) return;
  const std::string host = remote::HostOf(app_.project());
  SshView* view = host.empty() ? nullptr : findSSH(host);
  // Skips the host list when the current project's host already has a live connection. Otherwise
  // the picker stays on the host list.
  if (view != nullptr && view->conn->Connected()) chooseHost(host);
}

// Undoes what chooseHost and listPick set up: the tick, the lister, the subscription and the user
// count. It may be called with nothing held, and it leaves the picker itself open, so callers can
// move it to another stage.
void Remote::releasePick() {
  if (!pick_) return;
  stopRemotePickTick(pick_.get());
  RemotePicker& p = *pick_;
  if (p.lister) {
    p.lister->Close();
    p.lister.reset();
  }
  if (p.conn == nullptr) return;
  if (p.unsub) p.unsub();
  remote::Conn* conn = p.conn;
  // Cleared before the release is started, so pickConnChanged, listPick and later releases see
  // that nothing is held. The count taken in chooseHost is thus given back once.
  p.conn = nullptr;
  p.unsub = nullptr;
  // Raised once the background release has finished; the picker keeps a share of it.
  auto released = std::make_shared<Signal>();
  p.released = released;
  tasks_.start([conn, released] {
    conn->Release();
    released->raise();
  });
}

void Remote::closeRemotePicker() {
  if (!pick_ || !pick_->open) return;
  // Background tasks may still hold a share of this picker, so it is marked closed before the
  // window lets go of it.
  pick_->open = false;
  releasePick();
  pick_.reset();
  if (!app_.windowUnavailable()) app_.focusActiveDocument();
}

// ---- hosts ----

void Remote::pickHostRows() {
  RemotePicker& p = *pick_;
  // The view calls this each frame. Without this early return the selection would jump back to the
  // first row each time and the arrow keys would have no effect.
  if (!p.stale && p.query == p.shown) return;
  const std::string q(base::TrimSpace(p.query));
  p.results.clear();
  if (q.empty()) {
    for (size_t i = 0; i < p.hosts.size(); ++i) p.results.push_back({static_cast<int64_t>(i), 0, {}});
  } else {
    p.results = oskel::workspace::Fuzzy(p.hosts, q, 60);
  }
  p.shown = p.query;
  p.stale = false;
  p.sel = 0;
}

// The typed text gets a row of its own unless it equals a listed host exactly. That row is drawn
// first, so it shifts the results down by one.
bool Remote::typedRow() {
  if (!pick_ || pick_->stage != PickStage::kHost) return false;
  const std::string q(base::TrimSpace(pick_->query));
  return !q.empty() && std::find(pick_->hosts.begin(), pick_->hosts.end(), q) == pick_->hosts.end();
}

// Must agree with the rows the view draws, since sel and clicked indexes are counted in the same
// order. The connecting stage has none.
int Remote::pickRowCount() {
  if (!pick_) return 0;
  switch (pick_->stage) {
    case PickStage::kHost:
      return static_cast<int>(pick_->results.size()) + (typedRow() ? 1 : 0);
    case PickStage::kFolder:
      return static_cast<int>(pickRows().size());
    default:
      return 0;
  }
}

void Remote::chooseRow(int index) {
  if (!pick_) return;
  RemotePicker& p = *pick_;
  if (p.stage == PickStage::kFolder) return pickFolderRow(index);
  if (p.stage != PickStage::kHost) return;
  const std::string q(base::TrimSpace(p.query));
  if (typedRow()) {
    // With a typed row present, index 0 is the typed text and index 2 means results[1].
    if (index == 0) return chooseHost(q);
    --index;
  }
  if (index >= 0 && index < static_cast<int>(p.results.size()))
    return chooseHost(p.hosts[p.results[index].Index]);
  if (!q.empty()) chooseHost(q);
}

void Remote::chooseHost(const std::string& typed) {
  if (!pick_ || !pick_->open || app_.windowUnavailable()) return;
  const std::string host(base::TrimSpace(typed));
  // Checked before anything is released, so a bad name only shows an error and leaves the current
  // connection as it was.
  if (base::Status st = remote::CheckHost(host); !st) {
    pick_->err = st.error().Message();
    return;
  }
  releasePick();
  RemotePicker& p = *pick_;
  remote::Conn& conn = remote::For(host);
  conn.Acquire();
  p.conn = &conn;
  p.since = clock_->Monotonic();
  p.err.clear();
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  RemotePickerPtr mine = pick_;
  // Subscribing comes before Connect so that no change of state is missed. The callback only
  // posts; the picker is touched later, after the ownership test.
  p.unsub = conn.Subscribe([gate, self, mine] {
    gate->post([self, mine] {
      if (self->ownsRemotePick(mine)) self->pickConnChanged();
    });
  });
  p.stage = PickStage::kConnecting;
  p.query.clear();
  conn.Connect();
  // A host that is already connected may have no change left to report, so its state is read once
  // here. The stage must already be kConnecting or this call would do nothing.
  pickConnChanged();
}

// Moves the picker out of the connecting stage: on to the folders, or back to the host list with
// an error. The stage test makes repeated or late notifications harmless once that has happened.
void Remote::pickConnChanged() {
  if (!pick_ || !pick_->open || pick_->conn == nullptr || pick_->stage != PickStage::kConnecting) return;
  RemotePicker& p = *pick_;
  auto [state, err] = p.conn->State();
  const std::string host = p.conn->Host();
  if (state == remote::State::kConnecting) return;
  if (state == remote::State::kConnected) {
    stopRemotePickTick(&p);
    remote::Info info = p.conn->Info();
    const std::string os = osProbe_ ? osProbe_(*p.conn) : info.os;
    if (os == "Linux" || os == "Darwin") {
      std::string start = info.home;
      if (oskel::settings::Settings* st = app_.prefs().settings()) {
        for (const std::string& loc : st->state().Recent) {
          remote::SplitLocation s = remote::Split(loc);
          // Starts in the first recent folder on this host other than the one already open, and
          // falls back to the home folder.
          if (s.remote && s.host == host && loc != app_.project()) {
            start = s.path;
            break;
          }
        }
      }
      // Leaves exactly one slash at the end: "/home/al" becomes "/home/al/", and "/" stays "/". An
      // empty home also starts at the root.
      if (start.ends_with('/')) start.pop_back();
      p.stage = PickStage::kFolder;
      p.sel = 0;
      p.toEnd = true;
      p.query = start + "/";
      // Forces a read even if the same path was the last one listed on an earlier host.
      p.listed.clear();
      return;
    }
    p.stage = PickStage::kHost;
    p.query = host;
    p.err = "Remote hosts must use Linux or macOS.";
    p.toEnd = true;
    p.stale = true;
    releasePick();
    return;
  }
  p.stage = PickStage::kHost;
  p.toEnd = true;
  p.query = host;
  p.stale = true;
  p.err = err ? err->Message() : "Could not connect to " + host + ".";
  releasePick();
}

void Remote::cancelConnect() {
  if (!pick_ || pick_->conn == nullptr) return;
  RemotePicker& p = *pick_;
  // Copied first, because releasePick clears the connection it is read from. The name goes back
  // into the input so it can be corrected.
  const std::string host = p.conn->Host();
  releasePick();
  p.stage = PickStage::kHost;
  p.query = host;
  p.err.clear();
  p.sel = 0;
  p.toEnd = true;
  p.stale = true;
}

// ---- the one-second tick of the connecting stage ----

void Remote::scheduleRemotePickTick() {
  if (!pick_ || !pick_->open || pick_->stage != PickStage::kConnecting || app_.windowUnavailable() ||
      pick_->tick)
    return;
  RemotePicker& p = *pick_;
  p.tick = true;
  // Lets a tick that was stopped too late be recognised, so it cannot clear the flag of a newer
  // one.
  const uint64_t gen = p.tickGen;
  const auto elapsed = clock_->Monotonic() - p.since;
  const auto second = std::chrono::seconds(1);
  // Sleeps to the next whole second since the attempt began, so the shown count does not drift.
  // After 2.3 s the wait is 0.7 s.
  const auto wait = second - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed) % second;
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  RemotePickerPtr mine = pick_;
  base::Clock* clock = clock_;
  auto stop = std::make_shared<std::stop_source>();
  tickStop_ = stop;
  tasks_.start([=] {
    if (!clock->SleepFor(wait, stop->get_token())) return;
    gate->post([self, mine, gen] {
      if (self->ownsRemotePick(mine) && mine->tickGen == gen) mine->tick = false;
    });
  });
}

void Remote::stopRemotePickTick(RemotePicker* p) {
  if (p == nullptr) return;
  ++p->tickGen;
  if (p->tick && tickStop_) tickStop_->request_stop();
  tickStop_.reset();
  p->tick = false;
}

// ---- folders ----

void Remote::editPick(std::string query) {
  // Handles text the user has changed. In the folder stage a home shortcut is replaced by the real
  // path at once, and the caret is sent to the end because the text grew under it.
  if (!pick_) return;
  RemotePicker& p = *pick_;
  p.err.clear();
  p.query = std::move(query);
  if (p.stage == PickStage::kFolder && p.conn != nullptr) {
    std::string expanded = expandHome(p.query, p.conn->Info().home);
    if (expanded != p.query) {
      p.query = std::move(expanded);
      p.toEnd = true;
      gate_->post([] {});
    }
  }
}

void Remote::listPick() {
  // Called each frame, with one read at a time. Text typed during a read is picked up on a frame
  // after the answer has cleared the flag.
  if (!pick_ || pick_->conn == nullptr || pick_->listing) return;
  RemotePicker& p = *pick_;
  const std::string folder = pickDir(p.query).folder;
  if (folder == p.listed || folder.empty() || !folder.starts_with('/')) return;
  p.listing = true;
  // Recorded before the read, so a folder that fails is not read again on every frame.
  p.listed = folder;
  remote::Conn* conn = p.conn;
  if (!p.lister) p.lister = std::make_shared<remote::Lister>(*conn);
  // The task's own share keeps the lister alive if releasePick closes and drops it during the
  // read.
  std::shared_ptr<remote::Lister> lister = p.lister;
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  RemotePickerPtr mine = pick_;
  tasks_.start([=] {
    auto entries = lister->ReadDir(folder);
    gate->post([self, mine, conn, folder, entries = std::move(entries)] {
      if (!self->ownsRemotePick(mine)) return;
      mine->listing = false;
      // Drops an answer for another connection or folder, but only after listing is cleared;
      // otherwise no further read could start.
      if (mine->conn != conn || mine->listed != folder) return;
      // Set even when the read failed, so the view can tie the error to this folder.
      mine->dir = folder;
      mine->dirs.clear();
      mine->listErr.reset();
      if (!entries) {
        mine->listErr = entries.error();
        return;
      }
      for (const remote::DirEntry& e : *entries) {
        if (e.dir) mine->dirs.push_back(e.name);
      }
      sortPickNames(mine->dirs);
    });
  });
}

std::vector<std::string> Remote::pickRows() {
  // Row 0 is the blank entry that opens the typed path. ".." follows when no partial name is typed
  // and the folder is not the root. Names are added only when the loaded listing belongs to the
  // typed folder, so "/srv/a" over "app" and "bin" gives "" and "app".
  std::vector<std::string> rows{""};
  if (!pick_) return rows;
  PickPath typed = pickDir(pick_->query);
  if (typed.partial.empty() && typed.folder != "/") rows.push_back("..");
  if (pick_->dir == typed.folder) {
    for (std::string& name : pickFolderNames(pick_->dirs, typed.partial)) rows.push_back(std::move(name));
  }
  return rows;
}

void Remote::pickFolderRow(int index) {
  if (!pick_) return;
  std::vector<std::string> rows = pickRows();
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  RemotePicker& p = *pick_;
  PickPath typed = pickDir(p.query);
  if (index == 0) {
    const std::string path = cleanHostPath(base::TrimSpace(p.query));
    if (!path.starts_with('/')) {
      p.err = "Enter a path from /.";
      return;
    }
    // One check at a time, so pressing Enter again does not start a second.
    if (p.checking || p.conn == nullptr) return;
    p.checking = true;
    p.err.clear();
    remote::Conn* conn = p.conn;
    std::shared_ptr<PostGate> gate = gate_;
    Remote* self = this;
    RemotePickerPtr mine = pick_;
    tasks_.start([=] {
      auto info = conn->Stat(path);
      gate->post([self, mine, conn, path, info = std::move(info)] {
        if (!self->ownsRemotePick(mine)) return;
        // Must be cleared before openRemote is reached, since that returns at once while checking
        // is set.
        mine->checking = false;
        if (mine->conn != conn) return;
        if (!info) {
          mine->err = base::Is(info.error(), base::kNotExist) ? "There is no folder " + path + "."
                                                              : info.error().Message();
          return;
        }
        if (!info->IsDir()) {
          mine->err = path + " is not a folder.";
          return;
        }
        self->openRemote(remote::Path(conn->Host(), path));
      });
    });
    return;
  }
  if (rows[index] == "..") {
    // Going up from "/srv/app" gives "/srv/", and from "/srv" gives "/", because the root's own
    // slash is removed before one is added.
    std::string parent = base::posixpath::Dir(typed.folder);
    if (parent.ends_with('/')) parent.pop_back();
    p.query = parent + "/";
  } else {
    p.query = base::posixpath::Join(typed.folder, rows[index]) + "/";
  }
  // Back to the open row, so a further Enter opens the folder just entered.
  p.sel = 0;
  p.err.clear();
  p.moved = true;
  p.toEnd = true;
}

void Remote::pickTab() {
  if (!pick_ || pick_->stage != PickStage::kFolder) return;
  std::vector<std::string> rows = pickRows();
  int target = -1;
  // On the open row, Tab goes in only if exactly one folder matches. On another row it enters that
  // row, ".." included.
  if (pick_->sel == 0) {
    std::vector<int> folders;
    for (int i = 1; i < static_cast<int>(rows.size()); ++i) {
      if (rows[i] != "..") folders.push_back(i);
    }
    if (folders.size() == 1) target = folders.front();
  } else {
    target = pick_->sel;
  }
  if (target <= 0) return;
  RemotePickerPtr mine = pick_;
  Remote* self = this;
  app_.post([self, mine, target] {
    if (self->ownsRemotePick(mine)) self->pickFolderRow(target);
  });
}

void Remote::pickMove(int step) {
  if (!pick_) return;
  const int last = std::max(pickRowCount() - 1, 0);
  pick_->sel = std::clamp(pick_->sel + step, 0, last);
  pick_->moved = true;
}

void Remote::openRemote(const std::string& location) {
  RemotePickerPtr mine = pick_;
  if (!ownsRemotePick(mine) || mine->checking || app_.busy()) return;
  // Stays set until the job's result is applied, which blocks both a second opening and a new
  // folder check.
  mine->checking = true;
  FolderLookup lookup = app_.frames().folderLookup();
  Remote* self = this;
  Application* window = &app_;
  app_.job("Opening remote folder…",
           [=, lookup = std::move(lookup)](std::stop_token) mutable -> base::Result<std::function<void()>> {
             // The lookup runs in the job; the function returned here applies its result and tests
             // again that the picker is still the open one.
             base::Result<FolderResolution> r = lookup.resolve(location);
             return std::function<void()>([self, window, mine, r = std::move(r)] {
               if (!self->ownsRemotePick(mine)) return;
               mine->checking = false;
               if (!r) {
                 mine->err = r.error().Message();
                 return;
               }
               Application* target = window->frames().switchFolder(r->folder, r->repository);
               if (target == nullptr) {
                 mine->err = "Could not open the remote folder.";
                 return;
               }
               target->remote().watchSSH(remote::HostOf(r->folder));
               if (target->columns().findFolder(r->folder) == nullptr)
                 (void)target->columns().openFolder(r->folder);
               // Closed only after the switch has worked. The failure paths keep the picker open
               // with its error.
               self->closeRemotePicker();
             });
           });
}

std::string Remote::homeShort(const std::string& host, const std::string& path) {
  // Until the host's home is known the full path is shown, since homeShortWith leaves it alone.
  if (host.empty()) return path;
  return homeShortWith(remote::For(host).Info().home, path);
}

}  // namespace pelko
