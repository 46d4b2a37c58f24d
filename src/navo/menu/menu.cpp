/*
 * Keeps the menu tree, gives its items ids and carries changes to the back end. Placing an item in
 * a menu prepares it: it gets an id in a weak registry, its role's defaults and a Menu built from
 * its Submenu list. One lock covers the tree and the registry, and the back end is given
 * snapshots, plain copies it can read without that lock. A setter on an item sends that item's
 * snapshot, while Append and Insert resend the whole application menu. A click comes back as an
 * id, which the registry turns into the item again.
 */
#include "navo/menu/menu.h"

#include <map>
#include <mutex>

#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/core/queue.h"

namespace navo {

// Access to the private fields of Menu and MenuItem for the preparation code below.
struct MenuInternals {
  static MenuItems& items(Menu& m) { return m.items_; }
  static uint64_t& uid(MenuItem& i) { return i.uid_; }
  static std::weak_ptr<Menu>& parent(MenuItem& i) { return i.parent_; }
  static std::shared_ptr<Menu>& sub(MenuItem& i) { return i.sub_; }
  static std::string& roleLabel(MenuItem& i) { return i.roleLabel_; }
};

namespace {

using MI = MenuInternals;

// Ids are taken by incrementing first, so they start at 1 and a uid_ of 0 marks an item not yet
// prepared. The weak pointers let a dropped item go; lookups treat an expired entry as missing.
struct MenuRegistry {
  uint64_t counter = 0;
  std::map<uint64_t, std::weak_ptr<MenuItem>> items;
};

std::mutex& menuLock() {
  static std::mutex mu;
  return mu;
}

MenuRegistry& menuRegistry() {
  static MenuRegistry r;
  return r;
}

void prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent);

// Recurses with prepareItem until an item has no Submenu. The caller holds the menu lock.
std::shared_ptr<Menu> buildSub(const MenuItems& children) {
  auto m = std::make_shared<Menu>();
  for (const auto& child : children) {
    prepareItem(child, m);
    MI::items(*m).push_back(child);
  }
  return m;
}

// Under the menu lock.
void prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent) {
  MenuItem& it = *item;
  MI::parent(it) = parent;
  // An item prepared again, as when it is put in another menu, keeps its id, so a click carrying
  // that id still finds it.
  if (MI::uid(it) == 0) {
    MenuRegistry& r = menuRegistry();
    MI::uid(it) = ++r.counter;
    r.items[MI::uid(it)] = item;
    // Sweep collected items now and then: at 512, 768, ... entries.
    size_t n = r.items.size();
    if (n > 256 && n % 256 == 0) {
      std::erase_if(r.items, [](const auto& e) { return e.second.expired(); });
    }
  }
  if (!it.Role.empty()) {
    RoleDefaults d = roleDefaults(it.Role);
    // Only an empty label takes the role's text, and roleLabel_ remembers it so that relabelMenus
    // can tell it from a label the program chose.
    if (it.Label.empty()) {
      it.Label = d.label;
      MI::roleLabel(it) = d.label;
    }
    if (it.Accelerator.empty()) it.Accelerator = d.accelerator;
    if (!it.Submenu) it.Submenu = roleSubmenu(it.Role);
    if (isHiddenRole(it.Role)) it.Hidden = true;
  }
  // After the role defaults, since a role may have just supplied the Submenu that makes this a
  // submenu.
  if (it.Type.empty()) it.Type = it.Submenu ? "submenu" : "normal";
  if (it.Submenu) MI::sub(it) = buildSub(*it.Submenu);
}

platform::MenuItemType platformType(const std::string& t) {
  if (t == "separator") return platform::MenuItemType::Separator;
  if (t == "submenu") return platform::MenuItemType::Submenu;
  if (t == "checkbox") return platform::MenuItemType::Checkbox;
  if (t == "radio") return platform::MenuItemType::Radio;
  return platform::MenuItemType::Normal;
}

std::shared_ptr<platform::Menu> snapshotLocked(const Menu* m);

std::shared_ptr<platform::MenuItem> snapshotItemLocked(MenuItem& it) {
  auto p = std::make_shared<platform::MenuItem>();
  p->ID = static_cast<int>(MI::uid(it));
  p->Type = platformType(it.Type);
  p->Label = it.Label;
  p->Role = it.Role;
  p->Accelerator = it.Accelerator;
  p->Enabled = !it.Disabled;
  p->Visible = !it.Hidden;
  p->Checked = it.Checked;
  p->ToolTip = it.ToolTip;
  p->Submenu = snapshotLocked(MI::sub(it).get());
  return p;
}

std::shared_ptr<platform::Menu> snapshotLocked(const Menu* m) {
  if (!m) return nullptr;
  auto p = std::make_shared<platform::Menu>();
  for (const auto& item : MI::items(const_cast<Menu&>(*m))) p->Items.push_back(snapshotItemLocked(*item));
  return p;
}

