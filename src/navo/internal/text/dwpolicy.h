// What the DirectWrite engine decides around its platform calls, kept free of DirectWrite so it
// builds and is tested everywhere: family resolution and fallback lists, the format table, the
// mapping of recorded glyph runs, lines, tabs and inline objects to shaped lines, the rendering
// settings and subpixel positions, ClearType channel processing and colour-layer compositing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navo/internal/scene/scene.h"
#include "navo/internal/text/engine.h"

namespace navo::text::dw {

// ---- families ----

// The system families a generic family stands for, tried in order ("system-ui", "sans-serif",
// "serif", "monospace").
const std::vector<std::string>& genericFamilies(const std::string& g);

// One resolved family: its name and whether it lies in the application collection.
struct family {
  std::string name;
  bool custom = false;
  friend bool operator==(const family&, const family&) = default;
};

// Application-font aliases (lower-case name -> family name) and the system's existence test.
using aliasTable = std::unordered_map<std::string, std::string>;
using existsFn = std::function<bool(const std::string&)>;

// The family a family list resolves to: the first entry that exists (generic entries through
// their candidates, application fonts before system fonts), else the first existing system-ui
// candidate, else "Segoe UI".
family resolveFamily(std::string_view list, const aliasTable& aliases, const existsFn& has);
// The families after the primary one that a fallback chain maps to, in list order (generic
// entries never join).
std::vector<family> fallbackFamilies(std::string_view list, const aliasTable& aliases, const existsFn& has);

// ---- cache keys and the bounded format table ----

struct formatKey {
  std::string list, family;
  bool custom = false;
  int64_t weight = 400;
  bool italic = false;
  float size = 14;
  std::string lang;
  auto tie() const { return std::tie(list, family, custom, weight, italic, size, lang); }
  friend bool operator<(const formatKey& a, const formatKey& b) { return a.tie() < b.tie(); }
};

struct faceKey {
  std::string family;
  bool custom = false;
  int64_t weight = 400;
  bool italic = false;
  auto tie() const { return std::tie(family, custom, weight, italic); }
  friend bool operator<(const faceKey& a, const faceKey& b) { return a.tie() < b.tie(); }
};

// Text formats by key, at most kMaxFormats: a full table is emptied wholesale before the next
// insertion (releasing every value), never partly.
template <class V>
class formatTable {
 public:
  static constexpr size_t kMaxFormats = 256;
  V* find(const formatKey& k) {
    auto it = m_.find(k);
    return it == m_.end() ? nullptr : &it->second;
  }
  V& insert(const formatKey& k, V v) {
    if (m_.size() >= kMaxFormats) m_.clear();
    return m_.insert_or_assign(k, std::move(v)).first->second;
  }
  // Drops the formats of application families (after a registration).
  void dropCustom() {
    std::erase_if(m_, [](const auto& e) { return e.first.custom; });
  }
  size_t size() const { return m_.size(); }

