// Terminal life cycle, printing, cursor motion, erasing, scrolling and the scrollback.
//
// Sections: DEC special graphics and the default palette; rows and scrollback (NewRow,
// PushHistory, PruneHistory, RowAt, FindRow); a row's styles (InternStyle, CompactStyles);
// printing (WriteCell, PrintAscii fast path, Print with grapheme clustering, PrintOne); cursor
// motion and scrolling (Index, ScrollRegionUp/Down, insert and delete lines); characters
// (insert, delete, erase); tabs; saving the cursor; screen switching; writing and reset.
#include "vtlib/terminal.h"

#include <algorithm>
#include <atomic>

namespace vtlib {

namespace {

// DEC special graphics for 0x5F..0x7E.
const char32_t kDecSpecial[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

Palette MakeDefaultPalette() {
  Palette p;
  const uint8_t base[16][3] = {
      {0x1D, 0x1F, 0x21}, {0xCC, 0x66, 0x66}, {0xB5, 0xBD, 0x68}, {0xF0, 0xC6, 0x74},
      {0x81, 0xA2, 0xBE}, {0xB2, 0x94, 0xBB}, {0x8A, 0xBE, 0xB7}, {0xC5, 0xC8, 0xC6},
      {0x66, 0x66, 0x66}, {0xD5, 0x4E, 0x53}, {0xB9, 0xCA, 0x4A}, {0xE7, 0xC5, 0x47},
      {0x7A, 0xA6, 0xDA}, {0xC3, 0x97, 0xD8}, {0x70, 0xC0, 0xB1}, {0xEA, 0xEA, 0xEA},
  };
  for (int i = 0; i < 16; ++i) p.colors[i] = {base[i][0], base[i][1], base[i][2]};
  const uint8_t steps[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i) p.colors[16 + i] = {steps[i / 36], steps[(i / 6) % 6], steps[i % 6]};
  for (int i = 0; i < 24; ++i) {
    uint8_t v = uint8_t(8 + 10 * i);
    p.colors[232 + i] = {v, v, v};
  }
  return p;
}

}  // namespace

uint64_t NextGeneration() {
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

const Palette& DefaultPalette() {
  static const Palette p = MakeDefaultPalette();
  return p;
}

Terminal::Terminal(int cols, int rows) : parser_(*this), cols_(cols), rows_(rows) {
  palette_ = default_palette_ = DefaultPalette();
  mode_defaults_.Set(DecMode::kWraparound, true);
  mode_defaults_.Set(DecMode::kCursorVisible, true);
  modes_ = mode_defaults_;
  for (Screen* s : {&primary_, &alt_}) {
    for (int y = 0; y < rows_; ++y) s->rows.push_back(NewRow());
  }
  tabs_.assign(size_t(cols_), false);
  for (int x = 8; x < cols_; x += 8) tabs_[size_t(x)] = true;
  bottom_ = rows_ - 1;
}

Terminal::~Terminal() = default;

// ------------------------------------------------------------------ rows and scrollback

RowPtr Terminal::NewRow() {
  RowPtr r;
  if (!pool_.empty()) {
    r = std::move(pool_.back());
    pool_.pop_back();
  } else {
    r = std::make_unique<Row>();
  }
  BlankRow(*r);
  return r;
}

void Terminal::BlankRow(Row& r) {
  r.cells.resize(size_t(cols_));
  r.ClearStyles();
  FillCells(r.cells.data(), size_t(cols_), BlankCell(EraseStyle(r)));
  r.extra.reset();
  r.wrapped = false;
  r.dirty = true;
  r.special = false;
  r.serial = next_serial_++;  // a new row to the render state
}

void Terminal::RecycleRow(RowPtr row) {
  if (pool_.size() < 64 && row->cells.capacity() <= size_t(cols_) * 2) {
    row->extra.reset();
    pool_.push_back(std::move(row));
  }
}

void Terminal::PushHistory(RowPtr row) {
  Screen& s = primary_;
  if (scrollback_limit_ == 0) {
    RecycleRow(std::move(row));
    return;
  }
  if (row->cells.capacity() > row->cells.size()) row->cells.shrink_to_fit();
  // Styles that overwritten cells left behind go before the row is counted when the list is long
  // for the row (a short one is left as it is: looking costs a pass over the cells), and so does
  // the list's spare room when it is more than a little.
  StyleList& styles = row->styles;
  if (styles.size() > row->cells.size() / 2 + 8) CompactStyles(*row);
  if (styles.capacity() > styles.size() + styles.size() / 4 + 4) styles.shrink_to_fit();
  row->counted = uint32_t(std::min<size_t>(row->Bytes(), UINT32_MAX));
  s.history_bytes += row->counted;
  s.history.push_back(std::move(row));
  if (scroll_back_ > 0) ++scroll_back_;
  PruneHistory();
}

void Terminal::PruneHistory() {
  Screen& s = primary_;
  while (!s.history.empty() && s.history_bytes > scrollback_limit_) {
    size_t b = s.history.front()->counted;
    s.history_bytes -= std::min(b, s.history_bytes);
    RecycleRow(std::move(s.history.front()));
    s.history.pop_front();
    s.pruned++;
  }
  if (s.history.empty()) s.history_bytes = 0;
  if (scroll_back_ > s.history.size()) scroll_back_ = s.history.size();
}

uint64_t Terminal::ViewportTop() const {
  const Screen& s = Active();
  return s.pruned + s.history.size() - (alt_active_ ? 0 : scroll_back_);
}

Row* Terminal::RowAt(uint64_t abs) {
  Screen& s = Active();
  if (abs < s.pruned) return nullptr;
  uint64_t i = abs - s.pruned;
  if (i < s.history.size()) return s.history[size_t(i)].get();
  i -= s.history.size();
  if (i < uint64_t(rows_)) return s.rows[size_t(i)].get();
  return nullptr;
}

bool Terminal::FindRow(const Row* row, uint64_t* abs) const {
  const Screen& s = Active();
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].get() == row) {
      *abs = s.pruned + s.history.size() + i;
      return true;
    }
  }
  for (size_t i = s.history.size(); i-- > 0;) {
    if (s.history[i].get() == row) {
      *abs = s.pruned + i;
      return true;
    }
  }
  return false;
}

