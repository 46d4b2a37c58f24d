// The model behind the explorer of one open folder: which folders are known, which are listed,
// their children in display order, and the open files watched for outside changes.
//
// Folders are listed lazily (when expanded). A local tree follows changes through the folder
// watcher of base on every listed folder; a remote tree polls every 3 seconds (15 while idle),
// reads ahead the listings of unexpanded subfolders, and follows the host through inotifywait
// over ssh when the host has it. Events are batched for 120 ms; the owner learns which files were
// written or created and which are gone through OnChange.
//
// Threads: the owner creates the tree and calls every operation on its UI thread; background
// tasks never touch the model, they hand their results to the owner's post function. Timed rules
// (batching, read-ahead ages, polling) run on the injected clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/watcher.h"
#include "oskel/vfs/vfs.h"

namespace oskel::workspace {

class Tree : public std::enable_shared_from_this<Tree> {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // A remote root starts the polling task; a local root (or the empty root of loose files) the
  // watcher, or none when it cannot be created.
  static std::shared_ptr<Tree> NewTree(std::string root, Post post, base::Clock& clock = base::RealClock());
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::string Root;
  // Told which files were written or created (first list) and which are gone (second list).
  std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)> OnChange;
  // Whether a folder is expanded in the view; when unset every loaded folder counts as expanded.
  std::function<bool(const std::string&)> IsOpen;

  // Stops following changes; safe from any thread. Final.
  void Close();
  // Blocks until every background task of the tree has ended (after Close, at exit): listings,
  // polls and the notifier's readers in flight finish and post their results first.
  void Wait();
  int64_t Gen() const { return gen_; }
  bool IsDir(const std::string& path) const { return dirs_.contains(path); }
  bool Loaded(const std::string& path) const { return children_.contains(path); }
  // The child paths in display order; empty for a known folder not yet loaded; nullopt for a path
  // that is not a known folder.
  std::optional<std::vector<std::string>> Children(const std::string& path) const;
  void Load(const std::string& folder);
  bool ReadAhead(const std::string& folder) const { return ahead_.contains(folder); }
  void Refresh();
  void Watch(const std::string& file);
  void Unwatch(const std::string& file);
  void Stamp(const std::string& file, const std::optional<vfs::FileInfo>& info);
  std::string Rel(const std::string& path) const;
  void SetIdle(bool idle);

  // For tests: whether a folder is being listed, and whether the host's notifier runs or was
  // refused for good.
  bool Loading(const std::string& folder) const { return loading_.contains(folder); }
  // For tests: whether a poll of the host is in flight or queued to follow the one in flight.
  bool Polling() const { return polling_ || full_again_; }
  bool NotifierRunning() const;
  bool NotifierRefused() const { return no_notify_; }
  // For tests: whether changes wait for their batch: its timer runs, or its flush has not yet
  // taken them (the timer's sleep may be over while the flush is still to come).
  bool BatchWaiting() const;
  // For tests: whether the host's notifier reported its watches set up (and the full poll that
  // follows was started).
  bool NotifierWatching() const { return notify_watching_; }

  // "Does not exist" listings, display order and the notifier's exclusion, exposed for tests.
  static bool compareNames(const std::string& a, const std::string& b);
  static std::string notifyExcluded();

  struct FileStamp {
    int64_t size = 0;
    int64_t mod = 0;
    bool dir = false;
    bool operator==(const FileStamp&) const = default;
  };
  struct Shared;  // the fields background tasks share, behind one mutex

 private:
  Tree(std::string root, Post post, base::Clock& clock);

  struct AheadList {
    std::vector<vfs::Entry> entries;
    base::Clock::Instant at;
  };
  struct Sorted {
    std::vector<std::string> paths;
    std::set<std::string> folders;
  };

  Sorted sortEntries(const std::string& folder, const std::vector<vfs::Entry>& entries) const;
  void set(const std::string& folder, Sorted sorted);
  void forget(const std::string& folder);
  void reload(const std::string& folder);
  void readAhead(const std::string& folder);
  void poll(bool full);
  void took(const vfs::LookResult& look, const std::vector<std::string>& polled);
  void lookAgain(const std::vector<std::string>& folders);
  void startNotify();
  void applyBatch(const std::set<std::string>& pending, const std::set<std::string>& files,
                  const std::set<std::string>& gone);
  void shown(const std::string& folder, std::vector<std::string>& out) const;
  // Runs fn(tree) on the UI thread through post, if the tree still exists then.
  void later(std::function<void(Tree&)> fn);
  bool makeWatcher();

  base::Clock& clock_;
  std::map<std::string, std::vector<std::string>> children_;
  std::set<std::string> dirs_;
  std::set<std::string> loading_;
  // Folders that changed while they were being listed: listed once more when that listing lands.
  std::set<std::string> relist_;
  int64_t gen_ = 0;
  std::unique_ptr<base::Watcher> watcher_;
  std::set<std::string> watched_;
  bool remote_ = false;
  std::map<std::string, std::optional<FileStamp>> stamps_;
  bool polling_ = false;
  bool no_notify_ = false;
  bool notify_watching_ = false;
  bool full_again_ = false;
  std::map<std::string, AheadList> ahead_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oskel::workspace
