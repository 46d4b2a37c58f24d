// Text painting: backgrounds, selection, glyphs and decorations of laid-out text, glyph-run
// batching, and the glyph drawing interface for custom painters (Shape, Glyphs, TextLine).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "navo/internal/raster/paint.h"
#include "navo/internal/text/engine.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

namespace {

// The glyph transform of an inline transform: device pixels.
scene::Affine pixels(const scene::Affine& m, float scale) { return m.Set ? m.Pixels(scale) : m; }

}  // namespace

// ---- the text system behind layout and painting ----

void systemParams(const TextParams& p, text::Params& q) {
  // Assigning keeps the strings' storage, so a reused request does not allocate.
  q.Text.assign(p.text);
  q.Style.Family.assign(p.family);
  q.Style.Size = p.size;
  q.Style.Weight = p.weight;
  q.Style.Italic = p.italic;
  q.Style.LineHeight = p.lineHeight;
  q.Style.LetterSpacing = p.letterSpacing;
  q.Style.Features.assign(p.features);
  q.Style.Lang.assign(p.lang);
  q.Width = p.width;
  q.MaxLines = p.maxLines;
  q.Ellipsis.assign(p.ellipsis);
  q.NoWrap = p.noWrap;
  q.Align = static_cast<text::Align>(p.align);
  q.RTL = p.rtl;
  q.KeepSpaces = p.keepSpaces;
  q.NoBreakWords = p.noBreakWords;
  q.Spans.assign(p.spans);
}

TextMetrics SystemTextMeasurer::Measure(const TextParams& p) {
  text::System& sys = sys_ != nullptr ? *sys_ : text::System::Shared();
  text::Params q;
  systemParams(p, q);
  std::shared_ptr<const text::Layout> l = sys.Layout(q);
  if (l == nullptr) return {};
  return TextMetrics{l->Width, l->Height, static_cast<int>(l->Lines.size())};
}

std::shared_ptr<const text::Layout> textLayoutOf(const Node* n, float width) {
  if (n->text.empty() || n->c == nullptr || n->c->rt == nullptr) return nullptr;
  TextStyleRef ts = resolvedText(n);
  TextParams p = textParams(n, ts, width);
  Engine* rt = n->c->rt;
  systemParams(p, rt->painting.textRequest);
  return rt->textSystem().Layout(rt->painting.textRequest);
}

template <>
void PaintSlotDelete<TextPaint>::operator()(TextPaint* p) const {
  delete p;
}

TextPaint* StateStore::takeTextPaint() {
  return takeSpare(spareTextPaints, textPaints, [](TextPaint& tp) {
    // Reset to what a new record holds, its glyph vectors emptied but keeping their capacity.
    std::vector<float> baselines = std::move(tp.glyphs.baselines);
    std::vector<uint32_t> ends = std::move(tp.glyphs.ends);
    std::vector<scene::Glyph> glyphs = std::move(tp.glyphs.glyphs);
    tp = TextPaint();
    baselines.clear();
    ends.clear();
    glyphs.clear();
    tp.glyphs.baselines = std::move(baselines);
    tp.glyphs.ends = std::move(ends);
    tp.glyphs.glyphs = std::move(glyphs);
  });
}

namespace {

// The layout n's state kept when it was laid out from the same inputs at this width, else null;
// `keyed` says whether a layout made now is kept.
const std::shared_ptr<const text::Layout>* keptLayoutHit(const Node* n, float width, bool& keyed) {
  State* st = n->st;
  Engine* rt = n->c != nullptr ? n->c->rt : nullptr;
  keyed = st != nullptr && rt != nullptr && rt->painting.keepTextLayouts && n->layoutKey != 0 &&
          n->layoutFrame == frameStamp(rt->frame);
  TextPaint* kept = st != nullptr ? st->textPaint.get() : nullptr;
  if (keyed && kept != nullptr && kept->layout != nullptr && kept->key == n->layoutKey &&
      kept->width == width) {
    rt->painting.textLayoutsKept++;
    return &kept->layout;
  }
  return nullptr;
}

// A new layout of n at this width, kept by its state when keyed (a state that kept one under
// other inputs lets it go).
std::shared_ptr<const text::Layout> newKeptLayout(const Node* n, float width, bool keyed) {
  State* st = n->st;
  TextPaint* kept = st != nullptr ? st->textPaint.get() : nullptr;
  std::shared_ptr<const text::Layout> l = textLayoutOf(n, width);
  if (keyed) {
    if (kept == nullptr) {
      st->textPaint.reset(n->c->rt->states.takeTextPaint());
      kept = st->textPaint.get();
    }
    kept->layout = l;
    kept->key = n->layoutKey;
    kept->width = width;
  } else if (kept != nullptr) {
    st->textPaint.reset();
  }
  return l;
}

}  // namespace

