// The keys of a logical window: key dispatch with chords over the built-in shortcuts and the
// user's keybindings file, the keybindings panel, the command macro ("runCommands"), the commands
// a binding may name directly ("type", "vscode.open", ...), the indexed tab and project shortcuts
// and the editor and terminal key routes.
//
// Threads: everything here runs on the window's UI thread. The file watch and the save job run
// off it and hand their results back through the window's post queue; the keyboard state is only
// ever touched by the UI thread.
//
// Sections of the implementation: shortcuts.cpp (the default strokes, the window's built-in
// shortcuts, defaultKeyDisabled, labels, Escape), dispatch.cpp (keyStroke, keyInput, windowKeys,
// the when-context), keybindings_file.cpp and keybindings_view.cpp (the file and its panel),
// macro.cpp (runCommands), binding.cpp (runBinding), routes.cpp (editor and terminal routes and
// the indexed shortcuts).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/input/input_event.h"
#include "oskel/keymap/keymap.h"
#include "workbench/commands/commands.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

class Application;

// Where the focused element lives: the place of every key event and the input of the
// when-context.
enum class KeyPlace : int {
  kWindow = 0,         // no focused element takes part in key routing
  kEditorText = 1,     // the active document's text view
  kTextInput = 2,      // text inputs and text areas made through takeKeys
  kTerminal = 3,       // a session's or shell's terminal
  kExplorer = 4,       // the explorer tree
  kDiffReview = 5,     // the review list of the split diff view
  kImage = 6,          // an image tab or an SVG preview
  kSearchResults = 7,  // the result list of search in files
  kScmList = 8,        // the change list of the source-control panel
};

// A command with a default accelerator and the stroke it parses to.
struct CommandShortcut {
  std::string_view id;
  oskel::keymap::Stroke stroke;
  bool overlay = false;  // registered as an overlay shortcut among the window's built-in ones
};

// One command with its default accelerator text, in the command table's order.
struct DefaultAccel {
  std::string_view id;
  std::string_view accel;
};
// Every command of the table that has a default accelerator, in table order.
const std::vector<DefaultAccel>& defaultAccels();
// The 29 built-in window shortcuts, in table order, with their strokes.
const std::vector<CommandShortcut>& builtinShortcuts();
// The accelerators that only the menu bar routes ("file.save", the find rows and the editor rows);
// the window's own shortcuts leave them to it.
const std::vector<CommandShortcut>& menuShortcuts();

// One step of a command macro.
struct BindingStep {
  std::string name;
  std::optional<std::string> args;  // raw JSON text
  KeyPlace where = KeyPlace::kWindow;
};

// The running command macro.
struct CommandMacro {
  std::vector<BindingStep> steps;  // still to run; the first is next
  std::string root;                // the window's root when the macro began
  uint64_t failures = 0;           // the window's failure count when the macro began
  bool executing = false;          // a step runs at this moment
  bool waitGit = false;            // the last step was a Git command
  bool ready = true;               // the previous step's follow-up has run
  int done = 0;                    // steps run so far
  int budget = 1024;               // steps this macro may still run
  KeyPlace where = KeyPlace::kWindow;
  uint64_t terminal = 0;    // the addressed terminal's identity at the start (0: none)
  uint64_t generation = 0;  // its generation at the start
  int64_t column = -1;      // the workspace's current column (-1: none)
  uint64_t serial = 0;      // tells this macro from one started after it
};

// Limits of command macros.
inline constexpr size_t kMacroListLimit = 256;
inline constexpr int kMacroBudget = 1024;

// The five lines a new keybindings file starts with.
extern const std::string_view kNewKeybindingsText;

// The keyboard state of one window: created on first use, never replaced.
struct KeyboardState {
  std::shared_ptr<const oskel::keymap::Map> mapping = std::make_shared<oskel::keymap::Map>();
  std::vector<oskel::keymap::Stroke> chord;   // the pending chord's strokes
  std::string root;                           // the window's root when the chord began
  navo::ui::Key held = navo::ui::Key::kNone;  // the key whose key-down a binding consumed
  bool holding = false;                       // from that key-down to its key-up
  KeyPlace focus = KeyPlace::kWindow;         // the focused element's place this frame
  KeyPlace heldPlace = KeyPlace::kWindow;     // where the held key-down was consumed
  oskel::keymap::StopFunc stop;               // stops the file watch
  bool open = false;                          // the keybindings panel is shown
  std::string draft;                          // the panel's text
  std::string error;                          // the panel's error line
  std::optional<std::string> base;            // the file's bytes when the draft was loaded or saved
  bool existed = false;                       // whether the file existed then
  std::unique_ptr<CommandMacro> chain;        // the running command macro
};

