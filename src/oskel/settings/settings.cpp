// The settings store: loading with migration, guarded and debounced writing, watching, and the
// recent-folder and older window-list operations.
#include "oskel/settings/settings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <set>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/keymap/folder_watch.h"
#include "oskel/keymap/keymap.h"

namespace oskel::settings {

// The writer state shared with the timer and watcher threads.
// Lock order: write_mu before mu.
struct Settings::Shared {
  Shared(std::string p, std::string sp, base::Clock& c)
      : path(std::move(p)), state_path(std::move(sp)), clock(c) {}

  const std::string path;
  const std::string state_path;
  base::Clock& clock;

  // Serialises every write of settings.json and state.json, so that the check of a text's age
  // and the write itself cannot interleave with another writer.
  std::mutex write_mu;

  std::mutex mu;  // guards everything below
  std::jthread timer;
  uint64_t timer_gen = 0;
  // Every text is numbered when it is encoded; a file is never written with a text older than the
  // one it holds from this object, so a late delayed write cannot undo an immediate one.
  uint64_t seq = 0;
  std::string written;  // settings.json as last written or persisted
  uint64_t written_seq = 0;
  std::string state_written;  // state.json as last written, persisted or read
  uint64_t state_written_seq = 0;
  std::vector<std::shared_ptr<StopFunc>> watches;
  std::atomic<uint64_t> watch_checks{0};

  // The state writer: the newest text handed to PersistStateLater and not yet taken for a write,
  // and whether a write of one runs; state_cv tells of both changing.
  struct StateText {
    std::string text;
    uint64_t n = 0;
    std::function<void(const base::Status&)> done;
  };
  std::optional<StateText> state_waiting;
  bool state_writing = false;
  std::condition_variable_any state_cv;
  std::jthread state_writer;  // started with the first text

  uint64_t NextSeq() {
    std::lock_guard lock(mu);
    return ++seq;
  }