std::shared_ptr<const text::Layout> keptTextLayout(const Node* n, float width) {
  bool keyed = false;
  if (const std::shared_ptr<const text::Layout>* hit = keptLayoutHit(n, width, keyed)) return *hit;
  return newKeptLayout(n, width, keyed);
}

void keepTextLayout(const Node* n, float width, std::shared_ptr<const text::Layout>& into) {
  bool keyed = false;
  if (const std::shared_ptr<const text::Layout>* hit = keptLayoutHit(n, width, keyed)) {
    // A holder of this layout already is left alone: no count taken and given back a frame.
    if (into != *hit) into = *hit;
    return;
  }
  into = newKeptLayout(n, width, keyed);
}

// ---- a whole layout ----

void Painter::textLayout(const text::Layout* l, const SpanPaint* spans, float x, float y, Color base,
                         const TextStyleRef& style) {
  textBackgrounds(l, spans, x, y, style);
  // The selection of selectable text: its engine's ranges (several after a visual extension),
  // only while the selection shows (the window has focus and the focus is in its scope).
  Node* e = inline_;
  if (l != nullptr && e != nullptr && e->st != nullptr && (e->flags & flagSelectable)) {
    Color c = (style.set & tsSelection) != 0 ? style.selection : rt->themeState.theme.Selection;
    if (Editor* ed = selectableEngine(*rt, e->id)) {
      if (textSelectionVisible(*rt, e)) {
        for (const text::Range& r : ed->selectedRanges()) {
          for (const text::Rect& q : l->AppendSelection({}, r.Start, r.End, false)) {
            fill(x + q.X, y + q.Y, q.W, q.H, 0, {}, c, Color{});
          }
        }
      }
    } else if (e->st->selection != nullptr) {
      rt->focusState.read = true;
      bool shows = rt->focusState.windowFocused && !e->disabled() && rt->focusState.focused == e->st->id;
      const auto& sel = *e->st->selection;
      int64_t a = std::min(sel.anchor, sel.caret), b = std::max(sel.anchor, sel.caret);
      if (shows && a < b) {
        for (const text::Rect& r : l->AppendSelection({}, a, b, false)) {
          fill(x + r.X, y + r.Y, r.W, r.H, 0, {}, c, Color{});
        }
      }
    }
  }
  textForeground(l, spans, x, y, base, style);
}

void Painter::textBackgrounds(const text::Layout* l, const SpanPaint* spans, float x, float y,
                              const TextStyleRef& style) {
  if (l == nullptr || (style.background.A == 0 && spans == nullptr)) return;
  // Pieces without a background have no run to fill.
  if (spans != nullptr && !spans->backgrounds()) spans = nullptr;
  if (style.background.A == 0 && spans == nullptr) return;
  bool transformedInline = inlineTransforms();
  bool cull = !transform.Set && !transformedInline;
  for (const text::Line& line : l->Lines) {
    if (cull) {
      const bool culled = y + line.Y > clip.Y + clip.H || y + line.Y + line.Height < clip.Y;
      noteReach(y + line.Y, y + line.Y + line.Height, !culled);
      if (culled) continue;
    }
    if (style.background.A > 0 && line.Width > 0) {
      fill(x + line.X, y + line.Y, line.Width, line.Height, 0, {}, style.background, Color{});
    }
    if (spans == nullptr) continue;
    // The pieces' own backgrounds, run by run, each with the inline transform of its first
    // character.
    spans->runs(line, [&](const SpanPaint::Run& run) {
      std::optional<SpanPaint::Fill> f = spans->background(line, run, x, y);
      if (!f) return;
      scene::Affine saved = transform;
      if (transformedInline) transform = saved.Mul(inlineTransform(line.Glyphs.cluster(run.first)));
      fill(f->r.X, f->r.Y, f->r.W, f->r.H, 0, Radii4{f->radius, f->radius, f->radius, f->radius}, f->color,
           Color{});
      transform = saved;
    });
  }
}

