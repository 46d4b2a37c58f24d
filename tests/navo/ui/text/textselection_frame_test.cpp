// Static-text selection through a whole window: three paragraphs in a
// selectable box laid out by the scripted text engine (every rune 10 wide, rows
// 18 high), driven by pointer and keys, copied to the host's clipboard, drawn
// as selection fills, and a growing text keeping its selection.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fake_engine.h"
#include "frame/frame_host.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/selectable.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {
namespace {

struct ClipHost : testing::RecordingHost {
  std::string clip;
  std::vector<transfer::Data> data;
  base::Status writeClipboard(std::string_view s) override {
    clip = std::string(s);
    return {};
  }
  base::Status writeClipboardData(const transfer::Data& d) override {
    data.push_back(d);
    return {};
  }
  std::vector<platform::Menu> menus;
  std::function<void(int)> pick;
  void popupMenu(const platform::Menu& m, float, float, std::function<void(int)> chosen) override {
    menus.push_back(m);
    pick = std::move(chosen);
  }
};

struct Window {
  ClipHost host;
  base::FakeClock clock;
  text::System sys{std::make_unique<text::testing::FakeEngine>()};
  SystemTextMeasurer measurer{&sys};
  std::vector<std::string> paras{"alpha beta", "gamma", "delta epsilon"};
  bool copyData = false;
  float pad = 0;  // the selectable box's padding on every side
  Engine e{[this](Context& c) { view(c); }, &host, &clock};

