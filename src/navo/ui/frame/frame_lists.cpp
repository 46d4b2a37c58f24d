// The row functions of a frame's lists: listed as the lists are built, let go at the frame's end.
#include "navo/ui/frame/frame_lists.h"

#include <algorithm>

namespace navo::ui {

void FrameLists::release() {
  // Moved out first and destroyed after the record is empty: destroying a function may free the
  // owner of a list state, whose listing then unlists itself from the (empty) record.
  for (ListRowFunction* fn : listed) {
    released.push_back(std::move(*fn));
    *fn = nullptr;
  }
  listed.clear();
  released.clear();
}

void FrameListing::list(const std::shared_ptr<FrameLists>& record, uint64_t f, ListRowFunction* function) {
  if (in == record.get() && frame == f && fn == function) return;
  unlist();
  record->listed.push_back(function);
  lists = record;
  in = record.get();
  frame = f;
  fn = function;
}

void FrameListing::unlist() {
  if (fn == nullptr) return;
  if (std::shared_ptr<FrameLists> record = lists.lock()) std::erase(record->listed, fn);
  fn = nullptr;
  in = nullptr;
  lists.reset();
}

}  // namespace navo::ui
