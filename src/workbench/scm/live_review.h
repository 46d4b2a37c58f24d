// The live diff loader of one source-control state (the panel's or a diff tab's): it turns the
// state's choice (all changes, one file, one commit) into one review input per file and keeps them
// current while buffers, the working tree, the index and HEAD change. It lists the choice's files,
// reads the two sides of each file on background tasks (at most 4 at once, reads of one file at
// least 150 ms apart), reads what the viewer looks at first, and keeps the cost of the loaded
// texts under 128 MiB by dropping the least recently used files that are not wanted now.
//
// Records and the window-free pieces (keys, tokens, cost, listing order, which rows a viewport
// wants) live here; the frame step and the tasks are Scm operations (live_review.cpp).
// Threads: every field belongs to the UI thread; tasks work on copies and post back, and every
// posted step checks the loader's id so that a replaced loader's results are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "oskel/git/git.h"
#include "oskel/review/review.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

inline constexpr int kLiveReads = 4;                                 // reads in flight per loader
inline constexpr int kLiveInitial = 4;                               // files that decide "ready"
inline constexpr int kLiveFallback = 8;                              // wanted without a viewport
inline constexpr auto kLivePacing = std::chrono::milliseconds(150);  // between two reads of a file
inline constexpr int64_t kLiveBudget = 134217728;                    // 128 MiB of loaded cost
inline constexpr auto kLiveTimeout = std::chrono::seconds(10);       // per listing and per read
inline constexpr size_t kLiveFreeOff = 256;  // review inputs a list holds to be freed on a task

// What one file of the loader is.
struct ScmLiveSpec {
  oskel::git::Entry entry;  // for a commit file: path, source, the commit's letter as X, "." as Y
  int group = 0;            // 0..3 status groups, 4 commit files
  std::string path;         // relative to the folder root, "/" separators
  std::string layer;        // "Merge", "Staged", "Unstaged" in all-changes mode; empty otherwise
  std::string key;          // scmLiveKey(group == 1, path)
  bool operator==(const ScmLiveSpec&) const = default;
};

// "true" or "false" (whether the file is a Staged Changes file), a NUL, then the relative path.
std::string scmLiveKey(bool staged, std::string_view path);

// What a loaded input was read against; equal when all five fields are.
struct ScmLiveToken {
  uint64_t git = 0;                            // the loader's git epoch
  uint64_t disk = 0;                           // the file's disk epoch
  uint64_t entry = 0;                          // the file's spec version
  uint64_t version = 0;                        // the open buffer's version
  std::weak_ptr<oskel::editor::Document> doc;  // the open document, compared by identity
  bool operator==(const ScmLiveToken& o) const {
    return git == o.git && disk == o.disk && entry == o.entry && version == o.version &&
           !doc.owner_before(o.doc) && !o.doc.owner_before(doc);
  }
};

// One file of the loader.
struct ScmLiveFile {
  ScmLiveSpec spec;
  oskel::review::Input input;
  bool loaded = false;
  bool running = false;
  bool waiting = false;  // held back by the 150 ms pacing
  uint64_t entryVersion = 0;
  uint64_t diskEpoch = 0;
  ScmLiveToken have;
  std::chrono::steady_clock::time_point started{};
  std::optional<std::chrono::steady_clock::time_point> due;  // end of the pacing wait
  std::shared_ptr<std::stop_source> cancel;                  // the read in flight
  int64_t cost = 0;
  uint64_t used = 0;
  size_t index = 0;  // its place in the loader's files (and review inputs) since its listing
};
using ScmLiveFilePtr = std::shared_ptr<ScmLiveFile>;

// The loader of one choice.
struct ScmLiveReview {
  ScmLiveReview();
  ~ScmLiveReview();  // cancels and joins its tasks
  ScmLiveReview(const ScmLiveReview&) = delete;
  ScmLiveReview& operator=(const ScmLiveReview&) = delete;

