// Input from the X server reaches the surface as the right events: keys typed with xdotool
// (shifted, with Ctrl or Alt, characters outside ASCII), clicks, double and triple clicks and
// wheel notches.
#include <thread>

#include "fixture.h"

namespace navo::sdl::test {
namespace {

using K = platform::SurfaceEventKind;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    win = std::make_unique<TestWindow>(200, 150, 400, 300);
    ASSERT_NE(win->window, nullptr) << SDL_GetError();
    ASSERT_TRUE(win->Mapped());
    Xdo({"windowfocus", "--sync", win->XID()});
    ASSERT_TRUE(StepUntil([&] { return !win->rec.Of({K::FocusIn}).empty(); }));

    // Two moves: --sync waits for the pointer to move, and it may already be at the second place.
    Xdo({"mousemove", "--sync", "--window", win->XID(), "5", "5"});
    Xdo({"mousemove", "--sync", "--window", win->XID(), "100", "80"});
    ASSERT_TRUE(StepUntil([&] { return !win->rec.Of({K::PointerMove}).empty(); }));
    start = win->rec.events.size();
  }
  void TearDown() override { win.reset(); }

  // Steps until n events of the kinds arrived after the set-up.
  std::vector<platform::SurfaceEvent> Await(std::vector<K> kinds, size_t n) {
    StepUntil([&] { return win->rec.Of(kinds, start).size() >= n; });
    // Let stragglers of the same input arrive, so too many events show up as a failure.
    Drain();
    return win->rec.Of(kinds, start);
  }

  std::unique_ptr<TestWindow> win;
  size_t start = 0;
};

struct KeySeen {
  K kind;
  platform::Key key = 0, phys = 0;
  platform::Modifiers mods = 0;
  std::string text;
  bool operator==(const KeySeen&) const = default;
};

std::vector<KeySeen> Keys(const std::vector<platform::SurfaceEvent>& events) {
  std::vector<KeySeen> out;
  for (const auto& e : events) out.push_back({e.Kind, e.Key, e.PhysicalKey, e.Mods, e.Text});
  return out;
}

void PrintTo(const KeySeen& k, std::ostream* os) {
  *os << "{kind " << int(k.kind) << " key " << k.key << " phys " << k.phys << " mods " << int(k.mods)
      << " text \"" << k.text << "\"}";
}

TEST_F(InputTest, KeysWithModifiersAndTheirText) {
  struct Case {
    std::string combo;
    std::vector<KeySeen> want;
  };
  const std::vector<Case> cases = {
      {"a", {{K::KeyDown, 50, 50, 0, ""}, {K::Text, 0, 0, 0, "a"}, {K::KeyUp, 50, 50, 0, ""}}},
      // xdotool lets go of the keys in the order it pressed them: the modifier first.
      {"shift+a",
       {{K::ModifiersChanged, 0, 0, 1, ""}, {K::KeyDown, 50, 50, 1, ""}, {K::Text, 0, 0, 0, "A"},
        {K::ModifiersChanged, 0, 0, 0, ""}, {K::KeyUp, 50, 50, 0, ""}}},
      {"shift+1",
       {{K::ModifiersChanged, 0, 0, 1, ""}, {K::KeyDown, 41, 41, 1, ""}, {K::Text, 0, 0, 0, "!"},
        {K::ModifiersChanged, 0, 0, 0, ""}, {K::KeyUp, 41, 41, 0, ""}}},
      {"ctrl+c",
       {{K::ModifiersChanged, 0, 0, 2, ""}, {K::KeyDown, 52, 52, 2, ""},
        {K::ModifiersChanged, 0, 0, 0, ""}, {K::KeyUp, 52, 52, 0, ""}}},
      {"alt+x",
       {{K::ModifiersChanged, 0, 0, 4, ""}, {K::KeyDown, 73, 73, 4, ""},
        {K::ModifiersChanged, 0, 0, 0, ""}, {K::KeyUp, 73, 73, 0, ""}}},
      {"ctrl+shift+z",
       {{K::ModifiersChanged, 0, 0, 2, ""}, {K::ModifiersChanged, 0, 0, 3, ""},
        {K::KeyDown, 75, 75, 3, ""}, {K::ModifiersChanged, 0, 0, 2, ""},
        {K::ModifiersChanged, 0, 0, 0, ""}, {K::KeyUp, 75, 75, 0, ""}}},
      {"Return", {{K::KeyDown, 1, 0, 0, ""}, {K::KeyUp, 1, 0, 0, ""}}},
      {"BackSpace", {{K::KeyDown, 3, 0, 0, ""}, {K::KeyUp, 3, 0, 0, ""}}},
      {"Tab", {{K::KeyDown, 4, 0, 0, ""}, {K::KeyUp, 4, 0, 0, ""}}},
      {"F5", {{K::KeyDown, 20, 0, 0, ""}, {K::KeyUp, 20, 0, 0, ""}}},
      {"Left", {{K::KeyDown, 12, 0, 0, ""}, {K::KeyUp, 12, 0, 0, ""}}},
      {"bracketleft",
       {{K::KeyDown, 35, 35, 0, ""}, {K::Text, 0, 0, 0, "["}, {K::KeyUp, 35, 35, 0, ""}}},
  };
  const std::vector<K> kinds = {K::KeyDown, K::KeyUp, K::Text, K::ModifiersChanged};
  for (const Case& c : cases) {
    start = win->rec.events.size();
    Xdo({"key", "--clearmodifiers", c.combo});
    EXPECT_EQ(Keys(Await(kinds, c.want.size())), c.want) << c.combo;
  }
}