  base::Status WriteTexts(const std::string& settings_text, const std::string& state_text, uint64_t n);
  // Writes state.json with text number n unless a newer text was written; under write_mu.
  base::Status WriteStateText(const std::string& text, uint64_t n);
  // Takes the waiting text (state_writing must be false, lock held), writes it unlocked, then
  // runs its done; Ok when nothing waits.
  base::Status WriteWaitingState(std::unique_lock<std::mutex>& lock);
  // The state writer's thread: a burst's newest text, kStateDelay after its first; on a stop the
  // waiting text is written at once.
  void RunStateWriter(std::stop_token stop);
};

namespace {

base::Status PrefsParse(std::string_view text) {
  Prefs p = Default();
  return DecodePrefs(text, p);
}

base::Status StateParse(std::string_view text) {
  State s;
  return DecodeState(text, s);
}

// The existing-file check of state.json (base::CheckOverwritable with the State decoder), given
// the text this object last wrote, persisted or read, which it knows decodes: a file holding
// exactly that text passes without being decoded again (with many folder records, decoding was
// most of a save's work). Any other file, another writer's too, is decoded in full. A stat alone
// could not stand for the comparison: a rewrite in place of the same length within the file
// system's timestamp granularity leaves the stat as it was.
base::Status CheckStateOverwritable(const std::string& path, std::mutex& mu, const std::string& known) {
  auto text = base::ReadFile(path);
  if (text) {
    std::lock_guard lock(mu);
    if (!known.empty() && *text == known) return base::Ok();
  }
  if (!text && base::Is(text.error(), base::kNotExist)) return base::Ok();
  return base::CheckOverwritable(path, path, StateParse);
}

// The guarded write: owner-only folder, a ".pelko-settings-*" temporary sibling that is flushed
// and renamed over the target; on failure the target is unchanged and the temporary file gone.
base::Status GuardedWrite(const std::string& target, std::string_view text) {
  TRY(base::MakeDirAll(base::filepath::Dir(target), 0700));
  base::AtomicWriteOptions opts;
  opts.temp_pattern = ".pelko-settings-*";
  opts.mode = 0600;
  return base::WriteFileAtomic(target, text, opts);
}

// A write of the debounced writer: the target's name with ".tmp" added, renamed over it; never
// over a file that exists and does not decode.
base::Status DebouncedWrite(const std::string& target, std::string_view text,
                            const std::function<base::Status()>& check) {
  TRY(base::MakeDirAll(base::filepath::Dir(target), 0755));
  TRY(check());
  base::AtomicWriteOptions opts;
  opts.mode = 0644;
  return base::WriteFileAtomic(target, text, opts);
}

bool IsRemote(std::string_view path) { return base::ReplaceAll(path, "\\", "/").starts_with("/ssh:"); }

std::string CleanKey(std::string_view folder) { return base::filepath::Clean(folder); }

bool SessionHoldsNothing(const Session& s) {
  if (!s.Expanded.empty() || !s.Review.empty()) return false;
  for (const Column& c : s.Columns)
    if (!c.Tabs.empty()) return false;
  return true;
}

}  // namespace

base::Status Settings::Shared::WriteTexts(const std::string& settings_text, const std::string& state_text,
                                          uint64_t n) {
  std::lock_guard wlock(write_mu);
  bool write_settings, write_state;
  {
    std::lock_guard lock(mu);
    write_settings = n > written_seq && settings_text != written;
    write_state = !state_path.empty() && n > state_written_seq && state_text != state_written;
  }
  base::Status first;
  if (write_settings) {
    auto st =
        DebouncedWrite(path, settings_text, [&] { return base::CheckOverwritable(path, path, PrefsParse); });
    if (st) {
      std::lock_guard lock(mu);
      written = settings_text;
      written_seq = n;
    } else {
      first = std::move(st);
    }
  }
  if (write_state) {
    auto st = DebouncedWrite(state_path, state_text,
                             [&] { return CheckStateOverwritable(state_path, mu, state_written); });
    if (st) {
      std::lock_guard lock(mu);
      state_written = state_text;
      state_written_seq = n;
    } else if (first) {
      first = std::move(st);
    }
  }
  return first;
}

base::Status Settings::Shared::WriteStateText(const std::string& text, uint64_t n) {
  std::lock_guard wlock(write_mu);
  {
    std::lock_guard lock(mu);
    if (n <= state_written_seq) return base::Ok();  // a newer text is on disk
  }
  if (auto onDisk = base::ReadFile(state_path); !onDisk || *onDisk != text) {
    TRY(CheckStateOverwritable(state_path, mu, state_written));
    TRY(GuardedWrite(state_path, text));
  }
  std::lock_guard lock(mu);
  state_written = text;
  state_written_seq = std::max(state_written_seq, n);
  return base::Ok();
}

base::Status Settings::Shared::WriteWaitingState(std::unique_lock<std::mutex>& lock) {
  if (!state_waiting) return base::Ok();
  StateText t = std::move(*state_waiting);
  state_waiting.reset();
  state_writing = true;
  lock.unlock();
  base::Status st = WriteStateText(t.text, t.n);
  if (t.done) t.done(st);
  lock.lock();
  state_writing = false;
  state_cv.notify_all();
  return st;
}

void Settings::Shared::RunStateWriter(std::stop_token stop) {
  std::unique_lock lock(mu);
  for (;;) {
    state_cv.wait(lock, stop, [&] { return state_waiting.has_value(); });
    if (!state_waiting) return;  // stopped with nothing to write
    if (!stop.stop_requested()) {
      // The burst: texts handed meanwhile replace the waiting one.
      lock.unlock();
      (void)clock.SleepFor(kStateDelay, stop);
      lock.lock();
    }
    // FlushState may have taken the text, or be writing one.
    state_cv.wait(lock, [&] { return !state_writing; });
    (void)WriteWaitingState(lock);
  }
}

bool IsLooseFilesKey(std::string_view key) {
  return key.starts_with(std::string_view("\0pelko:loose-files", 18));
}

Settings::Settings(std::string path, base::Clock& clock) : clock_(clock) {
  path_ = std::move(path);
  if (!path_.empty()) state_path_ = base::filepath::Join(base::filepath::Dir(path_), "state.json");
  shared_ = std::make_shared<Shared>(path_, state_path_, clock);
  prefs() = Default();
}

Settings::~Settings() {
  std::jthread timer;
  std::jthread state_writer;
  std::vector<std::shared_ptr<StopFunc>> watches;
  {
    std::lock_guard lock(shared_->mu);
    timer = std::move(shared_->timer);
    state_writer = std::move(shared_->state_writer);
    ++shared_->timer_gen;
    watches.swap(shared_->watches);
  }
  for (auto& w : watches) (*w)();
  // A pending delayed write is dropped: nothing is written at exit by this object. A state text
  // handed to the state writer is written now: the stop cuts its delay short.
  state_writer = std::jthread();
}

std::unique_ptr<Settings> New(const std::string& path, const Prefs& prefs, base::Clock& clock) {
  std::unique_ptr<Settings> s(new Settings(path, clock));
  s->SetPrefs(NormalizePrefs(prefs));
  return s;
}

std::unique_ptr<Settings> Load(const std::string& path, base::Clock& clock) {
  std::unique_ptr<Settings> s(new Settings(path, clock));
  if (path.empty()) return s;
  Legacy legacy;
  OldLayout old;
  auto settings_text = base::ReadFile(path);
  if (settings_text) {
    Prefs p = Default();
    if (!DecodePrefs(*settings_text, p)) {
      auto fresh = New(path, Default(), clock);
      (void)fresh->ReadState();
      return fresh;
    }
    s->prefs() = p;
    (void)DecodeLegacy(*settings_text, legacy);
  }
  bool migrate = false;
  auto state_text = base::ReadFile(s->state_path_);
  if (state_text) {
    (void)DecodeState(*state_text, s->state());
    (void)DecodeOldLayout(*state_text, old);
  } else if (settings_text) {
    (void)DecodeState(*settings_text, s->state());
    (void)DecodeOldLayout(*settings_text, old);
    migrate = true;
  }
  if (legacy.DiffSplit && s->DiffLayout.empty()) s->DiffLayout = "split";
  s->prefs() = NormalizePrefs(s->prefs());
  if (migrate) s->MigrateLegacy(legacy);
  s->ApplyOldLayout(old);
  if (migrate) {
    if (auto st = s->Flush(); !st)
      base::Log("settings: saving the migrated settings: {}", st.error().Message());
  }
  return s;
}

void Settings::MigrateLegacy(const Legacy& legacy) {
  if (!Windows.empty()) return;
  if (legacy.Folder.empty() && legacy.Columns.empty() && legacy.OpenFiles.empty()) return;
  Window w;
  w.Id = 0;
  w.Folder = legacy.Folder;
  w.Columns = legacy.Columns;
  w.Column = legacy.Column;
  w.PanelOpen = legacy.PanelOpen;
  w.TerminalOpen = legacy.TerminalOpen;
  if (legacy.Columns.empty() && !legacy.OpenFiles.empty()) {
    settings::Column c;
    c.Weight = 1;
    c.Active = -1;
    for (size_t i = 0; i < legacy.OpenFiles.size(); ++i) {
      Tab t;
      t.File = legacy.OpenFiles[i];
      c.Tabs.push_back(std::move(t));
      if (legacy.OpenFiles[i] == legacy.ActiveFile) c.Active = static_cast<int64_t>(i);
    }
    w.Columns = {std::move(c)};
    w.Column = 0;
  }
  Windows = {std::move(w)};
}

void Settings::ApplyOldLayout(const OldLayout& old) {
  Layout l;
  l.SidebarWidth = old.SidebarWidth != 0 ? old.SidebarWidth : 248;
  l.PanelHeight = old.PanelHeight != 0 ? old.PanelHeight : 260;
  l.SidebarClosed = old.SidebarOpen ? !*old.SidebarOpen : DefaultLayout().SidebarClosed;
  l.SidebarView = old.SidebarView;
  auto apply = [&](Layout& target) {
    if (target.SidebarWidth == 0) target = l;
    target.SidebarWidth = std::clamp(target.SidebarWidth, 160.0f, 600.0f);
    target.PanelHeight = std::clamp(target.PanelHeight, 100.0f, 2000.0f);
  };
  for (Window& w : Windows) apply(w);
  for (auto& [key, session] : Sessions) apply(session);
}

Prefs Settings::SetPrefs(const Prefs& p) {
  Prefs previous = prefs();
  if (p.WordWrap != previous.WordWrap) ++WrapGen;
  prefs() = p;
  return previous;
}

base::Status Settings::PersistPrefs(const Prefs& p) {
  Prefs normal = NormalizePrefs(p);
  std::string text = EncodePrefs(normal);
  if (!path_.empty()) {
    uint64_t n = shared_->NextSeq();
    std::lock_guard wlock(shared_->write_mu);
    TRY(base::CheckOverwritable(path_, path_, PrefsParse));
    TRY(GuardedWrite(path_, text));
    std::lock_guard lock(shared_->mu);
    shared_->written = text;
    shared_->written_seq = std::max(shared_->written_seq, n);
  }
  SetPrefs(normal);
  return base::Ok();
}

base::Status Settings::PersistState() {
  std::string text = EncodeState(state());
  if (state_path_.empty()) return base::Ok();
  uint64_t n = shared_->NextSeq();
  std::lock_guard wlock(shared_->write_mu);
  // A file that already holds these bytes is left as it is: the window records the same state
  // again for each session view it adds and each selection, and every write flushes the disk.
  if (auto onDisk = base::ReadFile(state_path_); !onDisk || *onDisk != text) {
    TRY(CheckStateOverwritable(state_path_, shared_->mu, shared_->state_written));
    TRY(GuardedWrite(state_path_, text));
  }
  std::lock_guard lock(shared_->mu);
  shared_->state_written = text;
  shared_->state_written_seq = std::max(shared_->state_written_seq, n);
  return base::Ok();
}

void Settings::PersistStateLater(std::function<void(const base::Status&)> done) {
  if (state_path_.empty()) {
    if (done) done(base::Ok());
    return;
  }
  Shared::StateText t{EncodeState(state()), shared_->NextSeq(), std::move(done)};
  std::lock_guard lock(shared_->mu);
  shared_->state_waiting = std::move(t);
  if (!shared_->state_writer.joinable()) {
    // The thread holds the shared state, never this object, so it may end after it.
    shared_->state_writer = std::jthread([sh = shared_](std::stop_token stop) { sh->RunStateWriter(stop); });
  }
  shared_->state_cv.notify_all();
}

base::Status Settings::FlushState() {
  std::unique_lock lock(shared_->mu);
  shared_->state_cv.wait(lock, [&] { return !shared_->state_writing; });
  return shared_->WriteWaitingState(lock);
}

base::Status Settings::PersistKeybindings(std::string_view text) {
  keymap::Map map = TRY(keymap::Parse(text));
  if (!map.Errors.empty()) return base::Fail(base::Join(map.Errors, "; "));
  std::string target = keymap::Path(path_);
  if (target.empty()) return base::Fail("no settings directory");
  return GuardedWrite(target, text);
}

base::Status Settings::ReadState() {
  if (state_path_.empty()) return base::Ok();
  // A text waiting for the state writer is older than the file read now: it goes to disk first.
  (void)FlushState();
  auto text = base::ReadFile(state_path_);
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return base::Ok();
    return std::unexpected(text.error());
  }
  State fresh;
  TRY(DecodeState(*text, fresh));
  state() = std::move(fresh);
  std::lock_guard lock(shared_->mu);
  shared_->state_written = *text;
  shared_->state_written_seq = ++shared_->seq;
  return base::Ok();
}

