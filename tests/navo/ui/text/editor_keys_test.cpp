// Keys, commands, the key hook and the pointer of the editing engine, as tables; geometry comes
// from the scripted text engine (every rune 10 wide, lines 18 high at size 18).
#include <gtest/gtest.h>

#include <memory>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;
using testing::ScriptedText;
constexpr Modifiers kNo = Modifiers::kNone, kShift = Modifiers::kShift, kCtrl = Modifiers::kCtrl,
                    kAlt = Modifiers::kAlt, kSuper = Modifiers::kSuper;

TEST(EditorKeysTest, WantsTable) {
  struct Case {
    bool readOnly, multiline;
    Key key;
    Modifiers mods;
    bool wants;
  };
  const Case cases[] = {
      // Never claimed: they reach the window.
      {false, false, Key::kEscape, kNo, false},
      {false, true, Key::kTab, kNo, false},
      {false, false, Key::kTab, kShift, false},
      {false, false, Key::kF5, kNo, false},
      {false, false, Key::kBrowserBack, kNo, false},
      {false, false, Key::kBrowserForward, kAlt, false},
      // Always claimed.
      {false, false, Key::kBackspace, kCtrl | kAlt, true},
      {false, false, Key::kDelete, kNo, true},
      {false, false, Key::kHome, kSuper, true},
      {false, false, Key::kEnd, kShift, true},
      // Vertical keys: a text area always, a single line only with modifiers beyond Shift.
      {false, true, Key::kPageUp, kNo, true},
      {false, false, Key::kPageUp, kNo, false},
      {false, false, Key::kPageDown, kShift, false},
      {false, false, Key::kPageDown, kCtrl, true},
      {false, false, Key::kUp, kNo, false},
      {false, true, Key::kDown, kShift, true},
      {false, false, Key::kDown, kAlt, true},
      // Left and Right unless the modifiers are exactly Alt.
      {false, false, Key::kLeft, kNo, true},
      {false, false, Key::kLeft, kAlt, false},
      {false, false, Key::kRight, kAlt | kShift, false},
      {false, false, Key::kRight, kCtrl | kAlt, true},
      {false, false, Key::kRight, kCtrl | kShift, true},
      // The clipboard and undo letters: plain or with the primary modifier.
      {false, false, Key::kA, kNo, true},
      {false, false, Key::kA, kCtrl, true},
      {false, false, Key::kZ, kCtrl | kShift, true},
      {false, false, Key::kC, kAlt, false},
      {false, false, Key::kV, kSuper, false},
      {false, false, Key::kY, kCtrl | kAlt, false},
      // Everything else only without modifiers (Shift aside).
      {false, false, Key::kEnter, kNo, true},
      {false, false, Key::kEnter, kShift, true},
      {false, false, Key::kEnter, kCtrl, false},
      {false, false, Key::kSpace, kAlt, false},
      {false, false, Key::kInsert, kNo, true},
      {false, false, Key::kMinus, kCtrl, false},
      {false, false, Key::kGrave, kNo, true},
      {false, false, DigitKey(5), kShift, true},
      {false, false, LetterKey('q'), kNo, true},
      {false, false, LetterKey('q'), kCtrl, false},
      {false, false, Key::kContextMenu, kNo, true},
      {false, false, Key::kNone, kNo, true},
      // Read-only: moves only with Shift, select all and copy only with exactly the primary.
      {true, false, Key::kHome, kNo, false},
      {true, false, Key::kHome, kShift, true},
      {true, true, Key::kEnd, kCtrl | kShift, true},
      {true, false, Key::kLeft, kNo, false},
      {true, false, Key::kLeft, kShift, true},
      {true, false, Key::kUp, kShift | kAlt, true},
      {true, true, Key::kPageDown, kShift, false},
      {true, false, Key::kA, kCtrl, true},
      {true, false, Key::kA, kCtrl | kShift, false},
      {true, false, Key::kC, kCtrl, true},
      {true, false, Key::kV, kCtrl, false},
      {true, false, Key::kX, kCtrl, false},
      {true, false, Key::kBackspace, kNo, false},
      {true, false, Key::kEnter, kNo, false},
      {true, false, LetterKey('q'), kNo, false},
  };
  for (const Case& c : cases) {
    Editor ed;
    ed.readOnly = c.readOnly;
    ed.multiline = c.multiline;
    EXPECT_EQ(ed.wants(c.mods, c.key), c.wants)
        << KeyName(c.key) << " mods " << int(c.mods) << (c.readOnly ? " read-only" : "") << (c.multiline ? " area" : "");
  }
}

