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
    h.e.text = &st.sys;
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
    h.e.focused = id;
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
    h.e.keyDownPhysical(Modifiers::kNone, k, k, false);
    h.frame();
  }
  void type(std::string_view t) {
    EditEvent e;
    e.kind = editInsert;
    e.text = std::string(t);
    h.e.editEvent(e);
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
  w.h.e.theme.Accent = Color{1, 2, 3, 255};
  w.h.e.blinkStart = w.h.e.now();
  w.h.e.runFrame(800, 600, 1);
  int carets = 0;
  for (const scene::Op& op : w.h.e.scene.Ops) {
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
  w.h.e.editEvent(comp);
  Editor* ed = w.editor();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->compose, "かな");
  EXPECT_EQ(buf->Snapshot().String(), "ab");
  // The platform's caret rectangle comes from the client's bounds at the caret.
  platform::TextInputState st = w.h.e.textInputState();
  EXPECT_TRUE(st.Active);
  State* s = w.h.e.states.find(w.id);
  platform::TextInputClient::Bounds b = s->textClient->BoundsForRange({4, 4});
  EXPECT_EQ(st.Caret, b.Rect);
  EditEvent commit;
  commit.kind = editInsert;
  commit.text = "かな";
  w.h.e.editEvent(commit);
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
  w.h.e.focused = 0;
  EXPECT_EQ(s->textClient->TextForRange({0, 6}).first, "");
  s->textClient->ReplaceText(nullptr, "x");
  EXPECT_EQ(buf->Snapshot().String(), "secret");
  w.h.e.focused = w.id;
  w.h.e.windowFocused = false;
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
  h.e.theme.Spacing = 4;
  h.e.theme.Surface = Color{9, 9, 9, 255};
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
