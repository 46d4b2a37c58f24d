// The layout pass: box model, measuring queries, the layout of one element and placement.
//
// Sections: box model and measuring queries; layout kept between frames (the keys, the key walk,
// the records of the boxes); keys taken as elements close (in the build); the layout of one
// element, the tree and its placement; text.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <tuple>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"
#include "navo/ui/motion/layout_transition.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/toolbar.h"

namespace navo::ui {

namespace {

float padX(const Node* n) {
  return n->pad[sideLeft] + n->pad[sideRight] + n->border[sideLeft] + n->border[sideRight];
}
float padY(const Node* n) {
  return n->pad[sideTop] + n->pad[sideBottom] + n->border[sideTop] + n->border[sideBottom];
}

}  // namespace

float marginX(const Node* n) { return m0(n->sizing().margin[sideLeft]) + m0(n->sizing().margin[sideRight]); }
float marginY(const Node* n) { return m0(n->sizing().margin[sideTop]) + m0(n->sizing().margin[sideBottom]); }

float clampW(const Node* n, float w, float avail) {
  float v;
  if (n->sizing().maxW.resolve(avail, v)) w = std::min(w, v);
  if (n->sizing().minW.resolve(avail, v)) w = std::max(w, v);
  return w < 0 ? 0 : w;
}

float clampH(const Node* n, float h, float avail) {
  float v;
  if (n->sizing().maxH.resolve(avail, v)) h = std::min(h, v);
  if (n->sizing().minH.resolve(avail, v)) h = std::max(h, v);
  return h < 0 ? 0 : h;
}

std::pair<float, float> relative(const Node* n, float aw, float ah) {
  float l, r, t, b;
  bool hasL = n->inset[sideLeft].resolve(aw, l);
  bool hasR = n->inset[sideRight].resolve(aw, r);
  float dx = 0, dy = 0;
  if (hasL && !(hasR && n->rtl())) {
    dx = l;
  } else if (hasR) {
    dx = -r;
  }
  if (n->inset[sideTop].resolve(ah, t)) {
    dy = t;
  } else if (n->inset[sideBottom].resolve(ah, b)) {
    dy = -b;
  }
  return {dx, dy};
}

namespace {
void takeKept(Node* n);
}  // namespace

float intrinsic(Node* n, bool maxContent) {
  if (n->width.u == LengthUnit::Px) return clampW(n, n->width.v, kUnbounded);
  takeKept(n);
  // Measuring a nested container asks for the same widths several times in one layout: the
  // answer depends on the subtree alone, so it is kept on the node for the rest of the build.
  const uint8_t bit = maxContent ? 1 : 2;
  if ((n->extras & extrasScratch) != 0 && (n->intrinsicOK & bit) != 0)
    return n->intrinsicW[maxContent ? 0 : 1];
  float content = 0;
  if (n->kind != kindBox) {
    auto [mx, mn] = leafWidths(n);
    content = maxContent ? mx : mn;
  } else if (n->grid) {
    content = gridIntrinsic(n, maxContent);
  } else {
    bool sum = n->row && (maxContent || !n->wrap);
    int count = 0;
    for (Node* ch = n->first; ch != nullptr; ch = ch->next) {
      if (!inFlow(ch)) continue;
      float v = intrinsic(ch, maxContent) + marginX(ch);
      if (sum) {
        content += v;
      } else {
        content = std::max(content, v);
      }
      count++;
    }
    if (sum && count > 1) content += static_cast<float>(count - 1) * n->sizing().gapX;
  }
  if (!maxContent && scrolls(n)) content = 0;
  float w = clampW(n, content + padX(n), kUnbounded);
  NodeScratch& s = n->scratchMut();
  s.intrinsicW[maxContent ? 0 : 1] = w;
  s.intrinsicOK |= bit;
  return w;
}

float fitWidth(Node* n, float avail, float container) {
  float v;
  if (n->width.resolve(container, v)) return clampW(n, v, container);
  if (n->sizing().aspect > 0 && n->height.u == LengthUnit::Px)
    return clampW(n, n->height.v * n->sizing().aspect, container);
  float mx = intrinsic(n, true);
  if (!finite(avail)) return clampW(n, mx, container);
  float mn = intrinsic(n, false);
  return clampW(n, std::min(mx, std::max(mn, avail)), container);
}

float heightAt(Node* n, float width, float container) {
  float v;
  if (n->height.resolve(container, v)) return clampH(n, v, container);
  if (n->sizing().aspect > 0) return clampH(n, width / n->sizing().aspect, container);
  takeKept(n);
  const int kept = (n->extras & extrasScratch) != 0 ? n->nmeasure : 0;
  for (int i = 0; i < kept; i++) {
    if (n->measures[i].availW == width) return n->measures[i].h;
  }
  float h = contentHeight(n, std::max(width - padX(n), 0.0f)) + padY(n);
  h = clampH(n, h, container);
  // The measuring above may have kept measurements of its own: the count is read again.
  if ((n->extras & extrasScratch) == 0 || n->nmeasure < 4)
    n->measures[n->scratchMut().nmeasure++] = {width, 0, 0, h};
  return h;
}

namespace {

TextMetrics layText(Node* n, float width) {
  Engine* rt = n->c->rt;
  auto slot = static_cast<size_t>(n->serial - 1);
  Engine::TextMemo* memo =
      (rt->layoutRun & 1) != 0 && n->serial > 0 && slot < rt->textMemo.size() ? &rt->textMemo[slot] : nullptr;
  if (memo != nullptr && memo->run == rt->layoutRun && memo->node == n && memo->width == width)
    return memo->metrics;
  TextStyleRef ts = resolvedText(n);
  TextParams p = textParams(n, ts, width);
  TextMetrics m = rt->measurer->Measure(p);
  if (memo != nullptr) *memo = Engine::TextMemo{n, rt->layoutRun, width, m};
  return m;
}

}  // namespace

namespace {

// The list layout of an element holding a virtualised list's rows, or none.
ListLayout* listLayoutOf(const Node* n) {
  if ((n->flags & flagScrollY) == 0) return nullptr;
  const NodeRare& r = n->rare();
  return r.acc.rowsOf != nullptr ? r.acc.rowsOf->layout : nullptr;
}

}  // namespace

float contentHeight(Node* n, float width) {
  if (ListLayout* l = listLayoutOf(n)) return static_cast<float>(l->contentHeight(n, width));
  switch (n->kind) {
    case kindText:
      return layText(n, std::max(width, 1.0f)).height;
    case kindTextInput:
      if (inputEditor(n) != nullptr) return inputContentHeight(n, std::max(width, 1.0f));
      return layText(n, std::max(width, 1.0f)).height;
    case kindImage:
    case kindIcon:
      return 0;
    default:
      break;
  }
  if (n->first == nullptr) return 0;
  return boxLayout(n, false, width, kUnbounded).second;
}

std::pair<float, float> boxLayout(Node* n, bool placing, float aw, float ah) {
  if (n->grid) return gridLayout(n, placing, aw, ah);
  return flexLayout(n, placing, aw, ah);
}

// ---- layout kept between frames ----
//
// Before the pass the elements that can be kept get a key of their subtree's layout inputs. An
// element whose key equals the one its state kept from the last frame, laid out at the same size,
// has the same boxes below it: its descendants get their kept boxes instead of being laid out (in
// the key walk itself, or from layoutBox where the walk could not give them), and the measurements
// of such an element are taken over before any are asked for. The key is 0 for an element whose
// layout reads more than its subtree and its size (text inputs, texts holding inline elements,
// scroll containers, elements attached to or following others, exit ghosts), and for its ancestors.
// A grid's key holds its tracks; a text's holds its content, its line limits and the measured text
// style it inherits, itself keyed from the measurer and the text system's generation. A box leaf is
// keyed only for its parent's key: kept alone it would save nothing, so the box leaves of an
// element that cannot be kept are not hashed. A text leaf is always keyed: kept alone it is not
// measured again. The build takes the same keys as elements close (below); the walk runs only
// where those do not stand.

namespace {

// Folds words into a key. A fold multiplies two 64-bit values into 128 bits and xors the halves,
// so that every bit of either value reaches every bit of the result. (A plain multiply carries a
// change only towards the high bits, and a key of multiplies and adds alone is linear in its
// words: equal changes to two words of equal weight, a left inset for a top one, cancel.) The
// running value enters every fold, so the words' order counts; the constants xored into the
// factors keep them off 0 for the values layout inputs hold. Two lanes let the multiplications of
// one element overlap.
struct KeyMix {
  static constexpr uint64_t kP0 = 0x9E3779B97F4A7C15ull, kP1 = 0xC2B2AE3D27D4EB4Full,
                            kP2 = 0x165667B19E3779F9ull;
  uint64_t a, b = 0x243F6A8885A308D3ull;
  static uint64_t fold(uint64_t x, uint64_t y) {
    const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
  }
  // The running value h with the words x and y folded in.
  static uint64_t two(uint64_t h, uint64_t x, uint64_t y) { return fold(x ^ kP0, y ^ h); }
  // The running value h with the word x folded in.
  static uint64_t one(uint64_t h, uint64_t x) { return fold(x ^ h, kP1); }
  // Ends the key of one element: the lanes folded together.
  uint64_t end() const { return fold(a ^ kP1, b ^ kP2); }
};

// The layout inputs of a node are read as whole words where the fields lie side by side: the
// asserts below hold the fields to that order. A length's word keeps its value and unit and drops
// its padding bytes.
template <size_t N>
uint64_t word(const Node* n, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, reinterpret_cast<const char*>(static_cast<const NodeFields*>(n)) + at, N);
  return v;
}
template <size_t N>
uint64_t sizingWord(const Node* n, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, reinterpret_cast<const char*>(static_cast<const NodeSizing*>(n)) + at, N);
  return v;
}
constexpr uint64_t kLengthBits = 0xFF'FFFF'FFFFull;
static_assert(sizeof(Length) == 8 && offsetof(Length, v) == 0 && offsetof(Length, u) == 4);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kHead = offsetof(NodeFields, flags);
constexpr size_t kPad = offsetof(NodeFields, pad);
constexpr size_t kLengths = offsetof(NodeFields, width);
constexpr size_t kFlex = offsetof(NodeFields, row);
static_assert(kHead == 0 && offsetof(NodeFields, kind) == 4 && offsetof(NodeFields, dir) == 5 &&
              offsetof(NodeFields, logical) == 6 && offsetof(NodeFields, hasKey) == 7);
