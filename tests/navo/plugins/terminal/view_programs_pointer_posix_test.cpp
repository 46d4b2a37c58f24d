// The view's pointer and wheel input with real programs on a forkpty: a byte-recording program
// in the modes it asked for (one table of pointer and wheel events to the exact bytes it reads),
// `less` paging with the wheel on the alternate screen, and `vim -u NONE` with `set mouse=a`
// scrolling its window on wheel reports.
#include <unistd.h>

#include "base/file.h"
#include "base/strings.h"
#include "fixture.h"
#include "support/temp_dir.h"
#include "view_fixture.h"

namespace navo::plugins::terminal {
namespace programs_pointer {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::ViewWindow;
using ui::InputEvent;
using ui::InputKind;
using ui::Modifiers;
constexpr Modifiers kNoMods = Modifiers::kNone, kShiftMod = Modifiers::kShift, kCtrlMod = Modifiers::kCtrl;

constexpr std::string_view kMarker = "<END>";

// One pointer or wheel event at the centre of a cell.
struct Ev {
  InputKind kind = InputKind::kPointerDown;
  int col = 0, row = 0;
  int button = 0;
  Modifiers mods = kNoMods;
  float dy = 0;
  bool precise = false;
};
Ev Down(int col, int row, Modifiers m = kNoMods, int button = 0) {
  return {InputKind::kPointerDown, col, row, button, m};
}
Ev Up(int col, int row, Modifiers m = kNoMods, int button = 0) {
  return {InputKind::kPointerUp, col, row, button, m};
}
Ev Move(int col, int row, Modifiers m = kNoMods) { return {InputKind::kPointerMove, col, row, 0, m}; }
Ev WheelAt(int col, int row, float dy, Modifiers m = kNoMods, bool precise = false) {
  return {InputKind::kScroll, col, row, -1, m, dy, precise};
}

bool Send(ViewWindow& w, const Ev& e) {
  ViewState& v = *w.v;
  InputEvent ev;
  ev.Kind = e.kind;
  ev.X = (v.ox + (e.col + 0.5f) * v.cellW) / v.scale;
  ev.Y = (v.oy + (e.row + 0.5f) * v.cellH) / v.scale;
  ev.Button = e.button;
  ev.Mods = e.mods;
  ev.DY = e.dy;
  ev.Precise = e.precise;
  ev.Clicks = e.kind == InputKind::kPointerDown ? 1 : 0;
  ev.Time = w.clock.Now();
  return v.input(ev);
}

// The screen row as text, trailing blanks dropped (ASCII; anything else as '?').
std::string ScreenRow(Terminal& t, int row) {
  std::lock_guard lock(t.stateLock());
  std::string s;
  for (char32_t c : t.vtTerminal()->RowText(row).first) s += c < 0x80 ? static_cast<char>(c) : '?';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ProgramPointer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }
};

TEST_F(ProgramPointer, ARecordingProgramReadsExactlyTheseBytes) {
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const std::string tracking = "hello world\r\n\x1b[?1000h\x1b[?1006h";
  const std::string alternate = "\x1b[?1049h\x1b[?1007h";
  struct Case {
    const char* name;
    std::string modes;  // what the program prints before "READY"
    std::vector<Ev> events;
    std::string want;
    std::string selection = "";  // the local selection afterwards
    int scrolledBack = 0;        // rows the viewport moved into the scroll-back
  };
  const Case cases[] = {
      {"a plain click is reported to a tracking program",
       tracking,
       {Down(4, 2), Up(4, 2)},
       "\x1b[<0;5;3M\x1b[<0;5;3m"},
      {"the secondary button is reported too",
       tracking,
       {Down(0, 0, kNoMods, 1), Up(0, 0, kNoMods, 1)},
       "\x1b[<2;1;1M\x1b[<2;1;1m"},
      {"Shift+drag selects locally and reports nothing",
       tracking,
       {Down(0, 0, kShiftMod), Move(4, 0, kShiftMod), Up(4, 0, kShiftMod)},
       "",
       "hello"},
      {"a reported press keeps reporting through Shift until its release",
       tracking + "\x1b[?1002h",
       {Down(1, 1), Move(2, 1, kShiftMod), Up(2, 1, kShiftMod)},
       "\x1b[<0;2;2M\x1b[<36;3;2M\x1b[<4;3;2m"},
      {"a notched wheel up is three wheel reports where the pointer is",
       tracking,
       {WheelAt(3, 1, -40)},
       "\x1b[<64;4;2M\x1b[<64;4;2M\x1b[<64;4;2M"},
      {"Shift+wheel is not reported and scrolls back",
       lines + tracking,
       {WheelAt(3, 1, -40, kShiftMod)},
       "",
       "",
       3},
      {"wheel down on the alternate screen with 1007 is three down arrows",
       alternate,
       {WheelAt(0, 0, 40)},
       "\x1b[B\x1b[B\x1b[B"},
      {"wheel up there is three up arrows", alternate, {WheelAt(0, 0, -40)}, "\x1b[A\x1b[A\x1b[A"},
      {"in application cursor mode the arrows follow it",
       alternate + "\x1b[?1h",
       {WheelAt(0, 0, 40)},
       "\x1bOB\x1bOB\x1bOB"},
      {"the alternate screen without 1007 sends nothing", "\x1b[?1049h\x1b[?1007l", {WheelAt(0, 0, 40)}, ""},
      {"Ctrl+wheel zooms and sends nothing", alternate, {WheelAt(0, 0, 40, kCtrlMod)}, ""},
      {"a precise half row sends nothing", alternate, {WheelAt(0, 0, 4, kNoMods, true)}, ""},
      {"the wheel on the primary screen scrolls back locally", lines, {WheelAt(0, 0, -99)}, "", "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    std::string file = dir.Join("bytes");
    Options o;
    o.Command = {"/bin/sh", "-c", "stty raw -echo; printf '%sREADY' \"$MODES\"; exec cat > \"$OUT\""};
    o.Env = {"MODES=" + c.modes, "OUT=" + file, "LANG=C.UTF-8"};
    o.Font.Family = "DejaVu Sans Mono";
    auto t = Terminal::New(std::move(o));
    ASSERT_TRUE(t) << t.error().Message();
    ViewWindow w(*t);
    w.focus();
    ASSERT_TRUE(Eventually([&] {
      w.frame();
      return (*t)->Text().find("READY") != std::string::npos;
    })) << (*t)->Text();
    for (const Ev& e : c.events) Send(w, e);
    w.frame();
    (*t)->Send(kMarker);
    std::string got;
    ASSERT_TRUE(Eventually([&] {
      got = base::ReadFile(file).value_or("");
      return got.ends_with(kMarker);
    })) << base::Quote(got);
    got.resize(got.size() - kMarker.size());
    EXPECT_EQ(base::Quote(got), base::Quote(c.want));
    {
      std::lock_guard lock((*t)->stateLock());
      EXPECT_EQ((*t)->vtTerminal()->SelectionText().first, c.selection);
      vt::Scrollbar b = (*t)->vtTerminal()->GetScrollbar();
      EXPECT_EQ(static_cast<int>(b.Total - b.Len - b.Offset), c.scrolledBack);
    }
    EXPECT_TRUE(w.host.opened.empty());
    (void)(*t)->Close();
  }
}

// A file of numbered lines, "line 1" first.
std::string Numbered(support::TempDir& dir, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return dir.Write("lines.txt", text);
}

// `less` on the alternate screen pages with the wheel two ways: as wheel reports with
// --mouse, and as arrow keys when a script enabled alternate scroll (1007) before it.
TEST_F(ProgramPointer, LessPagesWithTheWheel) {
  struct Case {
    const char* name;
    std::string script;
    bool tracking;
  } cases[] = {
      {"less --mouse gets wheel reports", "exec less --mouse --wheel-lines=1 \"$F\"", true},
      {"less after 1007 gets arrow keys", "printf '\\033[?1007h'; exec less \"$F\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    Options o;
    o.Command = {"/bin/sh", "-c", c.script};
    o.Env = {"F=" + Numbered(dir, 200), "LANG=C.UTF-8", "TERM=xterm-256color", "LESS=", "LESSHISTFILE=-"};
    o.Font.Family = "DejaVu Sans Mono";
    auto t = Terminal::New(std::move(o));
    ASSERT_TRUE(t) << t.error().Message();
    ViewWindow w(*t);
    w.focus();
    ASSERT_TRUE(Eventually([&] {
      w.frame();
      return ScreenRow(**t, 0) == "line 1";
    })) << (*t)->Text();
    {
      std::lock_guard lock((*t)->stateLock());
      ASSERT_TRUE((*t)->vtTerminal()->AltScreen()) << "less pages on the alternate screen";
      ASSERT_EQ((*t)->vtTerminal()->MouseTracking(), c.tracking);
    }
    auto top = [&](const std::string& want) {
      return Eventually([&] {
        w.frame();
        return ScreenRow(**t, 0) == want;
      });
    };
    Send(w, Move(2, 2));
    // One notch down is three rows: less moves three lines.
    EXPECT_TRUE(Send(w, WheelAt(2, 2, 40)));
    EXPECT_TRUE(top("line 4")) << ScreenRow(**t, 0);
    // Three notches at once are nine rows; Ctrl+wheel zooms without paging.
    EXPECT_TRUE(Send(w, WheelAt(2, 2, 120)));
    EXPECT_TRUE(top("line 13")) << ScreenRow(**t, 0);
    float size = (*t)->font().key(1).size;
    EXPECT_TRUE(Send(w, WheelAt(2, 2, -40, kCtrlMod)));
    EXPECT_EQ((*t)->font().key(1).size, size + 1);
    // Two notches of the Windows back end (-99 each) are seven rows up each; less stops at the top.
    EXPECT_TRUE(Send(w, WheelAt(2, 2, -99)));
    EXPECT_TRUE(Send(w, WheelAt(2, 2, -99)));
    EXPECT_TRUE(top("line 1")) << ScreenRow(**t, 0);
    {
      std::lock_guard lock((*t)->stateLock());
      EXPECT_EQ((*t)->vtTerminal()->SelectionText().first, "");
    }
    (*t)->Send("q");
    (void)(*t)->Close();
  }
}

TEST_F(ProgramPointer, VimScrollsItsWindowOnWheelReports) {
  support::TempDir dir;
  std::string file = Numbered(dir, 100);
  Options o;
  o.Command = {"vim", "-u", "NONE", "-i", "NONE", "-n", "-c", "set mouse=a", file};
  o.Env = {"LANG=C.UTF-8", "TERM=xterm-256color"};
  o.Font.Family = "DejaVu Sans Mono";
  auto t = Terminal::New(std::move(o));
  ASSERT_TRUE(t) << t.error().Message();
  ViewWindow w(*t);
  w.w = 800;
  w.focus();
  ASSERT_TRUE(Eventually([&] {
    w.frame();
    return ScreenRow(**t, 0) == "line 1" && ScreenRow(**t, 3) == "line 4";
  })) << (*t)->Text();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock((*t)->stateLock());
    return (*t)->vtTerminal()->MouseTracking();
  })) << "vim tracks the mouse";
  // Wheel reports, not arrows: vim scrolls its window by several lines per report.
  EXPECT_TRUE(Send(w, WheelAt(2, 2, 40)));
  std::string top;
  EXPECT_TRUE(Eventually([&] {
    w.frame();
    top = ScreenRow(**t, 0);
    return top != "line 1" && top.starts_with("line ");
  })) << top;
  int first = std::stoi(top.substr(5));
  EXPECT_GT(first, 3) << "three wheel reports scroll more than one line each";
  {
    std::lock_guard lock((*t)->stateLock());
    EXPECT_EQ((*t)->vtTerminal()->SelectionText().first, "") << "the wheel selects nothing";
  }
  EXPECT_TRUE(Send(w, WheelAt(2, 2, -40)));
  EXPECT_TRUE(Eventually([&] {
    w.frame();
    return ScreenRow(**t, 0) == "line 1";
  })) << ScreenRow(**t, 0);
  (*t)->Send("\x1b:q!\r");
  (void)(*t)->Close();
}

}  // namespace programs_pointer
}  // namespace navo::plugins::terminal
