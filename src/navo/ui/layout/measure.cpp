// The box model and the measuring queries of the layout pass: margins, limits, relative offsets,
// intrinsic widths, heights at a width and content heights.
#include <algorithm>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"
#include "navo/ui/layout/measure.h"
#include "navo/ui/layout/memo.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {

// Answers how wide or tall an element wants to be, before or while the layout gives it a box.
// Widths come from intrinsic, which recurses over the children in flow, and heights from heightAt,
// which goes through contentHeight to text, list or box layout. Both store answers in the node's
// scratch, and layText keeps texts in the run's memo, so repeated questions are cheap. Limits are
// applied to the border box, after padding and borders are added.
float marginX(const Node* n) { return m0(n->sizing().margin[sideLeft]) + m0(n->sizing().margin[sideRight]); }
float marginY(const Node* n) { return m0(n->sizing().margin[sideTop]) + m0(n->sizing().margin[sideBottom]); }

// The minimum is applied after the maximum, so it wins when they conflict: w 50 with max 80 and
// min 100 gives 100. A negative result becomes 0.
float clampW(const Node* n, float w, float avail) {
  float v;
  if (n->sizing().maxW.resolve(avail, v)) w = std::min(w, v);
  if (n->sizing().minW.resolve(avail, v)) w = std::max(w, v);
  return w < 0 ? 0 : w;
}

float clampH(const Node* n, float h, float avail) {
  float v;
  if (n->sizing().maxH.resolve(avail, v)) h = std::min(h, v);
  if (n->sizing().minH.resolve(avail, v)) h = std::max(h, v);
  return h < 0 ? 0 : h;
}

// When both sides are set, left wins, or right if n is right to left; top wins over bottom. A
// right or bottom inset moves the opposite way: right 10 gives dx -10.
std::pair<float, float> relative(const Node* n, float aw, float ah) {
  float l, r, t, b;
  bool hasL = n->inset[sideLeft].resolve(aw, l);
  bool hasR = n->inset[sideRight].resolve(aw, r);
  float dx = 0, dy = 0;
  if (hasL && !(hasR && n->rtl())) {
    dx = l;
  } else if (hasR) {
    dx = -r;
  }
  if (n->inset[sideTop].resolve(ah, t)) {
    dy = t;
  } else if (n->inset[sideBottom].resolve(ah, b)) {
    dy = -b;
  }
  return {dx, dy};
}

float intrinsic(Node* n, bool maxContent) {
  if (n->width.u == LengthUnit::Px) return clampW(n, n->width.v, kUnbounded);
  takeKept(n);
  // Measuring a nested container asks for the same widths several times in one layout: the
  // answer depends on the subtree alone, so it is kept on the node for the rest of the build.
  const uint8_t bit = maxContent ? 1 : 2;
  // The scratch fields count only when extrasScratch is set. Bit 1 marks the max-content width in
  // slot 0, bit 2 the min-content width in slot 1.
  if ((n->extras & extrasScratch) != 0 && (n->intrinsicOK & bit) != 0)
    return n->intrinsicW[maxContent ? 0 : 1];
  float content = 0;
  if (n->kind != kindBox) {
    auto [mx, mn] = leafWidths(n);
    content = maxContent ? mx : mn;
  } else if (n->grid) {
    content = gridIntrinsic(n, maxContent);
  } else {
    // A wrapping row can break between items, so its min-content width is its widest item.
    // Children of 40 and 60 with a gap of 10 give 110, but 60 for the minimum when wrapping.
    bool sum = n->row && (maxContent || !n->wrap);
    int count = 0;
    for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
      if (!inFlow(ch)) continue;
      float v = intrinsic(ch, maxContent) + marginX(ch);
      if (sum) {
        content += v;
      } else {
        content = std::max(content, v);
      }
      count++;
    }
    if (sum && count > 1) content += static_cast<float>(count - 1) * n->sizing().gapX;
  }
  // A scroller can shrink below its content, so its minimum keeps just padding, borders and its
  // own limits.
  if (!maxContent && scrolls(n)) content = 0;
  float w = clampW(n, content + padX(n), kUnbounded);
  NodeScratch& s = n->scratchMut();
  s.intrinsicW[maxContent ? 0 : 1] = w;
  s.intrinsicOK |= bit;
  return w;
}

