// Hostile image files: small files that declare huge images, progressive JPEGs with endless scans.
// Peak memory is measured in a child process (getrusage's peak resident size, before and after
// the decode), so that each decode is seen alone.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bitmap_files.h"
#include "jpeg_files.h"
#include "navo/ui/paint/bitmap.h"

namespace navo::ui {
namespace {

using testing::Bytes;

// ---- measuring a decode ------------------------------------------------------------------------

struct ChildDecode {
  int64_t peakRise = 0;  // bytes the peak resident size rose during the decode
  std::string result;    // "W x H" of the bitmap, or the error's message
};

int64_t peakResident() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return int64_t{r.ru_maxrss} * 1024;
}

// Decodes file in a child process: a fresh peak, and a crash cannot take the test program down.
ChildDecode decodeInChild(const Bytes& file) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int64_t before = peakResident();
    std::string result;
    {
      auto b = DecodeBitmap(file);
      result = b ? std::to_string((*b)->w) + " x " + std::to_string((*b)->h) : b.error().Message();
    }
    std::string line = std::to_string(peakResident() - before) + "\n" + result;
    ssize_t n = write(fds[1], line.data(), line.size());
    _exit(n == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, "the child failed: " + got};
  size_t nl = got.find('\n');
  if (nl == std::string::npos) return {-1, "no answer: " + got};
  return {std::stoll(got.substr(0, nl)), got.substr(nl + 1)};
}

// What a decode may hold at its peak: the limit, and a little for the libraries' own state.
constexpr int64_t kSlack = int64_t{8} << 20;

// ---- files -------------------------------------------------------------------------------------

// A JPEG of w x h with `components` (1 grey, 3 colour) of a smooth gradient; progressive by the
// library's standard script, by `script` when given, or baseline.
Bytes encodeJPEG(int w, int h, int components, bool progressive,
                 const std::vector<jpeg_scan_info>& script = {}) {
  testing::JpegOptions o{components == 1 ? JCS_GRAYSCALE : JCS_RGB, 80, progressive, script};
  return testing::EncodeJPEG(w, h, o, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; x++) {
      for (int k = 0; k < components; k++) row[size_t(x) * components + k] = uint8_t((x + y * (k + 1)) / 32);
    }
  });
}

// The file with its last scan (from its start-of-scan marker to the end-of-image marker) written
// `times` more times: each copy is a few bytes.
Bytes repeatLastScan(const Bytes& jpeg, int times) {
  size_t sos = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); i++) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
  }
  Bytes scan(jpeg.begin() + long(sos), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < times; i++) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The JPEG with the size in its frame header changed to w x h.
Bytes withSize(Bytes jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 8 < jpeg.size(); i++) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h), jpeg[i + 7] = uint8_t(w >> 8),
               jpeg[i + 8] = uint8_t(w);
      break;
    }
  }
  return jpeg;
}

// A GIF of a sw x sh screen holding one frame of fw x fh at (1, 1), every pixel colour index 1.
Bytes encodeGIF(int sw, int sh, int fw, int fh) {
  struct Sink {
    static int put(GifFileType* g, const GifByteType* b, int n) {
      auto* out = static_cast<Bytes*>(g->UserData);
      out->insert(out->end(), b, b + n);
      return n;
    }
  };
  Bytes out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, Sink::put, &err);
  GifColorType colors[2] = {{0, 0, 0}, {250, 100, 50}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, sw, sh, 1, 0, map);
  EGifPutImageDesc(g, 1, 1, fw, fh, false, nullptr);
  std::vector<GifPixelType> line(size_t(fw), 1);
  for (int y = 0; y < fh; y++) EGifPutLine(g, line.data(), fw);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// A grey PNG of w x h, all zero: a few tens of kilobytes.
Bytes zeroPNG(int w, int h) {
  std::vector<uint8_t> pix(size_t(w) * h, 0);
  return testing::WritePNG(w, h, PNG_FORMAT_GRAY, pix.data());
}

