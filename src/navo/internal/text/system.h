// The process-wide text service: engine, fonts, the layout cache and the frame hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/atlas.h"
#include "navo/internal/text/engine.h"
#include "navo/internal/text/text.h"
#include "navo/internal/text/textlock.h"

namespace navo::text {

// What a glyph, glyph run or mask request gives the painter: a rectangle of one of the atlases and
// where its corner goes relative to the pen (floor of the pen x) and the baseline.
struct GlyphImage {
  bool OK = false;
  bool Colored = false;   // four bytes per pixel, premultiplied, colour atlas
  bool Subpixel = false;  // per-channel coverage (red, green, blue, mean), colour atlas
  bool Thin = false;
  uint16_t X = 0, Y = 0, W = 0, H = 0;
  float Left = 0, Top = 0;
  bool inColor() const { return Colored || Subpixel; }
  friend bool operator==(const GlyphImage&, const GlyphImage&) = default;
};

// A picture for the mask cache: w x h coverage bytes, rows top to bottom.
struct MaskPicture {
  int64_t W = 0, H = 0;
  std::vector<uint8_t> Pix;
};

struct ParamsHash {
  size_t operator()(const Params& p) const;
};
struct StyleHash {
  size_t operator()(const Style& s) const;
};

class System {
 public:
  // The process-wide System, made on first use.
  static System& Shared();
  // A System over the given engine (tests use scripted engines); null makes the platform engine
  // or the stub on first need.
  explicit System(std::unique_ptr<Engine> eng = nullptr);
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System();

  void SetFontRendering(const std::string& a, const std::string& b, const std::string& c);
  void SetUIFamily(const std::string& family);
  void SetLanguage(const std::string& tag);
  std::string Language();
  base::Status RegisterFont(std::string_view data, std::string_view name);
  std::vector<FontFamily> FontFamilies();
  void Preload();

  std::shared_ptr<const text::Layout> Layout(const Params& p);
  std::shared_ptr<const text::Layout> Shape(const Params& p);
  uint64_t LayoutsMade();
  uint64_t Generation();
  struct LineMetrics {
    float ascent = 0, descent = 0, lineHeight = 0;
    friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
  };
  LineMetrics Metrics(const Style& s);
  void EndFrame();

  std::vector<Stroke> Decorate(const text::Layout* l, int64_t line, int64_t first, int64_t end, float x,
                               float y, float scale, Decoration d, float thickness);

  // ---- the glyph cache (one frame: BeginFrame, paint, while Full: MakeRoom and paint again at
  // most twice, EndFrame) ----
  void BeginFrame();
  bool Full();
  void MakeRoom();
  GlyphImage Glyph(const FontRef& f, uint32_t id, float scale, float x, Shade shade, bool subpixel);
  // Glyph for each of a run's glyphs (one font; ids and pen xs pair up) under one taking of the
  // lock; out receives one image per glyph and must be as long as ids.
  void Glyphs(const FontRef& f, std::span<const uint32_t> ids, std::span<const float> xs, float scale,
              Shade shade, bool subpixel, std::span<GlyphImage> out);
  float Baseline(float y);
  scene::TextParams TextParams();
  // A picture cached by key; draw runs only on a miss, under the System's lock.
  GlyphImage Mask(uint64_t key, const std::function<MaskPicture()>& draw);
  bool JoinsGlyphs();
  // Changes whenever a glyph or run looked up again may answer differently than before (the
  // glyph caches were cleared or the subpixel rendering changed).
  uint64_t GlyphGeneration() const { return runGen.load(std::memory_order_acquire); }
  bool Shares(const GlyphImage& a, float ax, float ay, const GlyphImage& b, float bx, float by);
  GlyphImage GlyphRun(const FontRef& f, std::span<const uint32_t> ids, std::span<const float> xs, float scale,
                      Shade shade, bool subpixel);
  // The description a joined run is cached under (exposed for tests).
  std::string runDescription(const FontRef& f, std::span<const uint32_t> ids, std::span<const float> xs,
                             float scale, Shade shade, bool subpixel);
  size_t cachedGlyphs();
  size_t cachedMasks();
  // Whether layouts drop spans that change nothing (see idleSpans in layout.cpp); tests turn it
  // off to send such text the general way and compare.
  void DropIdleSpans(bool on);

  // The glyph atlases every scene points at; written only under the System's lock.
  std::shared_ptr<scene::Atlas> MaskAtlas;
  std::shared_ptr<scene::Atlas> ColorAtlas;

  // Cache figures, for tests and diagnostics.
  size_t cachedLayouts();
  int64_t cachedBytes();
  static int64_t layoutBytes(const text::Layout& l);

