// The engine's input-method client (WidgetTextInput): the virtual text with the composition at
// the caret, offsets between UTF-16 units and runes, edits with their undo steps, and publishing.
//
// Sections: preparing and offsets; reading the text; edits; geometry.
#include "navo/ui/text/text_input_client.h"

#include <algorithm>

#include "base/strings.h"
#include "navo/internal/platform/text_context.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

namespace {

int64_t units16(std::string_view s) { return int64_t(base::UTF16Length(s)); }

// The bytes of s before UTF-16 offset u, snapped down to a whole rune.
std::string_view headUnits(std::string_view s, int64_t u) {
  return s.substr(0, platform::UTF16ByteOffset(s, int(std::max<int64_t>(u, 0))));
}

// The first n runes of s.
std::string_view headRunes(std::string_view s, int64_t n) {
  // Clamped before the cast: a negative count turned into size_t would become a huge offset
  // instead of an empty head.
  return s.substr(0, base::ByteOffsetOfRune(s, size_t(std::max<int64_t>(n, 0))));
}

// Runes a..b of s.
std::string_view sliceRunes(std::string_view s, int64_t a, int64_t b) {
  size_t x = base::ByteOffsetOfRune(s, size_t(std::max<int64_t>(a, 0)));
  size_t y = base::ByteOffsetOfRune(s, size_t(std::max<int64_t>(b, 0)));
  // Reversed or empty ranges give an empty view; without the test y - x would wrap around, as both
  // are unsigned.
  return y > x ? s.substr(x, y - x) : std::string_view();
}

}  // namespace

// ---- preparing and offsets ----

bool WidgetTextInput::alive() const { return !link_.holds || link_.holds(*ed_); }

// Runs first in each operation the platform can call, so that answers and edits start from the
// buffer's current text with the queued events applied.
void WidgetTextInput::prepare() {
  if (ed_->document != nullptr) ed_->syncBuffer();
  // The buffer is followed even when this returns early. processing_ stops re-entry: an
  // input-method call arriving while process() or publish() below is running is answered from the
  // engine as it stands, without working through the queue a second time.
  if (processing_ || ed_->queue.empty() || !alive()) return;
  // Keys queued before an input-method call are applied before the platform is answered.
  struct Guard {
    bool& f;
    // Lowers the flag however the block is left; a flag left standing would keep later calls from
    // ever applying the queue.
    ~Guard() { f = false; }
  } guard{processing_};
  processing_ = true;
  ed_->process();
  ed_->publish();
}

int64_t WidgetTextInput::virtualRune(int64_t u) const {
  const Editor& ed = *ed_;
  u = std::max<int64_t>(u, 0);
  int64_t total = ed.buf.utf16At(ed.length());
  if (!ed.compose.empty()) {
    int64_t b = ed.buf.utf16At(ed.caret), c = units16(ed.compose);
    if (u > b + c) return ed.buf.runeAtUTF16(std::min(u - c, total)) + runeCount(ed.compose);
    if (u > b) return ed.caret + runeCount(headUnits(ed.compose, u - b));
  }
  return ed.buf.runeAtUTF16(std::min(u, total));
}

// The inverse of virtualRune, with the same three zones. In its example rune 4 lies beyond caret +
// 1, so the buffer is asked for rune 3 and the composition's two units are added: 5 again. Offsets
// are clamped into the virtual text.
int64_t WidgetTextInput::virtualUnits(int64_t r) const {
  const Editor& ed = *ed_;
  r = std::max<int64_t>(r, 0);
  int64_t n = runeCount(ed.compose);
  if (ed.compose.empty() || r <= ed.caret) return ed.buf.utf16At(std::min(r, ed.length()));
  if (r > ed.caret + n) return ed.buf.utf16At(std::min(r - n, ed.length())) + units16(ed.compose);
  return ed.buf.utf16At(ed.caret) + units16(headRunes(ed.compose, r - ed.caret));
}

// ---- reading the text ----

