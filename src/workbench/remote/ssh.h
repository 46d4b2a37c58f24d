// What the window keeps of ssh hosts, and the rules it applies to them: the per-host watch of a
// shared connection, waiting for a connection, loopback links and port fields, download targets,
// clipboard uploads into terminals and the remote folder picker's record and path rules.
// Everything stateful here is the UI thread's; the pure functions run anywhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/lister.h"
#include "oskel/remote/transfer.h"
#include "oskel/workspace/workspace.h"
#include "workbench/sessions/session_view.h"

namespace pelko {

// A connect that ran out of time.
inline constexpr base::ErrorKind kDeadlineExceeded{"context deadline exceeded"};
// How long a connect of the dialog or a reconnect may take.
inline constexpr std::chrono::seconds kSshConnectLimit{50};
// The standard name of the loopback host.
inline constexpr std::string_view kLoopbackName = "localhost";
// The largest clipboard image uploaded into a terminal (32 MiB).
inline constexpr size_t kMaxClipboardImage = size_t{32} << 20;

// A translated text with its "%s" and "%d" places filled in order.
std::string fillArgs(std::string text, std::initializer_list<std::string> args);

// A one-way flag another thread waits on: raised once, never lowered.
class Signal {
 public:
  void raise() {
    std::lock_guard lock(mu_);
    raised_ = true;
    cv_.notify_all();
  }
  bool raised() {
    std::lock_guard lock(mu_);
    return raised_;
  }
  // Whether it was raised within the time.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return raised_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

// Background tasks that are joined when the owner goes; finished ones are dropped as new ones
// start. UI thread.
class TaskSet {
 public:
  void start(std::function<void()> fn);
  ~TaskSet();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Task> tasks_;
};

// The window's watch of one host: one user count on the shared connection, kept until the window
// closes, and the state and error last seen on the UI thread.
struct SshView {
  oskel::remote::Conn* conn = nullptr;
  oskel::remote::State state = oskel::remote::State::kOffline;
  std::string err;
  std::function<void()> unsubscribe;  // ends the watch; runs at most once
  std::shared_ptr<Signal> released;   // raised once the user count has gone
};

// Starts connecting and waits until the connection is connected (success), offline (its last
// error, else "not connected"), cancelled (kCanceled) or past the deadline (kDeadlineExceeded);
// the last two take the connection offline. Blocks; a background task.
base::Status connectSSH(std::stop_token stop, std::chrono::steady_clock::time_point deadline,
                        oskel::remote::Conn& conn);

// ---- ports and loopback links ----
struct PortPrompt {
  std::string host;
  std::string value;
  std::string err;
};
// The port typed into the prompt: spaces, one leading ":" and spaces again dropped; none unless
// it is a decimal number from 1 to 65535.
std::optional<int> promptPort(std::string_view value);
// An http or https URL on a loopback address with a port, taken apart.
struct LoopbackURL {
  std::string scheme;    // lower case
  std::string userinfo;  // with its "@", or empty
  std::string host;      // without brackets
  int port = 0;
  std::string rest;  // path, query and fragment as written
};
std::optional<LoopbackURL> localPortURL(std::string_view text);
// The URL moved onto the loopback host name at a local port; everything else kept.
std::string rewriteLoopback(const LoopbackURL& url, int local);
// "http://" + the loopback host name + ":" + the port.
std::string forwardAddress(int local);

// ---- downloads ----
// Whether a local directory may receive a download: absolute and local ("choose an absolute
// local download directory"), no ".git" part in any case in its path or physical path ("Git
// metadata is protected"), and an existing directory ("download target is not a directory").
base::Status validateDownloadDirectory(const std::string& dir);

// ---- clipboard uploads into terminals ----
struct TerminalTransfer {
  std::weak_ptr<SessionView> session;
  std::shared_ptr<oskel::remote::Progress> progress;
  std::string label;
};
// "Uploading <name> to <host>": "image.png" for an image, the one file's base name, or "%d items".
std::string transferLabel(const std::vector<std::string>& paths, bool image, const std::string& host);
// The status-bar text of a transfer: the label, with " · N%" (at most 100) once the total is known.
std::string transferText(const TerminalTransfer& t);
// Uploads the files, or the image written to a private temporary file first, into a fresh folder
// on the host; the host paths in order. The temporary file is removed whatever happens. Any thread.
base::Result<std::vector<std::string>> uploadClipboard(oskel::remote::Conn& conn,
                                                       const std::vector<std::string>& paths,
                                                       const std::string& image,
                                                       oskel::remote::Progress& progress);
// For tests: called with the temporary image's path once it is written, before the upload.
void onClipboardImageForTests(std::function<void(const std::string&)> hook);

// ---- the remote folder picker ----
enum class PickStage { kHost = 0, kConnecting = 1, kFolder = 2 };

struct RemotePicker {
  bool open = false;
  bool appeared = false;
  std::chrono::system_clock::time_point appearAt{};  // when the appear animation started
  PickStage stage = PickStage::kHost;
  std::string query;
  int sel = 0;
  bool moved = false;
  std::string err;
  bool toEnd = false;
  std::vector<std::string> hosts;
  std::map<std::string, std::string> recent;
  std::map<std::string, std::string> resolved;
  std::vector<oskel::workspace::Match> results;
  std::string shown;
  bool stale = true;
  oskel::remote::Conn* conn = nullptr;
  // The host's kept listing shell while the folder stage lists (ended with the connection's use).
  std::shared_ptr<oskel::remote::Lister> lister;
  std::function<void()> unsub;
  std::chrono::steady_clock::time_point since{};
  std::string dir;
  std::vector<std::string> dirs;
  std::optional<base::Error> listErr;
  bool listing = false;
  std::string listed;
  bool checking = false;
  std::shared_ptr<Signal> released;
  bool tick = false;  // a one-second tick of the connecting stage is pending
  uint64_t tickGen = 0;
};
using RemotePickerPtr = std::shared_ptr<RemotePicker>;

// A typed path split into the folder to list and the partial name typed after it.
struct PickPath {
  std::string folder;
  std::string partial;
};
PickPath pickDir(std::string_view query);
// A leading "~" (alone or before "/") replaced by the home folder.
std::string expandHome(std::string_view query, std::string_view home);
// A path under the home written with "~".
std::string homeShortWith(std::string_view home, std::string_view path);
// The folder names shown for a partial name (case-blind prefix; hidden only after a ".").
std::vector<std::string> pickFolderNames(const std::vector<std::string>& dirs, std::string_view partial);
// The host name's pieces for drawing: runs of characters that are matched (their byte offset
// plus `offset` is one of the sorted positions) or not.
struct PickSpan {
  std::string text;
  bool matched = false;
  bool operator==(const PickSpan&) const = default;
};
std::vector<PickSpan> remotePickMatchSpans(std::string_view text, int64_t offset,
                                           const std::vector<int64_t>& positions);
// The keycaps of a key text: one for a lower-case ASCII key name ("esc"), else one per character.
std::vector<std::string> remotePickKeycaps(std::string_view key);
// Folder names in the picker's order: visible before hidden, each by lower-cased name.
void sortPickNames(std::vector<std::string>& names);

}  // namespace pelko
