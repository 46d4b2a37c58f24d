// The window's side of ssh connections: one watch per host holding a user count on the shared
// connection and turning its notifications into work on the UI thread, waiting for a connection,
// the connect dialog's actions, reconnecting and disconnecting.
#include <fmt/format.h>

#include "base/channel.h"
#include "base/strings.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/remote/hosts.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace remote = oskel::remote;

// Each argument fills the next "%s" or "%d" to the right of the previous one, whichever letter it
// is, and any other percent sign stays as text. With "Copy %s: 5% of %d" and {"a%d", "7"} the
// result is "Copy a%d: 5% of 7". Surplus arguments are dropped and surplus places stay unfilled.
std::string fillArgs(std::string text, std::initializer_list<std::string> args) {
  size_t from = 0;
  for (const std::string& arg : args) {
    size_t at = text.find('%', from);
    while (at != std::string::npos && (at + 1 >= text.size() || (text[at + 1] != 's' && text[at + 1] != 'd')))
      at = text.find('%', at + 1);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    // Continuing after the inserted text keeps a "%s" inside an argument, such as a file name,
    // from being taken for a place.
    from = at + arg.size();
  }
  return text;
}

// ---- tasks ----

void TaskSet::start(std::function<void()> fn) {
  // Erasing a finished task joins its thread, which is quick because the flag is the last thing
  // the thread sets.
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{std::jthread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
}

TaskSet::~TaskSet() {
  for (Task& t : tasks_) {
    // The functions receive no stop token, so this waits for each one to run to its end.
    if (t.thread.joinable()) t.thread.join();
  }
}

// ---- waiting for a connection ----

base::Status connectSSH(std::stop_token stop, std::chrono::steady_clock::time_point deadline,
                        remote::Conn& conn) {
  // Notifications between two readings collapse into one wake-up; every wake-up reads again.
  auto tokens = std::make_shared<base::Channel<int>>(1);
  // Subscribing before Connect() means a change that happens right after it still leaves a token
  // to wake the loop.
  std::function<void()> unsubscribe = conn.Subscribe([tokens] { (void)tokens->TrySend(1); });
  conn.Connect();
  for (;;) {
    auto [state, err] = conn.State();
    // Offline counts as failure even on the first reading, so the wait relies on Connect() having
    // left that state by the time it returns.
    if (state == remote::State::kOffline) {
      unsubscribe();
      if (err) return std::unexpected(*err);
      return std::unexpected(base::Error(remote::kNotConnected));
    }
    if (state == remote::State::kConnected) {
      unsubscribe();
      return base::Ok();
    }
    // Checked only after the state, so a connection that came up just at the deadline still counts
    // as success.
    const auto now = std::chrono::steady_clock::now();
    if (stop.stop_requested() || now >= deadline) break;
    (void)tokens->ReceiveFor(deadline - now, stop);
  }
  conn.Disconnect();
  unsubscribe();
  // Stop is tested first: a wait that was both cancelled and late reports the cancellation.
  if (stop.stop_requested()) return std::unexpected(base::Error(base::kCanceled));
  return std::unexpected(base::Error(kDeadlineExceeded));
}

// ---- watches ----

SshView* Remote::findSSH(const std::string& host) {
  auto it = sshHosts_.find(host);
  return it == sshHosts_.end() ? nullptr : &it->second;
}

// Takes the host's user count on the first call only; later calls return the existing view, so
// callers may ask again freely.
SshView& Remote::watchSSH(const std::string& host) {
  if (SshView* known = findSSH(host)) return *known;
  remote::Conn& conn = remote::For(host);
  conn.Acquire();
  SshView& view = sshHosts_[host];
  view.conn = &conn;
  view.released = std::make_shared<Signal>();
  // The callback runs on the connection's task: it only posts.
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  std::function<void()> remove =
      conn.Subscribe([gate, self, host] { gate->post([self, host] { self->sshChanged(host); }); });
  auto once = std::make_shared<std::once_flag>();
  std::shared_ptr<Signal> released = view.released;
  // The once flag is shared by all copies of this function, so the count is released a single
  // time. The subscription goes first; Release() then runs on a background task, and `released`
  // tells a waiting thread that it has finished.
  view.unsubscribe = [this, once, remove, released, c = &conn] {
    std::call_once(*once, [&] {
      remove();
      tasks_.start([c, released] {
        c->Release();
        released->raise();
      });
    });
  };
  // The shared connection may already be up, and a new view starts as offline. Reading the state
  // now runs the connected branch without waiting for a notification.
  sshChanged(host);
  return view;
}

void Remote::closeSSHWatches() {
  for (auto& [host, view] : sshHosts_) {
    if (view.unsubscribe) view.unsubscribe();
  }
}

// Compares the current state with the one last seen here, not with the one that caused the
// notification. Repeated calls in an unchanged state therefore only refresh the error text.
void Remote::sshChanged(const std::string& host) {
  SshView* view = findSSH(host);
  if (view == nullptr) return;
  const remote::State old = view->state;
  auto [state, err] = view->conn->State();
  view->state = state;
  auto onHost = [&](const std::string& location) { return remote::HostOf(location) == host; };
  if (state != old) {
    // What was read from the host before may be stale now: blame and git metadata go.
    for (FolderWorkspace* ws : app_.columns().folders()) {
      if (ws->closed || !onHost(ws->root)) continue;
      app_.scm().invalidateBlame(ws->root);
    }
  }
  view->err = err ? err->Message() : std::string();
  if (state == remote::State::kConnected && old != remote::State::kConnected) {
    for (FolderWorkspace* ws : app_.columns().folders()) {
      if (ws->closed || !onHost(ws->root)) continue;
      if (ws->tree) ws->tree->Refresh();
      ws->stale = true;
      // A copy, so the loop stays valid if checking a document changes the folder's list.
      std::vector<DocumentPtr> docs = ws->docs;
      for (const DocumentPtr& doc : docs) app_.files().checkDisk(*ws, doc, false);
    }
    for (const SessionViewPtr& v : app_.sessionViews()) {
      if (v->data && onHost(v->data->Dir)) app_.sessions().refreshSession(v);
    }
  }
  // Only the loss of a connection seen as up raises alerts; a connect attempt that fails does not.
  if (state == remote::State::kOffline && old == remote::State::kConnected) {
    SessionViewPtr selected = selectedView(app_);
    for (const SessionViewPtr& v : app_.sessionViews()) {
      if (!v->data || !onHost(v->data->Dir)) continue;
      app_.alert(v, "SSH disconnected; reconnect before continuing");
      if (v == selected) {
        app_.sessions().dropPreview();
        app_.sessions().dropHunkPreview();
      }
    }
  }
}

// ---- the connect dialog ----

void Remote::openSSH() {
  if (app_.busy()) return;
  sshDialog_ = true;
  if (sshURL_.empty()) sshURL_ = "ssh://";
  Remote* self = this;
  app_.job("Reading SSH aliases…", [self](std::stop_token) -> base::Result<std::function<void()>> {
    std::vector<std::string> aliases = remote::ConfigHosts();
    return std::function<void()>([self, aliases = std::move(aliases)] { self->sshAliases_ = aliases; });
  });
}

void Remote::showSSHDialog(std::string url) {
  sshURL_ = std::move(url);
  sshDialog_ = true;
}

// Only asks the attempt to stop. The job ends on its own, and its closing step finds the dialog
// closed and discards the result.
void Remote::cancelSSHDialog() {
  if (sshCancel_) sshCancel_->request_stop();
  sshDialog_ = false;
}

namespace {

bool supportedOS(std::string_view os) { return os == "Linux" || os == "Darwin"; }

}  // namespace

void Remote::connectProject() {
  if (app_.busy()) return;
  auto location = remote::ParseURL(base::TrimSpace(sshURL_));
  if (!location) {
    app_.reportError(location.error().Message());
    return;
  }
  remote::SplitLocation split = remote::Split(*location);
  const std::string host = split.host;
  SshView& view = watchSSH(host);
  remote::Conn* conn = view.conn;
  // The dialog's own stop source, reachable from cancelSSHDialog() through sshCancel_; the job's
  // token is not used.
  auto cancel = std::make_shared<std::stop_source>();
  sshCancel_ = cancel;
  // Fixed before the job starts, so one limit covers the connect, the system probe and the folder
  // lookup together.
  const auto deadline = std::chrono::steady_clock::now() + connectLimit_;
  FolderLookup lookup = app_.frames().folderLookup();
  auto probe = osProbe_;
  Remote* self = this;
  Application* window = &app_;
  // A bare "/" stands for the user's home: with host "box" and home "/home/u", the folder opened
  // is "/home/u" on "box".
  const bool home = split.path == "/";
  app_.job("Connecting to SSH · " + host,
           [=, lookup = std::move(lookup)](std::stop_token) mutable -> base::Result<std::function<void()>> {
             base::Result<FolderResolution> result = [&]() -> base::Result<FolderResolution> {
               TRY(connectSSH(cancel->get_token(), deadline, *conn));
               remote::Info info = conn->Info();
               const std::string os = probe ? probe(*conn) : info.os;
               if (!supportedOS(os))
                 return std::unexpected(base::Error("remote hosts must use Linux or macOS"));
               std::string folder = home ? remote::Path(host, info.home) : *location;
               return lookup.resolve(folder);
             }();
             if (result) {
               // The probe and the lookup take no stop token, so a cancel or timeout during them
               // is noticed only here and replaces the success.
               if (cancel->stop_requested()) {
                 result = std::unexpected(base::Error(base::kCanceled));
               } else if (std::chrono::steady_clock::now() >= deadline) {
                 result = std::unexpected(base::Error(kDeadlineExceeded));
               }
             }
             // Must follow the check above, or every success would be reported as cancelled.
             cancel->request_stop();
             return std::function<void()>([self, window, cancel, host, result = std::move(result)] {
               // Compared by pointer so that a later attempt's stop source is left in place.
               if (self->sshCancel_ == cancel) self->sshCancel_.reset();
               if (!self->sshDialog_) return;
               if (!result) {
                 window->reportError("SSH: " + result.error().Message());
                 return;
               }
               Application* target = window->frames().switchFolder(result->folder, result->repository);
               self->sshDialog_ = false;
               if (target == nullptr) return;
               // The folder may open in a different window, whose own Remote needs its own watch
               // on the host.
               target->remote().watchSSH(host);
               if (target->columns().findFolder(result->folder) == nullptr)
                 (void)target->columns().openFolder(result->folder);
               target->setStatus("SSH connected · " + target->status());
             });
           });
}

// ---- reconnect and disconnect ----

void Remote::reconnectSSH(const std::string& host) {
  if (app_.busy() || host.empty()) return;
  remote::Conn* conn = watchSSH(host).conn;
  const auto limit = connectLimit_;
  Remote* self = this;
  Application* window = &app_;
  app_.job("Reconnecting SSH · " + host, [=](std::stop_token) -> base::Result<std::function<void()>> {
    // Nothing else holds this source, so the wait ends by connecting, going offline or reaching
    // the limit.
    std::stop_source ctx;
    base::Status st = connectSSH(ctx.get_token(), std::chrono::steady_clock::now() + limit, *conn);
    ctx.request_stop();
    return std::function<void()>([self, window, host, st] {
      // Brings the view up to date before the outcome is shown; the posted notification for the
      // same state then changes little.
      self->sshChanged(host);
      if (!st) {
        window->reportError("SSH: " + st.error().Message());
        return;
      }
      window->setStatus("SSH connected. Review file conflicts before saving.");
    });
  });
}

void Remote::disconnectSSH(const std::string& host) {
  if (app_.busy()) return;
  // Collected first and closed afterwards, so the walk over the terminals is not disturbed by the
  // changes below.
  std::vector<SessionViewPtr> stopping;
  eachTerminal([&](const SessionViewPtr& v) {
    if (v->term && remote::HostOf(terminalDirectory(*v)) == host && !host.empty()) stopping.push_back(v);
  });
  for (const SessionViewPtr& v : stopping) {
    cancelTerminalTransfers(v);
    ++v->generation;
    // Needs the terminal handle, so it comes before the handle is closed and reset.
    trackTerminal(*v, v->term);
    (void)v->term->Close();
    v->term.reset();
    v->running = false;
    v->message = "SSH disconnected";
  }
  app_.sessions().dropPreview();
  app_.sessions().dropHunkPreview();
  // Looks up without creating a watch, so a host nobody watches is not acquired just to be
  // disconnected. The watch itself stays, and its subscription reports the change to sshChanged().
  if (SshView* view = findSSH(host)) {
    remote::Conn* conn = view->conn;
    tasks_.start([conn] { conn->Disconnect(); });
  }
}

}  // namespace pelko
