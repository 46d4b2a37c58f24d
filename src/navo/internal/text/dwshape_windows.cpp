// The DirectWrite engine's shaping: a text layout per paragraph with the style and spans applied,
// drawn into a recorder that keeps its glyph runs, then turned into lines, runs, tab glyphs and
// inline-object runs. The recorder and the inline objects belong to one shape call, so engines
// on different threads never share them.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "navo/internal/text/dwengine_windows.h"
#include "navo/internal/text/system.h"

namespace navo::text::dw {

namespace {

DWRITE_TEXT_RANGE rangeOf(int64_t start, int64_t end) { return {UINT32(start), UINT32(end - start)}; }

// Where an inline object was drawn.
struct drawnObject {
  const IDWriteInlineObject* object;
  float x;
  bool rtl;
};

// A text renderer that only records the glyph runs and inline objects drawn through it. It lives on the stack
// of one shape call; DirectWrite counts no references on it.
class recorder final : public IDWriteTextRenderer {
 public:
  recorder(std::vector<recordedRun>& out, std::vector<drawnObject>& objects) : out_(out), objects_(objects) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** obj) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWritePixelSnapping) ||
        id == __uuidof(IDWriteTextRenderer)) {
      *obj = static_cast<IDWriteTextRenderer*>(this);
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    *m = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* ppd) override {
    *ppd = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT, DWRITE_MEASURING_MODE,
                                         const DWRITE_GLYPH_RUN* run,
                                         const DWRITE_GLYPH_RUN_DESCRIPTION* desc, IUnknown*) override {
    if (!run) return S_OK;
    recordedRun r;
    r.face = run->fontFace;
    r.size = run->fontEmSize;
    r.x = x;
    r.rtl = (run->bidiLevel & 1) != 0;
    if (desc) r.pos = desc->textPosition, r.n = desc->stringLength;
    size_t n = run->glyphCount;
    if (run->glyphIndices) r.glyphs.assign(run->glyphIndices, run->glyphIndices + n);
    if (run->glyphAdvances) r.advances.assign(run->glyphAdvances, run->glyphAdvances + n);
    if (run->glyphOffsets)
      for (size_t k = 0; k < n; k++)
        r.offsets.emplace_back(run->glyphOffsets[k].advanceOffset, run->glyphOffsets[k].ascenderOffset);
    if (desc && desc->clusterMap) r.clusters.assign(desc->clusterMap, desc->clusterMap + desc->stringLength);
    out_.push_back(std::move(r));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*,
                                              IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT x, FLOAT, IDWriteInlineObject* o, BOOL, BOOL rtl,
                                             IUnknown*) override {
    objects_.push_back({o, x, rtl != FALSE});
    return S_OK;
  }

 private:
  std::vector<recordedRun>& out_;
  std::vector<drawnObject>& objects_;
};

void spacing(IDWriteTextLayout* layout, float amount, DWRITE_TEXT_RANGE r) {
  if (amount == 0) return;
  if (auto l1 = queryAs<IDWriteTextLayout1>(layout)) l1->SetCharacterSpacing(0, amount, 0, r);
}

void typography(IDWriteFactory* factory, IDWriteTextLayout* layout, std::string_view s, DWRITE_TEXT_RANGE r) {
  std::vector<feature> fs = features(s);
  if (fs.empty()) return;
  comPtr<IDWriteTypography> t;
  if (FAILED(factory->CreateTypography(t.put())) || !t) return;
  for (const feature& f : fs) {
    uint32_t tag = uint32_t(uint8_t(f.tag[0])) | uint32_t(uint8_t(f.tag[1])) << 8 |
                   uint32_t(uint8_t(f.tag[2])) << 16 | uint32_t(uint8_t(f.tag[3])) << 24;
    t->AddFontFeature(DWRITE_FONT_FEATURE{DWRITE_FONT_FEATURE_TAG(tag), f.value});
  }
  layout->SetTypography(t.get(), r);
}

