// The paint pass's drawing context: the Painter record that turns a laid-out element tree into
// the frame's display list (a Scene), and the helpers shared by the box, text and image painters.
//
// Sections of the record:
//   state          the fields every drawing call reads
//   pass           frame services, snapping, visibility, clips, the element walk
//   boxes          backgrounds, borders, gradients, shadows, dividers        (boxes.cpp)
//   text           text layouts, decorations, glyph drawing                   (text_paint.cpp)
//   images etc.    images, scroll bars, effects, materials, custom drawing,
//                  wide colour                                     (images.cpp, drawing.cpp,
//                                                                   effects.cpp, materials.cpp,
//                                                                   wide_color.cpp)
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "navo/internal/scene/scene.h"
#include "navo/internal/text/system.h"
#include "navo/internal/text/text.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/paint/effects.h"
#include "navo/ui/paint/images.h"
#include "navo/ui/layout/text_measure.h"
#include "navo/ui/paint/path.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/element/types.h"
#include "navo/ui/frame/hit_list.h"

namespace navo::ui {

struct RichPieces;
struct State;

struct Engine;
struct Node;
struct BoxShadow;
struct TextStyleRef;
struct Painter;
struct SpanPaint;
struct ContentRec;

using Radii4 = std::array<float, 4>;  // top-left, top-right, bottom-right, bottom-left

// An opaque element's box on the opaque-backdrop stack and the number of holes punched before it.
struct OpaqueBox {
  Rect r;
  int holes = 0;
};

struct FontMetrics {
  float Ascent = 0, Descent = 0, LineGap = 0;
};

// A font description for custom painters that lay out text themselves.
struct Font {
  std::string Family;
  float Size = 0;
  int Weight = 0;
  bool Italic = false;
  std::string Features;
  std::string Lang;
  bool Thicken = false;
  bool Antialiased = false;

  // The font's metrics from the process-wide text system.
  FontMetrics Metrics() const;
};

// One shaped glyph, positioned from the start of its text (layout units).
struct Glyph {
  int Cluster = 0;
  int Runes = 0;
  float X = 0;
  float Advance = 0;
  text::FontRef font;  // the text system's font face; a glyph without one is not drawn
  uint32_t id = 0;
  bool thick = false, flat = false;
};

// The shade a glyph of colour c is drawn with: 4 thickened, 5 flat, else by the colour's luminance.
text::Shade glyphShade(Color c, bool thick, bool flat);

// Shapes text on one line with the process-wide text system.
std::vector<Glyph> Shape(std::string_view text, const Font& f);

// The family list for text laid out in a grid (code, terminals): the list itself when one of its
// entries is a generic family, else the list followed by "monospace". A named code font that is not
// installed then falls back to a monospaced face instead of the system's proportional one, whose
// glyphs would not line up with the grid's columns.
std::string MonospaceFamily(std::string_view list);

// A glyph run being batched (see the text painter): one engine-wide record, reused.
struct GlyphRun {
  text::FontRef font;
  text::Shade shade = 0;
  std::vector<uint32_t> ids;
  std::vector<float> pens;
  std::vector<scene::Glyph> glyphs;
  text::GlyphImage last;

