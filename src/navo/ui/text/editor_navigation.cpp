// Keys, named commands and the pointer: which keys the engine claims ahead of the window's
// shortcuts, what each does, the clipboard commands, the key hook, row edges, vertical moves with
// a remembered column, and clicks and drags by character, word and line.
#include <algorithm>
#include <cmath>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

namespace {

bool isFunctionKey(Key k) { return k >= Key::kF1 && k <= Key::kF12; }

// Shift only extends a selection or turns undo into redo, so keys are matched against a single
// modifier with it removed: Ctrl+Shift+Left still compares equal to plain Ctrl.
Modifiers withoutShift(Modifiers m) {
  return static_cast<Modifiers>(static_cast<uint8_t>(m) & ~static_cast<uint8_t>(Modifiers::kShift));
}

}  // namespace

// ---- keys ----

bool Editor::wants(Modifiers mods, Key k) const {
  Modifiers m = withoutShift(mods);
  // Without editing, only keys that extend the selection, select all or copy are claimed;
  // unshifted arrows, Home and End stay with the window. The two letters compare the unstripped
  // modifiers, so adding Shift to them leaves the key unclaimed.
  if (readOnly) {
    switch (k) {
      case Key::kHome:
      case Key::kEnd:
      case Key::kLeft:
      case Key::kRight:
      case Key::kUp:
      case Key::kDown:
        return Has(mods, Modifiers::kShift);
      case Key::kA:
      case Key::kC:
        return mods == kPrimaryModifier;
      default:
        return false;
    }
  }
  // Refused whatever the modifiers, and before the switch, whose default would claim them when
  // pressed alone.
  if (k == Key::kEscape || k == Key::kTab || isFunctionKey(k) || k == Key::kBrowserBack ||
      k == Key::kBrowserForward) {
    return false;
  }
  switch (k) {
    case Key::kBackspace:
    case Key::kDelete:
    case Key::kHome:
    case Key::kEnd:
      return true;
    case Key::kPageUp:
    case Key::kPageDown:
    case Key::kUp:
    case Key::kDown:
      return multiline || m != Modifiers::kNone;
    case Key::kLeft:
    case Key::kRight:
      return m != Modifiers::kAlt;
    case Key::kA:
    case Key::kC:
    case Key::kV:
    case Key::kX:
    case Key::kY:
    case Key::kZ:
      // Alone, the letter is text being typed; with the primary modifier it is one of the engine's
      // commands. Other letters fall to the default, which leaves their modified forms to the
      // window's shortcuts.
      return m == Modifiers::kNone || m == kPrimaryModifier;
    default:
      // Enter, Space, Insert, punctuation, digits, the other letters, the context-menu key and
      // keys without a code.
      return m == Modifiers::kNone;
  }
}

