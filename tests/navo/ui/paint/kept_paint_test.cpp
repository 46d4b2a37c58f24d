// Frames that keep the last display list: after one-step changes to each input the painter reads,
// the list equals a full walk's and a fresh engine's; unchanged frames keep it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/internal/platform/platform.h"
#include "paint_harness.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::Dump;
using testing::N;
using testing::Num;
using testing::PaintHarness;
using V = std::vector<std::string>;

using testing::kBlue;
using testing::kRed;
const Color kLeafGreen = RGB(0, 128, 0);

// The operations with the glyphs they draw, the scene's size and scale.
V listing(const scene::Scene& s) {
  V out = Dump(s);
  out.push_back("scene " + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " @" + Num(s.Scale));
  for (const scene::Glyph& g : s.Glyphs) {
    out.push_back("glyph " + Num(g.X) + "," + Num(g.Y) + "," + Num(g.W) + "," + Num(g.H) +
                  " uv=" + std::to_string(g.U) + "," + std::to_string(g.V) + "," + std::to_string(g.UW) +
                  "," + std::to_string(g.VH) + " c=" + std::to_string(g.Color.R) + "," +
                  std::to_string(g.Color.G) + "," + std::to_string(g.Color.B) + "," +
                  std::to_string(g.Color.A) + (g.TransformAt != 0 ? " t" : ""));
  }
  return out;
}

platform::SurfaceEvent pointerMoveTo(double x, double y) {
  platform::SurfaceEvent ev;
  ev.Kind = platform::SurfaceEventKind::PointerMove;
  ev.X = x;
  ev.Y = y;
  return ev;
}

// What the view shows and the window and engine inputs of the painter.
struct KeptModel {
  Color deepColor = kRed;
  float deepRadius = 0;
  std::string deepText = "label";
  Color deepDecoration = kBlue;           // the underline's colour of the deep text
  Color deepBackground = kLeafGreen;      // the deep text's own background
  std::string looseText = "loose label";  // a text whose parent's layout is not kept
  Color looseColor = kBlue;
  Color outerText = kBlue;  // a text colour set two levels above the text
  float borderWidth = 1;
  Color borderColor = kBlue;
  float opacity = 1;
  bool shadow = false;
  float shadowBlur = 4;
  bool clip = false;
  float shift = 0;  // a translation of the focusable box
  bool focus = false;
  bool ring = true;          // the focusable box shows a focus ring
  Color focusColor = kBlue;  // the theme's focus ring
  float w = 200, h = 100, scale = 1;
  double pointerX = 1, pointerY = 95;  // over nothing that tracks the pointer
  float scrolled = 0;                  // how far the scroller was wheeled
  float rowBlur = 0;                   // the blur of the row holding the deep elements
};

// One engine driven by the model: the theme, the focus, the wheel and the pointer are given to it
// before each frame.
struct KeptWindow {
  explicit KeptWindow(std::function<void(Context&)> view) : h(std::move(view)) {}
  PaintHarness h;
  float scrolled = 0;
  const scene::Scene& frame(const KeptModel& m, uint64_t focusID) {
    h.e.themeState.theme.Focus = m.focusColor;
    h.e.focusState.focused = m.focus ? focusID : 0;
    h.e.focusState.visible = true;
    if (m.scrolled != scrolled) {
      platform::SurfaceEvent ev;
      ev.Kind = platform::SurfaceEventKind::Scroll;
      ev.X = 120;
      ev.Y = 60;
      ev.DY = m.scrolled - scrolled;
      ev.Precise = true;
      h.e.event(ev);
      scrolled = m.scrolled;
    }
    h.e.event(pointerMoveTo(m.pointerX, m.pointerY));
    return h.paint(m.w, m.h, m.scale);
  }
};

