// A terminal view running `bash --norc --noprofile` in a real SDL2 window under X, driven the way a
// user drives it: xdotool types a command and Return (its output shows on the screen, saved as a
// PNG), drags a selection that Ctrl+Shift+C copies to the X clipboard (read back with xclip),
// pastes with Ctrl+Shift+V what xclip put there, scrolls the scroll-back with wheel clicks
// (buttons 4 and 5), reports a click to a program that tracks the mouse, and opens an http link
// on Ctrl+click through the window's URL opener, which reaches a stub `xdg-open` first on PATH.
// Links to other schemes written by the program (file, ftp, javascript, an unknown one) never
// reach it. Moved to a second window, the terminal's output asks that window for its frames.
//
// App.Run runs once per process, so the test runs the application and acts from a worker thread
// (window operations go to the main thread).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <span>

#include "../fixture.h"
#include "base/file.h"
#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/window.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/paint/bitmap.h"
#include "navo/window.h"
#include "support/app_worker.h"

namespace navo {
namespace test {
unsigned long X11WindowOf(SDL_Window* w);  // x11_window.cpp
}
namespace {

using plugins::terminal::Terminal;
using plugins::terminal::ViewState;

constexpr const char* kTitle = "Terminal Display Test";

base::Result<base::ProcessResult> Run(std::vector<std::string> argv) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  cmd.timeout = std::chrono::seconds(20);
  return base::Run(cmd);
}

// Runs xdotool with the arguments; fails the test when it cannot.
void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  auto r = Run(args);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
}

// Lets the main thread handle what the X server sent until done holds; false at the deadline,
// which only guards against hanging.
bool Until(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    onMain([] { CurrentBackend().Step(); });
  }
  return true;
}

struct Scene {
  std::shared_ptr<Terminal> term;
  std::atomic<ViewState*> view{nullptr};
  std::string dir;  // temporary folder: the stub opener, its log, the helper scripts
  std::string xid;
  std::atomic<bool> moved{false};  // the terminal has moved to the second window

  std::string opened() { return base::ReadFile(dir + "/opened").value_or(""); }
  // The screen row (of the viewport) that holds the text, -1 when none.
  int rowOf(const std::string& text) {
    std::lock_guard lock(term->stateLock());
    auto* vt = term->vtTerminal();
    if (vt == nullptr) return -1;
    int rows = vt->Size().second;
    for (int r = 0; r < rows; ++r) {
      std::string s;
      for (char32_t c : vt->RowText(r).first) s += c < 0x80 ? static_cast<char>(c) : '?';
      if (s.find(text) != std::string::npos) return r;
    }
    return -1;
  }
  int colOf(int row, const std::string& text) {
    std::lock_guard lock(term->stateLock());
    std::string s;
    for (char32_t c : term->vtTerminal()->RowText(row).first) s += c < 0x80 ? static_cast<char>(c) : '?';
    return static_cast<int>(s.find(text));
  }
  // The window pixel at the centre of a viewport cell.
  std::pair<int, int> cell(int col, int row) {
    return onMainValue<std::pair<int, int>>([&] {
      ViewState* v = view.load();
      return std::make_pair(v->ox + col * v->cellW + v->cellW / 2, v->oy + row * v->cellH + v->cellH / 2);
    });
  }
  void moveTo(int col, int row) {
    auto [x, y] = cell(col, row);
    Xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
  }
  plugins::terminal::vt::Scrollbar bar() {
    std::lock_guard lock(term->stateLock());
    return term->vtTerminal()->GetScrollbar();
  }
  void typeLine(const std::string& s) {
    Xdo({"type", "--delay", "15", s});
    Xdo({"key", "Return"});
  }
};

