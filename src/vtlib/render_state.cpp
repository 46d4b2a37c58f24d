// The render state: a painter's copy of the viewport (cells, styles, graphemes, selection,
// cursor, colours) with dirty marks per row, so only changed rows are copied and repainted.
#include <algorithm>
#include <new>

#include "vtlib/handles.h"
#include "vtlib/terminal.h"

using namespace vtlib;

// Copies a terminal's viewport into buffers that a painter reads through C handles, and tracks
// what changed since the painter last finished. An update compares each viewport row with its
// copy, recopies those that differ, and refreshes the cursor and colours. The painter then binds a
// row iterator to the state, steps it, binds a cells handle to the current row and selects columns
// in it. Both handles point back into the state, so they see whatever the latest update left
// there. Dirty marks build up over updates until the clean call resets them, which belongs after
// painting.
struct RenderRow {
  std::vector<uint64_t> cells;
  std::vector<Style> styles;  // the row's styles by the ids its cells hold
  std::unordered_map<uint16_t, std::u32string> graphemes;
  // Serial of the terminal row last copied here; 0 when the viewport had no row at this position.
  uint64_t serial = 0;
  bool dirty = true;
  bool wrapped = false;
  bool has_sel = false;
  // Both ends are inclusive, and they mean something only while has_sel is true.
  uint16_t sel_start = 0, sel_end = 0;
};

// Starts out fully dirty with no terminal, so the first update copies the whole viewport.
struct GhosttyRenderStateImpl {
  uint16_t cols = 0, rows = 0;
  uint32_t dirty = GHOSTTY_RENDER_STATE_DIRTY_FULL;
  std::vector<RenderRow> rows_data;
  uint64_t generation = 0;
  // Not owned, and used only to tell whether an update comes from the same terminal as the one
  // before; null forces a full copy.
  const Terminal* terminal = nullptr;
  GhosttyRenderStateCursor cursor{};
  GhosttyRenderStateColors colors{};
  bool updating = false;
};

// The index is -1 before the first row and the row count once past the last, and a row can be read
// only between the two. The state is borrowed and must outlive the iterator's use.
struct GhosttyRenderStateRowIteratorImpl {
  GhosttyRenderStateImpl* rs = nullptr;
  int index = -1;
};

// Holds positions, not data: x stays -1 until a column is selected, and reads look the cell up in
// the state each time.
struct GhosttyRenderStateRowCellsImpl {
  GhosttyRenderStateImpl* rs = nullptr;
  int row = -1;
  int x = -1;
};

namespace {

// Clears the output first, so a colour that is neither palette nor RGB leaves the value part zero.
void FillColor(const Color& c, GhosttyStyleColor* out) {
  *out = GhosttyStyleColor{};
  out->tag = c.tag;
  if (c.tag == GHOSTTY_STYLE_COLOR_PALETTE)
    out->value.palette = c.r;
  else if (c.tag == GHOSTTY_STYLE_COLOR_RGB)
    out->value.rgb = GhosttyColorRgb{c.r, c.g, c.b};
}

// Selected columns of row `abs`, if any.
bool RowSelection(const Terminal& t, uint64_t abs, uint16_t* start, uint16_t* end) {
  const SelectionState& s = t.selection;
  if (!s.active) return false;
  AbsPoint a = s.start, b = s.end;
  // The selection may have been dragged upwards, so the ends are put in row order before the range
  // test.
  if (b < a) std::swap(a, b);
  if (abs < a.row || abs > b.row) return false;
  int from, to;
  if (s.rectangle) {
    // A rectangle takes its columns from both ends whatever their rows, since the upper end may be
    // the one further right.
    from = std::min(s.start.x, s.end.x);
    to = std::max(s.start.x, s.end.x);
  } else {
    // With 80 columns and a selection from row 10, column 5 to row 12, column 3, row 10 gives 5 to
    // 79, row 11 gives 0 to 79 and row 12 gives 0 to 3.
    from = abs == a.row ? a.x : 0;
    to = abs == b.row ? b.x : t.Cols() - 1;
  }
  // A stored end may lie outside the present width; column 100 in an 80-column grid becomes 79.
  from = std::clamp(from, 0, t.Cols() - 1);
  to = std::clamp(to, 0, t.Cols() - 1);
  if (from > to) return false;
  *start = uint16_t(from);
  *end = uint16_t(to);
  return true;
}

}  // namespace