  void clear() {
    font = nullptr;
    ids.clear();
    pens.clear();
    glyphs.clear();
    last = {};
  }
  // Adds a prepared glyph, joining the run when it touches the previous glyph.
  void add(Painter& p, const text::FontRef& f, uint32_t id, text::Shade shade, float pen, float baseline,
           const text::GlyphImage& img, const scene::Glyph& sg);
  // Appends the run to the scene: one image for two or more glyphs when the text system makes it.
  void flush(Painter& p, float baseline);
};

// A text element's glyphs as its last paint drew them (kept in its state): what they were drawn
// from and, per line, the baseline and the end of its glyphs. A later paint of the same layout
// with the same pieces, colour, pen x, scale, opacity, backdrop and glyph caches, which culls no
// glyph as the recorded one did not, replays them moved to its own baselines.
struct GlyphRecord {
  std::shared_ptr<const text::Layout> layout;
  std::shared_ptr<const RichPieces> pieces;  // the pieces whose colours it drew, null for plain text
  float x = 0, scale = 0, opacity = 0;
  Color base;
  bool subpixel = false, batch = false;
  uint64_t stamp = 0;            // the text system's and its atlases' generations (glyphStamp)
  float maxPen = 0, minEnd = 0;  // device pixels: the rightmost glyph pen, the leftmost glyph end
  std::vector<float> baselines;
  std::vector<uint32_t> ends;
  std::vector<scene::Glyph> glyphs;
};

// What a text element's last paint laid out and drew, kept by its state: the layout with the layout
// key and content width it was laid out for (keptTextLayout), and the glyphs drawn from it.
struct TextPaint {
  std::shared_ptr<const text::Layout> layout;
  uint64_t key = 0;
  float width = 0;
  GlyphRecord glyphs;
};

// What a recorded stretch of the display list depends on besides its caller's key: the painter's
// scale, opacity, transform, clip and backdrop, and the text system whose atlases hold its glyphs.
struct RecordState {
  float scale = 0, opacity = 0;
  scene::Affine transform;
  Rect clip;
  bool opaque = false;
  const void* text = nullptr;
  uint64_t textGen = 0;
  const scene::Atlas* mask = nullptr;
  const scene::Atlas* color = nullptr;
  uint64_t maskGen = 0, colorGen = 0;
  bool operator==(const RecordState&) const = default;
};

// A stretch of the display list that a custom painter keeps between frames (Painter::Recorded):
// the fills, clips and glyphs one drawing function added, appended again instead of drawn anew
// while the caller's key and the painter's RecordState are unchanged.
struct PaintRecord {
  uint64_t key = 0;
  bool kept = false;  // whether ops and glyphs hold a replayable stretch
  RecordState state;
  std::vector<scene::Op> ops;  // glyph ranges count from the start of glyphs
  std::vector<scene::Glyph> glyphs;
  uint64_t replays = 0;  // stretches appended from the record