  Window() {
    e.painting.text = &sys;
    e.measurer = &measurer;
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void view(Context& c) {
    Element box = Box(c).Selectable().Width(200 + 2 * pad);
    if (pad > 0) box.resolve()->PaddingX(pad)->PaddingY(pad);
    box.Children([&] {
      for (const std::string& p : paras) Text(c, p).Width(200);
    });
    if (copyData) {
      // The scope is the root's first child.
      Node* scope = e.build.root->first;
      CopyData(scope, [](const std::vector<SelectedText>& pieces) {
        return transfer::Data(
            {transfer::NewItem({transfer::Bytes("text/plain", std::to_string(pieces.size()) + " pieces")})});
      });
    }
  }
  void frame() { e.runFrame(400, 300); }
  std::vector<uint64_t> ids() {
    std::vector<uint64_t> out;
    for (const SelectableText& t : windowTexts(e).selection.texts) out.push_back(t.id);
    return out;
  }
  const SelectableText& text(size_t i) { return windowTexts(e).selection.texts.at(i); }
};

TEST(TextSelectionFrameTest, DragOverThreeParagraphsAndCopy) {
  Window pg;
  pg.frame();
  ASSERT_EQ(pg.ids().size(), 3u);
  float y0 = pg.text(0).y, y2 = pg.text(2).y;
  pg.e.pointer.move(35, y0 + 9);
  pg.e.pointer.down(0, Modifiers::kNone, 1, 35, y0 + 9);
  EXPECT_TRUE(pg.e.selection.selecting());
  pg.e.pointer.move(25, y2 + 9);
  pg.e.pointer.up(0, 1);
  EXPECT_FALSE(pg.e.selection.selecting());
  pg.frame();
  const StaticTextSelection& sel = windowTexts(pg.e).selection;
  EXPECT_EQ(sel.anchor, (TextPoint{pg.text(0).id, 3}));
  EXPECT_EQ(sel.caret, (TextPoint{pg.text(2).id, 2}));
  // The press focused the first text; its engine takes Ctrl+C to the selection.
  EXPECT_EQ(pg.e.focusState.focused, pg.text(0).id);
  EXPECT_EQ(pg.text(1).ed->span(), (std::pair<int64_t, int64_t>{0, 5}));
  ASSERT_TRUE(textSelectionCommand(pg.e, pg.text(0).id, "copy"));
  EXPECT_EQ(pg.host.clip, "ha beta\ngamma\nde");
  // Shift+Right through the key routing moves the caret in the last text.
  pg.e.keyboard.keyDown(Modifiers::kShift, Key::kRight, Key::kRight, false);
  pg.frame();
  EXPECT_EQ(windowTexts(pg.e).selection.caret, (TextPoint{pg.text(2).id, 3}));
  // Ctrl+C through the key routing.
  pg.host.clip.clear();
  pg.e.keyboard.keyDown(kPrimaryModifier, Key::kC, Key::kC, false);
  EXPECT_EQ(pg.host.clip, "ha beta\ngamma\ndel");
}

TEST(TextSelectionFrameTest, CopyDataTakesThePieces) {
  Window pg;
  pg.copyData = true;
  pg.frame();
  uint64_t first = pg.text(0).id;
  ASSERT_TRUE(textSelectionCommand(pg.e, first, "selectAll"));
  pg.frame();
  ASSERT_TRUE(textSelectionCommand(pg.e, first, "copy"));
  ASSERT_EQ(pg.host.data.size(), 1u);
  EXPECT_EQ(pg.host.data[0].Items().at(0).Read("text/plain").value(), "3 pieces");
  EXPECT_TRUE(pg.host.clip.empty());
}

TEST(TextSelectionFrameTest, TheSelectionIsDrawnInEveryText) {
  Window pg;
  pg.frame();
  pg.e.focusState.focused = pg.text(0).id;
  ASSERT_TRUE(textSelectionCommand(pg.e, pg.text(0).id, "selectAll"));
  pg.frame();
  Color sel = pg.e.themeState.theme.Selection;
  int fills = 0;
  for (const scene::Op& op : pg.e.painting.scene.Ops) {
    if (op.Kind == scene::Kind::kFill && op.Color.R == sel.R && op.Color.G == sel.G && op.Color.B == sel.B)
      fills++;
  }
  EXPECT_GE(fills, 3);
  // Without window focus the selection stays but is not drawn.
  pg.e.focusState.windowFocused = false;
  pg.frame();
  int unfocused = 0;
  for (const scene::Op& op : pg.e.painting.scene.Ops) {
    if (op.Kind == scene::Kind::kFill && op.Color.R == sel.R && op.Color.G == sel.G && op.Color.B == sel.B)
      unfocused++;
  }
  EXPECT_EQ(unfocused, 0);
  EXPECT_NE(windowTexts(pg.e).selection.scope, 0u);
}

TEST(TextSelectionFrameTest, AGrowingTextKeepsItsSelectionAReplacedOneDropsIt) {
  Window pg;
  pg.frame();
  uint64_t last = pg.text(2).id;
  ASSERT_TRUE(textSelectionCommand(pg.e, pg.text(0).id, "selectAll"));
  pg.frame();
  pg.paras[2] += " zeta";
  pg.frame();
  StaticTextSelection& sel = windowTexts(pg.e).selection;
  EXPECT_EQ(sel.caret, (TextPoint{last, 13}));
  EXPECT_EQ(pg.text(2).ed->span(), (std::pair<int64_t, int64_t>{0, 13}));
  pg.paras[1] = "other";
  pg.frame();
  EXPECT_EQ(sel.scope, 0u);
}

// While dragging, a scroller scrolls by half the depth into its 32-pixel edge band each frame, at
// most 16 pixels, until it reaches its end.
// The frame's list of texts is written over in place: as texts come, go and change places, each
// entry is its element's, in tree order, with that element's engine, text and layout.
TEST(TextSelectionFrameTest, TheTextListFollowsTextsComingGoingAndMoving) {
  Window pg;
  std::vector<std::string> shown{"one", "two", "three", "four"};
  // Each paragraph keyed by its text, so that a moved one keeps its element.
  pg.e.view = [&](Context& c) {
    Box(c).Selectable().Width(200).Children([&] {
      for (const std::string& p : shown) Text(c.Key(p), p).Width(200);
    });
  };
  auto check = [&](const char* step) {
    const std::vector<SelectableText>& texts = windowTexts(pg.e).selection.texts;
    ASSERT_EQ(texts.size(), shown.size()) << step;
    std::vector<uint64_t> seen;
    for (size_t i = 0; i < shown.size(); i++) {
      const SelectableText& t = texts[i];
      ASSERT_NE(t.ed, nullptr) << step;
      EXPECT_EQ(t.ed, windowTexts(pg.e).elements.at(t.id).ed) << step << " " << i;
      EXPECT_EQ(t.ed->String(), shown[i]) << step << " " << i;
      ASSERT_NE(t.ed->layout, nullptr) << step << " " << i;
      EXPECT_EQ(t.ed->layout->Runes.size(), shown[i].size()) << step << " " << i;
      if (i > 0) {
        EXPECT_GT(t.y, texts[i - 1].y) << step << " " << i;
      }
      seen.push_back(t.id);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << step;
  };
  pg.frame();
  check("first");
  const uint64_t threeID = windowTexts(pg.e).selection.texts[2].id;
  shown = {"one", "four", "three"};
  pg.frame();
  check("one removed, two moved");
  EXPECT_EQ(windowTexts(pg.e).selection.texts[2].id, threeID);
  shown = {"zero", "one", "four", "three", "five", "six"};
  pg.frame();
  check("more");
  shown = {"six"};
  pg.frame();
  check("one left");
  // The selection of the one left is drawn from its own engine.
  ASSERT_TRUE(textSelectionCommand(pg.e, windowTexts(pg.e).selection.texts[0].id, "selectAll"));
  pg.frame();
  EXPECT_EQ(windowTexts(pg.e).selection.texts[0].ed->span(), (std::pair<int64_t, int64_t>{0, 3}));
}

// A text under a disabled element, however far up, is not one of the frame's selectable texts;
// enabled again, it is, in its place.
TEST(TextSelectionFrameTest, TextsUnderADisabledElementLeaveTheList) {
  Window pg;
  bool off = false;
  pg.e.view = [&](Context& c) {
    Box(c).Selectable().Width(200).Children([&] {
      Text(c, "first").Width(200);
      Element outer = Box(c).Width(200);
      outer.resolve()->Disabled(off);
      outer.Children([&] { Box(c).Width(200).Children([&] { Text(c, "inner").Width(200); }); });
      Text(c, "last").Width(200);
    });
  };
  auto texts = [&] {
    std::vector<std::string> out;
    for (const SelectableText& t : windowTexts(pg.e).selection.texts) out.push_back(t.ed->String());
    return out;
  };
  pg.frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "inner", "last"}));
  off = true;
  pg.frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "last"}));
  off = false;
  pg.frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "inner", "last"}));
}

