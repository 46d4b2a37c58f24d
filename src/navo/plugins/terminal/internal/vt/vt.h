// The plug-in's only door to libghostty-vt, a terminal emulation library loaded at run time.
//
// Sections: loading and results; the terminal handle with its effects; clipboard requests and
// answers; the render state; key, mouse, focus and paste encoders; selection gestures.
//
// Loading checks that the library lays out every record the binding exchanges exactly as the
// binding does (from the library's own type description), so a foreign or mismatched build fails
// to load with a message instead of corrupting memory. Callbacks run synchronously inside the
// library call that caused them, on the caller's thread and under the caller's locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/plugins/terminal/internal/vt/types.h"

namespace navo::plugins::terminal::vt {

// ---- loading and results ----

// Loads the library once per process; later calls return the first outcome without touching
// any file. Errors: "loading <path>: <reason>", "<path> is not a libghostty-vt this package
// binds: <reason>".
base::Status Load(const std::string& path);
bool Loaded();

// The library's result code as an error: "libghostty-vt: out of memory" (-1), "invalid value"
// (-2), "out of space" (-3), "no value" (-4), "I/O error" (-5), "limit exceeded" (-6), "rejected"
// (-7), else "libghostty-vt: error <n>".
struct Result {
  int32_t code = 0;
  base::Error Error() const;
};
base::Status result(int32_t code);

// Checks a type description (the JSON of ghostty_type_json) against the binding's layouts; the
// load runs it on the library's own. Exposed for tests of doctored descriptions.
base::Status checkTypeJSON(std::string_view json);

// ---- terminal handle ----

struct GridRef {
  uint64_t Size = 24;
  uint64_t Node = 0;
  uint16_t X = 0, Y = 0;
  uint32_t pad = 0;
};
struct Selection {
  uint64_t Size = 64;
  GridRef Start, End;
  bool Rectangle = false;
  uint8_t pad[7] = {};
};
static_assert(sizeof(GridRef) == 24 && sizeof(Selection) == 64);

struct Scrollbar {
  uint64_t Total = 0, Offset = 0, Len = 0;
};

using Mode = uint16_t;
inline constexpr Mode kModeBracketedPaste = 2004;
inline constexpr Mode kModeSyncOutput = 2026;
inline constexpr Mode kModeGraphemeCluster = 2027;
inline constexpr Mode kModePasteEvents = 5522;

// The keyboard modes a key encoder follows (those the library's own sync reads from a
// terminal), packed in one word: the terminal's parser publishes it with one atomic store after
// the output it parsed, and the key path reads it without taking the terminal's state lock.
inline constexpr uint32_t kKeyModesLive = 1u << 0;        // the library terminal exists
inline constexpr uint32_t kKeyModesCursorKeys = 1u << 1;  // application cursor keys (DECCKM)
inline constexpr uint32_t kKeyModesKeypad = 1u << 2;      // application keypad
inline constexpr int kKeyModesKittyShift = 8;             // bits 8 to 15: the kitty keyboard flags

using CursorStyle = uint32_t;  // 0 bar, 1 block, 2 underline, 3 hollow block
inline constexpr CursorStyle kCursorBar = 0, kCursorBlock = 1, kCursorUnderline = 2;

struct ClipboardRead;
struct ClipboardReply;
enum class ClipboardAnswer { ClipboardSilent = 0, ClipboardAnswerNow = 1, ClipboardDefer = 2 };

// What a terminal reports through; each may be absent (the event is then ignored, or reported
// as not handled where the library expects an answer).
struct Effects {
  std::function<void(std::string_view)> WritePTY;  // bytes valid only during the call
  std::function<void()> Bell;
  std::function<void()> TitleChanged;
  std::function<void()> PwdChanged;
  std::function<void(bool)> RenderHold;
  std::function<bool(std::string_view text, bool primary)> Clipboard;
  std::function<ClipboardAnswer(const ClipboardRead&, ClipboardReply&)> ClipboardRead;
  struct SizeReport {
    int Cols = 0, Rows = 0, CellW = 0, CellH = 0;
  };
  std::function<SizeReport()> Size;
  std::function<bool()> Dark;
  std::function<void(std::string_view title, std::string_view body)> Notify;
  std::function<void(int state, int progress)> Progress;
};

struct DeferredClipboardRead;

class Terminal {
 public:
  // Fails with "libghostty-vt is not loaded" or the library's result. Sizes clamp to 1..65535.
  static base::Result<std::unique_ptr<Terminal>> New(int cols, int rows, Effects effects);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Free();
  void Write(std::string_view bytes);
  base::Status Resize(int cols, int rows, int cellW, int cellH);
  void Reset();