void Terminal::MarkAllDirty() { viewport_moved = true; }

// ------------------------------------------------------------------ styles

uint16_t Terminal::PenMissed(Row& row, StyleWords pen) { return PenIn(row, pen); }

uint16_t Terminal::FindPen(Row& row, StyleWords pen, uint64_t hash) {
  uint16_t& guess = recent_pens_[hash >> 58];
  if (guess < row.styles.size() && pen.Is(row.styles[guess])) return guess;
  // The pen is not the default and its bit is set: what is left of InternStyle.
  const uint16_t id = FindRecentStyle(row, pen);
  return guess = id != 0 ? id : AppendStyle(row, pen, hash);
}

uint16_t Terminal::BackgroundIn(Row& row) {
  Style s;
  s.bg = Active().cursor.pen.bg;
  // A row just blanked holds no style yet, and a row erased again most likely holds this one
  // under the id found last.
  StyleList& list = row.styles;
  if (list.empty()) return erase_memo_ = AppendStyle(row, s, StyleHash(s));
  if (erase_memo_ < list.size() && list[erase_memo_] == s) return erase_memo_;
  return erase_memo_ = InternStyle(row, s);
}

// ------------------------------------------------------------------ printing

void Terminal::WriteCell(Row& row, int x, uint64_t cell) {
  uint64_t old = row.cells[size_t(x)];
  uint32_t w = CellWide(old);
  if (w == GHOSTTY_CELL_WIDE_WIDE && x + 1 < cols_) {
    row.cells[size_t(x) + 1] = BlankCell(CellStyle(row.cells[size_t(x) + 1]));
  } else if (w == GHOSTTY_CELL_WIDE_SPACER_TAIL && x > 0) {
    row.cells[size_t(x) - 1] = BlankCell(CellStyle(row.cells[size_t(x) - 1]));
    row.ClearExtraAt(uint16_t(x - 1));
  }
  if (row.extra) {
    // Only a cell that had a cluster or a link has entries to drop.
    if (CellTag(old) == GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME) row.extra->graphemes.erase(uint16_t(x));
    if (CellHyperlink(old)) row.extra->links.erase(uint16_t(x));
  }
  const Cursor& c = Active().cursor;
  if (c.link) {
    cell = WithHyperlink(cell, true);
    row.Extra().links[uint16_t(x)] = c.link;
  }
  if (c.protect) cell = WithProtected(cell, true);
  row.cells[size_t(x)] = cell;
  row.dirty = true;
  if (IsSpecialCell(cell)) row.special = true;
}

void Terminal::WrapLine() {
  Screen& s = Active();
  s.rows[size_t(s.cursor.y)]->wrapped = true;
  s.cursor.pending_wrap = false;
  s.cursor.x = 0;
  Index();
}

namespace {

// Writes `n` cells of `base` (a narrow cell with the pen's style) holding the ASCII bytes of
// `text`. Byte-to-cell widening, 16 cells a step with SSE2: the bytes are zero-extended to 16
// bits, shifted into the content field there (the shift fits in 16 bits), widened to 64 bits
// and or-ed with the base, so a run costs about two vector operations a cell instead of four
// scalar ones.
void WriteAsciiCells(uint64_t* at, const uint8_t* text, size_t n, uint64_t base) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i vbase = _mm_set1_epi64x(int64_t(base));
  auto store4 = [&](uint64_t* out, __m128i u32x4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(vbase, _mm_unpacklo_epi32(u32x4, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2),
                     _mm_or_si128(vbase, _mm_unpackhi_epi32(u32x4, zero)));
  };
  for (; k + 16 <= n; k += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
    __m128i lo = _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), GHOSTTY_CELL_CONTENT_LSB);
    __m128i hi = _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), GHOSTTY_CELL_CONTENT_LSB);
    store4(at + k, _mm_unpacklo_epi16(lo, zero));
    store4(at + k + 4, _mm_unpackhi_epi16(lo, zero));
    store4(at + k + 8, _mm_unpacklo_epi16(hi, zero));
    store4(at + k + 12, _mm_unpackhi_epi16(hi, zero));
  }
