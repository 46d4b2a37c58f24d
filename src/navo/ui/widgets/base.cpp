// Buttons, check boxes and links: the unstyled button base, the default and primary push
// buttons, the check box with its drawn mark, and the link that navigates a router or opens a
// web or mail address outside the program.
#include <algorithm>
#include <cctype>
#include <type_traits>

#include "base/log.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/input/toggle.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/router.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

namespace {

Theme& buttonTheme(Context& c) {
  static Theme fallback;
  Theme* t = c.Theme();
  return t != nullptr ? *t : fallback;
}

}  // namespace

Element ButtonBase(Context& c) {
  Element e = Box(c);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  n->Row()->Justify(AlignCenter)->AlignItems(AlignCenter)->Shrink(0)->Focusable();
  n->flags |= flagPress | flagHover;
  return e;
}

void styleButton(Context& c, Node* n, bool primary) {
  if (n == nullptr) return;
  Theme& t = buttonTheme(c);
  float pad[4] = {t.Space(1.5f), t.Space(3.5f), t.Space(1.5f), t.Space(3.5f)};
  float radii[4] = {t.Radius, t.Radius, t.Radius, t.Radius};
  n->Padding(pad, 4)->Gap(t.Space(1.5f))->Radius(radii, 4);
  Color base = primary ? t.Accent : t.Surface;
  Color hover = primary ? t.AccentHover : t.SurfaceHover;
  Color pressed = primary ? t.AccentPressed : t.SurfacePressed;
  Color border = primary ? Color{} : t.Border;
  n->Background(base)->TextColor(primary ? t.AccentText : t.Text);
  if (border.A != 0) n->Border(1, border);
  // Hover and press feedback once input is known: only while the caller kept the base colour
  // and nothing above the button is disabled.
  n->rareMut().styleFn = [base, hover, pressed](Node* m) {
    if (m->bg != base || m->disabled()) return;
    if (m->Pressed())
      m->bg = pressed;
    else if (m->Hovered())
      m->bg = hover;
  };
  n->Hovered();
  n->Pressed();
}

Element button(Context& c, std::string_view label, bool primary) {
  Element e = ButtonBase(c);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  styleButton(c, n, primary);
  if (!label.empty()) e.Children([&] { Text(c, label).SingleLine().MaxLines(1); });
  return e;
}

Element Button(Context& c, std::string_view label) { return button(c, label, false); }
Element PrimaryButton(Context& c, std::string_view label) { return button(c, label, true); }

Element CompactButton(Context& c, std::string_view label) {
  // The text element is the button: a press target with the default button's look, where Button
  // is a row holding a text, two elements built, laid out, committed and painted every frame.
  Element e = Text(c, label);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Theme& t = buttonTheme(c);
  float radii[4] = {t.Radius, t.Radius, t.Radius, t.Radius};
  // The hover and press feedback is chosen as the button is built (a change of either brings a
  // full frame): no restyling function is made for the paint, which would allocate every frame.
  // Pressed answers false under a disabled element itself; the walk up the tree for a disabled
  // ancestor is made only for the one hovered button, not for every button in view.
  Color bg = t.Surface;
  if (n->Pressed()) {
    bg = t.SurfacePressed;
  } else if (n->Hovered() && !n->disabled()) {
    bg = t.SurfaceHover;
  }
  n->Radius(radii, 4)->Background(bg)->TextColor(t.Text);
  if (t.Border.A != 0) n->Border(1, t.Border);
  // The label fills the box: centred on one line with no padding, so that a box narrower than a
  // button's padding keeps its label where Button centres it.
  n->TextAlign(AlignCenter)->SingleLine()->Shrink(0)->Focusable();
  n->flags |= flagPress | flagHover;
  return e;
}

Path checkPath(Rect r) {
  Path p;
  p.MoveTo(r.X + 0.22f * r.W, r.Y + 0.52f * r.H);
  p.LineTo(r.X + 0.42f * r.W, r.Y + 0.71f * r.H);
  p.LineTo(r.X + 0.78f * r.W, r.Y + 0.31f * r.H);
  return p;
}

Element Checkbox(Context& c, bool* value, std::string_view label) {
  Element e = Row(c);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Theme& t = buttonTheme(c);
  bool checked = value != nullptr && *value;
  n->AlignItems(AlignCenter)->Shrink(0)->Focusable()->Role(RoleCheckbox)->Checked(checked);
  n->flags |= flagPress | flagHover | flagNoFocusRing;
  n->rareMut().widget = "Checkbox";
  n->Gap(t.Space(2));
  bindToggle(n, value);
  bool rowHovered = n->Hovered();
  bool ring = n->FocusVisible();
  e.Children([&] {
    Element box = Box(c);
    Node* b = box.resolve();
    float r1 = t.Space(1);
    float radii[4] = {r1, r1, r1, r1};
    b->Size(t.Space(4), t.Space(4))->Radius(radii, 4)->Shrink(0);
    if (checked) {
      b->Background(t.Accent);
    } else {
      b->Background(t.Surface)->Border(1, rowHovered ? t.Accent : t.Border.Mix(t.Text, 0.25f));
    }
    Color mark = t.AccentText;
    // The painter captures 16 bytes at most, so that std::function keeps it in place and a built
    // box allocates nothing: the mark's width, Space(0.5), is r1 halved (Space is linear).
    auto paint = [checked, ring, mark, r1](Painter& p, Rect box) {
      if (checked) {
        Path path = checkPath(box);
        std::vector<Point> pts;
        for (const PathCmd& cmd : path.cmds) pts.push_back(cmd.pts[0]);
        p.strokePolyline(pts, r1 * 0.5f, mark);
      }
      if (ring) p.FocusRing(box, {r1, r1, r1, r1});
    };
    static_assert(sizeof(paint) <= 2 * sizeof(void*) && std::is_trivially_copyable_v<decltype(paint)>);
    b->rareMut().paintAfterFn = paint;
    if (!label.empty()) Text(c, label);
  });
  return e;
}

bool openableURL(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char ch : url.substr(0, colon))
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Element Link(Context& c, std::string_view text, std::string_view target) {
  Element e = Text(c, text);
  Node* n = e.resolve();
  if (n == nullptr) return e;
  Theme& t = buttonTheme(c);
  n->TextColor(t.Accent)->Cursor(CursorPointer)->Focusable()->Role(RoleLink);
  n->rareMut().widget = "Link";
  if (n->Hovered()) n->Underline();
  Router* router = RouterOf(c);
  std::string to(target);
  if (n->Clicked() && !to.empty()) {
    if (router != nullptr && isPath(to)) {
      router->Push(to);
    } else if (openableURL(to)) {
      c.OpenURL(to);
    } else {
      // A target from outside text must not reach local files, programs or protocol handlers.
      base::Log("ui: link target refused (only http, https and mailto open): {}", to);
    }
  }
  return e;
}

}  // namespace navo::ui
