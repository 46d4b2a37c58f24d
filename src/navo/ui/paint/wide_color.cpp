// Wide-gamut colours in the display list: the scene's table of wide colours, shared by
// consecutive operations with the same colours.
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

// The entry slot of one colour: its extended components and alpha; false when it has no wide part
// or is fully transparent.
bool wideSlot(const Color* c, std::array<float, 4>& out) {
  if (c == nullptr || !c->HasWide() || c->A == 0) return false;
  auto e = c->extended();
  out = {e[0], e[1], e[2], static_cast<float>(c->A) / 255.0f};
  return true;
}

bool sameEntry(const scene::WideColors& a, const scene::WideColors& b) {
  return a.Color == b.Color && a.Color2 == b.Color2 && a.Border == b.Border && a.Set == b.Set;
}

}  // namespace

scene::WideColors wideSet(const Color* fill, const Color* second, const Color* border) {
  scene::WideColors w;
  if (wideSlot(fill, w.Color)) w.Set |= scene::kWideColor;
  if (wideSlot(second, w.Color2)) w.Set |= scene::kWideColor2;
  if (wideSlot(border, w.Border)) w.Set |= scene::kWideBorder;
  return w;
}

uint16_t Painter::addWide(const scene::WideColors& w) {
  auto& table = s->Wide;
  if (!table.empty() && sameEntry(table.back(), w)) return static_cast<uint16_t>(table.size());
  if (table.size() >= 65535) return 0;
  table.push_back(w);
  return static_cast<uint16_t>(table.size());
}

uint16_t Painter::wide(const Color* c1, const Color* c2, const Color* border) {
  auto has = [](const Color* c) { return c != nullptr && c->HasWide(); };
  if (!has(c1) && !has(c2) && !has(border)) return 0;
  scene::WideColors w = wideSet(c1, c2, border);
  if (w.Set == 0) return 0;
  return addWide(w);
}

uint16_t Painter::glyphWide(Color c) {
  if (!c.HasWide() || c.A == 0) return 0;
  return addWide(wideSet(&c, nullptr, nullptr));
}

}  // namespace navo::ui