 private:
  struct cached {
    std::shared_ptr<text::Layout> layout;
    uint64_t used = 0;
    int64_t bytes = 0;
    cached* prev = nullptr;  // older
    cached* next = nullptr;  // newer
    const Params* key = nullptr;
  };
  struct markKey {
    Style style;
    std::string ellipsis;
    bool rtl = false;
    friend bool operator==(const markKey&, const markKey&) = default;
  };
  struct markHash {
    size_t operator()(const markKey& k) const;
  };

  struct atlasEntry {
    GlyphImage image;
    uint64_t used = 0;
    FontRef font;  // keeps the font (and so its key's identity) alive while the entry exists
  };
  struct glyphKey {
    const Font* font = nullptr;
    uint32_t id = 0, scale = 0;
    uint8_t subX = 0;
    Shade shade = 0;
    bool subpixel = false;
    friend bool operator==(const glyphKey&, const glyphKey&) = default;
  };
  struct glyphKeyHash {
    size_t operator()(const glyphKey& k) const;
  };
  struct placeKey {
    const Font* font = nullptr;
    uint32_t scale = 0;
    bool subpixel = false;
    friend bool operator==(const placeKey&, const placeKey&) = default;
  };
  struct placeKeyHash {
    size_t operator()(const placeKey& k) const;
  };
  struct placement {
    int n = 1;
    bool round = false;
    FontRef font;
  };
  struct runKey {
    const Font* font = nullptr;
    std::string key;
    friend bool operator==(const runKey&, const runKey&) = default;
  };
  struct runKeyHash {
    size_t operator()(const runKey& k) const;
  };
  struct placed {
    int subX = 0, n = 1;
    float offset = 0;
  };
  // What the glyphs of one run (one font, scale, shade and mode) share on the lookup path.
  struct glyphRun {
    const FontRef* f = nullptr;
    float scale = 1;
    uint32_t scaleKey = 0;
    Shade shade = 0;
    bool perChannel = false;
    int n = 1;
    bool round = false;
    uint64_t hash = 0;
    const Font* font = nullptr;
    // Scale, shade and mode in one word for the front's compare; never 0 (an empty slot's).
    uint64_t word = 0;
  };
  static uint64_t runHash(const Font* f, uint32_t scale, Shade shade, bool perChannel);
  static size_t glyphHash(uint64_t run, uint32_t id, uint8_t subX);
  glyphRun runOf(const FontRef& f, float scale, Shade shade, bool subpixel);
  GlyphImage glyphIn(const glyphRun& r, uint32_t id, float x);
  struct frontSlot;
  GlyphImage glyphMiss(const glyphRun& r, uint32_t id, placed p, frontSlot& slot);
  GlyphImage glyphLocked(const FontRef& f, uint32_t id, float scale, float x, Shade shade, bool sub);
  bool frontHit(const glyphRun& r, uint32_t id, float x, GlyphImage& out);
  static Shade foldShade(const Font& f, Shade shade);
  const placement& placementOf(const FontRef& f, bool perChannel, uint32_t scaleKey, float scale);
  static placed position(int n, bool round, float x);
  placed place(const FontRef& f, bool subpixel, float scale, float x);
  GlyphImage rasterize(const FontRef& f, uint32_t id, Shade shade, bool subpixel, float scale, float offset);
  bool alloc(bool color, int64_t w, int64_t h, int64_t* x, int64_t* y);
  void noRoom(int atlas, int64_t w, int64_t h);
  void makeRoom(bool color, int64_t area, int64_t ww, int64_t wh, bool grow);
  void describeRun(std::string& out, std::span<const uint32_t> ids, std::span<const float> xs, float scale,
                   Shade shade, bool subpixel, const FontRef& f);
  void clearGlyphs();

  Engine& engine();
  FontRef font(const Style& s);
  static LineMetrics metricsOf(const FontRef& f, const Style& s);
  std::shared_ptr<text::Layout> layout(const Params& p);
  bool paragraph(text::Layout& l, const std::vector<Span>& spans, const Style& shapeStyle, int64_t s,
                 int64_t e, int64_t allowed, bool lineFeedFollows, float ascent, float descent,
                 float lineHeight, float& y);
  Line line(text::Layout& l, shapedLine& sl, const std::vector<Span>& spans, int64_t s, float ascent,
            float descent, float lineHeight, float& y);
  shapedLine ellipsize(std::span<const char32_t> para, const std::vector<Span>& pspans, int64_t a, bool rtl,
                       const Params& p, const Style& shapeStyle);
  void useLayout(cached* c);
  void unlinkLayout(cached* c);
  void removeLayout(cached* c);
  void clearLayouts();
  bool overLayoutBudget(int64_t extra, bool countEntries);

