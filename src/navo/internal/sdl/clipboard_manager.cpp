#include "navo/internal/sdl/clipboard_manager.h"

// The platform records come before Xlib, whose macros (FocusIn, None, ...) clash with them.
#include "navo/internal/platform/records.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro; base::Status is meant below

#include <thread>

namespace navo::sdl {

base::Status HandToClipboardManager(const std::function<void()>& pump, std::chrono::milliseconds timeout) {
  // The exact error text is the framework's; the reason is the branch taken.
  auto fail = [](const char*) { return base::Fail(base::Error(platform::kClipboardNotPersisted)); };
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return fail("no X display");
  Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  if (XGetSelectionOwner(d, manager) == None) {
    XCloseDisplay(d);
    return fail("no clipboard manager runs");
  }
  Atom save = XInternAtom(d, "SAVE_TARGETS", False);
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // No property: the manager saves every target the owner offers.
  XConvertSelection(d, manager, save, None, w, CurrentTime);
  XFlush(d);
  bool answered = false, saved = false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionNotify && e.xselection.requestor == w && e.xselection.selection == manager) {
        answered = true;
        saved = e.xselection.property != None;
      }
    }
    if (answered) break;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  if (!answered) return fail("the clipboard manager did not answer");
  if (!saved) return fail("the clipboard manager refused the contents");
  return base::Ok();
}

}  // namespace navo::sdl
