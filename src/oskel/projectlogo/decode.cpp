// Picture decoding for logos: Windows icon files, Apple icon files, 32-bit icon bitmaps, picture
// headers read by content, and the resampling to the logo size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "oskel/projectlogo/detail.h"

namespace oskel::projectlogo {
namespace {

namespace scene = navo::scene;

constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// These readers build values byte by byte, so alignment and host byte order do not matter. They
// check no bounds: the caller first makes sure the bytes are there.
uint32_t le16(std::span<const uint8_t> d, size_t at) { return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> d, size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }
uint32_t be16(std::span<const uint8_t> d, size_t at) { return uint32_t{d[at]} << 8 | uint32_t{d[at + 1]}; }
uint32_t be32(std::span<const uint8_t> d, size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }
uint32_t le24(std::span<const uint8_t> d, size_t at) { return le16(d, at) | uint32_t{d[at + 2]} << 16; }

bool isPNG(std::span<const uint8_t> d) {
  return d.size() >= 8 && std::memcmp(d.data(), kPNGSignature, 8) == 0;
}

// A PNG stream that passes the header check and decodes.
base::Result<scene::Picture> decodeCheckedPNG(std::span<const uint8_t> data) {
  // The size comes from the header alone, so a picture over the pixel limit is refused before the
  // decoder runs.
  auto size = pictureSize(data);
  if (!size || !withinPixelLimit(size->first, size->second)) return base::Fail("the icon has no picture");
  auto d = navo::ui::decodePNG(data);
  if (!d) return base::Fail(d.error());
  return std::move(d->pic);
}

// Walks the segments after the two-byte start marker until a frame header gives the size. Damaged
// or cut-short data yields nullopt.
std::optional<std::pair<int64_t, int64_t>> jpegSize(std::span<const uint8_t> d) {
  size_t i = 2;
  while (i + 4 <= d.size()) {
    if (d[i] != 0xFF) return std::nullopt;
    uint8_t marker = d[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone: no length follows, so reading one would misplace the walk.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    uint32_t len = be16(d, i + 2);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame range but are not frame headers.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > d.size()) return std::nullopt;
      // The frame header stores height before width, so the two are swapped into width, height
      // order.
      return std::pair<int64_t, int64_t>{be16(d, i + 7), be16(d, i + 5)};
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> webpSize(std::span<const uint8_t> d) {
  // 30 bytes cover the furthest read below, the canvas height at 27 to 29, so the branches need no
  // checks of their own.
  if (d.size() < 30) return std::nullopt;
  if (std::memcmp(d.data() + 12, "VP8 ", 4) == 0) {
    if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A) return std::nullopt;
    // The low 14 bits are the size; the top two hold a scaling hint and are masked off.
    return std::pair<int64_t, int64_t>{le16(d, 26) & 0x3FFF, le16(d, 28) & 0x3FFF};
  }
  if (std::memcmp(d.data() + 12, "VP8L", 4) == 0) {
    if (d[20] != 0x2F) return std::nullopt;
    uint32_t bits = le32(d, 21);
    // Both sides are packed as 14-bit values less one: a stored 31 means 32 pixels.
    return std::pair<int64_t, int64_t>{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::memcmp(d.data() + 12, "VP8X", 4) == 0) {
    return std::pair<int64_t, int64_t>{int64_t{le24(d, 24)} + 1, int64_t{le24(d, 27)} + 1};
  }
  return std::nullopt;
}

}  // namespace

// Dividing instead of multiplying keeps huge sides from overflowing, and the tests for positive
// sides come first so that h is never zero in the division.
bool withinPixelLimit(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxPixels / h; }

// Recognises the format by its leading bytes and returns the sides as stored, without decoding.
// They may be zero, huge or, for a bitmap's width, negative, so callers pass them through
// withinPixelLimit before relying on them.
std::optional<std::pair<int64_t, int64_t>> pictureSize(std::span<const uint8_t> d) {
  if (isPNG(d)) {
    if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    return std::pair<int64_t, int64_t>{be32(d, 16), be32(d, 20)};
  }
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return jpegSize(d);
  if (d.size() >= 10 &&
      (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0)) {
    return std::pair<int64_t, int64_t>{le16(d, 6), le16(d, 8)};
  }
  if (d.size() >= 26 && d[0] == 'B' && d[1] == 'M') {
    uint32_t header = le32(d, 14);
    // The old 12-byte header has 16-bit sides; the other headers are read as having signed 32-bit
    // ones.
    if (header == 12) return std::pair<int64_t, int64_t>{le16(d, 18), le16(d, 20)};
    int32_t w = static_cast<int32_t>(le32(d, 18)), h = static_cast<int32_t>(le32(d, 22));
    // A negative height marks rows stored top first. It is widened before negation because the
    // lowest 32-bit value has no positive counterpart.
    return std::pair<int64_t, int64_t>{w, h < 0 ? -int64_t{h} : int64_t{h}};
  }
  if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WEBP", 4) == 0) {
    return webpSize(d);
  }
  return std::nullopt;
}

// Reads a bare 40-byte bitmap header followed by 32-bit pixels, with no file header before it.
// Transparency comes from each pixel's fourth byte; the mask rows are not read.
base::Result<scene::Picture> decodeDIB(std::span<const uint8_t> data) {
  const char* notDIB = "not a 32-bit icon picture";
  if (data.size() < 40 || le32(data, 0) != 40) return base::Fail(notDIB);
  int64_t w = static_cast<int32_t>(le32(data, 4));
  int64_t h = static_cast<int32_t>(le32(data, 8));
  if (w < 1 || w > kMaxPixels) return base::Fail(notDIB);
  uint32_t planes = le16(data, 12), bpp = le16(data, 14), compression = le32(data, 16);
  size_t have = data.size() - 40;
  int64_t rows = 0;
  bool topFirst = false;
  if (h >= 0) {
    // A 32 by 32 icon states height 64, giving 32 rows here and 4096 bytes of colour.
    rows = h / 2;  // colour rows and mask rows together
  } else {
    topFirst = true;
    // With width 16, height -32 and 1088 bytes, 32 rows would need 2048 bytes but 16 need 1024, so
    // 16 are taken.
    rows = -h;
    // Some writers store the doubled height negated too: take half when only half fits.
    if (rows % 2 == 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(rows) * 4 > have &&
        static_cast<uint64_t>(w) * static_cast<uint64_t>(rows / 2) * 4 <= have)
      rows /= 2;
  }
  if (rows < 1 || !withinPixelLimit(w, rows) || planes != 1 || bpp != 32 || compression != 0) {
    return base::Fail(notDIB);
  }
  size_t need = static_cast<size_t>(w) * static_cast<size_t>(rows) * 4;
  // Only the colour rows must be present; a missing mask is no failure.
  if (have < need) return base::Fail("the icon picture is cut short");
  scene::Picture pic = navo::ui::rgbaPicture(w, rows);
  const uint8_t* src = data.data() + 40;
  for (int64_t y = 0; y < rows; ++y) {
    // Rows are normally stored bottom first: of 32 rows, output row 0 comes from stored row 31.
    int64_t srcRow = topFirst ? y : rows - 1 - y;
    const uint8_t* s = src + static_cast<size_t>(srcRow * w * 4);
    uint8_t* o = pic.Pix.data() + static_cast<size_t>(y * pic.Stride);
    for (int64_t x = 0; x < w; ++x) {
      // Stored pixels are blue, green, red, alpha; the outer two colours swap places.
      o[4 * x + 0] = s[4 * x + 2];
      o[4 * x + 1] = s[4 * x + 1];
      o[4 * x + 2] = s[4 * x + 0];
      o[4 * x + 3] = s[4 * x + 3];
    }
  }
  return pic;
}

// Tries the directory's pictures from the most bytes to the fewest and returns the first that
// decodes. When given, tried is reset even on failure and counts the decode attempts, not the
// entries skipped.
base::Result<scene::Picture> decodeICO(std::span<const uint8_t> data, int* tried) {
  if (tried != nullptr) *tried = 0;
  if (data.size() < 6 || le16(data, 0) != 0 || le16(data, 2) != 1) return base::Fail("not an icon file");
  struct Entry {
    size_t at = 0;
    size_t size = 0;
    bool png = false;
  };
  std::vector<Entry> entries;
  std::set<std::pair<size_t, size_t>> named;
  uint32_t count = le16(data, 4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t off = 6 + 16 * size_t{i};
    // A directory cut short still offers the entries read so far.
    if (off + 16 > data.size()) break;
    size_t size = le32(data, off + 8), at = le32(data, off + 12);
    // The offset is tested first so that the subtraction cannot wrap around.
    if (size == 0 || at > data.size() || size > data.size() - at) continue;
    // The same bytes named again would only be decoded again.
    if (!named.emplace(at, size).second) continue;
    entries.push_back({at, size, isPNG(data.subspan(at, size))});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.png && !b.png;
  });
  // The pixels each try may produce, read from the picture's header without decoding it: a PNG's
  // width and height (one outside the limit is never decoded), a bitmap's bytes after its header.
  int64_t spent = 0;
  for (const Entry& e : entries) {
    auto part = data.subspan(e.at, e.size);
    int64_t pixels = 0;
    if (e.png) {
      auto size = pictureSize(part);
      if (!size || !withinPixelLimit(size->first, size->second)) continue;
      pixels = size->first * size->second;
    } else {
      // Mask bytes are counted too, so this is an upper bound: a 32 by 32 picture of 4264 bytes
      // counts as 1056 pixels, not 1024.
      pixels = part.size() < 40 ? 0 : static_cast<int64_t>((part.size() - 40) / 4);
    }
    // An entry too big for what is left is passed over, and a later one may still fit. Failed
    // tries stay charged, so all tries together keep within kMaxPixels.
    if (pixels > kMaxPixels - spent) continue;
    spent += pixels;
    if (tried != nullptr) ++*tried;
    auto pic = e.png ? decodeCheckedPNG(part) : decodeDIB(part);
    if (pic) return pic;
  }
  return base::Fail("the icon has no picture");
}

// Collects the chunks holding PNG data, passes over other kinds, and tries them in nearestSide
// order until one decodes.
base::Result<scene::Picture> decodeICNS(std::span<const uint8_t> data) {
  if (data.size() <= 7 || std::memcmp(data.data(), "icns", 4) != 0) return base::Fail("not an icns file");
  struct Entry {
    std::span<const uint8_t> data;
    int64_t side = 0;
  };
  std::vector<Entry> entries;
  size_t at = 8;
  while (data.size() - at >= 8) {
    size_t len = be32(data, at + 4);
    // The length includes the chunk's own 8-byte header. A smaller one, such as 0, would keep the
    // loop in place; a longer one would take at past the end and wrap the subtraction above.
    if (len < 8 || len > data.size() - at) break;
    if (len >= 16) {
      auto body = data.subspan(at + 8, len - 8);
      if (isPNG(body)) {
        auto size = pictureSize(body);
        if (size && withinPixelLimit(size->first, size->second))
          entries.push_back({body, std::max(size->first, size->second)});
      }
    }
    at += len;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return nearestSide(a.side, b.side); });
  for (const Entry& e : entries) {
    auto d = navo::ui::decodePNG(e.data);
    if (d) return std::move(d->pic);
  }
  return base::Fail("the icon has no picture");
}

