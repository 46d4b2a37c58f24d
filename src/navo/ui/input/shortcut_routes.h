// Keyboard shortcuts of one window: the registrations of the last and the current build pass, the
// key presses waiting to be routed, where each routed press went, and the keys held by position.
// A press is routed once per frame (route), offered to the passes of that frame (take), and
// routed once more in the next frame when the registration it needed appeared only in this one
// (settle). The engine's key steps (input/keyboard.cpp) and the frame script drive it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

// A shortcut registration (element id 0 for window shortcuts) or a delivered key press.
struct ShortcutReg {
  uint64_t id = 0;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  bool overlay = false;  // registered by an overlay; the greatest serial wins
  int32_t serial = 0;    // the registering element's creation number in its build
  bool retried = false;
};

struct ShortcutRoutes {
  std::vector<KeyPress> keys;            // presses waiting for routing
  std::vector<ShortcutReg> regs;         // the registrations of the last frame's last pass
  std::vector<ShortcutReg> nextRegs;     // those of the pass being built
  std::vector<ShortcutReg> delivered;    // presses routed in this frame and not yet taken
  std::vector<ShortcutReg> retried;      // presses routed once more next frame
  std::vector<ShortcutReg> unrouted;     // presses no registration took in this frame
  std::array<uint64_t, 4> byPosition{};  // physical keys used as keys (a bit per key code)

  // The registration that takes a press of (m, k), given the focus chain (innermost first): an
  // element of the chain, innermost first; else the overlay of the greatest serial (of equal
  // serials the later one); else the window. False when none takes it.
  static bool route(const std::vector<ShortcutReg>& regs, const std::vector<uint64_t>& chain, Modifiers m,
                    Key k, uint64_t& target);
  // Routes the waiting and retried presses through the last frame's registrations.
  void routePresses(const std::vector<uint64_t>& chain);
  // Registers r in the pass being built; true when a press routed to it waits, which it takes.
  bool take(const ShortcutReg& r);
  // A new build pass: only the last pass's registrations count.
  void beginPass() { nextRegs.clear(); }
  // The end of a pass: a routed press that pass did not take is not offered to a later one.
  void endPass() {
    unrouted.insert(unrouted.end(), delivered.begin(), delivered.end());
    delivered.clear();
  }
  // The end of a frame's passes: a press nobody took that this frame's registrations would take
  // is routed once more next frame. Answers how many plain Escape presses none took: the host's.
  int settle(const std::vector<uint64_t>& chain);
  // The registrations of the frame's last pass become the ones routing uses.
  void endFrame() {
    std::swap(regs, nextRegs);
    nextRegs.clear();
  }
  // Whether a registration other than an overlay's holds (m, k) for an element of the chain, or
  // for the window when windowCounts. chainOf fills the chain the first time it is needed.
  template <typename ChainOf>
  bool claims(Modifiers m, Key k, bool windowCounts, ChainOf&& chainOf) const {
    std::vector<uint64_t> chain;
    bool built = false;
    for (const ShortcutReg& r : regs) {
      if (r.overlay || r.mods != m || r.key != k) continue;
      if (r.id == 0) {
        if (windowCounts) return true;
        continue;
      }
      if (!built) {
        chainOf(chain);
        built = true;
      }
      for (uint64_t id : chain) {
        if (id == r.id) return true;
      }
    }
    return false;
  }

  // Keys held by position: a key without a code of its own, pressed with a command modifier,
  // counts as the key at its position until released.
  bool heldByPosition(Key p) const {
    const auto c = static_cast<unsigned>(p);
    return c < 256 && (byPosition[c / 64] >> (c % 64) & 1) != 0;
  }
  void holdByPosition(Key p, bool on) {
    const auto c = static_cast<unsigned>(p);
    if (c >= 256) return;
    if (on)
      byPosition[c / 64] |= uint64_t{1} << (c % 64);
    else
      byPosition[c / 64] &= ~(uint64_t{1} << (c % 64));
  }
  void forgetPositions() { byPosition = {}; }
};

}  // namespace navo::ui
