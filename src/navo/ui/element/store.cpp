// The node arena, element identity, retained state and the engine's frame.
// Sections: ids (element identity hashing); records (the rare and names records of a node slot
// and their reset); arena (node slots, their clear and reuse); retained state; handles; engine;
// Element; Context; constructors.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/block_pool.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/paint/images.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/textinput.h"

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

uint64_t keyedID(uint64_t parentID, uint64_t keyHash) {
  return mix(parentID, keyHash ^ 0xA5A5A5A5A5A5A5A5ull);
}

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

const NodeRare kNoRare;
const NodeNames kNoNames;
const NodeSizing kNoSizing;

RareSlot::RareSlot(const RareSlot& o) {
  if ((o.live_ & liveRecord) != 0) {
    rec_ = new NodeRare(*o.rec_);
    live_ |= liveRecord;
  }
  if ((o.live_ & liveNames) != 0) {
    names_ = new NodeNames(*o.names_);
    live_ |= liveNames;
  }
}

RareSlot& RareSlot::operator=(const RareSlot& o) {
  if (this == &o) return *this;
  reset();
  if ((o.live_ & liveRecord) != 0) use() = *o.rec_;
  if ((o.live_ & liveNames) != 0) useNames() = *o.names_;
  return *this;
}

RareSlot::~RareSlot() {
  delete rec_;
  delete names_;
}

NodeRare& RareSlot::use() {
  if ((live_ & liveRecord) == 0) {
    if (rec_ == nullptr) rec_ = new NodeRare();
    live_ |= liveRecord;
  }
  return *rec_;
}

NodeNames& RareSlot::useNames() {
  if ((live_ & liveNames) == 0) {
    if (names_ == nullptr) names_ = new NodeNames();
    live_ |= liveNames;
  }
  return *names_;
}

namespace {

// Empties a list or text without giving up its storage; an empty one is only read.
template <typename T>
void empty(T& v) {
  if (!v.empty()) v.clear();
}

template <typename T>
void drop(std::shared_ptr<T>& p) {
  if (p != nullptr) p.reset();
}

template <typename F>
void unset(std::function<F>& f) {
  if (f) f = nullptr;
}

// A record given the defaults field by field: the texts, lists, functions and shared objects are
// emptied only when they hold something (and keep their storage), the plain values are copied.
// Assigning the whole default record copies every text, list and function, a few hundred
// instructions for each labelled element of a pass. A field added to NodeRare, or to its access
// record, is reset here too: the size checks below say when one was.
void resetRare(NodeRare& r) {
#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBCXX__)
  static_assert(sizeof(NodeRare) == 880 && sizeof(AccessProps) == 192,
                "a field was added to NodeRare or AccessProps: reset it in resetRare");
#endif
  if (!(r.grad == kNoRare.grad)) {
    empty(r.grad.Stops);
    r.grad.From = kNoRare.grad.From;
    r.grad.To = kNoRare.grad.To;
    r.grad.Angle = kNoRare.grad.Angle;
    r.grad.Start = kNoRare.grad.Start;
    r.grad.End = kNoRare.grad.End;
    r.grad.Oklab = kNoRare.grad.Oklab;
  }
  r.stripe = kNoRare.stripe;
  unset(r.valueInput);
  unset(r.inputFn);
  unset(r.keyFirstFn);
  r.caret = kNoRare.caret;
  r.takesText = kNoRare.takesText;
  r.noIME = kNoRare.noIME;
  r.textClient = kNoRare.textClient;
  empty(r.ellipsis);
  drop(r.spans);
  empty(r.widget);
  AccessProps& a = r.acc;
  const AccessProps& d = kNoRare.acc;
  empty(a.value);
  a.expanded = d.expanded;
  a.expandable = d.expandable;
  a.level = d.level;
  a.hasRange = d.hasRange;
  a.min = d.min;
  a.max = d.max;
  a.now = d.now;
  a.step = d.step;
  a.activeDescendant = d.activeDescendant;
  a.nameFrom = d.nameFrom;
  a.nameJoin = d.nameJoin;
  a.setPos = d.setPos;
  a.setSize = d.setSize;
  a.choosesItems = d.choosesItems;
  a.chooseMany = d.chooseMany;
  a.segment = d.segment;
  a.vertical = d.vertical;
  a.search = d.search;
  a.invalid = d.invalid;
  a.sort = d.sort;
  drop(a.rowsOf);
  drop(a.rowList);
  a.rowIndex = d.rowIndex;
  unset(a.fill);
  r.pose = kNoRare.pose;
  r.poseAnim = kNoRare.poseAnim;
  drop(r.web);
  r.contentSet = kNoRare.contentSet;
  r.content = kNoRare.content;
  unset(r.styleFn);
  unset(r.paintFn);
  unset(r.paintAfterFn);
  r.paintKey = kNoRare.paintKey;
  drop(r.material);
  drop(r.effect);
  r.overflow = kNoRare.overflow;
  empty(r.overflowHidden);
}

}  // namespace