static_assert(offsetof(NodeFields, border) == kPad + 16);
static_assert(offsetof(NodeFields, height) == kLengths + 8 && offsetof(NodeFields, inset) == kLengths + 16 &&
              offsetof(NodeFields, grow) == kLengths + 48 && offsetof(NodeFields, shrink) == kLengths + 52 &&
              kFlex == kLengths + 56);
static_assert(offsetof(NodeFields, wrap) == kFlex + 1 && offsetof(NodeFields, reverse) == kFlex + 2 &&
              offsetof(NodeFields, wrapReverse) == kFlex + 3 && offsetof(NodeFields, justify) == kFlex + 4 &&
              offsetof(NodeFields, align) == kFlex + 5 && offsetof(NodeFields, self) == kFlex + 6 &&
              offsetof(NodeFields, alignContent) == kFlex + 7);
static_assert(offsetof(NodeSizing, minW) == 0 && offsetof(NodeSizing, minH) == 8 &&
              offsetof(NodeSizing, maxW) == 16 && offsetof(NodeSizing, maxH) == 24 &&
              offsetof(NodeSizing, basis) == 32 && offsetof(NodeSizing, margin) == 40 &&
              offsetof(NodeSizing, aspect) == 56 && offsetof(NodeSizing, gapX) == 60 &&
              offsetof(NodeSizing, gapY) == 64 && offsetof(NodeSizing, cell) == 68);
static_assert(sizeof(GridCell) == 8 && offsetof(GridCell, colSpan) == 4 &&
              offsetof(NodeSizing, justifyItems) == 76 && offsetof(NodeSizing, justifySelf) == 77);
#pragma GCC diagnostic pop

// Whether the element's own layout reads only its subtree, the size it is given and, for a text,
// the inputs extraKey folds in, and lays out every descendant.
[[gnu::always_inline]] inline bool keepable(const Node* n) {
  if (n->st == nullptr || n->c == nullptr) return false;
  if (n->kind == kindTextInput) return false;
  if (n->kind != kindBox && n->first != nullptr) return false;
  if (n->linked() || scrolls(n) || n->leaving != 0 || n->ghosts) return false;
  // A toolbar marks its hidden children in every layout (layoutToolbar).
  if (const NodeRare* r = n->rareSet(); r != nullptr && r->overflow != nullptr) return false;
  // A kept height measurement was clamped against its container's height.
  if ((n->extras & extrasSizing) == 0) return true;
  return n->minH.u != LengthUnit::Percent && n->maxH.u != LengthUnit::Percent;
}

