// List rows kept whole: a list that gives row versions calls no row function for a row that only
// moved, and its window paints, hit-tests and focuses what a window building and painting every
// row anew does; a row's data, the theme changed in place, the width, the scale, the focus, the
// pointer over a row and the selection build the rows they touch again, as does coming to rest.
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/ui/frame/selectable.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/widgets.h"
#include "paint_harness.h"
#include "same_input.h"

namespace navo::ui {
namespace {

struct Rows {
  std::vector<std::string> lines;
  Color tint = RGB(230, 250, 230);
  Theme theme = LightTheme();
  int selected = -1;        // the row the view marks selected
  int headingEvery = 5;     // every this many rows, the last is a heading (a bare text)
  float opacity = 1;        // the list's opacity
  float above = 0;          // the height of a bar above the list
  int calls = 0;            // row functions called
  std::vector<int> called;  // the rows whose functions were called, in order
  // Run once the list is built, before the frame's paint.
  std::function<void()> afterList;
};

// The view of both windows: the same rows; only the kept one gives versions.
void view(Context& c, ListState* s, Rows& d) {
  testing::N(c.Root())->Background(RGB(255, 255, 255));
  c.SetTheme(&d.theme);
  if (d.above > 0) Box(c).Width(320).Height(d.above).Background(RGB(240, 240, 250));
  Element list = List(c, s, static_cast<int>(d.lines.size()), [&](int i) {
                   d.calls++;
                   d.called.push_back(i);
                   if (i % d.headingEvery == d.headingEvery - 1) {
                     Text(c, "heading " + std::to_string(i)).Width(300).Height(20).SingleLine();
                     return;
                   }
                   Element cell = Row(c).Width(300).Height(20).Gap(6).Clip();
                   if (i % 4 == 1) cell.Background(d.tint);
                   if (i == d.selected) cell.Background(RGB(200, 210, 255));
                   cell.Children([&] {
                     CompactButton(c, i == d.selected ? "✓" : "·").Width(14).Height(20).FontSize(10);
                     Text(c, std::to_string(i + 1)).Width(42).FontSize(10);
                     Span plain;
                     plain.Text = d.lines[static_cast<size_t>(i)];
                     plain.Color = RGB(20, 20, 20);
                     RichText(c, KeepRichPieces({plain}))
                         .Font("DejaVu Sans")
                         .FontSize(13)
                         .SingleLine()
                         .Width(220)
                         .Shrink(0);
                   });
                 }).Fill();
  if (d.opacity != 1) list.Opacity(d.opacity);
  if (d.afterList) d.afterList();
}

// Every element of a frame's tree in order: its kind, id, box, text and label.
std::vector<std::string> treeOf(const Engine& e) {
  std::vector<std::string> out;
  std::vector<const Node*> stack{e.build.root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    out.push_back(std::to_string(static_cast<int>(n->kind)) + " " + std::to_string(n->id) + " " +
                  testing::RectText({n->x, n->y, n->w, n->h}) + " " + n->text + " " + n->label());
    std::vector<const Node*> kids;
    for (const Node* k = n->first; k != nullptr; k = k->next) kids.push_back(k);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

// Folds what a row function reads of the rows.
uint64_t versionOf(const Rows& d, int i) {
  uint64_t h = std::hash<std::string>{}(d.lines[static_cast<size_t>(i)]);
  h = h * 31 + (static_cast<uint64_t>(d.tint.R) << 16 | static_cast<uint64_t>(d.tint.G) << 8 | d.tint.B);
  h = h * 31 + static_cast<uint64_t>(i == d.selected);
  return h * 31 + static_cast<uint64_t>(i) + 1;
}

struct Pair {
  Rows keptRows, freshRows;
  ListState keptList, freshList;
  testing::WheeledWindow kept{[this](Context& c) { view(c, &keptList, keptRows); }};
  testing::WheeledWindow fresh{[this](Context& c) { view(c, &freshList, freshRows); }};

  Pair() {
    for (int i = 0; i < 150; ++i) {
      std::string line = "value" + std::to_string(i) + " := compute(alpha, beta)";
      keptRows.lines.push_back(line);
      freshRows.lines.push_back(line);
    }
    keptList.Version = [this](int i) { return versionOf(keptRows, i); };
    fresh.keepNothing();
  }
  // Both frames, scrolled to `to`: equal listings and input, and the kept window's listing.
  uint64_t lastKept = 0;  // rows the kept window's last frame kept whole
  std::vector<std::string> frame(float to, float width, const std::string& step, float scale = 1) {
    const uint64_t had = rowsKeptWhole();
    std::vector<std::string> a = kept.frame(to, width, scale);
    lastKept = rowsKeptWhole() - had;
    std::vector<std::string> b = fresh.frame(to, width, scale);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    EXPECT_EQ(a.size(), b.size()) << step;
    if (at < a.size() || at < b.size()) {
      ADD_FAILURE() << step << ": the listings part at " << at << ": " << (at < a.size() ? a[at] : "(end)")
                    << " | " << (at < b.size() ? b[at] : "(end)");
    }
    testing::expectSameInput(kept.e, fresh.e, step, width, 200, 4);
    // The tree holds every row whole, kept or built.
    std::vector<std::string> keptTree = treeOf(kept.e), freshTree = treeOf(fresh.e);
    at = 0;
    while (at < keptTree.size() && at < freshTree.size() && keptTree[at] == freshTree[at]) at++;
    if (at < keptTree.size() || at < freshTree.size()) {
      ADD_FAILURE() << step << ": the trees part at " << at << ": "
                    << (at < keptTree.size() ? keptTree[at] : "(end)") << " | "
                    << (at < freshTree.size() ? freshTree[at] : "(end)");
    }
    return a;
  }
  // The rows the kept window kept whole: their row functions not called.
  uint64_t rowsKeptWhole() const { return keptList.keptWhole; }
  // Applies a change to the rows of both windows.
  void change(const std::function<void(Rows&)>& fn) {
    fn(keptRows);
    fn(freshRows);
  }
};

TEST(KeptWholeRowsTest, WheeledRowsAreKeptAndPaintAndHitAsBuiltAnew) {
  Pair p;
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  ASSERT_GT(p.kept.e.painting.scene.Glyphs.size(), 100u);
  std::vector<std::string> before;
  float from = 0;
  for (float to : {20.0f, 40.0f, 80.0f, 81.0f, 120.5f, 160.0f, 200.0f, 240.0f, 241.0f, 280.0f}) {
    const uint64_t kept = p.rowsKeptWhole();
    const int calls = p.keptRows.calls, freshCalls = p.freshRows.calls;
    std::vector<std::string> now = p.frame(to, 320, "scrolled to " + std::to_string(to));
    EXPECT_NE(now, before) << to;
    before = now;
    const uint64_t keptNow = p.rowsKeptWhole() - kept;
    const int called = p.keptRows.calls - calls, freshCalled = p.freshRows.calls - freshCalls;
    if (to - from == std::floor(to - from)) {
      // Most rows in view only moved: they are kept, and their row functions are not called.
      EXPECT_GE(keptNow, 3u) << to;
      EXPECT_EQ(called + static_cast<int>(keptNow), freshCalled) << to;
    } else {
      // Moved by a fraction of a pixel, a row is painted anew where its boxes snap.
      EXPECT_EQ(keptNow, 0u) << to;
      EXPECT_EQ(called, freshCalled) << to;
    }
    from = to;
  }
  EXPECT_EQ(p.freshList.keptWhole, 0u);
  EXPECT_EQ(p.fresh.e.painting.rowsKept + p.fresh.e.painting.rowsKeptUnseen, 0u);
  // At rest, every row is built again: its elements are in the tree for whatever reads it.
  const float at = p.kept.scrolled;
  const int calls = p.keptRows.calls, freshCalls = p.freshRows.calls;
  p.frame(at, 320, "at rest");
  EXPECT_EQ(p.lastKept, 0u);
  EXPECT_EQ(p.keptRows.calls - calls, p.freshRows.calls - freshCalls);
}

TEST(KeptWholeRowsTest, ChangesBuildTheRowsTheyTouch) {
  Pair p;
  p.frame(0, 320, "first frame");
  p.frame(40, 320, "scrolled");
  p.frame(60, 320, "scrolled again");
  // Each change is made between two steps of 20 pixels that keep rows.
  float at = 60;
  auto step = [&](const std::string& label, float width = 320, float scale = 1) {
    at = at == 60 ? 80 : 60;
    p.frame(at, width, label, scale);
  };
  auto change = [&](const std::string& label, const std::function<void(Rows&)>& fn) {
    step("before " + label);
    EXPECT_GT(p.lastKept, 0u) << label;
    p.change(fn);
    step(label);
    step(label + ", again");
  };
  change("a row's text", [](Rows& d) { d.lines[7] = "value7 := measure(gamma)"; });
  change("the tint", [](Rows& d) { d.tint = RGB(250, 230, 230); });
  change("the theme in place", [](Rows& d) { d.theme.Text = RGB(90, 20, 20); });
  change("the selection", [](Rows& d) { d.selected = 5; });
  change("another selection", [](Rows& d) { d.selected = 6; });
  // The width and the scale.
  step("before narrowing");
  EXPECT_GT(p.lastKept, 0u);
  step("narrower", 300);
  EXPECT_EQ(p.lastKept, 0u);
  step("narrower, again", 300);
  EXPECT_GT(p.lastKept, 0u);
  step("zoomed", 300, 2);
  EXPECT_EQ(p.lastKept, 0u);
  step("zoomed, again", 300, 2);
  step("back", 320, 1);
  step("back, again", 320, 1);
  // The pointer over a row shows its hover, and the look goes with the pointer.
  for (testing::WheeledWindow* w : {&p.kept, &p.fresh}) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::PointerMove;
    ev.X = 10;
    ev.Y = 150;
    w->e.event(ev);
  }
  step("pointer over a row");
  step("pointer over a row, again");
  step("pointer over a row, once more");
  EXPECT_GT(p.lastKept, 0u);
  // The focus on a button in a kept row, then elsewhere.
  for (testing::WheeledWindow* w : {&p.kept, &p.fresh}) {
    const Hit* h = w->e.hitList.topmost(7, 70, [](const Hit&) { return true; });
    ASSERT_NE(h, nullptr);
    w->e.focusState.focused = h->st->id;
    w->e.focusState.visible = true;
    w->e.focusState.windowFocused = true;
  }
  step("a button focused");
  step("a button focused, scrolled");
  for (testing::WheeledWindow* w : {&p.kept, &p.fresh}) w->e.focusState.focused = 0;
  step("the focus gone");
  step("the focus gone, scrolled");
  step("the focus gone, scrolled back");
  EXPECT_GT(p.lastKept, 0u);
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// What a kept row's paint refers to changing under it while the list keeps it: the row is painted
// from its kept elements, never left out.
TEST(KeptWholeRowsTest, RowsKeptOverAChangedPainterPaintAsBuiltAnew) {
  Pair p;
  p.frame(0, 320, "first frame");
  p.frame(20, 320, "scrolled");
  p.frame(40, 320, "scrolled again");
  EXPECT_GT(p.lastKept, 0u);
  float at = 40;
  auto step = [&](const std::string& label) {
    at += 20;
    const uint64_t painted = p.kept.e.painting.standInsPainted;
    p.frame(at, 320, label);
    return p.kept.e.painting.standInsPainted - painted;
  };
  // The glyph atlas emptied after the list kept its rows, as a paint that fills it empties it:
  // every kept stretch names cells no longer held.
  p.keptRows.afterList = [] {
    // A picture too large for the atlas leaves it full: the frame's paint empties it and paints
    // again.
    text::System::Shared().Mask(0x6B657074726F7773ull, [] {
      text::MaskPicture pic;
      pic.W = pic.H = 3000;
      pic.Pix.assign(static_cast<size_t>(pic.W * pic.H), 0);
      return pic;
    });
    EXPECT_TRUE(text::System::Shared().Full());
  };
  EXPECT_GT(step("the atlas emptied"), 0u);
  EXPECT_GT(p.lastKept, 0u);
  p.keptRows.afterList = nullptr;
  // Painted anew, the kept rows hold again.
  EXPECT_EQ(step("the atlas emptied, scrolled"), 0u);
  EXPECT_GT(p.lastKept, 0u);
  // The list's opacity changed, which no row version holds.
  p.change([](Rows& d) { d.opacity = 0.5f; });
  EXPECT_GT(step("the list half seen"), 0u);
  step("the list half seen, scrolled");
  EXPECT_GT(p.lastKept, 0u);
  p.change([](Rows& d) { d.opacity = 1; });
  EXPECT_GT(step("the list seen whole"), 0u);
  step("the list seen whole, scrolled");
  EXPECT_GT(p.lastKept, 0u);
}

// A kept row across the view's edge appends its stretch under the view's clip, and one beyond the
// view (whose cells clip) only the clips of its stretch: each paints what a row painted anew there
// paints (the listings, with every glyph, are compared), without walking its elements.
TEST(KeptWholeRowsTest, RowsAcrossAndBeyondTheViewsEdgeAppendTheirStretch) {
  for (float scale : {1.0f, 2.0f}) {
    Pair p;
    p.change([](Rows& d) { d.above = 90; });
    const std::string at = " at scale " + std::to_string(scale);
    p.frame(0, 320, "first frame" + at, scale);
    p.frame(0, 320, "second frame" + at, scale);
    const PaintState& ps = p.kept.e.painting;
    const uint64_t across = ps.rowsAcross, beyond = ps.rowsBeyond;
    for (float to :
         {10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 60.0f, 50.0f, 40.0f, 30.0f, 20.0f, 10.0f}) {
      p.frame(to, 320, "scrolled to " + std::to_string(to) + at, scale);
    }
    EXPECT_GE(ps.rowsAcross - across, 8u) << at;
    EXPECT_GE(ps.rowsBeyond - beyond, 8u) << at;
    EXPECT_EQ(p.fresh.e.painting.rowsAcross + p.fresh.e.painting.rowsBeyond, 0u) << at;
  }
}

// A row entering the view is painted once: its first paint, across the view's edge, leaves nothing
// of it out and is recorded, and its stretch is appended from then on.
TEST(KeptWholeRowsTest, RowsEnteringTheViewArePaintedOnce) {
  Pair p;
  p.change([](Rows& d) { d.above = 30; });
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  const PaintState& ps = p.kept.e.painting;
  const uint64_t painted = ps.rowsPainted;
  // 10 px a step over rows of 20 px: 10 rows enter the view.
  for (int i = 1; i <= 20; i++) p.frame(10.0f * static_cast<float>(i), 320, "step " + std::to_string(i));
  EXPECT_LE(ps.rowsPainted - painted, 12u);
  EXPECT_GE(p.fresh.e.painting.rowsPainted, 20u * 9);
}

// A row that is a bare text, which nothing in it clips (a heading), is painted once as it enters
// the view too, though it comes from beyond the view's edge and was never painted: its text is laid
// out as its first paint is recorded, and its stretch is appended from the next frame on. The rows
// show what rows painted anew show (the listings are compared).
TEST(KeptWholeRowsTest, HeadingRowsEnteringTheViewArePaintedOnce) {
  Pair p;
  p.change([](Rows& d) {
    d.above = 30;
    d.headingEvery = 1;
  });
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  const PaintState& ps = p.kept.e.painting;
  const uint64_t painted = ps.rowsPainted, replayed = ps.rowsReplayed;
  // 40 px a step over rows of 20 px: 10 rows enter the view, two a step, each painted once.
  for (int i = 1; i <= 5; i++) p.frame(40.0f * static_cast<float>(i), 320, "step " + std::to_string(i));
  EXPECT_LE(ps.rowsPainted - painted, 10u);
  EXPECT_GE(ps.rowsReplayed - replayed, 5u * 6);
  EXPECT_GE(p.fresh.e.painting.rowsPainted, 5u * 8);
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// A row is built once as it comes near the view: the row built beyond the view for the layout is
// the one that enters it, and a row crossing the view's edge, leaving it or moving under the pointer
// is kept too. The wheel's pointer (100, 100) lies over the rows' texts, which do not follow the
// pointer (their buttons, which do, lie left of it): only the rows new to the list's window are
// built, and the window paints, hit-tests, focuses and holds the tree a window building every row
// does.
TEST(KeptWholeRowsTest, RowsAreBuiltOnceAsTheyComeIntoView) {
  Pair p;
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  std::set<int> window;
  for (const PassRow& r : p.keptList.frame.rows) window.insert(r.i);
  int built = 0;
  const int freshBefore = p.freshRows.calls;
  // Steps of 30 px over rows of 20: rows cross both edges of the view in every frame.
  for (float to = 30; to <= 1200; to += 30) {
    p.keptRows.called.clear();
    const uint64_t kept = p.keptList.keptWhole;
    p.frame(to, 320, "scrolled to " + std::to_string(to));
    EXPECT_GT(p.keptList.keptWhole, kept + 5) << to;
    for (int r : p.keptRows.called) {
      built++;
      EXPECT_FALSE(window.contains(r)) << "row " << r << " built again at " << to;
    }
    window.clear();
    for (const PassRow& r : p.keptList.frame.rows) window.insert(r.i);
  }
  // About a row and a half new to the window a frame, of the 40 frames; the other window builds
  // every row in its window in every frame.
  EXPECT_GE(built, 40);
  EXPECT_LT(built, (p.freshRows.calls - freshBefore) / 4);
}

// Scrolled towards later rows, a row takes an earlier creation slot than in the frame before: the
// list files the row's state in the slot it takes, so its element finds its own state there, not
// another row's (which would send it to the state map). The window still paints, hits and lays out
// what the window building every row anew does, and each row keeps its state.
TEST(KeptWholeRowsTest, ScrolledRowsFindTheirStatesInTheirNewSlots) {
  Pair p;
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  std::map<int, const State*> states;
  for (const PassRow& r : p.keptList.frame.rows) states[r.i] = r.n->st;
  uint64_t hinted = 0;
  for (float to = 40; to <= 800; to += 40) {
    const uint64_t hints = p.keptList.slotHints, kept = p.keptList.keptWhole;
    p.frame(to, 320, "scrolled to " + std::to_string(to));
    const ListPass& f = p.keptList.frame;
    // The rows of the frame before that took an earlier slot: each finds its state by a hint.
    std::map<int, uint32_t> was;
    for (const RowSlot& q : f.lastSlots) was[q.row] = q.slot;
    uint64_t earlier = 0;
    for (const RowSlot& q : f.slots) {
      auto it = was.find(q.row);
      if (it != was.end() && it->second > q.slot) earlier++;
    }
    EXPECT_EQ(p.keptList.slotHints - hints, earlier) << to;
    hinted += earlier;
    // And each row that stayed keeps its state.
    for (const PassRow& r : f.rows) {
      auto it = states.find(r.i);
      if (it != states.end()) EXPECT_EQ(r.n->st, it->second) << "row " << r.i << " at " << to;
    }
    EXPECT_GT(p.keptList.keptWhole, kept + 5) << to;
    states.clear();
    for (const PassRow& r : f.rows) states[r.i] = r.n->st;
  }
  // Some 38 rows left the window's top over the frames: the rows below them moved up each time.
  EXPECT_GT(hinted, 200u);
  // Scrolled back, rows take later slots than before, which this build has not reached: no hint.
  const uint64_t hints = p.keptList.slotHints;
  p.frame(760, 320, "scrolled back");
  EXPECT_EQ(p.keptList.slotHints, hints);
}

// A list whose section headers pin to the view's top keeps its rows as it scrolls, the pinned one
// too, and builds every row again once at rest: a pinned header lies elsewhere than its plan, and
// is not taken to move while the list stands.
TEST(KeptWholeRowsTest, PinnedHeadersKeepAndRestAsOtherRows) {
  Pair p;
  for (ListState* s : {&p.keptList, &p.freshList}) s->Header = [](int i) { return i % 5 == 4; };
  p.frame(0, 320, "first frame");
  p.frame(0, 320, "second frame");
  for (float to = 30; to <= 300; to += 30) {
    p.frame(to, 320, "scrolled to " + std::to_string(to));
    EXPECT_GT(p.lastKept, 5u) << to;
  }
  for (int i = 0; i < 2; ++i) {
    const int calls = p.keptRows.calls, freshCalls = p.freshRows.calls;
    p.frame(300, 320, "at rest");
    EXPECT_EQ(p.lastKept, 0u) << i;
    EXPECT_EQ(p.keptRows.calls - calls, p.freshRows.calls - freshCalls) << i;
  }
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// A list of single-line texts in one selectable box: a selection runs across its rows.
struct SelectedRows {
  std::vector<std::string> lines;
  ListState list;
  testing::WheeledWindow w{[this](Context& c) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Box(c).Selectable().Width(320).Height(200).Children([&] {
      List(c, &list, static_cast<int>(lines.size()), [&](int i) {
        Text(c, lines[static_cast<size_t>(i)]).Width(300).Height(20).SingleLine();
      }).Fill();
    });
  }};

  SelectedRows() {
    for (int i = 0; i < 150; ++i) lines.push_back("line" + std::to_string(i) + " of the kept rows");
    list.Version = [this](int i) { return std::hash<std::string>{}(lines[static_cast<size_t>(i)]) + 1; };
    w.e.focusState.windowFocused = true;
  }
  StaticTextSelection& sel() { return windowTexts(w.e).selection; }
  // The id of row i's text, from the frame's selectable texts (in row order).
  uint64_t textOf(int i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    for (const SelectableText& t : sel().texts) {
      if (t.ed != nullptr && t.ed->String() == line) return t.id;
    }
    return 0;
  }
  // What Copy gives: the joined text of the selection in its scope.
  std::string copied() {
    std::string out;
    const bool done =
        sel().command(sel().scope, "copy",
                      [&](const std::vector<SelectedText>&, const std::string& joined) { out = joined; });
    EXPECT_TRUE(done);
    return out;
  }
  // The selection's painted fills over the rows' texts (not the scrollbar's thumb, right of them),
  // each as its box in the list's content (moved back by the scroll), so that the same highlight reads the
  // same wherever the list lies.
  std::vector<std::string> highlight() {
    const Color c = w.e.themeState.theme.Selection;
    std::vector<std::string> out;
    for (const scene::Op& op : w.e.painting.scene.Ops) {
      if (op.Kind == scene::Kind::kFill && op.Color.R == c.R && op.Color.G == c.G && op.Color.B == c.B &&
          op.Color.A == c.A && op.Rect.X + op.Rect.W <= 300) {
        scene::Rect r = op.Rect;
        r.Y += w.scrolled;
        out.push_back(testing::RectText(r));
      }
    }
    return out;
  }
};

// Text selected across rows the list keeps whole as it scrolls keeps its selection: Copy gives the
// same text, the highlight is painted the same, and Shift+Right and Select All still reach those
// rows, while they are kept and once they are built again at rest. Idle frames hold it too.
TEST(KeptWholeRowsTest, ASelectionAcrossKeptRowsHolds) {
  for (const bool scrolls : {true, false}) {
    SCOPED_TRACE(scrolls ? "scrolled" : "idle");
    SelectedRows p;
    p.w.frame(0, 320);
    p.w.frame(0, 320);
    const uint64_t first = p.textOf(3), last = p.textOf(6);
    ASSERT_NE(first, 0u);
    ASSERT_NE(last, 0u);
    const SelectableText* t = p.sel().find(first);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->scope, 0u);
    // Selected from "line3" on to "line6 of" (the press focuses the first text, as a pointer's does).
    p.sel().press(t->scope, TextPoint{first, 5}, false, 1);
    p.sel().moveTo(TextPoint{last, 8});
    p.sel().dragging = false;
    p.w.e.focusState.focused = first;
    p.w.frame(0, 320);
    const std::string want = " of the kept rows\nline4 of the kept rows\nline5 of the kept rows\nline6 of";
    ASSERT_EQ(p.copied(), want);
    const std::vector<std::string> painted = p.highlight();
    ASSERT_EQ(painted.size(), 4u);
    const uint64_t keptBefore = p.list.keptWhole;
    // Five frames 10 pixels apart, or five idle ones: more than the frames a text's record outlives
    // its last sight by.
    for (int f = 1; f <= 5; ++f) {
      p.w.frame(scrolls ? 10.0f * static_cast<float>(f) : 0, 320);
      EXPECT_EQ(p.copied(), want) << f;
      EXPECT_EQ(p.highlight(), painted) << f;
      EXPECT_NE(p.sel().find(last), nullptr) << f;
    }
    if (scrolls) {
      EXPECT_GE(p.list.keptWhole - keptBefore, 5u * 5u);
    } else {
      EXPECT_EQ(p.list.keptWhole, keptBefore);
    }
    // At rest every row is built again and the selection still holds.
    p.w.frame(p.w.scrolled, 320);
    p.w.frame(p.w.scrolled, 320);
    EXPECT_EQ(p.copied(), want);
    EXPECT_EQ(p.highlight(), painted);
    // Shift+Right extends the selection's end in row 6's text.
    p.w.e.keyboard.keyDown(Modifiers::kShift, Key::kRight, Key::kRight, false);
    p.w.frame(p.w.scrolled, 320);
    EXPECT_EQ(p.sel().caret, (TextPoint{last, 9}));
    EXPECT_EQ(p.copied(), want + " ");
    // Scrolled again with the extended selection, it holds as the rows are kept.
    if (scrolls) {
      const float at = p.w.scrolled;
      for (int f = 1; f <= 4; ++f) p.w.frame(at - 10.0f * static_cast<float>(f), 320);
      EXPECT_EQ(p.copied(), want + " ");
    }
    // Select All takes the text of every row in the list's window, kept or built.
    ASSERT_TRUE(p.sel().command(p.sel().scope, "selectAll", nullptr));
    p.w.frame(p.w.scrolled, 320);
    std::string all;
    for (const PassRow& r : p.list.frame.rows) {
      if (!all.empty()) all += "\n";
      all += p.lines[static_cast<size_t>(r.i)];
    }
    EXPECT_EQ(p.copied(), all);
  }
}

// Rows of two texts each in one selectable box; some rows are disabled, and some hide their
// second text.
struct PairedRows {
  std::vector<std::string> lines;
  std::set<int> hidden;  // rows whose second text shows or hides against the rule
  ListState list;
  testing::WheeledWindow w{[this](Context& c) {
    testing::N(c.Root())->Background(RGB(255, 255, 255));
    Box(c).Selectable().Width(320).Height(200).Children([&] {
      List(c, &list, static_cast<int>(lines.size()), [&](int i) {
        Element row = Row(c).Width(300).Height(20).Gap(4);
        if (i % 7 == 3) row.Disabled(true);
        row.Children([&] {
          Text(c, std::to_string(i)).Width(40).SingleLine();
          Element second = Box(c).Width(240).Children(
              [&] { Text(c, lines[static_cast<size_t>(i)]).Width(240).SingleLine(); });
          if ((i % 5 == 2) != (hidden.count(i) != 0)) second.Invisible();
        });
      }).Fill();
    });
  }};
  PairedRows() {
    for (int i = 0; i < 150; ++i) lines.push_back("row" + std::to_string(i) + " of paired texts");
    list.Version = [this](int i) {
      return std::hash<std::string>{}(lines[static_cast<size_t>(i)]) * 2 + (hidden.count(i) != 0) + 1;
    };
    w.e.focusState.windowFocused = true;
  }
};

// The selectable texts of a tree in order, found by a walk over all of it: those a selection may
// run through (not inside an invisible or leaving element, not disabled), and how many texts
// there are in all.
void selectableTextsOf(const Node* n, bool inText, std::vector<uint64_t>& ids, size_t& all) {
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    if (k->kind == kindText) all++;
    if ((k->flags & flagInvisible) != 0 || k->leaving != 0) continue;
    if (k->kind == kindText && !inText && (k->flags & flagSelectable) != 0 && k->st != nullptr &&
        !k->disabled())
      ids.push_back(k->id);
    selectableTextsOf(k, k->kind == kindText, ids, all);
  }
}

// The selection's texts of a frame are those, in the order and at the places, a walk over the
// whole tree finds, with the texts of disabled rows and invisible boxes left out (whether an
// element is disabled is taken on the way down): while rows are kept whole, once some are built
// again and their copies made anew, and at rest.
TEST(KeptWholeRowsTest, TheSelectableTextsAreThoseOfTheWholeTree) {
  PairedRows p;
  p.w.frame(0, 320);
  p.w.frame(0, 320);
  auto check = [&](const std::string& step) {
    std::vector<uint64_t> want;
    size_t all = 0;
    selectableTextsOf(p.w.e.build.root, false, want, all);
    const StaticTextSelection& sel = windowTexts(p.w.e).selection;
    std::vector<uint64_t> got;
    for (const SelectableText& t : sel.texts) {
      got.push_back(t.id);
      const State* st = p.w.e.states.find(t.id);
      EXPECT_NE(st, nullptr) << step;
      if (st == nullptr) continue;
      EXPECT_EQ(t.y, st->cy) << step;
      EXPECT_EQ(t.visible, (Rect{st->vx, st->vy, st->vw, st->vh})) << step;
    }
    EXPECT_EQ(got, want) << step;
    EXPECT_GT(want.size(), 10u) << step;
    // Disabled rows and invisible boxes are among those in view.
    EXPECT_LT(want.size() + 2, all) << step;
  };
  check("at the top");
  uint64_t kept = p.list.keptWhole;
  for (int f = 1; f <= 6; ++f) {
    p.w.frame(20.0f * static_cast<float>(f), 320);
    check("scrolled " + std::to_string(f));
    ASSERT_GT(p.list.keptWhole, kept) << f;
    kept = p.list.keptWhole;
  }
  // Rows in view whose second text shows or hides anew are built again, and their copies made
  // again, while the others stay kept.
  p.hidden.insert(9);
  p.hidden.insert(12);
  for (int f = 1; f <= 4; ++f) {
    p.w.frame(120.0f - 10.0f * static_cast<float>(f), 320);
    check("changed, scrolled " + std::to_string(f));
  }
  ASSERT_GT(p.list.keptWhole, kept);
  p.w.frame(p.w.scrolled, 320);
  p.w.frame(p.w.scrolled, 320);
  check("at rest");
}

}  // namespace
}  // namespace navo::ui
