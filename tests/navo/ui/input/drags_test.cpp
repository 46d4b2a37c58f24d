// Element drags inside a window: the threshold, the press hand-over, drops on the innermost
// accepting target, Escape, the window blur, auto-scroll and the drag image in rendered pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drag_support.h"
#include "harness.h"
#include "navo/internal/raster/raster.h"
#include "navo/ui/input/drags.h"
#include "navo/ui/input/drops.h"
#include "navo/ui/theme/theme.h"
#include "pixels.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::Move;
using testing::N;
using testing::Press;
using testing::Release;

struct Tile {
  int n = 0;
};
struct Rows {
  int count = 0;
  int dragCount() const { return count; }
};

// A card (a drag source of a Tile) holding a pressable label and a text field, above an outer drop
// target for Tiles that holds an inner one.
//   card   0,0 200x100: label 0,0 50x20; field 0,20 50x20
//   outer  0,100 300x200: inner 0,100 100x100
struct CardWindow {
  Harness h;
  Node *card = nullptr, *label = nullptr, *field = nullptr, *outer = nullptr, *inner = nullptr;
  bool cardDragging = false;
  std::vector<std::optional<bool>> outcomes;  // per pass: how the card's drag ended
  std::vector<std::string> drops;             // per pass: what each target received
  Tile value{1};
  bool offer = true;
  CardWindow() {
    h.view = [this](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        card = N(Box(c).Size(200, 100).Children([&] {
          label = N(Box(c).Size(50, 20));
          field = N(Box(c).Size(50, 20));
        }));
        outer = N(Box(c).Size(300, 200).Children([&] { inner = N(Box(c).Size(100, 100)); }));
      });
      field->flags |= flagEditable;
      label->flags |= flagPress;  // a pressable label that is no drag source
      if (offer) card->Drag(value);
      cardDragging = card->Dragging();
      outcomes.push_back(card->DragOutcome());
      auto [a, gotInner] = Drop<Tile>(inner);
      auto [b, gotOuter] = Drop<Tile>(outer);
      if (gotInner) drops.push_back("inner " + std::to_string(a.n));
      if (gotOuter) drops.push_back("outer " + std::to_string(b.n));
      h.e.overlays.endPass();
    };
    h.frame();
  }
  State* st(Node* n) { return h.e.states.find(n->id); }
};

TEST(ElementDragTest, ThresholdIsFourUnitsExactly) {
  struct Case {
    float dx, dy;
    bool starts;
  } cases[] = {{3.9f, 0, false}, {4.0f, 0, true},      {0, 3.9f, false},
               {0, -4.0f, true}, {2.83f, 2.83f, true}, {2.82f, 2.82f, false}};
  for (const Case& k : cases) {
    CardWindow w;
    Press(w.h.e, 150, 50);
    Move(w.h.e, 150 + k.dx, 50 + k.dy);
    EXPECT_EQ(w.h.e.drag.running(), k.starts) << k.dx << "," << k.dy;
    if (k.starts) {
      EXPECT_EQ(w.h.e.drag->src, w.card->id);
      EXPECT_FLOAT_EQ(w.h.e.drag->offX, 150);
      EXPECT_FLOAT_EQ(w.h.e.drag->offY, 50);
    }
  }
}

TEST(ElementDragTest, APressableChildHandsItsPressToTheSource) {
  CardWindow w;
  Engine& e = w.h.e;
  State* label = Press(e, 10, 10);
  ASSERT_EQ(label, w.st(w.label));
  EXPECT_EQ(e.pointer.pressDragger, w.card->id);
  Move(e, 12, 12);  // under the threshold: the label keeps the press
  EXPECT_EQ(e.pointer.pressed, label);
  Move(e, 15, 10);  // 5 units: the card takes the press at the first press point and drags
  EXPECT_EQ(e.pointer.pressed, w.st(w.card));
  EXPECT_FALSE(label->pressed);
  EXPECT_TRUE(w.st(w.card)->pressed);
  ASSERT_TRUE(e.drag.running());
  EXPECT_EQ(e.drag->src, w.card->id);
  EXPECT_FLOAT_EQ(e.drag->offX, 10);
  EXPECT_FLOAT_EQ(e.drag->offY, 10);
  w.h.frame();
  EXPECT_TRUE(w.cardDragging);
}