// Keys on a single-line input without a layout: text, anchor and caret after each.
TEST(EditorKeysTest, KeyTable) {
  struct Case {
    std::string text;
    int64_t anchor, caret;
    Key key;
    Modifiers mods;
    std::string want;
    int64_t wantAnchor, wantCaret;
  };
  const Case cases[] = {
      {"hello", 3, 3, Key::kUp, kNo, "hello", 0, 0},
      {"hello", 3, 3, Key::kDown, kNo, "hello", 5, 5},
      {"hello", 1, 1, Key::kDown, kShift, "hello", 1, 5},
      {"hello", 3, 3, Key::kHome, kNo, "hello", 0, 0},
      {"hello", 3, 3, Key::kEnd, kShift, "hello", 3, 5},
      {"foo bar", 7, 7, Key::kBackspace, kCtrl, "foo ", 4, 4},
      {"foo ", 4, 4, Key::kBackspace, kCtrl, "", 0, 0},
      {"foo bar", 0, 0, Key::kDelete, kCtrl, " bar", 0, 0},
      {"foo bar", 1, 5, Key::kBackspace, kNo, "far", 1, 1},
      {"foo bar", 5, 1, Key::kDelete, kNo, "far", 1, 1},
      {"abc", 0, 0, Key::kBackspace, kNo, "abc", 0, 0},
      {"abc", 3, 3, Key::kDelete, kNo, "abc", 3, 3},
      {"abc", 1, 1, Key::kRight, kNo, "abc", 2, 2},
      {"abc", 1, 1, Key::kLeft, kNo, "abc", 0, 0},
      {"abc", 0, 0, Key::kLeft, kNo, "abc", 0, 0},
      {"abc", 1, 1, Key::kRight, kShift, "abc", 1, 2},
      {"foo bar baz", 5, 5, Key::kRight, kCtrl, "foo bar baz", 7, 7},
      {"foo bar baz", 5, 5, Key::kLeft, kCtrl | kShift, "foo bar baz", 5, 4},
      {"abc", 0, 0, Key::kA, kCtrl, "abc", 0, 3},
      {"abc", 0, 0, Key::kA, kNo, "abc", 0, 0},  // a plain letter arrives as text, not here
      {"abc", 0, 0, Key::kEscape, kNo, "abc", 0, 0},
  };
  for (const Case& c : cases) {
    EditorRig r(c.text);
    r.select(c.anchor, c.caret);
    r.key(c.key, c.mods);
    SCOPED_TRACE(std::string(KeyName(c.key)) + " on " + c.text);
    EXPECT_EQ(r->String(), c.want);
    EXPECT_EQ(r->anchor, c.wantAnchor);
    EXPECT_EQ(r->caret, c.wantCaret);
  }
}

TEST(EditorKeysTest, EnterSubmitsOrBreaksTheLine) {
  EditorRig one("x");
  one.key(Key::kEnter, kShift);
  EXPECT_EQ(one->String(), "x");
  ASSERT_EQ(one.site->submits.size(), 1u);
  EXPECT_EQ(one.site->submits[0], kShift);
  EXPECT_EQ(one.site->consumed, 1);
  EditorRig area("x", true);
  area.key(Key::kEnter);
  EXPECT_EQ(area->String(), "x\n");
  EXPECT_TRUE(area.site->submits.empty());
}

