// Raster images ready to be drawn: decoding, EXIF orientation, and the chain of halved copies
// sampled when a bitmap is shown much smaller than its pixel size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/scene.h"

namespace navo::ui {

// Decoded images larger than this in either direction, or in bytes, are refused before their
// pixels are allocated.
inline constexpr int64_t kMaxBitmapSide = 16384;
inline constexpr int64_t kMaxBitmapBytes = int64_t{256} << 20;

// A decoded image held as a display-list image, with its halved copies. Shared by reference:
// create it with DecodeBitmap, NewBitmap or a canvas and pass the shared pointer around.
struct Bitmap {
  std::shared_ptr<scene::Image> img;  // the full-size image (for a canvas, the canvas image)
  int w = 0, h = 0;                   // pixel size after orientation
  // Halved copies: level 0 is half of img, level k half of level k - 1.
  std::vector<std::shared_ptr<scene::Image>> levels;
  int fresh = 0;  // leading levels whose pixels are made from the current img
  bool pixelated = false;

  // Marks the bitmap for nearest-neighbour sampling while magnified or at its own size.
  Bitmap& Pixelated() {
    pixelated = true;
    return *this;
  }
  std::pair<int, int> Size() const { return {w, h}; }
  // Replaces the pixels. At the same size the image keeps its id and its version goes up; the
  // levels are refilled lazily. A canvas bitmap ignores the call.
  void Update(scene::Picture pic);
  // The image to sample at a down-scale ratio (source pixels per device pixel); builds or refills
  // the halved copies it needs.
  std::shared_ptr<scene::Image> smaller(float ratio);
  bool canvas() const { return img != nullptr && img->Scene != nullptr; }
};

using BitmapRef = std::shared_ptr<Bitmap>;

// The natural size of an image source as floats, (0, 0) for an absent bitmap.
std::array<float, 2> imageSize(const Bitmap* b);

// Decodes a PNG, JPEG, GIF (first frame), WebP or BMP file. A JPEG's EXIF orientation is applied.
// Images over kMaxBitmapSide pixels a side or kMaxBitmapBytes decoded are refused; a decoder's
// error is returned unchanged.
base::Result<BitmapRef> DecodeBitmap(std::span<const uint8_t> data);
// Wraps a decoded picture (a packed premultiplied RGBA picture is adopted without copying).
BitmapRef NewBitmap(scene::Picture pic);

// A new image of half the size (rounded up, at least 1) with 2 x 2 averaged pixels.
std::shared_ptr<scene::Image> halve(const scene::Image& src);
// Fills a half-size destination from the source.
void halveInto(scene::Image& dst, const scene::Image& src);
// The EXIF orientation (1 to 8) of a JPEG file, 0 when none is found.
int exifOrientation(std::span<const uint8_t> jpeg);
// The orientation tag (1 to 8) of a TIFF header and its first directory, 0 when none is found.
int tiffOrientation(std::span<const uint8_t> tiff);
// A new upright image from one stored with EXIF orientation o (2 to 8; others copy unchanged).
std::shared_ptr<scene::Image> orient(const scene::Image& src, int o);

// Internal: decoded pixels of one file and the format that decoded it ("png", "jpeg", ...).
struct Decoded {
  scene::Picture pic;
  const char* format = "";
};
// Internal: whether a new picture's bytes are zeroed, or left for a decoder that writes every one
// of them (or fails, and drops the picture) and so need not pay for zeroing 4 bytes a pixel first.
enum class PixelFill : uint8_t { kZeroed, kUnwritten };
// Internal: a packed, straight RGBA picture of w x h for a decoder to fill.
scene::Picture rgbaPicture(int64_t w, int64_t h, PixelFill fill = PixelFill::kZeroed);
// Internal: a packed, premultiplied RGBA picture of w x h: the decoders write their pixels
// premultiplied into it, so that the bitmap adopts it without a second full-size copy.
scene::Picture premulPicture(int64_t w, int64_t h, PixelFill fill = PixelFill::kZeroed);
// Internal: maps the pages of a new picture on another thread while a decoder writes it. The
// first write to each page of a fresh picture faults and has the system clear the page (a quarter
// of a plain conversion's time, such as a BMP's); mapped ahead, from the start in 2 MiB pieces as
// decoders write, those costs overlap the decoding instead of adding to it, and a decoder that
// catches up faults its pages as it would without. Where the system cannot map ahead, or the
// picture is small, nothing is started. A decoder that writes all over the picture from its first
// rows (a quarter turn puts each decoded row in a column that crosses every page) asks for
// `kSpread`: two threads each map one half from its start, so that the pages are mapped in half
// the time instead of being faulted one by one by the decoder's own writes. The threads stop
// after their current piece and are joined when this goes, which must be before the picture's
// bytes go (declare it after them).
class PagesAhead {
 public:
  enum Order : uint8_t { kFromStart, kSpread };
  PagesAhead() = default;
  PagesAhead(uint8_t* p, size_t n, Order order = kFromStart);

 private:
  std::array<std::jthread, 2> threads_;
};
// Internal: premultiplies n straight RGBA pixels in place, rounding as scene::NewImage does.
void premultiply(uint8_t* px, size_t n);
// Internal: refuses sizes beyond the limits with a clear error. decoderBytes are what the decoder
// holds beside the w x h result at its peak (whole-image buffers of its own); they count against
// kMaxBitmapBytes with the result.
base::Status checkDecodeSize(const char* format, int64_t w, int64_t h, int64_t decoderBytes = 0);
// Internal: where EXIF orientation o moves the pixels of a W x H image: source pixel (x, y) lands
// at index origin + x * dx + y * dy of the upright w x h image (any o but 2 to 8 keeps them).
struct Turn {
  int64_t w = 0, h = 0, origin = 0, dx = 1, dy = 0;
};
Turn turnFor(int o, int64_t W, int64_t H);
// Internal: decoders of the image libraries (libjpeg-turbo, giflib, libwebp), on every platform.
// decodeJPEG applies the EXIF orientation as it decodes, so the upright image is the only
// full-size buffer.
base::Result<Decoded> decodeJPEG(std::span<const uint8_t> data);
base::Result<Decoded> decodeGIF(std::span<const uint8_t> data);
base::Result<Decoded> decodeWebP(std::span<const uint8_t> data);
base::Result<Decoded> decodePNG(std::span<const uint8_t> data);
base::Result<Decoded> decodeBMP(std::span<const uint8_t> data);

}  // namespace navo::ui
