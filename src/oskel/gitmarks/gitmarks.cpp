#include "oskel/gitmarks/gitmarks.h"

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"

namespace oskel::gitmarks {
namespace {

constexpr int64_t kMaxHeadBytes = 64LL << 20;

// Every LF splits; n line feeds give n + 1 lines.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', at)) {
    out.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  out.emplace_back(text.substr(at));
  return out;
}

// The HEAD lines of the file, when there are any to compare with.
struct Head {
  std::optional<std::vector<std::string>> lines;
  std::string root, dir;
};

Head loadHead(std::stop_token stop, const std::string& path) {
  Head out;
  auto repo = git::Repo::OpenContext(stop, base::filepath::Dir(path));
  if (!repo) return out;
  out.root = repo->Root;
  out.dir = repo->Dir;
  git::ObjectResult blob = repo->ReadBlob("HEAD", path, kMaxHeadBytes);
  if (blob.Err || !blob.Value.exists || stop.stop_requested()) return out;
  const std::string& c = blob.Value.content;
  if (c.find('\0') != std::string::npos || !base::ValidUTF8(c)) return out;
  out.lines = splitLines(base::ReplaceAll(c, "\r\n", "\n"));
  return out;
}

}  // namespace

std::vector<linediff::Kind> KindsOf(const std::vector<linediff::Hunk>& hunks, size_t lines) {
  std::vector<linediff::Kind> out(lines, linediff::Unchanged);
  for (const linediff::Hunk& h : hunks) {
    const int64_t changed = std::min(h.ALen, h.BLen);
    for (int64_t i = 0; i < h.BLen; ++i) {
      const size_t at = static_cast<size_t>(h.B + i);
      if (at < out.size()) out[at] = i < changed ? linediff::Changed : linediff::Added;
    }
  }
  return out;
}

struct Marks::State {
  Options options;
  base::Clock& clock() { return options.clock != nullptr ? *options.clock : base::RealClock(); }

  // The marks (UI thread only).
  std::vector<linediff::Kind> lines;
  uint64_t version = 0;
  uint64_t revision = 0;
  std::vector<linediff::Hunk> hunks;
  std::string root, dir;
  // The HEAD lines, and those the marks were diffed against: shared with the diff's task and
  // kept by reference, never copied on the UI thread (a 100,000-line file's copy took
  // milliseconds of a keystroke's frame, twice for each diff).
  std::shared_ptr<const std::vector<std::string>> base;
  std::shared_ptr<const std::vector<std::string>> of;
  bool loaded = false, loading = false, diffed = false, running = false, waiting = false, closed = false;
  std::string path;
  uint64_t generation = 0;
  base::Clock::Instant started{};
  std::optional<std::stop_source> cancel;  // the running HEAD load's
  std::optional<std::stop_source> timer;   // the pending delayed diff's

  // Background tasks, joined when the marks go (each sets its flag when done).
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex tasksMu;
  std::list<Task> tasks;

