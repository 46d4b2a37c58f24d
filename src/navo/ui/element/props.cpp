// Property setters of the element record: they store values and flags and return the node.
#include <algorithm>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

// Box shorthand: top, right, bottom, left from one to four values; other counts give zeros.
std::array<float, 4> edges(const float* v, size_t n) {
  switch (n) {
    case 1:
      return {v[0], v[0], v[0], v[0]};
    case 2:
      return {v[0], v[1], v[0], v[1]};
    case 3:
      return {v[0], v[1], v[2], v[1]};
    case 4:
      return {v[0], v[1], v[2], v[3]};
    default:
      return {0, 0, 0, 0};
  }
}

uint8_t attachment(uint8_t a, uint8_t o) {
  return static_cast<uint8_t>(1 + 15 * std::min<int>(a, 14) + std::min<int>(o, 14));
}

}  // namespace

Node* Node::add(Node* child) {
  child->parent = this;
  child->depth = depth + 1;
  // The kids record holds something only while the node has children: the first child writes it.
  if (first == nullptr) {
    first = child;
    kidCount = 1;
  } else {
    lastKid->next = child;
    kidCount++;
  }
  lastKid = child;
  return this;
}

// ---- flex ----

Node* Node::Row() {
  row = true;
  grid = false;
  if (align == AlignAuto) align = AlignCenter;
  return this;
}
Node* Node::Column() {
  row = false;
  grid = false;
  return this;
}
Node* Node::Reverse() {
  reverse = true;
  return this;
}
Node* Node::Wrap() {
  wrap = true;
  return this;
}
Node* Node::WrapReverse() {
  wrap = true;
  wrapReverse = true;
  return this;
}
Node* Node::Gap(float v) {
  extras |= extrasSizing;
  gapX = gapY = v;
  return this;
}
Node* Node::GapX(float v) {
  extras |= extrasSizing;
  gapX = v;
  return this;
}
Node* Node::GapY(float v) {
  extras |= extrasSizing;
  gapY = v;
  return this;
}
Node* Node::Justify(Align a) {
  justify = a;
  return this;
}
Node* Node::AlignItems(Align a) {
  align = a;
  return this;
}
Node* Node::AlignSelf(Align a) {
  self = a;
  return this;
}
Node* Node::AlignContent(Align a) {
  alignContent = a;
  return this;
}
Node* Node::Center() {
  justify = align = AlignCenter;
  return this;
}
Node* Node::Grow(float g) {
  grow = g;
  extras |= extrasSizing;
  if (basis.u == LengthUnit::Auto) basis = pct(0);
  return this;
}
Node* Node::Shrink(float s) {
  shrink = s;
  return this;
}
Node* Node::Basis(float v) {
  extras |= extrasSizing;
  basis = px(v);
  return this;
}
Node* Node::BasisPercent(float v) {
  extras |= extrasSizing;
  basis = pct(v);
  return this;
}

// ---- box model ----

Node* Node::Padding(const float* v, size_t n) {
  pad = edges(v, n);
  logical &= ~(logPadStart | logPadEnd);
  return this;
}
Node* Node::PaddingX(float v) {
  pad[sideRight] = pad[sideLeft] = v;
  logical &= ~(logPadStart | logPadEnd);
  return this;
}
Node* Node::PaddingY(float v) {
  pad[sideTop] = pad[sideBottom] = v;
  return this;
}
Node* Node::Margin(const float* v, size_t n) {
  extras |= extrasSizing;
  margin = edges(v, n);
  logical &= ~(logMarginStart | logMarginEnd);
  return this;
}
Node* Node::MarginX(float v) {
  extras |= extrasSizing;
  margin[sideRight] = margin[sideLeft] = v;
  logical &= ~(logMarginStart | logMarginEnd);
  return this;
}
Node* Node::MarginY(float v) {
  extras |= extrasSizing;
  margin[sideTop] = margin[sideBottom] = v;
  return this;
}
Node* Node::ScrollbarInsets(const float* v, size_t n) {
  barInset = edges(v, n);
  owns |= ownsTail;
  return this;
}
Node* Node::Border(float width0, Color c0) {
  border = {width0, width0, width0, width0};
  borderC = c0;
  logical &= ~(logBorderStart | logBorderEnd);
  return this;
}
Node* Node::BorderWidth(const float* v, size_t n) {
  border = edges(v, n);
  logical &= ~(logBorderStart | logBorderEnd);
  return this;
}
Node* Node::BorderColor(Color c0) {
  borderC = c0;
  return this;
}
Node* Node::SetBorderStyle(BorderStyle s) {
  borderStyle = s;
  return this;
}

