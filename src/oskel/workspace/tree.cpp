// The file tree model. Sections: shared state and background tasks; listing and ordering;
// change batches; remote polling; the host's notifier; watching open files.
#include "oskel/workspace/tree.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {

using namespace std::chrono_literals;

namespace {

constexpr auto kBatch = 120ms;
constexpr auto kFresh = 5s;
constexpr auto kPollEvery = 3s;
constexpr int kIdleTicks = 5;
constexpr size_t kAheadMax = 48;
constexpr size_t kMaxNotifyLine = 1 << 20;

Tree::FileStamp stampOf(const vfs::FileInfo& info) { return {info.size, info.mtime_ns, info.IsDir()}; }

}  // namespace

// ---- Shared state and background tasks ----

struct Tree::Shared {
  Shared(Post p, base::Clock& c) : post(std::move(p)), clock(c) {}
  const Post post;
  base::Clock& clock;
  std::weak_ptr<Tree> tree;
  std::stop_source stop;  // Close: ends the polling task and the batch timer

  std::mutex mu;  // guards everything below
  std::condition_variable done;
  int sleepers = 0;  // tasks that may still call the clock; Close waits for them
  int tasks = 0;     // every background task still running; Wait waits for them
  // The threads of the background tasks, owned by the tree: a task's thread is joined by the next
  // spawn after it ended, or by Wait (which the tree's destruction calls).
  std::list<std::jthread> threads;
  std::vector<std::thread::id> ended;  // tasks that have returned, their threads not joined yet

  // Starts a background task that the tree counts; a sleeper also counts as a clock user.
  static void spawn(const std::shared_ptr<Shared>& s, std::function<void()> fn, bool sleeper = false) {
    std::vector<std::jthread> finished;
    {
      std::lock_guard lock(s->mu);
      finished = s->takeEndedLocked();
      s->startLocked(s, std::move(fn), sleeper);
    }
    // The finished threads are joined here, outside the lock, as `finished` goes.
  }
  // spawn's part under mu (no joining there).
  void startLocked(std::shared_ptr<Shared> self, std::function<void()> fn, bool sleeper) {
    ++tasks;
    if (sleeper) ++sleepers;
    threads.emplace_back([self = std::move(self), fn = std::move(fn), sleeper] {
      fn();
      std::lock_guard lock(self->mu);
      --self->tasks;
      if (sleeper) --self->sleepers;
      self->ended.push_back(std::this_thread::get_id());
      self->done.notify_all();
    });
  }
  // Moves the threads of ended tasks out of the list, for joining outside the lock.
  std::vector<std::jthread> takeEndedLocked() {
    std::vector<std::jthread> out;
    for (std::thread::id id : ended) {
      auto it = std::find_if(threads.begin(), threads.end(),
                             [&](const std::jthread& t) { return t.get_id() == id; });
      if (it == threads.end()) continue;
      out.push_back(std::move(*it));
      threads.erase(it);
    }
    ended.clear();
    return out;
  }
  std::optional<std::set<std::string>> pending, files, gone;
  bool timer = false;
  bool closed = false;
  bool idle = false;
  std::shared_ptr<base::Child> notify;

  // Records one change; starts the batch timer when none runs.
  void event(const std::string& path, bool created, bool gone_flag, bool written,
             std::shared_ptr<Shared> self) {
    std::lock_guard lock(mu);
    if (!pending) {
      pending.emplace();
      files.emplace();
      gone.emplace();
    }
    if (created || gone_flag) pending->insert(base::filepath::Dir(path));
    if (gone_flag) gone->insert(path);
    if (written || created) {
      files->insert(path);
      gone->erase(path);
    }
    if (!timer && !closed) {
      timer = true;
      startLocked(
          self,
          [self, token = stop.get_token()] {
            self->clock.SleepFor(kBatch, token);
            self->flush();
          },
          /*sleeper=*/true);
    }
  }