void Drive(Scene& s, const std::shared_ptr<Window>& w) {
  using plugins::terminal::testing::Shows;
  ASSERT_TRUE(Until([&] { return s.view.load() != nullptr && s.rowOf("READY$") >= 0; })) << s.term->Text();
  // SDL may create the X window anew under another id at the window's first frame (when it moves
  // the window surface to a GPU texture): the id is read once a frame is on the screen.
  ASSERT_TRUE(Until([&] {
    return onMainValue<bool>([&] {
      auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
      auto* surface = sw != nullptr ? dynamic_cast<sdl::Surface*>(sw->Surface()) : nullptr;
      return surface != nullptr && surface->Presents() > 0;
    });
  })) << "the window shows a frame";
  s.xid = onMainValue<std::string>([&] {
    auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
    unsigned long id = sw != nullptr ? test::X11WindowOf(sw->SDLWindow()) : 0;
    return id != 0 ? std::to_string(id) : std::string();
  });
  ASSERT_FALSE(s.xid.empty());
  Xdo({"windowfocus", "--sync", s.xid});

  // Typing into the real shell: the command's output is on the screen.
  s.typeLine("echo hel\"\"lo-$((6*7))");
  ASSERT_TRUE(Until([&] { return s.rowOf("hello-42") >= 0; })) << s.term->Text();
  auto png = w->CapturePage();
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_GT(png->size(), 1000u);
  // The screenshot shows ink in the output's row and none in an empty row below it.
  auto shot =
      ui::DecodeBitmap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png->data()), png->size()));
  ASSERT_TRUE(shot.has_value()) << shot.error().Message();
  const scene::Image& img = *(*shot)->img;
  auto ink = [&](int row) {
    auto [x0, y0] = s.cell(0, row);
    auto [x1, y1] = s.cell(20, row);
    const uint8_t* bg = img.Pix.data() + ((img.H - 3) * img.W + (img.W - 3)) * 4;
    int n = 0;
    for (int y = y0 - 6; y <= y0 + 6; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const uint8_t* p = img.Pix.data() + (static_cast<int64_t>(y) * img.W + x) * 4;
        if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 150) ++n;
      }
    }
    return n;
  };
  EXPECT_GT(ink(s.rowOf("hello-42")), 40);
  EXPECT_EQ(ink(s.rowOf("hello-42") + 4), 0);
  const char* shots = std::getenv("PELKO_SCREENSHOT_DIR");
  EXPECT_TRUE(base::WriteFile(std::string(shots != nullptr ? shots : ".") + "/terminal_display.png", *png));

  // A drag selects the output; Ctrl+Shift+C puts it on the X clipboard.
  int row = s.rowOf("hello-42");
  ASSERT_GE(row, 0);
  int col = s.colOf(row, "hello-42");
  s.moveTo(col, row);
  Xdo({"mousedown", "1"});
  s.moveTo(col + 3, row);
  s.moveTo(col + 7, row);
  Xdo({"mouseup", "1"});
  Xdo({"key", "--clearmodifiers", "ctrl+shift+c"});
  std::string clip;
  EXPECT_TRUE(Until([&] {
    auto r = Run({"xclip", "-o", "-selection", "clipboard"});
    clip = r && r->Success() ? r->out : "";
    return clip == "hello-42";
  })) << clip;

  // Ctrl+Shift+V pastes what another program put on the clipboard.
  auto put =
      Run({"sh", "-c", "printf %s 'echo pasted-$((2+3))' | xclip -selection clipboard -i >/dev/null 2>&1 &"});
  ASSERT_TRUE(put && put->Success());
  EXPECT_TRUE(Until([&] {
    auto r = Run({"xclip", "-o", "-selection", "clipboard"});
    return r && r->out == "echo pasted-$((2+3))";
  }));
  Xdo({"key", "--clearmodifiers", "ctrl+shift+v"});
  Xdo({"key", "Return"});
  EXPECT_TRUE(Until([&] { return s.rowOf("pasted-5") >= 0; })) << s.term->Text();

  // Wheel clicks scroll the scroll-back up and down again.
  s.typeLine("seq 1 300");
  ASSERT_TRUE(Until([&] { return s.rowOf("300") >= 0 && s.rowOf("READY$") > s.rowOf("300"); }));
  s.moveTo(10, 5);
  auto atBottom = [&] {
    plugins::terminal::vt::Scrollbar b = s.bar();
    return b.Offset + b.Len >= b.Total;
  };
  ASSERT_TRUE(atBottom());
  Xdo({"click", "--repeat", "3", "--delay", "30", "4"});
  EXPECT_TRUE(Until([&] { return !atBottom(); })) << "wheel up scrolls back";
  Xdo({"click", "--repeat", "6", "--delay", "30", "5"});
  EXPECT_TRUE(Until(atBottom)) << "wheel down returns to the bottom";

  // A program that tracks the mouse gets the click as an SGR report (column and row from 1).
  s.typeLine("bash " + s.dir + "/report.sh");
  ASSERT_TRUE(Until([&] { return s.rowOf("TRACKING") >= 0; }));
  s.moveTo(4, 2);
  Xdo({"click", "1"});
  EXPECT_TRUE(Until([&] { return s.rowOf("got:[<0;5;3") >= 0; })) << s.term->Text();

  // Ctrl+click on links the program wrote: only the web link reaches the desktop's opener.
  s.term->Feed(
      "\r\n\x1b]8;;file:///bin/sh\x1b\\FILE-LINK\x1b]8;;\x1b\\ \x1b]8;;ftp://example.test/f\x1b\\FTP-LINK"
      "\x1b]8;;\x1b\\ \x1b]8;;javascript:alert(1)\x1b\\JS-LINK\x1b]8;;\x1b\\ "
      "\x1b]8;;zzz:unknown\x1b\\ZZZ-LINK\x1b]8;;\x1b\\\r\nsee http://example.test/a1 now\r\n");
  ASSERT_TRUE(Until([&] { return s.rowOf("example.test/a1") >= 0; }));
  for (const char* text : {"FILE-LINK", "FTP-LINK", "JS-LINK", "ZZZ-LINK", "example.test/a1"}) {
    int r = s.rowOf(text);
    ASSERT_GE(r, 0) << text;
    s.moveTo(s.colOf(r, text) + 2, r);
    Xdo({"keydown", "ctrl"});
    Xdo({"click", "1"});
    Xdo({"keyup", "ctrl"});
  }
  EXPECT_TRUE(Until([&] { return s.opened().find("http://example.test/a1") != std::string::npos; }))
      << s.opened();
  EXPECT_EQ(s.opened(), "http://example.test/a1\n") << "opened once, and nothing else";

  // The terminal moves to a second window, as a dragged tab does: the first window stops building
  // it and the second builds it, which makes it send its redraws there. With the cursor steady (no
  // blink timer) and the second window idle, only the terminal's redraw request can make the second
  // window build again: a command's output does.
  std::atomic<int> builds{0};
  s.moved = true;
  WindowOptions wo;
  wo.Title = std::string(kTitle) + " 2";
  wo.Width = 700, wo.Height = 400, wo.X = 960, wo.Y = 40;
  ui::Content content = ui::View([&s, &builds](ui::Context& c) {
    plugins::terminal::View(c, *s.term).Width(700).Height(400);
    s.view = s.term->viewOf(c);
    builds.fetch_add(1);
  });
  wo.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
  auto second = NewWindow(wo);
  s.term->Feed("\x1b[2 q");
  ASSERT_TRUE(Until([&] { return builds.load() > 0; })) << "the second window builds the terminal";
  // Idle: no build for 300 ms.
  int seen = -1;
  auto quietSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(Until([&] {
    int now = builds.load();
    if (now != seen) {
      seen = now;
      quietSince = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(300);
  })) << "the second window settles";
  int before = builds.load();
  s.term->Send("echo second-$((3*4))\r");
  EXPECT_TRUE(Until([&] { return s.rowOf("second-12") >= 0; })) << s.term->Text();
  EXPECT_TRUE(Until([&] { return builds.load() > before; }))
      << "the output asks the second window for a frame";
  second->Destroy();
}

