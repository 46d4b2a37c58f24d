// Kept list rows: a list wheeled by whole pixels appends the stretches its rows recorded, moved,
// and paints what a walk painting every row anew paints; a row whose text, colour or look changed,
// a fractional move and a selection paint the row anew. The chrome around the list keeps its
// paint the same way, and is painted anew where it changed.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/ui/paint/svg.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/widgets.h"
#include "paint_harness.h"
#include "same_input.h"

namespace navo::ui {
namespace {

using Listing = std::vector<std::string>;

TEST(KeptRowsTest, WheeledListPaintsAsRowsPaintedAnew) {
  std::vector<std::string> lines;
  for (int i = 0; i < 120; ++i) lines.push_back("value" + std::to_string(i) + " := compute(alpha, beta)");
  Color tint = RGB(230, 250, 230);
  int wide = -1;  // a row whose text is wider than its box
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    List(c, s, static_cast<int>(lines.size()), [&](int i) {
      if (i % 3 == 2) {
        // A heading: a text no element of the row clips, kept while its layout fits its box.
        Text(c, i == wide ? std::string(80, 'W') : "heading " + std::to_string(i))
            .Width(300)
            .Height(20)
            .SingleLine();
        return;
      }
      Element cell = Row(c).Width(300).Height(20).Gap(6).Clip();
      if (i % 4 == 1) cell.Background(tint);
      cell.Children([&] {
        CompactButton(c, "·").Width(14).Height(20).FontSize(10);
        Text(c, std::to_string(i + 1)).Width(42).FontSize(10).TextColor(RGB(120, 120, 120));
        Span plain, bold;
        plain.Text = lines[static_cast<size_t>(i)].substr(0, 8);
        plain.Color = RGB(20, 20, 20);
        bold.Text = lines[static_cast<size_t>(i)].substr(8);
        bold.Color = RGB(0, 120, 0);
        bold.Weight = 700;
        RichText(c, KeepRichPieces({plain, bold}))
            .Font("DejaVu Sans")
            .FontSize(13)
            .SingleLine()
            .Width(i == wide ? 600 : 220)
            .Shrink(0)
            .Selectable();
      });
    }).Fill();
  };
  ListState keptList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  fresh.keepNothing();

  Listing first = kept.frame(0, 320);
  ASSERT_EQ(first, fresh.frame(0, 320));
  testing::expectSameInput(kept.e, fresh.e, "first frame", 320, 200, 4);
  ASSERT_GT(kept.e.painting.scene.Glyphs.size(), 100u);

  // Glyphs drawn for the first time lie in the atlas's transient area, which no stretch keeps,
  // until a second frame draws them.
  EXPECT_EQ(kept.frame(10, 320), fresh.frame(10, 320));

  // Wheeled by whole pixels: the rows that stay in view append their stretches, moved, and the
  // list equals the fresh walk's; a fractional step paints them anew.
  Listing before = first;
  for (float to : {20.0f, 60.0f, 61.0f, 100.5f, 140.0f}) {
    kept.frame(to, 320);  // a step records the rows it scrolls into view
    fresh.frame(to, 320);
    const uint64_t replayed = kept.e.painting.rowsReplayed;
    const float next = to + 40;
    Listing now = kept.frame(next, 320);
    EXPECT_EQ(now, fresh.frame(next, 320)) << "scrolled to " << next;
    testing::expectSameInput(kept.e, fresh.e, "scrolled to " + std::to_string(next), 320, 200, 4);
    EXPECT_NE(now, before) << "scrolled to " << next;
    EXPECT_GT(kept.e.painting.rowsReplayed, replayed + 4) << "scrolled to " << next;
    before = now;
  }
  EXPECT_EQ(fresh.e.painting.rowsReplayed, 0u);

