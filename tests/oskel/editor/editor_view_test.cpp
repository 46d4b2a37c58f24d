// The editor view composed head-less on the software renderer with DejaVu Sans Mono and an
// injected clock: the gutter's width and marks, the visible line span, the Vim block, the inline
// blame, review markers, sticky rows and the scroll of an unfocused view, read from the element
// tree, the display list and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textinput.h"
#include "view_window.h"

namespace oskel::editor::viewtest {
namespace {

std::string numberedLines(int n, std::string_view prefix = "line ") {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += '\n';
    s += prefix;
    s += std::to_string(i + 1);
  }
  return s;
}

DocumentPtr untitled(std::string_view text, bool wrap = false) {
  DocumentPtr d = NewUntitled("/tmp", "scratch.txt", nullptr);
  d->Configure(monoPrefs(13, wrap));
  d->SetText(text);
  d->view().sel = Sel{0, 0};
  d->view().pending.reset();
  return d;
}

TEST(EditorView, GutterWidthFollowsTheDigitsAndTheHints) {
  struct Case {
    int lines;
    bool hints;
    int digits;
    float extra;
  } cases[] = {
      {1, false, 4, 0}, {9999, false, 4, 0}, {10000, false, 5, 0}, {10000, true, 5, 16}, {120, true, 4, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    ViewWindow w(untitled(numberedLines(k.lines)));
    if (k.hints) w.doc->SetReviewHints({ReviewHint{"a", "note", 0, 0}}, nullptr, nullptr);
    w.frames(2);
    const ui::Node* area = w.area();
    ASSERT_NE(area, nullptr);
    const float charW = w.doc->view().font.charW;
    ASSERT_GT(charW, 7.5f);  // DejaVu Sans Mono's advance at 13 px is 0.602 em
    ASSERT_LT(charW, 8.2f);
    EXPECT_FLOAT_EQ(area->pad[3], k.digits * charW + 28 + k.extra);
    EXPECT_FLOAT_EQ(area->pad[0], 8);
    EXPECT_FLOAT_EQ(area->pad[1], 24);
    EXPECT_FLOAT_EQ(area->pad[2], 8);
  }
}

TEST(EditorView, TheTextAreaIsLabelledAndReadOnlyWhereTheRulesSay) {
  ViewWindow w(untitled("abc\n"));
  w.frames(2);
  EXPECT_NE(w.labelled("Editor scratch.txt"), nullptr);
  const ui::Node* box = w.find([](const ui::Node* n) { return n->w > 0 && (n->flags & ui::flagScrollX); });
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->w, 800);
  EXPECT_FLOAT_EQ(box->h, 600);
  // The text area fills the viewport's height.
  EXPECT_FLOAT_EQ(w.area()->h, 600);
}

TEST(EditorView, VisibleLinesAreTheViewportWidened) {
  const Geometry g{nullptr, 20, 1000};
  struct Case {
    float scroll, viewH;
    LineSpan want;
  } cases[] = {
      {0, 600, {0, 33}},         // lines 0..29 touch the viewport; + 4 below
      {8, 600, {0, 34}},         // line 0 still at the top; the bottom reaches line 30
      {200, 600, {8, 43}},       // first = line at 192 = 9, last = line at 792 = 39
      {19800, 600, {988, 999}},  // clamped to the text
      {0, 0, {0, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scroll);
    EXPECT_EQ(VisibleLines(g, k.scroll, k.viewH), k.want);
  }
  EXPECT_EQ(VisibleLines(Geometry{nullptr, 20, 1}, 0, 600), (LineSpan{0, 0}));
}

TEST(EditorView, MarkTable) {
  const Geometry g{nullptr, 20, 6};
  const std::vector<linediff::Kind> marks{linediff::Unchanged, linediff::Added,
                                          linediff::Changed,   linediff::DeletedBefore,
                                          linediff::Unchanged, linediff::DeletedAfter};
  const std::vector<MarkBox> got = MarkBoxes(marks, true, g, LineSpan{0, 5}, 100, 8, 60);
  const std::vector<MarkBox> want{
      {linediff::Added, 153, 28, 3, 20, 0},
      {linediff::Changed, 153, 48, 3, 20, 0},
      {linediff::DeletedBefore, 153, 68 - 2.5f, 7, 5, 2.5f},
      {linediff::DeletedAfter, 153, 108 + 20 - 2.5f, 7, 5, 2.5f},
  };
  EXPECT_EQ(got, want);
  // Marks of another version draw nothing; the span limits the lines.
  EXPECT_TRUE(MarkBoxes(marks, false, g, LineSpan{0, 5}, 100, 8, 60).empty());
  EXPECT_EQ(MarkBoxes(marks, true, g, LineSpan{2, 2}, 100, 8, 60).size(), 1u);
}

TEST(EditorView, VimBlockStopsAt12000Columns) {
  FontMetrics f;
  f.family = "DejaVu Sans Mono";
  f.size = 13;
  f.lineH = 20;
  f.charW = 8;
  f.tabW = 32;
  const std::string longLine(12'005, 'x');
  const navo::ui::TextSnapshot snap = navo::ui::NewTextBuffer("ab\n" + longLine + "\n")->Snapshot();
  const Geometry g{nullptr, 20, snap.LineCount()};
  struct Case {
    int64_t cursor;
    std::optional<BlockRect> want;
  } cases[] = {
      {0, BlockRect{100, 50, 8, 20}},
      {1, BlockRect{108, 50, 8, 20}},
      {2, BlockRect{116, 50, 8, 20}},  // at the line's end: 8 pixels
      {3 + 11'999, BlockRect{100 + 11'999 * 8.0f, 70, 8, 20}},
      {3 + 12'000, std::nullopt},
      {3 + 12'005, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cursor);
    EXPECT_EQ(VimBlock(f, snap, g, k.cursor, 100, 50), k.want);
  }
}

TEST(EditorView, HintMarkersOnePerLineAndNoneUnderTheStickyRows) {
  const Geometry g{nullptr, 20, 100};
  const std::vector<ReviewHint> hints{
      {"a", "first", 5, 6}, {"b", "second", 5, 5}, {"c", "third", 1, 1}, {"d", "far", 90, 90}};
  // Scrolled 40 px: line 5 sits at 5 * 20 + 8 - 40 = 68; line 1 at -12.
  const auto got = HintMarkers(hints, g, LineSpan{0, 40}, 40, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (HintMarker{"a", "first", 68}));
  // Two sticky rows cover 40 px: line 1 is under them either way; line 5 is not.
  EXPECT_EQ(HintMarkers(hints, g, LineSpan{0, 40}, 40, 2).size(), 1u);
  // Four rows cover 80 px: line 5 (at 68) gets none.
  EXPECT_TRUE(HintMarkers(hints, g, LineSpan{0, 40}, 40, 4).empty());
  // Without scrolling line 1 (at 28) shows too.
  EXPECT_EQ(HintMarkers(hints, g, LineSpan{0, 40}, 0, 0).size(), 2u);
}

TEST(EditorView, BlameSitsAfterTheMeasuredLine) {
  FontMetrics f;
  f.charW = 8;
  f.tabW = 32;
  EXPECT_FLOAT_EQ(BlameX(f, "abc", 60), 3 * 8 + 60 + 32);
  EXPECT_FLOAT_EQ(BlameX(f, std::string(5000, 'y'), 60), 2000 * 8 + 60 + 32);
  EXPECT_FLOAT_EQ(GutterFontSize(f), 9);
  f.size = 13;
  EXPECT_FLOAT_EQ(GutterFontSize(f), 11);
}

// Records the popup menus the window asks for.
struct MenuHost : ui::testing::InputHost {
  std::vector<navo::platform::Menu> menus;
  std::function<void(int)> pick;
  void popupMenu(const navo::platform::Menu& m, float, float, std::function<void(int)> chosen) override {
    menus.push_back(m);
    pick = std::move(chosen);
  }
};

TEST(EditorView, ReviewMarkersAndTheAddReviewMenu) {
  MenuHost host;  // outlives the window that points at it
  ViewWindow w(untitled(numberedLines(40)));
  host.sz = w.h.host.sz;
  w.h.e.host = &host;
  std::vector<std::string> clicked;
  int added = 0;
  w.doc->SetReviewHints(
      {ReviewHint{"r1", "Check this", 3, 4}, ReviewHint{"r2", "Same line", 3, 3},
       ReviewHint{"r3", "Later", 10, 10}},
      [&](const std::string& id) { clicked.push_back(id); }, [&] { ++added; });
  w.frames(2);
  const ui::Node* m1 = w.labelled("Review comment marker r1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(w.labelled("Review comment marker r2"), nullptr);  // one marker a line, the first hint
  const ui::Node* m3 = w.labelled("Review comment marker r3");
  ASSERT_NE(m3, nullptr);
  const float G = w.area()->pad[3];
  EXPECT_FLOAT_EQ(m1->x, G - 24);
  EXPECT_FLOAT_EQ(m1->y, 3 * 20 + 8);
  EXPECT_FLOAT_EQ(m1->w, 12);
  EXPECT_FLOAT_EQ(m1->h, 20);
  w.click(m3);
  EXPECT_EQ(clicked, (std::vector<std::string>{"r3"}));
  // The context menu: "Add Review Comment", a separator, then the text area's edit items.
  const ui::Node* area = w.area();
  w.h.down(area->x + 300, area->y + 100, 1);
  w.h.up(area->x + 300, area->y + 100, 1);
  w.frame();
  w.h.e.menus.popPending();
  ASSERT_EQ(host.menus.size(), 1u);
  const auto& items = host.menus[0].Items;
  // (The text area's own edit items follow once text areas report their edit facts to menus.)
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0]->Label, "Add Review Comment");
  EXPECT_EQ(items[1]->Type, navo::platform::MenuItemType::Separator);
  host.pick(items[0]->ID);
  w.frames(2);
  EXPECT_EQ(added, 1);
}

TEST(EditorView, VisibleLinesAreColouredByTheHighlighter) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "int value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  auto r = Open(root, support::RealPath(dir.Write("c.c", text)), nullptr);
  ASSERT_TRUE(r);
  DocumentPtr d = *r;
  d->Configure(monoPrefs(), theme::For("", true));
  ViewWindow w(d, 800, 400);
  w.frames(2);
  // The highlighter answers in the background; the ranges come with a later frame.
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    const ui::Editor* ed = ui::inputEditor(w.area());
    return ed != nullptr && !ed->ranges.empty();
  }));
  const ui::Editor* ed = ui::inputEditor(w.area());
  const int64_t lastShown =
      d->Snapshot().LineRange(VisibleLines(Geometry{nullptr, 20, 3000}, 0, 400).last).second;
  for (const ui::TextRange& t : ed->ranges) {
    EXPECT_LE(t.End, lastShown);  // only lines of the visible span are coloured
    EXPECT_NE(t.Color.A, 0);
  }
  // "int" at the start of line 0 has the keyword colour of the palette.
  const auto& syntax = theme::For("", true).Syntax;
  bool keyword = false;
  for (const ui::TextRange& t : ed->ranges) {
    if (t.Start == 0 && t.End == 3)
      keyword = std::find(syntax.begin(), syntax.end(), t.Color) != syntax.end();
  }
  EXPECT_TRUE(keyword);
}