TEST(ElementDragTest, ATextFieldKeepsItsPress) {
  CardWindow w;
  Engine& e = w.h.e;
  State* field = Press(e, 10, 30);
  ASSERT_EQ(field, w.st(w.field));
  EXPECT_EQ(e.pointer.pressDragger, 0u);
  Move(e, 40, 30);
  EXPECT_EQ(e.pointer.pressed, field);
  EXPECT_FALSE(e.drag.running());
}

TEST(ElementDragTest, AnEmptyValueIsAskedAgainOnTheNextMove) {
  Harness h;
  Node* src = nullptr;
  int asked = 0;
  bool ready = false;
  h.view = [&](Context& c) {
    src = N(Box(c).Size(100, 100));
    src->dragFrom([&]() -> std::any {
      asked++;
      if (!ready) return {};
      return Tile{5};
    });
  };
  h.frame();
  Press(h.e, 50, 50);
  Move(h.e, 60, 50);
  EXPECT_FALSE(h.e.drag.running());
  EXPECT_EQ(asked, 1);
  ready = true;
  Move(h.e, 61, 50);
  ASSERT_TRUE(h.e.drag.running());
  EXPECT_EQ(std::any_cast<Tile>(h.e.drag->value).n, 5);
  EXPECT_EQ(asked, 2);
  Move(h.e, 70, 50);  // a running drag does not ask again
  EXPECT_EQ(asked, 2);
}

TEST(ElementDragTest, TheInnermostAcceptingTargetTakesTheDrop) {
  struct Case {
    const char* name;
    float x, y;
    std::vector<std::string> want;
  } cases[] = {
      {"inner", 50, 150, {"inner 1"}},
      {"outer only", 200, 150, {"outer 1"}},
      {"nowhere", 600, 500, {}},
  };
  for (const Case& k : cases) {
    CardWindow w;
    Engine& e = w.h.e;
    Press(e, 150, 50);
    Move(e, k.x, k.y);
    ASSERT_TRUE(e.drag.running()) << k.name;
    uint64_t wantOver = k.want.empty() ? 0 : (k.want[0] == "inner 1" ? w.inner->id : w.outer->id);
    EXPECT_EQ(e.drag->over, wantOver) << k.name;
    EXPECT_TRUE(Release(e)) << k.name;
    EXPECT_FALSE(e.drag.running()) << k.name;
    w.drops.clear();
    w.h.frame();
    EXPECT_EQ(w.drops, k.want) << k.name;
    if (!k.want.empty()) {
      State* t = w.st(k.want[0] == "inner 1" ? w.inner : w.outer);
      EXPECT_FLOAT_EQ(t->dropX, k.x) << k.name;
      EXPECT_FLOAT_EQ(t->dropY, k.y) << k.name;
    }
    // Seen by one pass only.
    w.drops.clear();
    w.h.frame();
    EXPECT_TRUE(w.drops.empty()) << k.name;
  }
}

TEST(ElementDragTest, ARefusedValueDropsNothing) {
  CardWindow w;
  w.h.view = [&, view = w.h.view](Context& c) {
    view(c);
    w.card->Drag(std::string("not a tile"));
  };
  w.h.frame();
  Press(w.h.e, 150, 50);
  Move(w.h.e, 50, 150);
  ASSERT_TRUE(w.h.e.drag.running());
  EXPECT_EQ(w.h.e.drag->over, 0u);
  EXPECT_TRUE(Release(w.h.e));
  w.drops.clear();
  w.h.frame();
  EXPECT_TRUE(w.drops.empty());
}

TEST(ElementDragTest, EscapeCancelsAndTheReleaseIsNoClick) {
  CardWindow w;
  Engine& e = w.h.e;
  Press(e, 150, 50);
  Move(e, 50, 150);
  w.h.frame();
  EXPECT_TRUE(w.cardDragging);
  EXPECT_NE(e.drag->elem, nullptr);
  EXPECT_TRUE(e.drags.cancel());
  EXPECT_FALSE(e.drags.cancel());  // once
  w.h.frame();
  EXPECT_FALSE(w.cardDragging);
  EXPECT_EQ(e.drag->over, 0u);
  Move(e, 60, 150);
  EXPECT_EQ(e.drag->over, 0u);
  EXPECT_TRUE(Release(e));  // the release belongs to the drag
  w.drops.clear();
  w.h.frame();
  EXPECT_TRUE(w.drops.empty());
}