// ---- size ----

Node* Node::Width(float v) {
  width = px(v);
  return this;
}
Node* Node::Height(float v) {
  height = px(v);
  return this;
}
Node* Node::Size(float w0, float h0) {
  width = px(w0);
  height = px(h0);
  return this;
}
Node* Node::WidthPercent(float v) {
  width = pct(v);
  return this;
}
Node* Node::HeightPercent(float v) {
  height = pct(v);
  return this;
}
Node* Node::FillWidth() {
  width = pct(100);
  return this;
}
Node* Node::FillHeight() {
  height = pct(100);
  return this;
}
Node* Node::Fill() {
  width = height = pct(100);
  return this;
}
Node* Node::MinWidth(float v) {
  extras |= extrasSizing;
  minW = px(v);
  return this;
}
Node* Node::MinHeight(float v) {
  extras |= extrasSizing;
  minH = px(v);
  return this;
}
Node* Node::MaxWidth(float v) {
  extras |= extrasSizing;
  maxW = px(v);
  return this;
}
Node* Node::MaxHeight(float v) {
  extras |= extrasSizing;
  maxH = px(v);
  return this;
}
Node* Node::MinWidthPercent(float v) {
  extras |= extrasSizing;
  minW = pct(v);
  return this;
}
Node* Node::MinHeightPercent(float v) {
  extras |= extrasSizing;
  minH = pct(v);
  return this;
}
Node* Node::MaxWidthPercent(float v) {
  extras |= extrasSizing;
  maxW = pct(v);
  return this;
}
Node* Node::MaxHeightPercent(float v) {
  extras |= extrasSizing;
  maxH = pct(v);
  return this;
}
Node* Node::AspectRatio(float r) {
  extras |= extrasSizing;
  aspect = r;
  return this;
}

// ---- position ----

Node* Node::Absolute() {
  flags |= flagOutOfFlow;
  return this;
}
Node* Node::Top(float v) {
  inset[sideTop] = px(v);
  return this;
}
Node* Node::Bottom(float v) {
  inset[sideBottom] = px(v);
  return this;
}
Node* Node::Right(float v) {
  inset[sideRight] = px(v);
  logical &= ~(rtl() ? logInsetStart : logInsetEnd);
  return this;
}
Node* Node::Left(float v) {
  inset[sideLeft] = px(v);
  logical &= ~(rtl() ? logInsetEnd : logInsetStart);
  return this;
}
Node* Node::TopPercent(float v) {
  inset[sideTop] = pct(v);
  return this;
}
Node* Node::BottomPercent(float v) {
  inset[sideBottom] = pct(v);
  return this;
}
Node* Node::RightPercent(float v) {
  inset[sideRight] = pct(v);
  logical &= ~(rtl() ? logInsetStart : logInsetEnd);
  return this;
}
Node* Node::LeftPercent(float v) {
  inset[sideLeft] = pct(v);
  logical &= ~(rtl() ? logInsetEnd : logInsetStart);
  return this;
}
Node* Node::Attach(uint8_t a, uint8_t o) {
  flags |= flagOutOfFlow;
  attach = attachment(a, o);
  return this;
}
Node* Node::AttachTo(Node* target, uint8_t a, uint8_t o) {
  if (target == nullptr) return this;
  flags |= flagOutOfFlow;
  attach = attachment(a, o);
  extras |= extrasLinks;
  popover = target;
  if (c != nullptr) c->attached = true;
  if ((dir & 2) == 0) setDir(this, target->rtl(), false);
  return this;
}

// ---- visuals ----

