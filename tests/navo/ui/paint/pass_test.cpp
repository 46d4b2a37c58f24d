// The paint pass: snapping, opacity, clips, child order, repeated paints and the opaque backdrop.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paint_harness.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::Dump;
using testing::N;
using testing::PaintHarness;
using V = std::vector<std::string>;

using testing::kBlue;
using testing::kRed;
const Color kDarkGreen = RGB(0, 128, 0);

TEST(PaintPassTest, SnapsEachEdgeSeparately) {
  PaintHarness h(
      [](Context& c) { Box(c).Absolute().Left(10.3f).Top(5.2f).Size(20.4f, 10).Background(kRed); });
  EXPECT_EQ(Dump(h.paint(200, 100, 1.5f)), V{"fill (15,8,31,15) c=255,0,0,255"});
  EXPECT_EQ(h.e.painting.scene.Width, 300);
  EXPECT_EQ(h.e.painting.scene.Height, 150);
  EXPECT_EQ(h.e.painting.scene.Scale, 1.5f);

  struct Case {
    float x, w;
    float wantX, wantW;
  } cases[] = {
      {0.5f, 1, 1, 1},    // round(0.75) = 1, round(2.25) = 2
      {1.5f, 1, 2, 2},    // the neighbour starts where the first ends
      {-0.5f, 1, -1, 2},  // halves round away from zero
  };
  Painter& p = h.painter();
  for (const Case& c : cases) {
    scene::Rect r = p.snap(c.x, 0, c.w, 1);
    EXPECT_EQ(r.X, c.wantX) << c.x;
    EXPECT_EQ(r.W, c.wantW) << c.x;
  }
}

// Rounds half away from zero, keeping the sign of zero. Taken from the whole part rather than from
// std::round: one Windows runtime's round answers 1 for the float just below one half.
double roundHalfAway(double d) {
  double t = std::trunc(d);
  if (std::fabs(d - t) >= 0.5) t += std::copysign(1.0, d);
  return std::copysign(t, d);
}

TEST(PaintPassTest, SnappingRoundsHalfAwayFromZero) {
  PaintHarness h([](Context& c) { Box(c).Size(1, 1); });
  h.paint(200, 100, 1);
  Painter& p = h.painter();
  // Halves, the floats next to them, negative values and zeros, values whose halves are the
  // last fractions a float holds, and magnitudes beyond what a 64-bit integer holds.
  const float values[] = {0.0f,        -0.0f,       0.5f,        -0.5f,        1.5f,         2.5f,
                          -2.5f,       0.49999997f, 0.50000006f, -0.49999997f, -0.50000006f, 0.3f,
                          -0.3f,       0.7f,        -0.7f,       1e-30f,       -1e-30f,      4194303.5f,
                          -4194303.5f, 8388607.5f,  8388608.0f,  16777215.0f,  1e15f,        -1e15f,
                          1e20f,       -1e20f,      123.456f,    -98.765f};
  for (float x : values) {
    scene::Rect r = p.snap(x, 0, 0, 1);
    float want = static_cast<float>(roundHalfAway(static_cast<double>(x)));
    EXPECT_EQ(r.X, want) << x;
    EXPECT_EQ(std::signbit(r.X), std::signbit(want)) << x;
  }
  // Scaled edges: the same answer as rounding the scaled double.
  for (float s : {1.25f, 1.5f, 2.0f, 3.0f}) {
    p.scale = s;
    for (int i = -400; i <= 400; i++) {
      float x = static_cast<float>(i) * 0.125f;
      scene::Rect r = p.snap(x, 0, 0, 1);
      EXPECT_EQ(r.X, static_cast<float>(roundHalfAway(static_cast<double>(x) * s))) << x << " at " << s;
    }
  }
}

TEST(PaintPassTest, OpacityThresholdAndDisabled) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Background(kRed).Opacity(0.001f).Children(
        [&] { Box(c).Size(5, 5).Background(kBlue); });
    Box(c).Size(10, 10).Background(kRed).Opacity(0.0011f);
    Box(c).Size(10, 10).Background(kBlue).Opacity(0.5f).Disabled(true).Children(
        [&] { Box(c).Size(5, 5).Background(kDarkGreen); });
  });
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "fill (0,10,10,10) c=255,0,0,255 o=0.0011",
                                 "fill (0,20,10,10) c=0,0,255,255 o=0.25",
                                 "fill (0,20,5,5) c=0,128,0,255 o=0.25",
                             }));
}