// A window blur ends the press; an in-window drag must end with it, without a drop, so that the
// next click is an ordinary one and drops nothing.
TEST(ElementDragTest, BlurEndsAnInWindowDragWithoutADrop) {
  CardWindow w;
  Engine& e = w.h.e;
  Press(e, 150, 50);
  Move(e, 50, 150);
  w.h.frame();
  ASSERT_TRUE(w.cardDragging);
  testing::Send(e, platform::SurfaceEventKind::FocusOut, 0, 0);
  EXPECT_FALSE(e.drag.running());
  EXPECT_EQ(e.pointer.pressed, nullptr);
  w.h.frame();
  EXPECT_FALSE(w.cardDragging);
  // The next click, on the label over the card, is ordinary and drops nothing.
  Press(e, 10, 10);
  EXPECT_FALSE(Release(e));
  w.drops.clear();
  w.h.frame();
  EXPECT_TRUE(w.drops.empty());
}

TEST(ElementDragTest, BlurLeavesANativeDragToItsLoop) {
  CardWindow w;
  Engine& e = w.h.e;
  e.drag.start(0, {});
  e.drag->native = true;
  e.drags.blur();
  EXPECT_TRUE(e.drag.running());
  EXPECT_TRUE(e.drags.end());  // the native loop owns the release
  EXPECT_TRUE(e.drag.running());
}

// The source learns how its in-window drag ended, in the pass after the end and only then.
TEST(ElementDragTest, TheSourceLearnsHowItsDragEnded) {
  struct Case {
    const char* name;
    float x, y;
    bool escape;
    std::optional<bool> want;
  } cases[] = {
      {"dropped on a target", 50, 150, false, true},
      {"released over no target", 600, 500, false, false},
      {"cancelled over a target", 50, 150, true, false},
  };
  for (const Case& k : cases) {
    CardWindow w;
    std::vector<std::optional<bool>>& seen = w.outcomes;
    Engine& e = w.h.e;
    Press(e, 150, 50);
    Move(e, k.x, k.y);
    ASSERT_TRUE(e.drag.running()) << k.name;
    if (k.escape) {
      EXPECT_TRUE(e.drags.cancel()) << k.name;
    }
    seen.clear();
    w.h.frame();
    EXPECT_EQ(seen, (std::vector<std::optional<bool>>{std::nullopt})) << k.name;  // still running
    seen.clear();
    EXPECT_TRUE(Release(e)) << k.name;
    w.h.frame();
    w.h.frame();
    // The first pass after the release sees the outcome, the later ones none.
    ASSERT_GE(seen.size(), 2u) << k.name;
    EXPECT_EQ(seen.front(), k.want) << k.name;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::nullopt), static_cast<long>(seen.size()) - 1)
        << k.name;
  }
}

// A host of an 800 x 600 window whose platform may carry a value out of the window.
struct CarryingHost : testing::DropRecordingHost {
  HostSize size() override { return {800, 600, 1}; }
};

