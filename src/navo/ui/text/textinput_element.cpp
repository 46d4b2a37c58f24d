// Input elements in the window's runtime: the bridge that puts an engine into an element's
// retained state (key routing, the platform's text input, the window's clipboard and caret
// blink), the builders of string-bound and buffer-bound inputs with their apply steps, and the
// layout and painter hooks of input elements.
//
// Sections: the engine's site; the bridge; builders; layout and painting.
#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

#include "base/hash.h"
#include "navo/ui/element/element.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/hit_test.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_input_client.h"
#include "navo/ui/text/textarea.h"
#include "navo/ui/text/textbuffer_input.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/menu.h"

namespace navo::ui {

namespace {

// ---- the engine's site ----

// What the engine asks of its window and element, answered from the runtime.
class ElementSite : public EditorSite {
 public:
  ElementSite(Engine* rt, uint64_t id) : rt_(rt), id_(id) {}
  std::string readClipboard() override {
    if (rt_->host == nullptr) return {};
    base::Result<std::string> r = rt_->host->readClipboard();
    return r ? *r : std::string();
  }
  void writeClipboard(std::string_view text) override {
    if (rt_->host != nullptr) (void)rt_->host->writeClipboard(text);
  }
  void submit(Modifiers) override {
    if (State* st = rt_->states.find(id_)) st->markSubmitted();
    rt_->consumed = true;
  }
  void consume() override { rt_->consumed = true; }
  float height() override {
    State* st = rt_->states.find(id_);
    return st != nullptr ? st->h : 0;
  }
  void restartBlink() override { rt_->focusState.blinkStart = rt_->now(); }
  std::optional<Point> pressedPointer() override {
    State* st = rt_->states.find(id_);
    if (st == nullptr || rt_->pointer.pressed != st) return std::nullopt;
    auto [x, y] = localPoint(st, rt_->pointer.x, rt_->pointer.y);
    return Point{x, y};
  }
  void requestFrame() override {
    if (!rt_->inFrame) rt_->requestFrame();
  }

 private:
  Engine* rt_;
  uint64_t id_;
};

// ---- the bridge ----

// An engine in an element's retained state, as key routing and the platform's text input see it.
class InputBridge final : public TextEditor, public AdapterRuntime {
 public:
  InputBridge(Engine* rt, uint64_t id, std::shared_ptr<Editor> e)
      : ed(std::move(e)), rt_(rt), client(ed.get(), link(rt, id)), adapter(this, id) {}

  std::shared_ptr<Editor> ed;

 private:
  Engine* rt_;

  static WidgetLink link(Engine* rt, uint64_t id) {
    WidgetLink l;
    l.holds = [rt, id](const Editor& e) {
      State* st = rt->states.find(id);
      auto* b = st != nullptr ? dynamic_cast<InputBridge*>(st->editor.get()) : nullptr;
      return b != nullptr && b->ed.get() == &e;
    };
    l.size = [rt, id] {
      State* st = rt->states.find(id);
      return st != nullptr ? std::pair<float, float>{st->w, st->h} : std::pair<float, float>{0, 0};
    };
    return l;
  }

 public:
  WidgetTextInput client;
  TextInputAdapter adapter;

  // ---- TextEditor ----
  bool wants(Modifiers m, Key k) override { return ed->wants(m, k); }
  bool hasTextKey() override { return ed->onTextKey != nullptr; }
  bool textKey(Modifiers m, Key k) override { return ed->textKey(m, k); }
  void queue(EditEvent e) override { queueEdit(*ed, std::move(e)); }
  bool readOnly() override { return ed->readOnly; }
  bool multiline() override { return ed->multiline; }
  bool password() override { return ed->password; }
  std::string placeholder() override { return ed->placeholder; }
  std::string text() override { return ed->String(); }
  int length() override { return int(ed->length()); }
  std::pair<int, int> anchorCaret() override { return {int(ed->anchor), int(ed->caret)}; }
  void setSelection(int a, int c) override {
    ed->visualSelection = false;
    ed->selected.clear();
    ed->anchor = std::clamp<int64_t>(a, 0, ed->length());
    ed->caret = std::clamp<int64_t>(c, 0, ed->length());
    ed->hasDesired = false;
    ed->revealCaret();
    ed->site->requestFrame();
  }
  void press(Modifiers mods, int clicks, int button, float x, float y) override {
    ed->pressMods = mods;
    ed->press(clicks, button, x, y);
  }
  void release(float x, float y) override {
    // The last movement before the release may not have reached a build pass yet.
    if (ed->dragging && ed->laidOut()) ed->drag(x, y);
    ed->release();
  }

