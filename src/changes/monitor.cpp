#include "changes/monitor.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "workspace/git_index.h"
#include "workspace/git_runner.h"

namespace changes {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

constexpr auto kQuiet = 180ms;    // a burst has settled after this long without a change
constexpr auto kCeiling = 900ms;  // at least one computation this long after a burst began
constexpr auto kPoll = 3s;        // remote folders

bool escapes(const std::string& rel) {
  return rel == ".." || rel.starts_with(std::string("..") + base::filepath::kSeparator);
}

bool within(const std::string& folder, const std::string& path) {
  auto rel = base::filepath::Rel(folder, path);
  return rel && !escapes(*rel);
}

base::Status walk(const std::string& dir, const std::set<std::string>& ignored, std::set<std::string>& out) {
  auto entries = base::ReadDir(dir);
  if (!entries) {
    if (base::Is(entries.error(), base::kNotExist)) return base::Ok();  // vanished meanwhile
    return base::Fail(entries.error());
  }
  out.insert(dir);
  for (const base::DirEntry& e : *entries) {
    if (e.type != base::FileType::kDirectory || e.name == ".git") continue;
    std::string child = base::filepath::Join(dir, e.name);
    if (ignored.contains(child)) continue;
    TRY(walk(child, ignored, out));
  }
  return base::Ok();
}

}  // namespace

// Re-reading only what changed: listing the folders to watch costs two git runs and a walk of the
// tree, so an entry that appears, goes or is renamed asks for it only when it can change that set:
// a folder that appears (or a watched one that goes), an ignore file, or the repository's own
// state (staging can make a tracked file's ignored folder watched). A file written in place or
// through a temporary file and a rename (how most editors and agents save) leaves the set as it is.
bool changesWatchSet(const std::string& gitDir, const std::string& path,
                     const std::set<std::string>& watched) {
  if (gitDir.empty() || watched.contains(path)) return true;
  if (base::filepath::Equal(base::filepath::Dir(path), gitDir)) return isIndex(gitDir, path);
  if (base::filepath::Base(path) == ".gitignore") return true;
  auto st = base::Lstat(path);
  return st && st->type == base::FileType::kDirectory;
}

bool isIndex(const std::string& gitDir, const std::string& path) {
  return !gitDir.empty() && base::filepath::Equal(base::filepath::Dir(path), gitDir) &&
         base::filepath::Base(path) == "index";
}

std::optional<std::string> indexPaths(const std::string& gitDir) {
  auto bytes = base::ReadFile(base::filepath::Join(gitDir, "index"));
  if (!bytes) return std::nullopt;
  // The trailing checksum tells the object name size: SHA-1 for most repositories, else SHA-256.
  auto index = workspace::parseIndex(*bytes, 20);
  if (!index) index = workspace::parseIndex(*bytes, 32);
  if (!index) return std::nullopt;
  base::Sha256 h;
  for (const workspace::IndexEntry& e : index->entries) {
    h.Update(e.path);
    h.Update(std::string_view("\0", 1));
  }
  return h.Digest();
}

bool relevant(const std::string& folder, const std::string& gitDir, const std::string& path, uint32_t ops) {
  if (ops == base::kChmod) return false;
  if (!gitDir.empty() && base::filepath::Equal(base::filepath::Dir(path), gitDir)) {
    std::string name = base::filepath::Base(path);
    return name == "HEAD" || name == "index" || name == "packed-refs";
  }
  return within(folder, path);
}

base::Result<WatchDirs> watchDirs(const std::string& folder) {
  WatchDirs w;
  w.dirs.insert(folder);
  w.gitDir =
      base::filepath::Clean(base::TrimSpace(TRY(workspace::Git(folder, "rev-parse", "--absolute-git-dir"))));
  w.dirs.insert(w.gitDir);
  const std::string_view nul("\0", 1);
  std::string listed =
      TRY(workspace::Git(folder, "ls-files", "-z", "--cached", "--others", "--exclude-standard"));
  for (const std::string& entry : base::Split(listed, nul)) {
    if (entry.empty()) continue;
    std::string rel = base::filepath::FromSlash(entry);
    if (base::filepath::IsAbs(rel) || escapes(rel)) continue;
    // Tracked files inside ignored folders are still watched through their own folders.
    for (std::string dir = base::filepath::Dir(base::filepath::Join(folder, rel));
         dir != folder && within(folder, dir);) {
      if (!w.dirs.insert(dir).second) break;  // its parents are in already
      std::string parent = base::filepath::Dir(dir);
      if (parent == dir) break;
      dir = std::move(parent);
    }
  }
  std::set<std::string> ignored;
  std::string ign = TRY(
      workspace::Git(folder, "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"));
  for (const std::string& entry : base::Split(ign, nul)) {
    if (!entry.ends_with("/")) continue;
    ignored.insert(base::filepath::Clean(base::filepath::Join(folder, base::filepath::FromSlash(entry))));
  }
  TRY(walk(folder, ignored, w.dirs));
  return w;
}