void Editor::key(Modifiers mods, Key k) {
  auto [lo, hi] = span();
  Modifiers m = withoutShift(mods);
  bool word = m == Modifiers::kCtrl;
  bool extend = Has(mods, Modifiers::kShift);
  bool primary = m == kPrimaryModifier;
  int dir = 1;
  switch (k) {
    case Key::kEnter:
      if (multiline) {
        insert("\n");
      } else {
        site->submit(mods);
      }
      return;
    case Key::kBackspace:
      if (lo != hi) {
        insert("");
      } else if (word) {
        deleteRange(buf.prevWord(caret), caret);
      } else if (caret > 0 && !readOnly) {
        // Recorded with coalescing, so runs of Backspace make one step like typing.
        record(true);
        // Steps back by grapheme rather than by rune, so a character made of several runes goes in
        // one press.
        replace(graphemes.prev(buf, caret), caret, "");
      }
      // The remembered column belongs to a run of vertical moves; after this edit the next one
      // must measure it again from the new caret.
      hasDesired = false;
      return;
    case Key::kDelete:
      if (lo != hi) {
        insert("");
      } else if (word) {
        deleteRange(caret, buf.nextWord(caret));
      } else if (caret < length()) {
        deleteRange(caret, graphemes.next(buf, caret));
      }
      hasDesired = false;
      return;
    case Key::kHome:
    case Key::kEnd: {
      bool home = k == Key::kHome;
      if (word || !multiline) {
        move(home ? 0 : length(), extend);
      } else {
        auto [s, e] = lineEdges(caret);
        move(std::clamp<int64_t>(home ? s : e, 0, length()), extend);
      }
      return;
    }
    case Key::kPageUp:
    case Key::kPageDown: {
      float lh = std::max(lineHeight(), 1.0f);
      // A page is one row less than fits, so a row of context remains: height 200 with rows of 18
      // holds 11 and moves 10. A box of one or two rows still moves by 1.
      int64_t pages = std::max<int64_t>(int64_t(site->height() / lh) - 1, 1);
      vertical(k == Key::kPageUp ? -pages : pages, extend);
      return;
    }
    case Key::kLeft:
      dir = -1;
      [[fallthrough]];
    case Key::kRight:
      if (word) {
        bool right = dir > 0;
        // In a right-to-left paragraph the text to the right comes earlier in logical order, so
        // the word step flips. Character steps need no flip here, since visualNext works on the
        // laid-out row.
        if (caretParagraphRTL()) right = !right;
        move(right ? buf.nextWord(caret) : buf.prevWord(caret), extend);
      } else if (lo != hi && !extend) {
        // An unshifted arrow over a selection stops at its visual edge on that side instead of
        // stepping beyond it.
        movePosition(collapseVisual(dir), false);
      } else {
        movePosition(visualNext(dir), extend);
      }
      hasDesired = false;
      return;
    case Key::kUp:
    case Key::kDown:
      if (multiline) {
        vertical(k == Key::kUp ? -1 : 1, extend);
      } else {
        move(k == Key::kUp ? 0 : length(), extend);
      }
      return;
    case Key::kA:
      if (primary) selectAll();
      return;
    case Key::kC:
      if (primary) command("copy");
      return;
    case Key::kV:
      if (primary) command("paste");
      return;
    case Key::kX:
      if (primary) command("cut");
      return;
    case Key::kY:
      if (primary) command("redo");
      return;
    case Key::kZ:
      if (primary) command(extend ? "redo" : "undo");
      return;
    default:
      return;
  }
}

// ---- commands ----

void Editor::command(std::string_view name) {
  if (readOnly && name != "copy" && name != "selectAll") return;
  auto [lo, hi] = span();
  if (name == "cut") {
    // For a password neither cut nor copy writes the clipboard, and cut leaves the text in place
    // too.
    if (lo != hi && !password) {
      site->writeClipboard(selectedText());
      insert("");
    }
  } else if (name == "copy") {
    if (lo != hi && !password) site->writeClipboard(selectedText());
  } else if (name == "paste" || name == "pasteAndMatchStyle") {
    std::string t = site->readClipboard();
    // The hook is asked even when the clipboard text is empty, and returning true means nothing is
    // inserted.
    if (onPaste) {
      site->consume();
      if (onPaste(t)) return;
    }
    // Inserting an empty string would delete the selection, so an empty clipboard must leave it
    // alone.
    if (!t.empty()) insert(t);
  } else if (name == "delete") {
    if (lo != hi) insert("");
  } else if (name == "undo") {
    takeBack(false);
  } else if (name == "redo") {
    takeBack(true);
  } else if (name == "selectAll") {
    selectAll();
  }
}

bool Editor::textKey(Modifiers mods, Key k) {
  if (!onTextKey) return false;
  TextKey tk;
  tk.Key = k;
  tk.Mods = mods;
  tk.run = keyRun;
  tk.seq = ++keyRun->seq;
  keyRun->keying = true;
  // The run ends however the hook returns.
  struct EndRun {
    // Holds its own reference, so the flag can still be cleared if the hook destroys the engine.
    std::shared_ptr<TextKey::Run> run;
    ~EndRun() { run->keying = false; }
  } end{keyRun};
  // Called through a copy, because the hook may assign a new onTextKey while it is still running.
  std::function<bool(const TextKey&)> hook = onTextKey;
  return hook(tk);
}

// ---- rows and vertical moves ----