std::pair<std::string, platform::TextRange> WidgetTextInput::TextForRange(platform::TextRange r) {
  prepare();
  const Editor& ed = *ed_;
  platform::TextRange n = platform::NormalizeTextRange(r);
  // Buffer text is never read in this branch, so neither the password nor its length reaches the
  // platform through the answer.
  if (ed.password) {
    // Only the composition, with offsets relative to its start.
    std::string_view a = headUnits(ed.compose, n.Start), b = headUnits(ed.compose, n.End);
    return {std::string(ed.compose.substr(a.size(), b.size() - std::min(a.size(), b.size()))),
            {int(units16(a)), int(units16(b))}};
  }
  int64_t b = virtualRune(n.Start), c = virtualRune(n.End);
  // Converted back from the runes, not copied from the request, so that the platform learns the
  // range really taken after clamping and snapping.
  platform::TextRange covered{int(virtualUnits(b)), int(virtualUnits(c))};
  std::string out;
  // Up to three pieces are joined: buffer before the caret, composition, buffer after it. With
  // "abcd", caret 2, composition "xy" and virtual runes 1..5 they are "b", "xy" and "c". Past the
  // composition k is taken off to get buffer offsets, and the max with the caret keeps the last
  // piece from repeating text before it.
  if (!ed.compose.empty()) {
    int64_t cr = ed.caret, k = runeCount(ed.compose);
    if (b < cr) out += ed.buf.slice(b, std::min(cr, c));
    int64_t from = std::max<int64_t>(0, b - cr), to = std::min(c - cr, k);
    if (from < to) out += sliceRunes(ed.compose, from, to);
    if (c > cr + k) out += ed.buf.slice(std::max(b - k, cr), std::min(c - k, ed.length()));
  } else if (b < c) {
    out = ed.buf.slice(b, std::min(c, ed.length()));
  }
  if (!base::ValidUTF8(out)) out = base::ToValidUTF8(out);
  return {std::move(out), covered};
}

platform::TextSelection WidgetTextInput::Selection() {
  prepare();
  const Editor& ed = *ed_;
  if (!ed.compose.empty()) {
    // composeSelected counts from the composition's start, so it is moved to the caret's unit
    // offset; for a password the composition is the whole text the platform sees and starts at 0.
    int shift = ed.password ? 0 : int(ed.buf.utf16At(ed.caret));
    return {{ed.composeSelected.Start + shift, ed.composeSelected.End + shift}, false};
  }
  if (ed.password) return {};
  auto [lo, hi] = ed.span();
  // The platform takes a single range, so of several selected ones the range touching the caret is
  // reported, or an empty range at the caret when none does.
  if (ed.visualSelection && ed.selected.size() > 1) {
    lo = hi = ed.caret;
    for (const text::Range& g : ed.selected) {
      if (g.Start <= ed.caret && ed.caret <= g.End) {
        lo = g.Start;
        hi = g.End;
        break;
      }
    }
  }
  // Reversed means that the caret sits at the low end of a selection that is not empty. No
  // composition shift is needed, since the composition is empty here.
  return {{int(ed.buf.utf16At(lo)), int(ed.buf.utf16At(hi))}, lo == ed.caret && lo != hi};
}

std::optional<platform::TextRange> WidgetTextInput::MarkedRange() {
  prepare();
  const Editor& ed = *ed_;
  if (ed.compose.empty()) return std::nullopt;
  int a = ed.password ? 0 : int(ed.buf.utf16At(ed.caret));
  return platform::TextRange{a, a + int(units16(ed.compose))};
}

// ---- edits ----

void WidgetTextInput::ReplaceText(const platform::TextRange* range, std::string_view text) {
  prepare();
  Editor& ed = *ed_;
  // The element's callback comes before the read-only test, so it also gets text for a read-only
  // input. When it consumes the text, the engine's text and composition stay as they are.
  if (link_.offer) {
    InputEvent ev;
    ev.Kind = InputKind::kText;
    ev.Text = std::string(text);
    if (link_.offer(ev)) return;
  }
  if (ed.readOnly) return;
  // A password's offsets count within the composition alone, so a given range cannot address the
  // text and is ignored.
  if (range == nullptr || ed.password) {
    if (!ed.compose.empty()) {
      // The text lands where the composition was, in the composition's undo step.
      ed.compose.clear();
      ed.replace(ed.caret, ed.caret, text);
    } else {
      ed.insert(text);
    }
  } else {
    platform::TextRange n = platform::NormalizeTextRange(*range);
    // Both ends are converted while the composition is still separate; virtualRune needs compose
    // and caret as they were when the platform chose its offsets.
    int64_t a = virtualRune(n.Start), b = virtualRune(n.End);
    // Read before commitCompose ends the composition. A new undo record is made only when none was
    // under way; otherwise the replacement joins the composition's step.
    bool active = ed.compositionActive || !ed.compose.empty();
    // Committing puts the composition into the text: the virtual offsets are now text offsets.
    ed.commitCompose();
    if (!active) ed.record(false);
    ed.replace(a, b, text);
  }
  ed.compose.clear();
  ed.compositionActive = false;
  ed.composeCaret = 0;
  ed.composeSelected = {};
  ed.hasDesired = false;
  ed.revealCaret();
  // Published last, so that the bound text receives the finished edit and not a state between the
  // steps above.
  ed.publish();
}

