// The seam between the text System and its back ends: the engine interface, the records it
// exchanges, the stub engine (fixed metrics, draws nothing) and the small routines engines share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/scene.h"
#include "navo/internal/text/text.h"

namespace navo::text {

// A grapheme of more code points than this (a letter under thousands of combining marks, an emoji
// sequence of thousands of joiners) is shaped as its first kMaxClusterRunes code points and one
// U+FFFD for the rest: mark positioning and font fallback would otherwise spend time growing with
// the square of its length. Unicode's stream-safe form allows 30 marks in a row. Every engine
// caps at this length.
inline constexpr int64_t kMaxClusterRunes = 32;

// One shaped run of a line: its font, its rune range in the paragraph and its glyphs. Glyph
// clusters are paragraph offsets, negative for glyphs that belong to no rune.
// A run's glyphs may hold their font as a view (see fontView): the run's font owns it, and the
// line made from the run owns it in turn (see GlyphList::adoptFont).
struct shapedRun {
  FontRef font;
  int64_t start = 0, end = 0;
  std::vector<Glyph> glyphs;
};

// One line as the engine broke it: [start, end) in the paragraph, trailing white space included.
struct shapedLine {
  int64_t start = 0, end = 0;
  std::vector<shapedRun> runs;
};

// The font as a pointer that owns nothing: copying it touches no reference count, which for the
// glyphs of a long paragraph (one copy and one release each, atomically) cost more than placing
// them. Only glyphs of a run whose font owns the same font hold one.
inline FontRef fontView(const FontRef& f) { return FontRef(FontRef{}, f.get()); }

// Takes the lines of a paragraph one by one as an engine makes them.
class lineSink {
 public:
  virtual ~lineSink() = default;
  // How many lines follow; called once, before the first, when the engine knows.
  virtual void expect(size_t lines) { (void)lines; }
  // One line, the callee's to consume (it may move the glyphs out); the engine may reuse its
  // storage once the call returns.
  virtual void take(shapedLine& line) = 0;
};

// One rasterised glyph. Empty (w or h 0) means nothing to draw.
struct bitmap {
  int64_t left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> pix;
  bool color = false;
  bool subpixel = false;
};

struct feature {
  std::string tag;  // 4 bytes
  uint32_t value = 0;
  friend bool operator==(const feature&, const feature&) = default;
};

class Layout;
// A decoration request: glyphs [i, j) of one line of a layout.
struct decoRange {
  const Layout* l = nullptr;
  const Line* line = nullptr;
  int64_t i = 0, j = 0;
  FontRef font;
  float x = 0, y = 0;
  float scale = 1;
  Decoration d = Underline;
};

// Reusable shaping storage an engine may embed.
struct shapeScratch {
  std::vector<Glyph> glyphs;
  std::vector<shapedRun> runs;
  std::vector<shapedLine> lines;
  void resetScratch();
};

// The text engine. The System calls it only under its own lock.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::vector<FontFamily> appFamilies() = 0;
  virtual float baseline(float y) = 0;
  virtual std::vector<Stroke> decorate(const decoRange& r) = 0;
  // The same face at the same size must come back as the same record.
  virtual FontRef font(const Style& normalised) = 0;
  virtual bitmap glyph(const FontRef& f, uint32_t id, float scale, float subpixel, Shade shade,
                       bool subpixelRendering) = 0;
  virtual bool join() = 0;
  virtual std::pair<int, bool> positions(const FontRef& f, float scale, bool subpixelRendering) = 0;
  virtual base::Status registerFont(std::string_view data, std::string_view name) = 0;
  virtual void resetScratch() = 0;
  // Takes back lines shape returned once the caller is done with them (their glyphs may have been
  // moved out), so that their storage serves a later paragraph. Engines may just drop them.
  virtual void recycle(std::vector<shapedLine>&& lines) { lines.clear(); }
  virtual std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base,
                                        std::span<const Span> runs, float width, bool rtl,
                                        bool wholeWords) = 0;
  // Shapes as shape does, handing each line to the sink as it is made, so that a long paragraph
  // is never held as glyphs of every line at once. Engines that make the lines all together hand
  // them over afterwards.
  virtual void shapeLines(std::span<const char32_t> text, const Style& base, std::span<const Span> runs,
                          float width, bool rtl, bool wholeWords, lineSink& sink) {
    std::vector<shapedLine> lines = shape(text, base, runs, width, rtl, wholeWords);
    sink.expect(lines.size());
    for (shapedLine& l : lines) sink.take(l);
    recycle(std::move(lines));
  }
  // A listing function that runs without the System's lock, or none.
  virtual std::function<std::vector<FontFamily>()> systemFamilies() = 0;
  virtual std::pair<scene::TextParams, bool> textParams() = 0;
};

// Optional capabilities, found at run time.
class uiFamilySetter {
 public:
  virtual ~uiFamilySetter() = default;
  virtual void setUIFamily(std::string_view family) = 0;
};
class fontRenderer {
 public:
  virtual ~fontRenderer() = default;
  virtual void setFontRendering(const std::string& a, const std::string& b, const std::string& c) = 0;
};
class fontForgetter {
 public:
  virtual ~fontForgetter() = default;
  virtual int64_t fontCount() = 0;
  virtual void forgetFonts() = 0;
};

// Stands in when no platform engine starts: every code point is a glyph half the font size wide,
// ascent 0.8 and descent 0.2 of the size, one line per paragraph, nothing drawn.
class stubEngine final : public Engine {
 public:
  std::vector<FontFamily> appFamilies() override { return {}; }
  float baseline(float y) override;
  std::vector<Stroke> decorate(const decoRange&) override { return {}; }
  FontRef font(const Style& s) override;
  bitmap glyph(const FontRef&, uint32_t, float, float, Shade, bool) override { return {}; }
  bool join() override { return false; }
  std::pair<int, bool> positions(const FontRef&, float, bool) override { return {1, true}; }
  base::Status registerFont(std::string_view, std::string_view) override;
  void resetScratch() override { scratch.resetScratch(); }
  std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base, std::span<const Span> runs,
                                float width, bool rtl, bool wholeWords) override;
  std::function<std::vector<FontFamily>()> systemFamilies() override { return nullptr; }
  std::pair<scene::TextParams, bool> textParams() override { return {scene::TextParams{}, false}; }

 private:
  shapeScratch scratch;
  std::map<float, FontRef> fonts;
};

// The platform engine (DirectWrite on Windows); an error where none can start.
base::Result<std::unique_ptr<Engine>> newPlatformEngine();

std::string generic(std::string_view family);
std::vector<feature> features(std::string_view s);
std::vector<std::string> familyList(std::string_view s);
void appendUTF16(std::vector<char16_t>& units, std::vector<int64_t>& index, std::span<const char32_t> runes);
std::pair<std::vector<char16_t>, std::vector<int64_t>> utf16Text(std::span<const char32_t> runes);
// Underline and strike-through strokes for a decoration request: one per run of glyphs of one
// font (inline objects give none), edges snapped to eighths of a device pixel.
std::vector<Stroke> decorateGlyphs(const decoRange& r);

}  // namespace navo::text
