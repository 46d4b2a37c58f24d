// The Linux engine's shaping: style runs, bidi levels (ICU, UAX #9), per-grapheme font fallback,
// HarfBuzz shaping of runs of one font, script, direction and language, line breaking at ICU's
// UAX #14 opportunities, and the visual order of each line's runs.
//
// Sections, in order:
//   grapheme and script tests (ignorable, presentation, covers, scriptOf)
//   placing glyphs (tabAdvance, inkFits, appendPlaced) and font features
//   the shaping of one item, its word cache and its piece cache (fillBuffer, shapeWords, pieceHash,
//   shapeRange, the word cache's lookups and spaceSafe)
//   font fallback for a grapheme (pickFont)
//   the general way: engine::shape and engine::shapeLines (runs, bidi, fonts, breaking, lines)
//   the plain way for ASCII text of its styles' primary fonts (shapePlain, plainLine, plainSpans,
//   plainItems)
//   scratch, recycled lines and the line breakers
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include <hb-ot.h>

#include "navo/internal/text/ftengine_posix.h"
#include "navo/internal/text/system.h"

namespace navo::text::ft {

namespace {

bool ignorable(char32_t c) {
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0xE0020 && c <= 0xE007F);
}

bool regionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Whether a grapheme asks for a colour (emoji) or a text presentation.
void presentation(std::span<const char32_t> g, bool& color, bool& text) {
  color = text = false;
  if (g.empty() || (g.size() == 1 && g[0] < 0x80)) return;  // plain ASCII is text
  for (char32_t c : g) {
    if (c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF)) color = true;
    if (c == 0xFE0E) text = true;
  }
  if (text) {
    color = false;
    return;
  }
  if (regionalIndicator(g[0]) || u_hasBinaryProperty(UChar32(g[0]), UCHAR_EMOJI_PRESENTATION)) color = true;
  if (g.size() > 1 && u_hasBinaryProperty(UChar32(g[0]), UCHAR_EMOJI)) {
    for (char32_t c : g)
      if (c == 0x200D) color = true;
  }
}

bool covers(FT_Face f, std::span<const char32_t> g) {
  for (char32_t c : g)
    if (!ignorable(c) && FT_Get_Char_Index(f, c) == 0) return false;
  return true;
}

bool coversSet(FcCharSet* s, std::span<const char32_t> g) {
  if (!s) return false;
  for (char32_t c : g)
    if (!ignorable(c) && !FcCharSetHasChar(s, c)) return false;
  return true;
}

// ASCII letters are Latin and the rest of ASCII is Common, answered without asking HarfBuzz.
hb_script_t scriptOf(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
  return hb_unicode_script(hb_unicode_funcs_get_default(), c);
}