  uint64_t id = 0;  // unique per loader; posted steps compare it
  std::string choice;
  std::string head;
  std::shared_ptr<const oskel::git::Repo> repo;
  std::shared_ptr<const oskel::git::Status> status;
  uint64_t statusRead = 0;
  std::string dirty;
  bool listing = false;
  bool listed = false;
  std::shared_ptr<const oskel::git::Commit> commit;
  std::shared_ptr<std::stop_source> listCancel;
  std::vector<ScmLiveFilePtr> files;
  std::map<std::string, ScmLiveFilePtr> byKey;
  uint64_t gitEpoch = 0;
  uint64_t diskEpoch = 0;
  uint64_t clock = 0;
  int running = 0;
  int64_t bytes = 0;
  std::vector<std::string> initial;
  bool ready = false;
  bool build = false;
  std::vector<std::string> wantedLast;  // keys wanted in the last frame step
  // The review inputs last given to the view, one per file in list order, and the files whose
  // input changed since (loaded, dropped). A build changes only those in place when the list is
  // current (no listing replaced the files since): the pane's ready frame copies four inputs,
  // not 5,001, and frees no list. The view shares the vector; a build still reading it makes
  // the change copy it first.
  oskel::review::InputList inputs;
  bool inputsCurrent = false;
  std::vector<ScmLiveFilePtr> touched;
  bool buildDeferred = false;  // the last frame step left a whole list's build to this one
  // The review model whose plain lines a task is making.
  std::shared_ptr<const oskel::review::Model> plainFor;
  // Ends the hold of the texts a first listing read ahead (readSCMAhead): stopped once the pane
  // is ready (the files' reads hold or took their own then) or the loader stops; the task that
  // read them lets go of them then, off the UI thread.
  std::shared_ptr<std::stop_source> aheadHold;

  // Cancels the listing, every read and every pacing wait.
  void stop();
  // Background tasks: each runs fn on a thread of its own; finished ones are joined at the next
  // start, the rest when the loader goes.
  void spawn(std::function<void()> fn);
  bool idle();  // no task is still running
  void join();  // stop, then wait for every task

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Task> tasks_;
};

// The cost of an input: (newlines of both sides + 2) x 512 + the bytes of both texts; the second
// form with the newlines counted already (readSCMEntry's lineFeeds).
int64_t scmLiveCost(const oskel::review::Input& in);
int64_t scmLiveCost(const oskel::review::Input& in, int64_t lineFeeds);

// What the review shows for a file: its loaded input, else its path and layer with the note
// "Waiting for viewport…".
oskel::review::Input scmLiveShown(const ScmLiveFile& file);

// The files of an all-changes listing: Staged Changes first in status order, then every other
// group's entries together with the dirty open documents that have no entry outside Staged
// Changes (as Changes files, "." and "M"), sorted by path byte-wise. Entries outside the root are
// left out. dirtyPaths are absolute.
std::vector<ScmLiveSpec> listLiveSpecs(const std::string& root, const oskel::git::Status& status,
                                       const std::vector<std::string>& dirtyPaths);
// The one file of a single-entry choice.
ScmLiveSpec liveEntrySpec(const std::string& root, const oskel::git::Entry& entry, int group);
// The first `n` entries of an all-changes listing in its order, with their groups, as
// listLiveSpecs would list them without dirty buffers: what the loader reads first, found without
// making the listing (no spec made, no group sorted).
std::vector<std::pair<const oskel::git::Entry*, int>> firstLiveEntries(const std::string& root,
                                                                       const oskel::git::Status& status,
                                                                       size_t n);
// The sides of the changed file `entry` read ahead of its file's read, when its working file is
// large: its index side (a tracked file's) as the blob's shared text (workspace::readIndexBlobShared)
// and beside it its working file, each of which the file's own read then takes (or waits for,
// while it is being read) instead of reading it again; the working file's text only while the
// file is unchanged since. The hold keeps them until it goes (a working text no read took goes
// with it). Null when nothing was read: a small or missing working file, a file outside the root
// or whose folders leave it, a remote one.
std::shared_ptr<const void> readSCMAhead(const std::string& root, const oskel::git::Repo& repo,
                                         const oskel::git::Entry& entry, int64_t limit);

// The keys of the files whose display rows lie within two rows of the visible range [first, last]
// of a review model (split or unified rows), in row order without duplicates. stagedChoice: the
// choice is one file of Staged Changes (its files have no layer).
std::vector<std::string> liveViewportKeys(const oskel::review::Model& model, bool split, int first, int last,
                                          bool stagedChoice);

// Reads one file's input for the loader (blocking): a conflict gives only its note; Staged
// Changes compare head with the index, commit files the commit's first parent with the commit,
// every other file the index with the working tree (the open buffer's text when given). With
// lineFeeds, the line feeds of the input's texts as readSCMEntry gives them.
oskel::review::Input readLiveInput(const std::string& root, const oskel::git::Repo& repo,
                                   const std::string& head, const ScmLiveSpec& spec,
                                   const oskel::git::Commit* commit, const std::optional<std::string>& buffer,
                                   int64_t* lineFeeds = nullptr);

// The line-by-line text of a model's unified rows (the plain diff pane), with the index of each
// line's file in the model.
struct PlainDiff {
  std::vector<std::string> lines;
  std::vector<int64_t> files;
};
PlainDiff plainDiff(const oskel::review::Model& model);

}  // namespace pelko
