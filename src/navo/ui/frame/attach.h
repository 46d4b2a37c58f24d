// Toolkit content for a framework window: attaching makes the window's host and engine, fills
// the content side of the window's surface connection with them, pushes the window's font and
// language into the text system, preloads the default font in the background and asks for the
// first frame. One Content may be attached to several windows; each gets its own host and
// engine.
#pragma once

#include <functional>

#include "base/clock.h"
#include "navo/internal/surface/conn.h"
#include "navo/ui/element/element.h"

namespace navo::ui {

class Content {
 public:
  Content() = default;
  // The view function called for every build pass of every window showing the content.
  std::function<void(Context&)> view;

  // Attaches the content to a window's connection (UI thread, once per connection). Time comes
  // from clock (the real clock unless a test gives its own); it must outlive the window.
  void AttachContent(surface::Conn* conn) const { AttachContent(conn, base::RealClock()); }
  void AttachContent(surface::Conn* conn, base::Clock& clock) const;
};

// Window content from a view function.
Content View(std::function<void(Context&)> view);

}  // namespace navo::ui
