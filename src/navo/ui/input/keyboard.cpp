// Where a key press goes: the key-down sequence of consumers (key-first callback, input
// callback, text widgets, context-menu key, type-ahead, focus groups, Tab, menu buttons,
// activation), the queue of presses no element took, and their routing to the shortcuts
// registered in the previous frame, with one retry against the registrations of the frame that
// routed them.
//
// Sections: surface events; claims and the focus chain; key down; key up;
// shortcut routing.
#include <algorithm>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

using K = platform::SurfaceEventKind;

constexpr Modifiers kCommandMods = Modifiers::kCtrl | Modifiers::kAlt | Modifiers::kSuper;

bool any(Modifiers m, Modifiers bits) { return (m & bits) != Modifiers::kNone; }
bool noneOrShift(Modifiers m) { return m == Modifiers::kNone || m == Modifiers::kShift; }
int code(Key k) { return static_cast<int>(k); }

// Keys that arrive again as text when typed without Ctrl or Super: no key, Space, punctuation,
// digits and letters.
bool typesText(Modifiers m, Key k) {
  if (any(m, Modifiers::kCtrl | Modifiers::kSuper)) return false;
  int c = code(k);
  return c == 0 || k == Key::kSpace || (c >= 28 && c <= 38) || (c >= 40 && c <= 75);
}

}  // namespace

// ---- surface events ----

bool Keyboard::keyDown(const platform::SurfaceEvent& ev) {
  return keyDown(static_cast<Modifiers>(ev.Mods), static_cast<Key>(ev.Key), static_cast<Key>(ev.PhysicalKey),
                 ev.Repeat);
}

void Keyboard::keyUp(const platform::SurfaceEvent& ev) {
  keyUp(static_cast<Modifiers>(ev.Mods), static_cast<Key>(ev.Key), static_cast<Key>(ev.PhysicalKey));
}

void TextEditing::textEvent(const platform::SurfaceEvent& ev) {
  EditEvent e;
  e.text = ev.Text;
  if (ev.Kind == K::EditCommand) {
    e.kind = editCommand;
    edit(std::move(e));
    return;
  }
  e.kind = ev.Kind == K::Text ? editInsert : editComposition;
  e.caret = ev.Caret;
  edit(replaced(std::move(e), ev));
}

void Accessibility::event(const platform::SurfaceEvent& ev) {
  if (ev.Kind == K::AccessQuery)
    start();
  else
    action(ev);
}

// ---- claims and the focus chain ----

void Engine::focusChain(std::vector<uint64_t>& chain) {
  chain.clear();
  State* st = focusState.focused != 0 ? states.find(focusState.focused) : nullptr;
  // The parent links of retained states form a tree; the bound only guards against a cycle.
  for (int steps = 0; st != nullptr && steps < 100000; steps++) {
    chain.push_back(st->id);
    st = st->parent != 0 ? states.find(st->parent) : nullptr;
  }
}

bool Keyboard::claimedBy(Modifiers m, Key k, bool windowCounts) {
  return rt.shortcuts.claims(m, k, windowCounts,
                             [this](std::vector<uint64_t>& chain) { rt.focusChain(chain); });
}

bool Keyboard::routed(Modifiers m, Key k) {
  std::vector<uint64_t> chain;
  rt.focusChain(chain);
  uint64_t target = 0;
  return ShortcutRoutes::route(rt.shortcuts.regs, chain, m, k, target);
}

// ---- key down ----

bool Keyboard::inspectKey(Modifiers m, Key k) {
  if (k == Key::kEscape && m == Modifiers::kNone && rt.insp.picking) {
    rt.insp.picking = false;
    rt.insp.hovered = 0;
    rt.requestFrame();
    return true;
  }
  if (!rt.insp.enabled) return false;
  const Modifiers ctrlShift = Modifiers::kCtrl | Modifiers::kShift;
  if ((k == Key::kF12 && m == Modifiers::kNone) || (k == Key::kI && m == ctrlShift)) {
    rt.insp.toggle();
    return true;
  }
  if (k == Key::kC && m == ctrlShift) {
    // Picking needs the panel: a closed one opens first.
    if (!rt.insp.open) rt.insp.toggle();
    rt.insp.picking = !rt.insp.picking;
    rt.insp.hovered = 0;
    rt.requestFrame();
    return true;
  }
  return false;
}

