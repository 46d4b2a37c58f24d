// Kept list rows: a row of a list whose subtree paints what it painted in the last frame, only
// elsewhere, appends the stretch of the display list it added then, moved by whole device pixels,
// instead of walking its subtree again. A scrolled list keeps most of its rows in view from one
// frame to the next, and each of them is then a copy of its fills, clips and glyphs.
//
// The row's key folds, with no position in it, what the painter reads of each element of the
// subtree: its kind, flags, box relative to the row, edges, look and own text style and, for a
// text, its text and the style of its rich pieces; beside them the text style the row's parent resolves
// and the window's painted inputs (PaintState::paintGlobals); beside the key, the painter's own
// state (RecordState). A row is painted the usual way, and not recorded, when an element in it
// paints what no such key holds (custom painting, restyling, effects, pictures, icons, inputs,
// transitions, poses, scroll bars, a selection) or could paint outside the row's box with no
// element of the row clipping it, and whenever the row does not lie wholly inside the painter's
// clip over an opaque backdrop: then no element of it is culled or lies over anything but its own
// and the backdrop's fills, wherever it moves inside the clip.
//
// Any other element with children (the chrome around a list) is kept the same way under the same
// key (Painter::keptSubtree), tried again after a miss only once a growing wait has passed.
#include <cmath>
#include <functional>
#include <string_view>

#include "navo/internal/text/text.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/paint_inputs.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

template <>
void PaintSlotDelete<RowPaint>::operator()(RowPaint* p) const {
  delete p;
}

namespace {

// Resets a recycled record to what a new one holds; its vectors are emptied but keep their
// capacity (StateStore::spareRowPaints).
void renew(RowPaint& rp) {
  std::vector<scene::Op> ops = std::move(rp.rec.ops);
  std::vector<scene::Glyph> glyphs = std::move(rp.rec.glyphs);
  std::vector<State*> states = std::move(rp.states);
  std::vector<Hit> hits = std::move(rp.hits);
  std::vector<uint64_t> focusable = std::move(rp.focusable);
  rp = RowPaint{};
  ops.clear();
  glyphs.clear();
  states.clear();
  hits.clear();
  focusable.clear();
  rp.rec.ops = std::move(ops);
  rp.rec.glyphs = std::move(glyphs);
  rp.states = std::move(states);
  rp.hits = std::move(hits);
  rp.focusable = std::move(focusable);
}

}  // namespace

RowPaint* StateStore::takeRowPaint() { return takeSpare(spareRowPaints, rowPaints, renew); }

void keepRowPaint(State* st) {
  if (st == nullptr) return;
  if (st->rowPaint == nullptr) {
    st->rowPaint.reset(st->rt->states.takeRowPaint());
  } else if (st->rowPaint->subtree) {
    // An element the painter kept of its own accord became a row: it is tried in every frame, as
    // a new record would be.
    renew(*st->rowPaint.get());
  }
}

