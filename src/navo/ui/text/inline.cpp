// Inline text: joining, layering of pieces, piece styles of children, and fragments.
#include "navo/ui/text/inline.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/strings.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

InlineJoin joinInline(std::string_view own, std::span<const std::string_view> children) {
  InlineJoin j;
  size_t bytes = own.size();
  for (std::string_view c : children) bytes += c.size();
  j.text.reserve(bytes);
  j.text.append(own);
  int64_t at = int64_t(base::RuneCount(own));
  for (std::string_view c : children) {
    int64_t n = int64_t(base::RuneCount(c));
    j.runes.emplace_back(at, at + n);
    j.text.append(c);
    at += n;
  }
  return j;
}

Span over(Span piece, const Span& style) {
  if (piece.Font.empty()) piece.Font = style.Font;
  if (piece.Features.empty()) piece.Features = style.Features;
  if (piece.Lang.empty()) piece.Lang = style.Lang;
  if (piece.Size == 0) piece.Size = style.Size;
  if (piece.Weight == 0) piece.Weight = style.Weight;
  if (piece.DecorationThickness == 0) piece.DecorationThickness = style.DecorationThickness;
  if (piece.LetterSpacing == 0) piece.LetterSpacing = style.LetterSpacing;
  if (piece.Color.A == 0) piece.Color = style.Color;
  if (piece.DecorationColor.A == 0) piece.DecorationColor = style.DecorationColor;
  if (piece.Background.A == 0) piece.Background = style.Background;
  piece.Italic = piece.Italic || style.Italic;
  piece.Underline = piece.Underline || style.Underline;
  piece.WavyUnderline = piece.WavyUnderline || style.WavyUnderline;
  piece.Strikethrough = piece.Strikethrough || style.Strikethrough;
  return piece;
}

Span spanStyle(const TextStyle& ts, const InlineLook& look) {
  Span s;
  if (ts.set & tsFamily) s.Font = ts.family;
  if (ts.set & tsSize) s.Size = ts.size;
  if (ts.set & tsWeight) s.Weight = ts.weight;
  if (ts.set & tsItalic) s.Italic = ts.italic;
  if (ts.set & tsColor) s.Color = ts.color;
  if (ts.set & tsUnderline) {
    // A wavy underline is that alone, not a straight one too.
    s.WavyUnderline = ts.underline && ts.wavy;
    s.Underline = ts.underline && !ts.wavy;
  }
  if (ts.set & tsStrike) s.Strikethrough = ts.strike;
  if (ts.set & tsSpacing) s.LetterSpacing = ts.spacing;
  if (ts.set & tsFeatures) s.Features = ts.features;
  if (ts.set & tsLang) s.Lang = ts.lang;
  if (ts.set & tsDecoColor) s.DecorationColor = ts.decoColor;
  if (ts.set & tsDecoThick) s.DecorationThickness = ts.decoThick;
  if (ts.set & tsBackground) {
    s.Background = ts.background;
  } else if (look.background.A != 0) {
    s.Background = look.background;
  }
  float fade = look.disabled ? 0.5f : 1.0f;
  if (look.opacity) fade *= *look.opacity;
  if (fade < 1) s.Color = look.resolvedColor.Alpha(fade);
  return s;
}

void appendInlinePieces(std::vector<Span>& out, const std::vector<Span>& pieces, std::string_view text,
                        const Span& style) {
  if (pieces.empty()) {
    Span p;
    p.Text = std::string(text);
    out.push_back(over(std::move(p), style));
    return;
  }
  for (const Span& p : pieces) out.push_back(over(p, style));
}

std::vector<Rect> inlineFragments(const text::Layout& l, int64_t a, int64_t b, float ox, float oy) {
  std::vector<Rect> out;
  for (const text::Rect& r : l.AppendSelection({}, a, b, false))
    out.push_back({r.X + ox, r.Y + oy, r.W, r.H});
  return out;
}

