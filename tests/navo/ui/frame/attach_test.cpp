// Content attachment: one content in two windows, theme and locale changes, detaching; and the
// element services that go with it (region, inner text).
#include <set>

#include "harness.h"
#include "host_support.h"
#include "navo/internal/text/system.h"
#include "navo/ui/element/inner_text.h"
#include "navo/ui/frame/attach.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;
using testing::N;

// Attaches a view's content to headless windows and drives it by hand: a test sends paint events,
// changes what the window reports, then reads back the counters the window keeps and the values
// the view captured. A frame runs when a test sends a paint event or takes a capture, so the order
// of sends and checks matters. The last test needs no window and reads texts from a tree built by
// the harness.
platform::SurfaceEvent paintEvent() {
  platform::SurfaceEvent e;
  e.Kind = platform::SurfaceEventKind::Paint;
  return e;
}

TEST(AttachTest, OneContentInTwoWindowsGetsTwoEngines) {
  base::FakeClock clock;
  std::set<Context*> contexts;
  std::vector<std::pair<float, float>> sizes;
  Content content = View([&](Context& c) {
    contexts.insert(&c);
    sizes.push_back(c.Size());
    Box(c).Size(10, 10).Background(Color{0, 0, 255, 255, {}});
  });
  support::HeadlessWindow a, b;
  a.Surface().size = {64, 48, 1};
  b.Surface().size = {32, 16, 2};
  content.AttachContent(&a.Conn(), clock);
  content.AttachContent(&b.Conn(), clock);
  // Attaching asks for the first frame.
  EXPECT_EQ(a.Surface().frameRequests, 1);
  EXPECT_EQ(b.Surface().frameRequests, 1);
  a.Send(paintEvent());  // a frame event is never reported as consumed
  b.Send(paintEvent());
  // The set holds context addresses, so two entries mean the windows did not share one context.
  EXPECT_EQ(contexts.size(), 2u);
  // The view sees logical units: the scale of 2 leaves 32 by 16 as it is and only enlarges the
  // presented frame.
  EXPECT_EQ(sizes, (std::vector<std::pair<float, float>>{{64, 48}, {32, 16}}));
  ASSERT_EQ(a.Surface().presents.size(), 1u);
  ASSERT_EQ(b.Surface().presents.size(), 1u);
  EXPECT_EQ(a.Surface().presents[0].Width, 64);
  EXPECT_EQ(b.Surface().presents[0].Width, 64);  // 32 logical at scale 2
  // Each window tells its own first frame.
  EXPECT_EQ(a.RunPosted(), 1);
  EXPECT_EQ(a.readies, 1);
  // Window b has presented too, but its posted work has not been run, so its count is still 0.
  EXPECT_EQ(b.readies, 0);
  // Detaching one leaves the other running.
  a.Conn().Detach();
  a.Send(paintEvent());
  EXPECT_EQ(a.Surface().presents.size(), 1u);
  b.Send(paintEvent());
  EXPECT_EQ(b.Surface().presents.size(), 2u);
  b.Conn().Detach();
}

TEST(AttachTest, OneHostQueryPerThemeChange) {
  base::FakeClock clock;
  support::HeadlessWindow w;
  w.Surface().size = {40, 30, 1};
  w.dark = true;
  Theme seen;
  // The content is a temporary, yet its view runs in later frames; the locals it captures by
  // reference must live until the last of them.
  View([&](Context& c) { seen = *c.Theme(); }).AttachContent(&w.Conn(), clock);
  w.Send(paintEvent());
  w.Send(paintEvent());
  w.Conn().Changed();
  w.Send(paintEvent());
  // Three frames share one query, even though Changed() came before the third.
  EXPECT_EQ(w.isDarkQueries, 1);
  EXPECT_EQ(w.preferencesQueries, 1);
  EXPECT_TRUE(seen.Dark);
  int requests = w.Surface().frameRequests;
  w.dark = false;
  w.ChangeTheme();
  EXPECT_EQ(w.Surface().frameRequests, requests + 1);
  w.Send(paintEvent());
  w.Send(paintEvent());
  EXPECT_EQ(w.isDarkQueries, 2);
  EXPECT_EQ(w.preferencesQueries, 2);
  EXPECT_FALSE(seen.Dark);
  w.Conn().Detach();
}

