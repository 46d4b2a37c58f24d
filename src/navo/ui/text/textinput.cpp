// Single-line input layout and the painting of inputs and text areas.
//
// Sections: parameters and heights; single-line layout; painting a single line; painting a text
// area; the caret.
#include "navo/ui/text/textinput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/hash.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

namespace {

Color selectionColor(const Painter& p, const TextStyleRef& style) {
  return style.selection.A != 0 ? style.selection : p.Theme().Selection;
}

// Fills the rectangles of a layout's range a..b (display offsets) at an origin.
void fillRange(Painter& p, const text::Layout& l, int64_t a, int64_t b, bool toEnd, float ox, float oy,
               Color c) {
  for (const text::Rect& r : l.AppendSelection({}, a, b, toEnd))
    p.Fill(Rect{ox + r.X, oy + r.Y, r.W, r.H}, c, 0);
}

// The composition's underline: 1 high, 2 above the bottom of each of its rectangles.
void underline(Painter& p, const text::Layout& l, int64_t a, int64_t b, float ox, float oy, Color c) {
  for (const text::Rect& r : l.AppendSelection({}, a, b, false)) {
    p.Fill(Rect{ox + r.X, oy + r.Y + r.H - 2, r.W, 1}, c, 0);
  }
}

}  // namespace

// ---- parameters and heights ----

text::Params inputParams(Editor& ed, const text::Params& element) {
  text::Params p = element;
  p.Text = ed.displayText();
  p.Spans = ed.password ? std::string() : ed.rangeKey(0, ed.length());
  p.KeepSpaces = true;
  p.MaxLines = 0;
  if (!ed.multiline) p.Width = 0;
  return p;
}

float inputHeight(Editor& ed, const text::Params& element, float width) {
  if (ed.multiline) {
    // Assigned over a kept request: its strings' storage is reused every frame.
    thread_local text::Params empty;
    empty = element;
    empty.Text.clear();
    empty.Spans.clear();
    empty.Width = width;
    std::shared_ptr<const text::Layout> l = ed.textSystem().Layout(empty);
    float h = l != nullptr && !l->Lines.empty() ? l->Lines.front().Height : 0;
    if (ed.lines[1] < 1) return h * float(std::max<int64_t>(3, ed.buf.paraCount()));
    if (ed.area == nullptr) ed.area = std::make_unique<Area>();
    thread_local text::Params at;
    at = element;
    at.Width = width;
    float wrapped = ed.area->wrappedHeight(ed, at);
    return std::min(std::max(wrapped, float(ed.lines[0]) * h), float(ed.lines[1]) * h);
  }
  const std::shared_ptr<const text::Layout>& l = ed.shapeInput(inputParams(ed, element));
  return l != nullptr && !l->Lines.empty() ? l->Lines.front().Height : 0;
}

// ---- single-line layout ----

void layoutInput(Editor& ed, const text::Params& element, float w, float h, const InputBox& box) {
  ed.contentW = w;
  ed.originX = box.borderLeft + box.padLeft;
  ed.originY = box.borderTop + box.padTop;
  const std::shared_ptr<const text::Layout>& l = ed.shapeInput(inputParams(ed, element));
  if (l == nullptr) return;
  if (!l->Lines.empty()) ed.originY += std::max(0.0f, (h - l->Lines.front().Height) / 2);
  float d = w - l->Width;
  if (d > 0) {
    if (box.align == text::AlignCenter) {
      ed.originX += d / 2;
    } else if ((box.align == text::AlignEnd) != box.rtl) {
      ed.originX += d;
    }
  }
  float limit = std::max(0.0f, l->Width - w + 1);
  if (box.focused) {
    float c = l->CaretAt({ed.caret + ed.composeCaret, ed.caretAffinity}).x;
    if (c - ed.scrollX < 0) {
      ed.scrollX = c;
    } else if (c - ed.scrollX > w - 1) {
      ed.scrollX = c - w + 1;
    }
  } else {
    ed.scrollX = box.rtl ? limit : 0;
  }
  ed.scrollX = std::clamp(ed.scrollX, 0.0f, limit);
}

// ---- painting a single line ----

bool showsPlaceholder(const Editor& ed) {
  return ed.length() == 0 && ed.compose.empty() && !ed.placeholder.empty();
}