// A lossless WebP of w x h in the one colour (10, 20, 30): the bitstream libwebp's encoder writes
// for such an image at these sizes (4000 and 5800 a side), behind a header naming the size.
Bytes constantWebP(uint32_t w, uint32_t h) {
  Bytes b = {'R', 'I', 'F', 'F', 0x1e, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0x11, 0, 0, 0, 0x2f};
  testing::put32(b, (w - 1) | (h - 1) << 14, true);
  b.insert(b.end(), {0x07, 0x50, 0x8a, 0x2a, 0xd4, 0xa3, 0xff, 0x81, 0x88, 0xe8, 0x7f, 0x00, 0x00});
  return b;
}

// 38 bytes: a lossy WebP's headers declaring 8192 x 8000 pixels, and no image data.
Bytes webpHeaderOnly() {
  Bytes b = {'R', 'I', 'F', 'F'};
  testing::put32(b, 30, true);
  b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
  testing::put32(b, 18, true);
  // Frame tag: a key frame, shown, whose first partition claims 10 bytes (of the 8 that follow).
  uint32_t tag = 1u << 4 | 10u << 5;
  b.insert(b.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), 0x9D, 0x01, 0x2A});
  testing::put16(b, 8192, true);
  testing::put16(b, 8000, true);
  b.resize(38, 0);
  return b;
}

// ---- tests -------------------------------------------------------------------------------------

