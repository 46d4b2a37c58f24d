// The engine's undo history: opening and coalescing steps, undo and redo, and the rewrite of the
// newest step when the application replaces the text.
#include <algorithm>

#include "base/strings.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

namespace {

// A coalescing run continues only while edits come less than this apart; exactly one second
// apart opens a new step.
constexpr std::chrono::nanoseconds kCoalesceGap{1'000'000'000};

}  // namespace

void Editor::record(bool c) {
  Time t = now();
  bool joins = c && coalesce && !undo.empty() && t - lastEdit < kCoalesceGap;
  if (!joins) {
    UndoStep st;
    st.caret = caret;
    st.anchor = anchor;
    st.selectionBefore = selection();
    undo.push_back(std::move(st));
    if (undo.size() > kMaxUndo) undo.pop_front();
    redo.clear();
    coalesce = c;
  }
  lastEdit = t;
}

void Editor::takeBack(bool isRedo) {
  std::deque<UndoStep>& from = isRedo ? redo : undo;
  std::deque<UndoStep>& to = isRedo ? undo : redo;
  if (from.empty()) return;
  UndoStep st = std::move(from.back());
  from.pop_back();
  if (!isRedo) {
    for (size_t i = st.changes.size(); i-- > 0;) {
      const Change& c = st.changes[i];
      edit(c.at, c.at + c.insertedRunes, c.removed);
    }
    selection() = st.selectionBefore;
  } else {
    for (const Change& c : st.changes) edit(c.at, c.at + runeCount(c.removed), c.inserted);
    selection() = st.selectionAfter;
  }
  to.push_back(std::move(st));
  if (undo.size() > kMaxUndo) undo.pop_front();
  coalesce = false;
  revealCaret();
}

void Editor::setText(std::string_view text) {
  compositionActive = false;
  if (!undo.empty()) {
    // Undo after the application's change returns to the text before the user's last step;
    // redo brings the application's text back.
    UndoStep& st = undo.back();
    std::string prior = st.before(String());
    st.changes.clear();
    st.changes.push_back(Change{0, std::move(prior), std::string(text), true, runeCount(text)});
  }
  redo.clear();
  buf.set(text);
  visualSelection = false;
  selected.clear();
  caret = std::min(caret, length());
  anchor = std::min(anchor, length());
  if (!undo.empty()) {
    UndoStep& st = undo.back();
    st.caretAfter = caret;
    st.anchorAfter = anchor;
    st.selectionAfter = selection();
  }
}

std::string UndoStep::before(const std::string& current) const {
  if (!changes.empty() && changes.front().app) return changes.front().removed;
  std::string t = current;
  for (size_t i = changes.size(); i-- > 0;) {
    const Change& c = changes[i];
    size_t a = base::ByteOffsetOfRune(t, size_t(c.at));
    size_t b = base::ByteOffsetOfRune(t, size_t(c.at + c.insertedRunes));
    t.replace(a, b - a, c.removed);
  }
  return t;
}

}  // namespace navo::ui