bool weakScript(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

using item = engine::shapeItem;

// Whether a line whose ink ends at ink fits width, short of it by a margin that takes in the
// rounding of summing the same advances in another order (word by word as the breaker does).
bool inkFits(float ink, float width) { return std::isfinite(ink) && ink + 0.5f + width * 1e-4f <= width; }

// A tab's advance from pen x: to the next multiple of the tab stop.
float tabAdvance(float tabStop, float x) {
  if (!(tabStop > 0) || !std::isfinite(x)) return 0.0f;
  return float((std::floor(double(x) / tabStop) + 1) * tabStop - x);
}

// Appends the glyphs of one item of a plain paragraph (left to right at level 0, no wrapping),
// each placed at the pen as it is made: as the general path places them, provided the clusters
// ascend. False, with the list left part way, when they do not.
bool appendPlaced(std::vector<Glyph>& glyphs, const FontRef& font, const hb_glyph_info_t* info,
                  const hb_glyph_position_t* pos, unsigned count, float spacing, float& pen) {
  glyphs.reserve(glyphs.size() + count);
  uint32_t prev = 0;
  float x = pen;                        // a local of its own: the glyphs' stores cannot alias it
  const FontRef view = fontView(font);  // the run owns the font (see plainLine)
  for (unsigned k = 0; k < count; k++) {
    uint32_t cluster = info[k].cluster;
    if (cluster < prev) return false;
    prev = cluster;
    Glyph& g = glyphs.emplace_back(view, info[k].codepoint);
    g.Advance = float(pos[k].x_advance) / 64;
    g.X = float(pos[k].x_offset) / 64 + x;
    g.Y = -float(pos[k].y_offset) / 64;
    g.Cluster = int64_t(cluster);
    // Letter spacing once per cluster, after its last glyph in buffer order.
    if (spacing != 0 && (k + 1 == count || info[k + 1].cluster != cluster)) g.Advance += spacing;
    x += g.Advance;
  }
  pen = x;
  return true;
}

// Appends a style's font features, each over the whole text, in HarfBuzz's form.
void appendFeatures(std::vector<hb_feature_t>& out, std::string_view spec) {
  for (const feature& ft : features(spec)) {
    hb_feature_t hf;
    hf.tag = HB_TAG(ft.tag[0], ft.tag[1], ft.tag[2], ft.tag[3]);
    hf.value = ft.value;
    hf.start = HB_FEATURE_GLOBAL_START;
    hf.end = HB_FEATURE_GLOBAL_END;
    out.push_back(hf);
  }
}

// What a HarfBuzz call for (part of) an item needs besides the runes.
struct hbItem {
  hb_font_t* font = nullptr;
  hb_direction_t dir = HB_DIRECTION_LTR;
  hb_script_t script = HB_SCRIPT_LATIN;
  hb_language_t lang = HB_LANGUAGE_INVALID;
  const hb_feature_t* feats = nullptr;
  unsigned nfeats = 0;
};

// Runes of a paragraph past which the tables only its line breaking needs are let go before its
// lines are made.
constexpr int64_t kLongParagraph = 1 << 16;
// The longest wrapped plain paragraph tried as one line before the general way.
constexpr int64_t kPlainWrapped = 4096;

// Glyphs after a cut that a piece must hold: lookups reaching further than this past the cut
// would need text beyond the piece, which HarfBuzz cannot see when it marks the cut safe.
constexpr unsigned kCutMargin = 64;

// Puts runes [from, to) of the paragraph in the buffer with their context. A grapheme over the
// cap (see capped) goes in as its first kMaxClusterRunes code points and one U+FFFD, which then
// joins the grapheme's cluster. Answers whether any did.
bool fillBuffer(hb_buffer_t* buf, std::span<const char32_t> runes,
                const std::vector<std::pair<int64_t, int64_t>>& capped, int64_t from, int64_t to) {
  const auto* text = reinterpret_cast<const uint32_t*>(runes.data());
  const int n = int(runes.size());
  auto c = std::lower_bound(capped.begin(), capped.end(), std::pair<int64_t, int64_t>{from, INT64_MIN},
                            [](const auto& a, const auto& b) { return a.second <= b.first; });
  if (c == capped.end() || c->first >= to) {
    hb_buffer_add_utf32(buf, text, n, unsigned(from), int(to - from));
    return false;
  }
  hb_buffer_add_utf32(buf, text, n, unsigned(from), 0);  // the context before from
  for (int64_t r = from; r < to;) {
    if (c != capped.end() && r >= c->first + kMaxClusterRunes) {
      if (r < c->second) {
        hb_buffer_add(buf, 0xFFFD, unsigned(r));  // the cluster joins its grapheme after shaping
        r = c->second;
      }
      ++c;
      continue;
    }
    hb_buffer_add(buf, text[r], unsigned(r));
    r++;
  }
  hb_buffer_add_utf32(buf, text, n, unsigned(to), 0);  // the context after to
  return true;
}

// The context HarfBuzz keeps on either side of what a buffer holds (HB_BUFFER_CONTEXT_LENGTH).
constexpr int64_t kContext = 5;

// Whether a cut at rune offset at is one the text itself marks: a hash of the four runes before it
// falls in one of 256 values. Cuts so marked land at the same text whatever piece they end, so
// that after an edit the pieces behind it start where they started before and are found in the
// piece cache (a cut at a place only the piece's length decides would move with every edit).
bool anchored(const char32_t* runes, int64_t at) {
  uint32_t h = 2166136261u;
  for (int64_t r = std::max<int64_t>(at - 4, 0); r < at; r++) h = (h ^ uint32_t(runes[r])) * 16777619u;
  h ^= h >> 15;
  return (h & 255) == 0;
}

uint64_t pieceHash(const hbItem& h, const char32_t* text, size_t n, uint32_t before) {
  uint64_t x = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { x = (x ^ v) * 1099511628211ull; };
  mix(uint64_t(reinterpret_cast<uintptr_t>(h.font)));
  mix(uint64_t(h.dir)), mix(uint64_t(h.script)), mix(uint64_t(reinterpret_cast<uintptr_t>(h.lang)));
  mix(before), mix(n);
  for (unsigned i = 0; i < h.nfeats; i++)
    mix(uint64_t(h.feats[i].tag) << 32 | h.feats[i].value),
        mix(uint64_t(h.feats[i].start) << 32 | h.feats[i].end);
  for (size_t i = 0; i < n; i++) mix(uint64_t(text[i]));
  return x;
}

bool sameFeatures(const std::vector<hb_feature_t>& a, const hbItem& h) {
  if (a.size() != h.nfeats) return false;
  for (unsigned i = 0; i < h.nfeats; i++) {
    const hb_feature_t &x = a[i], &y = h.feats[i];
    if (x.tag != y.tag || x.value != y.value || x.start != y.start || x.end != y.end) return false;
  }
  return true;
}

// Whether HarfBuzz's shaping of a script reads nothing of the text around its buffer (the joining
// shapers, Arabic's and its kin's, read it): such words are kept whatever comes before and after.
bool contextFree(hb_script_t s) {
  switch (s) {
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_INHERITED:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_ARMENIAN:
    case HB_SCRIPT_GEORGIAN:
    case HB_SCRIPT_HEBREW:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
      return true;
    default:
      return false;
  }
}

// Whether a word may start at rune c after a space: c begins a grapheme (no mark, joiner or
// modifier that would join the space's cluster).
bool startsWord(char32_t c) {
  if (c < 0x300) return c != ' ';
  int32_t gcb = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

// Shapes runes [start, end) of the paragraph in the item's direction and hands the glyphs to
// put(info, pos, count) in visual order. An item longer than the engine's shapeChunk goes through
// HarfBuzz in pieces: each piece is shaped, the glyphs up to a cluster HarfBuzz marks safe to
// break at (with kCutMargin glyphs past it) are kept, and the next piece starts there; a
// right-to-left item is walked from its end, so the pieces still come in visual order. The cut is
// the first safe one the text marks (see anchored) in the last quarter of the piece, else the last
// safe one; where no safe cut exists the piece doubles. Memory stays in proportion to a piece, and
// the glyphs equal those of shaping the item whole. The pieces of such an item are kept in the
// engine's piece cache and taken from it when the same runes come again with the same context.
// Shapes runes [start, end) of a short item word by word through the engine's word cache (see
// engine::wordCache) and hands the glyphs to put as shapeRange does: the words found are copied
// with their clusters moved to where they stand; each stretch of words not found goes through
// HarfBuzz at once (one call, not one a word) and its words are kept. The caller has checked that
// the font's words may be cut at spaces.
template <typename Put>
void shapeWords(engine& e, const hbItem& h, int64_t start, int64_t end, Put&& put) {
  const auto runes = e.buffers.text;
  auto& wc = e.words;
  const bool backward = HB_DIRECTION_IS_BACKWARD(h.dir);
  const bool contextless = contextFree(h.script);
  const int64_t n = int64_t(runes.size());
  // The item's feature list by index: most items have none (index 0).
  uint32_t feats = 0;
  if (h.nfeats > 0) {
    auto& lists = wc.featureLists;
    auto same = [&](const std::vector<hb_feature_t>& l) { return sameFeatures(l, h); };
    auto it = std::find_if(lists.begin() + 1, lists.end(), same);
    feats = uint32_t(it - lists.begin());
    if (it == lists.end()) lists.emplace_back(h.feats, h.feats + h.nfeats);
  }
  // The words: a grapheme after a space starts one.
  auto& list = wc.list;
  list.clear();
  for (int64_t w = start, r = start + 1;; r++) {
    if (r == end || (runes[size_t(r - 1)] == ' ' && startsWord(runes[size_t(r)]))) {
      list.push_back({w, r});
      w = r;
      if (r == end) break;
    }
  }
  // Whether a word's glyphs are the same wherever it stands: not too long, and for a script whose
  // shaping reads the text around it, between spaces (or the paragraph's ends).
  auto keepable = [&](int64_t ws, int64_t we) {
    if (we - ws > engine::kLongestWord) return false;
    if (contextless) return true;
    return (ws == 0 || runes[size_t(ws - 1)] == ' ') && (we == n || runes[size_t(we - 1)] == ' ');
  };
  auto keyOf = [&](int64_t ws, int64_t we) {
    return engine::wordKey{h.font, h.dir, h.script,
                           h.lang, feats, std::u32string_view(runes.data() + ws, size_t(we - ws))};
  };
  auto& info = wc.info;
  auto& pos = wc.pos;
  info.clear(), pos.clear();
  hb_buffer_t* buf = e.buffer;
  // Shapes words [w0, w1) of the list as one buffer, appends their glyphs and keeps the words
  // they hold (a word's glyphs go in one stretch of the output, and HarfBuzz marks the cuts
  // around it safe).
  auto shapeStretch = [&](size_t w0, size_t w1) {
    const int64_t from = list[w0].start, to = list[w1 - 1].end;
    hb_buffer_clear_contents(buf);
    fillBuffer(buf, runes, e.buffers.capped, from, to);
    hb_buffer_set_direction(buf, h.dir);
    hb_buffer_set_script(buf, h.script);
    if (h.lang != HB_LANGUAGE_INVALID) hb_buffer_set_language(buf, h.lang);
    hb_shape(h.font, buf, h.feats, h.nfeats);
    unsigned count = 0;
    const hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &count);
    const size_t base = info.size();
    info.insert(info.end(), gi, gi + count);
    pos.insert(pos.end(), gp, gp + count);
    // Every word of the stretch spans the stretch's glyphs (its block goes whole); the first
    // word's g0 and g1 say so, the others' are empty.
    for (size_t w = w0; w < w1; w++) list[w].g0 = list[w].g1 = base;
    list[w0].g1 = base + count;
    // Each word's glyphs, found walking the output: words ascend along it (descend right to
    // left), or nothing of the stretch is kept.
    std::vector<std::pair<size_t, size_t>>& spans = wc.spans;
    spans.assign(w1 - w0, {0, 0});
    size_t w = backward ? w1 - 1 : w0;
    for (unsigned k = 0; k < count; k++) {
      const int64_t c = int64_t(gi[k].cluster);
      if (backward)
        while (w > w0 && c < list[w].start) w--;
      else
        while (w + 1 < w1 && c >= list[w].end) w++;
      if (c < list[w].start || c >= list[w].end) return;
      auto& sp = spans[w - w0];
      if (sp.first == sp.second)
        sp.first = k;
      else if (sp.second != k)
        return;
      sp.second = k + 1;
    }
    // A cut is safe when no glyph of the cluster starting the word after it is marked unsafe to
    // break at.
    auto safeStart = [&](size_t j) {
      auto [a, b] = spans[j - w0];
      for (size_t k = a; k < b; k++)
        if (int64_t(gi[k].cluster) == list[j].start &&
            (hb_glyph_info_get_glyph_flags(&gi[k]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK))
          return false;
      return true;
    };
    for (size_t j = w0; j < w1; j++) {
      auto [a, b] = spans[j - w0];
      if (a == b || !keepable(list[j].start, list[j].end)) continue;
      if ((j > w0 && !safeStart(j)) || (j + 1 < w1 && !safeStart(j + 1))) continue;
      auto word = std::make_unique<engine::shapedWord>();
      word->glyphs.reserve(b - a);
      bool fits = true;
      for (size_t k = a; k < b && fits; k++) {
        fits = gp[k].x_offset == int16_t(gp[k].x_offset) && gp[k].y_offset == int16_t(gp[k].y_offset) &&
               gp[k].y_advance == 0;
        word->glyphs.push_back({gi[k].codepoint, uint32_t(int64_t(gi[k].cluster) - list[j].start),
                                gp[k].x_advance, int16_t(gp[k].x_offset), int16_t(gp[k].y_offset)});
      }
      if (!fits) continue;
      word->text.assign(runes.data() + list[j].start, size_t(list[j].end - list[j].start));
      wc.keep(keyOf(list[j].start, list[j].end), std::move(word));
    }
  };
  // Words in logical order: each found one's glyphs are copied; the others are shaped in
  // stretches.
  size_t missFrom = SIZE_MAX;
  for (size_t w = 0; w <= list.size(); w++) {
    const engine::shapedWord* kept = nullptr;
    if (w < list.size()) {
      auto& wd = list[w];
      if (keepable(wd.start, wd.end)) {
        kept = wc.find(keyOf(wd.start, wd.end));
        kept ? wc.hits++ : wc.misses++;
      } else {
        wc.bypass++;
      }
    }
    if (!kept && w < list.size()) {
      if (missFrom == SIZE_MAX) missFrom = w;
      continue;
    }
    if (missFrom != SIZE_MAX) {
      shapeStretch(missFrom, w);
      missFrom = SIZE_MAX;
      // The words the stretch kept may have moved the found one's generation: found again.
      if (kept && !(kept = wc.find(keyOf(list[w].start, list[w].end)))) shapeStretch(w, w + 1);
    }
    if (!kept) continue;
    auto& wd = list[w];
    wd.g0 = info.size();
    for (const engine::wordGlyph& g : kept->glyphs) {
      hb_glyph_info_t& i = info.emplace_back();
      i.codepoint = g.id;
      i.cluster = g.cluster + uint32_t(wd.start);
      hb_glyph_position_t& p = pos.emplace_back();
      p.x_advance = g.advance;
      p.x_offset = g.x, p.y_offset = g.y;
    }
    wd.g1 = info.size();
  }
  if (!backward) {
    put(info.data(), pos.data(), unsigned(info.size()));
    return;
  }
  // Right to left the words' blocks go in the reverse of their logical order.
  auto& vi = wc.visualInfo;
  auto& vp = wc.visualPos;
  vi.clear(), vp.clear();
  for (size_t w = list.size(); w-- > 0;) {
    vi.insert(vi.end(), info.begin() + ptrdiff_t(list[w].g0), info.begin() + ptrdiff_t(list[w].g1));
    vp.insert(vp.end(), pos.begin() + ptrdiff_t(list[w].g0), pos.begin() + ptrdiff_t(list[w].g1));
  }
  put(vi.data(), vp.data(), unsigned(vi.size()));
}

template <typename Put>
void shapeRange(engine& e, const hbItem& h, int64_t start, int64_t end, Put&& put) {
  const auto runes = e.buffers.text;
  const auto& capped = e.buffers.capped;
  hb_buffer_t* buf = e.buffer;
  const bool backward = HB_DIRECTION_IS_BACKWARD(h.dir);
  int64_t chunk = std::max<int64_t>(e.shapeChunk, 16);
  const bool long_ = end - start > chunk;
  // A piece's far end, moved out of a capped grapheme's tail so the grapheme is shaped whole.
  auto snap = [&](int64_t at, bool up) {
    auto c = std::lower_bound(capped.begin(), capped.end(), std::pair<int64_t, int64_t>{at, INT64_MIN},
                              [](const auto& a, const auto& b) { return a.second <= b.first; });
    if (c == capped.end() || c->first >= at) return at;
    return up ? c->second : c->first;
  };
  auto touchesCapped = [&](int64_t from, int64_t to) {
    auto c = std::lower_bound(capped.begin(), capped.end(), std::pair<int64_t, int64_t>{from, INT64_MIN},
                              [](const auto& a, const auto& b) { return a.second <= b.first; });
    return c != capped.end() && c->first < to;
  };
  if (!long_ && e.words.enabled && !touchesCapped(start, end) && e.spaceSafe(h.font)) {
    shapeWords(e, h, start, end, put);
    return;
  }
  auto& cache = e.pieces;
  std::vector<hb_glyph_info_t> hitInfo;
  int64_t lo = start, hi = end;  // what remains to be shaped
  while (lo < hi) {
    int64_t from = lo, to = hi;
    if (hi - lo > chunk) {
      if (backward)
        from = snap(hi - chunk, false);
      else
        to = snap(lo + chunk, true);
    }
    const bool whole = from == lo && to == hi;
    // The piece's key: its runes with their context, unless a capped grapheme makes the buffer
    // differ from the runes.
    const bool cacheable = long_ && !touchesCapped(from, to);
    const int64_t k0 = std::max<int64_t>(from - kContext, 0);
    const int64_t k1 = std::min<int64_t>(to + kContext, int64_t(runes.size()));
    const char32_t* keyText = runes.data() + k0;
    const size_t keyLen = size_t(k1 - k0);
    const uint32_t before = uint32_t(from - k0);
    uint64_t hash = 0;
    if (cacheable) {
      hash = pieceHash(h, keyText, keyLen, before) ^ uint64_t(whole);
      bool hit = false;
      cache.clock++;
      for (engine::shapedPiece& p : cache.pieces) {
        if (p.hash != hash || p.font != h.font || p.dir != h.dir || p.script != h.script ||
            p.lang != h.lang || p.before != before || p.whole != whole || p.text.size() != keyLen ||
            !sameFeatures(p.feats, h) || !std::equal(p.text.begin(), p.text.end(), keyText))
          continue;
        p.used = cache.clock;
        cache.hits++;
        // The kept glyphs, their clusters where the piece now starts.
        hitInfo.assign(p.info.begin(), p.info.end());
        for (hb_glyph_info_t& g : hitInfo) g.cluster += uint32_t(from);
        put(hitInfo.data(), p.pos.data(), unsigned(hitInfo.size()));
        hit = true;
        if (backward)
          hi = from + p.end;
        else
          lo = from + p.end;
        break;
      }
      if (hit) continue;
      cache.misses++;
    }
    hb_buffer_clear_contents(buf);
    bool hasCapped = fillBuffer(buf, runes, capped, from, to);
    hb_buffer_set_direction(buf, h.dir);
    hb_buffer_set_script(buf, h.script);
    if (h.lang != HB_LANGUAGE_INVALID) hb_buffer_set_language(buf, h.lang);
    hb_shape(h.font, buf, h.feats, h.nfeats);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    if (hasCapped) {
      // The U+FFFD standing for a capped tail (its cluster where the tail starts) joins its
      // grapheme's cluster.
      for (unsigned k = 0; k < count; k++) {
        int64_t c = int64_t(info[k].cluster) - kMaxClusterRunes;
        auto g = std::lower_bound(capped.begin(), capped.end(), std::pair<int64_t, int64_t>{c, INT64_MIN});
        if (g != capped.end() && g->first == c) info[k].cluster = uint32_t(c);
      }
    }
    unsigned cut = count;
    int64_t at = backward ? from : to;  // where the rest starts (ends, right to left)
    if (!whole) {
      // The safe cluster starts with kCutMargin glyphs (or a quarter of the piece) after them in
      // logical order, walked from the piece's far end: the last one, and the first one the text
      // marks among those that keep at least three quarters of the piece.
      const unsigned margin = std::min(kCutMargin, count / 4);
      const int64_t least = (to - from) * 3 / 4;
      unsigned lastCut = 0, markedCut = 0;
      int64_t lastAt = 0, markedAt = 0;
      for (unsigned k = count > margin ? count - margin : 0; k > 0; k--) {
        if (info[k].cluster == info[k - 1].cluster) continue;
        // Left to right the group starting at k begins the cut; right to left the group ending at
        // k - 1 does (its cluster is the higher).
        const hb_glyph_info_t& g = backward ? info[k - 1] : info[k];
        if (hb_glyph_info_get_glyph_flags(&g) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) continue;
        int64_t a = int64_t(g.cluster);
        if (a <= lo || a >= hi) continue;
        if (lastCut == 0) lastCut = k, lastAt = a;
        if ((backward ? hi - a : a - lo) < least) break;
        if (anchored(runes.data(), a)) markedCut = k, markedAt = a;
      }
      cut = markedCut != 0 ? markedCut : lastCut;
      at = markedCut != 0 ? markedAt : lastAt;
      if (cut == 0) {
        chunk *= 2;
        continue;
      }
    }
    if (cacheable) {
      engine::shapedPiece p;
      p.hash = hash;
      p.font = hb_font_reference(h.font);
      p.dir = h.dir, p.script = h.script, p.lang = h.lang;
      p.feats.assign(h.feats, h.feats + h.nfeats);
      p.text.assign(keyText, keyLen);
      p.before = before;
      p.whole = whole;
      // Where the rest starts (left to right) or ends (right to left), from the piece's start.
      p.end = at - from;
      p.info.assign(info, info + cut);
      for (hb_glyph_info_t& g : p.info) g.cluster -= uint32_t(from);
      p.pos.assign(pos, pos + cut);
      p.used = cache.clock;
      cache.bytes += p.bytes();
      cache.pieces.push_back(std::move(p));
      while (cache.bytes > engine::kPieceBytes && cache.pieces.size() > 1) {
        auto old = std::min_element(cache.pieces.begin(), cache.pieces.end(),
                                    [](const auto& a, const auto& b) { return a.used < b.used; });
        cache.bytes -= old->bytes();
        hb_font_destroy(old->font);
        *old = std::move(cache.pieces.back());
        cache.pieces.pop_back();
      }
    }
    put(info, pos, cut);
    if (whole) return;
    if (backward)
      hi = at;
    else
      lo = at;
  }
}

}  // namespace

size_t engine::shapedPiece::bytes() const {
  return sizeof(shapedPiece) + text.size() * sizeof(char32_t) + info.size() * sizeof(hb_glyph_info_t) +
         pos.size() * sizeof(hb_glyph_position_t) + feats.size() * sizeof(hb_feature_t);
}

void engine::pieceCache::clear() {
  for (shapedPiece& p : pieces) hb_font_destroy(p.font);
  pieces.clear();
  bytes = 0;
}

size_t engine::shapedWord::bytes() const {
  // The map's node and bucket besides the word, its runes and its glyphs.
  return sizeof(shapedWord) + sizeof(wordKey) + 4 * sizeof(void*) + text.capacity() * sizeof(char32_t) +
         glyphs.capacity() * sizeof(wordGlyph);
}

size_t engine::wordHash::operator()(const wordKey& k) const {
  uint64_t x = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { x = (x ^ v) * 1099511628211ull; };
  mix(uint64_t(reinterpret_cast<uintptr_t>(k.font)));
  mix(uint64_t(k.dir) << 32 | uint64_t(k.script)), mix(uint64_t(reinterpret_cast<uintptr_t>(k.lang)));
  mix(k.feats);
  for (char32_t c : k.text) mix(uint64_t(c));
  return size_t(x ^ (x >> 29));
}

const engine::shapedWord* engine::wordCache::find(const wordKey& k) {
  if (auto it = fresh.words.find(k); it != fresh.words.end()) return it->second.get();
  auto it = old.words.find(k);
  if (it == old.words.end()) return nullptr;
  // Found in the older generation: it moves to the newer one, its runes (the key's view) with it.
  auto node = old.words.extract(it);
  const size_t b = node.mapped()->bytes();
  old.bytes -= b;
  const shapedWord* w = node.mapped().get();
  fresh.words.insert(std::move(node));
  fresh.bytes += b;
  turnOver();  // the word stays, in the older generation then
  return w;
}

// When the newer generation is full it becomes the older one, and the older one's words go.
void engine::wordCache::turnOver() {
  if (fresh.bytes <= kWordBytes) return;
  for (auto& [key, word] : old.words) hb_font_destroy(key.font);
  old = std::move(fresh);
  fresh = {};
}

void engine::wordCache::keep(const wordKey& k, std::unique_ptr<shapedWord> w) {
  wordKey key = k;
  key.text = w->text;  // the key views the kept word's runes
  const size_t b = w->bytes();
  auto [it, added] = fresh.words.try_emplace(key, std::move(w));
  if (!added) return;
  hb_font_reference(key.font);  // the font stays while a word of it is kept, so no other reuses its address
  fresh.bytes += b;
  turnOver();
}

void engine::wordCache::clear() {
  for (generation* g : {&fresh, &old}) {
    for (auto& [key, word] : g->words) hb_font_destroy(key.font);
    g->words.clear();
    g->bytes = 0;
  }
  for (auto& [face, safe] : faces) hb_face_destroy(face);
  faces.clear();
}

engine::wordCache::~wordCache() { clear(); }

// Whether a font's words may be cut at spaces: nothing in it acts on the space glyph with its
// neighbours. A lookup of its substitution or positioning tables that reads the space (as input
// or as context) could join or move glyphs across a cut, and so could a legacy kerning table or
// an AAT one (not read as lookups here): then it is never cut. Learnt once a face.
bool engine::spaceSafe(hb_font_t* font) {
  hb_face_t* face = hb_font_get_face(font);
  auto [it, added] = words.faces.try_emplace(face, false);
  if (!added) return it->second;
  hb_face_reference(face);  // kept while the answer is, so no other face reuses its address
  hb_codepoint_t space = 0;
  hb_font_get_nominal_glyph(font, ' ', &space);
  bool safe = true;
  for (hb_tag_t t : {HB_TAG('k', 'e', 'r', 'n'), HB_TAG('k', 'e', 'r', 'x'), HB_TAG('m', 'o', 'r', 'x'),
                     HB_TAG('m', 'o', 'r', 't')}) {
    hb_blob_t* blob = hb_face_reference_table(face, t);
    safe = safe && hb_blob_get_length(blob) == 0;
    hb_blob_destroy(blob);
  }
  hb_set_t* lookups = hb_set_create();
  hb_set_t* before = hb_set_create();
  hb_set_t* input = hb_set_create();
  hb_set_t* after = hb_set_create();
  for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    if (!safe) break;
    hb_set_clear(lookups);
    hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, nullptr, lookups);
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; safe && hb_set_next(lookups, &l);) {
      hb_set_clear(before), hb_set_clear(input), hb_set_clear(after);
      hb_ot_layout_lookup_collect_glyphs(face, table, l, before, input, after, nullptr);
      safe = !hb_set_has(before, space) && !hb_set_has(input, space) && !hb_set_has(after, space);
    }
  }
  for (hb_set_t* set : {lookups, before, input, after}) hb_set_destroy(set);
  it->second = safe;
  return safe;
}

