// The terminal: two screens, the parser's handler, modes, options and callbacks.
//
// Sections of the implementation files:
//   terminal.cpp  life cycle, printing, cursor motion, erasing, scrolling, scrollback
//   dispatch.cpp  C0 controls, ESC and CSI sequences, modes, reports
//   sgr.cpp       SGR attributes and colours
//   osc.cpp       OSC and DCS sequences: titles, colours, 7, 8, 52, 5522, notifications
//   reflow.cpp    resizing with reflow of soft-wrapped lines
//   selection.cpp grid references, selections, text formatting, selection gestures
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vtlib/ghostty_vt.h"
#include "vtlib/modes.h"
#include "vtlib/parser.h"
#include "vtlib/screen.h"
#include "vtlib/unicode.h"

namespace vtlib {

constexpr size_t kDefaultScrollbackBytes = 10u << 20;
constexpr int kMaxColumns = 65535;
constexpr int kMaxRows = 65535;
constexpr size_t kMaxCells = 4u << 20;  // columns times rows the library holds
constexpr size_t kMaxTitle = 4096;
constexpr size_t kMaxHyperlinks = 1024;
constexpr size_t kMaxHyperlinkLength = 2048;
constexpr size_t kMaxGraphemeLength = 32;

struct Palette {
  GhosttyColorRgb colors[256];
};
const Palette& DefaultPalette();
uint64_t NextGeneration();

// A point on the primary or alternate screen counted from the oldest row ever kept (history rows
// already pruned included), so it survives scrolling.
struct AbsPoint {
  uint64_t row = 0;
  int x = 0;
  bool operator<(const AbsPoint& o) const { return row != o.row ? row < o.row : x < o.x; }
  bool operator==(const AbsPoint&) const = default;
};

struct SelectionState {
  bool active = false;
  AbsPoint start, end;  // as given, not ordered
  bool rectangle = false;
};

struct Callbacks {
  void* userdata = nullptr;
  GhosttyTerminalWritePtyFn write_pty = nullptr;
  GhosttyTerminalNotifyFn bell = nullptr;
  GhosttyTerminalNotifyFn title_changed = nullptr;
  GhosttyTerminalNotifyFn pwd_changed = nullptr;
  GhosttyTerminalSizeFn size = nullptr;
  GhosttyTerminalColorSchemeFn color_scheme = nullptr;
  GhosttyTerminalDeviceAttributesFn device_attributes = nullptr;
  GhosttyTerminalClipboardWriteFn clipboard_write = nullptr;
  GhosttyTerminalClipboardReadFn clipboard_read = nullptr;
  GhosttyTerminalNotificationFn notification = nullptr;
  GhosttyTerminalProgressFn progress = nullptr;
  GhosttyTerminalRenderHoldFn render_hold = nullptr;
};

class Terminal final : public Handler {
 public:
  Terminal(int cols, int rows);
  ~Terminal() override;

  // --- public operations (api.cpp calls these)
  void Write(const uint8_t* data, size_t len);
  GhosttyResult Resize(int cols, int rows, uint32_t cell_w, uint32_t cell_h);
  void FullReset();
  GhosttyResult SetOption(uint32_t option, const void* value);
  GhosttyResult Get(uint32_t data, void* out);
  void ScrollViewport(const GhosttyTerminalScrollViewport& s);
  GhosttyResult Paste(const GhosttyPaste& paste, bool* delivered);

  // --- state the other parts read
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  Screen& Active() { return alt_active_ ? alt_ : primary_; }
  const Screen& Active() const { return alt_active_ ? alt_ : primary_; }
  bool AltActive() const { return alt_active_; }
  // Modes by their number in the C interface (ANSI ones with GHOSTTY_MODE_ANSI).
  bool Mode(uint16_t mode) const;
  bool ModeKnown(uint16_t mode) const;
  void SetMode(uint16_t mode, bool on);
  const Modes& modes() const { return modes_; }
  uint32_t KittyFlags() const { return kitty_flags_[alt_active_][kitty_index_[alt_active_]]; }
  uint64_t ViewportTop() const;  // absolute row of the viewport's first row
  size_t HistorySize() const { return Active().history.size(); }
  // Row by absolute number on the active screen, or null.
  Row* RowAt(uint64_t abs);
  uint64_t FirstAbs() const { return Active().pruned; }
  uint64_t EndAbs() const { return Active().pruned + Active().history.size() + rows_; }
  // Finds the absolute number of a row object on the active screen.
  bool FindRow(const Row* row, uint64_t* abs) const;
  const GhosttyColorRgb& Foreground() const { return fg_; }
  const GhosttyColorRgb& Background() const { return bg_; }
  bool HasCursorColor() const { return has_cursor_color_; }
  const GhosttyColorRgb& CursorColor() const { return cursor_color_; }
  const Palette& Colors() const { return palette_; }
  uint32_t CursorStyle() const { return cursor_style_; }
  bool CursorBlink() const;
  bool viewport_moved = true;  // the render state repaints everything
  // Changes on resize, reset and screen switch; unique across terminals, so a render state
  // moved to another terminal never mistakes its rows for the new one's.
  uint64_t generation = NextGeneration();
  SelectionState selection;
  GhosttyTerminal handle = nullptr;
  Callbacks cb;
  // Render state hold (mode 2026) is reported through the callback.