Node* Node::Background(Color c0) {
  bg = c0;
  if (fill == FillKind::Gradient || fill == FillKind::Conic) fill = FillKind::Background;
  return this;
}
Node* Node::Stripes(Color c0, float w0, float gap, float angle) {
  rareMut().stripe = {c0, w0, gap, angle};
  fill = FillKind::Stripes;
  return this;
}
Node* Node::Gradient(Color from, Color to, float angle) {
  ui::LinearGradient& grad = rareMut().grad;
  grad.From = from;
  grad.To = to;
  grad.Angle = angle;
  grad.Start = grad.End = 0;
  grad.Oklab = false;
  grad.Stops.clear();
  fill = FillKind::Gradient;
  return this;
}
Node* Node::LinearGradient(const ui::LinearGradient& g) {
  rareMut().grad = g;
  fill = FillKind::Gradient;
  return this;
}
GradientPaints* Node::Gradients() {
  if (grads == nullptr) grads = std::make_shared<GradientPaints>();
  owns |= ownsPaints;
  return grads.get();
}
Node* Node::ConicGradient(const ui::ConicGradient& g) {
  Gradients()->conic = g;
  fill = FillKind::Conic;
  return this;
}
Node* Node::BorderLinearGradient(const ui::LinearGradient& g) {
  Gradients()->borderLinear = g;
  grads->border = 1;
  return this;
}
Node* Node::BorderConicGradient(const ui::ConicGradient& g) {
  Gradients()->borderConic = g;
  grads->border = 2;
  return this;
}
Node* Node::Grayscale() {
  gray = true;
  return this;
}
Node* Node::Selectable() {
  // Selection works on boxes and texts as a whole; inline spans follow their text.
  if ((kind != kindBox && kind != kindText) || (parent != nullptr && parent->kind == kindText)) return this;
  flags = (flags | flagSelectable) & ~flagUnselectable;
  return this;
}
Node* Node::Unselectable() {
  if (parent != nullptr && parent->kind == kindText) return this;
  flags = (flags | flagUnselectable) & ~flagSelectable;
  return this;
}
Node* Node::Blur(float r) {
  owns |= ownsTail;
  blurR = std::max(r, 0.0f);
  return this;
}
Node* Node::Radius(const float* v, size_t n) {
  if (n == 1) radius = {v[0], v[0], v[0], v[0]};
  if (n == 4) radius = {v[0], v[1], v[2], v[3]};
  return this;
}
Node* Node::Shadow(float x0, float y0, float b, float spread, Color c0) {
  shadows.push_back({x0, y0, b, spread, c0, false});
  owns |= ownsPaints;
  return this;
}
Node* Node::InsetShadow(float x0, float y0, float b, float spread, Color c0) {
  shadows.push_back({x0, y0, b, spread, c0, true});
  owns |= ownsPaints;
  return this;
}
Node* Node::Dividers(float w0, Color c0) {
  if (w0 > 0 && c0.A != 0) {
    flags |= flagDividers;
    if (c != nullptr) c->dividers.push_back({this, w0, c0});
  }
  return this;
}
Node* Node::Opacity(float o) {
  opacity = std::min(std::max(o, 0.0f), 1.0f);
  opacitySet = true;
  return this;
}
Node* Node::Cursor(ui::Cursor cur) {
  cursor = Choose(cur);
  return this;
}
Node* Node::Clip() {
  flags |= flagClipX | flagClipY;
  return this;
}
Node* Node::ClipX() {
  flags |= flagClipX;
  return this;
}
Node* Node::ClipY() {
  flags |= flagClipY;
  return this;
}
Node* Node::Invisible() {
  flags |= flagInvisible;
  return this;
}
Node* Node::Debug() {
  flags |= flagDebug;
  return this;
}

// ---- text style ----