 private:
  std::map<formatKey, V> m_;
};

// ---- shaping results ----

// One glyph run as the renderer recorded it: copies of everything the description held.
struct recordedRun {
  const void* face = nullptr;
  float size = 0;
  bool rtl = false;
  uint32_t pos = 0, n = 0;  // UTF-16 position and length
  float x = 0;              // the pen position the run was drawn at
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<std::pair<float, float>> offsets;  // advance offset, ascender offset; may be empty
  std::vector<uint16_t> clusters;                // one entry per UTF-16 unit
};

// For each glyph, the UTF-16 unit (relative to the run) of the cluster it belongs to; glyphs no
// cluster covers map to unit 0.
std::vector<uint32_t> glyphUnits(std::span<const uint16_t> clusters, size_t glyphCount);
// The shaped run of a recorded run whose first unit lies at pen x.
shapedRun runOf(const recordedRun& r, const FontRef& font, std::span<const int64_t> unitToRune, float x);
// The pen position before UTF-16 unit u of a recorded run, from where it was drawn and the
// advances of the glyphs of earlier units (to the left for right-to-left runs).
float penBefore(const recordedRun& r, uint32_t u);
// The word wrapping of a paragraph: NO_WRAP (1) without a positive width, else WHOLE_WORD (3)
// when words must not break, else WRAP (0).
int wordWrapping(float width, bool wholeWords);
// For each rune its first UTF-16 unit, then the unit count.
std::vector<int64_t> runeToUnit(std::span<const char32_t> runes);
// Lines from the platform's line lengths (UTF-16 units); ends receives each line's end unit.
std::vector<shapedLine> linesOf(std::span<const uint32_t> lengths, uint32_t units,
                                std::span<const int64_t> unitToRune, std::vector<uint32_t>& ends);
// The line holding UTF-16 position pos (the first whose end is past it), or -1.
int64_t lineAt(std::span<const uint32_t> ends, uint32_t pos);
// The line of an inline object at unit u: the first line but the last whose end is past u, else
// the last line.
size_t objectLine(std::span<const uint32_t> ends, uint32_t u);
// Replaces the tab at rune index rune with one object glyph of the given width at x.
void placeTab(shapedLine& line, int64_t rune, const FontRef& font, float x, float width);
// Inserts the one-glyph run of an inline object rune before the first run drawn at or right of it.
void insertObjectRun(shapedLine& line, int64_t rune, float left, float width, bool rtl);

// One rune of an inline-object span.
struct objectRune {
  int64_t rune = 0;
  float w = 0, h = 0;
};
// The rune range of each span ([previous end, min(End, n)], never reversed).
std::vector<std::pair<int64_t, int64_t>> spanRanges(std::span<const Span> spans, int64_t n);
// Every rune of every object span, in order.
std::vector<objectRune> objectRunes(std::span<const Span> spans, int64_t n);

// ---- long paragraphs ----

// The most runes one DirectWrite layout is given: a longer paragraph is laid out in pieces of at
// most this many (DirectWrite's cluster maps index glyphs in 16 bits, and Wine's dwrite.dll
// faults on paragraphs of some 128 KiB), so its time stays in proportion to its length.
inline constexpr int64_t kPieceRunes = 8192;

// A paragraph as DirectWrite is given it when a grapheme has more than kMaxClusterRunes code
// points: such a grapheme goes in as its first kMaxClusterRunes and one U+FFFD for the rest, as
// the Linux engine shapes it.
struct clusterCap {
  std::vector<char32_t> runes;  // the text given; empty when no grapheme is over the cap
  // Per given rune and its end: the paragraph rune (a U+FFFD: the first of the tail it stands for).
  std::vector<int64_t> toText;
  // Per paragraph rune and its end: the given rune (a dropped rune: its U+FFFD).
  std::vector<int64_t> toGiven;
  std::vector<std::pair<int64_t, int64_t>> capped;  // the capped graphemes, ascending
};
clusterCap capClusters(std::span<const char32_t> text);
// Moves lines of the given text onto the paragraph: boundaries through toText, and every glyph of
// a capped grapheme into the grapheme's cluster.
void uncapLines(std::vector<shapedLine>& lines, const clusterCap& cap);
// The spans over the given text (each End through toGiven).
std::vector<Span> capSpans(std::span<const Span> spans, const clusterCap& cap, int64_t n);

// Where the piece of text that starts at from ends: the text's end when at most limit runes
// remain, else at most limit runes on, before the last white space where a line may break that
// leaves shaping as it is (after a rune that is not white space), else at the last grapheme
// boundary, else at from + limit.
int64_t pieceEnd(std::span<const char32_t> text, int64_t from, int64_t limit);
// The spans of runes [from, to), their ranges taken from spanRanges of the whole text and their
// ends made relative to from.
std::vector<Span> pieceSpans(std::span<const Span> spans, std::span<const std::pair<int64_t, int64_t>> ranges,
                             int64_t from, int64_t to);
// Moves a line by runes (its bounds, its runs' and its glyphs' clusters) and dx (its glyphs).
void shiftLine(shapedLine& line, int64_t runes, float dx);
// The least x of a line's glyphs and the greatest x past one (x plus advance); 0, 0 for none.
std::pair<float, float> lineExtent(const shapedLine& line);

// Lays out the text in pieces of at most limit runes cut by pieceEnd: piece(from, to, width)
// lays out runes [from, to) at that width, its lines relative to from. With wrapping, the last
// line of a piece is laid out again at the start of the next one, so every line but one that is
// longer than a piece comes from one layout; a line longer than a piece is the pieces' lines
// joined, each laid out in the width the line has left and moved to follow the ones before it
// (to their right, or to their left in a right-to-left paragraph).
using pieceFn = std::function<std::vector<shapedLine>(int64_t from, int64_t to, float width)>;
std::vector<shapedLine> shapeInPieces(std::span<const char32_t> text, float width, bool rtl, int64_t limit,
                                      const pieceFn& piece);

// ---- rendering settings ----

// Platform constants the decisions use.
enum renderingMode : int {
  modeDefault = 0,
  modeAliased = 1,
  modeGdiClassic = 2,
  modeGdiNatural = 3,
  modeNatural = 4,
  modeNaturalSymmetric = 5,
  modeOutline = 6,
  modeNaturalSymmetricDownsampled = 7,
};
enum pixelGeometry : int { geometryFlat = 0, geometryRGB = 1, geometryBGR = 2 };
constexpr uint32_t kSmoothingClearType = 2;  // FE_FONTSMOOTHINGCLEARTYPE

// What the platform reports, as read once per engine.
struct platformSettings {
  bool haveParams = false;  // the default rendering parameters could be made
  float gamma = 0, contrast = 0, greyContrast = 0, clearLevel = 1;
  int geometry = geometryFlat, renderingMode = modeDefault;
  uint32_t smoothing = 0, smoothingType = 0;  // system parameters, 0 when unread
};
struct renderSettings {
  scene::TextParams text;
  bool clearType = false, bgr = false, aliased = false;
  float clearLevel = 1;
};
renderSettings decideSettings(const platformSettings& p);
std::pair<scene::TextParams, bool> textParamsOf(const renderSettings& s);
// The rendering and grid-fit mode from a recommendation (ok false: the call failed or no face
// view answers).
std::pair<int, int> recommendedMode(bool ok, int mode, int gridFit);
// Horizontal subpixel positions for a rendering mode.
int positionsFor(int mode, bool wish, bool clearType);

// ---- rasterisation ----

struct pixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t w() const { return int64_t(right) - left; }
  int64_t h() const { return int64_t(bottom) - top; }
  bool empty() const { return left >= right || top >= bottom; }
};
constexpr int64_t kMaxTextureSide = 2048;
// Bounds worth a texture: non-empty and no side beyond what the glyph cache keeps.
bool textureFits(const pixelRect& r);

// ClearType coverage: three texture bytes per pixel become red, green, blue and their mean,
// channels pulled toward the mean by level (clamped to 0..1), swapped first when bgr.
void clearTypePixels(const uint8_t* texture, size_t pixels, bool bgr, float level, uint8_t* out);
// Grey coverage from a ClearType texture (platforms without the grey texture path).
void greyFromClearType(const uint8_t* texture, size_t pixels, uint8_t* out);

// One rasterised colour layer.
struct colorLayer {
  pixelRect r;
  std::vector<uint8_t> alpha;
  std::array<float, 4> color{};
};
// The colour of a layer: its run colour, or opaque black for palette index 0xFFFF.
std::array<float, 4> layerColor(std::array<float, 4> runColor, uint16_t paletteIndex);
// The layers composited in order over their union, premultiplied RGBA; empty without layers or
// when the union is larger than a texture may be.
bitmap compositeLayers(std::span<const colorLayer> layers);

// Whether a family is one of the thin families drawn with extra contrast.
bool thinFamily(std::string_view englishName);

// "<what> (HRESULT 0x8007000e)".
std::string hresultError(std::string_view what, uint32_t hr);

}  // namespace navo::text::dw