  // --- Handler
  void PrintAscii(const uint8_t* data, size_t len) override;
  void Print(uint32_t cp) override;
  void Execute(uint8_t c) override;
  void CsiDispatch(const CsiParams& p, uint32_t inter, uint8_t final) override;
  void SgrThenAscii(const CsiParams& p, const uint8_t* data, size_t len) override;
  void DirectColourThenAscii(bool background, uint32_t rgb, const uint8_t* data, size_t len) override;
  void DirectColourCells(const DirectColourCell* cells, size_t n) override;
  void EscDispatch(uint32_t inter, uint8_t final) override;
  void OscDispatch(const std::string& data, bool bel) override;
  void DcsDispatch(const CsiParams& p, uint32_t inter, uint8_t final, const std::string& data) override;

  // Encoders read these.
  uint32_t MouseTracking() const;  // GhosttyMouseTracking
  uint32_t MouseFormat() const;    // GhosttyMouseFormat

  void Reply(const std::string& s);
  void Reply(const char* s) { Reply(std::string(s)); }

 private:
  friend struct ReflowAccess;
  // printing
  // The one-character case of PrintAscii, on screen `s` (the active one) with `pen` its pen.
  // `kNewPen`: an SGR has just set the pen (NewPenIn looks it up).
  template <bool kNewPen>
  bool PrintPlainCell(Screen& s, uint8_t ch, StyleWords pen);
  void PrintAsciiRun(const uint8_t* data, size_t len);  // the rest of it
  // DirectColourCells along the cursor's row while PrintPlainCell would store each cell
  // straight away; returns how many of the `n` cells it took (at least one).
  size_t PlainColourCells(Screen& s, Row& row, const DirectColourCell* cells, size_t n);
  void PrintOne(uint32_t cp, int width);
  void AttachToPrevious(uint32_t cp);
  void WrapLine();
  void FixWideAt(Row& row, int x);  // clears the other half of a wide character at x
  void WriteCell(Row& row, int x, uint64_t cell);
  // cursor and screen operations
  void MoveTo(int x, int y);  // absolute in the grid, clamped; resets pending wrap
  void Index();
  void ReverseIndex();
  void LineFeed();
  void CarriageReturn();
  void ScrollUp(int n);
  void ScrollDown(int n);
  void ScrollRegionUp(int top, int bottom, int n);
  void ScrollRegionDown(int top, int bottom, int n);
  void InsertLines(int n);
  void DeleteLines(int n);
  void InsertChars(int n);
  void DeleteChars(int n);
  void EraseChars(int n);
  void EraseInLine(int mode, bool selective);
  void EraseInDisplay(int mode, bool selective);
  void EraseCells(Row& row, int from, int to, bool selective);  // [from, to)
  void Tab(int n);
  void BackTab(int n);
  void SaveCursor();
  void RestoreCursor();
  void SwitchScreen(bool alt, bool clear, bool save_cursor);
  void ClearRows(Screen& s);
  void SoftReset();
  RowPtr NewRow();
  void BlankRow(Row& row);  // makes `row` a new blank row in the erase style
  void RecycleRow(RowPtr row);
  void PushHistory(RowPtr row);
  void PruneHistory();
  // The id in `row` of the style erased cells take: the pen's background, nothing else.
  uint16_t EraseStyle(Row& row) {
    return Active().cursor.pen.bg.tag == GHOSTTY_STYLE_COLOR_NONE ? 0 : BackgroundIn(row);
  }
  uint16_t BackgroundIn(Row& row);  // EraseStyle when the pen has a background
  // The id of the pen's style in `row`. The last id found stands while the row holds the pen's
  // style there, so a run of text in one pen looks it up once.
  uint16_t PenIn(Row& row) {
    const StyleWords pen = StyleWords::Of(Active().cursor.pen);
    if (pen_memo_ < row.styles.size() && pen.Is(row.styles[pen_memo_])) return pen_memo_;
    return PenMissed(row, pen);
  }
  uint16_t PenMissed(Row& row, StyleWords pen);  // PenIn past the last id found
  // PenIn for `pen`, the pen's words (held in registers on the hot path). A pen the row's filter
  // rules out (a new colour: true-colour output brings one nearly every cell) is added here,
  // inline, without a look at the list; FindPen searches for the rest.
  [[gnu::always_inline]] uint16_t PenIn(Row& row, StyleWords pen) {
    if (pen_memo_ < row.styles.size() && pen.Is(row.styles[pen_memo_])) return pen_memo_;
    if (pen.IsDefault()) return pen_memo_ = 0;
    const uint64_t hash = pen.Hash();
    if (!row.MayHoldStyle(hash)) return pen_memo_ = recent_pens_[hash >> 58] = AppendStyle(row, pen, hash);
    return pen_memo_ = FindPen(row, pen, hash);
  }
  // PenIn for a pen an SGR has just set, most often a colour the row does not hold yet: the
  // filter is asked first, and the last id found only for a pen the filter lets through (every
  // style in the list has its bit set, so a pen the filter rules out is not under that id
  // either).
  [[gnu::always_inline]] uint16_t NewPenIn(Row& row, StyleWords pen) {
    if (pen.IsDefault()) return pen_memo_ = 0;
    const uint64_t hash = pen.Hash();
    if (!row.MayHoldStyle(hash)) return pen_memo_ = recent_pens_[hash >> 58] = AppendStyle(row, pen, hash);
    if (pen_memo_ < row.styles.size() && pen.Is(row.styles[pen_memo_])) return pen_memo_;
    return pen_memo_ = FindPen(row, pen, hash);
  }
  uint16_t FindPen(Row& row, StyleWords pen, uint64_t hash);
  void MarkAllDirty();
  void ForgetLast() { has_last_ = false; }
  // sequences
  void CsiOther(const CsiParams& p, uint32_t inter, uint8_t final);  // CSI sequences but SGR
  // One direct colour (38;2;r;g;b or 48;2;r;g;b), what true-colour output sends before nearly
  // every cell, is set without going through SgrList's loop.
  void Sgr(const CsiParams& p) {
    StyleWords pen;
    Style& active = Active().cursor.pen;
    if (DirectColourPen(p, active, &pen))
      pen.StoreTo(&active);
    else
      SgrList(p);
  }
  // `pen` with the direct colour of `p` set, in *out, when `p` is one direct colour and nothing
  // else; false otherwise. The colour goes into the style's first word in a register, and the
  // new pen is handed on from there.
  [[gnu::always_inline]] static bool DirectColourPen(const CsiParams& p, const Style& pen, StyleWords* out) {
    if (!(p.count == 5 && p.colon_mask == 0 && p.values[1] == 2 && (p.values[0] == 38 || p.values[0] == 48)))
      return false;
    auto c = [&](int k) { return std::min<uint32_t>(p.values[k], 255); };
    *out = WithDirectColour(pen, p.values[0] == 48, c(2) | c(3) << 8 | c(4) << 16);
    return true;
  }
  // `pen` as words with its foreground or background set to the direct colour `rgb` (red in the
  // low byte): the colour goes into the style's first word in a register.
  [[gnu::always_inline]] static StyleWords WithDirectColour(const Style& pen, bool background, uint32_t rgb) {
    return WithDirectColour(StyleWords::Of(pen), background, rgb);
  }
  [[gnu::always_inline]] static StyleWords WithDirectColour(StyleWords words, bool background, uint32_t rgb) {
    static_assert(offsetof(Style, fg) == 0 && offsetof(Style, bg) == 4 && sizeof(Color) == 4 &&
                  offsetof(Color, r) == 1 && offsetof(Color, g) == 2 && offsetof(Color, b) == 3);
    const uint64_t bits = GHOSTTY_STYLE_COLOR_RGB | uint64_t(rgb) << 8;
    const unsigned shift = background ? 32 : 0;
    words.lo = (words.lo & ~(uint64_t(0xFFFFFFFF) << shift)) | bits << shift;
    return words;
  }
  void SgrList(const CsiParams& p);  // any SGR sequence
  void SetDecMode(DecMode mode, bool on);
  void ReportMode(uint16_t mode, bool dec);
  void DeviceAttributes(char which);
  void WindowOps(const CsiParams& p);
  void KittyKeyboard(const CsiParams& p, char marker);
  void ReportColor(int which, int index, bool bel);
  bool ParseColor(const std::string& spec, GhosttyColorRgb* out);
  void Osc52(const std::string& rest, bool bel);
  void Osc5522(const std::string& rest, bool bel);
  void Osc7(const std::string& uri);
  void Osc8(std::string_view rest);
  void SetTitle(const std::string& t);
  void ClipboardReadRequest(uint32_t location, std::vector<std::string> mimes, bool list,
                            const std::string& id, bool kitty, const std::string& selector, bool bel,
                            bool granted = false);