  void SetColors(RGB fg, RGB bg, const RGB* cursor, const RGB* palette256);
  void SetSelection(const Selection* sel);
  void SetDefaultCursor(CursorStyle style, bool blink);
  void SetScrollback(int64_t limit);
  void SetModeDefault(Mode mode, bool value);
  void SetMode(Mode mode, bool value);
  void SetTerminfoName(std::string_view name);
  void SetResizePullBack(bool on);

  std::pair<int, int> Size();
  std::pair<int, int> Cursor();
  bool AltScreen();
  Scrollbar GetScrollbar();
  bool MouseTracking();
  std::string Title();
  std::string Pwd();
  bool AtBottom();
  bool GetMode(Mode mode);
  // The keyboard modes as one word (kKeyModes*), kKeyModesLive set.
  uint32_t KeyModes();
  uint32_t MouseShape();

  void ScrollToTop();
  void ScrollToBottom();
  void ScrollBy(int64_t rows);
  void ScrollToRow(int64_t row);
  std::optional<GridRef> CellAt(int col, int row);
  // The code points of a viewport row, each with the column it came from; the spacer cells of
  // wide characters give nothing, an empty cell a space.
  std::pair<std::u32string, std::vector<int>> RowText(int row);
  std::string Hyperlink(const GridRef& ref);

  std::pair<Selection, bool> SelectAll();
  std::pair<std::string, bool> SelectionText();
  std::string Text();
  std::string VT();
  bool Compress();
  uint64_t Activity();

  // Clipboard (answers to reads parked by ClipboardRead returning ClipboardDefer).
  void AnswerClipboard(const std::shared_ptr<DeferredClipboardRead>& read, bool granted,
                       const std::map<std::string, std::string>& contents,
                       const std::vector<std::string>& available);
  // Offers a paste of these types to a program that enabled mode 5522; whether it was delivered.
  bool PasteEvent(const std::vector<std::string>& mimes);

  void* handle() const { return h_; }
  // A flag raised whenever the viewport is scrolled anywhere but to the bottom or a selection is
  // set: while it stays down, the viewport is at the bottom and nothing is selected, which the
  // owner can read without a lock (the library moves the viewport off the bottom, or selects,
  // only when told to). Lowering it is the owner's, once it has brought both back.
  void TrackViewMoves(std::atomic<bool>* moved) { moved_ = moved; }

 private:
  Terminal() = default;
  friend struct Callbacks;
  void moved() {
    if (moved_ != nullptr) moved_->store(true, std::memory_order_relaxed);
  }
  std::atomic<bool>* moved_ = nullptr;
  void* h_ = nullptr;
  uint64_t id_ = 0;
  Effects effects_;
  bool silent_ = false;
  std::shared_ptr<DeferredClipboardRead> deferred_;
  std::string* reply_ = nullptr;  // collector of reply bytes during an immediate answer
};

// ---- clipboard requests and answers ----

struct ClipboardRead {
  std::vector<std::string> Mimes;
  bool List = false;
  bool Primary = false;
  bool Granted = false;
  bool CanRemember = false;
};

struct ClipboardReply {
  std::map<std::string, std::string> Contents;  // type to bytes
  std::vector<std::string> Available;
  std::shared_ptr<DeferredClipboardRead> Deferred;
};

// A read parked for a later answer, framed like the program's request once the library's
// refusal (written during the same Write) was captured.
struct DeferredClipboardRead {
  bool kitty = false;
  std::string prefix, terminator, refusal;
  std::vector<std::string> mimes;
  bool list = false;
  bool primary = false;
  std::string id;

  bool setRefusal(std::string_view bytes);
  std::string kittyAnswer(const std::map<std::string, std::string>& contents,
                          const std::vector<std::string>& available) const;
};

// ---- render state ----

struct Color {
  uint8_t Kind = 0;  // 0 none, 1 palette, 2 direct
  uint8_t Index = 0;
  RGB Rgb;
};
struct Style {
  Color FG, BG, UnderlineColor;
  bool Bold = false, Italic = false, Faint = false, Blink = false, Inverse = false, Invisible = false,
       Strikethrough = false, Overline = false;
  uint32_t Underline = 0;
};
struct Cell {
  char32_t Codepoint = 0;
  bool Grapheme = false;
  uint16_t Style = 0;
  uint8_t Wide = 0;  // 2, 3: spacers of a wide character
  bool Hyperlink = false;
  RGB Background;
  bool HasBackground = false, Palette = false;
};
struct Colors {
  RGB Background, Foreground, Cursor;
  bool HasCursor = false;
  RGB Palette[256];
};
struct CursorState {
  bool InView = false;
  int X = 0, Y = 0;
  bool WideTail = false, Visible = false, Blinking = false, Password = false;
  CursorStyle Style = 0;
};
struct RowID {
  uint64_t Bits[2] = {};
  bool operator==(const RowID&) const = default;
};

// Decodes a packed cell word with the bit positions learned at load.
Cell DecodeCell(uint64_t word);

class RenderState {
 public:
  static base::Result<std::unique_ptr<RenderState>> New();
  ~RenderState();
  RenderState(const RenderState&) = delete;
  RenderState& operator=(const RenderState&) = delete;
  void Free();