TEST(EditorKeysTest, UndoAndRedoKeys) {
  for (auto [key, mods] : {std::pair{Key::kZ, kCtrl | kShift}, std::pair{Key::kY, kCtrl}}) {
    EditorRig r;
    r.type("a");
    r.key(Key::kZ, kCtrl);
    EXPECT_EQ(r->String(), "");
    r.key(key, mods);
    EXPECT_EQ(r->String(), "a") << KeyName(key);
  }
}

TEST(EditorKeysTest, CommandTable) {
  struct Case {
    const char* name;
    bool readOnly, password;
    int64_t anchor, caret;
    std::string want, clipboard;
  };
  const Case cases[] = {
      {"cut", false, false, 1, 3, "ad", "bc"},
      {"cut", false, true, 1, 3, "abcd", "(clip)"},
      {"cut", true, false, 1, 3, "abcd", "(clip)"},
      {"cut", false, false, 2, 2, "abcd", "(clip)"},
      {"copy", false, false, 3, 1, "abcd", "bc"},
      {"copy", true, false, 0, 4, "abcd", "abcd"},
      {"copy", false, true, 0, 4, "abcd", "(clip)"},
      {"paste", false, false, 1, 3, "a(clip)d", "(clip)"},
      {"pasteAndMatchStyle", false, false, 4, 4, "abcd(clip)", "(clip)"},
      {"paste", true, false, 1, 1, "abcd", "(clip)"},
      {"delete", false, false, 0, 2, "cd", "(clip)"},
      {"delete", false, false, 2, 2, "abcd", "(clip)"},
      {"bogus", false, false, 0, 2, "abcd", "(clip)"},
  };
  for (const Case& c : cases) {
    EditorRig r("abcd");
    r->readOnly = c.readOnly;
    r->password = c.password;
    r.site->clipboard = "(clip)";
    r.select(c.anchor, c.caret);
    r.command(c.name);
    EXPECT_EQ(r->String(), c.want) << c.name;
    EXPECT_EQ(r.site->clipboard, c.clipboard) << c.name;
  }
  EditorRig ro("abcd");
  ro->readOnly = true;
  ro.command("selectAll");
  EXPECT_EQ(ro->span(), std::make_pair(int64_t(0), int64_t(4)));
  ro.key(Key::kA, kCtrl);
  ro.key(Key::kC, kCtrl);
  EXPECT_EQ(ro.site->clipboard, "abcd");
}

TEST(EditorKeysTest, PasteHook) {
  for (bool takes : {true, false}) {
    EditorRig r("x");
    std::string seen;
    r->onPaste = [&](std::string_view t) {
      seen = std::string(t);
      return takes;
    };
    r.site->clipboard = "clip";
    r.key(Key::kV, kCtrl);
    EXPECT_EQ(seen, "clip");
    EXPECT_EQ(r.site->consumed, 1);
    EXPECT_EQ(r->String(), takes ? "x" : "xclip");
  }
  // An empty clipboard inserts nothing and opens no step.
  EditorRig e("x");
  e.command("paste");
  EXPECT_TRUE(e->undo.empty());
}

TEST(EditorKeysTest, KeyHookSeesALiveTextKey) {
  EditorRig r("abc");
  std::string inside;
  Key seenKey = Key::kNone;
  TextKey kept;
  r->onTextKey = [&](const TextKey& k) {
    inside = k.Text();
    seenKey = k.Key;
    kept = k;
    k.SetText("xyz");
    return true;
  };
  EXPECT_TRUE(r->textKey(kCtrl, Key::kEnter));
  EXPECT_EQ(inside, "abc");
  EXPECT_EQ(seenKey, Key::kEnter);
  EXPECT_EQ(r->String(), "xyz");
  EXPECT_EQ(r.site->consumed, 1);
  EXPECT_EQ(r.site->frames, 1);
  EXPECT_FALSE(r->keyRun->keying);
  EXPECT_DEATH(kept.Text(), "ui: a TextKey is valid only while its OnTextKey fn runs");
  // A key from an earlier run is dead during a later one.
  r->onTextKey = [&](const TextKey&) {
    EXPECT_DEATH(kept.SetText("no"), "ui: a TextKey is valid only while its OnTextKey fn runs");
    return false;
  };
  EXPECT_FALSE(r->textKey(kNo, Key::kF2));
  // Without a hook nothing is taken.
  r->onTextKey = nullptr;
  EXPECT_FALSE(r->textKey(kNo, Key::kF2));
}

