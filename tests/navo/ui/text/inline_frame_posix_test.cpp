// Inline text through a whole window: text elements built inside a text join its paragraph, and
// after layout each learns the pieces of the lines its characters occupy (every rune 10 wide,
// rows as high as the size, 14, on the scripted engine), which it is hit, focused and ringed by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_engine.h"
#include "frame/frame_host.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {
namespace {

struct InlineWindow {
  testing::RecordingHost host;
  base::FakeClock clock;
  text::System sys{std::make_unique<text::testing::FakeEngine>()};
  SystemTextMeasurer measurer{&sys};
  Node *para = nullptr, *link = nullptr, *tail = nullptr, *inner = nullptr;
  bool nested = false;  // the link made of "the " and a child "linked"
  float width = 100;
  std::string linked = "linked words", rest = " here";  // the two children's texts
  Engine e{[this](Context& c) { view(c); }, &host, &clock};

  InlineWindow() {
    e.painting.text = &sys;
    e.measurer = &measurer;
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void view(Context& c) {
    Box(c).Padding(10).Children([&] {
      Element p = Text(c, "see the ").Width(width);
      para = p.resolve();
      p.Children([&] {
        if (nested) {
          Element l = Text(c, "the ");
          link = l.resolve();
          l.Children([&] { inner = Text(c, "linked").resolve(); });
        } else {
          link = Text(c, linked).Focusable().resolve();
        }
        tail = Text(c, rest).resolve();
      });
    });
  }
  void frame() { e.runFrame(400, 300); }
  int rings() {
    int n = 0;
    for (const scene::Op& op : e.painting.scene.Ops) {
      if (op.Color == scene::Color{e.themeState.theme.Focus.R, e.themeState.theme.Focus.G,
                                   e.themeState.theme.Focus.B, e.themeState.theme.Focus.A})
        n++;
    }
    return n;
  }
};

TEST(InlineFrameTest, ChildrenJoinTheParagraphAndTakeItsLinePieces) {
  InlineWindow w;
  w.frame();
  EXPECT_EQ(w.para->text, "see the linked words here");
  EXPECT_EQ(w.link->runes, (std::array<int, 2>{8, 20}));
  EXPECT_EQ(w.tail->runes, (std::array<int, 2>{20, 25}));
  // Lines of at most ten runes: "see the ", "linked ", "words here".
  constexpr float kRow = 14;
  ASSERT_EQ(w.link->frags.size(), 2u);
  float x0 = w.para->x, y0 = w.para->y;
  EXPECT_EQ(w.link->frags[0].X, x0);
  EXPECT_EQ(w.link->frags[0].Y, y0 + kRow);
  EXPECT_EQ(w.link->frags[1].X, x0);
  EXPECT_EQ(w.link->frags[1].Y, y0 + 2 * kRow);
  EXPECT_EQ(w.link->frags[1].W, 50);
  EXPECT_EQ(w.link->y, y0 + kRow);
  EXPECT_EQ(w.link->h, 2 * kRow);
  ASSERT_EQ(w.tail->frags.size(), 1u);
  EXPECT_EQ(w.tail->frags[0].X, x0 + 50);
  EXPECT_EQ(w.tail->frags[0].Y, y0 + 2 * kRow);
  // The paragraph is as tall as its three lines.
  EXPECT_EQ(w.para->h, 3 * kRow);
  // The retained state and the hit list follow the pieces: a press on the link's second piece
  // finds it, one beside it on the same line finds the tail, one on the first line the paragraph.
  State* s = w.e.states.find(w.link->id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->y, y0 + kRow);
  struct Probe {
    float x, y;
    uint64_t want;
  } probes[] = {
      {x0 + 5, y0 + 2 * kRow + 7, w.link->id},
      {x0 + 5, y0 + kRow + 7, w.link->id},
      {x0 + 65, y0 + 2 * kRow + 7, w.tail->id},
      {x0 + 5, y0 + 7, w.para->id},
  };
  for (const Probe& p : probes) {
    std::vector<uint64_t> chain;
    w.e.hitList.appendChain(chain, p.x, p.y);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), p.want) << p.x << "," << p.y;
  }
}