std::pair<std::string, std::string> Settings::Encode() const {
  return {EncodePrefs(prefs()), EncodeState(state())};
}

void Settings::Changed() {
  if (path_.empty()) return;
  auto [settings_text, state_text] = Encode();
  std::jthread previous;
  {
    std::lock_guard lock(shared_->mu);
    previous = std::move(shared_->timer);
    uint64_t gen = ++shared_->timer_gen;
    uint64_t n = ++shared_->seq;
    std::shared_ptr<Shared> sh = shared_;
    shared_->timer = std::jthread(
        [sh, gen, n, a = std::move(settings_text), b = std::move(state_text)](std::stop_token stop) {
          if (!sh->clock.SleepFor(kWriteDelay, stop)) return;
          {
            std::lock_guard lock(sh->mu);
            if (sh->timer_gen != gen) return;  // replaced by a later Changed or a Flush
          }
          auto st = sh->WriteTexts(a, b, n);
          // Nothing waits for this write, so its failure goes to the log; the text is not recorded
          // as written, and the next Flush or Changed writes it again.
          if (!st) base::Log("settings: delayed save failed: {}", st.error().Message());
        });
  }
  // Joined outside the lock: a timer that is already writing finishes first.
  previous = std::jthread();
}

base::Status Settings::Flush() {
  if (path_.empty()) return base::Ok();
  auto [settings_text, state_text] = Encode();
  std::jthread previous;
  uint64_t n;
  {
    std::lock_guard lock(shared_->mu);
    previous = std::move(shared_->timer);
    ++shared_->timer_gen;
    n = ++shared_->seq;
  }
  previous = std::jthread();
  return shared_->WriteTexts(settings_text, state_text, n);
}

