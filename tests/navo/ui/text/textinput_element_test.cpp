// Input elements in a head-less window: typed keys and platform edits reach the bound buffer or
// string inside the next build pass, a disabled field takes a platform edit back, and the text
// area lays out and paints through the element runtime.
#include <gtest/gtest.h>

#include "harness.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textarea.h"
#include "navo/ui/text/textinput.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

struct InputWindow {
  testing::ScriptedText st;
  testing::Harness h;
  uint64_t id = 0;
  bool disabled = false;
  int changes = 0;
  std::function<Element(Context&)> build;

  explicit InputWindow(std::function<Element(Context&)> b) : build(std::move(b)) {
    h.e.painting.text = &st.sys;
    h.view = [this](Context& c) {
      // A disabled ancestor: the apply step runs as soon as the builder returns.
      Element e;
      Box(c).Disabled(disabled).Children([&] { e = build(c); });
      e.Width(300).Height(120);
      Node* n = testing::N(e);
      if (n != nullptr) id = n->id;
      if (n != nullptr && n->Changed()) changes++;
    };
    h.frame();
    h.e.focusState.focused = id;
    h.frame();
  }
  Editor* editor() {
    State* s = h.e.states.find(id);
    return s != nullptr && s->editor != nullptr ? inputEditor(findNode()) : nullptr;
  }
  Node* findNode() {
    Node* found = nullptr;
    std::function<void(Node*)> walk = [&](Node* n) {
      if (n->id == id) found = n;
      for (Node* k = n->first; k != nullptr; k = k->next) walk(k);
    };
    if (h.e.build.root != nullptr) walk(h.e.build.root);
    return found;
  }
  void key(Key k) {
    h.e.keyboard.keyDown(Modifiers::kNone, k, k, false);
    h.frame();
  }
  void type(std::string_view t) {
    EditEvent e;
    e.kind = editInsert;
    e.text = std::string(t);
    h.e.editing.edit(e);
    h.frame();
  }
};

TEST(InputElementTest, TypingIntoABufferBoundTextArea) {
  auto buf = NewTextBuffer("hello\nworld");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  uint64_t v = buf->Version();
  w.type("!");
  EXPECT_EQ(buf->Snapshot().String(), "hello\nworld!");
  EXPECT_EQ(buf->Version(), v + 1);
  EXPECT_EQ(w.changes, 1);
  w.key(Key::kBackspace);
  EXPECT_EQ(buf->Snapshot().String(), "hello\nworld");
  EXPECT_EQ(w.changes, 2);
}

TEST(InputElementTest, AnotherWriterIsFollowedAtTheNextBuild) {
  auto buf = NewTextBuffer("abc");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  buf->Set("xyz!");
  w.h.frame();
  w.type("?");
  EXPECT_EQ(buf->Snapshot().String(), "xyz?!");
}

TEST(InputElementTest, APlatformEditInADisabledFieldIsTakenBack) {
  auto buf = NewTextBuffer("abc");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  uint64_t v = buf->Version();
  State* s = w.h.e.states.find(w.id);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->textClient, nullptr);
  // The platform commits text between frames; then the application disables the field.
  s->textClient->ReplaceText(nullptr, "Z");
  EXPECT_EQ(buf->Snapshot().String(), "abcZ");
  w.disabled = true;
  w.h.frame();
  EXPECT_EQ(buf->Snapshot().String(), "abc");
  EXPECT_EQ(buf->Version(), v + 2);
}

TEST(InputElementTest, AStringBoundInputWritesTheString) {
  std::string value = "ab";
  InputWindow w([&](Context& c) { return TextInput(c, &value); });
  w.type("c");
  EXPECT_EQ(value, "abc");
  // A platform edit reaches the string at the next pass.
  State* s = w.h.e.states.find(w.id);
  ASSERT_NE(s->textClient, nullptr);
  s->textClient->SetMarkedText(nullptr, "d", {1, 1});
  s->textClient->ReplaceText(nullptr, "d");
  w.h.frame();
  EXPECT_EQ(value, "abcd");
  // The application assigns its string: the field follows.
  value = "new";
  w.h.frame();
  EXPECT_EQ(w.editor()->String(), "new");
}