// Tiny files declaring images near the limit: each decode holds at most the limit, never the image
// twice (straight and premultiplied) or the image beside libraries' whole-image buffers past it.
// Files that would need more are refused before their pixels are allocated.
TEST(BitmapBombsTest, PeakMemoryStaysWithinTheLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory (and ASan's quarantine) inflates the resident size; it says "
                  "nothing here";
#endif
  struct Case {
    const char* name;
    Bytes file;
    std::string want;  // the result: "W x H" or part of the error
    int64_t maxRise;   // the largest peak rise allowed
  } cases[] = {
      {"gif: a 1 x 1 frame on an 8192 x 8191 screen", encodeGIF(8192, 8191, 1, 1), "8192 x 8191",
       kMaxBitmapBytes + kSlack},
      {"png: grey zeros of 8192 x 8191", zeroPNG(8192, 8191), "8192 x 8191", kMaxBitmapBytes + kSlack},
      {"jpeg: progressive colour, image and coefficients within the limit", encodeJPEG(5600, 5600, 3, true),
       "5600 x 5600", kMaxBitmapBytes + kSlack},
      {"jpeg: progressive grey whose coefficients pass the limit",
       withSize(encodeJPEG(64, 64, 1, true), 8192, 8000), "too large to decode", kSlack},
      {"webp: lossless, image and the decoder's copy within the limit", constantWebP(4000, 4000),
       "4000 x 4000", kMaxBitmapBytes + kSlack},
      {"webp: lossless whose decoder's copy passes the limit", constantWebP(5800, 5800),
       "too large to decode", kSlack},
      {"webp: 38 bytes of headers for 8192 x 8000", webpHeaderOnly(), "ui: webp: ", kSlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.file.size(), size_t{2} << 20);
    ChildDecode got = decodeInChild(c.file);
    ASSERT_GE(got.peakRise, 0) << got.result;
    EXPECT_NE(got.result.find(c.want), std::string::npos) << got.result;
    EXPECT_LE(got.peakRise, c.maxRise) << (got.peakRise >> 20) << " MiB";
    std::printf("%s: %zu bytes, %s, peak +%lld MiB\n", c.name, c.file.size(), got.result.c_str(),
                static_cast<long long>(got.peakRise >> 20));
  }
}

// The images the files above hold come out right: the one-copy paths keep the pixels.
TEST(BitmapBombsTest, TheirPixelsDecodeCorrectly) {
  auto gif = DecodeBitmap(encodeGIF(6, 5, 3, 2));
  ASSERT_TRUE(gif.has_value()) << gif.error().Message();
  const auto& g = (*gif)->img->Pix;
  EXPECT_EQ(g[(1 * 6 + 3) * 4 + 0], 250);  // inside the frame at (1, 1)
  EXPECT_EQ(g[(1 * 6 + 3) * 4 + 3], 255);
  EXPECT_EQ(g[(3 * 6 + 1) * 4 + 3], 0);  // below it: transparent
  // A frame reaching past the screen's right and bottom edges is cut there.
  auto cut = DecodeBitmap(encodeGIF(6, 5, 8, 8));
  ASSERT_TRUE(cut.has_value()) << cut.error().Message();
  ASSERT_EQ((*cut)->Size(), std::make_pair(6, 5));
  const auto& c = (*cut)->img->Pix;
  EXPECT_EQ(c[(4 * 6 + 5) * 4 + 1], 100);  // the bottom-right screen pixel is the frame's
  EXPECT_EQ(c[(0 * 6 + 5) * 4 + 3], 0);    // the top row lies above the frame
  EXPECT_EQ(c[(4 * 6 + 0) * 4 + 3], 0);    // the left column lies left of it

  auto webp = DecodeBitmap(constantWebP(4000, 4000));
  ASSERT_TRUE(webp.has_value()) << webp.error().Message();
  const auto& w = (*webp)->img->Pix;
  for (size_t at : {size_t{0}, w.size() - 4}) {
    EXPECT_EQ(w[at + 0], 10);
    EXPECT_EQ(w[at + 1], 20);
    EXPECT_EQ(w[at + 2], 30);
    EXPECT_EQ(w[at + 3], 255);
  }

  // A 32-bit BMP with alpha in its fourth byte: premultiplied like every other decoder's pixels.
  Bytes bmp = testing::bmpHeaders(2, 1, 32, 0, 0, 0, 8);
  bmp.insert(bmp.end(), {50, 100, 200, 128, 7, 8, 9, 0});
  auto fourth = DecodeBitmap(bmp);
  ASSERT_TRUE(fourth.has_value()) << fourth.error().Message();
  const auto& f = (*fourth)->img->Pix;
  EXPECT_EQ(f[0], (200 * 128 + 127) / 255);
  EXPECT_EQ(f[2], (50 * 128 + 127) / 255);
  EXPECT_EQ(f[3], 128);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(f[7], 0);

  // WebP with alpha, premultiplied as scene::NewImage rounds it.
  std::vector<uint8_t> pix = {200, 100, 50, 128, 255, 255, 255, 0, 9, 8, 7, 255};
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(pix.data(), 3, 1, 12, &out);
  ASSERT_GT(n, 0u);
  Bytes file(out, out + n);
  WebPFree(out);
  auto alpha = DecodeBitmap(file);
  ASSERT_TRUE(alpha.has_value()) << alpha.error().Message();
  const auto& a = (*alpha)->img->Pix;
  EXPECT_EQ(a[0], (200 * 128 + 127) / 255);
  EXPECT_EQ(a[1], (100 * 128 + 127) / 255);
  EXPECT_EQ(a[3], 128);
  EXPECT_EQ(a[4], 0);
  EXPECT_EQ(a[7], 0);
  EXPECT_EQ(a[8], 9);
}

// A progressive JPEG whose last scan repeats: the repeats are refused, quickly, whether they
// refine what was already refined (an inconsistent progression) or resend a band in full.
TEST(BitmapBombsTest, ProgressiveJPEGScansAreBounded) {
  // Grey: the DC scan, then the whole AC band at full precision.
  std::vector<jpeg_scan_info> twoScans(2);
  twoScans[0] = {1, {0}, 0, 0, 0, 0};
  twoScans[1] = {1, {0}, 1, 63, 0, 0};
  // Grey: DC, then each AC coefficient in a scan of its own: 64 scans, a legitimate file.
  std::vector<jpeg_scan_info> perCoefficient;
  perCoefficient.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; k++) perCoefficient.push_back({1, {0}, k, k, 0, 0});

  struct Case {
    const char* name;
    Bytes file;
    std::string want;
  } cases[] = {
      {"standard progression", encodeJPEG(256, 256, 3, true), "256 x 256"},
      {"64 scans", encodeJPEG(256, 256, 1, false, perCoefficient), "256 x 256"},
      {"a refinement scan repeated", repeatLastScan(encodeJPEG(256, 256, 3, true), 2000),
       "Inconsistent progression sequence"},
      {"a full band repeated 2000 times", repeatLastScan(encodeJPEG(256, 256, 1, false, twoScans), 2000),
       "ui: jpeg: the image has more than 100 scans"},
      {"a full band repeated 20000 times", repeatLastScan(encodeJPEG(1024, 1024, 1, false, twoScans), 20000),
       "ui: jpeg: the image has more than 100 scans"},
  };
  for (const Case& c : cases) {
    auto b = DecodeBitmap(c.file);
    std::string got = b ? std::to_string((*b)->w) + " x " + std::to_string((*b)->h) : b.error().Message();
    EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
  }
}

