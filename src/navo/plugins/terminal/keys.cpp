/*
 * Maps toolkit keys and typed characters to library key codes and decides which terminal action a
 * key stroke runs. One table, built at compile time and indexed by toolkit key code, serves both
 * the lookup by key and the reverse search by character; a second list adds the US-layout symbols
 * that need Shift. Bindings are plain vectors searched from the front, so their order decides
 * which entry wins. The platform's defaults come first, and user bindings are appended once their
 * strokes have been removed from the list.
 */
#include "navo/plugins/terminal/keys.h"

#include <algorithm>
#include <array>

namespace navo::plugins::terminal {

namespace {

using ui::Key;
using ui::Modifiers;

// Must stay above the highest toolkit code used in MakeTable: a larger code would index past the
// array, which fails to compile because the table is a constant expression.
constexpr size_t kKeys = 76;  // toolkit codes 0 (none) to 75 (z)

// Toolkit key code to library key code and unshifted character; code 0 and unmapped keys have
// library key 0.
constexpr std::array<LibraryKey, kKeys> MakeTable() {
  // Value-initialised, so a slot that no call below fills keeps library key 0, which both lookups
  // read as unmapped.
  std::array<LibraryKey, kKeys> t{};
  auto set = [&](Key k, int lib, char32_t c = 0) { t[static_cast<size_t>(k)] = {lib, c}; };
  set(Key::kEnter, 58, 13);
  set(Key::kEscape, 120);
  set(Key::kBackspace, 53);
  set(Key::kTab, 64, 9);
  set(Key::kSpace, 63, ' ');
  set(Key::kDelete, 68);
  set(Key::kInsert, 72);
  set(Key::kHome, 71);
  set(Key::kEnd, 69);
  set(Key::kPageUp, 74);
  set(Key::kPageDown, 73);
  set(Key::kLeft, 76);
  set(Key::kRight, 77);
  set(Key::kUp, 78);
  set(Key::kDown, 75);
  // FunctionKey is given numbers from 1, so i = 0 stores 121 and i = 11 stores 132.
  for (int i = 0; i < 12; ++i) set(ui::FunctionKey(i + 1), 121 + i);
  set(Key::kMinus, 46, '-');
  set(Key::kEqual, 16, '=');
  set(Key::kComma, 5, ',');
  set(Key::kPeriod, 47, '.');
  set(Key::kSlash, 50, '/');
  set(Key::kSemicolon, 49, ';');
  set(Key::kApostrophe, 48, '\'');
  set(Key::kLeftBracket, 3, '[');
  set(Key::kRightBracket, 4, ']');
  set(Key::kBackslash, 2, '\\');
  set(Key::kGrave, 1, '`');
  set(Key::kContextMenu, 55);
  // Library codes run in step with the digit: 0 gets 6 and 9 gets 15.
  for (int d = 0; d < 10; ++d) set(ui::DigitKey(d), 6 + d, static_cast<char32_t>('0' + d));
  // Letters are stored in lower case, 'a' as 20 and 'z' as 45; keyOfRune relies on this when it
  // lowers a capital before searching.
  for (int c = 0; c < 26; ++c) set(ui::LetterKey(static_cast<char>('a' + c)), 20 + c, static_cast<char32_t>('a' + c));
  return t;
}
constexpr std::array<LibraryKey, kKeys> kTable = MakeTable();

struct Shifted {
  char32_t c;
  Key key;
};
// Letters are left out because keyOfRune handles their case itself. A symbol and a key each occur
// once, so searching in either direction has a single answer.
constexpr Shifted kShifted[] = {
    {'!', Key::k1}, {'@', Key::k2}, {'#', Key::k3}, {'$', Key::k4}, {'%', Key::k5}, {'^', Key::k6},
    {'&', Key::k7}, {'*', Key::k8}, {'(', Key::k9}, {')', Key::k0}, {'_', Key::kMinus},
    {'+', Key::kEqual}, {'<', Key::kComma}, {'>', Key::kPeriod}, {'?', Key::kSlash},
    {':', Key::kSemicolon}, {'"', Key::kApostrophe}, {'{', Key::kLeftBracket},
    {'}', Key::kRightBracket}, {'|', Key::kBackslash}, {'~', Key::kGrave},
};

constexpr Modifiers kShift = Modifiers::kShift, kCtrl = Modifiers::kCtrl, kSuper = Modifiers::kSuper;

}  // namespace

std::optional<LibraryKey> libraryKey(ui::Key key) {
  auto i = static_cast<size_t>(key);
  // The range test has to come first, since it guards the table index.
  if (i >= kKeys || kTable[i].Key == 0) return std::nullopt;
  return kTable[i];
}

std::optional<RuneKey> keyOfRune(char32_t c) {
  if (c > 127) return std::nullopt;
  char32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // Enter and Tab carry characters 13 and 9 in the table; this test keeps the search from finding
  // them, so control characters give none.
  if (lower >= ' ') {
    for (const LibraryKey& k : kTable) {
      // 'A' (65) is searched as 'a' (97) and reports Shift because the two differ; 'a' itself
      // reports none.
      if (k.Key != 0 && k.Char == lower) return RuneKey{k.Key, k.Char, lower != c};
    }
  }
  for (const Shifted& s : kShifted) {
    if (s.c == c) {
      const LibraryKey& k = kTable[static_cast<size_t>(s.key)];
      return RuneKey{k.Key, k.Char, true};
    }
  }
  return std::nullopt;
}

char32_t shiftedKey(ui::Key key) {
  for (const Shifted& s : kShifted) {
    if (s.key == key) return s.c;
  }
  return 0;
}

std::vector<Keybind> defaultKeybinds(std::string_view os) {
  if (os == "darwin") {
    // Modifiers are compared exactly, so zooming in is listed both with and without Shift.
    return {
        {kSuper, Key::kC, ActionCopy, false},
        {kSuper, Key::kV, ActionPaste, false},
        {kSuper, Key::kA, ActionSelectAll, false},
        {kSuper, Key::kK, ActionClearScrollback, true},
        {kSuper, Key::kEqual, ActionZoomIn, false},
        {kSuper | kShift, Key::kEqual, ActionZoomIn, false},
        {kSuper, Key::kMinus, ActionZoomOut, false},
        {kSuper, Key::k0, ActionZoomReset, false},
        {kSuper, Key::kPageUp, ActionPageUp, true},
        {kSuper, Key::kPageDown, ActionPageDown, true},
        {kSuper, Key::kHome, ActionScrollTop, true},
        {kSuper, Key::kEnd, ActionScrollBottom, true},
        {kShift, Key::kPageUp, ActionPageUp, true},
        {kShift, Key::kPageDown, ActionPageDown, true},
    };
  }
  std::vector<Keybind> b = {
      {kCtrl | kShift, Key::kC, ActionCopy, false},
      {kCtrl | kShift, Key::kV, ActionPaste, false},
      {kCtrl, Key::kInsert, ActionCopy, false},
      {kShift, Key::kInsert, ActionPaste, false},
      {kCtrl | kShift, Key::kA, ActionSelectAll, false},
      {kCtrl, Key::kEqual, ActionZoomIn, false},
      {kCtrl | kShift, Key::kEqual, ActionZoomIn, false},
      {kCtrl, Key::kMinus, ActionZoomOut, false},
      {kCtrl, Key::k0, ActionZoomReset, false},
  };
  if (os == "windows") {
    // Plain Ctrl+C and Ctrl+V are performable, so they still reach the program when the action
    // cannot be performed. They follow the Ctrl+Shift strokes, which shortcut therefore reports
    // first.
    b.insert(b.end(), {
                          {kCtrl, Key::kC, ActionCopy, true},
                          {kCtrl, Key::kV, ActionPaste, true},
                          {kCtrl | kShift, Key::kK, ActionClearScrollback, true},
                          {kShift, Key::kPageUp, ActionPageUp, true},
                          {kShift, Key::kPageDown, ActionPageDown, true},
                          {kCtrl | kShift, Key::kPageUp, ActionPageUp, true},
                          {kCtrl | kShift, Key::kPageDown, ActionPageDown, true},
                          {kCtrl | kShift, Key::kHome, ActionScrollTop, true},
                          {kCtrl | kShift, Key::kEnd, ActionScrollBottom, true},
                      });
  } else {
    b.insert(b.end(), {
                          {kShift, Key::kPageUp, ActionPageUp, true},
                          {kShift, Key::kPageDown, ActionPageDown, true},
                          {kShift, Key::kHome, ActionScrollTop, true},
                          {kShift, Key::kEnd, ActionScrollBottom, true},
                      });
  }
  return b;
}

std::vector<Keybind> DefaultKeybinds() {
#if defined(_WIN32)
  return defaultKeybinds("windows");
#elif defined(__APPLE__)
  return defaultKeybinds("darwin");
#else
  return defaultKeybinds("linux");
#endif
}

std::vector<Keybind> mergeKeybinds(const std::vector<Keybind>& user, bool noDefaults) {
  std::vector<Keybind> out = noDefaults ? std::vector<Keybind>{} : DefaultKeybinds();
  for (const Keybind& u : user) {
    // Earlier user entries are already in the list, so of two user bindings for one stroke the
    // later wins.
    std::erase_if(out, [&](const Keybind& b) { return b.Mods == u.Mods && b.Key == u.Key; });
    if (u.Action != ActionNone) out.push_back(u);
  }
  return out;
}

std::optional<Bound> binding(const std::vector<Keybind>& binds, ui::Modifiers mods, ui::Key key) {
  for (const Keybind& b : binds) {
    if (b.Mods == mods && b.Key == key) return Bound{b.Action, b.Performable};
  }
  return std::nullopt;
}

std::optional<Keybind> shortcut(const std::vector<Keybind>& binds, Action action) {
  // User bindings sit at the end, so a default stroke that is still present is reported before the
  // user's own.
  for (const Keybind& b : binds) {
    if (b.Action == action) return b;
  }
  return std::nullopt;
}

}  // namespace navo::plugins::terminal