// A value drag leaving the window is handed to the platform with its value and no data; the
// platform's end tells the source whether a window took it. A platform that refuses leaves the
// drag in the window, as a window without platform drags has it.
TEST(ElementDragTest, AValueDragLeavingTheWindowGoesOnThroughThePlatform) {
  for (bool taken : {true, false}) {
    CarryingHost host;  // outlives the window's engine
    CardWindow w;
    w.h.e.host = &host;
    std::vector<std::optional<bool>>& seen = w.outcomes;
    Engine& e = w.h.e;
    Press(e, 150, 50);
    Move(e, 50, 150);
    ASSERT_TRUE(e.drag.running());
    EXPECT_TRUE(host.starts.empty());  // inside the window the drag stays there
    Move(e, -20, 150);
    ASSERT_EQ(host.starts.size(), 1u);
    const testing::DragHostRecord& r = host.starts[0];
    EXPECT_TRUE(r.data.Formats().empty());
    ASSERT_NE(std::any_cast<Tile>(&r.local), nullptr);
    EXPECT_EQ(std::any_cast<Tile>(r.local).n, 1);
    EXPECT_FLOAT_EQ(r.x, -20);
    EXPECT_TRUE(e.drag->native);
    EXPECT_TRUE(Release(e));  // the platform owns the release
    EXPECT_TRUE(e.drag.running());
    seen.clear();
    transfer::Result end;
    end.Operation = taken ? transfer::kCopy : 0;
    end.Canceled = !taken;
    r.opts.Done(end);
    r.opts.Done(end);  // once
    EXPECT_FALSE(e.drag.running());
    EXPECT_EQ(e.pointer.pressed, nullptr);
    w.drops.clear();
    w.h.frame();
    w.h.frame();
    ASSERT_GE(seen.size(), 2u) << taken;
    EXPECT_EQ(seen.front(), taken) << taken;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::nullopt), static_cast<long>(seen.size()) - 1)
        << taken;
    EXPECT_TRUE(w.drops.empty());  // a drop in another window is that window's
  }

  CarryingHost host;
  CardWindow w;
  host.refuse = base::Error(base::kNotSupported);
  w.h.e.host = &host;
  Engine& e = w.h.e;
  Press(e, 150, 50);
  Move(e, -20, 150);
  ASSERT_TRUE(e.drag.running());
  EXPECT_FALSE(e.drag->native);
  Move(e, -30, 150);  // asked once per drag
  Move(e, 50, 150);
  EXPECT_EQ(e.drag->over, w.inner->id);
  EXPECT_TRUE(Release(e));
  w.drops.clear();
  w.h.frame();
  EXPECT_EQ(w.drops, std::vector<std::string>{"inner 1"});
}

// A vertical scroller of 300 units with 1000 units of content, holding a drag source at its top.
struct ScrollWindow {
  Harness h;
  Node *scroller = nullptr, *src = nullptr;
  ScrollWindow() {
    h.view = [this](Context& c) {
      Box(c).Size(800, 600).Children([&] {
        scroller = N(Scroll(c).Size(400, 300).Children([&] {
          src = N(Box(c).Size(400, 50));
          Box(c).Size(400, 950);
        }));
      });
      src->Drag(Tile{2});
    };
    h.frame();
  }
};

TEST(ElementDragTest, AutoScrollNearTheEdges) {
  struct Case {
    const char* name;
    double start;
    float pointerY;
    std::vector<double> want;  // scroll offsets after each frame
  } cases[] = {
      {"8 below the top", 100, 8, {88, 76, 64}},
      {"at the top edge", 100, 0, {84, 68}},
      {"8 above the bottom", 100, 292, {112, 124}},
      {"32 from the top", 100, 32, {100, 100}},
      {"mid", 100, 150, {100, 100}},
      {"stops at the start", 10, 8, {0, 0}},
  };
  for (const Case& k : cases) {
    ScrollWindow w;
    Engine& e = w.h.e;
    State* sc = e.states.find(w.scroller->id);
    Press(e, 100, 20);
    Move(e, 100, 40);
    ASSERT_TRUE(e.drag.running()) << k.name;
    sc->scrollY = k.start;
    w.h.frame();
    e.pointer.y = k.pointerY;
    for (double want : k.want) {
      w.h.frame();
      EXPECT_DOUBLE_EQ(sc->scrollY, want) << k.name;
    }
  }
}

TEST(ElementDragTest, ACanceledDragDoesNotScroll) {
  ScrollWindow w;
  Engine& e = w.h.e;
  State* sc = e.states.find(w.scroller->id);
  sc->scrollY = 100;
  w.h.frame();
  Press(e, 100, 20);
  Move(e, 100, 8);
  e.drags.cancel();
  w.h.frame();
  w.h.frame();
  EXPECT_DOUBLE_EQ(sc->scrollY, 100);
}

// Renders the engine's last scene.
raster::Image Render(Engine& e) {
  raster::Image img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
  raster::Render(&img, e.painting.scene);
  return img;
}

