// The front half of the Vim emulation: mode names and labels, the translation of key presses
// into Vim keys, the grammar of pending keys, and vimKey, which changes the mode at once and
// queues the command on the view.
#include <algorithm>
#include <array>

#include "base/strings.h"
#include "oskel/editor/vim.h"

namespace oskel::editor {

using navo::ui::Key;
using navo::ui::Modifiers;

namespace {

// parseVim looks a name up here after joining a leading g with the key behind it. The last
// character of an entry is also the key that turns the operator on whole lines, so d gives dd, gc
// gives gcc and gU gives gUU. vimApply chooses its branch by these same strings.
constexpr std::array<std::string_view, 9> kVimOperators = {"d", "c", "y", ">", "<", "gc", "g~", "gu", "gU"};

// The complete commands of VISUAL and V-LINE ("\x1b" is Escape).
constexpr std::array<std::string_view, 27> kVimVisualKeys = {
    "d", "x", "X", "D", "y", "Y",  "c",  "s",  "C",  "S", "R", ">", "<",   "~",
    "u", "U", "J", "p", "P", "gc", "g~", "gu", "gU", "o", "v", "V", "\x1b"};

// The one-key commands of NORMAL mode (control characters are Ctrl+D, Ctrl+U, Ctrl+F, Ctrl+B,
// Ctrl+E, Ctrl+Y, Ctrl+R and the delete character).
constexpr std::array<std::string_view, 29> kVimNormalKeys = {
    "x", "X", "D", "C", "Y", "p", "P",    "o",    "O",    "J",    "s",    "S",    "~",    "u",   ".",
    "i", "a", "I", "A", "v", "V", "\x04", "\x15", "\x06", "\x02", "\x05", "\x19", "\x12", "\x7f"};

// The motion keys that are complete by themselves.
constexpr std::string_view kVimMotionKeys = "\b\r $%+,-0;BEGW^_behjklw{}";
// The characters that name a text object after "i" or "a".
constexpr std::string_view kVimObjectKeys = "wW\"'`()b[]{}B<>";

template <size_t N>
bool vimIn(const std::array<std::string_view, N>& table, std::string_view k) {
  return std::find(table.begin(), table.end(), k) != table.end();
}

// The US layout's characters of the punctuation keys, without and with Shift.
struct VimKeyChars {
  Key key;
  char plain, shifted;
};
constexpr std::array<VimKeyChars, 11> kVimKeyChars = {{
    {Key::kMinus, '-', '_'},
    {Key::kEqual, '=', '+'},
    {Key::kComma, ',', '<'},
    {Key::kPeriod, '.', '>'},
    {Key::kSlash, '/', '?'},
    {Key::kSemicolon, ';', ':'},
    {Key::kApostrophe, '\'', '"'},
    {Key::kLeftBracket, '[', '{'},
    {Key::kRightBracket, ']', '}'},
    {Key::kBackslash, '\\', '|'},
    {Key::kGrave, '`', '~'},
}};

// Reads a count at keys[i...]: "1" to "9" first, then any digits. 0 when none was typed.
int64_t vimReadCount(const std::vector<char32_t>& keys, size_t& i) {
  int64_t n = 0;
  // A leading 0 is the motion to the line's start and not a count: "d0" reads no count here and
  // leaves i on the 0, while "10" reads as ten.
  if (i >= keys.size() || keys[i] < '1' || keys[i] > '9') return 0;
  while (i < keys.size() && keys[i] >= '0' && keys[i] <= '9') {
    // Counts saturate far above any text the editor holds, so huge counts cannot overflow.
    n = std::min<int64_t>(n * 10 + (keys[i] - '0'), 100'000'000);
    ++i;
  }
  return n;
}

// Finishes a command whose first motion key is already in name, with i at the key after it. The
// count and operator that parseVim put into cmd come back unchanged on success. Text objects are
// accepted only when objects is set, because in plain NORMAL mode i and a start INSERT instead.
std::pair<VimCmd, VimParse> parseMotion(VimCmd cmd, const std::vector<char32_t>& keys, size_t i,
                                        const std::string& name, bool objects) {
  if (name.size() == 2) {  // "g" and its key
    if (name == "ge" || name == "gg" || name == "gE" || name == "g_") {
      cmd.key = name;
      return {cmd, VimParse::Complete};
    }
    return {cmd, VimParse::Invalid};
  }
  char k = name[0];
  if (kVimMotionKeys.find(k) != std::string_view::npos) {
    cmd.key = name;
    return {cmd, VimParse::Complete};
  }
  if (k == 'f' || k == 'F' || k == 't' || k == 'T') {
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    // Escape and the other control codes cannot be searched for, so Escape after a pending f drops
    // the command.
    if (keys[i] < 32) return {cmd, VimParse::Invalid};
    cmd.key = name;
    cmd.arg = keys[i];
    return {cmd, VimParse::Complete};
  }
  if ((k == 'i' || k == 'a') && objects) {
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    // The range test has to come before the cast, or a rune beyond ASCII could be cut down to a
    // char that happens to be in the list.
    if (keys[i] >= 128 || kVimObjectKeys.find(static_cast<char>(keys[i])) == std::string_view::npos) {
      return {cmd, VimParse::Invalid};
    }
    cmd.key = name + static_cast<char>(keys[i]);
    return {cmd, VimParse::Complete};
  }
  if (k == 'g') {
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    // This is reached after an operator, as in "dgg", where parseVim passes on the first g alone.
    // The second call gets a two-character name and takes the branch at the top. A key beyond
    // ASCII becomes a null character, which makes the name invalid.
    return parseMotion(cmd, keys, i + 1, name + static_cast<char>(keys[i] < 128 ? keys[i] : 0), objects);
  }
  return {cmd, VimParse::Invalid};
}

// A key as one character of a key name; keys beyond ASCII never name a command.
char vimKeyChar(char32_t r) { return r < 128 ? static_cast<char>(r) : '\0'; }

}  // namespace

std::string_view VimModeName(VimMode m) {
  switch (m) {
    case VimMode::Normal: return "NORMAL";
    case VimMode::Insert: return "INSERT";
    case VimMode::Visual: return "VISUAL";
    case VimMode::VLine: return "V-LINE";
  }
  return "NORMAL";
}

// Works out the following mode from the command alone, without the text, so that vimKey can switch
// before the command has run. A c operator whose motion then fails is taken back to NORMAL by
// vimOperate.
VimMode VimCmd::next(VimMode m) const {
  if (m == VimMode::Normal) {
    if (!op.empty()) return op == "c" ? VimMode::Insert : VimMode::Normal;
    if (key == "i" || key == "a" || key == "I" || key == "A" || key == "o" || key == "O" || key == "s" ||
        key == "S" || key == "C") {
      return VimMode::Insert;
    }
    if (key == "v") return VimMode::Visual;
    if (key == "V") return VimMode::VLine;
    return VimMode::Normal;
  }
  if (!vimVisual(m)) return m;
  if (key == "s" || key == "c" || key == "S" || key == "C" || key == "R") return VimMode::Insert;
  // Pressing the key of the current visual mode leaves it, and pressing the other one switches
  // between characters and lines with the selection kept.
  if (key == "v") return m == VimMode::Visual ? VimMode::Normal : VimMode::Visual;
  if (key == "V") return m == VimMode::VLine ? VimMode::Normal : VimMode::VLine;
  if (key == "o") return m;
  if (vimIn(kVimVisualKeys, key) || key == "r") return VimMode::Normal;
  return m;  // motions and text objects
}

// Decides what "." will repeat, since vimNormalRun records a command when this is true. Yanks,
// motions, undo, redo and "." itself are left out, so none of them replaces the remembered change.
bool VimCmd::changes() const {
  if (!op.empty()) return op != "y";
  static constexpr std::array<std::string_view, 18> kChanging = {
      "x", "X", "D", "C", "s", "S", "r", "~", "\x7f", "o", "O", "p", "P", "a", "A", "i", "I", "J"};
  return vimIn(kChanging, key);
}

std::string VimState::label() const {
  std::string out = "-- ";
  out += VimModeName(mode);
  out += " --";
  if (!keys.empty()) {
    out += "  ";
    for (char32_t k : keys) {
      // Control codes are shown in caret form: Ctrl+D is 4, and 4 + 64 is the letter D, giving ^D.
      if (k < 32) {
        out += '^';
        out += static_cast<char>(k + 64);
      } else {
        base::AppendRune(out, k);
      }
    }
  }
  return out;
}

// A result without ok means that Vim has no use for the press, and vimKey then returns false for
// it. Alt and Super combinations end that way, as do Ctrl combinations outside the list below.
VimRune vimRune(Key key, Modifiers mods) {
  if (navo::ui::Has(mods, Modifiers::kAlt) || navo::ui::Has(mods, Modifiers::kSuper)) return {};
  if (navo::ui::Has(mods, Modifiers::kCtrl)) {
    switch (key) {
      case Key::kLeftBracket: return {kVimEscape, true};
      case Key::kB:
      case Key::kD:
      case Key::kE:
      case Key::kF:
      case Key::kR:
      case Key::kU:
      case Key::kY:
        // Control codes count from Ctrl+A as 1, so B gives 2 and Y gives 25. This, like the letter
        // and digit ranges below, relies on the Key values being consecutive.
        return {static_cast<char32_t>(static_cast<int>(key) - static_cast<int>(Key::kA) + 1), true};
      default: return {};
    }
  }
  bool shift = navo::ui::Has(mods, Modifiers::kShift);
  auto k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::kA) && k <= static_cast<int>(Key::kZ)) {
    return {static_cast<char32_t>((shift ? 'A' : 'a') + (k - static_cast<int>(Key::kA))), true};
  }
  if (k >= static_cast<int>(Key::k0) && k <= static_cast<int>(Key::k9)) {
    int d = k - static_cast<int>(Key::k0);
    // The string is indexed by the digit, so Shift+0 gives the closing parenthesis and Shift+4
    // gives the dollar sign.
    return {static_cast<char32_t>(shift ? ")!@#$%^&*("[d] : '0' + d), true};
  }
  for (const auto& kc : kVimKeyChars) {
    if (kc.key == key) return {static_cast<char32_t>(shift ? kc.shifted : kc.plain), true};
  }
  switch (key) {
    case Key::kEnter: return {'\r', true};
    case Key::kEscape: return {kVimEscape, true};
    case Key::kBackspace: return {'\b', true};
    case Key::kTab: return {'\t', true};
    case Key::kSpace: return {' ', true};
    case Key::kDelete: return {kVimDelete, true};
    case Key::kHome: return {'0', true};
    case Key::kEnd: return {'$', true};
    case Key::kPageUp: return {vimCtrl('b'), true};
    case Key::kPageDown: return {vimCtrl('f'), true};
    case Key::kLeft: return {'h', true};
    case Key::kRight: return {'l', true};
    case Key::kUp: return {'k', true};
    case Key::kDown: return {'j', true};
    default: return {};
  }
}

