// Key dispatch: one keyboard state per window feeds key strokes to the user's keymap, keeps a
// pending chord, holds a bound key until its key-up, and registers the window-level bindings.
#include <algorithm>

#include "navo/ui/frame/engine.h"
#include "navo/ui/text/textinput.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;
using oskel::keymap::Stroke;

namespace {

// Whether when-clauses see a Windows system: the Windows build, also under Wine.
#ifdef _WIN32
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

// The bytes of a key sequence: the index's key.
std::string sequenceKey(const Stroke* strokes, size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    auto key = static_cast<uint16_t>(strokes[i].Key);
    out.push_back(static_cast<char>(strokes[i].Mods));
    out.push_back(static_cast<char>(key & 0xff));
    out.push_back(static_cast<char>(key >> 8));
  }
  return out;
}

// A stroke as one word: its modifiers above its key.
uint32_t firstStroke(const Stroke& s) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s.Mods)) << 16 | static_cast<uint16_t>(s.Key);
}

bool startsWith(const std::vector<Stroke>& keys, const std::vector<Stroke>& prefix) {
  return keys.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), keys.begin());
}

}  // namespace

Keys::Keys(Application& app) : app_(app) {}

Keys::~Keys() { stopKeybindingsWatch(); }

KeyboardState& Keys::ensureKeys() {
  if (!state_) {
    state_ = std::make_unique<KeyboardState>();
    loadKeybindings();
  }
  return *state_;
}

const oskel::keymap::Map& Keys::mapping() { return *ensureKeys().mapping; }

bool Keys::chording() const { return state_ && (!state_->chord.empty() || state_->holding); }

void Keys::resetKeys() {
  if (!state_) return;
  state_->chord.clear();
  state_->holding = false;
}

void Keys::wake() {
  app_.post([] {});
}

bool Keys::whenContext(KeyPlace place, std::string_view name) {
  using P = KeyPlace;
  auto in = [place](std::initializer_list<P> places) {
    return std::find(places.begin(), places.end(), place) != places.end();
  };
  if (name == "isWindows") return kIsWindows;
  if (name == "inputFocus") return in({P::kEditorText, P::kTextInput, P::kTerminal});
  if (name == "textInputFocus") return in({P::kEditorText, P::kTextInput});
  if (name == "editorTextFocus") return place == P::kEditorText;
  if (name == "editorFocus") return in({P::kEditorText, P::kDiffReview, P::kImage});
  if (name == "editorHasSelection") return place == P::kEditorText && app_.activeDocumentHasSelection();
  if (name == "editorReadonly") return app_.activeDocumentReadOnly();
  if (name == "terminalFocus" || name == "terminalTextSelectedInFocused") return place == P::kTerminal;
  if (name == "terminalIsOpen") return app_.currentTerminal().first != 0;
  if (name == "terminalHasBeenCreated") return app_.anyTerminal();
  if (name == "terminalProcessSupported") return true;
  if (name == "listFocus" || name == "sideBarFocus")
    return in({P::kExplorer, P::kSearchResults, P::kScmList});
  if (name == "filesExplorerFocus" || name == "explorerViewletFocus") return place == P::kExplorer;
  if (name == "explorerViewletVisible" || name == "sideBarVisible") return true;
  return false;
}

const Keys::KeyIndex& Keys::keyIndex() {
  KeyboardState& st = ensureKeys();
  if (index_.map == st.mapping) return index_;
  index_ = KeyIndex{};
  index_.map = st.mapping;
  const auto& bindings = st.mapping->Bindings;
  for (uint32_t i = 0; i < bindings.size(); ++i) {
    const oskel::keymap::Binding& b = bindings[i];
    for (size_t n = 1; n <= b.Keys.size(); ++n) index_.byPrefix[sequenceKey(b.Keys.data(), n)].push_back(i);
    if (!b.Keys.empty()) index_.firstStrokes.push_back(firstStroke(b.Keys.front()));
    if (b.Removal()) index_.removed.push_back(b.Command.substr(1));
  }
  std::vector<uint32_t>& first = index_.firstStrokes;
  std::sort(first.begin(), first.end());
  first.erase(std::unique(first.begin(), first.end()), first.end());
  return index_;
}

