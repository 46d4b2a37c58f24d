// A head-less window for the widget tests: the input harness (recording host,
// fake clock, pointer events) with key presses and typed text, and lookups of
// the elements a frame built.
#pragma once

#include <functional>
#include <string>

#include "input/input_harness.h"

namespace navo::ui::testing {

struct WidgetWindow : InputHarness {
  explicit WidgetWindow(std::function<void(Context&)> v = nullptr) : InputHarness(std::move(v)) {}
  void key(Modifiers m, Key k) {
    platform::SurfaceEvent ev;
    ev.Kind = K::KeyDown;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(k);
    ev.Mods = static_cast<platform::Modifiers>(m);
    e.event(ev);
  }
  void type(const std::string& text) {
    platform::SurfaceEvent ev;
    ev.Kind = K::Text;
    ev.Text = text;
    e.event(ev);
  }
  // A key press followed by a frame.
  void press(Modifiers m, Key k) {
    key(m, k);
    frame();
  }
  void clickAt(float x, float y) {
    click(x, y);
    frame();
  }
  // The centre of an element's laid-out box in window coordinates.
  static std::pair<float, float> centre(Node* n) {
    Rect r = n->Bounds();
    return {r.X + r.W / 2, r.Y + r.H / 2};
  }
};

}  // namespace navo::ui::testing