void RareSlot::reset() {
  if (live_ == 0) return;
  if ((live_ & liveRecord) != 0) resetRare(*rec_);
  if ((live_ & liveNames) != 0) {
    empty(names_->label);
    drop(names_->keptLabel);
    empty(names_->description);
  }
  live_ = 0;
}

void TextStyle::clear() {
  static const TextStyleValues defaults;
  const uint32_t given = set;
  static_cast<TextStyleValues&>(*this) = defaults;
  // The texts and the selection colour hold their defaults unless given: their lines stay unread.
  if ((given & tsFamily) != 0) empty(family);
  if ((given & tsFeatures) != 0) empty(features);
  if ((given & tsLang) != 0) empty(lang);
  if ((given & tsSelection) != 0) selection = Color{};
}

namespace {

alignas(64) const NodeFields kFieldDefaults;
const NodeTail kTailDefaults;
const NodeSizing kSizingDefaults;
const NodeLinks kLinksDefaults;
const NodeScratch kScratchDefaults;

// What a clear resets besides the hot fields: the seldom filled records and the storage that this
// pass's node filled, as the marks read before the hot fields' reset say.
[[gnu::noinline]] void clearFilled(Node& n, uint8_t filled, uint8_t more, bool tail, bool box) {
  if (tail) static_cast<NodeTail&>(n) = kTailDefaults;
  if ((more & extrasSizing) != 0) static_cast<NodeSizing&>(n) = kSizingDefaults;
  if ((more & extrasLinks) != 0) static_cast<NodeLinks&>(n) = kLinksDefaults;
  if ((more & extrasScratch) != 0) static_cast<NodeScratch&>(n) = kScratchDefaults;
  if ((more & extrasWorld) != 0) n.worldM = scene::Affine{};
  if ((filled & ownsText) != 0) empty(n.text);
  if ((filled & ownsTracks) != 0) {
    empty(n.cols);
    empty(n.rows);
  }
  if ((filled & ownsStyle) != 0 || !box) {
    // Only the setters that mark ownsStyle give a text style.
    if ((filled & ownsStyle) != 0 && n.ts.set != 0) n.ts.clear();
    empty(n.frags);
    drop(n.svg);
    drop(n.bitmap);
  }
  if ((filled & ownsPaints) != 0) {
    empty(n.shadows);
    drop(n.grads);
  }
  if ((filled & ownsTransform) != 0) {
    n.transform.m = scene::Affine{};
    drop(n.transform.d3);
  }
  if ((filled & ownsRare) != 0) n.rareSlot.reset();
}

// The hot plain fields take the defaults in one copy; the rest is read and reset only when this
// pass's node filled some of it (owns, extras, kind, tailUsed), so clearing a plain box writes
// its four hot lines, reads nothing else and makes no call. Lists and texts are emptied but keep
// their storage. The kids record needs no reset: the first child added writes it (Node::add).
[[gnu::always_inline]] inline void clearNode(Node& n) {
  static_assert(std::is_trivially_copyable_v<NodeFields> && std::is_trivially_copyable_v<NodeTail> &&
                std::is_trivially_copyable_v<NodeSizing> && std::is_trivially_copyable_v<NodeLinks> &&
                std::is_trivially_copyable_v<NodeScratch> && std::is_trivially_copyable_v<NodeWorld>);
  const uint8_t filled = n.owns;  // read before the copy resets them
  const uint8_t more = n.extras;
  const bool tail = n.tailUsed();
  const bool box = n.kind == kindBox;
  // The copy is made of 16-byte stores: the compiler turns an assignment of the record, whose
  // defaults are mostly zero, into a string store, which is slow to start for four lines.
  using Line16 [[gnu::vector_size(16), gnu::may_alias]] = uint64_t;
  static_assert(alignof(Node) % 16 == 0 && sizeof(NodeFields) % 16 == 0);
  auto* to = reinterpret_cast<Line16*>(static_cast<NodeFields*>(&n));
  const auto* from = reinterpret_cast<const Line16*>(&kFieldDefaults);
  [&]<size_t... I>(std::index_sequence<I...>) { ((to[I] = from[I]), ...); }
  (std::make_index_sequence<sizeof(NodeFields) / 16>{});
  if ((filled | more) != 0 || tail || !box) clearFilled(n, filled, more, tail, box);
}

}  // namespace