// Map::Lookup over the bindings that begin with the typed strokes: later entries win, a removal
// acts on the entries before it for its own keys, and a longer binding whose when-clause holds
// makes the answer pending.
oskel::keymap::LookupResult Keys::lookup(const std::vector<Stroke>& typed, KeyPlace place) {
  const KeyIndex& ix = keyIndex();
  if (typed.empty()) return {};
  auto it = ix.byPrefix.find(sequenceKey(typed.data(), typed.size()));
  if (it == ix.byPrefix.end()) return {};
  const auto& bindings = ix.map->Bindings;
  auto pred = [this, place](std::string_view n) { return whenContext(place, n); };
  std::vector<std::string_view> removed;
  const oskel::keymap::Binding* result = nullptr;
  for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
    const oskel::keymap::Binding& b = bindings[*i];
    if (b.Removal()) {
      if (b.Keys.size() == typed.size()) removed.push_back(std::string_view(b.Command).substr(1));
      continue;
    }
    if (std::find(removed.begin(), removed.end(), b.Command) != removed.end()) continue;
    if (!oskel::keymap::Eval(b.When.get(), pred)) continue;
    if (b.Keys.size() > typed.size()) return {nullptr, true};
    if (result == nullptr) result = &b;
  }
  return {result, false};
}

bool Keys::bindsFirst(const Stroke& stroke) {
  const std::vector<uint32_t>& first = keyIndex().firstStrokes;
  return std::binary_search(first.begin(), first.end(), firstStroke(stroke));
}

bool Keys::removesAny(const std::vector<std::string>& names) {
  for (const std::string& r : keyIndex().removed)
    if (std::find(names.begin(), names.end(), r) != names.end()) return true;
  return false;
}

bool Keys::keyStroke(ui::Modifiers mods, ui::Key key, KeyPlace place) {
  KeyboardState& st = ensureKeys();
  std::shared_ptr<const oskel::keymap::Map> map = st.mapping;
  if (map->Bindings.empty()) return false;
  std::string root = app_.fileRoot();
  if (!st.chord.empty() && st.root != root) resetKeys();
  std::vector<Stroke> typed = st.chord;
  typed.push_back(Stroke{mods, key});
  auto found = lookup(typed, place);
  if (found.pending) {
    st.chord = std::move(typed);
    st.root = root;
    wake();
    return true;
  }
  if (found.binding != nullptr) {
    st.chord.clear();
    oskel::keymap::Binding binding = *found.binding;
    runDeferred(binding, std::move(root), place);
    wake();
    return true;
  }
  if (st.chord.empty()) return false;
  // The stroke that breaks a chord is consumed and runs nothing.
  st.chord.clear();
  wake();
  return true;
}

void Keys::runDeferred(const oskel::keymap::Binding& binding, std::string root, KeyPlace place) {
  const uint64_t document = app_.activeDocumentKey();
  const uint64_t viewer = app_.activeViewerKey();
  const bool terminalTarget =
      place == KeyPlace::kTerminal || app_.translateCommand(binding.Command) == "session.markTerminalHandled";
  const auto terminal = terminalTarget ? app_.currentTerminal() : std::pair<uint64_t, uint64_t>{0, 0};
  std::optional<std::string> args;
  if (!binding.Args.empty()) args = binding.Args;
  // The command runs after this key's turn and may move the focus (a terminal, a palette): the
  // keys typed after it wait for it, so they reach what it focused.
  app_.services().HoldInput();
  app_.post([this, command = binding.Command, args = std::move(args), root = std::move(root), place, document,
             viewer, terminalTarget, terminal] {
    // Drop the action when what it addressed changed before it ran.
    if (app_.fileRoot() != root) return;
    if (place == KeyPlace::kEditorText && app_.activeDocumentKey() != document) return;
    if (terminalTarget) {
      auto now = app_.currentTerminal();
      if (now.first == 0 || now != terminal) return;
    }
    if (place == KeyPlace::kImage && app_.activeViewerKey() != viewer) return;
    runBinding(command, args, place);
  });
}

