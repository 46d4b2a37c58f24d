// The Linux engine's internals, shared by its fonts, shaping and rasterising files.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "navo/internal/text/engine.h"

namespace navo::text::ft {

// Overlong graphemes are capped at the engines' shared kMaxClusterRunes (engine.h).
using text::kMaxClusterRunes;

// The FreeType library, kept alive by every face made with it.
struct library {
  FT_Library lib = nullptr;
  library();
  ~library();
};

// One face of a font file. Every Font made from it holds it, so a Font handed out stays usable
// after the engine forgets its font table.
struct face {
  std::shared_ptr<library> lib;
  std::shared_ptr<const std::string> bytes;  // registered fonts: the file in memory
  FT_Face ft = nullptr;
  hb_face_t* hb = nullptr;
  std::string family;
  bool color = false;  // colour bitmaps (emoji)
  bool scalable = true;
  bool thin = false;
  bool monospaced = false;
  int weight = 400;
  bool italic = false;
  // Outline cache: the glyphs engine::glyph loaded and hinted at subpixel offset 0, by glyph, em
  // size and hinting (see outlineKey). FreeType moves a loaded outline by the subpixel offset only
  // after hinting it, so the other positions of a glyph are rendered from the kept outline moved
  // by whole 26.6 units, with the same pixels and without loading and hinting it again: a row
  // scrolled into view that brings a digit at a new position pays for the rasteriser only.
  // Kept here so that an outline goes with its face; at most kMaxOutlines, then all go.
  static constexpr size_t kMaxOutlines = 4096;
  std::unordered_map<uint64_t, FT_Glyph> outlines;  // null: the glyph has no outline
  static uint64_t outlineKey(uint32_t id, FT_F26Dot6 size, bool hinted) {
    return uint64_t(id) << 32 | uint64_t(uint32_t(size)) << 1 | uint64_t(hinted);
  }
  void forgetOutlines();
  ~face();
};
using faceRef = std::shared_ptr<face>;

// A Font with the face and the HarfBuzz font it was made from.
struct font : Font {
  faceRef f;
  hb_font_t* hb = nullptr;
  ~font();
};

// A face fontconfig knows: its file and index, opened on first use.
struct candidate {
  std::string file;
  int index = 0;
  FcCharSet* chars = nullptr;  // owned by the sorted set it came from
  bool color = false;
  faceRef opened;
};

// A fallback list for one family list, weight, slant and language: fontconfig's sorted fonts.
struct fallbackList {
  FcFontSet* set = nullptr;
  std::vector<candidate> fonts;
  ~fallbackList();
};

class engine final : public Engine, public fontForgetter {
 public:
  explicit engine(FcConfig* config);
  ~engine() override;

  std::vector<FontFamily> appFamilies() override;
  float baseline(float y) override;
  std::vector<Stroke> decorate(const decoRange& r) override;
  FontRef font(const Style& s) override;
  bitmap glyph(const FontRef& f, uint32_t id, float scale, float subpixel, Shade shade,
               bool subpixelRendering) override;
  bool join() override { return false; }
  std::pair<int, bool> positions(const FontRef& f, float scale, bool subpixelRendering) override;
  base::Status registerFont(std::string_view data, std::string_view name) override;
  void resetScratch() override;
  void recycle(std::vector<shapedLine>&& lines) override;
  std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base, std::span<const Span> runs,
                                float width, bool rtl, bool wholeWords) override;
  void shapeLines(std::span<const char32_t> text, const Style& base, std::span<const Span> runs, float width,
                  bool rtl, bool wholeWords, lineSink& sink) override;
  std::function<std::vector<FontFamily>()> systemFamilies() override;
  std::pair<scene::TextParams, bool> textParams() override;
  int64_t fontCount() override { return int64_t(fonts.size()); }
  void forgetFonts() override {
    fonts.clear();
    chains.clear();
    lastChain.c = nullptr;
    lastFont.f = nullptr;
    lastBase.c = nullptr;
  }

