// The layout kept between frames: the keys of the layout inputs of an element's subtree, the
// boxes and measurements the states keep under them, and the walks that take and record them.
// Shared by the key folder, its two walks and the records (memo.cpp) and the layout of one element
// (layout.cpp).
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
// measured again. One folder takes the keys (memo.cpp): the build drives it as elements close, and
// the layout's key walk drives it where the build did not or its keys do not stand. A flex box that
// is not kept itself keeps its content size under flexMemoKey, from its children's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/lengths.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

namespace layout_keys {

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

// The layout inputs of a node are hashed as bytes: its head word, its layout inputs and seldom
// given inputs as their words (asWord, asWords; none of them holds padding), its padding and
// border widths two to a word.
[[gnu::always_inline]] inline std::array<uint64_t, 2> edgeWords(const std::array<float, 4>& e) {
  return std::bit_cast<std::array<uint64_t, 2>>(e);
}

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
  // The words of the layout inputs: the width, the height, the four insets, grow with shrink, and
  // the flex switches with the alignments.
  const auto in = asWords<NodeLayoutInputs>(*n);
  k.a = KeyMix::two(k.a, asWord<NodeHead>(*n), in[6]);
  k.b = KeyMix::two(k.b, in[0], in[1]);
  const auto [pad0, pad1] = edgeWords(n->pad);
  const auto [border0, border1] = edgeWords(n->border);
  if ((pad0 | pad1 | border0 | border1) != 0) {
    k.a = KeyMix::two(k.a, pad0, pad1);
    k.b = KeyMix::two(k.b, border0, border1);
    last |= 1 << 9;
  }
  if ((in[2] | in[3] | in[4] | in[5]) != 0) {
    k.a = KeyMix::two(k.a, in[2], in[3]);
    k.b = KeyMix::two(k.b, in[4], in[5]);
    last |= 1 << 10;
  }
  if (sized) {
    // The words of the seldom given inputs: the four limits, the basis, the margins two to a word,
    // the aspect ratio with the column gap, the row gap with the cell's start, and the cell's spans
    // with the alignments.
    const auto sz = asWords<NodeSizing>(*n);
    k.a = KeyMix::two(k.a, sz[7], sz[8]);
    if ((sz[0] | sz[1] | sz[2] | sz[3]) != 0) {
      k.b = KeyMix::two(k.b, sz[0], sz[1]);
      k.a = KeyMix::two(k.a, sz[2], sz[3]);
      last |= 1 << 11;
    }
    // The last word holds the alignments, which are not 0 when not given.
    static constexpr uint64_t kAutoAligns = std::bit_cast<std::array<uint64_t, 10>>(NodeSizing{})[9];
    if ((sz[4] | sz[5] | sz[6] | (sz[9] ^ kAutoAligns)) != 0) {
      k.b = KeyMix::two(k.b, sz[4], sz[5]);
      k.a = KeyMix::two(k.a, sz[6], sz[9]);
      last |= 1 << 12;
    }
  }
  k.b = KeyMix::two(k.b, in[7], last);
  uint64_t h = k.end();
  return h == 0 ? 1 : h;
}

// The text style bits that change a text's measurement.
inline constexpr uint32_t kMeasuredStyle =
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
[[gnu::noinline]] inline uint64_t ownStyleKey(const Node* n, uint64_t above) {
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
      k.b = KeyMix::one(k.b, static_cast<uint64_t>(v) << 8 | static_cast<uint64_t>(t.kind));
    }
    for (const Track& t : n->rows) {
      uint32_t v;
      std::memcpy(&v, &t.v, 4);
      k.b = KeyMix::one(k.b, static_cast<uint64_t>(v) << 8 | static_cast<uint64_t>(t.kind));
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

// Gives a node the box its state kept, and marks it as holding its kept subtree (laid 2).
[[gnu::always_inline]] inline void copyBox(Node* n, const KeptBox& m) {
  n->x = m.x;
  n->y = m.y;
  n->w = m.w;
  n->h = m.h;
  n->laid = 2;
  if (n->kind == kindText) n->tl = m.text();
}

// Gives n its kept box when its state kept one under key.
[[gnu::always_inline]] inline void copyKept(Node* n, uint64_t key) {
  const KeptBox& m = n->st->kept;
  if (m.key == key && m.boxed) copyBox(n, m);
}

// The key of what the flex layout of a box's children reads: the box's flex switches, alignments,
// direction, gaps, padding and border, its content box and the space it lays out in, and the
// layout keys of its children in flow, in order (each holds the child's own inputs and its
// subtree's). 0 when such a child has no key taken in this frame. kept says whether every one of
// them holds its kept box.
[[gnu::always_inline]] inline uint64_t flexMemoKey(const Node* n, float cw, float ch, float aw, float ah,
                                                   uint32_t stamp, bool& kept) {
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

// Takes the key of the subtree of n and the kept boxes of the elements reached (memo.cpp); unbox
// first takes back the boxes the build gave as elements closed.
uint64_t keyLayout(Node* n, uint32_t stamp, uint64_t style, bool reached, bool unbox);
// Forgets the keys and boxes the build took for a layout that keeps nothing.
void forgetKeys(Node* n);
// Records the boxes and measurements of this frame's layout in the states (stamp is
// frameStamp(frame); shared: two elements of the frame share a state).
void keepLayout(Node* n, uint64_t frame, uint32_t stamp, bool shared);
// Gives the descendants of n the boxes their states kept where the key walk did not; false when
// one has no fitting record.
bool restoreBoxes(Node* n, uint32_t stamp);
// Takes the measurements n's state kept under n's key (the first measurement of n in a build).
void takeKeptMeasures(Node* n);

}  // namespace layout_keys

// Before the first measurement asked of a node in a build, takes those its state kept under the
// node's key: the key walk leaves them in the state, so that the elements nothing measures (those
// restored with their subtrees) are not written for them.
[[gnu::always_inline]] inline void takeKept(Node* n) {
  if ((n->extras & extrasMeasured) == 0) layout_keys::takeKeptMeasures(n);
}

}  // namespace navo::ui
