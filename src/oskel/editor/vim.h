// The code editor's Vim emulation: modes, the translation of key presses into Vim keys, the
// grammar that turns pending keys into one command, the motions and text objects, and the
// execution of commands, operators, visual-mode commands, inserting and repetition.
//
// The engine works on a view through VimHost, a small interface the editor view implements over
// its document: the engine reads the text as a snapshot, changes it only through batches of edits
// that the host applies as undo steps, and queues every command on the host's command list, so a
// key press changes the mode at once while its effect on the text happens on the view's next pass.
// All positions are rune offsets; lines are numbered from 0. UI thread only.
//
// Sections: modes and parsed commands; the host interface; the state and the engine; the pure
// helpers over snapshots (cursor rules, character classes, word steps, columns, finds, objects).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/ui/input/keys.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// ---- Modes and parsed commands --------------------------------------------------------------

enum class VimMode : uint8_t { Normal = 0, Insert = 1, Visual = 2, VLine = 3 };

// "NORMAL", "INSERT", "VISUAL" or "V-LINE".
std::string_view VimModeName(VimMode m);
inline bool vimVisual(VimMode m) { return m == VimMode::Visual || m == VimMode::VLine; }

// Control characters the parser sees as keys.
inline constexpr char32_t kVimEscape = 27;
inline constexpr char32_t kVimDelete = 127;
inline constexpr char32_t vimCtrl(char c) { return static_cast<char32_t>(c - 'a' + 1); }

// The wanted column that stands for the end of every line.
inline constexpr int64_t kVimEndOfLine = int64_t{1} << 30;

// One parsed command.
struct VimCmd {
  int64_t count = 0;  // the typed count (product of the counts around an operator); 0 when none
  std::string op;     // the operator, empty for none
  std::string key;    // the command or motion key, one or two characters, or "line" (doubled operator)
  char32_t arg = 0;   // the character argument of f, F, t, T and r
  bool operator==(const VimCmd&) const = default;

  // The mode that follows this command typed in mode m.
  VimMode next(VimMode m) const;
  // Whether the command is recorded for repetition with ".".
  bool changes() const;
};

enum class VimParse : uint8_t { Incomplete, Complete, Invalid };

// A key press translated into a Vim key; ok is false for keys the emulation leaves alone.
struct VimRune {
  char32_t rune = 0;
  bool ok = false;
};
VimRune vimRune(navo::ui::Key key, navo::ui::Modifiers mods);

// Parses the pending keys typed in mode m.
std::pair<VimCmd, VimParse> parseVim(const std::vector<char32_t>& keys, VimMode m);

// ---- The host -------------------------------------------------------------------------------

// How the host's undo history treats the next changes: None, each change its own undo step
// (typing coalesces as the host likes); Open, the next change opens a new step and the group turns
// to Merge; Merge, further changes join the current step.
enum class VimGroup : uint8_t { None = 0, Open = 1, Merge = 2 };

// What the engine needs of an editor view. The editor view implements it over its document.
class VimHost {
 public:
  virtual ~VimHost() = default;

  // The text as it stands now.
  virtual navo::ui::TextSnapshot snapshot() = 0;
  // The view's selection, and a new selection (shown and kept in view by the host).
  virtual Sel selection() = 0;
  virtual void setSelection(Sel s) = 0;
  // Applies the edits (offsets into the current text) as one undo step, or joined to the current
  // one as the history group says, then takes the batch's selection. A read-only document
  // refuses the edits; the selection still moves.
  virtual void apply(const EditBatch& batch) = 0;
  // One undo or redo step; false when there is none.
  virtual bool undo() = 0;
  virtual bool redo() = 0;
  // Sets the history group. Going back to None also ends the merging of typed text, so the next
  // typed character starts a new undo step.
  virtual void setGroup(VimGroup g) = 0;
  // Records a change typed into the text area that the history has not observed yet.
  virtual void observe() = 0;

  // The system clipboard's plain text (empty when there is none or the window is gone).
  virtual std::string clipboard() = 0;
  virtual void setClipboard(const std::string& text) = 0;