// Parses the whole pending sequence from its start on each call and keeps no state between keys.
// Incomplete asks the caller to keep the keys and add the next one. A count of 0 stands for none
// typed, which G needs to tell "G" from "1G".
std::pair<VimCmd, VimParse> parseVim(const std::vector<char32_t>& keys, VimMode m) {
  VimCmd cmd;
  size_t i = 0;
  int64_t first = vimReadCount(keys, i);
  cmd.count = first;
  if (i >= keys.size()) return {cmd, VimParse::Incomplete};
  char32_t k = keys[i++];
  std::string name(1, vimKeyChar(k));
  if (k == 'g') {
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    name += vimKeyChar(keys[i++]);
  }
  // Shared by NORMAL and the visual modes. It reads the key after r, and a control code there,
  // Escape included, cancels the command.
  auto replace = [&]() -> std::pair<VimCmd, VimParse> {
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    if (keys[i] < 32) return {cmd, VimParse::Invalid};
    cmd.key = "r";
    cmd.arg = keys[i];
    return {cmd, VimParse::Complete};
  };
  if (vimVisual(m)) {
    if (vimIn(kVimVisualKeys, name)) {
      cmd.key = name;
      return {cmd, VimParse::Complete};
    }
    if (name == "r") return replace();
    return parseMotion(cmd, keys, i, name, true);
  }
  // The visual modes have Escape as a command, but here it only discards what was typed, such as a
  // count.
  if (k == kVimEscape) return {cmd, VimParse::Invalid};
  if (vimIn(kVimOperators, name)) {
    cmd.op = name;
    int64_t second = vimReadCount(keys, i);
    // Counts on both sides of the operator multiply, so "2d3w" covers 6 words. With none typed the
    // count stays 0. Each factor is at most 100,000,000, so the product fits in 64 bits.
    if (first > 0 || second > 0) cmd.count = std::max<int64_t>(first, 1) * std::max<int64_t>(second, 1);
    if (i >= keys.size()) return {cmd, VimParse::Incomplete};
    // The operator's last key typed again selects whole lines. The second count has been read by
    // now, so "d3d" arrives here with a count of 3.
    if (keys[i] == static_cast<unsigned char>(name.back())) {
      cmd.key = "line";
      return {cmd, VimParse::Complete};
    }
    char32_t mk = keys[i++];
    return parseMotion(cmd, keys, i, std::string(1, vimKeyChar(mk)), true);
  }
  if (name == "r") return replace();
  if (vimIn(kVimNormalKeys, name)) {
    cmd.key = name;
    return {cmd, VimParse::Complete};
  }
  return parseMotion(cmd, keys, i, name, false);
}

