// The alert dialog and the find bar (feedback.h).
//
// Sections: alert dialog; find bar.
#include "navo/ui/widgets/feedback.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "navo/internal/l10n/messages/messages.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/form.h"
#include "navo/ui/widgets/widgets.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui {

namespace {

void consume(Context& c) {
  if (Engine* rt = c.runtime()) rt->consumed = true;
}

l10n::Messages messagesOf(Context& c) {
  Engine* rt = c.runtime();
  return l10n::Messages(rt != nullptr ? rt->lang : std::string());
}

}  // namespace

// ---- alert dialog ----

int coreAlertDialog(Context& c, bool* open, std::string_view title, std::string_view message,
                    const std::vector<std::string>& buttons) {
  if (open == nullptr || !*open || c.build() == nullptr) return kAlertNone;
  const Theme& t = themeOf(c);
  int result = kAlertNone;
  bool escaped = false;
  coreOverlay(c, [&] {
    Element backdrop = Box(c).Absolute().Top(0).Right(0).Bottom(0).Left(0);
    backdrop.Justify(AlignCenter).AlignItems(AlignCenter).Background(Color{0, 0, 0, 102, {}}).Modal();
    escaped = backdrop.OverlayShortcut(Modifiers::kNone, Key::kEscape);
    backdrop.Children([&] {
      float r = t.Space(2.5f);
      Element card = Column(c)
                         .Width(t.Space(75))
                         .MaxWidth(c.Size().first - t.Space(10))
                         .Padding(t.Space(5))
                         .Gap(t.Space(3))
                         .Radius(r, r, r, r)
                         .Background(t.Background)
                         .Role(RoleAlertDialog)
                         .Label(title)
                         .Description(message)
                         .Shadow(0, 10, 30, 0, Color{0, 0, 0, 77, {}});
      card.Children([&] {
        Text(c, title).FontWeight(700).FontSize(t.FontSize + 1);
        if (!message.empty()) Text(c, message).TextColor(t.TextMuted);
        Element row =
            Row(c).AlignItems(AlignCenter).Gap(t.Space(2)).Justify(AlignEnd).Margin(t.Space(2), 0, 0, 0);
        row.Children([&] {
          for (size_t i = 0; i < buttons.size(); i++) {
            bool primary = i + 1 == buttons.size();
            Element b = button(c, buttons[i], primary);
            if (primary) b.AutoFocus();
            if (b.Clicked()) result = static_cast<int>(i);
          }
        });
      });
    });
  });
  if (escaped && result < 0) result = kAlertEscaped;
  if (result != kAlertNone) {
    *open = false;
    consume(c);
  }
  return result;
}

int AlertDialog(Context& c, bool* open, std::string_view title, std::string_view message,
                const std::vector<std::string>& buttons) {
  return coreAlertDialog(c, open, title, message, buttons);
}

// ---- find bar ----

namespace {

// A 3-unit box drawing an upward (previous) or downward (next) chevron around
// its centre.
Element arrow(Context& c, bool up) {
  const Theme& t = themeOf(c);
  float s = t.Space(3);
  Element e = Box(c).Size(s, s).Shrink(0);
  if (Node* n = e.resolve()) {
    Color color = t.Text;
    n->rareMut().paintFn = [color, up](Painter& p, Rect r) {
      float cx = r.X + r.W / 2, cy = r.Y + r.H / 2, d = r.W / 4;
      float tip = up ? -d / 2 : d / 2;
      Path path;
      path.MoveTo(cx - d, cy - tip);
      path.LineTo(cx, cy + tip);
      path.LineTo(cx + d, cy - tip);
      p.StrokePath(path, 1.5f, color);
    };
  }
  return e;
}

}  // namespace

Element coreFindBar(Context& c, bool* open, std::string* query, int count, int* current) {
  if (c.build() == nullptr) return {};
  if (open == nullptr || !*open || query == nullptr || current == nullptr)
    return Box(c).Invisible().Absolute();
  const Theme& t = themeOf(c);
  l10n::Messages m = messagesOf(c);
  const std::string find = m.Find();
  c.Key("find bar");
  Element bar = Row(c);
  Node* n = bar.resolve();
  if (n == nullptr || !n->hasState()) return bar;
  float py = t.Space(1.5f), px = t.Space(3);
  bar.Gap(t.Space(2))
      .Padding(py, px, py, px)
      .AlignItems(AlignCenter)
      .Background(t.Surface)
      .BorderWidth(0, 0, 1, 0)
      .BorderColor(t.Border)
      .Shrink(0)
      .Role(RoleToolbar)
      .Label(find);
  n->rareMut().widget = "FindBar";
  bool& opening = coreLocal<bool>(n, "opening", [] { return true; });
  // Enter and Shift+Enter in the query, counted between frames: the text input would otherwise
  // take Enter as its submit key before any shortcut sees it.
  const std::shared_ptr<int> entered =
      coreLocal<std::shared_ptr<int>>(n, "entered", [] { return std::make_shared<int>(0); });

  *current = std::max(std::min(*current, count - 1), 0);
  auto step = [&](int delta) {
    if (count < 1) return;
    *current = (delta + *current + count) % count;
    bar.SetChanged();
    consume(c);
  };
  if (c.Shortcut(Modifiers::kNone, Key::kF3)) step(+1);
  if (c.Shortcut(Modifiers::kShift, Key::kF3)) step(-1);

  bar.Children([&] {
    auto [frame, input] = field(c, [&] {
      magnifier(c);
      return TextInputBase(c, query).Placeholder(find).Grow(1).BasisPercent(0).MinWidth(t.Space(25));
    });
    frame.Label(find).Grow(1).MaxWidth(t.Space(90));
    if (Node* in = input.resolve()) in->rareMut().acc.search = true;
    if (opening) {
      opening = false;
      input.Focus();
      // Typing then replaces the query.
      if (Editor* ed = inputEditor(input)) ed->selectAll();
    }
    input.HandleKeyFirst([entered](InputEvent& ev) {
      if (ev.Kind != InputKind::kKeyDown || ev.Key != Key::kEnter) return false;
      if (ev.Mods == Modifiers::kShift) {
        *entered -= 1;
        return true;
      }
      if (ev.Mods == Modifiers::kNone) {
        *entered += 1;
        return true;
      }
      return false;
    });
    for (int k = std::exchange(*entered, 0); k != 0; k += k > 0 ? -1 : 1) step(k > 0 ? +1 : -1);
    if (input.Shortcut(Modifiers::kNone, Key::kEscape)) {
      *open = false;
      consume(c);
    }

    std::string counter;
    if (!query->empty()) counter = count <= 0 ? m.NoMatches() : m.Matches(*current + 1, count);
    Text(c, counter).TextColor(t.TextMuted).FontFeatures("tnum").MinWidth(t.Space(18)).Role(RoleStatus);

    for (int delta : {-1, +1}) {
      Element b = button(c, "", false);
      float bpy = t.Space(1.5f), bpx = t.Space(2);
      b.Padding(bpy, bpx, bpy, bpx).Label(delta < 0 ? m.Previous() : m.Next()).Disabled(count == 0);
      b.Children([&] { arrow(c, delta < 0); });
      if (b.Clicked()) step(delta);
    }
    if (button(c, m.Done(), false).Clicked()) {
      *open = false;
      consume(c);
    }
  });
  return bar;
}

Element FindBar(Context& c, bool* open, std::string* query, int count, int* current) {
  return coreFindBar(c, open, query, count, current);
}

}  // namespace navo::ui
