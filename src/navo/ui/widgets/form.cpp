// Text-entry frames (form.h) and the setters of form controls: descriptions and errors (read by
// assistive technology and shown under the field) and the vertical mark of a slider.
#include "navo/ui/widgets/form.h"

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui {

// ---- element setters ----

namespace {

// The keys of the texts shown under a field: derived from the field's id, so the texts keep their
// state wherever they are, and the unkeyed siblings after the field keep their ids whether a text
// is shown or not.
constexpr uint64_t kErrorText = 0x6572726f72746578ull;        // "errortex"
constexpr uint64_t kDescriptionText = 0x6465736372746578ull;  // "descrtex"

// The text of kind (kErrorText or kDescriptionText) shown under field n in this pass, if any.
Node* shownText(Node* n, uint64_t kind) {
  const uint64_t id = keyedID(n->parent->id, mixIn(n->id, kind));
  for (Node* k = n->next; k != nullptr && k->hasKey; k = k->next) {
    if (k->id == id) return k;
  }
  return nullptr;
}

// Makes the visible text of kind under field n: right after the field for an error, after the
// field's error for a description (so the error reads first, as the accessible description
// does). Only for the newest element of the element being built, which is how a field's setters
// are called; otherwise the text stays an accessible one.
Node* makeShownText(Node* n, uint64_t kind, std::string_view text) {
  BuildContext* c = n->c;
  Node* p = n->parent;
  if (c == nullptr || p == nullptr || c->parent != p || !n->hasState() || !c->rt->inFrame) return nullptr;
  // The field and the texts already shown under it must end the parent's children.
  Node* after = n;
  for (Node* k = n->next; k != nullptr; k = k->next) {
    if (!k->hasKey || (k != shownText(n, kErrorText) && k != shownText(n, kDescriptionText))) return nullptr;
  }
  if (kind == kDescriptionText) {
    if (Node* e = shownText(n, kErrorText)) after = e;
  }
  c->nextKey = mixIn(n->id, kind);
  c->keySet = true;
  c->nextKeyText = KeyLiteral{};
  c->rt->passInputs.beginBuild();
  Node* t = c->newElement(kindText);
  c->rt->passInputs.endBuild();
  // Unkeyed siblings count their position among the parent's children: the text does not count.
  p->kidCount--;
  t->text.assign(text);
  t->owns |= ownsText;
  const Theme* th = c->theme;
  Theme fallback;
  const Theme& theme = th != nullptr ? *th : fallback;
  t->TextColor(kind == kErrorText ? theme.Danger : theme.TextMuted);
  t->FontSize(theme.FontSize - 1);
  float m[4] = {theme.Space(1), 0, 0, 0};
  t->Margin(m, 4);
  // newElement appended it; move it up to its place when something follows that place.
  if (after->next != t) {
    Node* prev = after;
    while (prev->next != t) prev = prev->next;
    prev->next = nullptr;
    p->lastKid = prev;
    t->next = after->next;
    after->next = t;
    c->keysStale = true;
  }
  return t;
}

}  // namespace

Node* Node::Description(std::string_view d) {
  if (d.empty()) return this;
  std::string& desc = namesMut().description;
  if (!desc.empty()) desc += '\n';
  desc.append(d);
  return this;
}

Node* Node::Error(std::string_view e) {
  if (e.empty()) return this;
  rareMut().acc.invalid = true;
  // The error is read first, before any help text.
  std::string& described = namesMut().description;
  std::string desc(e);
  if (!described.empty()) desc += "\n" + described;
  described = std::move(desc);
  return this;
}

Node* showFieldText(Node* n, std::string_view text, bool error) {
  if (n == nullptr || text.empty() || n->parent == nullptr) return n;
  if ((n->flags & flagFocusable) == 0 && n->kind != kindTextInput) return n;
  const uint64_t kind = error ? kErrorText : kDescriptionText;
  if (Node* t = shownText(n, kind)) {
    // A second text of the same kind joins the first: an error in front, a description after.
    if (error) {
      t->text.insert(0, std::string(text) + "\n");
    } else {
      t->text += '\n';
      t->text.append(text);
    }
    if (n->c != nullptr) n->c->touch(t);
  } else {
    makeShownText(n, kind, text);
  }
  return n;
}

Node* Node::Vertical() {
  rareMut().acc.vertical = true;
  return this;
}

// ---- frames ----

void inputBorder(const Theme& t, Node* frame, Node* control) {
  if (frame == nullptr || control == nullptr) return;
  if (control->rare().acc.invalid) {
    frame->borderC = t.Danger;
  } else if (control->Focused()) {
    frame->borderC = t.Accent;
  } else if (frame->Hovered()) {
    frame->borderC = t.Border.Mix(t.Text, 0.25f);
  }
}

std::pair<Element, Element> field(Context& c, const std::function<Element()>& fn) {
  const Theme& t = themeOf(c);
  Element frame = Box(c).Row();
  Node* f = frame.resolve();
  if (f == nullptr) return {};
  float py = t.Space(1.5f), px = t.Space(2.5f);
  frame.AlignItems(AlignCenter)
      .Gap(t.Space(1.5f))
      .Padding(py, px, py, px)
      .Radius(t.Radius, t.Radius, t.Radius, t.Radius)
      .Background(t.Surface)
      .Border(1, t.Border)
      .Role(RoleNone)
      .Cursor(CursorText);
  f->flags |= flagPress | flagHover;
  Element control;
  frame.Children([&] { control = fn(); });
  Node* k = control.nodeFor(f->c->rt);
  if (k == nullptr) return {frame, control};
  k->NameFrom(f, false);
  Theme theme = t;
  f->rareMut().styleFn = [theme, k](Node* m) { inputBorder(theme, m, k); };
  if (frame.Clicked()) control.Focus();
  return {frame, control};
}

namespace {

const std::shared_ptr<SVG>& magnifierPicture() {
  static const std::shared_ptr<SVG> svg = MustParseSVG(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
      R"(stroke-linecap="round" stroke-width="2"><path d="M14.5 14.5L20 20m-4-10a6 6 0 1 1-12 0a6 6 0 0 1 12 0Z"/></svg>)");
  return svg;
}

}  // namespace

Element magnifier(Context& c) {
  const Theme& t = themeOf(c);
  float s = t.Space(3.75f);
  return Icon(c, magnifierPicture()).Size(s, s).Shrink(0).TextColor(t.TextMuted);
}

}  // namespace navo::ui