#endif
  for (; k + 4 <= n; k += 4) {
    at[k] = base | (uint64_t(text[k]) << GHOSTTY_CELL_CONTENT_LSB);
    at[k + 1] = base | (uint64_t(text[k + 1]) << GHOSTTY_CELL_CONTENT_LSB);
    at[k + 2] = base | (uint64_t(text[k + 2]) << GHOSTTY_CELL_CONTENT_LSB);
    at[k + 3] = base | (uint64_t(text[k + 3]) << GHOSTTY_CELL_CONTENT_LSB);
  }
  for (; k < n; ++k) at[k] = base | (uint64_t(text[k]) << GHOSTTY_CELL_CONTENT_LSB);
}

}  // namespace

// One character where nothing needs undoing (a cell between SGR sequences in true-colour
// output, a prompt's single characters): stored straight away. False, with nothing done, for
// anything else (a wrap pending, another character set, insert mode, a link or protection on
// the pen, a wide character or cluster where it goes).
template <bool kNewPen>
[[gnu::always_inline]] inline bool Terminal::PrintPlainCell(Screen& s, uint8_t ch, StyleWords pen) {
  Cursor& c = s.cursor;
  if (c.pending_wrap || c.charsets[c.gl] != kCharsetAscii || modes_.Get(AnsiMode::kInsert) || c.link ||
      c.protect)
    return false;
  Row* row = s.rows[size_t(c.y)].get();
  if (row->special &&
      (IsSpecialCell(row->cells[size_t(c.x)]) ||
       (c.x + 1 < cols_ && CellWide(row->cells[size_t(c.x) + 1]) == GHOSTTY_CELL_WIDE_SPACER_TAIL)))
    return false;
  row->cells[size_t(c.x)] = MakeCell(ch, kNewPen ? NewPenIn(*row, pen) : PenIn(*row, pen), 0);
  row->dirty = true;
  last_x_ = c.x;
  last_y_ = c.y;
  if (c.x + 1 >= cols_)
    c.pending_wrap = modes_.Get(DecMode::kWraparound);
  else
    c.x++;
  last_cp_ = last_printed_ = ch;
  has_last_ = has_printed_ = true;
  break_state_ = {};
  return true;
}

void Terminal::PrintAscii(const uint8_t* data, size_t len) {
  Screen& s = Active();
  if (len == 1 && PrintPlainCell<false>(s, data[0], StyleWords::Of(s.cursor.pen))) return;
  PrintAsciiRun(data, len);
}

void Terminal::SgrThenAscii(const CsiParams& p, const uint8_t* data, size_t len) {
  ForgetLast();
  // A direct colour's new pen goes on to the character from registers.
  Screen& s = Active();
  StyleWords pen;
  if (DirectColourPen(p, s.cursor.pen, &pen)) {
    pen.StoreTo(&s.cursor.pen);
    if (len == 1 && PrintPlainCell<true>(s, data[0], pen)) return;
  } else {
    SgrList(p);
    if (len == 1 && PrintPlainCell<true>(s, data[0], StyleWords::Of(s.cursor.pen))) return;
  }
  if (len != 0) PrintAsciiRun(data, len);
}

void Terminal::DirectColourThenAscii(bool background, uint32_t rgb, const uint8_t* data, size_t len) {
  ForgetLast();
  Screen& s = Active();
  const StyleWords pen = WithDirectColour(s.cursor.pen, background, rgb);
  pen.StoreTo(&s.cursor.pen);
  if (len == 1 && PrintPlainCell<true>(s, data[0], pen)) return;
  if (len != 0) PrintAsciiRun(data, len);
}

void Terminal::DirectColourCells(const DirectColourCell* cells, size_t n) {
  Screen& s = Active();
  const Cursor& c = s.cursor;
  for (size_t i = 0; i < n;) {
    Row& row = *s.rows[size_t(c.y)];
    // What PrintPlainCell asks of the cursor and the row; a cell it would not store straight
    // away (a wrap to do first, wide characters or clusters in the row, ...) goes the general
    // way on its own.
    if (c.pending_wrap || c.charsets[c.gl] != kCharsetAscii || modes_.Get(AnsiMode::kInsert) || c.link ||
        c.protect || row.special) {
      DirectColourThenAscii(cells[i].background, cells[i].rgb, &cells[i].ch, 1);
      ++i;
      continue;
    }
    i += PlainColourCells(s, row, cells + i, n - i);
  }
}

