// The VT terminal handle: creation with the process-wide callbacks, options, queries, viewport,
// cells and text.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "navo/plugins/terminal/internal/vt/callbacks.h"
#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/loader.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {

namespace {

uint16_t clamp16(int n) { return static_cast<uint16_t>(std::clamp(n, 1, 65535)); }

GhosttyTerminal H(void* h) { return static_cast<GhosttyTerminal>(h); }

std::string goString(const uint8_t* p, size_t n) {
  if (p == nullptr || n == 0) return {};
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

base::Result<std::unique_ptr<Terminal>> Terminal::New(int cols, int rows, Effects effects) {
  if (!Loaded()) return base::Fail("libghostty-vt is not loaded");
  std::unique_ptr<Terminal> t(new Terminal());
  t->effects_ = std::move(effects);
  GhosttyTerminal h = nullptr;
  int32_t r = GHOSTTY(ghostty_terminal_new)(nullptr, &h, clamp16(cols), clamp16(rows));
  if (r != 0) return base::Fail(Result{r}.Error());
  t->h_ = h;
  t->id_ = Callbacks::Register(t.get());
  detail::InstallCallbacks(h, t->id_);
  uint64_t zero = 0;
  GHOSTTY(ghostty_terminal_set)(h, GHOSTTY_TERMINAL_OPT_IMAGE_STORAGE_LIMIT, &zero);
  return t;
}

Terminal::~Terminal() { Free(); }

void Terminal::Free() {
  if (h_ == nullptr) return;
  GHOSTTY(ghostty_terminal_free)(H(h_));
  h_ = nullptr;
  Callbacks::Forget(id_);
}

void Terminal::Write(std::string_view bytes) {
  if (bytes.empty() || h_ == nullptr) return;
  deferred_.reset();
  GHOSTTY(ghostty_terminal_vt_write)(H(h_), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  deferred_.reset();
  silent_ = false;
}

base::Status Terminal::Resize(int cols, int rows, int cellW, int cellH) {
  int32_t r = GHOSTTY(ghostty_terminal_resize)(H(h_), clamp16(cols), clamp16(rows),
                                               static_cast<uint32_t>(std::max(cellW, 1)),
                                               static_cast<uint32_t>(std::max(cellH, 1)));
  return result(r);
}

void Terminal::Reset() { GHOSTTY(ghostty_terminal_reset)(H(h_)); }

void Terminal::SetColors(RGB fg, RGB bg, const RGB* cursor, const RGB* palette256) {
  static_assert(sizeof(RGB) == sizeof(GhosttyColorRgb));
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_FOREGROUND, &fg);
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_BACKGROUND, &bg);
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_CURSOR_COLOR, cursor);
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_PALETTE, palette256);
}

void Terminal::SetSelection(const Selection* sel) {
  if (sel != nullptr) moved();
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_SELECTION, sel);
}

void Terminal::SetDefaultCursor(CursorStyle style, bool blink) {
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_CURSOR_STYLE, &style);
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_CURSOR_BLINK, &blink);
}

void Terminal::SetScrollback(int64_t limit) {
  uint64_t v = limit < 0 ? 0 : static_cast<uint64_t>(limit);
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &v);
}

void Terminal::SetModeDefault(Mode mode, bool value) {
  GhosttyTerminalModeConfig c{mode, value};
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_MODE_DEFAULT, &c);
}

void Terminal::SetMode(Mode mode, bool value) {
  GhosttyTerminalModeConfig c{mode, value};
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_MODE, &c);
}

void Terminal::SetTerminfoName(std::string_view name) {
  GhosttyString s{reinterpret_cast<const uint8_t*>(name.data()), name.size()};
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_TERMINFO_NAME, &s);
}

void Terminal::SetResizePullBack(bool on) {
  GHOSTTY(ghostty_terminal_set)(H(h_), GHOSTTY_TERMINAL_OPT_RESIZE_PULL_BACK, &on);
}

std::pair<int, int> Terminal::Size() {
  uint16_t c = 0, r = 0;
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_COLUMNS, &c);
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_ROWS, &r);
  return {c, r};
}

