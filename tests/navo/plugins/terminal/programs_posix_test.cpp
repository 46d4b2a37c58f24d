// Real programs on a pseudo terminal, driven with Send and read back cell by cell: bash, vim,
// less, git log through its pager, top and htop, and a fixture of wide and clustered characters.
#include <algorithm>
#include <atomic>

#include "base/strings.h"
#include "fixture.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace navo::plugins::terminal {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// Run hands each test a started terminal with a fixed grid; the tests then poll the screen with
// Eventually, because output arrives asynchronously, and send the next keys only once the expected
// text shows.
class Programs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Starts a program at the given grid as if a view had laid it out.
  std::shared_ptr<Terminal> Run(std::vector<std::string> cmd, std::vector<std::string> env = {},
                                int cols = 80, int rows = 24, std::string dir = "") {
    Options o;
    o.Command = std::move(cmd);
    o.Env = std::move(env);
    o.Env.push_back("LANG=C.UTF-8");
    o.Dir = dir;
    auto t = Terminal::New(o);
    // A fatal ASSERT needs a void function, so failure is recorded here and nullptr returned;
    // callers must check the pointer before using it.
    EXPECT_TRUE(t) << (t ? "" : t.error().Message());
    if (!t) return nullptr;
    (*t)->ResizeGrid(cols, rows, 8, 16);
    return *t;
  }
};

// The visible rows as text, one string per row (spacers of wide characters skipped).
std::vector<std::string> Screen(Terminal& t) {
  // One lock spans the whole loop, so all rows come from the same screen state.
  std::lock_guard lock(t.stateLock());
  std::vector<std::string> rows;
  vt::Terminal* vt = t.vtTerminal();
  // Without a vt the result is empty, so a polling caller sees its condition as false and tries
  // again.
  if (vt == nullptr) return rows;
  int n = vt->Size().second;
  for (int r = 0; r < n; ++r) {
    std::string line;
    for (char32_t c : vt->RowText(r).first) base::AppendRune(line, c);
    rows.push_back(line);
  }
  return rows;
}

std::string Dump(Terminal& t) { return base::Join(Screen(t), "\n"); }

bool ScreenHas(Terminal& t, std::string_view s) { return Dump(t).find(s) != std::string::npos; }

bool RowStarts(Terminal& t, int row, std::string_view s) {
  auto rows = Screen(t);
  // The bounds check comes first because the screen may be empty or shorter than the row asked
  // for.
  return row < static_cast<int>(rows.size()) && rows[row].starts_with(s);
}

bool Mode(Terminal& t, vt::Mode m) {
  std::lock_guard lock(t.stateLock());
  return t.vtTerminal() != nullptr && t.vtTerminal()->GetMode(m);
}

bool Alt(Terminal& t) {
  std::lock_guard lock(t.stateLock());
  return t.vtTerminal() != nullptr && t.vtTerminal()->AltScreen();
}

// The style of a visible cell, read through the render state as the painter reads it.
vt::Style StyleAt(Terminal& t, int col, int row) {
  // The state lock is taken before the render lock, and both stay held while the render state is
  // updated and read.
  std::lock_guard lock(t.stateLock());
  std::lock_guard rlock(t.renderLock());
  vt::RenderState* rs = t.renderState();
  if (rs == nullptr || !rs->Update(*t.vtTerminal())) return {};
  rs->Rows();
  for (int r = 0; rs->NextRow(); ++r) {
    // Rows are reached only by stepping forward with NextRow, so earlier ones are skipped; a row
    // past the end falls through to a default style.
    if (r != row) continue;
    rs->RowCells();
    return rs->CellStyle(col);
  }
  return {};
}

