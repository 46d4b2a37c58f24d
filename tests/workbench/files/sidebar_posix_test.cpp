// The explorer sidebar: its layout's defaults and bounds, the layout kept in state.json (and put
// back when the write fails), and a head-less window showing the tree beside the columns, opening
// a file from a row, the loose-files notice and a drag of the resize handle saved once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/file.h"
#include "files_fixture.h"
#include "image_files.h"
#include "input/input_harness.h"
#include "oskel/settings/settings.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

using testing::FilesWindow;

TEST(SidebarLayout, DefaultsAndBounds) {
  struct Case {
    std::optional<float> width, panel;
    float wantWidth, wantPanel;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 248, 260},
      {0.0f, 300.0f, 248, 300},
      {900.0f, 260.0f, 600, 260},
      {100.0f, 50.0f, 160, 100},
      {NAN, INFINITY, 248, 260},
      {300.0f, 5000.0f, 300, 2000},
  };
  for (const Case& c : cases) {
    oskel::settings::Layout stored;
    stored.SidebarClosed = true;
    stored.SidebarView = "tree";
    if (c.width) stored.SidebarWidth = *c.width;
    if (c.panel) stored.PanelHeight = *c.panel;
    bool none = !c.width && !c.panel;
    oskel::settings::Layout got = normalizeSidebarLayout(none ? nullptr : &stored);
    EXPECT_EQ(got.SidebarWidth, c.wantWidth);
    EXPECT_EQ(got.PanelHeight, c.wantPanel);
    EXPECT_EQ(got.SidebarClosed, !none);
    EXPECT_EQ(got.SidebarView, none ? "" : "tree");
  }
}

TEST(SidebarLayout, ReadOnceFromStateAndKeptThere) {
  FilesWindow w;
  auto* st = w.app.prefs().settings();
  ASSERT_NE(st, nullptr);
  oskel::settings::Session record;
  record.SidebarWidth = 900;
  record.PanelHeight = 50;
  record.Expanded = {"kept"};
  st->state().Sessions[w.ws().root] = record;
  oskel::settings::Layout& live = w.files().fileSidebarLayout(w.ws());
  EXPECT_EQ(live.SidebarWidth, 600);
  EXPECT_EQ(live.PanelHeight, 100);
  EXPECT_EQ(&w.files().fileSidebarLayout(w.ws()), &live);

  w.files().resizeSidebar(w.ws(), -1000, true);
  EXPECT_EQ(live.SidebarWidth, 160);
  auto text = base::ReadFile(w.state.Join("state.json"));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"sidebarWidth\": 160"), std::string::npos) << *text;
  const oskel::settings::Session& kept = st->state().Sessions.at(w.ws().root);
  EXPECT_EQ(kept.SidebarWidth, 160);
  EXPECT_EQ(kept.Expanded, std::vector<std::string>{"kept"});

  // A state file that no longer parses is never overwritten: the map goes back, the failure shows.
  ASSERT_TRUE(base::WriteFile(w.state.Join("state.json"), "{broken").has_value());
  uint64_t before = w.app.failures();
  w.files().toggleFileSidebar();
  EXPECT_TRUE(live.SidebarClosed);
  EXPECT_TRUE(w.app.status().starts_with("Sidebar layout: ")) << w.app.status();
  EXPECT_EQ(w.app.failures(), before + 1);
  EXPECT_FALSE(st->state().Sessions.at(w.ws().root).SidebarClosed);
  EXPECT_EQ(base::ReadFile(w.state.Join("state.json")).value_or(""), "{broken");
}

// The label of a node, or its text.
const navo::ui::Node* findLabel(const navo::ui::Node* n, std::string_view label) {
  if (n->label() == label) return n;
  for (const navo::ui::Node* k = n->first; k != nullptr; k = k->next) {
    if (const navo::ui::Node* hit = findLabel(k, label)) return hit;
  }
  return nullptr;
}

// A head-less window with a state folder and a project of real files.
struct SidebarRig {
  support::TempDir state{"pelko-sidebar-state-*"};
  support::TempDir project{"pelko-sidebar-proj-*"};
  support::PostQueue main;
  Application app;
  navo::ui::testing::InputHarness h{[this](navo::ui::Context& c) { app.view(c); }};

  explicit SidebarRig(bool folder = true) {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    project.Write("README.md", "readme\n");
    project.Write("src/main.txt", "main\n");
    if (folder) app.files().openFileRoot(project.Path());
    h.host.sz = {1000, 700, 1};
  }
  // Frames until pred holds, running what background work posts meanwhile.
  template <typename F>
  bool until(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      h.frame();
      return pred();
    });
  }
  bool shows(std::string_view text) {
    std::vector<std::string> all;
    support::workbench::collectTexts(h.e.build.root, all);
    return std::find(all.begin(), all.end(), text) != all.end();
  }
};

TEST(SidebarView, TreeBesideTheColumnsOpensAPreview) {
  SidebarRig r;
  ASSERT_TRUE(r.until([&] { return r.shows("README.md"); }));
  EXPECT_TRUE(r.shows("EXPLORER"));
  EXPECT_TRUE(r.shows("Files tree"));
  EXPECT_TRUE(r.shows("Files sidebar"));
  EXPECT_TRUE(r.shows("Drag file README.md"));
  EXPECT_TRUE(r.shows("Copy files into src"));
  const navo::ui::Node* row = support::workbench::findText(r.h.e.build.root, "README.md");
  ASSERT_NE(row, nullptr);
  auto [x, y] = support::workbench::centre(row);
  r.h.click(x, y);
  FileWorkspace& ws = *r.app.files().fileSpace();
  ASSERT_TRUE(r.until([&] { return ws.docs.size() == 1 && !r.app.files().ioBusy(); }));
  EXPECT_EQ(ws.docs[0]->Path(), r.project.Join("README.md"));
  // A single click opens the column's preview tab.
  ASSERT_FALSE(ws.cols.columns.empty());
  EXPECT_EQ(ws.cols.columns[0]->transient.doc, ws.docs[0]);
}