  // ---- AdapterRuntime ----
  bool textInputClosed() override { return rt_->closed; }
  bool windowFocused() override {
    rt_->focusState.read = true;
    return rt_->focusState.windowFocused;
  }
  uint64_t focusedElement() override { return rt_->focusState.focused; }
  std::optional<AdapterElement> element(uint64_t id) override {
    State* st = rt_->states.find(id);
    if (st == nullptr) return std::nullopt;
    AdapterElement e;
    if (auto* b = dynamic_cast<InputBridge*>(st->editor.get())) {
      e.client = &b->client;
      // The platform holds the adapter the element registered; a newer one replaces it.
      e.adapter = st->textClient == &b->adapter ? &b->adapter : nullptr;
    }
    e.x = st->x;
    e.y = st->y;
    e.world = st->world;
    e.disabled = (st->flags & flagDisabled) != 0;
    return e;
  }
  bool building() override { return rt_->inFrame; }
  void requestFrame() override { rt_->requestFrame(); }
  void updateTextInput() override { rt_->editing.update(); }
};

InputBridge* bridgeOf(const Node* n) {
  if (n == nullptr || n->st == nullptr) return nullptr;
  return dynamic_cast<InputBridge*>(n->st->editor.get());
}

// The element of the apply step as the runtime sees it in this pass.
InputFacts factsOf(Node* n) {
  InputFacts f;
  f.live = n->hasState();
  f.disabled = n->disabled();
  f.focused = f.live && n->c->rt->focusState.focused == n->st->id && n->c->rt->focusState.windowFocused;
  return f;
}

// The runtime's edit menu of the element (context menu and menu key): what its commands depend on,
// and a chosen command queued to the engine.
void editMenu(State* st) {
  if (st->editFacts) return;
  st->editFacts = [st] {
    EditFacts f;
    auto* b = dynamic_cast<InputBridge*>(st->editor.get());
    if (b == nullptr) return f;
    Editor& ed = *b->ed;
    auto [lo, hi] = ed.span();
    f.undo = !ed.undo.empty();
    f.selection = lo != hi;
    f.password = ed.password;
    f.readOnly = ed.readOnly;
    f.empty = ed.length() == 0;
    return f;
  };
  st->editCommand = [st](const std::string& name) {
    auto* b = dynamic_cast<InputBridge*>(st->editor.get());
    if (b == nullptr) return;
    EditEvent e;
    e.kind = editCommand;
    e.text = name;
    b->queue(std::move(e));
  };
}

// An input element with its engine: kept while the engine fits (string-bound or bound to this
// buffer), else made anew.
InputBridge* inputNode(Node* n, bool multiline, const std::shared_ptr<TextBuffer>& buffer, bool* made) {
  *made = false;
  n->flags |= flagFocusable | flagHover | flagEditable;
  if (multiline) n->flags |= flagScrollY;
  n->cursor = Choose(CursorText);
  if (!n->hasState()) return nullptr;
  Engine* rt = n->c->rt;
  InputBridge* b = bridgeOf(n);
  bool fits = b != nullptr && (buffer != nullptr ? b->ed->document == buffer : b->ed->document == nullptr);
  if (!fits) {
    auto ed = std::make_shared<Editor>();
    ed->now = [rt] { return rt->now(); };
    ed->site = std::make_unique<ElementSite>(rt, n->st->id);
    ed->multiline = multiline;
    if (buffer != nullptr) {
      ed->bindBuffer(buffer);
      ed->caret = ed->anchor = ed->length();
    }
    auto bridge = std::make_shared<InputBridge>(rt, n->st->id, std::move(ed));
    b = bridge.get();
    n->Editor(std::move(bridge));
    *made = true;
  } else {
    n->Editor(n->st->editor);
  }
  Editor& ed = *b->ed;
  ed.multiline = multiline;
  if (multiline && ed.area == nullptr) ed.area = std::make_unique<Area>();
  n->HandleTextInput(&b->adapter);
  editMenu(n->st);
  return b;
}

Element finish(BuildContext* c, Node* n) {
  c->rt->passInputs.endBuild();
  return Element::wrap(n);
}

}  // namespace

// ---- builders ----

Editor* inputEditor(const Node* n) {
  InputBridge* b = bridgeOf(n);
  return b != nullptr ? b->ed.get() : nullptr;
}

Editor* inputEditor(Element e) { return inputEditor(e.resolve()); }

namespace {

uint64_t colorWord(Color c) {
  return static_cast<uint64_t>(c.R) | static_cast<uint64_t>(c.G) << 8 | static_cast<uint64_t>(c.B) << 16 |
         static_cast<uint64_t>(c.A) << 24 | static_cast<uint64_t>(static_cast<uint16_t>(c.wide.r)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(c.wide.g)) << 48;
}

uint64_t floatWords(float a, float b) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) | static_cast<uint64_t>(std::bit_cast<uint32_t>(b))
                                                                 << 32;
}

}  // namespace