TEST(PaintPassTest, EmptyClipStillPushesAndPops) {
  PaintHarness h([](Context& c) {
    Box(c).Size(0, 20).Clip().Children([&] { Box(c).Size(10, 10).Background(kRed); });
    Box(c).Size(20, 20).Clip().Border(2, kBlue).Children([&] { Box(c).Size(10, 10).Background(kRed); });
  });
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "push (0,0,0,20)",
                                 "pop",
                                 "push (2,22,16,16)",
                                 "fill (2,22,10,10) c=255,0,0,255",
                                 "pop",
                                 "fill (0,20,20,20) c=0,0,0,0 b=2,2,2,2 bc=0,0,255,255",
                             }));
}

TEST(PaintPassTest, ChildlessBoxesDrawOnlyWhatShows) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10);
    Box(c).Size(10, 10).Border(2, Color{});
    Box(c).Size(10, 10).Clip();
    Box(c).Size(10, 10).Border(1, kBlue);
    Box(c).Size(10, 10).Opacity(0.5f).Disabled(true);
    Box(c).Size(10, 10).Shadow(0, 2, 4, 0, kRed);
  });
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "push (0,20,10,10)",
                                 "pop",
                                 "fill (0,30,10,10) c=0,0,0,0 b=1,1,1,1 bc=0,0,255,255",
                                 "shadow (0,52,10,10) c=255,0,0,255 blur=4 cast=(0,50,10,10)",
                             }));
}

TEST(PaintPassTest, OffScreenParentStillPaintsItsOverflowingChild) {
  PaintHarness h([](Context& c) {
    Box(c).Absolute().Left(-300).Top(0).Size(100, 50).Background(kRed).Children(
        [&] { Box(c).Absolute().Left(310).Top(10).Size(20, 20).Background(kBlue); });
  });
  EXPECT_EQ(Dump(h.paint()), V{"fill (10,10,20,20) c=0,0,255,255"});
}

// The painter passes over subtrees that paint wholly outside its clip. After each change
// to one input deep in the tree it paints what a full walk and a fresh engine paint.
TEST(PaintPassTest, PassingOverUnseenSubtreesPaintsWhatAFullWalkPaints) {
  struct Model {
    float offset = 0;      // how far the list is moved up
    int shadowRow = -1;    // a row whose shadow reaches far
    int overflowRow = -1;  // a row holding a child placed far below it
    int turnedRow = -1;    // a rotated row
    int clipRow = -1;      // a row clipping its children
    int fadedRow = -1;     // a row at half opacity
    int deep = 30;         // the row whose deep inputs change
    Color deepColor = kRed;
    float deepRadius = 0;
    std::string deepText = "label";
  };
  Model m;
  auto view = [&](Context& c) {
    Column(c).Fill().Background(RGB(250, 250, 250)).Children([&] {
      Column(c).Absolute().Left(0).Top(-m.offset).Width(200).Children([&] {
        for (int64_t i = 0; i < 40; i++) {
          Element row = Row(c.Key(i)).Height(20).Padding(2).Gap(4).Background(RGB(240, 240, 240));
          if (i == m.shadowRow) row.Shadow(0, 0, 10, 60, kBlue);
          if (i == m.turnedRow) row.Rotate(20);
          if (i == m.clipRow) row.Clip();
          if (i == m.fadedRow) row.Opacity(0.5f);
          row.Children([&] {
            Box(c)
                .Size(10, 10)
                .Background(i == m.deep ? m.deepColor : kDarkGreen)
                .Radius(i == m.deep ? m.deepRadius : 0);
            Row(c).Children([&] {
              Text(c, i == m.deep ? m.deepText : "row");
              Box(c).Size(6, 6).Border(1, kBlue);
            });
            if (i == m.overflowRow) Box(c).Absolute().Left(20).Top(-300).Size(30, 8).Background(kBlue);
          });
        }
      });
    });
  };
  PaintHarness culled(view);
  PaintHarness full(view);
  full.e.painting.cullUnseen = false;
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}},
      {"the list moved", [&] { m.offset = 137; }},
      {"a far reaching shadow below", [&] { m.shadowRow = 15; }},
      {"a child overflowing from below", [&] { m.overflowRow = 22; }},
      {"a rotated row below", [&] { m.turnedRow = 12; }},
      {"a clipping row below", [&] { m.clipRow = 13; }},
      {"a faded row in view", [&] { m.fadedRow = 7; }},
      {"a colour deep in an unseen row", [&] { m.deepColor = kBlue; }},
      {"a radius deep in an unseen row", [&] { m.deepRadius = 3; }},
      {"a text deep in an unseen row", [&] { m.deepText = "another label"; }},
      {"the list moved to show it", [&] { m.offset = 560; }},
      {"its colour in view", [&] { m.deepColor = kRed; }},
      {"its text in view", [&] { m.deepText = "label"; }},
      {"everything back", [&] { m = Model{}; }},
  };
  for (const Change& ch : changes) {
    ch.apply();
    std::vector<std::string> got = Dump(culled.paint(200, 100));
    EXPECT_EQ(got, Dump(full.paint(200, 100))) << ch.what;
    PaintHarness fresh(view);
    EXPECT_EQ(got, Dump(fresh.paint(200, 100))) << ch.what;
    // Most rows lie outside the window and are passed over; a row whose shadow or child reaches
    // into it, a rotated row and a clipping row are not.
    Painter& p = culled.painter();
    p.culling = true;
    p.clip = Rect{0, 0, 200, 100};
    int passed = 0;
    int i = 0;
    for (Node* row = culled.e.build.root->first->first->first; row != nullptr; row = row->next, i++) {
      bool inView = row->y + row->h > -4 && row->y < 104;
      // The shadow and the overflowing child reach into the window while the list is moved by 137.
      bool reaches = m.offset == 137 && (i == m.shadowRow || i == m.overflowRow);
      bool never = i == m.turnedRow || i == m.clipRow;
      if (reaches || never) {
        EXPECT_FALSE(p.unseen(row)) << ch.what << " " << i;
      } else if (!inView) {
        EXPECT_TRUE(p.unseen(row)) << ch.what << " " << i;
      }
      passed += p.unseen(row);
    }
    p.culling = false;
    EXPECT_GE(passed, 30) << ch.what;
  }
}