namespace {

// A reading that is not told what changed.
ComputeSince ignoringSince(Compute compute) {
  return
      [compute = std::move(compute)](const Since&, std::stop_token stop) { return compute(std::move(stop)); };
}

}  // namespace

struct Monitor::Hold::Link {
  std::mutex mu;
  Monitor* monitor = nullptr;  // none once the monitor is being destroyed
};

Monitor::Monitor(std::string folder, ComputeSince compute, Deliver deliver, base::Clock& clock)
    : folder_(std::move(folder)),
      compute_(std::move(compute)),
      deliver_(std::move(deliver)),
      clock_(clock),
      holdLink_(std::make_shared<Hold::Link>()) {
  holdLink_->monitor = this;
}

base::Result<std::unique_ptr<Monitor>> Monitor::StartDetailed(std::stop_token ctx, const std::string& folder,
                                                              Compute compute, Deliver deliver,
                                                              base::Clock& clock) {
  return start(ctx, folder, ignoringSince(std::move(compute)), std::move(deliver), std::nullopt, clock);
}

base::Result<std::unique_ptr<Monitor>> Monitor::StartDetailed(std::stop_token ctx, const std::string& folder,
                                                              ComputeSince compute, Deliver deliver,
                                                              base::Clock& clock) {
  return start(ctx, folder, std::move(compute), std::move(deliver), std::nullopt, clock);
}

base::Result<std::unique_ptr<Monitor>> Monitor::StartSeeded(std::stop_token ctx, const std::string& folder,
                                                            Compute compute, Deliver deliver, Result seen,
                                                            base::Clock& clock) {
  return start(ctx, folder, ignoringSince(std::move(compute)), std::move(deliver), std::move(seen), clock);
}

base::Result<std::unique_ptr<Monitor>> Monitor::StartSeeded(std::stop_token ctx, const std::string& folder,
                                                            ComputeSince compute, Deliver deliver,
                                                            Result seen, base::Clock& clock) {
  return start(ctx, folder, std::move(compute), std::move(deliver), std::move(seen), clock);
}

base::Result<std::unique_ptr<Monitor>> Monitor::start(std::stop_token ctx, const std::string& folder,
                                                      ComputeSince compute, Deliver deliver,
                                                      std::optional<Result> seen, base::Clock& clock) {
  std::unique_ptr<Monitor> m(new Monitor(folder, std::move(compute), std::move(deliver), clock));
  if (seen) {
    // Counted as delivered before the task starts: publish compares against it.
    m->delivered_ = true;
    m->lastDiff_ = seen->Diff;
    m->lastErr_ = seen->Err ? seen->Err->Message() : "";
    m->lastKey_ = seen->Key;
    m->revision_ = 1;
    seen->Revision = 1;
    m->last_ = std::move(*seen);
  }
  bool remote = oskel::remote::Is(folder);
  if (!remote) {
    Monitor* self = m.get();
    base::Watcher::Sinks sinks;
    sinks.event = [self](base::WatchEvent e) {
      std::lock_guard lock(self->mu_);
      self->events_.push_back(std::move(e));
      self->cv_.notify_all();
    };
    sinks.error = [self](base::Error e) {
      std::lock_guard lock(self->mu_);
      self->errors_.push_back(std::move(e));
      self->cv_.notify_all();
    };
    m->watcher_ = TRY(base::Watcher::Open(std::move(sinks)));
  }
  // Cancelling the caller's context cancels the monitor's own.
  Monitor* self = m.get();
  m->link_.emplace(ctx, std::function<void()>([self] { self->Close(); }));
  std::stop_token stop = m->cancel_.get_token();
  m->thread_ = std::jthread([self, stop, remote] { remote ? self->runRemote(stop) : self->runLocal(stop); });
  return m;
}

Monitor::~Monitor() {
  {
    std::lock_guard lock(holdLink_->mu);
    holdLink_->monitor = nullptr;
  }
  Close();
  if (thread_.joinable()) thread_.join();
  link_.reset();
}

void Monitor::Request() {
  std::lock_guard lock(mu_);
  if (requested_) return;  // merges into the pending one
  requested_ = true;
  wake_.request_stop();
  cv_.notify_all();
}

Monitor::Hold& Monitor::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    reset();
    link_ = std::move(other.link_);
  }
  return *this;
}

