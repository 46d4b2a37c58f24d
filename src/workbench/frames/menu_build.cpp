// The menu bar's tree: the File, Edit, Selection, View, Go and Git menus made from the window's
// command table, with check and radio marks from the preferences, the recent folders and the
// filtered default accelerators.
#include <string_view>
#include <unordered_map>

#include "base/file.h"
#include "localization/localization.h"
#include "navo/menu/menu.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/frames/menu_bar.h"

namespace pelko {

namespace {

using Item = std::shared_ptr<navo::MenuItem>;
using Items = navo::MenuItems;

// The pieces one build shares.
struct Builder {
  // These three are references to what the caller of nativeMenu handed in, so a Builder lives no
  // longer than that call. Anything an item needs later, when it is clicked, has to be copied into
  // the item.
  Application& app;
  const NativeMenuSnapshot& s;
  const MenuClickFn& click;
  // Keys are views of the commands' own ids and values point at the commands, so the command list
  // must not change until the tree is built.
  std::unordered_map<std::string_view, const Command*> table;
  // Filled by nativeMenu before the first menu is made, since command() reads it for the
  // accelerators it filters.
  MenuAccelFacts facts;

  // A command item: the command's title in the menu language, its filtered accelerator and a
  // click that hands its id on. Null for an id the table lacks.
  Item command(std::string_view id) {
    auto it = table.find(id);
    if (it == table.end()) return nullptr;
    const Command& cmd = *it->second;
    auto item = std::make_shared<navo::MenuItem>();
    item->ID = cmd.id;
    item->Label = localization::Command(s.locale, cmd.id, cmd.label);
    // The focus comes from the snapshot, and sameNativeMenu compares it, so moving the focus from
    // the editor text to an input builds a new bar in which undo and redo have turned from
    // commands into roles.
    const bool editRole = s.focus == KeyPlace::kTextInput || s.focus == KeyPlace::kTerminal;
    if (editRole && (id == "edit.undo" || id == "edit.redo")) {
      // The framework's own undo and redo act on the focused input or terminal.
      item->Role = id == "edit.undo" ? "undo" : "redo";
      // Leaves before a Click or an accelerator is set. The item never reaches runNativeMenu, and
      // collectAccelerators skips it, so the keys stay with the focused content.
      return item;
    }
    // Empty when the user's keymap binds the same stroke or removes the command, or when the
    // focused place keeps the key for itself. In a text input it is empty for all command items.
    // The item can still be clicked, but collectAccelerators registers no key for it.
    item->Accelerator = nativeMenuAccel(cmd.id, cmd.accel, app.commandNames(cmd.id), facts);
    // The function and the id are captured by value because the item outlives the Builder and its
    // references.
    item->Click = [click = click, value = cmd.id](navo::MenuItem&, navo::Window* w) { click(value, w); };
    return item;
  }
  // The mark is the snapshot's value at build time. A new check item needs its field filled in
  // takeNativeMenuSnapshot and compared in sameNativeMenu as well, or a changed preference would
  // not rebuild the bar and the old mark would stay.
  Item check(std::string_view id, bool on) {
    Item item = command(id);
    if (item) {
      item->Type = "checkbox";
      item->Checked = on;
    }
    return item;
  }
  // Nothing here limits a group to one mark: the callers pass conditions that exclude each other.
  Item radio(std::string_view id, bool on, bool disabled = false) {
    Item item = command(id);
    if (item) {
      item->Type = "radio";
      item->Checked = on;
      item->Disabled = disabled;
    }
    return item;
  }
  // The label is translated through the window, not looked up in the command table. The result is
  // never null, so add() keeps a submenu even when its list is empty.
  Item submenu(std::string_view english, Items items) {
    auto item = std::make_shared<navo::MenuItem>();
    item->Label = app.tr(english);
    item->Submenu = std::move(items);
    return item;
  }
};

Item separator() { return navo::Separator(); }

// Appends the items that exist (ids the table lacks are left out).
void add(Items& out, std::initializer_list<Item> items) {
  for (const Item& it : items) {
    if (it) out.push_back(it);
  }
}

// Whether a recent entry is listed: a remote location always, a local folder while it exists.
bool recentListed(const std::string& entry) {
  if (oskel::remote::Is(entry)) return true;
  // Looked up only while the bar is built. The snapshot compares the list and not the disk, so a
  // folder deleted afterwards stays listed until something else causes a rebuild. A failed lookup
  // or a plain file hides the entry.
  auto st = base::Stat(entry);
  return st && st->IsDir();
}

Items openRecent(Builder& b) {
  Items out;
  const std::string& project = b.app.project();
  for (const std::string& entry : b.s.recentList()) {
    // The cheap string comparison comes first and saves a file system lookup for the open project.
    if (entry == project || !recentListed(entry)) continue;
    auto item = std::make_shared<navo::MenuItem>();
    item->Label = recentMenuLabel(entry);
    // The value is the prefix followed by the entry, for example the prefix and "/home/a/src".
    // runNativeMenu recognises the prefix, cuts it off and opens the rest as a folder instead of
    // running a command. These items get no ID, so collectAccelerators passes over them.
    item->Click = [click = b.click, value = std::string(kRecentClickPrefix) + entry](
                      navo::MenuItem&, navo::Window* w) { click(value, w); };
    out.push_back(std::move(item));
  }
  // Added only after at least one folder, so the menu never starts with a separator.
  if (!out.empty()) out.push_back(separator());
  if (Item more = b.command("file.openRecent")) {
    // Only the label changes; the ID, accelerator and click remain those of the command.
    more->Label = b.app.tr("More…");
    out.push_back(more);
  }
  out.push_back(separator());
  if (Item clear = b.command("file.clearRecent")) {
    // Tests the whole stored list, not the folders shown above. With "/a" as the only entry and
    // also the open project, no folder is listed, yet clearing stays enabled.
    clear->Disabled = b.s.recentList().empty();
    out.push_back(clear);
  }
  return out;
}

Items remoteSSH(Builder& b) {
  // Taken from the snapshot's root, which sameNativeMenu compares, so going from a local to a
  // remote root rebuilds the bar and enables the items below.
  const bool remote = oskel::remote::Split(b.s.root).remote;
  Items out;
  add(out, {b.command("remote.connect"), b.command("remote.openFolder"), separator()});
  for (std::string_view id : {"remote.reconnect", "remote.disconnect", "", "remote.forwardPort"}) {
    if (id.empty()) {
      out.push_back(separator());
      continue;
    }
    if (Item it = b.command(id)) {
      // Reconnecting, disconnecting and port forwarding are disabled while the root is local. The
      // two items added first are not touched, so they can be picked from a local window.
      it->Disabled = !remote;
      out.push_back(it);
    }
  }
  return out;
}

Items fileMenu(Builder& b) {
  Items out;
  add(out, {b.command("file.new"),
            b.command("file.open"),
            b.command("file.openFolder"),
            b.command("file.openFolderWindow"),
            b.submenu("Open Recent", openRecent(b)),
            b.submenu("Remote SSH", remoteSSH(b)),
            separator(),
            b.command("file.save"),
            b.command("file.saveAs"),
            b.command("file.saveAll"),
            b.check("file.autoSave", b.s.autoSave),
            b.command("file.settings"),
            b.command("file.keybindings"),
            separator(),
            b.command("file.close"),
            b.command("file.reopenClosed"),
            b.command("file.closeFolder"),
            b.command("file.closeProject"),
            separator(),
            b.command("file.installCLI"),
            b.command("file.uninstallCLI")});
  return out;
}

Items editMenu(Builder& b) {
  Items out;
  add(out, {b.command("edit.undo"), b.command("edit.redo"), separator(), navo::RoleItem("cut"),
            navo::RoleItem("copy"), navo::RoleItem("paste"), navo::RoleItem("selectAll"), separator(),
            b.command("edit.find"), b.command("edit.replace"), b.command("edit.findNext"),
            b.command("edit.findPrev"), separator(), b.command("edit.findInFiles"),
            b.command("edit.replaceInFiles")});
  return out;
}

// An id added to a menu like this one must also be in the command table: command() returns null
// for an unknown id and add() drops it without a message.
Items selectionMenu(Builder& b) {
  Items out;
  add(out, {b.command("sel.line"), separator(), b.command("sel.comment"), b.command("sel.indent"),
            b.command("sel.outdent"), separator(), b.command("sel.moveUp"), b.command("sel.moveDown"),
            b.command("sel.copyUp"), b.command("sel.copyDown"), separator(), b.command("sel.lineBelow"),
            b.command("sel.lineAbove"), b.command("sel.deleteLine"), separator(), b.command("sel.sortAsc"),
            b.command("sel.sortDesc"), b.command("sel.camelCase")});
  return out;
}

Items languageMenu(Builder& b) {
  Items out;
  const std::string& lang = b.s.language;
  for (std::string_view tag : {"en", "ja", "zh-Hans", "zh-Hant", "es"}) {
    std::string id = "view.language." + std::string(tag);
    // Compares the stored preference, not the resolved menu language. With "system" and a menu
    // shown in Japanese, "ja" is not marked and only the system item below is. An empty preference
    // marks English.
    const bool on = lang == tag || (tag == "en" && lang.empty());
    // A non-null item proves that the table holds its id, so the lookup by at() below cannot
    // throw.
    if (Item it = b.radio(id, on)) {
      // Each language shows its own name, whatever the menu language.
      it->Label = b.table.at(it->ID)->label;
      out.push_back(it);
    }
  }
  out.push_back(separator());
  if (Item system = b.radio("view.language.system", lang == "system")) {
    system->Label = b.app.tr("System default");
    out.push_back(system);
  }
  return out;
}

Items themeMenu(Builder& b) {
  Items out;
  // The matrix theme disables the three appearance items but leaves their marks. With appearance
  // "dark" and theme "matrix", Dark is checked and disabled while Matrix is checked and enabled.
  const bool matrix = b.s.theme == "matrix";
  const std::string& a = b.s.appearance;
  const std::string& t = b.s.theme;
  add(out, {b.radio("view.appearance.system", a.empty(), matrix),
            b.radio("view.appearance.light", a == "light", matrix),
            b.radio("view.appearance.dark", a == "dark", matrix), separator(),
            b.radio("view.theme.oskel", t.empty()), b.radio("view.theme.matrix", t == "matrix"),
            b.radio("view.theme.claude", t == "claude"), b.radio("view.theme.qoder", t == "qoder")});
  return out;
}

Items viewMenu(Builder& b) {
  Items out;
  add(out, {b.command("view.sidebar"),
            b.check("view.sessions", b.s.sessions),
            b.check("view.sidebarRight", b.s.sidebarRight),
            b.command("view.explorer"),
            b.command("view.search"),
            b.command("view.scm"),
            separator(),
            b.check("view.wordWrap", b.s.wordWrap),
            b.command("view.wordWrapTab"),
            b.command("view.togglePreview"),
            b.check("view.vim", b.s.vim),
            b.check("view.projectTabs", b.s.projectTabs),
            b.check("view.projectIcons", b.s.projectIcons),
            separator(),
            b.command("view.splitRight"),
            b.command("view.nextColumn"),
            b.command("view.prevColumn"),
            b.command("view.moveTabNext"),
            b.command("view.moveTabPrev"),
            separator(),
            b.command("view.terminal"),
            b.command("view.newTerminal"),
            b.command("view.terminalTab"),
            b.command("view.terminalMove"),
            separator(),
            b.command("view.zoomIn"),
            b.command("view.zoomOut"),
            b.command("view.zoomReset"),
            separator(),
            b.submenu("Language", languageMenu(b)),
            b.submenu("Theme", themeMenu(b)),
            separator(),
            navo::RoleItem("togglefullscreen"),
            navo::RoleItem("toggleDevTools")});
  return out;
}

Items goMenu(Builder& b) {
  Items out;
  add(out, {b.command("go.quickOpen"), b.command("go.commands"), b.command("go.symbol"), b.command("go.line"),
            b.command("go.bracket"), separator(), b.command("go.nextTab"), b.command("go.prevTab"),
            separator(), b.command("go.nextProject"), b.command("go.prevProject")});
  return out;
}

// The build reads no repository state, so none of the git commands is disabled here. Only the
// blame mark and the review items at the end follow the snapshot's values.
Items gitMenu(Builder& b) {
  Items out;
  add(out, {b.command("git.commit"),
            b.command("git.commitPush"),
            b.command("git.amend"),
            b.command("git.undoCommit"),
            separator(),
            b.command("git.continue"),
            b.command("git.abort"),
            separator(),
            b.command("git.openChanges"),
            b.command("git.openAllChanges"),
            b.command("git.nextChange"),
            b.command("git.prevChange"),
            separator(),
            b.command("git.showChange"),
            b.command("git.revertChange"),
            b.command("git.stageChange"),
            separator(),
            b.command("git.stageFile"),
            b.command("git.unstageFile"),
            b.command("git.stageAll"),
            separator(),
            b.command("git.switchBranch"),
            b.command("git.createBranch"),
            b.command("git.fetch"),
            b.command("git.pull"),
            b.command("git.push"),
            separator(),
            b.check("git.blame", b.s.blame),
            b.command("git.refresh"),
            separator(),
            b.command("review.comment")});
  // The review items act on comments: without any they are disabled.
  for (std::string_view id :
       {"review.next", "review.previous", "review.copy", "review.send", "review.clear"}) {
    if (Item it = b.command(id)) {
      // The count is part of the snapshot comparison, so the step from zero to one comment
      // rebuilds the bar and enables these. "review.comment" is added above without this test and
      // stays available at zero.
      it->Disabled = b.s.notes == 0;
      out.push_back(it);
    }
  }
  return out;
}

}  // namespace

UpdateMenus nativeUpdateMenus(bool enabled,
                              const std::function<std::shared_ptr<navo::MenuItem>()>& updaterItem) {
  UpdateMenus out;
  out.appMenu = navo::RoleItem("appMenu");
  // The function is tested before it is called because calling an empty std::function throws. A
  // null item from it is dropped too, which leaves the help list empty.
  if (enabled && updaterItem) {
    if (auto it = updaterItem()) out.help.push_back(std::move(it));
  }
  return out;
}

// Builds the tree without installing it: MenuBar::sync keeps the result with its snapshot and then
// sets it on the window.
std::shared_ptr<navo::Menu> nativeMenu(Application& app, const NativeMenuSnapshot& s,
                                       const MenuClickFn& click) {
  app.prefs().ensureSettings();
  Builder b{app, s, click, {}, {}};
  const std::vector<Command>& commands = app.commands().commands();
  b.table.reserve(commands.size());
  // emplace keeps the first command when two share an id.
  for (const Command& cmd : commands) b.table.emplace(cmd.id, &cmd);
  // Borrowed from the snapshot, which outlives the build. Null is allowed: nativeMenuAccel then
  // skips the keymap tests.
  b.facts.keys = s.keys.get();
  b.facts.focus = s.focus;
  b.facts.vimControl = s.vimControl;

  // This build carries no update feed: the update service is never enabled.
  UpdateMenus update = nativeUpdateMenus(false, nullptr);
  Items top;
  top.push_back(update.appMenu);
  top.push_back(b.submenu("File", fileMenu(b)));
  top.push_back(b.submenu("Edit", editMenu(b)));
  top.push_back(b.submenu("Selection", selectionMenu(b)));
  top.push_back(b.submenu("View", viewMenu(b)));
  top.push_back(b.submenu("Go", goMenu(b)));
  top.push_back(b.submenu("Git", gitMenu(b)));
  // The window menu's label follows the menu language like the others.
  auto window = navo::RoleItem("windowMenu");
  window->Label = app.tr("Window");
  top.push_back(window);
  // submenu() would make a Help label even for an empty list, so the list is tested first. With
  // the update service off there is no Help menu.
  if (!update.help.empty()) top.push_back(b.submenu("Help", update.help));
  std::shared_ptr<navo::Menu> menu = navo::NewMenu(std::move(top));
  // The framework gives the undo and redo roles its default accelerator; the bar shows none.
  for (std::string_view id : {"edit.undo", "edit.redo"}) {
    // Only the role form is cleared. When the editor text has the focus, undo and redo are
    // ordinary commands and keep their filtered accelerator. The lookup gives null when the table
    // lacks the id.
    if (auto it = menu->ItemByID(id); it && !it->Role.empty()) it->SetAccelerator("");
  }
  return menu;
}

}  // namespace pelko