// The key of an element that can be kept: its own inputs folded onto k, whose first lane holds
// its children's keys.
[[gnu::always_inline]] inline uint64_t ownKey(const Node* n, KeyMix k) {
  // flags, kind, direction, logical sides and whether keyed; grow and shrink; the sizes; padding
  // and border widths; the insets; the seldom given inputs; last the flex switches and alignments
  // with the attachment and a bit for each group of words folded before. A group of words that are
  // all 0, most elements' insets, padding and borders, is left out and its bit says so: the keys
  // of elements leaving out different groups differ in the last word, and those leaving out the
  // same ones fold the same words in the same places. A row's minimum width is left out: the layout
  // does not read it (it comes with scrolling, which keeps an element from being kept).
  const bool sized = (n->extras & extrasSizing) != 0;
  uint64_t last = static_cast<uint64_t>(n->attach) | static_cast<uint64_t>(sized) << 8;
  k.a = KeyMix::two(k.a, word<8>(n, kHead), word<8>(n, kLengths + 48));
  k.b = KeyMix::two(k.b, word<8>(n, kLengths) & kLengthBits, word<8>(n, kLengths + 8) & kLengthBits);
  const uint64_t pad0 = word<8>(n, kPad), pad1 = word<8>(n, kPad + 8), border0 = word<8>(n, kPad + 16),
                 border1 = word<8>(n, kPad + 24);
  if ((pad0 | pad1 | border0 | border1) != 0) {
    k.a = KeyMix::two(k.a, pad0, pad1);
    k.b = KeyMix::two(k.b, border0, border1);
    last |= 1 << 9;
  }
  const uint64_t inset0 = word<8>(n, kLengths + 16) & kLengthBits,
                 inset1 = word<8>(n, kLengths + 24) & kLengthBits,
                 inset2 = word<8>(n, kLengths + 32) & kLengthBits,
                 inset3 = word<8>(n, kLengths + 40) & kLengthBits;
  if ((inset0 | inset1 | inset2 | inset3) != 0) {
    k.a = KeyMix::two(k.a, inset0, inset1);
    k.b = KeyMix::two(k.b, inset2, inset3);
    last |= 1 << 10;
  }
  if (sized) {
    // The aspect ratio, the gaps and the grid cell's start; the limits; the basis, the margins, the
    // cell's spans and the alignments.
    k.a = KeyMix::two(k.a, sizingWord<8>(n, 56), sizingWord<8>(n, 64));
    const uint64_t minW = sizingWord<8>(n, 0) & kLengthBits, minH = sizingWord<8>(n, 8) & kLengthBits,
                   maxW = sizingWord<8>(n, 16) & kLengthBits, maxH = sizingWord<8>(n, 24) & kLengthBits;
    if ((minW | minH | maxW | maxH) != 0) {
      k.b = KeyMix::two(k.b, minW, minH);
      k.a = KeyMix::two(k.a, maxW, maxH);
      last |= 1 << 11;
    }
    // The cell's word holds the alignments, which are not 0 when not given.
    constexpr uint64_t kAutoAligns = static_cast<uint64_t>(AlignAuto) << 32 | static_cast<uint64_t>(AlignAuto)
                                                                                  << 40;
    const uint64_t basis = sizingWord<8>(n, 32) & kLengthBits, margin0 = sizingWord<8>(n, 40),
                   margin1 = sizingWord<8>(n, 48), cell = sizingWord<6>(n, 72);
    if ((basis | margin0 | margin1 | (cell ^ kAutoAligns)) != 0) {
      k.b = KeyMix::two(k.b, basis, margin0);
      k.a = KeyMix::two(k.a, margin1, cell);
      last |= 1 << 12;
    }
  }
  k.b = KeyMix::two(k.b, word<8>(n, kFlex), last);
  uint64_t h = k.end();
  return h == 0 ? 1 : h;
}

// The text style bits that change a text's measurement.
constexpr uint32_t kMeasuredStyle =
    tsFamily | tsSize | tsWeight | tsItalic | tsLineHeight | tsAlign | tsSpacing | tsFeatures | tsLang;

// A text folded into the running value h: its length with the word first, its bytes sixteen at a
// time, then a word of eight more where they remain, and the bytes after the last whole word with
// the word last. Each word holds its bytes without loss, and the length fixes how many words
// follow, so that what is folded after the text is not taken for its bytes.
[[gnu::always_inline]] inline uint64_t foldText(uint64_t h, std::string_view s, uint64_t first,
                                                uint64_t last) {
  const char* p = s.data();
  const size_t n = s.size();
  h = KeyMix::two(h, n, first);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t w[2];
    std::memcpy(w, p + i, 16);
    h = KeyMix::two(h, w[0], w[1]);
  }
  if (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = KeyMix::one(h, w);
    i += 8;
  }
  // The last 1 to 7 bytes, read without a copy: from 4 on as two words of four that may overlap,
  // below 4 as the first, middle and last byte; every byte lands in the word.
  const size_t r = n - i;
  uint64_t tail = 0;
  if (r >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p + i, 4);
    std::memcpy(&hi, p + n - 4, 4);
    tail = static_cast<uint64_t>(lo) | static_cast<uint64_t>(hi) << 32;
  } else if (r > 0) {
    tail = static_cast<uint64_t>(static_cast<uint8_t>(p[i])) |
           static_cast<uint64_t>(static_cast<uint8_t>(p[i + r / 2])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
  }
  return KeyMix::two(h, tail, last);
}

// The style key below n, an element that set a text style: the one above it with the measured
// values n sets folded in.
[[gnu::noinline]] uint64_t ownStyleKey(const Node* n, uint64_t above) {
  const uint32_t set = n->ts.set & kMeasuredStyle;
  if (set == 0) return above;
  const TextStyle& s = n->ts;
  KeyMix k{above};
  uint32_t size, lh, spacing;
  std::memcpy(&size, &s.size, 4);
  std::memcpy(&lh, &s.lineHeight, 4);
  std::memcpy(&spacing, &s.spacing, 4);
  k.a = KeyMix::two(
      k.a, set, static_cast<uint64_t>(size) | static_cast<uint64_t>(static_cast<uint32_t>(s.weight)) << 32);
  k.b = KeyMix::two(k.b, static_cast<uint64_t>(lh) | static_cast<uint64_t>(spacing) << 32,
                    static_cast<uint64_t>(s.italic) | static_cast<uint64_t>(s.fixedLine) << 8 |
                        static_cast<uint64_t>(s.align) << 16);
  if (set & tsFamily) k.a = foldText(k.a, s.family, 0, 0);
  if (set & tsFeatures) k.b = foldText(k.b, s.features, 0, 0);
  if (set & tsLang) k.a = foldText(k.a, s.lang, 0, 0);
  return k.end();
}

