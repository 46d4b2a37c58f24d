// Toasts: the queue kept per window, its timers (paused while the pointer or focus is inside the
// toasts or the window is in the background), and the cards built into the overlay layer.
#include "navo/ui/widgets/toast.h"

#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/widget_state.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kDefaultLife = std::chrono::seconds(4);
constexpr nanoseconds kFade = milliseconds(200);
constexpr uint64_t kViewportKey = 0x6e61766f2e746f61;  // the viewport's fixed key ("navo.toa")

// 0 for a toast that never expires.
nanoseconds toastLife(const Toast& t) {
  // Zero changes meaning here: as a Timeout it asks for the default life, as a result it means no
  // expiry, which is what a negative Timeout becomes.
  if (t.Timeout < nanoseconds(0)) return nanoseconds(0);
  return t.Timeout == nanoseconds(0) ? kDefaultLife : t.Timeout;
}

nanoseconds toastAge(const WidgetState& w, const QueuedToast& q, Time now) {
  if (w.toastsPaused) return q.spent;
  return q.spent + std::max(nanoseconds(0), std::chrono::duration_cast<nanoseconds>(now - q.at));
}

void pauseToasts(WidgetState& w, bool paused, Time now) {
  // Needed because this is called in every pass that builds toasts: pausing twice would add the
  // same run to spent again, and resuming twice would move q.at and lose the time since the first
  // resume.
  if (paused == w.toastsPaused) return;
  for (QueuedToast& q : w.toasts) {
    if (paused)
      q.spent += std::max(nanoseconds(0), std::chrono::duration_cast<nanoseconds>(now - q.at));
    else
      q.at = now;
  }
  w.toastsPaused = paused;
}

void runAll(std::vector<std::function<void()>>& fns) {
  for (auto& fn : fns)
    if (fn) fn();
}

// Whether id is the element or one of its ancestors of the focused element.
bool focusInside(Engine* rt, uint64_t id) {
  uint64_t at = rt->focusState.focused;
  // Climbs the parent links from the focused element. The step limit ends the walk even if the
  // links form a loop, and an id without state counts as outside.
  for (int i = 0; at != 0 && i < 1024; i++) {
    if (at == id) return true;
    State* st = rt->states.find(at);
    if (st == nullptr) return false;
    at = st->parent;
  }
  return false;
}

// An empty id matches every toast. The id must not view the ID string of a queued toast, because
// the loop moves the toasts out of the queue.
void closeToasts(Engine* rt, std::string_view id) {
  WidgetState& w = widgetState(rt);
  std::vector<QueuedToast> keep;
  std::vector<std::function<void()>> closed;
  for (QueuedToast& q : w.toasts) {
    if (!id.empty() && q.t.ID != id)
      keep.push_back(std::move(q));
    else
      closed.push_back(std::move(q.t.OnClose));
  }
  w.toasts = std::move(keep);
  rt->consumed = true;
  // Runs last, when the queue is complete again, so a callback may itself add or close toasts
  // without disturbing the loop above.
  runAll(closed);
}

}  // namespace

std::string AddToast(Context& c, Toast t) {
  BuildContext* b = c.build();
  if (b == nullptr) return {};
  Engine* rt = b->rt;
  WidgetState& w = widgetState(rt);
  uint64_t n = ++w.nextToast;
  if (t.ID.empty()) t.ID = "toast-" + std::to_string(n);
  QueuedToast q{std::move(t), n, nanoseconds(0), b->now};
  // Copied before q is moved into the queue, since the search, the announcements and the result
  // still need them.
  std::string id = q.t.ID;
  std::string title = q.t.Title, description = q.t.Description;
  auto same =
      std::find_if(w.toasts.begin(), w.toasts.end(), [&](const QueuedToast& o) { return o.t.ID == id; });
  if (same != w.toasts.end()) {
    // The replacement takes over the old key and place in the queue, so its card keeps its
    // identity, while its age starts again from zero. The old toast's OnClose is dropped without
    // being run.
    q.key = same->key;
    *same = std::move(q);
  } else {
    w.toasts.push_back(std::move(q));
  }
  if (!b->inert) {
    if (!title.empty()) b->Announce(title);
    if (!description.empty()) b->Announce(description);
  }
  return id;
}