namespace {

// What the glyphs a text system draws depend on beyond their layout, colour and place: the text
// system's generation, its glyph caches' and the places of its atlases' entries.
uint64_t glyphStamp(text::System& sys) {
  uint64_t h = mixIn(0, sys.Generation());
  h = mixIn(h, sys.GlyphGeneration());
  h = mixIn(h, sys.MaskAtlas ? sys.MaskAtlas->Generation() : 0);
  h = mixIn(h, sys.ColorAtlas ? sys.ColorAtlas->Generation() : 0);
  return h;
}

bool whole(float v) { return std::floor(v) == v; }

}  // namespace

bool Painter::replayGlyphs(const GlyphRecord& r, const text::Layout* l, float y) {
  if (r.baselines.size() != l->Lines.size()) return false;
  for (const text::Line& line : l->Lines) {
    if (y + line.Y > clip.Y + clip.H || y + line.Y + line.Height < clip.Y) return false;
    // Its cull test passed as a paint anew passes it: a recording around this text notes its
    // reach, so that it is not moved across the clip's edge to where the line would be culled.
    // (A replay refused after this paints the text anew, which notes the same reach again.)
    noteReach(y + line.Y, y + line.Y + line.Height, true);
  }
  if (r.maxPen > (clip.X + clip.W) * scale || clip.X * scale > r.minEnd) return false;
  text::System& sys = rt->textSystem();
  const size_t start = s->Glyphs.size();
  size_t from = 0;
  for (size_t li = 0; li < l->Lines.size(); li++) {
    // Whole pixels both, so that moving a glyph by their difference puts it where drawing it
    // at this baseline would.
    const float baseline = sys.Baseline((y + l->Lines[li].Baseline) * scale);
    if (!whole(baseline)) {
      s->Glyphs.resize(start);
      return false;
    }
    const float d = baseline - r.baselines[li];
    // The line's glyphs are appended in one copy and then moved to the baseline: a push of each
    // glyph tests the list's room and copies it twice, for every glyph of every text in view.
    const size_t at = s->Glyphs.size();
    s->Glyphs.insert(s->Glyphs.end(), r.glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                     r.glyphs.begin() + static_cast<std::ptrdiff_t>(r.ends[li]));
    for (size_t k = at; k < s->Glyphs.size(); k++) s->Glyphs[k].Y += d;
    from = r.ends[li];
  }
  if (s->Glyphs.size() > start) {
    scene::Op op;
    op.Kind = scene::Kind::kGlyphs;
    op.Start = static_cast<int32_t>(start);
    op.End = static_cast<int32_t>(s->Glyphs.size());
    add(std::move(op));
  }
  rt->painting.glyphsReplayed++;
  return true;
}