TEST(PaintPassTest, OutOfFlowChildrenPaintAfterDividers) {
  PaintHarness h([](Context& c) {
    Row(c).Size(100, 20).Dividers(2, kDarkGreen).Children([&] {
      Box(c).Absolute().Left(0).Top(0).Size(5, 5).Background(kRed);
      Box(c).Size(40, 20).Background(kBlue);
      Box(c).Size(40, 20).Background(kBlue);
    });
  });
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "fill (0,0,40,20) c=0,0,255,255",
                                 "fill (40,0,40,20) c=0,0,255,255",
                                 "fill (39,0,2,20) c=0,128,0,255",
                                 "fill (0,0,5,5) c=255,0,0,255",
                             }));
}

TEST(PaintPassTest, RepeatedPaintsKeepOnlyTheLast) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Background(kRed).Shadow(0, 2, 4, 0, RGBA(0, 0, 0, 0.5f));
    Box(c).Size(10, 10).LinearGradient(LinearGradient{kRed, kBlue, 90, 0, 0, false, {{kRed, 0}, {kBlue, 1}}});
  });
  V once = Dump(h.paint());
  size_t stops = h.e.painting.scene.Stops.size();
  for (int i = 0; i < 2; i++) h.e.painting.paint(h.e.build.root, 200, 100, 1);
  EXPECT_EQ(Dump(h.e.painting.scene), once);
  EXPECT_EQ(h.e.painting.scene.Stops.size(), stops);
  EXPECT_EQ(h.e.painting.paints, 3u);
  EXPECT_EQ(once.size(), 3u);
}

TEST(PaintPassTest, InvisibleAndDebug) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Background(kRed).Invisible();
    Box(c).Size(10, 10).Padding(1).Debug().Children([&] { Box(c).Size(4, 4).Debug(); });
  });
  // One outline for the whole debugged subtree: content box and box of the parent, box of the child.
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "fill (1,11,8,8) c=0,0,0,0 b=1,1,1,1 bc=34,197,94,204",
                                 "fill (0,10,10,10) c=0,0,0,0 b=1,1,1,1 bc=59,130,246,230",
                                 "fill (1,11,4,4) c=0,0,0,0 b=1,1,1,1 bc=59,130,246,230",
                             }));
}

