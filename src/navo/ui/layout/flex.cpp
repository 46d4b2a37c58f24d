// The flex engine: items, lines, flexible lengths, cross sizes, alignment and placement.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"

namespace navo::ui {

namespace {

// Truncates the engine's scratch lists back to the lengths found on entry, on every way out.
struct FlexScope {
  Engine* rt;
  size_t items, lines;
  explicit FlexScope(Engine* e)
      : rt(e), items(e->layout.scratch.flexItems.size()), lines(e->layout.scratch.flexLines.size()) {}
  ~FlexScope() {
    rt->layout.scratch.flexItems.resize(items);
    rt->layout.scratch.flexLines.resize(lines);
  }
};

Align itemAlign(const Node* ch, Align a) { return ch->self == AlignAuto ? a : ch->self; }

}  // namespace

bool stretches(const Node* ch, Align a, bool horizontal) {
  if (itemAlign(ch, a) != AlignStretch || ch->kind == kindIcon) return false;
  if (horizontal) return !isAuto(ch->sizing().margin[sideLeft]) && !isAuto(ch->sizing().margin[sideRight]);
  return !isAuto(ch->sizing().margin[sideTop]) && !isAuto(ch->sizing().margin[sideBottom]);
}

namespace {

// Whether a row's item takes its line's height (step 8): it stretches and has no height of its own.
bool stretchesToLine(const Node* ch, Align a, float ah) {
  float v;
  if (!stretches(ch, a, false)) return false;
  return !(ch->height.u == LengthUnit::Px || ch->height.resolve(ah, v) || ch->sizing().aspect > 0);
}

}  // namespace

float crossOf(Node* ch, Align a, float aw) {
  float v;
  if (ch->width.resolve(aw, v)) return clampW(ch, v, aw);
  if (stretches(ch, a, true) && finite(aw)) return clampW(ch, aw - marginX(ch), aw);
  return fitWidth(ch, aw - marginX(ch), aw);
}

namespace {

// The automatic minimum of item i, measured now where it was put off (FlexItem::minLater): the
// content's minimum, bounded by the largest size and by the item's own length (its base). The
// measuring may lay out other boxes, which take room in items: i is read again after it.
float lateMin(std::vector<FlexItem>& items, int i, bool row, LayoutScratch& s) {
  if (!items[i].minLater) return items[i].minMain;
  Node* e = items[i].e;
  const float content = row ? intrinsic(e, false) : heightAt(e, items[i].cross, kUnbounded);
  FlexItem& it = items[i];
  it.minLater = false;
  it.minMain = std::min(std::min(content, it.maxMain), it.base);
  s.minsMeasured++;
  s.minsSkipped--;
  return it.minMain;
}

void resolveFlexible(std::vector<FlexItem>& items, int start, int end, bool growing, float space, bool row,
                     LayoutScratch& s) {
  auto factor = [&](const FlexItem& it) { return growing ? it.e->grow : it.e->shrink * it.base; };
  for (int i = start; i < end; i++) {
    FlexItem& it = items[i];
    it.frozen = false;
    float f = factor(it);
    if (f == 0 || (growing && it.base > it.hyp) || (!growing && it.base < it.hyp)) {
      it.frozen = true;
      it.main = it.hyp;
    }
  }
  for (int round = 0; round < end - start; round++) {
    float free = space, factors = 0;
    for (int i = start; i < end; i++) {
      const FlexItem& it = items[i];
      if (it.frozen) {
        free -= it.main + it.marginMain;
      } else {
        free -= it.base + it.marginMain;
        factors += factor(it);
      }
    }
    if (factors == 0) break;
    float violation = 0;
    for (int i = start; i < end; i++) {
      if (items[i].frozen) continue;
      const float target = items[i].base + factor(items[i]) * free / factors;
      const float capped = std::min(target, items[i].maxMain);
      // A minimum put off lies at or below hyp: from there up the clamp leaves the size as it is.
      const float main = items[i].minLater && !(capped < items[i].hyp)
                             ? capped
                             : std::max(capped, lateMin(items, i, row, s));
      items[i].main = main;
      violation += main - target;
    }
    if (violation == 0) break;
    for (int i = start; i < end; i++) {
      if (items[i].frozen) continue;
      // Above hyp a size cannot equal a minimum put off.
      const bool atMin = violation > 0 && !(items[i].minLater && items[i].main > items[i].hyp) &&
                         items[i].main == lateMin(items, i, row, s);
      FlexItem& it = items[i];
      if (atMin || (violation < 0 && it.main == it.maxMain)) it.frozen = true;
    }
  }
}

}  // namespace

std::pair<float, float> flexLayout(Node* n, bool placing, float aw, float ah) {
  Engine* rt = n->c->rt;
  FlexScope scope(rt);
  auto& items = rt->layout.scratch.flexItems;
  auto& lines = rt->layout.scratch.flexLines;
  const int i0 = static_cast<int>(items.size());
  const int l0 = static_cast<int>(lines.size());
  const bool row = n->row;
  const float mainAvail = row ? aw : ah;
  const float crossAvail = row ? ah : aw;
  const float mainGap = row ? n->sizing().gapX : n->sizing().gapY;
  const float crossGap = row ? n->sizing().gapY : n->sizing().gapX;
  const Align A = n->align == AlignAuto ? AlignStretch : n->align;

  // 1. Items. A column's item is measured at its cross size, which is the one step 4 gives it: it
  // is found once, here. Where the column is unbounded, the height its base measures is the one its
  // minimum asks for.
  for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
    if (ch->flags & flagOutOfFlow) continue;
    FlexItem it;
    it.e = ch;
    it.marginMain = row ? marginX(ch) : marginY(ch);
    it.marginCr = row ? marginY(ch) : marginX(ch);
    if (!row) it.cross = crossOf(ch, A, aw);
    float v;
    bool measured = false;
    // The base is the item's own width (a row's) or height (a column's).
    bool own = false;
    if (ch->sizing().basis.resolve(mainAvail, v)) {
      it.base = v;
    } else if (row) {
      own = ch->width.resolve(aw, v);
      it.base = own ? v : intrinsic(ch, true);
    } else if (ch->height.resolve(ah, v)) {
      it.base = v;
      own = true;
    } else {
      it.base = heightAt(ch, it.cross, ah);
      measured = !finite(ah);
    }
    const Length& maxL = row ? ch->sizing().maxW : ch->sizing().maxH;
    const Length& minL = row ? ch->sizing().minW : ch->sizing().minH;
    it.maxMain = maxL.resolve(mainAvail, v) ? v : kUnbounded;
    bool clips =
        (ch->flags & (flagScrollX | flagScrollY)) != 0 || (ch->flags & (row ? flagClipX : flagClipY)) != 0;
    if (minL.resolve(mainAvail, v)) {
      it.minMain = v;
    } else if (!clips && (row || ch->grow == 0)) {
      if (own) {
        // Lazy automatic minimum: the minimum is the content's bounded by the item's own length,
        // so it does not exceed the base, and the hypothetical size is the base within the
        // largest size. Measuring the content (for a column, a layout of the whole subtree at an
        // unbounded height) waits until the flexible lengths clamp against it, which most lines,
        // that neither shrink nor grow such an item, never do.
        it.minLater = true;
        rt->layout.scratch.minsSkipped++;
      } else if (row) {
        it.minMain = std::min(intrinsic(ch, false), it.maxMain);
        if (ch->width.resolve(aw, v)) it.minMain = std::min(it.minMain, v);
      } else {
        it.minMain = std::min(measured ? it.base : heightAt(ch, it.cross, kUnbounded), it.maxMain);
        if (ch->height.resolve(ah, v)) it.minMain = std::min(it.minMain, v);
      }
    } else {
      it.minMain = 0;
    }
    it.hyp =
        it.minLater ? std::min(it.base, it.maxMain) : std::max(it.minMain, std::min(it.base, it.maxMain));
    items.push_back(it);
  }
  const int i1 = static_cast<int>(items.size());

