// Menu roles acting on the window they were clicked in, on recording platform windows (fresh
// processes per scenario): page windows get the page's commands, content windows get edit
// commands as events and keep page-only roles away, and every window closes, minimises, zooms and
// goes full screen.
#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/internal/surface/conn.h"
#include "navo/menu.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "recording_window.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::InstallRecording;
using testing::Require;
using testing::RequireEq;
using testing::RunReady;
using Log = std::vector<std::string>;

// A role item in a menu of its own (prepared, so it has its registry number).
std::shared_ptr<MenuItem> roleItem(const std::string& role) {
  auto it = RoleItem(role);
  NewMenu({it});
  return it;
}

struct RoleCase {
  std::string role;
  Log want;  // what the platform window records
};

void pageWindowRoles() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    auto& pw = *made->back();
    pw.take();
    const RoleCase cases[] = {
        {"minimize", {"Minimize"}},
        {"zoom", {"Maximize"}},
        {"zoom", {"Unmaximize"}},
        {"togglefullscreen", {"SetFullScreen true"}},
        {"togglefullscreen", {"SetFullScreen false"}},
        {"reload", {"Reload false"}},
        {"forceReload", {"Reload true"}},
        {"resetZoom", {"SetZoom 1"}},
        {"zoomIn", {"SetZoom 1.75"}},  // the recording page stands at 1.5
        {"zoomOut", {"SetZoom 1.25"}},
        {"copy", {"Eval document.execCommand(\"copy\")"}},
        {"pasteAndMatchStyle", {"Eval document.execCommand(\"paste\")"}},
        {"bold", {"Eval document.execCommand(\"bold\")"}},
        {"alignCenter", {"Eval document.execCommand(\"justifyCenter\")"}},
        {"toggleDevTools", {"OpenDevTools"}},
        {"toggleDevTools", {"CloseDevTools"}},
        {"undefinedRole", {}},
    };
    for (const RoleCase& c : cases) {
      auto item = roleItem(c.role);
      // A click in the window's own menu acts on that window.
      pw.handler->MenuItemClicked(static_cast<int>(item->uid()));
      RequireEq(pw.take(), c.want, c.role);
    }
    // The close role asks the close listeners like any close.
    int asked = 0;
    bool refuse = true;
    w->OnClose([&](CloseEvent& e) {
      ++asked;
      if (refuse) e.PreventDefault();
    });
    auto close = roleItem("close");
    pw.handler->MenuItemClicked(static_cast<int>(close->uid()));
    Require(asked == 1 && !w->IsDestroyed(), "a refused close role closed the window");
    refuse = false;
    pw.handler->MenuItemClicked(static_cast<int>(close->uid()));
    Require(asked == 2 && w->IsDestroyed(), "the close role did not close the window");
  });
}

TEST(WindowRoles, PageWindowsGetThePagesCommands) { NAVO_SCENARIO(pageWindowRoles()); }

void contentWindowRoles() {
  auto* made = InstallRecording();
  testing::LoopBackend* b = dynamic_cast<testing::LoopBackend*>(&CurrentBackend());
  RunReady([made, b] {
    Log content;
    WindowOptions o;
    o.Content = [&content](surface::Conn* c) {
      c->Event = [&content](const platform::SurfaceEvent& e) {
        if (e.Kind == platform::SurfaceEventKind::EditCommand) content.push_back("edit " + e.Text);
        return true;
      };
      c->ToggleDevTools = [&content] { content.push_back("inspector"); };
    };
    auto w = NewWindow(o);
    auto& pw = *made->back();
    pw.take();
    struct Case {
      std::string role;
      Log content, window;
    };
    const Case cases[] = {
        {"copy", {"edit copy"}, {}},
        {"selectAll", {"edit selectAll"}, {}},
        {"bold", {"edit bold"}, {}},
        {"toggleDevTools", {"inspector"}, {}},
        // Roles of web pages do nothing to content.
        {"reload", {}, {}},
        {"zoomIn", {}, {}},
        {"resetZoom", {}, {}},
        {"minimize", {}, {"Minimize"}},
    };
    for (const Case& c : cases) {
      auto item = roleItem(c.role);
      pw.handler->MenuItemClicked(static_cast<int>(item->uid()));
      RequireEq(content, c.content, c.role + " (content)");
      RequireEq(pw.take(), c.window, c.role + " (window)");
      content.clear();
    }
    // A click in the application menu acts on the focused window.
    auto copy = roleItem("copy");
    b->Handler()->MenuItemClicked(static_cast<int>(copy->uid()));
    Require(content.empty(), "an application menu click reached a window without the focus");
    pw.handler->Focused();
    b->Handler()->MenuItemClicked(static_cast<int>(copy->uid()));
    RequireEq(content, Log{"edit copy"}, "application menu click on the focused window");
    w->Destroy();
  });
}

TEST(WindowRoles, ContentWindowsGetEditCommandsAsEvents) { NAVO_SCENARIO(contentWindowRoles()); }

}  // namespace
}  // namespace navo