TEST(TerminalDisplayTest, BashInARealWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  plugins::terminal::testing::UseBuiltLibrary();
  auto loaded = plugins::terminal::Load();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  Scene s;
  auto tmp = base::MakeTempDir("", "navo-terminal-display");
  ASSERT_TRUE(tmp) << tmp.error().Message();
  s.dir = *tmp;
  // The stub opener records its argument; it comes first on PATH for this process.
  ASSERT_TRUE(base::WriteFile(s.dir + "/xdg-open",
                              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + s.dir + "/opened\"\n", 0755));
  ASSERT_TRUE(base::WriteFile(s.dir + "/report.sh",
                              "printf '\\033[?1000h\\033[?1006hTRACKING\\n'\n"
                              "IFS= read -rs -d M x\n"
                              "IFS= read -rs -d m y\n"
                              "printf '\\033[?1000l\\033[?1006l'\n"
                              "printf 'got:%s\\n' \"${x#?}\"\n"));
  std::string path = s.dir + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);

  plugins::terminal::Options o;
  o.Command = {"bash", "--norc", "--noprofile"};
  o.Env = {"PS1=READY$ ", "TERM=xterm-256color", "LANG=C.UTF-8", "HISTFILE=/dev/null"};
  o.Font.Family = "DejaVu Sans Mono";
  o.Font.Size = 13;
  auto t = Terminal::New(std::move(o));
  ASSERT_TRUE(t) << t.error().Message();
  s.term = *t;

  App.SetName(kTitle);
  auto st = support::RunWithWorker(App, [&] {
    WindowOptions wo;
    wo.Title = kTitle;
    wo.Width = 900, wo.Height = 520, wo.X = 20, wo.Y = 20;
    ui::Content content = ui::View([&s](ui::Context& c) {
      if (s.moved) return;
      plugins::terminal::View(c, *s.term).Width(900).Height(520).AutoFocus();
      s.view = s.term->viewOf(c);
    });
    wo.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
    auto w = NewWindow(wo);
    Drive(s, w);
    (void)s.term->Close();
    w->Destroy();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
  (void)base::RemoveAll(s.dir);
}

}  // namespace
}  // namespace navo