  void spawn(std::function<void(std::stop_token)> fn) {
    std::lock_guard lock(tasksMu);
    for (auto it = tasks.begin(); it != tasks.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = tasks.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks.push_back(Task{std::jthread([fn = std::move(fn), done](std::stop_token st) {
                           fn(st);
                           done->store(true);
                         }),
                         done});
  }

  void headMoved() {
    ++revision;
    ++generation;
    loaded = diffed = waiting = false;
    base.reset();
    of.reset();
    lines.clear();
    hunks.clear();
    if (cancel) {
      cancel->request_stop();
      cancel.reset();
    }
    if (timer) {
      timer->request_stop();
      timer.reset();
    }
  }
};

Marks::Marks(Options options) : s_(std::make_shared<State>()) { s_->options = options; }

Marks::~Marks() {
  std::list<State::Task> tasks;
  {
    std::lock_guard lock(s_->tasksMu);
    tasks.swap(s_->tasks);
  }
  if (s_->cancel) s_->cancel->request_stop();
  if (s_->timer) s_->timer->request_stop();
  for (auto& t : tasks) t.thread.request_stop();
  // jthreads join as the list goes.
}

void Marks::Refresh(const std::string& path, const Snapshot& snap, const Post& post) {
  State& s = *s_;
  if (path.empty() || s.closed) return;
  if (path != s.path) {
    s.headMoved();
    s.path = path;
  }
  if (!s.loaded && !s.loading) {
    s.loading = true;
    std::stop_source load;
    s.cancel = load;
    const uint64_t gen = s.generation;
    std::shared_ptr<State> keep = s_;
    const auto deadline = s.options.deadline;
    // The deadline: a timer on the marks' clock that cancels the load (and kills its git child).
    s.spawn([keep, load, deadline](std::stop_token st) mutable {
      // Ends early when the load ends (or is cancelled) or the marks go.
      std::stop_source both;
      std::stop_callback a(st, [&] { both.request_stop(); });
      std::stop_callback b(load.get_token(), [&] { both.request_stop(); });
      if (keep->clock().SleepFor(deadline, both.get_token())) load.request_stop();
    });
    s.spawn([keep, load, path, gen, post](std::stop_token st) mutable {
      std::stop_source both;
      std::stop_callback a(st, [&] { both.request_stop(); });
      std::stop_callback b(load.get_token(), [&] { both.request_stop(); });
      Head head = loadHead(both.get_token(), path);
      post([keep, gen, head = std::move(head)]() mutable {
        State& s = *keep;
        s.loading = false;
        if (s.closed || s.generation != gen) return;
        if (s.cancel) s.cancel->request_stop();  // ends the deadline timer
        s.cancel.reset();
        s.loaded = true;
        s.diffed = false;
        s.root = std::move(head.root);
        s.dir = std::move(head.dir);
        s.base =
            head.lines ? std::make_shared<const std::vector<std::string>>(std::move(*head.lines)) : nullptr;
        if (!s.base) {
          s.lines.clear();
          s.hunks.clear();
          s.of.reset();
        }
      });
      // The deadline is cancelled once the result is posted (the posted function also ends it).
      load.request_stop();
    });
  }
  if (!s.loaded || !s.base || s.running || s.waiting || (s.diffed && snap.version == s.version)) return;
  const auto now = s.clock().Monotonic();
  if (s.diffed && now - s.started < s.options.debounce) {
    // Debounce: wake the window when the rest of the interval has passed; the diff starts at the
    // next Refresh that the post brings about.
    s.waiting = true;
    std::stop_source timer;
    s.timer = timer;
    // An absolute time, so that the clock moving before the task sleeps does not delay it.
    const auto due = s.started + s.options.debounce;
    const uint64_t gen = s.generation;
    std::shared_ptr<State> keep = s_;
    s.spawn([keep, timer, due, gen, post](std::stop_token st) mutable {
      std::stop_source both;
      std::stop_callback a(st, [&] { both.request_stop(); });
      std::stop_callback b(timer.get_token(), [&] { both.request_stop(); });
      for (auto now = keep->clock().Monotonic(); now < due; now = keep->clock().Monotonic()) {
        if (!keep->clock().SleepFor(due - now, both.get_token())) return;
      }
      post([keep, gen] {
        if (keep->generation == gen) {
          keep->waiting = false;
          keep->timer.reset();
        }
      });
    });
    return;
  }
  s.running = true;
  s.started = now;
  const uint64_t gen = s.generation;
  std::shared_ptr<State> keep = s_;
  std::shared_ptr<const std::vector<std::string>> headLines = s.base;
  s.spawn([keep, snap, headLines, gen, post](std::stop_token) {
    std::vector<std::string> buffer = splitLines(snap.text ? snap.text() : std::string());
    std::vector<linediff::Hunk> hunks = linediff::Hunks(*headLines, buffer);
    std::vector<linediff::Kind> kinds = KindsOf(hunks, buffer.size());
    post([keep, gen, hunks = std::move(hunks), kinds = std::move(kinds), headLines,
          version = snap.version]() mutable {
      State& s = *keep;
      s.running = false;
      if (s.closed || !s.loaded || s.generation != gen) return;
      ++s.revision;
      s.lines = std::move(kinds);
      s.hunks = std::move(hunks);
      s.of = headLines;
      s.version = version;
      s.diffed = true;
    });
  });
}

bool Marks::Settled(const std::string& path, uint64_t version) const {
  const State& s = *s_;
  if (path.empty() || s.closed) return true;
  if (path != s.path || (!s.loaded && !s.loading)) return false;
  return !s.loaded || !s.base || s.running || s.waiting || (s.diffed && version == s.version);
}

void Marks::HeadMoved() { s_->headMoved(); }

void Marks::Close() {
  s_->closed = true;
  s_->headMoved();
}

const std::vector<linediff::Kind>& Marks::Lines() const { return s_->lines; }
uint64_t Marks::Version() const { return s_->version; }
uint64_t Marks::Revision() const { return s_->revision; }
const std::vector<linediff::Hunk>& Marks::Hunks() const { return s_->hunks; }
const std::string& Marks::Root() const { return s_->root; }
const std::string& Marks::Dir() const { return s_->dir; }
const std::vector<std::string>& Marks::Base() const {
  static const std::vector<std::string> none;
  return s_->of ? *s_->of : none;
}
bool Marks::Loading() const { return s_->loading; }
bool Marks::Running() const { return s_->running; }
bool Marks::Waiting() const { return s_->waiting; }

}  // namespace oskel::gitmarks
