// A clipboard manager on its own X connection, for the flush tests: it owns CLIPBOARD_MANAGER and
// answers a SAVE_TARGETS request by fetching the clipboard's text from its owner, as desktop
// clipboard managers do. Kept apart from the tests: Xlib's macros clash with the test framework.
#include "clipboard_manager_peer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace navo::sdl::test {

// Keeps the Xlib types out of the header. The one window both owns the manager selection and
// receives the fetched text.
struct ClipboardManagerPeer::X {
  Display* d = nullptr;
  ::Window w = 0;
};

ClipboardManagerPeer::ClipboardManagerPeer(bool accept) : accept_(accept), x_(std::make_unique<X>()) {
  x_->d = XOpenDisplay(nullptr);
  // Without a display no thread starts and ready_ stays false.
  if (!x_->d) return;
  x_->w = XCreateSimpleWindow(x_->d, DefaultRootWindow(x_->d), 0, 0, 1, 1, 0, 0, 0);
  Atom manager = XInternAtom(x_->d, "CLIPBOARD_MANAGER", False);
  XSetSelectionOwner(x_->d, manager, x_->w, CurrentTime);
  XSync(x_->d, False);
  // Setting the owner reports no result, so the server is asked who owns the selection now.
  ready_ = XGetSelectionOwner(x_->d, manager) == x_->w;
  // Started last: from here until the join only this thread uses the X connection.
  thread_ = std::thread([this] { serve(); });
}

ClipboardManagerPeer::~ClipboardManagerPeer() {
  stop_ = true;
  // The thread must be finished before the display it reads from is closed.
  if (thread_.joinable()) thread_.join();
  if (x_->d) XCloseDisplay(x_->d);
}

std::string ClipboardManagerPeer::Saved() {
  // The serving thread may be writing saved_, so a copy is made under the lock.
  std::lock_guard lock(mu_);
  return saved_;
}

void ClipboardManagerPeer::serve() {
  Display* d = x_->d;
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
  Atom into = XInternAtom(d, "NAVO_TEST_SAVED", False);
  while (!stop_) {
    // XNextEvent blocks while there are no events and would never see stop_, so the queue is
    // polled every 5 ms.
    if (XPending(d) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // Other events, including requests for other targets, are dropped without an answer.
    if (e.type != SelectionRequest || e.xselectionrequest.target != saveTargets) continue;
    XSelectionRequestEvent req = e.xselectionrequest;
    bool ok = false;
    if (accept_) {
      // Fetch the text from the clipboard's owner, waiting for its answer.
      XConvertSelection(d, clipboard, utf8, into, x_->w, CurrentTime);
      // The conversion request may still sit in Xlib's output buffer; the owner cannot answer
      // before it is sent.
      XFlush(d);
      // An owner that never answers costs five seconds at most, and then the save is refused.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!ok && std::chrono::steady_clock::now() < deadline) {
        XEvent n;
        // Takes only the answer for our window and leaves other events queued for the outer loop.
        if (XCheckTypedWindowEvent(d, x_->w, SelectionNotify, &n)) {
          // No property means that the owner could not supply the text.
          if (n.xselection.property == None) break;
          Atom type;
          int format;
          unsigned long count, after;
          unsigned char* data = nullptr;
          // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. True deletes the
          // property once it has been read to its end.
          if (XGetWindowProperty(d, x_->w, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                                 &data) == Success && data) {
            std::lock_guard lock(mu_);
            saved_.assign(reinterpret_cast<char*>(data), count);
            ok = true;
          }
          if (data) XFree(data);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    // None tells the requestor that the save failed. A request without a property comes from an
    // old-style client, for which the target name serves instead.
    reply.xselection.property = ok ? (req.property != None ? req.property : req.target) : None;
    reply.xselection.time = req.time;
    // With an empty event mask the server delivers this to the client that created the requestor
    // window.
    XSendEvent(d, req.requestor, False, 0, &reply);
    XFlush(d);
  }
}

}  // namespace navo::sdl::test
