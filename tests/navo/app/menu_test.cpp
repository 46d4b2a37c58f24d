/*
 * Builds small menus with NewMenu, which prepares the items it is given, and reads back what
 * preparation did to their uids, labels, types and check states. Clicks are played by passing an
 * item's uid to menuItemClicked, and the same number appears as the item's ID in the snapshot made
 * for the platform. The registry behind the uids outlives a single test, so the tests compare uids
 * and sizes with values read at run time. Zoom steps and platform texts are checked without a
 * menu.
 */
#include "navo/menu.h"

#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/app/locale.h"
#include "navo/queue.h"
#include "navo/window/roles.h"

namespace navo {
namespace {

// Makes an item that no menu has prepared yet, so its uid is still 0. An empty type is left for
// NewMenu to settle; an item with a Submenu, for instance, ends up as "submenu".
std::shared_ptr<MenuItem> item(std::string label, std::string type = "", std::string id = "") {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Type = std::move(type);
  it->ID = std::move(id);
  return it;
}

std::vector<std::string> labels(const Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.Items()) out.push_back(it->Label);
  return out;
}

TEST(Menus, UidsAreGivenOnceInOrderOfFirstPreparation) {
  auto a = item("a"), b = item("b");
  EXPECT_EQ(a->uid(), 0u);
  auto m = NewMenu({a, b});
  uint64_t ua = a->uid(), ub = b->uid();
  EXPECT_GT(ua, 0u);
  // Consecutive numbers hold because one NewMenu call prepares both items with nothing between
  // them.
  EXPECT_EQ(ub, ua + 1);
  auto other = NewMenu({b});  // prepared again: same uid
  EXPECT_EQ(b->uid(), ub);
  EXPECT_EQ(lookupMenuItem(ua), a);
  uint64_t gone;
  {
    // The unnamed menu dies at the end of its statement and temp at the closing brace, so the uid
    // is all that outlives the block.
    auto temp = item("temp");
    NewMenu({temp});
    gone = temp->uid();
  }
  EXPECT_EQ(lookupMenuItem(gone), nullptr);  // the registry keeps no item alive
  menuItemClicked(gone, nullptr);            // ignored
  menuItemClicked(999999, nullptr);          // ignored
}

TEST(Menus, InsertClampsTheIndex) {
  auto m = NewMenu({item("a"), item("b")});
  // Traced: -3 counts as 0 and gives x, a, b; 99 counts as the end and gives x, a, b, y; 1 then
  // puts z between x and a.
  m->Insert(-3, item("x"));
  m->Insert(99, item("y"));
  m->Insert(1, item("z"));
  EXPECT_EQ(labels(*m), (std::vector<std::string>{"x", "z", "a", "b", "y"}));
}

// The items copied over a list the caller keeps: the same items as Items(), in order, whatever
// the list held before.
TEST(Menus, ItemsIntoWritesTheItemsOverTheList) {
  auto a = item("a"), b = item("b"), c = item("c");
  auto m = NewMenu({a, b});
  // Longer than the menu and filled with a foreign item, so a leftover third entry would show in
  // the comparison.
  MenuItems kept = {c, c, c};
  m->ItemsInto(kept);
  EXPECT_EQ(kept, m->Items());
  EXPECT_EQ(kept, (MenuItems{a, b}));
  m->Insert(1, c);
  m->ItemsInto(kept);
  EXPECT_EQ(kept, (MenuItems{a, c, b}));
  NewMenu({})->ItemsInto(kept);
  EXPECT_TRUE(kept.empty());
}

TEST(Menus, RadioGroupsAreAdjacentRuns) {
  // The separator splits the radio items into two groups, r1 to r3 and r4 to r5.
  MenuItems items = {item("r1", "radio"), item("r2", "radio"), item("r3", "radio"),
                     Separator(),         item("r4", "radio"), item("r5", "radio")};
  // Setting the field directly leaves every radio item checked, which SetChecked would not allow.
  // Checking r2 must then clear r1 and r3, while r4 and r5 both stay checked because they belong
  // to the other run.
  for (auto& it : items) it->Checked = it->Type == "radio";
  auto m = NewMenu(items);
  items[1]->SetChecked(true);
  std::vector<bool> checked;
  for (auto& it : items) checked.push_back(it->IsChecked());
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, false, true, true}));

  // Clicking a checked radio item leaves it checked and still runs its Click.
  int clicks = 0;
  items[1]->Click = [&](MenuItem& self, Window*) {
    ++clicks;
    EXPECT_TRUE(self.IsChecked());
  };
  menuItemClicked(items[1]->uid(), nullptr);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(items[1]->IsChecked());
}