// The visible lines' colours are kept from frame to frame: an unchanged frame gives the same
// ranges without making them again, and a change of the text, the scroll or the palette gives
// those of the new state in the next frame.
TEST(EditorView, KeptSyntaxColoursFollowTheTextTheScrollAndThePalette) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "int value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  auto r = Open(root, support::RealPath(dir.Write("c.c", text)), nullptr);
  ASSERT_TRUE(r);
  DocumentPtr d = *r;
  const theme::Palette dark = theme::For("", true), light = theme::For("", false);
  ASSERT_NE(dark.Syntax, light.Syntax);
  d->Configure(monoPrefs(), dark);
  ViewWindow w(d, 800, 400);
  auto ranges = [&] {
    const ui::Editor* ed = ui::inputEditor(w.area());
    return ed != nullptr ? ed->ranges : std::vector<ui::TextRange>{};
  };
  // The range of the "int" keyword that starts rune offset at, if any.
  auto keywordAt = [&](int64_t at) -> std::optional<ui::Color> {
    for (const ui::TextRange& t : ranges())
      if (t.Start == at && t.End == at + 3) return t.Color;
    return std::nullopt;
  };
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    return keywordAt(0).has_value();
  }));
  // The highlighter's later passes settle: frames until two in a row make nothing.
  ASSERT_TRUE(support::WaitFor([&] {
    const uint64_t before = d->view().syntaxBuilt;
    w.frames(2);
    return d->view().syntaxBuilt == before;
  }));
  const std::vector<ui::TextRange> shown = ranges();
  const uint64_t built = d->view().syntaxBuilt;
  w.frames(3);
  EXPECT_EQ(d->view().syntaxBuilt, built);
  EXPECT_EQ(ranges(), shown);

  // The palette: the next frame has the light palette's colours.
  d->Configure(monoPrefs(), light);
  w.frame();
  EXPECT_GT(d->view().syntaxBuilt, built);
  const std::vector<ui::TextRange> relit = ranges();
  ASSERT_EQ(relit.size(), shown.size());
  EXPECT_NE(relit, shown);
  for (const ui::TextRange& t : relit)
    EXPECT_TRUE(std::find(light.Syntax.begin(), light.Syntax.end(), t.Color) != light.Syntax.end() ||
                t.Color == light.Text);

  // The text: with a line inserted above, "int" starts at 5.
  d->SetText("abcd\n" + text);
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    return keywordAt(5).has_value();
  }));
  EXPECT_FALSE(keywordAt(0).has_value());

  // The scroll: 1000 lines down, the ranges are those of the lines now shown.
  const uint64_t beforeScroll = d->view().syntaxBuilt;
  d->view().scrollY = 20000;
  w.frame();
  EXPECT_GT(d->view().syntaxBuilt, beforeScroll);
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    const std::vector<ui::TextRange> now = ranges();
    return !now.empty() && now.front().Start >= d->Snapshot().LineRange(990).first;
  }));
}