std::pair<int, int> Terminal::Cursor() {
  uint16_t x = 0, y = 0;
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_CURSOR_X, &x);
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_CURSOR_Y, &y);
  return {x, y};
}

bool Terminal::AltScreen() {
  uint32_t s = 0;
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_ACTIVE_SCREEN, &s);
  return s == 1;
}

Scrollbar Terminal::GetScrollbar() {
  GhosttyTerminalScrollbar s{};
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_SCROLLBAR, &s);
  return {s.total, s.offset, s.len};
}

bool Terminal::MouseTracking() {
  bool v = false;
  return GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_MOUSE_TRACKING, &v) == 0 && v;
}

std::string Terminal::Title() {
  GhosttyString s{};
  if (GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_TITLE, &s) != 0) return {};
  return goString(s.ptr, s.len);
}

std::string Terminal::Pwd() {
  GhosttyString s{};
  if (GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_PWD, &s) != 0) return {};
  return goString(s.ptr, s.len);
}

bool Terminal::AtBottom() {
  bool v = false;
  if (GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_VIEWPORT_AT_BOTTOM, &v) != 0) return true;
  return v;
}

bool Terminal::GetMode(Mode mode) {
  GhosttyTerminalModeConfig c{mode, false};
  if (GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_MODE, &c) != 0) return false;
  return c.value;
}

uint32_t Terminal::KeyModes() {
  uint32_t kitty = 0;
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS, &kitty);
  constexpr Mode kKeypadMode = 66;  // DECNKM, which ESC = and ESC > set and reset too
  return kKeyModesLive | (GetMode(GHOSTTY_MODE_CURSOR_KEYS) ? kKeyModesCursorKeys : 0) |
         (GetMode(kKeypadMode) ? kKeyModesKeypad : 0) | ((kitty & 0xffu) << kKeyModesKittyShift);
}

uint32_t Terminal::MouseShape() {
  uint32_t v = 0;
  GHOSTTY(ghostty_terminal_get)(H(h_), GHOSTTY_TERMINAL_DATA_MOUSE_SHAPE, &v);
  return v;
}

namespace {
void Scroll(void* h, uint32_t tag, uint64_t value) {
  GhosttyTerminalScrollViewport s{};
  s.tag = tag;
  s.value.row = value;
  GHOSTTY(ghostty_terminal_scroll_viewport)(H(h), s);
}
}  // namespace

void Terminal::ScrollToTop() {
  moved();
  Scroll(h_, GHOSTTY_TERMINAL_SCROLL_VIEWPORT_TOP, 0);
}
void Terminal::ScrollToBottom() { Scroll(h_, GHOSTTY_TERMINAL_SCROLL_VIEWPORT_BOTTOM, 0); }
void Terminal::ScrollBy(int64_t rows) {
  if (rows < 0) moved();
  Scroll(h_, GHOSTTY_TERMINAL_SCROLL_VIEWPORT_DELTA, static_cast<uint64_t>(rows));
}
void Terminal::ScrollToRow(int64_t row) {
  moved();
  Scroll(h_, GHOSTTY_TERMINAL_SCROLL_VIEWPORT_ROW, static_cast<uint64_t>(std::max<int64_t>(row, 0)));
}

std::optional<GridRef> Terminal::CellAt(int col, int row) {
  GhosttyPoint p{};
  p.tag = GHOSTTY_POINT_TAG_VIEWPORT;
  p.value.coordinate.x = static_cast<uint16_t>(std::clamp(col, 0, 65535));
  p.value.coordinate.y = static_cast<uint32_t>(std::max(row, 0));
  GridRef ref;
  if (GHOSTTY(ghostty_terminal_grid_ref)(H(h_), p, reinterpret_cast<GhosttyGridRef*>(&ref)) != 0) {
    return std::nullopt;
  }
  return ref;
}

