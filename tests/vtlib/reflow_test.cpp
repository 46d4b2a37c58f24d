// Resizing with reflow, scrollback limits and hostile input.
#include <random>

#include "tests/vtlib/vt_helpers.h"
#include "tools/vtstream/vtstream.h"

namespace {

using vttest::Term;

std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

char32_t UnderCursor(Term& t) {
  auto [x, y] = t.Cursor();
  std::u32string c = t.Cluster(x, y);
  return c.empty() ? U' ' : c[0];
}

TEST(Reflow, WrappedAt80RejoinedAt120RewrappedAt40) {
  Term t(80, 10);
  std::string line = Digits(100);
  t.Write("$ " + line + "\r\nnext");
  t.Write("\x1b[1;53H");  // on the 51st character of the long line (column 52 of its row)
  ASSERT_EQ(t.Line(0), "$ " + line.substr(0, 78));
  ASSERT_EQ(t.Line(1), line.substr(78));
  char32_t under = UnderCursor(t);
  EXPECT_EQ(under, U'a' + (50 % 26));

  ASSERT_EQ(ghostty_terminal_resize(t.h, 120, 10, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(t.Line(0), "$ " + line);
  EXPECT_EQ(t.Line(1), "next");
  EXPECT_EQ(t.Cursor(), std::make_pair(52, 0));
  EXPECT_EQ(UnderCursor(t), under);

  ASSERT_EQ(ghostty_terminal_resize(t.h, 40, 10, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(t.Line(0), "$ " + line.substr(0, 38));
  EXPECT_EQ(t.Line(1), line.substr(38, 40));
  EXPECT_EQ(t.Line(2), line.substr(78));
  EXPECT_EQ(t.Line(3), "next");
  EXPECT_EQ(t.Cursor(), std::make_pair(12, 1));
  EXPECT_EQ(UnderCursor(t), under);
  // Plain text unwraps soft wraps only.
  EXPECT_EQ(t.Text(), "$ " + line + "\nnext");
}

TEST(Reflow, WideCharacterMovesWholeToTheNextRow) {
  Term t(6, 4);
  t.Write(
      "abc\xe4\xb8\xad"
      "de");  // a b c 中 d | e
  ASSERT_EQ(ghostty_terminal_resize(t.h, 4, 4, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(t.Row(0), U"abc");
  EXPECT_EQ(vttest::CellWideOf(t.Cell(3, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_HEAD));
  EXPECT_EQ(t.Row(1), U"中de");
}

TEST(Reflow, AlternateScreenIsCutNotReflowed) {
  Term t(10, 3);
  t.Write("\x1b[?1049h0123456789");
  ASSERT_EQ(ghostty_terminal_resize(t.h, 5, 3, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(t.Line(0), "01234");
  EXPECT_EQ(t.Line(1), "");
}

TEST(Reflow, WidenedAlternateScreenKeepsNoHeadSpacerInside) {
  Term t(10, 3);
  t.Write("\x1b[?1049h123456789\xe4\xb8\xad");
  ASSERT_EQ(vttest::CellWideOf(t.Cell(9, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_HEAD));
  ASSERT_EQ(ghostty_terminal_resize(t.h, 20, 3, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(vttest::CellWideOf(t.Cell(9, 0)), uint32_t(GHOSTTY_CELL_WIDE_NARROW));
  EXPECT_EQ(t.Line(0), "123456789");
}

TEST(Reflow, HistoryRowsRejoin) {
  Term t(10, 3);
  t.Write(Digits(25) + "\r\n1\r\n2\r\n3");
  ASSERT_EQ(ghostty_terminal_resize(t.h, 30, 3, 8, 16), GHOSTTY_SUCCESS);
  EXPECT_EQ(t.Line(0, GHOSTTY_POINT_TAG_SCREEN), Digits(25));
  EXPECT_EQ(t.Line(0), "1");
  EXPECT_EQ(t.Line(2), "3");
}

TEST(Reflow, SizeItCannotHoldFailsAndKeepsTheScreen) {
  Term t(20, 5);
  t.Write("keep me");
  EXPECT_EQ(ghostty_terminal_resize(t.h, 65535, 65535, 8, 16), GHOSTTY_LIMIT_EXCEEDED);
  EXPECT_EQ(t.Cols(), 20);
  EXPECT_EQ(t.Rows(), 5);
  EXPECT_EQ(t.Line(0), "keep me");
  EXPECT_EQ(t.Cursor(), std::make_pair(7, 0));
  GhosttyTerminal big = nullptr;
  EXPECT_EQ(ghostty_terminal_new(nullptr, &big, 65535, 65535), GHOSTTY_LIMIT_EXCEEDED);
  EXPECT_EQ(big, nullptr);
}

TEST(Scrollback, LimitZeroKeepsNone) {
  Term t(10, 3);
  uint64_t limit = 0;
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &limit), GHOSTTY_SUCCESS);
  for (int i = 0; i < 100; ++i) t.Write("line " + std::to_string(i) + "\r\n");
  GhosttyTerminalScrollbar sb{};
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBAR, &sb), GHOSTTY_SUCCESS);
  EXPECT_EQ(sb.total, 3u);
  uint64_t bytes = 1;
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes), GHOSTTY_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  GhosttyGridRef ref;
  EXPECT_FALSE(t.Ref(0, 0, &ref, GHOSTTY_POINT_TAG_HISTORY));
  EXPECT_EQ(t.Line(1), "line 99");
}

TEST(Scrollback, ByteLimitBoundsTheHistoryAndViewportScrolls) {
  Term t(80, 5);
  uint64_t limit = 64 * 1024;
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &limit), GHOSTTY_SUCCESS);
  for (int i = 0; i < 5000; ++i) t.Write("row " + std::to_string(i) + "\r\n");
  uint64_t bytes = 0;
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes);
  EXPECT_LE(bytes, limit);
  EXPECT_GT(bytes, limit / 2);
  GhosttyTerminalScrollViewport top{};
  top.tag = GHOSTTY_TERMINAL_SCROLL_VIEWPORT_TOP;
  ghostty_terminal_scroll_viewport(t.h, top);
  bool at_bottom = true;
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_VIEWPORT_AT_BOTTOM, &at_bottom);
  EXPECT_FALSE(at_bottom);
  EXPECT_EQ(t.Line(0, GHOSTTY_POINT_TAG_VIEWPORT), t.Line(0, GHOSTTY_POINT_TAG_SCREEN));
  GhosttyTerminalScrollViewport bottom{};
  bottom.tag = GHOSTTY_TERMINAL_SCROLL_VIEWPORT_BOTTOM;
  ghostty_terminal_scroll_viewport(t.h, bottom);
  EXPECT_EQ(t.Line(3, GHOSTTY_POINT_TAG_VIEWPORT), "row 4999");
}

TEST(Hostile, UnterminatedOscIsCappedAndDropped) {
  Term t(20, 3);
  t.Write("\x1b]2;");
  std::string chunk(1 << 20, 'a');
  for (int i = 0; i < 12; ++i) t.Write(chunk);  // beyond the OSC cap
  t.Write("\x07ok");
  EXPECT_EQ(t.Line(0), "ok");
  GhosttyString s{};
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_TITLE, &s);
  EXPECT_EQ(s.len, 0u);
}

TEST(Hostile, HugeParametersClamp) {
  Term t(20, 5);
  t.Write("\x1b[18446744073709551616;5HX");
  EXPECT_EQ(t.Cursor(), std::make_pair(5, 4));
  t.Write("\x1b[99999999999999999999999D");
  EXPECT_EQ(t.Cursor(), std::make_pair(0, 4));
  t.Write("\x1b[38;5;18446744073709551616mY\x1b[1;1H\x1b[18446744073709551616@Z");
  EXPECT_EQ(t.Line(0), "Z");
}

TEST(Hostile, TenThousandParameters) {
  Term t(20, 5);
  std::string many = "\x1b[";
  for (int i = 0; i < 10000; ++i) many += "1;";
  t.Write(many + "31mA");
  t.Write(many + "H" + "B");
  EXPECT_EQ(t.Line(0), "B");
  std::string subs = "\x1b[38";
  for (int i = 0; i < 10000; ++i) subs += ":2";
  t.Write(subs + "mC");
  EXPECT_EQ(t.Line(0), "BC");
}

TEST(Hostile, EndlessDcsAndApcDoNotGrow) {
  Term t(20, 3);
  t.Write("\x1bP+q");
  std::string chunk(1 << 20, '4');
  for (int i = 0; i < 4; ++i) t.Write(chunk);
  t.Write("\x1b\\\x1b_");
  for (int i = 0; i < 4; ++i) t.Write(chunk);
  t.Write("\x1b\\done");
  EXPECT_EQ(t.Line(0), "done");
  EXPECT_EQ(t.TakeReplies(), "");  // the oversized request was dropped whole
}

// The same stream fed whole and in random chunks (split inside sequences and UTF-8) gives the
// same screens, and the scrollback stays within its limit.
TEST(Stream, WholeAndChunkedGiveTheSameScreen) {
  const size_t size = 4u << 20;
  std::string stream = vtstream::Make(42, size);
  uint64_t limit = 512 * 1024;
  Term whole(100, 30), chunked(100, 30);
  for (Term* t : {&whole, &chunked})
    ASSERT_EQ(ghostty_terminal_set(t->h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &limit), GHOSTTY_SUCCESS);
  whole.Write(stream);
  std::mt19937_64 rng(7);
  for (size_t pos = 0; pos < stream.size();) {
    size_t n = std::min<size_t>(1 + rng() % 700, stream.size() - pos);
    chunked.Write(stream.substr(pos, n));
    pos += n;
  }
  auto vt = [](Term& t) {
    GhosttyFormatterTerminalOptions o{};
    o.size = sizeof o;
    o.emit = GHOSTTY_FORMATTER_EMIT_VT;
    o.extra.size = sizeof o.extra;
    o.extra.modes = true;
    o.extra.screen.size = sizeof o.extra.screen;
    o.extra.screen.cursor = true;
    o.extra.screen.style = true;
    return t.Format(o);
  };
  std::string a = vt(whole), b = vt(chunked);
  EXPECT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == b) << "screens differ";
  EXPECT_EQ(whole.Cursor(), chunked.Cursor());
  for (Term* t : {&whole, &chunked}) {
    uint64_t bytes = 0;
    ghostty_terminal_get(t->h, GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES, &bytes);
    EXPECT_LE(bytes, limit);
  }
}

// Sequences read whole from the buffer and the same bytes one at a time (where the state machine
// reads them) give the same cells and styles: leading zeros, long and clamped numbers, empty
// parameters, sub-parameters, private markers, intermediates and controls inside.
TEST(Stream, CsiWholeOrByteByByteAlike) {
  const std::string seqs[] = {
      "\x1b[48;2;1;2;3mA",
      "\x1b[38;2;255;300;7mB",
      "\x1b[000031mC",
      "\x1b[0000031mD",
      "\x1b[;1mE",
      "\x1b[38:2::10:20:30mF",
      "\x1b[38:2:10:20:30mG",
      "\x1b[4:3mH",
      "\x1b[mI",
      "\x1b[;mJ",
      "\x1b[99999mK",
      "\x1b[3;999999HL",
      "\x1b[?25l\x1b[?25hM",
      "\x1b[1 qN",
      "\x1b[3\n1mO",
      "\x1b[48;5;1\x1b[0mP",
      "\x1b[2;3HQ",
      "\x1b[38;2;1;2mR",
      "\x1b[48;2;4;5;6;1;3mS",
      "\x1b[>4;1mT",
      "\x1b[00032mU",
  };
  std::string stream;
  for (const std::string& q : seqs) stream += q;
  Term whole(40, 6), bytes(40, 6);
  whole.Write(stream);
  for (char c : stream) bytes.Write(std::string(1, c));
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.screen.size = sizeof o.extra.screen;
  o.extra.screen.cursor = true;
  o.extra.screen.style = true;
  std::string a = whole.Format(o);
  EXPECT_NE(a.find("48:2::1:2:3"), std::string::npos) << a;
  EXPECT_NE(a.find("38:5:1m"), std::string::npos) << a;  // 000031 is 31
  EXPECT_EQ(a, bytes.Format(o));
  EXPECT_EQ(whole.Cursor(), bytes.Cursor());
}

TEST(Stream, ByteByByteGivesTheSameScreen) {
  std::string stream = vtstream::Make(5, 256 * 1024);
  Term whole(80, 24), bytes(80, 24);
  whole.Write(stream);
  for (char c : stream) bytes.Write(std::string(1, c));
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  std::string a = whole.Format(o);
  EXPECT_GT(a.size(), 500u);
  EXPECT_TRUE(a == bytes.Format(o)) << "screens differ";
  EXPECT_EQ(whole.Cursor(), bytes.Cursor());
}

}  // namespace
