// Decoders available on every platform: PNG through libpng, BMP by hand.
#include <bit>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>
#include <png.h>

#include "navo/ui/paint/bitmap.h"

namespace navo::ui {

namespace {

// ---- PNG ---------------------------------------------------------------------------------------

struct PngState {
  std::span<const uint8_t> data;
  size_t pos = 0;
  char message[200] = {};
  bool sizeError = false;
  int64_t w = 0, h = 0;
  Decoded out;
  std::vector<png_bytep> rows;
  PagesAhead ahead;  // joined before out's picture goes, declared after it
};

void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > st->data.size() - st->pos) png_error(png, "file is truncated");
  std::memcpy(out, st->data.data() + st->pos, n);
  st->pos += n;
}

}  // namespace

// Everything after the error jump target: the function that calls setjmp changes none of its own
// locals afterwards (their values would be indeterminate after the jump), so the decoding state
// lives in st, written here.
[[gnu::noinline]] void pngBody(png_structp png, png_infop info, PngState* st) {
  png_set_read_fn(png, st, pngRead);
#ifdef PNG_IGNORE_ADLER32
  // The image data's zlib checksum repeats the check each chunk's CRC-32 already makes over the
  // same compressed bytes, and costs a third of a large image's decode.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  // The size is checked before any pixel is allocated; libpng's own limit stays above ours.
  png_set_user_limits(png, kMaxBitmapSide + 1, kMaxBitmapSide + 1);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!checkDecodeSize("png", w, h)) {
    st->sizeError = true, st->w = w, st->h = h;
    png_error(png, "too large");
  }
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) png_error(png, "unexpected row layout");
  // libpng decodes straight into the bitmap's pixels, which are then premultiplied in place (when
  // the image has alpha at all): one full-size buffer.
  bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  st->out.pic = premulPicture(w, h, PixelFill::kUnwritten);  // every row is read, or the decode fails
  uint8_t* pix = st->out.pic.Pix.data();
  st->ahead = PagesAhead(pix, st->out.pic.Pix.size());
  const size_t stride = size_t{w} * 4;
  if (passes == 1) {
    // Row by row, each row premultiplied while it is still in the cache rather than in a second
    // pass over the whole bitmap.
    for (png_uint_32 i = 0; i < h; i++) {
      png_read_row(png, pix + i * stride, nullptr);
      if (alpha) premultiply(pix + i * stride, w);
    }
  } else {
    // An interlaced image fills every row once per pass.
    st->rows.resize(h);
    for (png_uint_32 i = 0; i < h; i++) st->rows[i] = pix + i * stride;
    png_read_image(png, st->rows.data());
    if (alpha) premultiply(pix, size_t{w} * h);
  }
  png_read_end(png, nullptr);
}

base::Result<Decoded> decodePNG(std::span<const uint8_t> data) {
  PngState st;
  st.data = data;
  st.out.format = "png";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, pngError, pngWarning);
  if (png == nullptr) return base::Fail("ui: png: cannot start the decoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (st.sizeError) return base::Fail(checkDecodeSize("png", st.w, st.h).error());
    return base::Fail(fmt::format("ui: png: {}", st.message[0] ? st.message : "cannot decode"));
  }
  pngBody(png, info, &st);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(st.out);
}

// ---- BMP ---------------------------------------------------------------------------------------

namespace {

uint32_t le16(std::span<const uint8_t> d, size_t at) { return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> d, size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

// Extracts the channel under mask from a pixel value, scaled to 8 bits.
uint8_t maskChannel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) shift++;
  uint32_t m = mask >> shift;
  int bits = 0;
  while (bits < 32 && ((m >> bits) & 1)) bits++;
  uint32_t x = (v & mask) >> shift;
  uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<uint8_t>((uint64_t{x} * 255 + max / 2) / max);
}

// Turns a row of w 24-bit BGR pixels into opaque RGBA. All but the last pixel are read as 32-bit
// words (the fourth byte is the next pixel's) and turned with a byte swap and a shift, one load
// and one store a pixel where byte by byte that is three loads and four stores; the last pixel is
// read byte by byte, since its word would reach past the row and, on the file's last row, past
// the file.
void bgrRow(const uint8_t* in, uint8_t* out, int64_t w) {
  for (int64_t x = 0; x + 1 < w; x++, in += 3, out += 4) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    if constexpr (std::endian::native == std::endian::little) {
      v = __builtin_bswap32(v) >> 8 | 0xFF000000u;  // B G R x to R G B 255, in memory order
    } else {
      v = __builtin_bswap32(v) << 8 | 0xFFu;  // B G R x read as 0xBBGGRRxx, to 0xRRGGBBFF
    }
    std::memcpy(out, &v, 4);
  }
  if (w > 0) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
}

}  // namespace