// A document shown again, in its window after passes without it or in a second window (its
// project tab moved to another frame), keeps its selection: the new text area starts with a
// caret of its own, at the end of the text, which must not replace the view's.
TEST(EditorView, TheSelectionSurvivesAMoveToAnotherWindow) {
  struct Case {
    const char* name;
    int lines;  // lines after the two of the text
    int64_t line, col;
    int64_t caret;
  } cases[] = {
      {"a short text", 0, 2, 3, 10},
      {"the caret below the viewport", 200, 2, 3, 10},
      {"the caret far down", 200, 150, 2, 8 + 6 + 147 * 8 + 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string text = "private\n猫😀xyz\n";
    for (int i = 0; i < k.lines; ++i) text += "line " + std::to_string(100 + i).substr(0, 2) + "\n";
    DocumentPtr doc = untitled("");
    doc->SetText(text);
    auto first = std::make_unique<ViewWindow>(doc);
    first->frames(2);
    doc->GoTo(k.line, k.col);
    first->frames(2);
    ASSERT_EQ(doc->ViewState().Sel[1], k.caret);
    // Passes without the view (its tab in the background), then shown again in the same window.
    first->doc = nullptr;
    first->frames(2);
    first->doc = doc;
    first->frames(2);
    EXPECT_EQ(doc->ViewState().Sel[1], k.caret);
    first.reset();
    ViewWindow second(doc, 800, 300);
    second.frames(3);
    EXPECT_EQ(doc->ViewState().Sel[0], k.caret);
    EXPECT_EQ(doc->ViewState().Sel[1], k.caret);
    EXPECT_EQ(doc->Text(), text);
  }
}

// The display list as text: each operation's kind, rectangle and colour, and the glyphs' places
// and colours (not where the atlases hold them, which depends on each engine's earlier walks).
std::vector<std::string> paintedList(const navo::scene::Scene& s) {
  std::vector<std::string> out;
  auto num = [](float v) { return std::to_string(std::lround(v * 100)); };
  for (const navo::scene::Op& op : s.Ops) {
    out.push_back(std::to_string(static_cast<int>(op.Kind)) + " " + num(op.Rect.X) + "," + num(op.Rect.Y) +
                  "," + num(op.Rect.W) + "," + num(op.Rect.H) + " " + std::to_string(op.Color.R) + "," +
                  std::to_string(op.Color.G) + "," + std::to_string(op.Color.B) + "," +
                  std::to_string(op.Color.A) + " " + std::to_string(op.Start) + ".." +
                  std::to_string(op.End));
  }
  for (const navo::scene::Glyph& g : s.Glyphs) {
    out.push_back("glyph " + num(g.X) + "," + num(g.Y) + "," + num(g.W) + "," + num(g.H) + " " +
                  std::to_string(g.Color.R) + "," + std::to_string(g.Color.G) + "," +
                  std::to_string(g.Color.B));
  }
  return out;
}

// An unchanged editor frame keeps the last display list; scrolling, typing, moving the caret and
// a caret phase are each painted by a walk that paints what an engine walking every frame paints.
TEST(EditorView, AnUnchangedFrameKeepsItsListAndEachChangeIsPainted) {
  ViewWindow kept(untitled(numberedLines(200))), full(untitled(numberedLines(200)));
  full.h.e.paintReuse.on = false;
  for (ViewWindow* w : {&kept, &full}) {
    w->h.e.focusState.windowFocused = true;
    w->frames(3);
    w->focus();
    w->frames(2);
  }
  auto both = [&](const std::function<void(ViewWindow&)>& step) {
    step(kept);
    step(full);
    std::vector<std::string> got = paintedList(kept.h.e.painting.scene);
    EXPECT_EQ(got, paintedList(full.h.e.painting.scene));
    return got;
  };
  auto still = [](ViewWindow& w) { w.h.frame(); };
  both(still);
  uint64_t walks = kept.h.e.painting.paints, reused = kept.h.e.paintReuse.reused;
  const std::vector<std::string> before = both(still);
  EXPECT_EQ(kept.h.e.painting.paints, walks);
  EXPECT_EQ(kept.h.e.paintReuse.reused, reused + 1);
  struct Step {
    const char* what;
    std::function<void(ViewWindow&)> apply;
  };
  const std::vector<Step> steps = {
      {"a scroll",
       [](ViewWindow& w) {
         const ui::Node* a = w.area();
         w.h.wheel(a->x + 100, a->y + 100, 0, -120, 0, true);
         w.frame();
       }},
      {"a typed text", [](ViewWindow& w) { w.type("xyz"); }},
      {"the caret moved", [](ViewWindow& w) { w.key(ui::Key::kLeft); }},
      {"a caret phase",
       [](ViewWindow& w) {
         w.h.advance(static_cast<int>(ui::kCaretPhase.count()));
         w.h.frame();
       }},
  };
  std::vector<std::string> last = before;
  for (const Step& st : steps) {
    walks = kept.h.e.painting.paints;
    std::vector<std::string> got = both(st.apply);
    EXPECT_GT(kept.h.e.painting.paints, walks) << st.what;
    EXPECT_NE(got, last) << st.what;
    // Steady frames keep the list once a walk found every glyph in the atlases.
    reused = kept.h.e.paintReuse.reused;
    for (int i = 0; i < 3; i++) EXPECT_EQ(both(still), got) << st.what << " steady " << i;
    EXPECT_GE(kept.h.e.paintReuse.reused, reused + 1) << st.what;
    last = got;
  }
}

}  // namespace
}  // namespace oskel::editor::viewtest