// Resolves the argument of "vscode.open" against a local workspace root: a "file://" URI (one
// local file), "~/" under home, a relative path under the root; absolute paths and remote
// locations stay as they are. The answer is cleaned. `home` is asked only for "~/".
base::Result<std::string> resolveBindingPath(std::string_view value, std::string_view root,
                                             const std::function<base::Result<std::string>()>& home);

// The value the file prompt of "explorer.newFile" and "explorer.newFolder" starts with: the
// target folder (the selected folder, or the selected file's folder) relative to the root with
// "/" between parts and a trailing "/"; empty when the target is the root or nothing is selected.
base::Result<std::string> explorerPrefill(std::string_view root, std::string_view selected,
                                          bool selectedIsDir);

class Keys {
 public:
  explicit Keys(Application& app);
  ~Keys();
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // ---- keyboard state ----
  KeyboardState& ensureKeys();
  // The state when it exists, else null.
  const KeyboardState* state() const { return state_.get(); }
  // A chord is pending or a bound key is held.
  bool chording() const;
  // Whether a key chord waits for its next key.
  bool chordPending() const { return state_ && !state_->chord.empty(); }
  // Empties the chord and clears holding.
  void resetKeys();
  // The user's keymap in force (empty until a file is accepted).
  const oskel::keymap::Map& mapping();

  // ---- dispatch ----
  // Feeds one stroke to the user keymap; true when it was consumed.
  bool keyStroke(navo::ui::Modifiers mods, navo::ui::Key key, KeyPlace place);
  // The input handler of a routed element.
  bool keyInput(KeyPlace place, navo::ui::InputEvent& ev);
  // A key-up wherever the window delivers it: clears holding for the held key.
  void keyUp(navo::ui::Key key);
  // Routes a focused element through the user keymap at the place.
  navo::ui::Element takeKeys(navo::ui::Element el, KeyPlace place);
  // The framework's text input and text area, routed as text input.
  navo::ui::Element textInput(navo::ui::Context& c, std::string* text);
  navo::ui::Element textArea(navo::ui::Context& c, std::string* text);
  // Per frame: the start (focus back to window, macro pumped) and the end (window-level user
  // bindings, the built-in shortcuts on the root element).
  void beginFrame(navo::ui::Context& c);
  void endFrame(navo::ui::Context& c, navo::ui::Element root);
  // Registers the window-level user bindings for this frame.
  void windowKeys(navo::ui::Context& c);
  // The user keymap's answer for the typed strokes at the place (Lookup of the keymap with this
  // window's when-context, through an index by key-sequence prefix).
  oskel::keymap::LookupResult lookup(const std::vector<oskel::keymap::Stroke>& typed, KeyPlace place);
  // Whether a context key of when-clauses holds at the place.
  bool whenContext(KeyPlace place, std::string_view name);

  // ---- default strokes ----
  // Whether the user's keymap takes the default stroke (mods, key) of the command.
  bool defaultKeyDisabled(std::string_view id, navo::ui::Modifiers mods, navo::ui::Key key);
  // Registers an element (or overlay) shortcut unless the user took it; true when it fired.
  bool defaultShortcut(navo::ui::Element el, std::string_view id, navo::ui::Modifiers mods,
                       navo::ui::Key key);
  bool defaultOverlay(navo::ui::Element el, std::string_view id, navo::ui::Modifiers mods, navo::ui::Key key);
  // Escape in an overlay: true when the overlay should close.
  bool escapeOverlay(navo::ui::Element el);
  // The shortcut text shown beside a command whose default accelerator is accel.
  std::string shortcutLabel(std::string_view id, std::string_view accel);
  // Registers the built-in shortcuts on the root element.
  void commandShortcuts(navo::ui::Context& c, navo::ui::Element root);

  // ---- indexed shortcuts ----
  struct Indexed {
    int index = 0;         // 0..7 for the digits 1..8, -1 for 9 (the last)
    bool project = false;  // Ctrl+Alt: a project tab
    bool applies = false;
  };
  Indexed indexedShortcut(navo::ui::Modifiers mods, navo::ui::Key key);
  void runIndexedShortcut(navo::ui::Modifiers mods, navo::ui::Key key);
  void indexedShortcuts(navo::ui::Context& c);