  void flush() {
    std::set<std::string> p, f, g;
    {
      std::lock_guard lock(mu);
      timer = false;
      if (pending) p = std::move(*pending);
      if (files) f = std::move(*files);
      if (gone) g = std::move(*gone);
      pending.reset();
      files.reset();
      gone.reset();
      if (closed) return;
    }
    std::weak_ptr<Tree> w = tree;
    post([w, p = std::move(p), f = std::move(f), g = std::move(g)] {
      if (auto t = w.lock()) t->applyBatch(p, f, g);
    });
  }
};

void Tree::later(std::function<void(Tree&)> fn) {
  std::weak_ptr<Tree> w = weak_from_this();
  shared_->post([w, fn = std::move(fn)] {
    if (auto t = w.lock()) fn(*t);
  });
}

Tree::Tree(std::string root, Post post, base::Clock& clock)
    : Root(std::move(root)), clock_(clock), shared_(std::make_shared<Shared>(std::move(post), clock)) {}

std::shared_ptr<Tree> Tree::NewTree(std::string root, Post post, base::Clock& clock) {
  std::shared_ptr<Tree> t(new Tree(std::move(root), std::move(post), clock));
  t->shared_->tree = t;
  t->dirs_.insert(t->Root);
  t->remote_ = remote::Is(t->Root);
  if (t->remote_) {
    // The polling task: every 3 seconds, every fifth tick while idle.
    Shared::spawn(
        t->shared_,
        [s = t->shared_, token = t->shared_->stop.get_token()] {
          int ticks = 0;
          while (s->clock.SleepFor(kPollEvery, token)) {
            bool idle;
            {
              std::lock_guard lock(s->mu);
              if (s->closed) break;
              idle = s->idle;
            }
            ++ticks;
            if (idle && ticks < kIdleTicks) continue;
            ticks = 0;
            std::weak_ptr<Tree> w = s->tree;
            s->post([w] {
              if (auto tree = w.lock()) tree->poll(false);
            });
          }
        },
        /*sleeper=*/true);
  } else {
    t->makeWatcher();
  }
  return t;
}

bool Tree::makeWatcher() {
  base::Watcher::Sinks sinks;
  std::weak_ptr<Shared> ws = shared_;
  sinks.event = [ws](base::WatchEvent e) {
    auto s = ws.lock();
    if (!s) return;
    bool created = e.ops & base::kCreate;
    bool gone = e.ops & (base::kRemove | base::kRename);
    bool written = e.ops & base::kWrite;
    if (!created && !gone && !written) return;  // attributes only
    s->event(e.path, created, gone, written, s);
  };
  sinks.error = [](base::Error) {};  // errors of the watcher are ignored
  auto w = base::Watcher::Open(std::move(sinks));
  if (!w) return false;
  watcher_ = std::move(*w);
  return true;
}

// Joins every background thread: the destruction waits for listings still under way (they cannot
// be cancelled) after Close has ended the polling, the batch timer and the host's notifier.
Tree::~Tree() {
  Close();
  Wait();
}

void Tree::Close() {
  std::shared_ptr<base::Child> notify;
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    notify = std::move(shared_->notify);
  }
  shared_->stop.request_stop();
  {
    // The clock may end with the tree's owner: no task touches it after Close.
    std::unique_lock lock(shared_->mu);
    shared_->done.wait(lock, [&] { return shared_->sleepers == 0; });
  }
  if (notify) {
    // End of input ends the host's watcher; the kill ends the local side at once.
    notify->CloseStdin();
    notify->Kill();
  }
  if (watcher_) watcher_->Close();
}

void Tree::Wait() {
  std::list<std::jthread> threads;
  {
    std::unique_lock lock(shared_->mu);
    shared_->done.wait(lock, [&] { return shared_->tasks == 0 && shared_->sleepers == 0; });
    threads.swap(shared_->threads);
    shared_->ended.clear();
  }
  // Every task has returned: each thread only has its end to reach; joined as `threads` goes.
}

bool Tree::NotifierRunning() const {
  std::lock_guard lock(shared_->mu);
  return shared_->notify != nullptr;
}