  void clear() {
    kept = false;
    ops.clear();
    glyphs.clear();
  }
  size_t bytes() const {
    return sizeof *this + ops.capacity() * sizeof(scene::Op) + glyphs.capacity() * sizeof(scene::Glyph);
  }
};

// What a list row's last paint added to the display list, kept by the row's state
// (paint/row_paint.cpp): the stretch, the key of what its subtree painted it from, with no
// position in it (rowKey), and the row's box origin then. A row painting under the same key and
// painter state, moved by whole device pixels, appends the stretch moved instead of walking its
// subtree.
struct RowPaint {
  PaintRecord rec;
  float x = 0, y = 0;
  // The reach of the cull tests the recorded paint passed (Painter::CullReach), from y: the
  // stretch is what a paint anew adds wherever the clip still passes them all.
  float reachTop = 0, reachBottom = 0;
  bool readsFocus = false;  // whether its painting read the window's focus
  // A subtree the painter keeps of its own accord, not a list row (Painter::keptSubtree): after a
  // frame in which it was not appended, it is painted the usual way until frame retryAt, the wait
  // doubling with each such frame in a row, so that one that changes often costs no fold.
  bool subtree = false;
  uint8_t misses = 0;
  uint64_t retryAt = 0;
  // Such a subtree's painted inputs as the commit folded them (frame/commit.cpp): the digest of
  // frame digestFrame, 0 when the subtree holds what no key holds or none was taken, and the
  // digest and row seed (rowSeed, noted by each fold) under which the recorded stretch was last
  // found to be the subtree's. A paint whose commit took the same digest under the same seed
  // appends the stretch without folding the subtree again (Painter::keptSubtree).
  uint64_t digest = 0, digestFrame = 0;
  uint64_t keptDigest = 0, keptSeed = 0;
  // A row of a list that gives versions (ListState::Version) is kept whole while it only moves:
  // the list builds no elements in it, its commit links the elements it kept, and its paint
  // appends the stretch where the row now lies
  // (widgets/list.cpp). Kept beside the stretch: the version and the list's inputs it was built
  // under, the states of the elements it holds (seen again while it is kept), its height, and
  // the frame whose paint found the stretch to be that of its elements (okFrame).
  uint64_t version = 0;     // 0: built in every frame
  uint64_t inputs = 0;      // the list's inputs its elements were built under
  uint64_t builtFrame = 0;  // the frame and pass of its last build, whole or kept
  int builtPass = -1;
  uint64_t okFrame = 0;       // 0: not known to match
  uint64_t standInFrame = 0;  // the frame in which the list kept it (no elements built under it)
  float w = 0, h = 0;         // its box when its stretch was last found to match
  double top = 0;             // where the list's plan placed it (window), in frame topFrame
  uint64_t topFrame = 0;
  bool quiet = false;      // built with none of its elements hovered or focused
  uint64_t focusedAt = 0;  // the focused element when its stretch was last found to match
  bool selected = false;
  std::vector<State*> states;
  // Notes a build of the row, whole or kept, in a frame's pass, the plan placing it at top.
  void noteBuild(uint64_t frame, int pass, double at) {
    builtFrame = topFrame = frame;
    builtPass = pass;
    top = at;
  }
  // What the commit of its elements wrote beside their states, for a kept row's commit to write
  // again moved (frame/commit.cpp): the hit entries, taken at the row's origin (hitX, hitY), and
  // the focusable ids in order. hitsOK: taken with the row wholly inside its clip.
  std::vector<Hit> hits;
  std::vector<uint64_t> focusable;
  float hitX = 0, hitY = 0;
  bool hitsOK = false;
  // The row's elements as the commit of its last build whole left them, copied into memory the
  // row owns (frame/commit.cpp): a kept row's commit links them under the row, moved to where it
  // lies, so that whatever walks the tree finds the row whole. They are laid out in pre-order, the
  // row's children first among their siblings; (nodesX, nodesY) is the row's origin their boxes hold.
  std::shared_ptr<std::vector<Node>> nodes;
  // The frame whose commit found the row wholly outside its clip (0: none), and on which side.
  uint64_t offFrame = 0;
  bool offAbove = false;
  float nodesX = 0, nodesY = 0;
  bool nodesOK = false;  // they are those of its last build
  // The version, list inputs and selection the copy was made under: a build under the same that
  // makes the same elements at the same places keeps the copy.
  uint64_t nodesVersion = 0, nodesInputs = 0;
  bool nodesSelected = false;
};
// Gives the state of a list row a RowPaint (the list marks each row it builds).
void keepRowPaint(State* st);

struct Painter {
  // ---- state ----
  Engine* rt = nullptr;
  scene::Scene* s = nullptr;
  float scale = 1;
  float opacity = 1;
  Rect clip;                // window layout units
  scene::Affine transform;  // element to window; unset is the identity
  Node* inline_ = nullptr;  // the text element whose layout is painting ("inline")
  bool opaque = false;      // the area now painting lies over an opaque backdrop
  // Whether the elements lie where the commit placed them: a child whose whole subtree paints
  // outside the clip is then passed over.
  bool culling = false;
  // How many kept rows or subtrees (row_paint.cpp) are painting anew to record what they add: the
  // elements inside them keep no stretch of their own, which the enclosing one holds.
  int recording = 0;
  // While a row records: the vertical reach of the cull tests its paint passed, in window units (a
  // clip whose bottom lies below `top` and whose top lies above `bottom` passes them all again),
  // and whether one failed (something in it was left out). A row's stretch holds across the
  // clip's edge where its reach still does (row_paint.cpp).
  struct CullReach {
    float top = -1e30f, bottom = 1e30f;
    bool cut = false;
  };
  mutable CullReach reach;
  // Notes a vertical cull test of [top, bottom] that showed it or left it out, while recording.
  void noteReach(float top, float bottom, bool shown) const {
    if (recording == 0) return;
    if (!shown) {
      reach.cut = true;
      return;
    }
    reach.top = std::max(reach.top, top);
    reach.bottom = std::min(reach.bottom, bottom);
  }
  std::vector<OpaqueBox> under;
  std::vector<Rect> holes;
  // The clips that pushClip narrowed, innermost last: popClip gives the painter's clip back, so a
  // drawing that clips its own content (a text input's field, a progress bar's track) leaves the
  // clip of the elements painted after it as it found it.
  std::vector<Rect> clipsAbove;
  // 1 + the index of the first operation a glyph operation may extend (JoinedGlyphs); 0: none.
  size_t joinFrom = 0;
  // The layout of the text element now painting, for its content transition.
  std::shared_ptr<const text::Layout> shownLayout;

