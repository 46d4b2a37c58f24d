// Popup menus declared in the view: a menu function fills a Menu, once to build the native menu
// the window host pops up, and again in the pass after a pick so the picked item's Chosen
// reports true there, once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;
struct State;

// One run of a menu function: building the native menu (collect) or delivering a pick.
struct MenuRun {
  bool collect = true;
  int seq = 0;                        // number of the last item added, from 1
  std::vector<std::string> labels;    // entry n-1 for item n; empty for separators
  std::vector<std::string> commands;  // edit command of item n, empty otherwise
  int choice = 0;                     // the picked item (choose mode)
  std::string label;                  // its label when it was shown
  bool chosen = false;                // some item reported Chosen
};

class MenuItem {
 public:
  MenuItem& Disabled(bool disabled);
  MenuItem& Checked(bool checked);
  // Shows the shortcut beside the label; it is not registered.
  MenuItem& Shortcut(Modifiers mods, Key key);
  // True once, in the pass after the user picked this very item with this label.
  bool Chosen();
  int Number() const { return seq_; }

 private:
  friend class Menu;
  MenuRun* run_ = nullptr;
  int seq_ = 0;
  std::string label_;
  bool disabled_ = false, sub_ = false;
  std::shared_ptr<platform::MenuItem> p_;  // the native item; none in choose mode
};

class Menu {
 public:
  Menu(MenuRun* run, std::shared_ptr<platform::Menu> menu, Engine* rt, State* text)
      : run_(run), menu_(std::move(menu)), rt_(rt), text_(text) {}
  MenuItem Item(std::string label);
  void Separator();
  MenuItem Submenu(std::string label, const std::function<void(Menu&)>& fn);
  // The standard edit commands of the text field the menu was asked on; nothing without one.
  void EditItems();

 private:
  void append(std::shared_ptr<platform::MenuItem> item, std::string label, std::string command);
  MenuRun* run_;
  std::shared_ptr<platform::Menu> menu_;  // the menu being filled; none in choose mode
  Engine* rt_;
  State* text_;
};

// What the edit commands of a text field depend on.
struct EditFacts {
  bool undo = false;       // the undo history is not empty
  bool selection = false;  // the selection is not empty
  bool password = false;
  bool readOnly = false;
  bool empty = true;  // the text is empty
};

// An entry of the standard edit menu; a separator has no name.
struct EditItem {
  std::string label, name;
  bool on = false;
  bool operator==(const EditItem&) const = default;
};

// The standard edit menu's entries for a field, labelled in the language lang.
std::vector<EditItem> EditCommands(const EditFacts& facts, const std::string& lang = "");

// The display text of a shortcut: modifiers in the order Super, Ctrl, Alt, Shift, then the key's
// name; empty for a key without a name.
std::string AcceleratorText(Modifiers mods, Key key);

}  // namespace navo::ui
