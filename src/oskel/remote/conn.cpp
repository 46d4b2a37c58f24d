// The connection registry, the state machine of a Conn and its probe.
#include "oskel/remote/conn.h"

#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"
#include "oskel/remote/location.h"

namespace oskel::remote {
namespace {

// The mutex guards only the map. Each Conn sits in its own heap allocation and no entry is erased,
// so a pointer or reference to one stays valid after the lock is dropped.
struct Registry {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<Conn>, std::less<>> conns;
};

// Never destroyed: background attempts may still hold a Conn while the process exits.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// The order of the output is what parseProbe relies on: home folder, kernel name, then markers,
// with the time directly after "gnu". A tool that is not found leaves the exit status at 0, since
// an if whose test fails without an else succeeds, so only a home folder that cannot be entered or
// printed fails the probe.
constexpr std::string_view kProbe =
    "(cd -- \"$HOME\" && pwd -P) || exit 1\n"
    "uname -s\n"
    "if stat -c %s / >/dev/null 2>&1; then echo gnu; stat -c %.9Y / 2>/dev/null; fi\n"
    "for t in git rg inotifywait; do\n"
    "  if command -v $t >/dev/null 2>&1; then echo have:$t; fi\n"
    "done\n";

}  // namespace

std::string_view StateText(State s) {
  switch (s) {
    case State::kConnecting:
      return "connecting";
    case State::kConnected:
      return "connected";
    default:
      return "offline";
  }
}

// The first two lines are taken by position and the rest by marker, and unknown lines are ignored.
// For example "/home/u", "Linux", "gnu", "1700000000.123456789", "have:git" gives that home and os
// with gnu, nanos and git set.
base::Result<remote::Info> parseProbe(std::string_view out) {
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
  std::vector<std::string> lines = base::Split(out, "\n");
  if (out.empty() || lines.size() < 2) return base::Fail("the host did not answer as a POSIX shell does");
  remote::Info info;
  info.home = lines[0];
  info.os = lines[1];
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l == "gnu") {
      info.gnu = true;
      if (i + 1 < lines.size()) {
        const std::string& next = lines[i + 1];
        // A fraction such as "1700000000.123456789" counts. A format echoed back unexpanded still
        // holds its 'Y' and is rejected, and when no time was printed the next line is a marker
        // like "have:git", which has no dot.
        info.nanos = next.find('.') != std::string::npos && next.find('Y') == std::string::npos;
      }
    } else if (l == "have:git") {
      info.git = true;
    } else if (l == "have:rg") {
      info.rg = true;
    } else if (l == "have:inotifywait") {
      info.inotify = true;
    }
  }
  return info;
}

Conn::Conn(std::string host) : host_(std::move(host)) {}

Conn::~Conn() {
  std::list<std::unique_ptr<Attempt>> attempts;
  {
    std::lock_guard lock(attempts_mu_);
    // The list is emptied under the lock but joined outside it, because a running attempt may call
    // a subscriber that enters Connect, which takes the same mutex.
    attempts.swap(attempts_);
  }
  attempts.clear();  // each task is asked to stop (which kills its probe) and joined
  // The private folder (control sockets) goes with the connection; registered connections live
  // until Shutdown, which removes theirs.
  if (!dir_.empty()) (void)base::RemoveAll(dir_);
}

std::pair<State, std::optional<base::Error>> Conn::State() const {
  std::lock_guard lock(mu_);
  return {state_, err_};
}

bool Conn::Connected() const {
  std::lock_guard lock(mu_);
  return state_ == remote::State::kConnected;
}

remote::Info Conn::Info() const {
  std::lock_guard lock(mu_);
  return info_;
}

int Conn::Users() const {
  std::lock_guard lock(mu_);
  return users_;
}

std::string Conn::PrivateDir() const {
  std::lock_guard lock(mu_);
  return dir_;
}

std::function<void()> Conn::Subscribe(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  int id = next_sub_++;
  subs_.emplace(id, std::move(callback));
  // The returned action holds a plain pointer to this Conn, so it must not be called after the
  // Conn is gone.
  return [this, id] {
    std::lock_guard lock(mu_);
    subs_.erase(id);
  };
}

void Conn::notify() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    // Copied so that callbacks run unlocked and may call State, Subscribe or their own removal.
    // One removed after this copy can still be called once more.
    for (auto& [id, cb] : subs_) callbacks.push_back(cb);
  }
  for (auto& cb : callbacks) cb();
}

void Conn::Acquire() {
  std::lock_guard lock(mu_);
  ++users_;
}

void Conn::Release() {
  bool last;
  {
    std::lock_guard lock(mu_);
    --users_;
    last = users_ <= 0;
  }
  if (last) {
    stopForwards();
    Disconnect();
  }
}

base::Result<std::string> Conn::socket() {
  std::lock_guard lock(mu_);
  // A failure leaves dir_ empty, so the next call tries again.
  if (dir_.empty()) dir_ = TRY(base::MakeTempDir("", "oskel-ssh-*"));
  return dir_;
}

