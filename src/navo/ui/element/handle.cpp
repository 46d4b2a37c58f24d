// Stable element handles with their per-window bindings and focus requests, and the window's
// services for code outside the view function.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/element/fatal.h"

namespace navo::ui {

namespace {

// The engine of a Context that exists and is not closed.
Engine* liveEngine(Context* c) { return c != nullptr ? c->runtime() : nullptr; }

}  // namespace

// ---- Handle ----

RefState* Handle::binding(Engine* rt) const {
  if (rt == nullptr || hs == nullptr) return nullptr;
  for (const auto& b : hs->bindings) {
    // A closed binding belongs to an engine that is gone; a new engine may reuse its address.
    if (!b->closed && b->window == rt->publicContext.get()) return b.get();
  }
  return nullptr;
}

RefState* Handle::binding(Engine* rt, bool create) {
  if (rt == nullptr) return nullptr;
  if (RefState* b = std::as_const(*this).binding(rt)) return b;
  if (!create) return nullptr;
  if (hs == nullptr) hs = std::make_shared<HandleState>();
  std::erase_if(hs->bindings, [](const auto& b) { return b->closed; });
  auto b = std::make_shared<RefState>();
  b->window = rt->publicContext.get();
  b->requested = hs->pending;
  hs->pending = false;
  hs->bindings.push_back(b);
  rt->refs.push_back(b);
  return b.get();
}

namespace {

void request(RefState* b) {
  if (b == nullptr || b->closed) return;
  b->requested = true;
  Engine* rt = liveEngine(b->window);
  if (rt != nullptr && !rt->inFrame) rt->requestFrame();
}

}  // namespace

void Handle::Focus() {
  if (hs == nullptr) hs = std::make_shared<HandleState>();
  RefState* only = nullptr;
  for (const auto& b : hs->bindings) {
    if (b->closed || liveEngine(b->window) == nullptr) continue;
    if (only != nullptr) Fatal("ui: Handle.Focus needs a Context when bound in several windows");
    only = b.get();
  }
  if (only == nullptr) {
    hs->pending = true;
    return;
  }
  request(only);
}

void Handle::Focus(Context& c) {
  Engine* rt = c.runtime();
  if (rt == nullptr) return;
  request(binding(rt, true));
}

void Handle::CancelFocus() {
  if (hs == nullptr) return;
  hs->pending = false;
  for (const auto& b : hs->bindings) b->requested = false;
}

void Handle::CancelFocus(Context& c) {
  if (RefState* b = binding(c.runtime())) b->requested = false;
}

bool Handle::Focused(Context& c) const {
  Engine* rt = c.runtime();
  RefState* b = binding(rt);
  if (b == nullptr || b->id == 0) return false;
  rt->focusState.read = true;
  return b->id == rt->focusState.focused && rt->focusState.windowFocused;
}

bool Handle::FocusWithin(Context& c) const {
  Engine* rt = c.runtime();
  RefState* b = binding(rt);
  if (b == nullptr || b->id == 0) return false;
  // Walk the committed parents from the focused element; the bound keeps a broken chain finite.
  uint64_t id = rt->focusState.focused;
  for (size_t steps = 0; id != 0 && steps <= rt->states.size(); steps++) {
    if (id == b->id) return true;
    State* st = rt->states.find(id);
    if (st == nullptr) break;
    id = st->parent;
  }
  return false;
}

Rect Handle::Bounds(Context& c) const {
  Engine* rt = c.runtime();
  RefState* b = binding(rt);
  if (b == nullptr) return {};
  State* st = rt->states.find(b->id);
  if (st == nullptr) return {};
  return {st->x, st->y, st->w, st->h};
}

void Handle::OnShortcut(Context& c, Modifiers mods, Key key, std::function<void()> fn) {
  BuildContext* bc = c.build();
  if (bc == nullptr || !fn) return;
  Action a;
  RefState* b = binding(bc->rt, true);
  for (const auto& r : hs->bindings) {
    if (r.get() == b) a.handle = r;
  }
  a.window = &c;
  a.kind = actShortcut;
  a.mods = mods;
  a.key = key;
  a.fn = std::move(fn);
  bc->rt->actions.queue.push_back(std::move(a));
}

// ---- binding elements ----

namespace {
// Counted for the subtrees kept whole: a build that binds a handle must bind it in every frame.
thread_local uint64_t boundHandles = 0;
}  // namespace

uint64_t handleBinds() { return boundHandles; }

void bindHandle(Node* n, Handle* h) {
  if (n == nullptr || h == nullptr || !n->hasState()) return;
  boundHandles++;
  RefState* b = h->binding(n->c->rt, true);
  ElementRef e = wrapNode(n);
  Node* current = lookupRef(b->element);
  if (current != nullptr && current != n) Fatal("ui: Handle bound to two controls in one build");
  b->element = e;
}

Element Element::Label(const std::shared_ptr<const std::string>& kept) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->Label(kept);
  return *this;
}

Element Element::Bind(Handle* h) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  bindHandle(n, h);
  return wrap(n);
}

