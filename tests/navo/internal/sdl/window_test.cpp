// Platform windows of the back end: creation from options, geometry in DIP, the window system's
// close request through ShouldClose, children closing with their parent, backgrounds and
// captures read back from the X server.
#include <png.h>

#include "fixture.h"
#include "navo/internal/sdl/window.h"

namespace navo::sdl::test {
namespace {

// Records what the back end reports; ShouldClose answers allowClose.
struct Handler : platform::WindowHandler {
  bool allowClose = true;
  // Counters rather than flags, so that a test can tell one notification from two, for example
  // when a window is closed twice.
  int shouldClose = 0, closed = 0, focused = 0, resized = 0, moved = 0;
  std::vector<platform::SurfaceEvent> events;

  void Blurred() override {}
  void Closed() override { ++closed; }
  void ClosedByPage() override {}
  void DownloadFinished(std::string_view, std::string_view, const std::optional<base::Error>&) override {}
  std::string DownloadStarted(std::string_view, std::string_view) override { return {}; }
  void EnteredFullScreen() override {}
  void Focused() override { ++focused; }
  void LeftFullScreen() override {}
  void LoadFailed(std::string_view, int, std::string_view) override {}
  void LoadFinished() override {}
  void Maximized() override {}
  void MenuItemClicked(int) override {}
  void Message(std::string_view) override {}
  void Minimized() override {}
  void Moved() override { ++moved; }
  void NavigationCommitted(std::string_view) override {}
  void NavigationStarted(std::string_view) override {}
  std::shared_ptr<platform::Window> NewWindow(const platform::NewWindowRequest&) override { return nullptr; }
  bool PermissionRequested(const std::vector<std::string>&, std::string_view) override { return false; }
  void RenderProcessGone(std::string_view) override {}
  void Resized() override { ++resized; }
  void Restored() override {}
  void SchemeDownload(std::string_view) override {}
  void SchemeRequest(platform::SchemeRequest*) override {}
  bool ShouldClose() override {
    // Counted before answering, so a test can wait for the question itself even when the answer is
    // a veto.
    ++shouldClose;
    return allowClose;
  }
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    // Stored by value, since the reference is only good for the duration of the call and tests
    // search the list afterwards.
    events.push_back(e);
    return true;
  }
  void TitleBarChanged() override {}
  void TitleChanged(std::string_view) override {}
  void Unmaximized() override {}
  bool WillNavigate(const platform::Navigation&) override { return true; }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so tests can take a working loop for
    // granted.
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  }
  // A failed creation is recorded as a non-fatal failure and returned as null, because a fatal
  // assertion cannot be used in a function that returns a value. The window reports to the handler
  // through the raw pointer, so tests declare the handler first and it outlives the window.
  std::shared_ptr<Window> Make(platform::WindowOptions o, Handler* h) {
    auto w = Window::Create(TheLoop(), o, h);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Message());
    return w ? *w : nullptr;
  }
  bool Shown(Window& w) {
    w.Show();
    // Visibility comes through the event loop, so the window may not be visible yet when Show
    // returns.
    return StepUntil([&] { return w.IsVisible(); });
  }
};

TEST_F(WindowTest, CentredWithTheRequestedSizeAndTitle) {
  Handler h;
  platform::WindowOptions o;
  o.Title = "Pelko Code";
  o.Width = 800;
  o.Height = 600;
  o.Center = true;
  o.Resizable = true;
  auto w = Make(o, &h);
  ASSERT_TRUE(w);
  ASSERT_TRUE(Shown(*w));
  Drain();
  // Centring gives x = (1920 - 800) / 2 = 560 and y = (1080 - 600) / 2 = 240.
  EXPECT_EQ(w->Bounds(), (platform::Rect{560, 240, 800, 600}));  // on the 1920x1080 screen
  EXPECT_EQ(w->ContentBounds(), (platform::Rect{560, 240, 800, 600}));
  EXPECT_EQ(w->Title(), "Pelko Code");
  EXPECT_TRUE(w->IsResizable());

  w->SetBounds({100, 50, 640, 480});
  Drain();
  EXPECT_EQ(w->Bounds(), (platform::Rect{100, 50, 640, 480}));
  w->SetTitle("* edited");
  EXPECT_EQ(w->Title(), "* edited");
  w->Close();
  // The count is read without stepping the loop, so Closed must be reported before Close returns.
  // A second Close reports nothing more, and a closed window answers with an empty rectangle.
  EXPECT_EQ(h.closed, 1);
  EXPECT_EQ(h.shouldClose, 0);  // closing from the program asks nobody
  w->Close();
  EXPECT_EQ(h.closed, 1);
  EXPECT_EQ(w->Bounds(), platform::Rect{});
}