  // ---- editor and terminal routes ----
  // The key route of the active document's text view: user bindings, then the editor's fixed
  // keys; true consumes the event.
  bool documentKeyInput(oskel::editor::Document& doc, const navo::ui::InputEvent& ev);
  // Installs that route and the read-only test of chords on a document.
  void routeDocument(oskel::editor::Document& doc);
  // The terminal's key hook; true drops the key. `terminal` names the terminal (0: none).
  bool terminalKey(uint64_t terminal, uint64_t generation, navo::ui::Modifiers mods, navo::ui::Key key);

  // ---- keybindings file and panel ----
  void loadKeybindings();
  bool acceptKeybindings(base::Result<oskel::keymap::Map> parsed);
  void startKeybindingsWatch();
  void stopKeybindingsWatch();
  void openKeybindings();
  void closeKeybindings();
  void reloadKeybindingsDraft();
  void saveKeybindings();
  void openKeybindingsJSON();
  // keybindings.json beside settings.json; empty without a settings path.
  std::string keybindingsPath();
  bool panelOpen() const { return state_ && state_->open; }
  // Hides the keyboard-shortcuts panel without touching a running macro (another panel opens).
  void hidePanel() {
    if (state_) state_->open = false;
  }
  void keybindingsView(navo::ui::Context& c);

  // ---- command macro ----
  bool startCommandMacro(std::string_view args, KeyPlace place);
  void pumpCommandMacro(navo::ui::Context& c);
  void cancelCommandMacro();
  bool commandMacroRunning() const { return state_ && state_->chain != nullptr; }
  const CommandMacro* macro() const { return state_ ? state_->chain.get() : nullptr; }
  bool macroIOBusy();
  bool macroPromptOpen();
  void commandMacroView(navo::ui::Context& c);

  // ---- binding commands ----
  bool runBinding(std::string_view name, const std::optional<std::string>& args, KeyPlace place);
  bool openBindingFile(const std::optional<std::string>& args);
  bool bindingExplorerAction(std::string_view name);

 private:
  // Posts an empty task so the window builds another frame.
  void wake();
  void runDeferred(const oskel::keymap::Binding& binding, std::string root, KeyPlace place);

  // The keymap indexed by key-sequence prefix: every binding is listed (in file order) under
  // each prefix of its keys. A lookup only ever involves the bindings that begin with the typed
  // strokes (removals included, whose keys must equal them), so it reads one list instead of
  // scanning the whole map; the answer is the same as Lookup of the whole map.
  struct KeyIndex {
    std::shared_ptr<const oskel::keymap::Map> map;
    std::unordered_map<std::string, std::vector<uint32_t>> byPrefix;
    std::vector<std::string> removed;  // the commands that removal entries name
    // The bindings' first strokes packed (firstStroke), sorted: the windows' fixed keys ask
    // whether a binding takes each of them every frame, found here without making a key string.
    std::vector<uint32_t> firstStrokes;
  };
  const KeyIndex& keyIndex();
  // Whether some binding begins with the stroke; whether a removal names one of the commands.
  bool bindsFirst(const oskel::keymap::Stroke& stroke);
  bool removesAny(const std::vector<std::string>& names);

  // What the window-level strokes of a frame depend on.
  struct WindowKeysKey {
    std::shared_ptr<const oskel::keymap::Map> map;  // held, so its address is never reused meanwhile
    std::vector<oskel::keymap::Stroke> chord;
    bool readOnly = false, terminalOpen = false, terminalMade = false;
    bool operator==(const WindowKeysKey&) const = default;
  };

  Application& app_;
  std::unique_ptr<KeyboardState> state_;
  std::vector<CommandShortcut> defaults_;  // the default strokes, built on first need
  KeyIndex index_;
  WindowKeysKey windowCacheKey_;
  uint64_t macroSerial_ = 0;
  std::vector<oskel::keymap::Stroke> windowStrokes_;
  std::vector<uint64_t> focusChain_;  // commandShortcuts' scratch, kept between frames
  // The built-in shortcuts the keymap leaves to commands that exist and are built, each with its
  // command's availability test found once: what commandShortcuts walks in every frame. Made
  // again when the keymap is replaced (the map is held, so its address is not reused meanwhile).
  struct RoutedShortcut {
    const CommandShortcut* shortcut = nullptr;
    CommandCheck check;
  };
  std::shared_ptr<const oskel::keymap::Map> routedMap_;
  std::vector<RoutedShortcut> routed_;
};

}  // namespace pelko
