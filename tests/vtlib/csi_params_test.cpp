// CSI parameters as the whole-sequence reader takes them (a sequence with at least 16 bytes after
// its ESC [ in the buffer) and as the byte-by-byte state machine does (the same bytes written one
// at a time): long numbers, leading zeros and values past the 16-bit clamp, colon sub-parameters,
// empty parameters and more parameters than are kept. Each case is followed by text, so the
// reader sees the whole sequence and plenty after it.
#include <random>

#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

// The style of cell x of the first row, through the render state.
GhosttyStyle StyleAt(Term& t, int x) {
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  GhosttyRenderStateRowCells cells;
  GhosttyStyle s{};
  s.size = sizeof s;
  EXPECT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
  EXPECT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
  EXPECT_EQ(ghostty_render_state_row_cells_new(nullptr, &cells), GHOSTTY_SUCCESS);
  EXPECT_EQ(ghostty_render_state_begin_update(rs, t.h), GHOSTTY_SUCCESS);
  EXPECT_EQ(ghostty_render_state_end_update(rs), GHOSTTY_SUCCESS);
  EXPECT_EQ(ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it), GHOSTTY_SUCCESS);
  if (ghostty_render_state_row_iterator_next(it) &&
      ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells) == GHOSTTY_SUCCESS &&
      ghostty_render_state_row_cells_select(cells, uint16_t(x)) == GHOSTTY_SUCCESS) {
    EXPECT_EQ(ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s),
              GHOSTTY_SUCCESS);
  } else {
    ADD_FAILURE() << "no cell " << x;
  }
  ghostty_render_state_row_cells_free(cells);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
  return s;
}

constexpr const char* kAfter = "abcdefghijklmnopqrstuvwxyz0123456789";  // the rest of the buffer

// Writes `seq` then "A" and the trailing text, whole (one buffer) into `whole` and one byte at a
// time into `bytes`; the two screens and cursors must agree.
void WriteBoth(Term& whole, Term& bytes, const std::string& seq) {
  const std::string s = seq + "A" + kAfter;
  whole.Write(s);
  for (char c : s) bytes.Write(std::string(1, c));
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.screen.size = sizeof o.extra.screen;
  o.extra.screen.cursor = true;
  o.extra.screen.style = true;
  EXPECT_EQ(whole.Format(o), bytes.Format(o)) << seq.substr(1);
  EXPECT_EQ(whole.Cursor(), bytes.Cursor()) << seq.substr(1);
}

struct SgrCase {
  const char* seq;  // written after ESC [ 1 m, so "bold kept" tells an ignored value from a reset
  bool bold;
  uint32_t fg_tag;
  int fg;  // palette index or red
};

