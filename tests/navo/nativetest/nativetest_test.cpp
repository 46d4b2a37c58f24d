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
#include "navo/nativetest/nativetest.h"
#include "navo/popup_menu.h"
#include "navo/queue.h"
#include "navo/window.h"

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

std::shared_ptr<MenuItem> Item(std::string label, std::string accel, std::function<void(MenuItem&, Window*)> click) {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Accelerator = std::move(accel);
  it->Click = std::move(click);
  return it;
}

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
  auto menu = NewMenu({Item("Open", "Ctrl+O",
                            [&](MenuItem& item, Window* from) {
                              clicks.push_back(item.Label + (from == w.get() ? " from the window" : " elsewhere"));
                            }),
                       Separator(), hidden, disabled, wrap});
  std::atomic<bool> returned{false};
  std::thread shower([&] {
    menu->PopupAt(w.get(), 10, 20);
    returned = true;
  });
  Popups shown = WaitForPopups(1);
  ASSERT_EQ(shown, (Popups{{"Open\tCtrl+O", "", "Disabled", "Wrap"}}));
  EXPECT_FALSE(returned.load());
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
  EXPECT_FALSE(returned.load());
  Xdo({"mousemove", std::to_string(pb.X + 40), std::to_string(pb.Y + 5 + 13), "click", "1"});
  shower.join();
  EXPECT_EQ(clicks, (std::vector<std::string>{"Open from the window"}));
  Settle();
  EXPECT_TRUE(popup->IsDestroyed());
  EXPECT_TRUE(WaitForPopups(0).empty());
}

void EndMenuDismisses(const std::shared_ptr<Window>& w) {
  int clicks = 0;
  auto menu = NewMenu({Item("Only", "", [&](MenuItem&, Window*) { ++clicks; })});
  std::thread shower([&] { menu->PopupAt(w.get(), 5, 5); });
  ASSERT_EQ(WaitForPopups(1), (Popups{{"Only"}}));
  onMain([] { nativetest::EndMenu(); });
  shower.join();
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

TEST(NativeTest, PopupMenusAndProbes) {
  App.SetName("Popup Test");
  std::thread worker;
  App.WhenReady([&] {
    worker = std::thread([&] {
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
      App.Quit();
    });
  });
  App.OnWindowAllClosed([] {});
  auto st = App.Run();
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
