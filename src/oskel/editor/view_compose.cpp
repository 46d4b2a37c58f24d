// One frame of an editor view in the toolkit (editorViewBody): the per-frame inputs, the text
// area and its configuration, the selection and scroll hand-over between the view record and the
// text area, syntax colours for the visible lines, and the paint layers under and over the text.
//
// Sections: helpers; the text area; selection and scroll; colours and widths; paint layers; the
// frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "base/hash.h"
#include "localization/localization.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/editor/runes.h"
#include "oskel/editor/view_find.h"
#include "oskel/editor/view_parts.h"

namespace oskel::editor {

namespace ui = navo::ui;

namespace view {

// ---- helpers ----

AreaRows::AreaRows(ui::Editor* ed) : ed_(ed) {
  if (ed_ == nullptr || ed_->area == nullptr || ed_->area->line.Height <= 0) return;
  ui::Area& a = *ed_->area;
  if (a.version != ed_->buf.version || a.hs.size() != ed_->buf.paraCount()) a.sync(*ed_, a.params);
  ready_ = true;
}

float AreaRows::Top(int64_t n) const { return static_cast<float>(ed_->area->hs.top(n)); }

int64_t AreaRows::At(float y) const { return ed_->area->hs.at(std::max(0.0f, y)); }

std::vector<int64_t> AreaRows::Rows(int64_t n) const {
  std::vector<int64_t> out;
  if (n < 0 || n >= ed_->buf.paraCount()) return {0};
  std::shared_ptr<const navo::text::Layout> l = ed_->area->paraLayout(*ed_, n);
  if (l != nullptr) {
    for (const navo::text::Line& line : l->Lines) out.push_back(line.Start);
  }
  if (out.empty()) out.push_back(0);
  return out;
}

float DrawText(ui::Painter& p, std::string_view text, const ui::Font& f, float x, float y, ui::Color c) {
  const std::vector<ui::Glyph> glyphs = ui::Shape(text, f);
  const ui::FontMetrics m = f.Metrics();
  p.Glyphs(glyphs, x, y + m.Ascent, c);
  float w = 0;
  for (const ui::Glyph& g : glyphs) w = std::max(w, g.X + g.Advance);
  return w;
}

float DrawCentred(ui::Painter& p, std::string_view text, const ui::Font& f, float x, float y, float h,
                  ui::Color c) {
  const ui::FontMetrics m = f.Metrics();
  return DrawText(p, text, f, x, y + (h - (m.Ascent + m.Descent)) / 2, c);
}

ui::Font EditorFont(const FontMetrics& font, float size) {
  ui::Font f;
  f.Family = font.family;
  f.Size = size;
  f.Weight = static_cast<int>(font.weight);
  f.Features = font.features;
  return f;
}

}  // namespace view

namespace {

using view::AreaRows;

// The gutter's line numbers, shaped once per font size and number: every frame paints the numbers
// of the visible lines, and shaping them anew allocated several times per number. An unchanged
// frame now only looks its numbers up (no allocation once a number was shown). The glyphs keep
// their font faces alive. Kept per thread (painting runs on the window's thread); the numbers of
// another size, or more numbers than kMaxNumbers, start the cache over.
class GutterNumbers {
 public:
  // The gutter's fonts differ only by size (the UI family at the default weight).
  const std::vector<ui::Glyph>& get(int64_t line, const ui::Font& f) {
    if (f.Size != size_ || shaped_.size() >= kMaxNumbers) {
      shaped_.clear();
      size_ = f.Size;
    }
    auto it = shaped_.find(line);
    if (it == shaped_.end()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%4lld", static_cast<long long>(line + 1));
      it = shaped_.emplace(line, ui::Shape(buf, f)).first;
    }
    return it->second;
  }