void Painter::textForeground(const text::Layout* l, const SpanPaint* spans, float x, float y, Color base,
                             const TextStyleRef& style) {
  if (l == nullptr) return;
  text::System& sys = rt->textSystem();
  Decoration req{style.underline, style.wavy, style.strike, style.decoColor, style.decoThick};
  size_t start = s->Glyphs.size();
  bool transformedInline = inlineTransforms();
  bool batch = sys.JoinsGlyphs() && !transformedInline;
  GlyphRun& run = rt->painting.run;
  if (batch) run.clear();
  bool cull = !transform.Set && !transformedInline;
  uint8_t alpha = raster::To8(base.A / 255.0f * opacity);
  bool subpixel = opaque && !transformedInline;
  const bool decorated = spans != nullptr && spans->decorated();
  // A text element painting the layout its state kept, without decorations or transforms: the
  // glyphs its last paint drew are replayed when drawn from the same inputs, else recorded.
  GlyphRecord* keep = nullptr;
  uint64_t stamp = 0;
  Node* e = inline_;
  if (rt->painting.keepGlyphs && cull && !decorated && !req.underline && !req.strike && shows() &&
      e != nullptr && e->st != nullptr && e->st->textPaint != nullptr && e->kind == kindText &&
      e->first == nullptr && e->st->textPaint->layout.get() == l && !e->rare().contentSet) {
    const NodeRare* rare = e->rareSet();
    const RichPieces* pieces = spans != nullptr && rare != nullptr ? rare->spans.get() : nullptr;
    if (spans == nullptr || pieces != nullptr) {
      stamp = glyphStamp(sys);
      GlyphRecord& rec = e->st->textPaint->glyphs;
      if (rec.layout.get() == l && rec.pieces.get() == pieces && rec.x == x && rec.scale == scale &&
          rec.opacity == opacity && rec.base == base && rec.subpixel == subpixel && rec.batch == batch &&
          rec.stamp == stamp && replayGlyphs(rec, l, y))
        return;
      keep = &rec;
      keep->layout = e->st->textPaint->layout;
      keep->pieces = pieces != nullptr ? rare->spans : nullptr;
      keep->baselines.clear();
      keep->ends.clear();
      keep->stamp = 0;  // set once the glyphs are drawn and found fit to replay
    }
  }
  // Worked out past the replay, which does not need it.
  text::Shade baseShade = text::ShadeOf(base.R, base.G, base.B);
  bool replayable = keep != nullptr;
  float maxPen = -1e30f, minEnd = 1e30f;
  // The glyphs' colour and wide-colour entry are worked out once per piece (every glyph of a
  // plain text shares one), not once per glyph; a wide colour, whose entry each glyph adds, is
  // worked out glyph by glyph as before.
  int64_t coloured = -2;  // the piece whose colour `pieceColor` and `pieceWide` hold
  scene::Color pieceColor{};
  uint16_t pieceWide = 0;
  bool wideEach = false;
  for (size_t li = 0; li < l->Lines.size(); li++) {
    const text::Line& line = l->Lines[li];
    const bool culled = cull && (y + line.Y > clip.Y + clip.H || y + line.Y + line.Height < clip.Y);
    if (cull) noteReach(y + line.Y, y + line.Y + line.Height, !culled);
    if (culled) {
      replayable = false;
      continue;
    }
    float baseline = sys.Baseline((y + line.Baseline) * scale);
    if (replayable) {
      replayable = whole(baseline);
      keep->baselines.push_back(baseline);
    }
    int64_t piece = -1;  // the span piece of the last glyph coloured
    // The clip's edges in device pixels, once a line rather than once a glyph.
    const float clipLo = clip.X * scale, clipHi = (clip.X + clip.W) * scale;
    // The glyphs are read field by field from the line's list: making each glyph's whole
    // reference (its side entry, y and rune count) costs more than the fields drawing reads.
    const text::GlyphList& glyphs = line.Glyphs;
    for (size_t gi = 0, gn = glyphs.size(); gi < gn; gi++) {
      if (glyphs.object(gi)) continue;
      const text::FontRef& font = glyphs.font(gi);
      if (font == nullptr) continue;
      const uint32_t id = glyphs.id(gi);
      float pen = (glyphs.x(gi) + x) * scale;
      const float end = pen + (glyphs.fontSize(gi) + glyphs.advance(gi)) * scale;
      if (cull && (pen > clipHi || clipLo > end)) {
        replayable = false;
        continue;
      }
      maxPen = std::max(maxPen, pen);
      minEnd = std::min(minEnd, end);
      text::GlyphImage img = sys.Glyph(font, id, scale, pen, baseShade, subpixel);
      if (!img.OK) continue;
      scene::Glyph sg;
      if (transformedInline)
        sg.TransformAt = s->AddGlyphTransform(pixels(inlineTransform(glyphs.cluster(gi)), scale));
      sg.X = std::floor(pen) + img.Left;
      sg.Y = baseline + img.Top;
      sg.W = img.W;
      sg.H = img.H;
      sg.U = img.X;
      sg.V = img.Y;
      sg.UW = img.W;
      sg.VH = img.H;
      // The colour of the piece holding the glyph's first character.
      if (spans != nullptr) piece = spans->at(glyphs.cluster(gi), piece);
      if (piece != coloured || wideEach) {
        Color c = base;
        c.A = alpha;
        if (spans != nullptr) {
          c = spans->color(piece, base);
          c.A = raster::To8(c.A / 255.0f * opacity);
        }
        pieceColor = sceneColor(c);
        pieceWide = alpha == 0 ? 0 : glyphWide(c);
        wideEach = alpha != 0 && c.HasWide();
        coloured = piece;
      }
      sg.Color = pieceColor;
      sg.Wide = pieceWide;
      sg.Colored = img.Colored;
      sg.Subpixel = img.Subpixel;
      sg.Thin = img.Thin;
      if (batch) {
        run.add(*this, font, id, baseShade, pen, baseline, img, sg);
      } else {
        s->Glyphs.push_back(sg);
      }
    }
    if (batch) run.flush(*this, baseline);
    if (replayable) keep->ends.push_back(static_cast<uint32_t>(s->Glyphs.size() - start));
    if (decorated) {
      // The pieces' decorations, after the line's glyphs, in the glyph colour of their piece.
      spans->runs(line, [&](const SpanPaint::Run& r) {
        std::optional<SpanPaint::Decoration> d = spans->decoration(r, style.decoColor, style.decoThick);
        if (!d) return;
        Decoration pd{d->underline, d->wavy, d->strike, d->color, d->thickness};
        decorations(l, static_cast<int64_t>(li), static_cast<int64_t>(r.first), static_cast<int64_t>(r.end),
                    x, y, pd, spans->color(r.piece, base));
      });
    }
    if (req.underline || req.strike) {
      decorations(l, static_cast<int64_t>(li), 0, static_cast<int64_t>(line.Glyphs.size()), x, y, req, base);
    }
  }
  if (replayable) {
    // Glyphs in a wide-colour entry of this scene's table, or not at whole pixels, are drawn anew.
    for (size_t k = start; k < s->Glyphs.size() && replayable; k++)
      replayable = s->Glyphs[k].Wide == 0 && whole(s->Glyphs[k].Y);
  }
  if (replayable) {
    keep->glyphs.assign(s->Glyphs.begin() + static_cast<std::ptrdiff_t>(start), s->Glyphs.end());
    keep->x = x;
    keep->scale = scale;
    keep->opacity = opacity;
    keep->base = base;
    keep->subpixel = subpixel;
    keep->batch = batch;
    keep->maxPen = maxPen;
    keep->minEnd = minEnd;
    keep->stamp = stamp;
  } else if (keep != nullptr) {
    keep->layout.reset();
    keep->pieces.reset();
    keep->glyphs.clear();
  }
  if (s->Glyphs.size() > start) {
    scene::Op op;
    op.Kind = scene::Kind::kGlyphs;
    op.Start = static_cast<int32_t>(start);
    op.End = static_cast<int32_t>(s->Glyphs.size());
    add(std::move(op));
  }
}