// The style key below n: the one above it with the measured values n sets folded in. It changes
// whenever a value a text below inherits may change. Only the setters that mark ownsStyle give a
// text style, so an element without the mark leaves its style's line unread.
[[gnu::always_inline]] inline uint64_t styleKey(const Node* n, uint64_t above) {
  return (n->owns & ownsStyle) == 0 ? above : ownStyleKey(n, above);
}

// The inputs of a node's layout beyond its own fields, folded into the lanes its key starts from:
// a grid's tracks, and a text's content, line limits, ellipsis and inherited style.
[[gnu::always_inline]] inline KeyMix extraKey(const Node* n, uint64_t seed, uint64_t style) {
  KeyMix k{seed};
  if (n->grid) {
    // The counts first, so that where the columns end and the rows begin is held too.
    k.b = KeyMix::one(k.b, 0x6772696400000000ull | n->cols.size() << 16 | n->rows.size());
    for (const Track& t : n->cols) {
      uint32_t v;
      std::memcpy(&v, &t.v, 4);
      k.b = KeyMix::one(k.b, static_cast<uint64_t>(v) << 8 | t.kind);
    }
    for (const Track& t : n->rows) {
      uint32_t v;
      std::memcpy(&v, &t.v, 4);
      k.b = KeyMix::one(k.b, static_cast<uint64_t>(v) << 8 | t.kind);
    }
  }
  if (n->kind == kindText) {
    // The style with the text's length, the line limits and whether an ellipsis follows with its
    // last bytes.
    const NodeRare* rare = n->rareSet();
    const bool ellipsis = rare != nullptr && !rare->ellipsis.empty();
    k.b = foldText(k.b, n->text, style,
                   static_cast<uint64_t>(static_cast<uint32_t>(n->maxLines)) |
                       static_cast<uint64_t>(n->noWrap) << 32 | static_cast<uint64_t>(n->single) << 40 |
                       static_cast<uint64_t>(ellipsis) << 48);
    if (ellipsis) k.b = foldText(k.b, rare->ellipsis, 0, 0);
    // The pieces' layout styles; their colours change only the painting.
    if (rare != nullptr && rare->spans != nullptr) k.b = foldText(k.b, rare->spans->cache.key, 1, 0);
  }
  return k;
}

// Takes the measurements a node kept under the same key in the last frame.
void takeMeasures(Node* n, const LayoutMemo& m) {
  // Nothing measured then and nothing now: the node's scratch holds the defaults already.
  if (m.intrinsicOK == 0 && m.nmeasure == 0 && (n->extras & extrasScratch) == 0) return;
  NodeScratch& s = n->scratchMut();
  s.intrinsicW[0] = m.intrinsicW[0];
  s.intrinsicW[1] = m.intrinsicW[1];
  s.intrinsicOK = m.intrinsicOK;
  s.nmeasure = static_cast<uint8_t>(m.nmeasure);
  for (int i = 0; i < m.nmeasure; i++)
    n->measures[static_cast<size_t>(i)] = m.measures[static_cast<size_t>(i)];
}

// Before the first measurement asked of a node in a build, takes those its state kept under the
// node's key: the key walk leaves them in the state, so that the elements nothing measures (those
// restored with their subtrees) are not written for them.
void takeKept(Node* n) {
  if ((n->extras & extrasMeasured) != 0) return;
  n->extras |= extrasMeasured;
  if (n->layoutKey == 0 || n->st == nullptr || n->c == nullptr ||
      n->layoutFrame != frameStamp(n->c->rt->frame))
    return;
  if (n->st->kept.key == n->layoutKey) takeMeasures(n, n->st->memo);
}

// Gives a node the box its state kept, and marks it as holding its kept subtree (laid 2).
[[gnu::always_inline]] inline void copyBox(Node* n, const KeptBox& m) {
  n->x = m.x;
  n->y = m.y;
  n->w = m.w;
  n->h = m.h;
  n->laid = 2;
  if (n->kind == kindText) n->tl = m.text();
}

// Takes back a kept box the build gave n as it closed (see BuildContext::keyOpen), when the keys
// taken then do not stand: the node holds what it held before, and no mark.
void unbox(Node* n) {
  if (n->laid == 2) {
    n->x = n->y = n->w = n->h = 0;
    if (n->kind == kindText) n->tl = TextMetrics{};
  }
  n->laid = 0;
}

// Takes the key of the subtree of n, an element with children (0: not kept). A leaf child is keyed
// here when n may be kept, and a text leaf always: its measurements are taken over alone too.
// style is the style key in force at n's parent.
//
// reached says that the layout will lay n out or give it its kept box: n is the root, or its
// parent is reached and lays it out (a box lays out its children in flow and those placed
// absolutely, not the leaving ones). An element reached whose key and those of all its descendants
// equal their kept ones, with boxes kept, gets its kept box here while its lines are read anyway
// (laid 2), so that layoutBox restores the subtree without walking it again. An element the layout
// then lays out at another size sets the boxes below it again.
template <bool Unbox>
uint64_t keyLayout(Node* n, uint32_t stamp, uint64_t style, bool reached) {
  n->layoutFrame = stamp;
  if constexpr (Unbox) {
    unbox(n);
  } else {
    n->laid = 0;
  }
  n->layoutKey = 0;
  // A child that is not kept keeps n from being kept: the box leaves after it are not hashed. A
  // paragraph of inline elements is never kept: its children's places come from its text's
  // layout at every commit.
  bool ok = keepable(n) && n->kind != kindText;
  style = styleKey(n, style);
  const bool reachKids = reached && n->kind == kindBox;
  // Whether every child got its kept box.
  bool copied = true;
  uint64_t kids = n->id;
  for (Node* c = n->first; c != nullptr; c = c->next) {
    const bool reach = reachKids && (inFlow(c) || c->leaving == 0);
    uint64_t ck = 0;
    if (c->first != nullptr) {
      ck = keyLayout<Unbox>(c, stamp, style, reach);
    } else {
      c->layoutFrame = stamp;
      if constexpr (Unbox) {
        unbox(c);
      } else {
        c->laid = 0;
      }
      c->layoutKey = 0;
      if (c->kind == kindText) {
        if (keepable(c)) {
          ck = ownKey(c, extraKey(c, c->id, styleKey(c, style)));
          c->layoutKey = ck;
          const KeptBox& m = c->st->kept;
          if (reach && m.key == ck && m.boxed) copyBox(c, m);
        }
      } else if (ok && keepable(c)) {
        ck = ownKey(c, c->grid ? extraKey(c, c->id, style) : KeyMix{c->id});
        c->layoutKey = ck;
        const KeptBox& m = c->st->kept;
        if (reach && m.key == ck && m.boxed) copyBox(c, m);
      }
    }
    copied = copied && c->laid == 2;
    ok = ok && ck != 0;
    kids = KeyMix::one(kids, ck);
  }
  if (!ok) return 0;
  uint64_t h = ownKey(n, n->grid ? extraKey(n, kids, style) : KeyMix{kids});
  n->layoutKey = h;
  const KeptBox& m = n->st->kept;
  if (reached && copied && m.key == h && m.boxed) copyBox(n, m);
  return h;
}

