// What menu roles do when clicked. Their labels, accelerators and sub-menus are the menu room's
// part (menu/role_defaults.cpp).
#include <array>
#include <string_view>

#include "navo/app/application.h"
#include "navo/core/queue.h"
#include "navo/internal/surface/conn.h"
#include "navo/menu/menu.h"
#include "navo/menu/recent.h"
#include "navo/window/roles.h"
#include "navo/window/window.h"

namespace navo {
namespace {

// Turns a menu click into an effect on a window. menuItemClicked looks up the item, passes its
// role to performRole and runs the item's own callback last. performRole tries the role in a fixed
// order: the roles that work without a window come first, then those that need a live platform
// window. The latter go to the content through its connection, to the page as script, or to the
// platform window itself. A role that matches nothing has no effect.
constexpr std::string_view kEditRoles[] = {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll",
                                           "pasteAndMatchStyle"};
// Format roles and the page's command for each.
struct FormatRole {
  std::string_view role, page;
};
constexpr FormatRole kFormatRoles[] = {{"bold", "bold"},
                                       {"italic", "italic"},
                                       {"underline", "underline"},
                                       {"strikethrough", "strikeThrough"},
                                       {"alignLeft", "justifyLeft"},
                                       {"alignCenter", "justifyCenter"},
                                       {"alignRight", "justifyRight"}};
constexpr std::string_view kDocumentRoles[] = {"new", "open", "save", "saveAs", "rename", "revert", "moveTo",
                                               "duplicate"};
// performRole drops these early for a window with content, so the reload and zoom-level branches
// at its end run for page windows alone. "zoom" is not in the list because it maximises the
// window, which suits both kinds.
constexpr std::string_view kPageOnlyRoles[] = {"reload", "zoomIn", "zoomOut", "resetZoom", "forceReload"};

// Must stay in ascending order, since nextZoom scans from the front for a larger level and from
// the back for a smaller one. The count must match the list: a larger one would pad the end with
// 0.0, and back() would return that.
constexpr std::array<double, 17> kZoomLevels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

template <class List>
bool roleIn(const List& list, std::string_view role) {
  for (std::string_view x : list) {
    if (x == role) return true;
  }
  return false;
}

// A JavaScript string literal of s.
std::string jsString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Only the quote and the backslash are escaped. Both callers pass fixed command names from the
    // tables above.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An edit or format command for the content, as the platform's edit-command event.
void contentCommand(Window& window, std::string_view role) {
  surface::Conn* conn = window.conn();
  if (!conn || !conn->Event) return;
  platform::SurfaceEvent e;
  e.Kind = platform::SurfaceEventKind::EditCommand;
  e.Text = std::string(role);
  conn->Event(e);
}

}  // namespace

void menuItemClicked(uint64_t uid, Window* window) {
  MenuClick click = startMenuClick(uid);
  if (!click.item) return;
  performRole(click.role, window);
  if (click.item->Click) click.item->Click(*click.item, window);
}

// The 0.001 margin makes a slightly inexact reading count as the level it is near: from 1.0999,
// zooming in skips 1.1 and gives 1.25. A value between levels moves to its neighbour, so 1.2 gives
// 1.25 or 1.1. At either end the result stays at 5.0 or 0.25.
double nextZoom(double z, bool in) {
  if (in) {
    for (double level : kZoomLevels) {
      if (level > z + 0.001) return level;
    }
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < z - 0.001) return *it;
  }
  return kZoomLevels.front();
}

void performRole(std::string_view role, Window* window) {
  if (role.empty()) return;
  if (roleIn(kDocumentRoles, role)) {
    auto [handler, open] = linkedDocuments();
    // The role ends here even with no handler linked. The window may still be null at this point
    // and is passed on as it is.
    if (handler) handler(std::string(role), window);
    return;
  }
  if (role == "quit") {
    // Posted rather than called, so the item's Click callback in menuItemClicked runs before the
    // application starts to quit.
    postMain([] { App.Quit(); });
    return;
  }
  if (!window) return;
  platform::Window* native = window->platformWindow();
  if (!native) return;
  platform::Window& pw = *native;
  bool content = window->showsContent();
  if (content && roleIn(kPageOnlyRoles, role)) return;
  // Content that brings its own developer tools takes the toggle. Otherwise the role falls through
  // to the platform's tools in the last branch.
  if (role == "toggleDevTools" && window->conn() && window->conn()->ToggleDevTools) {
    window->conn()->ToggleDevTools();
    return;
  }
  if (roleIn(kEditRoles, role)) {
    if (content) {
      contentCommand(*window, role);
    } else {
      // execCommand knows no pasteAndMatchStyle, so a page gets an ordinary paste, while content
      // receives the role unchanged.
      std::string_view cmd = role == "pasteAndMatchStyle" ? "paste" : role;
      pw.Eval("document.execCommand(" + jsString(cmd) + ")");
    }
    return;
  }
  // The page column is used for pages only: "strikethrough" runs execCommand("strikeThrough") in a
  // page but reaches content under the role's own name.
  for (const FormatRole& f : kFormatRoles) {
    if (f.role != role) continue;
    if (content) {
      contentCommand(*window, role);
    } else {
      pw.Eval("document.execCommand(" + jsString(f.page) + ")");
    }
    return;
  }
  if (role == "close") {
    // The close listeners run inside this call and may refuse. If the close goes ahead the
    // platform window is released, so pw must not be used after it.
    window->close();
  } else if (role == "minimize") {
    pw.Minimize();
  } else if (role == "zoom") {
    if (pw.IsMaximized()) {
      pw.Unmaximize();
    } else {
      pw.Maximize();
    }
  } else if (role == "togglefullscreen") {
    pw.SetFullScreen(!pw.IsFullScreen());
  } else if (role == "reload") {
    pw.Reload(false);
  } else if (role == "forceReload") {
    pw.Reload(true);
  } else if (role == "resetZoom") {
    pw.SetZoom(1);
  } else if (role == "zoomIn" || role == "zoomOut") {
    pw.SetZoom(nextZoom(pw.Zoom(), role == "zoomIn"));
  } else if (role == "toggleDevTools") {
    if (pw.IsDevToolsOpened()) {
      pw.CloseDevTools();
    } else {
      pw.OpenDevTools();
    }
  }
}

}  // namespace navo