// The cells as PrintPlainCell<true> stores them one by one, with what it keeps in the terminal
// (the cursor's column, the pen, the last id) held in locals along the row and stored once: the
// style stores of a cell may alias anything, so the compiler would read all of it back for every
// cell. A pen new to the row (its bit clear, the list with room) is appended here; the rest goes
// through NewPenIn, with the last id stored for it and the list's room read again after it.
size_t Terminal::PlainColourCells(Screen& s, Row& row, const DirectColourCell* cells, size_t n) {
  Cursor& c = s.cursor;
  StyleList& list = row.styles;
  uint64_t* const out = row.cells.data();
  const int last = cols_ - 1;
  int x = c.x;
  StyleWords pen = StyleWords::Of(c.pen);
  uint16_t id = pen_memo_;
  size_t room = StyleRoom(row);
  size_t i = 0;
  bool at_end = false;
  for (;;) {
    const DirectColourCell& cell = cells[i];
    pen = WithDirectColour(pen, cell.background, cell.rgb);  // never the default style
    const uint64_t hash = pen.Hash();
    if (!row.MayHoldStyle(hash) && list.size() < room) [[likely]] {
      id = uint16_t(list.size());
      pen.StoreTo(list.AppendWithRoom());
      row.NoteStyle(hash);
      recent_pens_[hash >> 58] = id;
    } else {
      pen_memo_ = id;
      id = NewPenIn(row, pen);
      room = StyleRoom(row);
    }
    out[x] = MakeCell(cell.ch, id, 0);
    ++i;
    if (x == last) {
      at_end = true;
      break;
    }
    ++x;
    if (i == n) break;
  }
  row.dirty = true;
  pen.StoreTo(&c.pen);
  pen_memo_ = id;
  last_x_ = at_end ? x : x - 1;
  last_y_ = c.y;
  c.x = x;
  if (at_end) c.pending_wrap = modes_.Get(DecMode::kWraparound);
  last_cp_ = last_printed_ = cells[i - 1].ch;
  has_last_ = has_printed_ = true;
  break_state_ = {};
  return i;
}

void Terminal::PrintAsciiRun(const uint8_t* data, size_t len) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  const bool plain =
      c.charsets[c.gl] == kCharsetAscii && !modes_.Get(AnsiMode::kInsert) && !c.link && !c.protect;
  if (!plain) {
    for (size_t i = 0; i < len; ++i) Print(data[i]);
    return;
  }
  const bool wrap = modes_.Get(DecMode::kWraparound);
  Row* row = s.rows[size_t(c.y)].get();
  uint64_t base = MakeCell(0, PenIn(*row), 0);
  size_t i = 0;
  int lastx = c.x;
  // A combining mark or variation selector may follow the last character of the run.
  while (i < len) {
    if (c.pending_wrap) {
      if (wrap) {
        WrapLine();
        row = s.rows[size_t(c.y)].get();
        base = MakeCell(0, PenIn(*row), 0);
      } else {
        c.pending_wrap = false;
      }
    }
    // Fill as much of the row as the run allows in one go.
    size_t room = size_t(cols_ - c.x);
    size_t n = std::min(room, len - i);
    uint64_t* cells = row->cells.data();
    uint64_t* at = cells + c.x;
    const uint8_t* text = data + i;
    // Plain cells (narrow, no cluster, no link) can be overwritten in one sweep. A row that
    // holds no special cell at all (Row::special) needs no look; otherwise the cells to be
    // overwritten and the one after them are checked, four a step with independent
    // accumulators so the OR chain does not bound the loop.
    bool tidy = true;
    if (row->special) {
      uint64_t any0 = 0, any1 = 0, any2 = 0, any3 = 0;
      size_t k = 0;
      for (; k + 4 <= n; k += 4) {
        any0 |= at[k];
        any1 |= at[k + 1];
        any2 |= at[k + 2];
        any3 |= at[k + 3];
      }
      for (; k < n; ++k) any0 |= at[k];
      tidy = !IsSpecialCell(any0 | any1 | any2 | any3) &&
             !(size_t(c.x) + n < size_t(cols_) &&
               CellWide(cells[size_t(c.x) + n]) == GHOSTTY_CELL_WIDE_SPACER_TAIL);
    }
    if (tidy) {
      WriteAsciiCells(at, text, n, base);
      row->dirty = true;
    } else {
      // Only the cells that are special go through WriteCell (which undoes the other half of a
      // wide character and drops clusters and links); the plain ones are stored as they are. A
      // head at the run's end clears its tail beyond the run there.
      for (size_t k = 0; k < n; ++k) {
        const uint64_t cell = base | (uint64_t(text[k]) << GHOSTTY_CELL_CONTENT_LSB);
        if (IsSpecialCell(at[k]))
          WriteCell(*row, c.x + int(k), cell);
        else
          at[k] = cell;
      }
      row->dirty = true;
    }
    i += n;
    lastx = c.x + int(n) - 1;
    int nx = c.x + int(n);
    if (nx >= cols_) {
      c.x = cols_ - 1;
      c.pending_wrap = wrap;
    } else {
      c.x = nx;
    }
  }
  last_x_ = lastx;
  last_y_ = c.y;
  last_cp_ = data[len - 1];
  has_last_ = true;
  break_state_ = {};
  last_printed_ = last_cp_;
  has_printed_ = true;
}

