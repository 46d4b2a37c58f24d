// The overlay layer and the popover: elements above the content in the caller's
// direction, focus handed back to the opener when an overlay child goes away,
// and the popover's closing rules.
#include <gtest/gtest.h>

#include "navo/ui/widgets/overlay.h"
#include "widgets/widget_window.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::WidgetWindow;

TEST(OverlayLayerTest, ChildrenGoToTheLayerInTheCallersDirection) {
  Node *inside = nullptr, *layer = nullptr;
  WidgetWindow w([&](Context& c) {
    Box(c).Direction(RightToLeft).Children([&] { Overlay(c, [&] { inside = N(Box(c).Size(10, 10)); }); });
    layer = c.build()->overlay;
  });
  w.frame();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(inside->parent, layer);
  EXPECT_TRUE(inside->rtl());
  // The layer keeps its own direction; it covers the window above the content.
  EXPECT_FALSE(layer->rtl());
  EXPECT_EQ(layer->parent, w.e.build.root);
  EXPECT_EQ(layer->w, 800);
  EXPECT_EQ(layer->h, 600);
}

TEST(OverlayLayerTest, ClosingAChildReturnsFocusToItsOpener) {
  struct Case {
    const char* name;
    bool openerStays;
    bool want;  // focus back on the opener
  } cases[] = {{"opener still built", true, true}, {"opener gone", false, false}};
  for (const Case& k : cases) {
    bool show = false, keepOpener = true;
    uint64_t opener = 0, inner = 0;
    WidgetWindow w([&](Context& c) {
      if (keepOpener) {
        c.Key("opener");
        opener = N(Box(c).Size(40, 20).Focusable().AutoFocus())->id;
      }
      Box(c).Size(40, 20).Focusable();
      if (show) Overlay(c, [&] { inner = N(Box(c).Size(50, 50).Focusable().AutoFocus())->id; });
    });
    w.frame();
    ASSERT_EQ(w.e.focusState.focused, opener) << k.name;
    show = true;
    w.frame();
    ASSERT_EQ(w.e.focusState.focused, inner) << k.name;
    ASSERT_EQ(w.e.focusState.openers.size(), 1u) << k.name;
    EXPECT_EQ(w.e.focusState.openers[0].second, opener) << k.name;
    show = false;
    keepOpener = k.openerStays;
    w.frame();
    EXPECT_EQ(w.e.focusState.focused, k.want ? opener : 0) << k.name;
    EXPECT_TRUE(w.e.focusState.openers.empty()) << k.name;
  }
}

TEST(OverlayLayerTest, AnOverlayShownAgainKeepsItsFirstOpener) {
  bool show = false;
  uint64_t a = 0, b = 0;
  WidgetWindow w([&](Context& c) {
    a = N(Box(c).Size(40, 20).Focusable().AutoFocus())->id;
    b = N(Box(c).Size(40, 20).Focusable())->id;
    if (show) Overlay(c, [&] { Box(c).Size(50, 50); });
  });
  w.frame();
  show = true;
  w.frame();
  // The focus moves on while the overlay is up: the entry still names the first
  // opener.
  w.e.focusState.focused = b;
  w.frame();
  ASSERT_EQ(w.e.focusState.openers.size(), 1u);
  EXPECT_EQ(w.e.focusState.openers[0].second, a);
}

// A popover on a 100x30 anchor at (20, 20) above a 200x200 box, with a 60x40
// filler inside the popup.
struct PopoverWindow : WidgetWindow {
  bool open = true, backdrop = false;
  int built = 0, dismissed = 0, underHits = 0;
  Node *anchor = nullptr, *popup = nullptr, *under = nullptr;
  PopoverWindow() {
    view = [this](Context& c) {
      Box(c).Padding(20).Children([&] {
        anchor = N(Box(c).Size(100, 30).Focusable());
        under = N(Box(c).Size(200, 200));
      });
      if (under->Clicked()) underHits++;
      Element p = popover(c, Element::wrap(anchor), &open, backdrop, [&](Element) { Box(c).Size(60, 40); });
      if (p.Valid()) {
        built++;
        popup = N(p);
        if (p.Dismissed()) dismissed++;
      }
    };
  }
};

TEST(PopoverTest, ClosingRules) {
  enum Act { kEscape, kPressOutside, kPressAnchor, kPressPopup, kNothing };
  struct Case {
    const char* name;
    bool backdrop;
    Act act;
    bool closes;
  } cases[] = {
      {"escape closes", false, kEscape, true},
      {"escape closes with backdrop", true, kEscape, true},
      {"press outside closes", false, kPressOutside, true},
      {"press on the anchor keeps it", false, kPressAnchor, false},
      {"press inside the popup keeps it", false, kPressPopup, false},
      {"backdrop click closes", true, kPressOutside, true},
      {"click inside with backdrop keeps it", true, kPressPopup, false},
      {"nothing happens", false, kNothing, false},
  };
  for (const Case& k : cases) {
    PopoverWindow w;
    w.backdrop = k.backdrop;
    w.frame();
    w.frame();
    ASSERT_NE(w.popup, nullptr) << k.name;
    // Below the anchor, start edges aligned.
    Rect pr = w.popup->Bounds();
    Rect ar = w.anchor->Bounds();
    EXPECT_EQ(ar.X, 20) << k.name;
    EXPECT_EQ(ar.W, 100) << k.name;
    EXPECT_EQ(pr.X, 20) << k.name;
    EXPECT_EQ(pr.Y, 50) << k.name;
    switch (k.act) {
      case kEscape:
        w.key(Modifiers::kNone, Key::kEscape);
        break;
      case kPressOutside:
        w.click(200, 150);
        break;
      case kPressAnchor:
        w.click(70, 35);
        break;
      case kPressPopup:
        w.click(50, 70);
        break;
      case kNothing:
        break;
    }
    w.dismissed = 0;
    w.built = 0;
    w.frame();
    EXPECT_EQ(w.open, !k.closes) << k.name;
    EXPECT_EQ(w.dismissed > 0, k.closes) << k.name;
    // The popup is still built in the pass in which it closed.
    EXPECT_GT(w.built, 0) << k.name;
    // With a backdrop the press does not reach the element under it.
    if (k.act == kPressOutside) {
      EXPECT_EQ(w.underHits, k.backdrop ? 0 : 1) << k.name;
    }
    w.built = 0;
    w.frame();
    EXPECT_EQ(w.built > 0, !k.closes) << k.name;
  }
}

TEST(PopoverTest, ClosedFlagBuildsNothing) {
  PopoverWindow w;
  w.open = false;
  w.frame();
  EXPECT_EQ(w.built, 0);
  EXPECT_EQ(w.e.build.overlay, nullptr);
}

}  // namespace
}  // namespace navo::ui