static GhosttyResult BeginUpdate(GhosttyRenderState rs, GhosttyTerminal handle);

extern "C" {

GHOSTTY_API GhosttyResult ghostty_render_state_new(const GhosttyAllocator* allocator,
                                                   GhosttyRenderState* out) {
  // Only the default allocator is supported, so a non-null one is refused.
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* rs = new (std::nothrow) GhosttyRenderStateImpl();
  if (!rs) return GHOSTTY_OUT_OF_MEMORY;
  *out = rs;
  return GHOSTTY_SUCCESS;
}

// Iterators and cells handles bound to this state keep plain pointers to it and must not be read
// afterwards.
GHOSTTY_API void ghostty_render_state_free(GhosttyRenderState state) { delete state; }

GHOSTTY_API GhosttyResult ghostty_render_state_begin_update(GhosttyRenderState rs, GhosttyTerminal handle) {
  if (!rs || !handle) return GHOSTTY_INVALID_VALUE;
  // Exceptions must not leave a C function. By the time a copy fails, the viewport_moved flag is
  // already cleared and the new generation stored, so forgetting the terminal is what makes the
  // next call recopy the half-filled rows.
  try {
    return BeginUpdate(rs, handle);
  } catch (const std::bad_alloc&) {
    rs->terminal = nullptr;  // the next update starts afresh
    return GHOSTTY_OUT_OF_MEMORY;
  }
}

}  // extern "C"