bool Tree::BatchWaiting() const {
  std::lock_guard lock(shared_->mu);
  return shared_->timer || shared_->pending.has_value();
}

// ---- Listing and ordering ----

bool Tree::compareNames(const std::string& a, const std::string& b) {
  std::string la = base::unicode::ToLower(a), lb = base::unicode::ToLower(b);
  if (la != lb) return la < lb;
  return a < b;
}

std::optional<std::vector<std::string>> Tree::Children(const std::string& path) const {
  if (!dirs_.contains(path)) return std::nullopt;
  auto it = children_.find(path);
  if (it == children_.end()) return std::vector<std::string>{};
  return it->second;
}

Tree::Sorted Tree::sortEntries(const std::string& folder, const std::vector<vfs::Entry>& entries) const {
  struct Item {
    std::string name, path;
    bool dir;
  };
  std::vector<Item> items;
  for (const vfs::Entry& e : entries) {
    if (Hidden(e.name)) continue;
    items.push_back({e.name, base::filepath::Join(folder, e.name), e.dir});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.dir != b.dir) return a.dir;
    return compareNames(a.name, b.name);
  });
  Sorted s;
  for (Item& i : items) {
    if (i.dir) s.folders.insert(i.path);
    s.paths.push_back(std::move(i.path));
  }
  return s;
}

void Tree::set(const std::string& folder, Sorted sorted) {
  if (auto it = children_.find(folder); it != children_.end()) {
    std::vector<std::string> previous = it->second;
    for (const std::string& c : previous) {
      if (dirs_.contains(c) && !sorted.folders.contains(c)) forget(c);
    }
  }
  dirs_.insert(sorted.folders.begin(), sorted.folders.end());
  children_[folder] = std::move(sorted.paths);
  ++gen_;
  if (watcher_ && !watched_.contains(folder) && !remote::Is(folder)) {
    if (watcher_->Add(folder)) watched_.insert(folder);
  }
}

void Tree::forget(const std::string& folder) {
  if (auto it = children_.find(folder); it != children_.end()) {
    std::vector<std::string> kids = it->second;
    for (const std::string& c : kids) {
      if (dirs_.contains(c)) forget(c);
    }
  }
  children_.erase(folder);
  dirs_.erase(folder);
  if (watched_.erase(folder) > 0 && watcher_) (void)watcher_->Remove(folder);
}

void Tree::Load(const std::string& folder) {
  if (!dirs_.contains(folder) || loading_.contains(folder) || children_.contains(folder)) return;
  if (auto it = ahead_.find(folder); it != ahead_.end()) {
    AheadList held = std::move(it->second);
    ahead_.erase(it);
    set(folder, sortEntries(folder, held.entries));
    if (clock_.Monotonic() - held.at <= kFresh) {
      readAhead(folder);
      return;
    }
  }
  reload(folder);
}

void Tree::reload(const std::string& folder) {
  loading_.insert(folder);
  // A local folder is watched before it is read: a file made after the read began is reported
  // (and the folder listed again), never missed between the read and the watch.
  if (watcher_ && !watched_.contains(folder) && !remote::Is(folder)) {
    if (watcher_->Add(folder)) watched_.insert(folder);
  }
  std::weak_ptr<Tree> w = weak_from_this();
  Shared::spawn(shared_, [w, post = shared_->post, folder] {
    auto listed = vfs::ReadDir(folder);
    post([w, folder, listed = std::move(listed)] {
      auto t = w.lock();
      if (!t) return;
      t->loading_.erase(folder);
      const bool again = t->relist_.erase(folder) > 0;
      if (!t->dirs_.contains(folder)) return;
      if (!listed && t->remote_ && !base::Is(listed.error(), base::kNotExist)) return;
      t->set(folder, t->sortEntries(folder, listed ? *listed : std::vector<vfs::Entry>{}));
      if (listed) t->readAhead(folder);
      // A change seen while the folder was read may be missing from that read.
      if (again) t->reload(folder);
    });
  });
}

