// The text of a text area through its paint record, with real glyphs: a frame that changed nothing
// appends the last paint's glyphs instead of drawing them, and equals the frame drawn; a new text
// colour, an edit of the buffer or another origin draws the text anew.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "paint_harness.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textarea.h"
#include "navo/ui/text/textinput.h"

namespace navo::ui::text_area_record_test {
namespace {

struct AreaWindow {
  std::shared_ptr<TextBuffer> buf = NewTextBuffer("first line\nsecond line\nthird line");
  Color color = RGB(10, 20, 30);
  float left = 4;
  Editor* ed = nullptr;
  testing::PaintHarness h{[this](Context& c) {
    Box(c).Padding(left, 0, 0, 0).Children([&] {
      Element area = TextAreaBuffer(c, buf).Width(180).Height(90).TextColor(color);
      ed = inputEditor(area);
    });
  }};

  const scene::Scene& frame() { return h.paint(200, 100); }
  int64_t drawn() const { return ed != nullptr && ed->area != nullptr ? ed->area->textDrawn : -1; }
};

std::vector<scene::Glyph> glyphsOf(const scene::Scene& s) { return s.Glyphs; }

bool sameGlyphs(const std::vector<scene::Glyph>& a, const std::vector<scene::Glyph>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const scene::Glyph &x = a[i], &y = b[i];
    if (x.X != y.X || x.Y != y.Y || x.U != y.U || x.V != y.V || x.UW != y.UW || x.VH != y.VH ||
        !(x.Color == y.Color))
      return false;
  }
  return true;
}

TEST(TextAreaRecordTest, AnUnchangedFrameAppendsTheTextItDrewLast) {
  AreaWindow w;
  w.frame();
  const std::vector<scene::Glyph> first = glyphsOf(w.frame());
  ASSERT_NE(w.ed, nullptr);
  ASSERT_NE(w.ed->area, nullptr);
  ASSERT_FALSE(first.empty());
  const int64_t drawn = w.drawn();
  ASSERT_GT(drawn, 0);
  const std::vector<scene::Glyph> again = glyphsOf(w.frame());
  EXPECT_EQ(w.drawn(), drawn);
  EXPECT_TRUE(sameGlyphs(first, again));
}

TEST(TextAreaRecordTest, AChangeOfWhatTheTextIsDrawnFromDrawsItAnew) {
  AreaWindow w;
  w.frame();
  w.frame();
  int64_t drawn = w.drawn();
  ASSERT_GT(drawn, 0);

  // Another colour: drawn, and the glyphs take it.
  w.color = RGB(200, 10, 10);
  const std::vector<scene::Glyph> red = glyphsOf(w.frame());
  EXPECT_EQ(w.drawn(), drawn + 1);
  ASSERT_FALSE(red.empty());
  EXPECT_EQ(red.front().Color, (scene::Color{200, 10, 10, 255}));
  drawn = w.drawn();

  // An edit of the bound buffer: drawn, one glyph fewer.
  w.buf->Set("first line\nsecond line\nthird lin");
  const std::vector<scene::Glyph> edited = glyphsOf(w.frame());
  EXPECT_EQ(w.drawn(), drawn + 1);
  EXPECT_FALSE(sameGlyphs(red, edited));
  drawn = w.drawn();
  w.frame();
  EXPECT_EQ(w.drawn(), drawn);

  // Another origin: drawn, and placed as a window that never drew the text before places it.
  w.left = 14;
  const std::vector<scene::Glyph> moved = glyphsOf(w.frame());
  EXPECT_EQ(w.drawn(), drawn + 1);
  AreaWindow fresh;
  fresh.buf->Set("first line\nsecond line\nthird lin");
  fresh.color = w.color;
  fresh.left = 14;
  fresh.frame();
  const std::vector<scene::Glyph> want = glyphsOf(fresh.frame());
  ASSERT_EQ(moved.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(moved[i].X, want[i].X) << i;
    EXPECT_EQ(moved[i].Y, want[i].Y) << i;
    EXPECT_EQ(moved[i].UW, want[i].UW) << i;
    EXPECT_EQ(moved[i].Color, want[i].Color) << i;
  }
}

}  // namespace
}  // namespace navo::ui::text_area_record_test