  // A row in view changes its text, rows in view take another tint, a row's text and a heading
  // are wider than their boxes: each is painted anew and the list still equals the fresh walk's.
  const float at = kept.scrolled;
  lines[12] = "value12 := measure(alpha, beta)";
  EXPECT_EQ(kept.frame(at, 320), fresh.frame(at, 320));
  tint = RGB(250, 230, 230);
  EXPECT_EQ(kept.frame(at, 320), fresh.frame(at, 320));
  wide = 13;
  EXPECT_EQ(kept.frame(at, 320), fresh.frame(at, 320));
  wide = 14;
  EXPECT_EQ(kept.frame(at, 320), fresh.frame(at, 320));
  EXPECT_EQ(kept.frame(at + 40, 320), fresh.frame(at + 40, 320));
  testing::expectSameInput(kept.e, fresh.e, "wide rows scrolled", 320, 200, 4);
  EXPECT_EQ(kept.frame(at + 20, 320), fresh.frame(at + 20, 320));
  testing::expectSameInput(kept.e, fresh.e, "wide rows scrolled back", 320, 200, 4);
}

// The chrome around a wheeled list (a header and a side column of texts) appends what it painted
// in the frame before, and the window paints what a walk painting everything anew paints; a
// changed text and a changed tint in it are painted anew.
TEST(KeptRowsTest, ChromeBesideWheeledListPaintsAsPaintedAnew) {
  std::string title = "SESSION CHANGES";
  Color side = RGB(240, 240, 245);
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Column(c).Fill().Children([&] {
      Row(c).Height(24).Gap(8).Background(RGB(230, 230, 235)).Children([&] {
        Text(c, title).Width(110).Height(24).SingleLine();
        Text(c, "Previous").Width(70).Height(24).SingleLine();
        Text(c, "Next").Width(50).Height(24).SingleLine();
      });
      // The wheel goes to (100, 100), over the list.
      Row(c).Grow(1).Children([&] {
        List(c, s, 200, [&](int i) {
          Text(c, "value" + std::to_string(i)).Width(160).Height(20).SingleLine();
        }).Fill();
        Column(c).Width(120).Background(side).Children([&] {
          for (int k = 0; k < 6; ++k)
            Text(c, "file" + std::to_string(k) + ".go").Width(110).Height(20).SingleLine();
        });
      });
    });
  };
  ListState keptList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  fresh.e.painting.keepRows = false;
  fresh.e.paintReuse.on = false;

  ASSERT_EQ(kept.frame(0, 320), fresh.frame(0, 320));
  EXPECT_EQ(kept.frame(10, 320), fresh.frame(10, 320));
  const uint64_t before = kept.e.painting.subtreesReplayed;
  for (float to = 20; to <= 200; to += 20) {
    EXPECT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
  }
  // The header and the side column stay as they were while the list moves under the wheel: both
  // are appended in at least nine of the ten frames.
  EXPECT_GE(kept.e.painting.subtreesReplayed, before + 18);
  EXPECT_EQ(fresh.e.painting.subtreesReplayed, 0u);

  // A text of the header and the side column's tint change: each is painted anew, in the frame
  // that changed them.
  const float at = kept.scrolled;
  title = "UNSTAGED CHANGES";
  EXPECT_EQ(kept.frame(at + 20, 320), fresh.frame(at + 20, 320));
  side = RGB(245, 235, 235);
  EXPECT_EQ(kept.frame(at + 40, 320), fresh.frame(at + 40, 320));
  for (float to = at + 60; to <= at + 200; to += 20) {
    EXPECT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
  }
}

