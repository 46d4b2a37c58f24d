// A head-less window showing one editor view: the toolkit's engine over a recording host and a
// fake clock, laying out and painting with DejaVu Sans Mono through a text system over the test
// fonts, with readers of the element tree, the display list and the rendered pixels.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_harness.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/node.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/theme/theme.h"
#include "oskel/editor/editor_view.h"
#include "pixels.h"
#include "test_fonts.h"

namespace oskel::editor::viewtest {

namespace ui = navo::ui;

// The editor font of these tests: DejaVu Sans Mono at 13 pixels, rows of 1.55.
inline settings::Prefs monoPrefs(float size = 13, bool wrap = false) {
  settings::Prefs p;
  p.FontFamily = "DejaVu Sans Mono";
  p.FontSize = size;
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  p.WordWrap = wrap;
  return p;
}

struct ViewWindow {
  ui::testing::InputHarness h;
  navo::text::System sys{ui::testing::TestEngine()};
  ui::SystemTextMeasurer measurer{&sys};
  DocumentPtr doc;
  std::function<void(ui::Context&)> before;  // built before the view, in the same pass

  explicit ViewWindow(DocumentPtr d, float w = 800, float hgt = 600) : doc(std::move(d)) {
    h.e.painting.text = &sys;
    h.e.measurer = &measurer;
    h.e.themeState.theme = ui::DarkTheme();
    h.host.sz = {w, hgt, 1};
    h.view = [this](ui::Context& c) {
      if (before) before(c);
      ui::Box(c).Size(h.host.sz.w, h.host.sz.h).Children([&] {
        if (doc) editorViewBody(c, *doc);
      });
    };
  }
  // A frame at the next clock tick (the view counts frames by their time).
  void frame() {
    h.advance(16);
    h.frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  const ui::Node* root() const { return h.e.build.root; }
  // The text area of the view.
  const ui::Node* area() const {
    return find([](const ui::Node* n) { return n->kind == ui::kindTextInput; });
  }
  const ui::Node* find(const std::function<bool(const ui::Node*)>& pred, const ui::Node* n = nullptr) const {
    if (n == nullptr) n = root();
    if (n == nullptr) return nullptr;
    if (pred(n)) return n;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* hit = find(pred, k)) return hit;
    }
    return nullptr;
  }
  const ui::Node* labelled(std::string_view label) const {
    return find([&](const ui::Node* n) { return n->label() == label; });
  }
  const ui::Node* texted(std::string_view text) const {
    return find([&](const ui::Node* n) { return n->text == text; });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    std::function<void(const ui::Node*)> walk = [&](const ui::Node* n) {
      if (!n->text.empty()) out.push_back(n->text);
      for (const ui::Node* k = n->first; k != nullptr; k = k->next) walk(k);
    };
    if (root()) walk(root());
    return out;
  }
  // The solid fills of the display list in one colour.
  std::vector<navo::scene::Op> fills(ui::Color c) const {
    std::vector<navo::scene::Op> out;
    for (const navo::scene::Op& op : h.e.painting.scene.Ops) {
      if (op.Kind == navo::scene::Kind::kFill && op.Color.R == c.R && op.Color.G == c.G &&
          op.Color.B == c.B && op.Color.A == c.A) {
        out.push_back(op);
      }
    }
    return out;
  }
  // The outlined, unfilled boxes of the display list in one border colour.
  std::vector<navo::scene::Op> outlines(ui::Color c) const {
    std::vector<navo::scene::Op> out;
    for (const navo::scene::Op& op : h.e.painting.scene.Ops) {
      if (op.Kind == navo::scene::Kind::kFill && op.BorderColor.R == c.R && op.BorderColor.G == c.G &&
          op.BorderColor.B == c.B && op.Border[0] > 0 && op.Color.A == 0) {
        out.push_back(op);
      }
    }
    return out;
  }
  navo::raster::Image render() const {
    const navo::scene::Scene& s = h.e.painting.scene;
    navo::raster::Image img = navo::raster::NewImage(s.Width, s.Height);
    navo::raster::Render(&img, s);
    return img;
  }
  // A key press (down and up) with modifiers, then the next frame.
  bool key(ui::Key k, ui::Modifiers m = ui::Modifiers::kNone) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = navo::platform::SurfaceEventKind::KeyDown;
    ev.Key = static_cast<navo::platform::Key>(k);
    ev.PhysicalKey = ev.Key;
    ev.Mods = static_cast<navo::platform::Modifiers>(m);
    const bool taken = h.send(ev);
    ev.Kind = navo::platform::SurfaceEventKind::KeyUp;
    h.send(ev);
    frame();
    return taken;
  }
  // Typed text, then the next frame.
  void type(std::string_view text) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = navo::platform::SurfaceEventKind::Text;
    ev.Text = std::string(text);
    h.send(ev);
    frame();
  }
  // An edit command ("copy", "selectAll", ...) of the window's menu, then the next frame.
  void command(std::string_view name) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = navo::platform::SurfaceEventKind::EditCommand;
    ev.Text = std::string(name);
    h.send(ev);
    frame();
  }
  // Focuses the view and lets the focus settle.
  void focus() {
    doc->Focus();
    frames(3);
  }
  // Clicks the centre of a node and builds the next frame.
  void click(const ui::Node* n) {
    h.click(n->x + n->w / 2, n->y + n->h / 2);
    frame();
  }
};

}  // namespace oskel::editor::viewtest
