// The list as a tree: which rows are built, where they are placed, how
// requests, keys and user scrolling move the view, and following the end.
#include "navo/ui/widgets/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "list_window.h"

namespace navo::ui {
namespace {

using testing::ListWindow;

std::vector<int> builtRows(const ListState& s) {
  std::vector<int> out;
  for (const PassRow& r : s.frame.rows) out.push_back(r.i);
  return out;
}

TEST(ListBuild, FirstBuildFillsTheWindowPlusTwo) {
  ListState s;
  std::vector<int> atBuild;
  ListWindow w([&](Context& c) {
    List(c, &s, 10, [&](int) { Box(c).Height(20); }).Height(100);
    atBuild = builtRows(s);
  });
  w.frame(400, 100);
  EXPECT_EQ(atBuild, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ListBuild, EmptyListBuildsNoRow) {
  ListState s;
  ListWindow w([&](Context& c) { List(c, &s, 0, [&](int) { Box(c).Height(20); }).Height(100); });
  w.frame();
  EXPECT_TRUE(s.frame.rows.empty());
  EXPECT_EQ(s.Visible(), (std::pair<int, int>{0, -1}));
}

// A row function that holds its list's owner must not keep the owner alive once the frame is
// over: a view owning its list state whose row function holds the view was never freed.
TEST(ListBuild, TheRowFunctionIsLetGoWhenTheFrameEnds) {
  struct Owner {
    ListState s;
  };
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  int rowsBuilt = 0;
  ListWindow w([&](Context& c) {
    std::shared_ptr<Owner> held = watch.lock();
    if (held == nullptr) return;
    // Rows of 20 and 40 pixels: the scroll to the end below builds rows late, during layout.
    List(c, &held->s, 300, [&c, held, &rowsBuilt](int i) {
      rowsBuilt++;
      Box(c).Height(i % 2 == 0 ? 20 : 40);
    }).Height(100);
  });
  owner->s.ScrollToEnd();
  w.frame(400, 100);
  EXPECT_GT(rowsBuilt, 0);
  // The rows built late are whole: each placed row is its content's height below the one above.
  auto [first, last] = owner->s.Visible();
  ASSERT_LT(first, last);
  EXPECT_EQ(last, 299);
  for (int r = first; r < last; r++) {
    std::optional<float> y = w.rowY(owner->s, r), below = w.rowY(owner->s, r + 1);
    ASSERT_TRUE(y.has_value() && below.has_value()) << r;
    EXPECT_FLOAT_EQ(*below - *y, r % 2 == 0 ? 20.0f : 40.0f) << r;
  }
  EXPECT_TRUE(owner->s.AtEnd());
  EXPECT_FALSE(static_cast<bool>(owner->s.frame.row));
  EXPECT_EQ(owner.use_count(), 1);
  // The next frame builds with a new function and lets it go again.
  w.frame(400, 100);
  EXPECT_EQ(owner.use_count(), 1);
  owner.reset();
  EXPECT_TRUE(watch.expired());
  w.frame(400, 100);
}

TEST(ListBuild, AtMost4096RowsAFrame) {
  ListState s;
  ListWindow w([&](Context& c) { List(c, &s, 10000, [&](int) { Box(c).Height(0); }).Height(100); });
  w.frame();
  EXPECT_EQ(s.frame.rows.size(), 4096u);
}

struct Keyed {
  std::vector<std::string> keys;
  float height(int i) const { return 20.0f + static_cast<float>(i % 3) * 5; }
};

TEST(ListBuild, RowInsertedAboveTheAnchorLeavesRowsInPlace) {
  ListState s;
  std::vector<std::string> keys;
  for (int i = 0; i < 200; i++) keys.push_back("k" + std::to_string(i));
  s.Key = [&](int i) { return RowKey{keys[static_cast<size_t>(i)]}; };
  ListWindow w([&](Context& c) {
    List(c, &s, static_cast<int>(keys.size()), [&](int i) {
      Box(c).Height(20.0f + static_cast<float>(std::stoi(keys[static_cast<size_t>(i)].substr(1)) % 3) * 5);
    }).Height(200);
  });
  w.frame();
  s.ScrollTo(80, AlignStart);
  w.frame();
  w.frame();
  std::vector<std::pair<std::string, float>> before;
  auto [first, last] = s.Visible();
  ASSERT_GE(last, first);
  for (int r = first; r <= last; r++)
    before.emplace_back(keys[static_cast<size_t>(r)], *w.rowY(s, RowKey{keys[static_cast<size_t>(r)]}));
  keys.insert(keys.begin() + 10, "new");
  w.frame();
  for (const auto& [k, y] : before) {
    auto now = w.rowY(s, RowKey{k});
    ASSERT_TRUE(now.has_value()) << k;
    EXPECT_FLOAT_EQ(*now, y) << k;
  }
  EXPECT_EQ(s.ViewPosition().row, first + 1);
}

TEST(ListBuild, SelectionFollowsItsKey) {
  ListState s;
  int selected = 5;
  s.Selected = &selected;
  std::vector<std::string> keys;
  for (int i = 0; i < 20; i++) keys.push_back("k" + std::to_string(i));
  s.Key = [&](int i) { return RowKey{keys[static_cast<size_t>(i)]}; };
  ListWindow w([&](Context& c) {
    List(c, &s, static_cast<int>(keys.size()), [&](int) { Box(c).Height(20); }).Height(200);
  });
  w.frame();
  keys.insert(keys.begin(), "a");
  keys.insert(keys.begin(), "b");
  w.frame();
  EXPECT_EQ(selected, 7);
  keys.erase(keys.begin() + 7);
  w.frame();
  EXPECT_EQ(selected, -1);
}

struct Fixed {
  ListState s;
  int n = 1000;
  float rowH = 20;
  float listH = 300;
  ListWindow w{[this](Context& c) { List(c, &s, n, [&](int) { Box(c).Height(rowH); }).Height(listH); }};
};

TEST(ListLayout, CentredScrollToPutsTheRowMidway) {
  Fixed f;
  f.w.frame();
  f.s.ScrollTo(500, AlignCenter);
  f.w.frame();
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 500), 140);
}

TEST(ListLayout, OnlyTheLastRequestApplies) {
  Fixed f;
  f.w.frame();
  f.s.ScrollTo(5, AlignStart);
  f.s.ScrollIntoView(50);
  f.w.frame();
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 50), 280);
}