  // 2. Lines.
  if (i1 > i0) {
    FlexLine line{i0, i0, 0, 0, 0};
    for (int k = i0; k < i1; k++) {
      float size = items[k].hyp + items[k].marginMain;
      if (n->wrap && finite(mainAvail) && k > line.start && line.main + mainGap + size > mainAvail) {
        line.end = k;
        lines.push_back(line);
        line = FlexLine{k, k, 0, 0, 0};
      }
      if (k > line.start) line.main += mainGap;
      line.main += size;
      items[k].line = static_cast<int>(lines.size());
    }
    line.end = i1;
    lines.push_back(line);
  }
  const int l1 = static_cast<int>(lines.size());
  const int nlines = l1 - l0;

  // 3. Flexible lengths.
  for (int k = i0; k < i1; k++) items[k].main = items[k].hyp;
  if (finite(mainAvail)) {
    for (int l = l0; l < l1; l++) {
      // Read by value: the flexible lengths may measure an item's content (lateMin), which lays out
      // other boxes in the scratch lists and may move them.
      const FlexLine ln = lines[l];
      float gaps = static_cast<float>(ln.end - ln.start - 1) * mainGap;
      float space = mainAvail - gaps;
      resolveFlexible(items, ln.start, ln.end, space > ln.main - gaps, space, row, rt->layout.scratch);
      float sum = gaps;
      for (int k = ln.start; k < ln.end; k++) sum += items[k].main + items[k].marginMain;
      lines[l].main = sum;
    }
  }

