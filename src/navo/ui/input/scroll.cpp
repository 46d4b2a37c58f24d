// Scrolling input: the wheel and touchpad, the scrolling keys, and presses and drags on scroll
// bars. Every amount chains outward: a container that cannot move passes it to the next
// enclosing one.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"
#include "navo/ui/paint/images.h"
#include "navo/ui/theme/theme.h"

namespace navo::ui {

namespace {

constexpr uint32_t kScrolls = flagScrollX | flagScrollY;

ScrollBarGeometry barsOf(const State* st, double contentW, double contentH, float w) {
  return scrollBars((st->flags & flagScrollX) != 0, (st->flags & flagScrollY) != 0, st->rtl, st->x, st->y,
                    st->w, st->h, static_cast<float>(contentW), static_cast<float>(contentH),
                    static_cast<float>(st->scrollX), static_cast<float>(st->scrollY), w, st->barInset);
}

// A window point in the element's box coordinates (its local point plus its box position).
std::pair<float, float> boxPoint(const State* st, float x, float y) {
  auto [lx, ly] = localPoint(st, x, y);
  return {lx + st->x, ly + st->y};
}

// Ends the bound ScrollState's glide: input that sets the offsets itself wins over it.
void stopGlide(State* st) {
  if (st->track != nullptr) st->track->glide.reset();
}

// Copies the offsets into the bound ScrollState and ends its glide.
void mirror(State* st) {
  if (st->track == nullptr) return;
  stopGlide(st);
  st->track->X = static_cast<float>(st->scrollX);
  st->track->Y = static_cast<float>(st->scrollY);
}

}  // namespace

bool scrollBy(State* st, float dx, float dy) {
  if (st == nullptr) return false;
  if (st->rtl) dx = -dx;
  double ny = st->scrollY, nx = st->scrollX;
  if (dy != 0 && (st->flags & flagScrollY) != 0)
    ny = std::max(0.0, std::min(st->scrollY + dy, st->contentH - st->h));
  if (dx != 0 && (st->flags & flagScrollX) != 0)
    nx = std::max(0.0, std::min(st->scrollX + dx, st->contentW - st->w));
  if (nx == st->scrollX && ny == st->scrollY) return false;
  st->scrollX = nx;
  st->scrollY = ny;
  mirror(st);
  return true;
}

void ScrollInput::wheel(Modifiers m, bool precise, float dx, float dy) {
  std::vector<uint64_t>& ids = rt.pointer.pressChain;
  ids.clear();
  rt.hitList.appendChain(ids, rt.pointer.x, rt.pointer.y);
  if (State* h = rt.pointer.handler(ids)) {
    InputEvent e;
    e.Kind = InputKind::kScroll;
    e.DX = dx;
    e.DY = dy;
    e.Mods = m;
    e.Precise = precise;
    if (rt.actions.deliver(h, &e)) return;
  }
  // Shift turns a vertical wheel sideways.
  bool sideways = Has(m, Modifiers::kShift) && dx == 0;
  if (sideways) {
    dx = dy;
    dy = 0;
  }
  for (uint64_t id : ids) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & kScrolls) == 0) continue;
    auto [lx, ly] = localVector(st, rt.pointer.x, rt.pointer.y, dx, dy);
    // scrollBy negates once more in a right-to-left container: the wheel moves the logical
    // offset in the direction of the vertical wheel.
    if (sideways && st->rtl) lx = -lx;
    if (scrollBy(st, lx, ly)) {
      rt.requestFrame();
      return;
    }
  }
}

bool ScrollInput::key(Modifiers m, Key k) {
  constexpr float kLine = 40, kFar = 1e9f;
  float dx = 0, dy = 0;
  int page = 0;  // +1 a page down, -1 a page up
  if (m == Modifiers::kNone) {
    switch (k) {
      case Key::kDown:
        dy = kLine;
        break;
      case Key::kUp:
        dy = -kLine;
        break;
      case Key::kRight:
        dx = kLine;
        break;
      case Key::kLeft:
        dx = -kLine;
        break;
      case Key::kPageDown:
      case Key::kSpace:
        page = 1;
        break;
      case Key::kPageUp:
        page = -1;
        break;
      case Key::kHome:
        dy = -kFar;
        break;
      case Key::kEnd:
        dy = kFar;
        break;
      default:
        return false;
    }
  } else if (m == Modifiers::kShift && k == Key::kSpace) {
    page = -1;
  } else if (m == kPrimaryModifier && (k == Key::kHome || k == Key::kEnd)) {
    dy = k == Key::kHome ? -kFar : kFar;
  } else {
    return false;
  }

  // The focus chain, or the hit chain at the pointer when nothing there scrolls.
  std::vector<uint64_t>& ids = rt.pointer.pressChain;
  ids.clear();
  bool scrolls = false;
  for (const State* st = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
       st != nullptr; st = st->parent != 0 ? rt.states.find(st->parent) : nullptr) {
    ids.push_back(st->id);
    scrolls = scrolls || (st->flags & kScrolls) != 0;
  }
  if (!scrolls && rt.pointer.in) {
    ids.clear();
    rt.hitList.appendChain(ids, rt.pointer.x, rt.pointer.y);
  }
  for (uint64_t id : ids) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & kScrolls) == 0) continue;
    float y = page == 0 ? dy : static_cast<float>(page) * std::max(st->h - 40, st->h * 0.5f);
    if (scrollBy(st, dx, y)) {
      rt.requestFrame();
      return true;
    }
  }
  return false;
}