TEST(InputElementTest, TheTextAreaIsLaidOutAndPainted) {
  auto buf = NewTextBuffer("one\ntwo\nthree");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  Editor* ed = w.editor();
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(ed->area, nullptr);
  EXPECT_NE(ed->area->version, 0u);
  EXPECT_EQ(ed->area->last, 2);
  // The platform sees the caret of the focused text area.
  State* s = w.h.e.states.find(w.id);
  platform::TextInputClient::Bounds b = s->textClient->BoundsForRange({13, 13});
  EXPECT_TRUE(b.OK);
  Area::Caret c = ed->area->caretAt(*ed, 13, 0);
  EXPECT_FLOAT_EQ(b.Rect.X, c.x + ed->originX + s->x);
  EXPECT_FLOAT_EQ(b.Rect.Y, float(c.y - ed->area->scroll) + ed->originY + s->y);
  EXPECT_GT(c.y, 0);
  // Painting put the caret into the display list in the theme's accent colour.
  w.h.e.themeState.theme.Accent = Color{1, 2, 3, 255};
  w.h.e.focusState.blinkStart = w.h.e.now();
  w.h.e.runFrame(800, 600, 1);
  int carets = 0;
  for (const scene::Op& op : w.h.e.painting.scene.Ops) {
    if (op.Kind == scene::Kind::kFill && op.Color == scene::Color{1, 2, 3, 255}) carets++;
  }
  EXPECT_EQ(carets, 1);
}

TEST(InputElementTest, WindowCompositionEventsGoThroughTheClient) {
  auto buf = NewTextBuffer("ab");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  // What the back end sends for SDL_TEXTEDITING and then SDL_TEXTINPUT.
  EditEvent comp;
  comp.kind = editComposition;
  comp.text = "かな";
  comp.caret = 2;
  w.h.e.editing.edit(comp);
  Editor* ed = w.editor();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->compose, "かな");
  EXPECT_EQ(buf->Snapshot().String(), "ab");
  // The platform's caret rectangle comes from the client's bounds at the caret.
  platform::TextInputState st = w.h.e.editing.inputState();
  EXPECT_TRUE(st.Active);
  State* s = w.h.e.states.find(w.id);
  platform::TextInputClient::Bounds b = s->textClient->BoundsForRange({4, 4});
  EXPECT_EQ(st.Caret, b.Rect);
  EditEvent commit;
  commit.kind = editInsert;
  commit.text = "かな";
  w.h.e.editing.edit(commit);
  w.h.frame();
  EXPECT_EQ(buf->Snapshot().String(), "abかな");
  EXPECT_EQ(ed->undo.size(), 1u);
}

TEST(InputElementTest, TheClientAnswersNothingWithoutFocus) {
  auto buf = NewTextBuffer("secret");
  InputWindow w([&](Context& c) { return TextAreaBuffer(c, buf); });
  State* s = w.h.e.states.find(w.id);
  ASSERT_NE(s->textClient, nullptr);
  EXPECT_EQ(s->textClient->TextForRange({0, 6}).first, "secret");
  w.h.e.focusState.focused = 0;
  EXPECT_EQ(s->textClient->TextForRange({0, 6}).first, "");
  s->textClient->ReplaceText(nullptr, "x");
  EXPECT_EQ(buf->Snapshot().String(), "secret");
  w.h.e.focusState.focused = w.id;
  w.h.e.focusState.windowFocused = false;
  EXPECT_FALSE(s->textClient->BoundsForRange({0, 0}).OK);
}