// The position and width of the tab at UTF-16 position p where hit testing is missing (Wine):
// the pen where the run holding it was drawn (its leading edge, as a hit test gives it) and the
// width of its cluster. The layout's clusters and the runs by position are read once, at the
// first tab, so a paragraph of many tabs costs a search per tab rather than a walk of it.
class tabsFromDrawing {
 public:
  tabsFromDrawing(IDWriteTextLayout* layout, const std::vector<recordedRun>& recorded)
      : layout_(layout), recorded_(recorded) {}

  bool find(uint32_t p, FLOAT& x, DWRITE_HIT_TEST_METRICS& hm) {
    if (!read_) read();
    // The last run in drawing order holding p, as runs sorted by position with ties kept in order.
    auto after = std::upper_bound(byPos_.begin(), byPos_.end(), p,
                                  [&](uint32_t u, size_t i) { return u < recorded_[i].pos; });
    const recordedRun* holder = nullptr;
    for (auto it = after; it != byPos_.begin();) {
      const recordedRun& r = recorded_[*--it];
      if (p < r.pos + r.n && (!holder || &r > holder)) holder = &r;
      if (r.pos + longest_ <= p) break;  // no run further back reaches p
    }
    if (!holder) return false;
    auto c = std::lower_bound(starts_.begin(), starts_.end(), p);
    if (c == starts_.end() || *c != p) return false;  // p lies inside a cluster
    x = penBefore(*holder, p);
    hm.width = clusters_[size_t(c - starts_.begin())].width;
    return true;
  }

 private:
  void read() {
    read_ = true;
    byPos_.resize(recorded_.size());
    for (size_t i = 0; i < byPos_.size(); i++) byPos_[i] = i, longest_ = std::max(longest_, recorded_[i].n);
    std::stable_sort(byPos_.begin(), byPos_.end(),
                     [&](size_t a, size_t b) { return recorded_[a].pos < recorded_[b].pos; });
    UINT32 count = 0;
    layout_->GetClusterMetrics(nullptr, 0, &count);
    clusters_.resize(count);
    if (count == 0 || FAILED(layout_->GetClusterMetrics(clusters_.data(), count, &count))) count = 0;
    clusters_.resize(std::min<size_t>(count, clusters_.size()));
    uint32_t unit = 0;
    for (const DWRITE_CLUSTER_METRICS& c : clusters_) starts_.push_back(unit), unit += c.length;
  }

  IDWriteTextLayout* layout_;
  const std::vector<recordedRun>& recorded_;
  bool read_ = false;
  std::vector<size_t> byPos_;  // indices of recorded_ by position
  uint32_t longest_ = 0;       // the most units a run holds
  std::vector<DWRITE_CLUSTER_METRICS> clusters_;
  std::vector<uint32_t> starts_;  // each cluster's first unit
};

}  // namespace

void engine::typeset(IDWriteTextLayout* layout, std::span<const Span> spans, std::span<const char32_t> runes,
                     const Style& base, std::span<const int64_t> toUnit) {
  int64_t n = int64_t(runes.size());
  DWRITE_TEXT_RANGE whole = rangeOf(0, toUnit[size_t(n)]);
  spacing(layout, base.LetterSpacing, whole);
  typography(factory.get(), layout, base.Features, whole);
  auto ranges = spanRanges(spans, n);
  for (size_t i = 0; i < spans.size(); i++) {
    const Span& s = spans[i];
    int64_t u0 = toUnit[size_t(ranges[i].first)], u1 = toUnit[size_t(ranges[i].second)];
    if (u1 <= u0) continue;
    DWRITE_TEXT_RANGE r = rangeOf(u0, u1);
    if (!s.Family.empty()) {
      family f = familyOf(s.Family);
      layout->SetFontCollection(collection(f.custom), r);
      layout->SetFontFamilyName(utf16z(f.name).c_str(), r);
    }
    if (s.Weight > 0) layout->SetFontWeight(DWRITE_FONT_WEIGHT(std::min<int64_t>(s.Weight, 999)), r);
    if (s.Italic) layout->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, r);
    if (s.Size > 0) layout->SetFontSize(s.Size, r);
    spacing(layout, s.LetterSpacing, r);
    typography(factory.get(), layout, s.Features, r);
  }
  std::vector<Span> spanList(spans.begin(), spans.end());
  for (const langRun& lr : langRuns(runes, base.Lang, spanList)) {
    int64_t u0 = toUnit[size_t(std::clamp<int64_t>(lr.start, 0, n))],
            u1 = toUnit[size_t(std::clamp<int64_t>(lr.end, 0, n))];
    if (u1 > u0) layout->SetLocaleName(localeName(lr.lang).c_str(), rangeOf(u0, u1));
  }
}