  // The font's line height and the vertical scroll offset and its maximum, in pixels.
  virtual float lineHeight() = 0;
  virtual float scrollY() = 0;
  virtual float scrollMax() = 0;
  virtual void setScrollY(float y) = 0;

  // Line operations on the current selection, each one undo step: indent or outdent the lines the
  // selection touches, toggle their line comment, and open a new line below or above the caret's
  // line with its indentation, the caret at the new line's end.
  virtual void indentLines(bool outdent) = 0;
  virtual void toggleComment() = 0;
  virtual void insertLine(bool above) = 0;

  // The view's command list: steps run in order on the view's next pass; queued() tells whether
  // any is waiting.
  virtual void queue(std::function<void()> step) = 0;
  virtual bool queued() = 0;
};

// ---- State and engine -----------------------------------------------------------------------

// The register of the emulation, shared with the system clipboard.
struct VimRegister {
  std::string text;
  bool linewise = false;
};

// The per-view state of the emulation.
struct VimState {
  VimMode mode = VimMode::Normal;
  std::vector<char32_t> keys;  // the keys of an incomplete command
  int64_t anchor = 0;          // the visual selection's ends, both inclusive
  int64_t cursor = 0;
  int64_t want = 0;  // the column vertical moves keep (kVimEndOfLine: the line's end)
  bool hasWant = false;
  // Where the last vertical move left the cursor: a cursor found elsewhere (moved by typing, an
  // edit or the mouse) takes its own column instead of an old wanted one.
  int64_t wantAt = -1;
  VimCmd find;  // the last f, F, t or T
  VimCmd last;  // the last change, for "."
  bool hasLast = false;
  std::string lastText;    // the text typed in INSERT mode after `last`
  bool recording = false;  // the current INSERT mode is recorded into lastText
  int64_t insAt = 0;       // where the current INSERT mode started, and the text's length then
  int64_t insLen = 0;
  bool replay = false;  // a "." repetition is running
  float viewH = 0;      // the viewport's height in pixels, stored by the view on every pass

  // "-- NORMAL --" and so on, with two spaces and the pending keys while keys are pending.
  std::string label() const;
};

// A key press offered to the emulation.
struct VimKeyEvent {
  navo::ui::Key key = navo::ui::Key::kNone;
  navo::ui::Modifiers mods = navo::ui::Modifiers::kNone;
  bool press = true;  // key releases and other events are never taken
};

// The result of a motion or text object.
struct VimMotion {
  int64_t target = 0;
  bool linewise = false;
  bool inclusive = false;  // the character at the far end belongs to an operator's range
  bool object = false;     // a text object: [start, target) is its range
  int64_t start = 0;
  bool ok = false;
};

class VText;

// The emulation of one view: its state, its register and the switch.
class VimEngine {
 public:
  VimState vim;
  VimRegister reg;

  bool enabled() const { return enabled_; }
  // Turns the emulation on or off: ends a running INSERT mode as Escape would, drops pending
  // keys, stops recording, returns to NORMAL and closes the history group; turning it on settles
  // the caret on a character.
  void setEnabled(VimHost& h, bool on);
  // The mode label while the emulation is on, the empty string while it is off.
  std::string label() const { return enabled_ ? vim.label() : std::string(); }
  // Whether control keys belong to the emulation rather than to the workbench's shortcuts.
  bool ownsControlKeys() const { return enabled_ && vim.mode != VimMode::Insert; }

  // Offers one key press; true when the emulation took it (never while it is off). The mode
  // changes at once; the command is queued on the host, which must outlive its queued steps.
  bool vimKey(VimHost& h, const VimKeyEvent& ev);
  // The cursor the block cursor and the status bar show.
  int64_t vimCursor(VimHost& h);