// Sorts sides of at least kSide first, smallest leading, then the smaller ones, largest leading.
// Thus kSide comes before twice kSide, and both before half of it: shrinking a little beats
// enlarging.
bool nearestSide(int64_t a, int64_t b) {
  bool aBig = a >= kSide, bBig = b >= kSide;
  if (aBig != bBig) return aBig;
  return aBig ? a < b : a > b;
}

namespace {

// The Catmull-Rom cubic (B = 0, C = 0.5), support [-2, 2].
double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  // This outer part is negative, for example -0.0625 at 1.5, which is why results can overshoot
  // the source's range.
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// Weights of one output coordinate: the first source index and the normalised weights.
struct Taps {
  // w[k] is the weight of source index first + k.
  int64_t first = 0;
  std::vector<double> w;
};

std::vector<Taps> taps(int64_t srcLen, int64_t dstLen) {
  double scale = double(srcLen) / double(dstLen);
  double widen = std::max(scale, 1.0);  // stretch the kernel when shrinking
  double radius = 2 * widen;
  std::vector<Taps> out(static_cast<size_t>(dstLen));
  for (int64_t i = 0; i < dstLen; ++i) {
    // Pixel centres are aligned, not corners: going from 4 to 2, output 0 is centred at 0.5 and
    // reaches indices -3 to 4, clamped to 0 to 3.
    double center = (double(i) + 0.5) * scale - 0.5;
    int64_t lo = static_cast<int64_t>(std::ceil(center - radius));
    int64_t hi = static_cast<int64_t>(std::floor(center + radius));
    Taps& t = out[static_cast<size_t>(i)];
    double sum = 0;
    std::vector<std::pair<int64_t, double>> raw;
    for (int64_t j = lo; j <= hi; ++j) {
      double k = catmullRom((double(j) - center) / widen);
      // At equal lengths only the centre weight is left, so the pixel is copied unchanged.
      if (k == 0) continue;
      raw.emplace_back(std::clamp<int64_t>(j, 0, srcLen - 1), k);
      sum += k;
    }
    // Indices clamped at the edges repeat the edge pixel; fold them into one weight table.
    t.first = raw.empty() ? 0 : raw.front().first;
    int64_t last = raw.empty() ? 0 : raw.back().first;
    t.w.assign(static_cast<size_t>(last - t.first + 1), 0.0);
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value.
    for (auto& [j, k] : raw) t.w[static_cast<size_t>(j - t.first)] += sum != 0 ? k / sum : 0;
  }
  return out;
}

}  // namespace