void Node::clear() { clearNode(*this); }

void State::beginMove() {
  if (rt != nullptr && moveFrame != rt->frame) {
    moveFrame = rt->frame;
    startX = scrollX;
    startY = scrollY;
  }
}

// ---- arena ----

// Inline: the build makes every element here; only every 32nd node moves to another chunk.
[[gnu::always_inline]] inline Node* BuildContext::alloc() {
  if (cursor == chunkEnd) nextChunk();
  Node* n = cursor++;
  // The clear writes the four hot lines of a node last written a pass ago, which a large tree has
  // pushed out of the cache: those of the node a few ahead in the chunk are fetched meanwhile.
  constexpr ptrdiff_t kAhead = 4;
  if (chunkEnd - n > kAhead) {
    const char* ahead = reinterpret_cast<const char*>(n + kAhead);
    for (size_t line = 0; line < sizeof(NodeFields); line += 64) __builtin_prefetch(ahead + line, 1);
  }
  clearNode(*n);
  const auto slot = static_cast<uint32_t>(used++);
  const auto gen = static_cast<uint32_t>(rt->epoch);
  n->serial = used;
  n->epoch = gen;
  rt->arena->newest = ElementOwner::newestName(slot, gen);
  rt->arena->newestNode = n;
  return n;
}

namespace {

// The pools of chunks and states, shared by every engine of the process. Never destroyed: a
// state or chunk may outlive the static objects of the program's exit.
base::BlockPool& chunkPool() {
  static auto* pool = new base::BlockPool(sizeof(Chunk), alignof(Chunk));
  return *pool;
}
base::BlockPool& statePool() {
  static auto* pool = new base::BlockPool(sizeof(State), alignof(State));
  return *pool;
}

}  // namespace

void* Chunk::operator new(std::size_t) { return chunkPool().Take(); }
void* Chunk::operator new(std::size_t, std::align_val_t) { return chunkPool().Take(); }
void Chunk::operator delete(void* p) { chunkPool().Give(p); }
void Chunk::operator delete(void* p, std::align_val_t) { chunkPool().Give(p); }

void* State::operator new(std::size_t) { return statePool().Take(); }
void* State::operator new(std::size_t, std::align_val_t) { return statePool().Take(); }
void State::operator delete(void* p) { statePool().Give(p); }
void State::operator delete(void* p, std::align_val_t) { statePool().Give(p); }

void BuildContext::nextChunk() {
  // The current chunk is used up (or none is taken yet): used is a multiple of 32.
  auto next = static_cast<size_t>(used / 32);
  if (next == chunks.size()) chunks.push_back(std::make_unique<Chunk>());
  cursor = chunks[next]->data();
  chunkEnd = cursor + chunks[next]->size();
}