bool Keys::keyInput(KeyPlace place, ui::InputEvent& ev) {
  KeyboardState& st = ensureKeys();
  if (ev.Kind == ui::InputKind::kKeyUp) {
    keyUp(ev.Key);
    return false;
  }
  if ((ev.Kind == ui::InputKind::kText || ev.Kind == ui::InputKind::kComposition) && chording()) return true;
  if (ev.Kind != ui::InputKind::kKeyDown) return false;
  if (!keyStroke(ev.Mods, ev.Key, place)) return false;
  st.held = ev.Key;
  st.holding = true;
  st.heldPlace = place;
  return true;
}

void Keys::keyUp(ui::Key key) {
  if (!state_ || !state_->holding || state_->held != key) return;
  state_->holding = false;
  wake();
}

ui::Element Keys::takeKeys(ui::Element el, KeyPlace place) {
  KeyboardState& st = ensureKeys();
  if (el.Focused()) st.focus = place;
  if (st.mapping->Bindings.empty() && place != KeyPlace::kExplorer) return el;
  if (chording()) el.ReadOnly(true);
  auto handler = [this, place](ui::InputEvent& ev) {
    if (place == KeyPlace::kExplorer && app_.explorerInput(ev)) return true;
    return keyInput(place, ev);
  };
  el.HandleKeyFirst(handler);
  el.HandleInput(handler);
  return el;
}

ui::Element Keys::textInput(ui::Context& c, std::string* text) {
  return takeKeys(ui::TextInput(c, text), KeyPlace::kTextInput);
}

ui::Element Keys::textArea(ui::Context& c, std::string* text) {
  return takeKeys(ui::TextArea(c, text), KeyPlace::kTextInput);
}

void Keys::beginFrame(ui::Context& c) {
  KeyboardState& st = ensureKeys();
  st.focus = KeyPlace::kWindow;
  // A window that lost the keyboard drops its chord and any held key: the key-up may never come.
  if (ui::Engine* rt = c.runtime(); rt != nullptr && !rt->focusState.windowFocused && chording()) resetKeys();
  pumpCommandMacro(c);
}

void Keys::endFrame(ui::Context& c, ui::Element root) {
  KeyboardState& st = ensureKeys();
  // A held key's key-up reaches keyInput only through a routed element. When a binding moved the
  // focus to the window or a terminal before the key was released, that key-up can no longer
  // arrive here: holding ends now, or the routed inputs would stay read-only until the window
  // loses focus.
  if (st.holding && (st.focus == KeyPlace::kWindow || st.focus == KeyPlace::kTerminal) &&
      st.focus != st.heldPlace) {
    st.holding = false;
    wake();
  }
  windowKeys(c);
  commandShortcuts(c, root);
}

void Keys::windowKeys(ui::Context& c) {
  KeyboardState& st = ensureKeys();
  if (st.focus != KeyPlace::kWindow || st.open) return;
  std::shared_ptr<const oskel::keymap::Map> map = st.mapping;
  const std::vector<Stroke> chord = st.chord;
  // The strokes to register depend on the keymap, the chord and the few context keys that can
  // change at the window place; they are worked out again only when one of those changed.
  const WindowKeysKey cacheKey{map, chord, app_.activeDocumentReadOnly(), app_.currentTerminal().first != 0,
                               app_.anyTerminal()};
  if (!(cacheKey == windowCacheKey_)) {
    windowCacheKey_ = cacheKey;
    windowStrokes_.clear();
    std::vector<Stroke> seen;
    for (const auto& b : map->Bindings) {
      if (b.Removal() || b.Keys.size() <= chord.size() || !startsWith(b.Keys, chord)) continue;
      const Stroke next = b.Keys[chord.size()];
      if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
      seen.push_back(next);
      std::vector<Stroke> typed = chord;
      typed.push_back(next);
      auto found = lookup(typed, KeyPlace::kWindow);
      if (found.binding != nullptr || found.pending) windowStrokes_.push_back(next);
    }
  }
  for (const Stroke& s : windowStrokes_) {
    if (c.Shortcut(s.Mods, s.Key)) keyStroke(s.Mods, s.Key, KeyPlace::kWindow);
  }
  if (!st.chord.empty() && c.Shortcut(ui::Modifiers::kNone, ui::Key::kEscape)) {
    resetKeys();
    wake();
  }
}

}  // namespace pelko
