// Custom drawing of styled pieces (Span lists): measured through the window's
// 8-entry cache and painted with the pieces' own colours, backgrounds and
// decorations.
#include "navo/ui/paint/rich_paint.h"

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

namespace {

// The base style of measured pieces: the theme's family and size and the
// window's language.
text::Style selRichBase(Engine& e) {
  text::Style base;
  base.Family = e.themeState.theme.Font;
  base.Size = e.themeState.theme.FontSize > 0 ? e.themeState.theme.FontSize : 14;
  base.Lang = e.lang;
  return base;
}

}  // namespace

std::shared_ptr<const text::Layout> selRichLayout(Engine& e, const std::vector<Span>& spans, float width) {
  const text::Params& p = windowTexts(e).measured.richParams(spans, width, selRichBase(e));
  return e.textSystem().Layout(p);
}

TextMetrics MeasureText(Context& ctx, const std::vector<Span>& spans, float width) {
  BuildContext* c = ctx.build();
  if (c == nullptr || c->rt == nullptr) return {};
  std::shared_ptr<const text::Layout> l = selRichLayout(*c->rt, spans, width);
  if (l == nullptr) return {};
  return TextMetrics{l->Width, l->Height, static_cast<int>(l->Lines.size())};
}

TextMetrics MeasureText(Painter& p, const std::vector<Span>& spans, float width) {
  std::shared_ptr<const text::Layout> l = selRichLayout(*p.rt, spans, width);
  if (l == nullptr) return {};
  return TextMetrics{l->Width, l->Height, static_cast<int>(l->Lines.size())};
}

TextMetrics RichText(Painter& p, const std::vector<Span>& spans, float x, float y, float width) {
  Engine* rt = p.rt;
  std::shared_ptr<const text::Layout> l = selRichLayout(*rt, spans, width);
  if (l == nullptr) return {};
  SpanCache cache;
  cache.update(spans);
  SpanPaint paint;
  if (cache.paints) {
    paint.spans = spans;
    paint.styles = cache.styles;
  }
  TextStyleRef style;
  style.set = tsSize;
  style.size = rt->themeState.theme.FontSize > 0 ? rt->themeState.theme.FontSize : 14;
  if (p.shows())
    p.textLayout(l.get(), cache.paints ? &paint : nullptr, x, y, rt->themeState.theme.Text, style);
  return TextMetrics{l->Width, l->Height, static_cast<int>(l->Lines.size())};
}

}  // namespace navo::ui
