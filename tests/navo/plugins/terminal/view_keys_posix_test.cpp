// The terminal view's keyboard path on real programs: a byte-recording program on a forkpty
// behind a head-less view, one table of (key events, bindings, program modes) to the exact bytes
// the program reads; focus reports; clear screen; compositions and the input-method caret.
#include <unistd.h>

#include "base/file.h"
#include "base/strings.h"
#include "fixture.h"
#include "support/temp_dir.h"
#include "view_fixture.h"

namespace navo::plugins::terminal {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::ViewWindow;
using ui::Key;
using ui::Modifiers;
constexpr Modifiers kNone = Modifiers::kNone, kShift = Modifiers::kShift, kCtrl = Modifiers::kCtrl,
                    kAlt = Modifiers::kAlt;

// Recorded sends this after the steps and strips it again, so the bytes a case expects must not
// contain it.
constexpr std::string_view kEnd = "<END>";

// Only Down and Up use mods and key, and only Text uses text. The other kinds ignore all three.
struct Step {
  enum Kind { Down, Up, Text, SelectAll, Focus, Blur } kind = Down;
  Modifiers mods = kNone;
  Key key = Key::kNone;
  std::string text;
};

// A press as the toolkit reports it: key down, its text (when it types one), key up.
std::vector<Step> Press(Modifiers m, Key k, std::string text = "") {
  // The release repeats the press's modifiers, while the text step carries none. With no text the
  // result is just down and up, as for Enter.
  std::vector<Step> s{{Step::Down, m, k, ""}};
  if (!text.empty()) s.push_back({Step::Text, kNone, Key::kNone, text});
  s.push_back({Step::Up, m, k, ""});
  return s;
}
// A step that is not a key: a selection, focus or blur.
Step Act(Step::Kind kind) { return {kind, kNone, Key::kNone, ""}; }
// Takes the first list by value, so the caller's steps stay as they were. Nesting keeps the
// reading order: Then(a, Then(b, c)) runs a, b, c.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ViewKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }

  // A program that switches the terminal to raw mode, prints the modes and "READY", then copies
  // every byte it reads into a file.
  std::shared_ptr<Terminal> Recorder(const std::string& file, const std::string& modes, Options o = {}) {
    // Raw mode lets control bytes such as 0x03 reach cat as data instead of raising a signal, and
    // -echo keeps typed keys off the screen. READY is printed after stty, so seeing it means the
    // mode is set. The modes go through %s, which leaves any percent sign or backslash in them
    // alone.
    o.Command = {"/bin/sh", "-c", "stty raw -echo; printf '%sREADY' \"$MODES\"; exec cat > \"$OUT\""};
    o.Env = {"MODES=" + modes, "OUT=" + file, "LANG=C.UTF-8"};
    auto t = Terminal::New(std::move(o));
    EXPECT_TRUE(t) << (t ? "" : t.error().Message());
    return t ? *t : nullptr;
  }

  // What the program read up to the end marker sent after the steps.
  static std::string Recorded(Terminal& t, const std::string& file) {
    // The marker follows the steps' bytes to the same program, so once it is in the file they are
    // too. This also lets a case prove that nothing was sent: an empty file alone could mean that
    // the bytes are still on their way.
    t.Send(kEnd);
    std::string got;
    bool ok = Eventually([&] {
      got = base::ReadFile(file).value_or("");
      return got.ends_with(kEnd);
    });
    EXPECT_TRUE(ok) << "program read " << base::Quote(got);
    // For "a<END>" this keeps 6 - 5 = 1 character, "a". After a timeout the text may be shorter
    // than the marker, and the min keeps the unsigned subtraction from wrapping.
    return got.substr(0, got.size() - std::min(got.size(), kEnd.size()));
  }

  static bool Ready(ViewWindow& w) {
    // The modes come before READY in the output, so the terminal has already handled them when the
    // word shows up.
    return Eventually([&] {
      w.frame();
      return w.term->Text().find("READY") != std::string::npos;
    });
  }

  static void Run(ViewWindow& w, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      switch (s.kind) {
        case Step::Down:
          w.keyDown(s.mods, s.key);
          break;
        case Step::Up:
          w.keyUp(s.mods, s.key);
          break;
        case Step::Text:
          w.text(s.text);
          break;
        case Step::SelectAll:
          // The view state is set while a frame is built, so at least one frame must have run
          // before this step.
          w.v->selectAll();
          break;
        case Step::Focus:
          w.focus();
          break;
        case Step::Blur:
          w.blur();
          break;
      }
    }
    // Key and text steps only hand events to the engine, so this gives the last of them a frame
    // before the checks.
    w.frame();
  }
};

