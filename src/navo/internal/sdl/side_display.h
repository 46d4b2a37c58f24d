// The back end's own connection to the X display, beside SDL's: a hidden window that receives
// drag-and-drop messages (as the drop proxy of every window) and owns and reads selections. SDL
// never sees the events of this connection, so the protocols it speaks only in part (drops,
// clipboard formats other than text) are spoken here in full. UI thread only; the loop waits on
// Fd() and calls Pump() when it is readable.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

struct _XDisplay;
union _XEvent;

namespace navo::sdl {

// 64 MiB: the most one representation read from another program may hold.
inline constexpr size_t kMaxSelectionBytes = size_t{64} << 20;

class SideDisplay {
 public:
  SideDisplay();
  ~SideDisplay();
  SideDisplay(const SideDisplay&) = delete;
  SideDisplay& operator=(const SideDisplay&) = delete;

  // Connects to the display SDL uses (DISPLAY) and makes the hidden window. Error "sdl: cannot
  // open a second display connection".
  base::Status Open();
  bool IsOpen() const { return display_ != nullptr; }
  int Fd() const;
  _XDisplay* Display() const { return display_; }
  // The hidden window (an input-only window never mapped).
  unsigned long HiddenWindow() const { return window_; }
  unsigned long Intern(std::string_view name);
  // The atom's name, empty for None or an unknown atom.
  std::string AtomName(unsigned long atom);
  // The server time now, from a property change on the hidden window (selection ownership must
  // name a real time, not CurrentTime).
  unsigned long ServerTime();

  // Offers an event to a handler; handlers are asked in the order added until one takes it.
  using Handler = std::function<bool(_XEvent& e)>;
  // Returns an id for RemoveHandler; a handler whose owner goes away must be removed.
  int AddHandler(Handler h) {
    handlers_.emplace_back(++lastHandler_, std::move(h));
    return lastHandler_;
  }
  void RemoveHandler(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
  }
  // Handles every event already received, without waiting.
  void Pump();
  // Whether events were received and not yet handled (Fd() may not show them any more).
  bool HasEvents() const;

  // Asks the owner of selection for its content as target and reads the answer (in one piece or
  // incrementally), waiting up to timeout. Other events received meanwhile are kept for the next
  // Pump. Errors: kUnavailable of the transfer package when the owner refuses, does not answer in
  // time or there is no owner; too_large (with cap) when the content passes cap bytes.
  base::Result<std::string> ReadSelection(unsigned long selection, unsigned long target, unsigned long time,
                                          size_t cap, std::string_view too_large,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The atoms of a property holding a list of atoms (TARGETS answers, XdndTypeList).
  std::vector<unsigned long> AtomList(unsigned long window, unsigned long property);

  // Runs fn with X protocol errors of this connection recorded instead of ending the process;
  // true when none occurred.
  bool Trapped(const std::function<void()>& fn);

 private:
  // Waits up to the deadline for an event matching want; others are queued.
  bool waitFor(const std::function<bool(_XEvent&)>& want, std::chrono::steady_clock::time_point deadline,
               _XEvent& out);
  void dispatch(_XEvent& e);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  std::map<std::string, unsigned long, std::less<>> atoms_;
  std::vector<std::pair<int, Handler>> handlers_;
  int lastHandler_ = 0;
  std::deque<std::unique_ptr<_XEvent>> queued_;  // received while waiting for something else
};

}  // namespace navo::sdl
