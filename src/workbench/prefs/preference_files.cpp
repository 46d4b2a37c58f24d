// The preference files besides the settings wiring: editor.json, the legacy backup of the Vim
// switch, and creating a preference file from a seed before it is opened as a document.
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "physicalpath/physicalpath.h"
#include "workbench/app/application.h"
#include "workbench/files/local_path.h"
#include "workbench/prefs/prefs.h"

namespace pelko {

namespace settings = oskel::settings;

namespace {

constexpr std::string_view kEditorFile = "editor.json";

}  // namespace

// ---- editor.json ----

base::Result<bool> loadEditorPreferences(const std::string& storeRoot) {
  auto text = base::ReadFile(base::filepath::Join(storeRoot, kEditorFile));
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return false;
    return base::Fail(text.error());
  }
  auto doc = base::ParseJson(*text);
  if (!doc) return base::Fail(doc.error());
  if (!doc->is_object()) return base::Fail("editor.json: not a JSON object");
  auto vim = doc->find("Vim");
  if (vim == doc->end()) return false;
  if (!vim->is_boolean()) return base::Fail("editor.json: \"Vim\" is not true or false");
  return vim->get<bool>();
}

base::Status writeEditorPreferences(const std::string& storeRoot, bool vim) {
  std::string text = std::string("{\n  \"Vim\": ") + (vim ? "true" : "false") + "\n}";
  base::AtomicWriteOptions options;
  options.mode = 0600;
  options.force_mode = true;
  return base::WriteFileAtomic(base::filepath::Join(storeRoot, kEditorFile), text, options);
}

void Prefs::loadLegacyEditorPreferences() {
  if (root_.empty()) return;
  auto vim = loadEditorPreferences(root_);
  if (!vim) {
    app_.reportError("Editor settings: " + vim.error().Message());
    vimEnabled_ = false;
    return;
  }
  vimEnabled_ = *vim;
}

void Prefs::saveEditorPreferences() {
  bool wanted = vimEnabled_;
  ensureSettings();
  settings::Prefs copy = settings_->prefs();
  copy.Vim = wanted;
  if (auto st = settings_->PersistPrefs(copy); !st) {
    vimEnabled_ = settings_->prefs().Vim;
    app_.reportError("Editor settings: " + st.error().Message());
    return;
  }
  vimEnabled_ = wanted;
  applyPreferences();
  if (!root_.empty()) {
    // settings.json holds the switch; a failed backup leaves it saved there.
    if (auto st = writeEditorPreferences(root_, wanted); !st)
      app_.reportError("Legacy editor preference backup: " + st.error().Message());
  }
}

// ---- seeding a preference file ----

PreferenceSeed settingsSeed(oskel::settings::Prefs prefs) {
  return [prefs = std::move(prefs)]() -> base::Result<std::string> { return settings::EncodePrefs(prefs); };
}

base::Status seedPreferenceJSON(const std::string& path, const PreferenceSeed& seed) {
  TRY(validateLocalFile(path));
  if (auto st = base::Lstat(path); st) {
    return base::Ok();  // something is there: it is opened as it is
  } else if (!base::Is(st.error(), base::kNotExist)) {
    return base::Fail(st.error());
  }
  std::string bytes = TRY(seed());
  // Checked again at the folder's physical path, which the exclusive create below writes into.
  std::string folder = TRY(physicalpath::Resolve(base::filepath::Dir(path)));
  std::string target = base::filepath::Join(folder, base::filepath::Base(path));
  TRY(validateLocalFile(target));
  if (auto st = base::CreateExclusive(target, bytes, 0600); !st) {
    if (base::Is(st.error(), base::kExist)) return base::Ok();  // created meanwhile: that file wins
    return st;
  }
  return base::Ok();
}

// ---- opening a preference file ----

void Prefs::openSettingsJSON() {
  ensureSettings();
  openPreferenceJSON(settingsPath(), "settings JSON", settingsSeed(settings_->prefs()));
}

void Prefs::openPreferenceJSON(const std::string& path, std::string_view label, PreferenceSeed seed) {
  if (path.empty() || app_.busy()) return;
  app_.job("Opening " + std::string(label) + "…",
           [this, path, label = std::string(label),
            seed = std::move(seed)](std::stop_token) -> base::Result<std::function<void()>> {
             TRY(seedPreferenceJSON(path, seed));
             return std::function<void()>([this, path, label] {
               if (auto st = app_.openPreferenceDocument(path); !st)
                 app_.reportError("Open " + label + ": " + st.error().Message());
             });
           });
}

}  // namespace pelko