// Gives n its kept box when its state kept one under key.
[[gnu::always_inline]] inline void copyKept(Node* n, uint64_t key) {
  const KeptBox& m = n->st->kept;
  if (m.key == key && m.boxed) copyBox(n, m);
}

// Forgets the keys and boxes the build took for a layout that keeps nothing.
void forgetKeys(Node* n) {
  n->layoutFrame = 0;
  n->layoutKey = 0;
  unbox(n);
  for (Node* c = n->first; c != nullptr; c = c->next) forgetKeys(c);
}

// The defaults of the measuring scratch, read for a node that measured nothing.
const NodeScratch kNoScratch;

// Records the boxes and measurements of this frame's layout in the states. An element whose
// descendants were given their kept boxes records only its own place, which its parent's layout
// may have moved; the records below it stand. Two elements sharing a state (a duplicate key) keep
// nothing.
// stamp is frameStamp(frame).
void keepLayout(Node* n, uint64_t frame, uint32_t stamp) {
  if (n->layoutFrame != stamp) return;
  if (n->laid == 2) {
    KeptBox& k = n->st->kept;
    LayoutMemo& m = n->st->memo;
    if (m.saved == frame) k.key = 0;
    m.saved = frame;
    k.x = n->x;
    k.y = n->y;
    return;
  }
  if (n->st != nullptr) {
    KeptBox& k = n->st->kept;
    LayoutMemo& m = n->st->memo;
    if (m.saved == frame) {
      k.key = 0;
    } else {
      m.saved = frame;
      uint64_t key = n->layoutKey;
      if (key != 0) {
        k.boxed = n->laid == 1;
        k.x = n->x;
        k.y = n->y;
        k.w = n->w;
        k.h = n->h;
        if (n->kind == kindText) k.keepText(n->tl);
        // Under an unchanged key every measurement the memo holds is still right: the copy is
        // needed only when this frame measured more, which it did only after taking the memo's.
        const NodeScratch& s = (n->extras & extrasScratch) != 0 ? *n : kNoScratch;
        const bool measured = (n->extras & extrasMeasured) != 0;
        if (k.key != key || (measured && (m.intrinsicOK != s.intrinsicOK || m.nmeasure != s.nmeasure))) {
          m.intrinsicW[0] = s.intrinsicW[0];
          m.intrinsicW[1] = s.intrinsicW[1];
          m.intrinsicOK = s.intrinsicOK;
          m.nmeasure = s.nmeasure;
          m.measures = n->measures;
        }
      }
      k.key = key;
    }
  }
  for (Node* c = n->first; c != nullptr; c = c->next) keepLayout(c, frame, stamp);
}

// Gives the descendants of n the boxes their states kept where the key walk did not (a layout
// after the layout pass, or a pass holding an attached element); false when one has no fitting
// record (the caller then lays the subtree out, which sets every box again).
bool restoreBoxes(Node* n, uint32_t stamp) {
  for (Node* c = n->first; c != nullptr; c = c->next) {
    if (c->layoutFrame != stamp || c->layoutKey == 0) return false;
    const KeptBox& m = c->st->kept;
    if (m.key != c->layoutKey || !m.boxed) return false;
    copyBox(c, m);
    if (!restoreBoxes(c, stamp)) return false;
  }
  return true;
}

}  // namespace

// ---- keys taken as elements close ----
//
// The same keys and kept boxes as keyLayout, taken in the build: a child's key is folded into its
// parent's entry as the child closes, so that an element's lines are read while the build has
// them cached. What a child's key reads of its parent (the style below it, whether it is reached,
// whether it may be kept) is taken with the first child and checked again as the parent closes,
// where the parent was written through touch since: every write to an element other than the
// newest goes through touch, except the theme's to the root, which is always checked.

void BuildContext::touchClosed(const Node* n) {
  auto at = static_cast<size_t>(n->depth);
  if (at >= keyTop || keyOpen[at].n != n) {
    keysStale = true;
    keying = false;
  } else {
    keyOpen[at].touched = true;
  }
}