// Windows replaces the bindings with the "windows" set, so those cases do not depend on the
// platform running them. System leaves the options' defaults in place.
enum class Binds { Windows, System };

TEST_F(ViewKeys, KeysReachTheProgramAsExactBytes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Binds binds = Binds::System;
    // Printed before READY. Usually escape sequences, but also plain output such as the 80 lines
    // that fill the scrollback.
    std::string modes;
    std::string want;
    std::string clip = "";    // a text the clipboard must then contain
    bool scrolled = false;    // the viewport left the bottom
    bool takeA = false;       // OnKey takes the A key
    bool unselected = false;  // nothing is selected at the end
  };
  std::string lines;
  // Raw mode also turns off output translation, so each line needs its own \r to start at the left
  // edge.
  for (int i = 0; i < 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
  // In the Windows copy case the first Ctrl+C copies and clears the selection and the second finds
  // none, hence exactly one 0x03. In the release report, 98 is the code of b, 1 means no modifiers
  // and 3 means release.
  const Case cases[] = {
      {"a", Press(kNone, Key::kA, "a"), Binds::System, "", "a"},
      {"Shift+a", Press(kShift, Key::kA, "A"), Binds::System, "", "A"},
      {"AltGr: Ctrl+Alt+q typing @", Press(kCtrl | kAlt, Key::kQ, "@"), Binds::System, "", "@"},
      {"Alt+Shift+a", Press(kAlt | kShift, Key::kA), Binds::System, "",
       "\x1b"
       "A"},
      {"Alt+Shift+1", Press(kAlt | kShift, Key::k1), Binds::System, "", "\x1b!"},
      {"Enter", Press(kNone, Key::kEnter), Binds::System, "", "\r"},
      {"Tab", Press(kNone, Key::kTab), Binds::System, "", "\t"},
      {"Shift+Tab", Press(kShift, Key::kTab), Binds::System, "", "\x1b[Z"},
      {"Up, normal cursor keys", Press(kNone, Key::kUp), Binds::System, "", "\x1b[A"},
      {"Up, application cursor keys", Press(kNone, Key::kUp), Binds::System, "\x1b[?1h", "\x1bOA"},
      {"Left, application cursor keys", Press(kNone, Key::kLeft), Binds::System, "\x1b[?1h", "\x1bOD"},
      {"windows: Ctrl+C without a selection", Press(kCtrl, Key::kC), Binds::Windows, "", "\x03"},
      {"windows: Ctrl+C with a selection copies and clears it",
       Then({Act(Step::SelectAll)}, Then(Press(kCtrl, Key::kC), Press(kCtrl, Key::kC))), Binds::Windows, "",
       "\x03", "READY"},
      {"system: Ctrl+C with a selection", Then({Act(Step::SelectAll)}, Press(kCtrl, Key::kC)), Binds::System,
       "", "\x03"},
      {"system: Ctrl+Shift+C copies", Then({Act(Step::SelectAll)}, Press(kCtrl | kShift, Key::kC)),
       Binds::System, "", "", "READY"},
      {"a key OnKey takes sends neither text nor release", Press(kNone, Key::kA, "a"), Binds::System,
       "\x1b[>3u", "", "", false, true},
      {"a press whose text never comes is sent at its release", Press(kNone, Key::kB), Binds::System, "",
       "b"},
      {"... and its release only to a program asking for event types", Press(kNone, Key::kB), Binds::System,
       "\x1b[>3u", "b\x1b[98;1:3u"},
      {"Shift+PageUp scrolls back on the primary screen", Press(kShift, Key::kPageUp), Binds::System, lines,
       "", "", true},
      {"a key brings the scrolled-back viewport to the bottom",
       Then(Press(kShift, Key::kPageUp), Press(kNone, Key::kA, "a")), Binds::System, lines, "a"},
      {"a key clears the selection", Then({Act(Step::SelectAll)}, Press(kNone, Key::kA, "a")), Binds::System,
       lines, "a", "", false, false, true},
      {"Shift+PageUp reaches an alternate-screen program", Press(kShift, Key::kPageUp), Binds::System,
       "\x1b[?1049h", "\x1b[5;2~"},
      {"focus reports with mode 1004",
       {Act(Step::Blur), Act(Step::Focus)},
       Binds::System,
       "\x1b[?1004h",
       "\x1b[O\x1b[I"},
      {"no focus reports without it", {Act(Step::Blur), Act(Step::Focus)}, Binds::System, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, terminal and window, so no bytes, modes, selection or
    // clipboard writes carry over from the case before.
    support::TempDir dir;
    std::string file = dir.Join("keys");
    Options o;
    if (c.binds == Binds::Windows) {
      o.Keybinds = defaultKeybinds("windows");
      o.NoDefaultKeybinds = true;
    }
    // The case using this also asks for event types, so a release that slipped past OnKey would
    // show up as extra bytes.
    if (c.takeA) o.OnKey = [](Modifiers, Key k) { return k == Key::kA; };
    auto t = Recorder(file, c.modes, std::move(o));
    ASSERT_NE(t, nullptr);
    ViewWindow w(t);
    w.focus();
    ASSERT_TRUE(Ready(w));
    Run(w, c.steps);
    EXPECT_EQ(base::Quote(Recorded(*t, file)), base::Quote(c.want));
    // Select all takes in more than the one word, so the text is searched for, not compared. Cases
    // that name no text must not touch the clipboard at all.
    if (!c.clip.empty()) {
      EXPECT_NE(w.host.clip.Read("text/plain").value_or("").find(c.clip), std::string::npos);
    } else {
      EXPECT_EQ(w.host.clipWrites, 0);
    }
    {
      // The terminal's state is read under its lock, which the inner block releases before Close.
      std::lock_guard lock(t->stateLock());
      EXPECT_EQ(!t->vtTerminal()->AtBottom(), c.scrolled);
      if ((c.binds == Binds::Windows && !c.clip.empty()) || c.unselected) {
        EXPECT_EQ(t->vtTerminal()->SelectionText().first, "");
      }
    }
    (void)t->Close();
  }
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// The screen row as text, trailing blanks dropped.
std::string RowOf(Terminal& t, int row) {
  std::lock_guard lock(t.stateLock());
  std::string s;
  // Each code point is cut to one char, so this suits ASCII rows only.
  for (char32_t c : t.vtTerminal()->RowText(row).first) s += static_cast<char>(c);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Clicks column 5 of row 3, both counted from 0, then types i and X. Vim inserts before the
// cursor, so 0123456789 becomes 01234X56789 only if the click landed on that cell.
TEST_F(ViewKeys, VimPutsItsCursorOnTheClickedCell) {
  support::TempDir dir;
  std::string file = dir.Write("f.txt", "0123456789\n0123456789\n0123456789\n0123456789\n0123456789\n");
  Options o;
  // The flags skip the user's vimrc, viminfo and swap file, so the result does not depend on the
  // machine's set-up.
  o.Command = {"vim", "-u", "NONE", "-i", "NONE", "-n", "-c", "set mouse=a", file};
  o.Env = {"LANG=C.UTF-8", "TERM=xterm-256color"};
  auto t = Terminal::New(std::move(o));
  ASSERT_TRUE(t);
  ViewWindow w(*t);
  w.w = 800;  // wide enough for vim's file message on one line
  w.focus();
  ASSERT_TRUE(Eventually([&] {
    w.frame();
    return RowOf(**t, 4) == "0123456789";
  })) << (*t)->Text();
  // The file's text on screen does not prove that vim has turned mouse reporting on, so that is
  // awaited separately before the click.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock((*t)->stateLock());
    return (*t)->vtTerminal()->MouseTracking();
  })) << "vim tracks the mouse";
  ViewState& v = *w.v;
  auto click = [&](ui::InputKind k) {
    ui::InputEvent ev;
    ev.Kind = k;
    ev.Button = 0;
    // The half aims at the middle of the cell, away from rounding at its edges. Dividing by the
    // scale turns the view's pixels back into the units events use.
    ev.X = (v.ox + 5.5f * v.cellW) / v.scale;
    ev.Y = (v.oy + 3.5f * v.cellH) / v.scale;
    ev.Time = w.clock.Now();
    return v.input(ev);
  };
  EXPECT_TRUE(click(ui::InputKind::kPointerDown)) << "reported, so no context menu";
  EXPECT_TRUE(click(ui::InputKind::kPointerUp));
  for (const Step& s : Then(Press(kNone, Key::kI, "i"), Press(kShift, Key::kX, "X"))) {
    if (s.kind == Step::Down) w.keyDown(s.mods, s.key);
    if (s.kind == Step::Up) w.keyUp(s.mods, s.key);
    if (s.kind == Step::Text) w.text(s.text);
  }
  EXPECT_TRUE(Eventually([&] {
    w.frame();
    return RowOf(**t, 3) == "01234X56789";
  })) << RowOf(**t, 3);
  // All rows start out the same, so an unchanged row above shows that the edit went to row 3 alone
  // of the two.
  EXPECT_EQ(RowOf(**t, 2), "0123456789");
  (*t)->Send("\x1b:q!\r");
  (void)(*t)->Close();
}

}  // namespace
}  // namespace navo::plugins::terminal