void paintInput(Editor& ed, Painter& p, const InputLook& k) {
  if (ed.layout == nullptr && ed.area == nullptr) return;
  p.pushClip(k.inner, Radii4{});
  const ui::Theme& theme = p.Theme();
  if (showsPlaceholder(ed)) {
    // One request per thread, written over by assignment: its strings keep their storage.
    thread_local text::Params pp;
    static const text::Params defaults;
    pp = k.placeholder != nullptr ? *k.placeholder : defaults;
    pp.Text = ed.placeholder;
    pp.Spans.clear();
    pp.MaxLines = 0;
    pp.NoWrap = !ed.multiline;
    std::shared_ptr<const text::Layout> l = ed.textSystem().Layout(pp);
    p.textForeground(l.get(), nullptr, k.x + k.contentLeft, k.y + ed.originY, theme.TextMuted, k.style);
  }
  if (ed.area != nullptr) {
    ed.area->paint(ed, p, k, k.x + ed.originX, k.y + ed.originY);
  } else if (ed.layout != nullptr) {
    const text::Layout& l = *ed.layout;
    const SpanPaint* spans = ed.password ? nullptr : ed.rangeSpans(0, ed.length());
    float ox = k.x + ed.originX - ed.scrollX, oy = k.y + ed.originY;
    p.textBackgrounds(&l, spans, ox, oy, k.style);
    if (k.focused) {
      Color sc = selectionColor(p, k.style);
      for (const text::Range& r : ed.selectedRanges()) {
        fillRange(p, l, ed.displayIndex(r.Start), ed.displayIndex(r.End), false, ox, oy, sc);
      }
    }
    p.textForeground(&l, spans, ox, oy, k.style.color, k.style);
    if (!ed.compose.empty())
      underline(p, l, ed.caret, ed.caret + runeCount(ed.compose), ox, oy, k.style.color);
    if (k.focused && !ed.readOnly) {
      text::Layout::CaretBox c = l.CaretAt({ed.caret + ed.composeCaret, ed.caretAffinity});
      paintCaret(p, k, ox + c.x, oy + c.top, c.height);
    }
  }
  p.popClip();
}

// ---- painting a text area ----