// A single click on a file row opens a preview and leaves the keys with the tree, so that the
// arrow keys go on to the next row; a double click opens the file kept and gives its view the
// keys. Up after the open tells which one has them: the tree's selection moves, or not.
TEST(SidebarView, APreviewFromTheTreeLeavesTheKeysWithTheTree) {
  struct Case {
    std::string file;
    int clicks;
    bool treeKeeps;
  };
  const Case cases[] = {
      {"b.txt", 1, true},
      {"b.txt", 2, false},
      {"b.png", 1, true},
      {"b.png", 2, false},
  };
  for (const Case& tc : cases) {
    const std::string name = tc.file + (tc.clicks == 1 ? " click" : " double click");
    SidebarRig r(false);
    r.project.Write("a.txt", "a\n");
    if (tc.file.ends_with(".png")) {
      r.project.Write(tc.file, oskel::imageview::testing::MakePNG(8, 8));
    } else {
      r.project.Write(tc.file, "b\n");
    }
    r.app.files().openFileRoot(r.project.Path());
    FileWorkspace& ws = *r.app.files().fileSpace();
    const std::string label = "Drag file " + tc.file;
    ASSERT_TRUE(r.until([&] { return findLabel(r.h.e.build.root, label) != nullptr; })) << name;
    for (int click = 1; click <= tc.clicks; ++click) {
      auto [x, y] = support::workbench::centre(findLabel(r.h.e.build.root, label));
      r.h.click(x, y, 0, click);
      r.h.frame();
    }
    const std::string path = r.project.Join(tc.file);
    auto opened = [&] {
      if (r.app.files().ioBusy()) return false;
      for (const ImagePtr& image : ws.images) {
        if (image->path == path) return image->picture != nullptr;
      }
      return std::any_of(ws.docs.begin(), ws.docs.end(),
                         [&](const DocumentPtr& d) { return d->Path() == path; });
    };
    ASSERT_TRUE(r.until(opened)) << name << ": " << r.app.status();
    for (int i = 0; i < 3; ++i) r.h.frame();
    ASSERT_GE(ws.treeRow, 1) << name;
    ASSERT_EQ(ws.outline.Item(ws.treeRow), path) << name;
    const int row = ws.treeRow;
    for (auto kind : {navo::platform::SurfaceEventKind::KeyDown, navo::platform::SurfaceEventKind::KeyUp}) {
      navo::platform::SurfaceEvent ev;
      ev.Kind = kind;
      ev.Key = ev.PhysicalKey = static_cast<navo::platform::Key>(navo::ui::Key::kUp);
      r.h.send(ev);
      r.h.frame();
    }
    EXPECT_EQ(ws.treeRow, tc.treeKeeps ? row - 1 : row) << name;
    ASSERT_FALSE(ws.cols.columns.empty()) << name;
    const ColumnTab& transient = ws.cols.columns[0]->transient;
    EXPECT_EQ(!transient.empty(), tc.clicks == 1) << name;  // a preview tab, or a kept one
  }
}

TEST(SidebarView, DraggingTheHandleStopsAtTheMinimumAndSavesOnce) {
  SidebarRig r;
  FileWorkspace& ws = *r.app.files().fileSpace();
  r.app.files().fileSidebarLayout(ws).SidebarWidth = 200;
  ASSERT_TRUE(r.until([&] { return findLabel(r.h.e.build.root, "Resize files sidebar") != nullptr; }));
  const navo::ui::Node* handle = findLabel(r.h.e.build.root, "Resize files sidebar");
  auto [x, y] = support::workbench::centre(handle);
  const std::string statePath = r.state.Join("state.json");
  auto before = base::ReadFile(statePath).value_or("");
  r.h.down(x, y);
  r.h.frame();
  for (int step = 1; step <= 4; ++step) {
    r.h.move(x - 25 * step, y);
    r.h.frame();
  }
  EXPECT_EQ(r.app.files().fileSidebarLayout(ws).SidebarWidth, 160);
  // Nothing written during the drag.
  EXPECT_EQ(base::ReadFile(statePath).value_or(""), before);
  r.h.up(x - 100, y);
  r.h.frame();
  r.h.frame();
  auto after = base::ReadFile(statePath).value_or("");
  EXPECT_NE(after.find("\"sidebarWidth\": 160"), std::string::npos) << after;
  auto mtime = std::filesystem::last_write_time(statePath);
  r.h.frame();
  r.h.frame();
  EXPECT_EQ(std::filesystem::last_write_time(statePath), mtime);
}

TEST(SidebarView, LooseFilesShowTheNoticeOnly) {
  SidebarRig r(false);
  // A loose file makes the window show its loose files.
  std::string path = r.project.Join("README.md");
  r.app.beginFileBatch("", path, 0, 0);
  ASSERT_TRUE(r.until([&] { return r.shows("No folder opened"); }));
  EXPECT_TRUE(r.shows("Files keep their own paths. Open a folder to browse or search a project."));
  EXPECT_TRUE(r.shows("Open folder…"));
  EXPECT_TRUE(r.shows("LOOSE FILES"));
  EXPECT_FALSE(r.shows("Files tree"));
  const navo::ui::Node* folder = findLabel(r.h.e.build.root, "New folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->disabled());
}

}  // namespace
}  // namespace pelko
