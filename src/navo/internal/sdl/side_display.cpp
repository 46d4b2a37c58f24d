/*
 * Makes a private X connection with a one-pixel unmapped window and does atom, property and
 * selection traffic over it. Handlers get their events through Pump, while ServerTime and
 * ReadSelection block in waitFor, which puts events it does not want into queued_ for a later
 * Pump. Open must succeed before atoms or the server time are asked for. Requests that can fail on
 * another program's account run inside Trapped, whose state is shared by the whole process.
 */
#include "navo/internal/sdl/side_display.h"

#include "navo/transfer/transfer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace navo::sdl {

namespace {

// X protocol errors of the connection being trapped are counted here instead of reaching the
// process-wide handler, whose default ends the program. UI thread only sets the trap; the handler
// may run on any thread and hands errors of other connections on.
::Display* g_trapped = nullptr;
// Only grows: Trapped compares the count before and after fn, so nested traps need no reset.
int g_errors = 0;
XErrorHandler g_previous = nullptr;

int onError(::Display* d, XErrorEvent* e) {
  if (d == g_trapped) {
    ++g_errors;
    return 0;
  }
  return g_previous ? g_previous(d, e) : 0;
}

// Bytes of a property's value as Xlib hands them out: 32-bit items are longs in memory.
size_t ItemBytes(int format) { return format == 32 ? sizeof(long) : static_cast<size_t>(format / 8); }

}  // namespace

SideDisplay::SideDisplay() = default;

SideDisplay::~SideDisplay() {
  if (!display_) return;
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

base::Status SideDisplay::Open() {
  if (display_) return base::Ok();
  display_ = XOpenDisplay(nullptr);
  if (!display_) return base::Fail("sdl: cannot open a second display connection");
  XSetWindowAttributes attrs{};
  // ServerTime and incremental reads both wait for PropertyNotify on this window; without this
  // mask the server would send none.
  attrs.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, CWEventMask, &attrs);
  XFlush(display_);
  return base::Ok();
}

int SideDisplay::Fd() const { return display_ ? ConnectionNumber(display_) : -1; }

unsigned long SideDisplay::Intern(std::string_view name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  ::Atom a = XInternAtom(display_, std::string(name).c_str(), False);
  atoms_.emplace(std::string(name), a);
  return a;
}

std::string SideDisplay::AtomName(unsigned long atom) {
  if (atom == None) return {};
  std::string out;
  Trapped([&] {
    if (char* n = XGetAtomName(display_, atom)) {
      out = n;
      XFree(n);
    }
  });
  return out;
}

unsigned long SideDisplay::ServerTime() {
  ::Atom prop = Intern("_NAVO_TIME");
  unsigned char none = 0;
  // Appending zero bytes leaves the property as it is, yet the server still sends a PropertyNotify
  // stamped with its own time. If none comes within two seconds the result is CurrentTime, which
  // is 0.
  XChangeProperty(display_, window_, prop, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent e;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (waitFor(
          [&](XEvent& ev) {
            return ev.type == PropertyNotify && ev.xproperty.window == window_ && ev.xproperty.atom == prop;
          },
          deadline, e))
    return e.xproperty.time;
  return CurrentTime;
}

bool SideDisplay::Trapped(const std::function<void()>& fn) {
  ::Display* outer = g_trapped;
  int before = g_errors;
  // Requests are buffered and their errors arrive late. This sync hands errors of earlier requests
  // to the handler already in place; the one after fn collects those of fn while the trap still
  // counts them.
  XSync(display_, False);
  XErrorHandler prev = XSetErrorHandler(onError);
  // In a nested call the handler in place is already onError; saving it as g_previous would make
  // onError call itself without end.
  if (prev != onError) g_previous = prev;
  g_trapped = display_;
  fn();
  XSync(display_, False);
  g_trapped = outer;
  if (!outer) XSetErrorHandler(g_previous);
  return g_errors == before;
}

void SideDisplay::dispatch(XEvent& e) {
  // A handler may add or remove handlers: walk a copy.
  auto handlers = handlers_;
  for (auto& [id, h] : handlers) {
    if (h(e)) return;
  }
}

bool SideDisplay::HasEvents() const {
  return display_ && (!queued_.empty() || XEventsQueued(display_, QueuedAlready) > 0);
}

void SideDisplay::Pump() {
  if (!display_) return;
  // Events set aside by waitFor came first, so they go first. Each leaves the queue before its
  // handler runs, since a handler that calls ReadSelection can append to the queue.
  while (!queued_.empty()) {
    std::unique_ptr<XEvent> e = std::move(queued_.front());
    queued_.pop_front();
    dispatch(*e);
  }
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    dispatch(e);
  }
}