std::vector<shapedLine> engine::shape(std::span<const char32_t> text, const Style& base,
                                      std::span<const Span> runs, float width, bool rtl, bool wholeWords) {
  std::vector<shapedLine> lines;
  IDWriteTextFormat* fmt = format(base);
  if (!fmt || text.empty()) return lines;
  auto [units, unitToRune] = utf16Text(text);
  UINT32 U = UINT32(units.size());
  std::vector<int64_t> toUnit = runeToUnit(text);
  std::vector<objectRune> objects = objectRunes(runs, int64_t(text.size()));
  // Declared before the layout so they outlive it: DirectWrite keeps their addresses.
  std::vector<inlineObject> boxes;
  boxes.reserve(objects.size());
  comPtr<IDWriteTextLayout> layout;
  if (FAILED(factory->CreateTextLayout(reinterpret_cast<const WCHAR*>(units.data()), U, fmt, width,
                                       16777216.0f, layout.put())) ||
      !layout)
    return lines;
  layout->SetWordWrapping(DWRITE_WORD_WRAPPING(wordWrapping(width, wholeWords)));
  typeset(layout.get(), runs, text, base, toUnit);
  for (const objectRune& o : objects) {
    boxes.emplace_back(o.w, o.h);
    layout->SetInlineObject(&boxes.back(), rangeOf(toUnit[size_t(o.rune)], toUnit[size_t(o.rune) + 1]));
  }
  if (rtl) {
    layout->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
  }
  UINT32 count = 0;
  HRESULT hr = layout->GetLineMetrics(nullptr, 0, &count);
  if ((FAILED(hr) && hr != E_NOT_SUFFICIENT_BUFFER) || count == 0) return lines;
  std::vector<DWRITE_LINE_METRICS> metrics(count);
  if (FAILED(layout->GetLineMetrics(metrics.data(), count, &count))) return lines;
  metrics.resize(std::min<size_t>(count, metrics.size()));
  std::vector<recordedRun> recorded;
  std::vector<drawnObject> drawn;
  recorder rec(recorded, drawn);
  layout->Draw(nullptr, &rec, 0, 0);

  std::vector<uint32_t> lengths, ends;
  for (const auto& m : metrics) lengths.push_back(m.length);
  lines = linesOf(lengths, U, unitToRune, ends);
  for (const recordedRun& r : recorded) {
    int64_t li = lineAt(ends, r.pos);
    if (li < 0 || uint64_t(r.pos) + r.n > U) continue;
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS hm{};
    // Where hit testing is missing (Wine), the position the run was drawn at serves.
    if (FAILED(layout->HitTestTextPosition(r.pos, FALSE, &x, &y, &hm))) x = r.x;
    FontRef f = fontOf(static_cast<IDWriteFontFace*>(const_cast<void*>(r.face)), r.size);
    lines[size_t(li)].runs.push_back(runOf(r, f, unitToRune, x));
  }
  FontRef baseFont;
  tabsFromDrawing drawnTabs(layout.get(), recorded);
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != U'\t') continue;
    uint32_t p = uint32_t(toUnit[i]);
    int64_t li = lineAt(ends, p);
    if (li < 0) continue;
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS hm{};
    if (FAILED(layout->HitTestTextPosition(p, FALSE, &x, &y, &hm)) && !drawnTabs.find(p, x, hm)) continue;
    if (!(hm.width > 0)) continue;
    if (!baseFont) baseFont = font(base);
    placeTab(lines[size_t(li)], int64_t(i), baseFont, x, hm.width);
  }
  std::unordered_map<const IDWriteInlineObject*, const drawnObject*> drawnAt;  // the last drawing of each
  for (const objectRune& o : objects) {
    uint32_t u = uint32_t(toUnit[size_t(o.rune)]);
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS hm{};
    if (FAILED(layout->HitTestTextPosition(u, FALSE, &x, &y, &hm))) {
      // Without hit testing (Wine): where the object was drawn.
      if (drawnAt.empty())
        for (const drawnObject& d : drawn) drawnAt[d.object] = &d;
      auto d = drawnAt.find(&boxes[size_t(&o - objects.data())]);
      if (d != drawnAt.end()) hm.left = d->second->x, hm.bidiLevel = d->second->rtl ? 1 : 0;
    }
    insertObjectRun(lines[objectLine(ends, u)], unitToRune[u], hm.left, o.w, (hm.bidiLevel & 1) != 0);
  }
  return lines;
}