Node* Node::Font(std::string_view f) {
  ts.family.assign(f);
  ts.set |= tsFamily;
  owns |= ownsStyle;
  return this;
}
Node* Node::FontSize(float v) {
  ts.size = v;
  ts.set |= tsSize;
  owns |= ownsStyle;
  return this;
}
Node* Node::FontWeight(int wgt) {
  ts.weight = wgt;
  ts.set |= tsWeight;
  owns |= ownsStyle;
  return this;
}
Node* Node::Bold() { return FontWeight(700); }
Node* Node::Italic() {
  ts.italic = true;
  ts.set |= tsItalic;
  owns |= ownsStyle;
  return this;
}
Node* Node::TextColor(Color c0) {
  ts.color = c0;
  ts.set |= tsColor;
  owns |= ownsStyle;
  return this;
}
Node* Node::SelectionColor(Color c0) {
  ts.selection = c0;
  ts.set |= tsSelection;
  owns |= ownsStyle;
  return this;
}
Node* Node::LineHeight(float v) {
  ts.lineHeight = v;
  ts.fixedLine = false;
  ts.set |= tsLineHeight;
  owns |= ownsStyle;
  return this;
}
Node* Node::FixedLineHeight(float v) {
  ts.lineHeight = v;
  ts.fixedLine = true;
  ts.set |= tsLineHeight;
  owns |= ownsStyle;
  return this;
}
Node* Node::TextAlign(Align a) {
  ts.align = a;
  ts.set |= tsAlign;
  owns |= ownsStyle;
  return this;
}
Node* Node::Underline() {
  ts.underline = true;
  ts.wavy = false;
  ts.set |= tsUnderline;
  owns |= ownsStyle;
  return this;
}
Node* Node::WavyUnderline() {
  ts.underline = true;
  ts.wavy = true;
  ts.set |= tsUnderline;
  owns |= ownsStyle;
  return this;
}
Node* Node::Strikethrough() {
  ts.strike = true;
  ts.set |= tsStrike;
  owns |= ownsStyle;
  return this;
}
Node* Node::LetterSpacing(float v) {
  ts.spacing = v;
  ts.set |= tsSpacing;
  owns |= ownsStyle;
  return this;
}
Node* Node::FontFeatures(const std::string_view* f, size_t n) {
  ts.features.clear();
  for (size_t i = 0; i < n; i++) {
    if (i > 0) ts.features += ',';
    ts.features.append(f[i]);
  }
  ts.set |= tsFeatures;
  owns |= ownsStyle;
  return this;
}
Node* Node::DecorationColor(Color c0) {
  ts.decoColor = c0;
  ts.set |= tsDecoColor;
  owns |= ownsStyle;
  return this;
}
Node* Node::DecorationThickness(float v) {
  ts.decoThick = v;
  ts.set |= tsDecoThick;
  owns |= ownsStyle;
  return this;
}
Node* Node::TextBackground(Color c0) {
  ts.background = c0;
  ts.set |= tsBackground;
  owns |= ownsStyle;
  return this;
}
Node* Node::Lang(std::string_view tag) {
  ts.lang.assign(tag);
  owns |= ownsStyle;
  if (tag.empty()) {
    ts.set &= ~tsLang;
  } else {
    ts.set |= tsLang;
  }
  return this;
}
Node* Node::MaxLines(int n) {
  maxLines = n;
  owns |= ownsTail;
  return this;
}
Node* Node::SingleLine() {
  single = true;
  maxLines = 1;
  owns |= ownsTail;
  return this;
}
Node* Node::NoWrap() {
  noWrap = true;
  owns |= ownsTail;
  return this;
}
Node* Node::Ellipsis(std::string_view s) {
  rareMut().ellipsis.assign(s);
  return this;
}

// ---- behaviour ----

Node* Node::Disabled(bool b) {
  if (b) {
    flags |= flagDisabled;
  } else {
    flags &= ~flagDisabled;
  }
  return this;
}
Node* Node::Focusable() {
  flags |= flagFocusable;
  return this;
}
Node* Node::DragWindow() {
  flags |= flagDragWindow;
  return this;
}
Node* Node::PassThrough() {
  flags |= flagPassThrough;
  return this;
}
Node* Node::FocusRing(bool b) {
  if (b) {
    flags &= ~flagNoFocusRing;
  } else {
    flags |= flagNoFocusRing;
  }
  return this;
}
Node* Node::KeepFocus() {
  flags |= flagKeepFocus;
  return this;
}
Node* Node::Label(std::string_view s) {
  NodeNames& m = namesMut();
  m.label.assign(s);
  if (m.keptLabel != nullptr) m.keptLabel.reset();
  return this;
}
Node* Node::Label(const std::shared_ptr<const std::string>& kept) {
  NodeNames& m = namesMut();
  if (!m.label.empty()) m.label.clear();
  m.keptLabel = kept;
  return this;
}

// ---- grid ----

Node* Node::Grid() {
  if (row && align == AlignCenter) align = AlignAuto;
  grid = true;
  row = false;
  return this;
}
Node* Node::Columns(int n) {
  cols.assign(static_cast<size_t>(std::max(n, 0)), Fr(1));
  owns |= ownsTracks;
  return this;
}
Node* Node::Rows(int n) {
  rows.assign(static_cast<size_t>(std::max(n, 0)), Fr(1));
  owns |= ownsTracks;
  return this;
}
Node* Node::ColumnTracks(const Track* t, size_t n) {
  cols.assign(t, t + n);
  owns |= ownsTracks;
  return this;
}
Node* Node::RowTracks(const Track* t, size_t n) {
  rows.assign(t, t + n);
  owns |= ownsTracks;
  return this;
}
Node* Node::ColumnStart(int v) {
  extras |= extrasSizing;
  cell.col = static_cast<int16_t>(v <= 0 ? 1 : v);
  return this;
}
Node* Node::RowStart(int v) {
  extras |= extrasSizing;
  cell.row = static_cast<int16_t>(v <= 0 ? 1 : v);
  return this;
}
Node* Node::ColumnSpan(int v) {
  extras |= extrasSizing;
  cell.colSpan = static_cast<int16_t>(v);
  return this;
}
Node* Node::RowSpan(int v) {
  extras |= extrasSizing;
  cell.rowSpan = static_cast<int16_t>(v);
  return this;
}
Node* Node::JustifyItems(Align a) {
  extras |= extrasSizing;
  justifyItems = a;
  return this;
}
Node* Node::JustifySelf(Align a) {
  extras |= extrasSizing;
  justifySelf = a;
  return this;
}