void Terminal::Print(uint32_t cp) {
  Cursor& c = Active().cursor;
  if (cp < 0x7F) {
    Charset cs = c.charsets[c.gl];
    if (cs == kCharsetDecSpecial && cp >= 0x5F)
      cp = kDecSpecial[cp - 0x5F];
    else if (cs == kCharsetUk && cp == '#')
      cp = 0xA3;
  }
  if (cp >= 0x80 && cp < 0xA0) return;  // C1 controls arriving as UTF-8 are not shown
  int width = unicode::Width(cp);
  if (has_last_) {
    bool joins;
    if (modes_.Get(DecMode::kGraphemeCluster)) {
      joins = !unicode::IsBreak(last_cp_, cp, break_state_);
    } else {
      joins = width == 0;
    }
    if (joins) {
      AttachToPrevious(cp);
      return;
    }
  } else {
    break_state_ = {};
  }
  if (width == 0) return;  // a mark with nothing to join
  PrintOne(cp, width);
  last_cp_ = cp;
  last_printed_ = cp;
  has_printed_ = true;
}

void Terminal::AttachToPrevious(uint32_t cp) {
  Screen& s = Active();
  if (last_y_ < 0 || last_y_ >= rows_ || last_x_ < 0 || last_x_ >= cols_) return;
  Row& row = *s.rows[size_t(last_y_)];
  uint64_t& cell = row.cells[size_t(last_x_)];
  uint32_t base = CellCodepoint(cell);
  std::u32string& extra = row.Extra().graphemes[uint16_t(last_x_)];
  if (extra.size() < kMaxGraphemeLength) extra.push_back(cp);
  cell = WithGrapheme(cell, true);
  row.dirty = true;
  row.special = true;
  last_cp_ = cp;
  if (!modes_.Get(DecMode::kGraphemeCluster) || CellWide(cell) != GHOSTTY_CELL_WIDE_NARROW) return;
  // Emoji presentation or a flag pair takes two cells.
  bool widen = (cp == 0xFE0F && unicode::IsPictographic(base)) ||
               (unicode::ClassOf(base) == unicode::kRegionalIndicator &&
                unicode::ClassOf(cp) == unicode::kRegionalIndicator);
  if (!widen || last_x_ + 1 >= cols_) return;
  Cursor& c = s.cursor;
  uint64_t keep = cell;
  std::u32string keep_extra = extra;
  WriteCell(row, last_x_ + 1, MakeCell(0, CellStyle(keep), GHOSTTY_CELL_WIDE_SPACER_TAIL));
  row.cells[size_t(last_x_)] = WithWide(keep, GHOSTTY_CELL_WIDE_WIDE);
  row.Extra().graphemes[uint16_t(last_x_)] = keep_extra;
  if (c.y == last_y_ && !c.pending_wrap && c.x == last_x_ + 1) {
    if (c.x + 1 >= cols_)
      c.pending_wrap = modes_.Get(DecMode::kWraparound);
    else
      c.x++;
  }
}

void Terminal::PrintOne(uint32_t cp, int width) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  const bool wrap = modes_.Get(DecMode::kWraparound);
  if (c.pending_wrap) {
    if (wrap) WrapLine();
    c.pending_wrap = false;
  }
  if (width == 2 && cols_ < 2) {
    cp = ' ';
    width = 1;
  }
  if (width == 2 && c.x == cols_ - 1) {
    if (wrap) {
      Row& edge = *s.rows[size_t(c.y)];
      WriteCell(edge, c.x, MakeCell(0, PenIn(edge), GHOSTTY_CELL_WIDE_SPACER_HEAD));
      WrapLine();
    } else {
      c.x = cols_ - 2;
    }
  }
  if (modes_.Get(AnsiMode::kInsert)) InsertChars(width);
  Row& row = *s.rows[size_t(c.y)];
  const uint16_t pen = PenIn(row);
  if (width == 2) {
    WriteCell(row, c.x, MakeCell(cp, pen, GHOSTTY_CELL_WIDE_WIDE));
    WriteCell(row, c.x + 1, MakeCell(0, pen, GHOSTTY_CELL_WIDE_SPACER_TAIL));
  } else {
    WriteCell(row, c.x, MakeCell(cp, pen, GHOSTTY_CELL_WIDE_NARROW));
  }
  last_x_ = c.x;
  last_y_ = c.y;
  has_last_ = true;
  if (c.x + width >= cols_) {
    c.x = cols_ - 1;
    c.pending_wrap = wrap;
  } else {
    c.x += width;
  }
}

// ------------------------------------------------------------------ cursor motion

void Terminal::MoveTo(int x, int y) {
  Cursor& c = Active().cursor;
  c.x = std::clamp(x, 0, cols_ - 1);
  c.y = std::clamp(y, 0, rows_ - 1);
  c.pending_wrap = false;
  ForgetLast();
}

void Terminal::Index() {
  Cursor& c = Active().cursor;
  if (c.y == bottom_) {
    ScrollRegionUp(top_, bottom_, 1);
  } else if (c.y < rows_ - 1) {
    c.y++;
  }
}

void Terminal::ReverseIndex() {
  Cursor& c = Active().cursor;
  if (c.y == top_) {
    ScrollRegionDown(top_, bottom_, 1);
  } else if (c.y > 0) {
    c.y--;
  }
  c.pending_wrap = false;
}

void Terminal::LineFeed() {
  Index();
  if (modes_.Get(AnsiMode::kLinefeed)) Active().cursor.x = 0;
  Active().cursor.pending_wrap = false;
}

