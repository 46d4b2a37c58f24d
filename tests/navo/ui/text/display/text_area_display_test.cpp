// A text area bound to a TextBuffer in a real SDL window under X: keys typed with xdotool arrive
// as SDL_TEXTINPUT and reach the buffer through the platform text-input client; select-all, copy
// and paste go through the system clipboard; the window's picture is saved as a PNG.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread,
// as a program's background code would (window operations go to the main thread).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "base/file.h"
#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/window.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textinput.h"
#include "navo/window.h"
#include "support/app_worker.h"
#include "support/xdo.h"

namespace navo {
namespace test {
unsigned long X11WindowOf(SDL_Window* w);  // x11_window.cpp
}
namespace {

constexpr const char* kTitle = "Text Area Display Test";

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

void TypeCopyPaste(const std::shared_ptr<Window>& w, const std::shared_ptr<ui::TextBuffer>& buf) {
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

  // Typed text arrives as SDL_TEXTINPUT and is committed by the client's ReplaceText.
  auto typed = Xdo({"type", "--delay", "20", "abc"});
  ASSERT_TRUE(typed.has_value() && typed->Success());
  EXPECT_TRUE(Until([&] { return buf->Snapshot().String() == "hello\nworldabc"; }))
      << buf->Snapshot().String();

  // Select all and copy: the text lands on the system clipboard, where another program reads it
  // (from this thread, while the main thread serves the clipboard).
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+a"}).has_value());
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+c"}).has_value());
  std::string clip;
  EXPECT_TRUE(Until([&] {
    base::Command cmd;
    cmd.argv = {"xclip", "-selection", "clipboard", "-o"};
    cmd.timeout = std::chrono::seconds(20);
    auto r = base::Run(cmd);
    clip = r && r->Success() ? r->out : "";
    return clip == "hello\nworldabc";
  })) << clip;

  // Paste at the end: the buffer holds the text twice.
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+End"}).has_value());
  ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+v"}).has_value());
  EXPECT_TRUE(Until([&] { return buf->Snapshot().String() == "hello\nworldabchello\nworldabc"; }))
      << buf->Snapshot().String();
}

TEST(TextAreaDisplayTest, TypingCopyAndPasteInARealWindow) {
  App.SetName(kTitle);
  auto buf = ui::NewTextBuffer("hello\nworld");
  auto st = support::RunWithWorker(App, [&] {
    WindowOptions o;
    o.Title = kTitle;
    o.Width = 420, o.Height = 240, o.X = 40, o.Y = 40;
    ui::Content content = ui::View([buf](ui::Context& c) {
      ui::Box(c).Padding(12).Children(
          [&] { ui::TextAreaBuffer(c, buf).Width(380).Height(200).Padding(6).AutoFocus(); });
    });
    o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
    auto w = NewWindow(o);
    TypeCopyPaste(w, buf);
    support::SaveScreenshot(w->CapturePage(), "text_area_display.png");
    w->Destroy();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