TEST(KeptPaintTest, KeptListsEqualAFullWalkAfterEachChange) {
  KeptModel m;
  uint64_t focusID = 0;
  auto view = [&](Context& c) {
    Column(c).Fill().Background(RGB(250, 250, 250)).TextColor(m.outerText).Children([&] {
      Row(c).Padding(2).Gap(4).Blur(m.rowBlur).Children([&] {
        Column(c).Children([&] {
          Text(c, m.deepText).Underline().DecorationColor(m.deepDecoration).TextBackground(m.deepBackground);
        });
        Element deep = Box(c)
                           .Size(10, 10)
                           .Background(m.deepColor)
                           .Radius(m.deepRadius)
                           .Border(m.borderWidth, m.borderColor);
        deep.Opacity(m.opacity);
        if (m.shadow) deep.Shadow(0, 2, m.shadowBlur, 0, kBlue);
        Element f =
            Box(c).Size(12, 12).Background(kLeafGreen).Focusable().FocusRing(m.ring).Translate(m.shift, 0);
        focusID = f.ID();
      });
      Text(c, m.looseText).TextColor(m.looseColor);
      Element clipper = Row(c).Size(30, 10);
      if (m.clip) clipper.Clip();
      clipper.Children([&] { Box(c).Size(60, 20).Background(kLeafGreen); });
      // Hover styling through a view that reads Hovered().
      Element hover = Box(c).Absolute().Left(160).Top(10).Size(14, 14);
      hover.Background(hover.Hovered() ? kRed : kBlue);
      Scroll(c).Absolute().Left(100).Top(40).Size(60, 40).Children([&] {
        for (int i = 0; i < 10; i++) Box(c).Height(12).Background(i % 2 != 0 ? kRed : kLeafGreen);
      });
    });
  };
  KeptWindow kept(view), full(view);
  full.h.e.paintReuse.on = false;
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool walkedEveryFrame = false;  // a blurred element is painted by a walk in every frame
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}},
      {"a colour", [&] { m.deepColor = kBlue; }},
      {"a radius", [&] { m.deepRadius = 3; }},
      {"a text", [&] { m.deepText = "another label"; }},
      {"a text of the same width", [&] { m.deepText = "another lbael"; }},
      // Its glyphs are in the atlases already: only the text tells the frames apart.
      {"the earlier text again", [&] { m.deepText = "another label"; }},
      {"a text colour two levels up", [&] { m.outerText = kRed; }},
      {"a text's decoration colour", [&] { m.deepDecoration = kRed; }},
      {"a text's background colour", [&] { m.deepBackground = kRed; }},
      {"a text whose parent is laid out again", [&] { m.looseText = "loose lbael"; }},
      {"that text's colour", [&] { m.looseColor = kRed; }},
      {"a border width", [&] { m.borderWidth = 2; }},
      {"a border colour", [&] { m.borderColor = kRed; }},
      {"an opacity", [&] { m.opacity = 0.5f; }},
      {"a shadow", [&] { m.shadow = true; }},
      {"a shadow's blur", [&] { m.shadowBlur = 6; }},
      {"a clip", [&] { m.clip = true; }},
      {"a transform", [&] { m.shift = 5; }},
      {"a transform moved", [&] { m.shift = 9; }},
      {"the focus moving to a box", [&] { m.focus = true; }},
      {"the theme's focus ring", [&] { m.focusColor = kRed; }},
      {"the focus ring turned off", [&] { m.ring = false; }},
      {"the pointer over a hover-styled box", [&] { m.pointerX = 165, m.pointerY = 15; }},
      {"the pointer off the box", [&] { m.pointerX = 1, m.pointerY = 95; }},
      {"the pointer over the scroller", [&] { m.pointerX = 120, m.pointerY = 60; }},
      {"a scroll offset", [&] { m.scrolled = 30; }},
      {"the window's size", [&] { m.w = 220; }},
      {"the window's scale", [&] { m.scale = 2; }},
      {"a blurred row", [&] { m.rowBlur = 2; }, true},
      {"a text in the blurred row", [&] { m.deepText = "a blurred label"; }, true},
      {"a stronger blur", [&] { m.rowBlur = 5; }, true},
      {"the row sharp again", [&] { m.rowBlur = 0; }},
      {"everything back", [&] { m = KeptModel{}; }},
  };
  // Two frames settle the engines: the first builds the states the second paints from.
  kept.frame(m, focusID);
  full.frame(m, focusID);
  kept.frame(m, focusID);
  full.frame(m, focusID);
  for (const Change& ch : changes) {
    bool unchanged = std::string(ch.what) == "nothing";
    ch.apply();
    uint64_t walks = kept.h.e.painting.paints, reused = kept.h.e.paintReuse.reused;
    V got = listing(kept.frame(m, focusID));
    V want = listing(full.frame(m, focusID));
    EXPECT_EQ(got, want) << ch.what;
    // The fresh engine lays the tree out before the pointer and the wheel reach it.
    KeptWindow fresh(view);
    fresh.h.paint(m.w, m.h, m.scale);
    fresh.frame(m, focusID);
    EXPECT_EQ(got, listing(fresh.frame(m, focusID))) << ch.what;
    // A change is painted by a walk; an unchanged frame keeps the list.
    if (unchanged) {
      EXPECT_EQ(kept.h.e.painting.paints, walks) << ch.what;
      EXPECT_EQ(kept.h.e.paintReuse.reused, reused + 1) << ch.what;
    } else {
      EXPECT_GT(kept.h.e.painting.paints, walks) << ch.what;
      EXPECT_EQ(kept.h.e.paintReuse.reused, reused) << ch.what;
    }
    // Steady frames after the change keep the list once a walk found every glyph in the atlases,
    // and keep painting what a full walk paints.
    reused = kept.h.e.paintReuse.reused;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(listing(kept.frame(m, focusID)), listing(full.frame(m, focusID)))
          << ch.what << " steady " << i;
    }
    if (ch.walkedEveryFrame) {
      EXPECT_EQ(kept.h.e.paintReuse.reused, reused) << ch.what;
    } else {
      EXPECT_GE(kept.h.e.paintReuse.reused, reused + 1) << ch.what;
    }
  }
}

