// An SGR sequence and the text right after it, read whole from the buffer (the parser hands both
// to the terminal in one step, a direct colour's new pen going on to the character without being
// read back) and one byte at a time (the state machine, then the separate SGR and print paths),
// give the same cells bit for bit (code points, widths, style ids, links, protection) and the
// same styles: direct colours (clamped values, foreground and background, ':' forms), lists
// that only look like one, runs of none, one or more characters, pending wraps, insert mode,
// another character set, links, protection, wide characters under the cursor, a row of more
// styles than its width (a filter full enough to be wrong, lists compacted) and rows scrolled
// into the scrollback.
#include <random>

#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

// Every cell of the scrollback and the screen, oldest row first, as the library stores it.
std::vector<GhosttyCell> RawCells(Term& t) {
  std::vector<GhosttyCell> out;
  const int cols = t.Cols();
  GhosttyGridRef ref;
  for (int y = 0; t.Ref(0, y, &ref, GHOSTTY_POINT_TAG_SCREEN); ++y)
    for (int x = 0; x < cols; ++x) out.push_back(t.Cell(x, y, GHOSTTY_POINT_TAG_SCREEN));
  return out;
}

std::string Styled(Term& t) {
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.modes = true;
  o.extra.screen.size = sizeof o.extra.screen;
  o.extra.screen.cursor = true;
  o.extra.screen.style = true;
  o.extra.screen.hyperlink = true;
  o.extra.screen.protection = true;
  return t.Format(o);
}

// Writes `stream` whole into one terminal and byte by byte into another, then compares them.
void ExpectAlike(const std::string& stream, uint16_t cols, uint16_t rows, const std::string& what) {
  Term whole(cols, rows), bytes(cols, rows);
  whole.Write(stream);
  for (char c : stream) bytes.Write(std::string(1, c));
  const std::vector<GhosttyCell> a = RawCells(whole), b = RawCells(bytes);
  ASSERT_GE(a.size(), size_t(cols) * rows) << what;
  ASSERT_EQ(a.size(), b.size()) << what;
  bool styled = false;
  for (GhosttyCell c : a) styled |= vttest::CellStyleOf(c) != 0;
  EXPECT_TRUE(styled) << what << ": no cell has a style";
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i], b[i]) << what << ": cell " << i % cols << " of row " << i / cols;
  }
  EXPECT_EQ(Styled(whole), Styled(bytes)) << what;
  EXPECT_EQ(whole.Cursor(), bytes.Cursor()) << what;
}

// Text after each case, so the whole-sequence reader has the bytes it needs in the buffer.
const std::string kTail = "\x1b[0m tail of the buffer, more than sixteen bytes long";

