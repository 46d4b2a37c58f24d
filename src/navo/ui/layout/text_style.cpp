// The resolved text style of an element, the parameters of its text's layout and the widths of
// its leaf content.
#include <algorithm>
#include <string_view>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"
#include "navo/ui/layout/measure.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/text/textinput.h"

namespace navo::ui {

// Resolves text properties by inheritance and measures with the result. resolvedText climbs from a
// node to its ancestors, the nearest one that sets a property supplying it; textParams combines
// that style with the node's own text and flags into measurer input; leafWidths runs both and
// caches the widest and narrowest width in the node's scratch.
TextStyleRef resolvedText(const Node* n) {
  TextStyleRef r;
  uint32_t taken = 0;
  for (const Node* e = n; e != nullptr && taken != tsAll; e = e->parent) {
    // Bits a nearer node already supplied are masked out: if the child sets size and its parent
    // sets size and color, the parent gives only color.
    uint32_t take = e->ts.set & ~taken;
    if (take == 0) continue;
    const TextStyle& s = e->ts;
    if (take & tsFamily) r.family = s.family;
    if (take & tsSize) r.size = s.size;
    if (take & tsWeight) r.weight = s.weight;
    if (take & tsItalic) r.italic = s.italic;
    if (take & tsColor) r.color = s.color;
    if (take & tsLineHeight) r.lineHeight = s.lineHeight, r.fixedLine = s.fixedLine;
    if (take & tsAlign) r.align = s.align;
    if (take & tsUnderline) r.underline = s.underline, r.wavy = s.wavy;
    if (take & tsStrike) r.strike = s.strike;
    if (take & tsSpacing) r.spacing = s.spacing;
    if (take & tsFeatures) r.features = s.features;
    if (take & tsDecoColor) r.decoColor = s.decoColor;
    if (take & tsDecoThick) r.decoThick = s.decoThick;
    if (take & tsBackground) r.background = s.background;
    if (take & tsSelection) r.selection = s.selection;
    if (take & tsLang) r.lang = s.lang;
    taken |= take;
  }
  r.set = taken;
  return r;
}

TextParams textParams(const Node* n, const TextStyleRef& ts, float width) {
  TextParams p;
  float lh = ts.lineHeight;
  // A fixed line height is divided by the font size to give a ratio: 21 at size 14 becomes 1.5. An
  // unset size counts as 14.
  if (ts.fixedLine && ts.lineHeight > 0) lh = ts.lineHeight / (ts.size > 0 ? ts.size : 14.0f);
  p.text = n->text;
  p.width = width;
  p.maxLines = n->maxLines;
  p.family = ts.family;
  p.size = ts.size;
  p.weight = ts.weight;
  p.italic = ts.italic;
  p.lineHeight = lh;
  p.letterSpacing = ts.spacing;
  p.features = ts.features;
  p.lang = ts.lang;
  p.noWrap = n->noWrap;
  p.ellipsis = n->rare().ellipsis;
  p.rtl = n->rtl();
  if (const NodeRare* r = n->rareSet(); r != nullptr && r->spans != nullptr) p.spans = r->spans->cache.key;
  // Centering ignores direction; otherwise the code depends on it: AlignEnd gives 2, or 3 in
  // right-to-left text, and other alignments 0 or 4.
  if (ts.align == AlignCenter) {
    p.align = 1;
  } else if (n->rtl()) {
    p.align = ts.align == AlignEnd ? 3 : 4;
  } else {
    p.align = ts.align == AlignEnd ? 2 : 0;
  }
  return p;
}

std::pair<float, float> leafWidths(Node* n) {
  switch (n->kind) {
    case kindText: {
      if (n->text.empty()) return {0, 0};
      if ((n->extras & extrasScratch) != 0 && n->leafOK) return {n->leaf[0], n->leaf[1]};
      TextStyleRef ts = resolvedText(n);
      TextParams p = textParams(n, ts, 0);
      // The node's own line limit must not affect its natural widths.
      p.maxLines = 0;
      TextMeasurer* m = n->c->rt->measurer;
      float mx = m->Measure(p).width;
      float mn;
      if (n->noWrap) {
        mn = mx;
      } else if (n->single) {
        mn = 0;
      } else {
        // Width 1 makes the text wrap wherever it can, while noBreakWords keeps words whole, so
        // the widest unbreakable piece sets the minimum. This must follow the first measurement,
        // which shares p.
        p.width = 1;
        p.noBreakWords = true;
        mn = m->Measure(p).width;
      }
      NodeScratch& s = n->scratchMut();
      s.leaf[0] = mx;
      s.leaf[1] = mn;
      s.leafOK = true;
      return {mx, mn};
    }
    case kindTextInput:
      return {200, 0};
    default:
      return {0, 0};
  }
}

}  // namespace navo::ui
