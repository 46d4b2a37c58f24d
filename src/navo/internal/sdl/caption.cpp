#include "navo/internal/sdl/caption.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace navo::sdl {

namespace {

// While it lives, X errors (a window that went away meanwhile) are ignored instead of ending the
// process; the requests before and after it are flushed so its errors land inside.
class IgnoreXErrors {
 public:
  explicit IgnoreXErrors(Display* d) : d_(d) {
    XSync(d_, False);
    old_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~IgnoreXErrors() {
    XSync(d_, False);
    XSetErrorHandler(old_);
  }
  IgnoreXErrors(const IgnoreXErrors&) = delete;
  IgnoreXErrors& operator=(const IgnoreXErrors&) = delete;

 private:
  Display* d_;
  XErrorHandler old_;
};

// The atoms of a property of type ATOM (or WINDOW, read the same way); empty when it is missing.
std::vector<unsigned long> ListProperty(Display* d, ::Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom prop = XInternAtom(d, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return out;
  if (data != nullptr && actual == type && format == 32) {
    auto* v = reinterpret_cast<unsigned long*>(data);  // format 32 is held in longs
    out.assign(v, v + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

// Whether an EWMH window manager runs: the root names a check window that names itself.
bool ManagerRuns(Display* d) {
  ::Window root = DefaultRootWindow(d);
  auto check = ListProperty(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty() || check[0] == 0) return false;
  // A check window left behind by a manager that ended is gone, or no longer names itself.
  auto self = ListProperty(d, static_cast<::Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return !self.empty() && self[0] == check[0];
}

bool Has(const std::vector<unsigned long>& atoms, Display* d, const char* name) {
  Atom a = XInternAtom(d, name, False);
  return std::find(atoms.begin(), atoms.end(), a) != atoms.end();
}

// A client message about the window to the root, as pagers and caption buttons send them.
void SendToRoot(Display* d, ::Window w, const char* type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

}  // namespace

std::vector<std::string> X11CaptionButtons(void* display, unsigned long window) {
  auto* d = static_cast<Display*>(display);
  if (d == nullptr || window == 0) return {};
  IgnoreXErrors guard(d);
  if (!ManagerRuns(d)) return {};
  auto allowed = ListProperty(d, window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
  std::vector<std::string> out;
  if (Has(allowed, d, "_NET_WM_ACTION_MINIMIZE")) out.emplace_back("minimize");
  // One button maximises both ways; a manager allowing only one direction offers no button.
  if (Has(allowed, d, "_NET_WM_ACTION_MAXIMIZE_HORZ") && Has(allowed, d, "_NET_WM_ACTION_MAXIMIZE_VERT"))
    out.emplace_back("maximize");
  if (Has(allowed, d, "_NET_WM_ACTION_CLOSE")) out.emplace_back("close");
  return out;
}

bool X11PressCaptionButton(void* display, unsigned long window, std::string_view name) {
  auto buttons = X11CaptionButtons(display, window);
  if (std::find(buttons.begin(), buttons.end(), name) == buttons.end()) return false;
  auto* d = static_cast<Display*>(display);
  IgnoreXErrors guard(d);
  constexpr long kSourceUser = 2;  // the request comes from the user's own button
  if (name == "maximize") {
    // The button toggles: a maximised window is restored.
    auto state = ListProperty(d, window, "_NET_WM_STATE", XA_ATOM);
    bool maximized =
        Has(state, d, "_NET_WM_STATE_MAXIMIZED_VERT") && Has(state, d, "_NET_WM_STATE_MAXIMIZED_HORZ");
    constexpr long kRemove = 0, kAdd = 1;
    SendToRoot(d, window, "_NET_WM_STATE", maximized ? kRemove : kAdd,
               static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
               static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), kSourceUser);
  } else if (name == "minimize") {
    SendToRoot(d, window, "WM_CHANGE_STATE", IconicState, 0, 0, 0);
  } else {
    SendToRoot(d, window, "_NET_CLOSE_WINDOW", CurrentTime, kSourceUser, 0, 0);
  }
  return true;
}

void X11ActivateWindow(void* display, unsigned long window) {
  auto* d = static_cast<Display*>(display);
  if (d == nullptr || window == 0) return;
  IgnoreXErrors guard(d);
  constexpr long kSourceUser = 2;
  SendToRoot(d, window, "_NET_ACTIVE_WINDOW", kSourceUser, CurrentTime, 0, 0);
}

}  // namespace navo::sdl
