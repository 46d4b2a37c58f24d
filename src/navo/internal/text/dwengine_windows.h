// The DirectWrite engine's internals, shared by its fonts, shaping and rasterising files. Every
// DirectWrite object is held in a comPtr, so each is released on every way out.
#pragma once

#include <windows.h>
#include <dwrite_3.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navo/internal/text/dwengine.h"
#include "navo/internal/text/dwpolicy.h"
#include "navo/internal/text/engine.h"

namespace navo::text::dw {

// An owning COM pointer: one reference, released when replaced or destroyed.
template <class T>
class comPtr {
 public:
  comPtr() = default;
  comPtr(const comPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  comPtr(comPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  comPtr& operator=(comPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~comPtr() { reset(); }
  // A new reference to an object the caller keeps its own reference to.
  static comPtr share(T* p) {
    comPtr c;
    c.p_ = p;
    if (p) p->AddRef();
    return c;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // The slot an out parameter fills; the previous object is released first.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The object's view as interface T, or null.
template <class T, class U>
comPtr<T> queryAs(U* o) {
  comPtr<T> out;
  if (o && FAILED(o->QueryInterface(__uuidof(T), reinterpret_cast<void**>(out.put())))) out.reset();
  return out;
}

// UTF-16 with a terminator; a name holding a zero code point becomes the empty string.
std::wstring utf16z(std::string_view s);
std::string fromWide(const wchar_t* s, size_t n);
// The English name of a localized string list ("en-us", else the first), or empty.
std::string englishName(IDWriteLocalizedStrings* names);

// One inline object: a box of w by h standing on the baseline. Owned by one shape call and
// alive until its layout is released.
class inlineObject final : public IDWriteInlineObject {
 public:
  inlineObject(float w, float h) : w_(w), h_(h) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** obj) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteInlineObject)) {
      *obj = static_cast<IDWriteInlineObject*>(this);
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Draw(void*, IDWriteTextRenderer*, FLOAT, FLOAT, BOOL, BOOL, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override {
    *m = DWRITE_INLINE_OBJECT_METRICS{w_, h_, h_, FALSE};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOverhangMetrics(DWRITE_OVERHANG_METRICS* m) override {
    *m = DWRITE_OVERHANG_METRICS{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBreakConditions(DWRITE_BREAK_CONDITION* before,
                                               DWRITE_BREAK_CONDITION* after) override {
    *before = DWRITE_BREAK_CONDITION_NEUTRAL;
    *after = DWRITE_BREAK_CONDITION_NEUTRAL;
    return S_OK;
  }

 private:
  float w_, h_;
};

// A Font with the face reference it holds for its whole life.
struct font : Font {
  comPtr<IDWriteFontFace> face;
};

class engine final : public Engine, public fontForgetter {
 public:
  engine() = default;
  ~engine() override;

  std::vector<FontFamily> appFamilies() override;
  float baseline(float y) override;
  std::vector<Stroke> decorate(const decoRange& r) override { return decorateGlyphs(r); }
  FontRef font(const Style& s) override;
  bitmap glyph(const FontRef& f, uint32_t id, float scale, float subpixel, Shade shade,
               bool subpixelRendering) override;
  bool join() override { return false; }
  std::pair<int, bool> positions(const FontRef& f, float scale, bool subpixelRendering) override;
  base::Status registerFont(std::string_view data, std::string_view name) override;
  void resetScratch() override { shaping.resetScratch(); }
  std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base, std::span<const Span> runs,
                                float width, bool rtl, bool wholeWords) override;
  std::function<std::vector<FontFamily>()> systemFamilies() override;
  std::pair<scene::TextParams, bool> textParams() override;
  int64_t fontCount() override { return int64_t(fonts.size()); }
  // Drops the table; every Font keeps its own face reference, so layouts that still hold fonts
  // stay drawable.
  void forgetFonts() override { fonts.clear(); }

  // ---- fonts and formats ----
  family familyOf(std::string_view list);
  bool hasSystem(const std::string& name);
  IDWriteFontCollection* collection(bool isCustom) { return isCustom ? custom.get() : system.get(); }
  std::wstring localeName(const std::string& lang);
  IDWriteTextFormat* format(const Style& s);
  IDWriteFontFallback* fallback(const std::string& list);
  FontRef fontOf(IDWriteFontFace* face, float size);
  comPtr<IDWriteFontFace> matchFace(IDWriteFontCollection* c, const std::string& name, int64_t weight,
                                    bool italic);
  base::Result<comPtr<IDWriteFontCollection>> newCollection(const std::vector<comPtr<IDWriteFontFile>>& list);

  // ---- shaping ----
  // Lays out a paragraph of at most kPieceRunes runes, no grapheme over kMaxClusterRunes, in one
  // DirectWrite layout (shape cuts longer ones into such pieces).
  std::vector<shapedLine> shapeOne(std::span<const char32_t> text, const Style& base,
                                   std::span<const Span> runs, float width, bool rtl, bool wholeWords);
  void typeset(IDWriteTextLayout* layout, std::span<const Span> spans, std::span<const char32_t> runes,
               const Style& base, std::span<const int64_t> toUnit);

  // ---- settings and rasterisation ----
  void settings();
  std::pair<int, int> mode(const Font& f, float scale);
  struct analysis {
    comPtr<IDWriteGlyphRunAnalysis> a;
    pixelRect r;
    DWRITE_TEXTURE_TYPE type = DWRITE_TEXTURE_ALIASED_1x1;
  };
  // A glyph-run analysis and its texture bounds; none when it cannot be made or has no ink.
  bool analyzeAs(const DWRITE_GLYPH_RUN& run, int renderMode, int gridFit, bool clearType, float x, float y,
                 analysis& out);
  bool alpha(analysis& a, std::vector<uint8_t>& out);
  bool subpixels(analysis& a, std::vector<uint8_t>& out);
  bool colorGlyph(const DWRITE_GLYPH_RUN& run, float x, bitmap& out);
  bool isColor(IDWriteFontFace* face);
  bool isThin(IDWriteFontFace* face);

  shapeScratch shaping;
  comPtr<IDWriteFactory> factory;
  comPtr<IDWriteFactory2> factory2;
  comPtr<IDWriteFactory3> factory3;
  comPtr<IDWriteFactory5> factory5;
  comPtr<IDWriteFontCollection> system;
  std::wstring locale;  // the user's locale name
  std::unordered_map<std::string, bool> exists;
  formatTable<comPtr<IDWriteTextFormat>> formats;
  std::map<std::string, comPtr<IDWriteFontFallback>> fallbacks;
  std::map<faceKey, comPtr<IDWriteFontFace>> faces;
  std::map<std::pair<IDWriteFontFace*, float>, FontRef> fonts;
  // Per-face answers; each holds the face so its address names it for the engine's life.
  std::map<IDWriteFontFace*, std::pair<comPtr<IDWriteFontFace>, bool>> color, thin;

  bool settingsRead = false;
  comPtr<IDWriteRenderingParams> params;
  renderSettings rendering;

  comPtr<IDWriteInMemoryFontFileLoader> loader;
  std::vector<comPtr<IDWriteFontFile>> files;
  comPtr<IDWriteFontCollection> custom;
  aliasTable aliases;
  std::vector<std::string> names;
  // Three-bytes-per-pixel textures; never larger than one texture of kMaxTextureSide squared.
  std::vector<uint8_t> scratch;
};

}  // namespace navo::text::dw