std::pair<int64_t, int64_t> Editor::lineEdges(int64_t offset) {
  if (areaReady()) return area->lineEdges(*this, offset);
  if (layout == nullptr || layout->Lines.empty()) return {0, length()};
  // Rows count the composition's runes but the text does not, so offsets are converted both ways.
  // With the caret at 4 and 2 composed runes, text offset 6 is display offset 8, and 8 maps back
  // to 6.
  const text::Line& row = layout->Lines[rowHolding(layout->Lines, displayIndex(offset))];
  return {textIndex(row.Start), textIndex(row.End)};
}

float Editor::lineHeight() {
  if (area && area->line.Height > 0) return area->line.Height;
  if (layout != nullptr && !layout->Lines.empty()) return layout->Lines.front().Height;
  return 18;
}

void Editor::vertical(int64_t n, bool extend) {
  float x = 0, h = 0;
  double top = 0, bottom = 0;
  if (areaReady()) {
    Area::Caret c = area->caretAt(*this, caret, composeCaret);
    x = c.x, top = c.y, h = c.h;
    bottom = area->totalHeight();
  } else if (layout != nullptr) {
    text::Layout::CaretBox c = layout->CaretAt({caret, caretAffinity});
    x = c.x, top = c.top, h = c.height;
    bottom = layout->Height;
  } else {
    return;
  }
  // Measured on the first vertical move and then kept, so passing through a short row does not
  // lose the column.
  if (!hasDesired) {
    desiredX = x;
    hasDesired = true;
  }
  // Aims at the middle of the target row, taking rows to be as tall as the caret: top 40, height
  // 20 and n = -1 give 30, halfway down the row spanning 20 to 40. From the first row the result
  // is negative and the caret goes to the start of the text.
  double y = top + 0.5 * h + double(n) * h;
  if (y < 0) {
    move(0, extend);
    return;
  }
  if (y > bottom) {
    move(length(), extend);
    return;
  }
  text::CaretPosition pos;
  if (areaReady()) {
    pos = area->hitPosition(*this, false, desiredX, y).pos;
  } else {
    text::CaretPosition p = layout->PositionAt(desiredX, float(y));
    pos = {textIndex(p.Index), p.Affinity};
  }
  movePosition(pos, extend);
}

// ---- the pointer ----

void Editor::press(int clicks, int button, float x, float y) {
  if (button != 0 || !laidOut()) return;
  commitCompose();
  text::CaretPosition at = hitPosition(x, y);
  dragging = true;
  hasDesired = false;
  dragUnit = selectUnitOf(clicks);
  // Word and line clicks set anchor and caret directly, without movePosition, so visual ranges
  // left from before must go or selectedRanges would go on returning them.
  if (clicks != 1) {
    visualSelection = false;
    selected.clear();
  }
  switch (dragUnit) {
    case SelectUnit::Rune:
      movePosition(at, Has(pressMods, Modifiers::kShift));
      break;
    case SelectUnit::Word: {
      auto [s, e] = buf.wordAt(at.Index);
      anchor = s;
      caret = e;
      break;
    }
    default:
      if (areaReady()) {
        auto [s, e] = lineEdges(at.Index);
        anchor = s;
        caret = e;
      } else {
        selectAll();
      }
      break;
  }
  // The unit first clicked, which a word drag keeps selected whichever way it goes.
  dragStart = {anchor, caret};
  revealCaret();
}

void Editor::drag(float x, float y) {
  text::CaretPosition at = hitPosition(x, y);
  if (dragUnit == SelectUnit::Word) {
    // Whole words either way, always keeping the word first clicked.
    auto [s, e] = buf.wordAt(at.Index);
    // With 10..14 clicked first, dragging back into a word 2..6 anchors at 14 and puts the caret
    // at 2; dragging on into 18..22 anchors at 10 with the caret at 22. A drag begun by a line
    // click matches neither branch, so its selection stays as pressed.
    if (at.Index < dragStart.first) {
      anchor = dragStart.second;
      caret = s;
    } else {
      anchor = dragStart.first;
      caret = std::max(e, dragStart.second);
    }
  } else if (dragUnit == SelectUnit::Rune) {
    movePosition(at, true);
  }
  revealCaret();
}

}  // namespace navo::ui