namespace {

std::vector<std::unique_ptr<ElementOwner>>& retiredOwners() {
  static std::vector<std::unique_ptr<ElementOwner>> owners;
  return owners;
}

void trimArena(std::vector<std::unique_ptr<Chunk>>& chunks, int used, int dirty) {
  size_t keep = static_cast<size_t>((used + 31) / 32 + 1);
  int limit = std::min(static_cast<int>(std::min(keep, chunks.size()) * 32), dirty);
  for (int i = used; i < limit; i++) (*chunks[i / 32])[i % 32].clear();
  if (chunks.size() > keep) chunks.resize(keep);
}

}  // namespace

void BuildContext::reset(Time frameTime, float width, float height) {
  rt->epoch++;
  if (static_cast<uint32_t>(rt->epoch) == 0) {
    // Once every 2^32 passes: old handles must resolve to nothing, quietly.
    rt->arena->rt = nullptr;
    rt->arena->newest = ElementOwner::kNoNewest;
    retiredOwners().emplace_back(rt->arena);
    rt->arena = new ElementOwner{rt, 0};
  }
  rt->arena->generation = static_cast<uint32_t>(rt->epoch);
  rt->states.seenInPass = 0;
  // Value inputs start afresh; the notices of the last pass end here.
  rt->passInputs.startPass();
  for (State* st : rt->passInputs.notices) {
    if (st->typing) rt->passInputs.typedInputs.push_back(st);
    st->changed = st->submitted = st->changeDelivered = st->submitDelivered = st->noticeQueued = false;
  }
  rt->passInputs.notices.clear();
  keySet = false;
  nextKey = 0;
  rt->actions.queue.clear();
  rt->passInputs.building = 0;
  dirty = std::max(dirty, used);
  const int made = used;
  used = 0;
  cursor = chunkEnd = nullptr;
  now = frameTime;
  w = width;
  h = height;
  theme = rt->themeState.defaultTheme(*rt->host);
  rt->lang = rt->host->locale();
  reveal.clear();
  dividers.clear();
  inert = false;
  attached = false;

  Node* r = alloc();
  r->c = this;
  r->id = 1;
  r->kind = kindBox;
  r->width = px(width);
  r->height = px(height);
  r->st = rt->states.stateFor(1);
  r->bg = theme->Background;
  r->ts.set = tsFamily | tsSize | tsColor;
  r->owns |= ownsStyle;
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
  keyTop = 0;
  keysStale = false;
  keying = rt->layout.memos && made > rt->layout.keysInBuildAbove;
  if (keying) {
    keySeed = rt->layout.styleSeed();
    openKey(r, keySeed);
  }
}

void BuildContext::finish() {
  trimArena(chunks, used, std::max(dirty, used));
  int n = rt->motion.exitsBuilt ? used : 0;
  size_t keep = static_cast<size_t>((n + 31) / 32 + 1);
  int limit = std::min(static_cast<int>(std::min(keep, spare.size()) * 32), spareDirty);
  for (int i = 0; i < limit; i++) (*spare[i / 32])[i % 32].clear();
  if (spare.size() > keep) spare.resize(keep);
  dirty = used;
  spareDirty = 0;
}

namespace {

// The state of a new element, a moved one, one seen twice in a pass or one with drag declarations
// to forget, filed in the node's slot for the next pass: out of line, as a view that makes the same
// elements again finds each one's state in its slot.
[[gnu::noinline]] void lookNewState(BuildContext& c, Node* n, size_t slot, State* hint, bool keyed) {
  auto [st, dup] = c.rt->states.look(n->id, hint);
  if (slot >= c.slotStates.size()) c.slotStates.resize(slot + 1);
  c.slotStates[slot] = st;
  n->st = st;
  if (keyed && dup) c.rt->duplicateKey(n->id, c.nextKeyText);
}

}  // namespace