TEST(ListLayout, ScrollIntoViewCases) {
  Fixed f;
  f.w.frame();
  f.s.ScrollIntoView(3);  // fully visible: nothing moves
  f.w.frame();
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 3), 60);
  f.s.ScrollTo(0, AlignStart);
  f.w.frame();
  f.s.RestorePosition(0, 10);  // row 14 now spans 270..290, row 15 290..310
  f.w.frame();
  f.s.ScrollIntoView(15);  // partly below: its bottom on the bottom edge
  f.w.frame();
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 15), 280);
  f.s.ScrollIntoView(0);  // partly above: its top at the top line
  f.w.frame();
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 0), 0);
}

TEST(ListLayout, ScrollIntoViewOfATallRowShowsItsTop) {
  ListState s;
  ListWindow w(
      [&](Context& c) { List(c, &s, 50, [&](int i) { Box(c).Height(i == 30 ? 500 : 20); }).Height(300); });
  w.frame();
  w.frame();
  s.ScrollIntoView(30);
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 30), 0);
}

TEST(ListLayout, ShortContentIsCentredByJustification) {
  ListState s;
  ListWindow w(
      [&](Context& c) { List(c, &s, 10, [&](int) { Box(c).Height(20); }).Height(300).Justify(AlignCenter); });
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 0), 50);
  EXPECT_EQ(s.frame.rows.size(), 10u);
}

TEST(ListLayout, FollowingTheEndShowsTheLastRow) {
  ListState s;
  s.FollowEnd = true;
  int n = 100;
  ListWindow w([&](Context& c) { List(c, &s, n, [&](int) { Box(c).Height(20); }).Height(200); });
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 99), 180);
  EXPECT_TRUE(s.AtEnd());
  n = 101;
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 100), 180);
}

TEST(ListScroll, FollowGlideStartsLowAndSettles) {
  ListState s;
  s.FollowEnd = true;
  Animation anim;
  anim.Duration = std::chrono::milliseconds(200);
  s.FollowAnimation = &anim;
  int n = 100;
  ListWindow w([&](Context& c) { List(c, &s, n, [&](int) { Box(c).Height(20); }).Height(200); });
  w.frame();
  w.frame();
  n = 101;
  w.frame();
  // The new row first shows where it would be without the glide's progress: 20
  // lower.
  EXPECT_NEAR(*w.rowY(s, 100), 200, 0.5);
  EXPECT_TRUE(s.AtEnd());
  w.advance(1000);
  w.frame();
  EXPECT_NEAR(*w.rowY(s, 100), 180, 0.01);
}

TEST(ListScroll, FollowUnderReducedMotionJumps) {
  ListState s;
  s.FollowEnd = true;
  Animation anim;
  anim.Duration = std::chrono::milliseconds(200);
  s.FollowAnimation = &anim;
  int n = 100;
  ListWindow w([&](Context& c) { List(c, &s, n, [&](int) { Box(c).Height(20); }).Height(200); });
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  n = 101;
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 100), 180);
}

TEST(ListScroll, SmallScrollMovesInsetLargeScrollRequestsAnOffset) {
  Fixed f;
  f.listH = 200;
  bool offsetSeen = false;
  f.w.view = [&](Context& c) {
    List(c, &f.s, f.n, [&](int) { Box(c).Height(20); }).Height(200);
    offsetSeen = f.s.req.set && f.s.req.offset;
  };
  f.w.frame();
  State* st = f.s.scrollOf;
  ASSERT_NE(st, nullptr);
  ASSERT_TRUE(scrollBy(st, 0, 40));
  f.w.frame();
  EXPECT_FALSE(offsetSeen);
  EXPECT_EQ(f.s.Visible().first, 2);
  EXPECT_FLOAT_EQ(*f.w.rowY(f.s, 2), 0);
  ASSERT_TRUE(scrollBy(st, 0, 1000));
  f.w.frame();
  EXPECT_TRUE(offsetSeen);
  EXPECT_EQ(f.s.Visible().first, 52);
}

