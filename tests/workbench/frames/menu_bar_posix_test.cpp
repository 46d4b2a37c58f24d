// The menu bar of a head-less window over a real config folder and real folders: its menus and
// rows, one rebuild per change of what it shows, Open Recent, the theme and language marks, the
// review items, picks routed through the window's queue (stale ones dropped) and accelerators.
#include <gtest/gtest.h>

#include "base/file.h"
#include "navo/menu/menu.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"
#include "workbench/frames/menu_bar.h"
#include "workbench/keys/keys_window.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
using Rows = std::vector<std::string>;

// The items of the menu reached through the labels (from the bar's top level).
navo::MenuItems itemsAt(MenuBar& bar, const std::vector<std::string>& path) {
  navo::MenuItems items = bar.menu() ? bar.menu()->Items() : navo::MenuItems{};
  for (const std::string& label : path) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i->Label == label; });
    if (it == items.end() || (*it)->sub() == nullptr) return {};
    items = (*it)->sub()->Items();
  }
  return items;
}

// The labels of the items (separators as "").
Rows labelsOf(const navo::MenuItems& items) {
  Rows out;
  for (const auto& it : items) out.push_back(it->Type == "separator" ? "" : it->Label);
  return out;
}

std::shared_ptr<navo::MenuItem> find(const navo::MenuItems& items, std::string_view label) {
  for (const auto& it : items)
    if (it->Label == label) return it;
  return nullptr;
}

// A window with a config folder of its own, its queue run by the test.
struct BarRig {
  testing::KeysWindow w;
  support::TempDir dirs{"menu-bar-*"};
  std::string root = support::RealPath(dirs.Path());

  BarRig() { w.frames(2); }
  MenuBar& bar() { return w.app.menuBar(); }
  oskel::settings::Settings& settings() { return *w.app.prefs().settings(); }
  std::string folder(const std::string& name) {
    std::string p = root + "/" + name;
    EXPECT_TRUE(base::MakeDirAll(p).has_value());
    return p;
  }
  // Clicks the item as the framework does after a pick, then runs the window's queue.
  void pick(const std::shared_ptr<navo::MenuItem>& item) {
    ASSERT_NE(item, nullptr);
    bar().pick(item->uid());
    w.frame();
  }
};

TEST(MenuBar, ShowsItsMenusAboveTheWindow) {
  BarRig r;
  EXPECT_EQ(r.bar().labels(), (Rows{"File", "Edit", "Selection", "View", "Go", "Git", "Window"}));
  // The application menu is there, hidden; there is no Help menu without an update service.
  auto top = r.bar().menu()->Items();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.front()->Role, "appMenu");
  EXPECT_FALSE(top.front()->IsVisible());
  EXPECT_EQ(find(top, "Help"), nullptr);
}

