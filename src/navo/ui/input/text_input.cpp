// The bridge between the surface's text input and the focused element: typed text,
// compositions and edit commands go to the element's text-input client, its editor or its input
// callback; in return the surface learns whether the focused element takes text, where its caret
// is and which client answers its questions, sent only when that changed.
//
// Sections: element operations; surface edits; the text-input state.
#include <algorithm>

#include "base/strings.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/rects.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/text/text_input_client.h"

namespace navo::ui {

// ---- element operations ----

Node* Node::HandleTextInput(platform::TextInputClient* client) {
  rareMut().textClient = client;
  if (client != nullptr) {
    flags |= flagFocusable | flagHover;
    cursor = Choose(CursorText);
  }
  return this;
}

Node* Node::Editor(std::shared_ptr<TextEditor> ed) {
  if (!hasState()) return this;
  if (st->editor != nullptr && st->editor != ed && st->textAdapter != nullptr) {
    // The old editor may own the client the adapter presents (an input's bridge does): a
    // composition in progress ends while it is still there, and the adapter stops reaching it.
    if (c->rt->focusState.ime.adapter == st->textAdapter) st->textAdapter->release();
    st->textAdapter->detach();
    st->textAdapter = nullptr;
  }
  st->editor = std::move(ed);
  if (st->editor != nullptr) flags |= flagEditable | flagFocusable;
  return this;
}

// ---- the adapter ----

void TextAdapter::release() {
  if (client_ == nullptr) return;
  if (auto* own = dynamic_cast<TextInputAdapter*>(client_)) {
    own->release();
    return;
  }
  if (client_->MarkedRange().has_value()) client_->UnmarkText();
}

// ---- surface edits ----

EditEvent TextEditing::replaced(EditEvent e, const platform::SurfaceEvent& ev) const {
  e.replace = false;
  e.from = e.to = 0;
  if (!ev.Replace) return e;
  const platform::TextInputState& s = rt.focusState.ime.state;
  if (s.Client != nullptr) {
    // The client's own units.
    e.replace = true;
    e.from = ev.From;
    e.to = ev.To;
  } else if (s.Active) {
    // Limited to the characters of the excerpt sent, then moved to the element's text.
    int n = static_cast<int>(base::RuneCount(s.Text));
    e.replace = true;
    e.from = std::clamp(ev.From, 0, n) + rt.focusState.ime.base;
    e.to = std::clamp(ev.To, 0, n) + rt.focusState.ime.base;
  }
  return e;
}

void TextEditing::edit(EditEvent e) {
  State* fs = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
  bool disabled = fs != nullptr && (fs->flags & flagDisabled) != 0;

  // 1. The element's text-input client takes text and compositions.
  if (fs != nullptr && fs->textClient != nullptr) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused && !disabled && (fs->editor == nullptr || !fs->editor->readOnly())) {
      if (fs->textAdapter == nullptr || fs->textAdapter->client() != fs->textClient) {
        fs->textAdapter = std::make_shared<TextAdapter>(fs->textClient);
      }
      TextAdapter& a = *fs->textAdapter;
      platform::TextRange range{e.from, e.to};
      if (e.kind == editInsert) {
        a.ReplaceText(e.replace ? &range : nullptr, e.text);
        return;
      }
      if (e.kind == editComposition) {
        // The selection inside the composition is the empty range at the caret, in UTF-16 units.
        int chars = std::clamp(e.caret, 0, static_cast<int>(base::RuneCount(e.text)));
        std::string_view head(e.text.data(), base::ByteOffsetOfRune(e.text, static_cast<size_t>(chars)));
        int n = static_cast<int>(base::UTF16Length(head));
        a.SetMarkedText(e.replace ? &range : nullptr, e.text, platform::TextRange{n, n});
        return;
      }
    }
  }

  // 2. An editor's queue.
  bool handlerFocused = fs != nullptr && fs->input && rt.focusState.windowFocused;
  if (handlerFocused) rt.focusState.read = true;
  if (!handlerFocused || (fs != nullptr && fs->editor != nullptr)) {
    if (fs == nullptr || fs->editor == nullptr) return;
    bool editable = (fs->flags & flagEditable) != 0;
    if (!editable && !(e.kind == editCommand && (fs->flags & flagSelectable) != 0)) return;
    if (!(e.kind == editCommand && fs->editor->selectionCommand(e.text))) {
      fs->editor->queue(std::move(e));
      rt.focusState.blinkStart = rt.now();
    }
    rt.requestFrame();
    return;
  }

  // 3. The input callback of an element without an editor.
  InputEvent ev;
  ev.Kind = e.kind == editInsert        ? InputKind::kText
            : e.kind == editComposition ? InputKind::kComposition
                                        : InputKind::kEditCommand;
  ev.Text = e.text;
  ev.Caret = e.caret;
  bool took = rt.actions.deliver(fs, &ev);
  if (!took && e.kind == editCommand && e.text == "pasteAndMatchStyle") {
    // A handler that knows no styled paste still gets the plain one.
    InputEvent plain;
    plain.Kind = InputKind::kEditCommand;
    plain.Text = "paste";
    took = rt.actions.deliver(fs, &plain);
  }
  if (took) rt.focusState.blinkStart = rt.now();
}

