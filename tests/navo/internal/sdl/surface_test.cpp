// The surface shows what the software renderer presents (read back from the X server), only in
// the damaged rectangles; sizes are in DIP; cursors follow the toolkit's values.
#include <cstring>

#include "fixture.h"

namespace navo::sdl::test {
namespace {

// Presents frames through a test window's surface and reads the window back to compare pixels,
// then checks sizes, paint requests, cursors and the refusals for web views and data drags. Frames
// go in as BGRA rows that may carry padding, while captures come back as packed rows with red
// first, so expected colours are written in the reverse order. The loop must be initialised before
// a window exists, which the fixture does. The scale override and cursor visibility reach beyond
// one window, so the tests that change them set them back.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // without a display.
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  }
};

// A frame of one premultiplied BGRA colour.
std::vector<uint8_t> Frame(int w, int h, int stride, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h, 0xEE);  // padding stays visible if read
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are stride bytes apart and pixels four, so the bytes after w * 4 in each row keep the
      // fill value.
      uint8_t* p = &px[static_cast<size_t>(y) * stride + x * 4];
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
  }
  return px;
}

// Captured rows have no padding, so the row length follows from Width. Returns red, green and
// blue; the caller must keep x and y inside the capture.
std::array<uint8_t, 3> At(const surface::Capture& c, int x, int y) {
  const uint8_t* p = &c.Pixels[(static_cast<size_t>(y) * c.Width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(SurfaceTest, ReadsBackEveryPixelWhereItIs) {
  // A width that is no multiple of 4 or 8 and a colour of its own for each pixel: the read-back
  // puts every pixel's three channels at its own place, whatever the server's row length.
  const int w = 61, h = 37, stride = w * 4;
  TestWindow win(320, 220, w, h);
  ASSERT_TRUE(win.Mapped());
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
  // The first channel encodes the column and the second the row, so a misplaced pixel cannot
  // match. For 61 by 37 they reach 60 * 4 = 240 and 36 * 6 = 216 and do not wrap; the third mixes
  // both and may wrap.
  auto colour = [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6),
                                  static_cast<uint8_t>((x * 7 + y * 3) & 0xFF)};
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      uint8_t* p = &px[static_cast<size_t>(y) * stride + x * 4];
      p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 0xFF;  // BGRA
    }
  }
  win.surface->PresentPixels(px, stride, w, h);
  auto shot = ReadWindowPixels(win.window);
  ASSERT_TRUE(shot.has_value()) << shot.error().Message();
  ASSERT_EQ(shot->Width, w);
  ASSERT_EQ(shot->Height, h);
  // Mismatches are counted rather than expected one by one, since a shifted image could otherwise
  // print thousands of failures. A pixel wrong in both colour and alpha counts twice.
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (At(*shot, x, y) != colour(x, y)) ++wrong;
      if (shot->Pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] != 0xFF) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(At(*shot, w - 1, h - 1), colour(w - 1, h - 1));
}

TEST_F(SurfaceTest, PresentsPixelsAndOnlyTheDamagedRectangles) {
  TestWindow win(300, 200, 64, 48);
  ASSERT_TRUE(win.Mapped());
  // 256 bytes of pixels and 16 of padding make 272 bytes a row. Code that took the width for the
  // row length would show the 0xEE fill.
  const int stride = 64 * 4 + 16;  // rows with padding
  auto blue = Frame(64, 48, stride, 0xC0, 0x20, 0x10, 0xFF);
  win.surface->PresentPixels(blue, stride, 64, 48);
  auto shot = ReadWindowPixels(win.window);
  ASSERT_TRUE(shot.has_value()) << shot.error().Message();
  ASSERT_EQ(shot->Width, 64);
  ASSERT_EQ(shot->Height, 48);
  for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {30, 20}}) {
    EXPECT_EQ(At(*shot, x, y), (std::array<uint8_t, 3>{0x10, 0x20, 0xC0}));
  }

  // A second frame of another colour, damaged only in one rectangle.
  auto green = Frame(64, 48, stride, 0x00, 0xA0, 0x00, 0xFF);
  // The rectangle covers columns 8 to 17 and rows 4 to 9. The points below test its first and last
  // pixel, then the neighbours just right of, below and left of it, which must keep the first
  // frame's colour.
  win.surface->PresentDamage(green, stride, 64, 48, {platform::Rect{8, 4, 10, 6}});
  shot = ReadWindowPixels(win.window);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(At(*shot, 8, 4), (std::array<uint8_t, 3>{0, 0xA0, 0}));
  EXPECT_EQ(At(*shot, 17, 9), (std::array<uint8_t, 3>{0, 0xA0, 0}));
  EXPECT_EQ(At(*shot, 18, 9), (std::array<uint8_t, 3>{0x10, 0x20, 0xC0}));
  EXPECT_EQ(At(*shot, 17, 10), (std::array<uint8_t, 3>{0x10, 0x20, 0xC0}));
  EXPECT_EQ(At(*shot, 7, 4), (std::array<uint8_t, 3>{0x10, 0x20, 0xC0}));
  EXPECT_EQ(win.surface->Presents(), 2);

  // Malformed frames are ignored: a short buffer, a zero size, a stride below the width.
  std::vector<uint8_t> shortBuf(stride * 47);
  win.surface->PresentPixels(shortBuf, stride, 64, 48);
  win.surface->PresentPixels(green, stride, 0, 48);
  // 240 bytes a row cannot hold 64 pixels of four bytes, which need 256.
  win.surface->PresentPixels(green, 60 * 4, 64, 48);
  EXPECT_EQ(win.surface->Presents(), 2);
}

