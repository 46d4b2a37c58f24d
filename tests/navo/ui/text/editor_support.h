// Shared pieces of the editing-engine tests: a site that keeps a clipboard and records what the
// engine asked of its window, and helpers that queue events the way the runtime does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "fake_engine.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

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

// The scripted text engine (every rune 10 wide, rows 18 high at size 18, Hebrew right to left,
// "ffi" one ligature glyph) and the layouts an input's or a text area's layout step would make.
struct ScriptedText {
  text::System sys{std::make_unique<text::testing::FakeEngine>()};
  text::Params params(std::string t = "") {
    text::Params p;
    p.Text = std::move(t);
    p.Style.Size = 18;
    p.KeepSpaces = true;
    return p;
  }
  // The single-line layout of the rig's display text.
  void single(EditorRig& r) {
    r->sys = &sys;
    r->shapeInput(params(r->displayText()));
  }
  // A text area laid out at this width and view height.
  void area(EditorRig& r, float width = 0, float height = 200) {
    r->sys = &sys;
    r->multiline = true;
    if (!r->area) r->area = std::make_unique<Area>();
    AreaFrame f;
    f.params = params();
    f.params.Width = width;
    f.height = height;
    r->area->layout(*r, f);
  }
};

}  // namespace navo::ui::testing
