// The window's selection of static text: order, reading, hit testing, presses,
// drags, keys, commands and the per-frame copy into the texts' engines.
#include "navo/ui/text/textselection.h"

#include <algorithm>
#include <limits>

namespace navo::ui {

// ---- order ----

int64_t StaticTextSelection::textPointIndex(const TextPoint& p) const {
  // The index counts only texts of the current scope, so it is not a position in texts. The loops
  // in selectedTexts and sync count i the same way and must keep skipping the same entries.
  int64_t i = 0;
  for (const SelectableText& t : texts) {
    if (t.scope != scope) continue;
    if (t.id == p.id) return i;
    i++;
  }
  return -1;
}

int StaticTextSelection::compareTextPoints(const TextPoint& a, const TextPoint& b) const {
  int64_t ia = textPointIndex(a), ib = textPointIndex(b);
  if (ia != ib) return ia < ib ? -1 : 1;
  if (a.at != b.at) return a.at < b.at ? -1 : 1;
  return 0;
}

std::optional<StaticTextSelection::Bounds> StaticTextSelection::textSelectionBounds() const {
  // Both ends must still be among the scope's texts, because an absent one has index -1 and would
  // sort before everything.
  if (scope == 0 || textPointIndex(anchor) < 0 || textPointIndex(caret) < 0) return std::nullopt;
  // A selection made backwards has its caret before its anchor. Anchor at 8 and caret at 3 in one
  // text give start 3 and end 8.
  int c = compareTextPoints(anchor, caret);
  Bounds b;
  b.start = c <= 0 ? anchor : caret;
  b.end = c <= 0 ? caret : anchor;
  b.nonEmpty = c != 0;
  return b;
}

bool StaticTextSelection::textSelectionIncludes(uint64_t id) const {
  std::optional<Bounds> b = textSelectionBounds();
  if (!b || !b->nonEmpty) return false;
  int64_t i = textPointIndex(TextPoint{id, 0});
  return i >= 0 && i >= textPointIndex(b->start) && i <= textPointIndex(b->end);
}

const SelectableText* StaticTextSelection::find(uint64_t id) const {
  for (const SelectableText& t : texts) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

const SelectableText* StaticTextSelection::neighboringText(uint64_t id, int dir) const {
  const SelectableText* self = find(id);
  if (self == nullptr) return nullptr;
  // find() returns a pointer into texts, so the subtraction gives the element's position there.
  auto at = static_cast<int64_t>(self - texts.data());
  for (int64_t i = at + dir; i >= 0 && i < static_cast<int64_t>(texts.size()); i += dir) {
    if (texts[static_cast<size_t>(i)].scope == self->scope) return &texts[static_cast<size_t>(i)];
  }
  return nullptr;
}

void StaticTextSelection::clear() {
  // The collected texts belong to the frame, not to the selection, so they survive the reset of
  // everything else, including dragging and unit. Moving the vector out and back also keeps
  // pointers to its elements valid, which key() and command() rely on.
  std::vector<SelectableText> keep = std::move(texts);
  *this = StaticTextSelection{};
  texts = std::move(keep);
}

// ---- reading ----

std::vector<SelectedText> StaticTextSelection::selectedTexts(uint64_t inScope) const {
  std::vector<SelectedText> out;
  std::optional<Bounds> b = textSelectionBounds();
  if (!b || !b->nonEmpty || scope != inScope) return out;
  int64_t first = textPointIndex(b->start), last = textPointIndex(b->end), i = 0;
  for (const SelectableText& t : texts) {
    if (t.scope != scope) continue;
    if (i >= first && i <= last && t.ed != nullptr) {
      int64_t n = t.ed->length();
      SelectedText s;
      s.ID = t.id;
      s.Text = t.ed->String();
      // Only the first and last texts are cut; those between are taken whole. With lengths 5, 7
      // and 4, a start at 2 and an end at 3, the ranges are 2..5, 0..7 and 0..3. The min covers a
      // text that has become shorter than the stored offset.
      s.Start = i == first ? std::min(b->start.at, n) : 0;
      s.End = i == last ? std::min(b->end.at, n) : n;
      out.push_back(std::move(s));
    }
    i++;
  }
  return out;
}

namespace {

// The byte offset of rune offset r in s (ill-formed bytes count one rune each).
size_t byteAt(const std::string& s, int64_t r) {
  size_t i = 0;
  for (int64_t k = 0; k < r && i < s.size(); k++) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte matches no pattern and counts as one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    bool whole = i + len <= s.size();
    for (size_t j = 1; whole && j < len; j++) whole = (static_cast<unsigned char>(s[i + j]) & 0xC0) == 0x80;
    // A sequence cut off by the end of the string or with a bad continuation byte advances by one
    // byte only, so the following bytes are counted as runes of their own.
    i += whole ? len : 1;
  }
  return std::min(i, s.size());
}

}  // namespace

std::string StaticTextSelection::joinSelected(const std::vector<SelectedText>& pieces) {
  std::string out;
  for (size_t k = 0; k < pieces.size(); k++) {
    // The line feed depends on the piece's position, not its content, so an empty piece still
    // leaves its separator.
    if (k > 0) out += '\n';
    const SelectedText& p = pieces[k];
    size_t a = byteAt(p.Text, p.Start), b = byteAt(p.Text, p.End);
    if (b > a) out.append(p.Text, a, b - a);
  }
  return out;
}

// ---- hit testing ----

TextPoint StaticTextSelection::textHit(const SelectableText& t, float x, float y) {
  TextPoint p{t.id, 0};
  if (t.ed == nullptr) return p;
  float lx = x - t.x, ly = y - t.y;
  const text::Layout* l = t.ed->layout.get();
  // Points above the first line are settled before hit() is asked, so their x has no effect; the
  // same goes for points below the layout.
  if (ly < 0 || (l != nullptr && !l->Lines.empty() && ly < l->Lines.front().Y)) return p;
  if (l != nullptr && ly >= l->Height) {
    p.at = t.ed->length();
    return p;
  }
  p.at = t.ed->hit(lx, ly);
  return p;
}

std::optional<TextPoint> StaticTextSelection::textSelectionAt(uint64_t inScope, float x, float y,
                                                              const SelectableText* hitFirst) const {
  if (hitFirst != nullptr && hitFirst->scope == inScope && hitFirst->ed != nullptr && !hitFirst->disabled) {
    return textHit(*hitFirst, x, y);
  }
  const SelectableText* best = nullptr;
  float bestD = std::numeric_limits<float>::infinity();
  for (const SelectableText& t : texts) {
    if (t.scope != inScope || t.ed == nullptr || t.ed->layout == nullptr) continue;
    if (t.visible.W <= 0 || t.visible.H <= 0) continue;
    for (const text::Line& line : t.ed->layout->Lines) {
      // Line boxes are clipped to the visible rectangle, so a line scrolled out of view cannot
      // attract the pointer.
      float l = std::max(t.x + line.X, t.visible.X),
            r = std::min(t.x + line.X + line.Width, t.visible.X + t.visible.W);
      float top = std::max(t.y + line.Y, t.visible.Y);
      float bottom = std::min(t.y + line.Y + line.Height, t.visible.Y + t.visible.H);
      // A box of zero width stays a candidate, which keeps empty lines reachable; one without
      // visible height is dropped.
      if (r < l || bottom <= top) continue;
      float dx = x < l ? l - x : x > r ? x - r : 0;
      float dy = y < top ? top - y : y > bottom ? y - bottom : 0;
      // The squared distance is enough for comparing: 3 to the side and 4 below gives 25. The
      // strict comparison below keeps the earlier box on a tie.
      float d = dx * dx + dy * dy;
      if (d < bestD) {
        bestD = d;
        best = &t;
      }
    }
  }
  if (best == nullptr) return std::nullopt;
  return textHit(*best, x, y);
}

std::pair<int64_t, int64_t> StaticTextSelection::textUnit(const SelectableText& t, int64_t offset,
                                                          SelectUnit unit) {
  if (t.ed != nullptr && unit == SelectUnit::Word) return t.ed->buf.wordAt(offset);
  if (t.ed != nullptr && unit == SelectUnit::Line) return t.ed->lineEdges(offset);
  return {offset, offset};
}

// ---- input ----

void StaticTextSelection::press(uint64_t inScope, const TextPoint& p, bool shift, int clicks) {
  // The old anchor is kept only for Shift in the same scope while the anchor's text is still
  // collected; otherwise the selection starts anew at p.
  if (!(scope == inScope && shift && find(anchor.id) != nullptr)) {
    clear();
    scope = inScope;
    anchor = p;
  }
  caret = p;
  unit = selectUnitOf(clicks);
  dragging = true;
  hasDesired = false;
  if (unit != SelectUnit::Rune) {
    if (const SelectableText* t = find(p.id)) {
      // Pressing at 6 in a word spanning 4..9 puts the anchor at 4 and the caret at 9.
      auto [s, e] = textUnit(*t, p.at, unit);
      anchor = TextPoint{p.id, s};
      caret = TextPoint{p.id, e};
    }
  }
  // moveTo measures each drag step from this pair, so it must be stored after the ends have been
  // widened to the unit.
  start = {anchor, caret};
}

void StaticTextSelection::moveTo(const TextPoint& p) {
  if (unit == SelectUnit::Rune) {
    caret = p;
    return;
  }
  const SelectableText* t = find(p.id);
  if (t == nullptr) return;
  auto [s, e] = textUnit(*t, p.at, unit);
  // The pressed unit stays selected in both directions. With a pressed word 4..9, dragging to a
  // word 12..15 selects 4..15, while dragging back to a word 0..3 puts the anchor at 9 and the
  // caret at 0.
  if (compareTextPoints(p, start.first) >= 0) {
    anchor = start.first;
    caret = TextPoint{p.id, e};
    if (compareTextPoints(caret, start.second) < 0) caret = start.second;
  } else {
    anchor = start.second;
    caret = TextPoint{p.id, s};
  }
}

bool StaticTextSelection::key(uint64_t focused, Modifiers mods, Key k,
                              const std::function<void(std::string_view)>& run) {
  const SelectableText* f = find(focused);
  if (f == nullptr || f->scope == 0) return false;
  // A disabled text swallows the key without changing the selection.
  if (f->disabled) return true;
  if (mods == kPrimaryModifier && (k == Key::kA || k == Key::kC)) {
    if (run) run(k == Key::kA ? "selectAll" : "copy");
    return true;
  }
  // With no usable selection in the focused text's scope, one starts empty at the engine's caret.
  // Afterwards caret.id is certain to be found, so t below is not null.
  if (scope != f->scope || find(caret.id) == nullptr) {
    clear();
    scope = f->scope;
    int64_t at = f->ed != nullptr ? f->ed->caret : 0;
    anchor = caret = TextPoint{focused, at};
  }
  const SelectableText* t = find(caret.id);
  auto lengthOf = [](const SelectableText* x) { return x->ed != nullptr ? x->ed->length() : 0; };
  if (mods == (Modifiers::kCtrl | Modifiers::kShift) && (k == Key::kHome || k == Key::kEnd)) {
    const SelectableText* edge = nullptr;
    for (const SelectableText& x : texts) {
      if (x.scope != scope) continue;
      // Home keeps the first text of the scope, while End overwrites edge until the last. The
      // focused text is in this scope, so edge is set.
      if (k == Key::kEnd || edge == nullptr) edge = &x;
    }
    // Only the caret moves here and in the branches below; the anchor stays, which is what extends
    // or shrinks the range.
    caret = k == Key::kHome ? TextPoint{edge->id, 0} : TextPoint{edge->id, lengthOf(edge)};
    hasDesired = false;
    return true;
  }
  if (k == Key::kUp || k == Key::kDown) {
    const text::Layout* l = t->ed != nullptr ? t->ed->layout.get() : nullptr;
    if (l == nullptr) return true;
    text::Layout::CaretBox c = l->Caret(caret.at);
    if (!hasDesired) {
      // The column is remembered in window coordinates, so it holds across texts at different x
      // positions and across short rows in a run of Up and Down keys.
      desiredX = t->x + t->ed->originX + c.x;
      hasDesired = true;
    }
    bool up = k == Key::kUp;
    // The target is one caret height from the caret's middle: with top 20 and height 20, Up aims
    // at 10 and Down at 50.
    float target = c.top + c.height / 2 + (up ? -c.height : c.height);
    if (target < 0 || target >= l->Height) {
      const SelectableText* next = neighboringText(t->id, up ? -1 : 1);
      if (next == nullptr || next->ed == nullptr || next->ed->layout == nullptr) {
        // With no laid-out text to move on to, the caret goes to the very start or end of the
        // current one.
        caret = TextPoint{t->id, up ? 0 : lengthOf(t)};
        return true;
      }
      t = next;
      l = t->ed->layout.get();
      // Moving up enters the previous text at its bottom row, moving down enters the next one at
      // its top.
      target = up ? l->Height - 1 : 0;
    }
    caret = TextPoint{t->id, l->IndexAt(desiredX - t->x - t->ed->originX, target)};
    return true;
  }
  hasDesired = false;
  // At a text's edge the caret crosses to the neighbour's end or start; without a neighbour the
  // key falls through to the engine.
  if (k == Key::kLeft && caret.at == 0) {
    if (const SelectableText* n = neighboringText(t->id, -1)) {
      caret = TextPoint{n->id, lengthOf(n)};
      return true;
    }
  }
  if (k == Key::kRight && caret.at >= lengthOf(t)) {
    if (const SelectableText* n = neighboringText(t->id, 1)) {
      caret = TextPoint{n->id, 0};
      return true;
    }
  }
  if (t->ed == nullptr) return true;
  Editor& ed = *t->ed;
  ed.visualSelection = false;
  ed.selected.clear();
  // sync() leaves the engine's caret at the end of this text's selected range, which need not be
  // the selection's caret. It is therefore loaded before the engine handles the key and read back
  // afterwards.
  ed.caret = std::clamp<int64_t>(caret.at, 0, ed.length());
  ed.caretAffinity = text::Downstream;
  ed.key(mods, k);
  caret = TextPoint{t->id, ed.caret};
  return true;
}

bool StaticTextSelection::command(
    uint64_t inScope, std::string_view name,
    const std::function<void(const std::vector<SelectedText>&, const std::string&)>& copy) {
  if (name == "copy") {
    std::optional<Bounds> b = textSelectionBounds();
    if (b && b->nonEmpty && scope == inScope && copy) {
      std::vector<SelectedText> pieces = selectedTexts(inScope);
      copy(pieces, joinSelected(pieces));
    }
  } else if (name == "selectAll") {
    const SelectableText *first = nullptr, *last = nullptr;
    for (const SelectableText& t : texts) {
      if (t.scope != inScope) continue;
      if (first == nullptr) first = &t;
      last = &t;
    }
    // A scope without texts leaves the existing selection as it was.
    if (first != nullptr) {
      clear();
      scope = inScope;
      anchor = TextPoint{first->id, 0};
      caret = TextPoint{last->id, last->ed != nullptr ? last->ed->length() : 0};
      start = {anchor, caret};
    }
  }
  return true;
}

// ---- the frame ----

StaticTextSelection::Mirror StaticTextSelection::mirrorText(Editor& ed, std::string_view text, bool& loaded) {
  if (loaded && ed.source == text) return Mirror::kSame;
  // This must be tested before source is overwritten. "ab" growing to "abc" keeps caret and
  // anchor, while "xab" resets both to 0.
  bool append = loaded && text.starts_with(ed.source);
  int64_t caret = ed.caret, anchor = ed.anchor;
  ed.source.assign(text);
  ed.setText(text);
  ed.visualSelection = false;
  ed.selected.clear();
  ed.caret = ed.anchor = 0;
  if (append) {
    ed.caret = caret;
    ed.anchor = anchor;
  }
  loaded = true;
  return append ? Mirror::kAppended : Mirror::kReplaced;
}

void StaticTextSelection::sync() {
  for (SelectableText& t : texts) {
    // Every scoped engine is cleared first, so texts that have left the selection stop showing it,
    // even when the function returns early below.
    if (t.scope == 0 || t.ed == nullptr) continue;
    t.ed->visualSelection = false;
    t.ed->selected.clear();
    t.ed->anchor = t.ed->caret = 0;
  }
  if (scope == 0) return;
  std::optional<Bounds> b = textSelectionBounds();
  if (!b) {
    clear();
    return;
  }
  int64_t first = textPointIndex(b->start), last = textPointIndex(b->end), i = 0;
  for (SelectableText& t : texts) {
    if (t.scope != scope) continue;
    if (i >= first && i <= last && t.ed != nullptr) {
      int64_t n = t.ed->length();
      // Engines receive the ordered bounds, so anchor is never after caret here even if the
      // selection was made backwards.
      t.ed->anchor = i == first ? std::min(b->start.at, n) : 0;
      t.ed->caret = i == last ? std::min(b->end.at, n) : n;
    }
    i++;
  }
}

float StaticTextSelection::autoScrollStep(float y, float h) {
  // At y 12 the step is -0.5 * 20 = -10; beyond the top edge it stops at -16. The top band is
  // tested first and wins where a low scroller makes the bands overlap.
  if (y < 32) return -0.5f * std::min(32 - y, 32.0f);
  if (h - y < 32) return 0.5f * std::min(32 - (h - y), 32.0f);
  return 0;
}

}  // namespace navo::ui
