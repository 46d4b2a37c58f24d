#include "support/headless_surface.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(HeadlessSurface, RecordsWellFormedFramesOnly) {
  HeadlessSurface s;
  std::vector<uint8_t> px(4 * 3 * 2, 7);  // 3 x 2, stride 12
  s.PresentPixels(px, 12, 3, 2);
  s.PresentPixels(std::span<const uint8_t>(px.data(), px.size() - 1), 12, 3, 2);  // one byte short
  s.PresentPixels(px, 12, 0, 2);
  s.PresentPixels(px, 12, 3, 0);
  s.PresentPixels(px, 8, 3, 2);   // rows of 3 pixels cannot lie 8 bytes apart
  s.PresentPixels(px, 11, 3, 2);  // nor 11
  ASSERT_EQ(s.presents.size(), 1u);
  EXPECT_EQ(s.presents[0].Width, 3);
  EXPECT_EQ(s.presents[0].Height, 2);
  EXPECT_EQ(s.presents[0].Pixels, px);
  EXPECT_FALSE(s.presents[0].Damage.has_value());

  platform::Surface* p = &s;
  EXPECT_EQ(platform::Find<platform::DamageSurface>(p), nullptr);
  EXPECT_EQ(platform::Find<platform::OccludableSurface>(p), nullptr);
  EXPECT_EQ(platform::Find<platform::IdleSurface>(p), nullptr);
  EXPECT_EQ(platform::Find<platform::WideGamutSurface>(p), nullptr);
  EXPECT_EQ(platform::Find<platform::MaterialSurface>(p), nullptr);
}

TEST(HeadlessSurface, CapableSurfaceRecordsDamageAndState) {
  HeadlessWindow w(true);
  platform::Surface* p = w.Conn().Surface;
  auto* damage = platform::Find<platform::DamageSurface>(p);
  auto* occl = platform::Find<platform::OccludableSurface>(p);
  auto* idle = platform::Find<platform::IdleSurface>(p);
  ASSERT_NE(damage, nullptr);
  ASSERT_NE(occl, nullptr);
  ASSERT_NE(idle, nullptr);
  std::vector<uint8_t> px(16 * 2, 1);
  damage->PresentDamage(px, 16, 4, 2, {{1, 0, 2, 1}});
  ASSERT_EQ(w.Surface().presents.size(), 1u);
  EXPECT_EQ(*w.Surface().presents[0].Damage, (std::vector<platform::Rect>{{1, 0, 2, 1}}));
  EXPECT_FALSE(occl->Occluded());
  w.Capable()->occluded = true;
  EXPECT_TRUE(occl->Occluded());
  idle->Idle();
  EXPECT_EQ(w.Capable()->idles, 1);

  p->RequestFrame();
  p->RequestFrame();
  EXPECT_EQ(w.Surface().frameRequests, 2);
  EXPECT_EQ(w.Surface().Cursor(), platform::kCursorArrow);
  p->SetCursor(platform::kCursorText);
  p->SetCursor(platform::kCursorNone);
  EXPECT_EQ(w.Surface().cursors, (std::vector<platform::Cursor>{platform::kCursorText, platform::kCursorNone}));
  EXPECT_TRUE(base::Is(p->NewWebView(nullptr, nullptr).error(), base::kNotSupported));
}

TEST(HeadlessSurface, DragsEndOnce) {
  HeadlessSurface s;
  int done = 0;
  transfer::Result last;
  platform::DragRequest r;
  r.Data = transfer::TextData("x");
  r.Done = [&](const transfer::Result& res) {
    ++done;
    last = res;
  };
  s.StartDataDrag(r);
  s.StartDataDrag(r);
  s.FinishDrag({transfer::kCopy, false, std::nullopt});
  EXPECT_EQ(done, 1);
  EXPECT_EQ(last.Operation, transfer::kCopy);
  s.CancelDataDrag();
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(last.Canceled);
  s.CancelDataDrag();  // nothing left to end
  s.FinishDrag({});
  EXPECT_EQ(done, 2);
}

TEST(HeadlessWindow, DataDragsStartOrFail) {
  HeadlessWindow w;
  int done = 0;
  transfer::DragOptions opts;
  opts.Done = [&](const transfer::Result&) { ++done; };
  ASSERT_TRUE(w.Conn().StartDataDrag(transfer::TextData("x"), std::any(), opts, 3, 4).has_value());
  ASSERT_EQ(w.dataDrags.size(), 1u);
  EXPECT_EQ(w.dataDrags[0].X, 3);
  w.FinishDataDrag({transfer::kMove, false, std::nullopt});
  w.FinishDataDrag({});
  EXPECT_EQ(done, 1);

  w.dragResult = base::Fail("navo: cannot start the drag");
  base::Status st = w.Conn().StartDataDrag(transfer::TextData("x"), std::any(), opts, 0, 0);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "navo: cannot start the drag");
  EXPECT_TRUE(w.dataDrags.empty());
  EXPECT_EQ(done, 1);
}

TEST(HeadlessWindow, ScriptedSettingsAndMenus) {
  HeadlessWindow w;
  navo::surface::Conn& c = w.Conn();
  w.dark = true;
  w.preferences.HighContrast = true;
  w.locale = "de-DE";
  EXPECT_TRUE(c.IsDark());
  EXPECT_TRUE(c.Preferences().HighContrast);
  EXPECT_EQ(c.Locale(), "de-DE");
  EXPECT_EQ(w.isDarkQueries.load(), 1);
  EXPECT_EQ(w.preferencesQueries.load(), 1);

  auto sub = std::make_shared<platform::Menu>();
  auto deep = std::make_shared<platform::MenuItem>();
  deep->ID = 6;
  deep->Label = "Deep";
  sub->Items.push_back(deep);
  platform::Menu m;
  auto top = std::make_shared<platform::MenuItem>();
  top->ID = 1;
  auto more = std::make_shared<platform::MenuItem>();
  more->ID = 2;
  more->Type = platform::MenuItemType::Submenu;
  more->Submenu = sub;
  m.Items = {top, more};

  std::vector<std::shared_ptr<platform::MenuItem>> chosen;
  auto pick = [&](std::shared_ptr<platform::MenuItem> it) { chosen.push_back(std::move(it)); };
  w.menuChoice = 6;
  c.PopupMenu(m, 10, 20, pick);
  w.menuChoice = std::nullopt;
  c.PopupMenu(m, 30, 40, pick);
  w.menuChoice = 2;  // a submenu item itself is not an answer
  c.PopupMenu(m, 0, 0, pick);
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0], deep);
  EXPECT_EQ(chosen[1], nullptr);
  EXPECT_EQ(chosen[2], nullptr);
  ASSERT_EQ(w.menus.size(), 3u);
  EXPECT_EQ(w.menus[0].X, 10);
  EXPECT_EQ(w.menus[1].Y, 40);

  // Content fields stay empty until content attaches.
  EXPECT_FALSE(w.Send({}));
  bool themed = false;
  c.ThemeChanged = [&] { themed = true; };
  w.ChangeTheme();
  EXPECT_TRUE(themed);
}

}  // namespace
}  // namespace support