  // Family resolution: the name to match and whether it is an application family.
  std::pair<std::string, bool> family(const std::string& list);
  bool hasSystem(const std::string& name);
  faceRef matchFace(const std::string& name, bool custom, int64_t weight, bool italic);
  faceRef openFace(const std::string& file, int index);
  FontRef fontOf(const faceRef& f, float size);
  // The faces a style falls back to, in order: the family list's other entries, then
  // fontconfig's sorted fonts for the primary family and the language.
  struct chain {
    FontRef primary;
    std::vector<FontRef> listed;
    fallbackList* sorted = nullptr;
    std::string lang;
    float size = 0;
    int64_t weight = 400;
    bool italic = false;
    // Which printable ASCII characters the primary font has, learnt on first need: a lone ASCII
    // grapheme it has is its own without the fallback search.
    uint64_t ascii[2] = {0, 0};
    bool asciiKnown = false;
    bool primaryHasAscii(char32_t ch) {
      if (!asciiKnown) {
        asciiKnown = true;
        auto* pf = static_cast<const ft::font*>(primary.get());
        for (char32_t k = 0x20; k < 0x80; k++)
          if (FT_Get_Char_Index(pf->f->ft, k) != 0) ascii[k >> 6] |= uint64_t(1) << (k & 63);
      }
      return ascii[ch >> 6] >> (ch & 63) & 1;
    }
  };
  chain& chainOf(const Style& s, const std::string& lang);
  FontRef fromSorted(chain& c, size_t i);

  std::shared_ptr<library> lib;
  FcConfig* config = nullptr;

  std::unordered_map<std::string, bool> exists;
  std::map<std::tuple<std::string, bool, int64_t, bool>, faceRef> faces;
  std::map<std::pair<std::string, int>, faceRef> files;
  std::map<std::pair<const face*, float>, FontRef> fonts;
  std::map<std::string, std::unique_ptr<fallbackList>> sortedLists;
  std::map<std::string, std::unique_ptr<chain>> chains;
  // The chain asked for last, found again without building its key (reset with chains).
  struct {
    std::string family, lang;
    int64_t weight = 0;
    uint32_t sizeBits = 0;
    bool italic = false;
    chain* c = nullptr;
  } lastChain;
  // The font asked for last, found again without resolving its family (reset with fonts and
  // with the application families).
  struct {
    std::string family;
    int64_t weight = 0;
    uint32_t sizeBits = 0;
    bool italic = false;
    FontRef f;
  } lastFont;
  // The base style of the last paragraph that could be plain (left to right, spans that change
  // only the font), with its font and fallback chain: a run of such paragraphs in one style (a
  // file's lines) finds both with one comparison. Cleared whenever lastChain is.
  struct {
    std::string family, lang;
    int64_t weight = 0;
    uint32_t sizeBits = 0;
    bool italic = false;
    FontRef font;
    chain* c = nullptr;
    bool is(const Style& s) const {
      return c && weight == s.Weight && sizeBits == std::bit_cast<uint32_t>(s.Size) && italic == s.Italic &&
             family == s.Family && lang == s.Lang;
    }
  } lastBase;

  // Application fonts.
  std::vector<faceRef> custom;
  std::unordered_map<std::string, std::string> aliases;  // lower-case name -> family
  std::vector<std::string> names;

