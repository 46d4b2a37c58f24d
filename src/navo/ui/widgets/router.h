// In-window navigation: a history of locations written like URL paths with an optional query
// (Router), and the per-page record a page function matches path patterns against (Route).
// The application holds one Router for the screen it navigates (the zero value is ready) and
// shows it with Router::View every frame. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/ui/element/element.h"
#include "navo/ui/motion/channel.h"

namespace navo::ui {

struct ServicesLink;
class Router;
class Route;

// How a router animates a page change: automatic (slide by direction, else fade; fade under
// reduced motion), always fade, or no animation.
enum PageTransition : uint8_t { TransitionAuto = 0, TransitionFade = 1, TransitionNone = 2 };

// One history entry. loc is canonical: a cleaned absolute escaped path, plus "?" and the raw
// query when that is not empty.
struct RouteEntry {
  std::string loc;
  std::vector<uint64_t> pages;  // page identity per nesting level
  std::vector<int> layouts;     // leading segments a level's layout page owns; -1 unknown
  std::string title;
  uint64_t focus = 0;  // the element focused when this entry's page was left

  // The page identity at a level, handed out from the router's counter on first use.
  uint64_t pageAt(Router& r, size_t level);
  // The location without its query.
  std::string path() const;
};

// The animation and focus state of one view level.
struct RouteView {
  std::shared_ptr<RouteEntry> shown;
  std::shared_ptr<RouteEntry> leaving;
  int dir = 0;  // +1 deeper, -1 shallower, 0 fade
  bool focusing = false;
  bool announcing = false;
  Channel progress;
};

class Router : public Handle {
 public:
  ui::PageTransition Transition = TransitionAuto;
  // Replaces the default page-change animation when set.
  const ui::Animation* Animation = nullptr;

  // Resolves the location against the current one and, when it parses and differs, appends it
  // after the current entry (dropping the forward entries; at most 100 are kept).
  void Push(std::string_view location);
  // Resolves the location likewise and replaces the current entry.
  void Replace(std::string_view location);
  // Moves n entries through the history, clamped to its ends.
  void Go(int n);
  void Back() { Go(-1); }
  void Forward() { Go(1); }
  bool CanGoBack();
  bool CanGoForward();
  // The current path without the query; the whole location; the first value of a query
  // parameter (empty when absent); the current entry's title.
  std::string Path();
  std::string Location();
  std::string Query(std::string_view name);
  std::string Title();

  // Builds the router's element and the current page through page for this frame.
  Element View(Context& c, std::function<void(Route&)> page);

  // ---- internal ----
  static constexpr size_t kMaxEntries = 100;
  std::vector<std::shared_ptr<RouteEntry>> entries;
  int at = -1;
  uint64_t pages = 0;
  std::shared_ptr<ServicesLink> link;  // the window last shown in
  RouteView view;

  void init();
  RouteEntry& current();
  // Marks the frame's input consumed inside a frame, else asks for a frame; nothing before the
  // router was shown.
  void changed();
};

class Route {
 public:
  // Whether the pattern matches the remaining segments; binds its parameters on success. A rest
  // parameter ({name...}) that does not end the pattern stops the program.
  bool Match(std::string_view pattern);
  // The value bound to a name: own parameters last bound first, then the inherited ones.
  std::string Param(std::string_view name) const;
  std::string Query(std::string_view name) const;
  // "/" followed by the remaining segments.
  std::string Path() const;
  void Title(std::string_view title);
  // The page element of this build pass; the zero Element otherwise.
  Element Page() const;
  // A nested view routing the part of the path the last match's rest parameter took.
  Element View(Context& c, std::function<void(Route&)> page);

  // ---- internal ----
  using Params = std::vector<std::pair<std::string, std::string>>;
  Router* router = nullptr;
  std::shared_ptr<RouteEntry> entry;
  Element page;
  uint64_t pageEpoch = 0;
  Engine* rt = nullptr;
  int level = 0;
  std::vector<std::string> segments;
  int offset = 0;
  Params params, base;
  int rest = -1;
};

// The router whose current page is being built, or null.
Router* RouterOf(Context& c);

// ---- location helpers (exposed for tests) ----
// The canonical location and its path of ref resolved against base; false when ref does not parse.
struct Resolved {
  bool ok = false;
  std::string loc, path;
};
Resolved resolveLocation(std::string_view ref, std::string_view base);
// Segments of a path (split on "/", empty ends removed); decoded splits an escaped path and
// decodes each segment on its own.
std::vector<std::string> pathParts(std::string_view path, bool decoded);
// Whether the text parses as a URL with no scheme, no host and no opaque part.
bool isPath(std::string_view text);
// The first value of a query parameter in a location ("" when absent).
std::string queryValue(std::string_view loc, std::string_view name);

}  // namespace navo::ui