base::Result<StopFunc> Settings::Watch(std::function<void(const Prefs&)> callback) {
  if (path_.empty()) return StopFunc([] {});
  std::string target = base::filepath::Clean(path_);
  std::string folder = base::filepath::Dir(target);
  TRY(base::MakeDirAll(folder, 0755));
  std::shared_ptr<Shared> sh = shared_;
  auto debounce = std::make_shared<keymap::Debouncer>(clock_, kWatchDelay, [sh, target, callback] {
    auto text = base::ReadFile(target);
    if (text) {
      bool own;
      {
        std::lock_guard lock(sh->mu);
        own = *text == sh->written;
      }
      Prefs p = Default();
      if (!own && DecodePrefs(*text, p)) callback(NormalizePrefs(p));
    }
    sh->watch_checks.fetch_add(1);
  });
  keymap::Debouncer* d = debounce.get();
  auto watch = keymap::FolderWatch::Open(folder, [target, d](const keymap::FolderEvent& ev) {
    constexpr uint32_t kOps = keymap::kFolderCreate | keymap::kFolderWrite | keymap::kFolderRename;
    if ((ev.ops & kOps) != 0 && base::filepath::Equal(ev.path, target)) d->Trigger();
  });
  if (!watch) {
    debounce->Stop();
    return std::unexpected(watch.error());
  }
  std::shared_ptr<keymap::FolderWatch> w = std::move(*watch);
  auto once = std::make_shared<std::once_flag>();
  auto stop = std::make_shared<StopFunc>([w, debounce, once] {
    std::call_once(*once, [&] {
      w->Close();
      debounce->Stop();
    });
  });
  {
    std::lock_guard lock(shared_->mu);
    shared_->watches.push_back(stop);
  }
  return StopFunc([stop] { (*stop)(); });
}