// The pieces are found again at each frame from that frame's layout: the same layout gives the same
// pieces, another width other lines, and the same text split otherwise among the children (the
// same paragraph layout) the pieces of the new split.
TEST(InlineFrameTest, PiecesFollowEveryFramesLayoutAndSplit) {
  constexpr float kRow = 14;
  InlineWindow w;
  w.frame();
  ASSERT_EQ(w.link->frags.size(), 2u);
  const std::vector<Rect> first = w.link->frags, firstTail = w.tail->frags;
  w.frame();
  EXPECT_EQ(w.link->frags, first);
  EXPECT_EQ(w.tail->frags, firstTail);
  // 30 runes a line: everything on the first line.
  w.width = 300;
  w.frame();
  float x0 = w.para->x, y0 = w.para->y;
  ASSERT_EQ(w.link->frags.size(), 1u);
  EXPECT_EQ(w.link->frags[0], (Rect{x0 + 80, y0, 120, kRow}));
  ASSERT_EQ(w.tail->frags.size(), 1u);
  EXPECT_EQ(w.tail->frags[0], (Rect{x0 + 200, y0, 50, kRow}));
  w.width = 100;
  w.frame();
  EXPECT_EQ(w.link->frags, first);
  // "see the linked words here" again, split after "linked": the link's one piece on the second
  // line, the tail's on the third (the space that ends the second line takes no width).
  w.linked = "linked";
  w.rest = " words here";
  w.frame();
  x0 = w.para->x, y0 = w.para->y;
  EXPECT_EQ(w.para->text, "see the linked words here");
  ASSERT_EQ(w.link->frags.size(), 1u);
  EXPECT_EQ(w.link->frags[0], (Rect{x0, y0 + kRow, 60, kRow}));
  ASSERT_EQ(w.tail->frags.size(), 1u);
  EXPECT_EQ(w.tail->frags[0], (Rect{x0, y0 + 2 * kRow, 100, kRow}));
}

// A child's own children take their pieces from the same paragraph layout as the child, asked for
// other ranges: each gets its own.
TEST(InlineFrameTest, NestedChildrenTakeTheirOwnPieces) {
  constexpr float kRow = 14;
  InlineWindow w;
  w.nested = true;
  w.width = 300;
  w.rest = " words here";
  for (int frame = 0; frame < 2; frame++) {
    w.frame();
    const float x0 = w.para->x, y0 = w.para->y;
    ASSERT_EQ(w.para->text, "see the the linked words here");  // 29 runes, one line of 30
    ASSERT_EQ(w.link->frags.size(), 1u);
    EXPECT_EQ(w.link->frags[0], (Rect{x0 + 80, y0, 100, kRow}));
    ASSERT_EQ(w.inner->frags.size(), 1u);
    EXPECT_EQ(w.inner->frags[0], (Rect{x0 + 120, y0, 60, kRow}));
    ASSERT_EQ(w.tail->frags.size(), 1u);
    EXPECT_EQ(w.tail->frags[0], (Rect{x0 + 180, y0, 110, kRow}));
  }
}

TEST(InlineFrameTest, AFocusedLinkHasARingRoundEachPiece) {
  InlineWindow w;
  w.frame();
  EXPECT_EQ(w.rings(), 0);
  w.e.focusState.focused = w.link->id;
  w.e.focusState.visible = true;
  w.frame();
  EXPECT_EQ(w.rings(), 2);
  // Focus from a press shows no ring; nor does an unfocused window.
  w.e.focusState.visible = false;
  w.frame();
  EXPECT_EQ(w.rings(), 0);
  w.e.focusState.visible = true;
  w.e.focusState.windowFocused = false;
  w.frame();
  EXPECT_EQ(w.rings(), 0);
  // A wider paragraph holds the link on one line: one ring.
  w.e.focusState.windowFocused = true;
  w.width = 300;
  w.frame();
  EXPECT_EQ(w.link->frags.size(), 1u);
  EXPECT_EQ(w.rings(), 1);
}

}  // namespace
}  // namespace navo::ui

#include "navo/ui/text/inline.h"

