// Laying out a list element: measuring the built rows, choosing where the view
// starts, building further rows on the spot, keeping empty space off both ends,
// placing the rows, pinning the section header and recording the outcome for
// the next frame.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {

bool ListPass::ensure(int r) {
  if (at(r) >= 0) return true;
  if (static_cast<int>(rows.size()) >= kMaxListRows) return false;
  Node* rn = buildLate(r);
  s->heights.set(r, heightAt(rn, w, kUnbounded));
  return true;
}

double ListPass::contentHeight(Node* /*n*/, float /*width*/) {
  if (this->n <= 0) return 0;
  return s->heights.top(this->n, std::max(s->gap, 0.0)) - std::max(s->gap, 0.0);
}

int ListState::headerAbove(int r, int n) {
  if (!Header) return -1;
  const bool valid = header.ok && (header.row < 0 || (header.row < n && Header(header.row)));
  if (valid && r >= header.from && r - header.from <= 100000) {
    for (int i = r; i > header.from; i--) {
      if (Header(i)) {
        header = {i, r, i, true};
        return i;
      }
    }
    header.from = r;
    return header.row;
  }
  if (valid && r >= header.stop && (header.row >= 0 || header.stop == 0)) return header.row;
  const int low = std::max(r - 100000, 0);
  for (int i = r; i >= low; i--) {
    if (i < n && Header(i)) {
      header = {i, r, i, true};
      return i;
    }
  }
  header = {-1, r, low, true};
  return -1;
}

Node* ListPass::pinHeader(int a, int l, double y0) {
  const int h = s->headerAbove(a, n);
  if (h < 0) return nullptr;
  int k = at(h);
  if (k < 0) {
    if (static_cast<int>(rows.size()) >= kMaxListRows) return nullptr;
    Node* hn = buildLate(h);
    s->heights.set(h, heightAt(hn, w, kUnbounded));
    k = at(h);
    const int ka = at(a);
    const double topA = ka >= 0 ? rows[static_cast<size_t>(ka)].y : 0;
    rows[static_cast<size_t>(k)].y = topA - (s->heights.top(a, s->gap) - s->heights.top(h, s->gap));
  }
  PassRow& hr = rows[static_cast<size_t>(k)];
  double p = std::max(hr.y, y0);
  for (int i = std::max(a, h) + 1; i <= l; i++) {
    if (s->Header(i)) {
      const int ki = at(i);
      if (ki >= 0) p = std::min(p, rows[static_cast<size_t>(ki)].y - s->heights.height(h));
      break;
    }
  }
  if (p == hr.y) return nullptr;
  hr.y = p;
  return hr.n;
}