// The font for one grapheme: the first of the primary, the list's other families and
// fontconfig's sorted fonts that has every character of it; a colour font first for emoji, a
// text font for text presentation; the primary (its .notdef) when none has it.
static FontRef pickFont(engine& e, engine::chain& c, std::span<const char32_t> g) {
  bool wantColor, wantText;
  presentation(g, wantColor, wantText);
  auto usable = [&](const FontRef& f) {
    if (!f) return false;
    auto* ff = static_cast<const ft::font*>(f.get());
    if (wantText && ff->f->color) return false;
    return covers(ff->f->ft, g);
  };
  auto fromList = [&](bool colorOnly) -> FontRef {
    if (!colorOnly || static_cast<const ft::font*>(c.primary.get())->f->color)
      if (usable(c.primary)) return c.primary;
    for (const FontRef& f : c.listed) {
      if (colorOnly && !static_cast<const ft::font*>(f.get())->f->color) continue;
      if (usable(f)) return f;
    }
    auto& fonts = c.sorted->fonts;
    for (size_t i = 0; i < fonts.size(); i++) {
      if (colorOnly && !fonts[i].color) continue;
      if (wantText && fonts[i].color) continue;
      if (!coversSet(fonts[i].chars, g)) continue;
      if (FontRef f = e.fromSorted(c, i); usable(f)) return f;
    }
    return nullptr;
  };
  if (wantColor)
    if (FontRef f = fromList(true)) return f;
  if (FontRef f = fromList(false)) return f;
  // Nothing has all of it: the first font with its first character, else the primary.
  if (g.size() > 1) return pickFont(e, c, g.first(1));
  return c.primary;
}