void Monitor::Hold::reset() {
  std::shared_ptr<Link> link = std::move(link_);
  if (!link) return;
  std::lock_guard lock(link->mu);
  if (link->monitor != nullptr) link->monitor->release();
}

Monitor::Hold Monitor::HoldReadings() {
  std::lock_guard lock(mu_);
  if (++holds_ == 1) cv_.notify_all();  // the local task drops its watches
  return Hold(holdLink_);
}

void Monitor::release() {
  std::lock_guard lock(mu_);
  if (holds_ == 0 || --holds_ > 0) return;
  released_ = true;
  wake_.request_stop();
  cv_.notify_all();
}

void Monitor::Close() {
  cancel_.request_stop();
  std::lock_guard lock(mu_);
  wake_.request_stop();
  cv_.notify_all();
}

bool Monitor::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

bool Monitor::WaitDone(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return done_; });
}

void Monitor::finish() {
  std::lock_guard lock(mu_);
  done_ = true;
  cv_.notify_all();
}

std::optional<std::string> Monitor::SettledKey() const {
  std::lock_guard lock(mu_);
  if (requested_ || judging_ || holds_ > 0 || released_ || !events_.empty() || !errors_.empty())
    return std::nullopt;
  return settledKey_;
}

void Monitor::publish(Result r, const std::stop_token& stop) {
  if (stop.stop_requested()) return;
  std::string msg = r.Err ? r.Err->Message() : "";
  if (delivered_ && r.Diff == lastDiff_ && msg == lastErr_ && r.Key == lastKey_) return;
  delivered_ = true;
  lastDiff_ = r.Diff;
  lastErr_ = msg;
  lastKey_ = r.Key;
  r.Revision = ++revision_;
  last_ = r;
  deliver_(std::move(r));
}

void Monitor::publishError(base::Error err, const std::stop_token& stop) {
  Result r = last_;
  r.Err = std::move(err);
  r.Revision = 0;
  publish(std::move(r), stop);
}