// The adjacent run of radio items around the item in its parent (the item alone when it is not
// in the list). Under the menu lock.
MenuItems radioGroupLocked(MenuItem& it) {
  auto parent = MI::parent(it).lock();
  if (!parent) return {it.shared_from_this()};
  const MenuItems& list = MI::items(*parent);
  size_t pos = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == &it) {
      pos = i;
      break;
    }
  }
  if (pos == list.size()) return {it.shared_from_this()};
  // Grow outwards from the item while the neighbours are radios: in normal, radio, radio,
  // separator, radio, the item at 2 gives first 1 and last 2, and the radio at 4 belongs to
  // another group.
  size_t first = pos, last = pos;
  while (first > 0 && list[first - 1]->Type == "radio") --first;
  while (last + 1 < list.size() && list[last + 1]->Type == "radio") ++last;
  return MenuItems(list.begin() + static_cast<std::ptrdiff_t>(first),
                   list.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

// Runs a change under the menu lock and sends the item (and its radio group) to the back end.
void update(MenuItem& it, const std::function<void()>& change) {
  std::vector<std::shared_ptr<platform::MenuItem>> snaps;
  {
    std::lock_guard lock(menuLock());
    change();
    // An item without an id has not been put in a menu; the change is stored and nothing is sent,
    // as the back end does not know the item.
    if (MI::uid(it) != 0) {
      snaps.push_back(snapshotItemLocked(it));
      // Checking one radio item clears the others, so the rest of the group is sent as well.
      if (it.Type == "radio" && !MI::parent(it).expired()) {
        for (const auto& member : radioGroupLocked(it)) {
          if (member.get() != &it) snaps.push_back(snapshotItemLocked(*member));
        }
      }
    }
  }
  if (snaps.empty()) return;
  postMain([snaps = std::move(snaps)] {
    for (const auto& s : snaps) CurrentBackend().UpdateMenuItem(*s);
  });
}

}  // namespace

// ---- items ----

std::shared_ptr<MenuItem> Separator() {
  auto it = std::make_shared<MenuItem>();
  it->Type = "separator";
  return it;
}

std::shared_ptr<MenuItem> RoleItem(MenuRole role) {
  auto it = std::make_shared<MenuItem>();
  it->Role = std::move(role);
  return it;
}

void MenuItem::SetEnabled(bool v) {
  update(*this, [&] { Disabled = !v; });
}
bool MenuItem::IsEnabled() const {
  std::lock_guard lock(menuLock());
  return !Disabled;
}
void MenuItem::SetVisible(bool v) {
  update(*this, [&] { Hidden = !v; });
}
bool MenuItem::IsVisible() const {
  std::lock_guard lock(menuLock());
  return !Hidden;
}
void MenuItem::SetChecked(bool v) {
  // Runs inside update with the menu lock held, so it writes the fields directly: calling
  // SetChecked on a member would lock the same mutex twice. The group loop clears this item too,
  // which is why Checked is set last.
  update(*this, [&] {
    if (v && Type == "radio" && !parent_.expired()) {
      for (const auto& member : radioGroupLocked(*this)) member->Checked = false;
    }
    Checked = v;
  });
}
bool MenuItem::IsChecked() const {
  std::lock_guard lock(menuLock());
  return Checked;
}
void MenuItem::SetLabel(std::string s) {
  update(*this, [&] { Label = std::move(s); });
}
void MenuItem::SetAccelerator(std::string s) {
  update(*this, [&] { Accelerator = std::move(s); });
}

uint64_t MenuItem::uid() const {
  std::lock_guard lock(menuLock());
  return uid_;
}
std::shared_ptr<Menu> MenuItem::sub() const {
  std::lock_guard lock(menuLock());
  return sub_;
}
std::string MenuItem::roleLabel() const {
  std::lock_guard lock(menuLock());
  return roleLabel_;
}

// ---- menus ----

std::shared_ptr<Menu> NewMenu(MenuItems items) {
  std::lock_guard lock(menuLock());
  auto m = std::make_shared<Menu>();
  for (auto& item : items) {
    prepareItem(item, m);
    m->items_.push_back(item);
  }
  return m;
}

MenuItems Menu::Items() const {
  std::lock_guard lock(menuLock());
  return items_;
}

void Menu::ItemsInto(MenuItems& out) const {
  std::lock_guard lock(menuLock());
  out.assign(items_.begin(), items_.end());
}

void Menu::Append(MenuItems items) {
  {
    std::lock_guard lock(menuLock());
    auto self = shared_from_this();
    for (auto& item : items) {
      prepareItem(item, self);
      items_.push_back(item);
    }
  }
  refreshMenus();
}

