// The grid engine: placement of items in cells, track sizing, alignment within cells.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"

namespace navo::ui {

namespace {

// Records the lengths of the four grid scratch lists on entry and cuts them back on every return.
// Measuring or laying out an item can run another grid on the same engine, so each call works
// above the lengths it found and must leave the lists at those lengths for its caller.
struct GridScope {
  Engine* rt;
  size_t items, occ, cs, f;
  explicit GridScope(Engine* e)
      : rt(e),
        items(e->layout.scratch.gridItems.size()),
        occ(e->layout.scratch.gridOcc.size()),
        cs(e->layout.scratch.gridCs.size()),
        f(e->layout.scratch.gridF.size()) {}
  ~GridScope() {
    rt->layout.scratch.gridItems.resize(items);
    rt->layout.scratch.gridOcc.resize(occ);
    rt->layout.scratch.gridCs.resize(cs);
    rt->layout.scratch.gridF.resize(f);
  }
};

// A grid's items as the half-open range [i0, i1) of the shared gridItems list, with the size of
// the grid they were placed in. The range is held as indices because the list may move when it
// grows. ncols is at least 1; nrows is 0 when there are neither declared rows nor items.
struct Placed {
  int i0 = 0, i1 = 0;  // range in gridItems
  int ncols = 0, nrows = 0;
};

// Places the in-flow children of n in cells.
Placed gridPlace(Node* n, Engine* rt) {
  auto& items = rt->layout.scratch.gridItems;
  Placed p;
  p.i0 = static_cast<int>(items.size());
  const int explicitCols = static_cast<int>(n->cols.size());
  const int explicitRows = static_cast<int>(n->rows.size());
  for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
    if (ch->flags & flagOutOfFlow) continue;
    GridItem it;
    it.e = ch;
    // Given positions count from 1, so a 0 becomes -1 here; from here on a negative col or row
    // means one still to be chosen.
    it.col = ch->sizing().cell.col - 1;
    it.row = ch->sizing().cell.row - 1;
    int cs = ch->sizing().cell.colSpan, rs = ch->sizing().cell.rowSpan;
    // A negative span runs to the end of the declared tracks, counted from the first one when the
    // position is open, and is at least 1. With four declared columns and a given column 2, it.col
    // is 1 and the span is 3. A zero span counts as 1.
    it.colSpan = cs < 0 ? std::max(explicitCols - std::max(it.col, 0), 1) : cs == 0 ? 1 : cs;
    it.rowSpan = rs < 0 ? std::max(explicitRows - std::max(it.row, 0), 1) : rs == 0 ? 1 : rs;
    items.push_back(it);
  }
  p.i1 = static_cast<int>(items.size());
  // The column count is settled before any cell is marked, since it is the row stride of the
  // occupancy list. It covers every given column and every span, so an item with no column fits in
  // an empty row; the cursor search below would not end otherwise.
  int N = std::max(explicitCols, 1);
  for (int k = p.i0; k < p.i1; k++) N = std::max(N, std::max(items[k].col, 0) + items[k].colSpan);