namespace {

constexpr uint32_t kClipBoth = flagClipX | flagClipY;
// Scroll bars, dividers and the debug outline are drawn from what no key holds.
constexpr uint32_t kUnkeptRowFlags = flagScrollX | flagScrollY | flagDividers | flagDebug;

uint64_t colorBits(uint64_t h, Color c) {
  h = mixIn(h, static_cast<uint64_t>(c.R) | static_cast<uint64_t>(c.G) << 8 |
                   static_cast<uint64_t>(c.B) << 16 | static_cast<uint64_t>(c.A) << 24 |
                   static_cast<uint64_t>(static_cast<uint16_t>(c.wide.r)) << 32 |
                   static_cast<uint64_t>(static_cast<uint16_t>(c.wide.g)) << 48);
  return mixIn(h, static_cast<uint16_t>(c.wide.b));
}

// Most texts folded here (a style's features and language, a piece's font, an ellipsis) are
// empty: those fold a 0 without hashing their bytes.
uint64_t textBits(uint64_t h, std::string_view s) {
  return mixIn(h, s.empty() ? 0 : std::hash<std::string_view>{}(s));
}

// Folds into h what the painter reads of a text element's resolved style.
uint64_t styleBits(uint64_t h, const TextStyleRef& ts) {
  h = mixIn(h, ts.set);
  h = textBits(h, ts.family);
  h = mixIn(h, floatsOf(ts.size, ts.lineHeight));
  h = mixIn(h, static_cast<uint64_t>(static_cast<uint32_t>(ts.weight)) | uint64_t{ts.italic} << 32 |
                   uint64_t{ts.fixedLine} << 33 | uint64_t{ts.underline} << 34 | uint64_t{ts.wavy} << 35 |
                   uint64_t{ts.strike} << 36 | static_cast<uint64_t>(ts.align) << 40);
  h = colorBits(h, ts.color);
  h = mixIn(h, floatsOf(ts.spacing, ts.decoThick));
  h = textBits(h, ts.features);
  h = textBits(h, ts.lang);
  h = colorBits(h, ts.decoColor);
  h = colorBits(h, ts.background);
  return colorBits(h, ts.selection);
}

// Whether the layout text element n painted last lies inside its content box.
//
// Laid out ahead (ahead, for a list row's fold): a text not painted before (its row entering the
// view) holds no layout yet. Where its state keeps the layout under the text's layout key, the one
// its paint is about to draw is made here and kept, and the paint takes it (keptTextLayout): the
// row's first paint is then recorded, and a row of bare texts (a hunk's label, a fold's button) is
// not painted a second time in the next frame to be recorded then. Other subtrees keep the wait
// after a miss (Painter::keptSubtree), their texts their own glyph records.
bool fits(const Engine& rt, const Node* n, bool ahead) {
  const TextPaint* tp = n->st != nullptr ? n->st->textPaint.get() : nullptr;
  const Rect c = contentBox(n);
  if (ahead && (tp == nullptr || tp->layout == nullptr) && n->st != nullptr && rt.painting.keepTextLayouts &&
      n->layoutKey != 0 && n->layoutFrame == frameStamp(rt.frame)) {
    (void)keptTextLayout(n, c.W);
    tp = n->st->textPaint.get();
  }
  if (tp == nullptr || tp->layout == nullptr) return false;
  return tp->layout->Width <= c.W && tp->layout->Height <= c.H;
}

// Whether the engine holds a selected range.
bool selects(const EditorSelection& ed) {
  return ed.visualSelection ? !ed.selected.empty() : ed.caret != ed.anchor;
}

// Folds into h a rich text's piece: the length of its text (the element's text, which is folded,
// joins them), its style and its colours.
uint64_t pieceBits(uint64_t h, const Span& sp) {
  h = mixIn(h, sp.Text.size());
  h = textBits(h, sp.Font);
  h = mixIn(h, floatsOf(sp.Size, sp.DecorationThickness));
  h = mixIn(h, static_cast<uint64_t>(sp.Weight));
  h = mixIn(h, uint64_t{sp.Italic} | uint64_t{sp.Underline} << 1 | uint64_t{sp.WavyUnderline} << 2 |
                   uint64_t{sp.Strikethrough} << 3);
  h = colorBits(h, sp.Color);
  h = colorBits(h, sp.DecorationColor);
  h = colorBits(h, sp.Background);
  h = mixIn(h, floatsOf(sp.Radius, sp.LetterSpacing));
  h = mixIn(h, floatsOf(sp.ObjectWidth, sp.ObjectHeight));
  h = textBits(h, sp.Features);
  return textBits(h, sp.Lang);
}

bool within(const Rect& in, const Rect& out) {
  return in.X >= out.X && in.Y >= out.Y && in.X + in.W <= out.X + out.W && in.Y + in.H <= out.Y + out.H;
}

struct RowFold {
  Engine& rt;
  const Node* row;
  uint64_t h;
  bool ahead;  // a list row's: its texts not painted yet are laid out ahead (fits)

