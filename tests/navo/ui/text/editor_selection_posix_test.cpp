// Selection geometry once on the real Linux text engine (HarfBuzz, ICU bidi, the Debian fonts),
// with Hebrew and Latin in one paragraph and in neighbouring paragraphs.
#include <gtest/gtest.h>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"
#include "test_fonts.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;
using text::CaretPosition;
using text::Range;

const std::string kShalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four Hebrew letters

struct RealText {
  text::System sys{testing::TestEngine()};
  text::Params params(std::string t = "") {
    text::Params p;
    p.Text = std::move(t);
    p.Style.Family = "DejaVu Sans";
    p.Style.Size = 16;
    p.KeepSpaces = true;
    return p;
  }
};

TEST(EditorRealTextTest, HebrewAndLatinInOneLine) {
  RealText rt;
  EditorRig r("abc " + kShalom + " def");  // runes: abc 0-2, space 3, Hebrew 4-7, space 8, def 9-11
  r->sys = &rt.sys;
  r->shapeInput(rt.params(r->displayText()));
  ASSERT_EQ(r->layout->Lines.size(), 1u);
  ASSERT_FALSE(r->caretParagraphRTL());
  // From inside "abc" into the Hebrew run: what lies visually between is two separate pieces.
  r.select(2, 2);
  r->movePosition({6, text::Downstream}, true);
  std::vector<Range> got = r->selected;
  EXPECT_EQ(got, r->layout->SelectionRanges({2, text::Downstream}, {6, text::Downstream}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Range{2, 4}));
  EXPECT_EQ(got[1], (Range{6, 8}));
  // Inside the Hebrew run the logically later end is drawn further left: Left collapses to it.
  r.select(4, 4);
  r->movePosition({6, text::Downstream}, true);
  float x4 = r->layout->CaretAt({4, text::Downstream}).x, x6 = r->layout->CaretAt({6, text::Downstream}).x;
  ASSERT_LT(x6, x4);
  r.key(Key::kLeft);
  EXPECT_EQ(r->caret, 6);
  r.select(4, 4);
  r->movePosition({6, text::Downstream}, true);
  r.key(Key::kRight);
  EXPECT_EQ(r->caret, 4);
}

TEST(EditorRealTextTest, ParagraphEdgesInAnArea) {
  RealText rt;
  EditorRig r("abc\n" + kShalom + "\ndef", true);
  r->sys = &rt.sys;
  r->area = std::make_unique<Area>();
  AreaFrame f;
  f.params = rt.params();
  f.height = 300;
  r->area->layout(*r, f);
  // The visual end of a left-to-right paragraph leads to the next paragraph's start.
  r.select(3, 3);
  EXPECT_EQ(r->visualNext(1), (CaretPosition{4, text::Downstream}));
  // The Hebrew paragraph runs right to left: at its logical start (its right edge) Right leads
  // back to the end of the paragraph before.
  r.select(4, 4);
  ASSERT_TRUE(r->caretParagraphRTL());
  EXPECT_EQ(r->visualNext(1), (CaretPosition{3, text::Upstream}));
  // And at its logical end (its left edge) Left leads on to the next paragraph's start.
  r.select(8, 8);
  EXPECT_EQ(r->visualNext(-1), (CaretPosition{9, text::Downstream}));
  // A selection over all three paragraphs is one range.
  r.select(1, 1);
  r->movePosition({10, text::Downstream}, true);
  EXPECT_EQ(r->selected, (std::vector<Range>{{1, 10}}));
}

}  // namespace
}  // namespace navo::ui