// The chrome beside a wheeled list whose commit took the same digest of its inputs as in the frame
// its stretch was last found to be its own appends that stretch without folding its subtree: a
// window that folds it in every frame takes at least two folds a frame more (the header and the
// side column), and both paint what a walk painting everything anew paints. The list's selectable
// texts, committed before the side column, leave the frame's own paint fold; a text, a text
// colour inside the header and the one the side column inherits each change what is painted.
TEST(KeptRowsTest, ChromeOnItsCommitDigestIsAppendedWithoutAFold) {
  std::string title = "SESSION CHANGES";
  Color header = RGB(20, 20, 20), inherited = RGB(40, 40, 40);
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Column(c).Fill().Children([&] {
      Row(c).Height(24).Gap(8).Background(RGB(230, 230, 235)).Children([&] {
        Text(c, title).Width(110).Height(24).SingleLine();
        Text(c, "Previous").Width(70).Height(24).SingleLine().TextColor(header);
        Text(c, "Next").Width(50).Height(24).SingleLine();
      });
      // The wheel goes to (100, 100), over the list.
      Row(c).Grow(1).TextColor(inherited).Children([&] {
        List(c, s, 200, [&](int i) {
          Text(c, "value" + std::to_string(i)).Width(160).Height(20).SingleLine().Selectable();
        }).Fill();
        Column(c).Width(120).Background(RGB(240, 240, 245)).Children([&] {
          for (int k = 0; k < 6; ++k)
            Text(c, "file" + std::to_string(k) + ".go").Width(110).Height(20).SingleLine();
        });
      });
    });
  };
  ListState keptList, foldedList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow folded([&](Context& c) { view(c, &foldedList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  folded.e.painting.keepDigests = false;
  fresh.keepNothing();

  auto step = [&](float to) {
    const Listing now = kept.frame(to, 320);
    EXPECT_EQ(now, fresh.frame(to, 320)) << "scrolled to " << to;
    EXPECT_EQ(now, folded.frame(to, 320)) << "scrolled to " << to;
  };
  // Glyphs drawn for the first time are kept from the second frame that draws them; the digest is
  // taken once the chrome holds a stretch, and stands in for the fold from the frame after.
  for (float to : {0.0f, 10.0f, 20.0f, 30.0f}) step(to);
  const uint64_t keptFolds = kept.e.painting.subtreeFolds, foldedFolds = folded.e.painting.subtreeFolds;
  const uint64_t onDigest = kept.e.painting.subtreesOnDigest;
  for (float to = 40; to <= 200; to += 20) step(to);
  // Nine frames: the header and the side column are appended on their digests in each.
  EXPECT_GE(kept.e.painting.subtreesOnDigest, onDigest + 18);
  EXPECT_EQ(folded.e.painting.subtreesOnDigest, 0u);
  EXPECT_GE(folded.e.painting.subtreeFolds - foldedFolds, kept.e.painting.subtreeFolds - keptFolds + 18);

  // Each change is painted in the frame that makes it, and the chrome is appended on its digest
  // again once it holds still.
  float at = kept.scrolled;
  for (int change = 0; change < 3; ++change) {
    if (change == 0) title = "UNSTAGED CHANGES";
    if (change == 1) header = RGB(160, 30, 30);
    if (change == 2) inherited = RGB(0, 90, 160);
    at += 20;
    step(at);
    const uint64_t still = kept.e.painting.subtreesOnDigest;
    for (int k = 0; k < 3; ++k) step(at += 20);
    EXPECT_GE(kept.e.painting.subtreesOnDigest, still + 4) << "change " << change;
  }
}

// A text whose parent is not kept (a header holding an icon, which no stretch keeps) keeps its own
// paint: beside a wheeled list both texts of the header are appended in each frame, the window
// paints what a walk painting everything anew paints, and a changed text and a changed colour
// are painted anew.
TEST(KeptRowsTest, TextsBesideAnIconAreAppendedOnTheirOwn) {
  const std::shared_ptr<SVG> icon = MustParseSVG(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
      R"(stroke="currentColor" stroke-width="2"><path d="M5 12h14"/></svg>)");
  std::string title = "SESSION CHANGES";
  Color ink = RGB(20, 20, 20);
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Column(c).Fill().Children([&] {
      Row(c).Height(24).Gap(8).Background(RGB(230, 230, 235)).Children([&] {
        Icon(c, icon).Size(16, 16);
        Text(c, title).Width(110).Height(24).SingleLine();
        Text(c, "Next").Width(50).Height(24).SingleLine().TextColor(ink);
      });
      // The wheel goes to (100, 100), over the list.
      List(c, s, 200, [&](int i) {
        Text(c, "value" + std::to_string(i)).Width(160).Height(20).SingleLine();
      }).Fill();
    });
  };
  ListState keptList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  fresh.e.painting.keepRows = false;
  fresh.e.paintReuse.on = false;

  ASSERT_EQ(kept.frame(0, 320), fresh.frame(0, 320));
  EXPECT_EQ(kept.frame(10, 320), fresh.frame(10, 320));
  const uint64_t before = kept.e.painting.subtreesReplayed;
  for (float to = 20; to <= 200; to += 20) {
    EXPECT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
  }
  // Ten frames: both texts of the header are appended in at least nine.
  EXPECT_GE(kept.e.painting.subtreesReplayed, before + 18);

  const float at = kept.scrolled;
  title = "UNSTAGED CHANGES";
  EXPECT_EQ(kept.frame(at + 20, 320), fresh.frame(at + 20, 320));
  ink = RGB(160, 30, 30);
  EXPECT_EQ(kept.frame(at + 40, 320), fresh.frame(at + 40, 320));
  for (float to = at + 60; to <= at + 140; to += 20) {
    EXPECT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
  }
}

// Texts kept on their own (their header holds an icon, which no stretch keeps) are appended on
// their commit's digest too: beside a wheeled list of selectable texts (which leave the frame's own
// paint fold) neither text of the header is folded while it holds still, where a window that
// folds in every frame folds both. A changed text, a changed colour of one and a changed colour
// both inherit are each painted in the frame that makes them, and the digest stands in again once
// the header holds still.
TEST(KeptRowsTest, TextsBesideAnIconAreAppendedOnTheirDigest) {
  const std::shared_ptr<SVG> icon = MustParseSVG(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
      R"(stroke="currentColor" stroke-width="2"><path d="M5 12h14"/></svg>)");
  std::string title = "SESSION CHANGES";
  Color ink = RGB(20, 20, 20), inherited = RGB(40, 40, 40);
  auto view = [&](Context& c, ListState* s) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Column(c).Fill().Children([&] {
      Row(c).Height(24).Gap(8).Background(RGB(230, 230, 235)).TextColor(inherited).Children([&] {
        Icon(c, icon).Size(16, 16);
        Text(c, title).Width(110).Height(24).SingleLine();
        Text(c, "Next").Width(50).Height(24).SingleLine().TextColor(ink);
      });
      // The wheel goes to (100, 100), over the list.
      List(c, s, 200, [&](int i) {
        Text(c, "value" + std::to_string(i)).Width(160).Height(20).SingleLine().Selectable();
      }).Fill();
    });
  };
  ListState keptList, foldedList, freshList;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptList); });
  testing::WheeledWindow folded([&](Context& c) { view(c, &foldedList); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshList); });
  folded.e.painting.keepDigests = false;
  fresh.e.painting.keepRows = false;
  fresh.e.paintReuse.on = false;

  auto step = [&](float to) {
    const Listing now = kept.frame(to, 320);
    EXPECT_EQ(now, fresh.frame(to, 320)) << "scrolled to " << to;
    EXPECT_EQ(now, folded.frame(to, 320)) << "scrolled to " << to;
  };
  // The windows share the glyph atlas: the first frame of each places the icon's picture anew, so
  // the three first frames are not compared.
  for (testing::WheeledWindow* w : {&kept, &folded, &fresh}) w->frame(0, 320);
  for (float to : {10.0f, 20.0f, 30.0f}) step(to);
  const uint64_t keptFolds = kept.e.painting.subtreeFolds, foldedFolds = folded.e.painting.subtreeFolds;
  const uint64_t onDigest = kept.e.painting.subtreesOnDigest;
  for (float to = 40; to <= 200; to += 20) step(to);
  // Nine frames: both texts are appended on their digests in each, and folded in none.
  EXPECT_GE(kept.e.painting.subtreesOnDigest, onDigest + 18);
  EXPECT_EQ(folded.e.painting.subtreesOnDigest, 0u);
  EXPECT_GE(folded.e.painting.subtreeFolds - foldedFolds, kept.e.painting.subtreeFolds - keptFolds + 18);

  float at = kept.scrolled;
  for (int change = 0; change < 3; ++change) {
    if (change == 0) title = "UNSTAGED CHANGES";
    if (change == 1) ink = RGB(160, 30, 30);
    if (change == 2) inherited = RGB(0, 90, 160);
    // The changed text's glyphs are kept from the second frame that draws them, and the digest of
    // a text committed anew is not the one of a text whose commit is taken: both texts stand on
    // their digests again from the third frame after the change.
    for (int k = 0; k < 3; ++k) step(at += 20);
    const uint64_t still = kept.e.painting.subtreesOnDigest;
    for (int k = 0; k < 2; ++k) step(at += 20);
    EXPECT_GE(kept.e.painting.subtreesOnDigest, still + 4) << "change " << change;
  }
}

