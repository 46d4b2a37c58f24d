// Shortcut routing: which registration takes a key press.
#include "navo/ui/input/shortcut_routes.h"

namespace navo::ui {

bool ShortcutRoutes::route(const std::vector<ShortcutReg>& rs, const std::vector<uint64_t>& chain,
                           Modifiers m, Key k, uint64_t& target) {
  // 1. The focused element and its ancestors, innermost first.
  for (uint64_t id : chain) {
    for (const ShortcutReg& r : rs) {
      if (r.id == id && !r.overlay && r.mods == m && r.key == k) {
        target = id;
        return true;
      }
    }
  }
  // 2. The overlay with the highest serial; of equal serials the later registration.
  const ShortcutReg* best = nullptr;
  for (const ShortcutReg& r : rs) {
    if (r.overlay && r.mods == m && r.key == k && (best == nullptr || r.serial >= best->serial)) best = &r;
  }
  if (best != nullptr) {
    target = best->id;
    return true;
  }
  // 3. The window.
  for (const ShortcutReg& r : rs) {
    if (r.id == 0 && !r.overlay && r.mods == m && r.key == k) {
      target = 0;
      return true;
    }
  }
  return false;
}

void ShortcutRoutes::routePresses(const std::vector<uint64_t>& chain) {
  auto one = [&](Modifiers m, Key k, bool again) {
    uint64_t target = 0;
    ShortcutReg press{0, m, k, false, 0, again};
    if (route(regs, chain, m, k, target)) {
      press.id = target;
      delivered.push_back(press);
    } else {
      unrouted.push_back(press);
    }
  };
  for (const ShortcutReg& r : retried) one(r.mods, r.key, true);
  for (const KeyPress& p : keys) one(p.mods, p.key, false);
  keys.clear();
  retried.clear();
}

bool ShortcutRoutes::take(const ShortcutReg& r) {
  nextRegs.push_back(r);
  for (auto it = delivered.begin(); it != delivered.end(); ++it) {
    if (it->id == r.id && it->mods == r.mods && it->key == r.key) {
      delivered.erase(it);
      return true;
    }
  }
  return false;
}

int ShortcutRoutes::settle(const std::vector<uint64_t>& chain) {
  int escapes = 0;
  for (const ShortcutReg& u : unrouted) {
    uint64_t target = 0;
    if (route(nextRegs, chain, u.mods, u.key, target)) {
      // The shortcut was registered only in this frame: route the press once more next frame.
      if (!u.retried) retried.push_back(ShortcutReg{0, u.mods, u.key, false, 0, true});
    } else if (u.key == Key::kEscape && u.mods == Modifiers::kNone) {
      escapes++;
    }
  }
  unrouted.clear();
  return escapes;
}

}  // namespace navo::ui