namespace {

// Whether the key walk reaches n, a child of the element of entry up.
[[gnu::always_inline]] inline bool reachedBelow(const BuildContext::KeyOpen& up, const Node* n) {
  return up.reachKids && (inFlow(n) || n->leaving == 0);
}

// What the first child of e's element reads of it.
void openKids(BuildContext::KeyOpen& e, const BuildContext::KeyOpen* up) {
  Node* n = e.n;
  e.kidsSeen = true;
  e.reached = up == nullptr || reachedBelow(*up, n);
  e.reachKids = e.reached && n->kind == kindBox;
  e.below = styleKey(n, e.style);
  e.keepable = keepable(n);
  e.ok = e.keepable;
  e.copied = true;
  e.touched = false;
  e.kids = e.id = n->id;
}

// Folds the key ck of n, a closed child, into its parent's entry.
[[gnu::always_inline]] inline void fold(BuildContext::KeyOpen& up, const Node* n, uint64_t ck) {
  up.copied = up.copied && n->laid == 2;
  up.ok = up.ok && ck != 0;
  up.kids = KeyMix::one(up.kids, ck);
}

// The key of a text leaf, whose parent's style key is style (0: not kept).
[[gnu::noinline]] uint64_t textLeafKey(const Node* n, uint64_t style) {
  if (!keepable(n)) return 0;
  return ownKey(n, extraKey(n, n->id, styleKey(n, style)));
}

// Closes the leaf of e: its key and kept box, as keyLayout gives them, folded into up, its
// parent's entry. False when it has children the build did not open.
[[gnu::always_inline]] inline bool closeLeaf(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                             uint32_t stamp) {
  Node* n = e.n;
  n->layoutFrame = stamp;
  n->laid = 0;
  n->layoutKey = 0;
  if (n->first != nullptr) return false;
  uint64_t ck = 0;
  if (n->kind == kindText) {
    ck = textLeafKey(n, e.style);
  } else if (up.ok && keepable(n)) {
    ck = ownKey(n, n->grid ? extraKey(n, n->id, e.style) : KeyMix{n->id});
  }
  if (ck != 0) {
    n->layoutKey = ck;
    if (reachedBelow(up, n)) copyKept(n, ck);
  }
  fold(up, n, ck);
  return true;
}

// Closes the element of e, which has children: its key and kept box, as keyLayout gives them,
// folded into up, its parent's entry (null for the root). False when what its children read of
// it changed since they were keyed.
[[gnu::always_inline]] inline bool closeInner(BuildContext::KeyOpen& e, BuildContext::KeyOpen* up,
                                              uint32_t stamp) {
  Node* n = e.n;
  n->layoutFrame = stamp;
  n->laid = 0;
  n->layoutKey = 0;
  if (e.touched || up == nullptr) {
    const bool reached = up == nullptr || reachedBelow(*up, n);
    if (n->id != e.id || reached != e.reached || e.reachKids != (reached && n->kind == kindBox) ||
        keepable(n) != e.keepable || styleKey(n, e.style) != e.below) {
      return false;
    }
  }
  uint64_t ck = 0;
  if (e.ok && n->kind != kindText) {
    ck = ownKey(n, n->grid ? extraKey(n, e.kids, e.style) : KeyMix{e.kids});
    n->layoutKey = ck;
    if (e.reached && e.copied) copyKept(n, ck);
  }
  if (up != nullptr) fold(*up, n, ck);
  return true;
}

// Closes the element of e, a child of the element of up.
[[gnu::always_inline]] inline bool closeKey(BuildContext::KeyOpen& e, BuildContext::KeyOpen& up,
                                            uint32_t stamp) {
  return e.kidsSeen ? closeInner(e, &up, stamp) : closeLeaf(e, up, stamp);
}

// Closes the open entries above index at, the entry of the parent of the element being made: false
// when the keys taken at close do not stand. Every entry below the top one has children.
[[gnu::noinline]] bool closeAbove(BuildContext& b, size_t at, uint32_t stamp) {
  size_t top = b.keyTop - 1;
  if (!closeKey(b.keyOpen[top], b.keyOpen[top - 1], stamp)) return false;
  for (top--; top > at; top--) {
    if (!closeInner(b.keyOpen[top], &b.keyOpen[top - 1], stamp)) return false;
  }
  b.keyTop = at + 1;
  return true;
}

}  // namespace

void BuildContext::keyOpened(Node* n) {
  Node* p = n->parent;
  auto at = static_cast<size_t>(p->depth);
  if (at >= keyTop || keyOpen[at].n != p) {
    // Children of a closed element, or of one outside the build's tree.
    keysStale = true;
    keying = false;
    return;
  }
  KeyOpen* e = &keyOpen[at];
  if (keyTop == at + 2 && !e[1].kidsSeen) {
    // The common case: the element follows a sibling leaf.
    if (!closeLeaf(e[1], *e, keyStamp)) {
      keysStale = true;
      keying = false;
      return;
    }
  } else if (keyTop > at + 1) {
    if (!closeAbove(*this, at, keyStamp)) {
      keysStale = true;
      keying = false;
      return;
    }
  } else {
    // The first child: it reads what its parent gives its children, and the entries keep room for
    // its own.
    if (at == 0) keyStamp = frameStamp(rt->frame);
    openKids(*e, at > 0 ? e - 1 : nullptr);
    if (keyOpen.size() == at + 1) {
      keyOpen.emplace_back();
      e = &keyOpen[at];
    }
  }
  KeyOpen& k = e[1];
  k.n = n;
  k.style = e->below;
  k.kidsSeen = false;
  keyTop = at + 2;
}

bool BuildContext::keysClosed() {
  if (!keying) return false;
  keying = false;
  const uint32_t stamp = keyStamp;
  for (size_t top = keyTop - 1; top > 0; top--) {
    if (!closeKey(keyOpen[top], keyOpen[top - 1], stamp)) {
      keysStale = true;
      return false;
    }
  }
  if (!keyOpen[0].kidsSeen || !closeInner(keyOpen[0], nullptr, stamp)) {
    keysStale = true;
    return false;
  }
  return true;
}

// ---- the layout of one element, the tree and its placement ----

namespace {

// The key of what the flex layout of a box's children reads: the box's flex switches, alignments,
// direction, gaps, padding and border, its content box and the space it lays out in, and the
// layout keys of its children in flow, in order (each holds the child's own inputs and its
// subtree's). 0 when such a child has no key taken in this frame. kept says whether every one of
// them holds its kept box.
uint64_t flexMemoKey(const Node* n, float cw, float ch, float aw, float ah, uint32_t stamp, bool& kept) {
  const uint64_t flex = static_cast<uint64_t>(n->row) | static_cast<uint64_t>(n->wrap) << 8 |
                        static_cast<uint64_t>(n->reverse) << 16 |
                        static_cast<uint64_t>(n->wrapReverse) << 24 |
                        static_cast<uint64_t>(n->justify) << 32 | static_cast<uint64_t>(n->align) << 40 |
                        static_cast<uint64_t>(n->alignContent) << 48 | static_cast<uint64_t>(n->rtl()) << 56 |
                        static_cast<uint64_t>((n->flags & flagScrollX) != 0) << 57;
  uint64_t h = mixIn(n->id, flex);
  h = mixIn(h, floatsOf(n->sizing().gapX, n->sizing().gapY));
  h = mixIn(h, floatsOf(n->pad[sideLeft], n->pad[sideTop]));
  h = mixIn(h, floatsOf(n->pad[sideRight], n->pad[sideBottom]));
  h = mixIn(h, floatsOf(n->border[sideLeft], n->border[sideTop]));
  h = mixIn(h, floatsOf(n->border[sideRight], n->border[sideBottom]));
  h = mixIn(h, floatsOf(cw, ch));
  h = mixIn(h, floatsOf(aw, ah));
  bool all = true;
  uint64_t count = 0;
  for (const Node* c = n->first; c != nullptr; c = c->next) {
    if (!inFlow(c)) continue;
    if (c->layoutFrame != stamp || c->layoutKey == 0) return 0;
    all = all && c->laid == 2;
    h = mixIn(h, c->layoutKey);
    count++;
  }
  h = mixIn(h, count);
  kept = all;
  return h == 0 ? 1 : h;
}

}  // namespace

