// The text-input bridge: text, compositions and edit commands reach the focused element's client,
// editor or input callback; the surface's text-input state follows the focus and is sent only when
// it changed.
#include <gtest/gtest.h>

#include "key_window.h"

namespace navo::ui {
namespace {

using testing::KeyWindow;
using testing::N;
using testing::TestClient;
using testing::TestEditor;
using K = platform::SurfaceEventKind;

platform::SurfaceEvent textEvent(K kind, std::string text, int caret = 0) {
  platform::SurfaceEvent ev;
  ev.Kind = kind;
  ev.Text = std::move(text);
  ev.Caret = caret;
  return ev;
}

// One focused element with a text-input client.
struct ClientWindow {
  TestClient client;
  Node* f = nullptr;
  KeyWindow w;
  ClientWindow() {
    w.view = [this](Context& c) { f = N(Box(c).Size(100, 20).Margin(5))->HandleTextInput(&client); };
    w.frame();
    w.e.focusState.focused = f->id;
    w.frame();
  }
};

TEST(TextBridgeTest, CompositionCaretInUTF16Units) {
  struct Case {
    const char* name;
    std::string text;
    int caret;
    int want;
  } cases[] = {
      {"three characters, caret 2", "abc", 2, 2},
      {"astral first character",
       "\xF0\x9F\x98\x80"
       "bc",
       2, 3},
      {"caret past the end", "ab", 9, 2},
      {"negative caret", "ab", -4, 0},
      {"two-byte characters", "\xC3\xA9\xC3\xA9", 1, 1},
  };
  for (const Case& c : cases) {
    ClientWindow cw;
    cw.w.send(textEvent(K::Composition, c.text, c.caret));
    EXPECT_EQ(cw.client.lastText, c.text) << c.name;
    EXPECT_EQ(cw.client.lastSelected, (platform::TextRange{c.want, c.want})) << c.name;
  }
}

TEST(TextBridgeTest, TextReplacesTheRequestedRangeInClientUnits) {
  ClientWindow cw;
  cw.w.send(textEvent(K::Text, "x"));
  platform::SurfaceEvent ev = textEvent(K::Text, "yz");
  ev.Replace = true;
  ev.From = 1;
  ev.To = 3;
  cw.w.send(ev);
  EXPECT_EQ(cw.client.calls, (std::vector<std::string>{"replace - x", "replace 1-3 yz"}));
}

TEST(TextBridgeTest, ReplacementWithoutClientBecomesTheEmptyRangeAtZero) {
  std::vector<std::string> got;
  Node* f = nullptr;
  KeyWindow w([&](Context& c) {
    f = N(Box(c).Size(50, 20).Focusable().HandleInput([&](InputEvent& ev) {
          if (ev.Kind == InputKind::kText) got.push_back(ev.Text);
          return true;
        }))->TextCaret(2, 0, 1, 14);
  });
  w.frame();
  w.e.focusState.focused = f->id;
  w.frame();
  platform::SurfaceEvent ev = textEvent(K::Text, "q");
  ev.Replace = true;
  ev.From = 4;
  ev.To = 7;
  EditEvent e = w.e.editing.replaced(EditEvent{editInsert, Modifiers::kNone, Key::kNone, "q"}, ev);
  EXPECT_TRUE(e.replace);
  EXPECT_EQ(e.from, 0);
  EXPECT_EQ(e.to, 0);
  w.send(ev);
  EXPECT_EQ(got, std::vector<std::string>{"q"});
}

TEST(TextBridgeTest, PasteAndMatchStyleFallsBackToPaste) {
  struct Case {
    const char* name;
    std::vector<std::string> takes;  // commands the callback takes
    std::vector<std::string> want;   // deliveries
  } cases[] = {
      {"ignored: sent again as paste", {}, {"pasteAndMatchStyle", "paste"}},
      {"taken: once", {"pasteAndMatchStyle"}, {"pasteAndMatchStyle"}},
      {"other commands are not re-sent", {}, {"copy"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    Node* f = nullptr;
    KeyWindow w([&](Context& cx) {
      f = N(Box(cx).Size(50, 20).Focusable().HandleInput([&](InputEvent& ev) {
        if (ev.Kind != InputKind::kEditCommand) return false;
        got.push_back(ev.Text);
        return std::find(c.takes.begin(), c.takes.end(), ev.Text) != c.takes.end();
      }));
    });
    w.frame();
    w.e.focusState.focused = f->id;
    w.send(textEvent(K::EditCommand, c.want[0] == "copy" ? "copy" : "pasteAndMatchStyle"));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(TextBridgeTest, EditorPathQueuesEditsAndDropsWhatNobodyTakes) {
  struct Case {
    const char* name;
    bool editable, selectable;
    K kind;
    std::string text;
    size_t queued;
  } cases[] = {
      {"text to an editable editor", true, false, K::Text, "a", 1},
      {"composition to an editable editor", true, false, K::Composition, "ka", 1},
      {"command to an editable editor", true, false, K::EditCommand, "undo", 1},
      {"text dropped without the text-input flag", false, true, K::Text, "a", 0},
      {"command kept for selectable text", false, true, K::EditCommand, "copy", 1},
      {"command dropped on plain text", false, false, K::EditCommand, "copy", 0},
  };
  for (const Case& c : cases) {
    auto ed = std::make_shared<TestEditor>();
    Node* f = nullptr;
    KeyWindow w([&](Context& cx) {
      f = N(Box(cx).Size(50, 20))->Editor(ed);
      if (!c.editable) f->flags &= ~flagEditable;
      if (c.selectable) f->flags |= flagSelectable;
    });
    w.frame();
    w.e.focusState.focused = f->id;
    w.send(textEvent(c.kind, c.text, 1));
    ASSERT_EQ(ed->queued.size(), c.queued) << c.name;
    if (c.queued == 1) {
      EXPECT_EQ(ed->queued[0].text, c.text) << c.name;
    }
  }
}

TEST(TextStateTest, SentOnlyWhenItChanges) {
  ClientWindow cw;
  testing::KeyRecordingHost& host = cw.w.host;
  ASSERT_EQ(host.textStates.size(), 1u);
  const platform::TextInputState& s = host.textStates.back();
  EXPECT_TRUE(s.Active);
  EXPECT_NE(s.Client, nullptr);
  EXPECT_EQ(s.Caret, (platform::RectF{10, 20, 1, 16}));  // the client's bounds at the caret 0
  // Nothing changed: nothing sent, after a frame or an event.
  cw.w.frame();
  platform::SurfaceEvent resize;
  resize.Kind = K::Resized;
  cw.w.send(resize);
  EXPECT_EQ(host.textStates.size(), 1u);
  // The caret moves: a new state with the new caret rectangle.
  cw.client.sel.Range = {3, 3};
  cw.w.frame();
  ASSERT_EQ(host.textStates.size(), 2u);
  EXPECT_EQ(host.textStates.back().Caret, (platform::RectF{31, 20, 1, 16}));
  // A reversed selection puts the caret at its start.
  cw.client.sel = {{1, 3}, true};
  cw.w.frame();
  EXPECT_EQ(host.textStates.back().Caret, (platform::RectF{17, 20, 1, 16}));
  // A client that cannot measure: the element's left edge.
  cw.client.boundsOK = false;
  cw.w.frame();
  EXPECT_EQ(host.textStates.back().Caret, (platform::RectF{5, 5, 1, 20}));
}

TEST(TextStateTest, InactiveOnBlurReadOnlyOrFocusElsewhere) {
  struct Case {
    const char* name;
    int change;  // 0 window blur, 1 read-only editor, 2 focus elsewhere, 3 disabled
  } cases[] = {{"window blur", 0}, {"read-only", 1}, {"focus elsewhere", 2}, {"disabled", 3}};
  for (const Case& c : cases) {
    TestClient client;
    auto ed = std::make_shared<TestEditor>();
    Node *f = nullptr, *other = nullptr;
    bool disabled = false;
    KeyWindow w([&](Context& cx) {
      Column(cx).Children([&] {
        f = N(Box(cx).Size(100, 20).Disabled(disabled))->HandleTextInput(&client)->Editor(ed);
        other = N(Box(cx).Size(10, 10).Focusable());
      });
    });
    w.frame();
    w.e.focusState.focused = f->id;
    w.frame();
    ASSERT_TRUE(w.host.textStates.back().Active) << c.name;
    if (c.change == 0) w.e.focusState.windowFocused = false;
    if (c.change == 1) ed->ro = true;
    if (c.change == 2) w.e.focusState.focused = other->id;
    if (c.change == 3) disabled = true;
    w.frame();
    EXPECT_FALSE(w.host.textStates.back().Active) << c.name;
    EXPECT_EQ(w.host.textStates.back().Client, nullptr) << c.name;
    if (c.change == 1) {
      // Edits that still arrive go to the editor's queue, not to the client.
      w.send(textEvent(K::Text, "z"));
      EXPECT_TRUE(client.calls.empty());
      ASSERT_EQ(ed->queued.size(), 1u);
      EXPECT_EQ(ed->queued[0].text, "z");
    }
  }
}

TEST(TextStateTest, ReplacedClientEndsItsComposition) {
  TestClient a, b;
  Node *na = nullptr, *nb = nullptr;
  KeyWindow w([&](Context& c) {
    Column(c).Children([&] {
      na = N(Box(c).Size(100, 20))->HandleTextInput(&a);
      nb = N(Box(c).Size(100, 20))->HandleTextInput(&b);
    });
  });
  w.frame();
  w.e.focusState.focused = na->id;
  w.frame();
  w.send(textEvent(K::Composition, "ni", 2));
  ASSERT_TRUE(a.marked.has_value());
  w.e.focusState.focused = nb->id;
  w.frame();
  EXPECT_EQ(a.calls.back(), "unmark");
  EXPECT_FALSE(a.marked.has_value());
  EXPECT_TRUE(b.calls.empty());
  // A client without a composition is left alone when replaced.
  w.e.focusState.focused = na->id;
  w.frame();
  EXPECT_TRUE(b.calls.empty());
}

TEST(TextStateTest, CaretElementWithoutEditorGetsTextAsEvents) {
  std::vector<std::string> got;
  Node* f = nullptr;
  KeyWindow w([&](Context& c) {
    Column(c).Padding(10).Children([&] {
      f = N(Box(c).Size(100, 20).Focusable().InputMethod(false).HandleInput([&](InputEvent& ev) {
            if (ev.Kind == InputKind::kText) got.push_back(ev.Text);
            return true;
          }))->TextCaret(4, 2, 1, 14);
    });
  });
  w.frame();
  w.e.focusState.focused = f->id;
  w.frame();
  const platform::TextInputState& s = w.host.textStates.back();
  EXPECT_TRUE(s.Active);
  EXPECT_EQ(s.Client, nullptr);
  EXPECT_TRUE(s.NoInputMethod);
  EXPECT_EQ(s.Caret, (platform::RectF{14, 12, 1, 14}));
  w.send(textEvent(K::Text, "hé"));
  EXPECT_EQ(got, std::vector<std::string>{"hé"});
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

TEST(TextStateTest, ElementThatGoesAwayEndsItsCompositionSafely) {
  TestClient client;
  bool show = true;
  Node* f = nullptr;
  KeyWindow w([&](Context& c) {
    if (show) f = N(Box(c).Size(100, 20))->HandleTextInput(&client);
  });
  w.frame();
  w.e.focusState.focused = f->id;
  w.frame();
  w.send(textEvent(K::Composition, "ka", 1));
  ASSERT_TRUE(client.marked.has_value());
  // The element is not built again: its state is discarded with the focus; the surface's state
  // turns inactive and the composition it held ends.
  show = false;
  w.frame();
  EXPECT_EQ(w.e.focusState.focused, 0u);
  EXPECT_FALSE(w.host.textStates.back().Active);
  EXPECT_EQ(client.calls.back(), "unmark");
  // Later edits have no taker.
  w.send(textEvent(K::Text, "x"));
  EXPECT_EQ(client.calls.back(), "unmark");
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// A client owned by an editor (as an input's bridge owns its adapter): once its editor is gone it
// counts every call, which would reach freed memory in the toolkit's own inputs. The test keeps
// the object itself alive so that such a call is counted rather than undefined.
struct OwnedClient : testing::TestClient {
  bool gone = false;
  int lateCalls = 0;
  std::optional<platform::TextRange> MarkedRange() override {
    if (gone) ++lateCalls;
    return TestClient::MarkedRange();
  }
  void UnmarkText() override {
    if (gone) ++lateCalls;
    TestClient::UnmarkText();
  }
  platform::TextSelection Selection() override {
    if (gone) ++lateCalls;
    return TestClient::Selection();
  }
  Bounds BoundsForRange(platform::TextRange r) override {
    if (gone) ++lateCalls;
    return TestClient::BoundsForRange(r);
  }
};

struct OwningEditor : testing::TestEditor {
  std::shared_ptr<OwnedClient> client = std::make_shared<OwnedClient>();
  ~OwningEditor() override { client->gone = true; }
};

TEST(TextStateTest, AClientGoingWithItsEditorIsNeverCalledAfterwards) {
  struct Case {
    const char* name;
    bool replaceEditor;  // else the element goes away
  } cases[] = {{"the element's editor is replaced", true}, {"the element goes away", false}};
  for (const Case& tc : cases) {
    auto first = std::make_shared<OwningEditor>();
    std::shared_ptr<OwnedClient> firstClient = first->client;
    std::shared_ptr<TextEditor> current = first;
    bool show = true;
    Node* f = nullptr;
    KeyWindow w([&](Context& c) {
      if (!show) return;
      auto* ed = static_cast<OwningEditor*>(current.get());
      f = N(Box(c).Size(100, 20))->Editor(current)->HandleTextInput(ed->client.get());
    });
    w.frame();
    w.e.focusState.focused = f->id;
    w.frame();
    ASSERT_TRUE(w.host.textStates.back().Active) << tc.name;
    // A composition runs in the first client.
    firstClient->marked = platform::TextRange{0, 2};
    first.reset();
    if (tc.replaceEditor) {
      current = std::make_shared<OwningEditor>();
    } else {
      current.reset();
      show = false;
    }
    w.frame();
    w.frame();
    EXPECT_TRUE(firstClient->gone) << tc.name;
    // The composition ended while its client was there, and nothing reached it afterwards.
    EXPECT_FALSE(firstClient->marked.has_value()) << tc.name;
    EXPECT_EQ(firstClient->lateCalls, 0) << tc.name;
  }
}

}  // namespace
}  // namespace navo::ui