// Makes the element box makes in a row whose layout and commit are kept, or (leaf) as a leaf
// committed on its own in a scroller, whose layout is not kept.
void placeBox(Context& c, bool leaf, const std::function<void()>& box) {
  if (leaf) {
    Scroll(c).Size(60, 40).Children(box);
  } else {
    Row(c).Padding(2).Children([&] {
      Box(c).Size(6, 6).Background(kRed);
      box();
    });
  }
}

// A plain box or text (no focus, pose, effects or shadows) folds its look from its hot words and
// text style alone, whether a kept row's commit or its own commit as a leaf holds it. Each input of
// its look, and each change that takes it out of or back into that plain form, makes the next
// frame walk the tree and paint what a full walk paints; steady frames after it keep the list
// again.
TEST(KeptPaintTest, EveryLookChangeOfAPlainElementIsPainted) {
  // The listing without the glyphs' places in the atlas, which depend on what each engine's walks
  // put there before (a kept list puts nothing).
  auto drawn = [](const scene::Scene& s) {
    V out = listing(s);
    for (std::string& l : out) {
      size_t at = l.find(" uv=");
      if (at != std::string::npos) l.erase(at, l.find(' ', at + 1) - at);
    }
    return out;
  };
  const float one = 1, three = 3;
  struct Change {
    const char* what;
    std::function<void(Node*)> apply;
    bool walkedEveryFrame = false;  // a blurred or gradient element is painted by a walk in every frame
    bool text = false;              // the element changed is a text
  };
  const std::vector<Change> changes = {
      {"a background", [](Node* n) { n->Background(kBlue); }},
      {"a radius", [&](Node* n) { n->Radius(&three, 1); }},
      {"a border", [](Node* n) { n->Border(1, kBlue); }},
      {"a border colour", [](Node* n) { n->Border(1, kRed); }},
      {"a border width", [&](Node* n) { n->BorderColor(kRed)->BorderWidth(&three, 1); }},
      {"a dashed border", [](Node* n) { n->Border(1, kRed)->SetBorderStyle(BorderDashed); }},
      {"a padding", [&](Node* n) { n->Padding(&one, 1); }},
      {"an opacity", [](Node* n) { n->Opacity(0.5f); }},
      {"grayscale", [](Node* n) { n->Grayscale(); }},
      {"a shadow", [](Node* n) { n->Shadow(0, 2, 4, 0, kBlue); }},
      {"a gradient", [](Node* n) { n->Gradient(kRed, kBlue, 90); }, true},
      {"a transform", [](Node* n) { n->Translate(2, 1); }},
      {"a focus ring", [](Node* n) { n->Focusable(); }},
      {"a blur", [](Node* n) { n->Blur(2); }, true},
      // The text has a style of its own (given in the view): these change a value it gives or add one.
      {"a text colour", [](Node* n) { n->TextColor(kRed); }, false, true},
      {"a font size", [](Node* n) { n->FontSize(15); }, false, true},
      {"a bold text", [](Node* n) { n->Bold(); }, false, true},
      {"a wavy underline", [](Node* n) { n->WavyUnderline(); }, false, true},
      {"a strikethrough", [](Node* n) { n->Strikethrough(); }, false, true},
      {"an alignment", [](Node* n) { n->TextAlign(AlignEnd); }, false, true},
      {"a letter spacing", [](Node* n) { n->LetterSpacing(1.5f); }, false, true},
      {"a decoration thickness", [](Node* n) { n->DecorationThickness(2); }, false, true},
      {"a decoration colour", [](Node* n) { n->DecorationColor(kBlue); }, false, true},
      {"a text's background", [](Node* n) { n->TextBackground(kRed); }, false, true},
      {"a text", [](Node* n) { n->text = "lebal"; }, false, true},
      {"a text's box background", [](Node* n) { n->Background(kBlue); }, false, true},
      {"a text's opacity", [](Node* n) { n->Opacity(0.5f); }, false, true},
      {"a text's shadow", [](Node* n) { n->Shadow(0, 2, 4, 0, kBlue); }, false, true},
  };
  for (bool leaf : {false, true}) {
    const Change* change = nullptr;
    bool text = false;
    auto view = [&](Context& c) {
      Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
        auto box = [&] {
          Node* n = text ? N(Text(c, "label")) : N(Box(c).Size(10, 10).Background(kLeafGreen));
          // The text's own style, whose values the changes replace.
          if (text) {
            n->TextColor(kLeafGreen)->Underline()->TextAlign(AlignStart)->LetterSpacing(0.5f);
            n->DecorationThickness(1)->DecorationColor(kRed);
          }
          if (change != nullptr) change->apply(n);
        };
        placeBox(c, leaf, box);
        Box(c).Size(8, 8).Background(kBlue);
      });
    };
    PaintHarness kept(view), full(view);
    full.e.paintReuse.on = false;
    for (int i = 0; i < 2; i++) {
      kept.paint();
      full.paint();
    }
    const std::string where = leaf ? " (leaf)" : " (in a kept row)";
    for (const Change& ch : changes) {
      if (ch.text != text) {
        text = ch.text;
        for (int i = 0; i < 2; i++) {
          kept.paint();
          full.paint();
        }
      }
      // Each change is made and then taken back.
      for (const Change* step : {&ch, static_cast<const Change*>(nullptr)}) {
        change = step;
        const std::string what = std::string(ch.what) + (step != nullptr ? "" : " taken back") + where;
        uint64_t walks = kept.e.painting.paints;
        EXPECT_EQ(drawn(kept.paint()), drawn(full.paint())) << what;
        EXPECT_GT(kept.e.painting.paints, walks) << what;
        uint64_t reused = kept.e.paintReuse.reused;
        for (int i = 0; i < 3; i++)
          EXPECT_EQ(drawn(kept.paint()), drawn(full.paint())) << what << " steady " << i;
        if (step != nullptr && ch.walkedEveryFrame) {
          EXPECT_EQ(kept.e.paintReuse.reused, reused) << what;
        } else {
          EXPECT_GE(kept.e.paintReuse.reused, reused + 1) << what;
        }
      }
    }
  }
}

