// The value types of the text system: styles, layout requests, style runs and their encoded form,
// and the records of a finished layout. Lengths are logical pixels unless a type says device
// pixels; text positions are rune offsets (indexes of Unicode code points), never byte offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/index_iterator.h"

namespace navo::text {

// A text style. Compared by value; 0 and -0 are equal.
struct Style {
  std::string Family;  // comma-separated family list; empty: the UI family
  float Size = 0;      // 0 or less: 14
  int64_t Weight = 0;  // 1..999; 0 or less: 400, above 999: 999
  bool Italic = false;
  float LineHeight = 0;     // multiple of the size; 0 or less: the font's natural height
  float LetterSpacing = 0;  // extra space after every character
  std::string Features;     // "liga=0, kern"
  std::string Lang;         // BCP 47; empty: the system's language

  float FontSize() const { return Size > 0 ? Size : 14; }
  int64_t weight() const { return Weight <= 0 ? 400 : Weight > 999 ? 999 : Weight; }
  friend bool operator==(const Style&, const Style&) = default;
};

// Horizontal alignment. Start and end follow the line's direction; left and right do not. Any
// other value aligns like AlignLeft.
enum Align : uint8_t { AlignStart = 0, AlignCenter = 1, AlignEnd = 2, AlignLeft = 3, AlignRight = 4 };

enum Decoration : uint8_t { Underline = 0, StrikeThrough = 1 };

// The contrast class of a glyph image: 0..3 luminance classes, 4 thick, 5 flat.
using Shade = uint8_t;

// One layout request; the key of the layout cache.
struct Params {
  std::string Text;  // UTF-8; a line feed ends a paragraph
  text::Style Style;
  float Width = 0;  // wrap width and alignment box; 0 or less: no wrapping
  int64_t MaxLines = 0;
  std::string Ellipsis;  // empty: "…"
  bool NoWrap = false;
  text::Align Align = AlignStart;
  bool RTL = false;  // base direction of paragraphs no character decides
  bool KeepSpaces = false;
  bool NoBreakWords = false;
  std::string Spans;  // EncodeSpans of the style runs; empty: the base style throughout

  friend bool operator==(const Params&, const Params&) = default;
};

// One style run, the decoded form of an entry of Params::Spans.
struct Span {
  int64_t End = 0;  // rune offset where the run ends (exclusive)
  std::string Family;
  float Size = 0;
  int64_t Weight = 0;
  bool Italic = false;
  float LetterSpacing = 0;
  std::string Features;
  float ObjectWidth = 0;  // greater than 0: an inline object
  float ObjectHeight = 0;
  std::string Lang;