TEST_F(WindowTest, CloseRequestGoesThroughShouldClose) {
  Handler h;
  h.allowClose = false;
  platform::WindowOptions o;
  o.Width = 200, o.Height = 100, o.X = 10, o.Y = 10, o.Closable = true;
  auto w = Make(o, &h);
  ASSERT_TRUE(Shown(*w));
  ASSERT_TRUE(SendCloseRequest(w->SDLWindow()));
  // The request travels through the X server and is handled only when the loop steps, so the test
  // waits for the question before checking that nothing was closed.
  ASSERT_TRUE(StepUntil([&] { return h.shouldClose == 1; }));
  EXPECT_EQ(h.closed, 0);
  EXPECT_TRUE(w->IsVisible());  // the veto kept it

  h.allowClose = true;
  ASSERT_TRUE(SendCloseRequest(w->SDLWindow()));
  ASSERT_TRUE(StepUntil([&] { return h.closed == 1; }));
  // The counter was not reset after the veto: one question for the refused request and one for the
  // accepted request make two.
  EXPECT_EQ(h.shouldClose, 2);
  EXPECT_EQ(w->SDLWindow(), nullptr);
}

TEST_F(WindowTest, ChildrenCloseWithTheirParentWithoutBeingAsked) {
  Handler ph, ch1, ch2;
  platform::WindowOptions o;
  o.Width = 200, o.Height = 100, o.X = 10, o.Y = 10, o.Closable = true;
  auto parent = Make(o, &ph);
  // The same options serve both children. Only the parent link differs from those the parent was
  // created with.
  o.Parent = parent;
  auto c1 = Make(o, &ch1);
  auto c2 = Make(o, &ch2);
  ASSERT_TRUE(parent && c1 && c2);
  c2->Close();  // a child that closed first is not closed again
  ASSERT_TRUE(SendCloseRequest(parent->SDLWindow()));
  ASSERT_TRUE(StepUntil([&] { return ph.closed == 1; }));
  // The children are checked without further stepping, so they must be closed by the time the
  // parent's own notification has been seen.
  EXPECT_EQ(ch1.closed, 1);
  EXPECT_EQ(ch1.shouldClose, 0);
  EXPECT_EQ(ch2.closed, 1);
  EXPECT_EQ(c1->SDLWindow(), nullptr);
}

TEST_F(WindowTest, BackgroundOfAWindowWithoutContentAndItsCapture) {
  Handler h;
  platform::WindowOptions o;
  o.Width = 64, o.Height = 40, o.X = 30, o.Y = 30;
  // The three colour channels differ, so a swapped channel order would fail the pixel checks
  // below.
  o.BackgroundColor = platform::Color{0x20, 0x40, 0x80, 0xFF};
  auto w = Make(o, &h);
  ASSERT_TRUE(Shown(*w));
  // Lets the drawing reach the X server before its pixels are read back.
  Drain();
  auto px = ReadWindowPixels(w->SDLWindow());
  ASSERT_TRUE(px.has_value());
  EXPECT_EQ(px->Pixels[0], 0x20);
  EXPECT_EQ(px->Pixels[1], 0x40);
  EXPECT_EQ(px->Pixels[2], 0x80);

  w->SetBackgroundColor({0x1E, 0x1E, 0x1E, 0xFF});
  // The outer optional tells whether the callback ran, the inner result whether the capture
  // succeeded. Both are checked before the bytes are used.
  std::optional<base::Result<std::string>> png;
  w->CapturePage([&](base::Result<std::string> r) { png = std::move(r); });
  // Nothing steps the loop between the call and this check, so the callback has to run before
  // CapturePage returns. The capture must also show the new background, although no frame was
  // awaited after setting it.
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(png->has_value()) << png->error().Message();
  png_image img{};
  // libpng refuses the image structure unless the version is set before reading begins.
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, (*png)->data(), (*png)->size()));
  // Must come after the header is read, which fills in the format of the file, and before the
  // buffer is sized, because the size depends on it: 64 x 40 pixels of 4 bytes are 10,240 bytes.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, which matches the size of the buffer.
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr));
  EXPECT_EQ(img.width, 64u);
  EXPECT_EQ(img.height, 40u);
  EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4)),
            (std::vector<uint8_t>{0x1E, 0x1E, 0x1E, 0xFF}));
}

