// Shared pieces of the editing-engine tests: a site that keeps a clipboard and records what the
// engine asked of its window, and helpers that queue events the way the runtime does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "navo/ui/text/editor.h"

namespace navo::ui::testing {

struct RecordingSite : EditorSite {
  std::string clipboard;
  std::vector<Modifiers> submits;
  int consumed = 0, blinks = 0, frames = 0;
  float elementHeight = 0;
  std::optional<Point> pointer;

  std::string readClipboard() override { return clipboard; }
  void writeClipboard(std::string_view t) override { clipboard = std::string(t); }
  void submit(Modifiers m) override {
    submits.push_back(m);
    consumed++;
  }
  void consume() override { consumed++; }
  float height() override { return elementHeight; }
  std::optional<Point> pressedPointer() override { return pointer; }
  void restartBlink() override { blinks++; }
  void requestFrame() override { frames++; }
};

// An engine on a fake clock with a recording site; string-bound unless a test binds it.
struct EditorRig {
  base::FakeClock clock;
  std::shared_ptr<Editor> ed = std::make_shared<Editor>();
  RecordingSite* site = nullptr;

  explicit EditorRig(std::string_view text = "", bool multiline = false) {
    auto s = std::make_unique<RecordingSite>();
    site = s.get();
    ed->site = std::move(s);
    ed->now = [this] { return clock.Now(); };
    ed->multiline = multiline;
    ed->buf.set(text);
    ed->caret = ed->anchor = ed->length();
  }
  Editor& operator*() { return *ed; }
  Editor* operator->() { return ed.get(); }

  void queue(EditEvent e) { ed->queue.push_back(std::move(e)); }
  void type(std::string_view t) {
    EditEvent e;
    e.kind = editInsert;
    e.text = std::string(t);
    queue(e);
    ed->process();
  }
  void key(Key k, Modifiers m = Modifiers::kNone) {
    EditEvent e;
    e.kind = editKey;
    e.key = k;
    e.mods = m;
    queue(e);
    ed->process();
  }
  void command(std::string_view name) {
    EditEvent e;
    e.kind = editCommand;
    e.text = std::string(name);
    queue(e);
    ed->process();
  }
  void compose(std::string_view t, int caret) {
    EditEvent e;
    e.kind = editComposition;
    e.text = std::string(t);
    e.caret = caret;
    queue(e);
    ed->process();
  }
  void wait(double seconds) { clock.Advance(std::chrono::nanoseconds(int64_t(seconds * 1e9))); }
  void select(int64_t anchor, int64_t caret) {
    ed->anchor = anchor;
    ed->caret = caret;
  }
};

}  // namespace navo::ui::testing