TEST(InputElementTest, OptionsLiveForOneBuild) {
  std::string value = "0123456789";
  bool options = true;
  std::pair<int64_t, int64_t> sel, ends;
  bool composing = true;
  InputWindow w([&](Context& c) {
    Element e = TextInput(c, &value);
    if (options) {
      e.Placeholder("name").ReadOnly().Password().Lines(2, 5).TextRanges(
          {ui::TextRange{0, 2, Color{1, 2, 3, 255}, 0}, ui::TextRange{5, 5, Color{}, 700}});
    }
    sel = e.TextSelection();
    ends = e.TextAnchorCaret();
    composing = e.Composing();
    return e;
  });
  Editor* ed = w.editor();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->placeholder, "name");
  EXPECT_TRUE(ed->readOnly);
  EXPECT_TRUE(ed->password);
  EXPECT_EQ(ed->lines, (std::array<int64_t, 2>{0, 0}));  // single-line: ignored
  ASSERT_EQ(ed->ranges.size(), 1u);                      // the empty range is ignored
  EXPECT_EQ(sel, (std::pair<int64_t, int64_t>{10, 10}));
  EXPECT_FALSE(composing);
  // The next build without setters: the options are gone, the placeholder stays.
  options = false;
  w.h.frame();
  EXPECT_FALSE(ed->readOnly);
  EXPECT_FALSE(ed->password);
  EXPECT_TRUE(ed->ranges.empty());
  EXPECT_EQ(ed->placeholder, "name");
}

TEST(InputElementTest, SetTextSelectionClampsAndTextSelectionOrders) {
  std::string value = "0123456789";
  std::pair<int64_t, int64_t> want{-5, 1000};
  std::pair<int64_t, int64_t> sel, ends;
  InputWindow w([&](Context& c) {
    Element e = TextInput(c, &value);
    if (want.first != 99) e.SetTextSelection(want.first, want.second);
    sel = e.TextSelection();
    ends = e.TextAnchorCaret();
    return e;
  });
  EXPECT_EQ(ends, (std::pair<int64_t, int64_t>{0, 10}));
  want = {7, 3};
  w.h.frame();
  EXPECT_EQ(sel, (std::pair<int64_t, int64_t>{3, 7}));
  EXPECT_EQ(ends, (std::pair<int64_t, int64_t>{7, 3}));
}

