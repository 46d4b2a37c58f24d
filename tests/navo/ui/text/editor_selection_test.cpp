// Selection geometry of the editing engine on the scripted text engine: Hebrew runs right to
// left, "ffi" is one ligature glyph, every other rune is 10 wide and lines are 18 high.
#include <gtest/gtest.h>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;
using Scripted = testing::ScriptedText;
using text::CaretPosition;
using text::Range;

const std::string kAlef = "\xD7\x90", kBet = "\xD7\x91", kGimel = "\xD7\x92";
const std::string kHebrew = kAlef + kBet + kGimel;

TEST(EditorSelectionTest, RangesAndText) {
  EditorRig r("0123456789");
  r.select(2, 5);
  EXPECT_EQ(r->selectedRanges(), (std::vector<Range>{{2, 5}}));
  r.select(5, 2);
  EXPECT_EQ(r->selectedRanges(), (std::vector<Range>{{2, 5}}));
  r.select(4, 4);
  EXPECT_TRUE(r->selectedRanges().empty());
  r->visualSelection = true;
  r->selected = {{1, 3}, {7, 9}};
  EXPECT_EQ(r->selectedText(), "1278");
  EXPECT_EQ(r->span(), std::make_pair(int64_t(1), int64_t(9)));
  r->movePosition({99, text::Upstream}, false);
  EXPECT_EQ(r->caret, 10);
  EXPECT_EQ(r->anchor, 10);
  EXPECT_EQ(r->caretAffinity, text::Upstream);
  EXPECT_EQ(r->anchorAffinity, text::Upstream);
  EXPECT_FALSE(r->visualSelection);
}

TEST(EditorSelectionTest, DisplayOffsetsAroundAComposition) {
  Scripted s;
  EditorRig r("0123456789");
  r.select(4, 4);
  r->compose = "abc";
  s.single(r);
  EXPECT_EQ(r->displayText(), "0123abc456789");
  struct Case {
    int64_t display, text;
  };
  for (Case c : {Case{2, 2}, Case{4, 4}, Case{5, 4}, Case{7, 4}, Case{8, 5}, Case{9, 6}, Case{13, 10}, Case{20, 10}}) {
    EXPECT_EQ(r->textIndex(c.display), c.text) << c.display;
  }
  EXPECT_EQ(r->displayIndex(4), 4);
  EXPECT_EQ(r->displayIndex(5), 8);
  // Hits inside the composition give the caret; past it, the text offset.
  EXPECT_EQ(r->hit(61, 5), 4);
  EXPECT_EQ(r->hit(91, 5), 6);
  EXPECT_EQ(r->hit(-30, 5), 0);
}

// In a paragraph mixing directions, an extension stores exactly the disjoint ranges the layout
// reports, and a collapse goes to the end drawn in the key's direction.
TEST(EditorSelectionTest, MixedDirectionSingleLine) {
  Scripted s;
  EditorRig r("abc " + kHebrew + " def");  // visually: abc, the Hebrew reversed, def
  s.single(r);
  r.select(2, 2);
  r->movePosition({5, text::Downstream}, true);
  std::vector<Range> want = r->layout->SelectionRanges({2, text::Downstream}, {5, text::Downstream});
  EXPECT_EQ(want, (std::vector<Range>{{2, 4}, {5, 7}}));
  EXPECT_TRUE(r->visualSelection);
  EXPECT_EQ(r->selected, want);
  EXPECT_EQ(r->selectedText(), "c " + kBet + kGimel);

  // Inside the right-to-left run the logically later end is drawn further left.
  r.select(4, 4);
  r->movePosition({6, text::Downstream}, true);
  EXPECT_EQ(r->selected, (std::vector<Range>{{4, 6}}));
  EXPECT_EQ(r->collapseVisual(-1).Index, 6);
  EXPECT_EQ(r->collapseVisual(1).Index, 4);
  r.key(Key::kLeft);
  EXPECT_EQ(r->caret, 6);
  EXPECT_EQ(r->anchor, 6);
  // Shift+Left extends by one visual stop instead of collapsing.
  r.select(4, 4);
  r->movePosition({6, text::Downstream}, true);
  r.key(Key::kLeft, Modifiers::kShift);
  EXPECT_EQ(r->anchor, 4);
  EXPECT_EQ(r->caret, r->layout->MoveCaret({6, text::Downstream}, -1).Index);
  EXPECT_TRUE(r->visualSelection);
}

TEST(EditorSelectionTest, WordKeysFollowTheParagraphDirection) {
  Scripted s;
  EditorRig r(kHebrew + " " + kHebrew + " " + kHebrew);
  s.single(r);
  ASSERT_TRUE(r->caretParagraphRTL());
  r.select(5, 5);
  // Right in a right-to-left paragraph goes to the start of the previous word.
  r.key(Key::kRight, Modifiers::kCtrl);
  EXPECT_EQ(r->caret, 4);
  r.key(Key::kLeft, Modifiers::kCtrl);
  EXPECT_EQ(r->caret, 7);
}