bool Keyboard::keyDown(Modifiers m, Key k, Key p, bool repeat) {
  // 1. A key without a code of its own, held with a command modifier, counts by its position.
  if (k == Key::kNone && p != Key::kNone && any(m, kCommandMods)) {
    rt.shortcuts.holdByPosition(p, true);
    k = p;
  } else if (!repeat) {
    rt.shortcuts.holdByPosition(p, false);
  }

  // 2. The developer inspector's keys, then Escape cancels a running element drag.
  if (inspectKey(m, k)) return true;
  if (k == Key::kEscape && m == Modifiers::kNone && rt.drag.cancel()) {
    rt.requestFrame();
    return true;
  }

  State* fs = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
  bool fsDisabled = fs != nullptr && (fs->flags & flagDisabled) != 0;

  // 3. The focused element's key-first callback.
  if (fs != nullptr && fs->keyFirst && (fs->flags & (flagDisabled | flagInert)) == 0) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused) {
      InputEvent ev;
      ev.Kind = InputKind::kKeyDown;
      ev.Key = k;
      ev.PhysicalKey = p;
      ev.Mods = m;
      ev.Repeat = repeat;
      ev.Time = rt.now();
      InputFn fn = fs->keyFirst;
      if (fn(ev)) {
        rt.focusState.blinkStart = rt.now();
        rt.requestFrame();
        return true;
      }
    }
  }

  // 4. The focused element's input callback, unless a shortcut claims the press.
  if (fs != nullptr && fs->input) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused && !claimedBy(m, k, true)) {
      InputEvent ev;
      ev.Kind = InputKind::kKeyDown;
      ev.Key = k;
      ev.PhysicalKey = p;
      ev.Mods = m;
      ev.Repeat = repeat;
      if (rt.actions.deliver(fs, &ev)) {
        rt.focusState.blinkStart = rt.now();
        return true;
      }
    }
  }

  std::shared_ptr<TextEditor> ed = fs != nullptr ? fs->editor : nullptr;

  // 5. A text widget's text-key callback; keys that will arrive as text are left to the text.
  if (ed != nullptr && ed->hasTextKey() && (fs->flags & flagEditable) != 0 && !typesText(m, k)) {
    if ((ed->wants(m, k) || !claimedBy(m, k, true)) && ed->textKey(m, k)) {
      rt.focusState.blinkStart = rt.now();
      rt.requestFrame();
      return true;
    }
  }

  // 6. The context-menu key or Shift+F10.
  if (((k == Key::kContextMenu && m == Modifiers::kNone) || (k == Key::kF10 && m == Modifiers::kShift)) &&
      !claimedBy(m, k, true) && rt.menus.key()) {
    return false;
  }

  // 7. Caret movement and selection keys of a text widget.
  if (ed != nullptr && (fs->flags & (flagSelectable | flagEditable)) != 0 && ed->wants(m, k)) {
    if (!ed->selectionKey(m, k)) {
      EditEvent e;
      e.kind = editKey;
      e.mods = m;
      e.key = k;
      ed->queue(std::move(e));
      rt.focusState.blinkStart = rt.now();
    }
    rt.requestFrame();
    return false;
  }

  // 8. Type-ahead in a list.
  if (fs != nullptr && (fs->flags & flagTypeAhead) != 0 && !claimedBy(m, k, true)) {
    Time t = rt.now();
    if (t - fs->typedAt >= std::chrono::seconds(1)) fs->typed.clear();
    char ch = 0;
    if (noneOrShift(m)) {
      if (code(k) >= 50 && code(k) <= 75)
        ch = static_cast<char>('a' + (code(k) - 50));
      else if (code(k) >= 40 && code(k) <= 49)
        ch = static_cast<char>('0' + (code(k) - 40));
      else if (k == Key::kSpace && !fs->typed.empty())
        ch = ' ';
    }
    if (ch != 0) {
      fs->typed.push_back(ch);
      fs->typedAt = t;
      fs->typing = true;
      if (std::find(rt.passInputs.typedInputs.begin(), rt.passInputs.typedInputs.end(), fs) ==
          rt.passInputs.typedInputs.end())
        rt.passInputs.typedInputs.push_back(fs);
      rt.requestFrame();
      return false;
    }
  }

  // 9. Arrow keys inside a focus group; window shortcuts do not count.
  if (!claimedBy(m, k, false) && rt.focusState.groupKey(m, k)) return false;

  // 10. Tab traversal.
  if (k == Key::kTab && noneOrShift(m) && !claimedBy(m, k, true)) {
    rt.focusState.moveFocus(m == Modifiers::kShift);
    rt.requestFrame();
    return false;
  }

  // 11. A menu button opens its menu.
  if (fs != nullptr && (fs->flags & flagMenuButton) != 0 && !fsDisabled && !claimedBy(m, k, false)) {
    bool plain = m == Modifiers::kNone && (k == Key::kEnter || k == Key::kSpace || k == Key::kDown);
    bool alt = m == Modifiers::kAlt && k == Key::kDown;
    if (plain || alt) {
      rt.focusState.visible = true;
      rt.menus.openButton(fs);
      return false;
    }
  }

  // 12. Enter and Space activate the focused press target. Window shortcuts claim Enter only on
  // a toggle, so a dialog's default button still takes Enter from a focused checkbox.
  if ((k == Key::kEnter || k == Key::kSpace) && m == Modifiers::kNone) {
    bool windowCounts = k == Key::kEnter && fs != nullptr && (fs->flags & flagToggle) != 0;
    if (!claimedBy(m, k, windowCounts) && fs != nullptr && (fs->flags & flagPress) != 0 && !fsDisabled) {
      fs->clicks++;
      rt.states.queueResult(fs);
      fs->clickMods = Modifiers::kNone;
      rt.focusState.visible = true;
      rt.requestFrame();
      return false;
    }
  }

  // 13. Scrolling keys.
  if (!claimedBy(m, k, true) && rt.scrolling.key(m, k)) return false;

  // 14. Everything else waits for the shortcuts of the next frame. A press a registration will
  // take holds the keys after it until its shortcut ran (input/held_input.h).
  rt.shortcuts.keys.push_back({m, k});
  if (routed(m, k)) rt.holdInput();
  rt.requestFrame();
  return false;
}

// ---- key up ----

void Keyboard::keyUp(Modifiers m, Key k, Key p) {
  if (k == Key::kNone && rt.shortcuts.heldByPosition(p)) k = p;
  rt.shortcuts.holdByPosition(p, false);
  State* fs = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
  if (fs != nullptr && fs->input) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused) {
      InputEvent ev;
      ev.Kind = InputKind::kKeyUp;
      ev.Key = k;
      ev.PhysicalKey = p;
      ev.Mods = m;
      rt.actions.deliver(fs, &ev);
    }
  }
}

// ---- shortcut routing ----

void Keyboard::route() {
  rt.shortcuts.unrouted.clear();
  if (rt.shortcuts.keys.empty() && rt.shortcuts.retried.empty()) return;
  std::vector<uint64_t> chain;
  rt.focusChain(chain);
  rt.shortcuts.routePresses(chain);
}

void Keyboard::settle() {
  if (rt.shortcuts.unrouted.empty()) return;
  std::vector<uint64_t> chain;
  rt.focusChain(chain);
  for (int n = rt.shortcuts.settle(chain); n > 0; n--) rt.host->escape();
}

}  // namespace navo::ui