float fitWidth(Node* n, float avail, float container) {
  float v;
  if (n->width.resolve(container, v)) return clampW(n, v, container);
  if (n->sizing().aspect > 0 && n->height.u == LengthUnit::Px)
    return clampW(n, n->height.v * n->sizing().aspect, container);
  float mx = intrinsic(n, true);
  if (!finite(avail)) return clampW(n, mx, container);
  float mn = intrinsic(n, false);
  // With max-content 300 and min-content 80, avail 200 gives 200, avail 50 gives 80 and avail 400
  // gives 300.
  return clampW(n, std::min(mx, std::max(mn, avail)), container);
}

float heightAt(Node* n, float width, float container) {
  float v;
  if (n->height.resolve(container, v)) return clampH(n, v, container);
  if (n->sizing().aspect > 0) return clampH(n, width / n->sizing().aspect, container);
  takeKept(n);
  const int kept = (n->extras & extrasScratch) != 0 ? n->nmeasure : 0;
  for (int i = 0; i < kept; i++) {
    // Widths must match exactly. Four measurements fit; heights at further widths are computed
    // again each time.
    if (n->measures[i].availW == width) return n->measures[i].h;
  }
  float h = contentHeight(n, std::max(width - padX(n), 0.0f)) + padY(n);
  h = clampH(n, h, container);
  // The measuring above may have kept measurements of its own: the count is read again.
  if ((n->extras & extrasScratch) == 0 || n->nmeasure < 4)
    n->measures[n->scratchMut().nmeasure++] = {width, 0, 0, h};
  return h;
}

TextMetrics layText(Node* n, float width) {
  Engine* rt = n->c->rt;
  auto slot = static_cast<size_t>(n->serial - 1);
  TextMemo* memo = n->serial > 0 ? rt->layout.scratch.textAt(slot) : nullptr;
  // Comparing the run number rejects entries left by earlier runs, so the memo needs no clearing
  // between them.
  if (memo != nullptr && memo->run == rt->layout.scratch.run && memo->node == n && memo->width == width)
    return memo->metrics;
  TextStyleRef ts = resolvedText(n);
  TextParams p = textParams(n, ts, width);
  TextMetrics m = rt->measurer->Measure(p);
  if (memo != nullptr) *memo = TextMemo{n, rt->layout.scratch.run, width, m};
  return m;
}

// The list layout of an element holding a virtualised list's rows, or none.
ListLayout* listLayoutOf(const Node* n) {
  if ((n->flags & flagScrollY) == 0) return nullptr;
  const NodeRare& r = n->rare();
  return r.acc.rowsOf != nullptr ? r.acc.rowsOf->layout : nullptr;
}

float contentHeight(Node* n, float width) {
  if (ListLayout* l = listLayoutOf(n)) return static_cast<float>(l->contentHeight(n, width));
  switch (n->kind) {
    case kindText:
      // layoutBox applies the same floor of 1 to the width, so its later layText call can find
      // this measurement in the memo.
      return layText(n, std::max(width, 1.0f)).height;
    case kindTextInput:
      if (inputEditor(n) != nullptr) return inputContentHeight(n, std::max(width, 1.0f));
      return layText(n, std::max(width, 1.0f)).height;
    case kindImage:
    case kindIcon:
      return 0;
    default:
      break;
  }
  if (n->first == nullptr) return 0;
  // Measures without placing, with the height unbounded; heightAt adds the padding and borders.
  return boxLayout(n, false, width, kUnbounded).second;
}

std::pair<float, float> boxLayout(Node* n, bool placing, float aw, float ah) {
  if (n->grid) return gridLayout(n, placing, aw, ah);
  return flexLayout(n, placing, aw, ah);
}

}  // namespace navo::ui