// ---- glyph runs ----

void GlyphRun::add(Painter& p, const text::FontRef& f, uint32_t id, text::Shade sh, float pen, float baseline,
                   const text::GlyphImage& img, const scene::Glyph& sg) {
  text::System& sys = p.rt->textSystem();
  bool joins = !glyphs.empty() && f == font && !img.Colored && glyphs.back().Color == sg.Color &&
               glyphs.back().Wide == sg.Wide &&
               sys.Shares(last, glyphs.back().X, glyphs.back().Y, img, sg.X, sg.Y);
  if (!joins) {
    flush(p, baseline);
    font = f;
    shade = sh;
  }
  ids.push_back(id);
  pens.push_back(pen);
  glyphs.push_back(sg);
  last = img;
}

void GlyphRun::flush(Painter& p, float baseline) {
  if (glyphs.size() == 1) {
    p.s->Glyphs.push_back(glyphs[0]);
  } else if (glyphs.size() > 1) {
    text::GlyphImage img = p.rt->textSystem().GlyphRun(font, ids, pens, p.scale, shade, p.opaque);
    if (img.OK) {
      scene::Glyph g = glyphs[0];
      g.X = std::floor(pens[0]) + img.Left;
      g.Y = baseline + img.Top;
      g.W = img.W;
      g.H = img.H;
      g.U = img.X;
      g.V = img.Y;
      g.UW = img.W;
      g.VH = img.H;
      g.Subpixel = img.Subpixel;
      g.Thin = img.Thin;
      p.s->Glyphs.push_back(g);
    } else {
      p.s->Glyphs.insert(p.s->Glyphs.end(), glyphs.begin(), glyphs.end());
    }
  }
  clear();
}

// ---- decorations ----