// Changes of two look values at once that a linear fold of the look's words would not see: a value
// moved between two words of equal weight, and the top bits of two words flipped together. Each is
// painted, in a kept row and as a leaf committed on its own.
TEST(KeptPaintTest, TwoLookValuesChangedTogetherArePainted) {
  struct Pair {
    const char* what;
    std::function<void(Node*)> before, after;
  };
  const std::vector<Pair> pairs = {
      {"a radius moved to the opposite corner",
       [](Node* n) {
         const float r[4] = {0, 4, 0, 0};
         n->Radius(r, 4);
       },
       [](Node* n) {
         const float r[4] = {0, 0, 0, 4};
         n->Radius(r, 4);
       }},
      {"a background's alpha halved as its border turns from green to black",
       [](Node* n) {
         n->Background(Color{10, 10, 10, 255, {}})->Border(1, kLeafGreen);
       },
       [](Node* n) {
         n->Background(Color{10, 10, 10, 127, {}})->Border(1, RGB(0, 0, 0));
       }},
  };
  for (bool leaf : {false, true}) {
    for (const Pair& p : pairs) {
      bool changed = false;
      auto view = [&](Context& c) {
        Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
          auto box = [&] {
            Node* n = N(Box(c).Size(10, 10));
            (changed ? p.after : p.before)(n);
          };
          placeBox(c, leaf, box);
        });
      };
      PaintHarness kept(view), full(view);
      full.e.paintReuse.on = false;
      for (int i = 0; i < 2; i++) EXPECT_EQ(listing(kept.paint()), listing(full.paint())) << p.what;
      changed = true;
      const std::string what = std::string(p.what) + (leaf ? " (leaf)" : " (in a kept row)");
      uint64_t walks = kept.e.painting.paints;
      EXPECT_EQ(listing(kept.paint()), listing(full.paint())) << what;
      EXPECT_GT(kept.e.painting.paints, walks) << what;
    }
  }
}