std::pair<std::u32string, std::vector<int>> Terminal::RowText(int row) {
  std::pair<std::u32string, std::vector<int>> out;
  int cols = Size().first;
  uint32_t buf[16];
  for (int col = 0; col < cols; ++col) {
    auto ref = CellAt(col, row);
    if (!ref) break;
    auto* g = reinterpret_cast<const GhosttyGridRef*>(&*ref);
    GhosttyCell cell = 0;
    if (GHOSTTY(ghostty_grid_ref_cell)(g, &cell) == 0) {
      uint8_t wide = DecodeCell(cell).Wide;
      if (wide == 2 || wide == 3) continue;
    }
    size_t n = 0;
    if (GHOSTTY(ghostty_grid_ref_graphemes)(g, buf, 16, &n) != 0 || n == 0) {
      out.first.push_back(U' ');
      out.second.push_back(col);
      continue;
    }
    for (size_t i = 0; i < n && i < 16; ++i) {
      out.first.push_back(static_cast<char32_t>(buf[i]));
      out.second.push_back(col);
    }
  }
  return out;
}

std::string Terminal::Hyperlink(const GridRef& ref) {
  auto* g = reinterpret_cast<const GhosttyGridRef*>(&ref);
  std::string buf(512, '\0');
  size_t n = 0;
  int32_t r =
      GHOSTTY(ghostty_grid_ref_hyperlink_uri)(g, reinterpret_cast<uint8_t*>(buf.data()), buf.size(), &n);
  if (r == GHOSTTY_OUT_OF_SPACE && n != 0) {
    buf.assign(n, '\0');
    r = GHOSTTY(ghostty_grid_ref_hyperlink_uri)(g, reinterpret_cast<uint8_t*>(buf.data()), buf.size(), &n);
  }
  if (r != 0) return {};
  buf.resize(std::min(n, buf.size()));
  return buf;
}

std::pair<Selection, bool> Terminal::SelectAll() {
  Selection s;
  int32_t r = GHOSTTY(ghostty_terminal_select_all)(H(h_), reinterpret_cast<GhosttySelection*>(&s));
  return {s, r == 0};
}

std::pair<std::string, bool> Terminal::SelectionText() {
  GhosttyTerminalSelectionFormatOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_PLAIN;
  o.unwrap = true;
  o.trim = true;
  o.selection = nullptr;
  uint8_t* p = nullptr;
  size_t n = 0;
  if (GHOSTTY(ghostty_terminal_selection_format_alloc)(H(h_), nullptr, o, &p, &n) != 0) return {"", false};
  std::string text = goString(p, n);
  if (p != nullptr) GHOSTTY(ghostty_free)(nullptr, p, n);
  return {text, true};
}

namespace {

std::string Format(void* h, const GhosttyFormatterTerminalOptions& o) {
  GhosttyFormatter f = nullptr;
  if (GHOSTTY(ghostty_formatter_terminal_new)(nullptr, &f, H(h), o) != 0) return {};
  uint8_t* p = nullptr;
  size_t n = 0;
  std::string out;
  if (GHOSTTY(ghostty_formatter_format_alloc)(f, nullptr, &p, &n) == 0) {
    out = goString(p, n);
    if (p != nullptr) GHOSTTY(ghostty_free)(nullptr, p, n);
  }
  GHOSTTY(ghostty_formatter_free)(f);
  return out;
}

}  // namespace

std::string Terminal::Text() {
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_PLAIN;
  o.unwrap = true;
  o.trim = true;
  o.extra.size = sizeof o.extra;
  o.extra.screen.size = sizeof o.extra.screen;
  return Format(h_, o);
}

std::string Terminal::VT() {
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.modes = o.extra.scrolling_region = o.extra.tabstops = o.extra.pwd = o.extra.keyboard = true;
  o.extra.screen.size = sizeof o.extra.screen;
  o.extra.screen.cursor = o.extra.screen.style = o.extra.screen.hyperlink = o.extra.screen.protection =
      o.extra.screen.kitty_keyboard = o.extra.screen.charsets = true;
  return Format(h_, o);
}

bool Terminal::Compress() {
  uint32_t status = 0;
  GHOSTTY(ghostty_terminal_compress)(H(h_), 0, &status);
  return status == 1;
}

uint64_t Terminal::Activity() {
  uint64_t n = 0;
  GHOSTTY(ghostty_terminal_compression_activity)(H(h_), &n);
  return n;
}

}  // namespace navo::plugins::terminal::vt