void Terminal::CarriageReturn() {
  Cursor& c = Active().cursor;
  c.x = 0;
  c.pending_wrap = false;
}

void Terminal::ScrollUp(int n) { ScrollRegionUp(top_, bottom_, n); }
void Terminal::ScrollDown(int n) { ScrollRegionDown(top_, bottom_, n); }

void Terminal::ScrollRegionUp(int top, int bottom, int n) {
  Screen& s = Active();
  int height = bottom - top + 1;
  n = std::clamp(n, 0, height);
  if (n == 0) return;
  bool to_history = top == 0 && !alt_active_ && &s == &primary_;
  auto first = s.rows.begin() + top;
  for (int i = 0; i < n; ++i) {
    RowPtr out = std::move(first[i]);
    if (to_history)
      PushHistory(std::move(out));
    else
      RecycleRow(std::move(out));
  }
  std::rotate(first, first + n, s.rows.begin() + bottom + 1);
  for (int i = bottom - n + 1; i <= bottom; ++i) s.rows[size_t(i)] = NewRow();
  // Rows in a partial region keep their objects; mark them for the render state.
  if (!to_history)
    for (int i = top; i <= bottom; ++i) s.rows[size_t(i)]->dirty = true;
}

void Terminal::ScrollRegionDown(int top, int bottom, int n) {
  Screen& s = Active();
  int height = bottom - top + 1;
  n = std::clamp(n, 0, height);
  if (n == 0) return;
  auto first = s.rows.begin() + top;
  auto last = s.rows.begin() + bottom + 1;
  for (int i = 0; i < n; ++i) RecycleRow(std::move(last[-1 - i]));
  std::rotate(first, last - n, last);
  for (int i = top; i < top + n; ++i) s.rows[size_t(i)] = NewRow();
  for (int i = top; i <= bottom; ++i) s.rows[size_t(i)]->dirty = true;
}

void Terminal::InsertLines(int n) {
  Cursor& c = Active().cursor;
  if (c.y < top_ || c.y > bottom_) return;
  ScrollRegionDown(c.y, bottom_, n);
  c.x = 0;
  c.pending_wrap = false;
}

void Terminal::DeleteLines(int n) {
  Cursor& c = Active().cursor;
  if (c.y < top_ || c.y > bottom_) return;
  Screen& s = Active();
  int height = bottom_ - c.y + 1;
  n = std::clamp(n, 0, height);
  auto first = s.rows.begin() + c.y;
  for (int i = 0; i < n; ++i) RecycleRow(std::move(first[i]));
  std::rotate(first, first + n, s.rows.begin() + bottom_ + 1);
  for (int i = bottom_ - n + 1; i <= bottom_; ++i) s.rows[size_t(i)] = NewRow();
  for (int i = c.y; i <= bottom_; ++i) s.rows[size_t(i)]->dirty = true;
  c.x = 0;
  c.pending_wrap = false;
}

namespace {

// Moves the clusters and links of columns `from` and right of it by `delta` columns; those
// that leave the row are dropped. The caller has cleared the columns they move onto.
void ShiftExtras(Row& row, int from, int delta, int cols) {
  if (!row.extra) return;
  auto shift = [&](auto& map) {
    std::remove_reference_t<decltype(map)> out;
    for (auto& [k, v] : map) {
      int x = k >= from ? k + delta : k;
      if (x >= 0 && x < cols) out.emplace(uint16_t(x), v);
    }
    map.swap(out);
  };
  shift(row.extra->graphemes);
  shift(row.extra->links);
}

}  // namespace

void Terminal::InsertChars(int n) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  Row& row = *s.rows[size_t(c.y)];
  n = std::clamp(n, 0, cols_ - c.x);
  if (n == 0) return;
  uint64_t* cells = row.cells.data();
  // A wide character split at the cursor is erased whole: its head and its right half both
  // become blanks, so no orphaned half moves right.
  if (CellWide(cells[c.x]) == GHOSTTY_CELL_WIDE_SPACER_TAIL && c.x > 0) {
    cells[c.x - 1] = BlankCell(CellStyle(cells[c.x - 1]));
    cells[c.x] = BlankCell(CellStyle(cells[c.x]));
    row.ClearExtraAt(uint16_t(c.x - 1));
  }
  for (int x = cols_ - 1; x >= c.x + n; --x) cells[x] = cells[x - n];
  // Clear extras of the dropped cells first, then move the rest.
  row.ClearExtraRange(uint16_t(cols_ - n), uint16_t(cols_));
  ShiftExtras(row, c.x, n, cols_);
  uint16_t es = EraseStyle(row);
  for (int x = c.x; x < c.x + n; ++x) cells[x] = BlankCell(es);
  if (CellWide(cells[cols_ - 1]) == GHOSTTY_CELL_WIDE_WIDE)
    cells[cols_ - 1] = BlankCell(CellStyle(cells[cols_ - 1]));
  row.dirty = true;
  c.pending_wrap = false;
}