  // The steps vimKey queues, public for the view's own use (SetVim) and for tests.
  void queueEdit(VimHost& h, std::function<void(VimHost&)> step);
  void adoptSelection(VimHost& h);
  void runParsedCommand(VimHost& h, VimMode old, const VimCmd& cmd, VimMode now);
  void vimNormalRun(VimHost& h, const VimCmd& cmd, VimMode now);
  void vimVisualRun(VimHost& h, const VimCmd& cmd, VimMode old, VimMode now);
  void vimStartInsert(VimHost& h, int64_t offset, bool changed);
  void vimEndInsert(VimHost& h);

  // Where a motion from the cursor leads (count 0: none typed; op empty: no operator).
  VimMotion vimMotion(VText& t, int64_t cursor, std::string_view key, char32_t arg, int64_t count,
                      std::string_view op);

 private:
  void vimOperate(VimHost& h, VText& t, int64_t cursor, int64_t count, const VimCmd& cmd);
  void vimApply(VimHost& h, std::string_view op, int64_t start, int64_t end, bool linewise, int64_t first,
                int64_t last, int64_t cursor);
  void vimYank(VimHost& h, const navo::ui::TextSnapshot& s, int64_t start, int64_t end, bool linewise,
               int64_t first, int64_t last);
  std::pair<std::string, bool> vimClip(VimHost& h);
  void vimPaste(VimHost& h, int64_t cursor, bool before, int64_t count);
  void vimScroll(VimHost& h, const navo::ui::TextSnapshot& s, int64_t cursor, char32_t key, int64_t count);
  void vimShowVisual(VimHost& h, VimMode m);
  void vimRepeat(VimHost& h, const VimCmd& cmd);

  bool enabled_ = false;
};

// ---- Helpers over snapshots -----------------------------------------------------------------

// A read cursor over one snapshot that keeps one decoded line, so character-by-character walks
// do not slice the snapshot for every character.
class VText {
 public:
  explicit VText(navo::ui::TextSnapshot s);
  const navo::ui::TextSnapshot& snap() const { return s_; }
  int64_t len() const { return n_; }
  // The character at an offset: 0 outside the text, a line feed at a line's end.
  char32_t at(int64_t off);

 private:
  navo::ui::TextSnapshot s_;
  int64_t n_ = 0;
  int64_t line_ = -1, start_ = 0, end_ = 0;
  std::u32string runes_;
};

// The last line the cursor may use: a text ending in a line feed does not count the empty line
// after it (when it has at least two lines).
int64_t vimLast(const navo::ui::TextSnapshot& s);
// The nearest place the cursor may stand outside INSERT mode: on a character, never on a line
// feed except on an empty line.
int64_t vimClamp(const navo::ui::TextSnapshot& s, int64_t off);
// Puts the caret on such a place with the selection collapsed.
void vimSettle(VimHost& h);
// The caret at an offset with the selection collapsed.
void vimPut(VimHost& h, int64_t off);

bool vimSpace(char32_t c);
// 0 blank (and the code point 0), 1 word characters (every non-blank when big), 2 punctuation.
int vimClass(char32_t c, bool big);

int64_t wordFwd(VText& t, int64_t off, bool big);
int64_t wordEnd(VText& t, int64_t off, bool big);
int64_t wordBack(VText& t, int64_t off, bool big);
int64_t wordEndBack(VText& t, int64_t off, bool big);

// The line's start plus its leading spaces and tabs.
int64_t firstNonBlank(const navo::ui::TextSnapshot& s, int64_t line);
// The visual column of an offset in its line (a tab advances to the next multiple of 4).
int64_t vimCol(const navo::ui::TextSnapshot& s, int64_t off);
// The character of a line at a visual column; the line's last character beyond its end.
int64_t vimAtCol(const navo::ui::TextSnapshot& s, int64_t line, int64_t col);

VimMotion vimFindChar(const navo::ui::TextSnapshot& s, int64_t cursor, char32_t key, char32_t ch,
                      int64_t count);

struct VimRange {
  int64_t start = 0, end = 0;
  bool ok = false;
};
// A text object ("iw", "a(", ...) around the cursor as a range with an exclusive end.
VimRange vimObject(VText& t, int64_t cursor, std::string_view key, int64_t count);

}  // namespace oskel::editor
