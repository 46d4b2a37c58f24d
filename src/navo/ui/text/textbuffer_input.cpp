// The apply steps of string-bound and buffer-bound text inputs, and the rollover of options.
#include "navo/ui/text/textbuffer_input.h"

#include "navo/ui/text/textarea.h"

namespace navo::ui {

void rollOptions(Editor& ed) {
  ed.shown = EditorOptions{ed.readOnly, ed.password, ed.onPaste, ed.onTextKey};
  ed.readOnly = false;
  ed.password = false;
  ed.lines = {0, 0};
  ed.onPaste = nullptr;
  ed.onTextKey = nullptr;
  ed.ranges.clear();
  ed.apart = false;
}

void dropComposition(Editor& ed) {
  ed.compose.clear();
  ed.composeCaret = 0;
  ed.composeSelected = {};
  ed.compositionActive = false;
}

// Focus left the element with a composition still running: the composed text is kept, as the
// platform's input method commits it when its client goes away (a read-only engine takes none).
void endComposition(Editor& ed) {
  if (!ed.compose.empty() && !ed.readOnly) ed.commitCompose();
  dropComposition(ed);
}

void queueEdit(Editor& ed, EditEvent e) {
  if (ed.document != nullptr) ed.syncBuffer();
  ed.queue.push_back(std::move(e));
}

bool applyString(Editor& ed, const InputFacts& f) {
  return withShown(ed, [&] {
    bool changed = false;
    if (ed.value == nullptr) return false;
    std::string& v = *ed.value;
    if (ed.nativeDirty) {
      std::string before = std::move(ed.nativeValue);
      ed.nativeValue.clear();
      ed.nativeDirty = false;
      if (v != before || !f.live || f.disabled || ed.readOnly) {
        // The application assigned its string meanwhile, or the field may not be edited: the
        // string wins and the platform edit is undone.
        ed.setText(v);
        dropComposition(ed);
      } else if (v != ed.String()) {
        v = ed.String();
        changed = true;
      }
    }
    if (f.live && !f.disabled) {
      if (f.focused || !ed.queue.empty()) {
        uint64_t before = ed.buf.version;
        ed.process();
        if (ed.buf.version != before && ed.String() != v) {
          v = ed.String();
          changed = true;
        }
      }
      if (!f.focused) {
        endComposition(ed);
        if (ed.String() != v) {
          v = ed.String();
          changed = true;
        }
        ed.nativeDirty = false;
      }
      return changed;
    }
    ed.queue.clear();
    dropComposition(ed);
    return changed;
  });
}

bool applyBuffer(Editor& ed, const InputFacts& f) {
  return withShown(ed, [&] {
    if (ed.document == nullptr) return false;
    if (ed.bufferDirty && (!f.live || f.disabled || ed.readOnly)) {
      // The published platform edit is taken back: the buffer returns to the text it had before.
      ed.document->compareRestore(ed.published, ed.nativeBufferBefore.Root());
      ed.loadBuffer(ed.document->Snapshot());
      ed.bufferDirty = false;
    }
    if (f.live && !f.disabled) {
      bool changed = false;
      if (ed.bufferDirty) {
        changed = true;
        ed.bufferDirty = false;
      }
      if (f.focused || !ed.queue.empty()) {
        uint64_t before = ed.buf.version;
        ed.process();
        if (ed.buf.version != before) {
          ed.publish();
          changed = true;
          ed.bufferDirty = false;
        }
      }
      if (!f.focused) {
        // The committed composition is published by commitCompose and reported here.
        endComposition(ed);
        if (ed.bufferDirty) {
          changed = true;
          ed.bufferDirty = false;
        }
      }
      return changed;
    }
    ed.queue.clear();
    dropComposition(ed);
    return false;
  });
}

}  // namespace navo::ui
