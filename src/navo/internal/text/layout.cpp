// Paragraph layout: paragraphs, base direction, lines, metrics, ellipsis and alignment.
#include <algorithm>
#include <bit>
#include <cmath>

#include "navo/internal/text/system.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::text {

namespace {

// The spans of [from, to) of a monotone span list, with ends clipped to `to` and made relative to
// `from`. A span whose End is below the previous one's counts as ending there.
std::vector<Span> clipSpans(const std::vector<Span>& spans, int64_t from, int64_t to) {
  std::vector<Span> out;
  int64_t prev = 0;
  for (const Span& sp : spans) {
    int64_t start = prev;
    int64_t end = std::max(sp.End, prev);
    prev = end;
    if (end <= from) continue;
    if (start >= to) break;
    Span c = sp;
    c.End = std::min(end, to) - from;
    out.push_back(std::move(c));
  }
  return out;
}

// Finishes the first `cut` glyphs of a line's only run whose clusters ascend (none negative, all
// before the line's end): each cluster's rune count (up to the next cluster, else the run's end
// at runEnd), the paragraph offset s added, size and baseline set; minX and width take the
// glyphs' least x and their advances. A routine of its own, so that its sums stay in registers.
[[gnu::noinline]] void placeInOrder(Glyph* gs, size_t count, size_t cut, int64_t runEnd, int64_t s,
                                    float size, float baseline, float& minX, float& width) {
  float lineMinX = minX, lineWidth = width;
  size_t j = 0;  // the first glyph past the current cluster, found once per cluster
  for (size_t i = 0; i < cut; i++) {
    Glyph& g = gs[i];
    int64_t c = g.Cluster;
    if (j <= i) {
      j = i + 1;
      while (j < count && gs[j].Cluster == c) j++;
    }
    g.Runes = std::max<int64_t>((j < count ? gs[j].Cluster : runEnd) - c, 1);
    g.Cluster = c + s;
    g.Size = size;
    g.Y += baseline;
    lineMinX = std::min(lineMinX, g.X);
    lineWidth += g.Advance;
  }
  minX = lineMinX, width = lineWidth;
}

}  // namespace

const Span* objectAt(const std::vector<Span>& spans, int64_t offset) {
  auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                             [](int64_t v, const Span& s) { return v < s.End; });
  if (it == spans.end() || !(it->ObjectWidth > 0)) return nullptr;
  return &*it;
}

bool isRTL(std::span<const char32_t> runes, bool def) {
  using unicode::Script;
  for (char32_t c : runes) {
    if (c < 0x80) {  // no right-to-left script; letters are Latin
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return false;
      continue;
    }
    Script s = unicode::ScriptOf(c);
    if (s != Script::Other && s != Script::Han) return true;
    if (unicode::IsLetter(c)) return false;
  }
  return def;
}

bool writesHan(std::string_view tag) {
  std::string t(tag);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  t = t.substr(0, t.find('-'));
  t = t.substr(0, t.find('_'));
  static const char* const kHan[] = {"ja",  "ko",  "zh",  "cdo", "cjy", "cmn", "cpx", "czh", "czo",
                                     "gan", "hak", "hsn", "lzh", "mnp", "nan", "wuu", "yue"};
  for (const char* h : kHan)
    if (t == h) return true;
  return false;
}

bool isCJK(char32_t c) {
  if (c < 0x2E80) return false;
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         unicode::ScriptOf(c) == unicode::Script::Han;
}

std::vector<langRun> langRuns(std::span<const char32_t> runes, const std::string& def,
                              const std::vector<Span>& spans) {
  std::vector<langRun> runs;
  bool spanLang = std::any_of(spans.begin(), spans.end(), [](const Span& s) { return !s.Lang.empty(); });
  if ((def.empty() || writesHan(def)) && !spanLang) return runs;
  size_t si = 0;
  int64_t prevEnd = 0;
  for (int64_t i = 0; i < int64_t(runes.size()); i++) {
    // The span covering i, ends taken as monotone.
    while (si < spans.size() && std::max(spans[si].End, prevEnd) <= i) {
      prevEnd = std::max(spans[si].End, prevEnd);
      si++;
    }
    static const std::string none;
    const std::string* lang = si < spans.size() && !spans[si].Lang.empty() ? &spans[si].Lang : &def;
    if (!lang->empty() && isCJK(runes[size_t(i)]) && !writesHan(*lang)) lang = &none;
    if (*lang == def) continue;
    if (!runs.empty() && runs.back().end == i && runs.back().lang == *lang) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, *lang});
    }
  }
  return runs;
}

