// The shared harness of the workbench tests: one logical window built head-less by the toolkit's
// engine, with an injected clock, a recording host, pointer drivers and readers of what the
// window shows. Header only; a test program using it adds tests/navo/ui to its include path for
// the toolkit's input harness.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input_harness.h"
#include "workbench/app/application.h"

namespace support::workbench {

namespace ui = navo::ui;

// Every text and accessible label below n, in tree order.
inline void collectTexts(const ui::Node* n, std::vector<std::string>& out) {
  if (!n->text.empty()) out.push_back(n->text);
  if (!n->label().empty()) out.push_back(n->label());
  for (const ui::Node* k = n->first; k != nullptr; k = k->next) collectTexts(k, out);
}

// The first node below n showing the text, or null.
inline const ui::Node* findText(const ui::Node* n, std::string_view text) {
  if (n->text == text) return n;
  for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
    if (const ui::Node* hit = findText(k, text)) return hit;
  }
  return nullptr;
}

// The centre of a node's box (laid out in window coordinates).
inline std::pair<double, double> centre(const ui::Node* n) { return {n->x + n->w / 2, n->y + n->h / 2}; }

struct Window {
  pelko::Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  // A window in the UI language (empty: English), 800 x 600, with its first frames built.
  explicit Window(std::string language = "") {
    oskel::settings::Prefs p;
    p.Language = std::move(language);
    app.prefs().adopt(p);
    frames(800, 600);
  }
  // Two frames at the size: the status bar fits to the width of its previous layout.
  void frames(float w, float hgt = 600) {
    h.host.sz = {w, hgt, 1};
    h.frame();
    h.frame();
  }
  // The texts and labels shown now.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    collectTexts(h.e.build.root, out);
    return out;
  }
  bool shows(std::string_view text) const {
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // Presses and releases the key with the modifiers, a frame after each.
  void press(ui::Key key, ui::Modifiers mods = ui::Modifiers{}) {
    for (auto kind : {navo::platform::SurfaceEventKind::KeyDown, navo::platform::SurfaceEventKind::KeyUp}) {
      navo::platform::SurfaceEvent ev;
      ev.Kind = kind;
      ev.Key = static_cast<navo::platform::Key>(key);
      ev.PhysicalKey = static_cast<navo::platform::Key>(key);
      ev.Mods = static_cast<navo::platform::Modifiers>(mods);
      h.send(ev);
      h.frame();
    }
  }
  // Clicks the element showing the text and builds the next frame; false when nothing shows it.
  bool clickText(std::string_view text) {
    const ui::Node* n = findText(h.e.build.root, text);
    if (n == nullptr) return false;
    auto [x, y] = centre(n);
    h.click(x, y);
    h.frame();
    return true;
  }
};

}  // namespace support::workbench
