// Selection geometry: the selected ranges and text, logical and visual caret moves, the visual
// ranges between anchor and caret in bidirectional text, collapsing to a visual edge, and hit
// testing, over the single-line layout or the text area's paragraph layouts.
#include <algorithm>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

bool Editor::areaReady() {
  if (area == nullptr || area->version == 0) return false;
  // A text set between layouts (the application's, a reload) is not in the area's index yet.
  if (area->version != buf.version || area->hs.size() != buf.paraCount()) area->sync(*this, area->params);
  return true;
}

std::vector<text::Range> Editor::selectedRanges() const {
  if (visualSelection) return selected;
  int64_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
  if (lo == hi) return {};
  return {text::Range{lo, hi}};
}

std::string Editor::selectedText() const {
  std::string out;
  for (const text::Range& r : selectedRanges()) out += buf.slice(r.Start, r.End);
  return out;
}

void Editor::move(int64_t offset, bool extend) {
  caret = offset;
  caretAffinity = text::Downstream;
  visualSelection = false;
  selected.clear();
  if (!extend) {
    anchor = offset;
    anchorAffinity = text::Downstream;
  }
  coalesce = false;
  revealCaret();
}

void Editor::selectAll() {
  selection() = EditorSelection{};
  caret = length();
}

void Editor::movePosition(text::CaretPosition pos, bool extend) {
  if (extend) {
    caret = pos.Index;
    caretAffinity = pos.Affinity;
    coalesce = false;
    visualSelection = true;
    selected = visualRanges();
    revealCaret();
    return;
  }
  move(std::clamp<int64_t>(pos.Index, 0, length()), false);
  caretAffinity = anchorAffinity = pos.Affinity;
}

std::vector<text::Range> Editor::visualRanges() {
  if (!areaReady()) {
    if (layout != nullptr) return layout->SelectionRanges({anchor, anchorAffinity}, {caret, caretAffinity});
    // Before the first layout nothing is visual: the logical range, so that an extension made
    // then still selects.
    int64_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
    if (lo == hi) return {};
    return {text::Range{lo, hi}};
  }
  int64_t pa = buf.para(anchor), pc = buf.para(caret);
  int64_t first = std::min(pa, pc), last = std::max(pa, pc);
  text::CaretPosition from{anchor, anchorAffinity}, to{caret, caretAffinity};
  if (pc < pa) std::swap(from, to);
  std::vector<text::Range> all;
  for (int64_t i = first; i <= last; i++) {
    std::shared_ptr<const text::Layout> l = area->paraLayout(*this, i);
    int64_t s = buf.start(i);
    text::CaretPosition a = i == first ? text::CaretPosition{from.Index - s, from.Affinity} : text::CaretPosition{};
    text::CaretPosition b = i == last ? text::CaretPosition{to.Index - s, to.Affinity}
                                      : text::CaretPosition{int64_t(l->Runes.size()), text::Upstream};
    for (text::Range r : l->SelectionRanges(a, b)) all.push_back({r.Start + s, r.End + s});
    // The line feed between two paragraphs.
    if (i < last) all.push_back({buf.end(i), buf.end(i) + 1});
  }
  std::sort(all.begin(), all.end(), [](const text::Range& x, const text::Range& y) { return x.Start < y.Start; });
  std::vector<text::Range> merged;
  for (const text::Range& r : all) {
    if (!merged.empty() && r.Start <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, r.End);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

text::CaretPosition Editor::visualNext(int dir) {
  if (areaReady()) {
    int64_t p = buf.para(caret);
    std::shared_ptr<const text::Layout> l = area->paraLayout(*this, p);
    int64_t s = buf.start(p);
    text::CaretPosition from{caret - s, caretAffinity};
    text::CaretPosition got = l->MoveCaret(from, dir);
    if (!(got == from)) return {got.Index + s, got.Affinity};
    // At the visual edge of the paragraph: on to the neighbour in the direction the paragraph
    // runs.
    if (!l->Lines.empty() && l->Lines.front().RTL) dir = -dir;
    p += dir;
    if (p < 0 || p >= buf.paraCount()) return {caret, caretAffinity};
    if (dir <= 0) return {buf.end(p), text::Upstream};
    return {buf.start(p), text::Downstream};
  }
  if (layout != nullptr) return layout->MoveCaret({caret, caretAffinity}, dir);
  int64_t at = dir < 0 ? graphemes.prev(buf, caret) : graphemes.next(buf, caret);
  return {at, caretAffinity};
}

text::CaretPosition Editor::collapseVisual(int dir) {
  const text::Layout* l = layout.get();
  std::shared_ptr<const text::Layout> held;
  int64_t s = 0;
  if (areaReady()) {
    int64_t pa = buf.para(anchor), pc = buf.para(caret);
    if (pa != pc) {
      // Across paragraphs: left gives the logically earlier end, right the later.
      if ((anchor < caret) == (dir < 0)) return {anchor, anchorAffinity};
      return {caret, caretAffinity};
    }
    held = area->paraLayout(*this, pc);
    l = held.get();
    s = buf.start(pc);
  }
  if (l == nullptr) return {caret, caretAffinity};
  float xa = l->CaretAt({anchor - s, anchorAffinity}).x;
  float xc = l->CaretAt({caret - s, caretAffinity}).x;
  if ((dir < 0) == (xa < xc)) return {anchor, anchorAffinity};
  return {caret, caretAffinity};
}

bool Editor::caretParagraphRTL() {
  std::shared_ptr<const text::Layout> l = areaReady() ? area->paraLayout(*this, buf.para(caret)) : layout;
  return l != nullptr && !l->Lines.empty() && l->Lines.front().RTL;
}

text::CaretPosition Editor::hitPosition(float x, float y) {
  if (areaReady()) return area->hitPosition(*this, false, x - originX, double(y) - originY + area->scroll).pos;
  if (layout != nullptr) {
    text::CaretPosition p = layout->PositionAt(x - originX + scrollX, y - originY);
    return {textIndex(p.Index), p.Affinity};
  }
  return {0, text::Downstream};
}

int64_t Editor::textIndex(int64_t d) const {
  int64_t c = runeCount(compose);
  int64_t t = d > caret + c ? d - c : d > caret ? caret : d;
  return std::clamp<int64_t>(t, 0, length());
}

int64_t Editor::displayIndex(int64_t t) const { return t > caret ? t + runeCount(compose) : t; }

}  // namespace navo::ui
