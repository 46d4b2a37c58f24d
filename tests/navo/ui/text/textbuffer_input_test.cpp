// The apply steps of string-bound and buffer-bound inputs: edits reach the application's value,
// other writers win, and a platform edit in a disabled or read-only field is taken back.
#include "navo/ui/text/textbuffer_input.h"

#include <gtest/gtest.h>

#include <thread>

#include "navo/ui/text/text_input_client.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;

EditEvent typedEdit(std::string_view t) {
  EditEvent e;
  e.kind = editInsert;
  e.text = std::string(t);
  return e;
}

// An engine bound to a buffer as the buffer-bound builder binds it.
struct BufferRig : EditorRig {
  explicit BufferRig(const std::shared_ptr<TextBuffer>& b) : EditorRig("", true) { ed->bindBuffer(b); }
  bool key(std::string_view t, InputFacts f = {true, false, true}) {
    queueEdit(*ed, typedEdit(t));
    return applyBuffer(*ed, f);
  }
};

TEST(BufferInputTest, TwoInputsOnOneBuffer) {
  auto buf = NewTextBuffer("hello");
  BufferRig a(buf), b(buf);
  uint64_t v = buf->Version();
  EXPECT_TRUE(a.key("!"));
  EXPECT_EQ(buf->Snapshot().String(), "hello!");
  EXPECT_EQ(buf->Version(), v + 1);
  EXPECT_FALSE(a->bufferDirty);
  // The other input follows at its next build.
  EXPECT_EQ(b->String(), "hello");
  b->syncBuffer();
  EXPECT_EQ(b->String(), "hello!");
  b.select(6, 6);
  EXPECT_TRUE(b.key("?"));
  EXPECT_EQ(buf->Snapshot().String(), "hello!?");
  // And the first one again, with its history emptied by the reload and its caret kept.
  EXPECT_TRUE(a.key("."));
  EXPECT_EQ(buf->Snapshot().String(), "hello!.?");
  EXPECT_EQ(a->undo.size(), 1u);
}

TEST(BufferInputTest, AnotherThreadsWriteBetweenTwoKeysReloadsFirst) {
  auto buf = NewTextBuffer("hello");
  BufferRig a(buf);
  a.key("x");
  ASSERT_EQ(a->String(), "hellox");
  ASSERT_EQ(a->undo.size(), 1u);
  {
    std::jthread writer([&] { buf->Set("HELLO WORLD"); });
  }
  a.wait(0.1);  // within the typing run: only the reload separates the keys
  a.key("y");
  EXPECT_EQ(buf->Snapshot().String(), "HELLO yWORLD");
  EXPECT_EQ(a->String(), "HELLO yWORLD");
  ASSERT_EQ(a->undo.size(), 1u);
  a->takeBack(false);
  EXPECT_EQ(a->String(), "HELLO WORLD");
}

TEST(BufferInputTest, DisabledOrReadOnlyElementTakesItsPublishedEditBack) {
  struct Case {
    const char* name;
    InputFacts facts;
    bool readOnly;
  };
  for (const Case& k :
       {Case{"disabled", {true, true, false}, false}, Case{"gone", {false, false, false}, false},
        Case{"read-only", {true, false, true}, true}}) {
    auto buf = NewTextBuffer("abc");
    BufferRig a(buf);
    WidgetTextInput client(a.ed.get());
    uint64_t v = buf->Version();
    client.ReplaceText(nullptr, "Z");
    EXPECT_EQ(buf->Snapshot().String(), "abcZ") << k.name;
    EXPECT_TRUE(a->bufferDirty) << k.name;
    // The options the element was shown with when the edit came; this build declares none.
    a->readOnly = k.readOnly;
    rollOptions(*a);
    EXPECT_FALSE(a->readOnly);
    EXPECT_FALSE(applyBuffer(*a, k.facts)) << k.name;
    EXPECT_EQ(buf->Version(), v + 2) << k.name;  // the publish and the restore
    EXPECT_EQ(buf->Snapshot().String(), "abc") << k.name;
    EXPECT_EQ(a->String(), "abc") << k.name;
    EXPECT_TRUE(a->undo.empty()) << k.name;
    EXPECT_FALSE(a->bufferDirty) << k.name;
    EXPECT_FALSE(a->readOnly) << k.name;  // this build's options are back
  }
}

TEST(BufferInputTest, APublishedPlatformEditIsReportedOnce) {
  auto buf = NewTextBuffer("abc");
  BufferRig a(buf);
  WidgetTextInput client(a.ed.get());
  client.ReplaceText(nullptr, "d");
  EXPECT_TRUE(applyBuffer(*a, {true, false, true}));
  EXPECT_FALSE(applyBuffer(*a, {true, false, true}));
  EXPECT_EQ(buf->Snapshot().String(), "abcd");
}

