// Translation of SDL events the X server in the tests cannot produce (input-method composition,
// fractional wheel deltas, side buttons, dropped files), built as SDL delivers them.
#include <cstring>

#include "fixture.h"

namespace navo::sdl::test {
namespace {

using K = platform::SurfaceEventKind;

// Zeroing the event and copying at most one byte less than the buffer holds keeps the text
// null-terminated. The start value counts characters, not bytes: "に" takes three bytes in UTF-8,
// yet its end is passed as 1.
SDL_Event Editing(const char* text, int start) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
  e.edit.start = start;
  return e;
}

SDL_Event Typed(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

TEST(TranslatorTest, CompositionAtTheCaretThenCommittedText) {
  // One translator serves the whole sequence because it remembers whether a composition is open.
  // The first empty edit closes one and is reported, while the same event at the end finds none
  // open and yields nothing.
  Translator t;
  auto a = t.Translate(Editing("に", 1), 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Kind, K::Composition);
  EXPECT_EQ(a[0].Text, "に");
  EXPECT_EQ(a[0].Caret, 1);
  auto b = t.Translate(Editing("にほ", 2), 1);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].Caret, 2);
  // The input method ends the composition (empty text), then commits.
  auto end = t.Translate(Editing("", 0), 1);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].Kind, K::Composition);
  EXPECT_EQ(end[0].Text, "");
  auto text = t.Translate(Typed("日本"), 1);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].Kind, K::Text);
  EXPECT_EQ(text[0].Text, "日本");
  // An empty composition with nothing being composed says nothing.
  EXPECT_TRUE(t.Translate(Editing("", 0), 1).empty());
}

TEST(TranslatorTest, ControlCharactersAreNotText) {
  Translator t;
  // Text made up entirely of control characters yields no event at all, rather than a Text event
  // with an empty string. In mixed input just the control character is dropped, so "a\rb" becomes
  // "ab".
  EXPECT_TRUE(t.Translate(Typed("\t"), 1).empty());
  EXPECT_TRUE(t.Translate(Typed("\x7f"), 1).empty());
  auto mixed = t.Translate(Typed("a\rb"), 1);
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].Text, "ab");
}

TEST(TranslatorTest, WheelDeltas) {
  struct Case {
    float x, y;
    Uint32 direction;
    double dx, dy;
    bool precise;
  };
  // One wheel unit counts as 99. The vertical sign is inverted, so y = 1 gives -99, while x = 1
  // keeps its sign and gives 99. A flipped direction turns y = 1 into +99, and a fractional delta
  // such as 0.5 gives -49.5 and marks the event precise.
  const Case cases[] = {
      {0, 1, SDL_MOUSEWHEEL_NORMAL, 0, -99, false},
      {0, -2, SDL_MOUSEWHEEL_NORMAL, 0, 198, false},
      {0, 0.5f, SDL_MOUSEWHEEL_NORMAL, 0, -49.5, true},
      {0, 1, SDL_MOUSEWHEEL_FLIPPED, 0, 99, false},
      {1, 0, SDL_MOUSEWHEEL_NORMAL, 99, 0, false},
  };
  for (const Case& c : cases) {
    Translator t;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = c.x;
    e.wheel.preciseY = c.y;
    e.wheel.direction = c.direction;
    e.wheel.mouseX = 40;
    e.wheel.mouseY = 20;
    // The second argument is the scale: the pointer at (40, 20) is reported as (20, 10), while the
    // deltas are not divided by it.
    auto got = t.Translate(e, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Kind, K::Scroll);
    EXPECT_EQ(got[0].DX, c.dx);
    EXPECT_EQ(got[0].DY, c.dy);
    EXPECT_EQ(got[0].Precise, c.precise);
    EXPECT_EQ(got[0].X, 20);
    EXPECT_EQ(got[0].Y, 10);
  }
}

TEST(TranslatorTest, SideButtonsAreBackAndForwardKeys) {
  for (auto [button, key] : {std::pair<Uint8, platform::Key>{SDL_BUTTON_X1, 76}, {SDL_BUTTON_X2, 77}}) {
    Translator t;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    // The press yields nothing. The release then delivers the key down and the key up together, in
    // that order, so the key is never left held.
    EXPECT_TRUE(t.Translate(e, 1).empty());
    e.type = SDL_MOUSEBUTTONUP;
    auto got = t.Translate(e, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Kind, K::KeyDown);
    EXPECT_EQ(got[1].Kind, K::KeyUp);
    EXPECT_EQ(got[0].Key, key);
    EXPECT_EQ(got[1].Key, key);
  }
}

TEST(TranslatorTest, DroppedFilesArriveTogether) {
  Translator t;
  SDL_Event e{};
  e.type = SDL_DROPBEGIN;
  EXPECT_TRUE(t.Translate(e, 1).empty());
  e.type = SDL_DROPFILE;
  // These strings own the path memory that the events point to, so the test relies on Translate
  // not freeing it.
  std::string a = "/tmp/a b.txt", b = "/tmp/ü.txt";
  e.drop.file = a.data();
  // Each file is held back inside the translator, and the complete event releases them as one
  // FileDrop in the order they came.
  EXPECT_TRUE(t.Translate(e, 1).empty());
  e.drop.file = b.data();
  EXPECT_TRUE(t.Translate(e, 1).empty());
  e.type = SDL_DROPCOMPLETE;
  e.drop.file = nullptr;
  auto got = t.Translate(e, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, K::FileDrop);
  EXPECT_EQ(got[0].Files, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(t.Translate(e, 1).empty());  // nothing left over
}

TEST(TranslatorTest, KeysWithoutMeaningAreShortcutsOnly) {
  Translator t;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = 0xE9;  // é on a French layout: no toolkit key
  e.key.keysym.scancode = SDL_SCANCODE_2;
  EXPECT_TRUE(t.Translate(e, 1).empty());
  // The same key press now counts because Ctrl is held. It has no toolkit key, so Key stays 0 and
  // the physical position identifies it.
  e.key.keysym.mod = KMOD_LCTRL;
  auto down = t.Translate(e, 1);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].Key, 0);
  EXPECT_EQ(down[0].PhysicalKey, 42);  // the key at the 2 position
  e.type = SDL_KEYUP;
  // With the modifier cleared, a press of this key would be ignored, but its release must still be
  // reported or a key seen going down would appear stuck.
  e.key.keysym.mod = 0;
  ASSERT_EQ(t.Translate(e, 1).size(), 1u);  // key up always
}

}  // namespace
}  // namespace navo::sdl::test