uint64_t inputPaintKey(const Node* n) {
  const Editor* ed = inputEditor(n);
  if (ed == nullptr) return 0;
  uint64_t h = base::HashMix(0x9B05688C2B3E6C1Full, reinterpret_cast<uintptr_t>(ed));
  h = base::HashMix(h, ed->buf.version);
  h = base::HashMix(h, reinterpret_cast<uintptr_t>(ed->layout.get()));
  h = base::HashMix(h, ed->layoutVersion);
  h = base::HashMix(h, ed->layoutGeneration);
  h = base::HashMix(h, std::hash<std::string_view>{}(ed->compose));
  h = base::HashMix(h, static_cast<uint64_t>(ed->composeCaret));
  h = base::HashMix(h, static_cast<uint64_t>(ed->caret) << 32 ^ static_cast<uint64_t>(ed->anchor));
  h = base::HashMix(
      h, static_cast<uint64_t>(ed->caretAffinity) | static_cast<uint64_t>(ed->anchorAffinity) << 8 |
             static_cast<uint64_t>(ed->visualSelection) << 16 | static_cast<uint64_t>(ed->password) << 24 |
             static_cast<uint64_t>(ed->readOnly) << 32);
  for (const text::Range& r : ed->selected)
    h = base::HashMix(h, static_cast<uint64_t>(r.Start) << 32 ^ static_cast<uint64_t>(r.End));
  h = base::HashMix(h, floatWords(ed->scrollX, ed->originX));
  h = base::HashMix(h, floatWords(ed->originY, 0));
  h = base::HashMix(h, std::hash<std::string_view>{}(ed->placeholder));
  h = base::HashMix(h, ed->ranges.size());
  for (const TextRange& r : ed->ranges) {
    h = base::HashMix(h, static_cast<uint64_t>(r.Start) << 32 ^ static_cast<uint64_t>(r.End));
    h = base::HashMix(h, colorWord(r.Color));
    h = base::HashMix(h, static_cast<uint64_t>(r.Weight) ^
                             static_cast<uint64_t>(static_cast<uint16_t>(r.Color.wide.b)) << 48);
  }
  if (const Area* a = ed->area.get()) {
    // A text area's paragraphs follow from the text's version (with the composition, the element's
    // parameters and the text system, which the frame's key holds); the view from the scroll and
    // the paragraphs laid out for it.
    h = base::HashMix(h, a->version);
    h = base::HashMix(h, std::bit_cast<uint64_t>(a->scroll));
    h = base::HashMix(h, static_cast<uint64_t>(a->first) << 32 ^ static_cast<uint64_t>(a->last));
    h = base::HashMix(h, std::bit_cast<uint64_t>(a->totalHeight()));
  }
  return h == 0 ? 1 : h;
}

namespace {

// The string binding of an input element for this build: the engine of its state takes the
// string, follows it when the application changed it, and starts its options afresh.
void bindString(Node* n, std::string* value, bool multiline) {
  bool made = false;
  InputBridge* b = inputNode(n, multiline, nullptr, &made);
  if (b == nullptr) return;
  Editor& ed = *b->ed;
  ed.value = value;
  if (made && value != nullptr) {
    ed.buf.set(*value);
    ed.caret = ed.anchor = ed.length();
  }
  // The application changed its string: it replaces the engine's text.
  if (!ed.nativeDirty && value != nullptr && *value != ed.String()) {
    ed.setText(*value);
    dropComposition(ed);
  }
  rollOptions(ed);
  n->OnValueInput([](Node* m) {
    Editor* e = inputEditor(m);
    if (e != nullptr && applyString(*e, factsOf(m))) m->st->markChanged();
  });
}

// The buffer binding of an input element for this build.
void bindBuffer(Node* n, const std::shared_ptr<TextBuffer>& buffer) {
  bool made = false;
  InputBridge* b = inputNode(n, true, buffer, &made);
  if (b == nullptr) return;
  Editor& ed = *b->ed;
  ed.syncBuffer();
  rollOptions(ed);
  n->OnValueInput([](Node* m) {
    Editor* e = inputEditor(m);
    if (e != nullptr && applyBuffer(*e, factsOf(m))) m->st->markChanged();
  });
}

}  // namespace