  // One entry per cell, row after row, N to a row, starting at o0. Only rows reached by a marked
  // item exist; a cell in a later row reads as free.
  auto& occ = rt->layout.scratch.gridOcc;
  const size_t o0 = occ.size();
  int occRows = 0;
  auto occupied = [&](int r, int c) {
    if (r >= occRows) return false;
    return occ[o0 + static_cast<size_t>(r) * N + c] != 0;
  };
  auto mark = [&](int r, int c, int rs, int cs) {
    // Growing by whole rows keeps the stride, and the new cells start out free.
    if (r + rs > occRows) {
      occ.resize(o0 + static_cast<size_t>(r + rs) * N, 0);
      occRows = r + rs;
    }
    for (int y = r; y < r + rs; y++)
      for (int x = c; x < c + cs; x++) occ[o0 + static_cast<size_t>(y) * N + x] = 1;
  };
  auto anyOccupied = [&](int r, int c, int rs, int cs) {
    for (int y = r; y < r + rs; y++)
      for (int x = c; x < c + cs && x < N; x++)
        if (occupied(y, x)) return true;
    return false;
  };
  int lastRowEnd = 0;
  // Both row and column given.
  for (int k = p.i0; k < p.i1; k++) {
    GridItem& it = items[k];
    if (it.row >= 0 && it.col >= 0) {
      mark(it.row, it.col, it.rowSpan, it.colSpan);
      lastRowEnd = std::max(lastRowEnd, it.row + it.rowSpan);
    }
  }
  // A row without a column.
  for (int k = p.i0; k < p.i1; k++) {
    GridItem& it = items[k];
    if (it.row < 0 || it.col >= 0) continue;
    // N is fixed by now, so the scan goes no further than the last column where the whole span
    // fits.
    int c = 0;
    while (c + it.colSpan < N && anyOccupied(it.row, c, it.rowSpan, it.colSpan)) c++;
    it.col = c;
    mark(it.row, c, it.rowSpan, it.colSpan);
    lastRowEnd = std::max(lastRowEnd, it.row + it.rowSpan);
  }
  // Auto-placement of the rest with a cursor.
  int r = 0, c = 0;
  // The cursor (r, c) only moves forward, so a gap left behind it is not filled by a later item.
  // Items placed by the two passes above have a row by now and are skipped.
  for (int k = p.i0; k < p.i1; k++) {
    GridItem& it = items[k];
    if (it.row >= 0) continue;
    if (it.col >= 0) {
      // A column behind the cursor can only be reached in a later row. With the cursor at column
      // 2, an item for column 0 starts its search one row down.
      if (c > it.col) r++;
      while (anyOccupied(r, it.col, it.rowSpan, it.colSpan)) r++;
      it.row = r;
      mark(r, it.col, it.rowSpan, it.colSpan);
      c = it.col;
    } else {
      // Ends because colSpan is at most N and the rows below the last marked one are free.
      for (;;) {
        if (c + it.colSpan > N) {
          r++;
          c = 0;
        } else if (anyOccupied(r, c, it.rowSpan, it.colSpan)) {
          c++;
        } else {
          it.row = r;
          it.col = c;
          mark(r, c, it.rowSpan, it.colSpan);
          c += it.colSpan;
          break;
        }
      }
    }
    lastRowEnd = std::max(lastRowEnd, it.row + it.rowSpan);
  }
  occ.resize(o0);
  p.ncols = N;
  // Declared rows count even when no item reaches them; items placed past them add rows.
  p.nrows = std::max(lastRowEnd, explicitRows);
  return p;
}

// Items may lie past the declared tracks, and those extra tracks get a default Track.
Track trackAt(const std::vector<Track>& tracks, int i) {
  return i < static_cast<int>(tracks.size()) ? tracks[i] : Track{};
}

// Sizes n tracks; the sizes are left in f[b0 .. b0+n) and the limits in f[b0+n .. b0+2n).
void sizeTracks(const std::vector<Track>& tracks, int n, const std::vector<Contrib>& cs, int c0, int c1,
                bool minContent, bool stretchAuto, float avail, float gap, std::vector<float>& f, size_t b0) {
  // These pointers hold only while f keeps its size: the caller resizes it first, and nothing
  // below measures an item or grows f.
  float* base = f.data() + b0;
  float* limit = base + n;
  for (int i = 0; i < n; i++) {
    Track t = trackAt(tracks, i);
    base[i] = limit[i] = t.kind == TrackKind::Fixed ? t.v : 0;
  }
  // Items in a single track go first, so that spanning items add only what those tracks still
  // lack.
  for (int k = c0; k < c1; k++) {
    const Contrib& ct = cs[k];
    if (ct.span != 1) continue;
    if (trackAt(tracks, ct.start).kind != TrackKind::Auto) continue;
    base[ct.start] = std::max(base[ct.start], ct.min);
    limit[ct.start] = std::max(limit[ct.start], ct.max);
  }
  for (int k = c0; k < c1; k++) {
    const Contrib& ct = cs[k];
    if (ct.span <= 1) continue;
    int m = 0;
    bool fraction = false;
    float total = static_cast<float>(ct.span - 1) * gap, sum = total;
    for (int i = ct.start; i < ct.start + ct.span; i++) {
      Track t = trackAt(tracks, i);
      if (t.kind == TrackKind::Fraction) fraction = true;
      if (t.kind == TrackKind::Auto) m++;
      total += base[i];
      sum += std::max(base[i], limit[i]);
    }
    // An item that also spans a fraction track asks nothing of the auto tracks, and one without an
    // auto track has nothing to enlarge.
    if (fraction || m == 0) continue;
    for (int i = ct.start; i < ct.start + ct.span; i++) {
      if (trackAt(tracks, i).kind != TrackKind::Auto) continue;
      // The shortfall is split evenly over the auto tracks spanned. Two auto tracks of 20 and 30
      // with a gap of 10 hold 60; an item with a minimum of 100 adds 20 to each, giving 40 and 50.
      if (ct.min > total) base[i] += (ct.min - total) / static_cast<float>(m);
      if (ct.max > sum) limit[i] = std::max(limit[i], base[i]) + (ct.max - sum) / static_cast<float>(m);
    }
  }
  float F = 0;
  for (int i = 0; i < n; i++) {
    // Keeps each limit at or above its base, so the growth below has no negative room to hand out.
    limit[i] = std::max(limit[i], base[i]);
    Track t = trackAt(tracks, i);
    if (t.kind == TrackKind::Fraction) F += t.v;
  }
  // For the minimum, tracks stay at their bases, which leaves fraction tracks at 0.
  if (minContent) return;
  if (finite(avail)) {
    float free = avail - static_cast<float>(std::max(n - 1, 0)) * gap;
    for (int i = 0; i < n; i++) free -= base[i];
    // Auto tracks grow by equal shares up to their limits, and what a full track cannot take goes
    // round again. With 100 free and room for 20 and 200, the first round gives 20 and 50, the
    // second gives the last 30 to the second track. The threshold keeps a rounding remainder from
    // starting another round.
    while (free > 0.01f) {
      int count = 0;
      for (int i = 0; i < n; i++)
        if (trackAt(tracks, i).kind == TrackKind::Auto && base[i] < limit[i]) count++;
      if (count == 0) break;
      float share = free / static_cast<float>(count);
      for (int i = 0; i < n; i++) {
        if (trackAt(tracks, i).kind == TrackKind::Auto && base[i] < limit[i]) {
          float g = std::min(share, limit[i] - base[i]);
          base[i] += g;
          free -= g;
        }
      }
    }
    float rest = std::max(free, 0.0f);
    // Fraction tracks take all that is left, so auto tracks stretch only where there are none.
    // Dividing by at least 1 lets factors that add up to less leave space over: with 200 left, a
    // lone factor of 0.5 gets 100, while factors 1 and 3 get 50 and 150.
    if (F > 0) {
      for (int i = 0; i < n; i++) {
        Track t = trackAt(tracks, i);
        if (t.kind == TrackKind::Fraction) base[i] = t.v * rest / std::max(F, 1.0f);
      }
    } else if (stretchAuto && rest > 0) {
      int autos = 0;
      for (int i = 0; i < n; i++)
        if (trackAt(tracks, i).kind == TrackKind::Auto) autos++;
      if (autos > 0) {
        for (int i = 0; i < n; i++)
          if (trackAt(tracks, i).kind == TrackKind::Auto) base[i] += rest / static_cast<float>(autos);
      }
    }
    return;
  }
  // With no bounded space to share, U is the size of one fraction unit, the largest that any item
  // spanning a fraction track asks for. An item of 130 over a fixed 30 and a fraction of 2, with a
  // gap of 10, asks for (130 - 30 - 10) / 2 = 45, which makes that fraction track 90. Other tracks
  // take their limits.
  float U = 0;
  for (int k = c0; k < c1; k++) {
    const Contrib& ct = cs[k];
    float frs = 0, fixedPart = 0;
    for (int i = ct.start; i < ct.start + ct.span; i++) {
      Track t = trackAt(tracks, i);
      if (t.kind == TrackKind::Fraction) {
        frs += t.v;
      } else {
        fixedPart += limit[i];
      }
    }
    bool spansFraction = false;
    for (int i = ct.start; i < ct.start + ct.span; i++)
      if (trackAt(tracks, i).kind == TrackKind::Fraction) spansFraction = true;
    // Also keeps a zero sum of factors out of the division.
    if (!spansFraction || frs <= 0) continue;
    U = std::max(U, (ct.max - fixedPart - static_cast<float>(ct.span - 1) * gap) / frs);
  }
  for (int i = 0; i < n; i++) {
    Track t = trackAt(tracks, i);
    base[i] = t.kind == TrackKind::Fraction ? t.v * U : limit[i];
  }
}

// Column sizes into f[b0 .. b0+N) (limits after them).
void gridColumns(Node* n, Engine* rt, const Placed& p, bool minContent, float aw, float container,
                 size_t b0) {
  auto& cs = rt->layout.scratch.gridCs;
  int c0 = static_cast<int>(cs.size());
  for (int k = p.i0; k < p.i1; k++) {
    // Copied, since measuring the item may run another grid that grows gridItems and moves it. The
    // contribution is likewise pushed only after the measuring, which keeps c0 to c1 contiguous.
    const GridItem it = rt->layout.scratch.gridItems[k];
    Contrib ct;
    ct.start = it.col;
    ct.span = it.colSpan;
    float v;
    if (it.e->width.resolve(container, v)) {
      ct.min = ct.max = clampW(it.e, v, container) + marginX(it.e);
    } else {
      ct.min = intrinsic(it.e, false) + marginX(it.e);
      ct.max = intrinsic(it.e, true) + marginX(it.e);
    }
    rt->layout.scratch.gridCs.push_back(ct);
  }
  int c1 = static_cast<int>(cs.size());
  // Sized after all measuring. b0 must be the length of gridF at the call, as the nested grids
  // have cut the list back to it by now.
  rt->layout.scratch.gridF.resize(b0 + 2 * static_cast<size_t>(p.ncols));
  sizeTracks(n->cols, p.ncols, rt->layout.scratch.gridCs, c0, c1, minContent, n->justify == AlignAuto, aw,
             n->sizing().gapX, rt->layout.scratch.gridF, b0);
  // Drops the column contributions, so that gridLayout can collect those of the rows from the same
  // index.
  rt->layout.scratch.gridCs.resize(static_cast<size_t>(c0));
}

// Size and offset of an item in its cell along one axis; natural(space) gives its natural size.
template <typename Natural>
std::pair<float, float> gridPlaceIn(const Node* ch, const Length& len, float mStart, float mEnd, Align al,
                                    bool vertical, Natural&& natural,
                                    float (*limits)(const Node*, float, float), float cell, float marginSum,
                                    float container) {
  // A length that resolves wins, then the natural size for items that do not stretch, and
  // otherwise the item fills the cell less its margins. natural is called only in the second case,
  // so a filled cell costs no measuring here.
  float size, v;
  if (len.resolve(container, v)) {
    size = limits(ch, v, container);
  } else if (al != AlignStretch || isAuto(mStart) || isAuto(mEnd) || ch->kind == kindIcon ||
             (vertical && ch->sizing().aspect > 0)) {
    size = natural(cell - marginSum);
  } else {
    size = limits(ch, cell - marginSum, container);
  }
  float s = isAuto(mStart) ? 0 : mStart;
  float free = cell - size - marginSum;
  float off;
  if (isAuto(mStart)) {
    // Auto margins absorb free space but never pull an oversized item back before the cell's
    // start. Alignment does: an item of 140 centred in a cell of 100 has -40 free and starts 20
    // before its start margin.
    off = isAuto(mEnd) ? std::max(free, 0.0f) / 2 : std::max(free, 0.0f);
  } else if (!isAuto(mEnd)) {
    off = al == AlignCenter ? s + free / 2 : al == AlignEnd ? s + free : s;
  } else {
    off = s;
  }
  return {size, off};
}

// Splits the free space P over count tracks as a lead before the first and a spacing added to the
// gap. For P = 90 and three tracks, space-between gives a spacing of 45, space-around a spacing of
// 30 with a lead of 15, and space-evenly 22.5 for both. Other values leave the tracks packed at
// the start.
void distribute(Align a, float P, int count, float& lead, float& spacing) {
  lead = spacing = 0;
  switch (a) {
    case AlignCenter:
      lead = P / 2;
      break;
    case AlignEnd:
      lead = P;
      break;
    case AlignSpaceBetween:
      if (count >= 2) spacing = P / static_cast<float>(count - 1);
      break;
    case AlignSpaceAround:
      if (count >= 1) {
        spacing = P / static_cast<float>(count);
        lead = spacing / 2;
      }
      break;
    case AlignSpaceEvenly:
      lead = spacing = P / static_cast<float>(count + 1);
      break;
    default:
      break;
  }
}

}  // namespace

