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
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/file.h"
#include "oskel/git/git.h"
#include "workbench/scm/refs_watch.h"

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
// What the last reading found below a repository's refs folder, so that the next reading of an
// unchanged tree stats each folder instead of listing it again.
//
// Why it holds: a folder's list of entries changes only together with its modification time
// (git writes a loose ref through a lock file renamed into place, and every add, remove or rename
// of an entry touches the folder). So when a folder's stamp equals the stamp it had when it was
// listed, its sub-folders are the ones listed then. File systems keep modification times in
// coarse ticks, so a listing is trusted only for a folder last modified well before the listing
// was made (the "racily clean" rule): a change in the same tick as the listing would otherwise
// keep the old stamp.
//
// Where the file system reports its changes (RefsWatch), a reading that found every folder as it
// was listed also watches them, and the readings after it ask the watch instead of stamping each
// folder again, until the watch reports anything or cannot vouch.
class RefsFolderCache {
 public:
  // The most folders watched by default (and never more than RefsWatch::Budget()): a repository
  // with more is stamped at every poll, so that one repository does not take a large share of the
  // user's kernel watches.
  static constexpr size_t kWatchLimit = 8192;
  // After a watch could not be set up, the readings that stamp the folders before it is tried
  // again.
  static constexpr uint32_t kWatchRetry = 20;

  // Folders listed by the last reading (the others were known unchanged).
  size_t listed() const { return listed_; }
  size_t folders() const { return dirs_.size(); }
  // Readings answered by the watch without stamping the folders (tests and benchmarks).
  uint64_t vouched() const { return vouched_; }
  // Whether the folders are watched and the watch has seen no change since its last check.
  bool watching() const { return watch_ && watch_->quiet(); }
  // Most folders to watch (tests: a limit below the folder count acts as the kernel's).
  void setWatchLimit(size_t limit) { watchLimit_ = limit; }

 private:
  friend struct RefsWalk;
  // Watches the cached folders, best effort: on failure the readings stamp them, and the watch is
  // tried again some readings later.
  void armWatch(const std::string& refsDir);
  friend base::Result<GitMetadata> readGitMetadata(std::stop_token, const oskel::git::Repo&,
                                                   const std::string&, RefsFolderCache*);
  struct Dir {
    std::string stamp;  // the folder's stamp when it was listed
    int64_t size = 0;   // its size, mode and modification time then
    uint32_t mode = 0;
    int64_t mtimeNs = 0;
    int64_t listedNs = 0;               // when it was listed (the wall clock the file system stamps with)
    std::vector<std::string> children;  // its real sub-folders, by name, in listing order
    std::vector<std::string> paths;     // the same sub-folders' paths
    uint64_t seen = 0;                  // the last reading that met it
  };
  std::unordered_map<std::string, Dir> dirs_;
  uint64_t pass_ = 0;
  size_t listed_ = 0;
  // The last full reading's refs digest and the stamps of packed-refs and of the refs folder it
  // was made with: a reading that finds every folder as it was listed answers it again without
  // stamping and digesting the tree.
  std::string digest_, packed_, top_;
  // The change watch on the folders of dirs_, made on the first reading that can use it.
  std::unique_ptr<RefsWatch> watch_;
  size_t watchLimit_ = kWatchLimit;
  uint32_t watchPause_ = 0;  // readings left before a failed watch is tried again
  // Counts changes of the set of folders in dirs_; the watch was last armed over the set of
  // armedVersion_ (a re-arm over the same set need not list them).
  uint64_t dirsVersion_ = 1, armedVersion_ = 0;
  uint64_t vouched_ = 0;
};

// One reading of a local repository, checking the context before every step. A missing path is
// stamped "missing"; a refs folder that is a symbolic link is stamped, never walked. With a cache
// (one per watched repository, used by one reading at a time) unchanged refs folders are not
// listed again; the digests are the same either way.
base::Result<GitMetadata> readGitMetadata(std::stop_token ctx, const oskel::git::Repo& repo,
                                          const std::string& watched, RefsFolderCache* cache = nullptr);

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
  // The first poll found the panel's reading of the same folder under way and waited for it, so
  // that it takes that reading's repository and (under the same stamp) its status.
  bool waitedForPanel = false;
  // The refs folders' listings, handed to the one running poll and back.
  std::shared_ptr<RefsFolderCache> refsCache = std::make_shared<RefsFolderCache>();
  std::jthread worker;  // the running poll; stopping it cancels the poll
};

}  // namespace pelko