// Records the painter's opaque flag while each marked element paints.
struct OpaqueProbe {
  std::vector<bool> seen;
  void mark(Element e) {
    N(e)->rareMut().paintFn = [this](Painter& p, Rect) { seen.push_back(p.opaque); };
  }
};

TEST(PaintPassTest, SubpixelOnlyOverOpaqueUntransformedBackdrop) {
  struct Case {
    const char* name;
    Color root;
    bool panel;        // an opaque panel around the probe
    bool transformed;  // the probe is transformed
    int hole;          // 0 none, 1 overlapping the probe, 2 touching its edge only
    bool want;
  } cases[] = {
      {"opaque root", kRed, false, false, 0, true},
      {"translucent root", RGBA(255, 0, 0, 0.5f), false, false, 0, false},
      {"translucent root, opaque panel", RGBA(255, 0, 0, 0.5f), true, false, 0, true},
      {"transformed inside a panel", RGBA(255, 0, 0, 0.5f), true, true, 0, false},
      {"hole after the panel overlaps", RGBA(255, 0, 0, 0.5f), true, false, 1, false},
      {"hole only touches the edge", RGBA(255, 0, 0, 0.5f), true, false, 2, true},
  };
  for (const Case& k : cases) {
    OpaqueProbe probe;
    PaintHarness h([&](Context& c) {
      N(c.Root())->Background(k.root);
      Box(c).Size(100, 60).Background(k.panel ? kBlue : Color{}).Children([&] {
        if (k.hole != 0) {
          Element web = Box(c).Absolute().Top(0).Left(k.hole == 1 ? 10 : 50).Size(20, 20);
          N(web)->webView = true;
        }
        Element t = Box(c).Absolute().Top(5).Left(20).Size(30, 10);
        if (k.transformed) t.Translate(1, 0);
        probe.mark(t);
      });
    });
    h.paint();
    ASSERT_EQ(probe.seen.size(), 1u) << k.name;
    EXPECT_EQ(probe.seen[0], k.want) << k.name;
  }
}

TEST(PaintPassTest, ZeroOpacityEmitsNoDrawing) {
  PaintHarness h([](Context& c) { Box(c).Size(10, 10); });
  h.paint();
  Painter& p = h.painter();
  p.opacity = 0;
  ui::BoxShadow sh{0, 0, 4, 0, kRed, false};
  p.fill(0, 0, 10, 10, 1, {}, kRed, kBlue);
  p.shadow(0, 0, 10, 10, {}, sh);
  sh.inset = true;
  p.insetShadow(0, 0, 10, 10, {}, {}, sh);
  Node webElement;
  p.hole(&webElement, Rect{0, 0, 10, 10});
  p.divider(true, 5, 0, 10, 1, kRed);
  p.pushClip(Rect{0, 0, 5, 5}, {});
  p.popClip();
  EXPECT_EQ(Dump(h.e.painting.scene), (V{"push (0,0,5,5)", "pop"}));
  EXPECT_TRUE(p.holes.empty());
}

TEST(PaintPassTest, FrameServices) {
  PaintHarness h([](Context& c) { Box(c).Size(10, 10); });
  h.paint();
  Painter& p = h.painter();
  EXPECT_FALSE(p.Accelerated());
  h.e.painting.accelerated = [] { return true; };
  EXPECT_TRUE(p.Accelerated());
  p.After(std::chrono::seconds(2));
  p.After(std::chrono::seconds(1));
  p.After(std::chrono::seconds(3));
  EXPECT_EQ(h.e.schedule.repaintAt, p.Now() + std::chrono::seconds(1));
  p.AnimationFrame();
  EXPECT_TRUE(h.e.schedule.repainting);
}

TEST(PaintPassTest, ClipRectOpensUnclippedAxes) {
  PaintHarness h([](Context& c) {
    Box(c).Size(40, 30).ClipX().Border(2, kRed).Radius(10);
    Box(c).Size(40, 30).Clip().BorderWidth({4, 1, 1, 4}).Radius({10, -3, 2, 10});
  });
  h.paint();
  Node* a = h.e.build.root->first;
  Node* b = a->next;
  auto [ra, rada] = clipRect(a);
  EXPECT_EQ(ra.X, 2);
  EXPECT_EQ(ra.W, 36);
  EXPECT_EQ(ra.Y, -1000000);
  EXPECT_EQ(ra.H, 2000000);
  EXPECT_EQ(rada, (Radii4{0, 0, 0, 0}));
  auto [rb, radb] = clipRect(b);
  EXPECT_EQ(rb.X, 4);
  EXPECT_EQ(rb.Y, 34);
  EXPECT_EQ(rb.W, 35);
  EXPECT_EQ(rb.H, 25);
  EXPECT_EQ(radb, (Radii4{6, 0, 1, 6}));
  Rect cb = contentBox(b);
  EXPECT_EQ(cb.X, 4);
  EXPECT_EQ(cb.W, 35);
}

