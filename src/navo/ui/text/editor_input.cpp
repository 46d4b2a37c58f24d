// The engine's link to what it is bound to: loading and following a shared TextBuffer, and
// publishing its own edits to the buffer by compare-and-swap or, for a string-bound engine,
// noting that the application's string is now stale.
#include <algorithm>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

void Editor::bindBuffer(std::shared_ptr<TextBuffer> b) {
  document = std::move(b);
  value = nullptr;
  loadBuffer(document->Snapshot());
  caret = anchor = length();
}

void Editor::loadBuffer(const TextSnapshot& s) {
  undo.clear();
  redo.clear();
  queue.clear();
  compose.clear();
  composeCaret = 0;
  composeSelected = {};
  compositionActive = false;
  buf.setSnapshot(s);
  published = s;
  caret = std::min(caret, length());
  anchor = std::min(anchor, length());
  visualSelection = false;
  selected.clear();
  coalesce = false;
  revealCaret();
}

void Editor::syncBuffer() {
  if (document == nullptr) return;
  TextSnapshot s = document->Snapshot();
  if (!(s.Root() == published.Root()) || s.Version() != published.Version()) loadBuffer(s);
}

void Editor::publish() {
  if (document != nullptr) {
    // A buffer-bound engine's text is always the indexed rope it loaded or edited.
    if (buf.indexed && !(buf.root() == published.Root())) {
      if (!bufferDirty) nativeBufferBefore = published;
      TextBuffer::Swap s = document->compareRestore(published, buf.root());
      if (s.ok) {
        published = s.now;
        bufferDirty = true;
      } else {
        // Someone else changed the buffer meanwhile: their text wins, this edit is dropped.
        loadBuffer(s.now);
      }
    }
  } else if (value != nullptr && *value != String()) {
    if (!nativeDirty) nativeValue = *value;
    nativeDirty = true;
  }
  site->restartBlink();
}

}  // namespace navo::ui