TEST_F(WindowTest, ContentWindowsHaveASurfaceThatGetsTheirInput) {
  Handler h;
  platform::WindowOptions o;
  o.Width = 120, o.Height = 90, o.X = 300, o.Y = 300, o.Surface = true;
  auto w = Make(o, &h);
  ASSERT_NE(w->Surface(), nullptr);
  ASSERT_TRUE(Shown(*w));
  // The frame is only requested here. The Paint event arrives while the loop steps, possibly among
  // other events, hence the search through the whole list.
  w->Surface()->RequestFrame();
  ASSERT_TRUE(StepUntil([&] {
    for (auto& e : h.events) {
      if (e.Kind == platform::SurfaceEventKind::Paint) return true;
    }
    return false;
  }));
  auto size = w->Surface()->Size();
  // The surface reports its size divided by its own scale, so 120 is expected at scale 1 and 60 at
  // scale 2.
  EXPECT_EQ(size.Width, 120 / size.Scale);
  // The returned window is dropped at once. The check inside Make is what tests that creation
  // succeeded.
  Make({}, &h);  // a window without a surface
}

}  // namespace
}  // namespace navo::sdl::test

namespace navo::sdl::test {
namespace {

// Flyouts against an anchor in their parent, at scale 1: placed at creation, placed again when
// asked, flipped when only the other side fits, clamped to the work area.
class FlyoutTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base set-up starts the loop. A fatal failure in it returns from that function only, so
    // the override below is set even then, and TearDown still runs to clear it.
    WindowTest::SetUp();
    SetScaleOverride(1.0);
  }
  // The override is not tied to the fixture object. Left in place, it would force scale 1 on tests
  // that run later in the same process.
  void TearDown() override { SetScaleOverride(std::nullopt); }
  // Waits until the X server shows the window at want; the last geometry seen.
  std::array<int, 4> Settled(Window& w, std::array<int, 4> want) {
    std::array<int, 4> got{};
    // The result of the wait is ignored: on a timeout the last geometry is returned, so the
    // caller's comparison fails showing where the window really is.
    StepUntil([&] {
      got = ServerGeometry(w.SDLWindow());
      return got == want;
    });
    return got;
  }
};

// Focusable is left at its default. The focus test sets it on the returned value.
platform::Flyout Fly(platform::Rect anchor, platform::Side side, platform::Align align, int gap) {
  platform::Flyout f;
  f.Anchor = anchor;
  f.Side = side;
  f.Align = align;
  f.Gap = gap;
  return f;
}

TEST_F(FlyoutTest, PlacedAgainstTheAnchorAndKeptOnScreen) {
  SDL_Rect screen{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &screen), 0);
  Handler ph, fh;
  platform::WindowOptions po;
  po.X = 100;
  po.Y = 80;
  po.Width = 400;
  po.Height = 300;
  auto parent = Make(po, &ph);
  ASSERT_TRUE(parent);
  ASSERT_TRUE(Shown(*parent));
  // Expected places are built on the position the server reports, not on the requested (100, 80),
  // so they hold wherever the parent ended up.
  auto origin = ServerGeometry(parent->SDLWindow());
  int ox = origin[0], oy = origin[1];

  platform::WindowOptions fo;
  fo.Width = 150;
  fo.Height = 60;
  fo.Parent = parent;
  // The anchor is relative to the parent. Its bottom is at 20 + 30 = 50, and the gap of 4 puts the
  // flyout at y = 54, with x = 10 from the anchor's start edge.
  fo.Flyout = std::make_shared<platform::Flyout>(
      Fly({10, 20, 100, 30}, platform::Side::Below, platform::Align::Start, 4));
  auto flyout = Make(fo, &fh);
  ASSERT_TRUE(flyout);
  ASSERT_TRUE(Shown(*flyout));
  // Placed at creation: below the anchor, start edges aligned, the gap between.
  EXPECT_EQ(Settled(*flyout, {ox + 10, oy + 54, 150, 60}), (std::array<int, 4>{ox + 10, oy + 54, 150, 60}));

  struct Case {
    const char* name;
    platform::Flyout f;
    platform::Size size;
    std::array<int, 4> want;
  };
  int nearBottom = screen.h - oy - 40;  // an anchor whose bottom is 10 pixels above the screen's
  // Above: 200 - 4 - 60 = 136. Right: x = 10 + 100 + 2 = 112, and the anchor's middle at 35 less
  // half of 90 gives y = -10. End edges: 110 - 40 = 70. Flipped: below needs 4 + 60 pixels where
  // 10 remain, so the top goes to screen.h - 40 - 4 - 60 = screen.h - 104. Clamped: both the
  // position and the width are cut to the work area.
  for (const Case& c : std::vector<Case>{
           {"above",
            Fly({10, 200, 100, 30}, platform::Side::Above, platform::Align::Start, 4),
            {150, 60},
            {ox + 10, oy + 136, 150, 60}},
           {"right, centred",
            Fly({10, 20, 100, 30}, platform::Side::Right, platform::Align::Center, 2),
            {50, 90},
            {ox + 112, oy - 10, 50, 90}},
           {"below, end edges",
            Fly({10, 20, 100, 30}, platform::Side::Below, platform::Align::End, 0),
            {40, 20},
            {ox + 70, oy + 50, 40, 20}},
           {"no room below: flipped above",
            Fly({10, nearBottom, 100, 30}, platform::Side::Below, platform::Align::Start, 4),
            {150, 60},
            {ox + 10, screen.h - 104, 150, 60}},
           {"wider than the screen: clamped",
            Fly({10, 20, 100, 30}, platform::Side::Below, platform::Align::Start, 4),
            {screen.w + 100, 60},
            {screen.x, oy + 54, screen.w, 60}},
       }) {
    SCOPED_TRACE(c.name);
    // The same flyout is moved from case to case. Neighbouring cases want different geometry, so
    // the wait cannot succeed on the previous placement.
    flyout->PlaceFlyout(c.f, c.size);
    EXPECT_EQ(Settled(*flyout, c.want), c.want);
  }

  // An ordinary window is no flyout: asking changes nothing.
  auto before = ServerGeometry(parent->SDLWindow());
  parent->PlaceFlyout(Fly({0, 0, 10, 10}, platform::Side::Below, platform::Align::Start, 0), {20, 20});
  // Gives a move, if one was wrongly made, the chance to reach the server before the comparison.
  Drain();
  EXPECT_EQ(ServerGeometry(parent->SDLWindow()), before);
  parent->Destroy();
}