TEST(Menus, CheckboxTogglesBeforeClick) {
  auto box = item("box", "checkbox");
  auto m = NewMenu({box});
  std::vector<bool> seen;
  // The box starts unchecked, so the handler sees true on the first click and false on the second.
  // The null window given to menuItemClicked arrives here unchanged.
  box->Click = [&](MenuItem& self, Window* w) {
    EXPECT_EQ(w, nullptr);
    seen.push_back(self.IsChecked());
  };
  menuItemClicked(box->uid(), nullptr);
  menuItemClicked(box->uid(), nullptr);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(Menus, ItemByIDSearchesDepthFirstInDisplayOrder) {
  auto inner = item("inner", "", "dup");
  auto parent = item("parent");
  parent->Submenu = MenuItems{inner};
  auto later = item("later", "", "dup");
  auto m = NewMenu({parent, later});
  // Both inner and later carry the ID "dup". The submenu of parent is searched before the next
  // top-level item, so inner wins.
  EXPECT_EQ(m->ItemByID("dup"), inner);
  EXPECT_EQ(parent->Type, "submenu");
  EXPECT_EQ(m->ItemByID("none"), nullptr);
}

TEST(Menus, RoleDefaultsAndHiddenRoles) {
  auto copy = RoleItem("copy");
  auto own = RoleItem("copy");
  own->Label = "Duplicate text";
  auto about = RoleItem("about");
  // Set by hand to show that preparation overrides it: the item is hidden again after NewMenu.
  about->Hidden = false;
  // Role names are matched with their case. "Copy" is not the role "copy", so it gets no
  // accelerator.
  auto odd = RoleItem("Copy");
  auto edit = RoleItem("editMenu");
  auto file = RoleItem("fileMenu");
  auto mine = RoleItem("editMenu");
  // A submenu supplied by the caller is kept in place of the role's own list.
  mine->Submenu = MenuItems{item("only")};
  auto m = NewMenu({copy, own, about, odd, edit, file, mine});
  EXPECT_EQ(copy->Label, "Copy");
  EXPECT_EQ(copy->Accelerator, "CmdOrCtrl+C");
  EXPECT_EQ(own->Label, "Duplicate text");
  EXPECT_TRUE(about->Hidden);
  EXPECT_EQ(odd->Label, "Copy");
  EXPECT_EQ(odd->Accelerator, "");
  ASSERT_TRUE(edit->sub());
  // Seven commands and two separators, which have empty labels.
  EXPECT_EQ(edit->sub()->Items().size(), 9u);
  EXPECT_EQ(labels(*edit->sub()), (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste",
                                                            "Delete", "", "Select All"}));
  EXPECT_EQ(labels(*file->sub()), (std::vector<std::string>{"Exit"}));
  EXPECT_EQ(labels(*mine->sub()), (std::vector<std::string>{"only"}));
  EXPECT_EQ(defaultMenu(), nullptr);  // no document kind: no menu bar

  // The snapshot keeps hidden items and marks them not visible, so its indexes match those of the
  // list given to NewMenu.
  auto snap = m->snapshot();
  ASSERT_EQ(snap->Items.size(), 7u);
  EXPECT_EQ(snap->Items[0]->ID, static_cast<int>(copy->uid()));
  EXPECT_TRUE(snap->Items[0]->Enabled);
  EXPECT_FALSE(snap->Items[2]->Visible);
  EXPECT_EQ(snap->Items[4]->Type, platform::MenuItemType::Submenu);
  EXPECT_EQ(snap->Items[4]->Submenu->Items.size(), 9u);
  EXPECT_EQ(snap->Items[4]->Submenu->Items[2]->Type, platform::MenuItemType::Separator);
}

TEST(Menus, SnapshotTypes) {
  // A type that is not known becomes a normal item in the snapshot.
  auto weird = item("w", "fancy");
  auto normal = item("n", "normal");
  auto box = item("b", "checkbox");
  auto radio = item("r", "radio");
  auto m = NewMenu({weird, normal, box, radio});
  auto snap = m->snapshot();
  EXPECT_EQ(snap->Items[0]->Type, platform::MenuItemType::Normal);
  EXPECT_EQ(snap->Items[1]->Type, platform::MenuItemType::Normal);
  EXPECT_EQ(snap->Items[2]->Type, platform::MenuItemType::Checkbox);
  EXPECT_EQ(snap->Items[3]->Type, platform::MenuItemType::Radio);
}

TEST(Menus, ZoomSteps) {
  struct Case {
    double z;
    bool in;
    double want;
  };
  // A value between two steps moves to the next step in the chosen direction: 0.33 goes up to 0.5
  // and 0.3 goes down to 0.25. At the ends the value stays, and a value outside the range comes
  // back to the nearest end, as 9.0 does to 5.0.
  const Case cases[] = {{1.0, true, 1.1}, {1.0, false, 0.9},   {1.2, true, 1.25},  {1.2, false, 1.1},
                        {5.0, true, 5.0}, {0.25, false, 0.25}, {0.3, false, 0.25}, {0.33, true, 0.5},
                        {9.0, true, 5.0}, {0.1, false, 0.25}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(nextZoom(c.z, c.in), c.want) << c.z << " " << c.in;
}

TEST(Menus, PlatformTextsInEnglish) {
  platform::Texts t = platformTexts("en");
  EXPECT_EQ(t.OK, "OK");
  EXPECT_EQ(t.Cancel, "Cancel");
  EXPECT_EQ(t.SelectFolder, "Select Folder");
  // The zero byte is appended as a character, because a plain literal would end the comparison
  // text before it.
  EXPECT_EQ(t.About, std::string("About ") + '\0');
  EXPECT_EQ(platform::CurrentTexts().About, std::string("About ") + '\0');
}

TEST(Menus, RegistrySweepsAtMultiplesOf256) {
  // Earlier tests may have left entries, so the target depends on the current size: a start of 10
  // gives 512, and a start of 600 gives (2 + 1) * 256 = 768.
  size_t start = menuRegistrySize();
  // Grow the registry with items that die at once, up to just below the next multiple of 256
  // above 256: nothing is swept before it.
  size_t target = std::max<size_t>(512, (start / 256 + 1) * 256);
  while (menuRegistrySize() < target - 1) NewMenu({item("gone")});
  // Entries of dead items still count towards the size until a sweep removes them.
  EXPECT_EQ(menuRegistrySize(), target - 1);
  auto keep = item("kept");
  auto m = NewMenu({keep});  // reaches the multiple: collected entries go
  EXPECT_LT(menuRegistrySize(), 256u);
  EXPECT_EQ(lookupMenuItem(keep->uid()), keep);
}

}  // namespace
}  // namespace navo