void ListPass::layout(Node* e0, float W, float H) {
  ListState& st = *s;
  Node* el = e0;
  const auto& b = el->border;
  const auto& pd = el->pad;
  w = std::max(W - pd[sideLeft] - pd[sideRight] - b[sideRight] - b[sideLeft], 0.0f);
  if (w != st.width) {
    st.heights.clear();
    st.width = w;
  }
  const double g = std::max(static_cast<double>(el->sizing().gapY), 0.0);
  const double D = b[sideTop] + pd[sideTop];
  const double E = b[sideTop];
  const double I = b[sideBottom] + pd[sideBottom];
  const double B = H - b[sideBottom];
  st.gap = g;
  st.padTop = D;
  st.border = E;
  st.viewH = H;
  st.scrollOf = el->st;
  const float left = b[sideLeft] + pd[sideLeft];
  if (n == 0) {
    auto [cw, ch] = boxLayout(el, true, w, kUnbounded);
    (void)cw;
    el->contentW = w + pd[sideLeft] + pd[sideRight] + b[sideLeft] + b[sideRight];
    el->contentH = D + I + std::max<double>(ch, std::max(H - D - I, 0.0));
    layoutAbsolute(el);
    el->scrollBase = 0;
    st.remember(el, 0, -1, true, el->st != nullptr ? el->st->scrollY : 0);
    return;
  }
  // A row kept whole at another width builds its elements now: its paint was of that width.
  if (keeping) {
    for (PassRow& r : rows) fill(r);
  }
  for (PassRow& r : rows) st.heights.set(r.i, heightAt(r.n, w, kUnbounded));
  auto hOf = [&](int r) { return st.heights.height(r); };

  // 5. The start row and its top.
  int J = 0;
  double K = 0;
  const ListRequest q = st.req;
  if ((q.set && q.end) || (!q.set && st.following)) {
    ensure(n - 1);
    J = n - 1;
    K = H - I - hOf(n - 1);
  } else if (q.set && q.position) {
    J = std::clamp(q.row, 0, n - 1);
    ensure(J);
    K = D - q.y;
  } else if (q.set && q.offset) {
    std::tie(J, K) = st.anchorAt(q.y);
    if (q.hint) {
      J = std::clamp(q.row, 0, n - 1);
      K = st.heights.top(J, g) + D - q.y;
    }
    ensure(J);
  } else if (q.set) {
    J = std::clamp(q.row, 0, n - 1);
    ensure(J);
    const double h = hOf(J);
    double T1 = E, T2 = D;
    if (st.Header && !st.isHeader(J)) {
      const int U = st.headerAbove(J, n);
      if (U >= 0 && ensure(U)) {
        T1 = E + hOf(U);
        T2 = std::max(D, E + hOf(U));
      }
    }
    if (q.near) {
      const double cur = st.heights.top(J, g) + D - (st.heights.top(st.anchor, g) + st.inset);
      if (T1 > cur) {
        K = T2;
      } else if (h > B - T1) {
        K = T2;
      } else if (cur + h > B) {
        K = H - I - h;
      } else {
        K = cur;
      }
    } else if (q.align == AlignCenter) {
      K = (T1 + B - h) / 2;
    } else if (q.align == AlignEnd) {
      K = H - I - h;
    } else {
      K = T2;
    }
  } else {
    J = st.anchor;
    ensure(J);
    K = D - st.inset;
  }

  // 6. The built window.
  int P = J, Q = J;
  double yP = K, yQ = K;
  auto fill = [&] {
    while (Q < n - 1 && yQ + hOf(Q) + g < B) {
      if (!ensure(Q + 1)) break;
      yQ += hOf(Q) + g;
      Q++;
    }
    while (P > 0 && yP > E) {
      if (!ensure(P - 1)) break;
      P--;
      yP -= hOf(P) + g;
    }
  };
  auto moveBy = [&](double d) {
    yP += d;
    yQ += d;
  };
  fill();
  // 7. Keep empty space off the ends.
  for (int round = 0; round < 4 && (P > 0 || Q < n - 1); round++) {
    if (Q == n - 1 && H > yQ + hOf(Q) + I) {
      moveBy(H - (yQ + hOf(Q) + I));
    } else if (P == 0 && yP > D) {
      moveBy(D - yP);
    } else {
      break;
    }
    fill();
  }
  // 8. Every row in the window.
  if (P == 0 && Q == n - 1) {
    const double d = yP - D;
    const double bottom = yQ + hOf(Q) + I;
    if (H >= bottom - d) {
      if (el->justify == AlignCenter) {
        moveBy((H - bottom - d) / 2);
      } else if (el->justify == AlignEnd) {
        moveBy(H - bottom);
      } else {
        moveBy(-d);
      }
    } else if (d > 0) {
      moveBy(-d);
    } else if (H > bottom) {
      moveBy(H - bottom);
    }
  }
  // 9. Following the end.
  const double lag = st.glideToEnd(el, n, Q, H);
  if (std::abs(lag) > 0.01) {
    moveBy(lag);
    fill();
  }
  // 10. Overscan.
  for (int k = 0; k < 2 && Q < n - 1 && ensure(Q + 1); k++) {
    yQ += hOf(Q) + g;
    Q++;
  }
  for (int k = 0; k < 2 && P > 0 && ensure(P - 1); k++) {
    P--;
    yP -= hOf(P) + g;
  }
  // 11. Content height and offset.
  const double C = std::max(D + I + st.heights.top(n, g) - g, static_cast<double>(H));
  const double V = std::clamp(st.heights.top(P, g) + D - yP, 0.0, std::max(C - H, 0.0));
  // 12. Row tops.
  {
    double y = yP;
    for (int r = P; r <= Q; r++) {
      const int k = at(r);
      if (k >= 0) rows[static_cast<size_t>(k)].y = y;
      y += hOf(r) + g;
    }
    for (PassRow& r : rows) {
      if (r.i < P || r.i > Q) r.y = st.heights.top(r.i, g) + D - V;
    }
  }
  // 12b. A row built in this frame below one not measured before (new to the list) lies elsewhere
  // than the build planned it, at that row's estimated height: its planned top, from which its
  // move in the next frame is told (ListPass::keep), becomes where it lies, before a pinned header
  // is moved.
  if (keeping) {
    for (const PassRow& r : rows) {
      RowPaint* rp = r.n->st != nullptr ? r.n->st->rowPaint.get() : nullptr;
      if (rp != nullptr && rp->version != 0 && rp->topFrame == frame && rp->standInFrame != frame)
        rp->top = box.Y + r.y;
    }
  }
  // 13. Visible rows.
  int firstVis = -1, lastVis = -1;
  {
    double y = yP;
    for (int r = P; r <= Q; r++) {
      const double h = hOf(r);
      if (y + h > E && y < B) {
        if (firstVis < 0) firstVis = r;
        lastVis = r;
      }
      y += h + g;
    }
  }
  const int cand = firstVis >= 0 ? firstVis : J;
  if (firstVis < 0) lastVis = J - 1;
  {
    const int k = at(cand);
    const double topCand = k >= 0 ? rows[static_cast<size_t>(k)].y : st.heights.top(cand, g) + D - V;
    st.inset = D - topCand;
  }
  // 14. The pinned header.
  Node* pinned = nullptr;
  if (st.Header && firstVis >= 0) pinned = pinHeader(cand, Q, E);
  // 15. Children: the rows in ascending order, then the absolutely positioned
  // others.
  std::sort(rows.begin(), rows.end(), [](const PassRow& a, const PassRow& b2) { return a.i < b2.i; });
  {
    Node* firstKid = nullptr;
    Node* lastKid = nullptr;
    auto append = [&](Node* k) {
      if (lastKid == nullptr) {
        firstKid = k;
      } else {
        lastKid->next = k;
      }
      lastKid = k;
    };
    std::vector<Node*>& others = othersScratch;
    others.clear();
    for (Node* k = el->first; k != nullptr; k = k->next) {
      if ((k->flags & flagListRow) == 0 && (k->flags & flagOutOfFlow) != 0) others.push_back(k);
    }
    for (PassRow& r : rows) append(r.n);
    for (Node* k : others) append(k);
    if (lastKid != nullptr) lastKid->next = nullptr;
    el->first = firstKid;
  }
  for (PassRow& r : rows) {
    r.n->x = left;
    r.n->y = static_cast<float>(r.y);
    layoutBox(r.n, w, static_cast<float>(hOf(r.i)));
  }
  layoutAbsolute(el);
  if (pinned != nullptr) pinned->flags |= flagOutOfFlow;
  // 16. Extents and the offset.
  el->contentW = w + pd[sideLeft] + pd[sideRight] + b[sideLeft] + b[sideRight];
  el->contentH = C;
  el->scrollBase = V;
  if (el->st != nullptr) {
    el->st->scrollY = V;
    if (el->track != nullptr) el->track->Y = static_cast<float>(V);
  }
  // 17. At the end.
  const bool end = Q == n - 1 && H + 0.5 >= yQ + hOf(Q) + I - lag;
  st.remember(el, cand, lastVis, end, V);
}

