#include "navo/plugins/terminal/internal/vt/vt.h"
#include "navo/plugins/terminal/theme.h"

namespace navo::plugins::terminal {

void Theme::apply(vt::Terminal& term) const {
  auto rgb = [](ui::Color c) { return vt::RGB{c.R, c.G, c.B}; };
  std::array<vt::RGB, 256> p = palette();
  vt::RGB cursor = rgb(Cursor);
  term.SetColors(rgb(Foreground), rgb(Background), Cursor.A != 0 ? &cursor : nullptr, p.data());
}

}  // namespace navo::plugins::terminal
