// Single-line input layout and the painting of inputs and text areas, read back from the display
// list: selection, composition underline, the caret's phases and wake-ups, auto-height.
#include "navo/ui/text/textinput.h"

#include <gtest/gtest.h>

#include "draw_support.h"
#include "navo/ui/text/textarea.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;
using testing::ScriptedText;

// Accent, selection and text colour differ so that a fill in the display list can be traced to the
// caret, the selection or the composition underline by colour alone.
constexpr Color kAccent{1, 2, 3, 255};
constexpr Color kSelection{4, 5, 6, 255};
constexpr Color kInk{7, 8, 9, 255};
// Well away from Time{}, which the tests below read as "no wake-up scheduled".
const Time kT0 = Time{} + std::chrono::hours(1000);

// A painter over an empty window with known theme colours and frame time.
struct PaintRig {
  testing::PaintHarness h;
  // Points at the painter Fresh hands out for h; the rig does not own it.
  Painter* p = nullptr;
  explicit PaintRig(ScriptedText& st) {
    h.e.painting.text = &st.sys;
    h.e.themeState.theme.Accent = kAccent;
    h.e.themeState.theme.Selection = kSelection;
    p = &testing::Fresh(h);
    h.e.build.now = kT0;
    // Cleared so that a wake-up found after painting was scheduled by paintInput itself.
    h.e.schedule.repaintAt = {};
  }
  // The frame time is fixed at kT0, so moving blinkStart back by sinceBlink makes exactly that
  // much blink time appear to have passed.
  InputLook look(bool focused, std::chrono::milliseconds sinceBlink = {}) {
    InputLook k;
    k.inner = Rect{0, 0, 200, 100};
    k.focused = focused;
    k.blinkStart = kT0 - sinceBlink;
    k.style.color = kInk;
    return k;
  }
  // The filled rectangles of one colour, as text.
  std::vector<std::string> fills(Color c) const {
    std::vector<std::string> out;
    for (const scene::Op& op : h.e.painting.scene.Ops) {
      if (op.Kind == scene::Kind::kFill && op.Color == sceneColor(c))
        out.push_back(testing::RectText(op.Rect));
    }
    return out;
  }
};

// Runes are 10 wide and rows 18 high. Selecting 1 to 3 fills from x 10 for 20, and the caret
// stands at its moving end, 3 * 10 = 30, one unit wide.
TEST(InputPaintTest, SingleLineSelectionTextAndCaret) {
  EditorRig r("abcd");
  ScriptedText st;
  st.single(r);
  r.select(1, 3);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(true));
  EXPECT_EQ(pr.fills(kSelection), (std::vector<std::string>{"(10,0,20,18)"}));
  EXPECT_EQ(pr.fills(kAccent), (std::vector<std::string>{"(30,0,1,18)"}));
  ASSERT_FALSE(pr.h.e.painting.scene.Ops.empty());
  // The clip is pushed before anything else and popped last, so text scrolled out of the box is
  // cut off and later painting is not clipped.
  EXPECT_EQ(pr.h.e.painting.scene.Ops.front().Kind, scene::Kind::kPushClip);
  EXPECT_EQ(pr.h.e.painting.scene.Ops.back().Kind, scene::Kind::kPopClip);
}

TEST(InputPaintTest, UnfocusedOrReadOnlyPaintsNoSelectionOrCaret) {
  EditorRig r("abcd");
  ScriptedText st;
  st.single(r);
  r.select(1, 3);
  {
    PaintRig pr(st);
    paintInput(*r, *pr.p, pr.look(false));
    EXPECT_TRUE(pr.fills(kSelection).empty());
    EXPECT_TRUE(pr.fills(kAccent).empty());
    EXPECT_EQ(pr.h.e.schedule.repaintAt, Time{});
  }
  {
    // Read-only with focus still shows the selection, so that it can be seen for copying; only the
    // caret is left out.
    r->readOnly = true;
    PaintRig pr(st);
    paintInput(*r, *pr.p, pr.look(true));
    EXPECT_EQ(pr.fills(kSelection).size(), 1u);
    EXPECT_TRUE(pr.fills(kAccent).empty());
  }
}