void Tree::readAhead(const std::string& folder) {
  if (!remote_) return;
  auto it = children_.find(folder);
  if (it == children_.end()) return;
  auto now = clock_.Monotonic();
  std::vector<std::string> take;
  for (const std::string& c : it->second) {
    if (take.size() >= kAheadMax) break;
    if (!dirs_.contains(c) || children_.contains(c) || loading_.contains(c)) continue;
    if (Skipped(base::filepath::Base(c))) continue;
    if (auto a = ahead_.find(c); a != ahead_.end() && now - a->second.at < kFresh) continue;
    take.push_back(c);
  }
  if (take.empty()) return;
  std::weak_ptr<Tree> w = weak_from_this();
  Shared::spawn(shared_, [w, post = shared_->post, take] {
    vfs::DirsResult r = vfs::ReadDirs(take);
    if (r.err) return;
    post([w, r = std::move(r)] {
      auto t = w.lock();
      if (!t) return;
      auto at = t->clock_.Monotonic();
      for (const auto& [f, entries] : r.entries) {
        if (t->children_.contains(f) || !t->dirs_.contains(f)) continue;
        t->ahead_[f] = AheadList{entries, at};
      }
    });
  });
}

void Tree::Refresh() {
  if (remote_) {
    poll(true);
    return;
  }
  std::vector<std::string> loaded;
  for (const auto& [f, kids] : children_) {
    if (!loading_.contains(f)) loaded.push_back(f);
  }
  for (const std::string& f : loaded) reload(f);
}

std::string Tree::Rel(const std::string& path) const {
  auto rel = base::filepath::Rel(Root, path);
  if (!rel) return path;
  return base::ReplaceAll(*rel, "\\", "/");
}

// ---- Change batches ----

void Tree::applyBatch(const std::set<std::string>& pending, const std::set<std::string>& files,
                      const std::set<std::string>& gone) {
  std::vector<std::string> again;
  for (const std::string& f : pending) {
    if (!remote_ && loading_.contains(f)) relist_.insert(f);
    if (!children_.contains(f) || loading_.contains(f)) continue;
    if (remote_) {
      again.push_back(f);
    } else {
      reload(f);
    }
  }
  if (!again.empty()) lookAgain(again);
  if (OnChange && (!files.empty() || !gone.empty())) {
    OnChange(std::vector<std::string>(files.begin(), files.end()),
             std::vector<std::string>(gone.begin(), gone.end()));
  }
}

// ---- Remote polling ----

void Tree::SetIdle(bool idle) {
  if (!remote_) return;
  bool was;
  {
    std::lock_guard lock(shared_->mu);
    was = shared_->idle;
    shared_->idle = idle;
  }
  if (was && !idle) poll(false);
}

void Tree::shown(const std::string& folder, std::vector<std::string>& out) const {
  auto it = children_.find(folder);
  if (it == children_.end() || loading_.contains(folder)) return;
  out.push_back(folder);
  for (const std::string& c : it->second) {
    if (dirs_.contains(c) && (!IsOpen || IsOpen(c))) shown(c, out);
  }
}

void Tree::poll(bool full) {
  startNotify();
  if (polling_) {
    full_again_ = full_again_ || full;
    return;
  }
  bool notifying;
  {
    std::lock_guard lock(shared_->mu);
    notifying = shared_->notify != nullptr;
  }
  bool thorough = !notifying || full;
  std::vector<std::string> folders;
  if (thorough) shown(Root, folders);
  std::vector<std::string> files;
  std::string below = Root + base::filepath::kSeparator;
  for (const auto& [p, st] : stamps_) {
    if (thorough || !p.starts_with(below)) files.push_back(p);
  }
  if (folders.empty() && files.empty()) return;
  polling_ = true;
  std::weak_ptr<Tree> w = weak_from_this();
  Shared::spawn(shared_, [w, post = shared_->post, folders, files] {
    vfs::LookResult r = vfs::Look(folders, files);
    post([w, r = std::move(r), files] {
      auto t = w.lock();
      if (!t) return;
      t->polling_ = false;
      bool closed;
      {
        std::lock_guard lock(t->shared_->mu);
        closed = t->shared_->closed;
      }
      if (r.err || closed) return;
      t->took(r, files);
      if (t->full_again_) {
        t->full_again_ = false;
        t->poll(true);
      }
    });
  });
}