Node* BuildContext::newElement(Kind k) {
  Node* p = parent;
  if (p == nullptr) Fatal("ui: element created outside of a view function");
  if (p->kind == kindText && k != kindText)
    Fatal("ui: only text elements (Text, Link, RichText) go inside a text");
  Node* n = alloc();
  n->c = this;
  n->kind = k;
  n->dir = p->dir & 1;
  const bool keyed = keySet;
  if (keyed) {
    n->id = keyedID(p->id, nextKey);
    n->hasKey = true;
    keySet = false;
    nextKey = 0;
  } else {
    n->id = mix(p->id, (static_cast<uint64_t>(k) << 56) + static_cast<uint64_t>(p->childCount()));
  }
  p->add(n);
  const auto slot = static_cast<size_t>(n->serial - 1);
  State* st = slot < slotStates.size() ? slotStates[slot] : nullptr;
  // A view that makes the same elements again finds each one's state in its slot, not yet seen
  // in this pass and without drag declarations to forget: the lookup then only marks it seen.
  if (st != nullptr && st->id == n->id && n->id != 0 && (st->seen != rt->frame || st->pass != rt->pass) &&
      !st->dragDeclared) {
    rt->states.seenInPass++;
    st->markSeen(rt->frame, rt->pass);
    n->st = st;
  } else {
    lookNewState(*this, n, slot, st, keyed);
  }
  // A view that makes the same elements again finds the states of the next slots where the last
  // pass left them: in a tree larger than the cache their first lines, which hold both what the
  // lookup and the kept box the close reads, are fetched ahead of the lookups.
  if (keying) {
    constexpr size_t kAhead = 8;
    if (slot + kAhead < slotStates.size()) __builtin_prefetch(slotStates[slot + kAhead]);
    keyOpened(n);
  }
  return n;
}

void BuildContext::rekey(Node* n, uint64_t keyHash, KeepKeyFn keep, const void* value,
                         const std::source_location* at) {
  touch(n);
  uint64_t id = keyedID(n->parent ? n->parent->id : 0, keyHash);
  n->hasKey = true;
  if (id == n->id) return;
  if (n->st != nullptr) rt->states.unlook(n->st);
  auto [st, dup] = rt->states.look(id);
  if (dup) {
    // The value is written out only for a report.
    KeyLiteral text;
    if (keep != nullptr) keep(text, value);
    if (at != nullptr) {
      text.file = at->file_name();
      text.line = at->line();
    }
    rt->duplicateKey(id, text);
  }
  n->id = id;
  n->st = st;
}

Node* BuildContext::overlayRoot() {
  if (overlay != nullptr) return overlay;
  Node* n = alloc();
  n->c = this;
  n->id = kOverlayID;
  n->kind = kindBox;
  n->flags = flagOutOfFlow | flagPassThrough;
  n->dir = root->dir;
  for (auto& in : n->inset) in = px(0);
  n->depth = 1;
  n->st = rt->states.stateFor(kOverlayID);
  overlay = n;
  return n;
}

// ---- retained state ----

void StateMap::insert(uint64_t id, State* st) {
  if ((n_ + 1) * 4 > slots_.size() * 3) {
    std::vector<Slot> old = std::move(slots_);
    size_t cap = old.empty() ? 64 : old.size() * 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    n_ = 0;
    for (const Slot& s : old)
      if (s.st != nullptr) insert(s.id, s.st);
  }
  size_t i = id & mask_;
  while (slots_[i].st != nullptr) i = (i + 1) & mask_;
  slots_[i] = {id, st};
  n_++;
}

void StateMap::erase(uint64_t id) {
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
  slots_[hole] = Slot{};
  n_--;
}

// Out of line: the build's common case never comes here (BuildContext::newElement).
[[gnu::noinline]] std::pair<State*, bool> StateStore::look(uint64_t id, State* hint) {
  State* st;
  bool dup = false;
  // A state filed in the map carries its id; recycled ones are cleared to id 0, which is looked
  // up in the map.
  State* found = hint != nullptr && hint->id == id && id != 0 ? hint : find(id);
  if (found != nullptr) {
    st = found;
    dup = st->seen == rt.frame && st->pass == rt.pass;
    if (!dup) seenInPass++;
    if (dup) rt.commitCache.sharedStates = true;
  } else {
    seenInPass++;
    if (!free.empty()) {
      // discard cleared it before filing it there.
      st = free.back();
      free.pop_back();
    } else {
      st = new State();
    }
    st->id = id;
    st->rt = &rt;
    st->born = rt.frame;
    insert(id, st);
  }
  st->markSeen(rt.frame, rt.pass);
  if (st->dragDeclared) {
    st->dragDeclared = false;
    st->dragValue.reset();
    st->dragFn = nullptr;
    st->dataSource = nullptr;
    st->dataTarget.reset();
    st->accepts = nullptr;
  }
  return {st, dup};
}

