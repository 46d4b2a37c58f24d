// Split panes: two panes and a 1 px divider moved by dragging its handle or with the arrow keys
// once focused. The size is the caller's: the first pane's pixels, or its percent share.
#include <algorithm>

#include "navo/internal/l10n/messages/messages.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

// Gives the first pane's pixels; 1 px of L belongs to the divider. With L 401 and m 40, 25 percent
// gives 100, and 95 percent gives 380, cut to 360 so that the second pane keeps its 40.
float SplitMetrics::displayed(float size) const {
  if (L <= 0) return size;
  float d = percent ? std::clamp(size, 0.0f, 100.0f) / 100 * (L - 1) : size;
  // A pixel size at or below m, such as 0, is shown as given instead of being raised to m.
  if (!percent && size <= m) return size;
  // The lower bound is applied last: m wins when L is too small for both panes.
  return std::max(std::min(d, L - 1 - m), m);
}

// The reverse of displayed: holds x between m and L - 1 - m, then converts it to the caller's
// unit. With L 401 and m 40, x 390 is cut to 360 and stored as 90 percent.
bool SplitMetrics::store(float x, float& out) const {
  if (L > 0) x = std::min(x, L - 1 - m);
  x = std::max(x, m);
  if (percent) {
    // There is no length to take a share of, so out stays untouched.
    if (L <= 1) return false;
    x = x * 100 / (L - 1);
  }
  out = x;
  return true;
}

Element split(Context& c, float* size, const std::function<void()>& first,
              const std::function<void()>& second, bool vertical, bool percent) {
  Element root = vertical ? Column(c) : Row(c);
  Node* r = root.resolve();
  if (r == nullptr || size == nullptr) return root;
  Theme* th = c.Theme();
  Theme t = th != nullptr ? *th : Theme{};
  r->AlignItems(AlignStretch);
  r->rareMut().widget = "Split";
  SplitMetrics sm;
  sm.m = t.Space(10);
  sm.percent = percent;
  float thick = t.Space(1.5f), keyStep = t.Space(2.5f);
  float h = std::clamp(*size, 0.0f, 100.0f) / 100;
  Engine* rt = r->c->rt;
  // Captures sm by reference and so uses the L set below. A move that ends at the size already
  // held gives no change notice and no further build pass.
  auto setSize = [&](float x) {
    float v = 0;
    if (!sm.store(x, v) || v == *size) return;
    *size = v;
    r->SetChanged();
    rt->consumed = true;
  };
  root.Children([&] {
    Element box = vertical ? Column(c) : Row(c);
    Node* b = box.resolve();
    b->Grow(1)->BasisPercent(0)->AlignItems(AlignStretch);
    if (vertical)
      b->MinHeight(0);
    else
      b->MinWidth(0);
    sm.L = b->st != nullptr ? (vertical ? b->st->h : b->st->w) : 0;
    float d = sm.displayed(*size);
    bool rtl = b->rtl();
    box.Children([&] {
      Element one = Box(c);
      Node* p1 = one.resolve();
      p1->Shrink(1)->Clip();
      if (percent) {
        p1->Grow(h)->BasisPercent(0);
        vertical ? p1->MinHeight(sm.m) : p1->MinWidth(sm.m);
      } else {
        vertical ? p1->Height(d) : p1->Width(d);
        // The minimum follows a size below m down; a plain m would force the pane past d.
        vertical ? p1->MinHeight(std::min(*size, sm.m)) : p1->MinWidth(std::min(*size, sm.m));
      }
      one.Children(first);

      Element div = Box(c);
      Node* dv = div.resolve();
      dv->Shrink(0)->Focusable()->Role(RoleSplitter)->FocusRing(false);
      vertical ? dv->Height(1) : dv->Width(1);
      dv->Label(l10n::Messages(rt->lang).Divider());
      dv->rareMut().widget = "Divider";
      // The outer max keeps the range from turning over while L is 0 or too small.
      dv->Range(sm.m, std::max(sm.L - 1 - sm.m, sm.m), d)->Step(keyStep);
      Key dec = vertical ? Key::kUp : (rtl ? Key::kRight : Key::kLeft);
      Key inc = vertical ? Key::kDown : (rtl ? Key::kLeft : Key::kRight);
      // Steps count from d, the size on screen, since *size may lie beyond the limits after the
      // split has shrunk.
      if (dv->Shortcut(Modifiers::kNone, dec)) setSize(d - keyStep);
      if (dv->Shortcut(Modifiers::kNone, inc)) setSize(d + keyStep);
      bool ring = dv->FocusVisible();

      Element two = Box(c);
      Node* p2 = two.resolve();
      p2->Grow(percent ? 1 - h : 1)->BasisPercent(0)->Shrink(1)->Clip();
      vertical ? p2->MinHeight(sm.m) : p2->MinWidth(sm.m);
      two.Children(second);

      // The handle: out of flow over the divider, t thick and centred on it.
      Element handle = Box(c);
      Node* hd = handle.resolve();
      hd->Absolute()->flags |= flagHover;
      // With thick 6 and d 100 the handle runs from 97.5 to 103.5, centred on the divider's 100 to
      // 101.
      float off = d - (thick - 1) / 2;
      if (vertical)
        hd->Top(off)->Left(0)->Right(0)->Height(thick)->Cursor(CursorResizeNS);
      else
        hd->Start(off)->Top(0)->Bottom(0)->Width(thick)->Cursor(CursorResizeEW);
      DragDelta drag = hd->Dragged();
      bool active = drag.Held || hd->Hovered();
      dv->Background(active ? t.Accent : t.Border);
      if (drag.Held) {
        dv->Focus();
        float move = vertical ? drag.DY : (rtl ? -drag.DX : drag.DX);
        if (move != 0) setSize(d + move);
      }
      Radii4 none{};
      // The divider holds the focus, but its own ring is off; the thicker handle paints it. The
      // captures are copies because the function outlives this block.
      hd->rareMut().paintFn = [ring, none](Painter& p, Rect box) {
        if (ring) p.FocusRing(box, none);
      };
    });
  });
  return root;
}

Element coreSplitVertical(Context& c, float* size, const std::function<void()>& first,
                          const std::function<void()>& second) {
  return split(c, size, first, second, true, false);
}

}  // namespace navo::ui