  // ---- pass (paint.cpp) ----
  std::chrono::system_clock::time_point Now() const;
  bool Accelerated() const;
  void AnimationFrame();
  void After(std::chrono::nanoseconds d);
  // The pixel-snapped device rectangle of a box in the element's layout units.
  scene::Rect snap(float x, float y, float w, float h) const;
  // Whether the box (element units, under transform) can show inside clip.
  bool visible(float x, float y, float w, float h, float margin) const;
  // Paints one element and its subtree.
  void element(Node* n);
  // What element does once it found n paints something and is not a kept row.
  void paintElement(Node* n);
  // The element's own steps inside element (its transform and inline element already set).
  void walk(Node* n);
  // Punches a hole for a native web view in the element's content box (box: its border box, in
  // layout units) with corners following the inside of its border, and records its visible part.
  void hole(Node* n, Rect box);
  // The opaque-backdrop test of an area in window layout units.
  bool covered(float x, float y, float w, float h) const;
  void pushClip(Rect r, Radii4 radii);
  void popClip();
  // The debug outline of a subtree.
  void debug(Node* n);
  // Appends the operation with the painter's transform composed into it. Inside JoinedGlyphs, a
  // glyph operation that continues the last one (its glyphs right after that one's, every other
  // field the same) extends it instead.
  void add(scene::Op&& op);
  // Draws what draw draws with its glyph runs joined (see add): a column of line numbers, one run
  // a line, then takes one operation of the display list (and of a record keeping it) where it
  // took one a line, 208 bytes each. Nothing joins across the start of a record or an effect
  // drawn inside, which take the operations after their start as theirs.
  template <class F>
  void JoinedGlyphs(F&& draw) {
    const size_t saved = joinFrom;
    joinFrom = s->Ops.size() + 1;
    draw();
    joinFrom = saved;
  }
  // Keeps the operations from here on from joining those before (a record's or an effect's start).
  void stopJoining() {
    if (joinFrom != 0) joinFrom = s->Ops.size() + 1;
  }
  bool inlineTransforms() const;
  scene::Affine inlineTransform(int64_t index) const;
  bool inlineVisible(Node* n) const;
  // Whether the child n is passed over: culling, it has children, and its whole subtree paints
  // nothing within the clip.
  bool unseen(const Node* n) const;
  // Whether painting with the current opacity can show anything (opacity above 0).
  bool shows() const { return opacity > 0; }

  // ---- boxes (boxes.cpp) ----
  Radii4 borders(Radii4 widths) const;
  void fill(float x, float y, float w, float h, float width, Radii4 radii, Color fill, Color border);
  void background(Node* n, bool withBorder, float x, float y, float w, float h);
  void border(Node* n, float x, float y, float w, float h);
  void gradient(scene::Op& op, const LinearGradient& g);
  void conic(scene::Op& op, const std::vector<GradientStop>& stops, bool oklab, float cx, float cy,
             float angle);
  std::array<int32_t, 2> stops(const std::vector<GradientStop>& list);
  void shadow(float x, float y, float w, float h, Radii4 radii, const ui::BoxShadow& sh);
  void insetShadow(float x, float y, float w, float h, Radii4 radii, Radii4 widths, const ui::BoxShadow& sh);
  void dividers(Node* n);
  void divider(bool row, float position, float from, float to, float width, Color c);

