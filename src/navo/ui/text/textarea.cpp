// The text area's virtualised layout: synchronisation with the parameters and the buffer,
// paragraph layouts feeding the height index, offsets between buffer and display, caret, row and
// hit geometry, placement of the view around its anchor paragraph, edits, forgetting far layouts,
// and the wrapped height of auto-sizing areas.
//
// Sections: synchronisation; paragraph layouts; offsets and geometry; scrolling and placement;
// edits and forgetting; auto-height.
#include "navo/ui/text/textarea.h"

#include <algorithm>

#include "base/strings.h"
#include "navo/ui/text/editor.h"

namespace navo::ui {

namespace {

// Paragraphs beyond this many bytes are shaped without the shared cache.
constexpr size_t kCachedParagraphBytes = 4096;
// Far layouts are dropped once this many beyond the visible span pile up, keeping this margin.
constexpr int64_t kForgetBeyond = 512;
constexpr int64_t kForgetMargin = 128;

}  // namespace

// ---- synchronisation ----

void Area::dropAll(Editor& ed) {
  for (int64_t i = 0; i < ed.buf.paraCount(); i++) ed.buf.clearPara(i);
  laid = 0;
  version = 0;
}

void Area::sync(Editor& ed, const text::Params& p) {
  if (!(p == params)) {
    bool onlyWidth = false;
    if (p.NoWrap) {
      text::Params q = params;
      q.Width = p.Width;
      onlyWidth = q == p;
    }
    if (onlyWidth && p.Align == text::AlignLeft) {
      // Rows of unwrapped left-aligned text do not depend on the width.
    } else if (onlyWidth && p.Align == text::AlignStart) {
      // Start-aligned rows move with the width only where they run right to left.
      for (int64_t i = 0; i < ed.buf.paraCount(); i++) {
        const ParagraphCache* c = ed.buf.cache(i);
        if (c == nullptr || c->layout == nullptr) continue;
        const auto& ls = c->layout->Lines;
        if (std::any_of(ls.begin(), ls.end(), [](const text::Line& l) { return l.RTL; })) {
          ed.buf.dropCache(i);
          laid = std::max<int64_t>(laid - 1, 0);
        }
      }
    } else {
      dropAll(ed);
      text::Params empty = p;
      empty.Text.clear();
      empty.Spans.clear();
      std::shared_ptr<const text::Layout> l = ed.textSystem().Layout(empty);
      line = l != nullptr && !l->Lines.empty() ? l->Lines.front() : text::Line{};
      line.Glyphs.clear();
    }
    params = p;
  }
  int64_t n = ed.buf.paraCount();
  if (version != ed.buf.version || hs.size() != n) {
    if (version != ed.buf.version) laid = 0;
    hs.reset(ed.buf.paras);
    version = ed.buf.version;
    anchor = std::min(anchor, n - 1);
  }
  auto [m, unknown] = hs.totals();
  int64_t measured = n - unknown;
  hs.est = measured > 0 ? m / double(measured) : line.Height;
}

// ---- paragraph layouts ----

const std::string& Area::composeFor(const Editor& ed, int64_t i) const {
  static const std::string none;
  if (ed.compose.empty() || ed.buf.para(ed.caret) != i) return none;
  return ed.compose;
}

std::shared_ptr<const text::Layout> Area::paraLayout(Editor& ed, int64_t i) {
  const std::string& comp = composeFor(ed, i);
  int64_t st = ed.buf.start(i);
  std::string key = ed.rangeKey(st, ed.buf.end(i));
  if (const ParagraphCache* c = ed.buf.cache(i);
      c != nullptr && c->layout != nullptr && c->compose == comp && c->spans == key) {
    return c->layout;
  }
  text::Params p = params;
  p.Text = ed.buf.text(i);
  if (!comp.empty()) p.Text.insert(base::ByteOffsetOfRune(p.Text, size_t(ed.caret - st)), comp);
  p.Spans = key;
  bool uncached =
      ed.document == nullptr || !comp.empty() || ed.password || p.Text.size() > kCachedParagraphBytes;
  std::shared_ptr<const text::Layout> l = uncached ? ed.textSystem().Shape(p) : ed.textSystem().Layout(p);
  shaped++;
  const ParagraphCache* had = ed.buf.cache(i);
  if (had == nullptr || had->layout == nullptr) laid++;
  Paragraph& rec = ed.buf.paras[size_t(i)];
  float h = l->Height;
  if (h > 0) {
    if (rec.h > 0) {
      hs.add(i, double(h) - rec.h, 0);
    } else {
      hs.add(i, h, -1);
    }
    rec.h = h;
  } else if (rec.h > 0) {
    // A layout without height leaves the paragraph counted as unmeasured.
    hs.add(i, -double(rec.h), 1);
    rec.h = 0;
  }
  ParagraphCache& c = ed.buf.holdCache(i);
  c.layout = l;
  c.compose = comp;
  c.spans = std::move(key);
  return l;
}

// ---- offsets and geometry ----

size_t rowHolding(const std::vector<text::Line>& rows, int64_t d) {
  for (size_t j = 0; j < rows.size(); j++) {
    bool lastRow = j + 1 == rows.size();
    if (rows[j].End > d || (rows[j].End == d && (lastRow || rows[j + 1].Start > d))) return j;
  }
  return rows.size() - 1;
}

int64_t Area::local(const Editor& ed, int64_t i, int64_t r) const {
  int64_t d = r - ed.buf.start(i);
  if (!ed.compose.empty() && ed.buf.para(ed.caret) == i && ed.caret < r) d += runeCount(ed.compose);
  return d;
}

int64_t Area::global(const Editor& ed, int64_t i, int64_t d) const {
  int64_t st = ed.buf.start(i);
  if (!ed.compose.empty() && ed.buf.para(ed.caret) == i) {
    int64_t c = runeCount(ed.compose), p = ed.caret - st;
    if (d > p + c) {
      d -= c;
    } else if (d > p) {
      d = p;
    }
  }
  return std::min(st + d, ed.buf.end(i));
}

Area::Caret Area::caretAt(Editor& ed, int64_t r, int64_t k) {
  r = std::clamp<int64_t>(r, 0, ed.length());
  int64_t i = ed.buf.para(r);
  std::shared_ptr<const text::Layout> l = paraLayout(ed, i);
  text::Affinity aff = r == ed.caret ? ed.caretAffinity : text::Downstream;
  text::Layout::CaretBox b = l->CaretAt({local(ed, i, r) + k, aff});
  return Caret{b.x, hs.top(i) + b.top, b.height};
}

std::pair<int64_t, int64_t> Area::lineEdges(Editor& ed, int64_t r) {
  r = std::clamp<int64_t>(r, 0, ed.length());
  int64_t i = ed.buf.para(r);
  std::shared_ptr<const text::Layout> l = paraLayout(ed, i);
  if (l->Lines.empty()) return {ed.buf.start(i), ed.buf.end(i)};
  const text::Line& row = l->Lines[rowHolding(l->Lines, local(ed, i, r))];
  return {global(ed, i, row.Start), global(ed, i, row.End)};
}

Area::Hit Area::hitPosition(Editor& ed, bool display, float x, double y) {
  y = std::max(y, 0.0);
  int64_t n = ed.buf.paraCount();
  int64_t i = std::clamp<int64_t>(hs.at(y), 0, n - 1);
  int64_t cp = ed.compose.empty() ? -1 : ed.buf.para(ed.caret);
  for (int64_t steps = 0; steps < n; steps++) {
    std::shared_ptr<const text::Layout> l = paraLayout(ed, i);
    double top = hs.top(i), bottom = top + l->Height;
    if (y < top && i > 0) {
      i--;
      continue;
    }
    if (y >= bottom && i < n - 1) {
      i++;
      continue;
    }
    text::CaretPosition p = l->PositionAt(x, float(y - top));
    if (!display) return Hit{{global(ed, i, p.Index), p.Affinity}, true};
    int64_t off = ed.buf.start(i) + p.Index + (cp >= 0 && cp < i ? runeCount(ed.compose) : 0);
    return Hit{{off, p.Affinity}, true};
  }
  int64_t end = ed.length() + (display ? runeCount(ed.compose) : 0);
  return Hit{{end, text::Downstream}, true};
}

// ---- scrolling and placement ----

void Area::setScroll(double y) {
  scroll = y;
  anchor = hs.at(y);
  anchorOff = y - hs.top(anchor);
}

void Area::place(Editor& ed, double viewHeight, double padTop, double padBottom) {
  placements++;
  int64_t n = ed.buf.paraCount();
  anchor = std::clamp<int64_t>(anchor, 0, n - 1);
  paraLayout(ed, anchor);
  first = anchor;
  // Rows visible through the top padding are measured too; the anchor's top moves with their
  // real heights, and the view with it.
  while (first > 0 && padTop > (hs.top(anchor) + anchorOff) - hs.top(first)) {
    first--;
    paraLayout(ed, first);
  }
  setScroll(std::max(0.0, hs.top(anchor) + anchorOff));
  double y = hs.top(first);
  int64_t i = first;
  for (;;) {
    y += paraLayout(ed, i)->Height;
    if (y >= scroll + viewHeight + padBottom || i >= n - 1) break;
    i++;
  }
  last = i;
}

AreaPlacement Area::layout(Editor& ed, const AreaFrame& f) {
  // Assigned over a kept request: its strings' storage is reused every frame.
  thread_local text::Params p;
  p = f.params;
  p.KeepSpaces = true;
  p.MaxLines = 0;
  const bool sameParams = p == params;
  sync(ed, p);
  if (f.scrollY != lastScroll) setScroll(f.scrollY);
  // A placement reads the buffer, the parameters, the paragraphs' heights (which change only as
  // layouts are shaped), the anchor, the view's height and paddings, a composition and the
  // weighted ranges (which change the shaping; colours alone do not). When none of them changed
  // since the last one, which left its paragraphs laid out and its anchor where it placed it,
  // placing again would lay out and find the same paragraphs.
  bool shaping = !ed.compose.empty();
  for (size_t i = 0; i < ed.ranges.size() && !shaping; i++) shaping = ed.ranges[i].Weight >= 1;
  const bool unchanged = placed.valid && !shaping && sameParams && placed.version == ed.buf.version &&
                         placed.shaped == shaped && placed.anchor == anchor &&
                         placed.anchorOff == anchorOff && placed.height == f.height &&
                         placed.padTop == f.padTop && placed.padBottom == f.padBottom;
  if (!unchanged) place(ed, f.height, f.padTop, f.padBottom);
  if (reveal) {
    reveal = false;
    Caret c = caretAt(ed, ed.caret, ed.composeCaret);
    if (c.y < scroll) {
      setScroll(c.y);
    } else if (c.y + c.h > scroll + f.height) {
      // Measure the paragraphs that will show above the caret, so that its position is real.
      int64_t pc = ed.buf.para(ed.caret);
      double total = c.y + c.h - hs.top(pc);
      for (int64_t i = pc - 1; i >= 0 && total < f.height; i--) total += paraLayout(ed, i)->Height;
      c = caretAt(ed, ed.caret, ed.composeCaret);
      setScroll(c.y + c.h - f.height);
    }
    place(ed, f.height, f.padTop, f.padBottom);
  }
  double clamped = std::clamp(scroll, 0.0, std::max(0.0, totalHeight() - f.height));
  if (clamped != scroll) {
    setScroll(clamped);
    place(ed, f.height, f.padTop, f.padBottom);
  }
  lastScroll = scroll;
  placed = {.valid = !shaping,
            .version = ed.buf.version,
            .shaped = shaped,
            .anchor = anchor,
            .anchorOff = anchorOff,
            .height = f.height,
            .padTop = f.padTop,
            .padBottom = f.padBottom};
  AreaPlacement out;
  out.scroll = scroll;
  out.contentHeight = totalHeight() + f.padTop + f.padBottom + f.borderTop + f.borderBottom;
  forget(ed);
  return out;
}

// ---- edits and forgetting ----

void Area::forget(Editor& ed) {
  if (laid <= (last - first) + kForgetBeyond) return;
  int64_t lo = first - kForgetMargin, hi = last + kForgetMargin;
  for (int64_t i = 0; i < ed.buf.paraCount(); i++) {
    if (i >= lo && i <= hi) continue;
    const ParagraphCache* c = ed.buf.cache(i);
    if (c == nullptr || c->layout == nullptr) continue;
    // The measured height stays in the record and the index.
    ed.buf.dropCache(i);
    laid = std::max<int64_t>(laid - 1, 0);
  }
}

void Area::edited(Editor& ed, int64_t a, const std::vector<ReplacedParagraph>& old, int64_t b) {
  for (const ReplacedParagraph& o : old) {
    if (o.laid) laid = std::max<int64_t>(laid - 1, 0);
  }
  int64_t count = int64_t(old.size());
  if (version != 0 && ed.buf.version == version + 1) {
    version = ed.buf.version;
    if (count == b) {
      // The replaced records are cleared: their heights leave the sums in place.
      for (int64_t j = 0; j < count; j++) {
        if (old[size_t(j)].h > 0) hs.add(a + j, -double(old[size_t(j)].h), 1);
      }
    } else {
      // The records before a are unchanged: only the entries that reach a are built again.
      hs.rebuildFrom(ed.buf.paras, a);
    }
  }
  if (anchor >= a + count) {
    anchor += b - count;
  } else if (anchor > a) {
    anchor = a;
    anchorOff = 0;
  }
  reveal = true;
}

// ---- auto-height ----

float Area::wrappedHeight(Editor& ed, const text::Params& p) {
  text::Params q = p;
  q.Width = std::max(q.Width, 1.0f);
  q.KeepSpaces = true;
  q.MaxLines = 0;
  text::System& ts = ed.textSystem();
  if (ed.document == nullptr) {
    q.Text = ed.displayText();
    q.Spans = ed.rangeKey(0, ed.length());
    if (wrappedValid && q == wrappedParams) return wrapped;
    wrappedParams = q;
    wrappedValid = true;
    std::shared_ptr<const text::Layout> l = ts.Layout(q);
    wrapped = l != nullptr ? l->Height : 0;
    return wrapped;
  }
  q.Text.clear();
  q.Spans.clear();
  if (wrappedValid && q == wrappedParams && wrappedVersion == ed.buf.version &&
      wrappedCompose == ed.compose) {
    return wrapped;
  }
  std::shared_ptr<const text::Layout> empty = ts.Layout(q);
  float h = empty != nullptr && !empty->Lines.empty() ? empty->Lines.front().Height : 0;
  double limit = double(ed.lines[1]) * h;
  double sum = 0;
  // Only as many paragraphs as fill the maximum line count are shaped.
  for (int64_t i = 0; i < ed.buf.paraCount() && sum < limit; i++) {
    text::Params r = q;
    r.Text = ed.buf.text(i);
    const std::string& comp = composeFor(ed, i);
    if (!comp.empty())
      r.Text.insert(base::ByteOffsetOfRune(r.Text, size_t(ed.caret - ed.buf.start(i))), comp);
    r.Spans = ed.rangeKey(ed.buf.start(i), ed.buf.end(i));
    sum += ts.Shape(r)->Height;
    shaped++;
  }
  wrappedParams = q;
  wrappedVersion = ed.buf.version;
  wrappedCompose = ed.compose;
  wrappedValid = true;
  wrapped = float(sum);
  return wrapped;
}

const text::Line& Area::firstLine(const Editor& ed) const {
  const ParagraphCache* c = ed.buf.cache(0);
  if (c != nullptr && c->layout != nullptr && !c->layout->Lines.empty()) return c->layout->Lines.front();
  return line;
}

}  // namespace navo::ui