void ListPass::relayout(Node* el, Node* child, double y) {
  if (n > 0) {
    ListRequest q;
    q.set = q.offset = true;
    q.y = y;
    for (const PassRow& r : rows) {
      if (r.n == child) {
        q.hint = true;
        q.row = r.i;
        break;
      }
    }
    s->req = q;
    layoutBox(el, el->w, el->h);
    return;
  }
  // An empty list only takes the offset.
  if (el->st != nullptr) {
    el->st->scrollY = y;
    if (el->track != nullptr) {
      el->track->X = static_cast<float>(el->st->scrollX);
      el->track->Y = static_cast<float>(y);
    }
  }
}

void ListState::remember(Node* e, int a, int b, bool end, double v) {
  if (read && (a != first || b != last || end != atEnd)) {
    e->c->rt->schedule.animating = true;
  }
  laidOut = true;
  wroteY = v;
  req = ListRequest{};
  read = false;
  first = a;
  last = b;
  atEnd = end;
  following = end && FollowEnd;
  anchor = std::max(a, 0);
  const int n = frame.n;
  anchorKey = RowKey{};
  if (n > 0 && Key && !KeepOffset) anchorKey = Key(a);
  if (n == 0) inset = 0;
  selKey = RowKey{};
  pivotKey = RowKey{};
  if (int* cur = cursor()) {
    selRow = *cur;
    if (Key && *cur >= 0 && *cur < n) selKey = Key(*cur);
    if (multi() && Key && pivot >= 0 && pivot < n) pivotKey = Key(pivot);
  }
  // Written over the last layout's entries: a text key assigned over the text key of the row
  // that stood there reuses its storage, so a list whose rows stay in view allocates no key.
  rows.resize(frame.rows.size());
  for (size_t k = 0; k < frame.rows.size(); k++) {
    const PassRow& r = frame.rows[k];
    rows[k].first = r.n->id;
    rows[k].second.row = r.i;
    rows[k].second.key = r.key;
  }
}

}  // namespace navo::ui
