// The layout of one window's frame (layout/layout.cpp): the run over the built tree, the style
// key its root starts from (layout/memo.cpp), the switches that choose how the layout keys are
// taken and whether subtree layouts are kept, the lists the runs reuse, and the elements to be
// revealed by scrolling (layout/scroll.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/layout/layout_scratch.h"

namespace navo::ui {

struct Engine;
struct Node;

struct LayoutPass {
  explicit LayoutPass(Engine& engine) : rt(engine) {}
  Engine& rt;

  // Whether the layout pass keeps subtree layouts between frames; tests turn it off to compare
  // with a full pass.
  bool memos = true;
  // The build drives the layout key folder as elements close (BuildContext::keyOpen) when the last
  // pass made more elements than this: below it the nodes and states a frame reads stay in the
  // cache, and the layout's key walk, which does less work per element, is cheaper. The steady
  // frame of bench/ui's keyed rows: 1,000 elements 86 ns per element in the build, 81 by the
  // walk; 4,000 126 and 123; 10,000 176 and 235. Tests lower it below 0 to take the keys in every
  // build.
  int keysInBuildAbove = 4096;
  // True while run lays out the tree whose kept boxes its key walk copied in: layoutBox then
  // finds a kept subtree's boxes already in place.
  bool boxesCopied = false;
  LayoutScratch scratch;            // the runs' reused lists (layout/layout_scratch.h)
  std::vector<uint64_t> revealIDs;  // elements the next layout scrolls into view

  // Lays out the tree at the given size: keys, kept layouts, boxes, transitions and placement.
  void run(Node* root, float width, float height);
  // The style key a layout's root starts from.
  uint64_t styleSeed();
  // Scrolls the element into view at the next layout.
  void reveal(uint64_t id);
};

}  // namespace navo::ui