uint64_t Settings::WatchChecks() const { return shared_->watch_checks.load(); }

// ---- recent folders ----

void Settings::PruneSessions() {
  std::set<std::string, std::less<>> keep;
  auto add = [&](std::string_view p) {
    if (!p.empty()) keep.insert(CleanKey(p));
  };
  for (const auto& r : Recent) add(r);
  for (const auto& p : ProjectOrder) add(p);
  for (const auto& p : ClosedProjects) add(p);
  if (ActiveProject) add(*ActiveProject);
  for (const NativeFrame& f : NativeFrames) {
    for (const auto& p : f.Projects) add(p);
    add(f.ActiveProject);
  }
  for (const Window& w : Windows) add(w.Folder);
  std::erase_if(Sessions, [&](const auto& entry) {
    const auto& [key, session] = entry;
    if (IsLooseFilesKey(key)) return false;     // a window's loose files
    if (session.Closed) return false;           // closed and kept for its next opening
    if (!session.Review.empty()) return false;  // review comments are never dropped here
    if (keep.contains(key) || keep.contains(CleanKey(key))) return false;  // open or recent
    return true;
  });
}

void Settings::AddRecent(std::string_view folder) {
  std::string c = CleanKey(folder);
  std::erase(Recent, c);
  Recent.insert(Recent.begin(), c);
  if (Recent.size() > 10) Recent.resize(10);
  PruneSessions();
}