namespace {

// Whether spans change nothing the engine or the lines read of the text's n runes: no span sets a
// family, size, weight, slant, spacing, features, language or an object, and the first that holds
// any rune holds them all (the engine splits its runs where one span gives way to another, even to
// one alike). A rich text of one colour gives such a list: its colours are painted from the
// element's own list, which the layout never reads.
bool idleSpans(const std::vector<Span>& spans, int64_t n) {
  bool first = true;
  for (const Span& sp : spans) {
    if (!sp.Family.empty() || sp.Size > 0 || sp.Weight > 0 || sp.Italic || sp.LetterSpacing != 0 ||
        std::isnan(sp.LetterSpacing) || !sp.Features.empty() || !sp.Lang.empty() || sp.ObjectWidth != 0 ||
        sp.ObjectHeight != 0) {
      return false;
    }
    if (first && sp.End > 0) {
      if (sp.End < n) return false;
      first = false;
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<text::Layout> System::layout(const Params& p) {
  made++;
  engine().resetScratch();
  FontRef base = font(p.Style);
  LineMetrics m = metricsOf(base, p.Style);
  auto l = std::make_shared<text::Layout>(p);
  l->Runes = decodeRunes(p.Text);
  std::vector<Span> spans;
  if (!p.Spans.empty()) spans = DecodeSpans(p.Spans);
  // Spans that change nothing are dropped: the text then takes the engine's and the lines' ways
  // for text without spans (a plain ASCII line skips the per-rune style, script and font tables),
  // which lay it out the same for less.
  if (dropIdleSpans && !spans.empty() && idleSpans(spans, int64_t(l->Runes.size()))) spans.clear();
  // The style shaped with: the request's, with the System's language when it names none.
  Style withLang;
  const Style* shapeStyle = &p.Style;
  if (p.Style.Lang.empty() && !lang.empty()) {
    withLang = p.Style;
    withLang.Lang = lang;
    shapeStyle = &withLang;
  }

  int64_t n = int64_t(l->Runes.size());
  float y = 0;
  for (int64_t s = 0;;) {
    int64_t e = s;
    while (e < n && l->Runes[size_t(e)] != '\n') e++;
    int64_t allowed = p.MaxLines < 1 ? 0 : p.MaxLines - int64_t(l->Lines.size());
    if (paragraph(*l, spans, *shapeStyle, s, e, allowed, e < n, m.ascent, m.descent, m.lineHeight, y)) {
      l->Truncated = true;
      break;
    }
    if (e >= n) break;
    s = e + 1;
  }
  for (const Line& line : l->Lines) l->Width = std::max(l->Width, line.Width);
  l->Height = y;

  float box = p.Width > 0 ? p.Width : l->Width;
  for (Line& line : l->Lines) {
    uint8_t al = p.Align;
    if (line.RTL) {
      if (al == AlignStart)
        al = AlignEnd;
      else if (al == AlignEnd)
        al = AlignStart;
    }
    float off = 0;
    if (al == AlignCenter)
      off = (box - line.Width) / 2;
    else if (al == AlignEnd || al == AlignRight)
      off = box - line.Width;
    if (off != 0) {
      line.X += off;
      line.Glyphs.shiftX(off);
    }
  }
  return l;
}

bool System::paragraph(text::Layout& l, const std::vector<Span>& spans, const Style& shapeStyle, int64_t s,
                       int64_t e, int64_t allowed, bool lineFeedFollows, float ascent, float descent,
                       float lineHeight, float& y) {
  const Params& p = l.Params;
  int64_t se = e;
  if (se > s && l.Runes[size_t(se - 1)] == '\r') se--;
  std::span<const char32_t> text(l.Runes.data() + s, size_t(se - s));
  bool rtl = isRTL(text, p.RTL);
  std::vector<Span> pspans;
  if (!spans.empty()) pspans = clipSpans(spans, s, se);

  const float width = p.NoWrap ? 0 : std::max(p.Width, 0.0f);
  size_t first = l.Lines.size();
  bool cut = false;
  if (allowed > 0) [[unlikely]] {
    // A line limit: every line is made before any is kept, as the last kept one may become the
    // ellipsis line.
    std::vector<shapedLine> lines;
    if (!text.empty()) lines = engine().shape(text, shapeStyle, pspans, width, rtl, p.NoBreakWords);
    if (lines.empty()) lines.push_back(shapedLine{0, se - s, {}});
    if (int64_t(lines.size()) > allowed || (int64_t(lines.size()) == allowed && lineFeedFollows)) {
      shapedLine last = ellipsize(text, pspans, lines[size_t(allowed - 1)].start, rtl, p, shapeStyle);
      lines.resize(size_t(allowed));
      lines.back() = std::move(last);
      cut = true;
    }
    if (l.Lines.capacity() < first + lines.size()) l.Lines.reserve(std::max(first + lines.size(), 2 * first));
    for (shapedLine& sl : lines) {
      l.Lines.push_back(line(l, sl, spans, s, ascent, descent, lineHeight, y));
      l.Lines.back().RTL = rtl;
    }
    engine().recycle(std::move(lines));
  } else {
    // Each line is finished as the engine makes it: a long paragraph is never held as the
    // engine's glyphs of all its lines.
    struct keep final : lineSink {
      System& sys;
      text::Layout& l;
      const std::vector<Span>& spans;
      int64_t s;
      float ascent, descent, lineHeight;
      float& y;
      bool rtl;
      size_t first;
      keep(System& sys, text::Layout& l, const std::vector<Span>& spans, int64_t s, float ascent,
           float descent, float lineHeight, float& y, bool rtl)
          : sys(sys),
            l(l),
            spans(spans),
            s(s),
            ascent(ascent),
            descent(descent),
            lineHeight(lineHeight),
            y(y),
            rtl(rtl),
            first(l.Lines.size()) {}
      void expect(size_t lines) override {
        if (l.Lines.capacity() < first + lines) l.Lines.reserve(std::max(first + lines, 2 * first));
      }
      void take(shapedLine& sl) override {
        l.Lines.push_back(sys.line(l, sl, spans, s, ascent, descent, lineHeight, y));
        l.Lines.back().RTL = rtl;
      }
    } sink(*this, l, spans, s, ascent, descent, lineHeight, y, rtl);
    if (!text.empty()) engine().shapeLines(text, shapeStyle, pspans, width, rtl, p.NoBreakWords, sink);
    if (l.Lines.size() == first) [[unlikely]] {
      shapedLine empty{0, se - s, {}};
      sink.take(empty);
    }
  }
  for (size_t i = first; i + 1 < l.Lines.size(); i++)
    l.Lines[i].End = std::max(l.Lines[i].End, l.Lines[i + 1].Start);
  if (!cut) l.Lines.back().End = e;
  return cut;
}

Line System::line(text::Layout& l, shapedLine& sl, const std::vector<Span>& spans, int64_t s, float ascent,
                  float descent, float lineHeight, float& y) {
  const Params& p = l.Params;
  int64_t a = sl.start, b = sl.end;
  int64_t v = b;
  if (!p.KeepSpaces)
    while (v > a && isWhiteSpace(l.Runes[size_t(s + v - 1)])) v--;

  Line line;
  size_t count = 0;
  for (const shapedRun& r : sl.runs) count += r.glyphs.size();
  // A line of one run takes that run's glyph list and edits it in place.
  bool whole = sl.runs.size() == 1;
  std::vector<text::Glyph>& glyphs = whole ? sl.runs[0].glyphs : lineGlyphs;
  if (!whole) {
    glyphs.clear();
    glyphs.reserve(count);
  }
  float defaultSize = p.Style.FontSize();
  float width = 0;
  float minX = INFINITY;
  // Without an inline object (no span, or none with a width: a rich text's styled pieces) the
  // runs' fonts alone decide the line's metrics: they are taken first (in the same order) and each
  // glyph gets its baseline as it is kept, no glyph looking for an object. With objects one may
  // raise the ascent, and the baseline waits for the end.
  bool early = std::none_of(spans.begin(), spans.end(), [](const Span& sp) { return sp.ObjectWidth > 0; });
  if (early) {
    for (const shapedRun& r : sl.runs)
      if (r.font) {
        ascent = std::max(ascent, r.font->Ascent);
        descent = std::max(descent, r.font->Descent);
      }
    line.Height = std::max(lineHeight, ascent + descent);
    line.Baseline = y + ascent + (line.Height - ascent - descent) / 2;
  }
  const float baseline = line.Baseline;
  for (shapedRun& r : sl.runs) {
    float size = defaultSize;
    if (r.font) {
      if (!early) {
        ascent = std::max(ascent, r.font->Ascent);
        descent = std::max(descent, r.font->Descent);
      }
      if (r.font->Size > 0) size = r.font->Size;
    }
    std::vector<text::Glyph>& list = r.glyphs;
    // The common line: one run, no spans, every glyph of a rune, clusters in ascending order
    // before the line's end. Its trailing white space is then a tail of the list, and each
    // cluster's rune count is found looking ahead.
    text::Glyph* gs = list.data();
    size_t count = list.size(), cut = count;
    bool simple = whole && early;
    if (simple) {
      int64_t prev = 0;
      for (size_t i = 0; i < count; i++) {
        int64_t c = gs[i].Cluster;
        if (c < prev || c >= b) {
          simple = false;
          break;
        }
        if (c >= v && cut == count) cut = i;
        prev = c;
      }
    }
    if (simple) [[likely]] {
      placeInOrder(gs, count, cut, r.end, s, size, baseline, minX, width);
      list.resize(cut);
      continue;
    }
    // A glyph's cluster runs up to the next cluster start of the run (or the run's end). When
    // the clusters come in ascending order (left-to-right text) that is the next different
    // cluster later in the list, found walking back (the walk stops at the first cluster out of
    // order); otherwise from the sorted starts below.
    bool ascending = true;
    {
      int64_t next = r.end, cur = -1;
      for (size_t i = list.size(); i-- > 0;) {
        text::Glyph& g = list[i];
        if (g.Cluster < 0) continue;
        if (g.Cluster != cur) {
          if (cur >= 0) {
            if (g.Cluster > cur) {
              ascending = false;
              break;
            }
            next = cur;
          }
          cur = g.Cluster;
        }
        g.Runes = std::max<int64_t>(next - g.Cluster, 1);
      }
    }
    starts.clear();
    if (!ascending) {
      for (const text::Glyph& g : list)
        if (g.Cluster >= 0) starts.push_back(g.Cluster);
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    size_t hint = 0;  // starts' index past the last glyph's cluster
    // The shaped line is the caller's to consume: its glyphs are moved, not copied.
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); i++) {
      if (list[i].Cluster >= v && list[i].Cluster < b) continue;  // trailing white space
      text::Glyph* gp;
      if (whole) {
        if (kept != i) list[kept] = std::move(list[i]);
        gp = &list[kept++];
      } else {
        gp = &glyphs.emplace_back(std::move(list[i]));
      }
      text::Glyph& g = *gp;
      if (g.Cluster < 0) {
        g.Cluster = s + b;
      } else {
        if (!ascending) {
          // The first start past the cluster; glyphs come in cluster order (either way), so it
          // is the last one's or the one after, and a search only when the order turns.
          size_t h = hint;
          if (h < starts.size() && starts[h] <= g.Cluster) h++;
          if (!((h == starts.size() || starts[h] > g.Cluster) && (h == 0 || starts[h - 1] <= g.Cluster)))
            h = size_t(std::upper_bound(starts.begin(), starts.end(), g.Cluster) - starts.begin());
          hint = h;
          int64_t end = h == starts.size() ? r.end : starts[h];
          g.Runes = std::max<int64_t>(end - g.Cluster, 1);
        }
        if (const Span* obj = early ? nullptr : objectAt(spans, s + g.Cluster)) {
          g.Object = true;
          g.ID = 0;
          g.Advance = obj->ObjectWidth;
          ascent = std::max(ascent, obj->ObjectHeight);
        }
        g.Cluster += s;
      }
      g.Size = size;
      if (early) g.Y += baseline;
      minX = std::min(minX, g.X);
      width += g.Advance;
    }
    if (whole) glyphs.resize(kept);
  }
  if (!early) {
    line.Height = std::max(lineHeight, ascent + descent);
    line.Baseline = y + ascent + (line.Height - ascent - descent) / 2;
    for (text::Glyph& g : glyphs) g.Y += line.Baseline;
  }
  // The glyphs stored compactly, moved so that the least x is 0.
  line.Glyphs.setBaseline(line.Baseline);
  line.Glyphs.append(glyphs, std::bit_cast<uint32_t>(minX) != 0 ? -minX : 0.0f);
  // The engine's glyphs may hold views of their runs' fonts: the line keeps the fonts alive.
  for (const shapedRun& r : sl.runs) line.Glyphs.adoptFont(r.font);
  line.X = 0;
  line.Y = y;
  line.Width = std::max(width, 0.0f);
  line.Ascent = ascent;
  line.Descent = descent;
  line.Start = s + a;
  line.End = s + b;
  y += line.Height;
  return line;
}

shapedLine System::ellipsize(std::span<const char32_t> para, const std::vector<Span>& pspans, int64_t a,
                             bool rtl, const Params& p, const Style& shapeStyle) {
  int64_t n = int64_t(para.size());
  std::vector<Span> tail = clipSpans(pspans, a, n);
  std::vector<char32_t> mark =
      p.Ellipsis.empty() ? std::vector<char32_t>{U'\u2026'} : decodeRunes(p.Ellipsis);
  int64_t k = n - a;
  if (p.Width > 0) {
    markKey key{shapeStyle, p.Ellipsis, rtl};
    float markWidth;
    auto it = marks.find(key);
    if (it != marks.end()) {
      markWidth = it->second;
    } else {
      markWidth = 0;
      for (const shapedLine& sl : engine().shape(mark, shapeStyle, {}, 0, rtl, false)) {
        float w = 0;
        for (const shapedRun& r : sl.runs)
          for (const text::Glyph& g : r.glyphs) w += g.Advance;
        markWidth = std::max(markWidth, std::max(w, 0.0f));
      }
      if (marks.size() > 255) marks.clear();
      marks.emplace(std::move(key), markWidth);
    }
    std::span<const char32_t> tailText = para.subspan(size_t(a));
    advances.assign(size_t(n - a), 0.0f);
    for (const shapedLine& sl : engine().shape(tailText, shapeStyle, tail, 0, rtl, false))
      for (const shapedRun& r : sl.runs)
        for (const text::Glyph& g : r.glyphs)
          if (g.Cluster >= 0 && g.Cluster < n - a) advances[size_t(g.Cluster)] += g.Advance;
    std::vector<int64_t> graphemes;
    GraphemeStarts(tailText.data(), int64_t(tailText.size()), graphemes);
    float sum = 0;
    k = 0;
    for (size_t gi = 0; gi + 1 < graphemes.size(); gi++) {
      float gsum = sum;
      for (int64_t r = graphemes[gi]; r < graphemes[gi + 1]; r++) gsum += advances[size_t(r)];
      if (p.Width < markWidth + gsum) break;
      sum = gsum;
      k = graphemes[gi + 1];
    }
  }
  while (k > 0 && isWhiteSpace(para[size_t(a + k - 1)])) k--;

  ellipsized.assign(para.begin() + a, para.begin() + a + k);
  ellipsized.insert(ellipsized.end(), mark.begin(), mark.end());
  std::vector<Span> spans;
  int64_t prev = 0;
  for (const Span& sp : tail) {
    int64_t start = prev;
    prev = sp.End;
    if (sp.End <= 0) continue;
    if (start >= k) break;
    Span c = sp;
    c.End = std::min(sp.End, k);
    spans.push_back(std::move(c));
  }
  if (!spans.empty() && spans.back().End == k) spans.back().End += int64_t(mark.size());

  shapedLine out{a, a + k, {}};
  for (shapedLine& sl : engine().shape(ellipsized, shapeStyle, spans, 0, rtl, false)) {
    for (shapedRun& r : sl.runs) {
      r.start = a + std::min(k, r.start);
      r.end = a + std::min(k, r.end);
      for (text::Glyph& g : r.glyphs) g.Cluster = g.Cluster >= 0 && g.Cluster < k ? a + g.Cluster : -1;
      out.runs.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace navo::text
