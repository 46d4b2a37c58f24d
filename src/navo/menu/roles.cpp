/*
 * Maps a role name to what a menu item needs: a default label, accelerator and sub-menu when the
 * item is built, and an action when it is clicked. The lookups are driven by constant tables, with
 * texts taken from the framework catalog in the shown language. performRole tries the cases in a
 * fixed order: document roles go to the program's handler, "quit" to the application, and the rest
 * act on the window's role target, either as a script command in a page or as a command to native
 * content. Registering a document kind changes the defaults as well as the actions.
 */
#include <array>
#include <string_view>

#include "navo/app/application.h"
#include "navo/app/app_internal.h"
#include "navo/internal/l10n/messages/framework.h"
#include "navo/app/locale.h"
#include "navo/menu/menu.h"
#include "navo/core/queue.h"
#include "navo/menu/recent.h"

namespace navo {
namespace {

// The key names a catalog text, not the label itself; an empty accelerator means the role has no
// default shortcut.
struct Role {
  std::string_view role, key, accelerator;
};

// Role names must match exactly, including case: "togglefullscreen" is all lower case while
// "toggleDevTools" is not. The same spelling is tested again in performRole, so a renamed role has
// to change in both places.
constexpr Role kRoles[] = {
    {"undo", "menuUndo", "CmdOrCtrl+Z"},
    {"redo", "menuRedo", "Ctrl+Y"},
    {"cut", "menuCut", "CmdOrCtrl+X"},
    {"copy", "menuCopy", "CmdOrCtrl+C"},
    {"paste", "menuPaste", "CmdOrCtrl+V"},
    {"pasteAndMatchStyle", "menuPasteAndMatchStyle", "Shift+Alt+CmdOrCtrl+V"},
    {"delete", "menuDelete", ""},
    {"selectAll", "menuSelectAll", "CmdOrCtrl+A"},
    {"bold", "menuBold", "CmdOrCtrl+B"},
    {"italic", "menuItalic", "CmdOrCtrl+I"},
    {"underline", "menuUnderline", "CmdOrCtrl+U"},
    {"strikethrough", "menuStrikethrough", "Shift+CmdOrCtrl+X"},
    {"alignLeft", "menuAlignLeft", "Ctrl+L"},
    {"alignCenter", "menuCenter", "Ctrl+E"},
    {"alignRight", "menuAlignRight", "Ctrl+R"},
    {"reload", "menuReload", "CmdOrCtrl+R"},
    {"forceReload", "menuForceReload", "Shift+CmdOrCtrl+R"},
    {"toggleDevTools", "menuToggleDevTools", "Ctrl+Shift+I"},
    {"resetZoom", "menuActualSize", "CmdOrCtrl+0"},
    {"zoomIn", "menuZoomIn", "CmdOrCtrl+Plus"},
    {"zoomOut", "menuZoomOut", "CmdOrCtrl+-"},
    {"togglefullscreen", "menuToggleFullScreen", "F11"},
    {"minimize", "menuMinimize", "CmdOrCtrl+M"},
    {"zoom", "menuZoom", ""},
    {"close", "menuCloseWindow", "CmdOrCtrl+W"},
    {"quit", "menuExit", ""},
    {"new", "menuNew", "CmdOrCtrl+N"},
    {"open", "menuOpen", "CmdOrCtrl+O"},
    {"save", "menuSave", "CmdOrCtrl+S"},
    {"saveAs", "menuSaveAs", "Ctrl+Shift+S"},
    {"revert", "menuRevert", ""},
    {"rename", "menuRename", ""},
    {"moveTo", "menuMoveTo", ""},
    {"duplicate", "menuDuplicate", ""},
    {"about", "menuAbout", ""},
    {"hide", "menuHide", "Cmd+H"},
    {"hideOthers", "menuHideOthers", "Alt+Cmd+H"},
    {"unhide", "menuShowAll", ""},
    {"front", "menuBringAllToFront", ""},
    {"services", "menuServices", ""},
    {"startSpeaking", "menuStartSpeaking", ""},
    {"stopSpeaking", "menuStopSpeaking", ""},
    {"help", "menuHelp", ""},
    {"window", "menuWindow", ""},
    {"fileMenu", "menuFile", ""},
    {"editMenu", "menuEdit", ""},
    {"viewMenu", "menuView", ""},
    {"formatMenu", "menuFormat", ""},
    {"windowMenu", "menuWindow", ""},
    {"openRecent", "menuOpenRecent", ""},
};

// These roles keep their label defaults; the list only answers isHiddenRole.
constexpr std::string_view kHiddenRoles[] = {"about", "hide", "hideOthers", "unhide", "front", "services",
                                             "startSpeaking", "stopSpeaking", "appMenu", "pasteAndMatchStyle",
                                             "window", "help"};

// Apart from "pasteAndMatchStyle", these role names are also the execCommand names, so they are
// passed to the page unchanged.
constexpr std::string_view kEditRoles[] = {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll",
                                           "pasteAndMatchStyle"};
// Pairs a role with the execCommand name a page uses for it, for example "alignCenter" with
// "justifyCenter". Native content gets the role name instead.
struct FormatRole {
  std::string_view role, page;
};
constexpr FormatRole kFormatRoles[] = {{"bold", "bold"},
                                       {"italic", "italic"},
                                       {"underline", "underline"},
                                       {"strikethrough", "strikeThrough"},
                                       {"alignLeft", "justifyLeft"},
                                       {"alignCenter", "justifyCenter"},
                                       {"alignRight", "justifyRight"}};
// Handled before the window is looked at, so these roles work with no window open.
constexpr std::string_view kDocumentRoles[] = {"new", "open", "save", "saveAs", "rename", "revert", "moveTo",
                                               "duplicate"};
// Ignored when the window shows native content. "toggleDevTools" is not listed because the target
// can supply its own action for it.
constexpr std::string_view kPageOnlyRoles[] = {"reload", "zoomIn", "zoomOut", "resetZoom", "forceReload"};

// Must stay in ascending order: nextZoom takes the first match from either end. 1.0 is the level
// "resetZoom" sets.
constexpr std::array<double, 17> kZoomLevels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

template <class List>
bool contains(const List& list, std::string_view v) {
  for (std::string_view x : list) {
    if (x == v) return true;
  }
  return false;
}

std::string message(std::string_view key, const i18n::Arguments& args = {}) {
  return l10n::FrameworkCatalog()->Format(shownLocaleTag(), key, args);
}

std::shared_ptr<MenuItem> sep() { return Separator(); }

MenuItems roles(std::initializer_list<std::string_view> names) {
  MenuItems out;
  for (std::string_view n : names) out.push_back(n == "-" ? sep() : RoleItem(std::string(n)));
  return out;
}

// Makes a double-quoted script literal by putting a backslash before quotes and backslashes: a"b
// becomes "a\"b". Other characters pass unchanged; the callers here pass only fixed command names.
std::string jsString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool isHiddenRole(std::string_view role) { return contains(kHiddenRoles, role); }

// An unknown role falls through the table and becomes its own label with no accelerator.
RoleDefaults roleDefaults(std::string_view role) {
  if (role == "appMenu") return {App.Name(), ""};
  for (const Role& r : kRoles) {
    if (r.role != role) continue;
    if (role == "about" || role == "hide") {
      return {message(r.key, {{"app", App.Name()}}), std::string(r.accelerator)};
    }
    // With documents the item reads "menuClose" instead of the table's "menuCloseWindow"; the rest
    // of the row still applies.
    if (role == "close" && hasDocuments()) return {message("menuClose"), std::string(r.accelerator)};
    return {message(r.key), std::string(r.accelerator)};
  }
  return {std::string(role), ""};
}

// A sub-menu's own entries are role items too, so "openRecent" inside "fileMenu" gets its children
// by a later call with its own role.
std::optional<MenuItems> roleSubmenu(std::string_view role) {
  if (role == "appMenu") return roles({"about", "-", "services", "-", "hide", "hideOthers", "unhide", "-", "quit"});
  if (role == "fileMenu") {
    if (hasDocuments()) {
      return roles({"new", "open", "openRecent", "-", "save", "saveAs", "revert", "-", "close", "-", "quit"});
    }
    return roles({"quit"});
  }
  if (role == "editMenu") return roles({"undo", "redo", "-", "cut", "copy", "paste", "delete", "-", "selectAll"});
  if (role == "viewMenu") {
    return roles({"reload", "forceReload", "toggleDevTools", "-", "resetZoom", "zoomIn", "zoomOut", "-",
                  "togglefullscreen"});
  }
  if (role == "formatMenu") {
    return roles({"bold", "italic", "underline", "strikethrough", "-", "alignLeft", "alignCenter", "alignRight"});
  }
  if (role == "windowMenu") return roles({"minimize", "close"});
  if (role == "openRecent") return recentMenuItems();
  return std::nullopt;
}

// Steps to the neighbouring level, also from a value between two levels: 1.2 goes in to 1.25 and
// out to 1.1. At the ends it stays put, at 5.0 going in and at 0.25 going out.
double nextZoom(double z, bool in) {
  if (in) {
    for (double level : kZoomLevels) {
      // The 0.001 margin absorbs rounding in the zoom the window reports. From 1.0999 the step
      // goes to 1.25; without the margin it would pick 1.1 and hardly move.
      if (level > z + 0.001) return level;
    }
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < z - 0.001) return *it;
  }
  return kZoomLevels.front();
}

// A role no branch knows, such as "help" or "fileMenu", ends without doing anything. The early
// returns keep a role from being handled twice.
void performRole(std::string_view role, Window* window) {
  if (role.empty()) return;
  if (contains(kDocumentRoles, role)) {
    // linkedDocuments gives an empty handler while no document kind is registered, and the role
    // then does nothing.
    auto [handler, open] = linkedDocuments();
    if (handler) handler(std::string(role), window);
    return;
  }
  if (role == "quit") {
    // Posted to the main queue, so quitting is not started from within this call. It needs no
    // window either.
    postMain([] { App.Quit(); });
    return;
  }
  // From here on every role acts on a window, so without one, or without the hook that describes
  // it, there is nothing to do.
  if (!window || !detail::hooks().roleTarget) return;
  std::optional<detail::RoleTarget> t = detail::hooks().roleTarget(window);
  if (!t || !t->platform) return;
  platform::Window& pw = *t->platform;
  if (t->nativeContent) {
    if (contains(kPageOnlyRoles, role)) return;
  }
  // The target's own toggle wins; otherwise the last branch below opens or closes the window's
  // developer tools.
  if (role == "toggleDevTools" && t->toggleDevTools) {
    t->toggleDevTools();
    return;
  }
  if (contains(kEditRoles, role)) {
    if (t->nativeContent) {
      if (t->contentCommand) t->contentCommand(std::string(role));
    } else {
      // The page gets a plain "paste" for this role, while native content above receives the full
      // role name and can tell the two apart.
      std::string_view cmd = role == "pasteAndMatchStyle" ? "paste" : role;
      pw.Eval("document.execCommand(" + jsString(cmd) + ")");
    }
    return;
  }
  for (const FormatRole& f : kFormatRoles) {
    if (f.role != role) continue;
    if (t->nativeContent) {
      if (t->contentCommand) t->contentCommand(std::string(role));
    } else {
      pw.Eval("document.execCommand(" + jsString(f.page) + ")");
    }
    return;
  }
  if (role == "close") {
    // Closing goes through the target's function and not the platform window; a target without one
    // ignores the role.
    if (t->close) t->close();
  } else if (role == "minimize") {
    pw.Minimize();
  } else if (role == "zoom") {
    if (pw.IsMaximized()) {
      pw.Unmaximize();
    } else {
      pw.Maximize();
    }
  } else if (role == "togglefullscreen") {
    pw.SetFullScreen(!pw.IsFullScreen());
  } else if (role == "reload") {
    pw.Reload(false);
  } else if (role == "forceReload") {
    pw.Reload(true);
  } else if (role == "resetZoom") {
    // Sets the factor 1, which is the 1.0 entry of kZoomLevels, so the next step in gives 1.1 and
    // the next step out 0.9.
    pw.SetZoom(1);
  } else if (role == "zoomIn" || role == "zoomOut") {
    pw.SetZoom(nextZoom(pw.Zoom(), role == "zoomIn"));
  } else if (role == "toggleDevTools") {
    if (pw.IsDevToolsOpened()) {
      pw.CloseDevTools();
    } else {
      pw.OpenDevTools();
    }
  }
}

// NewMenu prepares both items, which is when roleSubmenu supplies the File and Edit entries.
std::shared_ptr<Menu> defaultMenu() {
  if (!hasDocuments()) return nullptr;
  return NewMenu({RoleItem("fileMenu"), RoleItem("editMenu")});
}

// Uses the locale passed in, not the shown one that message() looks up.
platform::Texts platformTexts(std::string_view locale) {
  auto& cat = l10n::FrameworkCatalog();
  platform::Texts t;
  t.OK = cat->Format(locale, "ok");
  t.Cancel = cat->Format(locale, "cancel");
  t.Open = cat->Format(locale, "open");
  t.Save = cat->Format(locale, "save");
  t.SelectFolder = cat->Format(locale, "selectFolder");
  // A single NUL character stands in for the application's name, marking its place whatever the
  // word order of the language. The count-and-character constructor is needed: a string made from
  // the literal "\0" would be empty and leave no mark.
  t.About = cat->Format(locale, "menuAbout", {{"app", std::string(1, '\0')}});
  return t;
}

}  // namespace navo