bool StateStore::builtInPass(const State* st) const {
  // Seen in this pass, and by a node of it: the few states with results are looked for among the
  // pass's nodes, which the build has just written.
  if (st->seen != rt.frame || st->pass != rt.pass) return false;
  for (int i = 0; i < rt.build.used; i++)
    if (rt.build.nodeAt(i)->st == st) return true;
  return false;
}

void StateStore::clearPassResults() {
  // A state keeps its results, and its place in the list, until a pass that saw it ends.
  size_t kept = 0;
  for (State* st : resultStates) {
    bool held = (st->clicks | st->rightClicks | st->doubleClicks) != 0 || st->pressPending || st->released ||
                st->dragX != 0 || st->dragY != 0;
    if (held && !builtInPass(st)) {
      resultStates[kept++] = st;
      continue;
    }
    st->clicks = st->rightClicks = st->doubleClicks = 0;
    st->pressPending = false;
    st->released = false;
    st->dragX = st->dragY = 0;
    st->resultQueued = false;
  }
  resultStates.resize(kept);
}

void StateStore::discard(State* st) {
  if (st->noticeQueued) std::erase(rt.passInputs.notices, st);
  if (st->resultQueued) std::erase(resultStates, st);
  if (st->holdsDrop) std::erase(dropHolders, st);
  std::erase(rt.passInputs.typedInputs, st);
  // The element's text-input client may go with its state (an editor's bridge does): a composition
  // in progress ends while the client is still there, and the adapter the surface may still hold
  // stops reaching it.
  if (st->textAdapter) {
    if (rt.focusState.ime.adapter == st->textAdapter) st->textAdapter->release();
    st->textAdapter->detach();
  }
  if (rt.focusState.focused == st->id) rt.focusState.focused = 0;
  erase(st->id);
  rt.commitCache.forget(st);
  spareRecords(st);
  if (free.size() < 256) {
    st->clear();
    free.push_back(st);
  } else {
    // Not kept for reuse: deleted as it is, not cleared first.
    rt.build.slotStates.clear();
    delete st;
  }
}

void StateStore::spareRecords(State* st) {
  if (st->rowPaint.get() != nullptr && spareRowPaints.size() < kSparePaints)
    spareRowPaints.push_back(st->rowPaint.release());
  if (st->textPaint.get() != nullptr && spareTextPaints.size() < kSparePaints)
    spareTextPaints.push_back(st->textPaint.release());
}

StateStore::~StateStore() {
  for (RowPaint* p : spareRowPaints) PaintSlotDelete<RowPaint>{}(p);
  for (TextPaint* p : spareTextPaints) PaintSlotDelete<TextPaint>{}(p);
}

void StateStore::unlook(State* st) {
  // The lookup counted the state as seen in this pass unless an earlier one already had.
  if (st->lookedSeen != rt.frame || st->lookedPass != rt.pass) seenInPass--;
  if (st->lookedSeen != 0) {
    st->seen = st->lookedSeen;
    st->pass = st->lookedPass;
    return;
  }
  discard(st);
}

bool StateStore::keptAlive(const State* st) const {
  if (kept.empty()) return false;
  for (int i = 0; st != nullptr && i < 64; i++) {
    if (std::find(kept.begin(), kept.end(), st->id) != kept.end()) return true;
    if (st->page == 0) return false;
    st = find(st->page);
  }
  return false;
}

// ---- handles ----

Node* lookupRef(const ElementRef& e) {
  if (e.owner == nullptr || e.owner->rt == nullptr) return nullptr;
  Engine* rt = e.owner->rt;
  if (e.gen == e.owner->generation && rt->inFrame && static_cast<int>(e.slot) < rt->build.used) {
    return rt->build.nodeAt(static_cast<int>(e.slot));
  }
  return nullptr;
}