 private:
  static constexpr size_t kMaxNumbers = 4096;
  float size_ = 0;
  std::unordered_map<int64_t, std::vector<ui::Glyph>> shaped_;
};

// The shaped number of a line (0-based) in the gutter's font f, drawn at x, y as DrawText does.
void drawLineNumber(ui::Painter& p, int64_t line, const ui::Font& f, float x, float y, ui::Color c) {
  static thread_local GutterNumbers numbers;
  p.Glyphs(numbers.get(line, f), x, y + f.Metrics().Ascent, c);
}

std::vector<std::string_view> splitFeatures(std::string_view s) {
  std::vector<std::string_view> out;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find(',', a);
    if (b == std::string_view::npos) b = s.size();
    if (b > a) out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything the paint callbacks of one frame read; shared by both callbacks.
struct PaintFrame {
  EditorView* v = nullptr;
  theme::Palette pal;
  FontMetrics font;
  navo::ui::TextSnapshot snap;
  AreaRows rows;
  Geometry g;
  LineSpan span;
  float gutter = 0;
  float viewW = 0;
  std::vector<FindMatch> matches;
  int64_t findCurrent = -1;
  uint64_t findVersion = 0;
  std::string blame;
  float blameX = 0;
  int64_t caretLine = 0;
  std::optional<int64_t> vimCursor;
  std::vector<linediff::Kind> marks;
  bool marksCurrent = false;
  std::vector<StickyRow> sticky;
  // The gutter's background and numbers as last drawn, appended again while what they were drawn
  // from is the same (Painter::Recorded); the paint callbacks reach the frame as const.
  mutable ui::PaintRecord gutterDrawn;
  // The syntax colours of the visible lines as last made, and what they were made from: the text
  // (its snapshot kept, so that its root's address stays its own), the lines, the highlighter's
  // publication and the palette's colours. An unchanged frame copies them instead of reading every
  // visible line and its tokens again.
  struct SyntaxRanges {
    navo::ui::TextSnapshot snap;
    int64_t first = 0, last = -1;
    uint64_t stamp = 0;
    ui::Color text;
    std::array<ui::Color, 17> syntax{};
    std::vector<ui::TextRange> ranges;
    bool valid = false;
  } syntax;
};

uint64_t floatBits(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint64_t colorBits(ui::Color c) {
  return uint64_t{c.R} << 24 | uint64_t{c.G} << 16 | uint64_t{c.B} << 8 | c.A;
}

uint64_t colorKey(uint64_t h, ui::Color c) {
  return base::HashMix(h, colorBits(c) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(c.wide.r)) << 16 |
                              static_cast<uint16_t>(c.wide.g));
}

// The key of what paintUnder and paintOver draw of f besides the area's box: the scroll, the
// colours and fonts they draw with, the text's version, the visible lines' places, the find
// matches, the blame, the Vim block, the change marks and the sticky rows. The frame keeps its
// last display list while it and the rest of what the frame paints are unchanged.
uint64_t paintKeyOf(const PaintFrame& f) {
  const EditorView& v = *f.v;
  uint64_t h = base::HashMix(reinterpret_cast<uintptr_t>(&v), f.snap.Version());
  h = base::HashMix(h, floatBits(v.vscroll.Y) << 32 | floatBits(v.hscroll.X));
  for (ui::Color c : {f.pal.Editor, f.pal.Gutter, f.pal.Accent, f.pal.Faint, f.pal.Match, f.pal.MatchNow,
                      f.pal.Added, f.pal.Modified, f.pal.Removed, f.pal.Text, f.pal.Muted}) {
    h = colorKey(h, c);
  }
  const FontMetrics& fm = f.font;
  h = base::HashMix(h, std::hash<std::string_view>{}(fm.family) ^ std::hash<std::string_view>{}(fm.features)
                                                                      << 1);
  h = base::HashMix(h, floatBits(fm.size) << 32 | static_cast<uint64_t>(static_cast<uint32_t>(fm.weight)));
  h = base::HashMix(h, floatBits(fm.lineHeight) << 32 | floatBits(fm.lineH));
  h = base::HashMix(h, floatBits(fm.charW) << 32 | floatBits(fm.tabW));
  h = base::HashMix(h, floatBits(f.gutter) << 32 | floatBits(f.viewW));
  h = base::HashMix(h, static_cast<uint64_t>(f.span.first) << 32 ^ static_cast<uint64_t>(f.span.last));
  h = base::HashMix(h, floatBits(f.g.lineH) << 32 | static_cast<uint64_t>(f.g.n));
  for (int64_t i = f.span.first; i <= f.span.last + 1; ++i) h = base::HashMix(h, floatBits(f.g.top(i)));
  h = base::HashMix(h, f.findVersion ^ static_cast<uint64_t>(f.findCurrent) << 40 ^ f.matches.size() << 20);
  for (const FindMatch& m : f.matches)
    h = base::HashMix(h, static_cast<uint64_t>(m.start) << 32 ^ static_cast<uint64_t>(m.end));
  h = base::HashMix(h, std::hash<std::string_view>{}(f.blame));
  h = base::HashMix(h, floatBits(f.blameX) << 32 | static_cast<uint64_t>(f.caretLine));
  h = base::HashMix(h, f.vimCursor ? static_cast<uint64_t>(*f.vimCursor) << 1 | 1 : 0);
  h = base::HashMix(h, f.marks.size() << 1 | uint64_t{f.marksCurrent});
  if (f.marksCurrent) {
    for (int64_t i = std::max<int64_t>(f.span.first, 0);
         i <= f.span.last + 1 && i < static_cast<int64_t>(f.marks.size()); ++i) {
      h = base::HashMix(h, static_cast<uint64_t>(f.marks[static_cast<size_t>(i)]));
    }
  }
  h = base::HashMix(h, f.sticky.size());
  for (const StickyRow& row : f.sticky) {
    h = base::HashMix(h, static_cast<uint64_t>(row.line) << 32 | floatBits(row.indent));
    for (const ui::Span& s : row.spans) {
      h = base::HashMix(h, std::hash<std::string_view>{}(s.Text));
      h = colorKey(h, s.Color);
      h = base::HashMix(h, floatBits(s.Size));
    }
  }
  return h == 0 ? 1 : h;
}

// The paint under the text: the find matches of the visible lines.
void paintUnder(const PaintFrame& f, ui::Painter& p, ui::Rect r) {
  if (f.matches.empty()) return;
  const float scroll = f.v->vscroll.Y;
  FindPaint fp{&f.matches, f.findCurrent, f.findVersion};
  for (const FindRect& m :
       FindRects(fp, f.font, f.g, f.snap, f.span.first, f.span.last, r.X, r.Y, scroll, f.gutter)) {
    p.fill(m.x, m.y, std::max(m.w, 2.0f), m.h, 0, {kFindRadius, kFindRadius, kFindRadius, kFindRadius},
           m.current ? f.pal.MatchNow : f.pal.Match, ui::Color{});
  }
}

// The paint over the text: blame, the Vim block, the gutter and the sticky rows.
void paintOver(const PaintFrame& f, ui::Painter& p, ui::Rect r) {
  const float scroll = f.v->vscroll.Y;
  const float sx = f.v->hscroll.X;
  const float L = f.g.lineH;
  const float top = r.Y + kContentPadTop - scroll;  // the y of line 0's row
  const float left = r.X + sx;                      // the viewport's left edge
  // 1. The inline blame of the caret line.
  if (!f.blame.empty() && f.caretLine >= f.span.first && f.caretLine <= f.span.last) {
    const float y = top + f.g.top(f.caretLine);
    view::DrawCentred(p, f.blame, view::EditorFont(f.font, 0.92f * f.font.size), r.X + f.blameX, y, L,
                      f.pal.Faint);
  }
  // 2. The Vim block cursor.
  if (f.vimCursor) {
    if (auto b = VimBlock(f.font, f.snap, f.g, *f.vimCursor, r.X + f.gutter, top)) {
      p.fill(b->x, b->y, b->w, b->h, 1, {0, 0, 0, 0}, ui::Color{}, f.pal.Accent);
    }
  }
  // 3. The gutter's background, then its numbers and marks. The background and numbers depend on
  // the gutter's box, the colours, the numbers' size and each visible line's place: with these
  // unchanged they are appended from the record.
  ui::Font numbers;
  numbers.Size = GutterFontSize(f.font);
  uint64_t key =
      base::HashMix(floatBits(left) << 32 | floatBits(r.Y), floatBits(r.H) << 32 | floatBits(f.gutter));
  key = base::HashMix(key, floatBits(top) << 32 | floatBits(numbers.Size));
  key = base::HashMix(key, colorBits(f.pal.Editor) << 32 | colorBits(f.pal.Gutter));
  key = base::HashMix(key, static_cast<uint64_t>(f.span.first) << 32 ^ static_cast<uint64_t>(f.span.last));
  for (int64_t i = f.span.first; i <= f.span.last + 1; ++i) key = base::HashMix(key, floatBits(f.g.top(i)));
  p.Recorded(f.gutterDrawn, key, [&] {
    p.fill(left, r.Y, f.gutter, r.H, 0, {0, 0, 0, 0}, f.pal.Editor, ui::Color{});
    // The numbers' glyph runs, one a line, join into one operation.
    p.JoinedGlyphs([&] {
      for (int64_t i = f.span.first; i <= f.span.last; ++i) {
        const float y = top + f.g.top(i);
        const float h = f.g.top(i + 1) - f.g.top(i);
        if (y + h < r.Y || y > r.Y + r.H) continue;
        drawLineNumber(p, i, numbers, left + 8, y, f.pal.Gutter);
      }
    });
  });
  for (const MarkBox& m : MarkBoxes(f.marks, f.marksCurrent, f.g, f.span, left, top, f.gutter)) {
    if (m.y + m.h < r.Y || m.y > r.Y + r.H) continue;
    const ui::Color c = m.kind == linediff::Added     ? f.pal.Added
                        : m.kind == linediff::Changed ? f.pal.Modified
                                                      : f.pal.Removed;
    p.fill(m.x, m.y, m.w, m.h, 0, {m.radius, m.radius, m.radius, m.radius}, c, ui::Color{});
  }
  // 4. The sticky rows.
  ui::Font stickyNumbers = numbers;
  for (size_t j = 0; j < f.sticky.size(); ++j) {
    const StickyRow& row = f.sticky[j];
    const float y = r.Y + static_cast<float>(j) * L;
    p.fill(left, y, f.viewW, L, 0, {0, 0, 0, 0}, f.pal.Editor, ui::Color{});
    float x = r.X + f.gutter + row.indent;
    for (const ui::Span& s : row.spans) {
      ui::Font sf = view::EditorFont(f.font, s.Size > 0 ? s.Size : f.font.size);
      x += view::DrawCentred(p, s.Text, sf, x, y, L, s.Color.A != 0 ? s.Color : f.pal.Text);
    }
    p.fill(left, y, f.gutter, L, 0, {0, 0, 0, 0}, f.pal.Editor, ui::Color{});
    drawLineNumber(p, row.line, stickyNumbers, left + 8, y, f.pal.Muted);
  }
}

// ---- the frame ----

void compose(ui::Context& c, Document& doc, const theme::Palette& pal, bool textChanged, float viewW,
             float viewH) {
  EditorView& v = doc.view();
  DocumentCore& core = doc.core();
  const ui::TextSnapshot snap = core.buf->Snapshot();
  const int64_t N = snap.LineCount();
  const float L = v.font.lineH;
  const float G = ViewGutterWidth(v.font, N, !doc.hooks().reviewHints.empty());
  const bool wrap = v.style.WordWrap;
  Document* dp = &doc;

  // The text area.
  const std::string& name = core.path.empty() ? core.title : core.path;
  c.Key(name);
  ui::Element area = ui::TextAreaBuffer(c, core.buf);
  const std::vector<std::string_view> features = splitFeatures(v.font.features);
  area.Label(doc.tr("Editor ") + baseName(name))
      .Font(v.font.family)
      .FontSize(v.font.size)
      .FontWeight(static_cast<int>(v.font.weight))
      .FontFeatures(std::span<const std::string_view>(features.data(), features.size()))
      .FixedLineHeight(L)
      .TextColor(pal.Text)
      .HeightPercent(100)
      .Shrink(0)
      .Padding(kContentPadTop, kContentPadRight, kContentPadTop, G);
  // A new text area, the same one in another window (a project tab moved to another frame), or
  // one built again after passes without the view (its tab in the background; the box around it
  // has no layout yet): its element starts with a selection of its own, which must not replace
  // the view's.
  const bool fresh = viewW <= 0 && viewH <= 0;
  if (area.ID() != v.areaID || c.Services() != v.services || fresh) {
    v.areaID = area.ID();
    v.resync = true;
  }
  if (doc.hooks().onAddReview) {
    // The callbacks hold the handle's Ref (16 bytes, kept inside std::function), not a weak
    // reference: the toolkit copies them every frame, and a larger capture would allocate.
    area.ContextMenu([self = doc.Self()](ui::Menu& m) {
      Document* dp = Document::Live(self);
      if (dp == nullptr) return;
      if (m.Item(dp->tr("Add Review Comment")).Chosen() && dp->hooks().onAddReview) dp->hooks().onAddReview();
      m.Separator();
      m.EditItems();
    });
  }
  if (!wrap) area.NoWrap();
  const bool vimOn = v.vimEngine.enabled();
  const bool insert = v.vimEngine.vim.mode == VimMode::Insert;
  area.ReadOnly(core.readOnly || (vimOn && !insert) ||
                (doc.hooks().keysBlocked && doc.hooks().keysBlocked()));
  v.services = c.Services();
  if (doc.hooks().keyRoute) {
    area.HandleKeyFirst([self = doc.Self()](ui::InputEvent& ev) {
      Document* dp = Document::Live(self);
      if (dp == nullptr || dp->ViewClosed() || dp->ReadOnly() || !dp->hooks().keyRoute) return false;
      dp->core().takeTypingView(&dp->view());
      return dp->hooks().keyRoute(*dp, ev);
    });
  }
  area.HandleInput([self = doc.Self()](ui::InputEvent& ev) {
    Document* dp = Document::Live(self);
    if (dp == nullptr) return true;  // the handle is gone: nothing may edit through it
    // Outside INSERT mode Vim owns the keys: typed text and compositions never reach the text,
    // also when Vim was switched on after the text area's read-only flag was last set.
    const VimEngine& vim = dp->view().vimEngine;
    if (vim.enabled() && vim.vim.mode != VimMode::Insert &&
        (ev.Kind == ui::InputKind::kText || ev.Kind == ui::InputKind::kComposition)) {
      dp->HandleInput(ev);
      return true;
    }
    const bool consumed = dp->HandleInput(ev);
    if (!dp->view().cmds.empty()) dp->view().services.Invalidate();
    return consumed;
  });
  ui::Editor* ed = ui::inputEditor(area);
  // What the paint callbacks read lives in the view and is refilled in place every frame (its
  // lists keep their storage); the callbacks hold its address, valid while the view is.
  if (!v.paint) v.paint = std::make_shared<PaintFrame>();
  PaintFrame* const f = static_cast<PaintFrame*>(v.paint.get());
  f->rows = AreaRows(ed);
  const AreaRows* rows = &f->rows;
  const Geometry g{wrap && rows->ready() ? rows : nullptr, L, N};
  const bool focused = area.Focused();

  // Selection and scroll.
  const int64_t caretBefore = v.sel.caret;
  const bool hadPending = v.pending.has_value();
  const bool caretSeen = v.caretSeen;
  const bool due = v.revealFrame != 0 && v.revealFrame < v.frame.frame;
  if (due) v.revealFrame = 0;
  const int64_t n = snap.Len();
  auto push = [&](Sel s) { area.SetTextSelection(clampOffset(s.anchor, n), clampOffset(s.caret, n)); };
  if (v.pending) {
    v.sel = Sel{clampOffset(v.pending->anchor, n), clampOffset(v.pending->caret, n)};
    push(v.sel);
    v.pending.reset();
    v.resync = false;
    v.parked = -1;
  }
  if (!v.caretSeen) {
    push(v.sel);
    v.caretSeen = true;
    v.resync = false;
  }
  if (v.resync) {
    v.resync = false;
    v.parked = -1;
    const int64_t line = snap.LineAt(clampOffset(v.sel.caret, n));
    const float t = g.top(line);
    if (!focused && viewH > 0 &&
        (t + kContentPadTop < v.scrollY || t + kContentPadTop + L > v.scrollY + viewH)) {
      const int64_t mid = g.lineAt(0.5f * viewH + v.scrollY - kContentPadTop);
      v.parked = snap.LineRange(mid).first;
      area.SetTextSelection(v.parked, v.parked);
    } else {
      push(v.sel);
      v.frame.pin(v.scrollY);
    }
  }
  auto [anchor, caret] = area.TextAnchorCaret();
  if (v.parked >= 0) {
    if (anchor == v.parked && caret == v.parked) {
      if (focused) {
        v.parked = -1;
        push(v.sel);
        v.frame.pin(v.scrollY);
        anchor = v.sel.anchor;
        caret = v.sel.caret;
      } else {
        anchor = v.sel.anchor;
        caret = v.sel.caret;
      }
    } else {
      v.parked = -1;
    }
  }
  if (Sel{anchor, caret} != v.sel) {
    if (!textChanged) core.endTyping();
    v.sel = Sel{anchor, caret};
  }
  v.focused = focused;
  // Queued commands run in order, on an emptied queue.
  {
    std::vector<std::function<void(EditorView&)>> cmds;
    cmds.swap(v.cmds);
    for (auto& fn : cmds) fn(v);
    if (!cmds.empty()) c.Invalidate();
  }
  if (v.focusNext) {
    v.focusNext = false;
    v.vscroll.Focus(c);
    v.focused = true;
  }
  const ui::TextSnapshot now = core.buf->Snapshot();
  const bool moved = v.sel.caret != caretBefore && caretSeen && (hadPending || focused);
  if (!wrap && (moved || hadPending || due)) {
    if (viewW > 0) {
      RevealColumn(v.scrollX, v.font, now, v.sel.caret, viewW, G);
    } else {
      v.revealFrame = v.frame.frame;
      c.Invalidate();
    }
  }
  const bool wanted = moved || (textChanged && (hadPending || focused));
  const bool code = IsCode(core.hl ? core.hl->lexer() : nullptr);
  const Geometry gNow{g.rows, L, now.LineCount()};
  // The sticky-line callables reach one local record by its address, which std::function keeps
  // inline: making them every frame does not allocate.
  struct StickyArgs {
    ScopeCaches* scopes;
    const ui::TextSnapshot* snap;
    const Geometry* g;
    float viewH;
    bool code;
    ChainFn chain;
  } sa{&v.scopes, &now, &gNow, viewH, code, {}};
  sa.chain = [a = &sa](int64_t line) { return a->scopes->scopesOf(*a->snap, line); };
  const StickyAtFn stickyAt = [a = &sa](float offset) {
    return StickyAt(*a->g, offset, a->viewH, a->code, a->chain);
  };
  v.sticky = ScrollToCaret(v.scrollY, gNow, now, clampOffset(now, v.sel.caret), hadPending, due || wanted,
                           viewH, stickyAt);
  if (wrap && (hadPending || wanted)) {
    v.revealFrame = v.frame.frame;
    c.Invalidate();
  }
  v.vscroll.Y = v.scrollY;
  v.hscroll.X = v.scrollX;
  area.TrackScroll(&v.vscroll);
  v.viewH = viewH;

  // Colours and widths.
  const LineSpan span = VisibleLines(gNow, v.scrollY, viewH);
  WidestColumns widest{core.widest, core.widestVersion};
  float contentW = viewW;
  if (!wrap) {
    const float visible = VisibleWidth(v.measuredWidth, widest, v.font, now, span.first, span.last);
    core.widest = widest.cols;
    core.widestVersion = widest.version;
    contentW = ContentWidth(visible, widest, now.Version(), v.font, G);
    contentW = std::max(viewW, contentW);
  }
  if (contentW > 0) {
    area.Width(contentW);
  } else {
    area.WidthPercent(100);
  }
  if (core.hl != nullptr && ed != nullptr) {
    // The source is made only when the published lines fall short, and each visible line is read
    // into the view's kept string: an unchanged frame allocates for neither.
    if (!core.hl->Covers(now.Version(), now.LineCount(), span.first, span.last))
      core.hl->Request(std::make_shared<view::SnapshotSource>(now), span.first, span.last);
    // The colours depend only on the text, the lines, the published tokens and the palette: while
    // none of them changed, the ranges of the last frame are given again.
    PaintFrame::SyntaxRanges& kept = f->syntax;
    const uint64_t stamp = core.hl->Stamp();
    if (!kept.valid || kept.snap.Root().get() != now.Root().get() || kept.snap.Version() != now.Version() ||
        kept.first != span.first || kept.last != span.last || kept.stamp != stamp || kept.text != pal.Text ||
        kept.syntax != pal.Syntax) {
      kept.ranges.clear();
      std::string& text = v.lineText;
      // Each line's start is the one before's end plus one: the lines are found once each.
      int64_t next = now.LineRange(span.first).first;
      for (int64_t i = span.first; i <= span.last; ++i) {
        const int64_t start = next;
        next = now.LineIntoFrom(i, start, text);
        auto tokens = core.hl->LineTokens(i, text);
        if (tokens == nullptr) continue;
        for (const highlight::Token& t : *tokens) {
          if (t.End <= t.Start) continue;
          const ui::Color col = t.kind < pal.Syntax.size() ? pal.Syntax[t.kind] : pal.Text;
          kept.ranges.push_back(ui::TextRange{start + t.Start, start + t.End, col, 0});
        }
      }
      kept.snap = now;
      kept.first = span.first;
      kept.last = span.last;
      kept.stamp = stamp;
      kept.text = pal.Text;
      kept.syntax = pal.Syntax;
      kept.valid = true;
      ++v.syntaxBuilt;
    }
    ed->ranges.insert(ed->ranges.end(), kept.ranges.begin(), kept.ranges.end());
    ed->apart = false;
  }

  // What the paint layers read.
  f->v = &v;
  f->pal = pal;
  f->font = v.font;
  f->snap = now;
  f->gutter = G;
  f->viewW = viewW;
  f->span = span;
  f->g = Geometry{wrap && f->rows.ready() ? &f->rows : nullptr, L, now.LineCount()};
  f->matches.clear();
  f->findCurrent = -1;
  f->findVersion = 0;
  if (!v.findMatches.empty()) {
    f->matches.reserve(v.findMatches.size());
    for (const auto& [a, b] : v.findMatches) f->matches.push_back(FindMatch{a, b});
    f->findCurrent = v.findCurrent;
    f->findVersion = v.findVersion;
  }
  f->caretLine = now.LineAt(clampOffset(now, v.sel.caret));
  f->blame.clear();
  f->blameX = 0;
  f->vimCursor.reset();
  f->marks.clear();
  f->marksCurrent = false;
  f->sticky.clear();
  if (doc.hooks().blameProvider) {
    bool show = !wrap && focused;
    for (const ReviewHint& h : doc.hooks().reviewHints) {
      if (h.From <= f->caretLine && f->caretLine <= h.To) show = false;
    }
    f->blame.assign(doc.hooks().blameProvider(doc, f->caretLine, now.Version(), show));
    if (!f->blame.empty()) f->blameX = BlameX(v.font, now.Line(f->caretLine), G);
  }
  if (vimOn && !insert && focused) f->vimCursor = v.vimEngine.vimCursor(v.vimHost);
  if (const gitmarks::Marks* marks = doc.state().changes.get()) {
    f->marksCurrent = marks->Version() == now.Version();
    if (f->marksCurrent) f->marks = marks->Lines();
  }
  if (!v.sticky.empty()) f->sticky = v.stuck.rows(v.font, now, v.sticky, pal, core.hl.get());
  area.Draw([f](ui::Painter& p, ui::Rect r) { paintUnder(*f, p, r); });
  area.DrawOver([f](ui::Painter& p, ui::Rect r) { paintOver(*f, p, r); });
  area.PaintKey(paintKeyOf(*f));

  // The review-comment markers.
  for (const HintMarker& m : HintMarkers(doc.hooks().reviewHints, f->g, span, v.scrollY, v.sticky.size())) {
    c.Key("review-hint:" + m.id);
    ui::Color bg = pal.Accent;
    bg.A = static_cast<uint8_t>(bg.A / 4);
    const std::string id = m.id;
    ui::Element b = ui::ButtonBase(c)
                        .Absolute()
                        .Left(G - 24)
                        .Top(m.y)
                        .Size(12, L)
                        .Label(doc.tr("Review comment marker ") + m.id)
                        .Radius(3)
                        .Background(bg)
                        .OnClick([dp, id] {
                          if (dp->hooks().onReviewHint) dp->hooks().onReviewHint(id);
                        })
                        .Children([&] { ui::Text(c, "•").TextColor(pal.Accent).FontSize(12); });
    ui::Tooltip(c, b, m.text);
  }

  // The change widgets.
  view::ChangeFrame cf;
  cf.g = &f->g;
  cf.span = span;
  cf.lineH = L;
  cf.gutter = G;
  cf.viewW = viewW;
  cf.viewH = viewH;
  cf.scroll = v.scrollY;
  cf.stickyRows = v.sticky.size();
  cf.pal = &pal;
  view::changeWidgets(c, doc, cf);
}

}  // namespace

std::string Document::tr(std::string_view english) const {
  return localization::Label(hooks().uiLanguage, english);
}

void editorViewBody(ui::Context& c, Document& doc) {
  if (doc.ViewClosed() || doc.state().closed) return;
  EditorView& v = doc.view();
  DocumentCore& core = doc.core();
  // The toolkit moved the offsets (wheel, scroll bars, clamping): they become the view's.
  if (v.vscroll.Y != v.shownY) v.scrollY = v.vscroll.Y;
  if (v.hscroll.X != v.shownX) v.scrollX = v.hscroll.X;
  v.frame.begin(c.Now(), v.scrollY);
  if (v.style.FontSize <= 0) doc.Configure(v.style, v.pal);
  if (!v.font.is(v.style)) v.font = NewFontMetrics(v.style);
  const ui::Theme* t = c.Theme();
  const theme::Palette pal = v.pal ? *v.pal : theme::For("", t != nullptr && t->Dark);
  const bool textChanged = core.hist.seen && core.buf->Version() != core.hist.snap.Version();
  core.observe();
  c.Key("editor-horizontal");
  ui::Element box = ui::ScrollHorizontal(c);
  const ui::Rect bounds = box.Bounds();
  v.viewW = bounds.W;
  box.Fill().TrackScroll(&v.hscroll).Background(pal.Editor).Children([&] {
    compose(c, doc, pal, textChanged, bounds.W, bounds.H);
  });
  v.shownX = v.hscroll.X;
  v.shownY = v.vscroll.Y;
  doc.ReportViewChange();
}

}  // namespace oskel::editor
