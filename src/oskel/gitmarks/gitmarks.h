// Git line marks of one open document: a change kind for every line of the buffer and the change
// hunks, against the file's text at HEAD. HEAD is loaded and the text diffed on background tasks;
// every result comes back through the caller's post function, which runs it on the UI thread. All
// of a Marks' state is read and written on the UI thread only; the tasks get copies.
//
// Nothing is reported as an error: a file outside a repository, untracked, over 64 MiB at HEAD,
// holding a NUL or invalid UTF-8 at HEAD, or whose load outlives its 10-second deadline (the git
// child is killed) simply has no marks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "oskel/linediff/linediff.h"

namespace oskel::gitmarks {

// The buffer's text at one version; `text` may be called from any thread (an immutable snapshot).
struct Snapshot {
  uint64_t version = 0;
  std::function<std::string()> text;
};

// Runs a function on the UI thread.
using Post = std::function<void(std::function<void()>)>;

class Marks {
 public:
  struct Options {
    base::Clock* clock = nullptr;                // the debounce timer and the load deadline
    std::chrono::milliseconds debounce{150};     // the least time between two diffs' starts
    std::chrono::milliseconds deadline{10'000};  // a HEAD load is cancelled after this
  };
  Marks() : Marks(Options{}) {}
  explicit Marks(Options options);
  ~Marks();  // stops and joins the background tasks; their late results are dropped
  Marks(const Marks&) = delete;
  Marks& operator=(const Marks&) = delete;

  // Brings the marks up to date with the snapshot, starting background work as needed; returns at
  // once. Nothing happens for an empty path (an untitled document) or after Close.
  void Refresh(const std::string& path, const Snapshot& snap, const Post& post);
  // Whether a Refresh for this path and buffer version would do nothing: the marks are closed, a
  // load, diff or delayed diff is under way, or the marks are of that very version. A caller
  // refreshing every frame makes its snapshot only when this is false.
  bool Settled(const std::string& path, uint64_t version) const;
  // Forgets HEAD and everything computed: the next Refresh loads HEAD again. A running load is
  // cancelled; the results of running tasks are thrown away.
  void HeadMoved();
  void Close();

  const std::vector<linediff::Kind>& Lines() const;
  uint64_t Version() const;   // the buffer version Lines and Hunks were computed from
  uint64_t Revision() const;  // grows whenever the marks change or are dropped
  const std::vector<linediff::Hunk>& Hunks() const;
  const std::string& Root() const;  // the repository's work tree ("" without one)
  const std::string& Dir() const;   // its git folder
  // The HEAD lines the current marks were computed against.
  const std::vector<std::string>& Base() const;

  // For tests: whether a HEAD load or a diff runs, or a delayed diff waits.
  bool Loading() const;
  bool Running() const;
  bool Waiting() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// The kinds of a diff's buffer lines: each hunk's first min(ALen, BLen) buffer lines changed, the
// rest added; pure deletions mark nothing.
std::vector<linediff::Kind> KindsOf(const std::vector<linediff::Hunk>& hunks, size_t lines);

}  // namespace oskel::gitmarks