void Conn::Connect() {
  if (auto ok = CheckHost(host_); !ok) {
    {
      std::lock_guard lock(mu_);
      err_ = ok.error();
    }
    notify();
    return;
  }
  std::shared_ptr<std::stop_source> attempt;
  {
    std::lock_guard lock(mu_);
    // Tested and changed under one lock, so two callers at once cannot both start a probe.
    if (state_ != remote::State::kOffline) return;
    state_ = remote::State::kConnecting;
    err_.reset();
    attempt = std::make_shared<std::stop_source>();
    ctx_ = attempt;
  }
  notify();
  auto task = std::make_unique<Attempt>();
  Attempt* raw = task.get();
  std::lock_guard lock(attempts_mu_);
  // Attempts that have finished are joined here, so the list holds at most the ones still running
  // (a subscriber that calls Connect from its callback runs on an attempt that has not finished,
  // which is therefore never joined from itself).
  attempts_.remove_if([](const std::unique_ptr<Attempt>& a) {
    if (!a->finished.load()) return false;
    a->thread.join();
    return true;
  });
  // The thread is assigned while attempts_mu_ is held, so no other Connect can see the entry
  // before it has a thread to join.
  raw->thread = std::jthread([this, attempt, raw](std::stop_token stop) {
    {
      // Stopping the thread does not by itself end the probe, which watches the attempt's token;
      // this passes the request on.
      std::stop_callback on_stop(stop, [&attempt] { attempt->request_stop(); });
      dial(attempt);
    }
    raw->finished.store(true);
  });
  attempts_.push_back(std::move(task));
}

void Conn::dial(std::shared_ptr<std::stop_source> attempt) {
  std::optional<base::Error> failed;
  remote::Info info;
  if (auto dir = socket(); !dir) {
    failed = dir.error();
  } else {
    // Calls run directly because RunScript refuses any state but connected, and the state here is
    // still connecting.
    ScriptResult r = run(attempt->get_token(), std::nullopt, kProbe, {});
    if (r.error) {
      failed = *r.error;
    } else if (auto parsed = parseProbe(r.out); !parsed) {
      failed = parsed.error();
    } else {
      info = std::move(*parsed);
    }
  }
  {
    std::lock_guard lock(mu_);
    // ctx_ identifies the current attempt. After a Disconnect, or a newer Connect, it no longer
    // matches, and this late result is dropped instead of overwriting the newer state.
    if (ctx_ == attempt) {
      if (failed) {
        state_ = remote::State::kOffline;
        err_ = failed;
        attempt->request_stop();
        ctx_.reset();
      } else {
        state_ = remote::State::kConnected;
        info_ = std::move(info);
      }
    }
  }
  notify();
}

void Conn::Disconnect() {
  std::shared_ptr<std::stop_source> cancel;
  remote::State previous;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(ctx_);
    ctx_.reset();
    previous = state_;
    state_ = remote::State::kOffline;
    err_.reset();
  }
  // Done after the lock is released, since request_stop runs the registered stop callbacks on this
  // thread before it returns.
  if (cancel) cancel->request_stop();
  if (previous != remote::State::kOffline) notify();
}

Conn& For(std::string_view host) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  // Search and insertion share one lock, so two callers naming the same new host get the same
  // Conn.
  auto it = r.conns.find(host);
  if (it == r.conns.end()) {
    it = r.conns.emplace(std::string(host), std::make_unique<Conn>(std::string(host))).first;
  }
  return *it->second;
}

std::optional<Located> Lookup(std::string_view location) {
  SplitLocation s = Split(location);
  if (!s.remote) return std::nullopt;
  // Even a mere query, such as IsConnected, registers an offline Conn for a host not seen before.
  return Located{&For(s.host), std::move(s.path)};
}

bool IsConnected(std::string_view location) {
  auto l = Lookup(location);
  return l && l->conn->Connected();
}

void Shutdown() {
  std::vector<Conn*> all;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    // Only the pointers are gathered under the registry lock; the joins below wait for tasks whose
    // subscribers may call For.
    for (auto& [host, c] : r.conns) all.push_back(c.get());
  }
  for (Conn* c : all) {
    c->stopForwards();
    c->Disconnect();
    // The registry is never freed, so no ~Conn joins its dial tasks: they are asked to stop and
    // joined here, and the process ends with none of them left running.
    std::list<std::unique_ptr<Conn::Attempt>> attempts;
    {
      std::lock_guard lock(c->attempts_mu_);
      attempts.swap(c->attempts_);
    }
    // Joined before mu_ is taken, because dial needs that mutex to finish, and before the folder
    // is removed, because dial may still create it through socket.
    attempts.clear();
    std::lock_guard lock(c->mu_);
    if (!c->dir_.empty()) {
      (void)base::RemoveAll(c->dir_);
      c->dir_.clear();
    }
  }
}

std::jthread FeedInput(base::Child& child, std::string input) {
  return std::jthread([&child, in = std::move(input)] {
    (void)child.Write(in);
    // Runs even when the write failed, so the child still sees the end of its input.
    child.CloseStdin();
  });
}

Tail ReadErrTail(base::Child& child) {
  Tail err;
  while (true) {
    auto more = child.ReadErr(64 * 1024);
    // A read error ends the loop just as the end of the stream does, and what was gathered so far
    // is returned.
    if (!more || more->empty()) break;
    err.Add(*more);
  }
  return err;
}

}  // namespace oskel::remote
