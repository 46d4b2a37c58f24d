// Kept apart from the tests: Xlib's macros clash with the test framework.
#include "xsettings_peer.h"

#include <X11/Xlib.h>

namespace navo::sdl::test {

struct XSettingsPeer::X {
  Display* d = nullptr;
  ::Window w = 0;
};

XSettingsPeer::XSettingsPeer(const std::string& settings) : x_(std::make_unique<X>()) {
  x_->d = XOpenDisplay(nullptr);
  if (!x_->d) return;
  Display* d = x_->d;
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  x_->w = w;
  XChangeProperty(d, w, prop, prop, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(settings.data()),
                  static_cast<int>(settings.size()));
  Atom sel = XInternAtom(d, "_XSETTINGS_S0", False);
  XSetSelectionOwner(d, sel, w, CurrentTime);
  ready_ = XGetSelectionOwner(d, sel) == w;
  // A new manager announces itself on the root window.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = DefaultRootWindow(d);
  e.xclient.message_type = XInternAtom(d, "MANAGER", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = static_cast<long>(sel);
  e.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &e);
  XSync(d, False);
}

void XSettingsPeer::Publish(const std::string& settings) {
  Display* d = x_->d;
  Atom prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, x_->w, prop, prop, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(settings.data()),
                  static_cast<int>(settings.size()));
  XSync(d, False);
}

XSettingsPeer::~XSettingsPeer() {
  if (x_->d) XCloseDisplay(x_->d);  // gives the selection up
}

}  // namespace navo::sdl::test