  // 4. Cross sizes (a column's were found with its items). A row's single unwrapped line of
  // definite height is that height (step 5), and an item that stretches to it gets it (step 8): its
  // content is not measured for a height that would be replaced unread.
  const bool rowFills = row && nlines == 1 && !n->wrap && finite(crossAvail);
  for (int k = i0; k < i1; k++) {
    const float cross = !row ? items[k].cross
                        : rowFills && stretchesToLine(items[k].e, A, ah)
                            ? clampH(items[k].e, crossAvail - items[k].marginCr, ah)
                            : heightAt(items[k].e, items[k].main, ah);
    items[k].cross = cross;
    FlexLine& ln = lines[l0 + (items[k].line - l0)];
    ln.cross = std::max(ln.cross, cross + items[k].marginCr);
  }
  // 5. A single unwrapped line fills a definite cross size.
  if (nlines == 1 && !n->wrap && finite(crossAvail)) lines[l0].cross = crossAvail;
  // 6. Total cross size.
  float totalCross = 0;
  for (int l = l0; l < l1; l++) totalCross += lines[l].cross;
  if (nlines > 1) totalCross += static_cast<float>(nlines - 1) * crossGap;
  // 7. Align content.
  float acStart = 0, acSpacing = 0;
  if (n->alignContent != AlignAuto && finite(crossAvail) && nlines >= 1 && (n->wrap || nlines > 1)) {
    float free = crossAvail - totalCross;
    float P = std::max(free, 0.0f);
    switch (n->alignContent) {
      case AlignStretch:
        if (free > 0) {
          for (int l = l0; l < l1; l++) lines[l].cross += free / static_cast<float>(nlines);
          totalCross = crossAvail;
        }
        break;
      case AlignCenter:
        acStart = free < 0 ? free / 2 : P / 2;
        break;
      case AlignEnd:
        acStart = free < 0 ? free : P;
        break;
      case AlignSpaceBetween:
        if (nlines >= 2) acSpacing = P / static_cast<float>(nlines - 1);
        break;
      case AlignSpaceAround:
        acSpacing = P / static_cast<float>(nlines);
        acStart = acSpacing / 2;
        break;
      case AlignSpaceEvenly:
        acStart = acSpacing = P / static_cast<float>(nlines + 1);
        break;
      default:
        break;
    }
  }
  // 8. Stretch. A column's single line filling its definite width stretches its items to the
  // width step 4 gave them already.
  const bool stretched = !row && nlines == 1 && !n->wrap && finite(crossAvail);
  for (int k = i0; k < i1 && !stretched; k++) {
    Node* ch = items[k].e;
    float lineCross = lines[items[k].line].cross;
    float v;
    if (row) {
      if (!stretchesToLine(ch, A, ah)) continue;
      items[k].cross = clampH(ch, lineCross - items[k].marginCr, ah);
    } else {
      if (!stretches(ch, A, true)) continue;
      if (ch->width.u == LengthUnit::Px || ch->width.resolve(aw, v)) continue;
      items[k].cross = clampW(ch, lineCross - items[k].marginCr, aw);
    }
  }
  // 9. Result.
  float mainContent = 0;
  for (int l = l0; l < l1; l++) mainContent = std::max(mainContent, lines[l].main);
  std::pair<float, float> result =
      row ? std::pair{mainContent, totalCross} : std::pair{totalCross, mainContent};
  if (!placing) return result;

