// A drag source of another program, as the drop tests need it: a second X client that follows
// the X drag-and-drop protocol (version 5) from its side. It looks up the target's XdndAware and
// XdndProxy properties as real sources do, sends enter, positions and a drop or a leave, waits for
// each status, and serves the selection requests of the drop (incrementally when asked to) until
// the target says it finished. Run it on a thread of its own while the test steps the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace navo::sdl::test {

struct DragPlan {
  // Targets offered, in order, with the bytes served for each.
  std::vector<std::pair<std::string, std::string>> offers;
  // Pointer positions in root coordinates, each sent as one position message.
  std::vector<std::pair<int, int>> points;
  std::string action = "XdndActionCopy";
  bool drop = true;  // else the drag leaves after the last position
  // Serve every answer incrementally (INCR) in pieces of this many bytes; 0 sends at once.
  size_t incrPiece = 0;
  // With incrPiece: the size announced at the start of the incremental answer, when not 0.
  uint32_t incrHint = 0;
  // Runs on the source's thread after the status of each position (its index) arrived.
  std::function<void(size_t)> afterStatus;
};

struct DragOutcome {
  bool connected = false;            // the source reached the display and found the target aware
  bool proxied = false;              // the messages went to the proxy the target named
  std::vector<bool> accepted;        // per position: the status said accept
  std::vector<std::string> actions;  // per position: the action of the status
  bool finished = false;
  bool finishedAccepted = false;
  std::string finishedAction;
  std::vector<std::string> requested;  // targets the drop asked for, in order
};

// Runs the plan against the X window target (a top-level window id) on the display of DISPLAY.
DragOutcome RunDrag(unsigned long target, const DragPlan& plan);

}  // namespace navo::sdl::test