Element Context::Resolve(Handle& h) {
  BuildContext* c = build();
  if (c == nullptr) return {};
  RefState* b = h.binding(c->rt);
  if (b == nullptr) return {};
  Node* n = lookupRef(b->element);
  if (n == nullptr || b->element.owner != c->rt->arena) return {};
  return Element::wrap(n);
}

bool Context::Focused(Handle& h) { return h.Focused(*this); }
bool Context::FocusWithin(Handle& h) { return h.FocusWithin(*this); }

// ---- focus ----

Node* Node::Focus() {
  if (!hasState()) return this;
  c->touch(this);
  flags |= flagFocusable;
  if (c->rt->focusState.focused != id) {
    c->rt->focusState.focused = id;
    c->rt->focusState.blinkStart = c->rt->now();
  }
  return this;
}

void FocusState::applyRequests() {
  for (const auto& b : rt.refs) {
    if (b->closed) continue;
    Node* n = b->element.owner == rt.arena ? lookupRef(b->element) : nullptr;
    if (n != nullptr) b->id = n->id;
    if (!b->requested || n == nullptr || !n->hasState()) continue;
    // A disabled element keeps the request until it is enabled.
    if (isDisabledAction(n)) continue;
    b->requested = false;
    if (focused != n->id) {
      n->Focus();
      rt.consumed = true;
    }
  }
  applyBindings();
}

// ---- Services ----

namespace {

// The answer of a call posted to the UI thread; `over` is set once the posted function has run
// or has been dropped without running (the window went away).
template <typename R>
struct Reply {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<R> value;
  bool over = false;
};

template <typename R>
struct ReplyEnd {
  explicit ReplyEnd(std::shared_ptr<Reply<R>> reply) : r(std::move(reply)) {}
  ReplyEnd(const ReplyEnd&) = delete;
  ReplyEnd& operator=(const ReplyEnd&) = delete;
  std::shared_ptr<Reply<R>> r;
  ~ReplyEnd() {
    std::lock_guard lock(r->mu);
    r->over = true;
    r->cv.notify_all();
  }
};

// Runs op with the window's host on its UI thread: at once on that thread, else posted there and
// waited for. `closed` is the answer when the window is closed or gone.
template <typename R, typename F>
R onUI(const std::shared_ptr<ServicesLink>& link, R closed, F op) {
  if (link == nullptr) return closed;
  auto call = [link, closed, op]() -> R {
    std::lock_guard lock(link->mu);
    Engine* rt = link->rt;
    if (rt == nullptr || rt->closed) return closed;
    return op(*rt->host);
  };
  if (std::this_thread::get_id() == link->ui) return call();
  auto reply = std::make_shared<Reply<R>>();
  {
    std::lock_guard lock(link->mu);
    Engine* rt = link->rt;
    if (rt == nullptr || rt->closed) return closed;
    auto end = std::make_shared<ReplyEnd<R>>(reply);
    rt->host->post([end, call] {
      R v = call();
      std::lock_guard l(end->r->mu);
      end->r->value = std::move(v);
    });
  }
  std::unique_lock lock(reply->mu);
  reply->cv.wait(lock, [&] { return reply->over; });
  return reply->value ? std::move(*reply->value) : closed;
}

}  // namespace

void Services::Invalidate() const {
  if (link_ == nullptr) return;
  std::lock_guard lock(link_->mu);
  if (link_->rt != nullptr) link_->rt->host->invalidate();
}

void Services::HoldInput() const {
  if (link_ == nullptr || std::this_thread::get_id() != link_->ui) return;
  std::lock_guard lock(link_->mu);
  if (link_->rt != nullptr) link_->rt->holdInput();
}

base::Result<std::string> Services::ReadClipboard() const {
  return onUI(link_, base::Result<std::string>(std::string()), [](Host& h) { return h.readClipboard(); });
}

base::Status Services::WriteClipboard(std::string_view text) const {
  return onUI(link_, base::Status(), [t = std::string(text)](Host& h) { return h.writeClipboard(t); });
}

base::Result<transfer::Data> Services::ReadClipboardData(const std::vector<transfer::Format>& formats) const {
  return onUI(link_, base::Result<transfer::Data>(transfer::Data()),
              [formats](Host& h) { return h.readClipboardData(formats); });
}

std::vector<transfer::Format> Services::ClipboardFormats() const {
  return onUI(link_, std::vector<transfer::Format>(), [](Host& h) { return h.clipboardFormats(); });
}

base::Status Services::WriteClipboardData(const transfer::Data& data) const {
  return onUI(link_, base::Status(), [data](Host& h) { return h.writeClipboardData(data); });
}

void Services::OpenURL(std::string url) const {
  if (link_ == nullptr) return;
  auto open = [link = link_, url = std::move(url)] {
    std::lock_guard lock(link->mu);
    Engine* rt = link->rt;
    if (rt != nullptr && !rt->closed) rt->host->openURL(url, nullptr);
  };
  if (std::this_thread::get_id() == link_->ui) {
    open();
    return;
  }
  std::lock_guard lock(link_->mu);
  Engine* rt = link_->rt;
  if (rt != nullptr && !rt->closed) rt->host->post(std::move(open));
}

}  // namespace navo::ui
