// Framework windows in a running application on the SDL back end. App.Run runs once per process,
// so one test runs the application and performs the cases from a worker thread, as a program's
// background code would (every window operation goes to the main thread).
#include <png.h>
#include <gtest/gtest.h>

#include <thread>

#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/window.h"
#include "navo/lifecycle/lifecycle.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "navo/window/window_state.h"
#include "base/file.h"
#include "support/app_worker.h"
#include "support/temp_dir.h"
#include "../internal/sdl/xdnd_source.h"

namespace navo {
namespace {

std::array<uint8_t, 3> Pixel(const std::shared_ptr<Window>& w, int x, int y) {
  return onMainValue<std::array<uint8_t, 3>>([&] {
    auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
    auto c = sdl::ReadWindowPixels(sw->SDLWindow());
    if (!c) return std::array<uint8_t, 3>{1, 2, 3};
    const uint8_t* p = &c->Pixels[(static_cast<size_t>(y) * c->Width + x) * 4];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  });
}

// Lets the main thread handle what the X server sent (a few loop turns).
void Settle() {
  for (int i = 0; i < 5; ++i) {
    onMain([] { CurrentBackend().Step(); });
  }
}

void ZeroOptions() {
  auto w = NewWindow({});
  ASSERT_FALSE(w->IsDestroyed());
  Settle();
  EXPECT_EQ(w->Bounds(), (platform::Rect{560, 240, 800, 600}));
  EXPECT_EQ(w->Title(), "Window Test");
  EXPECT_EQ(w->Native()->Title(), "Window Test");
  EXPECT_TRUE(w->IsVisible());

  // The edited marker.
  w->SetDocumentEdited(true);
  EXPECT_EQ(w->Native()->Title(), "*Window Test");
  w->SetTitle("notes.txt");
  EXPECT_EQ(w->Native()->Title(), "*notes.txt");
  EXPECT_EQ(w->Title(), "notes.txt");
  w->SetDocumentEdited(false);
  EXPECT_EQ(w->Native()->Title(), "notes.txt");

  // SetSize keeps the position.
  w->SetSize(400, 300);
  Settle();
  EXPECT_EQ(w->Bounds(), (platform::Rect{560, 240, 400, 300}));
  w->Destroy();
  EXPECT_TRUE(w->IsDestroyed());
  EXPECT_EQ(w->Title(), "");
}

void DarkBackgrounds() {
  onMain([] { CurrentBackend().Theme().SetSource("dark"); });
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  o.BackgroundColor = "light-dark(#f0f0f0, #202830)";
  auto w = NewWindow(o);
  Settle();
  EXPECT_EQ(Pixel(w, 5, 5), (std::array<uint8_t, 3>{0x20, 0x28, 0x30}));
  onMain([] {
    CurrentBackend().Theme().SetSource("light");
    applicationHandler().ThemeChanged();
  });
  Settle();
  EXPECT_EQ(Pixel(w, 5, 5), (std::array<uint8_t, 3>{0xF0, 0xF0, 0xF0}));
  onMain([] { CurrentBackend().Theme().SetSource("system"); });
  w->Destroy();
}

void ParentsTakeTheirChildren() {
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  auto parent = NewWindow(o);
  o.Parent = parent;
  auto child = NewWindow(o);
  int childClose = 0, childClosed = 0, parentClose = 0;
  child->OnClose([&](CloseEvent&) { ++childClose; });
  child->OnClosed([&] { ++childClosed; });
  parent->OnClose([&](CloseEvent&) { ++parentClose; });
  parent->Close();
  EXPECT_TRUE(parent->IsDestroyed());
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_EQ(parentClose, 1);
  EXPECT_EQ(childClose, 0);
  EXPECT_EQ(childClosed, 1);
}

void WindowSystemCloseRequest() {
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  auto w = NewWindow(o);
  bool veto = true;
  int asked = 0;
  w->OnClose([&](CloseEvent& e) {
    ++asked;
    if (veto) e.PreventDefault();
  });
  auto send = [&] {
    // The window manager's close button, as an SDL event of the window.
    onMain([&] {
      auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = SDL_GetWindowID(sw->SDLWindow());
      SDL_PushEvent(&e);
    });
    Settle();
  };
  send();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(w->IsDestroyed());
  veto = false;
  send();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(w->IsDestroyed());
}

void InvalidateCoalesces() {
  int changed = 0;
  surface::Conn* conn = nullptr;
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  o.Content = [&](surface::Conn* c) {
    conn = c;
    c->Changed = [&] { ++changed; };
  };
  auto w = NewWindow(o);
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(conn->Surface, nullptr);
  // The main thread is held while another thread invalidates, as a busy frame would.
  onMain([&] {
    std::thread t([&] {
      for (int i = 0; i < 1000; ++i) conn->Invalidate();
    });
    t.join();
  });
  onMain([] {});
  EXPECT_EQ(changed, 1);
  conn->Invalidate();
  onMain([] {});
  EXPECT_EQ(changed, 2);
  w->Destroy();
}

// Another program drags files over the window and drops them: the content sees the drag at the
// pointer and takes it, then the drop reaches the content and the window's listeners.
void DroppedFilesReachContentThenListeners() {
  std::vector<std::string> order;
  std::vector<std::pair<double, double>> over;
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  o.Content = [&](surface::Conn* c) {
    c->Event = [&](const platform::SurfaceEvent& e) {
      if (e.Kind == platform::SurfaceEventKind::FileDragOver) {
        over.emplace_back(e.X, e.Y);
        return true;
      }
      if (e.Kind == platform::SurfaceEventKind::FileDrop) {
        order.push_back("content:" + e.Files.at(0));
        return true;
      }
      return false;
    };
  };
  auto w = NewWindow(o);
  w->OnFileDrop([&](const std::vector<std::string>& files) { order.push_back("listener:" + files.at(0)); });
  Settle();
  unsigned long xid = 0;
  platform::Rect at;
  onMain([&] {
    xid = static_cast<unsigned long>(w->Native()->Handle());
    at = w->Native()->ContentBounds();
  });
  sdl::test::DragPlan plan;
  plan.offers = {{"text/uri-list", "file:///tmp/dropped%20file.txt\r\n"}};
  plan.points = {{at.X + 12, at.Y + 34}, {at.X + 40, at.Y + 50}};
  sdl::test::DragOutcome out = sdl::test::RunDrag(xid, plan);
  EXPECT_TRUE(out.connected) << "window " << xid;
  Settle();
  EXPECT_TRUE(out.proxied);
  EXPECT_EQ(out.accepted, (std::vector<bool>{true, true}));
  EXPECT_TRUE(out.finishedAccepted);
  EXPECT_EQ(over, (std::vector<std::pair<double, double>>{{12, 34}, {40, 50}}));
  EXPECT_EQ(order,
            (std::vector<std::string>{"content:/tmp/dropped file.txt", "listener:/tmp/dropped file.txt"}));
  w->Destroy();
}

void StateFileRoundTrip(const std::string& dir) {
  App.SetPath("userData", dir);
  const std::string file = dir + "/window-state.json";
  WindowOptions o;
  o.StateKey = "K";
  o.X = 10, o.Y = 20, o.Width = 800, o.Height = 600;
  auto w = NewWindow(o);
  Settle();
  w->Destroy();
  auto text = base::ReadFile(file);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      "{\n  \"K\": {\n    \"x\": 10,\n    \"y\": 20,\n    \"width\": 800,\n    \"height\": 600\n  }\n}");

