// The number input: a float64 kept inside a range at the precision of its step, edited through
// a text field (typing sets it when the text parses within the range; Up and Down step it) and
// two stepper buttons.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/strings.h"
#include "navo/internal/l10n/messages/messages.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/number_field.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

int stepDecimals(double step) {
  if (!std::isfinite(step)) return 0;
  // The shortest writing that reads back as the same double, in plain notation.
  char buf[64];
  for (int prec = 1; prec <= 17; prec++) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, step);
    if (std::strtod(buf, nullptr) == step) break;
  }
  std::string s = buf;
  size_t e = s.find_first_of("eE");
  int exp = 0;
  std::string mant = s;
  if (e != std::string::npos) {
    exp = std::stoi(s.substr(e + 1));
    mant = s.substr(0, e);
  }
  size_t dot = mant.find('.');
  int frac = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
  int d = frac - exp;
  return d > 0 ? d : 0;
}

std::string formatNumber(double x, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

double settleNumber(double x, double min, double max, int decimals) {
  double v = std::max(min, std::min(max, x));
  double p = std::pow(10.0, decimals);
  return std::round(v * p) / p;  // std::round rounds half away from zero
}

bool NumberField::set(double x) {
  double v = settleNumber(x, min, max, stepDecimals(step));
  if (v == *value) return false;
  *value = v;
  return true;
}

bool NumberField::typed(std::string_view t) {
  std::string s(base::TrimSpace(t));
  if (s.empty()) return false;
  char* end = nullptr;
  double x = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return false;
  // Not-a-number fails the range test.
  if (!(x >= min && x <= max)) return false;
  return set(x);
}

bool NumberField::stepBy(double delta) {
  bool moved = set(*value + delta);
  text = formatNumber(*value, stepDecimals(step));
  return moved;
}

void NumberField::blur() { text = formatNumber(*value, stepDecimals(step)); }

Element NumberInput(Context& c, double* value, double min, double max, double step) {
  Element root = Row(c);
  Node* r = root.resolve();
  if (r == nullptr || value == nullptr) return root;
  Theme* th = c.Theme();
  Theme t = th != nullptr ? *th : Theme{};
  int decimals = stepDecimals(step);
  r->AlignItems(AlignCenter)->Gap(t.Space(1))->Shrink(0);
  r->rareMut().widget = "NumberInput";
  std::string& text = coreLocal<std::string>(r, "text", [&] { return formatNumber(*value, decimals); });
  NumberField f{value, min, max, step, text};
  auto changed = [&] {
    r->SetChanged();
    r->c->rt->consumed = true;
  };
  l10n::Messages texts(r->c->rt->lang);
  root.Children([&] {
    // The field: the theme's text input over the "text" local, so typing edits the text and an
    // accepted text sets the value.
    Element field = TextInput(c, &text);
    Node* fn = field.resolve();
    if (fn == nullptr) return;
    fn->Width(t.Space(20))->Range(min, max, *value)->Step(step);
    fn->rareMut().widget = "NumberInput";
    if (fn->Changed() && f.typed(text)) changed();
    if (fn->Shortcut(Modifiers::kNone, Key::kUp) && f.stepBy(step)) changed();
    if (fn->Shortcut(Modifiers::kNone, Key::kDown) && f.stepBy(-step)) changed();
    Engine* rt = r->c->rt;
    rt->focusState.read = true;
    if (!fn->Focused() || !rt->focusState.windowFocused) f.blur();
    for (double delta : {-step, step}) {
      Element b = button(c, delta < 0 ? "\u2212" : "+", false);
      Node* bn = b.resolve();
      float bpad[4] = {t.Space(1), t.Space(2), t.Space(1), t.Space(2)};
      bn->Padding(bpad, 4)->TextColor(t.Text)->Label(delta < 0 ? texts.Decrease() : texts.Increase());
      bool off = delta < 0 ? *value <= min : *value >= max;
      if (off) bn->Disabled(true);
      if (bn->Clicked() && f.stepBy(delta)) changed();
    }
  });
  return root;
}

}  // namespace navo::ui
