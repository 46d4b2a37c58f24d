// TextLayout: UTF-16 and grapheme snapping around a layout shaped for one caller.
#include "navo/ui/text/text_layout.h"

#include <algorithm>

namespace navo::ui {

// Needs a non-null layout, since it reads the runes at once. For the runes a, U+1F600, b the table
// units_ becomes 0, 1, 3, 4; the extra last entry is the text's UTF-16 length, so the offset at
// the very end converts like the others.
TextLayout::TextLayout(std::shared_ptr<const text::Layout> l, std::vector<Span> spans)
    : l_(std::move(l)), spans_(std::move(spans)) {
  const std::vector<char32_t>& runes = l_->Runes;
  units_.reserve(runes.size() + 1);
  int64_t u = 0;
  for (char32_t r : runes) {
    units_.push_back(u);
    u += r > 0xFFFF ? 2 : 1;
  }
  units_.push_back(u);
  text::GraphemeStarts(runes.data(), int64_t(runes.size()), boundaries_);
  // With the rune count as the last entry, lower_bound in snap finds an entry for every rune index
  // it can be asked about.
  if (boundaries_.back() != int64_t(runes.size())) boundaries_.push_back(int64_t(runes.size()));
  paints_ = std::any_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.paints(); });
  // The span styles are resolved once here, so that withLayout can hand out the same paint data on
  // each call.
  if (paints_) {
    SpanCache c;
    c.update(spans_);
    paint_.spans = spans_;
    paint_.styles = c.styles;
  }
}

// Converts a UTF-16 offset to a rune index, then moves that index to a cluster edge. It takes no
// lock: callers already hold mu_, and the two tables do not change after construction. With units_
// 0, 1, 3, 4, offset 2 lies inside the pair and lower_bound stops at rune 2, so down gives rune 1
// and up gives rune 2 before the cluster step.
int64_t TextLayout::snap(int64_t u, bool up) const {
  // The clamp keeps lower_bound from returning end(), which is dereferenced below.
  u = std::clamp<int64_t>(u, 0, units_.back());
  auto it = std::lower_bound(units_.begin(), units_.end(), u);
  int64_t r = int64_t(it - units_.begin());
  // Between the two units of a surrogate pair: the rune before, or after.
  if (*it != u) r = up ? r : r - 1;
  auto b = std::lower_bound(boundaries_.begin(), boundaries_.end(), r);
  if (*b == r) return r;
  return up ? *b : *(b - 1);
}

std::pair<float, float> TextLayout::Size() const {
  std::lock_guard lock(mu_);
  return {l_->Width, l_->Height};
}

ui::Rect TextLayout::Caret(int64_t u) const {
  std::lock_guard lock(mu_);
  text::Layout::CaretBox c = l_->Caret(snap(u, false));
  return ui::Rect{c.x, c.top, 1, c.height};
}

ui::Rect TextLayout::CaretAt(TextCaretPosition p) const {
  std::lock_guard lock(mu_);
  text::Layout::CaretBox c = l_->CaretAt({snap(p.Index, false), p.Affinity});
  return ui::Rect{c.x, c.top, 1, c.height};
}

TextCaretPosition TextLayout::PositionAt(Point p) const {
  std::lock_guard lock(mu_);
  text::CaretPosition c = l_->PositionAt(p.X, p.Y);
  // The rune count itself is a valid index into units_, which has one entry more than there are
  // runes.
  return {unitsOf(std::clamp<int64_t>(c.Index, 0, int64_t(l_->Runes.size()))), c.Affinity};
}

TextCaretPosition TextLayout::MoveCaret(TextCaretPosition p, int64_t count) const {
  std::lock_guard lock(mu_);
  text::CaretPosition c = l_->MoveCaret({snap(p.Index, false), p.Affinity}, count);
  return {unitsOf(c.Index), c.Affinity};
}

// Both ends are caret positions, so both snap down; SelectionRects instead widens its ranges
// outwards.
std::vector<platform::TextRange> TextLayout::SelectionRanges(TextCaretPosition anchor,
                                                             TextCaretPosition caret) const {
  std::lock_guard lock(mu_);
  std::vector<platform::TextRange> out;
  for (text::Range r : l_->SelectionRanges({snap(anchor.Index, false), anchor.Affinity},
                                           {snap(caret.Index, false), caret.Affinity})) {
    out.push_back({int(unitsOf(r.Start)), int(unitsOf(r.End))});
  }
  return out;
}