TEST(EditorKeysTest, KeyHookOnABufferBoundEngineSetsTheBuffer) {
  EditorRig r;
  auto b = NewTextBuffer("one");
  r->bindBuffer(b);
  r.type("!");
  r->onTextKey = [&](const TextKey& k) {
    k.SetText("two");
    return true;
  };
  r->textKey(kNo, Key::kF3);
  EXPECT_EQ(b->String(), "two");
  EXPECT_EQ(r->String(), "two");
  EXPECT_TRUE(r->undo.empty());
}

// ---- with the scripted engine ----

TEST(EditorKeysTest, ClicksSelectCharactersWordsAndEverything) {
  ScriptedText ft;
  EditorRig r("foo   bar baz");
  ft.single(r);
  // A double click on the run of spaces selects it; dragging extends by whole words.
  r->press(2, 0, 42, 5);
  EXPECT_EQ(r->anchor, 3);
  EXPECT_EQ(r->caret, 6);
  r->drag(113, 5);  // inside "baz"
  EXPECT_EQ(r->anchor, 3);
  EXPECT_EQ(r->caret, 13);
  r->drag(12, 5);  // inside "foo": the word first clicked stays selected
  EXPECT_EQ(r->anchor, 6);
  EXPECT_EQ(r->caret, 0);
  r->release();
  // A triple click in a single-line input selects everything; dragging changes nothing.
  r->press(3, 0, 75, 5);
  EXPECT_EQ(r->span(), std::make_pair(int64_t(0), int64_t(13)));
  r->drag(5, 5);
  EXPECT_EQ(r->span(), std::make_pair(int64_t(0), int64_t(13)));
  r->release();
  // A single click puts the caret; Shift extends; the secondary button does nothing.
  r->press(1, 0, 21, 5);
  EXPECT_EQ(r->caret, 2);
  EXPECT_EQ(r->anchor, 2);
  r->press(1, 1, 91, 5);
  EXPECT_EQ(r->caret, 2);
  r->pressMods = kShift;
  r->press(1, 0, 91, 5);
  EXPECT_EQ(r->span(), std::make_pair(int64_t(2), int64_t(9)));
  // process keeps extending while the element is still pressed.
  r.site->pointer = Point{129, 5};
  r->process();
  EXPECT_EQ(r->span(), std::make_pair(int64_t(2), int64_t(13)));
}

TEST(EditorKeysTest, PressBeforeLayoutDoesNothing) {
  EditorRig r("abc");
  r.select(1, 1);
  r->press(1, 0, 100, 5);
  EXPECT_FALSE(r->dragging);
  EXPECT_EQ(r->caret, 1);
}

// PageDown moves by the element's height in lines, less one, at least one.
TEST(EditorKeysTest, PageKeysMoveByTheViewHeight) {
  struct Case {
    float height;
    int64_t wantLine;
  };
  for (Case c : {Case{200, 10}, Case{30, 1}, Case{0, 1}}) {
    ScriptedText ft;
    std::string text;
    for (int i = 0; i < 40; i++) text += "line" + std::to_string(i) + "\n";
    EditorRig r(text, true);
    r.select(0, 0);
    ft.area(r, 0, c.height);
    r.site->elementHeight = c.height;
    r.key(Key::kPageDown);
    EXPECT_EQ(r->buf.para(r->caret), c.wantLine) << c.height;
    EXPECT_EQ(r->anchor, r->caret);
    r.key(Key::kPageUp, kShift);
    EXPECT_EQ(r->caret, 0) << c.height;
    EXPECT_EQ(r->buf.para(r->anchor), c.wantLine);
  }
}

}  // namespace
}  // namespace navo::ui