Element TextInputBase(Context& ctx, std::string* value, bool multiline) {
  BuildContext* c = ctx.build();
  if (c == nullptr) return {};
  c->rt->passInputs.beginBuild();
  Node* n = c->newElement(kindTextInput);
  bindString(n, value, multiline);
  return finish(c, n);
}

void rekeyInputElement(Node* n, const std::shared_ptr<TextEditor>& was) {
  // The client the builder registered belongs to the engine of the state the element left,
  // which the key may have discarded: it is never kept.
  n->HandleTextInput(nullptr);
  auto* old = dynamic_cast<InputBridge*>(was.get());
  if (old == nullptr) return;
  const Editor& from = *old->ed;
  if (from.document != nullptr) {
    bindBuffer(n, from.document);
  } else {
    bindString(n, from.value, from.multiline);
  }
  // Options given between the builder and the key went to the engine left behind.
  Editor* ed = inputEditor(n);
  if (ed == nullptr) return;
  ed->placeholder = from.placeholder;
  ed->readOnly = from.readOnly;
  ed->password = from.password;
  ed->lines = from.lines;
  ed->onPaste = from.onPaste;
  ed->onTextKey = from.onTextKey;
  ed->ranges = from.ranges;
  ed->apart = from.apart;
  // The apply step ran when the builder returned, on the engine left behind: it runs again for
  // the keyed state (running it twice in a pass changes nothing the second time).
  if (n->st->pendingSubmit) {
    n->st->pendingSubmit = false;
    if (!n->disabled()) n->st->markSubmitted();
  }
  if (auto apply = n->rare().valueInput) apply(n);
}

namespace {

// The theme's field look: padding of 1.5 spacing units above and below and 2.5 beside, the
// theme's corner radius, surface and a 1-unit border; a text area is at least 20 units tall.
Element fieldLook(Context& ctx, Element e, bool multiline) {
  ui::Theme* t = ctx.Theme();
  if (t == nullptr) return e;
  float s = t->Space(1);
  e.Padding(1.5f * s, 2.5f * s, 1.5f * s, 2.5f * s)
      .Radius(t->Radius)
      .Background(t->Surface)
      .Border(1, t->Border);
  if (multiline) e.MinHeight(20 * s);
  return e;
}

}  // namespace

Element TextInput(Context& ctx, std::string* value) {
  return fieldLook(ctx, TextInputBase(ctx, value, false), false);
}

Element TextArea(Context& ctx, std::string* value) {
  return fieldLook(ctx, TextInputBase(ctx, value, true), true);
}

Element TextAreaBuffer(Context& ctx, std::shared_ptr<TextBuffer> buffer) {
  if (buffer == nullptr) Fatal("ui: a buffer input requires a non-nil TextBuffer");
  BuildContext* c = ctx.build();
  if (c == nullptr) return {};
  c->rt->passInputs.beginBuild();
  Node* n = c->newElement(kindTextInput);
  bindBuffer(n, buffer);
  return finish(c, n);
}

// ---- layout and painting ----

namespace {

// Written over `p`: the callers keep one request per thread and the assignments reuse its
// strings, so laying out an unchanged editor every frame does not allocate.
void elementParams(Node* n, float width, text::Params& p) {
  TextStyleRef ts = resolvedText(n);
  TextParams tp = textParams(n, ts, width);
  tp.text = {};
  systemParams(tp, p);
}

}  // namespace

float inputContentHeight(Node* n, float width) {
  Editor* ed = inputEditor(n);
  if (ed == nullptr) return 0;
  thread_local text::Params params;
  elementParams(n, width, params);
  return inputHeight(*ed, params, width);
}

void layoutInputElement(Node* n, float w, float h) {
  Editor* ed = inputEditor(n);
  if (ed == nullptr) return;
  if (ed->multiline && ed->area != nullptr) {
    ed->contentW = w;
    ed->originX = n->border[3] + n->pad[3];
    ed->originY = n->border[0] + n->pad[0];
    thread_local AreaFrame f;
    elementParams(n, w, f.params);
    f.height = h;
    f.padTop = n->pad[0];
    f.padBottom = n->pad[2];
    f.borderTop = n->border[0];
    f.borderBottom = n->border[2];
    f.scrollY = n->st != nullptr ? n->st->scrollY : 0;
    AreaPlacement pl = ed->area->layout(*ed, f);
    // The node's content height too: the scroll step clamps a bound ScrollState to the node's range.
    n->contentH = pl.contentHeight;
    if (n->st != nullptr) {
      n->st->scrollY = pl.scroll;
      n->st->contentH = pl.contentHeight;
    }
    return;
  }
  InputBox box;
  box.borderLeft = n->border[3];
  box.borderTop = n->border[0];
  box.padLeft = n->pad[3];
  box.padTop = n->pad[0];
  box.focused = n->st != nullptr && n->c->rt->focusState.focused == n->st->id;
  box.rtl = (n->dir & 1) != 0;
  box.align = static_cast<text::Align>(resolvedText(n).align);
  thread_local text::Params params;
  elementParams(n, w, params);
  layoutInput(*ed, params, w, h, box);
}

