// libFuzzer target: the VT library through its C interface. The input is a little program:
// each step's first byte picks an operation (write bytes, resize, encode a key, a mouse report
// or a paste, update the render state and read every cell, format the screen), the following
// bytes are its operands. The cursor must stay on the screen, every call must return, answers
// hold only ESC- or BEL-framed printable ASCII, pastes no controls but tab, CR and LF, and the
// cells of every row keep wide characters whole and clusters tagged only with their marks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vtlib/ghostty_vt.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

// Answers are typed into the program's input: printable ASCII framed by ESC or BEL, nothing else.
uintptr_t Sink(GhosttyTerminal, void*, const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if ((d[i] < 0x20 && d[i] != 0x1B && d[i] != 0x07) || d[i] >= 0x7F) abort();
  }
  return 0;
}

void CheckCursor(GhosttyTerminal t) {
  uint16_t cols = 0, rows = 0, x = 0, y = 0;
  ghostty_terminal_get(t, GHOSTTY_TERMINAL_DATA_COLUMNS, &cols);
  ghostty_terminal_get(t, GHOSTTY_TERMINAL_DATA_ROWS, &rows);
  ghostty_terminal_get(t, GHOSTTY_TERMINAL_DATA_CURSOR_X, &x);
  ghostty_terminal_get(t, GHOSTTY_TERMINAL_DATA_CURSOR_Y, &y);
  if (x >= cols || y >= rows) abort();
}