  base::Status BeginUpdate(Terminal& t);
  base::Status EndUpdate();
  base::Status Update(Terminal& t);
  void Clean();
  uint32_t Dirty();
  std::pair<int, int> Size();
  Colors GetColors();
  CursorState Cursor();
  void Rows();
  bool NextRow();
  bool RowDirty();
  RowID GetRowID();
  std::tuple<int, int, bool> RowSelection();
  const std::vector<Cell>& RowCells();
  Style CellStyle(int col);
  std::u32string& CellGraphemes(int col, std::u32string& list);

 private:
  RenderState() = default;
  void* h_ = nullptr;
  void* rows_ = nullptr;
  void* cells_ = nullptr;
  std::vector<Cell> raw_;
};

// ---- encoders ----

struct KeyEvent {
  uint32_t Action = 1;  // 0 release, 1 press, 2 repeat
  uint32_t Key = 0;
  uint16_t Mods = 0;
  uint16_t Consumed = 0;
  std::string Text;
  char32_t Unshifted = 0;
  bool Composing = false;
};

class KeyEncoder {
 public:
  static base::Result<std::unique_ptr<KeyEncoder>> New();
  ~KeyEncoder();
  void Free();
  void Sync(Terminal& t, bool optionAsAlt);
  // The same from a word of keyboard modes (Terminal::KeyModes), with no access to the terminal;
  // the options are set only when the word or the setting changed since the last sync.
  void SyncModes(uint32_t modes, bool optionAsAlt);
  // The bytes for the program; empty for none. Valid until the next Encode.
  std::string_view Encode(const KeyEvent& ev);

 private:
  KeyEncoder() = default;
  void* h_ = nullptr;
  void* ev_ = nullptr;
  char buf_[128];
  std::string big_;
  // What SyncModes last set (its modes word with the option-as-Alt setting in the top bit);
  // kUnsynced after a sync from a terminal, which sets options SyncModes does not track.
  static constexpr uint32_t kUnsynced = ~0u;
  uint32_t synced_ = kUnsynced;
};

class MouseEncoder {
 public:
  static base::Result<std::unique_ptr<MouseEncoder>> New();
  ~MouseEncoder();
  void Free();
  void Sync(Terminal& t, int screenW, int screenH, int cellW, int cellH, int padLeft, int padTop, bool held);
  std::string_view Encode(uint32_t action, uint32_t button, uint16_t mods, float x, float y);

 private:
  MouseEncoder() = default;
  void* h_ = nullptr;
  void* ev_ = nullptr;
  char buf_[64];
};

std::string EncodeFocus(bool gained);
// The bytes of a paste (bracketed or not); empty text gives none. The library drops ESC and C0
// controls other than tab, CR and LF.
std::string EncodePaste(std::string_view text, bool bracketed);

// ---- selection gestures ----

struct Geometry {
  int Columns = 0, CellWidth = 0, PadLeft = 0, Height = 0;
};

class Gesture {
 public:
  static base::Result<std::unique_ptr<Gesture>> New(uint64_t intervalNs, double distance);
  ~Gesture();
  void Free(Terminal* t);
  std::pair<Selection, bool> Press(Terminal& t, const GridRef& cell, double x, double y, uint64_t timeNs);
  std::pair<Selection, bool> Drag(Terminal& t, const GridRef& cell, double x, double y, Geometry g,
                                  bool rect);
  std::pair<Selection, bool> Tick(Terminal& t, int col, int row, double x, double y, Geometry g, bool rect);
  void Release(Terminal& t, const GridRef* cell);
  bool Dragged(Terminal& t);
  int Autoscroll(Terminal& t);
  void Reset(Terminal& t);

 private:
  Gesture() = default;
  std::pair<Selection, bool> Apply(Terminal& t, void* ev);
  void* h_ = nullptr;
  void* press_ = nullptr;
  void* release_ = nullptr;
  void* drag_ = nullptr;
  void* tick_ = nullptr;
};

}  // namespace navo::plugins::terminal::vt