  // Folds n and its subtree; bound is the row's box, clipped whether an element in the row that
  // clips holds n. False when the subtree paints what the fold does not hold.
  bool add(const Node* n, Rect bound, bool clipped) {
    if (n->kind != kindBox && n->kind != kindText) return false;
    if ((n->flags & kUnkeptRowFlags) != 0 || n->world().Set || n->poseSet || n->posed() || n->leaving != 0 ||
        n->ghosts || n->backface || n->webView || n->blur() > 0) {
      return false;
    }
    if (n->fill != FillKind::Background || n->shadowed() || n->grads != nullptr) return false;
    if (n->st != nullptr && (n->st->trec != nullptr || n->st->web != nullptr)) return false;
    const NodeRare* r = n->rareSet();
    if (r != nullptr &&
        (r->styleFn || r->paintFn || r->paintAfterFn || r->effect != nullptr || r->material != nullptr ||
         r->contentSet || r->web != nullptr || r->overflow != nullptr || !r->overflowHidden.empty())) {
      return false;
    }
    // An element in the row that clips cuts what lies in it at a place that moves with the row;
    // outside such an element, every box lies in the row's.
    const Rect box{n->x, n->y, n->w, n->h};
    if (!clipped && !within(box, bound)) return false;
    const bool clips = (n->flags & kClipBoth) == kClipBoth;
    h = mixIn(h, asWord<NodeHead>(*n));
    h = mixIn(h, floatsOf(n->x - row->x, n->y - row->y));
    h = mixIn(h, floatsOf(n->w, n->h));
    for (int i = 0; i < 4; i += 2) {
      h = mixIn(h, floatsOf(n->pad[i], n->pad[i + 1]));
      h = mixIn(h, floatsOf(n->border[i], n->border[i + 1]));
    }
    const auto look = asWords<NodeLook>(*n);
    for (size_t i = 0; i < look.size; i++) h = mixIn(h, look[i]);
    h = mixIn(h, asWord<NodeLookMarks>(*n));
    // The style each text resolves: the row's parent's, taken once in the seed, and those its
    // elements (the row among them) give.
    if ((n->owns & ownsStyle) != 0) h = styleInputs(n->ts, h);
    // The focus ring shows on the focused element: the window's focus is in the seed.
    if ((n->flags & flagFocusable) != 0) h = mixIn(h, n->st != nullptr ? n->st->id : 0);
    if (n->kind == kindText) {
      // Inline elements, and glyphs that may reach past the text's box with nothing in the row to
      // cut them there: the layout it painted last, which it paints again while the key holds,
      // must fit its content box.
      if (n->first != nullptr || !(clipped || clips || fits(rt, n, ahead))) return false;
      // A text holding part of the window's static selection paints its highlight from the
      // selection's engine.
      if ((n->flags & flagSelectable) != 0 && n->st != nullptr) {
        if (const Editor* ed = selectableEngine(rt, n->st->id)) {
          if (selects(*ed)) return false;
        } else if (const State::TextSelection* sel = n->st->selection.get();
                   sel != nullptr && sel->anchor != sel->caret) {
          return false;
        }
      }
      // The key of the text's layout this frame holds its text and line limits, as the commit's
      // paint inputs take it: folded in their place, the text's bytes are not hashed again.
      if (n->layoutKey != 0 && n->layoutFrame == frameStamp(rt.frame)) {
        h = mixIn(h, n->layoutKey);
      } else {
        h = textInputs(n, h);
      }
      if (r != nullptr) {
        if (r->spans != nullptr) {
          for (const Span& sp : r->spans->pieces) h = pieceBits(h, sp);
        }
        h = textBits(h, r->ellipsis);
      }
      return true;
    }
    for (const Node* c = n->first; c != nullptr; c = c->next) {
      if (!add(c, bound, clipped || clips)) return false;
    }
    h = mixIn(h, 0x9E3779B97F4A7C15ull);  // the end of n's children
    return true;
  }
};

// Whether the stretch recorded from mark on moves with its row: every operation is drawn where its
// own box says (no transform, blur or bars), as are the glyphs.
bool movable(const scene::Scene& s, size_t ops, size_t glyphs) {
  for (size_t i = ops; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Transform.Set || op.Blur != 0 || op.Paint != scene::Paint::kSolid) return false;
  }
  for (size_t i = glyphs; i < s.Glyphs.size(); i++) {
    if (s.Glyphs[i].TransformAt != 0) return false;
  }
  return true;
}

bool wholePixels(float v) { return v == std::round(v); }

// How far beyond the clip the painter still paints an element (Painter::visible's least margin):
// a row farther than this beyond the clip's top or bottom edge paints none of its elements.
constexpr float kCullMargin = 4;
// Kept from the reach of a row's cull tests, so that rounding in moving it never lets a test
// pass that a paint anew would fail.
constexpr float kReachSlack = 1.0f / 64;