// ---- writing direction ----

void swapLogical(Node* n) {
  if (n->logical & (logPadStart | logPadEnd)) std::swap(n->pad[sideRight], n->pad[sideLeft]);
  if (n->logical & (logMarginStart | logMarginEnd)) std::swap(n->margin[sideRight], n->margin[sideLeft]);
  if (n->logical & (logBorderStart | logBorderEnd)) std::swap(n->border[sideRight], n->border[sideLeft]);
  if (n->logical & (logInsetStart | logInsetEnd)) std::swap(n->inset[sideRight], n->inset[sideLeft]);
}

void setDir(Node* n, bool rtl, bool explicitDir) {
  bool old = n->dir & 1;
  n->dir = static_cast<uint8_t>((rtl ? 1 : 0) | (explicitDir ? 2 : 0));
  if (old == rtl) return;
  swapLogical(n);
  for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
    if ((ch->dir & 2) == 0) {
      // A child made before may have closed with its layout key.
      if (ch->c != nullptr) ch->c->touch(ch);
      setDir(ch, rtl, false);
    }
  }
}

Node* Node::Direction(ui::Direction d) {
  setDir(this, d == RightToLeft, true);
  return this;
}

namespace {

int startSide(const Node* n) { return n->rtl() ? sideRight : sideLeft; }
int endSide(const Node* n) { return n->rtl() ? sideLeft : sideRight; }

}  // namespace

Node* Node::PaddingStart(float v) {
  pad[startSide(this)] = v;
  logical |= logPadStart;
  return this;
}
Node* Node::PaddingEnd(float v) {
  pad[endSide(this)] = v;
  logical |= logPadEnd;
  return this;
}
Node* Node::MarginStart(float v) {
  extras |= extrasSizing;
  margin[startSide(this)] = v;
  logical |= logMarginStart;
  return this;
}
Node* Node::MarginEnd(float v) {
  extras |= extrasSizing;
  margin[endSide(this)] = v;
  logical |= logMarginEnd;
  return this;
}
Node* Node::BorderStartWidth(float v) {
  border[startSide(this)] = v;
  logical |= logBorderStart;
  return this;
}
Node* Node::BorderEndWidth(float v) {
  border[endSide(this)] = v;
  logical |= logBorderEnd;
  return this;
}
Node* Node::Start(float v) {
  inset[startSide(this)] = px(v);
  logical |= logInsetStart;
  return this;
}
Node* Node::End(float v) {
  inset[endSide(this)] = px(v);
  logical |= logInsetEnd;
  return this;
}
Node* Node::StartPercent(float v) {
  inset[startSide(this)] = pct(v);
  logical |= logInsetStart;
  return this;
}
Node* Node::EndPercent(float v) {
  inset[endSide(this)] = pct(v);
  logical |= logInsetEnd;
  return this;
}

// ---- scrolling ----

Node* Node::TrackScroll(ScrollState* s) {
  extras |= extrasLinks;
  track = s;
  if (s == nullptr) return this;
  bindHandle(this, s);
  if (adoptScroll(this) && first != nullptr && c != nullptr && c->rt != nullptr) c->rt->consumed = true;
  return this;
}
Node* Node::ScrollIntoView() {
  if (!hasState()) return this;
  c->reveal.push_back(this);
  return this;
}
Node* Node::ScrollWith(Node* other) {
  extras |= extrasLinks;
  followX = other;
  return this;
}
Node* Node::RowWidth(float w0) {
  if (w0 > 0) {
    flags |= flagScrollX;
  } else {
    flags &= ~flagScrollX;
  }
  return this;
}

}  // namespace navo::ui