// The composition is shown as if inserted at the caret: "aXYZb" puts it at x 10 with a width of
// 30. It has to be set before the layout so that the shaped text contains it. The underline does
// not depend on focus.
TEST(InputPaintTest, CompositionIsUnderlinedAtTheCaret) {
  EditorRig r("ab");
  ScriptedText st;
  r.select(1, 1);
  r.compose("XYZ", 3);
  st.single(r);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(false));
  // 1 high, 2 above the bottom of the composition's rectangle, in the text colour.
  EXPECT_EQ(pr.fills(kInk), (std::vector<std::string>{"(10,16,30,1)"}));
}

// Even phases draw the caret, odd ones hide it, and the wake-up is the time left in the current
// phase. At 1000 ms phase 1 ends at 1060, so 60 remain. At 29,999 ms phase 56 is running and ends
// at 57 * 530 = 30,210, so 211 remain. From 30,000 ms on the caret stays drawn and no wake-up is
// asked for, which lets an idle window rest.
TEST(InputPaintTest, CaretBlinksInPhasesOf530msFor30s) {
  struct Case {
    int64_t sinceMs;
    bool drawn;
    int64_t wakeMs;  // -1: no wake-up
  };
  for (Case k : {Case{0, true, 530}, Case{100, true, 430}, Case{529, true, 1}, Case{530, false, 530},
                 Case{1000, false, 60}, Case{1060, true, 530}, Case{29'999, true, 211},
                 Case{30'000, true, -1}, Case{31'000, true, -1}, Case{3'600'000, true, -1}}) {
    EditorRig r("ab");
    ScriptedText st;
    st.single(r);
    PaintRig pr(st);
    paintInput(*r, *pr.p, pr.look(true, std::chrono::milliseconds(k.sinceMs)));
    EXPECT_EQ(pr.fills(kAccent).size(), k.drawn ? 1u : 0u) << k.sinceMs;
    if (k.wakeMs < 0) {
      EXPECT_EQ(pr.h.e.schedule.repaintAt, Time{}) << k.sinceMs;
    } else {
      EXPECT_EQ(pr.h.e.schedule.repaintAt, kT0 + std::chrono::milliseconds(k.wakeMs)) << k.sinceMs;
    }
  }
}

// The caret starts at the end of "ab". At scale 2 its position 20, width 1 and height 18 all
// double.
TEST(InputPaintTest, CaretWidthFollowsTheScale) {
  EditorRig r("ab");
  ScriptedText st;
  st.single(r);
  PaintRig pr(st);
  pr.p->scale = 2;
  paintInput(*r, *pr.p, pr.look(true));
  EXPECT_EQ(pr.fills(kAccent), (std::vector<std::string>{"(40,0,2,36)"}));
}

TEST(InputPaintTest, PasswordSelectionCoversTheBullets) {
  EditorRig r("abc");
  r->password = true;
  ScriptedText st;
  st.single(r);
  r.select(0, 3);
  // The layout is shaped from one bullet per rune, so rune offsets into the real text also index
  // the bullets.
  EXPECT_EQ(r->layout->Params.Text, "\u2022\u2022\u2022");
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(true));
  EXPECT_EQ(pr.fills(kSelection), (std::vector<std::string>{"(0,0,30,18)"}));
}

