// Resizing. The primary screen reflows: soft-wrapped rows are joined into lines and wrapped again
// at the new width, the cursor staying on its character. The alternate screen is cut or padded.
#include <algorithm>

#include "vtlib/terminal.h"

namespace vtlib {

namespace {

struct Line {
  std::vector<uint64_t> cells;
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

  // ---- primary screen: reflow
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
        if (!IsBlank(c)) { blank = false; break; }
    if (!blank) { keep = i + 1; break; }
  }
  // Saved cursor of the primary screen, as an offset into its line, when it is in range.
  size_t saved_row = active_start + size_t(std::clamp(p.saved.y, 0, rows_ - 1));

  std::vector<Line> lines;
  size_t cur_line = 0, cur_off = 0, saved_line = 0, saved_off = 0;
  bool have_saved = false;
  {
    Line line;
    for (size_t i = 0; i < keep; ++i) {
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
      if (r.extra) {
        for (auto& [x, g] : r.extra->graphemes)
          if (x < n) line.graphemes[base + x] = g;
        for (auto& [x, l] : r.extra->links)
          if (x < n) line.links[base + x] = l;
      }
      if (i == cursor_row) {
        cur_line = lines.size();
        cur_off = base + size_t(std::min(p.cursor.x, int(n) > 0 ? int(n) - 1 : 0));
        if (p.cursor.x >= int(n)) cur_off = base + size_t(p.cursor.x);
      }
      if (p.has_saved && i == saved_row) {
        saved_line = lines.size();
        saved_off = base + size_t(p.saved.x);
        have_saved = true;
      }
      if (!r.wrapped || i + 1 == keep) {
        // Trailing blanks are not content, unless the cursor sits there.
        size_t len = line.cells.size();
        while (len > 0 && IsBlank(line.cells[len - 1]) && !line.graphemes.count(len - 1)) --len;
        if (lines.size() == cur_line && i >= cursor_row) len = std::max(len, cur_off + 1);
        line.cells.resize(len);
        lines.push_back(std::move(line));
        line = Line{};
      }
    }
  }
  for (auto& r : all) RecycleRow(std::move(r));
  all.clear();

  // Re-wrap at the new width.
  int old_cols = cols_;
  cols_ = cols;
  rows_ = rows;
  std::vector<RowPtr> out;
  size_t new_cur_row = 0, new_saved_row = 0;
  int new_cur_x = 0, new_saved_x = 0;
  bool pending = false;
  for (size_t li = 0; li < lines.size(); ++li) {
    Line& line = lines[li];
    RowPtr row = NewRow();
    for (auto& c : row->cells) c = 0;
    int x = 0;
    auto place = [&](size_t off) {
      if (li == cur_line && off == cur_off) {
        new_cur_row = out.size();
        new_cur_x = x;
      }
      if (have_saved && li == saved_line && off == saved_off) {
        new_saved_row = out.size();
        new_saved_x = x;
      }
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
        w = 0;
      }
      if (x + need > cols) {
        if (need == 2 && x < cols) row->cells[size_t(x)] = MakeCell(0, 0, GHOSTTY_CELL_WIDE_SPACER_HEAD);
        row->wrapped = true;
        out.push_back(std::move(row));
        row = NewRow();
        for (auto& cc : row->cells) cc = 0;
        x = 0;
      }
      place(off);
      row->cells[size_t(x)] = c;
      auto g = line.graphemes.find(off);
      if (g != line.graphemes.end()) row->Extra().graphemes[uint16_t(x)] = g->second;
      auto l = line.links.find(off);
      if (l != line.links.end()) row->Extra().links[uint16_t(x)] = l->second;
      if (need == 2) row->cells[size_t(x) + 1] = MakeCell(0, CellStyle(c), GHOSTTY_CELL_WIDE_SPACER_TAIL);
      x += need;
    }
    if (li == cur_line && cur_off >= line.cells.size()) {
      // The cursor is past the line's content.
      size_t extra = cur_off - line.cells.size();
      int cx = x + int(extra);
      while (cx >= cols) {
        row->wrapped = true;
        out.push_back(std::move(row));
        row = NewRow();
        for (auto& cc : row->cells) cc = 0;
        cx -= cols;
      }
      new_cur_row = out.size();
      new_cur_x = cx;
    }
    out.push_back(std::move(row));
  }
  (void)old_cols;
  (void)pending;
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
    p.history_bytes += out[i]->Bytes();
    p.history.push_back(std::move(out[i]));
  }
  for (size_t i = first_active; i < total && p.rows.size() < size_t(rows); ++i) p.rows.push_back(std::move(out[i]));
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