// Whether box lies within the clip's sides, across its top or bottom edge (not wholly inside), at
// no negative place: boxes and glyphs snap half pixels away from zero, which moves by whole pixels
// only on one side of it (a row wholly inside the clip lies on that side too).
bool acrossEdge(const Rect& box, const Rect& clip) {
  return box.X >= 0 && box.Y >= 0 && box.X >= clip.X && box.X + box.W <= clip.X + clip.W &&
         box.Y < clip.Y + clip.H && box.Y + box.H > clip.Y &&
         (box.Y < clip.Y || box.Y + box.H > clip.Y + clip.H);
}

// Whether box lies within the clip's sides, farther beyond its top or bottom edge than any
// element of it is painted.
bool beyondEdge(const Rect& box, const Rect& clip) {
  return box.X >= 0 && box.Y >= 0 && box.X >= clip.X && box.X + box.W <= clip.X + clip.W &&
         (box.Y + box.H + kCullMargin <= clip.Y || box.Y - kCullMargin >= clip.Y + clip.H);
}

// The seed of n's key: the window's painted inputs with the text style n's parent resolves, which
// with n's own style (its fold holds it) makes the style n resolves. Siblings share the seed:
// folded once per parent in a walk, whether they give a style of their own or not. The walk
// restyles an element (styleFn, colour transitions) before its children, so the parent's style
// holds while they are painted.
uint64_t rowSeed(PaintState& ps, const Node* n) {
  const Node* p = n->parent;
  if (p == nullptr) return styleBits(ps.rowSeed, resolvedText(n));
  if (ps.seedParent != p) {
    ps.seedParent = p;
    ps.parentSeed = styleBits(ps.rowSeed, resolvedText(p));
  }
  return ps.parentSeed;
}

}  // namespace

bool Painter::keptRow(Node* n) {
  PaintState& ps = rt->painting;
  RowPaint& rp = *n->st->rowPaint.get();
  const Rect box{n->x, n->y, n->w, n->h};
  // A row across the clip's edge is kept as one inside it is (translated replay under the clip):
  // its stretch, drawn whole, is cut by the clip the scene pushed above it, and its paint anew is
  // recorded when nothing of it was left out. Every element of it then lies over an opaque
  // backdrop whether it is cut or not.
  const bool inside = within(box, clip);
  const Rect shown = inside ? box : intersect(box, clip);
  if (!ps.keepRows || !culling || transform.Set || n->world().Set || !(inside || acrossEdge(box, clip)) ||
      !covered(shown.X, shown.Y, shown.W, shown.H)) {
    // A row its list kept whole that lies just beyond the clip's edge (its elements are painted
    // there, not whole) keeps its stretch for where it lies next: its elements are still those the
    // stretch was recorded from, over an opaque backdrop.
    if (ps.keepRows && rp.standInFrame == rt->frame && rp.rec.kept && !inside && culling && !transform.Set &&
        covered(box.X, box.Y, box.W, box.H)) {
      matchedBuild(n, rp);
    } else {
      rp.rec.clear();
    }
    return false;
  }
  const uint64_t seed = rowSeed(ps, n);
  rp.keptSeed = seed;
  RowFold fold{*rt, n, seed, !rp.subtree};
  if (!fold.add(n, box, false)) {
    rp.rec.clear();
    return false;
  }
  const uint64_t key = fold.h == 0 ? 1 : fold.h;
  const RecordState now = recordState();
  const float dx = (n->x - rp.x) * scale, dy = (n->y - rp.y) * scale;
  if (wholePixels(dx) && wholePixels(dy) && (inside || acrossClip(n, rp)) &&
      replay(rp.rec, key, now, dx, dy)) {
    // What its painting read of the focus, which the seed holds, it reads again.
    if (rp.readsFocus) rt->focusState.read = true;
    ps.rowsReplayed++;
    if (!inside) ps.rowsAcross++;
    matchedBuild(n, rp);
    return true;
  }
  // Painted anew, and recorded when nothing in it asked for a repaint or a wake-up: what it drew
  // then holds until its key changes.
  Scheduler& sch = rt->schedule;
  const bool wasRead = rt->focusState.read, wasRepainting = sch.repainting, wasAnimating = sch.animating;
  const Time wasAt = sch.repaintAt;
  rt->focusState.read = sch.repainting = sch.animating = false;
  sch.repaintAt = Time{};
  const RecordMark mark = recordMark();
  // The reach of its cull tests, taken apart from an enclosing recording's and folded into it.
  const CullReach outer = reach;
  reach = CullReach{};
  recording++;
  paintElement(n);
  recording--;
  const CullReach got = reach;
  reach = CullReach{std::max(outer.top, got.top), std::min(outer.bottom, got.bottom), outer.cut || got.cut};
  const bool quiet = !sch.repainting && !sch.animating && sch.repaintAt == Time{};
  rp.readsFocus = rt->focusState.read;
  rt->focusState.read = rt->focusState.read || wasRead;
  sch.repainting = sch.repainting || wasRepainting;
  sch.animating = sch.animating || wasAnimating;
  if (wasAt != Time{} && (sch.repaintAt == Time{} || wasAt < sch.repaintAt)) sch.repaintAt = wasAt;
  // Across the clip's edge, a paint that left something out is not the row's whole stretch.
  if (quiet && (inside || !got.cut) && movable(*s, mark.ops, mark.glyphs)) {
    record(rp.rec, key, now, mark);
    rp.reachTop = got.top - n->y;
    rp.reachBottom = got.bottom - n->y;
    if (rp.rec.kept) matchedBuild(n, rp);
  } else {
    rp.rec.clear();
  }
  rp.x = n->x;
  rp.y = n->y;
  return true;
}

