// The scratch lists one window's layout runs reuse: the flex and grid engines' items, lines and
// track sizes, and the texts measured in the current run. They keep their storage between frames,
// so that a steady frame lays out without touching the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "navo/ui/layout/text_measure.h"

namespace navo::ui {

struct Node;

// One item of a flex line being laid out.
struct FlexItem {
  Node* e = nullptr;
  float base = 0, hyp = 0, minMain = 0, maxMain = 0, main = 0, cross = 0;
  bool frozen = false;
  // The automatic minimum (minMain) is not measured yet: the item's main size is its own length,
  // which bounds that minimum, so it lies at or below hyp and is measured only when the flexible
  // lengths need it (flex.cpp, lateMin).
  bool minLater = false;
  float marginMain = 0, marginCr = 0;
  int line = 0;
};
// One line of a wrapping flex box: its items [start, end) and its sizes.
struct FlexLine {
  int start = 0, end = 0;
  float main = 0, cross = 0, pos = 0;
};
// One item of a grid being laid out: its cell, its spans and its width in them.
struct GridItem {
  Node* e = nullptr;
  int col = -1, row = -1, colSpan = 1, rowSpan = 1;
  float w = 0, offX = 0;
};
// What one item asks of the tracks it spans.
struct Contrib {
  int start = 0, span = 1;
  float min = 0, max = 0;
};

// A text measured by one layout run: a text's height is asked for before it is laid out at the
// same width.
struct TextMemo {
  const Node* node = nullptr;
  uint64_t run = 0;
  float width = 0;
  TextMetrics metrics;
};

struct LayoutScratch {
  std::vector<FlexItem> flexItems;
  std::vector<FlexLine> flexLines;
  std::vector<GridItem> gridItems;
  std::vector<uint8_t> gridOcc;
  std::vector<Contrib> gridCs;
  std::vector<float> gridF;
  // Texts measured by the current run, by node slot. A run's entries are not read after it; run
  // is odd while a run lasts, and text measured outside one is not kept.
  std::vector<TextMemo> textMemo;
  uint64_t run = 0;
  // Automatic minimums of flex items measured from their content, and those put off and never
  // needed (FlexItem::minLater); for tests.
  uint64_t minsMeasured = 0, minsSkipped = 0;

  // Starts a layout run over a build of `nodes` nodes; endRun closes it.
  void beginRun(size_t nodes) {
    run++;
    if (textMemo.size() < nodes) textMemo.resize(nodes);
  }
  void endRun() { run++; }
  // The memo entry of the text in arena slot `slot` during a run; null outside one.
  TextMemo* textAt(size_t slot) {
    return (run & 1) != 0 && slot < textMemo.size() ? &textMemo[slot] : nullptr;
  }
  // Whether no flex or grid item is held (every engine call gives back what it took).
  bool idle() const { return flexItems.empty() && flexLines.empty() && gridItems.empty() && gridF.empty(); }
};

}  // namespace navo::ui