  // 10. Placement.
  const bool rtl = n->rtl();
  const bool mainFwd = !(n->reverse != (row && rtl));
  const bool crossFwd = !(n->wrapReverse != (!row && rtl));
  const int mainStartSide = row ? sideLeft : sideTop, mainEndSide = row ? sideRight : sideBottom;
  const int crossStartSide = row ? sideTop : sideLeft, crossEndSide = row ? sideBottom : sideRight;
  const float M = finite(mainAvail) ? mainAvail : mainContent;
  const float C = finite(crossAvail) ? crossAvail : totalCross;
  const float originX = n->pad[sideLeft] + n->border[sideLeft];
  const float originY = n->pad[sideTop] + n->border[sideTop];
  float lineOffset = acStart;
  for (int l = l0; l < l1; l++) {
    const FlexLine ln = lines[l];
    const int count = ln.end - ln.start;
    float free = std::max(M - ln.main, 0.0f);
    float lead = 0, spacing = 0;
    switch (n->justify) {
      case AlignCenter:
        lead = free / 2;
        break;
      case AlignEnd:
        lead = free;
        break;
      case AlignSpaceBetween:
        if (count >= 2) spacing = free / static_cast<float>(count - 1);
        break;
      case AlignSpaceAround:
        if (count >= 1) {
          spacing = free / static_cast<float>(count);
          lead = spacing / 2;
        }
        break;
      case AlignSpaceEvenly:
        lead = spacing = free / static_cast<float>(count + 1);
        break;
      default:
        break;
    }
    int autos = 0;
    for (int k = ln.start; k < ln.end; k++) {
      const Node* ch = items[k].e;
      autos += isAuto(ch->sizing().margin[mainStartSide]) + isAuto(ch->sizing().margin[mainEndSide]);
    }
    float share = 0;
    if (autos > 0) {
      share = free / static_cast<float>(autos);
      lead = spacing = 0;
    }
    float pos = lead;
    for (int k = ln.start; k < ln.end; k++) {
      const FlexItem it = items[k];
      Node* ch = it.e;
      float ms = ch->sizing().margin[mainFwd ? mainStartSide : mainEndSide];
      float me = ch->sizing().margin[mainFwd ? mainEndSide : mainStartSide];
      ms = isAuto(ms) ? share : ms;
      me = isAuto(me) ? share : me;
      float mainOff = mainFwd ? pos + ms : M - (pos + ms) - it.main;
      float cs = ch->sizing().margin[crossFwd ? crossStartSide : crossEndSide];
      float ce = ch->sizing().margin[crossFwd ? crossEndSide : crossStartSide];
      float crossFree = ln.cross - it.cross - it.marginCr;
      float c;
      if (isAuto(cs) && isAuto(ce)) {
        c = std::max(crossFree, 0.0f) / 2;
      } else if (isAuto(cs)) {
        c = std::max(crossFree, 0.0f);
      } else if (isAuto(ce)) {
        c = cs;
      } else {
        Align al = itemAlign(ch, A);
        c = al == AlignCenter ? crossFree / 2 : al == AlignEnd ? crossFree : 0;
        c += cs;
      }
      c += lineOffset;
      float crossOff = crossFwd ? c : C - c - it.cross;
      ch->x = (row ? mainOff : crossOff) + originX;
      ch->y = (row ? crossOff : mainOff) + originY;
      if (row) {
        layoutBox(ch, it.main, it.cross);
      } else {
        layoutBox(ch, it.cross, it.main);
      }
      auto [dx, dy] = relative(ch, aw, ah);
      ch->x += dx;
      ch->y += dy;
      pos += ms + it.main + me + mainGap + spacing;
    }
    lineOffset += ln.cross + crossGap + acSpacing;
  }
  return result;
}

}  // namespace navo::ui