TEST_F(Programs, BashRunsCommandsAndKeepsADraftUnsubmitted) {
  // Skipping the startup files and fixing PS1 makes the prompt exactly "$ ", which the row checks
  // rely on.
  auto t = Run({"bash", "--norc", "--noprofile", "-i"}, {"PS1=$ ", "HISTFILE=/dev/null"});
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "$ "); })) << Dump(*t);
  // The echoed command holds only 6*7, so a row starting with 42 must be output.
  t->Send("echo $((6*7))\r");
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 1, "42"); })) << Dump(*t);
  ASSERT_TRUE(Eventually([&] { return Mode(*t, vt::kModeBracketedPaste); }))
      << "readline enables bracketed paste";
  ASSERT_TRUE(t->PasteDraft("echo one\necho two"));
  ASSERT_TRUE(Eventually([&] { return ScreenHas(*t, "echo two"); })) << Dump(*t);
  // That nothing ran cannot be polled for, so give a wrongly submitted line time to print.
  std::this_thread::sleep_for(300ms);
  for (const std::string& row : Screen(*t)) {
    // Rows are padded to the grid width: "one" plus 77 blanks fills 80 columns, while the echoed
    // "echo one" does not match.
    EXPECT_NE(row, std::string("one") + std::string(77, ' ')) << Dump(*t);  // nothing ran
  }
  // Ctrl+C drops the draft (and the terminal's pending input with it); then leave.
  t->Send("\x03");
  // The three prompts are the arithmetic command, the dropped draft and the fresh one after
  // Ctrl+C.
  ASSERT_TRUE(Eventually([&] {
    auto rows = Screen(*t);
    return std::count_if(rows.begin(), rows.end(),
                         [](const std::string& r) { return r.starts_with("$ "); }) >= 3;
  })) << Dump(*t);
  // The explicit 0 matters: a bare exit would return the status left by the interrupt.
  t->Send("exit 0\r");
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_EQ(t->ExitCode(), 0);
  t->Close();
}

TEST_F(Programs, VimAlternateScreenCursorKeysAndResize) {
  support::TempDir tmp;
  // No vimrc, viminfo or swap file is used, so the user's setup cannot change the screen.
  auto t = Run({"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", tmp.Join("f.txt")}, {}, 80, 24);
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] { return Alt(*t) && RowStarts(*t, 1, "~"); })) << Dump(*t);
  // "i" enters insert mode and the final escape leaves it, so the later ":q!" is read as a
  // command.
  t->Send("ihello vim\x1b");
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "hello vim"); })) << Dump(*t);
  EXPECT_TRUE(Mode(*t, 1)) << "vim asks for application cursor keys";
  t->Resize(60, 12);
  ASSERT_TRUE(Eventually([&] {
    auto rows = Screen(*t);
    // Row 11 is vim's command line, which makes row 10 the last one showing "~"; the size test
    // guards both indexes.
    return rows.size() == 12 && rows[0].starts_with("hello vim") && rows[10].starts_with("~") &&
           rows[0].size() == 60;
  })) << Dump(*t);
  t->Send(":q!\r");
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_FALSE(Alt(*t));
  t->Close();
}

TEST_F(Programs, LessPagesAndQuits) {
  support::TempDir tmp;
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  std::string file = tmp.Write("lines.txt", text);
  auto t = Run({"less", file});
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "line 1 ") && RowStarts(*t, 22, "line 23 "); }))
      << Dump(*t);
  t->Send(" ");
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "line 24 "); })) << Dump(*t);
  t->Send("q");
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_EQ(t->ExitCode(), 0);
  t->Close();
}

