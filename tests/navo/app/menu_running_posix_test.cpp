/*
 * Checks both directions between menu objects and the platform: setters and appended items must
 * reach the back end, and a click reported by the back end must run the item's role. The back end
 * records the item ids, menus and popup windows it is given, and the scenarios compare those
 * records with the expected ones. Items are matched by uid, which the platform side carries as an
 * int.
 */
#include "navo/menu.h"

#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "scenario.h"

// Menus with the application running on the loop back end (fresh processes per scenario).

namespace navo {
namespace {

std::shared_ptr<MenuItem> entry(std::string label, std::string type = "") {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Type = std::move(type);
  return it;
}

// ---- with the application running ----

void settersReachTheBackend() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  auto r1 = entry("r1", "radio"), r2 = entry("r2", "radio"), plain = entry("plain");
  auto m = NewMenu({r1, r2, plain});
  App.SetMenu(m);
  auto unprepared = entry("loose");
  App.WhenReady([&] {
    testing::Require(b->ApplicationMenu() && b->ApplicationMenu()->Items.size() == 3, "application menu not installed");
    // Checking one radio item also unchecks its neighbour, so this single call must send two
    // updates, r2 and then r1.
    r2->SetChecked(true);
    unprepared->SetLabel("changed");  // never prepared: nothing is sent
    plain->SetLabel("renamed");
    // Posted so that anything the setters queued is done before the records are compared.
    postMain([&] {
      std::vector<int> want = {static_cast<int>(r2->uid()), static_cast<int>(r1->uid()), static_cast<int>(plain->uid())};
      testing::Require(b->UpdatedItems() == want, fmt::format("updates: {}", fmt::join(b->UpdatedItems(), ",")));
      // Appending changes the menu's structure, so the check is for a refreshed application menu
      // with 3 + 1 = 4 items, not for an item update.
      m->Append({entry("more")});
      postMain([&] {
        testing::Require(b->ApplicationMenu()->Items.size() == 4, "append not refreshed");
        m->PopupAt(nullptr, 3, 4);
        testing::Require(b->Popups().size() == 1, "popup not shown");
        App.Quit();
      });
    });
  });
  testing::Require(App.Run().has_value(), "Run failed");
}

TEST(MenusRunning, SettersAndRefreshesReachTheBackend) { NAVO_SCENARIO(settersReachTheBackend()); }

void nativePopupInTheWindow() {
  auto* made = testing::InstallRecording();
  // InstallRecording returns the windows made, not the back end, so the back end is fetched by a
  // cast. The cast gives null if another kind is installed.
  testing::LoopBackend* b = dynamic_cast<testing::LoopBackend*>(&CurrentBackend());
  testing::RunReady([made, b] {
    auto w = NewWindow({});
    auto m = NewMenu({entry("a")});
    m->PopupAt(w.get(), 3, 4);
    m->Popup(nullptr);
    // made->back() is the platform window that NewWindow just created. The popup given a window
    // must carry it, and the one given nullptr must carry null.
    testing::Require(b->PopupWindows() == std::vector<platform::Window*>{made->back().get(), nullptr},
                     "popups not placed in their window");
    w->Destroy();
    // The object behind w still exists after Destroy because the shared handle keeps it, so
    // passing its pointer is valid.
    m->PopupAt(w.get(), 3, 4);  // a closed window: at the pointer
    testing::Require(b->PopupWindows().size() == 3 && b->PopupWindows()[2] == nullptr, "popup in a closed window");
  });
}

TEST(MenusRunning, NativePopupsAreShownInTheirWindow) { NAVO_SCENARIO(nativePopupInTheWindow()); }

TEST(MenusRunning, PopupBeforeRunStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process, so the back end installed there does not touch this one.
  // The message is matched as a regular expression, hence the escaped dots and parentheses.
  EXPECT_DEATH(
      {
        testing::InstallLoopBackend();
        NewMenu({entry("a")})->Popup(nullptr);
      },
      "^navo: Menu\\.Popup called before App\\.Run; call it once the application is ready \\(App\\.WhenReady\\)");
}

void quitRoleIsDeferred() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  auto quit = RoleItem("quit");
  auto m = NewMenu({quit});
  bool quitted = false;
  App.OnQuit([&] { quitted = true; });
  App.WhenReady([&, b] {
    // Plays the part of the platform reporting a click. The quit must wait until this call has
    // returned, so that the application is not shut down from within its own click handling.
    b->Handler()->MenuItemClicked(static_cast<int>(quit->uid()));
    testing::Require(!quitted, "quit ran inside the click");
  });
  // Nothing here calls App.Quit, so Run returns only if the role itself ends the loop.
  testing::Require(App.Run().has_value(), "Run failed");
  testing::Require(quitted, "quit role did not quit");
}

TEST(MenusRunning, QuitRoleQuitsAfterTheClick) { NAVO_SCENARIO(quitRoleIsDeferred()); }

void relabelAfterLocaleChange() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  auto copy = RoleItem("copy");
  auto own = RoleItem("paste");
  // A label set by the application must survive a language change, while copy has none of its own
  // and takes its text from the current language.
  own->Label = "Mine";
  auto m = NewMenu({copy, own});
  App.SetMenu(m);
  App.WhenReady([&, b] {
    testing::Require(copy->Label == "Copy", "default label: " + copy->Label);
    App.SetLocale("en-XA");  // the accented pseudo-locale
    testing::Require(copy->Label != "Copy" && !copy->Label.empty(), "not relabelled: " + copy->Label);
    testing::Require(own->Label == "Mine", "own label changed");
    // The update must be sent before SetLocale returns. The last id has to be copy's, so own may
    // not send one after it.
    testing::Require(!b->UpdatedItems().empty() && b->UpdatedItems().back() == static_cast<int>(copy->uid()),
                     "relabel not sent");
    App.Quit();
  });
  testing::Require(App.Run().has_value(), "Run failed");
}

TEST(MenusRunning, RoleLabelsFollowTheLanguage) { NAVO_SCENARIO(relabelAfterLocaleChange()); }

}  // namespace
}  // namespace navo
