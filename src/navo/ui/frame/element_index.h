// The built nodes of one frame by id, filled on demand and emptied at the end of every full frame.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace navo::ui {

struct Node;

class ElementIndex {
 public:
  using Map = std::unordered_map<uint64_t, Node*>;
  // Fills the index from a depth-first walk of root and its descendants, parents before children
  // and children in order (a later element with the same id replaces an earlier one), and
  // returns it.
  Map& fill(Node* root);
  // The index as last filled.
  const Map& map() const { return byID_; }
  void clear() { byID_.clear(); }
  bool empty() const { return byID_.empty(); }

 private:
  Map byID_;
  std::vector<Node*> stack_;  // the walk's scratch, kept for its storage
};

}  // namespace navo::ui
