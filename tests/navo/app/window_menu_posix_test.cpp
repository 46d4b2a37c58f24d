// A window's own menu bar on recording platform windows (a fresh process per scenario): the
// window keeps the tree it was given, hands the platform window a snapshot (which this build's back
// ends keep without drawing anything), and a click reported by the platform window runs the item
// on that window.
#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/menu.h"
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

void windowMenu() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    auto& pw = *made->back();
    pw.take();
    Require(w->Menu() == nullptr, "a new window has a menu");

    Window* clickedOn = nullptr;
    int clicks = 0;
    auto item = std::make_shared<MenuItem>();
    item->ID = "file.new";
    item->Label = "New File";
    item->Click = [&](MenuItem&, Window* win) {
      ++clicks;
      clickedOn = win;
    };
    auto file = std::make_shared<MenuItem>();
    file->Label = "File";
    file->Submenu = MenuItems{item};
    auto edit = std::make_shared<MenuItem>();
    edit->Label = "Edit";
    edit->Submenu = MenuItems{RoleItem("copy")};
    auto bar = NewMenu({file, edit});

    w->SetMenu(bar);
    Require(w->Menu() == bar, "the window does not keep its menu");
    RequireEq(pw.take(), Log{"SetMenu File Edit"}, "the platform window's snapshot");

    // The platform window reports a click by the item's number; it runs on this window.
    pw.handler->MenuItemClicked(static_cast<int>(bar->ItemByID("file.new")->uid()));
    Require(clicks == 1 && clickedOn == w.get(), "the click did not reach the item with its window");

    // A new bar replaces the old one; none removes it.
    auto other = NewMenu({RoleItem("windowMenu")});
    w->SetMenu(other);
    Require(w->Menu() == other, "the menu was not replaced");
    w->SetMenu(nullptr);
    Require(w->Menu() == nullptr, "the menu was not removed");
    RequireEq(pw.take(), Log{"SetMenu Window", "SetMenu none"}, "replacing and removing");
    w->Destroy();
  });
}

TEST(WindowMenu, TheWindowKeepsItsBarAndRoutesClicks) { NAVO_SCENARIO(windowMenu()); }

}  // namespace
}  // namespace navo
