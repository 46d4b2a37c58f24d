// The X side of the test drag source (kept apart: Xlib's macros clash with the test framework's
// names).
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>

namespace navo::sdl::test {

namespace {

using Clock = std::chrono::steady_clock;

// One incremental answer in progress.
struct Incr {
  std::string bytes;
  size_t offset = 0;
  Atom type = None;
};

class Source {
 public:
  Source(Display* d, const DragPlan& plan) : d_(d), plan_(plan) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, window_, PropertyChangeMask);
  }
  ~Source() { XDestroyWindow(d_, window_); }

  DragOutcome Run(Window target) {
    DragOutcome out;
    Atom aware = atom("XdndAware"), proxyAtom = atom("XdndProxy");
    long version = 0;
    if (!readLong(target, aware, XA_ATOM, version) || version < 5) return out;
    out.connected = true;
    // Messages go to the proxy when the target names a live one (a proxy names itself).
    Window dest = target;
    long proxy = 0, self = 0;
    if (readLong(target, proxyAtom, XA_WINDOW, proxy) && proxy != 0 &&
        readLong(static_cast<Window>(proxy), proxyAtom, XA_WINDOW, self) && self == proxy) {
      dest = static_cast<Window>(proxy);
      out.proxied = true;
    }
    Time now = serverTime();
    XSetSelectionOwner(d_, atom("XdndSelection"), window_, now);

    std::vector<Atom> types;
    for (auto& [name, bytes] : plan_.offers) types.push_back(atom(name.c_str()));
    if (types.size() > 3) {
      XChangeProperty(d_, window_, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(types.data()), static_cast<int>(types.size()));
    }
    long enter[5] = {static_cast<long>(window_), (5L << 24) | (types.size() > 3 ? 1 : 0), 0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i) enter[2 + i] = static_cast<long>(types[i]);
    message(dest, target, "XdndEnter", enter);

    for (size_t i = 0; i < plan_.points.size(); ++i) {
      auto [x, y] = plan_.points[i];
      long pos[5] = {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | y, static_cast<long>(now),
                     static_cast<long>(atom(plan_.action.c_str()))};
      message(dest, target, "XdndPosition", pos);
      XEvent e;
      // A target that ends the drag early says so with a finished message instead.
      if (!wait([&](XEvent& ev) { return isMessage(ev, "XdndStatus") || isMessage(ev, "XdndFinished"); }, e,
                out))
        return out;
      if (isMessage(e, "XdndFinished")) {
        out.finished = true;
        out.finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
        out.finishedAction = name(static_cast<Atom>(e.xclient.data.l[2]));
        return out;
      }
      out.accepted.push_back((e.xclient.data.l[1] & 1) != 0);
      out.actions.push_back(name(static_cast<Atom>(e.xclient.data.l[4])));
      if (plan_.afterStatus) plan_.afterStatus(i);
    }
    if (!plan_.drop) {
      long leave[5] = {static_cast<long>(window_), 0, 0, 0, 0};
      message(dest, target, "XdndLeave", leave);
      XSync(d_, False);
      return out;
    }
    long drop[5] = {static_cast<long>(window_), 0, static_cast<long>(now), 0, 0};
    message(dest, target, "XdndDrop", drop);
    XEvent e;
    if (!wait([&](XEvent& ev) { return isMessage(ev, "XdndFinished"); }, e, out)) return out;
    out.finished = true;
    out.finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
    out.finishedAction = name(static_cast<Atom>(e.xclient.data.l[2]));
    return out;
  }

 private:
  Atom atom(const char* n) { return XInternAtom(d_, n, False); }
  std::string name(Atom a) {
    if (a == None) return {};
    char* n = XGetAtomName(d_, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
  }
  bool readLong(Window w, Atom prop, Atom type, long& value) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(d_, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) ==
                  Success &&
              data && count == 1 && format == 32;
    if (ok) value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return ok;
  }
  Time serverTime() {
    unsigned char none = 0;
    XChangeProperty(d_, window_, atom("_TEST_TIME"), XA_STRING, 8, PropModeAppend, &none, 0);
    XEvent e;
    DragOutcome ignored;
    if (wait([&](XEvent& ev) { return ev.type == PropertyNotify && ev.xproperty.window == window_; }, e,
             ignored))
      return e.xproperty.time;
    return CurrentTime;
  }
  void message(Window dest, Window target, const char* type, const long data[5]) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;  // the target, also when the message goes to its proxy
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(d_, dest, False, NoEventMask, &e);
    XFlush(d_);
  }
  bool isMessage(const XEvent& e, const char* type) {
    return e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == atom(type);
  }

  // Waits for an event that want takes, serving selection requests meanwhile.
  bool wait(const std::function<bool(XEvent&)>& want, XEvent& out, DragOutcome& outcome) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    XFlush(d_);
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (want(e)) {
          out = e;
          return true;
        }
        if (e.type == SelectionRequest) serve(e.xselectionrequest, outcome);
        if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) next(e.xproperty);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  void serve(const XSelectionRequestEvent& r, DragOutcome& outcome) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    std::string target = name(r.target);
    outcome.requested.push_back(target);
    for (auto& [offered, bytes] : plan_.offers) {
      if (offered != target) continue;
      Atom prop = r.property != None ? r.property : r.target;
      if (plan_.incrPiece > 0) {
        // Announce the incremental answer; pieces follow as the requestor deletes the property.
        XSelectInput(d_, r.requestor, PropertyChangeMask);
        long hint = plan_.incrHint ? plan_.incrHint : static_cast<long>(bytes.size());
        XChangeProperty(d_, r.requestor, prop, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hint), 1);
        incr_[{r.requestor, prop}] = Incr{bytes, 0, r.target};
      } else {
        XChangeProperty(d_, r.requestor, prop, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      }
      reply.xselection.property = prop;
      break;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  // The requestor took the last piece: the next one, and an empty one at the end.
  void next(const XPropertyEvent& p) {
    auto it = incr_.find({p.window, p.atom});
    if (it == incr_.end()) return;
    Incr& s = it->second;
    size_t n = std::min(plan_.incrPiece, s.bytes.size() - s.offset);
    XChangeProperty(d_, p.window, p.atom, s.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(s.bytes.data() + s.offset), static_cast<int>(n));
    s.offset += n;
    if (n == 0) incr_.erase(it);
    XFlush(d_);
  }

  Display* d_;
  const DragPlan& plan_;
  Window window_ = None;
  std::map<std::pair<Window, Atom>, Incr> incr_;
};

}  // namespace

DragOutcome RunDrag(unsigned long target, const DragPlan& plan) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  DragOutcome out;
  {
    Source s(d, plan);
    out = s.Run(target);
  }
  XCloseDisplay(d);
  return out;
}

}  // namespace navo::sdl::test