namespace {

// Keeps every line, for shape.
struct collectLines final : lineSink {
  std::vector<shapedLine>& out;
  explicit collectLines(std::vector<shapedLine>& o) : out(o) {}
  void expect(size_t lines) override { out.reserve(lines); }
  void take(shapedLine& line) override { out.push_back(std::move(line)); }
};

}  // namespace

std::vector<shapedLine> engine::shape(std::span<const char32_t> input, const Style& base,
                                      std::span<const Span> spans, float width, bool rtl, bool wholeWords) {
  std::vector<shapedLine> out = std::move(spareLines);
  spareLines.clear();
  out.clear();
  collectLines sink(out);
  shapeLines(input, base, spans, width, rtl, wholeWords, sink);
  return out;
}

void engine::shapeLines(std::span<const char32_t> input, const Style& base, std::span<const Span> spans,
                        float width, bool rtl, bool wholeWords, lineSink& sink) {
  int64_t n = int64_t(input.size());
  if (n == 0) return;
  bool sameBase = lastBase.is(base);
  FontRef baseFont = sameBase ? lastBase.font : font(base);
  if (!baseFont) return;

  // The code points as shaped: the caller's, unless a surrogate or a value beyond Unicode
  // makes a copy where they are U+FFFD (see below).
  auto& b = buffers;
  std::span<const char32_t> runes = input;
  b.text = input;
  b.capped.clear();
  bool wrap = width > 0;
  // A plain paragraph (ASCII its styles' primary fonts have throughout, left to right, one line,
  // unwrapped or fitting its width, spans that only change the font: see plainSpans) is one run
  // of a primary font per span between tabs: the per-rune style, language, level, script and font
  // tables are not built. Its items are made in the pass that tells whether it is one.
  chain* plainChain = nullptr;
  if (!generalOnly && !rtl && plainSpans(spans)) {
    plainChain = sameBase ? lastBase.c : &chainOf(base, base.Lang);
    if (!sameBase) {
      auto& last = lastBase;
      last.family = base.Family, last.lang = base.Lang;
      last.weight = base.Weight, last.sizeBits = std::bit_cast<uint32_t>(base.Size),
      last.italic = base.Italic;
      last.font = baseFont;
      last.c = plainChain;
    }
  }
  if (plainChain && plainItems(baseFont, *plainChain, base, spans)) {
    // In a routine of its own: the paragraphs most often laid out run through little code. A
    // wrapped one goes the general way unless it fits its width (then it is one line). One that
    // will hardly fit goes there at once, not shaped twice: over kPlainWrapped runes, or wider
    // than its width at a fifth of the size a rune (narrower than most ASCII glyphs).
    const bool mayFit = !wrap || (n <= kPlainWrapped && float(n) * 0.2f * base.FontSize() <= width);
    if (mayFit && shapePlain(base, wrap ? width : 0, sink)) return;
    generalOnly = true;
    shapeLines(input, base, spans, width, rtl, wholeWords, sink);
    generalOnly = false;
    return;
  }
  // Otherwise one pass learns what later steps may skip: the largest code point (ASCII needs no
  // script lookup, nothing below Hebrew needs bidi) and whether a mandatory line break occurs
  // (line break classes BK, CR, LF and NL).
  char32_t highest = 0;
  bool hardBreaks = false;
  bool invalid = false;
  for (char32_t c : runes) {
    invalid |= (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
    highest = std::max(highest, c);
    hardBreaks |= (uint32_t(c) - 0x0A < 4u) | (c == 0x85) | ((c | 1) == 0x2029);
  }
  if (invalid) {
    b.runes.assign(input.begin(), input.end());
    highest = 0;
    for (char32_t& c : b.runes) {
      if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
      highest = std::max(highest, c);
    }
    runes = b.text = b.runes;
  }
  // The UTF-16 form ICU reads, with the maps between its units and runes: made only when the
  // paragraph needs the bidi algorithm or the line breaker. Text within the Basic Multilingual
  // Plane has one unit per rune, and no maps.
  auto& units = b.units;
  auto& unitToRune = b.unitToRune;
  auto& runeToUnit = b.runeToUnit;
  const bool sameUnits = highest <= 0xFFFF;
  bool utf16 = false;
  auto needUTF16 = [&] {
    if (utf16) return;
    utf16 = true;
    units.clear();
    if (sameUnits) {
      units.assign(runes.begin(), runes.end());  // each rune is its own unit
      return;
    }
    unitToRune.clear();
    appendUTF16(units, unitToRune, runes);
    runeToUnit.assign(size_t(n) + 1, 0);
    for (size_t u = units.size(); u-- > 0;) runeToUnit[size_t(unitToRune[u])] = int64_t(u);
    runeToUnit[size_t(n)] = int64_t(units.size());
  };
  auto runeOfUnit = [&](int64_t u) { return sameUnits ? u : unitToRune[size_t(u)]; };

  // Per-rune tables, each made only when the paragraph does not hold one value throughout (a
  // long plain paragraph then holds little besides its runes and glyphs): the style index (0 is
  // the base style), the language index, the bidi level, the script; and the grapheme starts
  // unless the text is ASCII, where every rune starts one but the LF of a CR LF.
  // Styles by index, the base by reference: a paragraph without spans copies no style.
  std::vector<Style> spanStyles;
  auto& styles = b.styles;
  auto& styleSpan = b.styleSpan;
  auto& styleOf = b.styleOf;
  auto& langs = b.langs;
  auto& langOf = b.langOf;
  auto& scripts = b.scripts;
  auto& levels = b.levels;
  auto& graphemes = b.graphemes;
  auto& items = b.items;
  uint8_t paraLevel = rtl ? 1 : 0;
  const bool ascii = highest < 0x80;
  bool styled = false, languages = false;
  const bool leftToRight = !rtl && highest < 0x590;
  auto styleAt = [&](int64_t r) { return styled ? styleOf[size_t(r)] : 0u; };
  auto langAt = [&](int64_t r) { return languages ? langOf[size_t(r)] : 0u; };
  auto levelAt = [&](int64_t r) { return leftToRight ? paraLevel : levels[size_t(r)]; };
  auto scriptAt = [&](int64_t r) { return ascii ? HB_SCRIPT_LATIN : scripts[size_t(r)]; };
  // The grapheme that follows the one starting at a.
  auto graphemeAfter = [&](int64_t a) -> int64_t {
    if (ascii) return runes[size_t(a)] == '\r' && a + 1 < n && runes[size_t(a + 1)] == '\n' ? a + 2 : a + 1;
    return *std::upper_bound(graphemes.begin(), graphemes.end(), a);
  };
  {  // the per-rune tables and the items
    spanStyles.reserve(spans.size());
    styles.assign(1, &base);
    styleSpan.assign(1, nullptr);
    {
      int64_t prev = 0;
      for (const Span& sp : spans) {
        int64_t start = prev, end = std::min(std::max(sp.End, prev), n);
        prev = end;
        if (end <= start) continue;
        if (!styled) styleOf.assign(size_t(n), 0), styled = true;
        spanStyles.push_back(sp.style(base));
        styles.push_back(&spanStyles.back());
        styleSpan.push_back(&sp);
        for (int64_t r = start; r < end; r++) styleOf[size_t(r)] = uint32_t(styles.size() - 1);
        if (end >= n) break;
      }
    }
    // Languages: the base style's unless a span or the CJK rule says otherwise.
    langs.resize(1);
    langs[0] = base.Lang;
    {
      std::vector<Span> owned(spans.begin(), spans.end());
      for (const langRun& lr : langRuns(runes, base.Lang, owned)) {
        if (!languages) langOf.assign(size_t(n), 0), languages = true;
        langs.push_back(lr.lang);  // few: one per language run
        for (int64_t r = std::max<int64_t>(lr.start, 0); r < std::min(lr.end, n); r++)
          langOf[size_t(r)] = uint32_t(langs.size() - 1);
      }
    }

    // Bidi levels (UAX #9) per rune; text without any right-to-left or bidi control character in a
    // left-to-right paragraph is level 0 throughout.
    if (!leftToRight) {
      levels.assign(size_t(n), paraLevel);
      needUTF16();
      UErrorCode err = U_ZERO_ERROR;
      if (!bidi) bidi = ubidi_open();
      if (bidi) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()), paraLevel,
                      nullptr, &err);
        if (U_SUCCESS(err)) {
          const UBiDiLevel* lv = ubidi_getLevels(bidi, &err);
          if (U_SUCCESS(err) && lv)
            for (int64_t r = 0; r < n; r++) levels[size_t(r)] = lv[sameUnits ? r : runeToUnit[size_t(r)]];
        }
      }
    }

    // Scripts, with common and inherited characters taking their neighbour's. ASCII text is Latin
    // throughout: its letters are, and the rest takes a neighbour's script or, with no letter at
    // all, the default below.
    if (!ascii) {
      scripts.assign(size_t(n), HB_SCRIPT_INVALID);
      hb_script_t last = HB_SCRIPT_INVALID;
      for (int64_t r = 0; r < n; r++) {
        hb_script_t s = scriptOf(runes[size_t(r)]);
        if (weakScript(s))
          s = last;
        else
          last = s;
        scripts[size_t(r)] = s;
      }
      hb_script_t next = HB_SCRIPT_LATIN;
      for (int64_t r = n; r-- > 0;) {
        if (scripts[size_t(r)] == HB_SCRIPT_INVALID)
          scripts[size_t(r)] = next;
        else
          next = scripts[size_t(r)];
      }
      // In 32 bits (a paragraph's runes, from a std::string, number far fewer than 2^32).
      graphemes.reserve(size_t(n) + 1);  // grown once, not by doubling
      GraphemeStarts(runes.data(), n, graphemes);
    }

    // Fonts per grapheme, and the items they start or extend: runs of one style, level, font,
    // script and language; every tab and object rune alone.
    items.clear();
    uint32_t lastStyle = UINT32_MAX, lastLang = UINT32_MAX;
    chain* c = nullptr;
    size_t gi = 0;
    for (int64_t a = 0; a < n;) {
      const int64_t b = ascii ? graphemeAfter(a) : graphemes[++gi];
      uint32_t si = styleAt(a), li = langAt(a);
      if (si != lastStyle || li != lastLang) {
        if (styleSpan[si] && !styleSpan[si]->Family.empty()) {
          Style s = *styles[si];
          s.Family = styleSpan[si]->Family;
          c = &chainOf(s, langs[li]);
        } else {
          c = &chainOf(*styles[si], langs[li]);
        }
        lastStyle = si, lastLang = li;
      }
      // The chain's primary is referred to, not copied: most graphemes take it.
      const FontRef* f = &c->primary;
      FontRef picked;
      char32_t first = runes[size_t(a)];
      bool primary = first == '\t' || first < 0x20 || !c->primary ||
                     (b == a + 1 && first < 0x80 && c->primaryHasAscii(first));  // as pickFont
      if (b - a > kMaxClusterRunes) buffers.capped.push_back({a, b});
      if (!primary) {
        // A capped grapheme's font is chosen for the part of it that is shaped.
        size_t len = size_t(std::min<int64_t>(b - a, kMaxClusterRunes));
        picked = pickFont(*this, *c, std::span<const char32_t>(runes.data() + a, len));
        f = &picked;
      }
      if (!*f) f = &baseFont;
      for (int64_t r = a; r < b; r++) {
        uint32_t rs = styleAt(r);
        const Span* sp = styleSpan[rs];
        bool object = sp && sp->ObjectWidth > 0;
        bool tab = runes[size_t(r)] == '\t' && !object;
        if (!items.empty() && !object && !tab) {
          item& last = items.back();
          if (!last.tab && !last.object && last.style == rs && last.level == levelAt(r) && last.font == *f &&
              last.script == scriptAt(r) && last.lang == langAt(r)) {
            last.end = r + 1;
            continue;
          }
        }
        item& it = items.emplace_back();
        it.start = r, it.end = r + 1;
        it.level = levelAt(r);
        it.style = rs, it.lang = langAt(r), it.script = scriptAt(r);
        it.font = object ? nullptr : tab ? baseFont : *f;
        it.tab = tab, it.object = object;
        it.objectWidth = object ? sp->ObjectWidth : 0;
      }
      a = b;
    }
    if (n > kLongParagraph) {
      // The items hold what shaping needs of these; the breaking reads only the graphemes.
      std::vector<uint32_t>().swap(styleOf);
      std::vector<uint32_t>().swap(langOf);
      std::vector<uint8_t>().swap(levels);
      std::vector<hb_script_t>().swap(scripts);
    }
  }

  float tabStop = 4 * base.FontSize();
  auto tabWidth = [&](float x) { return tabAdvance(tabStop, x); };

  // Shape every item; advances per rune for line breaking (only wrapping measures them).
  auto& shaped = b.shaped;
  shaped.clear();
  auto& offsets = b.offsets;
  offsets.clear();
  auto& advance = b.advance;
  if (wrap) advance.assign(size_t(n), 0.0f);
  if (!buffer) buffer = hb_buffer_create();
  auto& feats = b.feats;
  const Style* featsOf = nullptr;
  const std::string* hbLangOf = nullptr;
  hb_language_t hbLang = HB_LANGUAGE_INVALID;
  for (item& it : items) {
    it.g0 = shaped.size();
    if (it.tab || it.object) {
      auto& g = shaped.emplace_back();
      g.cluster = uint32_t(it.start);
      g.advance = it.object ? it.objectWidth : 0;
      if (wrap) advance[size_t(it.start)] = g.advance;
      it.g1 = shaped.size();
      it.monotone = true;
      continue;
    }
    const Style& st = *styles[it.style];
    hbItem h;
    h.font = static_cast<const ft::font*>(it.font.get())->hb;
    h.dir = (it.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    h.script = it.script;
    const std::string& lang = langs[it.lang];
    if (!lang.empty()) {
      if (&lang != hbLangOf)
        hbLang = hb_language_from_string(lang.c_str(), int(lang.size())), hbLangOf = &lang;
      h.lang = hbLang;
    }
    if (&st != featsOf) {  // parsed once per style of the paragraph, not once per item
      featsOf = &st;
      feats.clear();
      appendFeatures(feats, st.Features);
    }
    h.feats = feats.data(), h.nfeats = unsigned(feats.size());
    float spacing = std::isfinite(st.LetterSpacing) ? st.LetterSpacing : 0;
    uint8_t level = it.level;
    shapeRange(*this, h, it.start, it.end,
               [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
                 for (unsigned k = 0; k < count; k++) {
                   auto& g = shaped.emplace_back();
                   g.id = info[k].codepoint;
                   g.cluster = info[k].cluster;
                   g.advance = float(pos[k].x_advance) / 64;
                   if (pos[k].x_offset != 0 || pos[k].y_offset != 0)  // placed per line
                     offsets.push_back(
                         {shaped.size() - 1, float(pos[k].x_offset) / 64, -float(pos[k].y_offset) / 64});
                   // Letter spacing once per cluster, after its last glyph in buffer order (a
                   // piece ends at a cluster's end).
                   if (spacing != 0 && (k + 1 == count || info[k + 1].cluster != info[k].cluster))
                     g.advance += spacing;
                   if (wrap && int64_t(g.cluster) < n) advance[g.cluster] += g.advance;
                 }
               });
    it.g1 = shaped.size();
    it.monotone = true;
    for (size_t k = it.g0 + 1; k < it.g1 && it.monotone; k++)
      it.monotone = (level & 1) ? shaped[k].cluster <= shaped[k - 1].cluster
                                : shaped[k].cluster >= shaped[k - 1].cluster;
  }

  // Line breaks: ICU's opportunities in the style's language, taken one by one as the greedy
  // filling below reaches them (a long paragraph keeps no list of them).
  // Without wrapping only the mandatory breaks matter: text without them is one line, and no
  // breaker is asked.
  UBreakIterator* bi = nullptr;
  // A wrapped paragraph that fits its width is one line, whatever its opportunities: the greedy
  // filling below breaks only before a word whose ink reaches past the width, and with no advance
  // below zero no word's does when the whole paragraph's ink does not. The breaker is then not
  // asked (a single-line label or code line laid out at its box's width is the common case). The
  // margin takes in the rounding of summing the same advances word by word.
  bool fits = false;
  if (wrap && !hardBreaks) {
    fits = std::all_of(advance.begin(), advance.end(), [](float a) { return a >= 0; });
    if (fits) {
      float ink = 0, at = 0;
      for (int64_t r = 0; r < n; r++) {
        char32_t c = runes[size_t(r)];
        at += c == '\t' && advance[size_t(r)] == 0 ? tabAdvance(tabStop, at) : advance[size_t(r)];
        if (!isWhiteSpace(c)) ink = at;
      }
      fits = std::isfinite(at) && inkFits(ink, width);
    }
  }
  if ((wrap && !fits) || hardBreaks) {
    needUTF16();
    UErrorCode err = U_ZERO_ERROR;
    bi = breaker(base.Lang);
    if (bi) ubrk_setText(bi, reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()), &err);
    if (bi && (U_FAILURE(err) || ubrk_first(bi) == UBRK_DONE)) bi = nullptr;
  }
  int64_t lastBreak = 0;
  // The next opportunity after the last one: its rune offset and whether it is mandatory; the
  // paragraph's end comes last, once; then false.
  auto nextBreak = [&](int64_t& at, bool& hard) {
    while (bi) {
      int32_t u = ubrk_next(bi);
      if (u == UBRK_DONE) break;
      int64_t r = runeOfUnit(u);
      if (u <= 0 || r == lastBreak) continue;
      at = lastBreak = r;
      hard = ubrk_getRuleStatus(bi) >= UBRK_LINE_HARD && r < n;
      return true;
    }
    if (bi) {
      // The iterator must not keep pointing at this call's text.
      UErrorCode reset = U_ZERO_ERROR;
      ubrk_setText(bi, nullptr, 0, &reset);
      bi = nullptr;
    }
    if (lastBreak == n) return false;
    at = lastBreak = n, hard = false;
    return true;
  };
  auto& lineRanges = b.lineRanges;
  lineRanges.clear();
  {
    int64_t lineStart = 0, a = 0;
    float x = 0;
    auto measure = [&](int64_t from, int64_t to, float at, float* ink) {
      float w = 0, inked = 0;
      for (int64_t r = from; r < to; r++) {
        char32_t c = runes[size_t(r)];
        float adv = c == '\t' && advance[size_t(r)] == 0 ? tabWidth(at + w) : advance[size_t(r)];
        w += adv;
        if (!isWhiteSpace(c)) inked = w;
      }
      if (ink) *ink = inked;
      return w;
    };
    int64_t b;
    bool hard;
    while (nextBreak(b, hard)) {
      if (!wrap) {
        // Without wrapping widths decide nothing: lines end at the mandatory breaks only.
        if (hard) lineRanges.push_back({lineStart, b}), lineStart = b;
        continue;
      }
      float ink;
      float w = measure(a, b, x, &ink);
      if (wrap && lineStart < a && x + ink > width) {
        lineRanges.push_back({lineStart, a});
        lineStart = a;
        x = 0;
        w = measure(a, b, 0, &ink);
      }
      if (wrap && !wholeWords && lineStart == a && ink > width) {
        // A word wider than the line breaks between graphemes, one at least per line.
        int64_t from = a;
        float lx = 0;
        for (int64_t g = a, next; g < b && (next = graphemeAfter(g)) <= b; g = next) {
          float gw = measure(g, next, lx, nullptr);
          bool space = isWhiteSpace(runes[size_t(g)]);
          if (lx + gw > width && g > from && !space) {
            lineRanges.push_back({from, g});
            from = g;
            lx = 0;
            gw = measure(g, next, 0, nullptr);
          }
          lx += gw;
        }
        lineStart = from;
        x = lx;
      } else {
        x += w;
      }
      a = b;
      if (hard) {
        lineRanges.push_back({lineStart, b});
        lineStart = b;
        x = 0;
      }
    }
    if (lineStart < n || lineRanges.empty()) lineRanges.push_back({lineStart, n});
  }
  // What only the breaking needed goes now when the paragraph is long, before its lines are
  // made: the peak of a long paragraph is its lines' glyphs, and the shaped glyphs and runes they
  // come from, no more.
  const bool longParagraph = n > kLongParagraph;
  if (longParagraph) {
    std::vector<char32_t>().swap(b.runes);  // the lines read the caller's text
    for (auto* v : {&unitToRune, &runeToUnit}) std::vector<int64_t>().swap(*v);
    std::vector<uint32_t>().swap(graphemes);
    std::vector<char16_t>().swap(units);
    std::vector<float>().swap(advance);
    std::vector<uint32_t>().swap(styleOf);
    std::vector<uint32_t>().swap(langOf);
    std::vector<uint8_t>().swap(levels);
    std::vector<hb_script_t>().swap(scripts);
  }

  // Lines: the items' pieces in visual order (trailing white space at the paragraph level),
  // each handed to the sink as it is made. Behind the lines of a long paragraph the shaped
  // glyphs no later line reads are let go.
  sink.expect(lineRanges.size());
  shapedLine& line = current;
  // The index of the first glyph of a monotone item at or past cluster `at` in list order.
  auto glyphsBefore = [&](const item& it, int64_t at) {
    size_t lo = std::max(it.g0, shaped.liveFrom()), hi = it.g1;
    const bool down = it.level & 1;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int64_t c = int64_t(shaped[mid].cluster);
      if (down ? c >= at : c < at)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  using piece = engine::shapePiece;
  auto& pieces = b.pieces;
  auto& pieceLevels = b.pieceLevels;
  auto& order = b.order;
  size_t firstItem = 0;
  for (auto [ls, le] : lineRanges) {
    line.start = ls, line.end = le;
    line.runs.clear();
    int64_t ws = le;
    while (ws > ls && (isWhiteSpace(input[size_t(ws - 1)]) || input[size_t(ws - 1)] == '\t')) ws--;
    pieces.clear();
    while (firstItem < items.size() && items[firstItem].end <= ls) firstItem++;
    for (size_t i = firstItem; i < items.size() && items[i].start < le; i++) {
      const item& it = items[i];
      int64_t s = std::max(it.start, ls), e = std::min(it.end, le);
      // Trailing white space takes the paragraph's level (UAX #9 L1): an item at another level
      // that straddles it is two pieces.
      if (s < ws && e > ws && it.level != paraLevel) {
        pieces.push_back({&it, s, ws, it.level});
        pieces.push_back({&it, ws, e, paraLevel});
      } else {
        pieces.push_back({&it, s, e, s >= ws ? paraLevel : it.level});
      }
    }
    pieceLevels.assign(pieces.size(), 0);
    for (size_t i = 0; i < pieces.size(); i++) pieceLevels[i] = pieces[i].level;
    order.assign(pieces.size(), 0);
    if (!pieces.empty()) ubidi_reorderVisual(pieceLevels.data(), int32_t(pieces.size()), order.data());
    float pen = 0;
    for (int32_t vi : order) {
      const piece& pc = pieces[size_t(vi)];
      const item& it = *pc.it;
      shapedRun run;
      run.font = it.font;
      run.start = pc.start;
      run.end = pc.end;
      // The piece's glyphs: one stretch of the item's list when its clusters are monotone, found
      // by binary search, so that a line costs its own glyphs and not its item's (a long
      // paragraph is one item over many lines); otherwise those of the item in the piece.
      size_t lo = it.g0, hi = it.g1;
      const bool down = it.level & 1;
      auto inPiece = [&](const engine::shapeBuffers::shapedGlyph& g) {
        return int64_t(g.cluster) >= pc.start && int64_t(g.cluster) < pc.end;
      };
      size_t count = 0;
      if (it.monotone) {
        lo = down ? glyphsBefore(it, pc.end) : glyphsBefore(it, pc.start);
        hi = down ? glyphsBefore(it, pc.start) : glyphsBefore(it, pc.end);
        count = hi - lo;
      } else {
        for (size_t k = it.g0; k < it.g1; k++) count += inPiece(shaped[k]);
      }
      run.glyphs.reserve(count);
      const FontRef view = fontView(it.font);  // the run owns the font
      const bool rtlRun = pc.level & 1;
      // The offsets of the stretch's glyphs, met in the same order.
      auto off =
          std::partition_point(offsets.begin(), offsets.end(), [&](const auto& o) { return o.index < lo; });
      for (size_t index = lo; index != hi; ++index) {
        const auto& k = shaped[index];
        float dx = 0, dy = 0;
        while (off != offsets.end() && off->index < index) ++off;
        if (off != offsets.end() && off->index == index) dx = off->x, dy = off->y;
        if (!it.monotone && !inPiece(k)) continue;
        Glyph& g = run.glyphs.emplace_back(view, k.id);
        g.Cluster = int64_t(k.cluster);
        g.Y = dy;
        g.RTL = rtlRun;
        g.Object = it.tab;
        if (it.tab) {
          g.Advance = tabWidth(pen);
          g.X = pen;
        } else {
          g.Advance = k.advance;
          g.X = dx + pen;
        }
        pen += g.Advance;
      }
      if (!run.glyphs.empty()) line.runs.push_back(std::move(run));
    }
    sink.take(line);
    if (longParagraph) {
      // No later line reads glyphs before the first item reaching past this line, nor, in an
      // item whose clusters ascend, those of clusters before the line's end.
      while (firstItem < items.size() && items[firstItem].end <= le) firstItem++;
      if (firstItem < items.size()) {
        const item& it = items[firstItem];
        shaped.releaseBelow(it.monotone && !(it.level & 1) ? glyphsBefore(it, le) : it.g0);
      }
    }
  }
  line.runs.clear();
}