// Returns whether the key was consumed. An invalid sequence is consumed too, so a mistyped command
// does not end up as text. The mode changes here at once, while the edit waits on the host's
// queue, so a further key pressed before the queue runs is already read in the right mode.
bool VimEngine::vimKey(VimHost& h, const VimKeyEvent& ev) {
  if (!enabled_ || !ev.press) return false;
  if (vim.mode == VimMode::Insert) {
    bool escape = ev.key == Key::kEscape && ev.mods == Modifiers::kNone;
    bool ctrlBracket = ev.key == Key::kLeftBracket && ev.mods == Modifiers::kCtrl;
    // Ctrl+C ends INSERT only where Ctrl is not the platform's primary modifier; elsewhere the
    // press is left to the view.
    bool ctrlC =
        ev.key == Key::kC && ev.mods == Modifiers::kCtrl && navo::ui::kPrimaryModifier != Modifiers::kCtrl;
    if (!escape && !ctrlBracket && !ctrlC) return false;
    vim.mode = VimMode::Normal;
    queueEdit(h, [this](VimHost& v) { vimEndInsert(v); });
    return true;
  }
  VimRune r = vimRune(ev.key, ev.mods);
  if (!r.ok) return false;
  // A selection made outside Vim, for example with the mouse, turns NORMAL into VISUAL before the
  // key is parsed. With steps still queued the selection may be a leftover of a visual command
  // that has not run yet, so it is not looked at then.
  if (vim.mode == VimMode::Normal && !h.queued() && !h.selection().empty()) {
    vim.mode = VimMode::Visual;
    queueEdit(h, [this](VimHost& v) { adoptSelection(v); });
  }
  vim.keys.push_back(r.rune);
  auto [cmd, status] = parseVim(vim.keys, vim.mode);
  if (status == VimParse::Incomplete) return true;
  vim.keys.clear();
  if (status == VimParse::Invalid) return true;
  VimMode old = vim.mode;
  VimMode now = cmd.next(old);
  vim.mode = now;
  // The modes are captured by value because vim.mode may have moved on by the time the step runs.
  queueEdit(h, [this, old, cmd, now](VimHost& v) { runParsedCommand(v, old, cmd, now); });
  return true;
}

