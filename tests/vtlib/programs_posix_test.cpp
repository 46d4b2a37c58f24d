// Real programs on a pseudo terminal (bash, vim, less, git log through a pager, htop): their
// output is fed to the VT library and to Debian's libvterm, and the two screens must agree cell
// by cell. Both get the very same bytes, so how much output arrived does not matter.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern "C" {
#include <vterm.h>
}

#include "tests/vtlib/vt_helpers.h"

namespace {

constexpr int kCols = 100, kRows = 30;

// Runs argv on a pty, sends each key string once the program has gone quiet, and returns
// everything it wrote.
std::string RunOnPty(std::vector<std::string> argv, std::vector<std::string> keys, std::vector<std::string> env = {}) {
  winsize ws{};
  ws.ws_col = kCols;
  ws.ws_row = kRows;
  int fd = -1;
  pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string out;
  auto pump = [&]() {
    // Read until the program has been quiet for a moment (at most a few seconds).
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 400) <= 0) return;
      char buf[65536];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      out.append(buf, size_t(n));
    }
  };
  pump();
  for (auto& k : keys) {
    EXPECT_EQ(write(fd, k.data(), k.size()), ssize_t(k.size()));
    pump();
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fd);
  return out;
}

std::string Utf8(uint32_t cp) {
  std::string o;
  if (cp < 0x80) o += char(cp);
  else if (cp < 0x800) { o += char(0xC0 | (cp >> 6)); o += char(0x80 | (cp & 63)); }
  else if (cp < 0x10000) { o += char(0xE0 | (cp >> 12)); o += char(0x80 | ((cp >> 6) & 63)); o += char(0x80 | (cp & 63)); }
  else {
    o += char(0xF0 | (cp >> 18)); o += char(0x80 | ((cp >> 12) & 63));
    o += char(0x80 | ((cp >> 6) & 63)); o += char(0x80 | (cp & 63));
  }
  return o;
}

// Screens of both emulators after the same bytes; returns the VT library's rows.
std::vector<std::string> Compare(const std::string& bytes) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* sc = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(sc, 1);
  vterm_screen_reset(sc, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vttest::Term t(kCols, kRows);
  t.Write(bytes);
  std::vector<std::string> rows;
  for (int y = 0; y < kRows; ++y) {
    std::string peer;
    for (int x = 0; x < kCols; ++x) {
      VTermScreenCell c;
      vterm_screen_get_cell(sc, VTermPos{y, x}, &c);
      if (!c.chars[0]) peer += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) peer += Utf8(c.chars[i]);
      if (c.width == 2) ++x;
    }
    std::string ours;
    for (char32_t c : t.Row(y)) ours += Utf8(c);
    while (!peer.empty() && peer.back() == ' ') peer.pop_back();
    while (!ours.empty() && ours.back() == ' ') ours.pop_back();
    EXPECT_EQ(ours, peer) << "row " << y;
    rows.push_back(ours);
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  EXPECT_EQ(t.Cursor(), std::make_pair(pos.col, pos.row));
  vterm_free(vt);
  return rows;
}

bool Contains(const std::vector<std::string>& rows, const std::string& s) {
  for (auto& r : rows)
    if (r.find(s) != std::string::npos) return true;
  return false;
}

const std::string kSource = std::string(PELKO_SOURCE_DIR) + "/src/vtlib/terminal.cpp";

// The sequences behind the last differences found on generated streams, checked against the
// peer where it follows xterm: margins across screen switches, backspace with a wrap pending,
// deleting characters before combining marks and on a row whose wide character wrapped. (Insert
// on the right half of a wide character is left out: libvterm keeps the character's left half
// drawn over the inserted blank; the screen tests hold the expected cells.)
TEST(Peer, LastDifferences) {
  const std::string cases[] = {
      "\x1b[2;3r\x1b[?1049h\x1b[?1049l\x1b[3;1Ha\nb\nc\nd",
      "\x1b[5;20r\x1b[?1049h\x1b[20;1Hx\n\n\ny\x1b[?1049l\x1b[20;1Hp\n\nq",
      "\x1b[2;9r\x1b[?1047h\x1b[9;1Hx\ny\x1b[?1047l\x1b[9;1Hz\nw",
      std::string(kCols, '0') + "\bX",
      std::string(kCols, '0') + "\b\b\bY",
      "abc\xcc\x82" "d\x1b[2G\x1b[P",
      "abcd\xcc\x82" "e\x1b[2G\x1b[2P",
      "ab\xcc\x82" "cd\xcc\x82" "ef\x1b[1G\x1b[3P",
      std::string(kCols - 1, '1') + "\xe4\xb8\xad" "z\x1b[1;1H\x1b[3P",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(vttest::Quoted(c.size() > 60 ? c.substr(c.size() - 60) : c));
    Compare(c);
  }
}

TEST(Programs, Bash) {
  std::string out = RunOnPty({"bash", "--norc", "--noprofile", "-i"},
                        {"echo hello world\r", "printf '\\033[31mred\\033[0m\\n'\r", "ls /\r"}, {"PS1=$ "});
  auto rows = Compare(out);
  EXPECT_TRUE(Contains(rows, "hello world"));
}

TEST(Programs, VimAlternateScreenInAndOut) {
  std::string open = RunOnPty({"vim", "-u", "NONE", "-N", "-c", "syntax on", kSource}, {"50j", "\x04", "/Resize\r"});
  auto rows = Compare(open);
  EXPECT_TRUE(Contains(rows, "Resize"));
  std::string closed = RunOnPty({"vim", "-u", "NONE", "-N", kSource}, {"ihello\x1b", ":q!\r"});
  Compare(closed);
}

TEST(Programs, Less) {
  auto rows = Compare(RunOnPty({"less", "-R", kSource}, {" ", " ", "/Scroll\r", "n"}));
  EXPECT_TRUE(Contains(rows, "Scroll"));
}

TEST(Programs, GitLogThroughAPager) {
  auto rows = Compare(RunOnPty({"git", "-C", PELKO_SOURCE_DIR, "log", "--color=always", "--stat", "-n", "30"},
                               {" ", " "}, {"PAGER=less -R"}));
  EXPECT_TRUE(Contains(rows, "commit") || Contains(rows, "Author") || Contains(rows, "|"));
}

TEST(Programs, Htop) {
  auto rows = Compare(RunOnPty({"htop"}, {}));
  EXPECT_TRUE(Contains(rows, "Mem"));
}

}  // namespace