bool ScrollInput::barPress(const std::vector<uint64_t>& ids, float x, float y) {
  float W = scrollbarWidth(rt.themeState.theme);
  for (uint64_t id : ids) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & kScrolls) == 0) continue;
    auto [bx, by] = boxPoint(st, x, y);
    ScrollBarGeometry g = barsOf(st, st->contentW, st->contentH, W);
    if (g.vertical && g.vHit.Contains(bx, by)) {
      if (by >= g.vThumb.Y && by < g.vThumb.Y + g.vThumb.H) {
        rt.pointer.scrollDrag.st = st;
        rt.pointer.scrollDrag.start = by;
        rt.pointer.scrollDrag.from = st->scrollY;
        rt.pointer.scrollDrag.contentW = st->contentW;
        rt.pointer.scrollDrag.contentH = st->contentH;
        rt.pointer.scrollDrag.horizontal = false;
        stopGlide(st);
      } else if (by < g.vThumb.Y) {
        st->scrollY = std::max(st->scrollY - 0.9 * st->h, 0.0);
        mirror(st);
      } else {
        st->scrollY = std::min(st->scrollY + 0.9 * st->h, st->contentH - st->h);
        mirror(st);
      }
      rt.requestFrame();
      return true;
    }
    if (g.horizontal && g.hHit.Contains(bx, by)) {
      if (bx >= g.hThumb.X && bx < g.hThumb.X + g.hThumb.W) {
        rt.pointer.scrollDrag.st = st;
        rt.pointer.scrollDrag.start = bx;
        rt.pointer.scrollDrag.from = st->scrollX;
        rt.pointer.scrollDrag.contentW = st->contentW;
        rt.pointer.scrollDrag.contentH = st->contentH;
        rt.pointer.scrollDrag.horizontal = true;
        stopGlide(st);
      } else {
        bool rightOf = bx >= g.hThumb.X + g.hThumb.W;
        bool towardEnd = st->rtl ? !rightOf : rightOf;
        if (towardEnd) {
          st->scrollX = std::min(st->scrollX + 0.9 * st->w, st->contentW - st->w);
        } else {
          st->scrollX = std::max(st->scrollX - 0.9 * st->w, 0.0);
        }
        mirror(st);
      }
      rt.requestFrame();
      return true;
    }
  }
  return false;
}

void ScrollInput::thumbDrag(float x, float y) {
  State* st = rt.pointer.scrollDrag.st;
  bool horizontal = rt.pointer.scrollDrag.horizontal;
  // The bar as it was at the press: the content size captured then, the offsets of now.
  ScrollBarGeometry g = barsOf(st, rt.pointer.scrollDrag.contentW, rt.pointer.scrollDrag.contentH,
                               scrollbarWidth(rt.themeState.theme));
  auto [bx, by] = boxPoint(st, x, y);
  float p = horizontal ? bx : by;
  float travel = horizontal ? g.hHit.W - 4 - g.hThumb.W : g.vHit.H - 4 - g.vThumb.H;
  if (travel > 0) {
    double size = horizontal ? st->w : st->h;
    double captured = (horizontal ? rt.pointer.scrollDrag.contentW : rt.pointer.scrollDrag.contentH) - size;
    double current = (horizontal ? st->contentW : st->contentH) - size;
    double offset = 0;
    if (captured > 0 && current > 0) {
      double moved = p - rt.pointer.scrollDrag.start;
      if (horizontal && st->rtl) moved = -moved;
      // The ratio uses the content of the press, the offset the content of now: a growing
      // content keeps the thumb under the pointer.
      double ratio = rt.pointer.scrollDrag.from / captured + moved / travel;
      offset = std::clamp(ratio, 0.0, 1.0) * current;
    }
    if (horizontal) {
      st->scrollX = offset;
    } else {
      st->scrollY = offset;
    }
    mirror(st);
  }
  rt.pointer.x = x;
  rt.pointer.y = y;
  rt.requestFrame();
}

}  // namespace navo::ui