void Terminal::DeleteChars(int n) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  Row& row = *s.rows[size_t(c.y)];
  n = std::clamp(n, 0, cols_ - c.x);
  if (n == 0) return;
  uint64_t* cells = row.cells.data();
  if (CellWide(cells[c.x]) == GHOSTTY_CELL_WIDE_SPACER_TAIL && c.x > 0) {
    cells[c.x - 1] = BlankCell(CellStyle(cells[c.x - 1]));
    row.ClearExtraAt(uint16_t(c.x - 1));
  }
  // The head spacer of a wide character wrapped to the next row belongs to the last column
  // only; moved left it would be a hole in the middle of the row.
  if (CellWide(cells[cols_ - 1]) == GHOSTTY_CELL_WIDE_SPACER_HEAD)
    cells[cols_ - 1] = BlankCell(CellStyle(cells[cols_ - 1]));
  row.ClearExtraRange(uint16_t(c.x), uint16_t(c.x + n));
  for (int x = c.x; x + n < cols_; ++x) cells[x] = cells[x + n];
  ShiftExtras(row, c.x + n, -n, cols_);
  uint16_t es = EraseStyle(row);
  for (int x = cols_ - n; x < cols_; ++x) cells[x] = BlankCell(es);
  if (CellWide(cells[c.x]) == GHOSTTY_CELL_WIDE_SPACER_TAIL) cells[c.x] = BlankCell(CellStyle(cells[c.x]));
  row.dirty = true;
  c.pending_wrap = false;
}

void Terminal::EraseCells(Row& row, int from, int to, bool selective) {
  from = std::clamp(from, 0, cols_);
  to = std::clamp(to, 0, cols_);
  if (from >= to) return;
  uint64_t* cells = row.cells.data();
  if (CellWide(cells[from]) == GHOSTTY_CELL_WIDE_SPACER_TAIL && from > 0)
    cells[from - 1] = BlankCell(CellStyle(cells[from - 1]));
  if (to < cols_ && CellWide(cells[to]) == GHOSTTY_CELL_WIDE_SPACER_TAIL)
    cells[to] = BlankCell(CellStyle(cells[to]));
  uint16_t es = EraseStyle(row);
  if (selective) {
    for (int x = from; x < to; ++x) {
      if (CellProtected(cells[x])) continue;
      cells[x] = BlankCell(es);
      row.ClearExtraAt(uint16_t(x));
    }
  } else {
    const uint64_t blank = BlankCell(es);
    FillCells(cells + from, size_t(to - from), blank);
    row.ClearExtraRange(uint16_t(from), uint16_t(to));
    if (from == 0 && to == cols_) row.special = false;
  }
  row.dirty = true;
}

void Terminal::EraseChars(int n) {
  Cursor& c = Active().cursor;
  n = std::clamp(n, 1, cols_ - c.x);
  EraseCells(*Active().rows[size_t(c.y)], c.x, c.x + n, false);
  c.pending_wrap = false;
}

void Terminal::EraseInLine(int mode, bool selective) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  Row& row = *s.rows[size_t(c.y)];
  switch (mode) {
    case 0:
      EraseCells(row, c.x, cols_, selective);
      row.wrapped = false;
      break;
    case 1:
      EraseCells(row, 0, c.x + 1, selective);
      break;
    case 2:
      EraseCells(row, 0, cols_, selective);
      row.wrapped = false;
      break;
    default:
      return;
  }
  c.pending_wrap = false;
}

void Terminal::EraseInDisplay(int mode, bool selective) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  switch (mode) {
    case 0:
      EraseInLine(0, selective);
      for (int y = c.y + 1; y < rows_; ++y) {
        EraseCells(*s.rows[size_t(y)], 0, cols_, selective);
        s.rows[size_t(y)]->wrapped = false;
      }
      break;
    case 1:
      for (int y = 0; y < c.y; ++y) {
        EraseCells(*s.rows[size_t(y)], 0, cols_, selective);
        s.rows[size_t(y)]->wrapped = false;
      }
      EraseInLine(1, selective);
      break;
    case 2:
      for (int y = 0; y < rows_; ++y) {
        EraseCells(*s.rows[size_t(y)], 0, cols_, selective);
        s.rows[size_t(y)]->wrapped = false;
      }
      break;
    case 3:
      if (!alt_active_) {
        for (auto& r : primary_.history) RecycleRow(std::move(r));
        primary_.pruned += primary_.history.size();
        primary_.history.clear();
        primary_.history_bytes = 0;
        scroll_back_ = 0;
        selection.active = false;
        viewport_moved = true;
      }
      break;
    default:
      return;
  }
  c.pending_wrap = false;
}

void Terminal::Tab(int n) {
  Cursor& c = Active().cursor;
  while (n-- > 0 && c.x < cols_ - 1) {
    int x = c.x + 1;
    while (x < cols_ - 1 && !tabs_[size_t(x)]) ++x;
    c.x = x;
  }
  c.pending_wrap = false;
}

void Terminal::BackTab(int n) {
  Cursor& c = Active().cursor;
  while (n-- > 0 && c.x > 0) {
    int x = c.x - 1;
    while (x > 0 && !tabs_[size_t(x)]) --x;
    c.x = x;
  }
  c.pending_wrap = false;
}

void Terminal::SaveCursor() {
  Screen& s = Active();
  s.saved = s.cursor;
  s.saved.origin = modes_.Get(DecMode::kOrigin);
  s.has_saved = true;
}

