// Property setters of the element record: they store values and flags and return the node.
#include <algorithm>

#include "navo/ui/engine.h"

namespace navo::ui {

namespace {

// Box shorthand: top, right, bottom, left from one to four values; other counts give zeros.
std::array<float, 4> edges(const float* v, size_t n) {
  switch (n) {
    case 1: return {v[0], v[0], v[0], v[0]};
    case 2: return {v[0], v[1], v[0], v[1]};
    case 3: return {v[0], v[1], v[2], v[1]};
    case 4: return {v[0], v[1], v[2], v[3]};
    default: return {0, 0, 0, 0};
  }
}

uint8_t attachment(uint8_t a, uint8_t o) {
  return static_cast<uint8_t>(1 + 15 * std::min<int>(a, 14) + std::min<int>(o, 14));
}

}  // namespace

node* node::add(node* child) {
  child->parent = this;
  child->depth = depth + 1;
  if (last == nullptr) {
    first = child;
  } else {
    last->next = child;
  }
  last = child;
  nchild++;
  return this;
}

// ---- flex ----

node* node::Row() {
  row = true;
  grid = false;
  if (align == AlignAuto) align = AlignCenter;
  return this;
}
node* node::Column() {
  row = false;
  grid = false;
  return this;
}
node* node::Reverse() {
  reverse = true;
  return this;
}
node* node::Wrap() {
  wrap = true;
  return this;
}
node* node::WrapReverse() {
  wrap = true;
  wrapReverse = true;
  return this;
}
node* node::Gap(float v) {
  gapX = gapY = v;
  return this;
}
node* node::GapX(float v) {
  gapX = v;
  return this;
}
node* node::GapY(float v) {
  gapY = v;
  return this;
}
node* node::Justify(Align a) {
  justify = a;
  return this;
}
node* node::AlignItems(Align a) {
  align = a;
  return this;
}
node* node::AlignSelf(Align a) {
  self = a;
  return this;
}
node* node::AlignContent(Align a) {
  alignContent = a;
  return this;
}
node* node::Center() {
  justify = align = AlignCenter;
  return this;
}
node* node::Grow(float g) {
  grow = g;
  if (basis.u == 0) basis = pct(0);
  return this;
}
node* node::Shrink(float s) {
  shrink = s;
  return this;
}
node* node::Basis(float v) {
  basis = px(v);
  return this;
}
node* node::BasisPercent(float v) {
  basis = pct(v);
  return this;
}

// ---- box model ----

node* node::Padding(const float* v, size_t n) {
  pad = edges(v, n);
  logical &= ~(logPadStart | logPadEnd);
  return this;
}
node* node::PaddingX(float v) {
  pad[sideRight] = pad[sideLeft] = v;
  logical &= ~(logPadStart | logPadEnd);
  return this;
}
node* node::PaddingY(float v) {
  pad[sideTop] = pad[sideBottom] = v;
  return this;
}
node* node::Margin(const float* v, size_t n) {
  margin = edges(v, n);
  logical &= ~(logMarginStart | logMarginEnd);
  return this;
}
node* node::MarginX(float v) {
  margin[sideRight] = margin[sideLeft] = v;
  logical &= ~(logMarginStart | logMarginEnd);
  return this;
}
node* node::MarginY(float v) {
  margin[sideTop] = margin[sideBottom] = v;
  return this;
}
node* node::ScrollbarInsets(const float* v, size_t n) {
  barInset = edges(v, n);
  return this;
}
node* node::Border(float width0, Color c0) {
  border = {width0, width0, width0, width0};
  borderC = c0;
  logical &= ~(logBorderStart | logBorderEnd);
  return this;
}
node* node::BorderWidth(const float* v, size_t n) {
  border = edges(v, n);
  logical &= ~(logBorderStart | logBorderEnd);
  return this;
}
node* node::BorderColor(Color c0) {
  borderC = c0;
  return this;
}
node* node::SetBorderStyle(BorderStyle s) {
  borderStyle = s;
  return this;
}

// ---- size ----

node* node::Width(float v) {
  width = px(v);
  return this;
}
node* node::Height(float v) {
  height = px(v);
  return this;
}
node* node::Size(float w0, float h0) {
  width = px(w0);
  height = px(h0);
  return this;
}
node* node::WidthPercent(float v) {
  width = pct(v);
  return this;
}
node* node::HeightPercent(float v) {
  height = pct(v);
  return this;
}
node* node::FillWidth() {
  width = pct(100);
  return this;
}
node* node::FillHeight() {
  height = pct(100);
  return this;
}
node* node::Fill() {
  width = height = pct(100);
  return this;
}
node* node::MinWidth(float v) {
  minW = px(v);
  return this;
}
node* node::MinHeight(float v) {
  minH = px(v);
  return this;
}
node* node::MaxWidth(float v) {
  maxW = px(v);
  return this;
}
node* node::MaxHeight(float v) {
  maxH = px(v);
  return this;
}
node* node::MinWidthPercent(float v) {
  minW = pct(v);
  return this;
}
node* node::MinHeightPercent(float v) {
  minH = pct(v);
  return this;
}
node* node::MaxWidthPercent(float v) {
  maxW = pct(v);
  return this;
}
node* node::MaxHeightPercent(float v) {
  maxH = pct(v);
  return this;
}
node* node::AspectRatio(float r) {
  aspect = r;
  return this;
}

// ---- position ----

node* node::Absolute() {
  flags |= flagOutOfFlow;
  return this;
}
node* node::Top(float v) {
  inset[sideTop] = px(v);
  return this;
}
node* node::Bottom(float v) {
  inset[sideBottom] = px(v);
  return this;
}
node* node::Right(float v) {
  inset[sideRight] = px(v);
  logical &= ~(rtl() ? logInsetStart : logInsetEnd);
  return this;
}
node* node::Left(float v) {
  inset[sideLeft] = px(v);
  logical &= ~(rtl() ? logInsetEnd : logInsetStart);
  return this;
}
node* node::TopPercent(float v) {
  inset[sideTop] = pct(v);
  return this;
}
node* node::BottomPercent(float v) {
  inset[sideBottom] = pct(v);
  return this;
}
node* node::RightPercent(float v) {
  inset[sideRight] = pct(v);
  logical &= ~(rtl() ? logInsetStart : logInsetEnd);
  return this;
}
node* node::LeftPercent(float v) {
  inset[sideLeft] = pct(v);
  logical &= ~(rtl() ? logInsetEnd : logInsetStart);
  return this;
}
node* node::Attach(uint8_t a, uint8_t o) {
  flags |= flagOutOfFlow;
  attach = attachment(a, o);
  return this;
}
node* node::AttachTo(node* target, uint8_t a, uint8_t o) {
  if (target == nullptr) return this;
  flags |= flagOutOfFlow;
  attach = attachment(a, o);
  popover = target;
  if ((dir & 2) == 0) setDir(this, target->rtl(), false);
  return this;
}

// ---- visuals ----

node* node::Background(Color c0) {
  bg = c0;
  if (fill == 1 || fill == 4) fill = 0;
  return this;
}
node* node::Stripes(Color c0, float w0, float gap, float angle) {
  stripe = {c0, w0, gap, angle};
  fill = 2;
  return this;
}
node* node::Gradient(Color from, Color to, float angle) {
  grad.From = from;
  grad.To = to;
  grad.Angle = angle;
  grad.Start = grad.End = 0;
  grad.Oklab = false;
  grad.Stops.clear();
  fill = 1;
  return this;
}
node* node::LinearGradient(const ui::LinearGradient& g) {
  grad = g;
  fill = 1;
  return this;
}
gradients* node::Gradients() {
  if (grads == nullptr) grads = std::make_shared<gradients>();
  return grads.get();
}
node* node::ConicGradient(const ui::ConicGradient& g) {
  Gradients()->conic = g;
  fill = 4;
  return this;
}
node* node::BorderLinearGradient(const ui::LinearGradient& g) {
  Gradients()->borderLinear = g;
  grads->border = 1;
  return this;
}
node* node::BorderConicGradient(const ui::ConicGradient& g) {
  Gradients()->borderConic = g;
  grads->border = 2;
  return this;
}
node* node::Grayscale() {
  gray = true;
  return this;
}
node* node::Selectable() {
  // Selection works on boxes and texts as a whole; inline spans follow their text.
  if ((kind != kindBox && kind != kindText) || (parent != nullptr && parent->kind == kindText)) return this;
  flags = (flags | flagSelectable) & ~flagUnselectable;
  return this;
}
node* node::Unselectable() {
  if (parent != nullptr && parent->kind == kindText) return this;
  flags = (flags | flagUnselectable) & ~flagSelectable;
  return this;
}
node* node::Blur(float r) {
  blur = std::max(r, 0.0f);
  return this;
}
node* node::Radius(const float* v, size_t n) {
  if (n == 1) radius = {v[0], v[0], v[0], v[0]};
  if (n == 4) radius = {v[0], v[1], v[2], v[3]};
  return this;
}
node* node::Shadow(float x0, float y0, float b, float spread, Color c0) {
  shadows.push_back({x0, y0, b, spread, c0, false});
  return this;
}
node* node::InsetShadow(float x0, float y0, float b, float spread, Color c0) {
  shadows.push_back({x0, y0, b, spread, c0, true});
  return this;
}
node* node::Dividers(float w0, Color c0) {
  if (w0 > 0 && c0.A != 0) {
    flags |= flagDividers;
    if (c != nullptr) c->dividers.push_back({this, w0, c0});
  }
  return this;
}
node* node::Opacity(float o) {
  opacity = std::min(std::max(o, 0.0f), 1.0f);
  opacitySet = true;
  return this;
}
node* node::Cursor(ui::Cursor cur) {
  cursor = static_cast<uint8_t>(cur + 1);
  return this;
}
node* node::Clip() {
  flags |= flagClipX | flagClipY;
  return this;
}
node* node::ClipX() {
  flags |= flagClipX;
  return this;
}
node* node::ClipY() {
  flags |= flagClipY;
  return this;
}
node* node::Invisible() {
  flags |= flagInvisible;
  return this;
}
node* node::Debug() {
  flags |= flagDebug;
  return this;
}

// ---- text style ----

node* node::Font(std::string_view f) {
  ts.family.assign(f);
  ts.set |= tsFamily;
  return this;
}
node* node::FontSize(float v) {
  ts.size = v;
  ts.set |= tsSize;
  return this;
}
node* node::FontWeight(int wgt) {
  ts.weight = wgt;
  ts.set |= tsWeight;
  return this;
}
node* node::Bold() { return FontWeight(700); }
node* node::Italic() {
  ts.italic = true;
  ts.set |= tsItalic;
  return this;
}
node* node::TextColor(Color c0) {
  ts.color = c0;
  ts.set |= tsColor;
  return this;
}
node* node::SelectionColor(Color c0) {
  ts.selection = c0;
  ts.set |= tsSelection;
  return this;
}
node* node::LineHeight(float v) {
  ts.lineHeight = v;
  ts.fixedLine = false;
  ts.set |= tsLineHeight;
  return this;
}
node* node::FixedLineHeight(float v) {
  ts.lineHeight = v;
  ts.fixedLine = true;
  ts.set |= tsLineHeight;
  return this;
}
node* node::TextAlign(Align a) {
  ts.align = a;
  ts.set |= tsAlign;
  return this;
}
node* node::Underline() {
  ts.underline = true;
  ts.wavy = false;
  ts.set |= tsUnderline;
  return this;
}
node* node::WavyUnderline() {
  ts.underline = true;
  ts.wavy = true;
  ts.set |= tsUnderline;
  return this;
}
node* node::Strikethrough() {
  ts.strike = true;
  ts.set |= tsStrike;
  return this;
}
node* node::LetterSpacing(float v) {
  ts.spacing = v;
  ts.set |= tsSpacing;
  return this;
}
node* node::FontFeatures(const std::string_view* f, size_t n) {
  ts.features.clear();
  for (size_t i = 0; i < n; i++) {
    if (i > 0) ts.features += ',';
    ts.features.append(f[i]);
  }
  ts.set |= tsFeatures;
  return this;
}
node* node::DecorationColor(Color c0) {
  ts.decoColor = c0;
  ts.set |= tsDecoColor;
  return this;
}
node* node::DecorationThickness(float v) {
  ts.decoThick = v;
  ts.set |= tsDecoThick;
  return this;
}
node* node::TextBackground(Color c0) {
  ts.background = c0;
  ts.set |= tsBackground;
  return this;
}
node* node::Lang(std::string_view tag) {
  ts.lang.assign(tag);
  if (tag.empty()) {
    ts.set &= ~tsLang;
  } else {
    ts.set |= tsLang;
  }
  return this;
}
node* node::MaxLines(int n) {
  maxLines = n;
  return this;
}
node* node::SingleLine() {
  single = true;
  maxLines = 1;
  return this;
}
node* node::NoWrap() {
  noWrap = true;
  return this;
}
node* node::Ellipsis(std::string_view s) {
  ellipsis.assign(s);
  return this;
}

// ---- behaviour ----

node* node::Disabled(bool b) {
  if (b) {
    flags |= flagDisabled;
  } else {
    flags &= ~flagDisabled;
  }
  return this;
}
node* node::Focusable() {
  flags |= flagFocusable;
  return this;
}
node* node::DragWindow() {
  flags |= flagDragWindow;
  return this;
}
node* node::PassThrough() {
  flags |= flagPassThrough;
  return this;
}
node* node::FocusRing(bool b) {
  if (b) {
    flags &= ~flagNoFocusRing;
  } else {
    flags |= flagNoFocusRing;
  }
  return this;
}
node* node::KeepFocus() {
  flags |= flagKeepFocus;
  return this;
}
node* node::Label(std::string_view s) {
  label.assign(s);
  return this;
}

// ---- grid ----

node* node::Grid() {
  if (row && align == AlignCenter) align = AlignAuto;
  grid = true;
  row = false;
  return this;
}
node* node::Columns(int n) {
  cols.assign(static_cast<size_t>(std::max(n, 0)), Fr(1));
  return this;
}
node* node::Rows(int n) {
  rows.assign(static_cast<size_t>(std::max(n, 0)), Fr(1));
  return this;
}
node* node::ColumnTracks(const Track* t, size_t n) {
  cols.assign(t, t + n);
  return this;
}
node* node::RowTracks(const Track* t, size_t n) {
  rows.assign(t, t + n);
  return this;
}
node* node::ColumnStart(int v) {
  cell.col = static_cast<int16_t>(v <= 0 ? 1 : v);
  return this;
}
node* node::RowStart(int v) {
  cell.row = static_cast<int16_t>(v <= 0 ? 1 : v);
  return this;
}
node* node::ColumnSpan(int v) {
  cell.colSpan = static_cast<int16_t>(v);
  return this;
}
node* node::RowSpan(int v) {
  cell.rowSpan = static_cast<int16_t>(v);
  return this;
}
node* node::JustifyItems(Align a) {
  justifyItems = a;
  return this;
}
node* node::JustifySelf(Align a) {
  justifySelf = a;
  return this;
}

// ---- writing direction ----

void swapLogical(node* n) {
  if (n->logical & (logPadStart | logPadEnd)) std::swap(n->pad[sideRight], n->pad[sideLeft]);
  if (n->logical & (logMarginStart | logMarginEnd)) std::swap(n->margin[sideRight], n->margin[sideLeft]);
  if (n->logical & (logBorderStart | logBorderEnd)) std::swap(n->border[sideRight], n->border[sideLeft]);
  if (n->logical & (logInsetStart | logInsetEnd)) std::swap(n->inset[sideRight], n->inset[sideLeft]);
}

void setDir(node* n, bool rtl, bool explicitDir) {
  bool old = n->dir & 1;
  n->dir = static_cast<uint8_t>((rtl ? 1 : 0) | (explicitDir ? 2 : 0));
  if (old == rtl) return;
  swapLogical(n);
  for (node* ch = n->first; ch != nullptr; ch = ch->next) {
    if ((ch->dir & 2) == 0) setDir(ch, rtl, false);
  }
}

node* node::Direction(ui::Direction d) {
  setDir(this, d == RightToLeft, true);
  return this;
}

namespace {

int startSide(const node* n) { return n->rtl() ? sideRight : sideLeft; }
int endSide(const node* n) { return n->rtl() ? sideLeft : sideRight; }

}  // namespace

node* node::PaddingStart(float v) {
  pad[startSide(this)] = v;
  logical |= logPadStart;
  return this;
}
node* node::PaddingEnd(float v) {
  pad[endSide(this)] = v;
  logical |= logPadEnd;
  return this;
}
node* node::MarginStart(float v) {
  margin[startSide(this)] = v;
  logical |= logMarginStart;
  return this;
}
node* node::MarginEnd(float v) {
  margin[endSide(this)] = v;
  logical |= logMarginEnd;
  return this;
}
node* node::BorderStartWidth(float v) {
  border[startSide(this)] = v;
  logical |= logBorderStart;
  return this;
}
node* node::BorderEndWidth(float v) {
  border[endSide(this)] = v;
  logical |= logBorderEnd;
  return this;
}
node* node::Start(float v) {
  inset[startSide(this)] = px(v);
  logical |= logInsetStart;
  return this;
}
node* node::End(float v) {
  inset[endSide(this)] = px(v);
  logical |= logInsetEnd;
  return this;
}
node* node::StartPercent(float v) {
  inset[startSide(this)] = pct(v);
  logical |= logInsetStart;
  return this;
}
node* node::EndPercent(float v) {
  inset[endSide(this)] = pct(v);
  logical |= logInsetEnd;
  return this;
}

// ---- scrolling ----

node* node::TrackScroll(ScrollState* s) {
  track = s;
  if (s == nullptr) return this;
  bindHandle(this, s);
  if (adoptScroll(this) && first != nullptr && c != nullptr && c->rt != nullptr) c->rt->consumed = true;
  return this;
}
node* node::ScrollIntoView() {
  if (!hasState()) return this;
  c->reveal.push_back(this);
  return this;
}
node* node::ScrollWith(node* other) {
  followX = other;
  return this;
}
node* node::RowWidth(float w0) {
  rowMinW = std::max(w0, 0.0f);
  if (w0 > 0) {
    flags |= flagScrollX;
  } else {
    flags &= ~flagScrollX;
  }
  return this;
}

}  // namespace navo::ui