// Shapes the items plainItems made, as the general path would; none when an item's clusters do
// not ascend, or when width (0: unwrapped) is given and the ink does not fit it or an advance is
// below zero (the general path then shapes and breaks the paragraph).
bool engine::shapePlain(const Style& base, float width, lineSink& sink) {
  auto& b = buffers;
  const auto runes = b.text;
  auto& glyphs = b.glyphs;
  int64_t n = int64_t(runes.size());
  glyphs.clear();
  glyphs.reserve(size_t(n));
  if (!buffer) buffer = hb_buffer_create();
  float tabStop = 4 * base.FontSize();
  auto& feats = b.feats;
  feats.clear();
  if (!base.Features.empty()) {
    appendFeatures(feats, base.Features);
  }
  hb_language_t lang = base.Lang.empty() ? HB_LANGUAGE_INVALID
                                         : hb_language_from_string(base.Lang.c_str(), int(base.Lang.size()));
  float spacing = std::isfinite(base.LetterSpacing) ? base.LetterSpacing : 0;
  float pen = 0;
  for (shapeItem& it : b.items) {
    it.g0 = glyphs.size();
    if (it.tab) {
      Glyph& g = glyphs.emplace_back(it.font);
      g.Cluster = it.start;
      g.Object = true;
      g.Advance = tabAdvance(tabStop, pen);
      g.X = pen;
      pen += g.Advance;
      it.g1 = glyphs.size();
      continue;
    }
    hbItem h;
    h.font = static_cast<const ft::font*>(it.font.get())->hb;
    h.lang = lang;
    h.feats = feats.data(), h.nfeats = unsigned(feats.size());
    bool ascending = true;
    shapeRange(*this, h, it.start, it.end,
               [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
                 ascending = ascending && appendPlaced(glyphs, it.font, info, pos, count, spacing, pen);
               });
    if (!ascending) return false;
    it.g1 = glyphs.size();
  }
  if (width > 0) {
    // As the general path's check (see shapeLines), over the placed glyphs in logical order.
    float ink = 0;
    for (const Glyph& g : glyphs) {
      if (g.Advance < 0) return false;
      if (!isWhiteSpace(runes[size_t(g.Cluster)])) ink = g.X + g.Advance;
    }
    if (!inkFits(ink, width)) return false;
  }
  plainLine(sink);
  plainParagraphs++;
  return true;
}

