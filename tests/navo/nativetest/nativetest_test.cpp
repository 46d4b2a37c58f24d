// Window probes and toolkit-drawn popup menus in a running application on the SDL back end. App.Run
// runs once per process, so one test runs the application and performs the cases from a worker
// thread; pointer clicks go through the X server (xdotool).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/menu.h"
#include "navo/modules.h"
#include "navo/nativetest/nativetest.h"
#include "navo/window/popup_menu.h"
#include "navo/queue.h"
#include "navo/ui/theme/theme.h"
#include "navo/window.h"
#include "support/app_worker.h"

namespace navo {
namespace {

using Popups = std::vector<std::vector<std::string>>;

void Settle() {
  for (int i = 0; i < 5; ++i) onMain([] { CurrentBackend().Step(); });
}

// Waits (up to 10 s) until the UI thread shows n popups; returns their labels.
Popups WaitForPopups(size_t n) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Popups got;
  while (std::chrono::steady_clock::now() < until) {
    got = onMainValue<Popups>([] { return nativetest::Popups(); });
    if (got.size() == n) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return got;
}

void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  base::Command cmd;
  cmd.argv = std::move(args);
  cmd.timeout = std::chrono::seconds(20);
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
}

std::shared_ptr<MenuItem> Item(std::string label, std::string accel,
                               std::function<void(MenuItem&, Window*)> click) {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Accelerator = std::move(accel);
  it->Click = std::move(click);
  return it;
}

// A menu popped up from a thread of its own, as PopupAt returns only once the menu has ended.
// Leaving the scope on any path (also a failed ASSERT's early return) ends a menu still open and
// joins the thread; the menu may open only after a first EndMenu, so it is asked again until
// PopupAt has returned (for a while: a UI thread that no longer runs cannot end it).
class MenuShown {
 public:
  MenuShown(std::shared_ptr<Menu> menu, Window* w, int x, int y)
      : thread_([this, menu = std::move(menu), w, x, y] {
          menu->PopupAt(w, x, y);
          returned_ = true;
        }) {}
  ~MenuShown() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned_ && std::chrono::steady_clock::now() < until) {
      onMain([] { nativetest::EndMenu(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  MenuShown(const MenuShown&) = delete;
  MenuShown& operator=(const MenuShown&) = delete;

  bool Returned() const { return returned_.load(); }
  void Join() { thread_.join(); }

 private:
  std::atomic<bool> returned_{false};
  std::jthread thread_;  // last: joined before returned_ goes
};

void NoCustomCaption(const std::shared_ptr<Window>& w) {
  uintptr_t h = onMainValue<uintptr_t>([&] { return w->Native()->Handle(); });
  onMain([&] {
    EXPECT_TRUE(nativetest::CaptionButtons(h).empty());
    EXPECT_FALSE(nativetest::PressCaptionButton(h, "close"));
    EXPECT_FALSE(nativetest::EnterMenu(h));
    EXPECT_TRUE(nativetest::Popups().empty());
  });
}

void PopupReportsTheClickedItem(const std::shared_ptr<Window>& w) {
  std::vector<std::string> clicks;
  auto hidden = Item("Hidden", "", nullptr);
  hidden->Hidden = true;
  auto disabled = Item("Disabled", "", nullptr);
  disabled->Disabled = true;
  auto wrap = Item("Wrap", "", nullptr);
  wrap->Type = "checkbox";
  wrap->Checked = true;
  auto menu =
      NewMenu({Item("Open", "Ctrl+O",
                    [&](MenuItem& item, Window* from) {
                      clicks.push_back(item.Label + (from == w.get() ? " from the window" : " elsewhere"));
                    }),
               Separator(), hidden, disabled, wrap});
  MenuShown shower(menu, w.get(), 10, 20);
  Popups shown = WaitForPopups(1);
  ASSERT_EQ(shown, (Popups{{"Open\tCtrl+O", "", "Disabled", "Wrap"}}));
  EXPECT_FALSE(shower.Returned());
  // The popup sits at the point asked for, in the window's content coordinates.
  auto popup = Windows().back();
  platform::Rect pb = popup->Bounds();
  platform::Rect cb = w->ContentBounds();
  EXPECT_EQ(pb.X, cb.X + 10);
  EXPECT_EQ(pb.Y, cb.Y + 20);
  Settle();
  // A click on the disabled row does nothing; one on the first row chooses it.
  Xdo({"mousemove", std::to_string(pb.X + 40), std::to_string(pb.Y + 5 + 26 + 9 + 13), "click", "1"});
  Settle();
  EXPECT_FALSE(shower.Returned());
  Xdo({"mousemove", std::to_string(pb.X + 40), std::to_string(pb.Y + 5 + 13), "click", "1"});
  shower.Join();
  EXPECT_EQ(clicks, (std::vector<std::string>{"Open from the window"}));
  Settle();
  EXPECT_TRUE(popup->IsDestroyed());
  EXPECT_TRUE(WaitForPopups(0).empty());
}

void EndMenuDismisses(const std::shared_ptr<Window>& w) {
  int clicks = 0;
  auto menu = NewMenu({Item("Only", "", [&](MenuItem&, Window*) { ++clicks; })});
  MenuShown shower(menu, w.get(), 5, 5);
  ASSERT_EQ(WaitForPopups(1), (Popups{{"Only"}}));
  onMain([] { nativetest::EndMenu(); });
  shower.Join();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(WaitForPopups(0).empty());
}

void ContentMenusChooseTheirItem(surface::Conn* conn) {
  platform::Menu m;
  for (int i = 1; i <= 3; i++) {
    auto it = std::make_shared<platform::MenuItem>();
    it->ID = i * 10;
    it->Label = "Item " + std::to_string(i);
    it->Enabled = it->Visible = true;
    m.Items.push_back(it);
  }
  int chosen = -1;
  onMain([&] {
    conn->PopupMenu(m, 4, 4, [&](std::shared_ptr<platform::MenuItem> item) { chosen = item ? item->ID : 0; });
  });
  ASSERT_EQ(WaitForPopups(1), (Popups{{"Item 1", "Item 2", "Item 3"}}));
  EXPECT_TRUE(onMainValue<bool>([] { return choosePopupRow(1); }));
  EXPECT_EQ(chosen, 20);
  onMain([&] {
    conn->PopupMenu(m, 4, 4, [&](std::shared_ptr<platform::MenuItem> item) { chosen = item ? item->ID : 0; });
  });
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  // Escape in the popup closes it with nothing chosen.
  auto popup = Windows().back();
  Settle();
  onMain([&] {
    // The toolkit hands an Escape it did not use to the window's connection.
    if (popup->conn() && popup->conn()->Escape) popup->conn()->Escape();
  });
  EXPECT_TRUE(WaitForPopups(0).empty());
  EXPECT_EQ(chosen, 0);
}

std::shared_ptr<MenuItem> Sub(std::string label, std::vector<std::shared_ptr<MenuItem>> items) {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Submenu = std::move(items);
  return it;
}

// The centre of row i (no separators above it) of a popup window.
std::vector<std::string> RowPoint(const platform::Rect& b, int i) {
  return {std::to_string(b.X + 40), std::to_string(b.Y + 5 + 26 * i + 13)};
}

void Point(std::vector<std::string> what, const platform::Rect& b, int row) {
  auto xy = RowPoint(b, row);
  std::vector<std::string> args{"mousemove", xy[0], xy[1]};
  args.insert(args.end(), what.begin(), what.end());
  Xdo(args);
}

// The pointer opens a sub-menu beside its row, moving to another row closes it, and a click in
// the sub-menu chooses its item and closes both popups.
void SubmenusOpenUnderThePointer(const std::shared_ptr<Window>& w) {
  std::vector<std::string> clicks;
  auto click = [&](MenuItem& item, Window*) { clicks.push_back(item.Label); };
  auto menu = NewMenu({Item("Open", "", click),
                       Sub("More", {Item("Alpha", "", click), Item("Beta", "Ctrl+B", click)}),
                       Item("Last", "", click)});
  MenuShown shower(menu, w.get(), 10, 20);
  ASSERT_EQ(WaitForPopups(1), (Popups{{"Open", "More", "Last"}}));
  auto outer = Windows().back();
  platform::Rect ob = outer->Bounds();
  Settle();
  Point({}, ob, 1);
  ASSERT_EQ(WaitForPopups(2), (Popups{{"Open", "More", "Last"}, {"Alpha", "Beta\tCtrl+B"}}));
  auto inner = Windows().back();
  platform::Rect ib = inner->Bounds();
  // Beside the row: after the outer popup's right edge, level with the row.
  EXPECT_EQ(ib.X, ob.X + ob.Width - 2);
  EXPECT_EQ(ib.Y, ob.Y + 26);
  Settle();
  // Another row of the outer popup closes the sub-menu; back on its row it opens again.
  Point({}, ob, 2);
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  Point({}, ob, 1);
  ASSERT_EQ(WaitForPopups(2).size(), 2u);
  inner = Windows().back();
  ib = inner->Bounds();
  Settle();
  Point({"click", "1"}, ib, 1);
  shower.Join();
  EXPECT_EQ(clicks, (std::vector<std::string>{"Beta"}));
  EXPECT_TRUE(WaitForPopups(0).empty());
  Settle();
  EXPECT_TRUE(inner->IsDestroyed());
  EXPECT_TRUE(outer->IsDestroyed());
}

// The keys: Down and Up move the highlight, Right (or Enter) opens the highlighted sub-menu with
// its first item highlighted, Left and Escape close only the sub-menu, Enter chooses, Escape in
// the outer popup ends the menu with nothing chosen.
void SubmenusFollowTheKeys(const std::shared_ptr<Window>& w) {
  std::vector<std::string> clicks;
  auto click = [&](MenuItem& item, Window*) { clicks.push_back(item.Label); };
  auto disabled = Item("Off", "", click);
  disabled->Disabled = true;
  auto menu = NewMenu(
      {Item("Open", "", click), disabled, Sub("More", {Item("Alpha", "", click), Item("Beta", "", click)})});
  struct Case {
    std::vector<std::string> keys;
    size_t popups;  // open afterwards
  };
  MenuShown shower(menu, w.get(), 10, 20);
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  Settle();
  const Case cases[] = {
      {{"Down", "Down", "Right"}, 2},  // Open, then More (Off is passed by), opened
      {{"Left"}, 1},
      {{"Return"}, 2},  // the highlight stayed on More
      {{"Escape"}, 1},
      {{"Right", "Down"}, 2},  // Alpha, then Beta
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"key", "--delay", "60"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    Xdo(args);
    EXPECT_EQ(WaitForPopups(c.popups).size(), c.popups) << c.keys.front();
    Settle();
  }
  Xdo({"key", "Return"});
  shower.Join();
  EXPECT_EQ(clicks, (std::vector<std::string>{"Beta"}));
  EXPECT_TRUE(WaitForPopups(0).empty());

  // Escape twice: the sub-menu, then the menu.
  MenuShown again(menu, w.get(), 10, 20);
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  Settle();
  Xdo({"key", "--delay", "60", "Up", "Right"});
  EXPECT_EQ(WaitForPopups(2).size(), 2u);
  Settle();
  Xdo({"key", "Escape"});
  EXPECT_EQ(WaitForPopups(1).size(), 1u);
  Settle();
  Xdo({"key", "Escape"});
  again.Join();
  EXPECT_TRUE(WaitForPopups(0).empty());
  EXPECT_EQ(clicks.size(), 1u);
}

// An enabled, visible menu item.
std::shared_ptr<platform::MenuItem> item(int id, std::string label) {
  auto it = std::make_shared<platform::MenuItem>();
  it->ID = id;
  it->Label = std::move(label);
  it->Enabled = it->Visible = true;
  return it;
}

// A content menu's sub-menu item comes back as that item.
void ContentSubmenusChooseTheirItem(surface::Conn* conn) {
  platform::Menu m;
  m.Items.push_back(item(1, "Top"));
  auto sub = item(2, "Nested");
  sub->Type = platform::MenuItemType::Submenu;
  sub->Submenu = std::make_shared<platform::Menu>();
  sub->Submenu->Items = {item(3, "Deep one"), item(4, "Deep two")};
  m.Items.push_back(sub);
  int chosen = -1;
  onMain([&] {
    conn->PopupMenu(m, 4, 4, [&](std::shared_ptr<platform::MenuItem> it) { chosen = it ? it->ID : 0; });
  });
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  EXPECT_TRUE(onMainValue<bool>([] { return choosePopupRow(1); }));
  ASSERT_EQ(WaitForPopups(2), (Popups{{"Top", "Nested"}, {"Deep one", "Deep two"}}));
  EXPECT_TRUE(onMainValue<bool>([] { return choosePopupRow(1); }));
  EXPECT_EQ(chosen, 4);
  EXPECT_TRUE(WaitForPopups(0).empty());
}

// Opening and closing a sub-menu asks the owner's content for a frame: what it shows may follow
// the open popups, and a popup mapped over it exposes none of it.
void OwnerDrawsWhenPopupsChange(surface::Conn* conn) {
  std::atomic<int> asked = 0;  // Invalidate may be called from any thread
  std::function<void()> before;
  onMain([&] {
    before = conn->Invalidate;
    conn->Invalidate = [&asked, before] {
      ++asked;
      if (before) before();
    };
  });
  platform::Menu m;
  auto sub = item(1, "Nested");
  sub->Type = platform::MenuItemType::Submenu;
  sub->Submenu = std::make_shared<platform::Menu>();
  sub->Submenu->Items = {item(2, "Deep")};
  m.Items = {sub, item(3, "Other")};
  int chosen = -1;
  onMain([&] {
    conn->PopupMenu(m, 4, 4, [&](std::shared_ptr<platform::MenuItem> it) { chosen = it ? it->ID : 0; });
  });
  ASSERT_EQ(WaitForPopups(1).size(), 1u);
  asked = 0;
  EXPECT_TRUE(onMainValue<bool>([] { return choosePopupRow(0); }));
  ASSERT_EQ(WaitForPopups(2).size(), 2u);
  EXPECT_GT(asked.exchange(0), 0) << "the sub-menu opened";
  onMain([] { nativetest::EndMenu(); });
  EXPECT_TRUE(WaitForPopups(0).empty());
  EXPECT_EQ(chosen, 0);
  EXPECT_GT(asked.load(), 0) << "the menu closed";
  onMain([&] { conn->Invalidate = before; });
}

// The popup takes the owner content's palette; without one it follows the system's dark mode.
void PopupsFollowTheTheme(const std::shared_ptr<Window>& w, surface::Conn* conn) {
  struct Case {
    std::string source;           // the application's theme source
    std::optional<bool> content;  // the content's palette: dark or light; none without one
    bool dark;
  };
  const Case cases[] = {
      {"dark", std::nullopt, true},
      {"light", std::nullopt, false},
      {"light", true, true},
      {"dark", false, false},
  };
  auto menu = NewMenu({Item("Only", "", nullptr)});
  for (const Case& c : cases) {
    Theme.SetSource(c.source);
    onMain([&] {
      if (!c.content)
        conn->Palette = nullptr;
      else
        conn->Palette = [dark = *c.content] { return std::any(dark ? ui::DarkTheme() : ui::LightTheme()); };
    });
    MenuShown shower(menu, w.get(), 5, 5);
    ASSERT_EQ(WaitForPopups(1).size(), 1u);
    EXPECT_EQ(onMainValue<bool>([] { return popupIsDark(); }), c.dark) << c.source;
    onMain([] { nativetest::EndMenu(); });
    shower.Join();
    EXPECT_TRUE(WaitForPopups(0).empty());
  }
  onMain([&] { conn->Palette = nullptr; });
  Theme.SetSource("system");
}

TEST(NativeTest, PopupMenusAndProbes) {
  App.SetName("Popup Test");
  auto st = support::RunWithWorker(App, [&] {
    surface::Conn* conn = nullptr;
    WindowOptions o;
    o.Width = 400, o.Height = 300, o.X = 100, o.Y = 100;
    o.Content = [&conn](surface::Conn* c) { conn = c; };
    auto w = NewWindow(o);
    Settle();
    NoCustomCaption(w);
    PopupReportsTheClickedItem(w);
    EndMenuDismisses(w);
    ContentMenusChooseTheirItem(conn);
    SubmenusOpenUnderThePointer(w);
    SubmenusFollowTheKeys(w);
    ContentSubmenusChooseTheirItem(conn);
    OwnerDrawsWhenPopupsChange(conn);
    PopupsFollowTheTheme(w, conn);
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
