// The DirectWrite engine's glyph rasterisation: glyph-run analyses, grey and ClearType coverage,
// colour glyphs composited from their layers, and the colour-font and thin-family tests. Bounds
// beyond what the glyph cache keeps are refused before any texture is made.
#include <algorithm>

#include "navo/internal/text/dwengine_windows.h"

namespace navo::text::dw {

bool engine::analyzeAs(const DWRITE_GLYPH_RUN& run, int renderMode, int gridFit, bool clearType, float x, float y,
                       analysis& out) {
  out = analysis{};
  HRESULT hr;
  DWRITE_TEXT_ANTIALIAS_MODE aa = clearType ? DWRITE_TEXT_ANTIALIAS_MODE_CLEARTYPE : DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE;
  if (factory2) {
    if (factory3)
      hr = factory3->CreateGlyphRunAnalysis(&run, nullptr, DWRITE_RENDERING_MODE1(renderMode), DWRITE_MEASURING_MODE_NATURAL,
                                            DWRITE_GRID_FIT_MODE(gridFit), aa, x, y, out.a.put());
    else
      hr = factory2->CreateGlyphRunAnalysis(&run, nullptr, DWRITE_RENDERING_MODE(renderMode), DWRITE_MEASURING_MODE_NATURAL,
                                            DWRITE_GRID_FIT_MODE(gridFit), aa, x, y, out.a.put());
  } else {
    hr = factory->CreateGlyphRunAnalysis(&run, 1.0f, nullptr, DWRITE_RENDERING_MODE(renderMode),
                                         DWRITE_MEASURING_MODE_NATURAL, x, y, out.a.put());
  }
  if (FAILED(hr) || !out.a) {
    out.a.reset();
    return false;
  }
  out.type = (renderMode == modeAliased || (factory2 && !clearType)) ? DWRITE_TEXTURE_ALIASED_1x1
                                                                     : DWRITE_TEXTURE_CLEARTYPE_3x1;
  RECT r{};
  if (FAILED(out.a->GetAlphaTextureBounds(out.type, &r))) {
    out.a.reset();
    return false;
  }
  out.r = pixelRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
  // No ink, or more than the glyph cache keeps: no texture is made at all.
  if (!textureFits(out.r)) {
    out.a.reset();
    return false;
  }
  return true;
}

bool engine::alpha(analysis& a, std::vector<uint8_t>& out) {
  size_t px = size_t(a.r.w() * a.r.h());
  RECT r{a.r.left, a.r.top, a.r.right, a.r.bottom};
  if (factory2 || rendering.aliased) {
    out.assign(px, 0);
    return SUCCEEDED(a.a->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &r, out.data(), UINT32(px)));
  }
  if (scratch.size() < 3 * px) scratch.resize(3 * px);
  if (FAILED(a.a->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &r, scratch.data(), UINT32(3 * px)))) return false;
  out.assign(px, 0);
  greyFromClearType(scratch.data(), px, out.data());
  return true;
}

bool engine::subpixels(analysis& a, std::vector<uint8_t>& out) {
  size_t px = size_t(a.r.w() * a.r.h());
  RECT r{a.r.left, a.r.top, a.r.right, a.r.bottom};
  if (scratch.size() < 3 * px) scratch.resize(3 * px);
  if (FAILED(a.a->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &r, scratch.data(), UINT32(3 * px)))) return false;
  out.assign(4 * px, 0);
  clearTypePixels(scratch.data(), px, rendering.bgr, rendering.clearLevel, out.data());
  return true;
}

bool engine::colorGlyph(const DWRITE_GLYPH_RUN& run, float x, bitmap& out) {
  if (!factory2) return false;
  comPtr<IDWriteColorGlyphRunEnumerator> layers;
  if (FAILED(factory2->TranslateColorGlyphRun(x, 0, &run, nullptr, DWRITE_MEASURING_MODE_NATURAL, nullptr, 0,
                                              layers.put())) ||
      !layers)
    return false;
  std::vector<colorLayer> kept;
  while (true) {
    BOOL more = FALSE;
    if (FAILED(layers->MoveNext(&more)) || !more) break;
    const DWRITE_COLOR_GLYPH_RUN* layer = nullptr;
    if (FAILED(layers->GetCurrentRun(&layer)) || !layer) break;
    analysis a;
    if (!analyzeAs(layer->glyphRun, rendering.aliased ? modeAliased : modeNaturalSymmetric, 0, false,
                   layer->baselineOriginX, layer->baselineOriginY, a))
      continue;
    colorLayer l;
    l.r = a.r;
    if (!alpha(a, l.alpha)) continue;
    l.color = layerColor({layer->runColor.r, layer->runColor.g, layer->runColor.b, layer->runColor.a}, layer->paletteIndex);
    kept.push_back(std::move(l));
  }
  out = compositeLayers(kept);
  return true;
}

bool engine::isColor(IDWriteFontFace* face) {
  if (auto it = color.find(face); it != color.end()) return it->second.second;
  auto f2 = queryAs<IDWriteFontFace2>(face);
  bool answer = f2 && f2->IsColorFont();
  color.emplace(face, std::make_pair(comPtr<IDWriteFontFace>::share(face), answer));
  return answer;
}

bool engine::isThin(IDWriteFontFace* face) {
  if (auto it = thin.find(face); it != thin.end()) return it->second.second;
  bool answer = false;
  comPtr<IDWriteFont> f;
  if (system && SUCCEEDED(system->GetFontFromFontFace(face, f.put())) && f) {
    comPtr<IDWriteFontFamily> fam;
    if (SUCCEEDED(f->GetFontFamily(fam.put())) && fam) {
      comPtr<IDWriteLocalizedStrings> names;
      if (SUCCEEDED(fam->GetFamilyNames(names.put())) && names) answer = thinFamily(englishName(names.get()));
    }
  }
  thin.emplace(face, std::make_pair(comPtr<IDWriteFontFace>::share(face), answer));
  return answer;
}

bitmap engine::glyph(const FontRef& f, uint32_t id, float scale, float offset, Shade, bool wish) {
  bitmap out;
  if (!f || !f->native) return out;
  settings();
  auto* face = static_cast<IDWriteFontFace*>(f->native);
  UINT16 index = UINT16(id & 0xFFFF);
  FLOAT advance = 0;
  DWRITE_GLYPH_RUN run{};
  run.fontFace = face;
  run.fontEmSize = f->Size * scale;
  run.glyphCount = 1;
  run.glyphIndices = &index;
  run.glyphAdvances = &advance;
  if (!(run.fontEmSize > 0)) return out;
  if (isColor(face) && colorGlyph(run, offset, out)) return out;
  auto [m, grid] = mode(*f, scale);
  bool clear = wish && rendering.clearType;
  analysis a;
  if (!analyzeAs(run, m, grid, clear, offset, 0, a)) return out;
  std::vector<uint8_t> pix;
  if (!(clear ? subpixels(a, pix) : alpha(a, pix))) return out;
  out.left = a.r.left, out.top = a.r.top;
  out.w = a.r.w(), out.h = a.r.h();
  out.pix = std::move(pix);
  out.subpixel = clear;
  return out;
}

}  // namespace navo::text::dw
