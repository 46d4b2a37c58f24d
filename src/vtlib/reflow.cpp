// Resizing. The primary screen reflows: soft-wrapped rows are joined into lines and wrapped again
// at the new width, the cursor staying on its character. The alternate screen is cut or padded.
#include <algorithm>

#include "vtlib/terminal.h"

namespace vtlib {

namespace {

struct Line {
  std::vector<uint64_t> cells;
  // Style ids belong to their row, so a line gathered from several rows keeps its styles apart:
  // the styles of its rows one after another (the default one first), and for each cell its
  // index there. Both stay empty while no row of the line has a style.
  std::vector<Style> styles;
  std::vector<uint32_t> style_of;
  std::unordered_map<size_t, std::u32string> graphemes;
  std::unordered_map<size_t, std::shared_ptr<const std::string>> links;
};

bool IsBlank(uint64_t c) { return c == 0; }

}  // namespace

GhosttyResult Terminal::Resize(int cols, int rows, uint32_t cell_w, uint32_t cell_h) {
  if (cols < 1 || rows < 1 || cols > kMaxColumns || rows > kMaxRows) return GHOSTTY_INVALID_VALUE;
  if (size_t(cols) * size_t(rows) > kMaxCells) return GHOSTTY_LIMIT_EXCEEDED;
  cell_w_ = std::max<uint32_t>(cell_w, 1);
  cell_h_ = std::max<uint32_t>(cell_h, 1);
  if (cols == cols_ && rows == rows_) return GHOSTTY_SUCCESS;

  // Pooled rows have the old width's capacity; rows of the new width start afresh.
  pool_.clear();

  // ---- primary screen: reflow
  // Lines are rewrapped newest first, one at a time, and only as many as the scrollback limit
  // holds at the new width: older lines are dropped unread, oldest first, so narrowing a full
  // scrollback neither builds every row at the new width (a 1-column copy of 10 MiB of 80-column
  // history is many times the limit) nor spends time on rows that would be pruned at once.
  Screen& p = primary_;
  std::vector<RowPtr> all;
  all.reserve(p.history.size() + p.rows.size());
  for (auto& r : p.history) all.push_back(std::move(r));
  size_t active_start = all.size();
  for (auto& r : p.rows) all.push_back(std::move(r));
  p.history.clear();
  p.rows.clear();
  size_t cursor_row = active_start + size_t(p.cursor.y);
  // Keep rows up to the cursor or the last row with content, whichever is lower.
  size_t keep = cursor_row + 1;
  for (size_t i = all.size(); i-- > keep;) {
    bool blank = !all[i]->extra;
    if (blank)
      for (uint64_t c : all[i]->cells)
        if (!IsBlank(c)) {
          blank = false;
          break;
        }
    if (!blank) {
      keep = i + 1;
      break;
    }
  }
  // Saved cursor of the primary screen, as an offset into its line, when it is in range.
  size_t saved_row = active_start + size_t(std::clamp(p.saved.y, 0, rows_ - 1));
  const bool have_saved = p.has_saved && saved_row < keep;

  // The logical lines as ranges of rows [first, end): a line ends at a row that did not wrap.
  struct Span {
    size_t first, end;
  };
  std::vector<Span> spans;
  for (size_t i = 0, first = 0; i < keep; ++i) {
    if (!all[i]->wrapped || i + 1 == keep) {
      spans.push_back({first, i + 1});
      first = i + 1;
    }
  }
  auto spanOf = [&](size_t row) {
    size_t k = 0;
    while (k + 1 < spans.size() && spans[k].end <= row) ++k;
    return k;
  };
  const size_t cur_line = spans.empty() ? 0 : spanOf(cursor_row);
  const size_t saved_line = have_saved ? spanOf(saved_row) : cur_line;
  const size_t must_reach = std::min(cur_line, saved_line);  // lines the cursors sit on

  int old_cols = cols_;
  cols_ = cols;
  rows_ = rows;
  // Rewrapped lines, newest first; each line's rows top to bottom.
  std::vector<std::vector<RowPtr>> pieces;
  size_t cur_piece = 0, cur_in_piece = 0, saved_piece = 0, saved_in_piece = 0;
  int new_cur_x = 0, new_saved_x = 0;
  size_t produced_rows = 0, produced_bytes = 0, screen_bytes = 0;
  for (size_t li = spans.size(); li-- > 0;) {
    const Span sp = spans[li];
    // This line's cells and extras, and where the cursors sit in it.
    Line line;
    size_t cur_off = SIZE_MAX, saved_off = SIZE_MAX;
    for (size_t i = sp.first; i < sp.end; ++i) {
      Row& r = *all[i];
      size_t base = line.cells.size();
      size_t n = r.cells.size();
      line.cells.insert(line.cells.end(), r.cells.begin(), r.cells.begin() + long(n));
      // A head spacer only marks where a wide character wrapped; rewrapped, it is a blank.
      if (n > 0 && CellWide(r.cells[n - 1]) == GHOSTTY_CELL_WIDE_SPACER_HEAD) {
        if (r.wrapped) {
          line.cells.pop_back();
          n--;
        } else {
          line.cells.back() = 0;
        }
      }
      if (!r.styles.empty() && line.style_of.empty()) {
        line.styles.push_back(Style{});
        line.style_of.assign(base, 0);
      }
      if (!line.style_of.empty()) {
        const uint32_t first = uint32_t(line.styles.size()) - 1;  // where this row's id 1 goes
        if (!r.styles.empty()) line.styles.insert(line.styles.end(), r.styles.begin() + 1, r.styles.end());
        for (size_t k = 0; k < n; ++k) {
          uint16_t id = CellStyle(line.cells[base + k]);
          line.style_of.push_back(id != 0 && id < r.styles.size() ? first + id : 0);
        }
      }
      if (r.extra) {
        for (auto& [x, g] : r.extra->graphemes)
          if (x < n) line.graphemes[base + x] = g;
        for (auto& [x, l] : r.extra->links)
          if (x < n) line.links[base + x] = l;
      }
      if (i == cursor_row) {
        cur_off = base + size_t(std::min(p.cursor.x, int(n) > 0 ? int(n) - 1 : 0));
        if (p.cursor.x >= int(n)) cur_off = base + size_t(p.cursor.x);
      }
      if (have_saved && i == saved_row) saved_off = base + size_t(p.saved.x);
      RecycleRow(std::move(all[i]));  // its cells are in `line` now
    }
    // Trailing blanks are not content, unless the cursor sits there.
    size_t len = line.cells.size();
    while (len > 0 && IsBlank(line.cells[len - 1]) && !line.graphemes.count(len - 1)) --len;
    if (cur_off != SIZE_MAX) len = std::max(len, cur_off + 1);
    line.cells.resize(len);
    if (!line.style_of.empty()) line.style_of.resize(len, 0);

    std::vector<RowPtr> piece;
    auto blank_row = [&] {
      RowPtr r = NewRow();
      for (auto& c : r->cells) c = 0;
      r->ClearStyles();
      return r;
    };
    RowPtr row = blank_row();
    int x = 0;
    // A cell's style found again in the row it goes to; the last one found stands while that row
    // holds it there.
    uint16_t last_id = 0;
    auto restyle = [&](uint64_t c, size_t off) {
      constexpr uint64_t kStyleBits = uint64_t(0xFFFF) << GHOSTTY_CELL_STYLE_LSB;
      uint16_t id = 0;
      if (!line.style_of.empty()) {
        const Style& st = line.styles[line.style_of[off]];
        id = last_id < row->styles.size() && row->styles[last_id] == st ? last_id : InternStyle(*row, st);
        last_id = id;
      }
      return (c & ~kStyleBits) | (uint64_t(id) << GHOSTTY_CELL_STYLE_LSB);
    };
    auto place = [&](size_t off) {
      if (off == cur_off) {
        cur_piece = pieces.size();
        cur_in_piece = piece.size();
        new_cur_x = x;
      }
      if (off == saved_off) {
        saved_piece = pieces.size();
        saved_in_piece = piece.size();
        new_saved_x = x;
      }
    };
    auto next_row = [&] {
      row->wrapped = true;
      piece.push_back(std::move(row));
      row = blank_row();
      x = 0;
    };
    for (size_t off = 0; off < line.cells.size(); ++off) {
      uint64_t c = line.cells[off];
      uint32_t w = CellWide(c);
      if (w == GHOSTTY_CELL_WIDE_SPACER_TAIL) {
        place(off);
        continue;  // written with its head
      }
      int need = w == GHOSTTY_CELL_WIDE_WIDE ? 2 : 1;
      if (need == 2 && cols < 2) {
        c = MakeCell(' ', CellStyle(c), 0);
        need = 1;
      }
      if (x + need > cols) {
        if (need == 2 && x < cols) {
          row->cells[size_t(x)] = MakeCell(0, 0, GHOSTTY_CELL_WIDE_SPACER_HEAD);
          row->special = true;
        }
        next_row();
      }
      place(off);
      c = restyle(c, off);
      row->cells[size_t(x)] = c;
      if (IsSpecialCell(c)) row->special = true;
      auto g = line.graphemes.find(off);
      if (g != line.graphemes.end()) row->Extra().graphemes[uint16_t(x)] = g->second;
      auto l = line.links.find(off);
      if (l != line.links.end()) row->Extra().links[uint16_t(x)] = l->second;
      if (need == 2) row->cells[size_t(x) + 1] = MakeCell(0, CellStyle(c), GHOSTTY_CELL_WIDE_SPACER_TAIL);
      x += need;
    }
    if (cur_off != SIZE_MAX && cur_off >= line.cells.size()) {
      // The cursor is past the line's content.
      int cx = x + int(cur_off - line.cells.size());
      while (cx >= cols) {
        next_row();
        cx -= cols;
      }
      cur_piece = pieces.size();
      cur_in_piece = piece.size();
      new_cur_x = cx;
    }
    piece.push_back(std::move(row));
    for (size_t k = piece.size(); k-- > 0;) {
      size_t b = piece[k]->Bytes();
      produced_bytes += b;
      if (produced_rows++ < size_t(rows)) screen_bytes += b;
    }
    pieces.push_back(std::move(piece));
    // Enough for the screen and a full scrollback: the older lines are dropped unread.
    if (li <= must_reach && produced_bytes > screen_bytes + scrollback_limit_) {
      for (size_t i = 0; i < spans[li].first; ++i) RecycleRow(std::move(all[i]));
      break;
    }
  }
  for (size_t i = keep; i < all.size(); ++i) RecycleRow(std::move(all[i]));
  all.clear();
  (void)old_cols;

  // Oldest first again, and the cursors' rows counted from the top.
  std::vector<RowPtr> out;
  out.reserve(produced_rows);
  size_t new_cur_row = 0, new_saved_row = 0;
  for (size_t k = pieces.size(); k-- > 0;) {
    if (k == cur_piece) new_cur_row = out.size() + cur_in_piece;
    if (have_saved && k == saved_piece) new_saved_row = out.size() + saved_in_piece;
    for (auto& r : pieces[k]) out.push_back(std::move(r));
  }
  pieces.clear();
  if (out.empty()) out.push_back(NewRow());

  // The rows that fit (ending with the cursor's) form the active screen, the rest the history.
  size_t total = out.size();
  size_t first_active;
  if (total <= size_t(rows)) {
    first_active = 0;
  } else {
    first_active = total - size_t(rows);
    if (new_cur_row < first_active) first_active = new_cur_row;
  }
  if (!resize_pull_back_ && total <= size_t(rows)) first_active = 0;
  uint64_t old_pruned = p.pruned;
  p.history_bytes = 0;
  for (size_t i = 0; i < first_active; ++i) {
    out[i]->counted = uint32_t(std::min<size_t>(out[i]->Bytes(), UINT32_MAX));
    p.history_bytes += out[i]->counted;
    p.history.push_back(std::move(out[i]));
  }
  for (size_t i = first_active; i < total && p.rows.size() < size_t(rows); ++i)
    p.rows.push_back(std::move(out[i]));
  for (size_t i = first_active + p.rows.size(); i < total; ++i) RecycleRow(std::move(out[i]));
  while (p.rows.size() < size_t(rows)) p.rows.push_back(NewRow());
  p.pruned = old_pruned;
  p.cursor.y = int(std::min<size_t>(new_cur_row - std::min(new_cur_row, first_active), size_t(rows - 1)));
  p.cursor.x = std::clamp(new_cur_x, 0, cols - 1);
  p.cursor.pending_wrap = false;
  if (have_saved) {
    p.saved.y = int(std::clamp<long>(long(new_saved_row) - long(first_active), 0, rows - 1));
    p.saved.x = std::clamp(new_saved_x, 0, cols - 1);
  }
  scroll_back_ = 0;
  PruneHistory();

  // ---- alternate screen: cut or pad
  Screen& a = alt_;
  if (int(a.rows.size()) > rows) {
    size_t drop = 0;
    if (a.cursor.y >= rows) drop = size_t(a.cursor.y - rows + 1);
    for (size_t i = 0; i < drop; ++i) RecycleRow(std::move(a.rows[i]));
    a.rows.erase(a.rows.begin(), a.rows.begin() + long(drop));
    while (int(a.rows.size()) > rows) {
      RecycleRow(std::move(a.rows.back()));
      a.rows.pop_back();
    }
    a.cursor.y -= int(drop);
  }
  for (auto& r : a.rows) {
    size_t old = r->cells.size();
    // The last column's head spacer would stand inside a wider row: it becomes a blank.
    if (old > 0 && CellWide(r->cells[old - 1]) == GHOSTTY_CELL_WIDE_SPACER_HEAD) r->cells[old - 1] = 0;
    r->cells.resize(size_t(cols), 0);
    if (size_t(cols) < old) {
      if (CellWide(r->cells[size_t(cols) - 1]) == GHOSTTY_CELL_WIDE_WIDE) r->cells[size_t(cols) - 1] = 0;
      r->ClearExtraRange(uint16_t(cols), uint16_t(std::min<size_t>(old, 65535)));
    }
    r->wrapped = false;
    r->dirty = true;
  }
  while (int(a.rows.size()) < rows) a.rows.push_back(NewRow());
  for (Cursor* c : {&a.cursor, &a.saved}) {
    c->x = std::clamp(c->x, 0, cols - 1);
    c->y = std::clamp(c->y, 0, rows - 1);
    c->pending_wrap = false;
  }

  // ---- shared state
  std::vector<bool> tabs(size_t(cols), false);
  for (int x = 0; x < cols; ++x)
    tabs[size_t(x)] = x < int(tabs_.size()) ? tabs_[size_t(x)] : (x % 8 == 0 && x > 0);
  tabs_.swap(tabs);
  top_ = 0;
  bottom_ = rows - 1;
  selection.active = false;
  generation = NextGeneration();
  viewport_moved = true;
  ForgetLast();
  return GHOSTTY_SUCCESS;
}

}  // namespace vtlib
