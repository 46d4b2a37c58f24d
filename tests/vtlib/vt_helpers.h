// Test helpers over the VT library's C interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vtlib/ghostty_vt.h"

namespace vttest {

// A terminal with the program-bound bytes collected.
class Term {
 public:
  // The terminal keeps this object's address as its user data and hands it back to WritePty, so a
  // Term must stay where it was built for as long as h lives.
  Term(uint16_t cols, uint16_t rows) {
    EXPECT_EQ(ghostty_terminal_new(nullptr, &h, cols, rows), GHOSTTY_SUCCESS);
    ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_USERDATA, this);
    ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(&WritePty));
  }
  ~Term() { ghostty_terminal_free(h); }
  // A copy would free h a second time, while the callback would still append to the first object.
  // Declaring these also leaves the class without a move.
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  void Write(const std::string& s) {
    ghostty_terminal_vt_write(h, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // The swap leaves replies empty, so each call gives only the bytes that came since the one
  // before.
  std::string TakeReplies() {
    std::string r;
    r.swap(replies);
    return r;
  }

  uint16_t Get16(uint32_t what) {
    uint16_t v = 0;
    EXPECT_EQ(ghostty_terminal_get(h, what, &v), GHOSTTY_SUCCESS);
    return v;
  }
  uint16_t Cols() { return Get16(GHOSTTY_TERMINAL_DATA_COLUMNS); }
  uint16_t Rows() { return Get16(GHOSTTY_TERMINAL_DATA_ROWS); }
  std::pair<int, int> Cursor() {
    return {Get16(GHOSTTY_TERMINAL_DATA_CURSOR_X), Get16(GHOSTTY_TERMINAL_DATA_CURSOR_Y)};
  }
  // One struct carries both directions: the mode number goes in with c and the answer is read from
  // its value.
  bool Mode(uint16_t m) {
    GhosttyTerminalModeConfig c{m, false};
    EXPECT_EQ(ghostty_terminal_get(h, GHOSTTY_TERMINAL_DATA_MODE, &c), GHOSTTY_SUCCESS);
    return c.value;
  }

  // Answers false without failing the test when the point has no reference, so callers can probe
  // points that may not exist.
  bool Ref(int x, int y, GhosttyGridRef* ref, uint32_t tag = GHOSTTY_POINT_TAG_ACTIVE) {
    GhosttyPoint p{};
    p.tag = tag;
    p.value.coordinate.x = uint16_t(x);
    p.value.coordinate.y = uint32_t(y);
    *ref = GhosttyGridRef{};
    ref->size = sizeof *ref;
    return ghostty_terminal_grid_ref(h, p, ref) == GHOSTTY_SUCCESS;
  }
  // A point without a reference gives 0, while a failed read through a good reference fails the
  // test.
  GhosttyCell Cell(int x, int y, uint32_t tag = GHOSTTY_POINT_TAG_ACTIVE) {
    GhosttyGridRef ref;
    GhosttyCell c = 0;
    if (Ref(x, y, &ref, tag)) {
      EXPECT_EQ(ghostty_grid_ref_cell(&ref, &c), GHOSTTY_SUCCESS);
    }
    return c;
  }
  // Code points of one cell (base first).
  std::u32string Cluster(int x, int y, uint32_t tag = GHOSTTY_POINT_TAG_ACTIVE) {
    GhosttyGridRef ref;
    if (!Ref(x, y, &ref, tag)) return U"";
    // Room for 64 code points. Any failure to read them gives the same empty string as a cell
    // without text.
    uint32_t buf[64];
    size_t n = 0;
    if (ghostty_grid_ref_graphemes(&ref, buf, 64, &n) != GHOSTTY_SUCCESS) return U"";
    return std::u32string(buf, buf + n);
  }
  // The row as text: spacer cells skipped, empty cells as spaces, trailing spaces kept.
  std::u32string Row(int y, uint32_t tag = GHOSTTY_POINT_TAG_ACTIVE) {
    std::u32string out;
    for (int x = 0; x < Cols(); ++x) {
      GhosttyCell c = Cell(x, y, tag);
      uint64_t wide = (c >> GHOSTTY_CELL_WIDE_LSB) & 3;
      // A wide character fills two columns but counts once: in a row of four columns holding one
      // wide character at column 0, column 1 is skipped and the result is that character and two
      // spaces.
      if (wide == GHOSTTY_CELL_WIDE_SPACER_TAIL || wide == GHOSTTY_CELL_WIDE_SPACER_HEAD) continue;
      std::u32string cl = Cluster(x, y, tag);
      out += cl.empty() ? U" " : cl;
    }
    return out;
  }
  // The row as trimmed ASCII/UTF-32 narrowed text for simple comparisons.
  std::string Line(int y, uint32_t tag = GHOSTTY_POINT_TAG_ACTIVE) {
    std::u32string r = Row(y, tag);
    while (!r.empty() && r.back() == U' ') r.pop_back();
    std::string out;
    // One '?' stands for each code point, not each cell, so an 'e' with a combining accent reads
    // "e?".
    for (char32_t c : r) out += c < 0x80 ? char(c) : '?';
    return out;
  }
  std::string Text() {
    GhosttyFormatterTerminalOptions o{};
    o.size = sizeof o;
    o.emit = GHOSTTY_FORMATTER_EMIT_PLAIN;
    o.unwrap = true;
    o.trim = true;
    return Format(o);
  }
  // The terminal's content as the formatter gives it with these options.
  std::string Format(const GhosttyFormatterTerminalOptions& o) {
    GhosttyFormatter f = nullptr;
    EXPECT_EQ(ghostty_formatter_terminal_new(nullptr, &f, h, o), GHOSTTY_SUCCESS);
    uint8_t* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(ghostty_formatter_format_alloc(f, nullptr, &p, &n), GHOSTTY_SUCCESS);
    // The bytes are copied out before the buffer is freed. The free takes the same null allocator
    // and the same length as the allocation gave.
    std::string s(reinterpret_cast<char*>(p), n);
    ghostty_free(nullptr, p, n);
    ghostty_formatter_free(f);
    return s;
  }

  GhosttyTerminal h = nullptr;
  std::string replies;

 private:
  // A C callback has no object of its own, so the Term comes back through ud. Successive writes
  // are joined in replies until TakeReplies empties it.
  static uintptr_t WritePty(GhosttyTerminal, void* ud, const uint8_t* d, size_t n) {
    static_cast<Term*>(ud)->replies.append(reinterpret_cast<const char*>(d), n);
    return 0;
  }
};

// Bytes with everything outside printable ASCII written as \xNN, for readable failures.
inline std::string Quoted(const std::string& s) {
  std::string out;
  // Unsigned, because a byte such as 0xE4 in a signed char would be negative and print as more
  // than two hex digits.
  for (unsigned char c : s) {
    // The backslash is escaped too, as \x5C, so a literal "\x1B" in the text can't be mistaken for
    // an escape byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

// The low two bits tell what the content holds: for 0 and 1 it is read as a code point of 21 bits,
// for 2 and 3 the answer is 0.
inline uint32_t CellCp(GhosttyCell c) {
  return uint32_t(c & 3) <= 1 ? uint32_t((c >> GHOSTTY_CELL_CONTENT_LSB) & 0x1FFFFF) : 0;
}
inline uint32_t CellWideOf(GhosttyCell c) { return uint32_t((c >> GHOSTTY_CELL_WIDE_LSB) & 3); }
// The cast keeps the 16 bits from the style's position up and drops whatever lies above them.
inline uint16_t CellStyleOf(GhosttyCell c) { return uint16_t(c >> GHOSTTY_CELL_STYLE_LSB); }

}  // namespace vttest
