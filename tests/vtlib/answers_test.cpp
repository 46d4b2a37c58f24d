// Answers to queries are typed into the program's input: whatever a program (or a file shown with
// cat) writes, an answer holds only ESC- or BEL-framed printable ASCII and never a byte the
// program chose outside the answer's own grammar (hex digits, numbers, selection letters, ids).
#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

// Bytes an answer may hold.
bool AnswerBytesOnly(const std::string& s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != 0x1B && c != 0x07) || c >= 0x7F) return false;
  }
  return true;
}

struct Hostile {
  const char* name;
  std::string in;
  std::string answer;  // exactly what the program gets back
  friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

class Answers : public ::testing::TestWithParam<Hostile> {};

TEST_P(Answers, CarryNoBytesTheProgramChose) {
  const Hostile& c = GetParam();
  Term t(80, 24);
  t.Write(c.in);
  std::string got = t.TakeReplies();
  EXPECT_TRUE(AnswerBytesOnly(got)) << vttest::Quoted(got);
  EXPECT_EQ(got.find("touch"), std::string::npos) << vttest::Quoted(got);
  EXPECT_EQ(vttest::Quoted(got), vttest::Quoted(c.answer));
  // The terminal still answers afterwards: nothing was left half parsed.
  t.Write("\x1b[5n");
  EXPECT_EQ(t.TakeReplies(), "\x1b[0n");
}

const std::string kTerm = "\x1b\\";

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        // XTGETTCAP: names are decoded first; only valid hex is ever echoed.
        Hostile{"XtgettcapCommandLines", "\x1bP+q\rtouch X\r" + kTerm, ""},
        Hostile{"XtgettcapCtrlUAndCtrlC", "\x1bP+q\x15touch X\x03" + kTerm, ""},
        Hostile{"XtgettcapDel", "\x1bP+q544E\x7f" + kTerm, "\x1bP1+r544E=787465726D2D67686F73747479" + kTerm},
        Hostile{"XtgettcapC1AsUtf8", "\x1bP+q\xc2\x9b" "31m" + kTerm, ""},
        Hostile{"XtgettcapC1Raw", "\x1bP+q\x9b\x90" + kTerm, ""},
        Hostile{"XtgettcapOddHex", "\x1bP+q544" + kTerm, ""},
        Hostile{"XtgettcapUnknownValidHex", "\x1bP+q636F6C6F7273" + kTerm, "\x1bP0+r636F6C6F7273" + kTerm},
        Hostile{"XtgettcapMixed", "\x1bP+q544E;7A7Z;\r;6b" + kTerm,
                "\x1bP1+r544E=787465726D2D67686F73747479" + kTerm + "\x1bP0+r6b" + kTerm},
        Hostile{"XtgettcapLongName", "\x1bP+q" + std::string(66, '4') + kTerm, ""},
        // DECRQSS answers fixed texts only.
        Hostile{"DecrqssUnknown", "\x1bP$qtouch X\r" + kTerm, "\x1bP0$r" + kTerm},
        Hostile{"DecrqssSgrWithControls", "\x1bP$q\r\x15m" + kTerm, "\x1bP1$r0m" + kTerm},
        // OSC 52 and OSC 5522 refusals echo only selection letters and well-formed ids.
        Hostile{"Osc52Selector", "\x1b]52;c\x7f\xc2\x9b\x9btouch;?\x07", "\x1b]52;cc;\x07"},
        Hostile{"Osc52SelectorOnlyJunk", "\x1b]52;\xc2\x9bx;?\x07", "\x1b]52;c;\x07"},
        Hostile{"Osc5522Id", "\x1b]5522;type=read:id=a\x7f\xc2\x9b\r;dGV4dC9wbGFpbg==" + kTerm,
                "\x1b]5522;type=read:status=EPERM" + kTerm},
        Hostile{"Osc5522IdWithSpaces", "\x1b]5522;type=read:id=a b;dGV4dC9wbGFpbg==" + kTerm,
                "\x1b]5522;type=read:status=EPERM" + kTerm},
        Hostile{"Osc5522GoodId", "\x1b]5522;type=read:id=req-1.a_b;dGV4dC9wbGFpbg==" + kTerm,
                "\x1b]5522;type=read:status=EPERM:id=req-1.a_b" + kTerm},
        Hostile{"Osc5522WriteId", "\x1b]5522;type=write:id=\xc2\x9b\x07\x1b]5522;type=wdata\x07",
                "\x1b]5522;type=write:status=EPERM\x07"},
        // Colour queries answer numbers and hex only.
        Hostile{"Osc4Index", "\x1b]4;1\x7f;?\x07\x1b]4;1\r\x03;?\x07\x1b]4;1\xc2\x9b;?\x07",
                "\x1b]4;1;rgb:cccc/6666/6666\x07\x1b]4;1;rgb:cccc/6666/6666\x07"},
        Hostile{"Osc10And11", "\x1b]10;?\r\x07\x1b]11;\x7f?" + kTerm,
                "\x1b]10;rgb:e0e0/e0e0/e0e0\x07\x1b]11;rgb:1e1e/1e1e/1e1e" + kTerm},
        // Reports with hostile parameters.
        Hostile{"DecrqmLargeNumber", "\x1b[?65535$p", "\x1b[?65535;0$y"},
        Hostile{"CursorReport", "\x1b[3;4H\x1b[6n", "\x1b[3;4R"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
