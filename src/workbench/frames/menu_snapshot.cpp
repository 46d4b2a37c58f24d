// The menu bar's snapshot, its comparison and the accelerator filter of command items.
#include "workbench/frames/menu_snapshot.h"

#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/terminal_keys.h"

namespace pelko {

namespace ui = navo::ui;

bool sameNativeMenu(const NativeMenuSnapshot* old, const NativeMenuSnapshot& fresh) {
  if (old == nullptr) return false;
  const NativeMenuSnapshot& a = *old;
  const NativeMenuSnapshot& b = fresh;
  if (a.owner != b.owner || a.keys.get() != b.keys.get() || a.focus != b.focus || a.notes != b.notes)
    return false;
  if (a.vimControl != b.vimControl || a.sessions != b.sessions || a.autoSave != b.autoSave ||
      a.sidebarRight != b.sidebarRight || a.wordWrap != b.wordWrap || a.vim != b.vim ||
      a.projectTabs != b.projectTabs || a.projectIcons != b.projectIcons || a.blame != b.blame)
    return false;
  if (a.root != b.root || a.theme != b.theme || a.appearance != b.appearance || a.locale != b.locale ||
      a.language != b.language)
    return false;
  return a.recentList() == b.recentList();
}

namespace {

// The window's file root without allocating when it is a session's folder or the project.
void assignFileRoot(Application& app, std::string& out) {
  int sel = app.selected();
  const auto& views = app.sessionViews();
  if (sel >= 0 && sel < static_cast<int>(views.size()) && views[sel] && views[sel]->data &&
      !views[sel]->data->Dir.empty()) {
    out.assign(views[sel]->data->Dir);
    return;
  }
  if (!app.project().empty()) {
    out.assign(app.project());
    return;
  }
  out.assign(app.workspaceRoot());
}

// The window's active document, its folder workspace found by the file root already taken: the
// window's own lookup copies the root into a new string on every call.
oskel::editor::Document* activeDocumentAt(Application& app, const std::string& root) {
  return app.activeDocumentOf(app.files().find(root));
}

const std::vector<std::string>& noRecent() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

void takeNativeMenuSnapshot(Application& app, NativeMenuSnapshot& s) {
  app.prefs().ensureSettings();
  KeyboardState& keys = app.keys().ensureKeys();
  const oskel::settings::Prefs& p = app.prefs().current();
  s.owner = &app;
  assignFileRoot(app, s.root);
  s.theme.assign(p.Theme);
  s.appearance.assign(p.Appearance);
  // The menu language without a temporary: an empty preference is English, "system" the
  // framework's language once it runs.
  if (p.Language.empty()) {
    s.locale.assign("en");
  } else if (p.Language == "system") {
    s.locale = app.menuLocale();
  } else {
    s.locale.assign(p.Language);
  }
  s.language.assign(p.Language);
  if (s.keys != keys.mapping) s.keys = keys.mapping;
  // Places that key routing does not record: a focused terminal, the active document's text.
  s.focus = keys.focus;
  if (s.focus == KeyPlace::kWindow) {
    if (app.terminalFocused()) {
      s.focus = KeyPlace::kTerminal;
    } else if (oskel::editor::Document* active = activeDocumentAt(app, s.root);
               active != nullptr && active->Focused()) {
      s.focus = KeyPlace::kEditorText;
    }
  }
  s.notes = nativeReviewCount(app, s.root);
  oskel::editor::Document* doc = s.focus == KeyPlace::kEditorText ? activeDocumentAt(app, s.root) : nullptr;
  s.vimControl = doc != nullptr && doc->VimOwnsControlKeys();
  s.sessions = app.sessionsVisible();
  s.autoSave = p.AutoSave;
  s.sidebarRight = p.SidebarRight;
  s.wordWrap = p.WordWrap;
  s.vim = p.Vim;
  s.projectTabs = p.ProjectTabs;
  s.projectIcons = p.ProjectIcons;
  s.blame = p.Blame;
  oskel::settings::Settings* st = app.prefs().settings();
  s.recentSource = st != nullptr ? &st->state().Recent : &noRecent();
}

std::string nativeMenuAccel(std::string_view id, std::string_view accel,
                            const std::vector<std::string>& names, const MenuAccelFacts& f) {
  std::optional<oskel::keymap::Stroke> stroke;
  if (!accel.empty()) stroke = oskel::keymap::ParseAccel(accel);
  // An accelerator that is no stroke would be shown but could never be typed: none.
  if (!stroke) return {};
  {
    if (f.keys != nullptr && (f.keys->Binds(*stroke) || f.keys->Removes(names))) return {};
    const bool ctrl = (stroke->Mods & ui::Modifiers::kCtrl) != ui::Modifiers::kNone;
    const bool super = (stroke->Mods & ui::Modifiers::kSuper) != ui::Modifiers::kNone;
    if (f.focus == KeyPlace::kEditorText && ctrl && !super && f.vimControl) return {};
  }
  if (f.focus == KeyPlace::kTextInput) return {};
  // The terminal's rule for the platform the program runs on: the terminal keeps the same keys
  // whichever system's menu shows the accelerator.
  if (f.focus == KeyPlace::kTerminal && !terminalCommandKey(*stroke, id)) return {};
  return std::string(accel);
}

std::string recentMenuLabel(std::string_view entry) {
  if (oskel::remote::Is(entry)) return oskel::remote::Display(entry);
  return std::string(entry);
}

std::string nativeFileRoot(Application& app) {
  std::string root;
  assignFileRoot(app, root);
  return root;
}

int64_t nativeReviewCount(Application& app, const std::string& root) {
  if (std::optional<int64_t> live = app.liveReviewNotes(root)) return *live;
  oskel::settings::Settings* st = app.prefs().settings();
  if (st == nullptr) return 0;
  auto it = st->state().Sessions.find(root);
  return it == st->state().Sessions.end() ? 0 : static_cast<int64_t>(it->second.Review.size());
}

}  // namespace pelko