static GhosttyResult BeginUpdate(GhosttyRenderState rs, GhosttyTerminal handle) {
  Terminal& t = *AsTerminal(handle);
  // In these cases the old copies can't be trusted to match by position, so each row is copied
  // whatever its marks say.
  bool full = rs->terminal != &t || rs->generation != t.generation || t.viewport_moved ||
              rs->cols != t.Cols() || rs->rows != t.Rows();
  rs->terminal = &t;
  rs->generation = t.generation;
  t.viewport_moved = false;
  rs->cols = uint16_t(t.Cols());
  rs->rows = uint16_t(t.Rows());
  rs->rows_data.resize(rs->rows);
  bool any = false;
  uint64_t top = t.ViewportTop();
  for (int y = 0; y < rs->rows; ++y) {
    RenderRow& rr = rs->rows_data[size_t(y)];
    Row* r = t.RowAt(top + uint64_t(y));
    // The serial catches a different row arriving at this position: after scrolling by one line,
    // position 0 may hold serial 8 where the copy has 7, though that row itself is not dirty. A
    // position with no row counts as changed on each update.
    bool changed = full || !r || r->serial != rr.serial || r->dirty;
    if (changed) {
      if (r) {
        rr.cells.assign(r->cells.begin(), r->cells.end());
        // Pads with default blanks or cuts, so the copy is exactly as wide as the grid even if the
        // source row is not.
        rr.cells.resize(rs->cols, 0);
        rr.styles.assign(r->styles.begin(), r->styles.end());  // style ids belong to their row
        // Needed before the emplace calls, which would keep an old entry for the same column.
        rr.graphemes.clear();
        if (r->extra)
          for (auto& [x, g] : r->extra->graphemes) rr.graphemes.emplace(x, g);
        rr.serial = r->serial;
        rr.wrapped = r->wrapped;
        // Cleared only after the copying above has succeeded.
        r->dirty = false;
      } else {
        rr.cells.assign(rs->cols, 0);
        rr.styles.clear();
        rr.graphemes.clear();
        rr.serial = 0;
        rr.wrapped = false;
      }
    }
    uint16_t s = 0, e = 0;
    bool has = RowSelection(t, top + uint64_t(y), &s, &e);
    // Selecting text leaves the cells alone, so a changed range has to mark the row for repainting
    // by itself. The columns are compared only when there is a selection.
    if (has != rr.has_sel || (has && (s != rr.sel_start || e != rr.sel_end))) changed = true;
    rr.has_sel = has;
    rr.sel_start = s;
    rr.sel_end = e;
    if (changed) {
      // Set here but never cleared, so a row changed in one update stays marked if a later update
      // comes before the painter cleans.
      rr.dirty = true;
      any = true;
    }
  }
  // The state's mark only rises: a pending full repaint is not lowered to partial by a smaller
  // update.
  if (full)
    rs->dirty = GHOSTTY_RENDER_STATE_DIRTY_FULL;
  else if (any && rs->dirty == GHOSTTY_RENDER_STATE_DIRTY_FALSE)
    rs->dirty = GHOSTTY_RENDER_STATE_DIRTY_PARTIAL;

  // Cursor.
  const Screen& scr = t.Active();
  GhosttyRenderStateCursor c{};
  c.size = sizeof c;
  uint64_t cabs = scr.pruned + scr.history.size() + uint64_t(scr.cursor.y);
  if (cabs >= top && cabs < top + rs->rows) {
    c.viewport_has_value = true;
    c.viewport_x = uint16_t(scr.cursor.x);
    c.viewport_y = uint16_t(cabs - top);
    const Row& row = *scr.rows[size_t(scr.cursor.y)];
    // True when the cursor stands on the second column of a wide character.
    c.wide_tail = CellWide(row.cells[size_t(scr.cursor.x)]) == GHOSTTY_CELL_WIDE_SPACER_TAIL;
  }
  c.visible = t.modes().Get(DecMode::kCursorVisible);
  c.blinking = t.CursorBlink();
  c.password_input = false;
  c.visual_style = t.CursorStyle();
  // A cursor change raises the state's mark without marking a row, so a partial state may have no
  // dirty rows.
  if (std::memcmp(&c, &rs->cursor, sizeof c) != 0 && rs->dirty == GHOSTTY_RENDER_STATE_DIRTY_FALSE)
    rs->dirty = GHOSTTY_RENDER_STATE_DIRTY_PARTIAL;
  rs->cursor = c;

  // Colours; reverse video (mode 5) swaps foreground and background.
  GhosttyRenderStateColors& col = rs->colors;
  col.size = sizeof col;
  col.foreground = t.Foreground();
  col.background = t.Background();
  // Both colours were just read afresh from the terminal, so the swap does not toggle from one
  // update to the next.
  if (t.modes().Get(DecMode::kReverseVideo)) std::swap(col.foreground, col.background);
  col.cursor = t.CursorColor();
  col.cursor_has_value = t.HasCursorColor();
  std::memcpy(col.palette, t.Colors().colors, sizeof col.palette);
  rs->updating = true;
  return GHOSTTY_SUCCESS;
}

