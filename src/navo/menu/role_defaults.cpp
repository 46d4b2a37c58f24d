// Role defaults: the label, accelerator and sub-menu a role item gets when it is prepared, the
// roles that stay hidden, and the application menu used when the program sets none. What a role
// does when clicked is the window room's part (window/role_actions.cpp).
#include <algorithm>
#include <iterator>
#include <string_view>

#include "navo/app/application.h"
#include "navo/app/locale.h"
#include "navo/internal/l10n/messages/framework.h"
#include "navo/menu/menu.h"
#include "navo/menu/recent.h"

namespace navo {
namespace {

// One table row: the role name, the catalog key of its label and its default accelerator, where
// empty means none.
struct Role {
  std::string_view role, key, accelerator;
};

// Searched from the top by exact, case-sensitive name. "appMenu" has no row because its label is
// the application's name, not a catalog text. Different roles may share a key, as "window" and
// "windowMenu" do.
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

// Hiding is separate from having defaults: most of these roles also have a row in kRoles, and
// several appear in the "appMenu" sub-menu below, where they are still created as items.
constexpr std::string_view kHiddenRoles[] = {"about", "hide", "hideOthers", "unhide", "front", "services",
                                             "startSpeaking", "stopSpeaking", "appMenu", "pasteAndMatchStyle",
                                             "window", "help"};

// A framework text in the shown language.
std::string roleText(std::string_view key, const i18n::Arguments& args = {}) {
  // Looks the language up on every call, so a text asked for after a language change comes out in
  // the new one.
  return l10n::FrameworkCatalog()->Format(shownLocaleTag(), key, args);
}

// Role items in order; "-" stands for a separator.
MenuItems roleItems(std::initializer_list<std::string_view> names) {
  // For example {"undo", "redo", "-", "cut"} gives four items, the third a separator. "-" is
  // handled here and never reaches RoleItem as a role.
  MenuItems out;
  for (std::string_view n : names) out.push_back(n == "-" ? Separator() : RoleItem(std::string(n)));
  return out;
}

}  // namespace

// A role missing from the list, including an unknown or empty one, counts as not hidden.
bool isHiddenRole(std::string_view role) {
  return std::find(std::begin(kHiddenRoles), std::end(kHiddenRoles), role) != std::end(kHiddenRoles);
}

// Computes the label afresh from the current language, application name and document registry, so
// two calls for one role can differ.
RoleDefaults roleDefaults(std::string_view role) {
  if (role == "appMenu") return {App.Name(), ""};
  for (const Role& r : kRoles) {
    if (r.role != role) continue;
    // These two texts take the application's name as the argument "app"; the other texts are
    // formatted without arguments.
    if (role == "about" || role == "hide") {
      return {roleText(r.key, {{"app", App.Name()}}), std::string(r.accelerator)};
    }
    // Once a document kind is registered, "close" takes the "menuClose" text instead of
    // "menuCloseWindow"; the accelerator stays CmdOrCtrl+W.
    if (role == "close" && hasDocuments()) return {roleText("menuClose"), std::string(r.accelerator)};
    return {roleText(r.key), std::string(r.accelerator)};
  }
  // An unknown role is its own label: "foo" gives "foo" with no accelerator. An empty role gives
  // two empty strings.
  return {std::string(role), ""};
}

// Builds new items on every call, so no two menus share an item. The result for a role that has no
// default sub-menu is nullopt, which differs from an empty list.
std::optional<MenuItems> roleSubmenu(std::string_view role) {
  if (role == "appMenu") return roleItems({"about", "-", "services", "-", "hide", "hideOthers", "unhide", "-", "quit"});
  if (role == "fileMenu") {
    // The choice is made when the list is built: with a document kind there are eleven entries
    // counting separators, without one just "quit". Items built earlier don't change when a kind
    // is registered later.
    if (hasDocuments()) {
      return roleItems({"new", "open", "openRecent", "-", "save", "saveAs", "revert", "-", "close", "-", "quit"});
    }
    return roleItems({"quit"});
  }
  if (role == "editMenu") return roleItems({"undo", "redo", "-", "cut", "copy", "paste", "delete", "-", "selectAll"});
  if (role == "viewMenu") {
    return roleItems({"reload", "forceReload", "toggleDevTools", "-", "resetZoom", "zoomIn", "zoomOut", "-",
                  "togglefullscreen"});
  }
  if (role == "formatMenu") {
    return roleItems({"bold", "italic", "underline", "strikethrough", "-", "alignLeft", "alignCenter", "alignRight"});
  }
  if (role == "windowMenu") return roleItems({"minimize", "close"});
  // The entries come from the current recent list, so this can read the recent file on first use
  // and takes the recent-documents mutex.
  if (role == "openRecent") return recentMenuItems();
  return std::nullopt;
}

// Null means no menu at all, not an empty one. Only the two role names are given here; labels and
// sub-menus are filled in when NewMenu prepares the items.
std::shared_ptr<Menu> defaultMenu() {
  if (!hasDocuments()) return nullptr;
  return NewMenu({RoleItem("fileMenu"), RoleItem("editMenu")});
}

}  // namespace navo