// A rotated red square with a blue mark where it is grabbed: after the drag the mark sits under
// the pointer in the rendered image, at three quarters opacity over the white window.
TEST(ElementDragTest, ARotatedSourceKeepsTheGrabPointUnderThePointer) {
  for (float degrees : {0.f, 30.f, 90.f}) {
    Harness h;
    Node* src = nullptr;
    h.view = [&](Context& c) {
      Box(c).Size(800, 600).Background(Color{255, 255, 255, 255, {}}).Children([&] {
        src = N(Box(c).Size(100, 100).Background(Color{255, 0, 0, 255, {}}).Rotate(degrees).Children([&] {
          // The mark: local 70..90 x 40..60.
          Box(c).Size(20, 20).Background(Color{0, 0, 255, 255, {}}).Margin(40, 0, 0, 70);
        }));
      });
      src->Drag(Tile{3});
    };
    h.frame();
    State* st = h.e.states.find(src->id);
    // The window point showing the mark's centre.
    auto grab = st->world.Point(st->x + 80, st->y + 50);
    Press(h.e, grab[0], grab[1]);
    Move(h.e, 500, 400);
    ASSERT_TRUE(h.e.drag.running()) << degrees;
    h.frame();
    raster::Image img = Render(h.e);
    // Under the pointer and around it the mark: blue at 0.75 over the square's red at 0.75 over
    // white (each element of the image is painted at 0.75).
    for (auto [dx, dy] : {std::pair{0, 0}, {-6, 0}, {6, 0}, {0, -6}, {0, 6}}) {
      testing::ExpectNear(img, 500 + dx, 400 + dy, {64, 16, 207, 255}, 3);
    }
    // Red 30 units from the mark towards the square's centre, along the rotated x axis.
    float rad = degrees * static_cast<float>(M_PI) / 180;
    auto rx = static_cast<int64_t>(std::lround(500 - 30 * std::cos(rad)));
    auto ry = static_cast<int64_t>(std::lround(400 - 30 * std::sin(rad)));
    testing::ExpectNear(img, rx, ry, {255, 64, 64, 255}, 3);
    // Nothing of the image 60 units beyond the mark along that axis.
    auto ox = static_cast<int64_t>(std::lround(500 + 60 * std::cos(rad)));
    auto oy = static_cast<int64_t>(std::lround(400 + 60 * std::sin(rad)));
    testing::ExpectNear(img, ox, oy, {255, 255, 255, 255}, 3);
    // The element itself is still painted where it lies.
    testing::ExpectNear(img, static_cast<int64_t>(grab[0]), static_cast<int64_t>(grab[1]), {0, 0, 255, 255},
                        3);
    // A canceled drag paints no image.
    h.e.drags.cancel();
    h.frame();
    raster::Image none = Render(h.e);
    testing::ExpectNear(none, 500, 400, {255, 255, 255, 255}, 1);
  }
}

TEST(ElementDragTest, AMultiItemDragShowsACountBadge) {
  RegisterDragCount<Rows>();
  for (int count : {1, 3}) {
    Harness h;
    Node* src = nullptr;
    h.view = [&](Context& c) {
      Box(c).Size(800, 600).Background(Color{255, 255, 255, 255, {}}).Children([&] {
        src = N(Box(c).Size(100, 40).Background(Color{200, 200, 200, 255, {}}));
      });
      src->Drag(Rows{count});
    };
    h.e.themeState.theme = LightTheme();
    h.frame();
    Press(h.e, 10, 10);
    Move(h.e, 400, 300);
    h.frame();
    raster::Image img = Render(h.e);
    // The badge's left edge is 10 right of the pointer, its bottom 10 above it.
    testing::Px accent{h.e.themeState.theme.Accent.R, h.e.themeState.theme.Accent.G,
                       h.e.themeState.theme.Accent.B, 255};
    int accentPixels = 0;
    for (int64_t y = 260; y < 300; y++) {
      for (int64_t x = 400; x < 450; x++) {
        testing::Px q = testing::At(img, x, y);
        if (std::abs(q.r - accent.r) <= 2 && std::abs(q.g - accent.g) <= 2 && std::abs(q.b - accent.b) <= 2)
          accentPixels++;
      }
    }
    // The badge's top-left quarter, away from its digit and rounded ends, is all accent.
    bool isAccent = accentPixels > 60 && testing::At(img, 411, 281).b == accent.b;
    EXPECT_EQ(isAccent, count > 1) << count;
    EXPECT_EQ(DragCountOf(std::any(Rows{count})), count);
  }
  EXPECT_EQ(DragCountOf(std::any(Tile{1})), 1);
}

}  // namespace
}  // namespace navo::ui