std::vector<std::string> Settings::RecentExcept(std::string_view folder) const {
  std::vector<std::string> out;
  for (const std::string& r : Recent) {
    if (r == folder) continue;
    if (IsRemote(r)) {
      out.push_back(r);
      continue;
    }
    auto st = base::Stat(r);
    if (st && st->IsDir()) out.push_back(r);
  }
  return out;
}

void Settings::ClearRecent() {
  Recent.clear();
  PruneSessions();
  Changed();
}

// ---- the older window list ----

Window Settings::NewWindow() {
  std::set<int64_t> used;
  for (const Window& w : Windows) used.insert(w.Id);
  int64_t id = 0;
  while (used.contains(id)) ++id;
  Window w;
  w.Id = id;
  static_cast<Layout&>(w) = Windows.empty() ? DefaultLayout() : static_cast<const Layout&>(Windows.front());
  Windows.insert(Windows.begin(), w);
  Changed();
  return w;
}

std::vector<Window> Settings::InRail() const {
  std::vector<Window> out = Windows;
  auto rank = [&](int64_t id) {
    auto it = std::find(Rail.begin(), Rail.end(), id);
    return it == Rail.end() ? Rail.size() : static_cast<size_t>(it - Rail.begin());
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const Window& a, const Window& b) { return rank(a.Id) < rank(b.Id); });
  return out;
}

void Settings::SetRail(const std::vector<Window>& windows) {
  std::vector<int64_t> ids;
  for (const Window& w : windows) ids.push_back(w.Id);
  if (ids == Rail) return;
  Rail = std::move(ids);
  Changed();
}

void Settings::Focused(const Window& window) {
  auto it = std::find_if(Windows.begin(), Windows.end(), [&](const Window& w) { return w.Id == window.Id; });
  if (it == Windows.end() || it == Windows.begin()) return;
  std::rotate(Windows.begin(), it, it + 1);
  Changed();
}

void Settings::Forget(const Window& window) {
  Stash(window);
  std::erase_if(Windows, [&](const Window& w) { return w.Id == window.Id; });
  Changed();
}

void Settings::Stash(const Window& window) {
  if (window.Folder.empty()) return;
  std::string c = CleanKey(window.Folder);
  if (std::find(Recent.begin(), Recent.end(), c) == Recent.end()) return;
  if (SessionHoldsNothing(window)) {
    Sessions.erase(c);
  } else {
    Sessions[c] = static_cast<const Session&>(window);
  }
  Changed();
}

std::optional<Session> Settings::TakeSession(std::string_view folder) {
  auto it = Sessions.find(CleanKey(folder));
  if (it == Sessions.end()) return std::nullopt;
  Session s = std::move(it->second);
  Sessions.erase(it);
  Changed();
  return s;
}

}  // namespace oskel::settings
