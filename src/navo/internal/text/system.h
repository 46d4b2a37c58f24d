// The process-wide text service: engine, fonts, the layout cache and the frame hook.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/atlas.h"
#include "navo/internal/text/engine.h"
#include "navo/internal/text/text.h"

namespace navo::text {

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

  std::vector<Stroke> Decorate(const text::Layout* l, int64_t line, int64_t first, int64_t end,
                               float x, float y, float scale, Decoration d, float thickness);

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

  Engine& engine();
  FontRef font(const Style& s);
  static LineMetrics metricsOf(const FontRef& f, const Style& s);
  std::shared_ptr<text::Layout> layout(const Params& p);
  bool paragraph(text::Layout& l, const std::vector<Span>& spans, const Style& shapeStyle, int64_t s,
                 int64_t e, int64_t allowed, bool lineFeedFollows, float ascent, float descent,
                 float lineHeight, float& y);
  Line line(text::Layout& l, const shapedLine& sl, const std::vector<Span>& spans, int64_t s,
            float ascent, float descent, float lineHeight, float& y);
  shapedLine ellipsize(std::span<const char32_t> para, const std::vector<Span>& pspans, int64_t a,
                       bool rtl, const Params& p, const Style& shapeStyle);
  void useLayout(cached* c);
  void unlinkLayout(cached* c);
  void removeLayout(cached* c);
  void clearLayouts();
  bool overLayoutBudget(int64_t extra, bool countEntries);

  std::mutex mu;
  std::unique_ptr<Engine> eng;
  std::string uiFamily;
  bool hasRendering = false;
  std::string rendering[3];
  std::vector<FontFamily> families;
  bool listed = false;
  uint64_t familiesGen = 0;
  std::string lang;
  std::unordered_map<Style, FontRef, StyleHash> fonts;
  std::unordered_map<Params, std::unique_ptr<cached>, ParamsHash> layouts;
  cached* oldest = nullptr;
  cached* newest = nullptr;
  int64_t layoutBytes_ = 0;
  uint64_t frame = 0;
  uint64_t made = 0;
  uint64_t gen = 0;
  std::vector<int64_t> starts;
  std::vector<float> advances;
  std::vector<char32_t> ellipsized;
  std::unordered_map<markKey, float, markHash> marks;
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