void Monitor::runLocal(std::stop_token stop) {
  std::set<std::string> watched;
  std::string gitDir;
  bool rescan = true;
  // The index was rewritten since the folders were listed: they are listed again only when its
  // paths changed (indexPaths), not for every refresh of file stamps, staging or commit.
  bool indexTouched = false;
  std::optional<std::string> listedPaths;  // indexPaths when the folders were last listed
  bool pending = true;
  // What changed since the last computation; unknown until the first one.
  Since since;
  std::set<std::string> sincePaths;
  auto unknown = [&] {
    since.known = false;
    sincePaths.clear();
  };
  Instant burst = std::chrono::steady_clock::now();
  std::optional<Instant> due = burst;  // the first computation happens at once
  // Held, the folders are not watched: each write in a watched folder costs the writer a kernel
  // event (a rollback of 2,000 small files spent about half as long again writing them while its
  // folders were watched), and the hold's one reading reads every layer whatever the events said.
  // Its end lists the folders to watch again, so that a folder made meanwhile is watched too.
  bool unwatched = false;

  // Something is to be read again: the last reading no longer tells the folder.
  auto unsettle = [&] {
    std::lock_guard lock(mu_);
    settledKey_.reset();
  };
  auto schedule = [&] {
    unsettle();
    Instant now = std::chrono::steady_clock::now();
    if (!pending) {
      pending = true;
      burst = now;
    }
    due = std::min(now + kQuiet, burst + kCeiling);
  };

  while (true) {
    bool request = false;
    bool released = false;
    bool held = false;
    std::deque<base::WatchEvent> events;
    std::deque<base::Error> errors;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] {
        return stop.stop_requested() || requested_ || released_ || (holds_ > 0) != unwatched ||
               !events_.empty() || !errors_.empty();
      };
      // While held, a due reading waits for the release rather than for its time.
      if (due && holds_ == 0) {
        cv_.wait_until(lock, *due, ready);
      } else {
        cv_.wait(lock, ready);
      }
      if (stop.stop_requested()) break;
      request = std::exchange(requested_, false);
      released = std::exchange(released_, false);
      held = holds_ > 0;
      events.swap(events_);
      errors.swap(errors_);
      // Until the batch is judged, the last reading is not known to tell the folder still.
      judging_ = true;
    }
    if (request) {
      schedule();
      rescan = true;
      unknown();
    }
    for (base::Error& e : errors) {
      publishError(base::Error(fmt::format("file watcher: {}", e.Message()), e), stop);
      schedule();
      rescan = true;
      unknown();
    }
    for (const base::WatchEvent& e : events) {
      if (!relevant(folder_, gitDir, e.path, e.ops)) continue;
      if (gitDir.empty() || base::filepath::Equal(base::filepath::Dir(e.path), gitDir)) {
        unknown();
      } else if (since.known && sincePaths.insert(e.path).second && sincePaths.size() > Since::kSincePaths) {
        unknown();
      }
      if (isIndex(gitDir, e.path)) {
        indexTouched = true;
      } else if ((e.ops & (base::kCreate | base::kRemove | base::kRename)) &&
                 changesWatchSet(gitDir, e.path, watched)) {
        rescan = true;
      }
      if ((e.ops & (base::kRemove | base::kRename)) && watched.erase(e.path) > 0) {
        // The folder itself went away; the watcher has dropped it already.
      }
      schedule();
    }
    if (held && !unwatched) {
      for (const std::string& dir : watched) (void)watcher_->Remove(dir);
      watched.clear();
      unwatched = true;
    }
    // The hold's one reading begins now: the writes it covered have ended, so there is no burst
    // to wait out. Nothing was watched meanwhile: it lists the folders again and is told nothing.
    if ((released || !held) && unwatched) {
      unwatched = false;
      released = true;
      rescan = true;
      unknown();
    }
    if (released) {
      schedule();
      due = std::chrono::steady_clock::now();
    }
    {
      std::lock_guard lock(mu_);
      judging_ = false;
    }
    if (held || !due || std::chrono::steady_clock::now() < *due) continue;

    // The timer fired.
    due.reset();
    pending = false;
    if (stop.stop_requested()) break;
    if (indexTouched && !rescan) {
      std::optional<std::string> paths = indexPaths(gitDir);
      rescan = !paths || !listedPaths || *paths != *listedPaths;
    }
    indexTouched = false;
    if (rescan) {
      // Read before the listing: an index written while git lists is then compared against the
      // older paths, and lists again.
      // Before the first listing the git directory is the one the folder's ".git" names, when it
      // can be told without git; the listing confirms it.
      std::string before = gitDir.empty() ? workspace::localGitDir(folder_).value_or("") : gitDir;
      listedPaths = before.empty() ? std::nullopt : indexPaths(before);
      ++listings_;
      auto set = watchDirs(folder_);
      if (!set) {
        publishError(set.error(), stop);
        continue;
      }
      // Another git directory than the one read before: the next index event lists again.
      if (!base::filepath::Equal(before, set->gitDir)) listedPaths.reset();
      gitDir = set->gitDir;
      std::optional<base::Error> failed;
      for (const std::string& dir : set->dirs) {
        if (watched.contains(dir)) continue;
        auto st = watcher_->Add(dir);
        if (!st) {
          if (base::Is(st.error(), base::kNotExist)) continue;  // vanished: watched after a later rescan
          failed = st.error();
          break;
        }
        watched.insert(dir);
      }
      if (failed) {
        publishError(base::Error(fmt::format("watch directories: {}", failed->Message()), *failed), stop);
        continue;
      }
      for (auto it = watched.begin(); it != watched.end();) {
        if (set->dirs.contains(*it)) {
          ++it;
          continue;
        }
        (void)watcher_->Remove(*it);
        it = watched.erase(it);
      }
    }
    // A listing may have added folders whose new entries had no event: the reading is told
    // nothing then.
    if (rescan) unknown();
    since.paths.assign(sincePaths.begin(), sincePaths.end());
    Result result = compute_(since, stop);
    since.known = true;
    since.paths.clear();
    sincePaths.clear();
    std::optional<std::string> key;
    if (!result.Err) key = result.Key;
    publish(std::move(result), stop);
    rescan = false;
    if (key) {
      std::lock_guard lock(mu_);
      settledKey_ = std::move(key);
    }
  }
  watcher_->Close();
  finish();
}

void Monitor::runRemote(std::stop_token stop) {
  std::stop_token wake;
  bool first = true;
  while (!stop.stop_requested()) {
    if (!first) {
      {
        std::lock_guard lock(mu_);
        if (stop.stop_requested()) break;
        if (requested_ || released_) {
          requested_ = false;
          released_ = false;
        } else {
          wake_ = std::stop_source();
          wake = wake_.get_token();
        }
      }
      if (wake.stop_possible() && !wake.stop_requested()) {
        // Either the 3 seconds pass, or a request or Close ends the wait early.
        clock_.SleepFor(kPoll, wake);
      }
      wake = {};
      if (stop.stop_requested()) break;
      std::lock_guard lock(mu_);
      requested_ = false;
    }
    first = false;
    {
      // Held: no reading begins until the last hold ends; its end asks for this one.
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop.stop_requested() || holds_ == 0; });
      if (stop.stop_requested()) break;
      released_ = false;
    }
    Result r = compute_(Since{}, stop);
    if (stop.stop_requested()) break;
    publish(std::move(r), stop);
  }
  finish();
}

}  // namespace changes