void Menu::Insert(int index, std::shared_ptr<MenuItem> item) {
  {
    std::lock_guard lock(menuLock());
    int n = static_cast<int>(items_.size());
    // Out-of-range positions go to the nearest end: with 3 items, -1 becomes 0 and 10 becomes 3,
    // which appends.
    index = std::clamp(index, 0, n);
    prepareItem(item, shared_from_this());
    items_.insert(items_.begin() + index, std::move(item));
  }
  refreshMenus();
}

namespace {
std::shared_ptr<MenuItem> findLocked(const Menu& m, std::string_view id) {
  // Depth first, an item before its sub-menu, so of duplicate IDs the first in that order wins.
  for (const auto& item : MI::items(const_cast<Menu&>(m))) {
    if (item->ID == id) return item;
    if (auto sub = MI::sub(*item)) {
      if (auto found = findLocked(*sub, id)) return found;
    }
  }
  return nullptr;
}
}  // namespace

std::shared_ptr<MenuItem> Menu::ItemByID(std::string_view id) const {
  std::lock_guard lock(menuLock());
  return findLocked(*this, id);
}

std::shared_ptr<platform::Menu> Menu::snapshot() const {
  std::lock_guard lock(menuLock());
  return snapshotLocked(this);
}

std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu) {
  if (!menu) return nullptr;
  return menu->snapshot();
}

// ---- registry, clicks and refreshes ----

std::shared_ptr<MenuItem> lookupMenuItem(uint64_t uid) {
  std::lock_guard lock(menuLock());
  auto it = menuRegistry().items.find(uid);
  if (it == menuRegistry().items.end()) return nullptr;
  return it->second.lock();
}

size_t menuRegistrySize() {
  std::lock_guard lock(menuLock());
  return menuRegistry().items.size();
}

MenuClick startMenuClick(uint64_t uid) {
  auto item = lookupMenuItem(uid);
  if (!item) return {};
  std::string type;
  MenuRole role;
  {
    // Copied under the lock, which is released before SetChecked and IsChecked take it themselves.
    std::lock_guard lock(menuLock());
    type = item->Type;
    role = item->Role;
  }
  if (type == "radio") {
    item->SetChecked(true);
  } else if (type == "checkbox") {
    item->SetChecked(!item->IsChecked());
  }
  return {item, role};
}

void refreshMenus() {
  if (!App.IsReady()) return;
  postMain([] {
    // The snapshot is taken when the task runs, so it includes changes made after the request.
    if (auto m = App.Menu()) CurrentBackend().SetApplicationMenu(snapshot(m));
  });
}

void walkMenu(const std::shared_ptr<Menu>& menu,
              const std::function<void(const std::shared_ptr<MenuItem>&)>& visit) {
  if (!menu) return;
  // Items returns a copy, so no lock is held during visit, which may call methods that take it.
  // The sub-menu is read after visit and so reflects a replacement made there.
  for (const auto& item : menu->Items()) {
    visit(item);
    walkMenu(item->sub(), visit);
  }
}

// Relabelling lives here, next to the registry it walks.
void relabelMenus() {
  std::vector<std::shared_ptr<platform::MenuItem>> changed;
  {
    std::lock_guard lock(menuLock());
    for (auto& [uid, weak] : menuRegistry().items) {
      auto item = weak.lock();
      if (!item || item->Role.empty()) continue;
      std::string& rl = MI::roleLabel(*item);
      // A label that no longer equals the remembered role text was changed by the program and
      // stays as it is.
      if (rl.empty() || item->Label != rl) continue;
      std::string label = roleDefaults(item->Role).label;
      if (label == item->Label) continue;
      item->Label = label;
      rl = label;
      changed.push_back(snapshotItemLocked(*item));
    }
  }
  // Before ready the new labels are only stored; the snapshot that handleReady sends picks them
  // up.
  if (changed.empty() || !App.IsReady()) return;
  platform::Backend& b = CurrentBackend();
  if (auto m = App.Menu()) b.SetApplicationMenu(snapshot(m));
  // The registry covers items outside the application menu as well, so each changed item is also
  // sent on its own.
  for (const auto& s : changed) b.UpdateMenuItem(*s);
}

void Application::SetMenu(std::shared_ptr<navo::Menu> menu) {
  setMenu(menu, true);
  if (!IsReady()) return;
  postMain([menu] { CurrentBackend().SetApplicationMenu(snapshot(menu)); });
}

// Replaces the prepared sub-menu of an item (the recent-documents rebuild).
void replaceSubmenu(const std::shared_ptr<MenuItem>& item, MenuItems children) {
  std::lock_guard lock(menuLock());
  // Submenu is changed along with sub_, because a later prepareItem builds sub_ from Submenu again
  // and would bring the old children back.
  item->Submenu = children;
  MI::sub(*item) = buildSub(children);
}

}  // namespace navo
