// Showing a router: the page of the current entry built through the page function, slides and
// fades between pages, focus moved into the new page or back to the element left on it, the
// back and forward keys, and the nearby history pages whose retained state is kept alive.
#include <algorithm>

#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/switches.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/router.h"
#include "navo/ui/widgets/widget_state.h"

namespace navo::ui {

namespace {

// Builds the page of a history entry below a view element and animates the switch when the page
// identity at that level changes. Router::View handles the top level and the navigation keys,
// Route::View a nested level, and both hand over to buildLevel. That calls show on a change,
// buildPage for the new page and, during a slide, the leaving one, then keep for nearby history,
// and last settles focus or the announcement, which need the built page. RouteView carries the
// transition from frame to frame.
constexpr size_t kKeptPages = 10;

// The element id of a page with identity id under a view element.
uint64_t pageElementID(uint64_t viewID, uint64_t identity) { return keyedID(viewID, KeyHash(identity)); }

// Whether target is the focused element or one of its ancestors (at most 1,024 steps).
bool focusUnder(Engine* rt, uint64_t target) {
  // The walk follows the parents in the retained states, not this pass's nodes; the step limit
  // ends it in any case.
  uint64_t at = rt->focusState.focused;
  for (int i = 0; at != 0 && i < 1024; i++) {
    if (at == target) return true;
    State* st = rt->states.find(at);
    if (st == nullptr) return false;
    at = st->parent;
  }
  return false;
}

// The column a view level builds its pages in.
Node* viewColumn(Context& c) {
  Element e = Column(c);
  Node* n = e.resolve();
  if (n == nullptr) return nullptr;
  n->Grow(1)->AlignSelf(AlignStretch)->MinWidth(0)->MinHeight(0);
  n->rareMut().widget = "Router";
  return n;
}

struct ViewBuild {
  // The members refer to the caller's arguments and locals, so a ViewBuild must not outlive the
  // View call that made it.
  Context& c;
  Router& router;
  RouteView& view;
  Node* el;            // the view element
  const Route* outer;  // null at the top level
  const std::function<void(Route&)>& fn;
};

// Starts a page change to entry at level index (a: segments owned by the outer levels).
void show(ViewBuild& b, const std::shared_ptr<RouteEntry>& entry, size_t index, int a) {
  Engine* rt = b.el->c->rt;
  std::shared_ptr<RouteEntry> old = b.view.shown;
  b.view.shown = entry;
  uint64_t oldPage = pageElementID(b.el->id, old->pageAt(b.router, index));
  // The focus is stored on the old entry before it is cleared below; focusPage uses it when the
  // user comes back.
  if (rt->focusState.focused != 0 && focusUnder(rt, oldPage)) old->focus = rt->focusState.focused;
  // The new page takes the focus if nothing had it, or if it was inside this view or the overlay
  // layer. Focus elsewhere in the window stays put, and the page's title is announced instead.
  if (rt->focusState.focused == 0 || focusUnder(rt, b.el->id) || focusUnder(rt, kOverlayID)) {
    rt->focusState.focused = 0;
    b.view.focusing = true;
  } else {
    b.view.announcing = true;
  }
  // A change during a running transition drops the earlier leaving page; the page shown until now
  // takes its place unless the change is instant.
  b.view.leaving = nullptr;
  b.view.dir = 0;
  if (b.router.Transition == TransitionNone ||
      (rt->motion.instantFrame != 0 && rt->motion.instantFrame == rt->frame))
    return;
  b.view.leaving = old;
  if (b.router.Transition == TransitionAuto && !rt->themeState.prefs.ReduceMotion) {
    std::vector<std::string> was = pathParts(old->path(), false), now = pathParts(entry->path(), false);
    // Drops the segments owned by outer levels, so a nested view compares just its own part; the
    // minimum guards against a shorter path.
    auto tail = [a](std::vector<std::string>& v) {
      v.erase(v.begin(), v.begin() + std::min<std::ptrdiff_t>(a, static_cast<std::ptrdiff_t>(v.size())));
    };
    tail(was);
    tail(now);
    // The direction follows the path, not the history: "/docs" to "/docs/x" is deeper (1), the
    // reverse shallower (-1), and "/docs/a" to "/docs/b" stays 0 and fades.
    if (now.size() > was.size() && std::equal(was.begin(), was.end(), now.begin())) b.view.dir = 1;
    if (was.size() > now.size() && std::equal(now.begin(), now.end(), was.begin())) b.view.dir = -1;
  }
  Time t = rt->build.now;
  b.view.progress = Channel::atRest(0, t);
  Animation anim;
  if (b.router.Animation != nullptr) {
    anim = *b.router.Animation;
  } else {
    anim.Duration = b.view.dir != 0 ? std::chrono::milliseconds(250) : std::chrono::milliseconds(150);
    anim.Ease = EaseOut;
  }
  b.view.progress.retarget(1, anim);
}

// Builds one page of entry; hidden for the leaving page.
Node* buildPage(ViewBuild& b, std::shared_ptr<RouteEntry> entry, bool hidden) {
  Engine* rt = b.el->c->rt;
  Route route;
  route.router = &b.router;
  route.entry = entry;
  route.rt = rt;
  if (b.outer != nullptr) {
    route.level = b.outer->level + 1;
    // If the outer route has offset 0 and matched "/docs/{r...}", rest is 1, so for "/docs/a/b"
    // this route starts at offset 1 with the segments a and b.
    route.offset = b.outer->offset + b.outer->rest;
    route.base = b.outer->base;
    // The outer route's own parameters go after the ones it inherited, so the backward search in
    // Param finds the nearest first.
    route.base.insert(route.base.end(), b.outer->params.begin(), b.outer->params.end());
  }
  std::vector<std::string> all = pathParts(entry->path(), true);
  if (static_cast<size_t>(route.offset) < all.size())
    route.segments.assign(all.begin() + route.offset, all.end());
  // The key is the page identity, from which pageElementID derives the same element id; entries
  // sharing an identity therefore share the page's retained state.
  b.c.Key(entry->pageAt(b.router, static_cast<size_t>(route.level)));
  Element page = Column(b.c);
  Node* p = page.resolve();
  p->Grow(1)->MinWidth(0)->MinHeight(0);
  p->flags |= flagRouterPage;
  route.page = page;
  route.pageEpoch = rt->epoch;
  WidgetState& w = widgetState(rt);
  // Page functions can build nested views that come back through buildPage, so both values are
  // saved and put back.
  Router* savedRouter = w.router;
  bool savedInert = rt->build.inert;
  if (hidden) {
    p->flags |= flagInert;
    rt->build.inert = true;
  } else {
    // Being focusable lets focusPage fall back to the page itself.
    p->Focusable()->Role(RoleGroup)->FocusRing(false);
    p->flags |= flagNoTabStop;
    w.router = &b.router;
  }
  page.Children([&] { b.fn(route); });
  w.router = savedRouter;
  rt->build.inert = savedInert;
  // Read after the page function has run, because that is where Route::Title sets it.
  if (!entry->title.empty()) p->Label(entry->title);
  return p;
}

// Marks up to ten nearby history pages of this level kept.
void keep(ViewBuild& b, size_t index) {
  Engine* rt = b.el->c->rt;
  Router& r = b.router;
  RouteEntry& cur = r.current();
  uint64_t curPage = cur.pageAt(r, index);
  // Both pages are built during a slide, so the leaving one needs no keeping. In a fade it isn't
  // built and may be kept like other history pages.
  uint64_t leavingPage = b.view.leaving && b.view.dir != 0 ? b.view.leaving->pageAt(r, index) : 0;
  size_t marked = 0;
  int n = static_cast<int>(r.entries.size());
  // Goes outward from the current entry, the older side first: at index 3 of 6 the order is 2, 4,
  // 1, 5, 0.
  for (int d = 1; marked < kKeptPages; d++) {
    int lo = r.at - d, hi = r.at + d;
    if (lo < 0 && hi >= n) break;
    for (int i : {lo, hi}) {
      if (i < 0 || i >= n || marked >= kKeptPages) continue;
      RouteEntry& e = *r.entries[static_cast<size_t>(i)];
      // An entry without an identity at this level has no page here to keep.
      if (e.pages.size() <= index) continue;
      // A nested view's pages belong to one outer page, so entries with a different identity one
      // level up are passed over.
      if (index > 0 &&
          (e.pages.size() < index || cur.pages.size() < index || e.pages[index - 1] != cur.pages[index - 1]))
        continue;
      uint64_t id = e.pages[index];
      if (id == curPage || id == leavingPage) continue;
      uint64_t el = pageElementID(b.el->id, id);
      // Several entries can share one page; it is marked and counted once.
      if (std::find(rt->states.kept.begin(), rt->states.kept.end(), el) != rt->states.kept.end()) continue;
      rt->states.kept.push_back(el);
      marked++;
    }
  }
}

void focusPage(Engine* rt, const RouteEntry& entry, Node* page) {
  // show cleared the focus, so a focused element here was chosen while the page was built, and it
  // wins.
  if (rt->focusState.focused != 0 || page == nullptr) return;
  if (entry.focus != 0) {
    State* st = rt->states.find(entry.focus);
    // The remembered element may be gone from the page; unless this pass built it, the page itself
    // gets the focus.
    if (st != nullptr && rt->states.builtInPass(st)) {
      rt->focusState.focused = entry.focus;
      rt->focusState.blinkStart = rt->now();
      return;
    }
  }
  page->Focus();
}

// One view level: index 0 at the top, else the outer route's level + 1.
void buildLevel(ViewBuild& b, std::shared_ptr<RouteEntry> entry, size_t index) {
  Engine* rt = b.el->c->rt;
  int a = b.outer != nullptr ? b.outer->offset + b.outer->rest : 0;
  // Identities are compared, not locations, so a new query, or a new inner path under the same
  // layout page, updates the shown entry without a transition.
  if (b.view.shown && b.view.shown->pageAt(b.router, index) != entry->pageAt(b.router, index))
    show(b, entry, index, a);
  else
    b.view.shown = entry;
  float p = 1;
  if (b.view.leaving) {
    b.view.progress.advance(rt->build.now);
    if (b.view.progress.moving || b.view.progress.pending) {
      rt->schedule.animating = true;
      // Clamped because a custom animation may leave the range 0 to 1, while the opacity and the
      // offsets below expect it.
      p = std::clamp(static_cast<float>(b.view.progress.value), 0.0f, 1.0f);
    } else {
      b.view.leaving = nullptr;
    }
  }
  Node* current = nullptr;
  Element::wrap(b.el).Children([&] {
    if (b.view.leaving && b.view.dir != 0) {
      b.el->Clip();
      Color backdrop =
          rt->build.theme != nullptr ? rt->build.theme->Background : rt->themeState.passTheme.Background;
      // Takes the nearest ancestor background that isn't fully transparent, else the theme's, so
      // the overlapping pages don't show through each other.
      for (Node* up = b.el->parent; up != nullptr; up = up->parent) {
        if (up->fill == FillKind::Background && up->bg.A != 0) {
          backdrop = up->bg;
          break;
        }
      }
      Node* gone = buildPage(b, b.view.leaving, true);
      current = buildPage(b, entry, false);
      bool forward = b.view.dir > 0;
      Node* upper = forward ? current : gone;
      Node* lower = forward ? gone : current;
      // t is how far the upper page has come in. Forward at p = 0.25 it starts at 75% and the
      // lower page at -7.5%; backward t is 0.75, so the leaving page has moved out to 25%.
      float t = forward ? p : 1 - p;
      upper->Absolute()->Top(0)->WidthPercent(100)->HeightPercent(100)->Background(backdrop);
      upper->StartPercent((1 - t) * 100)->Shadow(0, 0, 16, 0, Color{0, 0, 0, 38, {}});
      lower->Background(backdrop)->StartPercent(-30 * t);
      Color shade{0, 0, 0, AlphaByte(0.06f * t), {}};
      // The color is captured by value because the function runs at paint time, after this scope
      // has ended.
      lower->rareMut().paintAfterFn = [shade](Painter& pt, Rect box) { pt.Fill(box, shade, 0); };
    } else {
      current = buildPage(b, entry, false);
      if (b.view.leaving) current->Opacity(p);
    }
  });
  keep(b, index);
  // show set the flag, but the focus has to wait until here, when the page's elements exist in
  // this pass.
  if (b.view.focusing) {
    b.view.focusing = false;
    focusPage(rt, *entry, current);
  }
  if (b.view.announcing) {
    b.view.announcing = false;
    // The title is read after the build, so one set by the page function just now is the one
    // announced.
    if (!entry->title.empty() && !rt->build.inert) rt->build.Announce(entry->title);
  }
}

}  // namespace

Element Router::View(Context& c, std::function<void(Route&)> page) {
  Engine* rt = c.runtime();
  if (rt == nullptr || c.build() == nullptr) return {};
  // Remembered so that changed() can reach this window when the application navigates outside a
  // frame.
  link = rt->services;
  Node* el = viewColumn(c);
  if (el == nullptr) return {};
  Element e = Element::wrap(el);
  e.Bind(this);
  // Back and forward: the browser keys, and Alt with the arrow toward the start or end.
  WidgetState& w = widgetState(rt);
  // The count restarts in each pass, so the first router view built in a pass can be told from
  // later ones.
  if (w.routerFrame != rt->frame || w.routerPass != rt->pass) {
    w.routerFrame = rt->frame;
    w.routerPass = rt->pass;
    w.routers = 0;
  }
  bool first = w.routers++ == 0;
  // In right-to-left layouts the arrows swap, so Alt with Right goes back.
  bool rtl = el->rtl();
  struct KeyUse {
    Modifiers mods;
    Key key;
    int step;
  } uses[] = {{Modifiers::kNone, Key::kBrowserBack, -1},
              {Modifiers::kAlt, rtl ? Key::kRight : Key::kLeft, -1},
              {Modifiers::kNone, Key::kBrowserForward, 1},
              {Modifiers::kAlt, rtl ? Key::kLeft : Key::kRight, 1}};
  int go = 0;
  for (const KeyUse& u : uses) {
    if (el->Shortcut(u.mods, u.key))
      go = u.step;
    else if (first && c.Shortcut(u.mods, u.key))
      go = u.step;
  }
  ViewBuild b{c, *this, view, el, nullptr, page};
  // A copy: the page function may navigate, which reshapes the history.
  std::shared_ptr<RouteEntry> cur = entries[static_cast<size_t>((current(), at))];
  buildLevel(b, cur, 0);
  // Applied after the build, so this pass finishes with the entry it began with; Go then marks the
  // frame's input consumed.
  if (go != 0) Go(go);
  return e;
}

Element Route::View(Context& c, std::function<void(Route&)> fn) {
  if (rest < 0) Fatal("ui: Route.View with no {name...} in the pattern matched");
  Engine* rt = c.runtime();
  if (rt == nullptr || c.build() == nullptr || router == nullptr) return {};
  Node* el = viewColumn(c);
  if (el == nullptr) return {};
  if (entry->layouts.size() <= static_cast<size_t>(level))
    entry->layouts.resize(static_cast<size_t>(level) + 1, -1);
  // Records how many leading segments the enclosing page owns, here 1 for offset 0 and rest 1.
  // sharePages relies on it to keep that page when a later navigation changes only what follows.
  entry->layouts[static_cast<size_t>(level)] = offset + rest;
  // The transition state is kept with the view element because a Route is made anew for each page
  // build.
  RouteView& v = coreLocal<RouteView>(el, "view", [] { return RouteView{}; });
  ViewBuild b{c, *router, v, el, this, fn};
  buildLevel(b, entry, static_cast<size_t>(level) + 1);
  return Element::wrap(el);
}

}  // namespace navo::ui