  // Held by every exported operation for its whole run.
  TextMutex mu;
  std::unique_ptr<Engine> eng;
  std::string uiFamily;
  bool hasRendering = false;
  std::string rendering[3];
  std::vector<FontFamily> families;
  bool listed = false;
  uint64_t familiesGen = 0;
  std::string lang;
  std::unordered_map<Style, FontRef, StyleHash> fonts;
  // The entry of fonts found last (null after any clearing of fonts).
  const std::pair<const Style, FontRef>* lastFont = nullptr;
  void clearFonts();
  std::unordered_map<Params, std::unique_ptr<cached>, ParamsHash> layouts;
  cached* oldest = nullptr;
  cached* newest = nullptr;
  int64_t layoutBytes_ = 0;
  uint64_t frame = 0;
  uint64_t made = 0;
  uint64_t gen = 0;
  bool dropIdleSpans = true;
  std::vector<int64_t> starts;
  // A line's glyphs while they are placed, before they are stored compactly.
  std::vector<text::Glyph> lineGlyphs;
  std::vector<float> advances;
  std::vector<char32_t> ellipsized;
  std::unordered_map<markKey, float, markHash> marks;

  // glyph cache
  std::unordered_map<glyphKey, atlasEntry, glyphKeyHash> glyphs;
  std::unordered_map<placeKey, placement, placeKeyHash> places;
  std::unordered_map<runKey, atlasEntry, runKeyHash> runs;
  std::unordered_map<uint64_t, atlasEntry> masks;
  std::unordered_map<uint64_t, GlyphImage> transient;
  std::unordered_map<uint64_t, uint64_t> recent;
  bool full[2] = {false, false};
  int64_t want[2] = {0, 0};
  scene::IPoint wantSize[2];
  int64_t failed = 0;
  bool subpixel = false;
  int64_t rooms = 0;
  // A direct-mapped front of the glyph table: a repeated glyph is one hash, one compare and the
  // copy of the image kept beside the key. Entries point into glyphs (whose nodes never move);
  // the whole front is cleared whenever glyphs loses an entry or an atlas is repacked.
  // A slot is one cache line; it remembers the frame it was last returned in (handed on to its
  // entry when the slot is reused or cleared), so a hit writes nothing else.
  //
  // Hits are read without the lock: writers change slots only under the lock and between two
  // steps of frontSeq (odd while writing), and a reader takes what it read only when frontSeq
  // was even and unchanged around it. Every field a reader reads is atomic.
  struct alignas(64) frontSlot {
    std::atomic<const Font*> font{nullptr};
    std::atomic<uint64_t> run{0};    // the glyph run's word (never 0 in a filled slot)
    std::atomic<uint64_t> glyph{0};  // id << 8 | subpixel index
    std::atomic<uint64_t> used{0};
    std::atomic<uint64_t> image[3] = {};  // the GlyphImage's bytes
    atlasEntry* entry = nullptr;          // read and written under the lock only
  };
  static constexpr size_t kFrontSlots = 4096;
  std::unique_ptr<frontSlot[]> front = std::make_unique<frontSlot[]>(kFrontSlots);
  std::atomic<uint64_t> frontSeq{0};
  std::atomic<uint64_t> frameNow{0};  // frame, for readers without the lock
  void frontWriteBegin();
  void frontWriteEnd();
  static void keepUsed(frontSlot& slot);
  // What a thread's lock-free hits share for its last run; valid while runGen is unchanged
  // (a new value, unique in the process, whenever the fonts' placements are dropped or the
  // subpixel setting changes).
  struct threadRun {
    uint64_t gen = 0;
    const Font* font = nullptr;
    uint32_t scaleBits = 0;
    Shade shade = 0;
    bool sub = false;
    glyphRun run;
  };
  static thread_local threadRun tlsRun;
  static uint64_t nextRunGen();
  std::atomic<uint64_t> runGen{nextRunGen()};
  void clearFront();
  // The last placement asked for: a frame of one font at one scale skips the table.
  placeKey lastPlace;
  placement lastPlacement;
  // The run of the last Glyph request, reused by the next of the same font, scale, shade and
  // mode (see Glyph).
  struct LastRun {
    const Font* font = nullptr;
    float scale = 0;
    Shade shade = 0;
    bool sub = false, subpixel = false;
    glyphRun run;
  } lastRun;
  std::string runScratch;
};

// The paragraph direction: the first strong character decides, else the default.
bool isRTL(std::span<const char32_t> runes, bool def);
bool writesHan(std::string_view tag);
bool isCJK(char32_t c);
struct langRun {
  int64_t start = 0, end = 0;
  std::string lang;
  friend bool operator==(const langRun&, const langRun&) = default;
};
std::vector<langRun> langRuns(std::span<const char32_t> runes, const std::string& def,
                              const std::vector<Span>& spans);
// The inline-object span covering offset, or null.
const Span* objectAt(const std::vector<Span>& spans, int64_t offset);

}  // namespace navo::text
