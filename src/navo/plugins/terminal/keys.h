// Keyboard tables of the terminal: the toolkit's key codes as the library's physical key codes,
// US-layout shifted symbols, the key bindings of terminal actions and how the caller's bindings
// merge over the defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "navo/ui/input/keys.h"

namespace navo::plugins::terminal {

// What a bound key stroke does (the view performs it).
enum class Action : int {
  ActionNone = 0,  // in user bindings: removes the default of its stroke
  ActionIgnore = 1,
  ActionCopy = 2,
  ActionPaste = 3,
  ActionSelectAll = 4,
  ActionClearScrollback = 5,
  ActionZoomIn = 6,
  ActionZoomOut = 7,
  ActionZoomReset = 8,
  ActionPageUp = 9,
  ActionPageDown = 10,
  ActionScrollTop = 11,
  ActionScrollBottom = 12,
};
using enum Action;

struct Keybind {
  ui::Modifiers Mods = ui::Modifiers::kNone;
  ui::Key Key = ui::Key::kNone;
  terminal::Action Action = ActionNone;
  // When the action cannot be performed, the key goes on to the program instead of being
  // swallowed.
  bool Performable = false;
  bool operator==(const Keybind&) const = default;
};

// One toolkit key: the library's key code and the key's unshifted character (0: none).
struct LibraryKey {
  int Key = 0;
  char32_t Char = 0;
};
// The library key of a toolkit key; none for keys the table does not hold.
std::optional<LibraryKey> libraryKey(ui::Key key);

// A character as a key press: the library key, the unshifted character and whether Shift is
// implied. Characters up to 127 only; control characters give none.
struct RuneKey {
  int Key = 0;
  char32_t Char = 0;
  bool Shift = false;
};
std::optional<RuneKey> keyOfRune(char32_t c);
// The US-layout symbol Shift gives on a key that is not a letter ('!' for 1); 0 for none.
char32_t shiftedKey(ui::Key key);

// The default bindings of an operating system ("windows", "darwin", anything else).
std::vector<Keybind> defaultKeybinds(std::string_view os);
// The defaults of the running system.
std::vector<Keybind> DefaultKeybinds();
// The defaults (or none) with the user's bindings merged over them: each user binding removes
// every binding of its stroke and is then appended unless its action is ActionNone.
std::vector<Keybind> mergeKeybinds(const std::vector<Keybind>& user, bool noDefaults);

struct Bound {
  terminal::Action Action = ActionNone;
  bool Performable = false;
};
// The first binding whose modifiers (compared exactly) and key equal the stroke.
std::optional<Bound> binding(const std::vector<Keybind>& binds, ui::Modifiers mods, ui::Key key);
// The first stroke bound to an action, for menus.
std::optional<Keybind> shortcut(const std::vector<Keybind>& binds, Action action);

}  // namespace navo::plugins::terminal