TEST(BufferInputTest, AFailedPublishDropsTheEnginesEdit) {
  auto buf = NewTextBuffer("base");
  BufferRig a(buf);
  // Another writer moves the buffer on; the engine edits without having followed it.
  buf->Replace(0, 0, ">");
  a->insert("!");
  a->publish();
  EXPECT_EQ(buf->Snapshot().String(), ">base");
  EXPECT_EQ(a->String(), ">base");
  EXPECT_TRUE(a->undo.empty());
  EXPECT_FALSE(a->bufferDirty);
  EXPECT_EQ(a->published.Version(), buf->Version());
}

TEST(BufferInputTest, ADisabledElementDropsItsQueueAndComposition) {
  auto buf = NewTextBuffer("abc");
  BufferRig a(buf);
  queueEdit(*a, typedEdit("x"));
  a->compose = "k";
  EXPECT_FALSE(applyBuffer(*a, {true, true, true}));
  EXPECT_TRUE(a->queue.empty());
  EXPECT_EQ(a->compose, "");
  EXPECT_EQ(buf->Snapshot().String(), "abc");
}

TEST(BufferInputTest, QueuedKeysApplyUnderTheShownOptions) {
  auto buf = NewTextBuffer("abc");
  BufferRig a(buf);
  a->readOnly = true;
  rollOptions(*a);
  queueEdit(*a, typedEdit("x"));
  EXPECT_FALSE(applyBuffer(*a, {true, false, true}));
  EXPECT_EQ(buf->Snapshot().String(), "abc");
}

// ---- string-bound ----

struct StringRig : EditorRig {
  std::string value;
  explicit StringRig(std::string_view t) : EditorRig(t), value(t) { ed->value = &value; }
};

TEST(StringInputTest, AnEditReachesTheString) {
  StringRig r("ab");
  queueEdit(*r, typedEdit("c"));
  EXPECT_TRUE(applyString(*r, {true, false, true}));
  EXPECT_EQ(r.value, "abc");
  EXPECT_FALSE(applyString(*r, {true, false, true}));
}

TEST(StringInputTest, APlatformEditAndTheApplicationsString) {
  struct Case {
    const char* name;
    InputFacts facts;
    bool readOnly;
    const char* assigned;  // what the application assigned meanwhile, or null
    std::string want;
    bool changed;
  };
  for (const Case& k : {Case{"stands", {true, false, true}, false, nullptr, "abZ", true},
                        Case{"application wins", {true, false, true}, false, "new", "new", false},
                        Case{"disabled", {true, true, true}, false, nullptr, "ab", false},
                        Case{"read-only", {true, false, true}, true, nullptr, "ab", false},
                        Case{"gone", {false, false, false}, false, nullptr, "ab", false}}) {
    StringRig r("ab");
    WidgetTextInput client(r.ed.get());
    client.SetMarkedText(nullptr, "Z", {1, 1});
    client.ReplaceText(nullptr, "Z");
    ASSERT_TRUE(r->nativeDirty) << k.name;
    if (k.assigned != nullptr) r.value = k.assigned;
    r->readOnly = k.readOnly;
    rollOptions(*r);
    EXPECT_EQ(applyString(*r, k.facts), k.changed) << k.name;
    EXPECT_EQ(r.value, k.want) << k.name;
    EXPECT_EQ(r->String(), k.want) << k.name;
    EXPECT_FALSE(r->nativeDirty) << k.name;
  }
}

// Focus left with a composition running: the composed text is committed and reaches the string
// (the platform commits it too when its client goes away).
TEST(StringInputTest, UnfocusedElementCommitsItsComposition) {
  StringRig r("ab");
  WidgetTextInput client(r.ed.get());
  client.SetMarkedText(nullptr, "Z", {1, 1});
  EXPECT_TRUE(applyString(*r, {true, false, false}));
  EXPECT_EQ(r->compose, "");
  EXPECT_FALSE(r->compositionActive);
  EXPECT_EQ(r.value, "abZ");
  EXPECT_FALSE(r->nativeDirty);
  // A disabled element drops it.
  client.SetMarkedText(nullptr, "Q", {1, 1});
  EXPECT_FALSE(applyString(*r, {true, true, false}));
  EXPECT_EQ(r->compose, "");
  EXPECT_EQ(r.value, "abZ");
}

TEST(StringInputTest, WithShownSwapsTheOptionsForTheStep) {
  EditorRig r("x");
  r->password = true;
  rollOptions(*r);
  r->readOnly = true;
  bool seen = withShown(*r, [&] { return r->password && !r->readOnly; });
  EXPECT_TRUE(seen);
  EXPECT_FALSE(r->password);
  EXPECT_TRUE(r->readOnly);
}

}  // namespace
}  // namespace navo::ui
