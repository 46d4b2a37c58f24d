// The painter's copy of a terminal: colours, cursor, rows, packed cells, styles and graphemes.
#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {

namespace {

GhosttyRenderState S(void* h) { return static_cast<GhosttyRenderState>(h); }
GhosttyRenderStateRowIterator It(void* h) { return static_cast<GhosttyRenderStateRowIterator>(h); }
GhosttyRenderStateRowCells Cells(void* h) { return static_cast<GhosttyRenderStateRowCells>(h); }

RGB Rgb(GhosttyColorRgb c) { return {c.r, c.g, c.b}; }

Color ColorOf(const GhosttyStyleColor& c) {
  Color out;
  if (c.tag == GHOSTTY_STYLE_COLOR_PALETTE) {
    out.Kind = 1;
    out.Index = c.value.palette;
  } else if (c.tag == GHOSTTY_STYLE_COLOR_RGB) {
    out.Kind = 2;
    out.Rgb = Rgb(c.value.rgb);
  }
  return out;
}

}  // namespace

base::Result<std::unique_ptr<RenderState>> RenderState::New() {
  std::unique_ptr<RenderState> rs(new RenderState());
  GhosttyRenderState h = nullptr;
  TRY(result(GHOSTTY(ghostty_render_state_new)(nullptr, &h)));
  rs->h_ = h;
  GhosttyRenderStateRowIterator it = nullptr;
  TRY(result(GHOSTTY(ghostty_render_state_row_iterator_new)(nullptr, &it)));
  rs->rows_ = it;
  GhosttyRenderStateRowCells cells = nullptr;
  TRY(result(GHOSTTY(ghostty_render_state_row_cells_new)(nullptr, &cells)));
  rs->cells_ = cells;
  return rs;
}

RenderState::~RenderState() { Free(); }

void RenderState::Free() {
  if (cells_ != nullptr) GHOSTTY(ghostty_render_state_row_cells_free)(Cells(cells_));
  if (rows_ != nullptr) GHOSTTY(ghostty_render_state_row_iterator_free)(It(rows_));
  if (h_ != nullptr) GHOSTTY(ghostty_render_state_free)(S(h_));
  cells_ = rows_ = h_ = nullptr;
}

base::Status RenderState::BeginUpdate(Terminal& t) {
  return result(GHOSTTY(ghostty_render_state_begin_update)(S(h_), static_cast<GhosttyTerminal>(t.handle())));
}
base::Status RenderState::EndUpdate() { return result(GHOSTTY(ghostty_render_state_end_update)(S(h_))); }
base::Status RenderState::Update(Terminal& t) {
  TRY(BeginUpdate(t));
  return EndUpdate();
}
void RenderState::Clean() { GHOSTTY(ghostty_render_state_clean)(S(h_)); }

uint32_t RenderState::Dirty() {
  uint32_t d = 0;
  GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_DIRTY, &d);
  return d;
}

std::pair<int, int> RenderState::Size() {
  uint16_t c = 0, r = 0;
  GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_COLUMNS, &c);
  GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_ROWS, &r);
  return {c, r};
}

Colors RenderState::GetColors() {
  GhosttyRenderStateColors c{};
  c.size = sizeof c;
  Colors out;
  if (GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_COLORS, &c) != 0) return out;
  out.Background = Rgb(c.background);
  out.Foreground = Rgb(c.foreground);
  out.Cursor = Rgb(c.cursor);
  out.HasCursor = c.cursor_has_value;
  for (int i = 0; i < 256; ++i) out.Palette[i] = Rgb(c.palette[i]);
  return out;
}

CursorState RenderState::Cursor() {
  GhosttyRenderStateCursor c{};
  c.size = sizeof c;
  CursorState out;
  if (GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_CURSOR, &c) != 0) return out;
  out.InView = c.viewport_has_value;
  out.X = c.viewport_x;
  out.Y = c.viewport_y;
  out.WideTail = c.wide_tail;
  out.Visible = c.visible;
  out.Blinking = c.blinking;
  out.Password = c.password_input;
  out.Style = c.visual_style;
  return out;
}

void RenderState::Rows() {
  GhosttyRenderStateRowIterator it = It(rows_);
  GHOSTTY(ghostty_render_state_get)(S(h_), GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
}

bool RenderState::NextRow() { return GHOSTTY(ghostty_render_state_row_iterator_next)(It(rows_)); }

bool RenderState::RowDirty() {
  bool d = false;
  return GHOSTTY(ghostty_render_state_row_get)(It(rows_), GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &d) == 0 && d;
}

RowID RenderState::GetRowID() {
  GhosttyRenderStateRowId id{};
  RowID out;
  if (GHOSTTY(ghostty_render_state_row_get)(It(rows_), GHOSTTY_RENDER_STATE_ROW_DATA_ID, &id) == 0) {
    out.Bits[0] = id.bits[0];
    out.Bits[1] = id.bits[1];
  }
  return out;
}

std::tuple<int, int, bool> RenderState::RowSelection() {
  GhosttyRenderStateRowSelection s{};
  s.size = sizeof s;
  if (GHOSTTY(ghostty_render_state_row_get)(It(rows_), GHOSTTY_RENDER_STATE_ROW_DATA_SELECTION, &s) != 0) {
    return {0, 0, false};
  }
  return {s.start_x, s.end_x, true};
}

const std::vector<Cell>& RenderState::RowCells() {
  raw_.clear();
  GhosttyCellsView v{};
  if (GHOSTTY(ghostty_render_state_row_get)(It(rows_), GHOSTTY_RENDER_STATE_ROW_DATA_RAW_CELLS, &v) == 0 &&
      v.ptr != nullptr) {
    raw_.reserve(v.len);
    for (size_t i = 0; i < v.len; ++i) raw_.push_back(DecodeCell(v.ptr[i]));
  }
  GhosttyRenderStateRowCells c = Cells(cells_);
  GHOSTTY(ghostty_render_state_row_get)(It(rows_), GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &c);
  return raw_;
}

Style RenderState::CellStyle(int col) {
  Style out;
  if (GHOSTTY(ghostty_render_state_row_cells_select)(Cells(cells_), static_cast<uint16_t>(col)) != 0) return out;
  GhosttyStyle s{};
  s.size = sizeof s;
  if (GHOSTTY(ghostty_render_state_row_cells_get)(Cells(cells_), GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s) != 0) {
    return out;
  }
  out.FG = ColorOf(s.fg_color);
  out.BG = ColorOf(s.bg_color);
  out.UnderlineColor = ColorOf(s.underline_color);
  out.Bold = s.bold;
  out.Italic = s.italic;
  out.Faint = s.faint;
  out.Blink = s.blink;
  out.Inverse = s.inverse;
  out.Invisible = s.invisible;
  out.Strikethrough = s.strikethrough;
  out.Overline = s.overline;
  out.Underline = s.underline;
  return out;
}

std::u32string& RenderState::CellGraphemes(int col, std::u32string& list) {
  if (GHOSTTY(ghostty_render_state_row_cells_select)(Cells(cells_), static_cast<uint16_t>(col)) != 0) return list;
  uint32_t n = 0;
  GHOSTTY(ghostty_render_state_row_cells_get)(Cells(cells_), GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN, &n);
  if (n == 0) return list;
  std::vector<uint32_t> buf(n);
  if (GHOSTTY(ghostty_render_state_row_cells_get)(Cells(cells_), GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES,
                                                  buf.data()) != 0) {
    return list;
  }
  for (uint32_t c : buf) list.push_back(static_cast<char32_t>(c));
  return list;
}

}  // namespace navo::plugins::terminal::vt
