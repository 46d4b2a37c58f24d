// Buttons, check boxes and links driven through a head-less window: clicks flip a check box
// once, a disabled one never, and a link opens only web and mail addresses outside the program.
#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/router.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {
namespace {

using testing::InputHarness;

// Records every URL the window is asked to open.
struct UrlHost : testing::InputHost {
  std::vector<std::string> opened;
  void openURL(std::string url, std::function<void(std::optional<base::Error>)>) override {
    opened.push_back(url);
  }
};

struct UrlHarness : InputHarness {
  UrlHost urls;
  Engine e2{[this](Context& c) {
              if (view) view(c);
            },
            &urls, &clock};
};

TEST(CheckboxTest, FlipsOncePerClickAndNeverWhenDisabled) {
  struct Case {
    const char* name;
    bool disabled, parentDisabled;
    int clicks;
    bool want;
    int changes;
  } cases[] = {
      {"one click", false, false, 1, true, 1},
      {"two clicks", false, false, 2, false, 2},
      {"disabled", true, false, 1, false, 0},
      {"inside a disabled parent", false, true, 1, false, 0},
  };
  for (const Case& k : cases) {
    bool value = false;
    int changes = 0;
    bool drawnChecked = false;
    InputHarness h([&](Context& c) {
      Box(c).Absolute().Left(0).Top(0).Size(300, 100).Disabled(k.parentDisabled).Children([&] {
        Element cb = Checkbox(c, &value, "Label");
        if (k.disabled) cb.Disabled(true);
        if (cb.Changed()) changes++;
        drawnChecked = testing::N(cb)->checked == 2;
      });
    });
    h.frame();
    for (int i = 0; i < k.clicks; i++) {
      h.click(5, 8);
      h.frame();
    }
    EXPECT_EQ(value, k.want) << k.name;
    EXPECT_EQ(changes, k.changes) << k.name;
    h.frame();
    EXPECT_EQ(drawnChecked, k.want) << k.name;
  }
}

TEST(CheckboxTest, CheckPathPoints) {
  Path p = checkPath(Rect{0, 0, 100, 50});
  ASSERT_EQ(p.cmds.size(), 3u);
  EXPECT_EQ(p.cmds[0].op, 0);
  EXPECT_FLOAT_EQ(p.cmds[0].pts[0].X, 22);
  EXPECT_FLOAT_EQ(p.cmds[0].pts[0].Y, 26);
  EXPECT_FLOAT_EQ(p.cmds[1].pts[0].X, 42);
  EXPECT_FLOAT_EQ(p.cmds[1].pts[0].Y, 35.5f);
  EXPECT_FLOAT_EQ(p.cmds[2].pts[0].X, 78);
  EXPECT_FLOAT_EQ(p.cmds[2].pts[0].Y, 15.5f);
}

TEST(ButtonTest, BordersAndColours) {
  Theme t = LightTheme();
  Node *plain = nullptr, *primary = nullptr, *own = nullptr;
  InputHarness h([&](Context& c) {
    c.SetTheme(&t);
    plain = testing::N(Button(c, "OK"));
    primary = testing::N(PrimaryButton(c, "Go"));
    own = testing::N(Button(c, "Own").Background(RGB(1, 2, 3)));
  });
  h.frame();
  EXPECT_EQ(plain->border[0], 1);
  EXPECT_EQ(plain->borderC, t.Border);
  EXPECT_EQ(plain->bg, t.Surface);
  EXPECT_EQ(primary->border[0], 0);
  EXPECT_EQ(primary->bg, t.Accent);
  // The style hook leaves a caller's background alone.
  own->rare().styleFn(own);
  EXPECT_EQ(own->bg, RGB(1, 2, 3));
}

TEST(CompactButtonTest, OneElementThatClicksAndShowsHoverAndPress) {
  Theme t = LightTheme();
  Node *compact = nullptr, *button = nullptr;
  int clicks = 0;
  bool disabled = false;
  InputHarness h([&](Context& c) {
    c.SetTheme(&t);
    Box(c).Absolute().Left(0).Top(0).Size(300, 100).Children([&] {
      Row(c).Children([&] {
        compact = testing::N(
            CompactButton(c, "12").Width(42).Height(20).FixedLineHeight(20).Disabled(disabled).OnClick(
                [&] { clicks++; }));
        button = testing::N(Button(c, "12").Width(42).Height(20));
      });
    });
  });
  h.frame();
  // The label is the element's own text, centred; the box is where a Button of that size is.
  ASSERT_NE(compact, nullptr);
  EXPECT_EQ(compact->kind, kindText);
  EXPECT_EQ(compact->first, nullptr);
  EXPECT_EQ(compact->text, "12");
  EXPECT_EQ(compact->ts.align, AlignCenter);
  EXPECT_EQ(button->first->kind, kindText);
  EXPECT_FLOAT_EQ(compact->w, button->w);
  EXPECT_FLOAT_EQ(compact->h, button->h);
  EXPECT_EQ(compact->bg, t.Surface);
  EXPECT_EQ(compact->border[0], 1);
  EXPECT_EQ(compact->borderC, t.Border);
  EXPECT_EQ(compact->rare().styleFn, nullptr);

  h.move(10, 10);
  h.frame();
  EXPECT_EQ(compact->bg, t.SurfaceHover);
  h.down(10, 10);
  h.frame();
  EXPECT_EQ(compact->bg, t.SurfacePressed);
  h.up(10, 10);
  h.frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(compact->bg, t.SurfaceHover);

  // A disabled one neither clicks nor lights up.
  disabled = true;
  h.frame();
  h.click(10, 10);
  h.frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(compact->bg, t.Surface);
}

TEST(LinkTest, OpensOnlyWebAndMailAddresses) {
  struct Case {
    const char* target;
    bool opened;
  } cases[] = {
      {"https://example.com/a", true},
      {"HTTP://example.com", true},
      {"mailto:a@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ssh://host", false},
      {"/settings", false},
      {"vscode://x", false},
      {"", false},
  };
  for (const Case& k : cases) {
    UrlHarness h;
    h.view = [&](Context& c) { Link(c, "link", k.target).Absolute().Left(0).Top(0).Size(100, 20); };
    h.e2.themeState.themeOK = h.e2.themeState.darkKnown = h.e2.themeState.prefsKnown = true;
    h.e2.runFrame();
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::PointerDown;
    ev.X = 5;
    ev.Y = 5;
    ev.Clicks = 1;
    h.e2.event(ev);
    ev.Kind = platform::SurfaceEventKind::PointerUp;
    h.e2.event(ev);
    h.e2.runFrame();
    if (k.opened) {
      ASSERT_EQ(h.urls.opened.size(), 1u) << k.target;
      EXPECT_EQ(h.urls.opened[0], k.target);
    } else {
      EXPECT_TRUE(h.urls.opened.empty()) << k.target;
    }
  }
}

TEST(LinkTest, SchemeCheck) {
  EXPECT_TRUE(openableURL("hTtPs://x"));
  EXPECT_TRUE(openableURL("MAILTO:x@y"));
  EXPECT_FALSE(openableURL("https"));
  EXPECT_FALSE(openableURL("httpx://a"));
  EXPECT_FALSE(openableURL("data:text/html,hi"));
}

}  // namespace
}  // namespace navo::ui
