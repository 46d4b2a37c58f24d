// Custom drawing of styled pieces: RichText and MeasureText of a Painter, as
// free functions so that the painter's header need not know Span.
#pragma once

#include <memory>
#include <vector>

#include "navo/ui/layout/text_measure.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

struct Painter;
struct Engine;
class Context;

// The pieces laid out at the width and painted at (x, y) with their own
// colours, backgrounds and decorations over the theme's font and text colour;
// the laid-out size.
TextMetrics RichText(Painter& p, const std::vector<Span>& spans, float x, float y, float width);
// The size of the pieces laid out at the width; the window's 8-entry cache
// answers repeats.
TextMetrics MeasureText(Painter& p, const std::vector<Span>& spans, float width);
// The same from a view function, through the window's cache; zero outside a frame.
TextMetrics MeasureText(Context& ctx, const std::vector<Span>& spans, float width);
// The pieces' layout at the width over the theme's family and size and the
// window's language, through the window's 8-entry cache.
std::shared_ptr<const text::Layout> selRichLayout(Engine& e, const std::vector<Span>& spans, float width);

}  // namespace navo::ui