  struct Case {
    std::string stored;
    platform::Rect want;
  };
  const Case cases[] = {
      // On the screen: used as stored.
      {R"({"K": {"x": 100, "y": 50, "width": 640, "height": 480}})", {100, 50, 640, 480}},
      // 120 x 60 pixels on the work area are enough.
      {R"({"K": {"x": 1800, "y": 1020, "width": 300, "height": 200}})", {1800, 1020, 300, 200}},
      // Off every display: the size, centred.
      {R"({"K": {"x": 5000, "y": 5000, "width": 800, "height": 600}})", {560, 240, 800, 600}},
      // Only 99 pixels across on the work area: centred.
      {R"({"K": {"x": 1821, "y": 100, "width": 800, "height": 600}})", {560, 240, 800, 600}},
      // Larger than the work area: cut to it.
      {R"({"K": {"x": -9000, "y": 0, "width": 3000, "height": 2000}})", {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteFile(file, c.stored).has_value());
    onMain([] { detail::forgetWindowStates(); });  // the next run
    WindowOptions k;
    k.StateKey = "K";
    auto r = NewWindow(k);
    Settle();
    EXPECT_EQ(r->Bounds(), c.want) << c.stored;
    r->Destroy();
  }

  // A file that does not parse is kept beside and replaced by the next save.
  ASSERT_TRUE(base::WriteFile(file, "{not json").has_value());
  onMain([] { detail::forgetWindowStates(); });
  WindowOptions k;
  k.StateKey = "K";
  k.X = 30, k.Y = 40, k.Width = 300, k.Height = 200;
  auto r = NewWindow(k);
  Settle();
  EXPECT_EQ(r->Bounds(), (platform::Rect{30, 40, 300, 200}));
  r->Destroy();
  EXPECT_EQ(*base::ReadFile(file + ".bad"), "{not json");
  auto fresh = base::ReadFile(file);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->find("\"x\": 30"), std::string::npos) << *fresh;
  // No temporary files are left behind.
  auto entries = base::ReadDir(dir);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 2u);
}