Node* resolveRef(const ElementRef& e) {
  if (e.owner == nullptr || e.owner->rt == nullptr) return nullptr;
  if (Node* n = lookupRef(e)) return n;
  if (e.owner->rt->handleChecks) {
    Fatal(fmt::format("ui: element from pass {} used in pass {}; keep a ui.Handle instead", e.gen,
                      e.owner->generation));
  }
  return nullptr;
}

ElementRef wrapNode(Node* n) {
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr || n->serial <= 0) return {};
  return {n->c->rt->arena, static_cast<uint32_t>(n->serial - 1), static_cast<uint32_t>(n->epoch)};
}

// ---- engine ----

Engine::Engine(std::function<void(Context&)> v, Host* h, base::Clock* clk)
    : view(std::move(v)), host(h ? h : &defaultHost), clock(clk ? clk : &base::RealClock()) {
  measurer = &DefaultTextMeasurer();
  build.rt = this;
  arena = new ElementOwner{this, 0};
  services = std::make_shared<ServicesLink>();
  services->rt = this;
  publicContext = std::make_unique<Context>(this, services);
  themeState.theme.FontSize = 14;
  if (Startup().frameStats.enabled) stats = std::make_unique<FrameStats>(Startup().frameStats.threshold);
}

Engine::~Engine() {
  close();
  {
    // Services held elsewhere (possibly on other threads) answer nothing from now on.
    std::lock_guard lock(services->mu);
    services->rt = nullptr;
  }
  // Handles may outlive the engine: its owner stays behind without an engine.
  arena->rt = nullptr;
  arena->newest = ElementOwner::kNoNewest;
  retiredOwners().emplace_back(arena);
  states.forEach([](State* st) { delete st; });
  for (State* st : states.free) delete st;
}

bool Engine::direction() const {
  switch (Startup().direction) {
    case ForcedDirection::LeftToRight:
      return false;
    case ForcedDirection::RightToLeft:
      return true;
    default:
      break;
  }
  if (insp.direction != DirOverride::None) return insp.direction == DirOverride::RightToLeft;
  return host->rightToLeft();
}

// ---- Element ----

Element Element::wrap(Node* n) {
  ElementRef r = wrapNode(n);
  Element e;
  e.owner = r.owner;
  e.slot = r.slot;
  e.gen = r.gen;
  return e;
}

Node* Element::resolve() const {
  // The element just made, which its owner holds, is resolved without the checks of any other.
  if (Node* n = owner != nullptr ? owner->newestAt(slot, gen) : nullptr) {
    n->c->touch(n);
    return n;
  }
  Node* n = resolveRef({owner, slot, gen});
  if (n != nullptr && n->c != nullptr) n->c->touch(n);
  return n;
}

Node* Element::nodeFor(Engine* rt) const {
  if (owner == nullptr || rt == nullptr || owner != rt->arena) return nullptr;
  return resolve();
}

bool Element::Valid() const { return lookupRef({owner, slot, gen}) != nullptr; }

Element Element::keyed(uint64_t hash, KeepKeyFn keep, const void* value,
                       const std::source_location* at) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  if (!n->rare().widget.empty()) {
    Fatal(fmt::format("ui: Key on a {}, whose state was initialized: use Context.Key before construction",
                      n->rare().widget));
  }
  // An input element's engine lives in the state the builder found: it follows the key.
  const uint64_t before = n->id;
  std::shared_ptr<TextEditor> engine = n->kind == kindTextInput && n->st != nullptr ? n->st->editor : nullptr;
  n->c->rekey(n, hash, keep, value, at);
  if (n->kind == kindTextInput && n->id != before) rekeyInputElement(n, engine);
  return wrap(n);
}

Node* Element::enterChildren(Node* n) {
  Node* prev = n->c->parent;
  n->c->parent = n;
  return prev;
}