// Values clamp at 65,535 whatever their length: 65,536 is an unknown attribute (ignored), never
// 0 (a reset) as a value wrapped to 16 bits would be, and 65,537 never 1 (bold). Leading zeros
// count for nothing however many there are, past the 3 digits read at once and past the 16
// bytes looked at together.
TEST(CsiParams, LongAndOverflowingDigitsClampAsTheStateMachineDoes) {
  const SgrCase cases[] = {
      {"\x1b[65536m", true, GHOSTTY_STYLE_COLOR_NONE, 0},
      {"\x1b[0m\x1b[65537m", false, GHOSTTY_STYLE_COLOR_NONE, 0},
      {"\x1b[0m\x1b[4294967297m", false, GHOSTTY_STYLE_COLOR_NONE, 0},  // 2^32 + 1
      {"\x1b[0m\x1b[00000001m", true, GHOSTTY_STYLE_COLOR_NONE, 0},     // 8 digits
      {"\x1b[0m\x1b[000000001m", true, GHOSTTY_STYLE_COLOR_NONE, 0},    // 9
      {"\x1b[0m\x1b[0000000000000001m", true, GHOSTTY_STYLE_COLOR_NONE, 0},
      {"\x1b[0m\x1b[000000000000000000000001m", true, GHOSTTY_STYLE_COLOR_NONE, 0},
      {"\x1b[0m\x1b[38;5;00000000196m", false, GHOSTTY_STYLE_COLOR_PALETTE, 196},
      {"\x1b[0m\x1b[38;5;4294967297m", false, GHOSTTY_STYLE_COLOR_PALETTE, 255},  // clamped, then 255
      {"\x1b[0m\x1b[38;2;99999;0;0m", false, GHOSTTY_STYLE_COLOR_RGB, 255},
      {"\x1b[0m\x1b[38;2;0007;0;0m", false, GHOSTTY_STYLE_COLOR_RGB, 7},
      {"\x1b[0m\x1b[38;2;12345678;0;0m", false, GHOSTTY_STYLE_COLOR_RGB, 255},
  };
  for (const SgrCase& c : cases) {
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, std::string("\x1b[1m") + c.seq);
    const GhosttyStyle s = StyleAt(whole, 0);
    EXPECT_EQ(s.bold, c.bold) << c.seq + 1;
    EXPECT_EQ(s.fg_color.tag, c.fg_tag) << c.seq + 1;
    if (c.fg_tag == GHOSTTY_STYLE_COLOR_PALETTE) {
      EXPECT_EQ(s.fg_color.value.palette, c.fg) << c.seq + 1;
    }
    if (c.fg_tag == GHOSTTY_STYLE_COLOR_RGB) {
      EXPECT_EQ(s.fg_color.value.rgb.r, c.fg) << c.seq + 1;
    }
  }
  // Rows and columns clamp to the screen, and zeros in front change nothing.
  for (const char* seq : {"\x1b[99999;99999H", "\x1b[3;0000000000012H", "\x1b[0000000003;12H", "\x1b[;12H"}) {
    Term whole(60, 5), bytes(60, 5);
    WriteBoth(whole, bytes, seq);
  }
  // Where the cursor went, as the terminal reports it (DSR 6) before the text moves it on.
  for (auto [seq, report] :
       {std::pair{"\x1b[99999;99999H", "\x1b[5;60R"}, std::pair{"\x1b[3;0000000000012H", "\x1b[3;12R"},
        std::pair{"\x1b[0000000003;12H", "\x1b[3;12R"}, std::pair{"\x1b[;12H", "\x1b[1;12R"}}) {
    Term t(60, 5);
    t.Write(std::string(seq) + "\x1b[6n" + kAfter);
    EXPECT_EQ(t.TakeReplies(), report) << seq + 1;
  }
}

// ':' joins a sub-parameter to the one before it, wherever it falls among the bytes.
TEST(CsiParams, ColonSubParameters) {
  struct Case {
    const char* seq;
    uint32_t underline;
    uint32_t fg_tag;
    int fg;
    bool bold;
  };
  const Case cases[] = {
      {"\x1b[4:3m", GHOSTTY_SGR_UNDERLINE_CURLY, GHOSTTY_STYLE_COLOR_NONE, 0, false},
      {"\x1b[4:0m", GHOSTTY_SGR_UNDERLINE_NONE, GHOSTTY_STYLE_COLOR_NONE, 0, false},
      {"\x1b[38:2::10:20:30m", GHOSTTY_SGR_UNDERLINE_NONE, GHOSTTY_STYLE_COLOR_RGB, 10, false},
      {"\x1b[38:2:10:20:30m", GHOSTTY_SGR_UNDERLINE_NONE, GHOSTTY_STYLE_COLOR_RGB, 10, false},
      {"\x1b[38:5:17m", GHOSTTY_SGR_UNDERLINE_NONE, GHOSTTY_STYLE_COLOR_PALETTE, 17, false},
      {"\x1b[1;38:5:9;4:2m", GHOSTTY_SGR_UNDERLINE_DOUBLE, GHOSTTY_STYLE_COLOR_PALETTE, 9, true},
      {"\x1b[4:3;38;5;9;1m", GHOSTTY_SGR_UNDERLINE_CURLY, GHOSTTY_STYLE_COLOR_PALETTE, 9, true},
      // The colour's sub-parameters run past the sixteen bytes read together.
      {"\x1b[1;4:3;38:2::100:200:250m", GHOSTTY_SGR_UNDERLINE_CURLY, GHOSTTY_STYLE_COLOR_RGB, 100, true},
      // A sub-parameter with leading zeros, and an empty one.
      {"\x1b[4:0003m", GHOSTTY_SGR_UNDERLINE_CURLY, GHOSTTY_STYLE_COLOR_NONE, 0, false},
      {"\x1b[38:5:m", GHOSTTY_SGR_UNDERLINE_NONE, GHOSTTY_STYLE_COLOR_PALETTE, 0, false},
  };
  for (const Case& c : cases) {
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, c.seq);
    const GhosttyStyle s = StyleAt(whole, 0);
    EXPECT_EQ(s.underline, c.underline) << c.seq + 1;
    EXPECT_EQ(s.fg_color.tag, c.fg_tag) << c.seq + 1;
    EXPECT_EQ(s.bold, c.bold) << c.seq + 1;
    if (c.fg_tag == GHOSTTY_STYLE_COLOR_PALETTE) {
      EXPECT_EQ(s.fg_color.value.palette, c.fg) << c.seq + 1;
    }
    if (c.fg_tag == GHOSTTY_STYLE_COLOR_RGB) {
      EXPECT_EQ(s.fg_color.value.rgb.r, c.fg) << c.seq + 1;
    }
  }
}

