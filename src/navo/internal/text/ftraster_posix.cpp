// The Linux engine's drawing side: rendering settings from fontconfig, subpixel positions, glyph
// rasterisation (grey, per-channel and colour bitmaps scaled to the em size), decorations and the
// baseline rule.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_LCD_FILTER_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>

#include "navo/internal/text/ftengine_posix.h"
#include "navo/internal/text/system.h"

namespace navo::text::ft {

namespace {

constexpr int64_t kMaxSide = 2048;

float roundAway(float v) { return std::round(v); }

}  // namespace

void engine::settings() {
  if (settingsRead) return;
  settingsRead = true;
  FcPattern* p = FcPatternCreate();
  FcConfigSubstitute(config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcBool aa = FcTrue;
  FcPatternGetBool(p, FC_ANTIALIAS, 0, &aa);
  aliased = !aa;
  int rgba = FC_RGBA_UNKNOWN;
  FcPatternGetInteger(p, FC_RGBA, 0, &rgba);
  subpixel = !aliased && (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR);
  bgr = rgba == FC_RGBA_BGR;
  FcPatternGetInteger(p, FC_HINT_STYLE, 0, &hintStyle);
  FcPatternDestroy(p);
  FT_Library_SetLcdFilter(lib->lib, FT_LCD_FILTER_DEFAULT);
}

std::pair<scene::TextParams, bool> engine::textParams() {
  settings();
  if (aliased) return {scene::TextParams{}, false};
  scene::TextParams t;
  t.GammaRatios = scene::GammaRatios(1.8f);
  t.Contrast = 1.0f;
  t.SubpixelContrast = 0.5f;
  return {t, subpixel};
}

std::pair<int, bool> engine::positions(const FontRef& f, float, bool) {
  settings();
  if (aliased || !f) return {1, true};
  auto* ff = static_cast<const ft::font*>(f.get());
  if (!ff->f->scalable) return {1, true};  // bitmap strikes do not move by fractions
  return {4, true};
}

float engine::baseline(float y) { return roundAway(y); }

std::vector<Stroke> engine::decorate(const decoRange& r) { return decorateGlyphs(r); }

// A colour glyph from the face's bitmap strikes, scaled to the em size and premultiplied.
static bitmap colorGlyph(FT_Face face, uint32_t id, float pixels) {
  bitmap out;
  if (face->num_fixed_sizes <= 0) return out;
  // The strike nearest above the wanted size (the largest when none is).
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; i++) {
    float bi = float(face->available_sizes[best].y_ppem) / 64,
          ci = float(face->available_sizes[i].y_ppem) / 64;
    if ((bi < pixels && ci > bi) || (ci >= pixels && ci < bi)) best = i;
  }
  if (FT_Select_Size(face, best) != 0) return out;
  float strike = float(face->size->metrics.y_ppem);
  if (strike <= 0) return out;
  float k = pixels / strike;
  FT_Set_Transform(face, nullptr, nullptr);
  if (FT_Load_Glyph(face, id, FT_LOAD_COLOR) != 0) return out;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_BGRA) return out;
  double dw = std::ceil(double(bm.width) * k), dh = std::ceil(double(bm.rows) * k);
  // Refused from the size it would have, before anything that large is made.
  if (!(dw >= 1 && dh >= 1) || dw > kMaxSide || dh > kMaxSide) return out;
  int64_t w = int64_t(dw), h = int64_t(dh);
  out.w = w, out.h = h;
  out.left = int64_t(std::lround(slot->bitmap_left * k));
  out.top = -int64_t(std::lround(slot->bitmap_top * k));
  out.color = true;
  out.pix.assign(size_t(w * h * 4), 0);
  // Area sampling: each target pixel averages s x s points of the source.
  double inv = 1.0 / k;
  int s = std::clamp(int(std::ceil(inv)), 1, 8);
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      uint32_t acc[4] = {0, 0, 0, 0};
      int taken = 0;
      for (int sy = 0; sy < s; sy++) {
        int64_t py = int64_t((double(y) + (sy + 0.5) / s) * inv);
        if (py < 0 || py >= int64_t(bm.rows)) continue;
        for (int sx = 0; sx < s; sx++) {
          int64_t px = int64_t((double(x) + (sx + 0.5) / s) * inv);
          if (px < 0 || px >= int64_t(bm.width)) continue;
          const uint8_t* p = bm.buffer + py * bm.pitch + px * 4;
          acc[0] += p[2], acc[1] += p[1], acc[2] += p[0], acc[3] += p[3];  // BGRA -> RGBA
          taken++;
        }
      }
      uint8_t* d = out.pix.data() + (y * w + x) * 4;
      // A taken count of 0 happens only at the edge; the pixel stays clear.
      for (int c = 0; c < 4 && taken; c++) d[c] = uint8_t((acc[c] + uint32_t(taken) / 2) / uint32_t(taken));
    }
  }
  return out;
}

