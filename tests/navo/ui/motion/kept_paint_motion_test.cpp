// Frames that paint animating colours walk the tree: the display list kept from the last frame
// would show the colours of its time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navo/internal/scene/scene.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "clock_window.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

// Each operation's kind, rectangle and colours.
std::vector<std::string> opsOf(const scene::Scene& s) {
  std::vector<std::string> out;
  for (const scene::Op& op : s.Ops) {
    auto c = [](scene::Color k) {
      return std::to_string(k.R) + "," + std::to_string(k.G) + "," + std::to_string(k.B) + "," +
             std::to_string(k.A);
    };
    out.push_back(std::to_string(static_cast<int>(op.Kind)) + " " + std::to_string(op.Rect.X) + "," +
                  std::to_string(op.Rect.Y) + "," + std::to_string(op.Rect.W) + "," +
                  std::to_string(op.Rect.H) + " c=" + c(op.Color) + " bc=" + c(op.BorderColor));
  }
  return out;
}

TEST(KeptPaintMotionTest, ColourTransitionsPaintWhatAFullWalkPaints) {
  Color bg = testing::kRed;
  ElementTransition t;
  auto view = [&](Context& c) {
    Box(c).Size(400, 300).Background(testing::kWhite).Children([&] {
      Box(c.Key("s")).Size(100, 100).Background(bg).Border(2, testing::kBlue).Transition(t);
    });
  };
  testing::ClockWindow kept(view), full(view);
  full.e.paintReuse.on = false;
  for (testing::ClockWindow* w : {&kept, &full}) {
    w->frame();
    w->step(16);
  }
  bg = testing::kBlue;
  // While the colour moves, then after it arrived, each frame paints what a full walk paints.
  for (int i = 0; i < 30; i++) {
    kept.step(16);
    full.step(16);
    EXPECT_EQ(opsOf(kept.e.painting.scene), opsOf(full.e.painting.scene)) << i;
  }
  EXPECT_EQ(kept.e.paintReuse.reused, 0u);
}

}  // namespace
}  // namespace navo::ui