void WidgetTextInput::SetMarkedText(const platform::TextRange* range, std::string_view text,
                                    platform::TextRange selected) {
  prepare();
  Editor& ed = *ed_;
  platform::TextRange sel = platform::NormalizeTextRange(selected);
  if (link_.offer) {
    InputEvent ev;
    ev.Kind = InputKind::kComposition;
    ev.Text = std::string(text);
    // The event's caret is in runes, while the platform gave units: the end of the selection is
    // counted within the new text.
    ev.Caret = int(runeCount(headUnits(text, sel.End)));
    if (link_.offer(ev)) return;
  }
  if (ed.readOnly) return;
  // Continuing a composition without a range skips this block: only compose changes, and the
  // buffer's text is left alone. An empty text leaves compositionActive set, so the next call
  // still continues in the same undo step.
  if (!ed.compositionActive || range != nullptr) {
    // The text the composition replaces leaves first, in the composition's own undo step.
    auto [lo, hi] = ed.span();
    // Span and ranges are taken before commitCompose, which changes the text and may move the
    // caret.
    std::vector<text::Range> rs = ed.selectedRanges();
    bool ranged = range != nullptr && !ed.password;
    if (ranged) {
      platform::TextRange n = platform::NormalizeTextRange(*range);
      lo = virtualRune(n.Start);
      hi = virtualRune(n.End);
    }
    // A running composition already has its undo step, and its committed text stays in it;
    // otherwise a fresh step is recorded before anything is removed.
    if (ed.compositionActive && !ed.compose.empty()) {
      ed.commitCompose();
    } else {
      ed.commitCompose();
      ed.record(false);
    }
    ed.compositionActive = true;
    if (range != nullptr || rs.size() < 2) {
      ed.replace(lo, hi, "");
    } else {
      // Last range first, so that a removal does not shift those still to come: with 1..2 and
      // 5..7, removing 5..7 leaves 1..2 valid. This relies on the ranges being in ascending order.
      for (size_t i = rs.size(); i-- > 0;) ed.replace(rs[i].Start, rs[i].End, "");
    }
  }
  int64_t a = units16(text);
  // Clamps into the text and snaps to a whole rune: for a single two-unit character, offset 1
  // becomes 0 and offset 3 becomes 2.
  auto snap = [&](int v) { return units16(headUnits(text, std::clamp<int64_t>(v, 0, a))); };
  int64_t s = snap(sel.Start), e = snap(sel.End);
  ed.compose = std::string(text);
  ed.composeSelected = {int(s), int(e)};
  // composeCaret is in runes, composeSelected in UTF-16 units; mixing them up goes wrong as soon
  // as a character takes two units.
  ed.composeCaret = runeCount(headUnits(text, e));
  ed.revealCaret();
  ed.publish();
}

void WidgetTextInput::UnmarkText() {
  prepare();
  Editor& ed = *ed_;
  // A composition that continues after the platform unmarks its text keeps its undo step.
  bool active = ed.compositionActive;
  ed.commitCompose();
  ed.compositionActive = active;
  ed.publish();
}

// ---- geometry ----

std::shared_ptr<const text::Layout> WidgetTextInput::layout() {
  Editor& ed = *ed_;
  if (ed.layout == nullptr) return nullptr;
  bool stale = ed.layoutVersion != ed.buf.version || ed.layoutCompose != ed.compose ||
               ed.layoutPassword != ed.password || ed.layoutGeneration != ed.textSystem().Generation();
  if (stale) {
    // Starts from the last layout's parameters, so width, font and the like carry over and only
    // text and spans are renewed. For this reason nothing can be shaped here before a first layout
    // exists.
    text::Params p = ed.layout->Params;
    p.Text = ed.displayText();
    p.Spans = ed.password ? std::string() : ed.rangeKey(0, ed.length());
    // shapeInput reshapes only on a parameter change: a stale layout with equal text is current.
    ed.shapeInput(p);
    ed.layoutVersion = ed.buf.version;
    ed.layoutCompose = ed.compose;
    ed.layoutPassword = ed.password;
  }
  return ed.layout;
}