void Painter::decorations(const text::Layout* l, int64_t li, int64_t first, int64_t end, float x, float y,
                          const Decoration& d, Color base) {
  if (!inlineTransforms()) {
    decorationRun(l, li, first, end, x, y, d, base);
    return;
  }
  const text::Line& line = l->Lines[static_cast<size_t>(li)];
  scene::Affine saved = transform;
  int64_t a = first;
  while (a < end) {
    scene::Affine t = inlineTransform(line.Glyphs.cluster(static_cast<size_t>(a)));
    int64_t b = a + 1;
    while (b < end && inlineTransform(line.Glyphs.cluster(static_cast<size_t>(b))) == t) b++;
    transform = saved.Mul(t);
    decorationRun(l, li, a, b, x, y, d, base);
    a = b;
  }
  transform = saved;
}

void Painter::decorationRun(const text::Layout* l, int64_t li, int64_t first, int64_t end, float x, float y,
                            const Decoration& d, Color base) {
  Color c = d.color.A > 0 ? d.color : base;
  text::System& sys = rt->textSystem();
  for (int k = 0; k < 2; k++) {
    if (k == 0 ? !d.underline : !d.strike) continue;
    auto kind = k == 0 ? text::Underline : text::StrikeThrough;
    strokes(sys.Decorate(l, li, first, end, x, y, scale, kind, d.thickness), k == 0 && d.wavy, c);
  }
}

void Painter::strokes(std::span<const text::Stroke> list, bool wavy, Color c) {
  for (const text::Stroke& st : list) {
    if (!(st.X0 < st.X1 && st.Top < st.Bottom)) continue;
    if (wavy) {
      wave(st.X0, st.X1, (st.Top + st.Bottom) / 2, std::max(st.Bottom - st.Top, 1.0f), c);
      continue;
    }
    scene::Op op;
    op.Kind = scene::Kind::kFill;
    op.Rect = scene::Rect{st.X0, st.Top, st.X1 - st.X0, st.Bottom - st.Top};
    op.Color = sceneColor(c);
    op.Wide = wide(&c, nullptr, nullptr);
    op.Opacity = opacity;
    add(std::move(op));
  }
}

void Painter::wave(float x0, float x1, float cy, float t, Color c) {
  float a = 0.75f * t;
  int n = std::max(1, static_cast<int>(std::ceil((x1 - x0) / (0.75f * t))));
  std::vector<Point> pts;
  pts.reserve(static_cast<size_t>(n) + 1);
  pts.push_back(Point{x0 / scale, (cy + a) / scale});
  for (int i = 1; i <= n; i++) {
    float px = x0 + static_cast<float>(i) * (x1 - x0) / static_cast<float>(n);
    float py = cy + a - a * static_cast<float>(std::sin(2 * std::numbers::pi * (px - x0) / (6 * t)));
    pts.push_back(Point{px / scale, py / scale});
  }
  strokePolyline(pts, t / scale, c);
}

void Painter::strokePolyline(std::span<const Point> points, float width, Color c) {
  if (rt->painting.strokePath) {
    rt->painting.strokePath(*this, points, width, c);
    return;
  }
  StrokePolyline(points, width, c);
}

// ---- the glyph drawing interface ----

text::Shade glyphShade(Color c, bool thick, bool flat) {
  if (thick) return 4;
  if (flat) return 5;
  return text::ShadeOf(c.R, c.G, c.B);
}

FontMetrics Font::Metrics() const {
  text::Style st;
  st.Family = Family;
  st.Size = Size;
  st.Weight = Weight;
  st.Italic = Italic;
  st.Features = Features;
  st.Lang = Lang;
  text::System::LineMetrics m = text::System::Shared().Metrics(st);
  return FontMetrics{m.ascent, m.descent, std::max(m.lineHeight - m.ascent - m.descent, 0.0f)};
}

std::string MonospaceFamily(std::string_view list) {
  std::vector<std::string> entries = text::familyList(list);
  if (entries.empty()) return "monospace";
  for (const std::string& e : entries)
    if (!text::generic(e).empty()) return std::string(list);
  return std::string(list) + ", monospace";
}