// ---- settings, positions and the baseline ----

void engine::settings() {
  if (settingsRead) return;
  settingsRead = true;
  platformSettings p;
  if (SUCCEEDED(factory->CreateRenderingParams(params.put())) && params) {
    p.haveParams = true;
    p.gamma = params->GetGamma();
    p.contrast = params->GetEnhancedContrast();
    auto p1 = queryAs<IDWriteRenderingParams1>(params.get());
    p.greyContrast = p1 ? p1->GetGrayscaleEnhancedContrast() : p.contrast;
    p.clearLevel = params->GetClearTypeLevel();
    p.geometry = int(params->GetPixelGeometry());
    p.renderingMode = int(params->GetRenderingMode());
    using spiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
    wchar_t dir[261];
    UINT n = GetSystemDirectoryW(dir, 260);
    std::wstring path = (n == 0 || n > 260) ? std::wstring(L"C:\\Windows\\System32") : std::wstring(dir, n);
    if (HMODULE user =
            LoadLibraryExW((path + L"\\user32.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      if (auto spi = reinterpret_cast<spiFn>(
              reinterpret_cast<void*>(GetProcAddress(user, "SystemParametersInfoW")))) {
        UINT smoothing = 0, type = 0;
        spi(SPI_GETFONTSMOOTHING, 0, &smoothing, 0);
        spi(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0);
        p.smoothing = smoothing, p.smoothingType = type;
      }
    }
  }
  rendering = decideSettings(p);
}

std::pair<scene::TextParams, bool> engine::textParams() {
  settings();
  return textParamsOf(rendering);
}

std::pair<int, int> engine::mode(const Font& f, float scale) {
  if (rendering.aliased) return {modeAliased, 0};
  auto* face = static_cast<IDWriteFontFace*>(f.native);
  float dpi = 96 * scale;
  if (factory3)
    if (auto f3 = queryAs<IDWriteFontFace3>(face)) {
      DWRITE_RENDERING_MODE1 m{};
      DWRITE_GRID_FIT_MODE g{};
      bool ok = SUCCEEDED(f3->GetRecommendedRenderingMode(
          f.Size, dpi, dpi, nullptr, FALSE, DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
          DWRITE_MEASURING_MODE_NATURAL, params.get(), &m, &g));
      return recommendedMode(ok, int(m), int(g));
    }
  if (auto f2 = queryAs<IDWriteFontFace2>(face)) {
    DWRITE_RENDERING_MODE m{};
    DWRITE_GRID_FIT_MODE g{};
    bool ok = SUCCEEDED(f2->GetRecommendedRenderingMode(f.Size, dpi, dpi, nullptr, FALSE,
                                                        DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
                                                        DWRITE_MEASURING_MODE_NATURAL, params.get(), &m, &g));
    return recommendedMode(ok, int(m), int(g));
  }
  return recommendedMode(false, 0, 0);
}

std::pair<int, bool> engine::positions(const FontRef& f, float scale, bool wish) {
  settings();
  if (!f) return {1, true};
  return {positionsFor(mode(*f, scale).first, wish, rendering.clearType), true};
}

float engine::baseline(float y) { return std::round(y); }

}  // namespace navo::text::dw
