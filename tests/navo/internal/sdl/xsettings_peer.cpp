// Kept apart from the tests: Xlib's macros clash with the test framework.
#include "xsettings_peer.h"

#include <X11/Xlib.h>

namespace navo::sdl::test {

struct XSettingsPeer::X {
  Display* d = nullptr;
};

XSettingsPeer::XSettingsPeer(const std::string& settings) : x_(std::make_unique<X>()) {
  x_->d = XOpenDisplay(nullptr);
  if (!x_->d) return;
  Display* d = x_->d;
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, w, prop, prop, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(settings.data()),
                  static_cast<int>(settings.size()));
  Atom sel = XInternAtom(d, "_XSETTINGS_S0", False);
  XSetSelectionOwner(d, sel, w, CurrentTime);
  XSync(d, False);
  ready_ = XGetSelectionOwner(d, sel) == w;
}

XSettingsPeer::~XSettingsPeer() {
  if (x_->d) XCloseDisplay(x_->d);  // gives the selection up
}

}  // namespace navo::sdl::test