bool SideDisplay::waitFor(const std::function<bool(XEvent&)>& want,
                          std::chrono::steady_clock::time_point deadline, XEvent& out) {
  XFlush(display_);
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (want(e)) {
        out = e;
        return true;
      }
      queued_.push_back(std::make_unique<XEvent>(e));
    }
    // Rounded up, so that 0.4 ms left becomes a poll of 1 ms and not one of 0, which would spin
    // until the deadline.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    int n = ::poll(&fd, 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
  }
}

std::vector<unsigned long> SideDisplay::AtomList(unsigned long window, unsigned long property) {
  std::vector<unsigned long> out;
  // The window may belong to another program and be gone by now; the list then stays empty. A list
  // longer than 4096 atoms is cut there.
  Trapped([&] {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      auto* atoms = reinterpret_cast<unsigned long*>(data);
      out.assign(atoms, atoms + count);
    }
    if (data) XFree(data);
  });
  return out;
}

base::Result<std::string> SideDisplay::ReadSelection(unsigned long selection, unsigned long target,
                                                     unsigned long time, size_t cap,
                                                     std::string_view too_large,
                                                     std::chrono::milliseconds timeout) {
  auto unavailable = [] { return base::Fail(base::Error(transfer::kUnavailable)); };
  if (!display_) return unavailable();
  ::Atom prop = Intern("_NAVO_SELECTION");
  ::Atom incr = Intern("INCR");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A value left from an earlier transfer must not be taken for this answer.
  XDeleteProperty(display_, window_, prop);
  XConvertSelection(display_, selection, target, prop, window_, time);
  XEvent e;
  if (!waitFor(
          [&](XEvent& ev) {
            return ev.type == SelectionNotify && ev.xselection.requestor == window_ &&
                   ev.xselection.selection == selection;
          },
          deadline, e))
    return unavailable();
  if (e.xselection.property == None) return unavailable();

  // Reads the property and deletes it (which asks an incremental sender for the next piece).
  struct Piece {
    ::Atom type = None;
    std::string bytes;
    bool ok = false, big = false;
  };
  auto take = [&](size_t room) {
    Piece p;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 4-byte units and asks for a little more than room, so that an excess
    // shows. With room 10 it asks for 12 bytes: a value of 11 is read whole and found larger than
    // room, one of 13 leaves after at 1.
    long longs = static_cast<long>(room / 4 + 1);
    if (XGetWindowProperty(display_, window_, prop, 0, longs, True, AnyPropertyType, &p.type, &format, &count,
                           &after, &data) == Success) {
      p.ok = true;
      if (data) p.bytes.assign(reinterpret_cast<char*>(data), count * ItemBytes(format));
      p.big = after > 0 || p.bytes.size() > room;
    }
    if (data) XFree(data);
    if (p.big) XDeleteProperty(display_, window_, prop);  // the rest was not read, so not deleted
    return p;
  };
  auto tooLarge = [&] { return base::Fail(std::string(too_large)); };

  Piece first = take(cap);
  if (!first.ok) return unavailable();
  if (first.type != incr) {
    if (first.big) return tooLarge();
    return std::move(first.bytes);
  }
  // Incremental: the first value is a lower bound of the size; pieces follow, each announced by
  // a new value of the property, until an empty one.
  if (first.bytes.size() >= 4) {
    uint32_t hint = 0;
    std::memcpy(&hint, first.bytes.data(), 4);
    if (hint > cap) return tooLarge();
  }
  std::string out;
  for (;;) {
    // The event for the first value came before the SelectionNotify and went to queued_, where
    // waitFor does not look, so it is not mistaken for a piece. All pieces together share the one
    // deadline set at the start.
    if (!waitFor(
            [&](XEvent& ev) {
              return ev.type == PropertyNotify && ev.xproperty.window == window_ &&
                     ev.xproperty.atom == prop && ev.xproperty.state == PropertyNewValue;
            },
            deadline, e))
      return unavailable();
    // With cap 100 and 80 bytes gathered, the next piece may bring 20. A piece over its room ends
    // the read, so out never passes cap and the subtraction cannot wrap.
    Piece p = take(cap - out.size());
    if (!p.ok) return unavailable();
    if (p.big) return tooLarge();
    if (p.bytes.empty()) return out;
    out += p.bytes;
  }
}

}  // namespace navo::sdl
