// Frames that keep the last display list with an icon, a text cut with an ellipsis, a focused text
// input whose caret blinks, a text area and custom drawing given a key: an unchanged frame keeps
// the list, and each change of what one of them paints (a caret phase among them) is painted by a
// walk whose list equals that of an engine that walks every frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/text/textinput.h"
#include "paint_harness.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::Dump;
using testing::InputHarness;
using testing::kBlue;
using testing::kRed;
using testing::Num;
using Lines = std::vector<std::string>;

const char* kPlus =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"><path d="M5 12h14"/><path d="M12 5v14"/></svg>)";
const char* kMinus =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"><path d="M5 12h14"/></svg>)";

// The operations with the glyphs they draw (without their places in the atlases, which depend on
// what each engine's walks put there before).
Lines keptListing(const scene::Scene& s) {
  Lines out = Dump(s);
  for (const scene::Glyph& g : s.Glyphs) {
    out.push_back("glyph " + Num(g.X) + "," + Num(g.Y) + "," + Num(g.W) + "," + Num(g.H) +
                  " c=" + std::to_string(g.Color.R) + "," + std::to_string(g.Color.G) + "," +
                  std::to_string(g.Color.B) + "," + std::to_string(g.Color.A));
  }
  return out;
}

// Two engines on one view and one clock step: one keeps its lists, the other walks every frame.
struct KeptPair {
  explicit KeptPair(const std::function<void(Context&)>& view) : kept(view), full(view) {
    full.e.paintReuse.on = false;
    for (InputHarness* h : {&kept, &full}) {
      h->host.sz = {240, 120, 1};
      h->e.focusState.windowFocused = true;
    }
  }
  InputHarness kept, full;
  void advance(int ms) {
    kept.advance(ms);
    full.advance(ms);
  }
  // A frame of both; the kept engine's list, which must equal the other's.
  Lines frame() {
    kept.frame();
    full.frame();
    Lines got = keptListing(kept.e.painting.scene);
    EXPECT_EQ(got, keptListing(full.e.painting.scene));
    return got;
  }
  uint64_t walks() const { return kept.e.painting.paints; }
  uint64_t reused() const { return kept.e.paintReuse.reused; }
  // A frame after a change: walked, and painted as the other engine paints it; then steady frames
  // keep the list.
  Lines changed(const std::string& what) {
    uint64_t w = walks();
    Lines got = frame();
    EXPECT_GT(walks(), w) << what;
    uint64_t r = reused();
    for (int i = 0; i < 2; i++) EXPECT_EQ(frame(), got) << what << " steady " << i;
    EXPECT_GE(reused(), r + 1) << what;
    return got;
  }
  // An unchanged frame: kept, not walked.
  Lines unchanged(const std::string& what) {
    uint64_t w = walks(), r = reused();
    Lines got = frame();
    EXPECT_EQ(walks(), w) << what;
    EXPECT_EQ(reused(), r + 1) << what;
    return got;
  }
};

TEST(KeptPaintPartsTest, IconsAndEllipsisTextsAreKeptAndRepaintedOnChange) {
  const std::shared_ptr<SVG> plus = MustParseSVG(kPlus), minus = MustParseSVG(kMinus);
  std::shared_ptr<SVG> doc = plus;
  Color ink = kBlue;
  std::string label = "a label much wider than its box", ellipsis = "…";
  KeptPair k([&](Context& c) {
    Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
      Icon(c, doc).Size(16, 16).TextColor(ink);
      Text(c, label).SingleLine().Ellipsis(ellipsis).Width(60);
      Box(c).Size(10, 10).Background(kRed);
    });
  });
  for (int i = 0; i < 3; i++) k.frame();
  Lines first = k.unchanged("nothing");
  doc = minus;
  // The masks of both documents are drawn in the same box: what tells the lists apart is where
  // the atlas holds each, so the walk is what is checked.
  Lines other = k.changed("another icon");
  ink = kRed;
  EXPECT_NE(k.changed("the icon's colour"), other);
  ellipsis = "...";
  Lines dots = k.changed("another ellipsis");
  label = "another label much wider than its box";
  k.changed("another text");
  ellipsis = "…";
  EXPECT_NE(k.changed("the ellipsis again"), dots);
  k.unchanged("nothing again");
}