namespace {

uint64_t bitsOf(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint64_t bitsOf(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint64_t bitsOf(Color c) { return uint64_t{c.R} << 24 | uint64_t{c.G} << 16 | uint64_t{c.B} << 8 | c.A; }

// Folds into h what the painter reads of a paragraph's pieces: their ends, colours, backgrounds
// and decorations (their layout styles are the layout's own).
uint64_t mixSpans(uint64_t h, const SpanPaint* spans) {
  if (spans == nullptr) return base::HashMix(h, 0);
  h = base::HashMix(h, spans->spans.size() << 32 | spans->styles.size());
  for (const text::Span& st : spans->styles) h = base::HashMix(h, static_cast<uint64_t>(st.End));
  for (const Span& s : spans->spans) {
    h = base::HashMix(h, bitsOf(s.Color) << 32 | bitsOf(s.Background));
    h = base::HashMix(h, bitsOf(s.DecorationColor) << 32 | bitsOf(s.Radius));
    h = base::HashMix(h, bitsOf(s.DecorationThickness) << 3 | uint64_t{s.Underline} << 2 |
                             uint64_t{s.WavyUnderline} << 1 | uint64_t{s.Strikethrough});
  }
  return h;
}

}  // namespace

void Area::paint(Editor& ed, Painter& p, const InputLook& k, float ox, float oy) {
  int64_t n = ed.buf.paraCount();
  Color sc = selectionColor(p, k.style);
  std::vector<text::Range> sel;
  if (k.focused) sel = ed.selectedRanges();
  int64_t composing = ed.compose.empty() ? -1 : ed.buf.para(ed.caret);
  const int64_t from = std::max<int64_t>(first, 0), to = std::min(last, n - 1);
  auto draw = [&] {
    ++textDrawn;
    for (int64_t i = from; i <= to; i++) {
      float y = float(hs.top(i) - scroll) + oy;
      std::shared_ptr<const text::Layout> l = paraLayout(ed, i);
      int64_t st = ed.buf.start(i), en = ed.buf.end(i);
      const SpanPaint* spans = ed.password ? nullptr : ed.rangeSpans(st, en);
      p.textBackgrounds(l.get(), spans, ox, y, k.style);
      for (const text::Range& r : sel) {
        if (r.Start == r.End || r.Start > en || r.End < st) continue;
        // A range ending exactly where this paragraph starts belongs to the one before.
        if (i > 0 && r.End == st && r.Start < st) continue;
        bool runOn = r.End > en && i < n - 1;
        fillRange(p, *l, local(ed, i, std::max(r.Start, st)), local(ed, i, std::min(r.End, en)), runOn, ox, y,
                  sc);
      }
      p.textForeground(l.get(), spans, ox, y, k.style.color, k.style);
      if (composing == i) {
        int64_t d = ed.caret - st;
        underline(p, *l, d, d + runeCount(ed.compose), ox, y, k.style.color);
      }
    }
  };
  // A composition, or text whose glyphs follow inline transforms, is drawn anew every time.
  if (composing >= 0 || p.inlineTransforms()) {
    draw();
  } else {
    // The key of the text's paint: the origin, the element's text style, the selection, and per
    // paragraph its place, its layout (held below, so that an equal address is the same layout)
    // and what the painter reads of its pieces. The record adds the painter's own state.
    uint64_t key = base::HashMix(bitsOf(ox) << 32 | bitsOf(oy), bitsOf(scroll));
    key = base::HashMix(key, bitsOf(k.style.color) << 32 | bitsOf(k.style.background));
    key = base::HashMix(key, bitsOf(k.style.decoColor) << 32 | bitsOf(k.style.decoThick));
    key = base::HashMix(
        key, uint64_t{k.style.underline} << 2 | uint64_t{k.style.wavy} << 1 | uint64_t{k.style.strike});
    key = base::HashMix(key, bitsOf(sc) << 32 | uint64_t{ed.password});
    key = base::HashMix(
        key, static_cast<uint64_t>(n) << 32 ^ static_cast<uint64_t>(from) << 16 ^ static_cast<uint64_t>(to));
    for (const text::Range& r : sel)
      key = base::HashMix(key, static_cast<uint64_t>(r.Start) << 32 ^ static_cast<uint64_t>(r.End));
    if (!textRecord) textRecord = std::make_shared<PaintRecord>();
    bool held =
        textRecord->kept && static_cast<int64_t>(recordLayouts.size()) == std::max<int64_t>(0, to - from + 1);
    for (int64_t i = from; i <= to; i++) {
      std::shared_ptr<const text::Layout> l = paraLayout(ed, i);
      const SpanPaint* spans = ed.password ? nullptr : ed.rangeSpans(ed.buf.start(i), ed.buf.end(i));
      key = base::HashMix(key, bitsOf(hs.top(i)));
      key = base::HashMix(key, reinterpret_cast<uintptr_t>(l.get()));
      key = mixSpans(key, spans);
      if (held && recordLayouts[size_t(i - from)] != l) held = false;
    }
    // A record drawn from other layouts is not replayed even when its key matches.
    if (!held) textRecord->key = ~key;
    const int64_t drawnBefore = textDrawn;
    p.Recorded(*textRecord, key, draw);
    if (textDrawn != drawnBefore) {
      recordLayouts.clear();
      for (int64_t i = from; i <= to; i++) recordLayouts.push_back(paraLayout(ed, i));
    }
  }
  if (k.focused && !ed.readOnly) {
    Caret c = caretAt(ed, ed.caret, ed.composeCaret);
    paintCaret(p, k, ox + c.x, float(c.y - scroll) + oy, c.h);
  }
}

// ---- the caret ----

void paintCaret(Painter& p, const InputLook& k, float x, float y, float h) {
  auto e = std::chrono::duration_cast<std::chrono::nanoseconds>(p.Now() - k.blinkStart);
  if (e.count() < 0) e = {};
  auto phase = std::chrono::nanoseconds(kCaretPhase);
  if ((e / phase) % 2 == 0) {
    // As many device pixels wide as the scale rounded, at least one.
    float px = std::max(1.0f, std::round(p.scale));
    p.fill(x, y, px / p.scale, h, 0, Radii4{}, p.Theme().Accent, Color{});
  }
  if (e < kCaretBlinkFor) p.After(phase - e % phase);
}

}  // namespace navo::ui