TEST_F(SurfaceTest, SizeIsInDeviceIndependentPixels) {
  TestWindow win(300, 200, 300, 180);
  ASSERT_TRUE(win.Mapped());
  // At scale 1.5 the 300 by 180 pixel window measures 300 / 1.5 = 200 by 180 / 1.5 = 120.
  SetScaleOverride(1.5);
  auto s = win.surface->Size();
  EXPECT_EQ(s.Width, 200);
  EXPECT_EQ(s.Height, 120);
  EXPECT_EQ(s.Scale, 1.5);
  // Clearing the override brings back the display's own scale, which differs between machines, so
  // the width is checked against whatever scale is reported.
  SetScaleOverride(std::nullopt);
  s = win.surface->Size();
  EXPECT_EQ(s.Width, 300 / s.Scale);
  EXPECT_GE(s.Scale, 1);
}

TEST_F(SurfaceTest, FrameRequestsCoalesceIntoOnePaintPerTurn) {
  TestWindow win(300, 200, 64, 48);
  ASSERT_TRUE(win.Mapped());
  // Paints still pending from showing the window are run first, so that they do not count below.
  Drain();
  int before = win.rec.paints;
  for (int i = 0; i < 50; ++i) win.surface->RequestFrame();
  TheLoop().Step();
  EXPECT_EQ(win.rec.paints, before + 1);
  // The timer gives the second turn something to do although no paint is pending; a leftover
  // request would show up as another paint.
  TheLoop().AddTimer(std::chrono::milliseconds(0), [] {});
  TheLoop().Step();
  EXPECT_EQ(win.rec.paints, before + 1);
}

TEST_F(SurfaceTest, CursorTable) {
  // By value: the numbering is the contract with the toolkit.
  struct Case {
    // A plain int, so that the table can also hold 200, a value outside the toolkit's range, which
    // must fall back to the arrow.
    int c;
    SDL_SystemCursor want;
  };
  // Several values share a shape: the one-sided resize cursors 12 to 17 all map to one of the two
  // straight double arrows.
  const Case cases[] = {
      {0, SDL_SYSTEM_CURSOR_ARROW},     {1, SDL_SYSTEM_CURSOR_HAND},     {2, SDL_SYSTEM_CURSOR_IBEAM},
      {3, SDL_SYSTEM_CURSOR_SIZEALL},   {4, SDL_SYSTEM_CURSOR_SIZEWE},   {5, SDL_SYSTEM_CURSOR_SIZENS},
      {6, SDL_SYSTEM_CURSOR_SIZENWSE},  {7, SDL_SYSTEM_CURSOR_SIZENESW}, {8, SDL_SYSTEM_CURSOR_NO},
      {9, SDL_SYSTEM_CURSOR_CROSSHAIR}, {10, SDL_SYSTEM_CURSOR_HAND},    {11, SDL_SYSTEM_CURSOR_SIZEALL},
      {12, SDL_SYSTEM_CURSOR_SIZENS},   {13, SDL_SYSTEM_CURSOR_SIZEWE},  {14, SDL_SYSTEM_CURSOR_SIZENS},
      {15, SDL_SYSTEM_CURSOR_SIZEWE},   {16, SDL_SYSTEM_CURSOR_SIZEWE},  {17, SDL_SYSTEM_CURSOR_SIZENS},
      {18, SDL_SYSTEM_CURSOR_IBEAM},    {19, SDL_SYSTEM_CURSOR_ARROW},   {200, SDL_SYSTEM_CURSOR_ARROW},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemCursorFor(static_cast<platform::Cursor>(c.c)), c.want) << c.c;
}

TEST_F(SurfaceTest, HiddenCursorWhileThePointerIsInside) {
  TestWindow win(300, 200, 120, 90);
  ASSERT_TRUE(win.Mapped());
  // Two different positions make sure that the pointer really moves inside the window, wherever it
  // was before.
  Xdo({"mousemove", "--sync", "--window", win.XID(), "1", "1"});
  Xdo({"mousemove", "--sync", "--window", win.XID(), "40", "40"});
  // SDL learns of the pointer's arrival from events, so the loop must run until the window has
  // mouse focus.
  ASSERT_TRUE(StepUntil([&] { return SDL_GetMouseFocus() == win.window; }));
  win.surface->SetCursor(platform::kCursorNone);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // Choosing a visible cursor must undo the hiding, which SDL keeps for the whole program and not
  // per window.
  win.surface->SetCursor(platform::kCursorText);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(win.surface->CurrentCursor(), platform::kCursorText);
}

TEST_F(SurfaceTest, NoWebViewsNoDataDrags) {
  TestWindow win(300, 200, 64, 48);
  auto wv = win.surface->NewWebView(nullptr, nullptr);
  ASSERT_FALSE(wv.has_value());
  EXPECT_TRUE(base::Is(wv.error(), base::kNotSupported));
  platform::DragRequest req;
  int done = 0;
  transfer::Result got;
  // The callback refers to locals of this test, which works because it is expected to run before
  // StartDataDrag returns.
  req.Done = [&](const transfer::Result& r) {
    ++done;
    got = r;
  };
  win.surface->StartDataDrag(std::move(req));
  // Checked without stepping the loop: a refused drag still reports its end, once and at once, so
  // that a caller waiting for Done is not left hanging.
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(got.Err.has_value());
  EXPECT_TRUE(base::Is(*got.Err, base::kNotSupported));
}

}  // namespace
}  // namespace navo::sdl::test
