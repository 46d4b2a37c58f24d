// How a list's view position changes: requests from the application, the
// read-back of the position, user scrolling turned into a changed offset into
// the anchor row (or an offset request for a long jump), and the glide of rows
// appended to a list that follows its end.
#include <algorithm>
#include <cmath>

#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui {

// Each request starts from an empty ListRequest, so the latest call replaces earlier ones. The
// next layout uses it and remember() clears it.
void ListState::ScrollTo(int row, Align align) {
  req = ListRequest{};
  req.set = true;
  req.row = row;
  req.align = align;
}

void ListState::ScrollIntoView(int row) {
  req = ListRequest{};
  req.set = true;
  req.near = true;
  req.row = row;
}

void ListState::ScrollToEnd() {
  req = ListRequest{};
  req.set = true;
  req.end = true;
}

// y is the inset that ViewPosition() returns, so passing its row and inset back restores the view.
// A non-finite y leaves any earlier request in place.
void ListState::RestorePosition(int row, double y) {
  if (!std::isfinite(y)) return;
  req = ListRequest{};
  req.set = true;
  req.position = true;
  req.row = row;
  req.y = y;
}

ListState::Position ListState::ViewPosition() {
  // Marks the position as read, so remember() schedules another frame if the layout changes the
  // visible range or the end state.
  read = true;
  return {anchor, inset, laidOut};
}

std::pair<int, int> ListState::Visible() {
  read = true;
  // {0, -1} is an empty inclusive range, so a loop from first to last does nothing before the
  // first layout.
  if (!laidOut) return {0, -1};
  return {first, last};
}

bool ListState::AtEnd() {
  read = true;
  return atEnd;
}

void ListState::reconcile(Node* e) {
  State* S = e->st;
  if (S == nullptr) return;
  Engine* rt = e->c->rt;
  const double y = S->scrollY;
  if (S == scrollOf && S->born != rt->frame && laidOut) {
    if (y == wroteY) return;
    if (req.set) return;
    // While appended rows are still gliding in, downward movement is not taken as the user
    // scrolling.
    if (following && followLag.value > 0.5 && y > wroteY) return;
    const double h = S->h;
    const double M = std::max(S->contentH - h, 0.0);
    const double c = std::clamp(y, 0.0, M);
    const double d = c - wroteY;
    // With a height of 400 and content of 2000, M is 1600. From 500, an offset of 700 adds 200 to
    // the inset; 1500 is more than two heights away and becomes an offset request; 1599.7 counts
    // as the end.
    if (M > 0 && c >= M - 0.5) {
      ScrollToEnd();
    } else if (d >= -2 * h && d <= 2 * h) {
      inset += d;
    } else {
      req = ListRequest{};
      req.set = true;
      req.offset = true;
      req.y = c;
    }
    following = FollowEnd && M > 0 && c >= M - 0.5;
    return;
  }
  if (S->moveFrame == rt->frame && S->scrollY != S->startY && !req.set) {
    req = ListRequest{};
    req.set = true;
    req.offset = true;
    req.y = std::max(y, 0.0);
  }
  scrollOf = S;
}

double ListState::glideToEnd(Node* e, int n, int q, double cap) {
  Engine* rt = e->c->rt;
  const bool reduce = rt->themeState.prefs.ReduceMotion;
  const bool off = rt->motion.instantFrame == rt->frame && rt->frame != 0;
  // Resetting followSeen here makes the next gliding frame record a fresh baseline instead of
  // animating old growth.
  if (FollowAnimation == nullptr || !following || req.set || q != n - 1 || reduce || off) {
    followLag = Channel{};
    followSeen = false;
    return 0;
  }
  const Time now = rt->build.now;
  if (followLag.at == Time{}) followLag.at = now;
  followLag.advance(now);
  const double gp = gap;
  // Heights are cleared when the width changes, so growth is compared only at an unchanged width.
  if (followSeen && frame.w == followWidth) {
    int r = followRow;
    bool found = r < n;
    if (Key && followKey.index() != 0) std::tie(r, found) = find(followKey, r, n);
    if (found) {
      // Growth is measured from the former last row. If it took 30 with its gap and a row of 40
      // with a gap of 8 follows, grow is 48: layout shifts the rows down by up to that much and
      // the lag runs back to 0.
      const double grow = heights.top(n, gp) - heights.top(r, gp) - followBelow;
      if (grow > 0.5) {
        followLag.value = std::min(grow + followLag.value, cap);
        followLag.retarget(0, *FollowAnimation);
      } else if (grow < -0.5) {
        followLag.value = std::max(grow + followLag.value, -cap);
        followLag.retarget(0, *FollowAnimation);
      }
    } else {
      followLag = Channel::atRest(0, now);
    }
  }
  followSeen = true;
  followRow = n - 1;
  followBelow = heights.top(n, gp) - heights.top(n - 1, gp);
  followWidth = frame.w;
  followKey = Key ? Key(n - 1) : RowKey{};
  if (followLag.moving || followLag.pending) rt->schedule.animating = true;
  const double v = followLag.value;
  return std::abs(v) > 0.01 ? v : 0;
}

}  // namespace navo::ui
