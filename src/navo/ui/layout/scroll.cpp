// Scroll containers: adopting the bound ScrollState, clamping offsets, publishing the range,
// and scrolling elements into view.
#include <algorithm>

#include "navo/ui/motion/keyed.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

// How far the content reaches past the box; 0 when it fits or the axis does not scroll.
double rangeX(const Node* n) { return (n->flags & flagScrollX) ? std::max(n->contentW - n->w, 0.0) : 0.0; }
double rangeY(const Node* n) { return (n->flags & flagScrollY) ? std::max(n->contentH - n->h, 0.0) : 0.0; }

}  // namespace

// In a right-to-left container the kept scrollX counts from the right end, so it is turned into an
// offset from the left: content 500 wide in a box of 200 with scrollX 0 gives 300.
double effectiveScrollX(const Node* n) {
  if (n->st == nullptr) return 0;
  if (n->rtl() && (n->flags & flagScrollX)) return rangeX(n) - n->st->scrollX;
  return n->st->scrollX;
}

bool adoptScroll(Node* n) {
  State* st = n->st;
  if (st == nullptr) return false;
  st->track = n->track;
  ScrollState* t = n->track;
  if (t == nullptr) return false;
  if (t->glide) glideScroll(n);
  // The bound state holds floats and the kept offsets are doubles, so they are compared rounded,
  // and an axis that agrees keeps its finer value.
  if (static_cast<float>(st->scrollX) == t->X && static_cast<float>(st->scrollY) == t->Y) return false;
  st->beginMove();
  if (static_cast<float>(st->scrollX) != t->X) st->scrollX = t->X;
  if (static_cast<float>(st->scrollY) != t->Y) st->scrollY = t->Y;
  return true;
}

void scrollStep(Node* n) {
  // Adopting comes before clamping, so that an offset set from outside is held to the range too:
  // 250 with a range of 100 becomes 100 and is written back.
  adoptScroll(n);
  State* st = n->st;
  double rx = rangeX(n), ry = rangeY(n);
  double x = std::clamp(st->scrollX, 0.0, rx), y = std::clamp(st->scrollY, 0.0, ry);
  if (x != st->scrollX || y != st->scrollY) {
    st->beginMove();
    st->scrollX = x;
    st->scrollY = y;
    if (n->track != nullptr) {
      n->track->X = static_cast<float>(x);
      n->track->Y = static_cast<float>(y);
    }
  }
  // Published even when the offset stays, since the content may have changed size alone.
  if (n->track != nullptr) {
    n->track->MaxX = static_cast<float>(rx);
    n->track->MaxY = static_cast<float>(ry);
  }
  Engine* rt = n->c->rt;
  if (st->moveFrame == rt->frame && (st->scrollX != st->startX || st->scrollY != st->startY))
    rt->schedule.animating = true;
}

namespace {

// Climbs from the element to the root, scrolling each container just far enough. c and d hold the
// element's position relative to K, with the scrolling of the containers already passed taken off.
void revealOne(Node* n) {
  while (n->parent != nullptr && n->parent->kind == kindText) n = n->parent;
  float a = n->w, b = n->h;
  float c = n->x, d = n->y;
  Node* child = n;
  for (Node* K = n->parent; K != nullptr; K = K->parent) {
    bool flow = !(child->flags & flagOutOfFlow);
    // For a child out of flow K is neither scrolled nor its offset taken off the position.
    if (flow && (K->flags & (flagScrollX | flagScrollY)) && K->st != nullptr) {
      State* st = K->st;
      adoptScroll(K);
      double maxX = rangeX(K), maxY = rangeY(K);
      bool rtlX = K->rtl() && (K->flags & flagScrollX);
      // Horizontal.
      double h = rtlX ? maxX - st->scrollX : st->scrollX;
      double h0 = h;
      double o = c - h;
      double bl = K->border[sideLeft], br = K->border[sideRight];
      if (o < bl) {
        h -= bl - o;
      } else if (c + a - h > K->w - br) {
        // Stops where the start edge meets the border, so an element larger than the box shows its
        // start. Without borders, in a box of 200 at offset 0, an element at 300 scrolls by 150
        // when 50 wide, but by 300, not 350, when 250 wide.
        h += std::min(c + a - h - (K->w - br), o - bl);
      }
      h = std::clamp(h, 0.0, maxX);
      double newX = rtlX ? maxX - h : h;
      // Vertical.
      double top = d + K->scrollBase;
      double off = st->scrollY;
      double A = top - off;
      double bt = K->border[sideTop], bb = K->border[sideBottom];
      if (A < bt) {
        off -= bt - A;
      } else if (top + b - off > K->h - bb) {
        off += std::min(top + b - off - (K->h - bb), A - bt);
      }
      off = std::clamp(off, 0.0, maxY);
      const NodeRare& kr = K->rare();
      if (ListLayout* list = kr.acc.rowsOf != nullptr ? kr.acc.rowsOf->layout : nullptr) {
        // A list places its rows from a request, not from the offset: it is asked to keep its
        // child at the offset and lays itself out again at once, so the revealed row shows in
        // this frame rather than after the next build.
        if (newX != st->scrollX) {
          st->beginMove();
          st->scrollX = newX;
          if (K->track != nullptr) K->track->X = static_cast<float>(newX);
        }
        if (off != st->scrollY) {
          st->beginMove();
          // The new layout may shift both the child and scrollBase, so top is corrected by the
          // change in their sum.
          const double before = static_cast<double>(child->y) + K->scrollBase;
          list->relayout(K, child, off);
          top += static_cast<double>(child->y) + K->scrollBase - before;
        }
      } else if (newX != st->scrollX || off != st->scrollY) {
        st->beginMove();
        st->scrollX = newX;
        st->scrollY = off;
        if (K->track != nullptr) {
          K->track->X = static_cast<float>(newX);
          K->track->Y = static_cast<float>(off);
        }
      }
      (void)h0;
      // Reads the offsets again after the scrolling, so that the next container up works with
      // where the element now shows.
      c = static_cast<float>(c - (rtlX ? maxX - st->scrollX : st->scrollX));
      d = static_cast<float>(top - st->scrollY);
    }
    c += K->x;
    d += K->y;
    child = K;
  }
}

// Fills found, which must be as long as ids, in one walk; the first node in tree order wins an id.
void findAll(Node* n, const std::vector<uint64_t>& ids, std::vector<Node*>& found) {
  for (size_t i = 0; i < ids.size(); i++) {
    if (found[i] == nullptr && ids[i] == n->id) found[i] = n;
  }
  for (Node* c = n->first; c != nullptr; c = c->next) findAll(c, ids, found);
}

}  // namespace

void revealAll(Engine* rt, Node* root) {
  std::vector<Node*> found(rt->layout.revealIDs.size(), nullptr);
  findAll(root, rt->layout.revealIDs, found);
  // Reveals run in the order requested, so where two compete for one container the later has the
  // last word.
  for (Node* n : found) {
    if (n != nullptr) revealOne(n);
  }
}

void LayoutPass::reveal(uint64_t id) {
  // An id already waiting keeps its place in the order.
  if (std::find(revealIDs.begin(), revealIDs.end(), id) == revealIDs.end()) revealIDs.push_back(id);
  if (!rt.inFrame) rt.requestFrame();
}

}  // namespace navo::ui
