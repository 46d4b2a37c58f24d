// Records of native web views placed in a window: one per noted element of a commit, and the
// list handed to the window host after a full frame.
#pragma once

#include <memory>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// One element hosting a web view, noted by the commit.
struct WebPlace {
  std::shared_ptr<platform::WebView> v;  // compared by identity
  Rect frame;                            // content box under the world transform, device-snapped
  Rect clip;                             // the part of frame the clipping ancestors leave visible
  size_t hit = 0;                        // hit records registered when the element was noted
  bool inert = false;                    // shown, but takes no pointer input
};

// What the window host receives for one web view.
struct PlacedWebView {
  std::shared_ptr<platform::WebView> v;
  platform::RectF frame, clip;
  std::vector<platform::RectF> covers;  // toolkit content on top, inside clip
};

}  // namespace navo::ui
