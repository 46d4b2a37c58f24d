// A head-less window holding one terminal view: an engine on a fake clock over a host with an
// in-memory clipboard that records opened URLs, key and text drivers, and the scene of the last
// frame for the software renderer.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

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
  int frames = 0;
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
    e.themeOK = e.darkKnown = e.prefsKnown = true;
    e.theme.Dark = true;
  }
  void frame() { e.runFrame(w, h, scale); }
  void focus() {
    frame();
    ASSERT_NE(node, nullptr);
    e.focused = node->id;
    frame();
  }
  void blur() {
    e.focused = 0;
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
  const scene::Scene& scene() { return e.scene; }
};

}  // namespace navo::plugins::terminal::testing
