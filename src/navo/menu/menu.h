// Menus and menu items.
//
// The application menu and popup menus are trees of Menu and MenuItem that the
// program builds and changes from any thread. An item is prepared each time it is put into a
// menu: it gets its registry number (uid) once, role defaults fill its empty label and
// accelerator, hidden roles hide it, and a Submenu list becomes a prepared sub-menu. The back end
// only ever sees platform snapshots; a click comes back as the uid and runs the item's radio or
// checkbox change, its role, then its Click callback.
//
// One process-wide menu lock guards every Menu and MenuItem, the uid counter and the registry.
// It is taken before the locale, catalog, document-registry and recent-documents locks and never
// held during a back-end call or a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/internal/platform/records.h"

namespace navo {

class Window;
class Menu;
class MenuItem;

using MenuItemType = std::string;  // "normal", "separator", "submenu", "checkbox", "radio"
using MenuRole = std::string;
using MenuItems = std::vector<std::shared_ptr<MenuItem>>;

class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  // Filled by the program before the item is added to a menu; changed afterwards only through
  // the setters.
  std::string ID;  // the program's own identifier, for ItemByID
  std::string Label;
  MenuItemType Type;
  MenuRole Role;
  std::string Accelerator;
  bool Disabled = false;
  bool Hidden = false;
  bool Checked = false;
  std::string ToolTip;
  std::optional<MenuItems> Submenu;
  std::function<void(MenuItem&, Window*)> Click;

  void SetEnabled(bool v);
  bool IsEnabled() const;
  void SetVisible(bool v);
  bool IsVisible() const;
  // Checking a radio item unchecks the rest of its radio group first.
  void SetChecked(bool v);
  bool IsChecked() const;
  void SetLabel(std::string s);
  void SetAccelerator(std::string s);

  // ---- framework-internal ----
  uint64_t uid() const;
  std::shared_ptr<Menu> sub() const;
  std::string roleLabel() const;

 private:
  friend class Menu;
  friend struct MenuInternals;
  uint64_t uid_ = 0;
  std::weak_ptr<Menu> parent_;
  std::shared_ptr<Menu> sub_;
  std::string roleLabel_;
};

// A new separator item.
std::shared_ptr<MenuItem> Separator();

class Menu : public std::enable_shared_from_this<Menu> {
 public:
  // A copy of the items.
  MenuItems Items() const;
  // The items copied over out, whose storage is kept: a bar drawn every frame reads them without
  // allocating.
  void ItemsInto(MenuItems& out) const;
  void Append(MenuItems items);
  // Clamps index to 0..length.
  void Insert(int index, std::shared_ptr<MenuItem> item);
  // Depth first in display order: an item before its own submenu.
  std::shared_ptr<MenuItem> ItemByID(std::string_view id) const;
  // Shows the menu at the pointer and returns when it closes. (Defined with the toolkit's popups
  // in window/popup_menu.cpp: showing a menu needs the window room.)
  void Popup(Window* window);
  // Shows the menu at (x, y) in the window's client coordinates (device-independent pixels).
  void PopupAt(Window* window, int x, int y);

  // ---- framework-internal ----
  std::shared_ptr<platform::Menu> snapshot() const;

 private:
  friend struct MenuInternals;
  friend std::shared_ptr<Menu> NewMenu(MenuItems items);
  MenuItems items_;
};

// A menu of the items, each prepared into it. Sends nothing to the back end.
std::shared_ptr<Menu> NewMenu(MenuItems items);

// An item with a role (and nothing else set).
std::shared_ptr<MenuItem> RoleItem(MenuRole role);

// ---- framework-internal ----

// The platform snapshot of a menu (null for null).
std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);
// The first part of a click (UI thread; the rest is menuItemClicked of the window room): a radio
// item becomes checked, a checkbox item toggles. The item and its role; no item for a uid that is
// unknown or whose item is gone.
struct MenuClick {
  std::shared_ptr<MenuItem> item;
  MenuRole role;
};
MenuClick startMenuClick(uint64_t uid);
// Pushes a fresh snapshot of the application menu to the back end (once the application is ready).
void refreshMenus();
// The live item of a uid, or null.
std::shared_ptr<MenuItem> lookupMenuItem(uint64_t uid);
// The number of registry entries (live or not).
size_t menuRegistrySize();
// Visits every item of a menu tree, each before its sub-menu.
void walkMenu(const std::shared_ptr<Menu>& menu,
              const std::function<void(const std::shared_ptr<MenuItem>&)>& visit);

// ---- roles ----

struct RoleDefaults {
  std::string label, accelerator;
};
RoleDefaults roleDefaults(std::string_view role);
// The default submenu of a menu role (new items), or none.
std::optional<MenuItems> roleSubmenu(std::string_view role);
bool isHiddenRole(std::string_view role);
// The application menu used when the program set none: File and Edit while a document kind is
// registered, else none.
std::shared_ptr<Menu> defaultMenu();
// Relabels role items whose label is still their role's default (UI thread).
void relabelMenus();

}  // namespace navo
