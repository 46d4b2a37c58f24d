// The editor columns of a logical window: the column model and its locks, the column view with
// its mixed tab strips, preview and untitled tabs, the tab menu, tab drag and drop, the
// per-folder layout and the closed-tab stack.
#pragma once

#include "navo/ui/element/element.h"

namespace pelko {

class Application;

class Columns {
 public:
  explicit Columns(Application& app) : app_(app) {}
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;

  // Whether the current folder shows any column tab. least form
  bool hasTabs() const { return false; }

 private:
  [[maybe_unused]] Application& app_;
};

}  // namespace pelko