extern "C" {

GHOSTTY_API GhosttyResult ghostty_render_state_end_update(GhosttyRenderState rs) {
  if (!rs) return GHOSTTY_INVALID_VALUE;
  rs->updating = false;
  return GHOSTTY_SUCCESS;
}

// Resets the marks only; the copied rows stay readable and serve as the base for the next
// comparison.
GHOSTTY_API GhosttyResult ghostty_render_state_clean(GhosttyRenderState rs) {
  if (!rs) return GHOSTTY_INVALID_VALUE;
  rs->dirty = GHOSTTY_RENDER_STATE_DIRTY_FALSE;
  for (auto& r : rs->rows_data) r.dirty = false;
  return GHOSTTY_SUCCESS;
}

// The type behind `out` depends on `data`: 16-bit for the dimensions, 32-bit for the dirty state,
// an existing iterator handle, or a struct whose size field the caller has set.
GHOSTTY_API GhosttyResult ghostty_render_state_get(GhosttyRenderState rs, uint32_t data, void* out) {
  if (!rs || !out) return GHOSTTY_INVALID_VALUE;
  switch (data) {
    case GHOSTTY_RENDER_STATE_DATA_COLUMNS:
      *static_cast<uint16_t*>(out) = rs->cols;
      return 0;
    case GHOSTTY_RENDER_STATE_DATA_ROWS:
      *static_cast<uint16_t*>(out) = rs->rows;
      return 0;
    case GHOSTTY_RENDER_STATE_DATA_DIRTY:
      *static_cast<uint32_t*>(out) = rs->dirty;
      return 0;
    case GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR: {
      // Here `out` is read, not written: it holds an iterator made earlier, which is bound to this
      // state and rewound to before the first row.
      GhosttyRenderStateRowIterator it = *static_cast<GhosttyRenderStateRowIterator*>(out);
      if (!it) return GHOSTTY_INVALID_VALUE;
      it->rs = rs;
      it->index = -1;
      return 0;
    }
    case GHOSTTY_RENDER_STATE_DATA_CURSOR: {
      auto* c = static_cast<GhosttyRenderStateCursor*>(out);
      // The caller's size limits the copy, so a caller with a shorter struct gets only its leading
      // fields; 0 means the whole struct. The size field itself is skipped: with an 8-byte size_t,
      // a size of 16 copies the 8 bytes after it.
      size_t n = std::min(c->size ? c->size : sizeof *c, sizeof *c);
      std::memcpy(reinterpret_cast<char*>(c) + sizeof(size_t),
                  reinterpret_cast<const char*>(&rs->cursor) + sizeof(size_t),
                  n > sizeof(size_t) ? n - sizeof(size_t) : 0);
      return 0;
    }
    case GHOSTTY_RENDER_STATE_DATA_COLORS: {
      auto* c = static_cast<GhosttyRenderStateColors*>(out);
      size_t n = std::min(c->size ? c->size : sizeof *c, sizeof *c);
      std::memcpy(reinterpret_cast<char*>(c) + sizeof(size_t),
                  reinterpret_cast<const char*>(&rs->colors) + sizeof(size_t),
                  n > sizeof(size_t) ? n - sizeof(size_t) : 0);
      return 0;
    }
    default:
      return GHOSTTY_INVALID_VALUE;
  }
}

GHOSTTY_API GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator* allocator,
                                                                GhosttyRenderStateRowIterator* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* it = new (std::nothrow) GhosttyRenderStateRowIteratorImpl();
  if (!it) return GHOSTTY_OUT_OF_MEMORY;
  *out = it;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator it) { delete it; }

GHOSTTY_API bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator it) {
  if (!it || !it->rs) return false;
  // Parks the index past the end, so row reads fail and further calls keep returning false. With
  // 24 rows it runs from 0 to 23, then stays at 24.
  if (it->index + 1 >= int(it->rs->rows_data.size())) {
    it->index = int(it->rs->rows_data.size());
    return false;
  }
  it->index++;
  return true;
}

GHOSTTY_API GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator it, uint32_t data,
                                                       void* out) {
  // Checked against the present row count, because an update may have shrunk the grid since the
  // iterator was moved.
  if (!it || !it->rs || !out || it->index < 0 || it->index >= int(it->rs->rows_data.size()))
    return GHOSTTY_INVALID_VALUE;
  RenderRow& r = it->rs->rows_data[size_t(it->index)];
  switch (data) {
    case GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY:
      *static_cast<bool*>(out) = r.dirty;
      return 0;
    case GHOSTTY_RENDER_STATE_ROW_DATA_WRAPPED:
      *static_cast<bool*>(out) = r.wrapped;
      return 0;
    case GHOSTTY_RENDER_STATE_ROW_DATA_CELLS: {
      // As with the iterator, the caller passes an existing handle; binding it to a row drops its
      // earlier column.
      GhosttyRenderStateRowCells cells = *static_cast<GhosttyRenderStateRowCells*>(out);
      if (!cells) return GHOSTTY_INVALID_VALUE;
      cells->rs = it->rs;
      cells->row = it->index;
      cells->x = -1;
      return 0;
    }
    case GHOSTTY_RENDER_STATE_ROW_DATA_SELECTION: {
      // `out` is left untouched in this case.
      if (!r.has_sel) return GHOSTTY_NO_VALUE;
      auto* s = static_cast<GhosttyRenderStateRowSelection*>(out);
      s->start_x = r.sel_start;
      s->end_x = r.sel_end;
      return 0;
    }
    case GHOSTTY_RENDER_STATE_ROW_DATA_RAW_CELLS: {
      auto* v = static_cast<GhosttyCellsView*>(out);
      // Points into the state's own buffer, so the view holds only until the next update or until
      // the state is freed.
      v->ptr = r.cells.data();
      v->len = r.cells.size();
      return 0;
    }
    case GHOSTTY_RENDER_STATE_ROW_DATA_ID: {
      auto* id = static_cast<GhosttyRenderStateRowId*>(out);
      // A serial is unique only within a terminal, and positions without a row share serial 0.
      id->bits[0] = r.serial;
      id->bits[1] = it->rs->generation;
      return 0;
    }
    default:
      return GHOSTTY_INVALID_VALUE;
  }
}

GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator* allocator,
                                                             GhosttyRenderStateRowCells* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* c = new (std::nothrow) GhosttyRenderStateRowCellsImpl();
  if (!c) return GHOSTTY_OUT_OF_MEMORY;
  *out = c;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells) { delete cells; }

GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_select(GhosttyRenderStateRowCells cells,
                                                                uint16_t x) {
  if (!cells || !cells->rs || cells->row < 0 || cells->row >= int(cells->rs->rows_data.size()))
    return GHOSTTY_INVALID_VALUE;
  // A refused column leaves the earlier selected one in place.
  if (x >= cells->rs->rows_data[size_t(cells->row)].cells.size()) return GHOSTTY_INVALID_VALUE;
  cells->x = x;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, uint32_t data,
                                                             void* out) {
  if (!cells || !cells->rs || !out || cells->row < 0 || cells->row >= int(cells->rs->rows_data.size()) ||
      cells->x < 0)
    return GHOSTTY_INVALID_VALUE;
  RenderRow& r = cells->rs->rows_data[size_t(cells->row)];
  // The row may have become narrower since the column was selected.
  if (size_t(cells->x) >= r.cells.size()) return GHOSTTY_INVALID_VALUE;
  uint64_t cell = r.cells[size_t(cells->x)];
  auto g = r.graphemes.find(uint16_t(cells->x));
  switch (data) {
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW:
      *static_cast<uint64_t*>(out) = cell;
      return 0;
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE: {
      auto* s = static_cast<GhosttyStyle*>(out);
      uint16_t id = CellStyle(cell);
      // An id outside the list, such as id 0 in a row with no styles, means the default style.
      const Style& st = id < r.styles.size() ? r.styles[id] : kDefaultStyle;
      // Saved because the copy below overwrites the caller's size field; as above, 0 stands for
      // the full struct.
      size_t size = s->size;
      GhosttyStyle v{};
      v.size = size;
      FillColor(st.fg, &v.fg_color);
      FillColor(st.bg, &v.bg_color);
      FillColor(st.ul, &v.underline_color);
      v.bold = st.flags & kBold;
      v.italic = st.flags & kItalic;
      v.faint = st.flags & kFaint;
      v.blink = st.flags & kBlink;
      v.inverse = st.flags & kInverse;
      v.invisible = st.flags & kInvisible;
      v.strikethrough = st.flags & kStrike;
      v.overline = st.flags & kOverline;
      v.underline = st.underline;
      std::memcpy(s, &v, std::min(size ? size : sizeof v, sizeof v));
      s->size = size;
      return 0;
    }
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN:
      *static_cast<uint32_t*>(out) = g == r.graphemes.end() ? 0 : uint32_t(g->second.size());
      return 0;
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES:
      // The caller's buffer must have room for the reported length times four bytes. A cell
      // without a cluster writes nothing and still succeeds.
      if (g != r.graphemes.end()) std::memcpy(out, g->second.data(), g->second.size() * sizeof(uint32_t));
      return 0;
    default:
      return GHOSTTY_INVALID_VALUE;
  }
}

}  // extern "C"