std::vector<ui::Rect> TextLayout::SelectionRects(std::span<const platform::TextRange> ranges) const {
  std::lock_guard lock(mu_);
  std::vector<text::Rect> rects;
  for (const platform::TextRange& r : ranges) {
    // A range may arrive reversed. Snapping the low end down and the high end up makes a range
    // that touches part of a cluster cover the whole cluster.
    int64_t lo = std::min(r.Start, r.End), hi = std::max(r.Start, r.End);
    rects = l_->AppendSelection(std::move(rects), snap(lo, false), snap(hi, true), false);
  }
  std::vector<ui::Rect> out;
  out.reserve(rects.size());
  for (const text::Rect& r : rects) out.push_back({r.X, r.Y, r.W, r.H});
  return out;
}

// An offset inside a cluster first drops to that cluster's start, so the result is the start of
// the cluster before it. At the start of the text the result stays 0.
int64_t TextLayout::PreviousBoundary(int64_t u) const {
  std::lock_guard lock(mu_);
  int64_t r = snap(u, false);
  auto b = std::lower_bound(boundaries_.begin(), boundaries_.end(), r);
  return b == boundaries_.begin() ? 0 : unitsOf(*(b - 1));
}

// The strict upper_bound makes an offset already on a boundary advance; from inside a cluster the
// result is that cluster's end.
int64_t TextLayout::NextBoundary(int64_t u) const {
  std::lock_guard lock(mu_);
  int64_t r = snap(u, false);
  auto b = std::upper_bound(boundaries_.begin(), boundaries_.end(), r);
  return b == boundaries_.end() ? units_.back() : unitsOf(*b);
}

std::vector<TextObject> TextLayout::Objects() const {
  std::lock_guard lock(mu_);
  std::vector<TextObject> out;
  std::vector<text::Span> styles;
  bool decoded = false;
  for (const text::Line& row : l_->Lines) {
    for (const text::GlyphRef g : row.Glyphs) {
      if (!g.Object) continue;
      // Decoding waits for the first object glyph, so a layout without objects never pays for it.
      if (!decoded) {
        styles = text::DecodeSpans(l_->Params.Spans);
        decoded = true;
      }
      // The first span that ends beyond the glyph's cluster supplies the height, which relies on
      // the spans being ordered by End. With no such span the height is 0.
      auto s = std::upper_bound(styles.begin(), styles.end(), g.Cluster,
                                [](int64_t v, const text::Span& sp) { return v < sp.End; });
      float h = s == styles.end() ? 0 : s->ObjectHeight;
      int64_t at = std::clamp<int64_t>(g.Cluster, 0, int64_t(l_->Runes.size()));
      // The object stands on the baseline: with a baseline of 40 and a height of 30 its top is 10.
      out.push_back({unitsOf(at), ui::Rect{g.X, row.Baseline - h, g.Advance, h}});
    }
  }
  return out;
}

// fn runs while mu_ is held, and the mutex is not recursive, so fn must not call this object's
// locking methods. The paint pointer refers to a member and must not outlive the object.
void TextLayout::withLayout(const std::function<void(const text::Layout&, const SpanPaint*)>& fn) const {
  std::lock_guard lock(mu_);
  fn(*l_, paints_ ? &paint_ : nullptr);
}

// ---- shaping ----

std::shared_ptr<TextLayout> ShapeText(std::string_view text, const Font& f, float width, text::System* sys) {
  return shapeTextAligned(text, AlignStart, LeftToRight, {}, width, f, sys);
}

std::shared_ptr<TextLayout> shapeTextAligned(std::string_view txt, Align align, Direction dir,
                                             const std::vector<Span>& spans, float width, const Font& f,
                                             text::System* sys) {
  text::Params p;
  p.KeepSpaces = true;
  p.Text = std::string(txt);
  p.Style.Family = f.Family;
  p.Style.Size = f.Size;
  p.Style.Weight = f.Weight;
  p.Style.Italic = f.Italic;
  p.Style.Features = f.Features;
  p.Style.Lang = f.Lang;
  p.Width = width;
  p.Spans = spans.empty() ? std::string() : encodeSpans(spans);
  p.RTL = dir == RightToLeft;
  // Centring ignores the direction. In right-to-left text the start is the right edge and the end
  // is the left, so those two are passed on as physical sides.
  if (align == AlignCenter) {
    p.Align = text::AlignCenter;
  } else if (!p.RTL) {
    p.Align = align == AlignEnd ? text::AlignEnd : text::AlignStart;
  } else {
    p.Align = align == AlignEnd ? text::AlignLeft : text::AlignRight;
  }
  text::System& ts = sys != nullptr ? *sys : text::System::Shared();
  return std::make_shared<TextLayout>(ts.Shape(p), spans);
}

}  // namespace navo::ui
