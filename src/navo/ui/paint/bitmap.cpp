#include "navo/ui/paint/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/large_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace navo::ui {

namespace {

bool startsWith(std::span<const uint8_t> d, std::initializer_list<uint8_t> magic) {
  if (d.size() < magic.size()) return false;
  size_t i = 0;
  for (uint8_t m : magic) {
    if (d[i++] != m) return false;
  }
  return true;
}

}  // namespace

base::Status checkDecodeSize(const char* format, int64_t w, int64_t h, int64_t decoderBytes) {
  if (w <= 0 || h <= 0) {
    return base::Fail(fmt::format("ui: {} image has no pixels ({} x {})", format, w, h));
  }
  if (w > kMaxBitmapSide || h > kMaxBitmapSide || decoderBytes > kMaxBitmapBytes ||
      w * h * 4 > kMaxBitmapBytes - decoderBytes) {
    return base::Fail(fmt::format(
        "ui: {} image of {} x {} pixels is too large to decode (at most {} pixels a side and {} MiB)", format,
        w, h, kMaxBitmapSide, kMaxBitmapBytes >> 20));
  }
  return base::Ok();
}

scene::Picture rgbaPicture(int64_t w, int64_t h, PixelFill fill) {
  scene::Picture p;
  p.MaxX = w;
  p.MaxY = h;
  p.Format = scene::PixelFormat::kRGBA;
  p.Stride = 4 * w;
  const size_t bytes = static_cast<size_t>(w * h * 4);
#if defined(__linux__)
  // A large picture asks for huge pages before its first touch: a 16-megapixel one is 16,000
  // small pages, each a fault when first written and a TLB miss at every turn of a decoder's column
  // walk (an EXIF-turned JPEG, see turnRows). Where the system gives none this changes nothing.
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes >= 2 * kHuge) {
    p.Pix.reserve(bytes);
    const auto at = reinterpret_cast<uintptr_t>(p.Pix.data());
    const uintptr_t first = (at + kHuge - 1) & ~(kHuge - 1), last = (at + bytes) & ~(kHuge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  if (fill == PixelFill::kUnwritten)
    scene::ResizeUnwritten(p.Pix, bytes);
  else
    p.Pix.assign(bytes, 0);
  return p;
}

PagesAhead::PagesAhead(uint8_t* p, size_t n, Order order) {
  // Under 8 MiB (two megapixels) a picture's faults cost less than starting a thread.
  constexpr size_t kLeast = size_t{8} << 20;
  if (n < kLeast) return;
  // Spread: the second thread takes the pieces from the large page nearest the middle.
  const size_t half = order == kSpread ? n / 2 / base::kLargePage * base::kLargePage : n;
  const std::pair<size_t, size_t> parts[2] = {{0, half}, {half, n}};
  try {
    for (size_t t = 0; t < threads_.size(); t++) {
      const auto [from, to] = parts[t];
      if (from == to) continue;
      threads_[t] = std::jthread([p, from, to](const std::stop_token& stop) {
        for (size_t done = from; done < to && !stop.stop_requested(); done += base::kLargePage) {
          if (!base::PopulatePages(p + done, std::min(base::kLargePage, to - done))) return;
        }
      });
    }
  } catch (const std::system_error&) {
    // No thread (or one): the decoder's writes fault the other pages in, as without one.
  }
}

scene::Picture premulPicture(int64_t w, int64_t h, PixelFill fill) {
  scene::Picture p = rgbaPicture(w, h, fill);
  p.Format = scene::PixelFormat::kRGBAPremul;
  return p;
}

void premultiply(uint8_t* px, size_t n) {
  // Opaque pixels, most of most images, stay as they are: runs of them are passed four at a time,
  // with one test of the four alpha bytes of 16 bytes read at once.
  static constexpr uint8_t kAlphaBytes[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  uint64_t alphaMask;
  std::memcpy(&alphaMask, kAlphaBytes, sizeof alphaMask);
  size_t i = 0;
  while (i < n) {
    if (i + 4 <= n) {
      uint64_t lo, hi;
      std::memcpy(&lo, px, 8);
      std::memcpy(&hi, px + 8, 8);
      if ((lo & hi & alphaMask) == alphaMask) {
        i += 4;
        px += 16;
        continue;
      }
    }
    uint32_t a = px[3];
    if (a != 255)
      for (int k = 0; k < 3; k++) px[k] = static_cast<uint8_t>((px[k] * a + 127) / 255);
    i++;
    px += 4;
  }
}

// The table is laid out by hand: one orientation a line with what it does.
// clang-format off
Turn turnFor(int o, int64_t W, int64_t H) {
  switch (o) {
    case 2: return {W, H, W - 1, -1, W};                  // mirrored horizontally
    case 3: return {W, H, H * W - 1, -1, -W};             // turned by 180 degrees
    case 4: return {W, H, (H - 1) * W, 1, -W};            // mirrored vertically
    case 5: return {H, W, 0, H, 1};                       // mirrored along the main diagonal
    case 6: return {H, W, H - 1, H, -1};                  // a quarter turn clockwise
    case 7: return {H, W, W * H - 1, -H, -1};             // mirrored along the other diagonal
    case 8: return {H, W, (W - 1) * H, -H, 1};            // a quarter turn counter-clockwise
    default: return {W, H, 0, 1, W};
  }
}
// clang-format on

std::array<float, 2> imageSize(const Bitmap* b) {
  if (b == nullptr) return {0, 0};
  return {static_cast<float>(b->w), static_cast<float>(b->h)};
}

BitmapRef NewBitmap(scene::Picture pic) {
  auto b = std::make_shared<Bitmap>();
  b->img = scene::NewImage(std::move(pic));
  b->w = static_cast<int>(b->img->W);
  b->h = static_cast<int>(b->img->H);
  return b;
}

base::Result<BitmapRef> DecodeBitmap(std::span<const uint8_t> data) {
  base::Result<Decoded> d = base::Fail("ui: unknown image format");
  if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
    d = decodePNG(data);
  } else if (startsWith(data, {0xFF, 0xD8, 0xFF})) {
    d = decodeJPEG(data);
  } else if (startsWith(data, {'G', 'I', 'F', '8'})) {
    d = decodeGIF(data);
  } else if (data.size() >= 12 && startsWith(data, {'R', 'I', 'F', 'F'}) &&
             std::memcmp(data.data() + 8, "WEBP", 4) == 0) {
    d = decodeWebP(data);
  } else if (startsWith(data, {'B', 'M'})) {
    d = decodeBMP(data);
  }
  if (!d) return base::Fail(d.error());
  // The decoders' pictures are premultiplied and packed: the bitmap adopts them. A JPEG comes
  // upright already (decodeJPEG applies its EXIF orientation).
  return NewBitmap(std::move(d->pic));
}

// ---- orientation -------------------------------------------------------------------------------

int exifOrientation(std::span<const uint8_t> d) {
  size_t n = d.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 0;
  size_t p = 2;
  while (p + 4 <= n) {
    if (d[p] != 0xFF) return 0;
    uint8_t m = d[p + 1];
    if (m == 0xDA) return 0;
    size_t len = (size_t{d[p + 2]} << 8) | d[p + 3];
    if (len < 2) return 0;
    size_t body = p + 4;
    p = p + 2 + len;
    if (p > n) return 0;
    if (m == 0xE1 && len > 16 && std::memcmp(d.data() + body, "Exif\0\0", 6) == 0) {
      return tiffOrientation(d.subspan(body + 6, len - 8));
    }
  }
  return 0;
}

int tiffOrientation(std::span<const uint8_t> d) {
  size_t n = d.size();
  if (n < 8) return 0;
  bool little;
  if (d[0] == 'I' && d[1] == 'I') {
    little = true;
  } else if (d[0] == 'M' && d[1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? (uint32_t{d[at]} | uint32_t{d[at + 1]} << 8)
                  : (uint32_t{d[at]} << 8 | uint32_t{d[at + 1]});
  };
  auto u32 = [&](size_t at) -> uint64_t {
    return little ? (u16(at) | uint64_t{u16(at + 2)} << 16) : (uint64_t{u16(at)} << 16 | u16(at + 2));
  };
  uint64_t off = u32(4);
  if (off <= 7 || off + 2 > n) return 0;
  uint64_t count = u16(off);
  for (uint64_t i = 0; i < count; i++) {
    uint64_t e = off + 2 + 12 * i;
    if (e + 12 > n) break;
    if (u16(e) == 274 && u16(e + 2) == 3) {
      uint32_t v = u16(e + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 0;
    }
  }
  return 0;
}

std::shared_ptr<scene::Image> orient(const scene::Image& src, int o) {
  int64_t W = src.W, H = src.H;
  Turn t = turnFor(o, W, H);
  auto out = scene::NewImageRGBA(t.w, t.h);
  if (src.Pix.size() < static_cast<size_t>(W * H * 4)) return out;
  const uint8_t* s = src.Pix.data();
  uint8_t* dst = out->Pix.data();
  for (int64_t y = 0; y < H; y++) {
    for (int64_t x = 0; x < W; x++)
      std::memcpy(dst + (t.origin + x * t.dx + y * t.dy) * 4, s + (y * W + x) * 4, 4);
  }
  return out;
}

// ---- halved copies -----------------------------------------------------------------------------

void halveInto(scene::Image& dst, const scene::Image& src) {
  int64_t W = src.W, H = src.H;
  int64_t dw = dst.W, dh = dst.H;
  if (W <= 0 || H <= 0 || src.Pix.size() < static_cast<size_t>(W * H * 4)) return;
  if (dst.Pix.size() < static_cast<size_t>(dw * dh * 4)) dst.Pix.assign(dw * dh * 4, 0);
  const uint8_t* s = src.Pix.data();
  for (int64_t i = 0; i < dh; i++) {
    int64_t r0 = std::min(2 * i, H - 1), r1 = std::min(2 * i + 1, H - 1);
    for (int64_t j = 0; j < dw; j++) {
      int64_t c0 = std::min(2 * j, W - 1), c1 = std::min(2 * j + 1, W - 1);
      const uint8_t* a = s + (r0 * W + c0) * 4;
      const uint8_t* b = s + (r0 * W + c1) * 4;
      const uint8_t* c = s + (r1 * W + c0) * 4;
      const uint8_t* d = s + (r1 * W + c1) * 4;
      uint8_t* o = dst.Pix.data() + (i * dw + j) * 4;
      for (int k = 0; k < 4; k++) {
        o[k] = static_cast<uint8_t>((uint32_t{a[k]} + b[k] + c[k] + d[k] + 2) / 4);
      }
    }
  }
}

std::shared_ptr<scene::Image> halve(const scene::Image& src) {
  int64_t w = std::max<int64_t>((src.W + 1) / 2, 1);
  int64_t h = std::max<int64_t>((src.H + 1) / 2, 1);
  auto out = scene::NewImageRGBA(w, h);
  halveInto(*out, src);
  return out;
}

std::shared_ptr<scene::Image> Bitmap::smaller(float ratio) {
  if (canvas() || !(ratio >= 2) || img == nullptr) return img;
  int n = std::isfinite(ratio) ? std::max(static_cast<int>(std::log2(ratio)), 1) : 64;
  n = std::min(n, 64);
  std::shared_ptr<scene::Image> cur = img;
  for (int i = 0; i < n; i++) {
    if (i == static_cast<int>(levels.size())) {
      if (cur->W < 2 && cur->H < 2) break;
      levels.push_back(halve(*cur));
    } else if (i >= fresh) {
      halveInto(*levels[i], *cur);
      levels[i]->Changed();
    }
    fresh = std::max(fresh, i + 1);
    cur = levels[i];
  }
  return cur;
}

void Bitmap::Update(scene::Picture pic) {
  if (canvas()) return;
  auto n = scene::NewImage(std::move(pic));
  if (img != nullptr && n->W == img->W && n->H == img->H) {
    img->Pix = std::move(n->Pix);
    img->Changed();
  } else {
    img = n;
    w = static_cast<int>(n->W);
    h = static_cast<int>(n->H);
    levels.clear();
  }
  fresh = 0;
}

}  // namespace navo::ui
