// Strokes against librsvg (cairo), an independent renderer: every Lucide icon at 48 px, alpha by
// alpha.
#include <gtest/gtest.h>

#if defined(PELKO_HAVE_RSVG)
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw.h"
#include "png_io.h"

namespace navo::svg {
namespace {

// The sprite's symbols that stand alone (not aliases shown through a use).
std::vector<std::pair<std::string, std::string>> Symbols() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [id, body] : testing::SpriteSymbols())
    if (body.find("<use") == std::string::npos) out.emplace_back(id, body);
  return out;
}

// Premultiplied RGBA of a document drawn by librsvg into w x h after setup(cr) on the context.
template <typename Setup>
std::vector<uint8_t> RsvgRGBA(const std::string& text, int w, int h, double vw, double vh, Setup setup) {
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0);
  GError* err = nullptr;
  RsvgHandle* hd = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &err);
  if (err) g_error_free(err);
  if (!hd) return out;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  setup(cr);
  RsvgRectangle vp{0, 0, vw, vh};
  rsvg_handle_render_document(hd, cr, &vp, nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t v;
      std::memcpy(&v, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      uint8_t* o = out.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v), o[3] = uint8_t(v >> 24);
    }
  cairo_surface_destroy(s);
  g_object_unref(hd);
  return out;
}

TEST(Reference, LucideIconsAgainstLibrsvg) {
  // An edge pixel is partly covered in either image; it differs by more than 16 (or 32) of 255.
  const int px = 48;
  int64_t edge = 0, differ8 = 0, differ16 = 0, differ32 = 0, icons = 0;
  double ours = 0, theirs = 0;
  for (const auto& [id, body] : Symbols()) {
    std::string text = testing::IconRoot(body);
    auto doc = Parse(text);
    ASSERT_TRUE(doc.has_value()) << id;
    testing::Pixels p = testing::NewPixels(px, px);
    doc->Draw(p.Whole(), {0, 0, 0, 255}, false);
    std::vector<uint8_t> ref = RsvgRGBA(text, px, px, px, px, [](cairo_t*) {});
    icons++;
    for (int i = 0; i < px * px; i++) {
      int a = p.pix[size_t(i) * 4 + 3], b = ref[size_t(i) * 4 + 3];
      ours += a, theirs += b;
      if ((a == 0 || a == 255) && (b == 0 || b == 255) && a == b) continue;
      edge++;
      int d = std::abs(a - b);
      differ8 += d > 8, differ16 += d > 16, differ32 += d > 32;
    }
  }
  std::printf("%lld icons, %lld edge pixels: differ >8 %.2f%%, >16 %.2f%%, >32 %.2f%%; ink %+.2f%%\n",
              (long long)icons, (long long)edge, 100.0 * differ8 / edge, 100.0 * differ16 / edge,
              100.0 * differ32 / edge, 100.0 * (ours - theirs) / theirs);
  // With stroke pieces that overlapped at their edges: 9.97 % and 3.99 % of the edge pixels,
  // +0.61 % ink; with pieces overlapping only where a path crosses or comes back over itself
  // (dashes' caps on a curve too): 1.40 %, 0.16 % and +0.16 %. Now 1.14 %, 0.02 % and +0.15 %;
  // the rest is how the two flatten and sample.
  EXPECT_LT(double(differ16) / double(edge), 0.0135);
  EXPECT_LT(double(differ32) / double(edge), 0.0005);
  EXPECT_LT(std::abs(ours - theirs) / theirs, 0.004);
}

double Err(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double e = 0;
  for (size_t i = 0; i < a.size(); i++) e += std::abs(int(a[i]) - int(b[i]));
  return e / double(a.size());
}

// The scenes of the golden images (render_test.cpp), drawn by librsvg too: the mean difference
// per byte of premultiplied RGBA, of the golden and of what is drawn now.
TEST(Reference, GoldenScenes) {
  const char* kIcon =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2v20"/><path d="M17 5H9.5a3.5 3.5 0 0 0 0 7h5a3.5 3.5 0 0 1 0 7H6"/><circle cx="12" cy="12" r="10" stroke-dasharray="4 2"/></svg>)~";
  const char* kPic =
      R"~(<svg viewBox="0 0 40 20" preserveAspectRatio="xMidYMid slice"><linearGradient id="g"><stop offset="0" stop-color="#e33"/><stop offset="1" stop-color="#33e"/></linearGradient><rect width="40" height="20" fill="url(#g)"/><circle cx="20" cy="10" r="8" fill="#fff" fill-opacity="0.7" stroke="#222" stroke-width="1.5"/></svg>)~";
  const char* kStrokes =
      R"~(<svg width="64" height="32"><path d="M4 28 L16 4 L28 28" fill="none" stroke="#06c" stroke-width="4" stroke-linejoin="miter"/><path d="M36 28 L48 4 L60 28" fill="none" stroke="#c60" stroke-width="4" stroke-linejoin="round" stroke-linecap="round" stroke-dasharray="6 3" stroke-dashoffset="3"/></svg>)~";
  auto golden = [](const std::string& name) {
    raster::testing::RGBAImage img;
    EXPECT_TRUE(
        raster::testing::ReadPNG(std::string(PELKO_TEST_SOURCE_DIR) + "/tests/data/svg/" + name, &img));
    for (size_t i = 0; i < img.pix.size(); i += 4)
      for (int c = 0; c < 3; c++)
        img.pix[i + size_t(c)] = uint8_t((img.pix[i + size_t(c)] * img.pix[i + 3] + 127) / 255);
    return img.pix;
  };
  {
    testing::Pixels p = testing::NewPixels(48, 48);
    testing::MustParse(kIcon).DrawRotated(p.Whole(), {0, 0, 0, 255}, 32, 32, 45);
    auto ref = RsvgRGBA(kIcon, 48, 48, 32, 32, [](cairo_t* cr) {
      cairo_translate(cr, 24, 24);
      cairo_rotate(cr, 3.141592653589793 / 4);
      cairo_translate(cr, -16, -16);
    });
    std::printf("icon_rotated_45: golden %.3f, now %.3f\n", Err(golden("icon_rotated_45.png"), ref),
                Err(p.pix, ref));
    EXPECT_LT(Err(p.pix, ref), 0.175);  // 0.271 with overlapping pieces, 0.183 with dashes' caps overlapping
  }
  {
    testing::Pixels p = testing::NewPixels(32, 32);
    testing::MustParse(kPic).Draw(p.Whole(), {}, false);
    auto ref = RsvgRGBA(kPic, 32, 32, 32, 32, [](cairo_t*) {});
    std::printf("picture_cover: golden %.3f, now %.3f\n", Err(golden("picture_cover.png"), ref),
                Err(p.pix, ref));
    EXPECT_LT(Err(p.pix, ref), 0.35);  // 0.661 with overlapping pieces
  }
  {
    testing::Pixels p = testing::Render(kStrokes, 64, 32);
    auto ref = RsvgRGBA(kStrokes, 64, 32, 64, 32, [](cairo_t*) {});
    std::printf("strokes: golden %.3f, now %.3f\n", Err(golden("strokes.png"), ref), Err(p.pix, ref));
    EXPECT_LT(Err(p.pix, ref), 0.115);  // 0.135 with overlapping pieces, 0.128 with dashes' caps overlapping
  }
}

}  // namespace
}  // namespace navo::svg
#endif