TEST(PaintPassTest, InlineElementsOfAText) {
  PaintHarness h([](Context& c) {
    Text(c, "abcdefgh").Translate(0, 3).Children([&] {
      Text(c, "cde").Translate(5, 0).Children([&] { Text(c, "d").Translate(0, 1); });
      Text(c, "gh");
    });
  });
  h.paint();
  Node* t = h.e.build.root->first;
  Node* inner = t->first;
  inner->runes = {2, 5};
  inner->first->runes = {1, 2};  // relative to its parent: character 3
  inner->next->runes = {6, 8};
  Painter& p = h.painter();
  EXPECT_FALSE(p.inlineTransforms());  // no text is painting
  EXPECT_FALSE(p.inlineTransform(3).Set);
  p.inline_ = t;
  EXPECT_TRUE(p.inlineTransforms());
  EXPECT_FALSE(p.inlineTransform(0).Set);
  EXPECT_FALSE(p.inlineTransform(6).Set);  // "gh" is not transformed
  EXPECT_EQ(p.inlineTransform(2), scene::Translation(5, 0));
  EXPECT_EQ(p.inlineTransform(3), scene::Translation(5, 1));
  // A text whose world transform cannot be inverted gives the collapsed transform.
  t->setWorld(scene::Scaling(0, 1));
  EXPECT_EQ(p.inlineTransform(3), collapsed());
  p.inline_ = nullptr;

  // Inline visibility: a fragment inside the clip shows, one outside or only touching does not.
  // (The commit placed the runs from the text's layout; here they get fragments by hand.)
  inner->next->frags.clear();
  inner->first->frags.clear();
  inner->frags = {Rect{500, 0, 10, 10}};
  EXPECT_FALSE(p.inlineVisible(t));
  inner->first->frags = {Rect{190, 0, 10, 10}};  // shown at x 195 (its world moves it by 5)
  EXPECT_TRUE(p.inlineVisible(t));
  inner->first->frags = {Rect{190, 96, 10, 10}};  // shown from y 100: touches the clip only
  EXPECT_FALSE(p.inlineVisible(t));
}

TEST(PaintPassTest, FocusRingConsultsFocusOnlyForTheFocusedElement) {
  for (bool visible : {false, true}) {
    PaintHarness h([](Context& c) { Box(c).Size(10, 10).Focusable(); });
    h.paint();
    h.e.focusState.focused = h.e.build.root->first->st->id;
    h.e.focusState.visible = visible;
    h.e.focusState.read = false;
    h.e.painting.paint(h.e.build.root, 200, 100, 1);
    EXPECT_EQ(h.e.focusState.read, visible);
  }
}

TEST(PaintPassTest, ClipUnderATransformNarrowsToItsBounds) {
  std::vector<Rect> clips;
  PaintHarness h([&](Context& c) {
    Element outer = Box(c).Absolute().Left(10).Top(10).Size(40, 20).Clip().Scale(2, 2).TransformOrigin(0, 0);
    outer.Children([&] {
      Element probe = Box(c).Size(5, 5);
      N(probe)->rareMut().paintFn = [&](Painter& p, Rect) { clips.push_back(p.clip); };
    });
  });
  const scene::Scene& s = h.paint(200, 100, 1);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0], (Rect{10, 10, 80, 40}));
  ASSERT_EQ(s.Ops.size(), 2u);
  EXPECT_EQ(s.Ops[0].Rect, (scene::Rect{10, 10, 40, 20}));  // in the element's own space
  EXPECT_EQ(s.Ops[0].Transform, scene::Matrix(2, 0, 0, 2, -10, -10));
  EXPECT_EQ(h.e.build.root->first->LayoutBounds(), (Rect{10, 10, 40, 20}));
}

}  // namespace
}  // namespace navo::ui
