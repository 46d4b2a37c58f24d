// Files dropped from the system and workspace files dragged from the explorer, through the
// head-less window: drops on explorer rows copy into the folder under the pointer, drops on a
// column open a batch right of its front tab, drops on a column's right zone open a new column,
// and an explorer row dragged onto a column's zone opens the file there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files_fixture.h"
#include "input/input_harness.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
using K = navo::platform::SurfaceEventKind;

struct DropRig {
  support::TempDir state{"pelko-drop-state-*"};
  support::TempDir project{"pelko-drop-proj-*"};
  support::TempDir outside{"pelko-drop-out-*"};
  support::PostQueue main;
  Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  DropRig() {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    project.Write("sub/inner.txt", "inner\n");
    project.Write("top.txt", "top\n");
    app.files().openFileRoot(project.Path());
    h.host.sz = {1200, 800, 1};
  }
  FileWorkspace& ws() { return *app.files().fileSpace(); }
  template <typename F>
  bool until(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      h.frame();
      return pred();
    });
  }
  std::string dump() {
    std::vector<std::string> all;
    support::workbench::collectTexts(h.e.build.root, all);
    std::string out;
    for (const std::string& t : all) out += " | " + t;
    return out;
  }
  // The first node showing the text or labelled with it.
  static const ui::Node* find(const ui::Node* n, std::string_view text) {
    if (n->text == text || n->rare().label == text) return n;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* hit = find(k, text)) return hit;
    }
    return nullptr;
  }
  const ui::Node* node(std::string_view text) { return find(h.e.build.root, text); }
  std::pair<double, double> at(std::string_view text) {
    const ui::Node* n = node(text);
    EXPECT_NE(n, nullptr) << text;
    return n ? support::workbench::centre(n) : std::pair<double, double>{-1, -1};
  }
  void dropFiles(std::pair<double, double> where, std::vector<std::string> files) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = K::FileDrop;
    ev.X = where.first;
    ev.Y = where.second;
    ev.Files = std::move(files);
    h.send(ev);
  }
  bool idle() {
    return until([&] { return !app.busy() && !ws().fileBatch && !app.files().ioBusy(); });
  }
  std::vector<std::string> order(const ColumnPtr& col) {
    std::vector<std::string> out;
    for (const ColumnTab& tab : col->orderedTabs())
      out.push_back(std::filesystem::path(tab.path()).filename());
    return out;
  }
  // Opens a project file as a kept tab and waits for it.
  void open(const std::string& rel) {
    app.files().openFile(&ws(), project.Join(rel));
    ASSERT_TRUE(until([&] { return !app.files().ioBusy(); }));
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SystemDrops, FilesDroppedOnExplorerRowsAreCopiedIntoTheFolderUnderThePointer) {
  struct Case {
    std::string row, into;
  };
  const std::vector<Case> cases = {
      {"Copy files into sub", "sub"},  // a folder row: into the folder
      {"Drag file top.txt", ""},       // a file row: beside the file
  };
  for (const Case& tc : cases) {
    DropRig r;
    ASSERT_TRUE(r.until([&] { return r.node(tc.row) != nullptr; })) << tc.row << r.dump();
    std::string source = r.outside.Write("dropped.txt", "from the system\n");
    r.dropFiles(r.at(tc.row), {source});
    std::string expected =
        tc.into.empty() ? r.project.Join("dropped.txt") : r.project.Join(tc.into + "/dropped.txt");
    ASSERT_TRUE(r.until([&] { return std::filesystem::exists(expected) && !r.app.busy(); })) << tc.row;
    EXPECT_EQ(slurp(expected), "from the system\n");
    EXPECT_EQ(slurp(source), "from the system\n");  // the source stays
  }
}

TEST(SystemDrops, FilesDroppedOnAColumnOpenRightOfItsFrontTabInOrder) {
  DropRig r;
  r.open("top.txt");
  r.open("sub/inner.txt");
  ColumnPtr col = r.ws().cols.currentColumn();
  ASSERT_TRUE(col);
  r.app.columns().activateMixedTab(r.ws(), col, ColumnTab::of(col->tabs.front()));
  ASSERT_TRUE(r.until([&] { return r.node("Editor column 1") != nullptr; }));
  std::vector<std::string> files{r.outside.Write("1.txt", "1"), r.outside.Write("2.txt", "2")};
  r.dropFiles(r.at("Editor column 1"), files);
  ASSERT_TRUE(r.until([&] { return r.ws().docs.size() == 4; }));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(r.order(col), (std::vector<std::string>{"top.txt", "1.txt", "2.txt", "inner.txt"}));
  EXPECT_EQ(std::filesystem::path(col->activeTab().path()).filename(), "2.txt");
}

