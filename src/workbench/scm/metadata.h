// The git metadata poll of a folder: cheap file stamps of a repository's metadata (index, HEAD,
// its log, FETCH_HEAD, the folders under refs and the ".git" markers between the watched folder and
// the repository root), digested so that a change of HEAD, of the refs or of the repository itself
// is noticed without running git. Status is read again only when a digest changed.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/file.h"
#include "oskel/git/git.h"

namespace pelko {

// The three digests of one reading, 32 raw SHA-256 bytes each.
struct GitMetadata {
  std::string head;    // index, HEAD, logs/HEAD, FETCH_HEAD and the markers
  std::string refs;    // packed-refs and every folder below refs (refs included)
  std::string marker;  // the ".git" markers alone
  bool operator==(const GitMetadata&) const = default;
};

// `"path"/size/mode/mtime-ns` with the path quoted, or `"path"/missing` without information. The
// mode carries the permission bits and, for a folder, bit 31.
std::string statStamp(const std::string& path, const base::FileStat* info);
// SHA-256 of the stamps sorted byte-wise and joined with "\n".
std::string metadataHash(std::vector<std::string> stamps);
// The ".git" of the watched folder and of each parent up to and including the repository root
// (up to the file-system root when the root is never met), innermost first.
std::vector<std::string> metadataMarkers(const std::string& watched, const std::string& repoRoot);
// One reading of a local repository, checking the context before every step. A missing path is
// stamped "missing"; a refs folder that is a symbolic link is stamped, never walked.
base::Result<GitMetadata> readGitMetadata(std::stop_token ctx, const oskel::git::Repo& repo,
                                          const std::string& watched);

// The stamp lines the ssh host prints for one remote reading: a digest's letter (H head, M marker,
// R refs), a tab and the stamp, one a line. readGitMetadata digests them; tests read them.
base::Result<std::string> remoteMetadataStamps(std::stop_token ctx, const oskel::git::Repo& repo,
                                               const std::string& watched);

// A stop source that stops with its parent, when cancelled, or when `limit` has passed on the
// clock (then timedOut() is true). The timer thread ends with the object.
class TimedContext {
 public:
  TimedContext(std::stop_token parent, base::Clock& clock, base::Clock::Duration limit);
  ~TimedContext();
  TimedContext(const TimedContext&) = delete;
  TimedContext& operator=(const TimedContext&) = delete;
  std::stop_token token() const { return src_.get_token(); }
  void cancel() { src_.request_stop(); }
  bool timedOut() const { return timedOut_; }

 private:
  std::stop_source src_;
  std::optional<std::stop_callback<std::function<void()>>> link_;
  std::atomic<bool> timedOut_{false};
  std::jthread timer_;
};

// The poll state of one folder.
struct GitMetadataState {
  std::string root;     // the watched folder
  uint64_t serial = 0;  // tells a replaced state's late result apart
  std::shared_ptr<const oskel::git::Repo> repo;
  GitMetadata stamp;
  bool loaded = false;
  bool running = false;
  std::optional<base::Clock::Instant> next;
  std::shared_ptr<const oskel::git::Status> status;
  uint64_t polls = 0;        // polls finished (tests and benchmarks)
  uint64_t statusReads = 0;  // status reads among them
  std::jthread worker;       // the running poll; stopping it cancels the poll
};

}  // namespace pelko