scene::Picture resample(const scene::Image& src, int64_t w, int64_t h) {
  // Horizontal pass into floats, then vertical pass into bytes; premultiplied channels.
  std::vector<Taps> tx = taps(src.W, w), ty = taps(src.H, h);
  // The intermediate picture has the new width and the old height. Floats keep fractions and
  // overshoot until the single rounding at the end.
  std::vector<float> mid(static_cast<size_t>(w * src.H * 4));
  for (int64_t y = 0; y < src.H; ++y) {
    // Source rows are taken to be packed, W * 4 bytes each.
    const uint8_t* row = src.Pix.data() + static_cast<size_t>(y * src.W * 4);
    for (int64_t x = 0; x < w; ++x) {
      const Taps& t = tx[static_cast<size_t>(x)];
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.w.size(); ++k) {
        const uint8_t* p = row + (t.first + static_cast<int64_t>(k)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * p[c];
      }
      float* o = mid.data() + static_cast<size_t>((y * w + x) * 4);
      for (int c = 0; c < 4; ++c) o[c] = static_cast<float>(acc[c]);
    }
  }
  scene::Picture out;
  out.MaxX = w;
  out.MaxY = h;
  out.Format = scene::PixelFormat::kRGBAPremul;
  out.Stride = w * 4;
  out.Pix.assign(static_cast<size_t>(w * h * 4), 0);
  for (int64_t y = 0; y < h; ++y) {
    const Taps& t = ty[static_cast<size_t>(y)];
    for (int64_t x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.w.size(); ++k) {
        const float* p = mid.data() + static_cast<size_t>(((t.first + static_cast<int64_t>(k)) * w + x) * 4);
        for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * p[c];
      }
      uint8_t* o = out.Pix.data() + static_cast<size_t>((y * w + x) * 4);
      // Alpha is settled first because it caps the colours: with alpha 200, a colour of 210
      // becomes 200.
      double a = std::clamp(std::round(acc[3]), 0.0, 255.0);
      o[3] = static_cast<uint8_t>(a);
      // Premultiplied colour never exceeds its alpha; the kernel's overshoot is cut.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::clamp(std::round(acc[c]), 0.0, a));
    }
  }
  return out;
}

// Only shrinks: a picture within kSide is wrapped as it is, sharing its pixels. img must not be
// null.
navo::ui::BitmapRef logoBitmap(std::shared_ptr<scene::Image> img) {
  int64_t longer = std::max(img->W, img->H);
  if (longer > kSide) {
    // The longer side becomes kSide. Integer division would give a one-pixel side 0 here, hence
    // the minimum of 1.
    int64_t w = std::max<int64_t>(1, img->W * kSide / longer);
    int64_t h = std::max<int64_t>(1, img->H * kSide / longer);
    return navo::ui::NewBitmap(resample(*img, w, h));
  }
  auto b = std::make_shared<navo::ui::Bitmap>();
  b->w = static_cast<int>(img->W);
  b->h = static_cast<int>(img->H);
  b->img = std::move(img);
  return b;
}

}  // namespace oskel::projectlogo
