// A head-less window holding one terminal view: an engine on a fake clock over a host with an
// in-memory clipboard that records opened URLs, key and text drivers, and the scene of the last
// frame for the software renderer; the streams the views read from; and the fixture the view,
// pointer and paint tests share (library loaded once, one terminal in a focused window).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "fixture.h"
#include "silent_stream.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/node.h"

namespace navo::plugins::terminal::testing {

// A stream whose reads wait for what the test prints; writes are recorded.
class QueueStream : public Stream {
 public:
  base::Result<size_t> Read(std::span<char> b) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !in_.empty(); });
    if (in_.empty()) return size_t{0};
    size_t n = std::min(b.size(), in_.size());
    std::copy(in_.begin(), in_.begin() + static_cast<long>(n), b.begin());
    in_.erase(0, n);
    return n;
  }
  base::Status Write(std::string_view d) override {
    std::lock_guard lock(mu_);
    out_.append(d);
    return base::Ok();
  }
  base::Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return base::Ok();
  }
  std::string Written() {
    std::lock_guard lock(mu_);
    return out_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string in_, out_;
  bool closed_ = false;
};

struct ViewHost : ui::Host {
  transfer::Data clip;
  int clipWrites = 0;
  std::vector<std::string> opened;
  // Frames asked for: by the UI thread (requestFrame) and by the terminal's parser (invalidate).
  std::atomic<int> frames{0};
  base::Result<std::string> readClipboard() override { return clip.Read("text/plain").value_or(""); }
  base::Status writeClipboard(std::string_view text) override {
    clip = transfer::TextData(text);
    ++clipWrites;
    return {};
  }
  base::Result<transfer::Data> readClipboardData(const std::vector<transfer::Format>&) override {
    return clip;
  }
  std::vector<transfer::Format> clipboardFormats() override { return clip.Formats(); }
  void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) override {
    opened.push_back(std::move(url));
    if (done) done(std::nullopt);
  }
  void requestFrame() override { ++frames; }
  void invalidate() override { ++frames; }
};

struct ViewWindow {
  ViewHost host;
  base::FakeClock clock;
  std::shared_ptr<Terminal> term;
  float w = 400, h = 300, scale = 1;
  ui::Node* node = nullptr;
  ViewState* v = nullptr;
  ui::Engine e{[this](ui::Context& c) {
                 node = nullptr;
                 if (!term) return;
                 ui::Element el = View(c, *term).Size(w, h);
                 node = el.resolve();
                 v = term->viewOf(c);
               },
               &host, &clock};

  explicit ViewWindow(std::shared_ptr<Terminal> t) : term(std::move(t)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.themeState.theme.Dark = true;
  }
  void frame() { e.runFrame(w, h, scale); }
  void focus() {
    frame();
    ASSERT_NE(node, nullptr);
    e.focusState.focused = node->id;
    frame();
  }
  void blur() {
    e.focusState.focused = 0;
    frame();
  }
  bool send(platform::SurfaceEvent ev) { return e.event(ev); }
  bool keyDown(ui::Modifiers m, ui::Key k, bool repeat = false) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(k);
    ev.Mods = static_cast<platform::Modifiers>(m);
    ev.Repeat = repeat;
    return e.event(ev);
  }
  bool keyUp(ui::Modifiers m, ui::Key k) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::KeyUp;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(k);
    ev.Mods = static_cast<platform::Modifiers>(m);
    return e.event(ev);
  }
  bool text(std::string s) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Text;
    ev.Text = std::move(s);
    return e.event(ev);
  }
  bool composition(std::string s, int caret = 0) {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Composition;
    ev.Text = std::move(s);
    ev.Caret = caret;
    return e.event(ev);
  }
  const scene::Scene& scene() { return e.painting.scene; }
  void click(float x, float y) {
    for (auto kind : {platform::SurfaceEventKind::PointerDown, platform::SurfaceEventKind::PointerUp}) {
      platform::SurfaceEvent ev;
      ev.Kind = kind;
      ev.X = x;
      ev.Y = y;
      ev.Clicks = kind == platform::SurfaceEventKind::PointerDown ? 1 : 0;
      e.event(ev);
    }
  }
  // The alert dialog's card of the last frame (the overlay backdrop's only child), or null.
  ui::Node* dialog() const {
    ui::Node* layer = e.build.overlay;
    if (layer == nullptr || layer->first == nullptr) return nullptr;
    return layer->first->first;
  }
  // The card's title and message texts and its i-th button.
  ui::Node* dialogButton(int i) const {
    ui::Node* b = dialog()->first->next->next->first;
    for (; i > 0 && b != nullptr; --i) b = b->next;
    return b;
  }
  void clickNode(ui::Node* n) {
    ui::Rect r = n->Bounds();
    click(r.X + r.W / 2, r.Y + r.H / 2);
  }
};

// The set-up the view tests share: the built library loaded once per suite; Open makes one
// terminal (DejaVu Sans Mono unless the options name a font) over `conn`, or over a fresh
// QueueStream kept in `stream`, shown in a focused head-less window; TearDown closes it. A
// terminal's tasks keep it alive until it is closed, so Open closes the one it made before: a
// test that opens another (in a loop, say) leaves no task running into the tests after it.
class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }
  void TearDown() override {
    if (term) (void)term->Close();
  }
  std::unique_ptr<ViewWindow> Open(Options o = {}, std::shared_ptr<Stream> conn = nullptr) {
    if (term) (void)term->Close();
    if (!conn) {
      stream = std::make_shared<QueueStream>();
      conn = stream;
    }
    o.Conn = std::move(conn);
    if (o.Font.Family.empty()) o.Font.Family = "DejaVu Sans Mono";
    auto t = Terminal::New(std::move(o));
    EXPECT_TRUE(t) << (t ? "" : t.error().Message());
    if (!t) return nullptr;
    term = *t;
    auto w = std::make_unique<ViewWindow>(term);
    w->focus();
    return w;
  }
  std::shared_ptr<QueueStream> stream;
  std::shared_ptr<Terminal> term;
};

}  // namespace navo::plugins::terminal::testing
