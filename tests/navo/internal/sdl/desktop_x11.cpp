/*
 * Finds top-level windows by polling the X server and asks windows to close, over display
 * connections opened here. A finder swaps in an error handler that ignores errors, because a
 * window can vanish between being listed and being read, and its destructor puts the former one
 * back. Xlib keeps one such handler for the whole process, so finders whose lifetimes overlap must
 * end in reverse order.
 */
#include "desktop_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

namespace navo::sdl::test {

namespace {

std::string TextProperty(::Display* d, ::Window w, Atom prop) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length of 1024 counts 32-bit units, so at most 4096 bytes of a title are read. A missing
  // property leaves the result empty.
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 8) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return out;
}

// Windows vanishing while they are read are not errors here.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

TopLevelFinder::TopLevelFinder() {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  display_ = d;
  oldHandler_ = reinterpret_cast<void*>(XSetErrorHandler(IgnoreErrors));
}

TopLevelFinder::~TopLevelFinder() {
  if (!display_) return;
  ::Display* d = static_cast<::Display*>(display_);
  // Errors of requests still under way arrive during this sync, while they are still ignored.
  XSync(d, False);
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(oldHandler_));
  XCloseDisplay(d);
}

uint64_t TopLevelFinder::Wait(const std::string& title, std::chrono::seconds deadline) {
  if (!display_) return 0;
  ::Display* d = static_cast<::Display*>(display_);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  uint64_t found = 0;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!found && std::chrono::steady_clock::now() < end) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        std::string name = TextProperty(d, children[i], netName);
        if (name.empty()) name = TextProperty(d, children[i], XA_WM_NAME);
        XWindowAttributes a{};
        if (name == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
      }
      if (children) XFree(children);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return found;
}

bool RequestClose(uint64_t window) {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // Success means only that the event was sent; the window's program decides whether to close.
  bool ok = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return ok;
}

}  // namespace navo::sdl::test