base::Result<Decoded> decodeBMP(std::span<const uint8_t> d) {
  auto fail = [](std::string_view why) { return base::Fail(fmt::format("ui: bmp: {}", why)); };
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return fail("file is truncated");
  uint32_t offset = le32(d, 10);
  uint32_t hs = le32(d, 14);
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, compression = 0, colors = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t paletteAt = 14 + size_t{hs};
  int paletteEntry = 4;
  if (hs == 12) {
    w = le16(d, 18);
    h = static_cast<int16_t>(le16(d, 20));
    bpp = le16(d, 24);
    paletteEntry = 3;
  } else if (hs >= 40 && d.size() >= 14 + size_t{40}) {
    w = static_cast<int32_t>(le32(d, 18));
    h = static_cast<int32_t>(le32(d, 22));
    bpp = le16(d, 28);
    compression = le32(d, 30);
    colors = le32(d, 46);
    if (compression == 3 || compression == 6) {
      size_t at = 54;
      int n = compression == 6 ? 4 : 3;
      if (hs >= 52) n = hs >= 56 ? 4 : 3;
      if (at + 4 * size_t(n) > d.size()) return fail("file is truncated");
      for (int i = 0; i < n; i++) masks[i] = le32(d, at + 4 * i);
      if (hs == 40) paletteAt += 4 * size_t(compression == 6 ? 4 : 3);
    }
  } else {
    return fail(fmt::format("unknown header of {} bytes", hs));
  }
  bool topDown = h < 0;
  if (topDown) h = -h;
  if (compression != 0 && compression != 3 && compression != 6) {
    return fail(fmt::format("compression {} is not supported", compression));
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return fail(fmt::format("{} bits per pixel is not supported", bpp));
  }
  if (auto ok = checkDecodeSize("bmp", w, h); !ok) return base::Fail(ok.error());
  if (compression == 0) {
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // The palette of indexed images.
  std::vector<std::array<uint8_t, 3>> palette;
  if (bpp <= 8) {
    size_t n = colors == 0 || colors > (1u << bpp) ? (1u << bpp) : colors;
    for (size_t i = 0; i < n; i++) {
      size_t at = paletteAt + i * paletteEntry;
      if (at + 3 > d.size()) break;
      palette.push_back({d[at + 2], d[at + 1], d[at]});
    }
    if (palette.empty()) return fail("palette is missing");
  }
  size_t stride = ((size_t(bpp) * size_t(w) + 31) / 32) * 4;
  if (offset > d.size() || stride * size_t(h) > d.size() - offset) return fail("file is truncated");
  // Pixels of 24 bits, of a palette, or without an alpha mask are opaque: written premultiplied
  // as they stand, with no pass over the picture afterwards. A 32-bit image without bit fields
  // may have alpha in its fourth byte.
  const bool fourthByte = bpp == 32 && compression == 0;
  const bool opaque = bpp <= 8 || bpp == 24 || (!fourthByte && masks[3] == 0);
  Decoded out;
  out.format = "bmp";
  // Straight while filled, premultiplied at the end unless opaque; the rows below write every
  // pixel.
  out.pic = premulPicture(w, h, PixelFill::kUnwritten);
  const PagesAhead ahead(out.pic.Pix.data(), out.pic.Pix.size());
  bool anyAlpha = false;
  for (int64_t y = 0; y < h; y++) {
    const uint8_t* row = d.data() + offset + stride * size_t(topDown ? y : h - 1 - y);
    uint8_t* o = out.pic.Pix.data() + y * w * 4;
    if (bpp == 24) {
      bgrRow(row, o, w);
    } else if (bpp <= 8) {
      for (int64_t x = 0; x < w; x++, o += 4) {
        uint32_t bit = uint32_t(x) * bpp;
        uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        const auto& c = palette[idx < palette.size() ? idx : 0];
        o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
      }
    } else if (fourthByte) {
      for (int64_t x = 0; x < w; x++, o += 4) {
        const uint8_t* p = row + x * 4;
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3];
        anyAlpha = anyAlpha || p[3] != 0;
      }
    } else {
      for (int64_t x = 0; x < w; x++, o += 4) {
        uint32_t v = bpp == 16 ? le16({row, stride}, x * 2) : le32({row, stride}, x * 4);
        o[0] = maskChannel(v, masks[0]);
        o[1] = maskChannel(v, masks[1]);
        o[2] = maskChannel(v, masks[2]);
        o[3] = masks[3] != 0 ? maskChannel(v, masks[3]) : 255;
      }
    }
  }
  // A 32-bit image without bit fields keeps its fourth byte as alpha only when some pixel uses it;
  // writers that leave it zero mean an opaque image.
  if (fourthByte && !anyAlpha) {
    for (size_t i = 3; i < out.pic.Pix.size(); i += 4) out.pic.Pix[i] = 255;
  } else if (!opaque) {
    premultiply(out.pic.Pix.data(), static_cast<size_t>(w * h));
  }
  return out;
}

}  // namespace navo::ui