TEST(SgrThenText, CasesWholeOrByteByByteAlike) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"direct background, one character", "\x1b[48;2;1;2;3m "},
      {"direct foreground, clamped", "\x1b[38;2;300;20;65535mAB"},
      {"values of four and five digits", "\x1b[38;2;0255;1000;99999mC"},
      {"leading zeros within three digits", "\x1b[38;2;007;08;9m\x1b[48;2;000;0;00mC"},
      {"foreground then background", "\x1b[38;2;10;20;30m\x1b[48;2;40;50;60mD"},
      {"one colour over another", "\x1b[1;4;48;5;9m\x1b[48;2;7;8;9mE\x1b[38;2;1;1;1mF"},
      {"no text between", "\x1b[48;2;1;2;3m\x1b[48;2;4;5;6m\x1b[48;2;7;8;9mG"},
      {"a list, not one colour", "\x1b[1;38;2;1;2;3mH\x1b[38;5;1;2;3mI\x1b[38;2;1;2;3;4mJ"},
      {"sub-parameters", "\x1b[48:2:1:2:3mK\x1b[38:2::4:5:6mL\x1b[48;2:1:2:3mM"},
      {"underline colour", "\x1b[58;2;1;2;3mN"},
      {"back to the default pen", "\x1b[38;2;1;2;3mO\x1b[39mP\x1b[38;2;0;0;0m\x1b[m"},
      {"black is not the default", "\x1b[48;2;0;0;0mQ"},
      {"the same pen again", "\x1b[48;2;1;2;3mR\x1b[48;2;1;2;3mS\x1b[48;2;1;2;3mT"},
      {"a run of text", "\x1b[48;2;9;9;9mlonger text after the colour"},
      {"a wide character after", "\x1b[48;2;1;2;3m\xe4\xb8\xad\x1b[48;2;4;5;6mU"},
      {"a combining mark after", "\x1b[48;2;1;2;3me\xcc\x81\x1b[48;2;4;5;6mV"},
      {"a control after", "\x1b[48;2;1;2;3m\rW\x1b[48;2;4;5;6m\nX"},
      {"up to the last column", "\x1b[1;39H\x1b[48;2;1;2;3mY\x1b[48;2;4;5;6mZ\x1b[48;2;7;8;9ma"},
      {"no wraparound", "\x1b[?7l\x1b[1;39H\x1b[48;2;1;2;3mb\x1b[48;2;4;5;6mc\x1b[?7h"},
      {"insert mode", "abcdef\x1b[1G\x1b[4h\x1b[48;2;1;2;3md\x1b[48;2;4;5;6me\x1b[4l"},
      {"DEC special graphics", "\x1b(0\x1b[48;2;1;2;3mq\x1b[48;2;4;5;6mx\x1b(B"},
      {"a link", "\x1b]8;;https://example.com/\x1b\\\x1b[48;2;1;2;3mf\x1b]8;;\x1b\\"},
      {"protected", "\x1b[1\"q\x1b[48;2;1;2;3mg\x1b[0\"q\x1b[48;2;1;2;3mh"},
      {"over a wide character", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1G\x1b[48;2;1;2;3mi\x1b[48;2;4;5;6mj"},
      {"over a wide character's right half", "\xe4\xb8\xad\x1b[2G\x1b[48;2;1;2;3mk"},
      {"over a cluster", "e\xcc\x81\x1b[1G\x1b[48;2;1;2;3ml"},
      {"over a link", "\x1b]8;;https://example.com/\x1b\\mn\x1b]8;;\x1b\\\x1b[1G\x1b[48;2;1;2;3mo"},
      {"after an erase in a colour", "\x1b[48;2;5;5;5m\x1b[K\x1b[48;2;6;6;6mp\x1b[48;2;5;5;5mq"},
      {"empty components", "\x1b[48;2;;5;mr\x1b[38;2;;;ms"},
      {"three digits past 255", "\x1b[48;2;999;256;255mt\x1b[38;2;1;300;0mu"},
      {"a colon among the components", "\x1b[48;2;1:2;3mv\x1b[48;2;1;2:3mw\x1b[38;2;1;2;3:mx"},
      {"two components or four", "\x1b[48;2;1;2my\x1b[38;2;1;2;3;4mz\x1b[48;2;1;2;3;mA"},
      {"other numbers before ;2;", "\x1b[28;2;1;2;3mB\x1b[39;2;1;2;3mC\x1b[49;2;4;5;6mD\x1b[37;2;1;2;3mE"},
      {"a colour kind other than 2", "\x1b[48;5;1;2;3mF\x1b[38;3;1;2;3mG\x1b[48;02;1;2;3mH"},
      {"another final byte", "\x1b[48;2;1;2;3HI\x1b[38;2;1;2;3nJ\x1b[1mK"},
      {"the longest that fits in sixteen bytes", "\x1b[48;2;255;255;25mK\x1b[38;2;255;255;255mL"},
      {"a combining mark after cells", "\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[38;2;7;8;9mc\xcc\x81"},
      {"a repeat after cells", "\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[3b"},
      {"cells over the end of a row",
       "\x1b[1;38H\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[48;2;7;8;9mc\x1b[38;2;1;1;1md"},
      {"cells past the last column, no wraparound",
       "\x1b[?7l\x1b[1;38H\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[48;2;7;8;9mc\x1b[38;2;1;1;1md\x1b[?7h"},
      {"cells in a row with a wide character",
       "\xe4\xb8\xad\x1b[5G\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[1Gc"},
      {"cells then another sequence", "\x1b[48;2;1;2;3ma\x1b[48;2;4;5;6mb\x1b[1mc\x1b[48;2;7;8;9md\x1b[2De"},
  };
  for (const Case& c : cases) ExpectAlike(c.bytes + kTail, 40, 4, c.what);
}

// The colour a cell gets from the one-step path is the sequence's, clamped at 255.
TEST(SgrThenText, DirectColoursReachTheCell) {
  Term t(40, 4);
  t.Write("\x1b[38;2;300;20;65535mA\x1b[48;2;1;2;3mB\x1b[48;2;999;;7mC\x1b[38;2;4;256;6mD" + kTail);
  const std::string s = Styled(t);
  EXPECT_NE(s.find("38:2::255:20:255mA"), std::string::npos) << vttest::Quoted(s);
  EXPECT_NE(s.find("48:2::1:2:3mB"), std::string::npos) << vttest::Quoted(s);
  EXPECT_NE(s.find("48:2::255:0:7mC"), std::string::npos) << vttest::Quoted(s);
  EXPECT_NE(s.find("38:2::4:255:6;48:2::255:0:7mD"), std::string::npos) << vttest::Quoted(s);
}

// Rows of a colour per cell, more of them than the row is wide (written over again), scrolled
// into the scrollback: ids come from the row's filter, the search behind it and compaction.
TEST(SgrThenText, ManyColoursWholeOrByteByByteAlike) {
  std::string s;
  for (uint32_t i = 0; i < 40 * 30; ++i) {
    s += "\x1b[48;2;" + std::to_string(i & 255) + ";" + std::to_string((i * 7) & 255) + ";" +
         std::to_string(i >> 8) + "m" + char('a' + i % 26);
    if (i % 100 == 99) s += "\r";  // over the same cells again: their old styles stay behind
    if (i % 150 == 149) s += "\x1b[m\r\n";
  }
  ExpectAlike(s + kTail, 40, 6, "a colour per cell");
}

// Runs of cells longer than what the parser hands over at once, in rows wider than the run, each
// row written again from its start (the old styles stay behind, new colours meet a fuller filter
// and the list reaches its limit) before the next.
TEST(SgrThenText, LongRunsOfCellsWholeOrByteByByteAlike) {
  std::string s;
  for (uint32_t row = 0; row < 5; ++row) {
    for (uint32_t pass = 0; pass < 3; ++pass) {
      for (uint32_t x = 0; x < 200; ++x) {
        const uint32_t i = (row * 3 + pass) * 200 + x;
        s += std::string("\x1b[") + (i % 7 == 0 ? "38" : "48") + ";2;" + std::to_string(i & 255) + ";" +
             std::to_string((i >> 8) & 255) + ";" + std::to_string(pass * 40 + x % 3) + "m" +
             char('A' + i % 26);
      }
      s += "\r";
    }
    s += "\n";
  }
  ExpectAlike(s + kTail, 200, 4, "long runs of cells");
}

// Generated streams: direct and palette colours, attribute lists and resets, each followed by
// none to a few characters (ASCII and wide), with line ends, cursor moves and erases between.
TEST(SgrThenText, GeneratedStreamsWholeOrByteByByteAlike) {
  std::mt19937 rng(11);
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int round = 0; round < 4; ++round) {
    std::string s;
    for (int i = 0; i < 3000; ++i) {
      const uint32_t k = below(10);
      if (k < 5) {
        s += std::string("\x1b[") + (below(2) ? "38" : "48") + ";2;" + std::to_string(below(300)) + ";" +
             std::to_string(below(256)) + ";" + std::to_string(below(256)) + "m";
      } else if (k == 5) {
        s += "\x1b[" + std::to_string(below(110)) + ";" + std::to_string(below(110)) + "m";
      } else if (k == 6) {
        s += below(2) ? "\x1b[m" : "\x1b[0;1m";
      } else if (k == 7) {
        s += below(2) ? "\r\n"
                      : "\x1b[" + std::to_string(1 + below(6)) + ";" + std::to_string(1 + below(40)) + "H";
      } else if (k == 8) {
        s += below(2) ? "\x1b[K" : "\x1b[2P";
      } else {
        s += "\xe4\xb8\xad";
      }
      for (uint32_t n = below(4); n > 0; --n) s += char('!' + below(94));
    }
    ExpectAlike(s + kTail, 40, 6, "round " + std::to_string(round));
  }
}

}  // namespace
