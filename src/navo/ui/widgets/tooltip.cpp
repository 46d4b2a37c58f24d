// The tooltip arbiter and the toolkit's tooltip style.
#include "navo/ui/widgets/tooltip.h"

#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/widget_state.h"

namespace navo::ui {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDelay(600), kWarm(400);

// Whether the element with the id carries a tooltip (marked in this frame or the last one).
bool hasTip(Engine* rt, uint64_t id) {
  const State* st = rt->states.find(id);
  return st != nullptr && st->tipFrame != 0 && st->tipFrame + 1 >= rt->frame;
}

// Whether the committed element or one of its ancestors is disabled.
bool stateDisabled(Engine* rt, uint64_t id) {
  for (int i = 0; id != 0 && i < 1024; i++) {
    State* st = rt->states.find(id);
    if (st == nullptr) return false;
    if ((st->flags & flagDisabled) != 0) return true;
    id = st->parent;
  }
  return false;
}

bool tipTarget(Engine* rt, uint64_t id) { return id != 0 && hasTip(rt, id) && !stateDisabled(rt, id); }

}  // namespace

uint64_t showTooltip(Engine* rt) {
  WidgetState& w = widgetState(rt);
  TooltipState& s = w.tips;
  if (s.decided && s.frame == rt->frame && s.pass == rt->pass) return s.shown;
  s.decided = true;
  s.frame = rt->frame;
  s.pass = rt->pass;
  Time now = rt->build.now;
  if (s.shown != 0) s.lastShown = s.decidedAt;
  s.decidedAt = now;
  uint64_t hover = 0;
  for (uint64_t id : rt->pointer.hover) {
    if (tipTarget(rt, id)) {
      hover = id;
      break;
    }
  }
  if (hover != s.hover) {
    s.hover = hover;
    s.hoverSince = now;
  }
  rt->focusState.read = true;
  uint64_t focus =
      rt->focusState.visible && rt->focusState.windowFocused && tipTarget(rt, rt->focusState.focused)
          ? rt->focusState.focused
          : 0;
  if (focus != s.focus) {
    s.focus = focus;
    s.focusSince = now;
  }
  if (s.hover != s.dismissed && s.focus != s.dismissed) s.dismissed = 0;
  if (rt->pointer.pressed != nullptr && s.hover != 0) s.dismissed = s.hover;
  s.shown = 0;
  s.byFocus = false;
  bool focusOK = s.focus != 0 && s.focus != s.dismissed;
  bool hoverOK = s.hover != 0 && s.hover != s.dismissed;
  if (focusOK && (!hoverOK || s.focusSince >= s.hoverSince)) {
    s.shown = s.focus;
    s.byFocus = true;
  } else if (hoverOK) {
    bool warm = s.lastShown != Time{} && s.hoverSince - s.lastShown <= kWarm;
    if (now - s.hoverSince >= kDelay || warm)
      s.shown = s.hover;
    else
      rt->schedule.wakeBy(s.hoverSince + kDelay);
  }
  return s.shown;
}

std::pair<Node*, bool> tooltipBase(Context& c, Node* anchor, const std::function<void(Node*)>& content) {
  if (anchor == nullptr || !anchor->hasState()) return {nullptr, false};
  Engine* rt = anchor->c->rt;
  WidgetState& w = widgetState(rt);
  anchor->flags |= flagHover;
  // The mark goes in the anchor's own record: one store, where a map of every anchor's mark cost
  // a hashed insert for each anchor in every pass, and a sweep as it grew.
  anchor->st->tipFrame = rt->frame;
  TooltipState& s = w.tips;
  // A click on the element, or a press inside it, dismisses its tooltip.
  if (anchor->st->clicks > 0) {
    s.dismissed = anchor->id;
  } else {
    uint64_t attachedTo = anchor->st->anchor;
    for (uint64_t down : rt->pointer.downs) {
      uint64_t at = down;
      for (int i = 0; at != 0 && i < 1000; i++) {
        if (at == anchor->id || (attachedTo != 0 && at == attachedTo)) {
          s.dismissed = anchor->id;
          break;
        }
        State* st = rt->states.find(at);
        if (st == nullptr) break;
        at = st->anchor != 0 ? st->anchor : st->parent;
      }
    }
  }
  if (anchor->c->inert) return {nullptr, false};
  if (showTooltip(rt) != anchor->id || s.dismissed == anchor->id) return {nullptr, false};
  Node* tip = nullptr;
  Node* saved = rt->build.parent;
  Element::wrap(rt->build.overlayRoot()).Children([&] {
    c.Key(anchor->id);
    tip = Box(c).resolve();
    tip->Absolute()->PassThrough()->Role(RoleTooltip);
    tip->rareMut().widget = "Tooltip";
    content(tip);
    if (tip->placedOn() == nullptr && tip->popoverOn() == nullptr)
      tip->AttachTo(anchor, AnchorTop, AnchorBottom);
    if (rt->overlays.shortcut(tip, Modifiers::kNone, Key::kEscape)) s.dismissed = anchor->id;
  });
  rt->build.parent = saved;
  return {tip, s.byFocus};
}

Element Tooltip(Context& c, Element anchor, std::string_view text) {
  Node* n = anchor.Valid() ? anchor.resolve() : nullptr;
  if (n == nullptr) return anchor;
  if (n->description().empty() && !text.empty()) n->Description(text);
  if (text.empty()) return anchor;
  // The text outlives this call's tooltip content, so it is used without a copy, and the content
  // reaches the call's values through one pointer, which std::function holds without allocating:
  // an anchor whose tooltip is not shown costs no allocation.
  struct Args {
    Context& c;
    Node* n;
    std::string_view text;
  } args{c, n, text};
  tooltipBase(c, n, [a = &args](Node* tip) {
    Theme* th = a->c.Theme();
    Theme t = th != nullptr ? *th : Theme{};
    auto [bg, fg] = inverse(t);
    float pad[4] = {t.Space(1.25f), t.Space(2), t.Space(1.25f), t.Space(2)};
    float r = t.Space(1.25f);
    float radii[4] = {r, r, r, r};
    float fs = (t.FontSize > 0 ? t.FontSize : 14) - 1;
    tip->Background(bg)
        ->TextColor(fg)
        ->MaxWidth(t.Space(80))
        ->Padding(pad, 4)
        ->Radius(radii, 4)
        ->FontSize(fs);
    tip->Shadow(0, 2, 8, 0, Color{0, 0, 0, 51, {}});
    float margin[4] = {0, 0, t.Space(1.5f), 0};
    tip->Margin(margin, 4);
    tip->AttachTo(a->n, AnchorTop, AnchorBottom);
    Element::wrap(tip).Children([a] { Text(a->c, a->text); });
  });
  return anchor;
}

}  // namespace navo::ui