TEST(AttachTest, ThemeChangeDuringAFrameStillAsksForOne) {
  base::FakeClock clock;
  support::HeadlessWindow w;
  w.Surface().size = {40, 30, 1};
  bool change = false;
  View([&](Context&) {
    if (change) {
      // Cleared first, so that only one frame changes the theme from inside the view.
      change = false;
      w.dark = true;
      w.ChangeTheme();
    }
  }).AttachContent(&w.Conn(), clock);
  w.Send(paintEvent());
  int requests = w.Surface().frameRequests;
  change = true;
  w.Send(paintEvent());
  EXPECT_GT(w.Surface().frameRequests, requests);
  // The next frame reads the dark setting again.
  w.Send(paintEvent());
  EXPECT_EQ(w.isDarkQueries, 2);
  w.Conn().Detach();
}

TEST(AttachTest, LocaleChangeForcesAFullFrame) {
  base::FakeClock clock;
  text::System& ts = text::System::Shared();
  // The text system is shared by the whole process; its language is put back at the end so that
  // later tests do not run in de-CH.
  std::string before = ts.Language();
  support::HeadlessWindow w;
  w.Surface().size = {40, 30, 1};
  w.locale = "en-US";
  int builds = 0;
  std::string locale;
  View([&](Context& c) {
    builds++;
    locale = c.Locale();
    // As a painter animation does: only pixels change, so the next frame may be repaint-only.
    c.runtime()->schedule.repainting = true;
  }).AttachContent(&w.Conn(), clock);
  // Attaching alone sets the language, before any frame is painted.
  EXPECT_EQ(ts.Language(), "en-US");
  w.Send(paintEvent());
  EXPECT_EQ(locale, "en-US");
  int b = builds;
  w.Send(paintEvent());  // repaint-only: the view is not called
  EXPECT_EQ(builds, b);
  uint64_t gen = ts.Generation();
  w.locale = "de-CH";
  w.Conn().LocaleChanged();
  EXPECT_EQ(ts.Language(), "de-CH");
  EXPECT_NE(ts.Generation(), gen);
  w.Send(paintEvent());
  // The last build left the repainting flag set, so without the locale change this frame could
  // have skipped the view again.
  EXPECT_GT(builds, b);
  EXPECT_EQ(locale, "de-CH");
  w.Conn().Detach();
  ts.SetLanguage(before);
}

TEST(AttachTest, CaptureAndRegionThroughTheConnection) {
  base::FakeClock clock;
  support::HeadlessWindow w;
  w.Surface().size = {20, 10, 1};
  w.region = {"de-CH", 1, 24};
  Region seen;
  View([&](Context& c) {
    seen = c.Region();
    Box(c).Size(20, 10).Background(Color{1, 2, 3, 255, {}});
  }).AttachContent(&w.Conn(), clock);
  // No paint event has been sent yet, so the capture has to run the view itself, which also fills
  // in the region checked below.
  surface::Capture cap = w.Conn().Capture();
  EXPECT_EQ(cap.Width, 20);
  ASSERT_EQ(cap.Pixels.size(), 20u * 10u * 4u);
  // The box covers the window, so the first pixel has its colour: byte 0 is red, 1, and byte 3 is
  // alpha, 255.
  EXPECT_EQ(cap.Pixels[0], 1);
  EXPECT_EQ(cap.Pixels[3], 255);
  EXPECT_EQ(seen, (Region{"de-CH", 1, 24}));
  // Asked at every call: a changed setting shows at once.
  w.region.HourCycle = 12;
  w.Send(paintEvent());
  EXPECT_EQ(seen.HourCycle, 12);
  w.Conn().Detach();
}

TEST(InnerTextTest, VisibleTextsJoinedBySpaces) {
  testing::Harness h;
  std::string row, empty;
  h.view = [&](Context& c) {
    Element r = Row(c).Children([&] {
      Text(c, "A");
      Text(c, "hidden").Invisible();
      Box(c).Children([&] { Text(c, "B"); });
      Box(c).Invisible().Children([&] { Text(c, "C"); });
      Text(c, "");
    });
    // Read while the view is still running, once the row's children have been built.
    row = innerText(N(r));
    empty = innerText(N(Box(c)));
  };
  h.frame();
  // B is found inside its nested box, C is dropped with its invisible parent, and the empty text
  // adds no trailing space.
  EXPECT_EQ(row, "A B");
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace navo::ui