void Element::leaveChildren(Node* n, Node* prev) {
  n->c->parent = prev;
  // The texts built inside a text join its paragraph.
  if (n->kind == kindText && n->first != nullptr) inlineText(n);
}

// ---- Context ----

Engine* Context::runtime() const {
  if (rt_ == nullptr || rt_->closed) return nullptr;
  return rt_;
}

BuildContext* Context::build() const {
  Engine* rt = runtime();
  if (rt == nullptr || !rt->inFrame) return nullptr;
  return &rt->build;
}

bool Context::Valid() const { return build() != nullptr; }

void Context::setKey(uint64_t hash, KeepKeyFn keep, const void* value, const std::source_location* at) {
  if (BuildContext* c = build()) {
    c->nextKey = hash;
    c->keySet = true;
    c->nextKeyText.kind = KeyLiteral::kNone;
    if (keep != nullptr) keep(c->nextKeyText, value);
    c->nextKeyText.file = at != nullptr ? at->file_name() : nullptr;
    c->nextKeyText.line = at != nullptr ? at->line() : 0;
  }
}

Element Context::Root() {
  BuildContext* c = build();
  return c ? Element::wrap(c->root) : Element{};
}

// ---- constructors ----

namespace {

// The node core makes is the build's own, with a pass and a slot: its handle is made without
// the checks Element::wrap makes of any node.
template <typename F>
Element construct(Context& ctx, F&& core) {
  BuildContext* c = ctx.build();
  if (c == nullptr) return {};
  c->rt->passInputs.beginBuild();
  Node* n = core(c);
  c->rt->passInputs.endBuild();
  Element e;
  e.owner = c->rt->arena;
  e.slot = static_cast<uint32_t>(n->serial - 1);
  e.gen = n->epoch;
  return e;
}

}  // namespace

Element Box(Context& ctx) {
  return construct(ctx, [](BuildContext* c) { return c->newElement(kindBox); });
}

Element Column(Context& ctx) { return Box(ctx); }

Element Row(Context& ctx) {
  return construct(ctx, [](BuildContext* c) { return c->newElement(kindBox)->Row(); });
}

Element Text(Context& ctx, std::string_view text) {
  return construct(ctx, [text](BuildContext* c) {
    Node* n = c->newElement(kindText);
    n->text.assign(text);
    n->owns |= ownsText;
    return n;
  });
}

Element Scroll(Context& ctx) {
  return construct(ctx, [](BuildContext* c) {
    Node* n = c->newElement(kindBox);
    n->flags |= flagScrollY | flagHover;
    return n;
  });
}

Element ScrollHorizontal(Context& ctx) {
  return construct(ctx, [](BuildContext* c) {
    Node* n = c->newElement(kindBox)->Row();
    n->flags |= flagScrollX | flagHover;
    return n;
  });
}

Element Spacer(Context& ctx) {
  return construct(ctx, [](BuildContext* c) { return c->newElement(kindBox)->Grow(1); });
}

Element Divider(Context& ctx) {
  return construct(ctx, [](BuildContext* c) {
    Node* n = c->newElement(kindBox);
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

// An image element holds its bitmap or SVG; a source of positive height gives it its aspect ratio.
Element Image(Context& ctx, const ImageSource& source) {
  return construct(ctx, [&source](BuildContext* c) {
    Node* n = c->newElement(kindImage);
    n->bitmap = source.bitmap;
    n->svg = source.svg;
    float w = 0, h = 0;
    if (source.svg != nullptr) {
      w = source.svg->w;
      h = source.svg->h;
    } else if (source.bitmap != nullptr) {
      w = float(source.bitmap->w);
      h = float(source.bitmap->h);
    }
    if (h > 0) n->sizingMut().aspect = w / h;
    return n;
  });
}

Element Icon(Context& ctx, const std::shared_ptr<SVG>& svg) {
  return construct(ctx, [&svg](BuildContext* c) {
    Node* n = c->newElement(kindIcon);
    n->svg = svg;
    if (svg != nullptr && svg->h > 0) n->sizingMut().aspect = svg->w / svg->h;
    return n;
  });
}

}  // namespace navo::ui
