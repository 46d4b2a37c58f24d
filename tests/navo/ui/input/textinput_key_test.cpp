// Input elements keyed after their builder (`TextInput(c, &s).Key("x")`): the element's engine
// moves to the keyed identity with its binding, so typing reaches the string and Enter submits,
// and the platform's text-input client is always the one of the state that holds the engine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input_harness.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textinput.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

struct KeyedInput {
  testing::ScriptedText text;
  testing::InputHarness h;
  std::function<Element(Context&)> build;
  uint64_t id = 0;
  Node* node = nullptr;  // the element of the last pass
  int submits = 0;

  explicit KeyedInput(std::function<Element(Context&)> b) : build(std::move(b)) {
    h.e.painting.text = &text.sys;
    h.view = [this](Context& c) {
      Element e = build(c);
      e.Width(300).Height(120);
      Node* n = testing::N(e);
      node = n;
      if (n == nullptr) return;
      id = n->id;
      if (n->Submitted()) submits++;
    };
    h.frame();
    h.e.focusState.focused = id;
    h.frame();
  }
  void type(std::string_view t) {
    EditEvent e;
    e.kind = editInsert;
    e.text = std::string(t);
    h.e.editing.edit(e);
    h.frame();
  }
  void key(Key k) {
    h.e.keyboard.keyDown(Modifiers::kNone, k, k, false);
    h.frame();
  }
  // The caret the platform's client reports, read only through a client of the state that holds
  // the engine (a client of any other state would be a dangling pointer).
  int clientCaret() {
    State* s = h.st(id);
    if (s == nullptr || s->editor == nullptr || s->textClient == nullptr) return -1;
    return s->textClient->Selection().Range.End;
  }
};

TEST(KeyedTextInputTest, TypingAndEnterReachTheStringAfterKey) {
  struct Case {
    const char* name;
    std::function<Element(Context&, std::string*)> build;
    bool submits;  // Enter submits (a single line) or inserts a line break (a text area)
  } cases[] = {
      {"TextInput keyed", [](Context& c, std::string* s) { return TextInput(c, s).Key("x"); }, true},
      {"TextInputBase keyed", [](Context& c, std::string* s) { return TextInputBase(c, s).Key(7); }, true},
      {"option before the key",
       [](Context& c, std::string* s) { return TextInput(c, s).Placeholder("Name").Key("x"); }, true},
      {"option after the key",
       [](Context& c, std::string* s) { return TextInput(c, s).Key("x").Placeholder("Name"); }, true},
      {"TextArea keyed", [](Context& c, std::string* s) { return TextArea(c, s).Key("x"); }, false},
      {"not keyed", [](Context& c, std::string* s) { return TextInput(c, s); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = "ab";
    KeyedInput w([&](Context& cx) { return c.build(cx, &value); });
    ASSERT_NE(w.h.st(w.id), nullptr);
    ASSERT_NE(w.h.st(w.id)->editor, nullptr) << "the keyed state holds no engine";
    w.type("c");
    EXPECT_EQ(value, "abc");
    // A second edit in a later pass goes on from the same engine: the caret stayed at the end.
    w.type("d");
    EXPECT_EQ(value, "abcd");
    EXPECT_EQ(w.clientCaret(), 4);
    w.key(Key::kEnter);
    EXPECT_EQ(w.submits, c.submits ? 1 : 0);
    EXPECT_EQ(value, c.submits ? "abcd" : "abcd\n");
    EXPECT_EQ(w.clientCaret(), c.submits ? 4 : 5);
    // The application assigns its string: the keyed field follows.
    value = "new";
    w.h.frame();
    State* s = w.h.st(w.id);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->textClient, nullptr);
    EXPECT_EQ(s->textClient->TextForRange({0, 10}).first, "new");
  }
}

TEST(KeyedTextInputTest, AKeyedBufferAreaKeepsItsBuffer) {
  auto buf = NewTextBuffer("hello");
  KeyedInput w([&](Context& c) { return TextAreaBuffer(c, buf).Key("area"); });
  w.type("!");
  EXPECT_EQ(buf->Snapshot().String(), "hello!");
  w.key(Key::kEnter);
  EXPECT_EQ(buf->Snapshot().String(), "hello!\n");
}

// Whatever the binding (none, a key that changes between passes, a key given up), Enter and the
// platform's calls find the client of the element's own engine, never one of a state left behind.
TEST(KeyedTextInputTest, EnterNeverReachesAStaleClient) {
  struct Case {
    const char* name;
    std::function<Element(Context&, int pass)> build;
    std::vector<std::string> texts;  // the engine's text after each round
  } cases[] = {
      // An unbound input keeps what was typed in its own engine.
      {"unbound, keyed",
       [](Context& c, int) { return TextInput(c, nullptr).Key("x"); },
       {"a", "aa", "aaa", "aaaa"}},
      // Every pass makes a new state: the typed text went to the state of the pass before.
      {"key changes every pass",
       [](Context& c, int pass) { return TextInput(c, nullptr).Key(pass); },
       {"", "", "", ""}},
      {"keyed, then not",
       [](Context& c, int pass) { return pass < 3 ? TextInput(c, nullptr).Key("x") : TextInput(c, nullptr); },
       {"", "a", "aa", "aaa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pass = 0;
    KeyedInput w([&](Context& cx) { return c.build(cx, pass++); });
    std::vector<std::string> texts;
    for (int i = 0; i < 4; i++) {
      w.h.e.focusState.focused = w.id;
      w.type("a");
      w.key(Key::kEnter);
      State* s = w.h.st(w.id);
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->editor, nullptr);
      ASSERT_NE(s->textClient, nullptr);
      Editor* ed = inputEditor(w.node);
      ASSERT_NE(ed, nullptr);
      w.h.e.focusState.focused = w.id;
      EXPECT_EQ(s->textClient->TextForRange({0, 10}).first, ed->String());
      texts.push_back(ed->String());
    }
    EXPECT_EQ(texts, c.texts);
  }
}

}  // namespace
}  // namespace navo::ui