// The queued closure keeps a reference to the host, and the steps given to it capture this, so
// host and engine must both outlive the queue.
void VimEngine::queueEdit(VimHost& h, std::function<void(VimHost&)> step) {
  h.queue([&h, step = std::move(step)] { step(h); });
}

// The reverse of vimShowVisual: a selection ends after its last character, while anchor and cursor
// both name characters inside it. A selection from 2 to 6 gives anchor 2 and cursor 5; one from 6
// back to 2 gives anchor 5 and cursor 2. An empty selection has no such form, and vimKey queues
// this only after seeing a non-empty one.
void VimEngine::adoptSelection(VimHost& h) {
  Sel s = h.selection();
  if (s.caret > s.anchor) {
    vim.anchor = s.anchor;
    vim.cursor = s.caret - 1;
  } else {
    vim.anchor = s.anchor - 1;
    vim.cursor = s.caret;
  }
}

void VimEngine::runParsedCommand(VimHost& h, VimMode old, const VimCmd& cmd, VimMode now) {
  if (vimVisual(old)) {
    vimVisualRun(h, cmd, old, now);
  } else {
    vimNormalRun(h, cmd, now);
  }
  // Commands may leave the caret after the last character of a line, where NORMAL mode does not
  // allow it; this pulls it back.
  if (now == VimMode::Normal) vimSettle(h);
}

int64_t VimEngine::vimCursor(VimHost& h) {
  auto s = h.snapshot();
  // In the visual modes the host's caret can be one past the character the cursor is on, so the
  // engine's own cursor is used.
  if (vimVisual(vim.mode)) return vimClamp(s, vim.cursor);
  return vimClamp(s, h.selection().caret);
}

// Switching in either direction drops pending keys and closes the undo group. An INSERT in
// progress is ended first, so that its text is still recorded for ".".
void VimEngine::setEnabled(VimHost& h, bool on) {
  if (on == enabled_) return;
  h.observe();
  if (vim.mode == VimMode::Insert) {
    vim.mode = VimMode::Normal;
    vimEndInsert(h);
  }
  vim.mode = VimMode::Normal;
  vim.keys.clear();
  vim.recording = false;
  h.setGroup(VimGroup::None);
  enabled_ = on;
  if (on) vimSettle(h);
}

}  // namespace oskel::editor