// Up to 32 parameters are kept; the rest of a longer sequence is read and dropped.
TEST(CsiParams, ManyParameters) {
  std::string zeros31, zeros32;
  for (int i = 0; i < 31; ++i) zeros31 += "0;";
  zeros32 = zeros31 + "0;";
  {
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, "\x1b[" + zeros31 + "1m");  // the 32nd: kept
    EXPECT_TRUE(StyleAt(whole, 0).bold);
  }
  {
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, "\x1b[" + zeros32 + "1m");  // the 33rd: dropped
    EXPECT_FALSE(StyleAt(whole, 0).bold);
  }
  {
    // Eight parameters in the sixteen bytes read together, the final byte the sixteenth.
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, "\x1b[1;3;9;7;53;5;8;2m");
    const GhosttyStyle s = StyleAt(whole, 0);
    EXPECT_TRUE(s.bold && s.italic && s.strikethrough && s.inverse && s.overline && s.blink && s.invisible &&
                s.faint);
  }
  {
    // Empty parameters are zeros: the 0 after bold resets it.
    Term whole(60, 3), bytes(60, 3);
    WriteBoth(whole, bytes, "\x1b[1;;3m");
    const GhosttyStyle s = StyleAt(whole, 0);
    EXPECT_FALSE(s.bold);
    EXPECT_TRUE(s.italic);
  }
}

// Generated sequences (numbers of 0 to 10 digits with leading zeros, ';' and ':', 1 to 20
// parameters, SGR and cursor finals) at every offset of a long buffer give the same screen read
// whole as byte by byte.
TEST(CsiParams, GeneratedSequencesWholeOrByteByByteAlike) {
  std::mt19937 rng(7);
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  std::string stream;
  for (int i = 0; i < 4000; ++i) {
    std::string seq = "\x1b[";
    const uint32_t params = 1 + below(20);
    for (uint32_t k = 0; k < params; ++k) {
      if (k > 0) seq += below(5) == 0 ? ':' : ';';
      const uint32_t digits = below(11);
      for (uint32_t d = 0; d < digits; ++d) seq += char('0' + (d + 2 < digits && below(2) ? 0 : below(10)));
    }
    static const char kFinals[] = "mmmmmmHGdCD";
    seq += kFinals[below(sizeof kFinals - 1)];
    stream += seq;
    stream += std::string(below(4), char('a' + below(26)));
  }
  Term whole(80, 24), bytes(80, 24);
  whole.Write(stream);
  for (char c : stream) bytes.Write(std::string(1, c));
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.screen.size = sizeof o.extra.screen;
  o.extra.screen.cursor = true;
  o.extra.screen.style = true;
  const std::string a = whole.Format(o);
  EXPECT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == bytes.Format(o)) << "screens differ";
  EXPECT_EQ(whole.Cursor(), bytes.Cursor());
}

}  // namespace