// A wide character's halves stay together (no orphaned right half after inserting or deleting
// on it) and a head spacer, which marks a wide character wrapped to the next row, only ever
// sits in the last column.
void CheckWidths(const GhosttyCellsView& v) {
  auto wide = [&](size_t x) { return (v.ptr[x] >> GHOSTTY_CELL_WIDE_LSB) & 3; };
  for (size_t x = 0; x < v.len; ++x) {
    if (wide(x) == GHOSTTY_CELL_WIDE_WIDE && (x + 1 >= v.len || wide(x + 1) != GHOSTTY_CELL_WIDE_SPACER_TAIL)) abort();
    if (wide(x) == GHOSTTY_CELL_WIDE_SPACER_TAIL && (x == 0 || wide(x - 1) != GHOSTTY_CELL_WIDE_WIDE)) abort();
    if (wide(x) == GHOSTTY_CELL_WIDE_SPACER_HEAD && x + 1 != v.len) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  GhosttyTerminal t = nullptr;
  if (ghostty_terminal_new(nullptr, &t, uint16_t(1 + in.Byte() % 100), uint16_t(1 + in.Byte() % 40)) != 0) return 0;
  ghostty_terminal_set(t, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(&Sink));
  uint64_t limit = 64 * 1024;
  ghostty_terminal_set(t, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &limit);
  GhosttyRenderState rs = nullptr;
  GhosttyRenderStateRowIterator it = nullptr;
  GhosttyRenderStateRowCells cells = nullptr;
  GhosttyKeyEncoder ke = nullptr;
  GhosttyKeyEvent kev = nullptr;
  GhosttyMouseEncoder me = nullptr;
  GhosttyMouseEvent mev = nullptr;
  ghostty_render_state_new(nullptr, &rs);
  ghostty_render_state_row_iterator_new(nullptr, &it);
  ghostty_render_state_row_cells_new(nullptr, &cells);
  ghostty_key_encoder_new(nullptr, &ke);
  ghostty_key_event_new(nullptr, &kev);
  ghostty_mouse_encoder_new(nullptr, &me);
  ghostty_mouse_event_new(nullptr, &mev);
  uint8_t out[256];
  size_t len = 0;
  while (in.n) {
    uint8_t op = in.Byte();
    switch (op % 8) {
      case 0: {
        uint16_t c = uint16_t(1 + in.Byte() % 120), r = uint16_t(1 + in.Byte() % 50);
        ghostty_terminal_resize(t, c, r, 8, 16);
        break;
      }
      case 1: {
        ghostty_key_encoder_setopt_from_terminal(ke, t);
        ghostty_key_event_set_action(kev, in.Byte() % 3);
        ghostty_key_event_set_key(kev, in.Byte());
        ghostty_key_event_set_mods(kev, uint16_t(in.Byte() & 0x3F));
        uint8_t tl = in.Byte() % 8;
        std::string text;
        for (uint8_t i = 0; i < tl; ++i) text += char(in.Byte());
        ghostty_key_event_set_utf8(kev, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ghostty_key_event_set_unshifted_codepoint(kev, in.Byte());
        ghostty_key_encoder_encode(ke, kev, out, sizeof out, &len);
        break;
      }
      case 2: {
        ghostty_mouse_encoder_setopt_from_terminal(me, t);
        GhosttyMouseEncoderSize sz{sizeof sz, 800, 600, 1u + in.Byte() % 20, 1u + in.Byte() % 30, 0, 0, 0, 0};
        ghostty_mouse_encoder_setopt(me, GHOSTTY_MOUSE_ENCODER_OPT_SIZE, &sz);
        ghostty_mouse_event_set_action(mev, in.Byte() % 3);
        ghostty_mouse_event_set_button(mev, in.Byte() % 12);
        ghostty_mouse_event_set_position(mev, GhosttyMousePosition{float(in.Byte()) * 4 - 50, float(in.Byte()) * 3 - 50});
        ghostty_mouse_encoder_encode(me, mev, out, sizeof out, &len);
        break;
      }
      case 3: {
        std::string text;
        uint8_t tl = in.Byte();
        for (uint8_t i = 0; i < tl && in.n; ++i) text += char(in.Byte());
        std::string buf(text.size() + 12, '\0');
        ghostty_paste_encode(reinterpret_cast<uint8_t*>(text.data()), text.size(), op & 8,
                             reinterpret_cast<uint8_t*>(buf.data()), buf.size(), &len);
        if (len > text.size() + 12) abort();
        for (size_t i = 0; i < len; ++i) {
          uint8_t c = uint8_t(buf[i]);
          bool frame = (op & 8) && (i < 6 || i >= len - 6);
          if (!frame && c < 0x20 && c != '\t' && c != '\r' && c != '\n') abort();
          if (c == 0x7F) abort();
          // No C1 control, as UTF-8 (0xC2 0x80..0x9F) or as a byte outside a UTF-8 sequence.
          if (c == 0xC2 && i + 1 < len && uint8_t(buf[i + 1]) >= 0x80 && uint8_t(buf[i + 1]) < 0xA0) abort();
          if (c >= 0x80 && c < 0xC0 && (i == 0 || uint8_t(buf[i - 1]) < 0x80)) abort();
        }
        break;
      }
      case 4: {
        if (ghostty_render_state_begin_update(rs, t) != 0) abort();
        ghostty_render_state_end_update(rs);
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
        while (ghostty_render_state_row_iterator_next(it)) {
          GhosttyCellsView v{};
          ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW_CELLS, &v);
          ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
          CheckWidths(v);
          for (size_t x = 0; x < v.len; ++x) {
            ghostty_render_state_row_cells_select(cells, uint16_t(x));
            GhosttyStyle s{};
            s.size = sizeof s;
            ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s);
            uint32_t g = 0, buf[64];
            ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN, &g);
            if (g > 64) abort();
            // A cell tagged as a cluster has code points beyond its first.
            if ((v.ptr[x] & 3) == GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME && g == 0) abort();
            ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES, buf);
          }
        }
        ghostty_render_state_clean(rs);
        break;
      }
      case 5: {
        GhosttySelection sel{};
        sel.size = sizeof sel;
        if (ghostty_terminal_select_all(t, &sel) == 0) {
          GhosttyTerminalSelectionFormatOptions o{sizeof o, uint32_t(op >> 7), true, true, &sel};
          uint8_t* p = nullptr;
          if (ghostty_terminal_selection_format_alloc(t, nullptr, o, &p, &len) == 0) ghostty_free(nullptr, p, len);
        }
        break;
      }
      default: {
        size_t n = std::min<size_t>(in.Byte() + 1u, in.n);
        ghostty_terminal_vt_write(t, in.p, n);
        in.p += n;
        in.n -= n;
        break;
      }
    }
    CheckCursor(t);
  }
  ghostty_mouse_event_free(mev);
  ghostty_mouse_encoder_free(me);
  ghostty_key_event_free(kev);
  ghostty_key_encoder_free(ke);
  ghostty_render_state_row_cells_free(cells);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
  ghostty_terminal_free(t);
  return 0;
}
