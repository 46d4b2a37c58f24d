// The editor view in a real SDL window under X, edited with xdotool: Tab indents through the
// view's own key table, Alt+Down moves a line, Ctrl+Z undoes, and with Vim on "dd" deletes a line;
// the window's picture is saved as a PNG.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread;
// the document is only touched on the main thread.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "base/file.h"
#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/window.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/window.h"
#include "oskel/editor/editor_view.h"
#include "support/app_worker.h"
#include "support/temp_dir.h"
#include "support/xdo.h"

namespace navo {
namespace test {
unsigned long X11WindowOf(SDL_Window* w);  // x11_window.cpp
}
namespace {

constexpr const char* kTitle = "Editor View Display Test";

// Frames the view function built.
std::atomic<int> g_frames{0};
// The window's services, to ask for a frame from the worker.
ui::Services g_services;

using support::Xdo;

// Lets the main thread handle what the X server sent until done holds; false at the deadline,
// which only guards against hanging.
bool Until(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    onMain([] { CurrentBackend().Step(); });
  }
  return true;
}

void Edit(const std::shared_ptr<Window>& w, const oskel::editor::DocumentPtr& doc) {
  auto text = [&] { return onMainValue<std::string>([&] { return doc->Text(); }); };
  std::string xid = onMainValue<std::string>([&] {
    auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
    unsigned long id = sw != nullptr ? test::X11WindowOf(sw->SDLWindow()) : 0;
    return id != 0 ? std::to_string(id) : std::string();
  });
  ASSERT_FALSE(xid.empty());
  ASSERT_TRUE(Until([&] {
    auto shown = Xdo({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
    return shown.has_value() && shown->Success();
  }));
  std::string focusError;
  ASSERT_TRUE(support::FocusWindow(xid, Until, focusError)) << focusError;
  ASSERT_TRUE(Until([&] { return onMainValue<bool>([&] { return doc->Focused(); }); }));

  // Tab: the view's indent command (two spaces for this document).
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "Tab"}).has_value());
  EXPECT_TRUE(Until([&] { return text() == "  alpha\nbeta\ngamma\n"; })) << text();
  // Alt+Down: the line moves below the next one.
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "alt+Down"}).has_value());
  EXPECT_TRUE(Until([&] { return text() == "beta\n  alpha\ngamma\n"; })) << text();
  // Ctrl+Z twice: back to the file's text.
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+z"}).has_value());
  EXPECT_TRUE(Until([&] { return text() == "  alpha\nbeta\ngamma\n"; })) << text();
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+z"}).has_value());
  EXPECT_TRUE(Until([&] { return text() == "alpha\nbeta\ngamma\n"; })) << text();
  // Vim: "j" then "dd" deletes the second line.
  // The switch comes with a frame in the program (a command ran); here the test asks for the
  // frame that shows the text area read-only before the letters arrive.
  onMain([&] { doc->SetVim(true); });
  const int before = g_frames.load();
  g_services.Invalidate();
  ASSERT_TRUE(Until([&] { return g_frames.load() > before; }));
  ASSERT_TRUE(Xdo({"type", "--delay", "40", "jdd"}).has_value());
  EXPECT_TRUE(Until([&] { return text() == "alpha\ngamma\n"; })) << text();
  EXPECT_EQ(onMainValue<std::string>([&] { return doc->VimLabel(); }), "-- NORMAL --");
}

TEST(EditorViewDisplayTest, EditingAViewInARealWindow) {
  App.SetName(kTitle);
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  const std::string path = support::RealPath(dir.Write("notes.txt", "alpha\nbeta\ngamma\n"));
  auto opened = oskel::editor::Open(root, path, nullptr);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  oskel::editor::DocumentPtr doc = *opened;
  oskel::settings::Prefs p;
  p.FontFamily = "DejaVu Sans Mono";
  p.FontSize = 14;
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  doc->Configure(p);
  doc->SetIndentation(false, 2, false);
  auto st = support::RunWithWorker(App, [&] {
    WindowOptions o;
    o.Title = kTitle;
    o.Width = 520, o.Height = 260, o.X = 40, o.Y = 40;
    ui::Content content = ui::View([doc](ui::Context& c) {
      if (g_frames++ == 0) g_services = c.Services();
      ui::Box(c).Size(520, 260).Children([&] { oskel::editor::editorViewBody(c, *doc); });
    });
    o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
    auto w = NewWindow(o);
    Edit(w, doc);
    support::SaveScreenshot(w->CapturePage(), "editor_view_display.png");
    w->Destroy();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