// A ligature is one glyph, yet each of its runes can be selected and stepped over.
TEST(EditorSelectionTest, Ligatures) {
  Scripted s;
  EditorRig r("office");
  s.single(r);
  ASSERT_EQ(r->layout->Lines.size(), 1u);
  ASSERT_EQ(r->layout->Lines[0].Glyphs.size(), 4u);  // o, ffi, c, e
  r.select(1, 1);
  text::CaretPosition next = r->visualNext(1);
  EXPECT_EQ(next, r->layout->MoveCaret({1, text::Downstream}, 1));
  EXPECT_GT(next.Index, 1);
  r->movePosition(next, true);
  EXPECT_EQ(r->selectedText(), r->buf.slice(1, next.Index));
  // The whole ligature by the pointer.
  r.select(0, 0);
  r->press(1, 0, 10, 5);
  r->pressMods = Modifiers::kShift;
  r->press(1, 0, 40, 5);
  EXPECT_EQ(r->selectedText(), "ffi");
}

TEST(EditorSelectionTest, AreaRangesAcrossParagraphs) {
  Scripted s;
  EditorRig r("abc\ndef\nghi");
  s.area(r);
  r.select(1, 1);
  r->movePosition({9, text::Downstream}, true);
  // Left to right throughout: the pieces and the two line feeds merge into one range.
  EXPECT_EQ(r->selected, (std::vector<Range>{{1, 9}}));
  EXPECT_EQ(r->selectedText(), "bc\ndef\ng");
  // Backwards too.
  r.select(9, 9);
  r->movePosition({1, text::Downstream}, true);
  EXPECT_EQ(r->selected, (std::vector<Range>{{1, 9}}));
  // Across paragraphs a collapse goes to the logically earlier or later end.
  EXPECT_EQ(r->collapseVisual(-1).Index, 1);
  EXPECT_EQ(r->collapseVisual(1).Index, 9);

  EditorRig m("ab " + kHebrew + "\nxy");
  s.area(m);
  m.select(1, 1);
  m->movePosition({5, text::Downstream}, true);
  std::vector<Range> inPara = m->area->paraLayout(*m, 0)->SelectionRanges({1, text::Downstream}, {5, text::Downstream});
  EXPECT_EQ(m->selected, inPara);
  EXPECT_GT(m->selected.size(), 1u);
}

TEST(EditorSelectionTest, VisualNextAtParagraphEdges) {
  Scripted s;
  EditorRig r("ab\ncd");
  s.area(r);
  r.select(2, 2);
  EXPECT_EQ(r->visualNext(1), (CaretPosition{3, text::Downstream}));
  r.select(3, 3);
  EXPECT_EQ(r->visualNext(-1), (CaretPosition{2, text::Upstream}));
  r.select(0, 0);
  EXPECT_EQ(r->visualNext(-1), (CaretPosition{0, text::Downstream}));
  r.select(5, 5);
  EXPECT_EQ(r->visualNext(1), (CaretPosition{5, text::Downstream}));

  // In a right-to-left paragraph Right at its visual right end (its logical start) goes to the
  // previous paragraph's end.
  EditorRig h("ab\n" + kAlef + kBet);
  s.area(h);
  h.select(3, 3);
  ASSERT_TRUE(h->caretParagraphRTL());
  EXPECT_EQ(h->visualNext(1), (CaretPosition{2, text::Upstream}));
  h.key(Key::kRight);
  EXPECT_EQ(h->caret, 2);
}

TEST(EditorSelectionTest, AreaHitsAndRows) {
  Scripted s;
  EditorRig r("aaaa bbbb cccc\nz", true);
  s.area(r, 100);  // the first paragraph wraps into rows of at most 10 runes
  Area& a = *r->area;
  std::shared_ptr<const text::Layout> l = a.paraLayout(*r, 0);
  ASSERT_EQ(l->Lines.size(), 2u);
  EXPECT_EQ(r->lineEdges(2), std::make_pair(int64_t(0), int64_t(10)));
  EXPECT_EQ(r->lineEdges(12), std::make_pair(int64_t(10), int64_t(14)));
  // Above the first line counts as its top; below the last gives the last line's nearest.
  EXPECT_EQ(a.positionAt(*r, 22, -40), 2);
  EXPECT_EQ(a.positionAt(*r, 500, 1000), 16);
  EXPECT_EQ(a.positionAt(*r, 0, 40), 15);
  // Home and End in a text area go to the visual row's edges.
  r.select(12, 12);
  r.key(Key::kHome);
  EXPECT_EQ(r->caret, 10);
  r.key(Key::kEnd, Modifiers::kShift);
  EXPECT_EQ(r->span(), std::make_pair(int64_t(10), int64_t(14)));
  // A triple click selects the row.
  r->press(3, 0, 15, 5);
  EXPECT_EQ(r->span(), std::make_pair(int64_t(0), int64_t(10)));
}

TEST(EditorSelectionTest, CompositionInsideAreaHits) {
  Scripted s;
  EditorRig r("0123456789\nxyz", true);
  s.area(r);
  r.select(4, 4);
  r->compose = "abc";
  Area& a = *r->area;
  // Inside the composition: the caret for buffer offsets, the composed offset for the document.
  EXPECT_EQ(a.positionAt(*r, 61, 5), 4);
  EXPECT_EQ(a.documentPositionAt(*r, 61, 5), 6);
  EXPECT_EQ(a.positionAt(*r, 91, 5), 6);
  EXPECT_EQ(a.documentPositionAt(*r, 91, 5), 9);
  // A later paragraph's document offsets count the composition.
  EXPECT_EQ(a.documentPositionAt(*r, 11, 20), 11 + 3 + 1);
  EXPECT_EQ(a.positionAt(*r, 11, 20), 12);
}

}  // namespace
}  // namespace navo::ui
