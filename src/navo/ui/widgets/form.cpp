// Text-entry frames (form.h) and the accessibility setters of form controls:
// descriptions, errors and the vertical mark of a slider.
#include "navo/ui/widgets/form.h"

#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui {

// ---- element setters ----

Node* Node::Description(std::string_view d) {
  if (d.empty()) return this;
  std::string& desc = rareMut().acc.description;
  if (!desc.empty()) desc += '\n';
  desc.append(d);
  return this;
}

Node* Node::Error(std::string_view e) {
  if (e.empty()) return this;
  AccessProps& acc = rareMut().acc;
  acc.invalid = true;
  // The error is read first, before any help text.
  std::string desc(e);
  if (!acc.description.empty()) desc += "\n" + acc.description;
  acc.description = std::move(desc);
  return this;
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