// Runs only the placement and the column sizing, against unbounded space: the minimum stops at the
// track bases, the maximum goes on to the limits and fraction units. Rows are placed but not
// sized.
float gridIntrinsic(Node* n, bool maxContent) {
  Engine* rt = n->c->rt;
  GridScope scope(rt);
  Placed p = gridPlace(n, rt);
  size_t b0 = rt->layout.scratch.gridF.size();
  gridColumns(n, rt, p, !maxContent, kUnbounded, kUnbounded, b0);
  float w = static_cast<float>(p.ncols - 1) * n->sizing().gapX;
  for (int i = 0; i < p.ncols; i++) w += rt->layout.scratch.gridF[b0 + i];
  return w;
}

// Columns are sized first, because an item's height depends on the width its cell gives it; those
// heights then size the rows. Without placing, it returns the same content size and leaves the
// items' positions alone. Track sizes are read from gridF by index throughout, since measuring or
// laying out an item can move the list.
std::pair<float, float> gridLayout(Node* n, bool placing, float aw, float ah) {
  Engine* rt = n->c->rt;
  GridScope scope(rt);
  Placed p = gridPlace(n, rt);
  const int N = p.ncols, R = p.nrows;
  const size_t colB = rt->layout.scratch.gridF.size();
  gridColumns(n, rt, p, false, aw, aw, colB);
  // Horizontal size and offset of every item, and its row contribution.
  const int c0 = static_cast<int>(rt->layout.scratch.gridCs.size());
  const Align jItems = n->sizing().justifyItems == AlignAuto ? AlignStretch : n->sizing().justifyItems;
  const Align aItems = n->align == AlignAuto ? AlignStretch : n->align;
  const bool rtl = n->rtl();
  for (int k = p.i0; k < p.i1; k++) {
    GridItem it = rt->layout.scratch.gridItems[k];
    float cellW = static_cast<float>(it.colSpan - 1) * n->sizing().gapX;
    for (int i = it.col; i < it.col + it.colSpan; i++) cellW += rt->layout.scratch.gridF[colB + i];
    Node* ch = it.e;
    Align al = ch->sizing().justifySelf == AlignAuto ? jItems : ch->sizing().justifySelf;
    // Right to left, offsets are measured from the right edge until the mirroring at the end, so
    // the right margin is the starting one.
    float ms = rtl ? ch->sizing().margin[sideRight] : ch->sizing().margin[sideLeft];
    float me = rtl ? ch->sizing().margin[sideLeft] : ch->sizing().margin[sideRight];
    auto [w, off] = gridPlaceIn(
        ch, ch->width, ms, me, al, false, [&](float space) { return fitWidth(ch, space, aw); }, clampW, cellW,
        marginX(ch), aw);
    rt->layout.scratch.gridItems[k].w = w;
    rt->layout.scratch.gridItems[k].offX = off;
    Contrib ct;
    ct.start = it.row;
    ct.span = it.rowSpan;
    // The width is settled, so a row has one height to ask for, and its minimum and maximum are
    // the same.
    ct.min = ct.max = heightAt(ch, w, ah) + marginY(ch);
    rt->layout.scratch.gridCs.push_back(ct);
  }
  const int c1 = static_cast<int>(rt->layout.scratch.gridCs.size());
  const size_t rowB = rt->layout.scratch.gridF.size();
  rt->layout.scratch.gridF.resize(rowB + 2 * static_cast<size_t>(R));
  sizeTracks(n->rows, R, rt->layout.scratch.gridCs, c0, c1, false, n->alignContent == AlignAuto, ah,
             n->sizing().gapY, rt->layout.scratch.gridF, rowB);
  float contentW = static_cast<float>(N - 1) * n->sizing().gapX;
  for (int i = 0; i < N; i++) contentW += rt->layout.scratch.gridF[colB + i];
  float contentH = static_cast<float>(std::max(R - 1, 0)) * n->sizing().gapY;
  for (int i = 0; i < R; i++) contentH += rt->layout.scratch.gridF[rowB + i];
  if (!placing) return {contentW, contentH};

  // Free space is distributed only for an explicit alignment; with AlignAuto, sizeTracks has
  // already offered it to the auto tracks.
  float leadX = 0, spX = 0, leadY = 0, spY = 0;
  if (finite(aw) && n->justify != AlignAuto)
    distribute(n->justify, std::max(aw - contentW, 0.0f), N, leadX, spX);
  if (finite(ah) && n->alignContent != AlignAuto)
    distribute(n->alignContent, std::max(ah - contentH, 0.0f), R, leadY, spY);
  // Track positions, kept after the sizes and limits.
  const size_t posB = rt->layout.scratch.gridF.size();
  // The N column positions come first, then the R row positions, hence the N + i below.
  rt->layout.scratch.gridF.resize(posB + static_cast<size_t>(N + R));
  float x = leadX;
  for (int i = 0; i < N; i++) {
    rt->layout.scratch.gridF[posB + i] = x;
    x += rt->layout.scratch.gridF[colB + i] + n->sizing().gapX + spX;
  }
  float y = leadY;
  for (int i = 0; i < R; i++) {
    rt->layout.scratch.gridF[posB + N + i] = y;
    y += rt->layout.scratch.gridF[rowB + i] + n->sizing().gapY + spY;
  }
  const float M = finite(aw) ? aw : contentW;
  for (int k = p.i0; k < p.i1; k++) {
    GridItem it = rt->layout.scratch.gridItems[k];
    Node* ch = it.e;
    float ix = rt->layout.scratch.gridF[posB + it.col] + it.offX;
    // The spacing added between rows belongs to a spanning cell too: two rows of 40 with a gap of
    // 10 and an spY of 5 make a cell of 95.
    float cellH = static_cast<float>(it.rowSpan - 1) * (n->sizing().gapY + spY);
    for (int i = it.row; i < it.row + it.rowSpan; i++) cellH += rt->layout.scratch.gridF[rowB + i];
    Align al = ch->self == AlignAuto ? aItems : ch->self;
    // The space offered is ignored: the height follows from the width, by the aspect ratio if
    // there is one (a width of 200 at an aspect of 2 gives 100), else by measuring.
    auto natural = [&](float) {
      return ch->sizing().aspect > 0 ? clampH(ch, it.w / ch->sizing().aspect, ah) : heightAt(ch, it.w, ah);
    };
    auto [h, offY] =
        gridPlaceIn(ch, ch->height, ch->sizing().margin[sideTop], ch->sizing().margin[sideBottom], al, true,
                    natural, clampH, cellH, marginY(ch), ah);
    float iy = rt->layout.scratch.gridF[posB + N + it.row] + offY;
    // Turns a distance from the right edge into one from the left. In a width of 300, an item 80
    // wide at 20 lands at 300 - 20 - 80 = 200.
    if (rtl) ix = M - ix - it.w;
    ch->x = ix + n->border[sideLeft] + n->pad[sideLeft];
    ch->y = iy + n->border[sideTop] + n->pad[sideTop];
    // The relative shift is added after the box is laid out and enters neither the track sizes nor
    // the returned content size, so it moves this item alone and not its siblings.
    layoutBox(ch, it.w, h);
    auto [dx, dy] = relative(ch, aw, ah);
    ch->x += dx;
    ch->y += dy;
  }
  return {contentW, contentH};
}

}  // namespace navo::ui