void Terminal::RestoreCursor() {
  Screen& s = Active();
  if (s.has_saved) {
    auto link = s.cursor.link;
    s.cursor = s.saved;
    s.cursor.link = link;
    modes_.Set(DecMode::kOrigin, s.saved.origin);
  } else {
    s.cursor = Cursor{};
    modes_.Set(DecMode::kOrigin, false);
  }
  s.cursor.x = std::clamp(s.cursor.x, 0, cols_ - 1);
  s.cursor.y = std::clamp(s.cursor.y, 0, rows_ - 1);
  ForgetLast();
}

void Terminal::ClearRows(Screen& s) {
  // Each row object is blanked where it stands and becomes a new row (a new serial): full-screen
  // programs switch screens often, and handing rows to the pool and back frees and allocates
  // them whenever the pool is full.
  for (auto& r : s.rows) BlankRow(*r);
}

void Terminal::SwitchScreen(bool alt, bool clear, bool save_cursor) {
  if (alt == alt_active_) {
    if (alt && clear) ClearRows(alt_);
    return;
  }
  if (alt) {
    if (save_cursor) SaveCursor();
    Cursor pen = primary_.cursor;
    alt_active_ = true;
    alt_.cursor = pen;  // the alternate screen starts with the primary's cursor
    if (clear) ClearRows(alt_);
  } else {
    if (clear) ClearRows(alt_);
    alt_active_ = false;
    if (save_cursor) RestoreCursor();
  }
  // The scroll margins stay: they belong to the terminal, not to a screen (full-screen programs
  // set them once and switch screens around them).
  generation = NextGeneration();
  viewport_moved = true;
  selection.active = false;
  ForgetLast();
}

// ------------------------------------------------------------------ writing and reset

void Terminal::Write(const uint8_t* data, size_t len) {
  in_write_ = true;
  parser_.Feed(data, len);
  in_write_ = false;
}

void Terminal::Reply(const std::string& s) {
  if (!cb.write_pty || s.empty()) return;
  // Every answer is ESC- or BEL-framed printable ASCII. One that would carry any other byte (a
  // line end, ^C, ^U, DEL, a C1 control or UTF-8) would be typed into the program as input, so
  // it is not sent at all: a last guard behind the checks of each answer's parts.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != 0x1B && c != 0x07) || c >= 0x7F) return;
  }
  cb.write_pty(handle, cb.userdata, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void Terminal::SoftReset() {
  Screen& s = Active();
  modes_.Set(DecMode::kOrigin, false);
  modes_.Set(DecMode::kWraparound, mode_defaults_.Get(DecMode::kWraparound));
  modes_.Set(DecMode::kCursorVisible, true);
  modes_.Set(AnsiMode::kInsert, false);
  top_ = 0;
  bottom_ = rows_ - 1;
  s.cursor.pen = Style{};
  s.cursor.protect = false;
  for (auto& cs : s.cursor.charsets) cs = kCharsetAscii;
  s.cursor.gl = 0;
  s.saved = Cursor{};
  s.has_saved = false;
}

void Terminal::FullReset() {
  bool was_alt = alt_active_;
  alt_active_ = false;
  for (Screen* s : {&primary_, &alt_}) {
    for (auto& r : s->history) RecycleRow(std::move(r));
    s->pruned += s->history.size();
    s->history.clear();
    s->history_bytes = 0;
    s->cursor = Cursor{};
    s->saved = Cursor{};
    s->has_saved = false;
  }
  for (Screen* s : {&primary_, &alt_})
    for (auto& r : s->rows) r = NewRow();
  modes_ = mode_defaults_;
  top_ = 0;
  bottom_ = rows_ - 1;
  tabs_.assign(size_t(cols_), false);
  for (int x = 8; x < cols_; x += 8) tabs_[size_t(x)] = true;
  palette_ = default_palette_;
  fg_ = default_fg_;
  bg_ = default_bg_;
  has_cursor_color_ = default_has_cursor_color_;
  cursor_color_ = default_cursor_color_;
  cursor_style_ = default_cursor_style_;
  cursor_blink_set_ = false;
  bool title_changed = !title_.empty();
  title_.clear();
  title_stack_.clear();
  links_.clear();
  std::memset(kitty_flags_, 0, sizeof kitty_flags_);
  kitty_index_[0] = kitty_index_[1] = 0;
  mouse_shape_ = GHOSTTY_MOUSE_SHAPE_TEXT;
  scroll_back_ = 0;
  selection.active = false;
  kitty_write = KittyWrite{};
  has_printed_ = false;
  ForgetLast();
  generation = NextGeneration();
  viewport_moved = true;
  (void)was_alt;
  if (render_hold) {
    render_hold = false;
    if (cb.render_hold) cb.render_hold(handle, cb.userdata, false);
  }
  if (title_changed && cb.title_changed) cb.title_changed(handle, cb.userdata);
}

bool Terminal::CursorBlink() const {
  return cursor_blink_set_ ? cursor_blink_ : modes_.Get(DecMode::kCursorBlink) || default_cursor_blink_;
}

}  // namespace vtlib
