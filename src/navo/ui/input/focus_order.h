// The keyboard focus order of one window as the last commit built it: the focusable elements in
// order with the scope each lies in, the focus groups, and which group each element belongs to.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "navo/ui/frame/state.h"

namespace navo::ui {

// A focus group of one frame: its orientation, direction, whether moving also selects, and the
// checked member (0: none).
struct GroupInfo {
  uint64_t id = 0;
  Orientation orient = OrientNone;
  bool rtl = false, selects = false;
  uint64_t checked = 0;
};

struct FocusOrder {
  std::vector<uint64_t> order;     // focusable element ids, in focus order
  std::vector<FocusScope> scopes;  // the scope of each, by the same index
  std::vector<GroupInfo> groups;   // the focus groups of the commit
  uint64_t modalLayer = 0;         // the overlay layer holding the open modal; 0 for none
  FocusScope commitScope;          // the scope the commit walk is in
  // Element id to its focus group, and group id to the member focused last (kept across frames).
  std::vector<std::pair<uint64_t, uint64_t>> memberOf;
  std::vector<std::pair<uint64_t, uint64_t>> groupLast;

  // A new commit: its order, scopes and groups are built afresh.
  void beginCommit() {
    order.clear();
    scopes.clear();
    groups.clear();
    modalLayer = 0;
    commitScope = {};
  }
  // The group of id in this commit, or null.
  GroupInfo* group(uint64_t id) {
    for (GroupInfo& g : groups)
      if (g.id == id) return &g;
    return nullptr;
  }
};

}  // namespace navo::ui
