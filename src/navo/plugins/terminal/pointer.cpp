// Pointer and wheel input of the terminal element: wheel scroll-back and zoom,
// and the link under the pointer.
#include <cmath>

#include "navo/plugins/terminal/view.h"

namespace navo::plugins::terminal {

bool ViewState::linkUnder(ui::Modifiers mods) {
  // Links are opened with Ctrl held; the hover needs a pointer over a cell with
  // a link.
  if (!ui::Has(mods, ui::Modifiers::kCtrl) || pointer.X < 0 || cellW <= 0 || cellH <= 0 || !t->term_)
    return false;
  int col = static_cast<int>((pointer.X * scale - ox) / cellW);
  int row = static_cast<int>((pointer.Y * scale - oy) / cellH);
  std::optional<vt::GridRef> ref = t->term_->CellAt(col, row);
  return ref && !t->term_->Hyperlink(*ref).empty();
}

void ViewState::autoscroll() {
  if (!gesture || !t->term_) return;
  if (int d = gesture->Autoscroll(*t->term_); d != 0) t->term_->ScrollBy(d);
}

bool ViewState::pointerInput(ui::InputEvent& ev) {
  if (ev.Kind == ui::InputKind::kPointerMove || ev.Kind == ui::InputKind::kPointerDown)
    pointer = {ev.X, ev.Y};
  if (ev.Kind != ui::InputKind::kScroll) return false;
  bool ctrl = ui::Has(ev.Mods, ui::Modifiers::kCtrl);
  if (ctrl) {
    // Ctrl+wheel zooms: a notch is one step; precise devices add up 50 units
    // per step.
    float amount = ev.Precise ? zoomRest - ev.DY : -ev.DY;
    int steps = ev.Precise ? static_cast<int>(amount / 50) : (amount > 0 ? 1 : amount < 0 ? -1 : 0);
    zoomRest = ev.Precise ? amount - static_cast<float>(steps) * 50 : 0;
    if (steps != 0) zoom(steps, false);
    return true;
  }
  if (cellH <= 0 || scale <= 0) return false;
  // Amounts are in layout units; rows scroll by whole cells and keep the rest.
  float rows = wheelRest + (-ev.DY * scale) / static_cast<float>(cellH);
  int whole = static_cast<int>(std::trunc(rows));
  wheelRest = rows - static_cast<float>(whole);
  if (whole == 0) return true;
  {
    std::lock_guard lock(t->mu_);
    if (!t->term_) return false;
    if (t->term_->AltScreen()) {
      // Programs on the alternate screen without mouse reports get arrow keys.
      wheelRest = 0;
    } else {
      t->term_->ScrollBy(-whole);
    }
  }
  t->redraw();
  return true;
}

}  // namespace navo::plugins::terminal