// An element that paints through a callback makes every frame walk the tree: what it draws may
// change with nothing else.
TEST(KeptPaintTest, CustomPaintingIsWalkedEveryFrame) {
  int drawn = 0;
  PaintHarness h([&](Context& c) {
    Column(c).Fill().Children([&] {
      Box(c).Size(20, 20).Background(kRed);
      Node* n = N(Box(c).Size(20, 20));
      n->rareMut().paintFn = [&](Painter& p, Rect r) {
        drawn++;
        p.Fill(Rect{r.X, r.Y, r.W, static_cast<float>(drawn % 7 + 1)}, kBlue, 0);
      };
    });
  });
  h.paint();
  for (int i = 0; i < 4; i++) {
    uint64_t walks = h.e.painting.paints;
    V got = Dump(h.paint());
    EXPECT_EQ(h.e.painting.paints, walks + 1) << i;
    EXPECT_EQ(h.e.paintReuse.reused, 0u) << i;
    EXPECT_EQ(got.back(), "fill (0,20,20," + std::to_string(drawn % 7 + 1) + ") c=0,0,255,255") << i;
  }
}

// Once the commit meets an element no key holds it folds nothing more for the frame's key: the
// elements after it, changed or not, are painted in every frame as a full walk paints them.
TEST(KeptPaintTest, ElementsAfterAnUnkeyedOneAreWalkedEveryFrame) {
  int frame = 0;
  auto view = [&](Context& c) {
    Column(c).Fill().Children([&] {
      Node* n = N(Box(c).Size(20, 20));
      n->rareMut().paintFn = [](Painter& p, Rect r) { p.Fill(r, kBlue, 0); };
      // Changes every other frame, then holds.
      Box(c).Size(20, 20).Background(frame < 6 && frame % 2 == 1 ? kRed : kLeafGreen);
      Box(c).Size(20, 20).Background(kBlue);
    });
  };
  PaintHarness kept(view), full(view);
  full.e.paintReuse.on = false;
  for (frame = 0; frame < 10; frame++) {
    uint64_t walks = kept.e.painting.paints;
    V got = listing(kept.paint());
    EXPECT_EQ(got, listing(full.paint())) << frame;
    EXPECT_EQ(kept.e.painting.paints, walks + 1) << frame;
    EXPECT_EQ(got[1], frame < 6 && frame % 2 == 1 ? "fill (0,20,20,20) c=255,0,0,255"
                                                  : "fill (0,20,20,20) c=0,128,0,255")
        << frame;
  }
  EXPECT_EQ(kept.e.paintReuse.reused, 0u);
}

}  // namespace
}  // namespace navo::ui