  // The base style with this run's overrides.
  text::Style style(const text::Style& base) const;
};

struct Range {
  int64_t Start = 0, End = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Rect {
  float X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One decoration stroke, device pixels.
struct Stroke {
  float X0 = 0, X1 = 0, Top = 0, Bottom = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

std::string EncodeSpans(const std::vector<Span>& spans);
// Decodes what it can: at the first damaged or truncated span it stops and returns the spans
// before it.
std::vector<Span> DecodeSpans(std::string_view s);
Shade ShadeOf(uint8_t red, uint8_t green, uint8_t blue);

// ---- layout and font records ----

// A resolved font. Made only by an engine and never changed; its identity is a cache key.
struct Font {
  float Size = 0, Ascent = 0, Descent = 0, LineGap = 0;
  void* native = nullptr;
  bool shaded = false, thin = false, thickens = false;
  float underlineTop = 0, underlineThick = 0, strikeTop = 0, strikeThick = 0;
};
using FontRef = std::shared_ptr<const Font>;

// A layout holds one Glyph for (about) every character of its text, so the fields are ordered to
// leave no padding: the flags share the 8 bytes of the five 4-byte fields before them.
struct Glyph {
  FontRef Font;
  uint32_t ID = 0;
  float Size = 0;
  float X = 0;  // pen position
  float Y = 0;  // baseline y
  float Advance = 0;
  bool RTL = false;
  bool Object = false;
  int64_t Cluster = 0;  // rune offset of the first rune of the glyph's cluster
  int64_t Runes = 0;    // runes of the cluster; 0 for ellipsis glyphs
};
static_assert(sizeof(void*) != 8 || sizeof(FontRef) != 16 || sizeof(Glyph) == 56, "a Glyph has no padding");

// One glyph of a finished line as a GlyphList hands it out: its font by reference into the list,
// the rest by value. Converts to a Glyph where a reader needs one of its own.
struct GlyphRef {
  const FontRef& Font;
  uint32_t ID = 0;
  float Size = 0;
  float X = 0;
  float Y = 0;
  float Advance = 0;
  bool RTL = false;
  bool Object = false;
  int64_t Cluster = 0;
  int64_t Runes = 0;
  operator Glyph() const;  // NOLINT(google-explicit-constructor): a reader's own copy
};

// The glyphs of one finished line, 20 bytes a glyph. What is the same for many glyphs is kept
// once: fonts and sizes in a table the glyphs index, the baseline in the list (a glyph whose y
// differs, its rune count if large, or a font past the table's reach are in a side list of the
// few that need them). Glyphs are added whole and read whole (operator[], iteration) or one field
// at a time.
class GlyphList {
 public:
  GlyphList() = default;
  // Glyphs placed on a baseline at 0 (tests build lines so).
  GlyphList(std::initializer_list<Glyph> glyphs);
  size_t size() const { return slots_.size(); }
  size_t capacity() const { return slots_.capacity(); }
  bool empty() const { return slots_.empty(); }
  void clear();
  void reserve(size_t n) { slots_.reserve(n); }
  // The y of every glyph not placed off the baseline; set before glyphs are added.
  void setBaseline(float y) { baseline_ = y; }
  float baseline() const { return baseline_; }
  void push_back(const Glyph& g);
  // Adds glyphs, each moved right by dx.
  void append(std::span<const Glyph> glyphs, float dx);
  // Moves every glyph by dx.
  void shiftX(float dx);
  // Makes owner own the table's entries of its font: glyphs appended with a view of a font (see
  // fontView in engine.h) leave entries that own nothing until the font's owner is adopted.
  void adoptFont(const FontRef& owner);
  // Heap bytes held.
  int64_t bytes() const;

  uint32_t id(size_t i) const { return slots_[i].id; }
  float x(size_t i) const { return slots_[i].x; }
  float advance(size_t i) const { return slots_[i].advance; }
  int64_t cluster(size_t i) const { return clusterBase_ + slots_[i].cluster; }
  bool rtl(size_t i) const { return slots_[i].meta & kRTL; }
  bool object(size_t i) const { return slots_[i].meta & kObject; }
  int64_t runes(size_t i) const {
    const uint32_t r = slots_[i].meta & kRunesMask;
    return r == kRunesMask ? extraOf(i).runes : int64_t(r);
  }
  float y(size_t i) const;
  // Inline: painting reads a glyph's font and size once a glyph.
  const FontRef& font(size_t i) const {
    const uint32_t fi = slots_[i].meta >> kFontShift;
    return fi == kFontSpill ? extraOf(i).font : entry(fi).font;
  }
  float fontSize(size_t i) const {
    const uint32_t fi = slots_[i].meta >> kFontShift;
    return fi == kFontSpill ? extraOf(i).size : entry(fi).size;
  }

  GlyphRef operator[](size_t i) const;
  GlyphRef front() const { return (*this)[0]; }
  GlyphRef back() const { return (*this)[size() - 1]; }

  class iterator : public base::IndexIterator<iterator, Glyph, GlyphRef> {
   public:
    iterator() = default;
    iterator(const GlyphList* l, size_t i) : IndexIterator(i), l_(l) {}
    GlyphRef at(size_t i) const { return (*l_)[i]; }

   private:
    const GlyphList* l_ = nullptr;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  // meta: the rune count (kRunesMask means in the side list), the flags, and the font's index in
  // fonts_ (kFontSpill means in the side list).
  static constexpr uint32_t kRunesMask = 0x1FFF;
  static constexpr uint32_t kRTL = 1u << 13, kObject = 1u << 14, kExtra = 1u << 15;
  static constexpr uint32_t kFontShift = 16, kFontSpill = 0xFFFF;
  struct slot {
    uint32_t id;
    float x;
    float advance;
    int32_t cluster;  // less clusterBase_
    uint32_t meta;
  };
  static_assert(sizeof(slot) == 20);
  struct fontEntry {
    FontRef font;
    float size = 0;
  };
  struct extra {
    uint32_t index = 0;  // of the glyph
    float y = 0;
    int64_t runes = 0;
    FontRef font;  // only when the font index spills
    float size = 0;
  };
  const extra& extraOf(size_t i) const;
  void put(const Glyph& g, float dx);
  const fontEntry& entry(uint32_t fi) const { return fi == 0 ? font0_ : fonts_[fi - 1]; }

  std::vector<slot> slots_;
  // The font table: the first entry in place (most lines have one font), the others after it.
  uint32_t fontCount_ = 0;
  fontEntry font0_;
  std::vector<fontEntry> fonts_;
  std::vector<extra> extras_;  // in glyph order
  int64_t clusterBase_ = 0;
  float baseline_ = 0;
};

enum Affinity : uint8_t { Downstream = 0, Upstream = 1 };

struct CaretPosition {
  int64_t Index = 0;
  text::Affinity Affinity = Downstream;
  friend bool operator==(const CaretPosition&, const CaretPosition&) = default;
};

// One caret stop of a line, in x order.
struct caretStop {
  CaretPosition position;
  float x = 0;
  int arrival = 0;  // +1 reached moving right across its cluster, -1 moving left, 0 otherwise
};

struct Line {
  float X = 0, Y = 0, Width = 0, Height = 0, Baseline = 0, Ascent = 0, Descent = 0;
  int64_t Start = 0, End = 0;
  bool RTL = false;
  GlyphList Glyphs;
  // Caret tables, filled once per layout (see Layout::tables and Layout::stopTables).
  mutable std::vector<float> carets;
  mutable std::vector<caretStop> stops;
  mutable std::vector<float> upstream;
};

struct FontFamily {
  std::string Name;
  bool Monospaced = false;
  bool Registered = false;
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// One shaped and laid-out text. A layout handed out by the System is shared by every caller with
// equal Params and never changes afterwards; its caret tables and grapheme boundaries are filled
// exactly once (under once flags) by the first query that needs them, so any number of threads
// may query one layout at the same time.
class Layout {
 public:
  Layout() = default;
  explicit Layout(const text::Params& p) : Params(p) {}
  Layout(const Layout& o);
  Layout& operator=(const Layout&) = delete;

  text::Params Params;
  std::vector<char32_t> Runes;
  std::vector<Line> Lines;
  float Width = 0, Height = 0;
  bool Truncated = false;

  // Caret and selection queries.
  int64_t LineAt(int64_t offset) const;
  struct CaretBox {
    float x = 0, top = 0, height = 0;
    friend bool operator==(const CaretBox&, const CaretBox&) = default;
  };
  CaretBox Caret(int64_t offset) const;
  CaretBox CaretAt(CaretPosition pos) const;
  int64_t IndexAt(float x, float y) const;
  CaretPosition PositionAt(float x, float y) const;
  CaretPosition MoveCaret(CaretPosition pos, int64_t count) const;
  std::vector<Range> SelectionRanges(CaretPosition a, CaretPosition b) const;
  std::vector<Rect> AppendSelection(std::vector<Rect> rects, int64_t a, int64_t b, bool toEnd) const;
  // Selection(a, b) of each range, from one walk over the lines when the ranges are non-empty,
  // sorted and disjoint (a paragraph's inline pieces), else range by range.
  std::vector<std::vector<Rect>> Selections(std::span<const std::pair<int64_t, int64_t>> ranges) const;
  std::vector<Rect> Selection(int64_t a, int64_t b) const;
  std::vector<Rect> SelectionOn(int64_t a, int64_t b, bool toEnd) const;
  std::vector<Rect> SelectionVisual(int64_t a, int64_t b, bool toEnd) const;

  // Grapheme starts of Runes plus the rune count.
  const std::vector<int64_t>& Boundaries() const;
  const std::vector<float>& lineCarets(size_t line) const;
  const std::vector<caretStop>& visualStops(size_t line) const;

 private:
  int64_t caretLine(CaretPosition pos) const;
  // AppendSelection of sorted disjoint ranges, each range's rectangles appended to its own list;
  // toEnd reaches past the last line's end.
  void appendSelections(std::span<const std::pair<int64_t, int64_t>> ranges, bool toEnd,
                        std::span<std::vector<Rect>> outs) const;
  // Fills the boundaries and every line's carets and upstream carets, once.
  void tables() const;
  // Fills every line's stops (after tables), once.
  void stopTables() const;

  mutable std::once_flag once_, stopsOnce_;
  mutable std::vector<int64_t> boundaries_;
};

// Extended grapheme clusters (UAX #29) and the word rule of caret movement.
class Boundaries {
 public:
  // Keeps a view of runes (the caller keeps them unchanged) and finds the grapheme starts.
  void Reset(const std::vector<char32_t>& runes);
  std::vector<int64_t> GraphemeOffsets() const { return graphemes_; }
  const std::vector<int64_t>& graphemes() const { return graphemes_; }
  int64_t NextGrapheme(int64_t offset) const;
  int64_t PrevGrapheme(int64_t offset) const;
  int64_t NextWord(int64_t offset) const;
  int64_t PrevWord(int64_t offset) const;
  std::pair<int64_t, int64_t> WordAt(int64_t offset) const;

 private:
  const char32_t* runes_ = nullptr;
  int64_t n_ = 0;
  std::vector<int64_t> graphemes_;
};

// Grapheme starts of a text followed by its length (one entry, 0, for an empty text).
void GraphemeStarts(const char32_t* runes, int64_t n, std::vector<int64_t>& out);
// The same in 32 bits, for texts of fewer than 2^32 runes.
void GraphemeStarts(const char32_t* runes, int64_t n, std::vector<uint32_t>& out);
bool isWordRune(char32_t c);
bool isWhiteSpace(char32_t c);

// Decodes UTF-8 into code points; every invalid byte becomes one U+FFFD.
std::vector<char32_t> decodeRunes(std::string_view s);

}  // namespace navo::text