  // ---- text (text_paint.cpp) ----
  void textLayout(const text::Layout* l, const SpanPaint* spans, float x, float y, Color base,
                  const TextStyleRef& style);
  void textBackgrounds(const text::Layout* l, const SpanPaint* spans, float x, float y,
                       const TextStyleRef& style);
  void textForeground(const text::Layout* l, const SpanPaint* spans, float x, float y, Color base,
                      const TextStyleRef& style);
  // Appends the recorded glyphs at this paint's baselines when the layout at (x, y) culls none
  // under the clip; false when it would.
  bool replayGlyphs(const GlyphRecord& r, const text::Layout* l, float y);
  struct Decoration {
    bool underline = false, wavy = false, strike = false;
    Color color;
    float thickness = 0;
  };
  void decorations(const text::Layout* l, int64_t line, int64_t first, int64_t end, float x, float y,
                   const Decoration& d, Color base);
  void decorationRun(const text::Layout* l, int64_t line, int64_t first, int64_t end, float x, float y,
                     const Decoration& d, Color base);
  // Decoration strokes (device pixels) as fills, or as waves for a wavy underline.
  void strokes(std::span<const text::Stroke> list, bool wavy, Color c);
  // A wavy underline between x0 and x1 (device pixels) about centre y cy, t thick.
  void wave(float x0, float x1, float cy, float t, Color c);
  // Strokes an open path of layout-unit points, width in layout units: through the engine's
  // strokePath override when one is set, else StrokePolyline.
  void strokePolyline(std::span<const Point> points, float width, Color c);
  // Draws shaped glyphs at x with baseline y (layout units).
  void Glyphs(std::span<const ui::Glyph> glyphs, float x, float y, Color c);
  // Draws the first line of a text layout at x with baseline y, colour per cluster.
  void TextLine(const text::Layout* l, float x, float y, const std::function<Color(int)>& color);
  Rect Visible() const { return clip; }
  float Scale() const { return scale; }

  // ---- images, scroll bars, effects, materials, custom drawing, wide colour ----
  // (declared here for the element walk; defined in images.cpp, effects.cpp, materials.cpp,
  // drawing.cpp and wide_color.cpp)
  // The image element's picture (kind 2).
  void image(Node* n);
  // The scroll bars of a scrolling element.
  void scrollbars(Node* n);
  // Paints an element with an effect or blur; false when it did not (the walk then paints it).
  bool paintEffect(Node* n);
  // An icon element's picture, rotated by degrees, in colour c, into the content box.
  void drawIcon(Node* n, Rect box, float degrees, Color c);
  // An icon: the document's coverage mask from the text system's atlas, tinted with c (icons.cpp).
  void drawSVGIcon(const SVG& s, Rect r, float degrees, Color c);
  // A picture in its own colours, fitted into r, from the window's picture cache (icons.cpp).
  void drawSVG(const std::shared_ptr<SVG>& s, uint8_t mode, bool gray, Rect r, Radii4 radii, Color tint);
  // The element's material filling its box (fill 3).
  void paintMaterial(Node* n, float x, float y, float w, float h, Radii4 radii);
  // The focus ring around a box.
  void FocusRing(Rect r, Radii4 radii);
  // The 1-based index of the scene's wide-colour record for up to three colours, 0 when none has
  // a wide part.
  uint16_t wide(const Color* c1, const Color* c2, const Color* border);
  // The wide index of a glyph colour.
  uint16_t glyphWide(Color c);

  // Content transitions (motion/content_transition.cpp) of elements with a ContentTransition.
  // contentStep notices a change of the element's content and advances the progress; the others
  // paint the element in transition and answer false when it is to be painted as usual.
  struct ContentStep {
    ContentRec* rec = nullptr;
    bool animating = false;
    float progress = 1;
  };
  ContentStep contentStep(Node* n, float x, float y, Color c);
  bool contentText(Node* n, const SpanPaint* spans, float x, float y, const TextStyleRef& style);
  bool contentIcon(Node* n, float x, float y, float w, float h, Color c);
  bool contentImage(Node* n);

  // Images (images.cpp): a bitmap fitted into a box with the level its down-scale needs.
  void drawBitmap(Bitmap* b, uint8_t fit, bool gray, float x, float y, float w, float h, Radii4 radii);