  // Shaping state reused from paragraph to paragraph (shaping runs under the System's lock);
  // resetScratch releases it once it has grown past 4096 glyphs.
  // A run of one style, level, font, script and language (or one tab or object rune), and the
  // part of one on a line.
  struct shapeItem {
    int64_t start = 0, end = 0;
    uint8_t level = 0;
    uint32_t style = 0, lang = 0;  // indexes of the paragraph's styles and languages
    hb_script_t script = HB_SCRIPT_LATIN;
    FontRef font;
    bool tab = false, object = false;
    float objectWidth = 0;
    size_t g0 = 0, g1 = 0;  // glyph range in the shaped list
    // The glyphs' clusters ascend (even level) or descend (odd level) along the list, as
    // HarfBuzz makes them: a line's part of the item is then found by binary search.
    bool monotone = false;
  };
  struct shapePiece {
    const shapeItem* it;
    int64_t start, end;
    uint8_t level;
  };
  // Working storage of shape, kept between calls so a paragraph allocates little beyond its
  // result.
  struct shapeBuffers {
    // The fonts of a plain paragraph's spans (see plainItems) and the style they are asked with.
    struct spanFont {
      const Span* span = nullptr;
      FontRef primary;
      uint64_t has[2] = {0, 0};  // the printable ASCII characters primary has
    };
    std::vector<spanFont> spanFonts;
    Style spanStyle;
    std::vector<const Style*> styles;
    std::vector<const Span*> styleSpan;
    std::vector<shapeItem> items;
    std::vector<hb_feature_t> feats;
    std::vector<std::pair<int64_t, int64_t>> lineRanges;
    std::vector<shapePiece> pieces;
    std::vector<uint8_t> pieceLevels;
    std::vector<int32_t> order;
    // The paragraph's code points as shaped: the caller's text, or runes when it needed mending.
    std::span<const char32_t> text;
    std::vector<char32_t> runes;
    std::vector<char16_t> units;
    std::vector<int64_t> unitToRune, runeToUnit;
    std::vector<uint32_t> graphemes;
    std::vector<uint32_t> styleOf, langOf;
    std::vector<std::string> langs;
    std::vector<uint8_t> levels;
    std::vector<hb_script_t> scripts;
    std::vector<Glyph> glyphs;  // the plain path's, placed
    // The general path's glyphs as HarfBuzz gives them, 12 bytes each: the font is the item's,
    // and each line makes its Glyphs from its own stretch. The few glyphs HarfBuzz moves off the
    // pen (marks, kerning by offset) have their offsets in a list of their own, in glyph order.
    struct shapedGlyph {
      uint32_t id = 0;
      uint32_t cluster = 0;  // rune offset in the paragraph
      float advance = 0;
    };
    struct shapedOffset {
      size_t index = 0;  // of the glyph in shaped
      float x = 0, y = 0;
    };
    // The shaped glyphs in blocks, so that behind the lines of a long paragraph the blocks no
    // later line reads can go.
    class shapedList {
     public:
      static constexpr size_t kShift = 12, kBlock = size_t{1} << kShift;
      size_t size() const { return n_; }
      void clear() { n_ = 0, live_ = 0; }
      shapedGlyph& emplace_back() {
        // A block is found (or made) only when the list enters it.
        if ((n_ & (kBlock - 1)) == 0) enter();
        shapedGlyph& g = blocks_[n_ >> kShift][n_ & (kBlock - 1)];
        n_++;
        g = {};
        return g;
      }
      shapedGlyph& operator[](size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
      const shapedGlyph& operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
      // Lets go the blocks wholly below glyph i; the glyphs below liveFrom() are gone.
      void releaseBelow(size_t i) {
        for (size_t b = live_ >> kShift; b < (i >> kShift); b++) blocks_[b].reset();
        live_ = std::max(live_, i & ~(kBlock - 1));
      }
      size_t liveFrom() const { return live_; }
      size_t capacity() const { return blocks_.size() * kBlock; }

     private:
      void enter() {
        size_t b = n_ >> kShift;
        if (b == blocks_.size()) blocks_.emplace_back();
        if (!blocks_[b]) blocks_[b] = std::make_unique_for_overwrite<shapedGlyph[]>(kBlock);
      }
      std::vector<std::unique_ptr<shapedGlyph[]>> blocks_;
      size_t n_ = 0, live_ = 0;
    };
    shapedList shaped;
    std::vector<shapedOffset> offsets;
    std::vector<float> advance;
    // Graphemes of more than kMaxClusterRunes code points, [start, end) in ascending order: only
    // their first kMaxClusterRunes are shaped, the rest stands as one U+FFFD.
    std::vector<std::pair<int64_t, int64_t>> capped;
  } buffers;
  // Items longer than this many runes are shaped by HarfBuzz in pieces of about this length, cut
  // where it reports breaking safe, so that its buffer stays small (tests lower it).
  int64_t shapeChunk = 4096;
  // The pieces of long items as HarfBuzz shaped them, by what decides its output: the font,
  // direction, script, language and features, and the piece's runes with the context HarfBuzz
  // sees on either side. A long paragraph laid out again after an edit (a keystroke on a
  // 50,000-character line) takes every piece the edit did not reach from here and shapes only the
  // others (see shapeRange). Least recently used pieces go past kPieceBytes.
  struct shapedPiece {
    uint64_t hash = 0;
    hb_font_t* font = nullptr;  // referenced while the piece is kept, so no other font reuses it
    hb_direction_t dir = HB_DIRECTION_INVALID;
    hb_script_t script = HB_SCRIPT_INVALID;
    hb_language_t lang = HB_LANGUAGE_INVALID;
    std::vector<hb_feature_t> feats;
    std::u32string text;                // the piece's runes and their context
    uint32_t before = 0;                // runes of context at the front of text
    bool whole = false;                 // the piece ran to its item's end (it is kept whole)
    int64_t end = 0;                    // runes of the piece (from its start) up to its cut
    std::vector<hb_glyph_info_t> info;  // the kept glyphs, clusters less the piece's start
    std::vector<hb_glyph_position_t> pos;
    uint64_t used = 0;
    size_t bytes() const;
  };
  static constexpr size_t kPieceBytes = size_t{16} << 20;
  struct pieceCache {
    std::vector<shapedPiece> pieces;
    size_t bytes = 0;
    uint64_t clock = 0;
    int64_t hits = 0, misses = 0;  // for tests
    void clear();
  } pieces;
  // Words of short items as HarfBuzz shaped them, by what decides its output: the font (face
  // and size), direction, script, language, features and the word's runes. A word is a stretch
  // of an item from a grapheme after a space up to and through the spaces that end it; it is cut
  // only where the font cannot act across the space (no substitution or positioning lookup, nor
  // a legacy kerning or AAT table, reads the space glyph) and, for scripts whose shaping reads
  // the text around a buffer, only between spaces. An item whose words are all kept is then
  // made from them without HarfBuzz (rows coming into view reshape mostly words seen before),
  // with the glyphs of shaping it whole. Two generations of at most kWordBytes each: a word
  // found in the older one moves to the newer one, and the older one goes when the newer fills,
  // so that at most 2 * kWordBytes are held.
  struct wordKey {
    hb_font_t* font = nullptr;
    hb_direction_t dir = HB_DIRECTION_INVALID;
    hb_script_t script = HB_SCRIPT_INVALID;
    hb_language_t lang = HB_LANGUAGE_INVALID;
    uint32_t feats = 0;  // index of the feature list in wordCache::featureLists
    std::u32string_view text;
    bool operator==(const wordKey& o) const {
      return font == o.font && dir == o.dir && script == o.script && lang == o.lang && feats == o.feats &&
             text == o.text;
    }
  };
  // One glyph of a kept word, 16 bytes: its cluster counts from the word's start.
  struct wordGlyph {
    uint32_t id = 0;
    uint32_t cluster = 0;
    int32_t advance = 0;
    int16_t x = 0, y = 0;  // offsets, 26.6 fixed point (larger ones are not kept)
  };
  struct shapedWord {
    std::u32string text;  // what the key's text views
    std::vector<wordGlyph> glyphs;
    size_t bytes() const;
  };
  struct wordHash {
    size_t operator()(const wordKey& k) const;
  };
  static constexpr size_t kWordBytes = size_t{1} << 20;
  // The longest word kept, in runes: longer ones seldom come again.
  static constexpr int64_t kLongestWord = 48;
  struct wordCache {
    struct generation {
      std::unordered_map<wordKey, std::unique_ptr<shapedWord>, wordHash> words;
      size_t bytes = 0;
    };
    generation fresh, old;
    // Whether a face's words may be cut at spaces, learnt on first need.
    std::unordered_map<hb_face_t*, bool> faces;
    std::vector<std::vector<hb_feature_t>> featureLists{{}};
    bool enabled = true;                       // tests turn it off to compare
    int64_t hits = 0, misses = 0, bypass = 0;  // words, for tests and the benchmark
    // Scratch: an item's words and the glyphs made from them.
    struct word {
      int64_t start = 0, end = 0;
      const shapedWord* kept = nullptr;
      size_t g0 = 0, g1 = 0;  // glyphs in info and pos
    };
    std::vector<word> list;
    std::vector<hb_glyph_info_t> info, visualInfo;
    std::vector<hb_glyph_position_t> pos, visualPos;
    std::vector<std::pair<size_t, size_t>> spans;
    const shapedWord* find(const wordKey& k);
    void keep(const wordKey& k, std::unique_ptr<shapedWord> w);
    void turnOver();
    void clear();
    ~wordCache();
  } words;
  bool spaceSafe(hb_font_t* font);
  static bool plainSpans(std::span<const Span> spans);
  bool plainItems(const FontRef& baseFont, chain& c, const Style& base, std::span<const Span> spans);
  bool shapePlain(const Style& base, float width, lineSink& sink);
  void plainLine(lineSink& sink);
  // The line being handed to a sink; its vectors keep their storage from line to line.
  shapedLine current;
  // Set while a paragraph is shaped again the general way (see shape); tests set it to shape
  // every paragraph that way.
  bool generalOnly = false;
  // Paragraphs the plain way shaped, for tests.
  uint64_t plainParagraphs = 0;
  // Lines a caller of shape handed back, their runs emptied (see recycle).
  std::vector<shapedLine> spareLines;
  hb_buffer_t* buffer = nullptr;
  UBiDi* bidi = nullptr;
  std::map<std::string, UBreakIterator*> breakers;  // by locale
  UBreakIterator* breaker(const std::string& lang);

  // Rendering settings from fontconfig, read once.
  bool settingsRead = false;
  bool aliased = false, subpixel = false, bgr = false;
  int hintStyle = 1;
  void settings();
  // The outline of glyph id at an em of size (26.6 pixels), hinted or not, from fc's outline
  // cache or loaded into it; null when the glyph has none.
  FT_Glyph outline(face& fc, uint32_t id, FT_F26Dot6 size, bool hinted);
  // Glyph outlines FreeType loaded for glyph() and bitmaps it rendered from them, for tests.
  int64_t outlineLoads = 0, outlineRenders = 0;
};

std::string lowerASCII(std::string_view s);
// fontconfig's language for a BCP 47 tag ("zh-Hans" -> "zh-cn").
std::string fcLang(std::string_view tag);

}  // namespace navo::text::ft