Rect fragmentBox(const std::vector<Rect>& frags) {
  if (frags.empty()) return {};
  float x0 = frags[0].X, y0 = frags[0].Y, x1 = x0 + frags[0].W, y1 = y0 + frags[0].H;
  for (const Rect& r : frags) {
    x0 = std::min(x0, r.X);
    y0 = std::min(y0, r.Y);
    x1 = std::max(x1, r.X + r.W);
    y1 = std::max(y1, r.Y + r.H);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// ---- the element runtime's steps ----

namespace {

// The paragraph's pieces: its own (or one piece of its own text), then each child's (its merged
// pieces when it has children, its own, or one of its text), each over the child's piece style.
std::vector<Span> inlineSpans(Node* n) {
  static const TextStyle kPlain;
  std::vector<Span> out;
  const NodeRare* own = n->rareSet();
  if (own != nullptr && own->spans != nullptr) {
    out = own->spans->pieces;
  } else if (!n->text.empty()) {
    Span s;
    s.Text = n->text;
    out.push_back(std::move(s));
  }
  for (Node* c = n->first; c != nullptr; c = c->next) {
    InlineLook look;
    if (c->fill == FillKind::Background) look.background = c->bg;
    look.disabled = (c->flags & flagDisabled) != 0;
    if (c->opacitySet) look.opacity = c->opacity;
    look.resolvedColor = resolvedText(c).color;
    const TextStyle& ts = (c->owns & ownsStyle) != 0 ? c->ts : kPlain;
    const NodeRare* r = c->rareSet();
    static const std::vector<Span> kNone;
    appendInlinePieces(out, r != nullptr && r->spans != nullptr ? r->spans->pieces : kNone, c->text,
                       spanStyle(ts, look));
  }
  return out;
}

}  // namespace

void inlineText(Node* n) {
  std::vector<Span> pieces = inlineSpans(n);
  std::vector<std::string_view> kids;
  for (Node* c = n->first; c != nullptr; c = c->next) kids.push_back(c->text);
  InlineJoin j = joinInline(n->text, kids);
  size_t k = 0;
  for (Node* c = n->first; c != nullptr; c = c->next, k++) {
    c->runes = {int(j.runes[k].first), int(j.runes[k].second)};
  }
  n->text = std::move(j.text);
  n->owns |= ownsText;
  n->rareMut().spans = std::make_shared<const RichPieces>(std::move(pieces));
}

Element RichText(Context& ctx, std::vector<Span> spans) {
  std::string text = joinSpans(spans);
  Element e = Text(ctx, text);
  if (Node* n = e.resolve()) n->rareMut().spans = std::make_shared<const RichPieces>(std::move(spans));
  return e;
}

std::shared_ptr<const RichPieces> KeepRichPieces(std::vector<Span> spans) {
  auto kept = std::make_shared<RichPieces>(std::move(spans));
  kept->cache.join(kept->pieces);
  return kept;
}

Element RichText(Context& ctx, std::shared_ptr<const RichPieces> pieces) {
  if (pieces == nullptr) return RichText(ctx, std::vector<Span>{});
  // Pieces made elsewhere than KeepRichPieces have no joined text yet.
  Element e = pieces->cache.text.empty() && !pieces->pieces.empty() ? Text(ctx, joinSpans(pieces->pieces))
                                                                    : Text(ctx, pieces->cache.text);
  if (Node* n = e.resolve()) n->rareMut().spans = std::move(pieces);
  return e;
}

namespace {

// The fragments of a paragraph's pieces, kept per layout and ranges (each thread its own): a
// paragraph drawn again with the same layout, as every frame of a scrolled preview draws it, asks
// for the same ranges of the same immutable layout, and walking a code block's lines again for its
// hundreds of coloured runs was a tenth of the frame. An entry is found by the layout's address and
// trusted only while that layout lives; the cache is emptied when it grows past kMaxPlaced.
using Ranges = std::vector<std::pair<int64_t, int64_t>>;
using Pieces = std::vector<std::vector<text::Rect>>;
struct Placed {
  std::weak_ptr<const text::Layout> layout;
  Ranges ranges;
  Pieces pieces;
};
constexpr size_t kMaxPlaced = 4096;

const Pieces& selectionsOf(const std::shared_ptr<const text::Layout>& l, const Ranges& ranges) {
  thread_local std::unordered_multimap<const text::Layout*, Placed> cache;
  auto [lo, hi] = cache.equal_range(l.get());
  for (auto it = lo; it != hi;) {
    if (it->second.layout.lock() != l) {
      it = cache.erase(it);  // a layout gone, its address taken by this one
      continue;
    }
    if (it->second.ranges == ranges) return it->second.pieces;
    ++it;
  }
  if (cache.size() >= kMaxPlaced) cache.clear();
  Placed& p = cache.emplace(l.get(), Placed{l, ranges, l->Selections(ranges)})->second;
  return p.pieces;
}

void placeBelow(Node* e, const std::shared_ptr<const text::Layout>& l, int64_t base, float ox, float oy) {
  // The children's pieces from one walk over the layout: a paragraph of a few hundred styled
  // runs would otherwise walk each of its lines once per run.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<Node*> placed;
  for (Node* c = e->first; c != nullptr; c = c->next) {
    c->frags.clear();
    int64_t a = base + c->runes[0], b = base + c->runes[1];
    if (l == nullptr || a >= b) continue;
    ranges.emplace_back(a, b);
    placed.push_back(c);
  }
  if (!ranges.empty()) {
    const Pieces& pieces = selectionsOf(l, ranges);
    for (size_t k = 0; k < placed.size(); k++) {
      std::vector<Rect>& frags = placed[k]->frags;
      frags.reserve(pieces[k].size());
      for (const text::Rect& r : pieces[k]) frags.push_back({r.X + ox, r.Y + oy, r.W, r.H});
    }
  }
  for (Node* c = e->first; c != nullptr; c = c->next) {
    int64_t a = base + c->runes[0];
    Rect box = fragmentBox(c->frags);
    c->x = box.X;
    c->y = box.Y;
    c->w = box.W;
    c->h = box.H;
    placeBelow(c, l, a, ox, oy);
  }
}

}  // namespace

void placeInline(Node* paragraph) {
  Rect content = contentBox(paragraph);
  std::shared_ptr<const text::Layout> l = textLayoutOf(paragraph, content.W);
  placeBelow(paragraph, l, 0, content.X, content.Y);
}

void paintInline(Painter& p, Node* n) {
  if ((n->flags & flagInvisible) != 0) return;
  Engine* rt = p.rt;
  if ((n->flags & flagFocusable) != 0 && (n->flags & flagNoFocusRing) == 0 && n->st != nullptr &&
      rt->focusState.focused == n->st->id && rt->focusState.visible) {
    rt->focusState.read = true;
    if (rt->focusState.windowFocused) {
      for (const Rect& f : n->frags) p.FocusRing(f, Radii4{2, 2, 2, 2});
    }
  }
  for (Node* c = n->first; c != nullptr; c = c->next) paintInline(p, c);
}

}  // namespace navo::ui
