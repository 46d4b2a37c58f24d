// A value dragged from one window of the process to another on the SDL back end: xdotool presses
// on the source element of the first window, moves the pointer out of it and over the second
// window with the button held, and releases there. The source sees its drag start, the second
// window's drop target sees the value hover and then dropped, and the source learns that the
// value was taken. A second drag released outside every window drops nothing and tells the
// source so.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread,
// as a program's background code would (window operations go to the main thread).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "navo/app.h"
#include "navo/backend.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/input/drops.h"
#include "navo/window.h"
#include "support/app_worker.h"
#include "support/xdo.h"

namespace navo {
namespace {

using support::Xdo;

// What the two windows' content saw; read and written on the main thread.
struct Seen {
  bool sourceDragging = false;       // the source element reported its drag running
  std::vector<bool> outcomes;        // the source's drag outcomes, in order
  std::vector<std::string> hovered;  // values the target saw over it, one per change
  bool overNow = false;              // a drag is over the target in the last pass
  std::vector<std::string> dropped;  // values dropped on the target
};

// Lets the main thread handle what the X server sent until done holds; false at the deadline,
// which only guards against hanging.
bool Until(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!onMainValue<bool>(done)) {
    if (std::chrono::steady_clock::now() > end) return false;
    onMain([] { CurrentBackend().Step(); });
  }
  return true;
}

// Runs xdotool with the arguments; the failure's text, empty on success.
std::string Run(std::vector<std::string> args) {
  auto r = Xdo(std::move(args));
  if (!r) return r.error().Message();
  return r->Success() ? std::string() : r->err;
}

std::string Num(int v) { return std::to_string(v); }

void DragBetweenWindows() {
  Seen seen;
  WindowOptions so;
  so.Title = "Drag Source";
  so.X = 40, so.Y = 40, so.Width = 300, so.Height = 200;
  ui::Content source = ui::View([&seen](ui::Context& c) {
    ui::Box(c).Padding(20).Children([&] {
      ui::Element tab =
          ui::Box(c).Width(100).Height(40).Background(ui::RGB(40, 90, 200)).Drag(std::string("tab-7"));
      if (tab.Dragging()) seen.sourceDragging = true;
      if (std::optional<bool> out = tab.DragOutcome()) seen.outcomes.push_back(*out);
    });
  });
  so.Content = [source](surface::Conn* conn) { source.AttachContent(conn); };

  WindowOptions to;
  to.Title = "Drag Target";
  to.X = 420, to.Y = 40, to.Width = 300, to.Height = 200;
  ui::Content target = ui::View([&seen](ui::Context& c) {
    ui::Element zone = ui::Box(c).Width(300).Height(200).Background(ui::RGB(220, 220, 220));
    auto [value, over] = ui::DragOver<std::string>(zone);
    if (over && (!seen.overNow || seen.hovered.empty() || seen.hovered.back() != value))
      seen.hovered.push_back(value);
    seen.overNow = over;
    if (auto [got, dropped] = ui::Drop<std::string>(zone); dropped) seen.dropped.push_back(got);
  });
  to.Content = [target](surface::Conn* conn) { target.AttachContent(conn); };

  auto a = NewWindow(so);
  auto b = NewWindow(to);
  ASSERT_TRUE(Until([&] {
    return a->IsVisible() && b->IsVisible() && a->ContentBounds().X == 40 && b->ContentBounds().X == 420;
  }));
  platform::Rect ra = onMainValue<platform::Rect>([&] { return a->ContentBounds(); });
  platform::Rect rb = onMainValue<platform::Rect>([&] { return b->ContentBounds(); });
  ASSERT_GE(rb.X, ra.X + ra.Width + 40) << "the windows must leave a gap between them";

  // The source element's centre, a point between the windows and one outside every window.
  const int sx = ra.X + 20 + 50, sy = ra.Y + 20 + 20;
  const int gapX = ra.X + ra.Width + 20, gapY = ra.Y + 100;
  const int tx = rb.X + rb.Width / 2, ty = rb.Y + rb.Height / 2;
  const int outX = rb.X + rb.Width + 300, outY = rb.Y + rb.Height + 300;

  // Press on the source and move past the drag threshold: the source's drag starts.
  ASSERT_EQ(Run({"mousemove", "--sync", Num(sx), Num(sy)}), "");
  ASSERT_EQ(Run({"mousedown", "1"}), "");
  ASSERT_EQ(Run({"mousemove", "--sync", Num(sx + 12), Num(sy + 4)}), "");
  ASSERT_TRUE(Until([&] { return seen.sourceDragging; })) << "the source's drag did not start";

  // Out of the source, across the gap and over the target: the target sees the value hover.
  ASSERT_EQ(Run({"mousemove", "--sync", Num(gapX), Num(gapY)}), "");
  ASSERT_EQ(Run({"mousemove", "--sync", Num(tx), Num(ty)}), "");
  EXPECT_TRUE(Until([&] { return seen.overNow; })) << "the target window never saw the drag";
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return seen.hovered; }),
            std::vector<std::string>{"tab-7"});
  EXPECT_TRUE(onMainValue<std::vector<std::string>>([&] { return seen.dropped; }).empty());

  // The release over the target drops the value there; the source learns it was taken.
  ASSERT_EQ(Run({"mouseup", "1"}), "");
  EXPECT_TRUE(Until([&] { return !seen.dropped.empty() && !seen.outcomes.empty(); }));
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return seen.dropped; }),
            std::vector<std::string>{"tab-7"});
  EXPECT_EQ(onMainValue<std::vector<bool>>([&] { return seen.outcomes; }), std::vector<bool>{true});
  EXPECT_TRUE(Until([&] { return !seen.overNow; }));

  // A second drag goes over the target, then is released outside every window: nothing drops,
  // the target sees the drag leave and the source learns that nothing took it.
  ASSERT_EQ(Run({"mousemove", "--sync", Num(sx), Num(sy)}), "");
  ASSERT_EQ(Run({"mousedown", "1"}), "");
  ASSERT_EQ(Run({"mousemove", "--sync", Num(sx + 12), Num(sy + 4)}), "");
  ASSERT_EQ(Run({"mousemove", "--sync", Num(gapX), Num(gapY)}), "");
  ASSERT_EQ(Run({"mousemove", "--sync", Num(tx), Num(ty)}), "");
  EXPECT_TRUE(Until([&] { return seen.overNow; })) << "the second drag never reached the target";
  ASSERT_EQ(Run({"mousemove", "--sync", Num(outX), Num(outY)}), "");
  EXPECT_TRUE(Until([&] { return !seen.overNow; })) << "the target kept the drag after it left";
  ASSERT_EQ(Run({"mouseup", "1"}), "");
  EXPECT_TRUE(Until([&] { return seen.outcomes.size() == 2; }));
  EXPECT_EQ(onMainValue<std::vector<bool>>([&] { return seen.outcomes; }), (std::vector<bool>{true, false}));
  EXPECT_EQ(onMainValue<std::vector<std::string>>([&] { return seen.dropped; }),
            std::vector<std::string>{"tab-7"});

  a->Destroy();
  b->Destroy();
}

TEST(ValueDragDisplayTest, AValueDraggedFromOneWindowDropsInAnother) {
  ::setenv("NAVO_SCALE", "1", 1);
  App.SetName("Value Drag Display Test");
  auto st = support::RunWithWorker(App, [&] { DragBetweenWindows(); });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
