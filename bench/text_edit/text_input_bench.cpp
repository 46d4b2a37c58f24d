// One keystroke into a buffer-bound text area, the whole way a frame takes it: queued as the
// runtime queues it (following the buffer first), applied and published by the apply step,
// laid out by the text area and painted into the frame's display list (span backgrounds,
// selection, glyphs, caret), over 1,000,000 lines (about 52 MB) beside the same over 1,000
// lines. Goals: at most 300 us a keystroke, within 1.2x of the small case; Enter at most 2 ms.
// Rasterising the damaged rows is not measured here.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textarea.h"
#include "navo/ui/text/textbuffer_input.h"
#include "navo/ui/text/textinput.h"

namespace {

using namespace navo::ui;

std::string linesOf(int64_t count) {
  std::string s;
  s.reserve(size_t(count) * 52);
  for (int64_t i = 0; i < count; i++) {
    s += "line ";
    s += std::to_string(i);
    s += ": the quick brown fox jumps over the lazy dog\n";
  }
  return s;
}

EditEvent typed(std::string t) {
  EditEvent e;
  e.kind = editInsert;
  e.text = std::move(t);
  return e;
}

EditEvent backspace() {
  EditEvent e;
  e.kind = editKey;
  e.key = Key::kBackspace;
  return e;
}

// A focused buffer-bound text area in a head-less window, on a fake clock.
struct Typing {
  base::FakeClock clock;
  Engine window{[](Context&) {}, nullptr, &clock};
  std::shared_ptr<TextBuffer> buf;
  std::shared_ptr<Editor> ed = std::make_shared<Editor>();
  AreaFrame frame;
  InputLook look;

  explicit Typing(const std::string& text) : buf(NewTextBuffer(text)) {
    ed->now = [this] { return clock.Now(); };
    ed->multiline = true;
    ed->area = std::make_unique<Area>();
    ed->bindBuffer(buf);
    frame.params.Style.Size = 14;
    frame.params.Width = 900;
    frame.height = 800;
    window.runFrame(1000, 820, 1);
    look.inner = Rect{0, 0, 1000, 820};
    look.focused = true;
    look.style.color = Color{20, 20, 20, 255};
  }
  void layout() { frame.scrollY = ed->area->layout(*ed, frame).scroll; }
  void paint() {
    window.painting.scene.Ops.clear();
    window.painting.scene.Glyphs.clear();
    look.blinkStart = window.build.now;
    paintInput(*ed, window.painting.painter, look);
  }
  void keystroke(EditEvent e) {
    queueEdit(*ed, std::move(e));
    applyBuffer(*ed, InputFacts{true, false, true});
    layout();
    paint();
  }
};

void keystrokes(benchmark::State& state, std::string first) {
  Typing t(linesOf(state.range(0)));
  t.layout();
  t.ed->move(t.ed->buf.start(t.ed->buf.paraCount() / 2) + 7, false);
  t.ed->revealCaret();
  t.layout();
  t.paint();
  bool type = true;
  for (auto _ : state) {
    // Typing and taking it back in turn keeps the text the same size.
    t.keystroke(type ? typed(first) : backspace());
    type = !type;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ops"] = double(t.window.painting.scene.Ops.size());
}

void BM_PaintedKeystroke(benchmark::State& state) { keystrokes(state, "x"); }
BENCHMARK(BM_PaintedKeystroke)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_PaintedEnter(benchmark::State& state) { keystrokes(state, "\n"); }
BENCHMARK(BM_PaintedEnter)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
