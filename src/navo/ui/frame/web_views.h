// The web views of one window: where the last commit placed each element hosting a native web
// view (in commit order) and the list last handed to the host, with the rectangles of toolkit
// content on top of each view, which keep the pointer (frame/webview.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "navo/ui/frame/hit_list.h"
#include "navo/ui/frame/node.h"
#include "navo/ui/frame/webview.h"

namespace navo::ui {

struct Engine;

struct WebViews {
  explicit WebViews(Engine& engine) : rt(engine) {}
  Engine& rt;

  std::vector<WebPlace> places;    // placements of the last commit, in commit order
  std::vector<PlacedWebView> out;  // the host's list, reused between frames
  bool shown = false;              // the last list given to the host was not empty

  // Notes the web view n hosts, if any, drawn inside clip at the given scale; hit is the index of
  // the commit's next hit entry, from which later entries are known to cover it.
  void note(Node* n, bool inert, Rect clip, float scale, size_t hit);
  // The rectangles of the hit entries after p's own that lie on top of its visible part.
  std::vector<platform::RectF> covers(const WebPlace& p, const HitList& hits) const;
  // The placements for the host: one entry a view, a live noting replacing inert ones.
  const std::vector<PlacedWebView>& placements(const HitList& hits);
  // Whether the host is to receive the placements after a full frame: whenever some are placed,
  // and one empty list after the last web view.
  bool due() {
    if (places.empty() && !shown) return false;
    shown = !places.empty();
    return true;
  }

  // After presenting a full frame: the placements, or one empty list after the last web view.
  void send();
  // A press that went to a web view: the pointer is over it and it has the keyboard.
  void press(int button, float x, float y);
  // The keyboard leaves web view v: focus moves on from its element, backward or forward.
  void tabOut(const std::shared_ptr<platform::WebView>& v, bool backward);
  // Whether the pointer is over a web view and no press is held.
  bool over();
};

}  // namespace navo::ui
