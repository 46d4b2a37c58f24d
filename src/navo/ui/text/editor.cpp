// The editing engine's record, its event queue and the primitive edits every user edit goes
// through (insert, deleteRange, replace, edit, commitCompose).
#include "navo/ui/text/editor.h"

#include <algorithm>

#include "base/strings.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

int64_t runeCount(std::string_view s) { return int64_t(base::RuneCount(s)); }

Editor::Editor()
    : now([] { return std::chrono::system_clock::now(); }),
      site(std::make_unique<EditorSite>()) {
  keyRun = std::make_shared<TextKey::Run>();
  keyRun->ed = this;
}

Editor::~Editor() {
  // A TextKey kept past its hook must find no engine.
  keyRun->ed = nullptr;
  keyRun->keying = false;
}

text::System& Editor::textSystem() { return sys != nullptr ? *sys : text::System::Shared(); }

std::pair<int64_t, int64_t> Editor::span() const {
  if (visualSelection) {
    if (selected.empty()) return {caret, caret};
    return {selected.front().Start, selected.back().End};
  }
  return {std::min(caret, anchor), std::max(caret, anchor)};
}

void Editor::revealCaret() {
  if (area) area->reveal = true;
}

// ---- the queue ----

void Editor::process() {
  // Events queued while these are applied wait for the next call.
  std::vector<EditEvent> events;
  events.swap(queue);
  for (EditEvent& e : events) {
    if (e.replace) {
      // The event's own selection, as a logical one.
      anchor = std::clamp<int64_t>(e.from, 0, length());
      caret = std::clamp<int64_t>(e.to, 0, length());
      visualSelection = false;
      selected.clear();
    }
    switch (e.kind) {
      case editKey:
        commitCompose();
        key(e.mods, e.key);
        break;
      case editInsert:
        compose.clear();
        insert(e.text);
        break;
      case editComposition: {
        if (readOnly) break;
        revealCaret();
        compose = e.text;
        composeCaret = std::clamp<int64_t>(e.caret, 0, runeCount(e.text));
        auto [lo, hi] = span();
        if (!e.text.empty() && lo != hi) deleteRange(lo, hi);
        break;
      }
      case editCommand:
        commitCompose();
        command(e.text);
        break;
    }
  }
  if (queue.empty()) {
    // Keep the detached storage for the next frame's events.
    events.clear();
    queue.swap(events);
  }
  if (dragging) {
    if (std::optional<Point> p = site->pressedPointer()) drag(p->X, p->Y);
  }
}

// ---- edits ----

void Editor::insert(std::string_view text) {
  if (readOnly) return;
  std::string t(text);
  for (size_t i = t.find("\r\n"); i != std::string::npos; i = t.find("\r\n", i)) t.erase(i, 1);
  auto [lo, hi] = span();
  std::vector<text::Range> rs = selectedRanges();
  record(lo == hi && runeCount(t) == 1);
  if (!rs.empty()) {
    for (size_t i = rs.size(); i-- > 0;) replace(rs[i].Start, rs[i].End, i == 0 ? std::string_view(t) : "");
  } else {
    replace(caret, caret, t);
  }
  hasDesired = false;
}

void Editor::deleteRange(int64_t a, int64_t b) {
  if (a == b || readOnly) return;
  if (a > b) std::swap(a, b);
  record(false);
  replace(a, b, "");
  hasDesired = false;
}

void Editor::replace(int64_t a, int64_t b, std::string_view text) {
  a = std::clamp<int64_t>(a, 0, length());
  b = std::clamp<int64_t>(b, 0, length());
  if (a > b) std::swap(a, b);
  std::string t(text);
  if (!multiline) std::replace_if(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  int64_t runes = runeCount(t);
  if (!undo.empty()) {
    UndoStep& st = undo.back();
    // An independent copy: the history never holds on to the whole text.
    std::string removed = buf.slice(a, b);
    Change* last = st.changes.empty() ? nullptr : &st.changes.back();
    if (removed.empty() && last != nullptr && !last->app && a == last->at + last->insertedRunes) {
      // Continuous typing extends one change.
      last->inserted += t;
      last->insertedRunes += runes;
    } else {
      st.changes.push_back(Change{a, std::move(removed), t, false, runes});
    }
  }
  edit(a, b, t);
  collapseAfterEdit(a + runes);
}

void Editor::collapseAfterEdit(int64_t at) {
  caret = anchor = at;
  caretAffinity = anchorAffinity = text::Downstream;
  visualSelection = false;
  selected.clear();
  if (!undo.empty()) {
    UndoStep& st = undo.back();
    st.caretAfter = caret;
    st.anchorAfter = anchor;
    st.selectionAfter = selection();
  }
}

void Editor::edit(int64_t a, int64_t b, std::string_view text) {
  Buffer::Replaced r = buf.replace(a, b, text);
  if (area) area->edited(*this, r.first, r.old, r.count);
}

void Editor::commitCompose() {
  if (!compose.empty()) {
    std::string c = std::move(compose);
    compose.clear();
    // Joins the newest undo step, which the start of the composition opened.
    replace(caret, caret, c);
    publish();
  }
  composeCaret = 0;
  composeSelected = {};
  compositionActive = false;
}

// ---- the key hook's keys ----

Editor& TextKey::live() const {
  if (run == nullptr || run->ed == nullptr || !run->keying || run->seq != seq) {
    Fatal("ui: a TextKey is valid only while its OnTextKey fn runs");
  }
  return *run->ed;
}

std::string TextKey::Text() const { return live().String(); }

void TextKey::SetText(std::string_view s) const {
  Editor& ed = live();
  if (ed.document != nullptr) {
    ed.document->Set(s);
    ed.loadBuffer(ed.document->Snapshot());
  } else {
    ed.setText(s);
    ed.compose.clear();
    ed.composeCaret = 0;
    ed.composeSelected = {};
    if (ed.value != nullptr) *ed.value = std::string(s);
  }
  ed.site->consume();
  ed.site->requestFrame();
}

}  // namespace navo::ui