// With the text as ID, showing the same text again while it is queued restarts that toast instead
// of stacking a second one.
std::string ShowToast(Context& c, std::string_view text) {
  Toast t;
  t.ID = std::string(text);
  t.Title = std::string(text);
  return AddToast(c, std::move(t));
}

std::string ToastAction(Context& c, std::string_view text, std::string_view action,
                        std::function<void()> fn) {
  Toast t;
  t.ID = std::string(text);
  t.Title = std::string(text);
  t.Action = std::string(action);
  t.OnAction = std::move(fn);
  return AddToast(c, std::move(t));
}

void CloseToast(Context& c, std::string_view id) {
  BuildContext* b = c.build();
  if (b == nullptr) return;
  closeToasts(b->rt, id);
}

void Engine::buildToasts() {
  if (widgets == nullptr || widgets->toasts.empty()) {
    // Cleared with the queue, so that the next toast does not start out paused.
    if (widgets != nullptr) widgets->toastsPaused = false;
    return;
  }
  WidgetState& w = *widgets;
  // Builds the toasts at most once per pass, however often it is called.
  if (w.toastFrame == frame && w.toastPass == pass) return;
  w.toastFrame = frame;
  w.toastPass = pass;
  Time now = build.now;
  Context& c = *publicContext;
  const Theme& t = build.theme != nullptr ? *build.theme : themeState.passTheme;
  auto [cardBg, cardText] = inverse(t);

  // Expire, then run the callbacks once the queue is up to date.
  std::vector<std::function<void()>> expired;
  std::vector<QueuedToast> live;
  for (QueuedToast& q : w.toasts) {
    nanoseconds life = toastLife(q.t);
    // Covers the whole queue, so toasts too old to be among those shown age and expire as well.
    // The pause state is still the one set by the previous build.
    if (life > nanoseconds(0) && toastAge(w, q, now) >= life)
      expired.push_back(std::move(q.t.OnClose));
    else
      live.push_back(std::move(q));
  }
  w.toasts = std::move(live);
  runAll(expired);
  // Tested after the callbacks, because one of them may have queued a new toast.
  if (w.toasts.empty()) {
    w.toastsPaused = false;
    return;
  }

  // The newest three, newest at the bottom.
  size_t from = w.toasts.size() > 3 ? w.toasts.size() - 3 : 0;
  // IDs rather than references: Escape or an action can change the queue while the cards are being
  // built, so each card looks its toast up again and is skipped if it has gone.
  std::vector<std::string> show;
  for (size_t i = from; i < w.toasts.size(); i++) show.push_back(w.toasts[i].t.ID);

  Node* overlay = build.overlayRoot();
  Node* saved = build.parent;
  Element::wrap(overlay).Children([&] {
    c.Key(kViewportKey);
    Element vp = Column(c);
    Node* v = vp.resolve();
    v->Absolute()->Top(0)->Left(0)->Right(0)->Bottom(0)->Justify(AlignEnd)->PassThrough();
    v->Bottom(t.Space(6))->AlignItems(AlignCenter)->Gap(t.Space(2));
    v->rareMut().widget = "Toasts";
    // Paused while the pointer is over the toasts, focus is inside them or the window is away.
    bool over = std::find(pointer.hover.begin(), pointer.hover.end(), v->id) != pointer.hover.end();
    focusState.read = true;
    bool paused = over || focusInside(this, v->id) || !focusState.windowFocused;
    // Must come before the cards, whose ages and opacity depend on the pause state.
    pauseToasts(w, paused, now);
    vp.Children([&] {
      for (const std::string& id : show) {
        auto it = std::find_if(w.toasts.begin(), w.toasts.end(),
                               [&](const QueuedToast& q) { return q.t.ID == id; });
        if (it == w.toasts.end()) continue;
        const QueuedToast& q = *it;
        nanoseconds life = toastLife(q.t);
        nanoseconds age = toastAge(w, q, now);
        // Copies, because closeToasts below replaces the queue and leaves q dangling while the
        // card is still being built.
        std::string title = q.t.Title, description = q.t.Description, action = q.t.Action;
        uint64_t key = q.key;
        nanoseconds left = life > nanoseconds(0) ? life - age : nanoseconds(0);
        c.Key(key);
        Element card = Row(c);
        Node* k = card.resolve();
        float pad[4] = {t.Space(2.5f), t.Space(4), t.Space(2.5f), t.Space(4)};
        float r = t.Space(2);
        float radii[4] = {r, r, r, r};
        k->Role(RoleStatus)->AlignItems(AlignCenter)->Gap(t.Space(4))->Padding(pad, 4)->Radius(radii, 4);
        k->MaxWidth(build.w - t.Space(12))->Background(cardBg)->TextColor(cardText);
        k->Shadow(0, 6, 20, 0, Color{0, 0, 0, 64, {}});
        k->flags |= flagHover;
        k->rareMut().widget = "Toast";
        if (k->Shortcut(Modifiers::kNone, Key::kEscape)) closeToasts(this, id);
        float opacity = 1;
        // A paused card is fully opaque. Otherwise an age of 50 ms gives 0.25, and so does 50 ms
        // left. Between the fades no frames are needed, only a wake-up when the fade-out begins:
        // with 3 s left, in 2.8 s. The fade-in is tested first, so a life under 200 ms ends during
        // it.
        if (!w.toastsPaused) {
          if (age < kFade) {
            opacity = static_cast<float>(age.count()) / static_cast<float>(kFade.count());
            schedule.animating = true;
          } else if (left > nanoseconds(0) && left < kFade) {
            opacity = static_cast<float>(left.count()) / static_cast<float>(kFade.count());
            schedule.animating = true;
          } else if (left > nanoseconds(0)) {
            build.After(left - kFade);
          }
        }
        k->Opacity(std::clamp(opacity, 0.0f, 1.0f));
        card.Children([&] {
          if (!description.empty()) {
            Column(c).Shrink(1).Gap(t.Space(0.5f)).Children([&] {
              Text(c, title).FontWeight(600);
              Text(c, description).TextColor(cardText.Alpha(0.75f));
            });
          } else {
            Text(c, title);
          }
          if (!action.empty()) {
            Element btn = ButtonBase(c);
            Node* bn = btn.resolve();
            float bpad[4] = {t.Space(1), t.Space(2.5f), t.Space(1), t.Space(2.5f)};
            float br[4] = {t.Radius, t.Radius, t.Radius, t.Radius};
            bn->Padding(bpad, 4)->Radius(br, 4)->FontWeight(600)->TextColor(t.Accent.Mix(cardText, 0.35f));
            if (bn->Hovered()) bn->Background(cardText.Alpha(0.12f));
            bn->Label(action);
            btn.Children([&] { Text(c, action); });
            if (bn->Clicked()) {
              auto at = std::find_if(w.toasts.begin(), w.toasts.end(),
                                     [&](const QueuedToast& o) { return o.t.ID == id; });
              // Takes a copy of the function, so that it survives if the action closes or replaces
              // its own toast. A toast without OnAction is just closed.
              std::function<void()> act = at != w.toasts.end() ? at->t.OnAction : nullptr;
              if (act) act();
              closeToasts(this, id);
            }
          }
        });
      }
    });
    // Wake when the first running toast is due.
    if (!w.toastsPaused) {
      // The maximum stands for no toast that expires, and then no wake-up is requested. Toasts
      // that are not shown count too: with 3 s and 1.2 s left, the wake-up comes after 1.2 s.
      nanoseconds soonest = nanoseconds::max();
      for (const QueuedToast& q : w.toasts) {
        nanoseconds life = toastLife(q.t);
        if (life > nanoseconds(0)) soonest = std::min(soonest, life - toastAge(w, q, now));
      }
      if (soonest > nanoseconds(0) && soonest != nanoseconds::max()) build.After(soonest);
    }
  });
  build.parent = saved;
}

}  // namespace navo::ui