FT_Glyph engine::outline(face& fc, uint32_t id, FT_F26Dot6 size, bool hinted) {
  uint64_t key = face::outlineKey(id, size, hinted);
  if (auto it = fc.outlines.find(key); it != fc.outlines.end()) return it->second;
  if (fc.outlines.size() >= face::kMaxOutlines) fc.forgetOutlines();
  FT_Glyph& kept = fc.outlines[key];  // stays null unless an outline loads
  FT_Face face = fc.ft;
  if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return nullptr;
  FT_Set_Transform(face, nullptr, nullptr);
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, id, flags) != 0) return nullptr;
  outlineLoads++;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  if (FT_Get_Glyph(face->glyph, &kept) != 0) kept = nullptr;
  return kept;
}

bitmap engine::glyph(const FontRef& f, uint32_t id, float scale, float offset, Shade, bool wish) {
  bitmap out;
  if (!f) return out;
  settings();
  auto* ff = static_cast<const ft::font*>(f.get());
  FT_Face face = ff->f->ft;
  double pixels = double(f->Size) * scale;
  if (!(pixels > 0) || !std::isfinite(pixels)) return out;
  if (ff->f->color && !ff->f->scalable) return colorGlyph(face, id, float(pixels));
  if (pixels > 1e5) return out;
  FT_F26Dot6 size = FT_F26Dot6(std::lround(pixels * 64));
  FT_Glyph kept = outline(*ff->f, id, size, hintStyle != 0);
  if (!kept) return out;
  const FT_Outline& shape = reinterpret_cast<FT_OutlineGlyph>(kept)->outline;
  // Refuse boxes beyond what the cache keeps from the outline's bounds, before rasterising.
  FT_BBox box;
  FT_Outline_Get_CBox(&shape, &box);
  double bw = double(box.xMax - box.xMin) / 64 + 2, bh = double(box.yMax - box.yMin) / 64 + 2;
  if (bw > kMaxSide || bh > kMaxSide) return out;
  if (box.xMax <= box.xMin || box.yMax <= box.yMin) return out;  // nothing inked (a space)
  bool lcd = wish && subpixel && !aliased;
  FT_Render_Mode mode = aliased ? FT_RENDER_MODE_MONO : lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL;
  // Rendered at the subpixel offset: FreeType moves the kept outline by it, renders it with the
  // renderer FT_Render_Glyph uses and moves it back (by whole 26.6 units, so it is left as it was).
  FT_Glyph drawn = kept;
  FT_Vector origin{FT_Pos(std::lround(double(offset) * 64)), 0};
  if (FT_Glyph_To_Bitmap(&drawn, mode, &origin, 0) != 0) return out;
  outlineRenders++;
  // The bitmap glyph FreeType made, let go on every return.
  std::unique_ptr<FT_GlyphRec_, void (*)(FT_Glyph)> owned(drawn, FT_Done_Glyph);
  auto* slot = reinterpret_cast<FT_BitmapGlyph>(drawn);
  const FT_Bitmap& bm = slot->bitmap;
  int64_t w = lcd ? int64_t(bm.width) / 3 : int64_t(bm.width), h = int64_t(bm.rows);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return out;
  out.w = w, out.h = h;
  out.left = slot->left;
  out.top = -int64_t(slot->top);
  if (lcd) {
    out.subpixel = true;
    out.pix.resize(size_t(w * h * 4));
    for (int64_t y = 0; y < h; y++) {
      const uint8_t* s = bm.buffer + y * bm.pitch;
      uint8_t* d = out.pix.data() + y * w * 4;
      for (int64_t x = 0; x < w; x++) {
        uint8_t a = s[3 * x], b = s[3 * x + 1], c = s[3 * x + 2];
        if (bgr) std::swap(a, c);
        d[4 * x] = a, d[4 * x + 1] = b, d[4 * x + 2] = c;
        float m = (float(a) + float(b) + float(c)) / 3;
        d[4 * x + 3] = uint8_t(m + 0.5f);
      }
    }
    return out;
  }
  out.pix.resize(size_t(w * h));
  for (int64_t y = 0; y < h; y++) {
    const uint8_t* s = bm.buffer + y * bm.pitch;
    uint8_t* d = out.pix.data() + y * w;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int64_t x = 0; x < w; x++) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
      std::copy(s, s + w, d);
    }
  }
  return out;
}

}  // namespace navo::text::ft
