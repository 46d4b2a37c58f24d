// Records of the popup-menu requests of one window: what was asked for, what waits to be shown
// and what was picked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo::ui {

struct Engine;
struct Node;
struct State;
class Menu;

// A menu waiting to be popped up after the frame.
struct ShownMenu {
  uint64_t id = 0;      // the menu's owner element
  bool button = false;  // opened as a menu button
  std::shared_ptr<platform::Menu> menu;
  std::vector<std::string> labels;    // entry n-1 for item n
  std::vector<std::string> commands;  // edit command names; empty unless one is set
  float x = 0, y = 0;                 // window coordinates
  uint64_t text = 0;                  // the text field the menu belongs to
};

// The popup menus of one window: what was asked for, what waits to be shown and what was picked,
// and the steps that move a request from a press or a key to the host and a pick back to the
// element's build.
struct Menus {
  explicit Menus(Engine& engine) : rt(engine) {}
  Engine& rt;

  uint64_t asked = 0;  // element whose menu was asked for
  float x = 0, y = 0;
  uint64_t text = 0;
  uint64_t chosenText = 0;
  bool button = false, chosenButton = false;
  uint64_t pressed = 0;      // target of a right-button press, waiting for the release
  uint64_t pressedText = 0;  // its text element
  uint64_t chosen = 0;       // owner of the picked menu
  int choice = 0;            // the picked item's number
  std::string label;         // the picked item's label
  std::shared_ptr<ShownMenu> pending;

  // Asks for the menu (or the menu button's menu) of st at window point (atX, atY).
  void ask(State* st, bool asButton, float atX, float atY);
  // The element whose menu a request from the chain (innermost first) opens; none: null.
  State* targetOf(const std::vector<uint64_t>& chain);
  // Right-button press on the hit chain at window point (x, y), and its release: the menu opens
  // on the release, where the pointer is then. True when handled.
  // selText: the selectable text that took the press (textSelectionSecondaryPress), or 0.
  bool press(const std::vector<uint64_t>& chain, float x, float y, uint64_t selText = 0);
  bool release();
  // The context-menu key or Shift+F10: the menu of the focused element or an ancestor.
  bool key();
  void openButton(State* st);
  // A keyboard request for the menu of target (context-menu key, Shift+F10).
  void keyFor(State* target);
  // The element's menu function in a build: runs it for an asked menu or a delivered pick.
  void build(Node* n, bool asButton, const std::function<void(Menu&)>& fn);
  // End of a build pass: an unclaimed request is dropped; the pick is delivered only once.
  void settle();
  // End of the frame: hands the built menu to the host.
  void popPending();
  // The host's answer: item n of the shown menu was picked.
  void pick(const ShownMenu& shown, int n);
};

}  // namespace navo::ui