TextInputClient::Bounds WidgetTextInput::BoundsForRange(platform::TextRange r) {
  prepare();
  if (!alive()) return {};
  Editor& ed = *ed_;
  platform::TextRange n = platform::NormalizeTextRange(r);
  int64_t k = runeCount(ed.compose);
  // For a password the request is ignored and the caret within the composition is used, so that
  // the input method can still place its window.
  int64_t b = ed.password ? ed.caret + ed.composeCaret : virtualRune(n.Start);
  std::shared_ptr<const text::Layout> l;
  int64_t c = b;
  double d = 0;
  float sx = ed.scrollX;
  if (ed.multiline && ed.area != nullptr && ed.areaReady()) {
    // Paragraphs are found by buffer offset, so the virtual offset is mapped back: with caret 2
    // and k = 3, virtual 6 is buffer 3, and virtual 4, inside the composition, counts as the
    // caret.
    int64_t t = b <= ed.caret ? b : b > ed.caret + k ? b - k : ed.caret;
    int64_t p = ed.buf.para(t);
    l = ed.area->paraLayout(ed, p);
    c = b - ed.buf.start(p);
    // The caret's own paragraph is laid out with the composition in it, so its index keeps k;
    // later paragraphs start at buffer offsets and need it taken off. With k = 3, a start of 10
    // and virtual 15, the index is 15 - 10 - 3 = 2.
    if (!ed.compose.empty() && ed.buf.para(ed.caret) < p) c -= k;
    d = ed.area->hs.top(p) - ed.area->scroll;
    sx = 0;
  } else {
    l = layout();
  }
  if (l == nullptr) return {};
  int64_t runes = int64_t(l->Runes.size());
  int64_t i = std::clamp<int64_t>(c, 0, runes);
  // At a line wrap one index has two places, so the engine's affinity is used when the offset is
  // the caret itself.
  text::Affinity aff = b == ed.caret + ed.composeCaret ? ed.caretAffinity : text::Downstream;
  text::Layout::CaretBox cb = l->CaretAt({i, aff});
  float ox = ed.originX - sx, oy = float(ed.originY + d);
  Bounds out;
  out.rect = Rect{cb.x + ox, cb.top + oy, 1, cb.height};
  int units = int(virtualUnits(b));
  out.covered = {units, units};
  if (n.Start != n.End && i < runes) {
    // A range is reported by the rectangle of its first character.
    const std::vector<int64_t>& g = l->Boundaries();
    // The first boundary after i ends the character, which may span several runes: with boundaries
    // 0, 1, 3 and i = 1 the end is 3.
    auto it = std::upper_bound(g.begin(), g.end(), i);
    int64_t end = it != g.end() ? std::min(*it, runes) : runes;
    std::vector<text::Rect> rs = l->AppendSelection({}, i, end, false);
    if (!rs.empty()) {
      out.rect = Rect{rs.front().X + ox, rs.front().Y + oy, rs.front().W, rs.front().H};
      out.covered.End = int(virtualUnits(b + (end - i)));
    }
  }
  auto [w, h] = link_.size ? link_.size() : std::pair<float, float>{0, 0};
  // Overlap with the element's box; merely touching an edge does not count.
  out.visible =
      out.rect.X < w && out.rect.X + out.rect.W > 0 && out.rect.Y < h && out.rect.Y + out.rect.H > 0;
  if (ed.password) {
    int cu = int(units16(ed.compose));
    // Replaces the virtual offsets computed above, which would count the hidden text, by the
    // requested ones limited to the composition's length.
    out.covered = {std::min(cu, n.Start), std::min(cu, n.End)};
  }
  return out;
}

std::pair<int, bool> WidgetTextInput::IndexForPoint(Point pt) {
  prepare();
  Editor& ed = *ed_;
  if (ed.password || !alive()) return {0, false};
  if (ed.multiline && ed.area != nullptr && ed.areaReady()) {
    // Scroll is added to turn the point into content coordinates, the reverse of the subtraction
    // in BoundsForRange.
    Area::Hit h =
        ed.area->hitPosition(ed, true, pt.X - ed.originX, double(pt.Y - ed.originY) + ed.area->scroll);
    return {int(virtualUnits(h.pos.Index)), true};
  }
  std::shared_ptr<const text::Layout> l = layout();
  if (l == nullptr) return {0, false};
  text::CaretPosition p = l->PositionAt(pt.X - ed.originX + ed.scrollX, pt.Y - ed.originY);
  return {int(virtualUnits(p.Index)), true};
}

}  // namespace navo::ui