TEST_F(InputTest, CharactersOutsideAsciiArriveAsText) {
  struct Case {
    std::string keysym, text;
  };
  const Case cases[] = {{"eacute", "é"}, {"ssharp", "ß"}, {"U6F22", "漢"}, {"U1F600", "😀"}};
  // Spare key codes carry the characters for the test (xdotool's own remapping is undone before
  // the loop reads the key).
  int code = 250;
  for (const Case& c : cases) ASSERT_TRUE(MapKey(code++, c.keysym));
  Drain();
  for (const Case& c : cases) {
    start = win->rec.events.size();
    Xdo({"key", c.keysym});
    auto got = Await({K::Text}, 1);
    ASSERT_EQ(got.size(), 1u) << c.keysym;
    EXPECT_EQ(got[0].Text, c.text);
    // No layout key stands for the character: key events only reach the toolkit as shortcuts.
    EXPECT_TRUE(win->rec.Of({K::KeyDown}, start).empty()) << c.keysym;
  }
  for (int k = 250; k < code; ++k) MapKey(k, "");
}

TEST_F(InputTest, ClicksCarryTheirCountAndPosition) {
  Xdo({"click", "1"});
  auto one = Await({K::PointerDown, K::PointerUp}, 2);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].Kind, K::PointerDown);
  EXPECT_EQ(one[0].Button, 0);
  EXPECT_EQ(one[0].Clicks, 1);
  EXPECT_EQ(one[0].X, 100);
  EXPECT_EQ(one[0].Y, 80);
  EXPECT_EQ(one[1].Kind, K::PointerUp);

  // Past the double-click time a press counts one again.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  for (int want : {2, 3}) {
    TheLoop().Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    TheLoop().Step();
    start = win->rec.events.size();
    Xdo({"click", "--repeat", std::to_string(want), "--delay", "30", "1"});
    auto downs = Await({K::PointerDown}, want);
    ASSERT_EQ(downs.size(), static_cast<size_t>(want));
    for (int i = 0; i < want; ++i) EXPECT_EQ(downs[i].Clicks, i + 1) << want;
  }

  // The secondary and middle buttons, each counted on its own.
  start = win->rec.events.size();
  Xdo({"click", "3"});
  Xdo({"click", "2"});
  auto other = Await({K::PointerDown}, 2);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].Button, 1);
  EXPECT_EQ(other[0].Clicks, 1);
  EXPECT_EQ(other[1].Button, 2);
  EXPECT_EQ(other[1].Clicks, 1);
}

TEST_F(InputTest, WheelNotches) {
  Xdo({"click", "4"});  // away from the user: towards the start
  Xdo({"click", "5"});
  Xdo({"click", "5"});
  auto got = Await({K::Scroll}, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].DY, -99);
  EXPECT_EQ(got[1].DY, 99);
  EXPECT_EQ(got[2].DY, 99);
  for (auto& e : got) {
    EXPECT_FALSE(e.Precise);
    EXPECT_EQ(e.DX, 0);
    EXPECT_EQ(e.X, 100);
    EXPECT_EQ(e.Y, 80);
  }
}

TEST_F(InputTest, PositionsAreInDeviceIndependentPixels) {
  win->rec.scale = 2;
  Xdo({"mousemove", "--sync", "--window", win->XID(), "60", "40"});
  Xdo({"click", "1"});
  auto got = Await({K::PointerDown}, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].X, 30);
  EXPECT_EQ(got[0].Y, 20);
}

}  // namespace
}  // namespace navo::sdl::test