  // Custom drawing (drawing.cpp); arguments in the element's layout units.
  void Fill(Rect r, Color c, float radius);
  // Bars of length len, one every `every` units from x0, the last one cut at x1, from y down h
  // units (a dotted or dashed line): exactly the pixels of one Fill per bar, made one operation
  // when the snapped bars repeat at a whole-pixel period (else one fill per bar).
  void FillBars(float x0, float x1, float y, float h, float every, float len, Color c);
  void FillGradient(Rect r, const LinearGradient& g, float radius);
  void FillConicGradient(Rect r, const ConicGradient& g, float radius);
  void Stroke(Rect r, Color c, float radius, float width);
  void StrokeDashed(Rect r, Color c, float radius, float width);
  void Shadow(Rect r, float radius, float dx, float dy, float blur, float spread, Color c);
  // An axis-aligned bar along the line's longer axis.
  void Line(float x0, float y0, float x1, float y1, float width, Color c);
  void Text(float x, float y, std::string_view text, float size, Color c);
  void Image(const ImageSource& src, Rect r, uint8_t fit);
  // Draws the SVG as an icon into r, unrotated, in colour c.
  void Icon(const std::shared_ptr<SVG>& s, Rect r, Color c);
  // Part of a bitmap (src in bitmap pixels; an empty src is the whole bitmap) into dst.
  void ImageRegion(const std::shared_ptr<Bitmap>& b, Rect src, Rect dst, ImageOptions o);
  // Vector paths (paths.cpp): each fills or strokes one coverage mask, cached across frames and
  // whole-pixel moves, tinted with the colour or painted with the gradient. Fills use the
  // non-zero rule; strokes have round joins and caps, and a trimmed stroke shorter than its
  // width fades instead of shrinking to a dot.
  void FillPath(const Path& path, Color c);
  void FillPathGradient(const Path& path, const LinearGradient& g);
  void FillPathConicGradient(const Path& path, const ConicGradient& g);
  void StrokePath(const Path& path, float width, Color c);
  void StrokePathGradient(const Path& path, float width, const LinearGradient& g);
  void StrokePathConicGradient(const Path& path, float width, const ConicGradient& g);
  // An open polyline; a non-finite point splits it.
  void StrokePolyline(std::span<const Point> points, float width, Color c);
  // The mask operation of the scratch's flattened path (width in device pixels, 0 for a fill).
  void drawPathPaint(PathScratch& sc, const LinearGradient* lin, const ConicGradient* con, float width,
                     Color c);
  // Draws what draw draws, through the record: when the record holds a stretch made under key and
  // the painter's present state, the stretch is appended and draw is not called; else draw runs
  // and what it adds is kept in the record when it can be replayed (solid fills, clips and glyphs
  // from the atlases' persistent areas; no gradients, images, effects or wide colours). Glyphs
  // appended from a record are not marked as used in the text system: a full atlas evicts them,
  // which changes its generation and so drops the record.
  template <class F>
  void Recorded(PaintRecord& rec, uint64_t key, F&& draw) {
    RecordState now = recordState();
    if (replay(rec, key, now)) return;
    RecordMark mark = recordMark();
    stopJoining();
    draw();
    record(rec, key, now, mark);
  }
  struct RecordMark {
    size_t ops = 0, glyphs = 0, stops = 0, effects = 0, words = 0, wide = 0, canvases = 0, clips = 0;
  };
  RecordState recordState();
  RecordMark recordMark() const;
  // Appends the record's stretch when it was made under key and state, moved by (dx, dy) device
  // pixels (whole ones: the stretch's boxes are snapped).
  bool replay(PaintRecord& rec, uint64_t key, const RecordState& state, float dx = 0, float dy = 0);
  // Paints list row n from its RowPaint when it paints what that recorded, else paints it and
  // records it; false when n is not painted here (paint/row_paint.cpp).
  bool keptRow(Node* n);
  // Appends the stretch of a row its list kept whole (no elements built under it) where the row
  // now lies; false when the painter's state changed under it, and its kept elements are to be
  // painted (paint/row_paint.cpp).
  bool keptStandIn(Node* n);
  // Whether the stretch of row n, recorded when it lay elsewhere, is what painting it anew under
  // the clip adds: it lies within the clip's sides across its top or bottom edge, over an opaque
  // backdrop, and the clip passes every cull test its recorded paint passed.
  bool acrossClip(const Node* n, const RowPaint& rp) const;
  // Appends only the outermost clips of the record, moved: what painting a row wholly beyond the
  // clip adds (each element of it is left out, each clip in it pushed and popped empty).
  void replayClips(PaintRecord& rec, float dx, float dy);
  // Notes that the row's stretch is that of the elements its last build, in this frame's last
  // pass, made.
  void matchedBuild(const Node* n, RowPaint& rp);
  // The same for any other element with children: the window's chrome around a scrolled list
  // paints the same from one frame to the next.
  bool keptSubtree(Node* n);
  // Keeps what was added since mark in the record, or leaves it empty when that cannot be replayed.
  void record(PaintRecord& rec, uint64_t key, const RecordState& state, const RecordMark& mark);
  // Runs fn under a rounded clip.
  void Clip(Rect r, float radius, const std::function<void()>& fn);
  // Runs fn under an extra transform about the origin (ox, oy).
  void Transform(const ui::Transform& t, float ox, float oy, const std::function<void()>& fn);