TEST_F(FlyoutTest, AFocusableFlyoutClosesWhenTheFocusLeavesItsFamily) {
  Handler ph, fh, nh;
  platform::WindowOptions po;
  po.X = 300;
  po.Y = 200;
  po.Width = 300;
  po.Height = 200;
  auto parent = Make(po, &ph);
  ASSERT_TRUE(parent);
  ASSERT_TRUE(Shown(*parent));
  // Opens a focusable flyout on the given owner, which may itself be a flyout; that is how the
  // nested one joins the family. Returns null when creation failed, so callers check the result.
  auto open = [&](std::shared_ptr<Window> owner, Handler* h) {
    platform::WindowOptions fo;
    fo.Width = 120;
    fo.Height = 50;
    fo.Parent = owner;
    auto f = Fly({5, 5, 40, 20}, platform::Side::Below, platform::Align::Start, 0);
    f.Focusable = true;
    fo.Flyout = std::make_shared<platform::Flyout>(f);
    auto w = Make(fo, h);
    EXPECT_TRUE(w && Shown(*w));
    return w;
  };
  auto focus = [&](Window& w) {
    w.Focus();
    // Focus changes arrive through the loop. Waiting for each one keeps the steps below in order,
    // since a flyout must really have had the focus before it can lose it.
    return StepUntil([&] { return w.IsFocused(); });
  };
  auto flyout = open(parent, &fh);
  ASSERT_TRUE(flyout);
  ASSERT_TRUE(focus(*flyout));

  // A flyout opened from the flyout takes the focus: the first stays open.
  auto nested = open(flyout, &nh);
  ASSERT_TRUE(nested);
  ASSERT_TRUE(focus(*nested));
  // The check below expects that nothing happened, so pending events are handled first; otherwise
  // a wrong question could still be on its way.
  Drain();
  EXPECT_EQ(fh.shouldClose, 0);
  nested->Destroy();

  // The focus leaves the family: asked, and a handler that refuses keeps it open.
  ASSERT_TRUE(focus(*flyout));
  // Set before the focus moves, because the answer is needed as soon as the loop handles the
  // change.
  fh.allowClose = false;
  ASSERT_TRUE(focus(*parent));
  EXPECT_TRUE(StepUntil([&] { return fh.shouldClose == 1; }));
  EXPECT_EQ(fh.closed, 0);
  EXPECT_TRUE(flyout->IsVisible());

  // Asked again the next time, and closed when it agrees.
  fh.allowClose = true;
  // The veto left the flyout open but without the focus. It has to get the focus back before
  // losing it can raise the question a second time.
  ASSERT_TRUE(focus(*flyout));
  ASSERT_TRUE(focus(*parent));
  EXPECT_TRUE(StepUntil([&] { return fh.closed == 1; }));
  EXPECT_EQ(fh.shouldClose, 2);
  parent->Destroy();
}

}  // namespace
}  // namespace navo::sdl::test