  Parser parser_;
  int cols_, rows_;
  uint32_t cell_w_ = 1, cell_h_ = 1;
  Screen primary_, alt_;
  bool alt_active_ = false;
  uint16_t pen_memo_ = 0;    // the last id PenIn found
  uint16_t erase_memo_ = 0;  // the last id EraseStyle found
  // Ids recently found for styles, by a hash of the style: programs switch among a handful of
  // pens, and a row holding many styles need not be searched for one of them. An entry is only
  // a guess, taken when the row holds that style under that id.
  static constexpr size_t kRecentPens = 64;
  uint16_t recent_pens_[kRecentPens] = {};
  std::vector<RowPtr> pool_;  // blank rows to reuse
  uint64_t next_serial_ = 1;
  size_t scrollback_limit_ = kDefaultScrollbackBytes;
  int top_ = 0, bottom_ = 0;  // scroll region, inclusive
  std::vector<bool> tabs_;
  Modes modes_;
  Modes mode_defaults_;  // what a full reset returns to
  // grapheme clustering
  bool has_last_ = false;
  int last_x_ = 0, last_y_ = 0;
  uint32_t last_cp_ = 0;
  unicode::BreakState break_state_;
  uint32_t last_printed_ = 0;  // for REP
  bool has_printed_ = false;
  // strings
  std::string title_;
  std::string pwd_;
  std::vector<std::string> title_stack_;
  std::vector<std::shared_ptr<const std::string>> links_;  // known URIs, shared by cells
  uint64_t dropped_links_ = 0;  // links not kept because kMaxHyperlinks distinct ones are in use
  std::string terminfo_name_ = "xterm-ghostty";
  // colours
  Palette palette_, default_palette_;
  GhosttyColorRgb fg_{0xE0, 0xE0, 0xE0}, bg_{0x1E, 0x1E, 0x1E}, cursor_color_{0, 0, 0};
  GhosttyColorRgb default_fg_{0xE0, 0xE0, 0xE0}, default_bg_{0x1E, 0x1E, 0x1E};
  bool has_cursor_color_ = false, default_has_cursor_color_ = false;
  GhosttyColorRgb default_cursor_color_{0, 0, 0};
  uint32_t cursor_style_ = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
  uint32_t default_cursor_style_ = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
  bool cursor_blink_set_ = false, cursor_blink_ = true, default_cursor_blink_ = true;
  uint32_t mouse_shape_ = GHOSTTY_MOUSE_SHAPE_TEXT;
  // kitty keyboard flag stacks, one per screen
  uint32_t kitty_flags_[2][16] = {};
  int kitty_index_[2] = {0, 0};
  // viewport: rows scrolled back from the bottom (primary screen only)
  uint64_t scroll_back_ = 0;
  bool resize_pull_back_ = true;
  // clipboard read answered through the reply callback during the read callback
  bool in_write_ = false;

 public:
  // clipboard reply plumbing, used by the reply functions in osc.cpp
  struct PendingRead {
    bool answered = false;
    uint32_t result = 1;
    std::vector<std::pair<std::string, std::string>> contents;  // mime, data
    std::vector<std::string> available;
  } pending_read;
  struct PendingWrite {
    bool answered = false;
    uint32_t result = 1;
  } pending_write;
  // kitty clipboard writes being collected (type=write then wdata)
  struct KittyWrite {
    bool active = false;
    bool primary = false;
    std::string id;
    std::vector<std::pair<std::string, std::string>> parts;  // mime, data
    size_t bytes = 0;
  } kitty_write;
  std::string paste_password;  // of the last paste offer, until a read uses it
  bool paste_password_primary = false;
  bool render_hold = false;
};

// Base64 helpers shared by the clipboard paths.
std::string Base64Encode(const std::string& in);
bool Base64Decode(const std::string& in, std::string* out);

}  // namespace vtlib