  // Effects and materials (effects.cpp, materials.cpp).
  const ui::Theme& Theme() const;
  // The colour as straight sRGB and as its wide value (recorded in the wide table when it has one).
  std::array<std::array<float, 4>, 2> EffectColor(Color c);
  void Effect(std::shared_ptr<const scene::Effect> e, Rect r, Radii4 radii, float blur,
              const std::array<std::array<float, 4>, 5>& params);
  void ShaderEffect(std::shared_ptr<const scene::Effect> e, Rect r, float radius, const ShaderInput& in);
  // Fills the text and path coverage that fn draws with the shader; colour glyphs keep their colours.
  void ShaderFill(std::shared_ptr<const scene::Effect> e, Rect r, const ShaderInput& in,
                  const std::function<void()>& fn);
  ui::EffectBackdrop EffectBackdrop(Rect r, float blur, Point offset);
  // n zeroed words of the frame's word list, valid until the next call.
  std::span<uint32_t> EffectWords(int n);
  // Adds a wide-colour entry, sharing the last one when equal; 0 when the table is full.
  uint16_t addWide(const scene::WideColors& w);
};

// The text system's layout of a text element's content at a content width.
std::shared_ptr<const text::Layout> textLayoutOf(const Node* n, float width);
// The same layout, taken from the element's state when the layout key this frame took of the
// element (which holds the text, its line limits and measured style, the measurer and the text
// system's generation) and the width are those its state kept it under, else textLayoutOf's,
// kept there for the next frame.
std::shared_ptr<const text::Layout> keptTextLayout(const Node* n, float width);
// The same into a holder, which is written only when it does not hold that layout already.
void keepTextLayout(const Node* n, float width, std::shared_ptr<const text::Layout>& into);

// A text measurer over a text system (the process-wide one when given none), so that layout
// measures text as the painter draws it.
class SystemTextMeasurer : public TextMeasurer {
 public:
  explicit SystemTextMeasurer(text::System* sys = nullptr) : sys_(sys) {}
  TextMetrics Measure(const TextParams& p) override;

 private:
  text::System* sys_;
};
// Fills the text system's request for a toolkit text request.
void systemParams(const TextParams& p, text::Params& out);

// The rectangle and inner radii an element clips its children to.
std::pair<Rect, Radii4> clipRect(const Node* n);
// The element's box less border and padding.
Rect contentBox(const Node* n);
// The wide-colour entry of up to three colours (each may be null).
scene::WideColors wideSet(const Color* fill, const Color* second, const Color* border);
// Whether an affine transform is within 0.0001 of the identity in each entry.
bool nearIdentity(const scene::Affine& m);
// Rewrites the world transforms of n's subtree into the space of a layer shifted by (dx, dy)
// whose element had world transform w.
void unworld(Node* n, const scene::Affine& w, float dx, float dy);

// The scene colour of a toolkit colour (its 8-bit part).
inline scene::Color sceneColor(Color c) { return {c.R, c.G, c.B, c.A}; }

}  // namespace navo::ui