// The orientation applied while decoding matches turning the decoded image afterwards, for every
// orientation, through the direct path (1) and the turned one, in colour and in CMYK.
TEST(BitmapBombsTest, OrientationWhileDecodingMatchesOrient) {
  Bytes plain = encodeJPEG(37, 21, 3, false);
  auto upright = DecodeBitmap(plain);
  ASSERT_TRUE(upright.has_value()) << upright.error().Message();
  for (int o = 1; o <= 8; o++) {
    auto b = DecodeBitmap(
        testing::WithSegment(plain, testing::ExifSegment(testing::Tiff(o % 2 == 0, uint32_t(o)))));
    ASSERT_TRUE(b.has_value()) << o << ": " << b.error().Message();
    auto want = orient(*(*upright)->img, o);
    EXPECT_EQ((*b)->img->W, want->W) << o;
    EXPECT_EQ((*b)->img->H, want->H) << o;
    EXPECT_TRUE((*b)->img->Pix == want->Pix) << o;
  }

  // An Adobe CMYK JPEG stores 255 - ink; pixel (x, y) here has C = 4 x, M = 8 y, Y = 0, K = 40.
  Bytes cmyk = testing::EncodeJPEG(40, 24, {JCS_CMYK, 100}, [](int y, uint8_t* row) {
    for (int x = 0; x < 40; x++) {
      row[x * 4 + 0] = uint8_t(255 - x * 4), row[x * 4 + 1] = uint8_t(255 - y * 8);
      row[x * 4 + 2] = 255, row[x * 4 + 3] = 215;
    }
  });
  auto flat = DecodeBitmap(cmyk);
  ASSERT_TRUE(flat.has_value()) << flat.error().Message();
  const uint8_t* p = (*flat)->img->Pix.data() + (10 * 40 + 20) * 4;
  EXPECT_NEAR(p[0], (255 - 80) * 215 / 255, 3);
  EXPECT_NEAR(p[1], (255 - 80) * 215 / 255, 3);
  EXPECT_NEAR(p[2], 215, 3);
  EXPECT_EQ(p[3], 255);
  auto turned = DecodeBitmap(testing::WithSegment(cmyk, testing::ExifSegment(testing::Tiff(true, 6))));
  ASSERT_TRUE(turned.has_value()) << turned.error().Message();
  auto want = orient(*(*flat)->img, 6);
  EXPECT_EQ((*turned)->Size(), std::make_pair(24, 40));
  EXPECT_TRUE((*turned)->img->Pix == want->Pix);
}

}  // namespace
}  // namespace navo::ui