// ---- the adapter between the platform and a client ----

namespace navo::ui {

// Asked anew on every call and never kept, since focus, client and adapter can change between two
// platform calls.
std::optional<TextInputAdapter::Resolved> TextInputAdapter::resolve() {
  if (rt_ == nullptr || rt_->textInputClosed()) return std::nullopt;
  if (!rt_->windowFocused()) return std::nullopt;
  if (rt_->focusedElement() != id_) return std::nullopt;
  std::optional<AdapterElement> el = rt_->element(id_);
  // A replaced adapter is dead even while the platform still holds it.
  if (!el || el->adapter != this || el->client == nullptr || el->disabled) return std::nullopt;
  return Resolved{el->client, *el};
}

void TextInputAdapter::changed() {
  // While a frame is being built no further one is requested, but the platform is still told of
  // the new state.
  if (!rt_->building()) rt_->requestFrame();
  rt_->updateTextInput();
}

void TextInputAdapter::release() {
  if (rt_ == nullptr) return;
  // Looks the element up directly instead of through resolve(), which would refuse once focus is
  // lost or the window is closing, just when the composition has to be committed.
  std::optional<AdapterElement> el = rt_->element(id_);
  if (!el || el->adapter != this || el->client == nullptr) return;
  if (el->client->MarkedRange().has_value()) el->client->UnmarkText();
}

std::pair<std::string, platform::TextRange> TextInputAdapter::TextForRange(platform::TextRange r) {
  std::optional<Resolved> c = resolve();
  if (!c) return {};
  return c->client->TextForRange(platform::NormalizeTextRange(r));
}

platform::TextSelection TextInputAdapter::Selection() {
  std::optional<Resolved> c = resolve();
  if (!c) return {};
  platform::TextSelection s = c->client->Selection();
  return {platform::NormalizeTextRange(s.Range), s.Reversed};
}

std::optional<platform::TextRange> TextInputAdapter::MarkedRange() {
  std::optional<Resolved> c = resolve();
  if (!c) return std::nullopt;
  std::optional<platform::TextRange> m = c->client->MarkedRange();
  if (!m) return std::nullopt;
  return platform::NormalizeTextRange(*m);
}

void TextInputAdapter::ReplaceText(const platform::TextRange* range, std::string_view text) {
  std::optional<Resolved> c = resolve();
  if (!c) return;
  c->client->ReplaceText(range, text);
  changed();
}

void TextInputAdapter::SetMarkedText(const platform::TextRange* range, std::string_view text,
                                     platform::TextRange selected) {
  std::optional<Resolved> c = resolve();
  if (!c) return;
  c->client->SetMarkedText(range, text, selected);
  changed();
}

void TextInputAdapter::UnmarkText() {
  std::optional<Resolved> c = resolve();
  if (!c) return;
  c->client->UnmarkText();
  changed();
}

platform::TextInputClient::Bounds TextInputAdapter::BoundsForRange(platform::TextRange r) {
  std::optional<Resolved> c = resolve();
  if (!c) return {};
  ui::TextInputClient::Bounds b = c->client->BoundsForRange(r);
  // Position first, then the world transform; IndexForPoint undoes them in the opposite order.
  Rect moved{b.rect.X + c->el.x, b.rect.Y + c->el.y, b.rect.W, b.rect.H};
  Rect w = transformRect(c->el.world, moved);
  return {platform::RectF{w.X, w.Y, w.W, w.H}, b.covered, b.visible};
}

std::pair<int, bool> TextInputAdapter::IndexForPoint(double x, double y) {
  std::optional<Resolved> c = resolve();
  if (!c) return {0, false};
  float lx = float(x), ly = float(y);
  if (c->el.world.Set) {
    scene::Affine inv;
    // A transform without an inverse, such as a scale of zero, maps no window point to a single
    // local one, so there is no index to give.
    if (!c->el.world.Inverse(&inv)) return {0, false};
    auto p = inv.Point(lx, ly);
    lx = p[0];
    ly = p[1];
  }
  return c->client->IndexForPoint(Point{lx - c->el.x, ly - c->el.y});
}

}  // namespace navo::ui