std::vector<Glyph> Shape(std::string_view s, const Font& f) {
  text::Params p;
  p.Text = std::string(s);
  p.Style.Family = f.Family;
  p.Style.Size = f.Size;
  p.Style.Weight = f.Weight;
  p.Style.Italic = f.Italic;
  p.Style.Features = f.Features;
  p.Style.Lang = f.Lang;
  p.NoWrap = true;
  p.KeepSpaces = true;
  std::vector<Glyph> out;
  if (s.empty()) return out;
  std::shared_ptr<const text::Layout> l = text::System::Shared().Shape(p);
  if (l == nullptr) return out;
  for (const text::Line& line : l->Lines) {
    for (const text::GlyphRef g : line.Glyphs) {
      out.push_back(Glyph{static_cast<int>(g.Cluster), static_cast<int>(g.Runes), line.X + g.X, g.Advance,
                          g.Font, g.ID, f.Thicken, f.Antialiased});
    }
  }
  return out;
}

namespace {

// What Glyphs and TextLine share: one glyph into the scene or the batch.
struct GlyphSink {
  Painter& p;
  text::System& sys;
  bool batch;
  GlyphRun local;
  GlyphRun& run;
  size_t start;

  GlyphSink(Painter& painter, bool sharedRun)
      : p(painter),
        sys(painter.rt->textSystem()),
        batch(sys.JoinsGlyphs()),
        run(sharedRun ? painter.rt->painting.run : local),
        start(painter.s->Glyphs.size()) {
    if (batch) run.clear();
  }
  void put(const text::FontRef& font, uint32_t id, text::Shade shade, float v, float baseline, Color c) {
    text::GlyphImage img = sys.Glyph(font, id, p.scale, v, shade, p.opaque);
    if (!img.OK) return;
    scene::Glyph sg;
    sg.X = std::floor(v) + img.Left;
    sg.Y = img.Top + baseline;
    sg.W = img.W;
    sg.H = img.H;
    sg.U = img.X;
    sg.V = img.Y;
    sg.UW = img.W;
    sg.VH = img.H;
    sg.Color = sceneColor(c);
    sg.Wide = c.A == 0 ? 0 : p.glyphWide(c);
    sg.Colored = img.Colored;
    sg.Subpixel = img.Subpixel;
    sg.Thin = img.Thin;
    if (batch) {
      run.add(p, font, id, shade, v, baseline, img, sg);
    } else {
      p.s->Glyphs.push_back(sg);
    }
  }
  void finish(float baseline) {
    if (batch) run.flush(p, baseline);
    if (p.s->Glyphs.size() > start) {
      scene::Op op;
      op.Kind = scene::Kind::kGlyphs;
      op.Start = static_cast<int32_t>(start);
      op.End = static_cast<int32_t>(p.s->Glyphs.size());
      p.add(std::move(op));
    }
  }
};

}  // namespace

void Painter::Glyphs(std::span<const ui::Glyph> glyphs, float x, float y, Color c) {
  GlyphSink sink(*this, false);
  text::Shade shade = text::ShadeOf(c.R, c.G, c.B);
  Color drawn = c;
  drawn.A = raster::To8(c.A / 255.0f * opacity);
  float baseline = sink.sys.Baseline(y * scale);
  float lo = clip.X * scale, hi = (clip.X + clip.W) * scale;
  for (const ui::Glyph& g : glyphs) {
    if (g.font == nullptr) continue;
    float v = (g.X + x) * scale;
    if (!transform.Set && (v > hi || v + (g.Advance + g.font->Size) * scale < lo)) continue;
    sink.put(g.font, g.id, g.thick || g.flat ? glyphShade(c, g.thick, g.flat) : shade, v, baseline, drawn);
  }
  sink.finish(baseline);
}

void Painter::TextLine(const text::Layout* l, float x, float y, const std::function<Color(int)>& color) {
  if (l == nullptr || l->Lines.empty()) return;
  GlyphSink sink(*this, true);
  float baseline = sink.sys.Baseline(y * scale);
  float lo = clip.X * scale, hi = (clip.X + clip.W) * scale;
  for (const text::GlyphRef g : l->Lines[0].Glyphs) {
    if (g.Font == nullptr) continue;
    float v = (g.X + x) * scale;
    if (!transform.Set && (v > hi || v + (g.Advance + g.Size) * scale < lo)) continue;
    Color c = color(static_cast<int>(g.Cluster));
    Color drawn = c;
    drawn.A = raster::To8(c.A / 255.0f * opacity);
    sink.put(g.Font, g.ID, text::ShadeOf(c.R, c.G, c.B), v, baseline, drawn);
  }
  sink.finish(baseline);
}

}  // namespace navo::ui