TEST(ListScroll, ScrollingToTheBottomFollowsAgain) {
  ListState s;
  s.FollowEnd = true;
  ListWindow w([&](Context& c) { List(c, &s, 100, [&](int) { Box(c).Height(20); }).Height(200); });
  w.frame();
  ASSERT_TRUE(scrollBy(s.scrollOf, 0, -1));
  w.frame();
  EXPECT_FALSE(s.following);
  ASSERT_TRUE(scrollBy(s.scrollOf, 0, 1));
  w.frame();
  EXPECT_TRUE(s.following);
}

TEST(ListScroll, RestorePositionAfterRemeasuring) {
  ListState s;
  float above = 20;
  ListWindow w(
      [&](Context& c) { List(c, &s, 500, [&](int i) { Box(c).Height(i < 100 ? above : 30); }).Height(300); });
  w.frame();
  s.ScrollTo(120, AlignStart);
  w.frame();
  ASSERT_TRUE(scrollBy(s.scrollOf, 0, 7));
  w.frame();
  auto pos = s.ViewPosition();
  EXPECT_TRUE(pos.laidOut);
  float y0 = *w.rowY(s, pos.row);
  // Away, re-measure everything above with other heights, and back.
  s.ScrollTo(0, AlignStart);
  above = 45;
  w.frame();
  w.frame();
  s.RestorePosition(pos.row, pos.offset);
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, pos.row), y0);
  EXPECT_EQ(s.ViewPosition().row, pos.row);
}

TEST(ListScroll, RestorePositionIgnoresNonFiniteOffsets) {
  ListState s;
  s.ScrollToEnd();
  s.RestorePosition(3, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(s.req.end);
  EXPECT_FALSE(s.req.position);
}

TEST(ListScroll, ReadingVisibleBeforeAChangeRunsAnotherFrame) {
  Fixed f;
  f.w.frame();
  f.w.frame();
  EXPECT_FALSE(f.w.e.schedule.animating);
  (void)f.s.Visible();
  f.s.ScrollTo(400, AlignStart);
  f.w.frame();
  EXPECT_TRUE(f.w.e.schedule.animating);
  f.w.frame();
  EXPECT_FALSE(f.w.e.schedule.animating);
}

TEST(ListScroll, VisibleAndAtEndBeforeTheFirstLayout) {
  ListState s;
  EXPECT_EQ(s.Visible(), (std::pair<int, int>{0, -1}));
  EXPECT_FALSE(s.AtEnd());
}

TEST(ListLayout, HeaderPinsAndIsPushed) {
  ListState s;
  s.Header = [](int i) { return i % 10 == 0; };
  ListWindow w([&](Context& c) { List(c, &s, 100, [&](int) { Box(c).Height(20); }).Height(200); });
  w.frame();
  s.ScrollTo(25, AlignStart);  // the third section: header 20 pins to the top
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 20), 0);
  EXPECT_FLOAT_EQ(*w.rowY(s, 25),
                  20);        // the top line lies below the pinned header
  s.RestorePosition(29, 10);  // header 30 lies at 10: it pushes header 20 up by the overlap
  w.frame();
  EXPECT_FLOAT_EQ(*w.rowY(s, 30), 10);
  EXPECT_FLOAT_EQ(*w.rowY(s, 20), -10);
}

// A row the toolkit brings into view (ScrollIntoView of its element, as focusing does) moves in the
// frame that reveals it: the list is laid out again for the reveal instead of taking the new offset
// only at the next build.
TEST(ListScroll, RevealedRowShowsInTheSameFrame) {
  struct Case {
    const char* name;
    int start;   // the top row before the reveal
    int reveal;  // a row built in the overscan, out of view
    float y;     // where it shows after the one frame that reveals it
    std::pair<int, int> visible;
  } cases[] = {
      {"below the view", 0, 6, 80, {2, 6}},
      {"above the view", 10, 8, 0, {8, 12}},
  };
  for (const Case& k : cases) {
    ListState s;
    int reveal = -1;
    ListWindow w([&](Context& c) {
      List(c, &s, 100, [&](int i) {
        Element r = Box(c).Height(20);
        if (i == reveal) r.ScrollIntoView();
      }).Height(100);
    });
    s.ScrollTo(k.start, AlignStart);
    w.frame(400, 100);
    w.frame(400, 100);
    ASSERT_EQ(s.Visible().first, k.start) << k.name;
    reveal = k.reveal;
    w.frame(400, 100);
    ASSERT_TRUE(w.rowY(s, k.reveal).has_value()) << k.name;
    EXPECT_FLOAT_EQ(*w.rowY(s, k.reveal), k.y) << k.name;
    EXPECT_EQ(s.Visible(), k.visible) << k.name;
  }
}

}  // namespace
}  // namespace navo::ui
