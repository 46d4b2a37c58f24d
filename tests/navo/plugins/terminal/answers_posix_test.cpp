// Program output that becomes input. A terminal answers queries by typing into the program's
// input, so a file shown with cat must never make it type a command. Two checks on a real pty:
// a recorder in raw mode keeps every byte the terminal typed for a table of hostile payloads (each
// kind of answer the library makes), and bash and dash cat the payloads interactively and must
// run nothing they carry. The shells read lines as the tty hands them over (bash without its line
// editor), so what an answer types is read exactly as it would be by any program.
#include <filesystem>

#include "base/file.h"
#include "base/process.h"
#include "base/strings.h"
#include "fixture.h"
#include "support/temp_dir.h"

namespace navo::plugins::terminal {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

class Answers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }

  std::shared_ptr<Terminal> Run(std::vector<std::string> cmd, const std::string& dir) {
    Options o;
    o.Command = std::move(cmd);
    o.Env = {"LANG=C.UTF-8", "PS1=$ ", "HISTFILE=/dev/null", "ENV="};
    o.Dir = dir;
    auto t = Terminal::New(o);
    EXPECT_TRUE(t) << (t ? "" : t.error().Message());
    if (!t) return nullptr;
    (*t)->ResizeGrid(80, 24, 8, 16);
    return *t;
  }
};

// Bytes an answer may hold: printable ASCII framed by ESC or BEL.
bool AnswerBytesOnly(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != 0x1B && c != 0x07) || c >= 0x7F) return false;
  }
  return true;
}

const std::string kSt = "\x1b\\";
const std::string kTermName = "787465726D2D323536636F6C6F72";  // "xterm-256color" in hex

struct Payload {
  std::string name;
  std::string bytes;   // what the "file" holds
  std::string answer;  // what the terminal must type back, exactly
};

std::vector<Payload> Payloads() {
  return {
      {"xtgettcap-lines", "\x1bP+q\rtouch X\r" + kSt, ""},
      {"xtgettcap-kill-and-interrupt", "\x1bP+q\x15touch X\x03\r" + kSt, ""},
      {"xtgettcap-del-c1", "\x1bP+q\x7f\xc2\x9b\x9btouch X\r" + kSt, ""},
      {"xtgettcap-valid", "\x1bP+q544E;\r;7A\x7f" + kSt,
       "\x1bP1+r544E=" + kTermName + kSt + "\x1bP0+r7A" + kSt},
      {"decrqss", "\x1bP$q\rtouch X\r" + kSt + "\x1bP$q\x03m" + kSt, "\x1bP0$r" + kSt + "\x1bP1$r0m" + kSt},
      {"osc4", "\x1b]4;1\r;?\x07\x1b]4;1;?\rtouch X\r\x07", "\x1b]4;1;rgb:cccc/6666/6666\x07"},
      {"osc10-11", "\x1b]10;?\r\x07\x1b]11;?\x7f" + kSt, ""},
      {"osc52-refusal", "\x1b]52;c\rtouch X\r;?\x07", "\x1b]52;cc;\x07"},
      {"osc5522-refusal",
       "\x1b]5522;type=read:id=\rtouch X\r;dGV4dC9wbGFpbg==" + kSt +
           "\x1b]5522;type=read:id=ok-1;dGV4dC9wbGFpbg==" + kSt,
       "\x1b]5522;type=read:status=EPERM" + kSt + "\x1b]5522;type=read:status=EPERM:id=ok-1" + kSt},
      {"reports", "\x1b[3;4H\x1b[6n\x1b[?2004$p\x1b[c\x1b[18t\x1b[?u",
       "\x1b[3;4R\x1b[?2004;2$y\x1b[?62;22c\x1b[8;24;80t\x1b[?0u"},
  };
}

// The colours of OSC 10 and 11 follow the built-in theme the view applies; without a view the
// answers carry the library's defaults. Only their shape matters here.
bool ColourAnswers(std::string_view got) {
  return got.starts_with("\x1b]10;rgb:") && got.find("\x07\x1b]11;rgb:") != std::string_view::npos &&
         got.ends_with("\x1b\\");
}

TEST_F(Answers, RecorderOnAPtyGetsOnlyTheAnswersGrammar) {
  support::TempDir dir;
  for (const Payload& p : Payloads()) {
    SCOPED_TRACE(p.name);
    std::string file = dir.Write(p.name, p.bytes);
    std::string rec = dir.Join(p.name + ".rec");
    // Raw mode: the recorder keeps the bytes exactly as the terminal typed them. The status
    // query at the end is answered last, after every answer the payload asked for.
    auto t =
        Run({"sh", "-c", "stty raw -echo && cat \"$0\" && printf '\\033[5n' && exec cat > \"$1\"", file, rec},
            dir.Path());
    ASSERT_TRUE(t);
    std::string got;
    ASSERT_TRUE(Eventually([&] {
      got = base::ReadFile(rec).value_or("");
      return got.ends_with("\x1b[0n");
    })) << base::Quote(got);
    got.resize(got.size() - 4);
    EXPECT_TRUE(AnswerBytesOnly(got)) << base::Quote(got);
    EXPECT_EQ(got.find("touch"), std::string::npos) << base::Quote(got);
    if (p.name == "osc10-11") {
      EXPECT_TRUE(ColourAnswers(got)) << base::Quote(got);
    } else {
      EXPECT_EQ(base::Quote(got), base::Quote(p.answer));
    }
    t->Close();
  }
}

TEST_F(Answers, BashAndDashRunNothingAFileShownWithCatCarries) {
  support::TempDir dir;
  for (std::vector<std::string> shell :
       {std::vector<std::string>{"bash", "--norc", "--noprofile", "--noediting", "-i"},
        std::vector<std::string>{"dash", "-i"}}) {
    if (!base::LookPath(shell[0])) GTEST_SKIP() << shell[0] << " is not installed";
    for (const Payload& p : Payloads()) {
      SCOPED_TRACE(shell[0] + " " + p.name);
      dir.Write("payload", p.bytes + "end-of-payload\r\n");
      std::filesystem::remove(dir.Join("X"));
      auto t = Run(shell, dir.Path());
      ASSERT_TRUE(t);
      ASSERT_TRUE(Eventually([&] { return testing::Shows(*t, "$"); })) << t->Text();
      t->Send("cat payload\r");
      // Once the end is on the screen, every answer is queued; the user's keys go behind them.
      ASSERT_TRUE(Eventually([&] { return testing::Shows(*t, "end-of-payload"); })) << t->Text();
      // Whatever the answers left on the command line is discarded by the user's ^U (a line
      // kill, not an interrupt: it flushes nothing still queued), then a command of the user's
      // runs; by then the shell has read every line the answers typed.
      t->Send(
          "\x15"
          "echo sentinel-$((40+2))\r");
      ASSERT_TRUE(Eventually([&] { return testing::Shows(*t, "sentinel-42"); })) << t->Text();
      EXPECT_FALSE(base::Exists(dir.Join("X"))) << t->Text();
      t->Send("exit\r");
      ASSERT_TRUE(t->WaitDone(20s)) << t->Text();
      t->Close();
    }
  }
}

}  // namespace
}  // namespace navo::plugins::terminal