TEST(InputElementTest, TheStyledBuildersWearTheFieldLook) {
  std::string value;
  testing::Harness h;
  h.e.themeState.theme.Spacing = 4;
  h.e.themeState.theme.Surface = Color{9, 9, 9, 255};
  std::array<float, 4> pad{}, border{};
  float minH = 0;
  h.view = [&](Context& c) {
    Node* n = testing::N(TextArea(c, &value));
    pad = n->pad;
    border = n->border;
    minH = n->minH.v;
  };
  h.frame();
  EXPECT_EQ(pad, (std::array<float, 4>{6, 10, 6, 10}));
  EXPECT_EQ(border, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(minH, 80);
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// Focus leaving an input in the middle of a composition keeps the composed text, as one undo
// step: whether a press elsewhere moves the focus, the window loses it, or the view moves it
// while building.
TEST(InputElementTest, FocusLeavingCommitsTheComposition) {
  enum How { kPressElsewhere, kWindowBlur, kMovedInTheBuild };
  struct Case {
    const char* name;
    How how;
    bool buffer;
  } cases[] = {
      {"press elsewhere, string", kPressElsewhere, false},
      {"press elsewhere, buffer", kPressElsewhere, true},
      {"window blur, string", kWindowBlur, false},
      {"window blur, buffer", kWindowBlur, true},
      {"moved in the build, string", kMovedInTheBuild, false},
      {"moved in the build, buffer", kMovedInTheBuild, true},
  };
  for (const Case& c : cases) {
    std::string value = "ab";
    auto buf = NewTextBuffer("ab");
    InputWindow w([&](Context& cx) { return c.buffer ? TextAreaBuffer(cx, buf) : TextInput(cx, &value); });
    EditEvent comp;
    comp.kind = editComposition;
    comp.text = "かな";
    comp.caret = 2;
    w.h.e.editing.edit(comp);
    Editor* ed = w.editor();
    ASSERT_NE(ed, nullptr) << c.name;
    ASSERT_EQ(ed->compose, "かな") << c.name;
    int changes = w.changes;
    switch (c.how) {
      case kPressElsewhere: {
        platform::SurfaceEvent ev;
        ev.Kind = platform::SurfaceEventKind::PointerDown;
        ev.X = 700;
        ev.Y = 500;
        ev.Clicks = 1;
        w.h.e.event(ev);
        ev.Kind = platform::SurfaceEventKind::PointerUp;
        w.h.e.event(ev);
        break;
      }
      case kWindowBlur: {
        platform::SurfaceEvent ev;
        ev.Kind = platform::SurfaceEventKind::FocusOut;
        w.h.e.event(ev);
        break;
      }
      case kMovedInTheBuild:
        w.h.e.focusState.focused = 0;
        break;
    }
    w.h.frame();
    EXPECT_NE(w.h.e.focusState.focused == w.id && w.h.e.focusState.windowFocused, true) << c.name;
    std::string got = c.buffer ? buf->Snapshot().String() : value;
    EXPECT_EQ(got, "abかな") << c.name;
    EXPECT_EQ(ed->compose, "") << c.name;
    EXPECT_FALSE(ed->compositionActive) << c.name;
    EXPECT_EQ(w.changes, changes + 1) << c.name;
    ASSERT_EQ(ed->undo.size(), 1u) << c.name;
    // One undo takes the whole composition back.
    ed->command("undo");
    EXPECT_EQ(ed->String(), "ab") << c.name;
  }
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// The pointer placing the caret in an input: presses, multiple clicks, Shift and drags arrive as
// window events and reach the engine through the runtime.
struct PointerWindow : InputWindow {
  using InputWindow::InputWindow;
  // The window point in the middle of the caret at a text offset.
  std::pair<double, double> at(int offset) {
    // The platform's view of the caret, asked while the input has the focus.
    uint64_t was = h.e.focusState.focused;
    h.e.focusState.focused = id;
    State* s = h.e.states.find(id);
    platform::TextInputClient::Bounds b = s->textClient->BoundsForRange({offset, offset});
    h.e.focusState.focused = was;
    EXPECT_TRUE(b.OK);
    return {b.Rect.X, b.Rect.Y + b.Rect.H / 2};
  }
  void send(platform::SurfaceEventKind k, std::pair<double, double> p, int clicks = 0, uint8_t mods = 0) {
    platform::SurfaceEvent ev;
    ev.Kind = k;
    ev.X = p.first;
    ev.Y = p.second;
    ev.Clicks = clicks;
    ev.Mods = mods;
    h.e.event(ev);
  }
  void down(int offset, int clicks = 1, uint8_t mods = 0) {
    send(platform::SurfaceEventKind::PointerDown, at(offset), clicks, mods);
  }
  void moveTo(int offset) {
    send(platform::SurfaceEventKind::PointerMove, at(offset));
    h.frame();
  }
  void up(int offset) { send(platform::SurfaceEventKind::PointerUp, at(offset)); }
  std::pair<int64_t, int64_t> sel() { return {editor()->anchor, editor()->caret}; }
};

TEST(InputPointerTest, PressesPlaceTheCaretAndSelect) {
  using P = std::pair<int64_t, int64_t>;
  // A step: press at an offset with a click count and modifiers, optionally drag to another
  // offset before the release (-1: no drag).
  struct Step {
    int at, clicks;
    uint8_t mods;
    int dragTo;
  };
  struct Case {
    const char* name;
    bool multiline;
    std::vector<Step> steps;
    P want;  // anchor, caret
  } cases[] = {
      {"click places the caret", true, {{5, 1, 0, -1}}, {5, 5}},
      {"click on the second line", true, {{14, 1, 0, -1}}, {14, 14}},
      {"double click selects the word", true, {{5, 2, 0, -1}}, {4, 7}},
      {"double click on the space run", false, {{3, 2, 0, -1}}, {3, 4}},
      {"triple click selects the visual line", true, {{5, 3, 0, -1}}, {0, 11}},
      {"triple click in a single line selects all", false, {{5, 3, 0, -1}}, {0, 11}},
      {"shift-click extends", true, {{2, 1, 0, -1}, {9, 1, 1, -1}}, {2, 9}},
      {"shift-click extends backwards", true, {{9, 1, 0, -1}, {2, 1, 1, -1}}, {9, 2}},
      {"drag selects", true, {{1, 1, 0, 9}}, {1, 9}},
      {"drag backwards selects", false, {{9, 1, 0, 1}}, {9, 1}},
      {"drag across lines", true, {{5, 1, 0, 15}}, {5, 15}},
      {"word drag forwards keeps the first word", true, {{5, 2, 0, 9}}, {4, 11}},
      {"word drag backwards keeps the first word", true, {{9, 2, 0, 1}}, {11, 0}},
      {"line drag changes nothing", false, {{5, 3, 0, 1}}, {0, 11}},
      {"a click after a selection collapses it", true, {{1, 1, 0, 9}, {3, 1, 0, -1}}, {3, 3}},
  };
  for (const Case& c : cases) {
    std::string value = c.multiline ? "foo bar baz\nsecond line" : "foo bar baz";
    PointerWindow w([&](Context& cx) { return c.multiline ? TextArea(cx, &value) : TextInput(cx, &value); });
    w.h.e.focusState.focused = 0;
    w.h.frame();
    for (const Step& s : c.steps) {
      // A platform counts a double click as a press of count 1 and then one of count 2.
      for (int k = 1; k < s.clicks; k++) {
        w.down(s.at, k, s.mods);
        w.up(s.at);
        w.h.frame();
      }
      w.down(s.at, s.clicks, s.mods);
      w.h.frame();
      if (s.dragTo >= 0) w.moveTo(s.dragTo);
      w.up(s.dragTo >= 0 ? s.dragTo : s.at);
      w.h.frame();
    }
    EXPECT_EQ(w.h.e.focusState.focused, w.id) << c.name;
    EXPECT_EQ(w.sel(), c.want) << c.name;
    EXPECT_FALSE(w.editor()->dragging) << c.name;
    EXPECT_EQ(value, c.multiline ? "foo bar baz\nsecond line" : "foo bar baz") << c.name;
  }
}

TEST(InputPointerTest, APressCommitsTheCompositionAndOnlyThePrimaryButtonActs) {
  std::string value = "abc";
  PointerWindow w([&](Context& cx) { return TextInput(cx, &value); });
  EditEvent comp;
  comp.kind = editComposition;
  comp.text = "x";
  comp.caret = 1;
  w.h.e.editing.edit(comp);
  ASSERT_EQ(w.editor()->compose, "x");
  w.h.frame();
  // The secondary button leaves the caret and the composition alone.
  platform::SurfaceEvent ev;
  ev.Kind = platform::SurfaceEventKind::PointerDown;
  ev.X = w.at(1).first;
  ev.Y = w.at(1).second;
  ev.Button = 1;
  ev.Clicks = 1;
  w.h.e.event(ev);
  ev.Kind = platform::SurfaceEventKind::PointerUp;
  w.h.e.event(ev);
  w.h.frame();
  EXPECT_EQ(w.editor()->compose, "x");
  EXPECT_EQ(w.sel(), (std::pair<int64_t, int64_t>{3, 3}));
  // The primary button commits it and places the caret.
  w.down(1);
  w.h.frame();
  w.up(1);
  w.h.frame();
  EXPECT_EQ(value, "abcx");
  EXPECT_EQ(w.editor()->compose, "");
  EXPECT_EQ(w.sel(), (std::pair<int64_t, int64_t>{1, 1}));
  // A disabled input takes no press.
  std::pair<double, double> end = w.at(3);
  w.disabled = true;
  w.h.frame();
  w.send(platform::SurfaceEventKind::PointerDown, end, 1);
  w.send(platform::SurfaceEventKind::PointerUp, end);
  w.h.frame();
  EXPECT_EQ(w.sel(), (std::pair<int64_t, int64_t>{1, 1}));
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// The runtime's edit menu of an input: a secondary press opens it with the items enabled by the
// engine's state, and a chosen item reaches the engine as a command.
struct MenuClipHost : Host {
  std::string clip;
  std::vector<platform::Menu> menus;
  std::function<void(int)> pick;
  base::Result<std::string> readClipboard() override { return clip; }
  base::Status writeClipboard(std::string_view s) override {
    clip = std::string(s);
    return {};
  }
  void popupMenu(const platform::Menu& m, float, float, std::function<void(int)> chosen) override {
    menus.push_back(m);
    pick = std::move(chosen);
  }
};

TEST(InputMenuTest, TheEditMenuFollowsTheEngineAndRunsItsCommands) {
  struct Case {
    const char* name;
    bool password, readOnly;
    std::vector<std::pair<std::string, bool>> items;  // label and enabled; "" a separator
    int pick;                                         // 1-based item, 0 none
    const char* wantValue;
    const char* wantClip;
  } cases[] = {
      {"editable",
       false,
       false,
       {{"Undo", false},
        {"", false},
        {"Cut", true},
        {"Copy", true},
        {"Paste", true},
        {"Delete", true},
        {"", false},
        {"Select All", true}},
       3,
       " world",
       "hello"},
      {"password",
       true,
       false,
       {{"Undo", false},
        {"", false},
        {"Cut", false},
        {"Copy", false},
        {"Paste", true},
        {"Delete", true},
        {"", false},
        {"Select All", true}},
       5,
       "clip world",
       "clip"},
      {"read-only",
       false,
       true,
       {{"Copy", true}, {"", false}, {"Select All", true}},
       1,
       "hello world",
       "hello"},
  };
  for (const Case& c : cases) {
    MenuClipHost host;
    host.clip = "clip";
    std::string value = "hello world";
    PointerWindow w([&](Context& cx) {
      Element e = TextInput(cx, &value);
      if (c.password) e.Password();
      if (c.readOnly) e.ReadOnly(true);
      cx.build()->rt->overlays.endPass();
      return e;
    });
    w.h.e.host = &host;
    std::pair<double, double> at = w.at(2);
    w.editor()->anchor = 0;
    w.editor()->caret = 5;
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::PointerDown;
    ev.X = at.first;
    ev.Y = at.second;
    ev.Button = 1;
    ev.Clicks = 1;
    w.h.e.event(ev);
    ev.Kind = platform::SurfaceEventKind::PointerUp;
    w.h.e.event(ev);
    w.h.frame();
    w.h.e.menus.popPending();
    ASSERT_EQ(host.menus.size(), 1u) << c.name;
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& it : host.menus[0].Items)
      got.push_back({it->Label, it->Label.empty() ? false : it->Enabled});
    EXPECT_EQ(got, c.items) << c.name;
    // The secondary press leaves the selection for the menu.
    EXPECT_EQ(w.sel(), (std::pair<int64_t, int64_t>{0, 5})) << c.name;
    if (c.pick > 0) host.pick(c.pick);
    w.h.frame();
    EXPECT_EQ(value, c.wantValue) << c.name;
    EXPECT_EQ(host.clip, c.wantClip) << c.name;
  }
}

}  // namespace
}  // namespace navo::ui