// The one line of a plain paragraph from its shaped items, as the general path makes it: every
// item is at the paragraph's level 0, so each is one run, in logical order; glyphs come placed.
void engine::plainLine(lineSink& sink) {
  auto& b = buffers;
  auto& glyphs = b.glyphs;
  sink.expect(1);
  shapedLine& line = current;
  line.start = 0, line.end = int64_t(b.text.size());
  line.runs.clear();
  const auto& items = b.items;
  for (const shapeItem& it : items) {
    if (it.g0 == it.g1) continue;
    shapedRun& run = line.runs.emplace_back();
    run.font = it.font;
    run.start = it.start, run.end = it.end;
    if (items.size() == 1) {
      // The line is one item holding every glyph: the run takes the list whole.
      run.glyphs = std::move(glyphs);
      glyphs = {};
      continue;
    }
    run.glyphs.reserve(it.g1 - it.g0);
    for (size_t k = it.g0; k < it.g1; k++) run.glyphs.emplace_back(std::move(glyphs[k]));
  }
  sink.take(line);
  // A list the sink left in place serves the next paragraph.
  if (items.size() == 1 && !line.runs.empty() && line.runs[0].glyphs.capacity() > glyphs.capacity()) {
    glyphs.swap(line.runs[0].glyphs);
    glyphs.clear();
  }
  line.runs.clear();
}

