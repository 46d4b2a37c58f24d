// The keybindings file: loading it into the keyboard state, following outside edits through the
// file watch, and the panel's draft, which is saved only when it parses and when nobody changed
// the file since the draft was loaded.
#include "base/file.h"
#include "base/strings.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

// Keymaps enter the keyboard state through acceptKeybindings, whether from the first load, the
// watch or a saved draft, so a bad one is refused in one place. The watch callback and the save
// job reach that state through follow-ups on the UI thread. The panel's draft is separate from the
// map in force: reloading fills it along with a snapshot of the file's bytes, and saving checks
// the file against that snapshot, writes the draft, then installs the parsed map.
const std::string_view kNewKeybindingsText =
    "// Keyboard shortcuts, in VS Code's format: \"key\" is a key or a chord as\n"
    "// \"ctrl+. s\", \"command\" is a command of Pelko Code's or of VS Code's, and\n"
    "// \"when\" when it applies, as \"editorTextFocus\" or \"terminalFocus\".\n"
    "[\n"
    "]\n";

namespace {

std::string joinErrors(const std::vector<std::string>& errors) {
  std::string out;
  for (const std::string& e : errors) {
    if (!out.empty()) out += "; ";
    out += e;
  }
  return out;
}

}  // namespace

std::string Keys::keybindingsPath() {
  app_.prefs().ensureSettings();
  return oskel::keymap::Path(app_.prefs().settingsPath());
}

void Keys::loadKeybindings() {
  std::string path = keybindingsPath();
  if (path.empty()) return;
  acceptKeybindings(oskel::keymap::Load(path));
}

// One entry error refuses the whole map: the old mapping stays in force, and the messages go both
// to the panel's error line and to the application's error report.
bool Keys::acceptKeybindings(base::Result<oskel::keymap::Map> parsed) {
  KeyboardState& st = ensureKeys();
  std::string error;
  if (!parsed) {
    error = parsed.error().Message();
  } else if (!parsed->Errors.empty()) {
    error = joinErrors(parsed->Errors);
  }
  if (!error.empty()) {
    st.error = error;
    app_.reportError("Keybindings: " + error);
    return false;
  }
  st.mapping = std::make_shared<const oskel::keymap::Map>(std::move(*parsed));
  st.error.clear();
  // A pending chord was typed against the old map, so it is dropped along with the held-key flag.
  resetKeys();
  return true;
}

void Keys::startKeybindingsWatch() {
  ensureKeys();
  // A running watch is stopped first, so starting twice leaves one watch and not two that both
  // post maps.
  stopKeybindingsWatch();
  auto stop = oskel::keymap::Watch(keybindingsPath(), [this](base::Result<oskel::keymap::Map> read) {
    auto shared = std::make_shared<base::Result<oskel::keymap::Map>>(std::move(read));
    app_.post([this, shared] { acceptKeybindings(std::move(*shared)); });
  });
  if (!stop) {
    app_.reportError("Keybindings watch: " + stop.error().Message());
    return;
  }
  state_->stop = std::move(*stop);
}

void Keys::stopKeybindingsWatch() {
  if (!state_ || !state_->stop) return;
  auto stop = std::move(state_->stop);
  // The field is cleared before the call, so a nested or repeated stop returns at the guard above.
  state_->stop = nullptr;
  stop();
}

void Keys::openKeybindings() {
  KeyboardState& st = ensureKeys();
  app_.closeSettingsPanel();
  st.open = true;
  resetKeys();
  reloadKeybindingsDraft();
}

void Keys::closeKeybindings() {
  KeyboardState& st = ensureKeys();
  if (st.chain) cancelCommandMacro();
  st.open = false;
  app_.focusActiveDocument();
}

void Keys::reloadKeybindingsDraft() {
  KeyboardState& st = ensureKeys();
  std::string path = keybindingsPath();
  if (path.empty()) {
    st.error = "No settings directory is available";
    return;
  }
  auto bytes = base::ReadFile(path);
  // A missing file is no error here: it gives the starter text. Other read failures keep the old
  // draft and set existed to false, so a later save is refused if the file can be read by then.
  if (!bytes && !base::Is(bytes.error(), base::kNotExist)) {
    st.existed = false;
    st.error = bytes.error().Message();
    return;
  }
  st.existed = bytes.has_value();
  if (bytes) {
    st.base = *bytes;
    st.draft = *bytes;
  } else {
    st.base.reset();
    st.draft = std::string(kNewKeybindingsText);
  }
  st.error.clear();
}

void Keys::saveKeybindings() {
  KeyboardState& st = ensureKeys();
  auto parsed = oskel::keymap::Parse(st.draft);
  if (!parsed) {
    st.error = parsed.error().Message();
    return;
  }
  if (!parsed->Errors.empty()) {
    st.error = joinErrors(parsed->Errors);
    return;
  }
  std::string path = keybindingsPath();
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (path.empty() || settings == nullptr) {
    st.error = "No settings directory is available";
    return;
  }
  auto map = std::make_shared<oskel::keymap::Map>(std::move(*parsed));
  // The job gets copies, since the panel's state belongs to the UI thread.
  std::string draft = st.draft;
  std::optional<std::string> base = st.base;
  bool existed = st.existed;
  std::string before = app_.status();
  app_.job("Saving keybindings…",
           [this, settings, path, draft, base, existed, map,
            before](std::stop_token) -> base::Result<std::function<void()>> {
             // Compare the file with the snapshot the draft was loaded from, so an outside edit made in
             // between is refused rather than overwritten.
             base::Status outcome = base::Ok();
             // Existence and bytes must both match. With existed false and the file still missing,
             // the draft is written; a file created since gives true against false and is refused,
             // as is a deleted one or one whose text went from [] to [ ].
             auto now = base::ReadFile(path);
             if (!now && !base::Is(now.error(), base::kNotExist)) {
               outcome = base::Fail(now.error());
             } else if (now.has_value() != existed || (now && (!base || *now != *base))) {
               outcome = base::Fail("keybindings changed on disk; Reload keybindings before applying");
             } else {
               outcome = settings->PersistKeybindings(draft);
             }
             return std::function<void()>([this, outcome, draft, map, before] {
               KeyboardState& st = ensureKeys();
               if (!outcome) {
                 st.error = outcome.error().Message();
                 app_.setStatus(before);
                 return;
               }
               // The saved text becomes the new snapshot, so a second Apply without a reload is
               // not taken for an outside edit.
               st.base = draft;
               st.existed = true;
               acceptKeybindings(std::move(*map));
               app_.setStatus("Keybindings saved");
             });
           });
}

void Keys::openKeybindingsJSON() {
  ensureKeys();
  std::string path = keybindingsPath();
  if (path.empty()) {
    app_.reportError("No settings directory is available");
    return;
  }
  app_.prefs().openPreferenceJSON(path, "keyboard shortcuts JSON",
                                  [] { return base::Result<std::string>(std::string(kNewKeybindingsText)); });
}

}  // namespace pelko