void layoutBox(Node* n, float w, float h) {
  // A toolbar decides which of its children show before anything else, also when its boxes are
  // restored from the last frame, since the marks it sets live in this pass's nodes only.
  if (const NodeRare* r = n->rareSet(); r != nullptr && r->overflow != nullptr) {
    layoutToolbar(n, std::max(w - padX(n), 0.0f), *r->overflow);
  }
  if (n->c != nullptr && n->c->rt->boxesCopied) {
    // The key walk gave every subtree that can be restored its kept boxes, and a subtree laid out
    // since is no longer marked (laid 1).
    if (n->laid == 2 && n->w == w && n->h == h) return;
  } else if (n->layoutKey != 0) {
    const uint32_t stamp = frameStamp(n->c->rt->frame);
    const KeptBox& m = n->st->kept;
    if (n->layoutFrame == stamp && m.key == n->layoutKey && m.boxed && m.w == w && m.h == h &&
        restoreBoxes(n, stamp)) {
      n->w = w;
      n->h = h;
      n->laid = 2;
      if (n->kind == kindText) n->tl = m.text();
      return;
    }
  }
  n->laid = 1;
  n->w = w;
  n->h = h;
  float cw = std::max(w - padX(n), 0.0f);
  float ch = std::max(h - padY(n), 0.0f);
  if (n->kind == kindTextInput && inputEditor(n) != nullptr) {
    layoutInputElement(n, cw, ch);
    return;
  }
  if (n->kind == kindText || n->kind == kindTextInput) {
    n->tl = layText(n, std::max(cw, 1.0f));
    return;
  }
  if (n->kind != kindBox) return;
  if (ListLayout* l = listLayoutOf(n)) {
    l->layout(n, w, h);
    return;
  }
  if (n->first == nullptr && !n->grid) {
    // A flex box without children has no content: nothing to lay out or place.
    if (scrolls(n)) {
      n->contentW = padX(n) + cw;
      n->contentH = padY(n) + ch;
    }
    return;
  }
  float aw = (n->flags & flagScrollX) ? kUnbounded : cw;
  float ah = (n->flags & flagScrollY) ? kUnbounded : ch;
  // A flex box that is not kept itself (a scroller) whose children in flow all hold the boxes they
  // kept from the last frame lays them out as then when what its layout reads is unchanged: their
  // kept boxes are the ones it gave them (shifted right to left), so only its content size is
  // taken back. The record is the last frame's, so that the children's kept boxes are the ones
  // this layout gave; a box laid out twice in one frame keeps none.
  Engine* rt = n->c != nullptr ? n->c->rt : nullptr;
  State::FlexMemo* memo = nullptr;
  uint64_t memoKey = 0;
  bool kept = false;
  if (rt != nullptr && rt->boxesCopied && n->st != nullptr && n->layoutKey == 0 && !n->grid) {
    memo = &n->st->flexMemo;
    memoKey = flexMemoKey(n, cw, ch, aw, ah, frameStamp(rt->frame), kept);
  }
  float contentW, contentH;
  if (memoKey != 0 && kept && memo->key == memoKey && memo->frame + 1 == rt->frame) {
    contentW = memo->contentW;
    contentH = memo->contentH;
  } else {
    std::tie(contentW, contentH) = boxLayout(n, true, aw, ah);
    if (n->rtl() && (n->flags & flagScrollX) && cw > contentW) {
      float d = cw - contentW;
      for (Node* c = n->first; c != nullptr; c = c->next) {
        if (inFlow(c)) c->x += d;
      }
    }
  }
  if (memo != nullptr) {
    if (memoKey == 0 || memo->frame == rt->frame) {
      if (memo->key != 0) memo->key = 0;
    } else {
      *memo = State::FlexMemo{memoKey, rt->frame, contentW, contentH};
    }
  }
  if (scrolls(n)) {
    n->contentW = padX(n) + std::max(contentW, cw);
    n->contentH = padY(n) + std::max(contentH, ch);
  }
  layoutAbsolute(n);
}

uint64_t Engine::layoutSeed() {
  // Every text's key starts from the measurer and the text system's generation: a new font
  // measures differently.
  KeyMix k{reinterpret_cast<uintptr_t>(measurer)};
  k.b = KeyMix::one(k.b, textSystem().Generation());
  return k.end();
}

