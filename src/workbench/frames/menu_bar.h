// The menu bar of a frame: one navo::Menu tree built from the command table for the logical
// window the frame shows, rebuilt only when its snapshot changes, installed on the frame's
// framework window, drawn by the toolkit as a row of labels above the window's content, and the
// way its command items' accelerators reach the window before element shortcuts.
//
// A label opens its menu as a toolkit popup; a pick goes through the framework's click (radio and
// check marks flip, the item's role acts on the focused content, then its Click). Clicks of
// command and recent-folder items are routed to the logical window that owns the clicked window,
// checked again on that window's queue and dropped when the window, its frame or its file root
// changed meanwhile.
//
// Threads: UI thread only. A pick arrives from the window host's queue, never mid-build.
//
// Sections of the implementation: menu_snapshot.cpp (snapshot, comparison, accelerator filter),
// menu_build.cpp (the tree), menu_bar.cpp (synchronising, routing clicks and accelerators),
// menu_view.cpp (the row and its popups).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/ui/element/element.h"
#include "oskel/keymap/keymap.h"
#include "workbench/frames/menu_snapshot.h"

namespace navo {
class Menu;
class MenuItem;
class Window;
}  // namespace navo

namespace pelko {

class Application;
struct WindowGroup;

// What a click of a command or recent-folder item hands on: the value (a command id, or
// kRecentClickPrefix and a folder) and the framework window clicked (null: none).
using MenuClickFn = std::function<void(const std::string& value, navo::Window* clicked)>;

// The whole bar for the window from a snapshot of it: the click function is stored in every
// command and recent-folder item. The snapshot's recent list is the one listed.
std::shared_ptr<navo::Menu> nativeMenu(Application& app, const NativeMenuSnapshot& s,
                                       const MenuClickFn& click);

// The application-menu role item, and the Help menu's items: the updater's item when the update
// service is enabled (this build has none: empty).
struct UpdateMenus {
  std::shared_ptr<navo::MenuItem> appMenu;
  std::vector<std::shared_ptr<navo::MenuItem>> help;
};
UpdateMenus nativeUpdateMenus(bool enabled,
                              const std::function<std::shared_ptr<navo::MenuItem>()>& updaterItem);

// The logical window a click on the framework window belongs to: with none, the group's front
// window; otherwise the available window whose bar is installed on it, when it is still the
// group's. Null when there is none.
Application* nativeMenuOwner(WindowGroup& group, const navo::Window* clicked);

class MenuBar {
 public:
  // The bar of the frame that hosts the window.
  explicit MenuBar(Application& host);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Rebuilds and installs the bar for the shown window when its snapshot changed; nothing when
  // the shown window is unavailable. At the end of every pass of the window's view.
  void sync(Application& shown);
  // The snapshot the bar was built from (null before the first build) and the bar.
  const NativeMenuSnapshot* snapshot() const { return last_ ? &*last_ : nullptr; }
  std::shared_ptr<navo::Menu> menu() const;
  // How many times the bar was built.
  uint64_t rebuilds() const { return rebuilds_; }

  // The framework window the bar is installed on; none in head-less windows.
  void setWindow(const std::shared_ptr<navo::Window>& window);
  navo::Window* window() const;

  // Routes a click of a command or recent-folder item (runNativeMenu): to the owner of the
  // clicked window (this bar's window without a group), queued on its UI queue and run there
  // unless the owner, its frame or its file root changed.
  void runNativeMenu(const std::string& value, navo::Window* clicked);

  // Registers the filtered accelerators of the bar's command items on the root element, before
  // the window's own shortcuts; a stroke that arrives clicks its item. Nothing while a key chord
  // is pending. Edit roles are never registered: their keys stay with the focused content.
  void routeAccelerators(navo::ui::Context& c, navo::ui::Element root);

  // ---- the row ----
  // Draws the labels of the bar's menus; a click opens that menu as a popup under its label.
  void view(navo::ui::Context& c);
  // Opens the top-level menu at the index of the shown labels at the point (window units).
  void openMenu(size_t index, float x, float y);
  // The labels the row shows, in order.
  std::vector<std::string> labels() const;
  // Where the last pass laid the labels out (window units, the previous layout's boxes), in the
  // order of labels(); empty before the row was laid out.
  const std::vector<navo::ui::Rect>& labelBoxes() const { return boxes_; }
  // The labels the last pass drew, in the order of labelBoxes().
  const std::vector<std::string>& drawnLabels() const { return drawn_; }
  // How a menu pops up: the window host's popup unless a test hands in its own. `chosen` gets
  // the picked item's number, or 0.
  using PopupFn = std::function<void(const navo::platform::Menu& menu, float x, float y,
                                     std::function<void(int)> chosen)>;
  void setPopup(PopupFn popup) { popup_ = std::move(popup); }
  // A pick from a popup: the framework's click of the item on the bar's window (0: none).
  void pick(uint64_t item);

 private:
  // The shown top-level items with a submenu.
  std::vector<std::shared_ptr<navo::MenuItem>> topMenus() const;
  void topMenusInto(std::vector<std::shared_ptr<navo::MenuItem>>& out) const;
  // The accelerators of the installed bar's command items, worked out when it is built.
  void collectAccelerators();

  struct Accelerator {
    oskel::keymap::Stroke stroke;
    uint64_t item = 0;  // the item's registry number
  };

  Application& app_;
  std::optional<NativeMenuSnapshot> last_;
  NativeMenuSnapshot scratch_;
  uint64_t rebuilds_ = 0;
  std::weak_ptr<navo::Window> window_;
  navo::Window* windowRaw_ = nullptr;
  std::vector<Accelerator> accelerators_;
  PopupFn popup_;
  PopupFn hostPopup_;                                  // the window host's, refreshed every pass
  std::vector<std::string> drawn_;                     // the labels the last pass drew
  std::vector<navo::ui::Rect> boxes_;                  // their boxes of the previous layout
  std::vector<std::shared_ptr<navo::MenuItem>> tops_;  // the row's items, written over each pass
  // Clicks hold this weakly: a bar that is gone takes no clicks.
  std::shared_ptr<MenuBar*> alive_ = std::make_shared<MenuBar*>(this);
};

}  // namespace pelko