TEST(TextSelectionFrameTest, AutoScrollElevenAndSixteenPixelsAFrame) {
  ClipHost host;
  base::FakeClock clock;
  text::System sys{std::make_unique<text::testing::FakeEngine>()};
  SystemTextMeasurer measurer{&sys};
  Engine e{[&](Context& c) {
             Scroll(c).Height(200).Width(300).Children([&] {
               Box(c).Selectable().Children([&] {
                 for (int i = 0; i < 40; i++) Text(c, "line " + std::to_string(i)).Height(20);
               });
             });
           },
           &host, &clock};
  e.painting.text = &sys;
  e.measurer = &measurer;
  e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  e.runFrame(400, 400);
  State* scroller = e.states.find(e.build.root->first->id);
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(scrollBy(scroller, 0, 100));
  e.runFrame(400, 400);
  ASSERT_EQ(scroller->scrollY, 100);
  float top = scroller->vy;
  e.pointer.move(20, top + 100);
  e.pointer.down(0, Modifiers::kNone, 1, 20, top + 100);
  ASSERT_TRUE(e.selection.selecting());
  // 10 pixels below the top edge: 11 a frame.
  e.pointer.move(20, top + 10);
  e.runFrame(400, 400);
  EXPECT_EQ(scroller->scrollY, 89);
  EXPECT_TRUE(e.schedule.animating);
  e.runFrame(400, 400);
  EXPECT_EQ(scroller->scrollY, 78);
  // 10 pixels above the top edge: 16 a frame.
  e.pointer.move(20, top - 10);
  e.runFrame(400, 400);
  EXPECT_EQ(scroller->scrollY, 62);
  for (int i = 0; i < 10; i++) e.runFrame(400, 400);
  EXPECT_EQ(scroller->scrollY, 0);
  e.runFrame(400, 400);
  EXPECT_FALSE(e.schedule.animating);
  // The selection followed the content to the first line.
  EXPECT_EQ(windowTexts(e).selection.caret.id, windowTexts(e).selection.texts.at(0).id);
  e.pointer.up(0, 1);
  EXPECT_FALSE(e.selection.selecting());
}

