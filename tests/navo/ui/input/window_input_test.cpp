// Surface events from a head-less window through its window host to the elements: a click seen
// by the view, the pointer's cursor, a window drag area and the answers events give back.
#include <gtest/gtest.h>

#include "harness.h"
#include "navo/ui/frame/attach.h"
#include "support/headless_surface.h"

namespace navo::ui {
namespace {

using K = platform::SurfaceEventKind;

platform::SurfaceEvent event(K kind, double x = 0, double y = 0, int button = 0, int clicks = 0) {
  platform::SurfaceEvent e;
  e.Kind = kind;
  e.X = x;
  e.Y = y;
  e.Button = button;
  e.Clicks = clicks;
  return e;
}

TEST(WindowInput, EventsThroughTheWindowHostReachElements) {
  base::FakeClock clock;
  int clicks = 0, hovered = 0;
  Content content = View([&](Context& c) {
    Element b = Box(c).Absolute().Left(10).Top(10).Size(50, 50).Cursor(CursorPointer);
    clicks += b.Clicks();
    hovered += b.Hovered();
    Box(c).Absolute().Left(100).Top(0).Size(100, 20).DragWindow();
  });
  support::HeadlessWindow w;
  w.Surface().size = {300, 200, 1};
  content.AttachContent(&w.Conn(), clock);
  w.Send(event(K::Paint));

  // Pointer events are never reported as consumed.
  EXPECT_FALSE(w.Send(event(K::PointerMove, 20, 20)));
  EXPECT_EQ(w.Surface().Cursor(), platform::kCursorPointer);
  EXPECT_FALSE(w.Send(event(K::PointerDown, 20, 20, 0, 1)));
  EXPECT_FALSE(w.Send(event(K::PointerUp, 20, 20, 0, 0)));
  EXPECT_GT(w.Surface().frameRequests, 0);
  w.Send(event(K::Paint));
  EXPECT_EQ(clicks, 1);
  EXPECT_GT(hovered, 0);

  w.Send(event(K::PointerMove, 250, 150));
  EXPECT_EQ(w.Surface().Cursor(), platform::kCursorArrow);
  w.Send(event(K::PointerDown, 150, 10, 0, 1));
  w.Send(event(K::PointerUp, 150, 10));
  EXPECT_EQ(w.windowDrags, 1);
  w.Send(event(K::PointerDown, 150, 10, 0, 2));
  w.Send(event(K::PointerUp, 150, 10));
  EXPECT_EQ(w.titleBarDoubleClicks, 1);
}

}  // namespace
}  // namespace navo::ui