bool Painter::keptStandIn(Node* n) {
  PaintState& ps = rt->painting;
  RowPaint& rp = *n->st->rowPaint.get();
  // The stretch holds while everything it refers to does: the scale, opacity, transform and clip
  // it was drawn under, the text system and the atlases' generations (RecordState), all compared.
  const float dx = (n->x - rp.x) * scale, dy = (n->y - rp.y) * scale;
  const Rect box{n->x, n->y, n->w, n->h};
  // Its list keeps the stretch wherever the row lies. Wholly inside the clip it is appended as it
  // is; across the clip's edge, where the clip passes what its paint passed, it is appended under
  // the clip; wholly beyond, only its clips are, which is all a paint of it adds.
  const bool inside = within(box, clip);
  const bool beyond = !inside && culling && !transform.Set && beyondEdge(box, clip) && rp.x >= 0 && rp.y >= 0;
  const bool across = !inside && !beyond && culling && !transform.Set && acrossClip(n, rp);
  if (beyond && ps.keepRows && rp.rec.kept && rp.rec.state == recordState()) {
    replayClips(rp.rec, dx, dy);
    if (rp.readsFocus) rt->focusState.read = true;
    ps.rowsBeyond++;
    ps.rowsKept++;
    matchedBuild(n, rp);
    return true;
  }
  if (ps.keepRows && (inside || across) && replay(rp.rec, rp.rec.key, recordState(), dx, dy)) {
    if (rp.readsFocus) rt->focusState.read = true;
    ps.rowsReplayed++;
    ps.rowsKept++;
    if (!inside) ps.rowsAcross++;
    matchedBuild(n, rp);
    return true;
  }
  // Something under it changed since the record (an atlas emptied, an opacity above the list), or
  // it lies where its stretch does not tell what a paint adds (just beyond the clip's edge, or
  // across it where the clip cuts what the record showed): the row's kept elements, linked under
  // it by the commit, are painted and recorded instead.
  if (rp.rec.kept && (inside || beyond || across)) ps.standInsPainted++;
  return false;
}

bool Painter::acrossClip(const Node* n, const RowPaint& rp) const {
  const Rect box{n->x, n->y, n->w, n->h};
  if (!rp.rec.kept || !acrossEdge(box, clip) || rp.x < 0 || rp.y < 0) return false;
  const Rect shown = intersect(box, clip);
  if (!covered(shown.X, shown.Y, shown.W, shown.H)) return false;
  // Every element, clip and line its recorded paint showed the clip still shows.
  return clip.Y + clip.H > n->y + rp.reachTop + kReachSlack && clip.Y < n->y + rp.reachBottom - kReachSlack;
}