void CapturesAreStraightAlpha() {
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 20, o.Y = 20;
  int detached = 0;
  o.Content = [&](surface::Conn* c) {
    c->Capture = [] {
      surface::Capture cap;
      cap.Width = 2, cap.Height = 1;
      cap.Pixels = {255, 0, 0, 128, 10, 20, 30, 255};  // half-transparent red, opaque
      return cap;
    };
    c->Detach = [&] { ++detached; };
  };
  auto w = NewWindow(o);
  auto png = w->CapturePage();
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, png->data(), png->size()));
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr));
  EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 0, 128, 10, 20, 30, 255}));
  w->Destroy();
  EXPECT_EQ(detached, 1);
}

// A hidden title-bar style changes nothing on this platform; Restore leaves a window that is not
// minimised as it was.
void TitleBarStyleAndRestore() {
  WindowOptions o;
  o.TitleBarStyle = "hidden";
  o.Width = 640;
  o.Height = 420;
  auto w = NewWindow(o);
  Settle();
  EXPECT_EQ(w->Bounds().Width, 640);
  EXPECT_EQ(w->Bounds().Height, 420);
  EXPECT_EQ(w->Native()->Title(), "Window Test");
  EXPECT_FALSE(w->IsMinimized());
  w->Restore();
  Settle();
  EXPECT_FALSE(w->IsMinimized());
  EXPECT_TRUE(w->IsVisible());
  w->Destroy();
  EXPECT_FALSE(w->IsMinimized());  // a destroyed window answers false
}

TEST(WindowTest, WindowsInARunningApplication) {
  App.SetName("Window Test");
  support::TempDir stateDir("window-state-*");
  auto st = support::RunWithWorker(App, [&] {
    ZeroOptions();
    DarkBackgrounds();
    ParentsTakeTheirChildren();
    WindowSystemCloseRequest();
    InvalidateCoalesces();
    DroppedFilesReachContentThenListeners();
    CapturesAreStraightAlpha();
    StateFileRoundTrip(stateDir.Path());
    TitleBarStyleAndRestore();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
