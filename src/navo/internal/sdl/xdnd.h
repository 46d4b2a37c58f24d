// Drops from other programs through the X drag-and-drop protocol (XDND, version 5). Every window
// names the back end's hidden window as its drop proxy, so the messages reach the back end's own
// connection instead of SDL's, which would take only files and without the pointer position.
//
// A drag over a window becomes the surface's data drag events (over with the position, leave,
// drop with the data read from the source on demand); a drag the content does not take as data
// that carries files ("text/uri-list") is offered again as a file drag (over, leave, drop with the
// paths). The answer of the content goes back to the source as accepted or refused, with the
// operation. Dragging out of the program is not offered. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/internal/sdl/side_display.h"

namespace navo::sdl {

class DropTarget {
 public:
  // deliver hands a drop event to the window of an id and answers whether the content took it;
  // scale gives the window's device pixels per DIP.
  using Deliver = std::function<bool(uint32_t id, const platform::SurfaceEvent& e)>;
  using Scale = std::function<double(uint32_t id)>;
  DropTarget(SideDisplay& side, Deliver deliver, Scale scale);
  ~DropTarget();

  // Makes an X window (of the window with that id) a drop target, or forgets it.
  void Register(unsigned long xwindow, uint32_t id);
  void Unregister(unsigned long xwindow);

 private:
  struct Drag;
  bool handle(_XEvent& e);
  void enter(const _XEvent& e);
  void position(const _XEvent& e);
  void leave();
  void drop(const _XEvent& e);
  void status(bool accept, uint8_t operation);
  void finished(bool accepted, uint8_t operation);
  // Sends the leave events the content saw the matching over of.
  void sendLeaves();
  bool send(const platform::SurfaceEvent& e);

  SideDisplay& side_;
  int handler_ = 0;
  Deliver deliver_;
  Scale scale_;
  std::map<unsigned long, uint32_t> windows_;  // X window → window id
  std::shared_ptr<Drag> drag_;                 // the drag now over one of the windows
};

// The transfer format of an X target name, empty when it has none (X's own targets such as
// TARGETS, STRING or TIMESTAMP); text targets become "text/plain".
std::string FormatOfTarget(const std::string& target);

}  // namespace navo::sdl