void paintInputElement(Painter& p, Node* n, float x, float y, float w, float h) {
  Editor* ed = inputEditor(n);
  if (ed == nullptr) return;
  Engine* rt = p.rt;
  InputLook k;
  k.x = x;
  k.y = y;
  k.inner = Rect{x + n->border[3], y + n->border[0], std::max(0.0f, w - n->border[1] - n->border[3]),
                 std::max(0.0f, h - n->border[0] - n->border[2])};
  k.contentLeft = n->border[3] + n->pad[3];
  k.focused = n->st != nullptr && rt->focusState.focused == n->st->id && rt->focusState.windowFocused;
  k.blinkStart = rt->focusState.blinkStart;
  k.style = resolvedText(n);
  // The placeholder's parameters are resolved only when it shows, into a request kept per thread
  // (built by value, each painted input allocated its font family's name every frame).
  if (showsPlaceholder(*ed)) {
    thread_local text::Params params;
    elementParams(n, std::max(0.0f, w - n->border[1] - n->border[3] - n->pad[1] - n->pad[3]), params);
    k.placeholder = &params;
  }
  paintInput(*ed, p, k);
}

}  // namespace navo::ui

// ---- element options and queries ----

namespace navo::ui {

Element Element::Placeholder(std::string_view text) const {
  // Set every frame with the same text: kept when equal, otherwise copied into the kept storage,
  // so an idle frame allocates nothing.
  if (Editor* ed = inputEditor(*this); ed != nullptr && ed->placeholder != text) ed->placeholder.assign(text);
  return *this;
}

Element Element::ReadOnly(bool on) const {
  if (Editor* ed = inputEditor(*this)) {
    ed->readOnly = on;
    if (on) dropComposition(*ed);
  }
  return *this;
}

Element Element::Password() const {
  if (Editor* ed = inputEditor(*this); ed != nullptr && !ed->multiline) ed->password = true;
  return *this;
}

Element Element::Lines(int64_t minimum, int64_t maximum) const {
  if (Editor* ed = inputEditor(*this); ed != nullptr && ed->multiline) ed->lines = {minimum, maximum};
  return *this;
}

Element Element::OnPaste(std::function<bool(std::string_view)> fn) const {
  if (Editor* ed = inputEditor(*this)) ed->onPaste = std::move(fn);
  return *this;
}

Element Element::OnTextKey(std::function<bool(const ui::TextKey&)> fn) const {
  if (Editor* ed = inputEditor(*this)) ed->onTextKey = std::move(fn);
  return *this;
}

Element Element::TextRanges(std::initializer_list<ui::TextRange> ranges) const {
  if (Editor* ed = inputEditor(*this)) {
    for (const ui::TextRange& r : ranges) {
      if (r.Start < r.End) ed->ranges.push_back(r);
    }
    ed->apart = false;
  }
  return *this;
}

std::pair<int64_t, int64_t> Element::TextSelection() const {
  Editor* ed = inputEditor(*this);
  return ed != nullptr ? ed->span() : std::pair<int64_t, int64_t>{0, 0};
}

std::pair<int64_t, int64_t> Element::TextAnchorCaret() const {
  Editor* ed = inputEditor(*this);
  return ed != nullptr ? std::pair<int64_t, int64_t>{ed->anchor, ed->caret}
                       : std::pair<int64_t, int64_t>{0, 0};
}

Element Element::SetTextSelection(int64_t anchor, int64_t caret) const {
  if (Editor* ed = inputEditor(*this)) {
    ed->visualSelection = false;
    ed->selected.clear();
    ed->caretAffinity = ed->anchorAffinity = text::Downstream;
    ed->anchor = std::clamp<int64_t>(anchor, 0, ed->length());
    ed->caret = std::clamp<int64_t>(caret, 0, ed->length());
    ed->hasDesired = false;
    ed->revealCaret();
    ed->site->requestFrame();
  }
  return *this;
}

bool Element::Composing() const {
  Editor* ed = inputEditor(*this);
  return ed != nullptr && !ed->compose.empty();
}

}  // namespace navo::ui