void Painter::replayClips(PaintRecord& rec, float dx, float dy) {
  int depth = 0;
  for (const scene::Op& op : rec.ops) {
    if (op.Kind == scene::Kind::kPushClip) {
      if (depth++ == 0) {
        scene::Op& o = s->Ops.emplace_back(op);
        o.Rect.X += dx;
        o.Rect.Y += dy;
      }
    } else if (op.Kind == scene::Kind::kPopClip && --depth == 0) {
      s->Ops.push_back(op);
    }
  }
  rec.replays++;
}

void Painter::matchedBuild(const Node* n, RowPaint& rp) {
  if (rp.builtFrame != rt->frame || rp.builtPass != rt->lastPass) return;
  rp.okFrame = rt->frame;
  rp.w = n->w;
  rp.h = n->h;
  rp.focusedAt = rt->focusState.focused;
}

// The chrome of a window (bars, headers, side panels) mostly paints the same as its lists scroll
// under it: an element with children keeps its last paint under the row's key, as a row does.
// Unlike a row, most such elements hold one that does not keep (a scroller, a picture, a custom
// painter) or change with what they hold; after a frame in which one was not appended it waits
// 2, 4, ... up to 64 frames before its next fold, painted the usual way meanwhile (always right,
// only slower), so that the fold costs little where it fails.
//
// Digest in place of the fold: the commit folds what the painter reads of every element into the
// frame's paint key anyway, and for such a subtree it takes that part on its own (RowPaint::digest).
// Where the digest and the row seed are those under which the stretch was last found to be the
// subtree's, nothing the fold reads changed (the digest holds each element's head, marks, look,
// text style, text, box, edges and world transform, and marks the subtree unkeyed where an element
// paints what no key holds): the stretch is appended without folding the subtree again. The
// painter's own state (RecordState), the clip and the backdrop are checked as for a fold.
bool Painter::keptSubtree(Node* n) {
  PaintState& ps = rt->painting;
  if (!ps.keepRows) return false;
  State* st = n->st;
  if (st->rowPaint == nullptr) {
    st->rowPaint.reset(rt->states.takeRowPaint());
    st->rowPaint->subtree = true;
  }
  RowPaint& rp = *st->rowPaint.get();
  const uint64_t frame = rt->frame;
  if (frame < rp.retryAt) return false;
  const uint64_t digest = rp.digestFrame == frame && ps.keepDigests ? rp.digest : 0;
  if (digest != 0 && rp.rec.kept && digest == rp.keptDigest && culling && !transform.Set && !n->world().Set) {
    const Rect box{n->x, n->y, n->w, n->h};
    const float dx = (n->x - rp.x) * scale, dy = (n->y - rp.y) * scale;
    if (within(box, clip) && covered(box.X, box.Y, box.W, box.H) && wholePixels(dx) && wholePixels(dy) &&
        rowSeed(ps, n) == rp.keptSeed && replay(rp.rec, rp.rec.key, recordState(), dx, dy)) {
      if (rp.readsFocus) rt->focusState.read = true;
      rp.misses = 0;
      ps.rowsReplayed++;
      ps.subtreesReplayed++;
      ps.subtreesOnDigest++;
      return true;
    }
  }
  const bool had = rp.rec.kept;
  const uint64_t replays = rp.rec.replays;
  ps.subtreeFolds++;
  const bool painted = keptRow(n);
  // A stretch kept past keptRow is the subtree's under this frame's fold (replayed or recorded on
  // it), and so under this frame's digest and the seed keptRow noted.
  rp.keptDigest = rp.rec.kept ? digest : 0;
  if (rp.rec.replays != replays) {
    rp.misses = 0;
    ps.subtreesReplayed++;
    return true;
  }
  // Recorded for the first time: tried again in the next frame. Otherwise the record did not hold
  // or none could be made.
  if (had || !rp.rec.kept) {
    constexpr uint8_t kMostMisses = 6;
    if (rp.misses < kMostMisses) rp.misses++;
    rp.retryAt = frame + (uint64_t{1} << rp.misses);
  }
  return painted;
}

}  // namespace navo::ui
