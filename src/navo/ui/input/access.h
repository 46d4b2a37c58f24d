// Assistive technology in one window (input/access.cpp): the accessibility tree, sent to the host
// after every frame once asked for, the actions it sends back, and the announcements of the
// frame.
#pragma once

#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo::ui {

struct Engine;

struct Accessibility {
  explicit Accessibility(Engine& engine) : rt(engine) {}
  Engine& rt;

  bool on = false;                         // assistive technology asked for the accessibility tree
  std::vector<std::string> announcements;  // announced in this frame; emptied at its end

  // Assistive technology (kinds 18, 19): a query turns the tree on, an action runs.
  void event(const platform::SurfaceEvent& ev);
  // Turns the tree on (asking for a frame when none ran yet) and sends it.
  void start();
  void action(const platform::SurfaceEvent& ev);
  // The tree of the last frame, and the frame step sending it to the host.
  platform::AccessTree tree();
  void send();
};

}  // namespace navo::ui