void Tree::took(const vfs::LookResult& look, const std::vector<std::string>& polled) {
  std::vector<std::string> changed, gone;
  auto add = [](std::vector<std::string>& list, const std::string& p) {
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  };
  for (const auto& [f, entries] : look.entries) {
    auto it = children_.find(f);
    if (it == children_.end() || !dirs_.contains(f) || loading_.contains(f)) continue;
    Sorted s = sortEntries(f, entries);
    const std::vector<std::string>& old = it->second;
    bool same = s.paths == old;
    if (same) {
      for (const std::string& p : old) {
        if (dirs_.contains(p) != s.folders.contains(p)) {
          same = false;
          break;
        }
      }
    }
    if (same) continue;
    std::set<std::string> before(old.begin(), old.end());
    std::set<std::string> after(s.paths.begin(), s.paths.end());
    for (const std::string& p : s.paths) {
      if (!before.contains(p) && !s.folders.contains(p)) add(changed, p);
    }
    for (const std::string& p : old) {
      if (!after.contains(p)) add(gone, p);
    }
    set(f, std::move(s));
    readAhead(f);
  }
  for (const auto& [p, err] : look.errors) {
    if (base::Is(err, base::kNotExist) && p != Root && dirs_.contains(p)) add(gone, p);
  }
  for (const std::string& p : polled) {
    auto it = stamps_.find(p);
    if (it == stamps_.end()) continue;
    auto info = look.infos.find(p);
    if (info == look.infos.end()) {
      if (it->second) {
        add(gone, p);
        it->second.reset();
      }
      continue;
    }
    FileStamp now = stampOf(info->second);
    if (it->second) {
      if (*it->second != now) {
        it->second = now;
        add(changed, p);
      }
    } else {
      it->second = now;
    }
  }
  if (OnChange && (!changed.empty() || !gone.empty())) OnChange(changed, gone);
}

void Tree::lookAgain(const std::vector<std::string>& folders) {
  if (folders.empty()) return;
  loading_.insert(folders.begin(), folders.end());
  std::weak_ptr<Tree> w = weak_from_this();
  Shared::spawn(shared_, [w, post = shared_->post, folders] {
    vfs::LookResult r = vfs::Look(folders, {});
    post([w, r = std::move(r), folders] {
      auto t = w.lock();
      if (!t) return;
      for (const std::string& f : folders) t->loading_.erase(f);
      if (!r.err) t->took(r, {});
    });
  });
}

// ---- The host's notifier ----

std::string Tree::notifyExcluded() {
  std::vector<std::string> names;
  for (const std::string& n : SkippedNames()) {
    std::string e;
    for (char c : n) {
      if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) e.push_back('\\');
      e.push_back(c);
    }
    names.push_back(e);
  }
  return "/(" + base::Join(names, "|") + ")(/|$)";
}

