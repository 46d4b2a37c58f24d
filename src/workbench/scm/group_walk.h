// The windows of a window's group walked in place, for the guards that run every frame (command
// availability asks them many times a frame): Application::eachWindow copies the group's list
// and takes a heap-held callback, and Columns::eachFolder collects the folders into a vector;
// these walks make no allocation. They suit readers only: nothing may join or leave the group
// while they run.
#pragma once

#include "workbench/app/application.h"

namespace pelko::scmwalk {

// Calls ok for every window of app's group in order (app alone without a group) until one
// answers false; whether none did.
template <typename F>
bool everyWindow(Application& app, F&& ok) {
  if (WindowGroup* g = app.group()) {
    for (Application* w : g->windows) {
      if (!ok(*w)) return false;
    }
    return true;
  }
  return ok(app);
}

// Calls fn for every folder workspace of a window, in root order.
template <typename F>
void eachFolder(Application& w, F&& fn) {
  for (const auto& [key, ws] : w.files().workspaces()) fn(*ws);
}

}  // namespace pelko::scmwalk