TEST(AreaPaintTest, ASelectionEndingAtAParagraphStartRunsOnInTheFirstOnly) {
  EditorRig r("ab\ncd\nef", true);
  ScriptedText st;
  st.area(r);
  // Offset 3 is the start of "cd", just past the line break at offset 2, so the break is selected
  // but nothing of the second row is.
  r.select(1, 3);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(true));
  std::vector<std::string> sel = pr.fills(kSelection);
  ASSERT_EQ(sel.size(), 1u);
  // On the first row from "b" on, longer than "b" itself; nothing on the second row.
  const std::string& got = sel.front();
  EXPECT_EQ(got.substr(0, 6), "(10,0,");
  EXPECT_NE(got, "(10,0,10,18)");  // longer than the rune itself: it runs on
}

TEST(AreaPaintTest, SelectionOverThreeParagraphsAndTheCaretBelow) {
  EditorRig r("ab\ncd\nef", true);
  ScriptedText st;
  st.area(r);
  r.select(1, 7);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(true));
  std::vector<std::string> sel = pr.fills(kSelection);
  ASSERT_EQ(sel.size(), 3u);
  // The selection ends after "e", at offset 7, on the third row: y is 2 * 18 = 36 and the fill is
  // one rune wide. The caret sits at its right edge.
  EXPECT_EQ(sel[2], "(0,36,10,18)");
  EXPECT_EQ(pr.fills(kAccent), (std::vector<std::string>{"(10,36,1,18)"}));
  EXPECT_EQ(pr.h.e.schedule.repaintAt, kT0 + kCaretPhase);
}

TEST(AreaPaintTest, NotFocusedPaintsNoSelectionNoCaretAndNoWakeUp) {
  EditorRig r("ab\ncd", true);
  ScriptedText st;
  st.area(r);
  r.select(0, 4);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(false));
  EXPECT_TRUE(pr.fills(kSelection).empty());
  EXPECT_TRUE(pr.fills(kAccent).empty());
  EXPECT_EQ(pr.h.e.schedule.repaintAt, Time{});
}

TEST(AreaPaintTest, CompositionUnderlineInItsParagraph) {
  EditorRig r("ab\ncd", true);
  ScriptedText st;
  // Offset 4 lies after "c" in the second paragraph, so the underline starts at x 10, and its y is
  // 18 + 16 = 34.
  r.select(4, 4);
  r.compose("XY", 2);
  st.area(r);
  PaintRig pr(st);
  paintInput(*r, *pr.p, pr.look(false));
  EXPECT_EQ(pr.fills(kInk), (std::vector<std::string>{"(10,34,20,1)"}));
}

// ---- layout and heights ----

TEST(InputLayoutTest, AlignmentAndDirectionPutNarrowTextAtTheRightEdge) {
  struct Case {
    text::Align align;
    bool rtl;
    // The text is 40 wide in a box of 100, leaving 60 free. Border and padding give 3 at the left,
    // 3 + 60 = 63 at the right and 3 + 30 = 33 centred. Right to left swaps start and end.
    float originX;
  };
  for (Case k :
       {Case{text::AlignStart, false, 3}, Case{text::AlignEnd, false, 63}, Case{text::AlignStart, true, 63},
        Case{text::AlignEnd, true, 3}, Case{text::AlignCenter, false, 33}}) {
    EditorRig r("abcd");
    ScriptedText st;
    r->sys = &st.sys;
    InputBox box;
    box.borderLeft = 1;
    box.padLeft = 2;
    box.align = k.align;
    box.rtl = k.rtl;
    layoutInput(*r, st.params(), 100, 18, box);
    EXPECT_EQ(r->originX, k.originX) << int(k.align) << k.rtl;
  }
}

