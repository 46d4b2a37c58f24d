// Click counting, flyout placement, web-view hit tests, UTF-16 positions, ended compositions,
// input-method text context and the physical-key table, as tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "navo/internal/platform/clicks.h"
#include "navo/internal/platform/flyout.h"
#include "navo/internal/platform/scancode.h"
#include "navo/internal/platform/text_context.h"

namespace navo::platform {
namespace {

using std::chrono::milliseconds;

// ---- click counting ----

TEST(ClickCounter, CountsSeriesByButtonTimeAndDistance) {
  const DoubleClick tol{milliseconds(500), 4, 4};
  struct Press {
    int button;
    double x, y;
    uint32_t ms;
    int want;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  } cases[] = {
      {"three presses 200 ms apart", {{0, 10, 10, 1000, 1}, {0, 10, 10, 1200, 2}, {0, 10, 10, 1400, 3}}},
      {"another button restarts",
       {{0, 10, 10, 1000, 1}, {1, 10, 10, 1100, 1}, {0, 10, 10, 1200, 1}, {0, 10, 10, 1300, 2}}},
      {"too late restarts", {{0, 10, 10, 1000, 1}, {0, 10, 10, 1501, 1}, {0, 10, 10, 2001, 2}}},
      {"exactly the double-click time continues", {{0, 0, 0, 0, 1}, {0, 0, 0, 500, 2}}},
      {"clock wraps between presses", {{0, 5, 5, 0xFFFFFF00u, 1}, {0, 5, 5, 0x00000010u, 2}}},
      {"distance at the tolerance continues", {{0, 10, 10, 0, 1}, {0, 14, 6, 100, 2}}},
      {"distance past the tolerance restarts", {{0, 10, 10, 0, 1}, {0, 14.5, 10, 100, 1}}},
      {"series compares with the last press", {{0, 0, 0, 0, 1}, {0, 4, 0, 100, 2}, {0, 8, 0, 200, 3}}},
  };
  for (const Case& c : cases) {
    ClickCounter cc;
    for (size_t i = 0; i < c.presses.size(); i++) {
      const Press& p = c.presses[i];
      EXPECT_EQ(cc.Press(p.button, p.x, p.y, p.ms, tol), p.want) << c.name << ", press " << i;
    }
  }
}

TEST(ClickCounter, FirstPressAtTimeZeroStartsASeries) {
  ClickCounter cc;  // the zero value has no series, even for a press at its stored time
  EXPECT_EQ(cc.Press(0, 0, 0, 0, {milliseconds(500), 4, 4}), 1);
}

// ---- flyouts ----

TEST(Flyout, GravitiesPerSideAndAlignment) {
  struct Case {
    Side side;
    Align align;
    FlyoutGravities want;
  } cases[] = {
      {Side::Below, Align::Start, {{-1, 1}, {-1, -1}, 0, 5}},
      {Side::Below, Align::Center, {{0, 1}, {0, -1}, 0, 5}},
      {Side::Above, Align::End, {{1, -1}, {1, 1}, 0, -5}},
      {Side::Right, Align::Center, {{1, 0}, {-1, 0}, 5, 0}},
      {Side::Left, Align::Start, {{-1, -1}, {1, -1}, -5, 0}},
      {static_cast<Side>(9), Align::Start, {{-1, 1}, {-1, -1}, 0, 5}},  // unknown side: below
  };
  for (const Case& c : cases) {
    Flyout f;
    f.Side = c.side;
    f.Align = c.align;
    f.Gap = 5;
    EXPECT_EQ(f.Gravities(), c.want) << int(c.side) << "/" << int(c.align);
  }
}

TEST(Flyout, FlipsSlidesAndShrinks) {
  const Rect work{0, 0, 1000, 800};
  struct Case {
    const char* name;
    Side side;
    Align align;
    Rect anchor;
    Size size;
    Rect work;
    Placement want;
  } cases[] = {
      {"fits below", Side::Below, Align::Start, {100, 100, 50, 20}, {200, 300}, work, {{100, 124, 200, 300}, false, false}},
      {"flips above near the bottom", Side::Below, Align::Start, {100, 700, 50, 20}, {200, 300}, work,
       {{100, 396, 200, 300}, false, true}},
      {"fits neither: stays below and slides up", Side::Below, Align::Start, {100, 300, 50, 20}, {200, 500}, work,
       {{100, 300, 200, 500}, false, false}},
      {"wider than the work area", Side::Below, Align::Start, {100, 100, 50, 20}, {1200, 100}, work,
       {{0, 124, 1000, 100}, false, false}},
      {"centred slides instead of flipping", Side::Below, Align::Center, {980, 100, 20, 20}, {200, 100}, work,
       {{800, 124, 200, 100}, false, false}},
      {"right flips left at the right edge", Side::Right, Align::Start, {900, 100, 50, 20}, {200, 100}, work,
       {{696, 100, 200, 100}, true, false}},
      {"end alignment", Side::Below, Align::End, {300, 100, 50, 20}, {200, 100}, work, {{150, 124, 200, 100}, false, false}},
      {"tiny work area gives 1 x 1 at least", Side::Below, Align::Start, {0, 0, 10, 10}, {50, 50}, {5, 5, 0, 0},
       {{5, 5, 1, 1}, false, false}},
  };
  for (const Case& c : cases) {
    Flyout f;
    f.Side = c.side;
    f.Align = c.align;
    f.Gap = 4;
    EXPECT_EQ(f.Place(c.anchor, c.size, c.work), c.want) << c.name;
  }
}

TEST(Flyout, FlipPositionTruncatesTowardsZero) {
  // A centred flyout (gravity 0) of odd width: (7 x 1) / 2 = 3.
  EXPECT_EQ(FlipPosition(0, 100, 10, 5, 7, 0, 0, 0), (AxisPlacement{10 + 2 - 3, false}));
  // Mirrored placement with negative products: (1 - 1) terms vanish, -g.
  EXPECT_EQ(FlipPosition(0, 100, 90, 10, 20, 1, -1, 2), (AxisPlacement{90 - 2 - 20, true}));
}

// ---- web views ----

TEST(WebViewPlacement, AtExcludesRightBottomEdgesAndCovers) {
  WebViewPlacement p;
  p.Clip = {10, 10, 100, 50};
  p.Covers = {{20, 20, 10, 10}};
  struct Case {
    double x, y;
    bool want;
  } cases[] = {{10, 10, true}, {109.9, 59.9, true}, {110, 30, false}, {50, 60, false}, {9.9, 30, false},
               {20, 20, false}, {29.9, 29.9, false}, {30, 30, true}};
  for (const Case& c : cases) EXPECT_EQ(p.At(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(AccessRole, RangedRoles) {
  for (int r = 0; r < 256; r++) {
    bool want = r == 7 || r == 8 || r == 34 || r == 35;
    EXPECT_EQ(Ranged(static_cast<AccessRole>(r)), want) << r;
  }
}

// ---- text positions ----

const std::string kAEmojiB = "a\xF0\x9F\x98\x80" "b";  // 1 + 2 + 1 units, 1 + 4 + 1 bytes

TEST(TextPositions, UTF16LengthsAndOffsets) {
  EXPECT_EQ(UTF16Len(kAEmojiB), 4);
  EXPECT_EQ(UTF16Len(""), 0);
  EXPECT_EQ(UTF16Len("\xC3\xA9t\xC3\xA9"), 3);
  struct Case {
    int n;
    size_t want;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {9, 6}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(UTF16ByteOffset(kAEmojiB, c.n), c.want) << c.n;
}

TEST(TextPositions, CaretAndNormalize) {
  EXPECT_EQ(Caret({{2, 5}, false}), 5);
  EXPECT_EQ(Caret({{2, 5}, true}), 2);
  EXPECT_EQ(NormalizeTextRange({5, 2}), (TextRange{2, 5}));
  EXPECT_EQ(NormalizeTextRange({-3, 4}), (TextRange{0, 4}));
  EXPECT_EQ(NormalizeTextRange({-3, -9}), (TextRange{0, 0}));
}

// A text client over a UTF-16 string: a real implementation of the contract for the tests.
class TestClient : public TextInputClient {
 public:
  std::u16string text;
  TextSelection sel;
  std::optional<TextRange> marked;
  std::vector<std::string> calls;

  Bounds BoundsForRange(TextRange) override { return {}; }
  std::pair<int, bool> IndexForPoint(double, double) override { return {0, false}; }
  std::optional<TextRange> MarkedRange() override { return marked; }
  void ReplaceText(const TextRange* range, std::string_view t) override {
    TextRange r = range != nullptr ? *range : marked ? *marked : sel.Range;
    calls.push_back("replace " + std::to_string(r.Start) + "-" + std::to_string(r.End) + " " + std::string(t));
    std::u16string u = base::ToUTF16(t);
    text.replace(r.Start, r.End - r.Start, u);
    marked.reset();
    int c = r.Start + static_cast<int>(u.size());
    sel = {{c, c}, false};
  }
  TextSelection Selection() override { return sel; }
  void SetMarkedText(const TextRange*, std::string_view, TextRange) override {}
  std::pair<std::string, TextRange> TextForRange(TextRange r) override {
    int n = static_cast<int>(text.size());
    r.Start = std::clamp(r.Start, 0, n);
    r.End = std::clamp(r.End, r.Start, n);
    return {base::FromUTF16(text.substr(r.Start, r.End - r.Start)), r};
  }
  void UnmarkText() override {
    calls.push_back("unmark");
    marked.reset();
  }
};

TEST(InputComposition, EndedCompositionTakesTheFinalText) {
  TestClient c;
  c.text = u"hello world";
  c.marked = TextRange{6, 11};
  InputComposition comp;
  comp.End(c);
  ASSERT_TRUE(comp.Pending().has_value());
  EXPECT_EQ(*comp.Pending(), (TextRange{6, 11}));
  c.sel = {{0, 0}, false};  // the client moved its selection meanwhile
  comp.Replace(c, nullptr, "there");
  EXPECT_EQ(c.text, u"hello there");
  EXPECT_FALSE(comp.Pending().has_value());
  EXPECT_EQ(c.calls, (std::vector<std::string>{"unmark", "replace 6-11 there"}));

  // After a reset a late text goes to the selection, never to the old range.
  c.marked = TextRange{0, 5};
  comp.End(c);
  comp.Reset();
  c.sel = {{11, 11}, false};
  comp.Replace(c, nullptr, "!");
  EXPECT_EQ(c.text, u"hello there!");

  // A given range wins over the pending one; without a marked range nothing is pending.
  comp.End(c);
  EXPECT_FALSE(comp.Pending().has_value());
  TextRange r{0, 1};
  comp.Replace(c, &r, "J");
  EXPECT_EQ(c.text, u"Jello there!");
}

TEST(TextContext, CompositionIsCutAndCaretCollapsed) {
  TestClient c;
  c.text = u"0123456789X23456789";
  c.marked = TextRange{10, 11};
  c.sel = {{11, 11}, false};
  TextContext tc = ClientTextContext(c, 1024, 1024);
  EXPECT_EQ(tc.Offset, 0);
  EXPECT_TRUE(tc.MarkedRemoved);
  EXPECT_EQ(tc.Text, "012345678923456789");
  EXPECT_EQ(tc.SelStart, 10);
  EXPECT_EQ(tc.SelEnd, 10);
  EXPECT_EQ(tc.Caret, 10);
  EXPECT_EQ(tc.Marked, (TextRange{10, 11}));
  EXPECT_EQ(tc.Range(10, 12), (TextRange{10, 13}));
  EXPECT_EQ(tc.Range(12, 10), (TextRange{10, 13}));
  EXPECT_EQ(tc.Range(3, 4), (TextRange{3, 4}));
  EXPECT_EQ(tc.Range(-5, 99), (TextRange{0, 19}));
}

TEST(TextContext, WindowAroundTheCaret) {
  struct Case {
    const char* name;
    std::u16string text;
    TextSelection sel;
    int before, after;
    std::string wantText;
    int offset, selStart, selEnd, caret;
  } cases[] = {
      {"whole text", u"hello", {{1, 3}, false}, 1024, 1024, "hello", 0, 1, 3, 3},
      {"reversed selection caret at start", u"hello", {{1, 3}, true}, 1024, 1024, "hello", 0, 1, 3, 1},
      {"window cut both sides", u"abcdefghij", {{5, 5}, false}, 2, 2, "defg", 3, 2, 2, 2},
      {"window at the start", u"abcdefghij", {{1, 1}, false}, 3, 1, "ab", 0, 1, 1, 1},
      {"selection outside the window is clamped", u"abcdefghij", {{0, 9}, false}, 1, 1, "ij", 8, 0, 1, 1},
      {"astral text", u"a\U0001F600b", {{3, 3}, false}, 1024, 1024, "a\xF0\x9F\x98\x80" "b", 0, 3, 3, 3},
  };
  for (const Case& k : cases) {
    TestClient c;
    c.text = k.text;
    c.sel = k.sel;
    TextContext tc = ClientTextContext(c, k.before, k.after);
    EXPECT_EQ(tc.Text, k.wantText) << k.name;
    EXPECT_EQ(tc.Offset, k.offset) << k.name;
    EXPECT_EQ(tc.SelStart, k.selStart) << k.name;
    EXPECT_EQ(tc.SelEnd, k.selEnd) << k.name;
    EXPECT_EQ(tc.Caret, k.caret) << k.name;
    EXPECT_FALSE(tc.MarkedRemoved) << k.name;
  }
}

TEST(TextContext, CompositionOutsideTheExcerptIsKept) {
  TestClient c;
  c.text = u"abcdefghij";
  c.marked = TextRange{4, 6};
  c.sel = {{6, 6}, false};
  // The window is widened to the whole marked range, so it is cut; a client that returns less
  // than asked keeps the marked text.
  TextContext tc = ClientTextContext(c, 0, 0);
  EXPECT_TRUE(tc.MarkedRemoved);
  EXPECT_EQ(tc.Text, "");
  EXPECT_EQ(tc.Offset, 4);
  EXPECT_EQ(tc.Caret, 0);

  class Short : public TestClient {
   public:
    std::pair<std::string, TextRange> TextForRange(TextRange r) override {
      r.End = std::min(r.End, 5);  // returns only up to position 5
      return TestClient::TextForRange(r);
    }
  } s;
  s.text = u"abcdefghij";
  s.marked = TextRange{4, 6};
  s.sel = {{6, 6}, false};
  TextContext t2 = ClientTextContext(s, 10, 10);
  EXPECT_FALSE(t2.MarkedRemoved);
  EXPECT_EQ(t2.Text, "abcde");
  EXPECT_EQ(t2.Caret, 4);
  EXPECT_EQ(t2.Range(4, 5), (TextRange{4, 5}));
}

// ---- physical keys ----

TEST(Scancodes, UsLayoutPositions) {
  struct Case {
    uint32_t code;
    Key want;
  } cases[] = {
      {0x02, 41}, {0x0A, 49}, {0x0B, 40}, {0x0C, 28}, {0x0D, 29}, {0x10, 66}, {0x11, 72}, {0x19, 65},
      {0x1A, 35}, {0x1B, 36}, {0x1E, 50}, {0x1F, 68}, {0x26, 61}, {0x27, 33}, {0x28, 34}, {0x29, 38},
      {0x2B, 37}, {0x2C, 75}, {0x2D, 73}, {0x32, 62}, {0x33, 30}, {0x34, 31}, {0x35, 32},
      {0x00, 0},  {0x01, 0},  {0x0E, 0},  {0x1C, 0},  {0x2A, 0},  {0x36, 0},  {0xE04B, 0}, {0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyForScancode(c.code), c.want) << std::hex << c.code;
  int n = 0;
  for (uint32_t code = 0; code < 0x200; code++) n += KeyForScancode(code) != 0;
  EXPECT_EQ(n, 47);
}

}  // namespace
}  // namespace navo::platform