// Whether spans leave a paragraph plain: each changes at most the family, size, weight and slant
// (so the font), none features, letter spacing, language or an inline object. The general path
// then shapes each span's runes as runs of its own style's fonts with the base style's features,
// spacing and language, as the plain path does.
bool engine::plainSpans(std::span<const Span> spans) {
  for (const Span& sp : spans)
    if (!sp.Features.empty() || sp.LetterSpacing != 0 || !sp.Lang.empty() || sp.ObjectWidth != 0 ||
        sp.ObjectHeight != 0)
      return false;
  return true;
}

// The items of a plain paragraph (left to right, spans as plainSpans allows), as the general path
// makes them: runs of a style's primary font, split where one span gives way to another (even to
// one alike, as the general path splits there too), every tab alone in the base font. False when
// the text is not plain: a code point beyond ASCII, a mandatory line break (LF, VT, FF, CR), or a
// printable character a style's primary font lacks (fallback decides then); the general path then
// makes the items afresh.
bool engine::plainItems(const FontRef& baseFont, chain& c, const Style& base, std::span<const Span> spans) {
  const auto runes = buffers.text;
  auto& items = buffers.items;
  items.clear();
  const int64_t n = int64_t(runes.size());
  const char32_t* rs = runes.data();
  // Runes [start, end) in one style, whose primary font is primary with the printable ASCII
  // characters has holds.
  auto styleRun = [&](const FontRef& primary, const uint64_t* has, int64_t start, int64_t end) {
    if (!primary) return false;
    int64_t from = start;
    auto text = [&](int64_t to) {
      if (to <= from) return;
      shapeItem& it = items.emplace_back();
      it.start = from, it.end = to;
      it.font = primary;
    };
    for (int64_t r = start; r < end; r++) {
      char32_t cp = rs[r];
      if (cp >= 0x20) {
        if (cp >= 0x80 || (has[cp >> 6] >> (cp & 63) & 1) == 0) return false;
        continue;
      }
      if (cp != '\t') {
        if (uint32_t(cp) - 0x0A < 4u) return false;
        continue;
      }
      text(r);
      shapeItem& it = items.emplace_back();
      it.start = r, it.end = r + 1;
      it.font = baseFont;
      it.tab = true;
      from = r + 1;
    }
    text(end);
    return true;
  };
  // The base style's font, read before any other chain is asked for: asking may drop the chains
  // held (see chainOf), so no chain is kept across another's asking.
  if (c.primary) c.primaryHasAscii(' ');  // learns the primary's ASCII coverage
  const uint64_t baseHas[2] = {c.ascii[0], c.ascii[1]};
  if (spans.empty()) return styleRun(c.primary, baseHas, 0, n);
  const FontRef basePrimary = c.primary;
  // Span fonts memo: each font a span asks for is looked up once a paragraph (a word diff's line
  // alternates the base style and one bold style), its chain asked for with a style kept in the
  // engine, so that no style is copied.
  auto& memo = buffers.spanFonts;
  memo.clear();
  auto fontOf = [&](const Span& sp) -> const engine::shapeBuffers::spanFont& {
    for (const auto& f : memo)
      if (f.span->Family == sp.Family && f.span->Size == sp.Size && f.span->Weight == sp.Weight &&
          f.span->Italic == sp.Italic)
        return f;
    Style& st = buffers.spanStyle;
    st = base;
    if (!sp.Family.empty()) st.Family = sp.Family;
    if (sp.Size > 0) st.Size = sp.Size;
    if (sp.Weight > 0) st.Weight = sp.Weight;
    if (sp.Italic) st.Italic = true;
    chain& ch = chainOf(st, base.Lang);
    auto& f = memo.emplace_back();
    f.span = &sp;
    f.primary = ch.primary;
    if (ch.primary) ch.primaryHasAscii(' ');
    f.has[0] = ch.ascii[0], f.has[1] = ch.ascii[1];
    return f;
  };
  // The spans' runs as the general path reads them (ends taken as monotone, clipped to the
  // paragraph), then the base style's past the last.
  int64_t prev = 0;
  for (const Span& sp : spans) {
    int64_t start = prev, end = std::min(std::max(sp.End, prev), n);
    prev = end;
    if (end <= start) continue;
    const bool ownFont = !sp.Family.empty() || sp.Size > 0 || sp.Weight > 0 || sp.Italic;
    if (!ownFont) {
      if (!styleRun(basePrimary, baseHas, start, end)) return false;
    } else {
      const auto& f = fontOf(sp);
      if (!styleRun(f.primary, f.has, start, end)) return false;
    }
    if (end >= n) break;
  }
  if (prev < n && !styleRun(basePrimary, baseHas, prev, n)) return false;
  return true;
}

