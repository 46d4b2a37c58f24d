// The row functions of the lists built in a window's running frame. A list's row function is
// needed while the frame builds and lays out its rows (rows are built late, during layout); at
// the end of the frame the engine lets every one go, so a row function that holds the list's
// owner (a view whose list state it owns) does not keep that owner alive once nothing shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace navo::ui {

using ListRowFunction = std::function<void(int)>;

// One window's record, shared with the passes that are listed in it (they hold it weakly).
struct FrameLists {
  std::vector<ListRowFunction*> listed;   // the row functions of this frame's lists
  std::vector<ListRowFunction> released;  // scratch of the release: capacity kept between frames

  // Takes every listed function out, then destroys them: a destructor that frees a list state
  // (and so unlists it) finds the record already empty.
  void release();
};

// A list pass's entry in its window's record. Copies are not listed; the entry unlists its
// function when it goes first.
struct FrameListing {
  std::weak_ptr<FrameLists> lists;
  const FrameLists* in = nullptr;
  uint64_t frame = 0;

  FrameListing() = default;
  FrameListing(const FrameListing&) {}
  FrameListing& operator=(const FrameListing&) { return *this; }
  ~FrameListing() { unlist(); }

  // Lists fn in the record of the window running frame f, once a frame.
  void list(const std::shared_ptr<FrameLists>& record, uint64_t f, ListRowFunction* fn);
  void unlist();

 private:
  ListRowFunction* fn = nullptr;
};

}  // namespace navo::ui