TEST(InputLayoutTest, CaretPastTheRightEdgeScrollsOneUnitInside) {
  EditorRig r("abcdefghij");  // 100 wide
  ScriptedText st;
  r->sys = &st.sys;
  InputBox box;
  box.focused = true;
  layoutInput(*r, st.params(), 50, 18, box);
  // The caret at the end is at 100 and needs one unit of its own: 100 + 1 - 50 = 51.
  EXPECT_EQ(r->scrollX, 51);
  r.select(0, 0);
  layoutInput(*r, st.params(), 50, 18, box);
  EXPECT_EQ(r->scrollX, 0);
  // Unfocused right to left: the end of the text shows.
  box.focused = false;
  box.rtl = true;
  layoutInput(*r, st.params(), 50, 18, box);
  // The caret is still at offset 0 here, so this scroll comes from the direction and not from
  // following the caret.
  EXPECT_EQ(r->scrollX, 51);
  // Taller boxes centre the line.
  box.rtl = false;
  layoutInput(*r, st.params(), 50, 30, box);
  // Half of the spare height: (30 - 18) / 2.
  EXPECT_EQ(r->originY, 6);
}

TEST(InputLayoutTest, AColourOnlyRangeDoesNotReshape) {
  EditorRig r("abcd");
  ScriptedText st;
  r->sys = &st.sys;
  layoutInput(*r, st.params(), 100, 18, {});
  const text::Layout* before = r->layout.get();
  r->ranges = {ui::TextRange{0, 2, Color{255, 0, 0, 255}, 0}};
  r->apart = false;
  layoutInput(*r, st.params(), 100, 18, {});
  // The same layout object means the colour was applied without shaping again; the range with 700
  // below changes the shaping input and gets a new layout with spans.
  EXPECT_EQ(r->layout.get(), before);
  r->ranges = {ui::TextRange{0, 2, Color{255, 0, 0, 255}, 700}};
  r->apart = false;
  layoutInput(*r, st.params(), 100, 18, {});
  EXPECT_NE(r->layout.get(), before);
  EXPECT_FALSE(r->layout->Params.Spans.empty());
}

// Heights are whole rows of 18. With both limits 0 there is a floor of three rows, so "a\nb" gives
// 54, and no ceiling, so ten lines give 180. With limits 2 and 5, empty text gives 36 and eight
// rows stop at 90.
TEST(InputHeightTest, TextAreaAutoHeight) {
  struct Case {
    std::string text;
    int64_t minLines, maxLines;
    float width;
    float want;
  };
  std::string eightRows = "1\n2\n3\n4\n5\n6\n7\n8";
  for (const Case& k : {Case{"a\nb", 0, 0, 100, 54}, Case{"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 0, 0, 100, 180},
                        Case{"", 2, 5, 100, 36}, Case{eightRows, 2, 5, 10, 90}, Case{"a\nb\nc", 2, 6, 10, 54},
                        Case{"abc", 1, 6, 100, 18}}) {
    EditorRig r(k.text, true);
    ScriptedText st;
    r->sys = &st.sys;
    r->lines = {k.minLines, k.maxLines};
    EXPECT_EQ(inputHeight(*r, st.params(), k.width), k.want) << k.text << " " << k.maxLines;
  }
}

TEST(InputHeightTest, BufferBoundAutoHeightStopsMeasuringAtTheLimit) {
  std::string text;
  for (int i = 0; i < 1000; i++) text += "line\n";
  auto buf = NewTextBuffer(text);
  EditorRig r("", true);
  ScriptedText st;
  r->sys = &st.sys;
  r->bindBuffer(buf);
  r->lines = {1, 4};
  // Four rows of 18. The shaped count shows that the remaining paragraphs were never shaped, which
  // keeps the cost independent of the buffer's length.
  EXPECT_EQ(inputHeight(*r, st.params(), 200), 72);
  EXPECT_EQ(r->area->shaped, 4);
  // Cached for the same version and parameters.
  EXPECT_EQ(inputHeight(*r, st.params(), 200), 72);
  // An unchanged count after the second call proves the height came from the cache.
  EXPECT_EQ(r->area->shaped, 4);
}

TEST(InputHeightTest, SingleLineIsItsFirstLine) {
  EditorRig r("abc");
  ScriptedText st;
  r->sys = &st.sys;
  EXPECT_EQ(inputHeight(*r, st.params(), 100), 18);
}

}  // namespace
}  // namespace navo::ui