// A secondary press on the padding of a selectable box, where no text lies under the pointer,
// opens the read-only edit menu for the nearest text, collapsed where that text is nearest.
TEST(TextSelectionFrameTest, SecondaryPressOnTheBoxPaddingOpensTheMenuOfTheNearestText) {
  Window pg;
  pg.pad = 20;
  pg.frame();
  ASSERT_EQ(pg.ids().size(), 3u);
  const SelectableText& last = pg.text(2);
  float x = last.x + 31, y = last.y + 30;  // below "delta", in the bottom padding
  pg.e.pointer.move(x, y);
  pg.e.pointer.down(1, Modifiers::kNone, 1, x, y);
  pg.e.pointer.up(1, 1);
  pg.frame();
  pg.e.menus.popPending();
  ASSERT_EQ(pg.host.menus.size(), 1u);
  const platform::Menu& m = pg.host.menus[0];
  ASSERT_EQ(m.Items.size(), 3u);
  EXPECT_EQ(m.Items[0]->Label, "Copy");
  EXPECT_FALSE(m.Items[0]->Enabled);
  EXPECT_EQ(m.Items[2]->Label, "Select All");
  EXPECT_EQ(pg.e.focusState.focused, last.id);
  std::optional<StaticTextSelection::Bounds> b = windowTexts(pg.e).selection.textSelectionBounds();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->start.id, last.id);
  // Select All then selects every paragraph of the box.
  pg.host.pick(m.Items[2]->ID);
  pg.frame();
  b = windowTexts(pg.e).selection.textSelectionBounds();
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->nonEmpty);
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// The edit menu of selected static text: a secondary press inside the selection keeps it for the
// menu's "copy"; one outside collapses it to the point, leaving "copy" disabled. The menu is the
// read-only one, and its "copy" writes the selection.
TEST(TextSelectionFrameTest, SecondaryPressOpensTheReadOnlyEditMenu) {
  struct Case {
    const char* name;
    size_t para;  // where the secondary press lands: paragraph and rune
    int rune;
    bool kept;
  } cases[] = {
      {"inside the selection", 0, 2, true},
      {"at the selection's end", 0, 5, true},
      {"in another paragraph", 2, 3, false},
      {"after the selection in its paragraph", 0, 8, false},
  };
  for (const Case& c : cases) {
    Window pg;
    pg.frame();
    ASSERT_EQ(pg.ids().size(), 3u) << c.name;
    // Select "alpha" by dragging over it (every rune is 10 wide).
    float x0 = pg.text(0).x, y0 = pg.text(0).y;
    pg.e.pointer.move(x0 + 1, y0 + 9);
    pg.e.pointer.down(0, Modifiers::kNone, 1, x0 + 1, y0 + 9);
    pg.e.pointer.move(x0 + 50, y0 + 9);
    pg.e.pointer.up(0, 1);
    pg.frame();
    const SelectableText& t = pg.text(c.para);
    float x = t.x + 10 * float(c.rune) + 1, y = t.y + 9;
    pg.e.pointer.move(x, y);
    pg.e.pointer.down(1, Modifiers::kNone, 1, x, y);
    pg.e.pointer.up(1, 1);
    pg.frame();
    pg.e.menus.popPending();
    ASSERT_EQ(pg.host.menus.size(), 1u) << c.name;
    const platform::Menu& m = pg.host.menus[0];
    ASSERT_EQ(m.Items.size(), 3u) << c.name;
    EXPECT_EQ(m.Items[0]->Label, "Copy") << c.name;
    EXPECT_EQ(m.Items[0]->Enabled, c.kept) << c.name;
    EXPECT_EQ(m.Items[1]->Type, platform::MenuItemType::Separator) << c.name;
    EXPECT_EQ(m.Items[2]->Label, "Select All") << c.name;
    EXPECT_TRUE(m.Items[2]->Enabled) << c.name;
    // The pressed text has the focus, without a ring.
    EXPECT_EQ(pg.e.focusState.focused, pg.text(c.para).id) << c.name;
    EXPECT_FALSE(pg.e.focusState.visible) << c.name;
    if (c.kept) {
      pg.host.pick(1);
      pg.frame();
      EXPECT_EQ(pg.host.clip, "alpha") << c.name;
    } else {
      std::optional<StaticTextSelection::Bounds> b = windowTexts(pg.e).selection.textSelectionBounds();
      ASSERT_TRUE(b.has_value()) << c.name;
      EXPECT_FALSE(b->nonEmpty) << c.name;
      EXPECT_EQ(b->start, (TextPoint{pg.text(c.para).id, c.rune})) << c.name;
    }
  }
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// A selectable text outside any selectable box selects inside itself with its engine's own
// pointer handling: a click places the caret, a double click takes the word, a drag extends.
TEST(TextSelectionFrameTest, ATextWithoutScopeSelectsWithItsEngine) {
  struct Case {
    const char* name;
    int at, clicks, dragTo;  // runes; dragTo -1: no drag
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {"click", 3, 1, -1, {3, 3}},
      {"double click on a word", 7, 2, -1, {6, 10}},
      {"drag", 1, 1, 8, {1, 8}},
  };
  for (const Case& c : cases) {
    ClipHost host;
    base::FakeClock clock;
    text::System sys{std::make_unique<text::testing::FakeEngine>()};
    SystemTextMeasurer measurer{&sys};
    Node* t = nullptr;
    Engine e{[&](Context& cx) {
               Box(cx).Padding(10).Children([&] { t = Text(cx, "alpha beta").Selectable().resolve(); });
             },
             &host, &clock};
    e.painting.text = &sys;
    e.measurer = &measurer;
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.runFrame(400, 300);
    ASSERT_NE(t, nullptr) << c.name;
    Editor* ed = selectableEngine(e, t->id);
    ASSERT_NE(ed, nullptr) << c.name;
    auto xAt = [&](int rune) { return t->x + 10 * float(rune) + 1; };
    float y = t->y + 7;
    // Window events, as the surface sends them (a press counts its clicks per target).
    auto send = [&](platform::SurfaceEventKind k, float x, int clicks) {
      platform::SurfaceEvent ev;
      ev.Kind = k;
      ev.X = x;
      ev.Y = y;
      ev.Clicks = clicks;
      e.event(ev);
    };
    using K = platform::SurfaceEventKind;
    for (int k = 1; k <= c.clicks; k++) {
      send(K::PointerMove, xAt(c.at), 0);
      send(K::PointerDown, xAt(c.at), k);
      if (k < c.clicks) {
        send(K::PointerUp, xAt(c.at), k);
        e.runFrame(400, 300);
      }
    }
    e.runFrame(400, 300);
    if (c.dragTo >= 0) {
      send(K::PointerMove, xAt(c.dragTo), 0);
      e.runFrame(400, 300);
    }
    send(K::PointerUp, xAt(c.dragTo >= 0 ? c.dragTo : c.at), c.clicks);
    e.runFrame(400, 300);
    EXPECT_EQ(e.focusState.focused, t->id) << c.name;
    EXPECT_EQ((std::pair<int64_t, int64_t>{ed->anchor, ed->caret}), c.want) << c.name;
    EXPECT_FALSE(ed->dragging) << c.name;
  }
}

}  // namespace
}  // namespace navo::ui