// ---- the text-input state ----

namespace {

bool sameState(const platform::TextInputState& a, const platform::TextInputState& b) {
  return a.Active == b.Active && a.Caret == b.Caret && a.Text == b.Text && a.Start == b.Start &&
         a.End == b.End && a.Client == b.Client && a.NoInputMethod == b.NoInputMethod;
}

}  // namespace

platform::TextInputState TextEditing::inputState() {
  platform::TextInputState s;
  State* st = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
  if (st == nullptr) return s;
  bool disabled = (st->flags & flagDisabled) != 0;
  if (st->textClient != nullptr) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused && !disabled && (st->editor == nullptr || !st->editor->readOnly())) {
      if (st->textAdapter == nullptr || st->textAdapter->client() != st->textClient) {
        st->textAdapter = std::make_shared<TextAdapter>(st->textClient);
      }
      s.Active = true;
      s.Client = st->textAdapter.get();
      s.NoInputMethod = st->noIME;
      platform::TextSelection sel = st->textClient->Selection();
      int at = sel.Reversed ? sel.Range.Start : sel.Range.End;
      platform::TextInputClient::Bounds b = st->textClient->BoundsForRange(platform::TextRange{at, at});
      if (b.OK) {
        s.Caret = b.Rect;
      } else {
        // The element's left edge.
        s.Caret = toRectF(transformRect(st->world, Rect{st->x, st->y, 1, st->h}));
      }
      return s;
    }
    return s;
  }
  if (st->editor == nullptr && st->input && st->takesText) {
    rt.focusState.read = true;
    if (rt.focusState.windowFocused) {
      s.Active = true;
      s.NoInputMethod = st->noIME;
      Rect c = st->caret;
      s.Caret = toRectF(transformRect(st->world, Rect{c.X + st->x, c.Y + st->y, c.W, c.H}));
    }
  }
  return s;
}

void TextEditing::update() {
  if (rt.closed) return;
  platform::TextInputState s = inputState();
  if (sameState(s, rt.focusState.ime.state)) return;
  std::shared_ptr<TextAdapter> adapter;
  if (State* st = rt.focusState.focused != 0 ? rt.states.find(rt.focusState.focused) : nullptr;
      st != nullptr && s.Client != nullptr) {
    adapter = st->textAdapter;
  }
  if (rt.focusState.ime.adapter != nullptr && rt.focusState.ime.adapter != adapter) {
    // The surface moves on from the old client: a composition still in progress there ends.
    rt.focusState.ime.adapter->release();
  }
  rt.focusState.ime.adapter = std::move(adapter);
  rt.focusState.ime.state = s;
  rt.focusState.ime.base = 0;
  rt.host->setTextInput(s);
}

}  // namespace navo::ui
