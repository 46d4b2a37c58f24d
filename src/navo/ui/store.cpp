// The node arena, element identity, retained state and the engine's frame.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "navo/ui/element.h"
#include "navo/ui/engine.h"
#include "navo/ui/fatal.h"

namespace navo::ui {

// ---- ids ----

uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t x = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

uint64_t keyedID(uint64_t parentID, uint64_t keyHash) { return mix(parentID, keyHash ^ 0xA5A5A5A5A5A5A5A5ull); }

uint64_t HashKeyBytes(std::string_view bytes) {
  uint64_t h = mix(Startup().keySeed, bytes.size());
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = mix(h, w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h, tail ^ (static_cast<uint64_t>(bytes.size() - i) << 56));
}

// ---- records ----

void node::clear() {
  // Copy-assigning the defaults empties every list and text but keeps its storage.
  static const node defaults;
  *this = defaults;
}

void state::beginMove() {
  if (rt != nullptr && moveFrame != rt->frame) {
    moveFrame = rt->frame;
    startX = scrollX;
    startY = scrollY;
  }
}

// ---- arena ----

node* context::alloc() {
  int s = used;
  if (static_cast<size_t>(s / 32) == chunks.size()) chunks.push_back(std::make_unique<chunk>());
  used++;
  node* n = &(*chunks[s / 32])[s % 32];
  n->clear();
  n->serial = used;
  n->epoch = rt->epoch;
  return n;
}

namespace {

std::vector<std::unique_ptr<elementOwner>>& retiredOwners() {
  static std::vector<std::unique_ptr<elementOwner>> owners;
  return owners;
}

void trimArena(std::vector<std::unique_ptr<chunk>>& chunks, int used, int dirty) {
  size_t keep = static_cast<size_t>((used + 31) / 32 + 1);
  int limit = std::min(static_cast<int>(std::min(keep, chunks.size()) * 32), dirty);
  for (int i = used; i < limit; i++) (*chunks[i / 32])[i % 32].clear();
  if (chunks.size() > keep) chunks.resize(keep);
}

}  // namespace

void context::reset(Time frameTime, float width, float height) {
  rt->epoch++;
  if (static_cast<uint32_t>(rt->epoch) == 0) {
    // Once every 2^32 passes: old handles must resolve to nothing, quietly.
    rt->arena->rt = nullptr;
    retiredOwners().emplace_back(rt->arena);
    rt->arena = new elementOwner{rt, 0};
  }
  rt->arena->generation = static_cast<uint32_t>(rt->epoch);
  // Value inputs start afresh; the notices of the last pass end here.
  rt->inputAt = rt->afterInputAt = 0;
  rt->waitingInputs.clear();
  rt->waitingActions.clear();
  for (state* st : rt->notices) {
    if (st->typing) rt->typedInputs.push_back(st);
    st->changed = st->submitted = st->changeDelivered = st->submitDelivered = st->noticeQueued = false;
  }
  rt->notices.clear();
  keySet = false;
  nextKey = 0;
  rt->inputs.clear();
  rt->afterInputs.clear();
  rt->actions.clear();
  rt->building = 0;
  dirty = std::max(dirty, used);
  used = 0;
  now = frameTime;
  w = width;
  h = height;
  passTheme = rt->theme;
  theme = &passTheme;
  rt->lang = rt->host->locale();
  reveal.clear();
  dividers.clear();
  inert = false;

  node* r = alloc();
  r->c = this;
  r->id = 1;
  r->kind = kindBox;
  r->width = px(width);
  r->height = px(height);
  r->st = rt->stateFor(1);
  r->bg = theme->Background;
  r->ts.set = tsFamily | tsSize | tsColor;
  r->ts.color = theme->Text;
  r->ts.size = theme->FontSize;
  r->ts.family = theme->Font;
  if (!rt->lang.empty()) {
    r->ts.lang = rt->lang;
    r->ts.set |= tsLang;
  }
  if (rt->direction()) r->dir = 1;
  root = parent = r;
  overlay = nullptr;
}

void context::finish() {
  trimArena(chunks, used, std::max(dirty, used));
  int n = rt->exitsBuilt ? used : 0;
  size_t keep = static_cast<size_t>((n + 31) / 32 + 1);
  int limit = std::min(static_cast<int>(std::min(keep, spare.size()) * 32), spareDirty);
  for (int i = 0; i < limit; i++) (*spare[i / 32])[i % 32].clear();
  if (spare.size() > keep) spare.resize(keep);
  dirty = used;
  spareDirty = 0;
}

node* context::newElement(uint8_t k) {
  if (parent == nullptr) Fatal("ui: element created outside of a view function");
  if (parent->kind == kindText && k != kindText) Fatal("ui: only text elements (Text, Link, RichText) go inside a text");
  node* p = parent;
  node* n = alloc();
  n->c = this;
  n->kind = k;
  n->id = mix(p->id, (static_cast<uint64_t>(k) << 56) + static_cast<uint64_t>(p->nchild));
  n->dir = p->dir & 1;
  bool keyed = keySet;
  if (keySet) {
    n->id = keyedID(p->id, nextKey);
    n->hasKey = true;
    n->key = nextKey;
    keySet = false;
    nextKey = 0;
  }
  p->add(n);
  auto [st, dup] = rt->lookState(n->id);
  n->st = st;
  if (keyed && dup) rt->duplicateKey(n->id);
  return n;
}

void context::rekey(node* n, uint64_t keyHash) {
  uint64_t id = keyedID(n->parent ? n->parent->id : 0, keyHash);
  n->hasKey = true;
  n->key = keyHash;
  if (id == n->id) return;
  if (n->st != nullptr) rt->unlook(n->st);
  auto [st, dup] = rt->lookState(id);
  if (dup) rt->duplicateKey(id);
  n->id = id;
  n->st = st;
}

node* context::overlayRoot() {
  if (overlay != nullptr) return overlay;
  node* n = alloc();
  n->c = this;
  n->id = kOverlayID;
  n->kind = kindBox;
  n->flags = flagOutOfFlow | flagPassThrough;
  n->dir = root->dir;
  for (auto& in : n->inset) in = px(0);
  n->depth = 1;
  n->st = rt->stateFor(kOverlayID);
  overlay = n;
  return n;
}

// ---- retained state ----

void stateMap::insert(uint64_t id, state* st) {
  if ((n_ + 1) * 4 > slots_.size() * 3) {
    std::vector<slot> old = std::move(slots_);
    size_t cap = old.empty() ? 64 : old.size() * 2;
    slots_.assign(cap, slot{});
    mask_ = cap - 1;
    n_ = 0;
    for (const slot& s : old)
      if (s.st != nullptr) insert(s.id, s.st);
  }
  size_t i = id & mask_;
  while (slots_[i].st != nullptr) i = (i + 1) & mask_;
  slots_[i] = {id, st};
  n_++;
}

void stateMap::erase(uint64_t id) {
  if (n_ == 0) return;
  size_t i = id & mask_;
  for (;; i = (i + 1) & mask_) {
    if (slots_[i].st == nullptr) return;
    if (slots_[i].id == id) break;
  }
  // Backward-shift deletion: move later members of the probe run into the hole.
  size_t hole = i;
  for (size_t j = (hole + 1) & mask_; slots_[j].st != nullptr; j = (j + 1) & mask_) {
    size_t home = slots_[j].id & mask_;
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = slot{};
  n_--;
}

std::pair<state*, bool> engine::lookState(uint64_t id) {
  state* st;
  bool dup = false;
  if (state* found = states.find(id)) {
    st = found;
    dup = st->seen == frame && st->pass == pass;
  } else {
    if (!free.empty()) {
      st = free.back();
      free.pop_back();
      st->clear();
    } else {
      st = new state();
    }
    st->id = id;
    st->born = frame;
    states.insert(id, st);
  }
  st->rt = this;
  st->lookedSeen = st->seen;
  st->lookedPass = st->pass;
  st->seen = frame;
  st->pass = pass;
  st->dragDeclared = false;
  return {st, dup};
}

void engine::discard(state* st) {
  if (st->noticeQueued) std::erase(notices, st);
  std::erase(typedInputs, st);
  if (focused == st->id) focused = 0;
  states.erase(st->id);
  st->clear();
  if (free.size() < 256) {
    free.push_back(st);
  } else {
    delete st;
  }
}

void engine::unlook(state* st) {
  if (st->lookedSeen != 0) {
    st->seen = st->lookedSeen;
    st->pass = st->lookedPass;
    return;
  }
  discard(st);
}

bool engine::keptAlive(const state* st) const {
  if (kept.empty()) return false;
  for (int i = 0; st != nullptr && i <= 64; i++) {
    if (std::find(kept.begin(), kept.end(), st->id) != kept.end()) return true;
    if (st->page == 0) return false;
    st = states.find(st->page);
  }
  return false;
}

void engine::prune() {
  // Collect first: discarding changes the map.
  std::vector<state*>& dead = pruneScratch;
  dead.clear();
  states.forEach([&](state* st) {
    if ((st->seen != frame || st->pass != lastPass) && !keptAlive(st)) dead.push_back(st);
  });
  for (state* st : dead) discard(st);
}

// ---- handles ----

node* lookupRef(const elementRef& e) {
  if (e.owner == nullptr || e.owner->rt == nullptr) return nullptr;
  engine* rt = e.owner->rt;
  if (e.gen == e.owner->generation && rt->inFrame && static_cast<int>(e.slot) < rt->build.used) {
    return rt->build.nodeAt(static_cast<int>(e.slot));
  }
  return nullptr;
}

node* resolveRef(const elementRef& e) {
  if (e.owner == nullptr || e.owner->rt == nullptr) return nullptr;
  if (node* n = lookupRef(e)) return n;
  if (e.owner->rt->handleChecks) {
    Fatal(fmt::format("ui: element from pass {} used in pass {}; keep a ui.Handle instead", e.gen,
                      e.owner->generation));
  }
  return nullptr;
}

elementRef wrapNode(node* n) {
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr || n->serial <= 0) return {};
  return {n->c->rt->arena, static_cast<uint32_t>(n->serial - 1), static_cast<uint32_t>(n->epoch)};
}

// ---- engine ----

engine::engine(std::function<void(Context&)> v, Host* h) : view(std::move(v)), host(h ? h : &defaultHost) {
  measurer = &DefaultTextMeasurer();
  build.rt = this;
  arena = new elementOwner{this, 0};
  services = std::make_shared<servicesLink>();
  services->rt = this;
  publicContext = std::make_unique<Context>(this, services);
  theme.FontSize = 14;
}

engine::~engine() {
  close();
  {
    // Services held elsewhere (possibly on other threads) answer nothing from now on.
    std::lock_guard lock(services->mu);
    services->rt = nullptr;
  }
  // Handles may outlive the engine: its owner stays behind without an engine.
  arena->rt = nullptr;
  retiredOwners().emplace_back(arena);
  states.forEach([](state* st) { delete st; });
  for (state* st : free) delete st;
}

bool engine::direction() const {
  switch (Startup().direction) {
    case ForcedDirection::LeftToRight: return false;
    case ForcedDirection::RightToLeft: return true;
    default: break;
  }
  if (dirOverride != 0) return dirOverride == 2;
  return host->rightToLeft();
}

void engine::requestFrame() {
  if (inFrame) return;
  host->requestFrame();
}

void engine::scheduleAt(Time t) {
  std::lock_guard lock(wakeMu);
  if (!wakeAt || t < *wakeAt) wakeAt = t;
}

void engine::armTimer() {
  std::optional<Time> t;
  {
    std::lock_guard lock(wakeMu);
    t = wakeAt;
    wakeAt.reset();
  }
  if (t) host->afterTimer(*t);
}

void engine::close() {
  closing = true;
  closed = true;
  // Handle bindings of this window are dead for good; their focus requests are dropped.
  for (const auto& b : refs) {
    b->closed = true;
    b->requested = false;
  }
  refs.clear();
}

void engine::endPass() {
  // The states seen in this pass are those of its nodes.
  for (int i = 0; i < build.used; i++) {
    state* st = build.nodeAt(i)->st;
    if (st != nullptr && st->seen == frame && st->pass == pass) {
      st->clicks = st->rightClicks = st->doubleClicks = 0;
      st->pressPending = false;
      st->released = false;
      st->dragX = st->dragY = 0;
    }
  }
}

void engine::commit(node* n) {
  for (; n != nullptr; n = n->next) {
    // World transform: the parent's, after the element's own; the root and the overlay layer's
    // root take their own alone.
    scene::Affine own = n->transformAt(n->x, n->y);
    n->world = n->parent == nullptr || n == build.overlay ? own : n->parent->world.Mul(own);
    if (state* st = n->st) {
      st->parent = n->parent && n->parent->st ? n->parent->st->id : 0;
      st->flags = n->flags | (n->parent && n->parent->st ? (n->parent->st->flags & flagDisabled) : 0);
      st->rtl = n->rtl();
      st->x = n->x;
      st->y = n->y;
      st->w = n->w;
      st->h = n->h;
      st->input = n->inputFn;
      st->keyFirst = n->keyFirstFn;
      st->caret = n->caret;
      st->takesText = n->takesText;
      st->noIME = n->noIME;
      st->contentW = n->contentW;
      st->contentH = n->contentH;
      st->world = n->world;
    }
    commit(n->first);
  }
}

void engine::runFrame(float width, float height) {
  if (closed) return;
  // The previous frame's exit ghosts still refer to its nodes: build into the other arena.
  if (exitsBuilt) {
    std::swap(build.chunks, build.spare);
    std::swap(build.dirty, build.spareDirty);
  }
  exitsBuilt = false;
  // Pictures not drawn for more than 30 frames up to the one presented last are dropped.
  if (svgs) svgsEvict(*svgs, frame);
  frame++;
  inFrame = true;
  animating = false;
  focusRead = false;
  build.titleBar = host->titleBar();
  build.vibrancy = host->vibrancy();
  Time t = now();
  for (pass = 0; pass < 3; pass++) {
    consumed = false;
    // Only the last pass's registrations and kept pages count.
    nextRegs.clear();
    kept.clear();
    build.reset(t, width, height);
    if (view) view(*publicContext);
    build.parent = build.root;
    if (build.overlay != nullptr && build.overlay->parent == nullptr) build.root->add(build.overlay);
    build.overlay ? (void)(build.overlay->depth = 1) : (void)0;
    finalizeInputs(true);
    for (state* st : typedInputs) st->typing = false;
    typedInputs.clear();
    runNoticeActions();
    applyFocusRequests();
    runActions();
    endPass();
    build.parent = nullptr;
    if (closing || !consumed || pass == 2) break;
  }
  lastPass = pass;
  build.parent = nullptr;
  layoutTree(build.root, width, height);
  commit(build.root);
  prune();
  std::swap(regs, nextRegs);
  nextRegs.clear();
  announcements.clear();
  armTimer();
  build.finish();
  inFrame = false;
}

// ---- Element ----

Element Element::wrap(node* n) {
  elementRef r = wrapNode(n);
  Element e;
  e.owner = r.owner;
  e.slot = r.slot;
  e.gen = r.gen;
  return e;
}

node* Element::resolve() const { return resolveRef({owner, slot, gen}); }

node* Element::nodeFor(engine* rt) const {
  if (owner == nullptr || rt == nullptr || owner != rt->arena) return nullptr;
  return resolve();
}

bool Element::Valid() const { return lookupRef({owner, slot, gen}) != nullptr; }

Element Element::keyed(uint64_t hash) const {
  node* n = resolve();
  if (n == nullptr) return {};
  if (!n->widget.empty()) {
    Fatal(fmt::format("ui: Key on a {}, whose state was initialized: use Context.Key before construction", n->widget));
  }
  n->c->rekey(n, hash);
  return wrap(n);
}

node* Element::enterChildren(node* n) {
  node* prev = n->c->parent;
  n->c->parent = n;
  return prev;
}

void Element::leaveChildren(node* n, node* prev) { n->c->parent = prev; }

// ---- Context ----

engine* Context::runtime() const {
  if (rt_ == nullptr || rt_->closed) return nullptr;
  return rt_;
}

context* Context::build() const {
  engine* rt = runtime();
  if (rt == nullptr || !rt->inFrame) return nullptr;
  return &rt->build;
}

bool Context::Valid() const { return build() != nullptr; }

void Context::setKey(uint64_t hash) {
  if (context* c = build()) {
    c->nextKey = hash;
    c->keySet = true;
  }
}

Element Context::Root() {
  context* c = build();
  return c ? Element::wrap(c->root) : Element{};
}

// ---- constructors ----

namespace {

template <typename F>
Element construct(Context& ctx, F&& core) {
  context* c = ctx.build();
  if (c == nullptr) return {};
  c->rt->beginBuild();
  node* n = core(c);
  c->rt->endBuild();
  return Element::wrap(n);
}

}  // namespace

Element Box(Context& ctx) {
  return construct(ctx, [](context* c) { return c->newElement(kindBox); });
}

Element Column(Context& ctx) { return Box(ctx); }

Element Row(Context& ctx) {
  return construct(ctx, [](context* c) { return c->newElement(kindBox)->Row(); });
}

Element Text(Context& ctx, std::string_view text) {
  return construct(ctx, [text](context* c) {
    node* n = c->newElement(kindText);
    n->text.assign(text);
    return n;
  });
}

Element Scroll(Context& ctx) {
  return construct(ctx, [](context* c) {
    node* n = c->newElement(kindBox);
    n->flags |= flagScrollY | flagHover;
    return n;
  });
}

Element ScrollHorizontal(Context& ctx) {
  return construct(ctx, [](context* c) {
    node* n = c->newElement(kindBox)->Row();
    n->flags |= flagScrollX | flagHover;
    return n;
  });
}

Element Spacer(Context& ctx) {
  return construct(ctx, [](context* c) { return c->newElement(kindBox)->Grow(1); });
}

Element Divider(Context& ctx) {
  return construct(ctx, [](context* c) {
    node* n = c->newElement(kindBox);
    bool inRow = n->parent != nullptr && n->parent->row;
    if (inRow) {
      n->Width(1)->AlignSelf(AlignStretch);
    } else {
      n->Height(1)->AlignSelf(AlignStretch);
    }
    n->Shrink(0)->Background(c->theme->Border);
    return n;
  });
}

}  // namespace navo::ui