namespace navo::ui {
namespace {

ui::Color rgb(uint8_t r, uint8_t g, uint8_t b) { return ui::Color{r, g, b, 255, {}}; }

// Glyphs of the window's scene in a colour.
int glyphsIn(const Engine& e, ui::Color c) {
  int n = 0;
  for (const scene::Glyph& g : e.painting.scene.Glyphs) {
    if (g.Color == (scene::Color{c.R, c.G, c.B, c.A})) n++;
  }
  return n;
}

int fillsIn(const Engine& e, ui::Color c) {
  int n = 0;
  for (const scene::Op& op : e.painting.scene.Ops) {
    if (op.Kind == scene::Kind::kFill && op.Color == (scene::Color{c.R, c.G, c.B, c.A})) n++;
  }
  return n;
}

// On the real text engine: the scene's glyphs carry the colours painted.
struct SpanWindow {
  testing::RecordingHost host;
  base::FakeClock clock;
  SystemTextMeasurer measurer{&text::System::Shared()};
  std::function<void(Context&)> build;
  Engine e{[this](Context& c) { Box(c).Padding(10).Children([&] { build(c); }); }, &host, &clock};
  explicit SpanWindow(std::function<void(Context&)> b) : build(std::move(b)) {
    e.measurer = &measurer;
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.runFrame(400, 300);
  }
};

// Three pieces: plain "ab", red "cde" on blue, "f" underlined in green.
struct ThreePieces {
  Span plain, red, under;
  ThreePieces() {
    plain.Text = "ab";
    red.Text = "cde";
    red.Color = rgb(255, 0, 0);
    red.Background = rgb(0, 0, 255);
    under.Text = "f";
    under.Underline = true;
    under.DecorationColor = rgb(0, 128, 0);
  }
};

// A rich text element paints its pieces with their own colours, backgrounds and underlines.
TEST(RichTextElementTest, PiecesPaintTheirOwnColoursBackgroundsAndUnderlines) {
  auto [plain, red, under] = ThreePieces();
  Node* n = nullptr;
  SpanWindow w([&](Context& c) { n = RichText(c, {plain, red, under}).resolve(); });
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text, "abcdef");
  EXPECT_EQ(glyphsIn(w.e, rgb(255, 0, 0)), 3);
  EXPECT_EQ(glyphsIn(w.e, w.e.themeState.theme.Text), 3);
  EXPECT_EQ(fillsIn(w.e, rgb(0, 0, 255)), 1);
  EXPECT_EQ(fillsIn(w.e, rgb(0, 128, 0)), 1);
}

// Pieces kept from frame to frame paint as the same pieces given anew: the element shows their
// joined text and each piece's colour, background and underline, and the kept record itself is
// what the element holds (neither joined nor styled again).
TEST(RichTextElementTest, KeptPiecesPaintAsThePiecesGivenAnew) {
  auto [plain, red, under] = ThreePieces();
  std::shared_ptr<const RichPieces> kept = KeepRichPieces({plain, red, under});
  EXPECT_EQ(kept->cache.text, "abcdef");
  Node* n = nullptr;
  SpanWindow w([&](Context& c) { n = RichText(c, kept).resolve(); });
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text, "abcdef");
  ASSERT_NE(n->rareSet(), nullptr);
  EXPECT_EQ(n->rareSet()->spans.get(), kept.get());
  EXPECT_EQ(glyphsIn(w.e, rgb(255, 0, 0)), 3);
  EXPECT_EQ(glyphsIn(w.e, w.e.themeState.theme.Text), 3);
  EXPECT_EQ(fillsIn(w.e, rgb(0, 0, 255)), 1);
  EXPECT_EQ(fillsIn(w.e, rgb(0, 128, 0)), 1);
  // Pieces made without their joined text are joined where they are shown.
  auto unjoined = std::make_shared<const RichPieces>(std::vector<Span>{plain, red});
  SpanWindow v([&](Context& c) { n = RichText(c, unjoined).resolve(); });
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text, "abcde");
  EXPECT_EQ(glyphsIn(v.e, rgb(255, 0, 0)), 3);
}

// Inline children paint in the style they set: a coloured child's glyphs take its colour, a
// disabled one half the alpha of its resolved colour, a child with a background gives its piece
// that background; the paragraph's own text keeps the element's colour.
TEST(RichTextElementTest, InlineChildrenPaintInTheirOwnStyle) {
  SpanWindow w([&](Context& c) {
    Text(c, "see").Children([&] {
      Text(c, "red").TextColor(rgb(255, 0, 0));
      Text(c, "dim").TextColor(rgb(0, 0, 200)).Disabled(true);
      Text(c, "bg").Background(rgb(0, 200, 0));
    });
  });
  EXPECT_EQ(glyphsIn(w.e, rgb(255, 0, 0)), 3);
  EXPECT_EQ(glyphsIn(w.e, ui::Color{0, 0, 200, 128, {}}), 3);
  EXPECT_EQ(glyphsIn(w.e, w.e.themeState.theme.Text), 3 + 2);
  EXPECT_EQ(fillsIn(w.e, rgb(0, 200, 0)), 1);
}

}  // namespace
}  // namespace navo::ui

#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/rich_paint.h"

namespace navo::ui {
namespace {

// Measuring pieces from a view function goes through the window's cache: the height of the rich
// text element showing them, one entry made for repeats, nothing outside a frame.
TEST(RichTextElementTest, MeasureTextFromAView) {
  Span a, b;
  a.Text = "measured ";
  b.Text = "pieces";
  b.Weight = 700;
  TextMetrics got[2];
  Node* shown = nullptr;
  Context* kept = nullptr;
  SpanWindow w([&](Context& c) {
    kept = &c;
    got[0] = MeasureText(c, {a, b}, 0);
    got[1] = MeasureText(c, {a, b}, 0);
    shown = RichText(c, {a, b}).resolve();
  });
  EXPECT_GT(got[0].width, 0);
  EXPECT_EQ(got[0].lines, 1);
  EXPECT_EQ(got[1].width, got[0].width);
  EXPECT_EQ(windowTexts(w.e).measured.made, 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_NEAR(shown->h, got[0].height, 1);  // the column stretches its width
  EXPECT_EQ(MeasureText(*kept, {a, b}, 0).width, 0);
}

}  // namespace
}  // namespace navo::ui
