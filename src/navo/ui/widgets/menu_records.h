// Records of the popup-menu requests of one window: what was asked for, what waits to be shown
// and what was picked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo::ui {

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

// The menu state of one window.
struct MenuState {
  uint64_t asked = 0;  // element whose menu was asked for
  float x = 0, y = 0;
  uint64_t text = 0;
  uint64_t chosenText = 0;
  bool button = false, chosenButton = false;
  uint64_t release = 0;      // target of a right-button press, waiting for the release
  uint64_t releaseText = 0;  // its text element
  uint64_t chosen = 0;       // owner of the picked menu
  int choice = 0;            // the picked item's number
  std::string label;         // the picked item's label
  std::shared_ptr<ShownMenu> pending;
};

}  // namespace navo::ui