void Tree::startNotify() {
  auto located = remote::Lookup(Root);
  if (!located || no_notify_) return;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->notify || shared_->closed) return;
  }
  remote::Conn* conn = located->conn;
  if (!conn->Connected() || !conn->Info().inotify) return;
  // inotifywait alone would outlive its channel: it learns that its output is gone only when it
  // next writes an event, and never once the watched folder itself is gone. So it runs in the
  // background while a reader holds the channel's standard input (kept as fd 3; a background
  // command's own standard input is /dev/null) and ends the watcher at end of input, which comes
  // when the local side closes it or goes away. The script ends with the watcher, however it ends.
  const std::string script =
      "exec 3<&0 </dev/null\n"
      "inotifywait -m -r -e create,delete,moved_from,moved_to,close_write --format '%e|%w%f' --exclude "
      "\"$2\" -- \"$1\" 3<&- &\n"
      "w=$!\n"
      "{ while IFS= read -r l; do :; done; kill \"$w\"; } <&3 >/dev/null 2>&1 &\n"
      "r=$!\n"
      "exec 3<&-\n"
      "wait \"$w\" 2>/dev/null\n"
      "kill \"$r\" 2>/dev/null\n";
  auto cmd = conn->Command(std::nullopt, script, {located->path, notifyExcluded()});
  if (!cmd) return;
  // The channel sends the script itself on standard input; nothing follows it, and the input
  // stays open for the watcher's life.
  auto started = base::Start(*cmd);
  if (!started) return;
  std::shared_ptr<base::Child> child(std::move(*started));
  if (cmd->stdin_data && !child->Write(*cmd->stdin_data)) {
    child->Kill();
    (void)child->Wait();
    return;
  }
  std::shared_ptr<Shared> s = shared_;
  std::string host = conn->Host();

  // Error reader: a full poll once the watches are set up (catching changes made meanwhile).
  auto err_done = std::make_shared<std::promise<void>>();
  std::shared_future<void> err_finished = err_done->get_future().share();
  Shared::spawn(s, [s, child, err_done] {
    std::string buf;
    while (true) {
      auto chunk = child->ReadErr(4096);
      if (!chunk || chunk->empty()) break;
      buf += *chunk;
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        if (buf.substr(0, nl).find("Watches established") != std::string::npos) {
          std::weak_ptr<Tree> w = s->tree;
          s->post([w] {
            if (auto t = w.lock()) {
              t->notify_watching_ = true;
              t->poll(true);
            }
          });
        }
        buf.erase(0, nl + 1);
      }
      if (buf.size() > kMaxNotifyLine) buf.clear();
    }
    err_done->set_value();
  });
  {
    std::lock_guard lock(shared_->mu);
    shared_->notify = child;
  }
  // Event reader.
  Shared::spawn(s, [s, child, err_finished, host, conn] {
    std::string buf;
    bool overlong = false;
    while (!overlong) {
      auto chunk = child->ReadOut(64 * 1024);
      if (!chunk || chunk->empty()) break;
      buf += *chunk;
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::vector<std::string> names = base::Split(line.substr(0, bar), ",");
        auto has = [&](std::string_view n) {
          return std::find(names.begin(), names.end(), n) != names.end();
        };
        bool created = has("CREATE") || has("MOVED_TO");
        bool gone = has("DELETE") || has("MOVED_FROM");
        bool written = has("CLOSE_WRITE");
        s->event(remote::Path(host, line.substr(bar + 1)), created, gone, written, s);
      }
      // A line over 1 MiB ends the reading of events.
      if (buf.size() > kMaxNotifyLine) overlong = true;
    }
    err_finished.wait();
    (void)child->Wait();
    std::weak_ptr<Tree> w = s->tree;
    s->post([w, s, child, conn] {
      {
        std::lock_guard lock(s->mu);
        if (s->notify == child) s->notify.reset();
      }
      auto t = w.lock();
      // Ended while the host stays connected: the host cannot notify; poll thoroughly for good.
      if (t && conn->Connected()) t->no_notify_ = true;
    });
  });
}

// ---- Watching open files ----

void Tree::Watch(const std::string& file) {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->closed) return;
  }
  if (remote_ && remote::Is(file)) {
    stamps_.try_emplace(file, std::nullopt);
    return;
  }
  if (remote_ && !watcher_) makeWatcher();
  if (!watcher_) return;
  std::string folder = base::filepath::Dir(file);
  if (watched_.contains(folder)) return;
  if (watcher_->Add(folder)) watched_.insert(folder);
}

void Tree::Unwatch(const std::string& file) { stamps_.erase(file); }

void Tree::Stamp(const std::string& file, const std::optional<vfs::FileInfo>& info) {
  auto it = stamps_.find(file);
  if (it != stamps_.end() && info) it->second = stampOf(*info);
}

}  // namespace oskel::workspace