TEST(KeptPaintPartsTest, AFocusedInputIsKeptBetweenCaretPhases) {
  std::string value = "hello";
  KeptPair k([&](Context& c) {
    Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
      TextInput(c, &value).AutoFocus().Width(150);
      Box(c).Size(10, 10).Background(kBlue);
    });
  });
  for (int i = 0; i < 3; i++) k.frame();
  ASSERT_NE(k.kept.e.focusState.focused, 0u);
  // The caret's phase begins with this frame's blink start: the caret shows.
  k.advance(1);
  k.kept.e.focusState.blinkStart = k.kept.e.now();
  k.full.e.focusState.blinkStart = k.full.e.now();
  Lines shown = k.changed("the blink restarted");
  // Within the phase the list is kept, and the wake-up at the phase's end is asked for again.
  k.advance(100);
  k.kept.e.schedule.repaintAt = {};
  EXPECT_EQ(k.unchanged("within the caret's phase"), shown);
  EXPECT_NE(k.kept.e.schedule.repaintAt, Time{});
  // The next phase hides the caret: a walk, without the caret's fill.
  k.advance(static_cast<int>(kCaretPhase.count()));
  Lines hidden = k.changed("the caret hidden");
  EXPECT_EQ(hidden.size() + 1, shown.size());
  k.advance(static_cast<int>(kCaretPhase.count()));
  EXPECT_EQ(k.changed("the caret shown again"), shown);
  value = "hello, world";
  EXPECT_NE(k.changed("the bound text changed"), shown);
  // The window losing the keyboard focus hides the caret.
  k.kept.e.focusState.windowFocused = k.full.e.focusState.windowFocused = false;
  k.changed("the window unfocused");
}

TEST(KeptPaintPartsTest, AScrolledTextAreaIsRepainted) {
  std::string value;
  for (int i = 0; i < 40; i++) value += "line " + std::to_string(i) + "\n";
  KeptPair k([&](Context& c) {
    Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
      TextArea(c, &value).Size(150, 80);
      Box(c).Size(10, 10).Background(kBlue);
    });
  });
  for (int i = 0; i < 3; i++) k.frame();
  Lines top = k.unchanged("nothing");
  k.kept.wheel(40, 40, 0, -60, 0, true);
  k.full.wheel(40, 40, 0, -60, 0, true);
  Lines scrolled = k.changed("the area scrolled");
  EXPECT_NE(scrolled, top);
  value.replace(0, 4, "LINE");
  EXPECT_NE(k.changed("a line above the view edited"), top);
}

TEST(KeptPaintPartsTest, CustomDrawingWithAKeyIsKeptWhileTheKeyHolds) {
  int drawn = 0;
  uint64_t key = 1;
  float bar = 3;
  KeptPair k([&](Context& c) {
    Column(c).Fill().Children([&] {
      Box(c).Size(20, 20).Background(kRed);
      Box(c)
          .Size(20, 20)
          .Draw([&](Painter& p, Rect r) {
            drawn++;
            p.Fill(Rect{r.X, r.Y, r.W, bar}, kBlue, 0);
          })
          .PaintKey(key);
    });
  });
  for (int i = 0; i < 3; i++) k.frame();
  int before = drawn;
  k.unchanged("the same key");
  // The walking engine draws; the keeping one does not.
  EXPECT_EQ(drawn, before + 1);
  bar = 5;
  key = 2;
  Lines got = k.changed("a new key");
  EXPECT_EQ(got[got.size() - 1], "fill (0,20,20,5) c=0,0,255,255");
  // Without a key the drawing is called in every frame.
  key = 0;
  k.frame();
  for (int i = 0; i < 3; i++) {
    uint64_t w = k.walks();
    k.frame();
    EXPECT_EQ(k.walks(), w + 1) << i;
  }
}

}  // namespace
}  // namespace navo::ui