TEST(MenuBar, ALabelOpensItsMenuAsAPopup) {
  support::workbench::Window w;
  std::vector<Rows> shown;
  std::function<void(int)> choose;
  w.app.menuBar().setPopup(
      [&](const navo::platform::Menu& m, float, float y, std::function<void(int)> chosen) {
        Rows rows;
        for (const auto& it : m.Items)
          rows.push_back(it->Type == navo::platform::MenuItemType::Separator ? "" : it->Label);
        shown.push_back(rows);
        EXPECT_GT(y, 0);  // under the label
        choose = std::move(chosen);
      });
  w.frames(800, 600);
  ASSERT_TRUE(w.shows("File"));
  ASSERT_TRUE(w.clickText("File"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (Rows{"New File",
                            "Open Files…",
                            "Open Folder…",
                            "Open Folder in New Window…",
                            "Open Recent",
                            "Remote SSH",
                            "",
                            "Save",
                            "Save As…",
                            "Save All",
                            "Auto Save",
                            "Open Settings",
                            "Open Keyboard Shortcuts",
                            "",
                            "Close Tab",
                            "Reopen Closed Tab",
                            "Close Folder",
                            "Close Project",
                            "",
                            "Install 'pelko' Command",
                            "Uninstall 'pelko' Command"}));
  // Picking "Auto Save" flips the preference through its command.
  const bool before = w.app.prefs().current().AutoSave;
  auto autoSave = find(itemsAt(w.app.menuBar(), {"File"}), "Auto Save");
  ASSERT_NE(autoSave, nullptr);
  choose(static_cast<int>(autoSave->uid()));
  w.frames(800, 600);
  EXPECT_EQ(w.app.prefs().current().AutoSave, !before);
  EXPECT_EQ(find(itemsAt(w.app.menuBar(), {"File"}), "Auto Save")->IsChecked(), !before);
}

TEST(MenuBar, RebuildsOncePerChangeOfWhatItShows) {
  BarRig r;
  const uint64_t start = r.bar().rebuilds();
  EXPECT_GE(start, 1u);
  r.w.frames(3);
  EXPECT_EQ(r.bar().rebuilds(), start) << "a pass without a change rebuilt the bar";

  struct Change {
    std::string name;
    std::function<void()> make;
  };
  std::string a = r.folder("a"), b = r.folder("b");
  const Change changes[] = {
      {"preference",
       [&] {
         oskel::settings::Prefs p = r.w.app.prefs().current();
         p.WordWrap = !p.WordWrap;
         r.w.app.prefs().adopt(p);
       }},
      {"theme",
       [&] {
         oskel::settings::Prefs p = r.w.app.prefs().current();
         p.Theme = "claude";
         r.w.app.prefs().adopt(p);
       }},
      {"keymap",
       [&] {
         r.w.app.keys().acceptKeybindings(oskel::keymap::Parse(R"([{"key": "f9", "command": "file.new"}])"));
       }},
      {"recent", [&] { r.settings().state().Recent.push_back(a); }},
      {"recent order", [&] { r.settings().state().Recent.insert(r.settings().state().Recent.begin(), b); }},
      {"project", [&] { r.w.app.addProject(b); }},
  };
  for (const Change& c : changes) {
    const uint64_t before = r.bar().rebuilds();
    c.make();
    r.w.frames(3);
    EXPECT_EQ(r.bar().rebuilds(), before + 1) << c.name;
  }
}

TEST(MenuBar, OpenRecentListsFoldersThatCanBeOpened) {
  struct Case {
    std::string name;
    std::vector<std::string> recent;  // "@x": the folder x made under the test's root; "!x": x missing
    std::string project;              // "@x" or empty
    Rows want;
    bool clearEnabled;
  };
  const Case cases[] = {
      {"empty", {}, "", {"More…", "", "Clear Recently Opened"}, false},
      {"onlyCurrent", {"@cur"}, "@cur", {"More…", "", "Clear Recently Opened"}, true},
      {"missingLeftOut", {"@here", "!gone"}, "", {"@here", "", "More…", "", "Clear Recently Opened"}, true},
      {"remote",
       {"/ssh:build/home/me/src"},
       "",
       {"build:/home/me/src", "", "More…", "", "Clear Recently Opened"},
       true},
  };
  for (const Case& c : cases) {
    BarRig r;
    auto resolve = [&](const std::string& v) {
      if (v.starts_with("@")) return r.folder(v.substr(1));
      if (v.starts_with("!")) return r.root + "/" + v.substr(1);
      return v;
    };
    std::vector<std::string> recent;
    for (const std::string& v : c.recent) recent.push_back(resolve(v));
    r.settings().state().Recent = recent;
    if (!c.project.empty()) r.w.app.addProject(resolve(c.project));
    r.w.frames(2);
    navo::MenuItems items = itemsAt(r.bar(), {"File", "Open Recent"});
    Rows want;
    for (const std::string& v : c.want) want.push_back(v.starts_with("@") ? resolve(v) : v);
    EXPECT_EQ(labelsOf(items), want) << c.name;
    auto clear = find(items, "Clear Recently Opened");
    ASSERT_NE(clear, nullptr) << c.name;
    EXPECT_EQ(clear->IsEnabled(), c.clearEnabled) << c.name;
    // "More…" stands for the recent-folder picker's command.
    EXPECT_EQ(find(items, "More…")->ID, "file.openRecent") << c.name;
  }
}

TEST(MenuBar, ARecentFolderOpensThroughTheWindowsQueue) {
  BarRig r;
  std::string here = r.folder("here");
  r.settings().state().Recent = {here, "/ssh:build/home/me/src"};
  r.w.frames(2);
  navo::MenuItems items = itemsAt(r.bar(), {"File", "Open Recent"});
  // A remote entry goes to the ssh dialog with its stored location.
  r.pick(find(items, "build:/home/me/src"));
  EXPECT_TRUE(r.w.app.sshDialog());
  // The dialog connects at once: "Cancel SSH" ends that job so the window is free again.
  r.w.app.remote().cancelSSHDialog();
  ASSERT_TRUE(support::WaitFor([&] {
    r.w.frame();
    return !r.w.app.busy();
  }));
  // A local one opens in a job.
  r.pick(find(items, here));
  support::WaitFor(
      [&] {
        r.w.frame();
        return r.w.app.project() == here;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(r.w.app.project(), here);
}

TEST(MenuBar, ThemeAndLanguageMarksFollowThePreferences) {
  struct Case {
    std::string theme, appearance, language;
    Rows checked;  // the ids of the checked items of Theme and Language
    bool appearanceDisabled;
  };
  const Case cases[] = {
      {"", "", "", {"view.appearance.system", "view.theme.oskel", "view.language.en"}, false},
      {"matrix", "dark", "ja", {"view.appearance.dark", "view.theme.matrix", "view.language.ja"}, true},
      {"claude",
       "light",
       "system",
       {"view.appearance.light", "view.theme.claude", "view.language.system"},
       false},
      // A value outside the items leaves its group unchecked.
      {"qoder", "system", "es", {"view.theme.qoder", "view.language.es"}, false},
      {"neon", "", "zh-Hant", {"view.appearance.system", "view.language.zh-Hant"}, false},
  };
  for (const Case& c : cases) {
    BarRig r;
    oskel::settings::Prefs p = r.w.app.prefs().current();
    p.Theme = c.theme;
    p.Appearance = c.appearance;
    p.Language = c.language;
    r.w.app.prefs().adopt(p);
    r.w.frames(2);
    std::string view = c.language == "ja"        ? "表示"
                       : c.language == "es"      ? "Ver"
                       : c.language == "zh-Hant" ? "檢視"
                                                 : "View";
    auto top = r.bar().menu()->Items();
    // The View menu sits fifth: the application menu, File, Edit, Selection, View.
    ASSERT_GE(top.size(), 5u);
    navo::MenuItems viewItems = top[4]->sub()->Items();
    navo::MenuItems theme, language;
    for (const auto& it : viewItems) {
      if (!it->sub()) continue;
      navo::MenuItems sub = it->sub()->Items();
      if (std::any_of(sub.begin(), sub.end(), [](const auto& i) { return i->ID == "view.theme.oskel"; }))
        theme = sub;
      if (std::any_of(sub.begin(), sub.end(), [](const auto& i) { return i->ID == "view.language.en"; }))
        language = sub;
    }
    ASSERT_FALSE(theme.empty());
    ASSERT_FALSE(language.empty());
    Rows checked;
    for (const auto& it : theme)
      if (it->IsChecked()) checked.push_back(it->ID);
    for (const auto& it : language)
      if (it->IsChecked()) checked.push_back(it->ID);
    EXPECT_EQ(checked, c.checked) << c.theme << " " << c.language;
    for (const auto& it : theme) {
      if (it->ID.starts_with("view.appearance.")) {
        EXPECT_EQ(it->IsEnabled(), !c.appearanceDisabled) << it->ID;
      }
      if (it->ID.starts_with("view.theme.")) {
        EXPECT_TRUE(it->IsEnabled()) << it->ID;
      }
    }
    // The languages show their own names in every menu language.
    EXPECT_EQ(find(language, "日本語")->ID, "view.language.ja");
    EXPECT_EQ(find(language, "English")->ID, "view.language.en");
    EXPECT_EQ(r.bar().labels()[3], view);
  }
}

TEST(MenuBar, ReviewItemsFollowTheNotesOfTheFileRoot) {
  BarRig r;
  std::string project = r.folder("p");
  r.w.app.addProject(project);
  r.w.frames(2);
  auto enabled = [&] {
    Rows on;
    for (const auto& it : itemsAt(r.bar(), {"Git"}))
      if (it->ID.starts_with("review.") && it->IsEnabled()) on.push_back(it->ID);
    return on;
  };
  EXPECT_EQ(enabled(), Rows{"review.comment"});
  const uint64_t before = r.bar().rebuilds();
  r.settings().state().Sessions[project].Review.push_back({});
  r.w.frames(2);
  EXPECT_EQ(r.bar().rebuilds(), before + 1);
  EXPECT_EQ(enabled(), (Rows{"review.comment", "review.next", "review.previous", "review.copy", "review.send",
                             "review.clear"}));
}

TEST(MenuBar, StaleClicksAreDropped) {
  BarRig r;
  auto wrapItem = [&] { return find(itemsAt(r.bar(), {"View"}), "Word Wrap"); };
  const bool start = r.w.app.prefs().current().WordWrap;
  // A click whose file root changed before its turn on the queue does nothing.
  r.bar().pick(wrapItem()->uid());
  r.w.app.addProject(r.folder("other"));
  r.w.frame();
  EXPECT_EQ(r.w.app.prefs().current().WordWrap, start);
  // A click on a window that closed meanwhile does nothing.
  r.w.frames(2);
  r.bar().pick(wrapItem()->uid());
  r.w.app.setNativeClosed(true);
  r.w.frame();
  r.w.app.setNativeClosed(false);
  EXPECT_EQ(r.w.app.prefs().current().WordWrap, start);
  // An item of a bar that was rebuilt since is gone.
  r.w.frames(2);
  uint64_t old = wrapItem()->uid();
  oskel::settings::Prefs p = r.w.app.prefs().current();
  p.Vim = !p.Vim;
  r.w.app.prefs().adopt(p);
  r.w.frames(2);
  r.bar().pick(old);
  r.w.frames(2);
  EXPECT_EQ(r.w.app.prefs().current().WordWrap, start);
  // A current click runs.
  r.pick(wrapItem());
  EXPECT_EQ(r.w.app.prefs().current().WordWrap, !start);
}

TEST(MenuBar, AnAcceleratorRunsItsCommandOnce) {
  BarRig r;
  const float size = r.w.app.prefs().current().FontSize;
  // With the focus nowhere the window's own shortcut takes the stroke, as a native bar would.
  r.w.press(ui::kPrimaryModifier, ui::Key::kEqual);
  EXPECT_EQ(r.w.app.prefs().current().FontSize, size + 1);
  // A label of the bar takes the focus (its popup does not show in this window).
  const ui::Node* file = support::workbench::findText(r.w.h.e.build.root, "File");
  ASSERT_NE(file, nullptr);
  auto [x, y] = support::workbench::centre(file);
  r.w.h.click(x, y);
  r.w.frames(2);
  // The bar's "Zoom In" and the window's own shortcut share the stroke: one press, one step.
  r.w.press(ui::kPrimaryModifier, ui::Key::kEqual);
  r.w.frames(2);
  EXPECT_EQ(r.w.app.prefs().current().FontSize, size + 2);
  // "Select Line" has its accelerator in the bar; the roles of the Edit menu keep the
  // framework's, which the bar never routes.
  auto sel = find(itemsAt(r.bar(), {"Selection"}), "Select Line");
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->Accelerator, "CmdOrCtrl+L");
  for (const auto& it : itemsAt(r.bar(), {"Edit"}))
    if (!it->Role.empty()) {
      EXPECT_TRUE(it->ID.empty() && !it->Click) << it->Role;
    }
}

}  // namespace
}  // namespace pelko