TEST_F(Programs, GitLogThroughItsPagerInColour) {
  support::TempDir tmp;
  auto run = [&](std::vector<std::string> args) {
    base::Command c;
    c.argv = std::move(args);
    c.dir = tmp.Path();
    auto r = base::Run(c);
    ASSERT_TRUE(r && r->Success()) << (r ? r->err : r.error().Message());
  };
  run({"git", "init", "-q"});
  // Passing the identity on the command line lets the commit work where git has no user
  // configured.
  run({"git", "-c", "user.name=T", "-c", "user.email=t@e", "commit", "-q", "--allow-empty", "-m",
       "first commit"});
  run({"git", "-c", "user.name=T", "-c", "user.email=t@e", "commit", "-q", "--allow-empty", "-m",
       "second commit"});
  // HOME points at the temporary directory to keep the user's ~/.gitconfig out, and less needs -R
  // to pass colour sequences through.
  auto t = Run({"git", "-c", "color.ui=always", "log"}, {"GIT_PAGER=less -R", "HOME=" + tmp.Path()}, 80, 24,
               tmp.Path());
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "commit ") && ScreenHas(*t, "first commit"); }))
      << Dump(*t);
  // "commit " fills columns 0 to 6, so column 7 is the first digit of the id.
  vt::Style hash = StyleAt(*t, 7, 0);
  EXPECT_EQ(hash.FG.Kind, 1);
  EXPECT_EQ(hash.FG.Index, 3) << "commit ids are yellow";
  EXPECT_TRUE(ScreenHas(*t, "    second commit")) << Dump(*t);
  t->Send("q");
  ASSERT_TRUE(t->WaitDone(20s));
  t->Close();
}

TEST_F(Programs, TopAndHtopDrawTheirScreens) {
  auto t = Run({"top", "-d", "1"}, {}, 100, 30);
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] { return RowStarts(*t, 0, "top - ") && ScreenHas(*t, "PID"); })) << Dump(*t);
  t->Send("q");
  ASSERT_TRUE(t->WaitDone(20s));
  t->Close();

  // The skip comes after the top half, so that part is checked even where htop is absent.
  if (!base::LookPath("htop")) GTEST_SKIP() << "htop is not installed (scripts/install-deps.sh installs it)";
  t = Run({"htop"}, {}, 100, 30);
  ASSERT_TRUE(t);
  ASSERT_TRUE(Eventually([&] {
    auto rows = Screen(*t);
    // Row 29 is the last of 30, where htop draws its function key bar; the size test must come
    // before the index.
    return rows.size() == 30 && rows[29].find("Quit") != std::string::npos && ScreenHas(*t, "PID");
  })) << Dump(*t);
  t->Send("q");
  ASSERT_TRUE(t->WaitDone(20s));
  t->Close();
}

TEST_F(Programs, WideCharactersAndClusters) {
  // 漢字, a heart with VS16, a ZWJ family, a flag, and e with a combining acute.
  std::string fixture =
      "\xe6\xbc\xa2\xe5\xad\x97|\xe2\x9d\xa4\xef\xb8\x8f|"
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d"
      "\xf0\x9f\x91\xa7|\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5|e\xcc\x81|";
  auto columnsOf = [&](bool clusters) {
    // The escape sequence switches mode 2027 off before the fixture is printed, while "\\n"
    // reaches printf as a backslash and n for it to expand.
    auto t = Run({"printf", std::string(clusters ? "" : "\x1b[?2027l") + fixture + "\\n"});
    EXPECT_TRUE(t);
    std::vector<int> bars;
    if (!t) return bars;
    EXPECT_TRUE(t->WaitDone(20s));
    std::lock_guard lock(t->stateLock());
    auto [chars, cols] = t->vtTerminal()->RowText(0);
    for (size_t i = 0; i < chars.size(); ++i) {
      // Each bar's column shows the width of what precedes it. With clusters on, the two
      // ideographs fill 0 to 3 (bar 4), the heart 5 and 6 (bar 7), the family 8 and 9 (bar 10),
      // the flag 11 and 12 (bar 13), and the accented e 14 (bar 15).
      if (chars[i] == U'|') bars.push_back(cols[i]);
    }
    return bars;
  };
  // Mode 2027 on (the default): every cluster is one cell pair or one cell.
  EXPECT_EQ(columnsOf(true), (std::vector<int>{4, 7, 10, 13, 15}));
  // Off: the family falls apart into its three people.
  std::vector<int> off = columnsOf(false);
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(off.size(), 5u);
  EXPECT_EQ(off[0], 4);
  // With clusters on this distance is 10 - 7 = 3, a pair of cells and the bar. Comparing the
  // difference keeps the check independent of the heart's width in this mode.
  EXPECT_GT(off[2] - off[1], 3);
}

}  // namespace
}  // namespace navo::plugins::terminal
