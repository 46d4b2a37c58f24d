// The session store: the isolated agent sessions of the workbench, each a detached git worktree of
// a project repository with a base snapshot of HEAD, the index and every file taken when it was
// made. The store owns one root folder (the state directory) holding sessions.json, the local
// session worktrees ("worktrees") and the checkpoints written before every rollback and hunk
// action ("checkpoints"). Remote sessions keep their worktrees on the host below
// ".cache/pelko-code" in the remote home.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "oskel/review/review.h"

namespace workspace {

// One captured file: its bytes and permission bits (0 to 0777).
struct File {
  std::string Data;
  uint32_t Mode = 0;
  bool operator==(const File&) const = default;
};

// One captured state of a worktree: HEAD, the tree of the index, and every tracked or untracked,
// not ignored file, keyed by its "/"-separated path.
struct Snapshot {
  std::string Head;
  std::string Index;
  std::map<std::string, File> Files;
  bool operator==(const Snapshot&) const = default;
};

// One isolated agent session. The store and the workbench share these records; only `Backup`
// changes after creation, under the store's write lock.
struct Session {
  std::string ID;
  std::string Name;
  std::string Project;  // top folder of the repository (local path or remote location)
  std::string Dir;      // the session's worktree folder
  Snapshot Base;
  std::string Backup;   // full local path of the latest checkpoint, or empty
  int64_t Attention = 0;
  std::string Message;
};

// A new random identifier: 16 lower-case hexadecimal digits from 8 random bytes.
std::string ID();

// The review layers of a session.
struct Layers {
  std::string diff;  // the session diff text
  std::map<std::string, std::vector<oskel::review::Input>> layers;  // "Session", "Staged", "Unstaged"
  std::string key;   // changes whenever any record changes
};

class Store {
 public:
  // Opens the store at `root` (made absolute, created with mode 0700). An unreadable or
  // malformed sessions.json is an error: start-up stops on it, and the file is never overwritten.
  static base::Result<std::unique_ptr<Store>> New(const std::string& root,
                                                  base::Clock& clock = base::RealClock());

  const std::string& Root() const { return root_; }
  // The sessions in creation order.
  std::vector<std::shared_ptr<Session>> Sessions() const;
  // The session whose worktree holds `folder` (the worktree itself or a folder inside it).
  std::shared_ptr<Session> SessionFor(const std::string& folder) const;

  // Makes a session of the repository holding `project`: a detached worktree of HEAD, captured
  // as its base snapshot, registered in sessions.json.
  base::Result<std::shared_ptr<Session>> Create(const std::string& project, const std::string& name);

  // The Session, Staged and Unstaged layers, the session diff text and the layers' key.
  base::Result<Layers> ReadLayers(const Session& s) const;
  // The Session layer alone, with its own key.
  base::Result<Layers> ReadReview(const Session& s) const;
  // The session diff text alone.
  base::Result<std::string> ReadDiff(const Session& s) const;
  // The session diff text, without locking.
  base::Result<std::string> Diff(const Session& s) const;

  // ---- used by the operations that change a session (caller holds the write lock) ----
  std::shared_mutex& Lock() const { return mu_; }
  // Writes sessions.json (atomically, flushed) from the list.
  base::Status save() const;
  // The worktree folder a new session of `project` gets.
  base::Result<std::string> sessionDir(const std::string& project, const std::string& id) const;
  // Whether the session is this store's and intact.
  base::Status owned(const Session& s) const;
  // Whether git is idle (no merge, rebase, ... under way) in the session.
  base::Status sessionOperationIdle(const Session& s) const;
  // Writes a checkpoint of (before, after) for the session and points its Backup at it.
  base::Result<std::string> recordCheckpoint(Session& s, const Snapshot& before, const Snapshot& after);

 private:
  Store(std::string root, base::Clock& clock) : root_(std::move(root)), clock_(clock) {}
  base::Status ownedSSH(const Session& s) const;

  std::string root_;
  base::Clock& clock_;
  // Lock order: taken before anything else of the store; nothing under it calls the workbench.
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<Session>> sessions_;
};

// ---- snapshots ----
// Captures a worktree: HEAD, the index tree and every file, within the snapshot limits.
base::Result<Snapshot> Capture(const std::string& folder);
// The same with every git command reading `indexFile` (when not empty) instead of the index.
base::Result<Snapshot> captureIndex(const std::string& folder, const std::string& indexFile);
// SHA-256 (hex) of a snapshot's compact JSON form.
std::string digest(const Snapshot& s);
// Checks that HEAD holds only regular files within the limits and returns its commit id.
base::Result<std::string> checkpointHead(const std::string& top);

inline constexpr int64_t kSnapshotFileLimit = 16 << 20;
inline constexpr int64_t kSnapshotTotalLimit = 64 << 20;

// ---- the file formats ----
// sessions.json text of a list of sessions.
std::string encodeSessions(const std::vector<std::shared_ptr<Session>>& list);
base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text);
// Appends a snapshot object (compact) as written in sessions.json and checkpoints.
void appendSnapshot(std::string& out, const Snapshot& s, int indent_level, bool indent);

}  // namespace workspace
