// keybindings.json: the user's keyboard shortcuts in VS Code's format (a JSON list of
// {"key", "command", "args", "when"} objects; comments and trailing commas allowed), key strokes
// and accelerators, chord lookup with removals and when-clauses, and watching the file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/ui/input/keys.h"
#include "oskel/keymap/when.h"

namespace oskel::keymap {

// One key press: modifiers and key code.
struct Stroke {
  navo::ui::Modifiers Mods = navo::ui::Modifiers::kNone;
  navo::ui::Key Key = navo::ui::Key::kNone;

  // The label of the stroke: "Ctrl", "Alt", "Shift", "Cmd" (for Super) in that order and the
  // key's display name, joined with "+" ("Ctrl+Shift+P").
  std::string Accel() const;

  bool operator==(const Stroke&) const = default;
};

struct Binding {
  // One stroke, or several for a chord; never empty.
  std::vector<Stroke> Keys;
  // The command as written; a leading "-" removes the command named by the rest.
  std::string Command;
  // The entry's "args" as written in the file (comments and trailing commas removed): the raw
  // JSON text of the value, so numbers keep every digit; empty when absent.
  std::string Args;
  // The parsed "when", or null when the entry has none.
  std::shared_ptr<const keymap::When> When;

  // Whether the command begins with "-".
  bool Removal() const { return !Command.empty() && Command[0] == '-'; }
};

struct LookupResult {
  // The binding that answers the typed strokes, or null.
  const Binding* binding = nullptr;
  // A longer chord begins with the typed strokes: wait for the next stroke.
  bool pending = false;
};

// A parsed keybindings file. Immutable once parsed; a reload makes a new one.
struct Map {
  std::vector<Binding> Bindings;  // in file order
  std::vector<std::string> Errors;  // one per rejected entry, in file order

  // The binding for the strokes typed so far. Bindings later in the file win; a removal acts on
  // the bindings before it; a longer chord with the same first strokes makes the answer pending.
  LookupResult Lookup(const std::vector<Stroke>& typed, const Predicate& pred) const;
  // Whether some binding (removals included) begins with the stroke.
  bool Binds(const Stroke& stroke) const;
  // Whether some removal names one of the commands, whatever its keys.
  bool Removes(const std::vector<std::string>& commands) const;
  // The keys of the last binding of one of the commands that has no when-clause and no args.
  std::optional<std::vector<Stroke>> Last(const std::vector<std::string>& commands) const;
};

// The same operations on a map that may be missing: a missing map finds nothing.
LookupResult Lookup(const Map* map, const std::vector<Stroke>& typed, const Predicate& pred);
bool Binds(const Map* map, const Stroke& stroke);
bool Removes(const Map* map, const std::vector<std::string>& commands);
std::optional<std::vector<Stroke>> Last(const Map* map, const std::vector<std::string>& commands);

// keybindings.json in the folder of settings.json; empty for an empty argument.
std::string Path(std::string_view settings_path);

// Removes // and /* */ comments and the commas that stand before "]" or "}"; strings are kept.
std::string StripJSONC(std::string_view text);

// Lists and objects nested deeper than this make a keybindings file invalid.
inline constexpr int kMaxJsonDepth = 64;

// Parses a keybindings file. A text that is not a JSON list (after stripping) is an error; a bad
// entry is left out and described in Errors ("\"key\": message").
base::Result<Map> Parse(std::string_view text);
// Reads and parses a file; a missing file gives an empty map.
base::Result<Map> Load(const std::string& path);

// A chord: strokes separated by white space ("ctrl+k ctrl+c"). Error "no key" when empty.
base::Result<std::vector<Stroke>> ParseKeys(std::string_view text);
// One stroke: modifiers and a key name joined by "+", any case. Errors "unknown modifier \"x\""
// and "unknown key \"x\"".
base::Result<Stroke> ParseStroke(std::string_view text);
// An accelerator of the command table ("CmdOrCtrl+Shift+P", "Control+S"); no value when it
// does not parse. Not split at blanks.
std::optional<Stroke> ParseAccel(std::string_view text);

// Stops a watch; safe to call more than once.
using StopFunc = std::function<void()>;

// Watches the keybindings file: 80 ms after the last change of the file (any kind, removal
// included) it is loaded and `callback` gets the map (or the error) on the watcher's task.
// An empty path watches nothing.
base::Result<StopFunc> Watch(const std::string& path,
                             std::function<void(base::Result<Map>)> callback,
                             base::Clock& clock = base::RealClock());

}  // namespace oskel::keymap
