// An open select and an alert dialog laid out with real fonts (the test fonts only), drawn
// head-less by the software renderer and read back pixel by pixel: the popup under its trigger
// with the highlighted option in Accent, the card centred and no wider than the window less 40 px.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/feedback.h"
#include "navo/ui/widgets/select_parts.h"
#include "pixels.h"
#include "test_fonts.h"
#include "widgets/widget_window.h"

namespace navo::ui {
namespace {

using testing::At;
using testing::N;
using testing::Px;
using testing::WidgetWindow;

// A widget window whose layout and painting use a text system over the test fonts.
struct DrawnWindow : WidgetWindow {
  text::System sys{testing::TestEngine()};
  SystemTextMeasurer measurer{&sys};
  DrawnWindow() {
    e.painting.text = &sys;
    e.measurer = &measurer;
    e.themeState.theme = LightTheme();
  }
  raster::Image render() {
    const scene::Scene& s = e.painting.scene;
    raster::Image img = raster::NewImage(s.Width, s.Height);
    raster::Render(&img, s);
    return img;
  }
};

bool Is(Px p, Color c, int tol = 2) {
  return std::abs(p.r - c.R) <= tol && std::abs(p.g - c.G) <= tol && std::abs(p.b - c.B) <= tol;
}

// Dark enough to be glyph ink on a light background.
bool Ink(Px p) { return p.r < 140 && p.g < 140 && p.b < 140; }

TEST(WidgetPixelsTest, AnOpenSelectDrawsItsPopupUnderTheTrigger) {
  DrawnWindow w;
  w.host.sz = {400, 300, 1};
  std::string value = "Banana";
  Node* trigger = nullptr;
  w.view = [&](Context& c) {
    Box(c).Padding(24).Children([&] { trigger = N(Select(c, &value, {"Apple", "Banana", "Cherry"})); });
  };
  w.frame();
  auto [x, y] = w.centre(trigger);
  w.clickAt(x, y);
  w.frame();
  raster::Image img = w.render();
  const Theme& t = w.e.themeState.theme;

  Rect tr = trigger->Bounds();
  ASSERT_GT(tr.W, 130);  // at least 35 units
  // The trigger: Surface inside its 1 px border, with its text in ink.
  {
    Px p = At(img, int64_t(tr.X + 4), int64_t(tr.Y + 4));
    // The pointer that opened it rests there: Surface, or SurfaceHover while hovered.
    EXPECT_TRUE(Is(p, t.Surface) || Is(p, t.SurfaceHover)) << p.r << "," << p.g << "," << p.b;
  }
  int triggerInk = 0;
  for (int64_t yy = int64_t(tr.Y); yy < int64_t(tr.Y + tr.H); yy++)
    for (int64_t xx = int64_t(tr.X); xx < int64_t(tr.X + tr.W / 2); xx++) triggerInk += Ink(At(img, xx, yy));
  EXPECT_GT(triggerInk, 10);

  // Down the column 12 px inside the trigger's start edge, below the trigger: the first pixel of
  // the panel's white padding lies one unit (4 px) and the 1 px border below the trigger.
  int64_t col = int64_t(tr.X + 12);
  int64_t below = int64_t(tr.Y + tr.H);
  int64_t panelTop = -1;
  for (int64_t yy = below; yy < below + 20; yy++) {
    if (Is(At(img, col, yy), t.Background, 1)) {
      panelTop = yy;
      break;
    }
  }
  EXPECT_EQ(panelTop, below + 4 + 1);
  // The highlighted option (the selected one, the second) is filled with Accent: a run of Accent
  // pixels starts one unit of panel padding below the first option.
  int accentRows = 0;
  int64_t firstAccent = -1;
  for (int64_t yy = below; yy < below + 120; yy++) {
    if (Is(At(img, col, yy), t.Accent)) {
      accentRows++;
      if (firstAccent < 0) firstAccent = yy;
    }
  }
  ASSERT_GT(firstAccent, panelTop);
  EXPECT_GE(accentRows, 20);  // an option is 1.5 units of padding twice around a text line
  // White (AccentText) glyph pixels inside the highlighted option.
  int whiteInAccent = 0;
  for (int64_t yy = firstAccent; yy < firstAccent + accentRows; yy++)
    for (int64_t xx = col; xx < int64_t(tr.X + tr.W - 12); xx++) {
      Px p = At(img, xx, yy);
      whiteInAccent += p.r > 200 && p.g > 200 && p.b > 200;
    }
  EXPECT_GT(whiteInAccent, 5);
  // The popup is at least as wide as the trigger: its white padding reaches in under the
  // trigger's end edge (below the corner arcs), and its border lies at or beyond it.
  EXPECT_TRUE(Is(At(img, int64_t(tr.X + tr.W - 3), panelTop + 10), t.Background, 1));
  EXPECT_TRUE(Is(At(img, int64_t(tr.X + 2), panelTop + 10), t.Background, 1));
  EXPECT_FALSE(Is(At(img, int64_t(tr.X - 1), panelTop + 10), t.Background, 1));
}

TEST(WidgetPixelsTest, AnAlertCardIsCentredAndNoWiderThanTheWindowLess40) {
  struct Case {
    float window;
    int64_t wantWidth;
  } cases[] = {{300, 260}, {600, 300}};
  for (const Case& k : cases) {
    DrawnWindow w;
    w.host.sz = {k.window, 300, 1};
    bool open = true;
    w.view = [&](Context& c) {
      AlertDialog(c, &open, "Allow clipboard access?", "The terminal wants to read the clipboard.",
                  {"Deny", "Allow"});
    };
    w.frame();
    raster::Image img = w.render();
    const Theme& t = w.e.themeState.theme;
    // The window is dimmed: white under black at alpha 102 is 153.
    Px corner = At(img, 2, 2);
    EXPECT_NEAR(corner.r, 153, 2);
    EXPECT_NEAR(corner.b, 153, 2);
    // The card's top: the first white pixel down the middle column.
    int64_t mid = int64_t(k.window / 2), top = -1;
    for (int64_t yy = 0; yy < 300; yy++) {
      if (Is(At(img, mid, yy), t.Background, 1)) {
        top = yy;
        break;
      }
    }
    ASSERT_GT(top, 0) << k.window;
    // Across the card 15 px below its top (inside its 20 px padding, below the corner arcs): a
    // run of white exactly as wide as the card, centred.
    int64_t row = top + 15, left = -1, right = -1;
    for (int64_t xx = 0; xx < int64_t(k.window); xx++) {
      if (Is(At(img, xx, row), t.Background, 1)) {
        if (left < 0) left = xx;
        right = xx;
      }
    }
    EXPECT_EQ(right - left + 1, k.wantWidth) << k.window;
    EXPECT_LE(right - left + 1, int64_t(k.window) - 40) << k.window;
    EXPECT_EQ(left, (int64_t(k.window) - k.wantWidth) / 2) << k.window;
    // The primary button's Accent fill and the title's ink lie inside the card.
    int accent = 0, ink = 0;
    for (int64_t yy = top; yy < top + 200 && yy < 300; yy++)
      for (int64_t xx = left; xx <= right; xx++) {
        Px p = At(img, xx, yy);
        accent += Is(p, t.Accent);
        ink += Ink(p);
      }
    EXPECT_GT(accent, 100) << k.window;
    EXPECT_GT(ink, 50) << k.window;
  }
}

// A form field with an error and a description: both texts are drawn under the field, the error
// in Danger first, then the description in TextMuted (grey, no red in it).
TEST(WidgetPixelsTest, AFieldShowsItsErrorInDangerAboveItsDescription) {
  DrawnWindow w;
  w.host.sz = {400, 200, 1};
  Node* field = nullptr;
  w.view = [&](Context& c) {
    Column(c).Padding(20).Children([&] {
      Element f = Box(c).Size(240, 28).Border(1, w.e.themeState.theme.Border).Focusable();
      f.Description("Letters and digits only").Error("This field is required");
      field = N(f);
    });
  };
  w.frame();
  raster::Image img = w.render();
  ASSERT_NE(field->next, nullptr);
  ASSERT_NE(field->next->next, nullptr);
  const Rect fr = field->Bounds(), er = field->next->Bounds(), dr = field->next->next->Bounds();
  EXPECT_GE(er.Y, fr.Y + fr.H);
  EXPECT_GE(dr.Y, er.Y + er.H);
  // Red ink (well above green and blue) and grey ink counted in a box.
  auto count = [&](Rect r) {
    std::pair<int, int> redGrey{0, 0};
    for (int64_t yy = int64_t(r.Y); yy < int64_t(r.Y + r.H); yy++)
      for (int64_t xx = int64_t(r.X); xx < int64_t(r.X + r.W); xx++) {
        Px p = At(img, xx, yy);
        if (p.r - p.g > 60 && p.r - p.b > 60) redGrey.first++;
        if (p.r < 200 && std::abs(p.r - p.g) < 24 && std::abs(p.g - p.b) < 24) redGrey.second++;
      }
    return redGrey;
  };
  auto [errRed, errGrey] = count(er);
  auto [descRed, descGrey] = count(dr);
  EXPECT_GT(errRed, 20);
  EXPECT_EQ(descRed, 0);
  EXPECT_GT(descGrey, 20);
  (void)errGrey;
  // Nothing is drawn between the field and the window's left padding edge.
  EXPECT_TRUE(Is(At(img, 5, int64_t(er.Y + er.H / 2)), w.e.themeState.theme.Background));
}

}  // namespace
}  // namespace navo::ui