void Engine::layoutTree(Node* root, float width, float height) {
  consumed = false;
  // The texts measured in this run are kept for it alone (the run's number is odd).
  layoutRun++;
  if (textMemo.size() < static_cast<size_t>(build.used)) textMemo.resize(static_cast<size_t>(build.used));
  struct EndRun {
    uint64_t& run;
    ~EndRun() { run++; }
  } endRun{layoutRun};
  // The keys the build took as elements closed stand when nothing changed a closed element, the
  // pass kept the simple shape and the root's style is the one the build began with.
  const bool keying = build.keying;
  bool closed = false;
  if (keying && layoutMemos && !build.keysStale && !build.attached && build.overlay == nullptr &&
      root == build.root && root->first != nullptr) {
    const uint64_t seed = layoutSeed();
    closed = build.keySeed == seed && build.keysClosed();
  }
  build.keying = false;
  if (!layoutMemos) {
    if (keying || build.keysStale) forgetKeys(root);
  } else if (closed) {
    boxesCopied = true;
  } else {
    if (root->first != nullptr) {
      const uint64_t seed = layoutSeed();
      // An attached element reads its target's box, which may lie later in the layout's order: the
      // kept boxes are then given only as the layout reaches them.
      boxesCopied = !build.attached;
      // Keys the build took and then set aside may have left kept boxes behind.
      if (keying || build.keysStale) {
        keyLayout<true>(root, frameStamp(frame), seed, boxesCopied);
      } else {
        keyLayout<false>(root, frameStamp(frame), seed, boxesCopied);
      }
    } else {
      root->layoutFrame = frameStamp(frame);
      root->laid = 0;
      root->layoutKey = 0;
    }
  }
  root->x = root->y = 0;
  layoutBox(root, width, height);
  boxesCopied = false;
  if (layoutMemos) keepLayout(root, frame, frameStamp(frame));
  animateLayout(root, width, height);
  for (Node* n : build.reveal) {
    if (std::find(revealIDs.begin(), revealIDs.end(), n->id) == revealIDs.end()) revealIDs.push_back(n->id);
  }
  if (!revealIDs.empty()) {
    revealAll(this, root);
    revealIDs.clear();
  }
  if (build.overlay != nullptr) layoutAbsolute(build.overlay);
  // The commit places the tree as it walks it, so that an element's lines are read once after the
  // layout instead of twice; only a frame whose elements declared transitions places it here, as
  // a match animation moves placed boxes before the commit.
  placeInCommit = commitPlaces &&
                  (transitions == nullptr || transitions->usesFrame != frame || transitions->uses.empty());
  if (!placeInCommit) place(root, 0, 0);
  animateMatches();
}

namespace {

// Moves n by the origin of its parent's children, steps its scrolling and answers where its own
// children are placed from.
[[gnu::always_inline]] inline PlaceOrigin placeOwn(Node* n, float ox, float oy) {
  n->x += ox;
  n->y += oy;
  float cx = n->x, cy = n->y;
  if (const Node* f = n->followed(); f != nullptr && f->st != nullptr) {
    auto off = static_cast<float>(f->st->scrollX);
    cx += f->rtl() ? off : -off;
  }
  if (scrolls(n) && n->st != nullptr) {
    scrollStep(n);
    cx -= static_cast<float>(effectiveScrollX(n));
    cy -= static_cast<float>(n->st->scrollY - n->scrollBase);
  }
  // Out-of-flow children are placed from the element's corner instead of its scrolled content:
  // where the two are the same (to the bit), a child's flow is not read.
  const bool shifted = std::bit_cast<uint32_t>(cx) != std::bit_cast<uint32_t>(n->x) ||
                       std::bit_cast<uint32_t>(cy) != std::bit_cast<uint32_t>(n->y);
  return PlaceOrigin{cx, cy, shifted};
}

}  // namespace

PlaceOrigin placeSelf(Node* n, float ox, float oy) { return placeOwn(n, ox, oy); }

void place(Node* n, float ox, float oy) {
  const PlaceOrigin o = placeOwn(n, ox, oy);
  for (Node* c = n->first; c != nullptr; c = c->next) placeChild(n, c, o);
}

// ---- text ----

TextStyleRef resolvedText(const Node* n) {
  TextStyleRef r;
  uint32_t taken = 0;
  for (const Node* e = n; e != nullptr && taken != tsAll; e = e->parent) {
    uint32_t take = e->ts.set & ~taken;
    if (take == 0) continue;
    const TextStyle& s = e->ts;
    if (take & tsFamily) r.family = s.family;
    if (take & tsSize) r.size = s.size;
    if (take & tsWeight) r.weight = s.weight;
    if (take & tsItalic) r.italic = s.italic;
    if (take & tsColor) r.color = s.color;
    if (take & tsLineHeight) r.lineHeight = s.lineHeight, r.fixedLine = s.fixedLine;
    if (take & tsAlign) r.align = s.align;
    if (take & tsUnderline) r.underline = s.underline, r.wavy = s.wavy;
    if (take & tsStrike) r.strike = s.strike;
    if (take & tsSpacing) r.spacing = s.spacing;
    if (take & tsFeatures) r.features = s.features;
    if (take & tsDecoColor) r.decoColor = s.decoColor;
    if (take & tsDecoThick) r.decoThick = s.decoThick;
    if (take & tsBackground) r.background = s.background;
    if (take & tsSelection) r.selection = s.selection;
    if (take & tsLang) r.lang = s.lang;
    taken |= take;
  }
  r.set = taken;
  return r;
}

TextParams textParams(const Node* n, const TextStyleRef& ts, float width) {
  TextParams p;
  float lh = ts.lineHeight;
  if (ts.fixedLine && ts.lineHeight > 0) lh = ts.lineHeight / (ts.size > 0 ? ts.size : 14.0f);
  p.text = n->text;
  p.width = width;
  p.maxLines = n->maxLines;
  p.family = ts.family;
  p.size = ts.size;
  p.weight = ts.weight;
  p.italic = ts.italic;
  p.lineHeight = lh;
  p.letterSpacing = ts.spacing;
  p.features = ts.features;
  p.lang = ts.lang;
  p.noWrap = n->noWrap;
  p.ellipsis = n->rare().ellipsis;
  p.rtl = n->rtl();
  if (const NodeRare* r = n->rareSet(); r != nullptr && r->spans != nullptr) p.spans = r->spans->cache.key;
  if (ts.align == AlignCenter) {
    p.align = 1;
  } else if (n->rtl()) {
    p.align = ts.align == AlignEnd ? 3 : 4;
  } else {
    p.align = ts.align == AlignEnd ? 2 : 0;
  }
  return p;
}

std::pair<float, float> leafWidths(Node* n) {
  switch (n->kind) {
    case kindText: {
      if (n->text.empty()) return {0, 0};
      if ((n->extras & extrasScratch) != 0 && n->leafOK) return {n->leaf[0], n->leaf[1]};
      TextStyleRef ts = resolvedText(n);
      TextParams p = textParams(n, ts, 0);
      p.maxLines = 0;
      TextMeasurer* m = n->c->rt->measurer;
      float mx = m->Measure(p).width;
      float mn;
      if (n->noWrap) {
        mn = mx;
      } else if (n->single) {
        mn = 0;
      } else {
        p.width = 1;
        p.noBreakWords = true;
        mn = m->Measure(p).width;
      }
      NodeScratch& s = n->scratchMut();
      s.leaf[0] = mx;
      s.leaf[1] = mn;
      s.leafOK = true;
      return {mx, mn};
    }
    case kindTextInput:
      return {200, 0};
    default:
      return {0, 0};
  }
}

}  // namespace navo::ui
