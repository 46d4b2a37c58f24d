// Recent documents in fresh processes: the list is read once per process.
#include "navo/recent.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "navo/app.h"
#include "navo/queue.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::Require;
using testing::RequireEq;

// Call it after InstallLoopBackend, which points XDG_CONFIG_HOME at the scenario's home. Asking
// for userData also creates the folder, here config/RecentApp, so a scenario can write the list
// file straight away.
std::string recentPath() {
  App.SetName("RecentApp");
  std::string dir = *App.Path("userData");
  return base::filepath::Join(dir, "recent-documents.json");
}

// Flattens a menu to one text per item, with "-" for a separator, so its whole layout can be
// compared at once.
std::vector<std::string> labels(const MenuItems& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it->Type == "separator" ? "-" : it->Label);
  return out;
}

void missingEntriesAreHidden() {
  testing::InstallLoopBackend();
  std::string file = recentPath();
  std::string doc = testing::ScenarioHome() + "/notes/plan.md";
  base::MakeDirAll(testing::ScenarioHome() + "/notes/folder");
  base::WriteFile(doc, "x");
  std::string folder = testing::ScenarioHome() + "/notes/folder/";
  // One entry of each kind: a file, a path that was never created and so gets no item, and a
  // folder whose closing slash must not empty its label.
  base::Json list = base::Json::array({doc, testing::ScenarioHome() + "/gone.md", folder});
  // The file has to be in place before the first recentMenuItems call, since a later change would
  // not be read.
  base::WriteFile(file, base::DumpJsonCompact(list));
  MenuItems items = recentMenuItems();
  RequireEq(labels(items), std::vector<std::string>{"plan.md", "folder", "-", "Clear Menu"}, "items");
  Require(items[0]->ToolTip == doc, "tool tip: " + items[0]->ToolTip);
  Require(!items.back()->Disabled, "Clear Menu disabled with documents");
  std::vector<std::string> opened;
  App.OnOpenFile([&](const std::string& p) { opened.push_back(p); });
  items[0]->Click(*items[0], nullptr);
  RequireEq(opened, std::vector<std::string>{doc}, "opened");
}

TEST(RecentDocuments, MissingEntriesAreHiddenAndItemsOpenThroughListeners) { NAVO_SCENARIO(missingEntriesAreHidden()); }

void noFileAndBadFile() {
  testing::InstallLoopBackend();
  std::string file = recentPath();
  // Valid JSON of the wrong type: an object counts as no documents, which leaves Clear Menu alone,
  // without a separator and disabled.
  base::WriteFile(file, "{\"not\": \"an array\"}");
  MenuItems items = recentMenuItems();
  RequireEq(labels(items), std::vector<std::string>{"Clear Menu"}, "items");
  Require(items[0]->Disabled, "Clear Menu enabled without documents");
  Require(*base::ReadFile(file) == "{\"not\": \"an array\"}", "bad file touched");
}

TEST(RecentDocuments, MalformedFileIsEmptyAndUntouched) { NAVO_SCENARIO(noFileAndBadFile()); }

void clearWritesAnEmptyArray() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  std::string file = recentPath();
  std::string doc = testing::ScenarioHome() + "/a.txt";
  base::WriteFile(doc, "a");
  base::WriteFile(file, base::DumpJsonCompact(base::Json::array({doc})));
  // Kept in a variable so that its submenu can be looked up again after the rebuild.
  auto recentItem = RoleItem("openRecent");
  auto fileMenu = std::make_shared<MenuItem>();
  fileMenu->Label = "File";
  fileMenu->Submenu = MenuItems{recentItem};
  App.SetMenu(NewMenu({fileMenu}));
  // App.Run below returns only after Quit, so the locals captured by reference are still alive
  // when these callbacks run.
  App.WhenReady([&, b] {
    RequireEq(labels(recentItem->sub()->Items()), std::vector<std::string>{"a.txt", "-", "Clear Menu"}, "before");
    auto st = App.ClearRecentDocuments();
    // The loop back end has no system list: its answer is the unsupported error, joined after
    // the file's (which succeeded).
    Require(!st && base::Is(st.error(), base::kNotSupported), "system clear not reported");
    Require(*base::ReadFile(file) == "[]", "file: " + *base::ReadFile(file));
    // Written again behind our back: not read again in this process.
    base::WriteFile(file, base::DumpJsonCompact(base::Json::array({doc})));
    Require(App.RecentDocuments().empty(), "file read again");
    // The submenu is rebuilt through the main queue, so the check is posted behind that work. b is
    // copied, because a reference would point into the outer callback, which may be gone by then.
    postMain([&, b] {
      RequireEq(labels(recentItem->sub()->Items()), std::vector<std::string>{"Clear Menu"}, "after");
      Require(recentItem->sub()->Items()[0]->Disabled, "Clear Menu enabled after clearing");
      // The rebuild pushes fresh snapshots through the queue once more.
      postMain([b] {
        auto snap = b->ApplicationMenu();
        Require(snap && snap->Items[0]->Submenu->Items[0]->Submenu->Items.size() == 1, "menus not refreshed");
        App.Quit();
      });
    });
  });
  Require(App.Run().has_value(), "Run failed");
  // Clearing rewrote the list, and a temporary file left by that would show up here as a second
  // name.
  std::vector<std::string> left;
  auto entries = base::ReadDir(base::filepath::Dir(file));
  Require(entries.has_value(), "folder unreadable");
  for (const auto& e : *entries) left.push_back(e.name);
  RequireEq(left, std::vector<std::string>{"recent-documents.json"}, "files left");
}

TEST(RecentDocuments, ClearWritesAnEmptyArrayAndRebuildsMenus) { NAVO_SCENARIO(clearWritesAnEmptyArray()); }

// The call sits inside the death statement because it ends the process. The pattern is a regular
// expression, hence the escaped dots, and ^ ties it to the start of the output.
TEST(RecentDocuments, ClearBeforeRunStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        testing::InstallLoopBackend();
        (void)App.ClearRecentDocuments();
      },
      "^navo: App\\.ClearRecentDocuments called before App\\.Run");
}

}  // namespace
}  // namespace navo