// Rows that give no text style of their own paint in the one their list gives: two lists in
// different colours paint as painted anew, and when a list's colour changes every row of that
// list is painted anew, while the other list's rows are still appended.
TEST(KeptRowsTest, RowsFollowTheTextStyleTheyInherit) {
  Color left = RGB(20, 20, 20), right = RGB(0, 90, 160);
  bool two = true;
  auto view = [&](Context& c, ListState* a, ListState* b) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    // The wheel goes to (100, 100), over the left list.
    Row(c).Fill().Children([&] {
      List(c, a, 200, [&](int i) { Text(c, "left" + std::to_string(i)).Width(150).Height(20).SingleLine(); })
          .Fill()
          .TextColor(left);
      if (!two) return;
      List(c, b, 200, [&](int i) { Text(c, "right" + std::to_string(i)).Width(150).Height(20).SingleLine(); })
          .Fill()
          .TextColor(right);
    });
  };
  ListState keptA, keptB, freshA, freshB;
  testing::WheeledWindow kept([&](Context& c) { view(c, &keptA, &keptB); });
  testing::WheeledWindow fresh([&](Context& c) { view(c, &freshA, &freshB); });
  fresh.keepNothing();

  ASSERT_EQ(kept.frame(0, 320), fresh.frame(0, 320));
  EXPECT_EQ(kept.frame(10, 320), fresh.frame(10, 320));
  for (float to = 20; to <= 100; to += 20) {
    EXPECT_EQ(kept.frame(to, 320), fresh.frame(to, 320)) << "scrolled to " << to;
  }
  const uint64_t replayed = kept.e.painting.rowsReplayed;
  EXPECT_EQ(kept.frame(120, 320), fresh.frame(120, 320));
  // Both lists' rows in view are appended: eight of each at least.
  EXPECT_GE(kept.e.painting.rowsReplayed, replayed + 16);

  // The left list's colour changes: the frame equals the fresh walk's, so no left row kept the
  // old colour; the right list's rows are appended still.
  left = RGB(160, 30, 30);
  const uint64_t beforeChange = kept.e.painting.rowsReplayed;
  const Listing changed = kept.frame(140, 320);
  EXPECT_EQ(changed, fresh.frame(140, 320));
  EXPECT_GE(kept.e.painting.rowsReplayed, beforeChange + 8);
  // The same colour on both sides, then each back: each frame as painted anew.
  right = left;
  EXPECT_EQ(kept.frame(160, 320), fresh.frame(160, 320));
  left = RGB(20, 20, 20);
  right = RGB(0, 90, 160);
  EXPECT_EQ(kept.frame(160, 320), fresh.frame(160, 320));
  EXPECT_EQ(kept.frame(180, 320), fresh.frame(180, 320));
  testing::expectSameInput(kept.e, fresh.e, "colours back", 320, 200, 4);

  // The left list alone, wheeled, then recoloured between two frames: its rows, the first painted
  // in each frame, follow the new colour.
  two = false;
  EXPECT_EQ(kept.frame(200, 320), fresh.frame(200, 320));
  EXPECT_EQ(kept.frame(220, 320), fresh.frame(220, 320));
  left = RGB(30, 120, 30);
  EXPECT_EQ(kept.frame(240, 320), fresh.frame(240, 320));
  left = RGB(20, 20, 20);
  EXPECT_EQ(kept.frame(240, 320), fresh.frame(240, 320));
}

}  // namespace
}  // namespace navo::ui