TEST(SystemDrops, FilesHoveringShowTheZonesAndTheRightZoneOpensANewColumn) {
  DropRig r;
  r.open("top.txt");
  ASSERT_TRUE(r.until([&] { return r.node("Editor column 1") != nullptr; }));
  auto [x, y] = r.at("Editor column 1");
  r.h.send(K::FileDragOver, x, y);
  ASSERT_TRUE(r.until([&] { return r.node("Drop tab in new right column") != nullptr; }));
  std::string file = r.outside.Write("right.txt", "r");
  auto zone = r.at("Drop tab in new right column");
  r.h.send(K::FileDragOver, zone.first, zone.second);
  r.h.frame();
  r.dropFiles(zone, {file});
  ASSERT_TRUE(r.until([&] { return r.ws().cols.columns.size() == 2 && !r.ws().fileBatch; }));
  ColumnPtr right = r.ws().cols.columns[1];
  ASSERT_TRUE(right->active);
  EXPECT_EQ(right->active->Path(), file);
  EXPECT_EQ(r.order(r.ws().cols.columns[0]), (std::vector<std::string>{"top.txt"}));
}

TEST(WorkspaceDrags, AnExplorerRowDraggedOntoAColumnZoneOpensTheFile) {
  DropRig r;
  r.open("top.txt");
  ASSERT_TRUE(r.until([&] { return r.node("Drag file top.txt") != nullptr && r.node("Editor column 1"); }));
  r.project.Write("drag.txt", "dragged\n");
  r.ws().tree->Refresh();
  ASSERT_TRUE(r.until([&] { return r.node("Drag file drag.txt") != nullptr; }));
  auto [sx, sy] = r.at("Drag file drag.txt");
  auto [cx, cy] = r.at("Editor column 1");
  r.h.down(sx, sy);
  r.h.frame();
  for (int i = 1; i <= 8; ++i) {
    r.h.move(sx + (cx - sx) * i / 8, sy + (cy - sy) * i / 8);
    r.h.frame();
  }
  ASSERT_TRUE(r.until([&] { return r.node("Drop tab in new right column") != nullptr; }));
  auto zone = r.at("Drop tab in new right column");
  r.h.move(zone.first, zone.second);
  r.h.frame();
  r.h.up(zone.first, zone.second);
  ASSERT_TRUE(r.until([&] { return r.ws().cols.columns.size() == 2 && !r.ws().fileBatch; }));
  ColumnPtr right = r.ws().cols.columns[1];
  ASSERT_TRUE(right->active);
  EXPECT_EQ(right->active->Path(), r.project.Join("drag.txt"));
}

TEST(WorkspaceDrags, ADragIsValidOnlyForItsOwnOpenWorkspaceAndInsideTheRoot) {
  DropRig r;
  FileWorkspace& ws = r.ws();
  FileWorkspace other;
  other.root = ws.root;
  struct Case {
    const void* workspace;
    std::string path;
    bool valid;
  };
  const std::vector<Case> cases = {
      {&ws, r.project.Join("top.txt"), true},
      {&ws, r.project.Join("sub/inner.txt"), true},
      {&other, r.project.Join("top.txt"), false},  // another window's workspace of the same root
      {&ws, r.project.Path(), false},              // the root itself
      {&ws, r.outside.Join("x.txt"), false},       // outside the root
      {&ws, r.project.Join(".git/config"), false},
  };
  for (const Case& tc : cases) {
    FileDrag drag{.workspace = tc.workspace, .root = ws.root, .path = tc.path};
    EXPECT_EQ(Files::validWorkspaceFileDrag(ws, drag), tc.valid) << tc.path;
  }
  FileDrag drag{.workspace = &ws, .root = ws.root, .path = r.project.Join("top.txt")};
  ws.closed = true;
  EXPECT_FALSE(Files::validWorkspaceFileDrag(ws, drag));
  ws.closed = false;
}

TEST(WorkspaceDrags, AnInternalDropOutsideTheWorkspaceOpensNothing) {
  DropRig r;
  r.open("top.txt");
  std::string out = r.outside.Write("o.txt", "o");
  FileDrag drag{.workspace = &r.ws(), .root = r.ws().root, .path = out};
  r.app.files().dropWorkspaceFile(r.ws(), drag, nullptr, 0, 0, false);
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(r.ws().docs.size(), 1u);
}

}  // namespace
}  // namespace pelko