void engine::resetScratch() {
  if (buffers.glyphs.capacity() > 4096 || buffers.shaped.capacity() > 4096 ||
      buffers.offsets.capacity() > 4096 || buffers.runes.capacity() > 4096)
    buffers = shapeBuffers{};
}

void engine::recycle(std::vector<shapedLine>&& lines) {
  // Only the vectors' storage is kept: the runs (their fonts and glyphs) go now.
  for (shapedLine& l : lines) l.runs.clear();
  if (lines.capacity() <= 64) spareLines = std::move(lines);
}

UBreakIterator* engine::breaker(const std::string& lang) {
  auto it = breakers.find(lang);
  if (it != breakers.end()) return it->second;
  if (breakers.size() >= 16) {
    for (auto& [k, b] : breakers) ubrk_close(b);
    breakers.clear();
  }
  char locale[ULOC_FULLNAME_CAPACITY] = "";
  if (!lang.empty()) {
    UErrorCode lerr = U_ZERO_ERROR;
    uloc_forLanguageTag(lang.c_str(), locale, sizeof locale, nullptr, &lerr);
    if (U_FAILURE(lerr)) locale[0] = 0;
  }
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_LINE, locale, nullptr, 0, &err);
  if (U_FAILURE(err)) bi = nullptr;
  breakers.emplace(lang, bi);
  return bi;
}

}  // namespace navo::text::ft
