// Text painting: backgrounds, selection, glyphs and decorations of laid-out text.
#include "navo/internal/text/system.h"
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

void Painter::textLayout(const text::Layout*, const spanPaint*, float, float, Color, const textStyleRef&) {}
void Painter::textBackgrounds(const text::Layout*, const spanPaint*, float, float, const textStyleRef&) {}
void Painter::textForeground(const text::Layout*, const spanPaint*, float, float, Color, const textStyleRef&) {}
void Painter::decorations(const text::Layout*, int64_t, int64_t, int64_t, float, float, const decoration&, Color) {}
void Painter::decorationRun(const text::Layout*, int64_t, int64_t, int64_t, float, float, const decoration&, Color) {}
void Painter::wave(float, float, float, float, Color) {}
void Painter::Glyphs(std::span<const ui::Glyph>, float, float, Color) {}
void Painter::TextLine(const text::Layout*, float, float, const std::function<Color(int)>&) {}

}  // namespace navo::ui
