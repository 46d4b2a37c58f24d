// Files dropped from the system and workspace files dragged from the explorer, through the
// head-less window: drops on explorer rows copy into the folder under the pointer, drops on a
// column open a batch right of its front tab, drops on a column's right zone open a new column,
// an explorer row dragged onto a column's zone opens the file there, and explorer rows dragged
// onto explorer folders move there (Ctrl: are copied) under the guards of a rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "files_fixture.h"
#include "input/input_harness.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
using K = navo::platform::SurfaceEventKind;

// Runs the whole application against a simulated window. The member order matters: members are
// destroyed in reverse, so the harness that draws the app goes first, then the app, then the queue
// and the folders it uses.
struct DropRig {
  support::TempDir state{"pelko-drop-state-*"};
  support::TempDir project{"pelko-drop-proj-*"};
  // Lies beyond the project root and plays the part of the place that files are dragged in from.
  support::TempDir outside{"pelko-drop-out-*"};
  support::PostQueue main;
  Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  DropRig() {
    // Work meant for the main thread waits in this queue until until() drains it, so it runs on
    // the test's own thread and between frames.
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    // The store is moved to the temporary folder before ensureSettings, so that the settings are
    // set up there.
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    // Written before the root is opened, so the first listing already finds both files.
    project.Write("sub/inner.txt", "inner\n");
    project.Write("top.txt", "top\n");
    app.files().openFileRoot(project.Path());
    h.host.sz = {1200, 800, 1};
  }
  FileWorkspace& ws() { return *app.files().fileSpace(); }
  template <typename F>
  bool until(F pred) {
    // The order within a round matters: the posted work runs first, then a frame is drawn, and
    // pred comes last, so it sees nodes that already reflect that work.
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
    // Searches depth first and tests a parent before its children, so when a row and a part inside
    // it both match, the row wins.
    if (n->text == text || n->label() == text) return n;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* hit = find(k, text)) return hit;
    }
    return nullptr;
  }
  const ui::Node* node(std::string_view text) { return find(h.e.build.root, text); }
  // Looks the node up anew at each call, so the point belongs to the last frame drawn. A missing
  // node is recorded as a failure and gives (-1, -1), which lets the test run on without a null
  // pointer.
  std::pair<double, double> at(std::string_view text) {
    const ui::Node* n = node(text);
    EXPECT_NE(n, nullptr) << text;
    return n ? support::workbench::centre(n) : std::pair<double, double>{-1, -1};
  }
  // Sends the drop as a single event and draws no frame; the caller has to pump with until() to
  // see its effect.
  void dropFiles(std::pair<double, double> where, std::vector<std::string> files) {
    navo::platform::SurfaceEvent ev;
    ev.Kind = K::FileDrop;
    ev.X = where.first;
    ev.Y = where.second;
    ev.Files = std::move(files);
    h.send(ev);
  }
  bool idle() {
    // The batch is asked about separately, because it outlasts any single read of one of its
    // files.
    return until([&] { return !app.busy() && !ws().fileBatch && !app.files().ioBusy(); });
  }
  std::vector<std::string> order(const ColumnPtr& col) {
    std::vector<std::string> out;
    for (const ColumnTab& tab : col->tabList()) out.push_back(std::filesystem::path(tab.path()).filename());
    return out;
  }
  // Opens a project file as a kept tab and waits for it.
  void open(const std::string& rel) {
    app.files().openFile(&ws(), project.Join(rel));
    ASSERT_TRUE(until([&] { return !app.files().ioBusy(); }));
  }
};

// A file that cannot be opened reads as an empty string, so comparing with text that is not empty
// also proves that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SystemDrops, FilesDroppedOnExplorerRowsAreCopiedIntoTheFolderUnderThePointer) {
  struct Case {
    std::string row, into;
  };
  // A row is found by its label, and into is the folder expected to receive the file, with "" for
  // the root. top.txt lies in the root, so a drop on its row goes there.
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
    // The file may exist before its bytes are complete, so the content is read once the app is
    // idle as well.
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
  // inner.txt was opened last, so top.txt is brought back to the front. The dropped files must
  // then go in right after it and not at the end.
  r.app.columns().activateMixedTab(r.ws(), col, ColumnTab::of(col->tabs.front()));
  ASSERT_TRUE(r.until([&] { return r.node("Editor column 1") != nullptr; }));
  std::vector<std::string> files{r.outside.Write("1.txt", "1"), r.outside.Write("2.txt", "2")};
  r.dropFiles(r.at("Editor column 1"), files);
  // Two documents are open already and two are dropped, which makes four. Waiting for the count
  // first matters because idle() could also hold before the drop has had any effect.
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
  // The hover comes before the drop because the zone is looked up as a node, and its place is
  // taken from a frame drawn while the files hover.
  r.h.send(K::FileDragOver, x, y);
  ASSERT_TRUE(r.until([&] { return r.node("Drop tab in new right column") != nullptr; }));
  std::string file = r.outside.Write("right.txt", "r");
  auto zone = r.at("Drop tab in new right column");
  // Moves the hover onto the zone and draws a frame there, so the drop arrives where the pointer
  // was last seen.
  r.h.send(K::FileDragOver, zone.first, zone.second);
  r.h.frame();
  r.dropFiles(zone, {file});
  // The new column can appear while the batch is still filling it, so the wait also asks for the
  // end of the batch.
  ASSERT_TRUE(r.until([&] { return r.ws().cols.columns.size() == 2 && !r.ws().fileBatch; }));
  ColumnPtr right = r.ws().cols.columns[1];
  ASSERT_TRUE(right->active);
  EXPECT_EQ(right->active->Path(), file);
  // The first column must keep its single tab: the file went to the new column instead of being
  // opened in both.
  EXPECT_EQ(r.order(r.ws().cols.columns[0]), (std::vector<std::string>{"top.txt"}));
}

TEST(WorkspaceDrags, AnExplorerRowDraggedOntoAColumnZoneOpensTheFile) {
  DropRig r;
  r.open("top.txt");
  ASSERT_TRUE(r.until([&] { return r.node("Drag file top.txt") != nullptr && r.node("Editor column 1"); }));
  r.project.Write("drag.txt", "dragged\n");
  // drag.txt was written after the tree had been listed, so it has no row until a refresh brings
  // one.
  r.ws().tree->Refresh();
  ASSERT_TRUE(r.until([&] { return r.node("Drag file drag.txt") != nullptr; }));
  auto [sx, sy] = r.at("Drag file drag.txt");
  auto [cx, cy] = r.at("Editor column 1");
  r.h.down(sx, sy);
  r.h.frame();
  // Goes from the row to the column in eight steps with a frame after each, so the drag is seen on
  // its way. Step 4 is halfway, and step 8 lands exactly on (cx, cy).
  for (int i = 1; i <= 8; ++i) {
    r.h.move(sx + (cx - sx) * i / 8, sy + (cy - sy) * i / 8);
    r.h.frame();
  }
  ASSERT_TRUE(r.until([&] { return r.node("Drop tab in new right column") != nullptr; }));
  // The zone's place is read while the drag is still held down, and the pointer goes there before
  // the button is let go.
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
  // Has the same root text as the real workspace but another address, which shows that a drag is
  // tied to the workspace object and not to its path.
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
  // The very drag that was valid in the first case must fail once its workspace is closed,
  // although its root and path are unchanged.
  ws.closed = true;
  EXPECT_FALSE(Files::validWorkspaceFileDrag(ws, drag));
  ws.closed = false;
}

TEST(WorkspaceDrags, AnInternalDropOutsideTheWorkspaceOpensNothing) {
  DropRig r;
  r.open("top.txt");
  // The file really exists, so a failed read cannot be the reason that no document opens.
  std::string out = r.outside.Write("o.txt", "o");
  FileDrag drag{.workspace = &r.ws(), .root = r.ws().root, .path = out};
  r.app.files().dropWorkspaceFile(r.ws(), drag, nullptr, 0, 0, false);
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(r.ws().docs.size(), 1u);
}

// ---- explorer rows dragged onto explorer folders ----

namespace fs = std::filesystem;

// The drag helper and the cases carry modifiers as a plain byte, so the cast is made once here.
constexpr uint8_t kCtrl = static_cast<uint8_t>(ui::Modifiers::kCtrl);

// Set up like DropRig, with the same rule on member order, but made for drags between explorer
// rows: drag() plays the whole gesture from press to release.
struct ExplorerRig {
  support::TempDir state{"pelko-xdrag-state-*"};
  support::TempDir project{"pelko-xdrag-proj-*"};
  support::PostQueue main;
  Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  ExplorerRig() {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    project.Write("top.txt", "top\n");
    project.Write("sub/inner.txt", "inner\n");
    project.Write("other/keep.txt", "keep\n");
    app.files().openFileRoot(project.Path());
    h.host.sz = {1200, 800, 1};
  }
  FileWorkspace& ws() { return *app.files().fileSpace(); }
  template <typename F>
  bool until(F pred) {
    // Same order as in DropRig: posted work first, then a frame, then pred, so the rows it looks
    // for are those just drawn.
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      h.frame();
      return pred();
    });
  }
  bool idle() {
    return until([&] { return !app.busy() && !app.files().ioBusy(); });
  }
  static const ui::Node* find(const ui::Node* n, std::string_view text) {
    if (n->text == text || n->label() == text) return n;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* hit = find(k, text)) return hit;
    }
    return nullptr;
  }
  const ui::Node* node(std::string_view text) { return find(h.e.build.root, text); }
  // The centre of the row labelled text as the last frame laid it out: where a pointer event
  // sent now lands.
  std::pair<double, double> shown(std::string_view text) {
    const ui::Node* n = node(text);
    EXPECT_NE(n, nullptr) << text;
    return n ? support::workbench::centre(n) : std::pair<double, double>{-1, -1};
  }
  // Drags the row labelled from onto the row labelled to and releases it with the modifiers.
  // A drop that lands while the window is busy (the folder's first listing still running) is
  // refused without a word by design, so the drag starts once the window is idle. Rows move
  // between frames (the head-less window's first frame has no menu bar yet; a listing that
  // arrives pushes the rows below it down), so every pointer event aims at where the last frame
  // showed its row, as a user's hand follows the screen.
  void drag(std::string_view from, std::string_view to, uint8_t mods) {
    // Waits for both rows as well as for an idle app, since shown() needs the rows in the last
    // frame.
    ASSERT_TRUE(until([&] {
      return node(from) != nullptr && node(to) != nullptr && !app.busy() && !app.files().ioBusy();
    })) << from
        << " " << to;
    // The modifiers go with the press, each move and the release, as with a key held down
    // throughout.
    auto [sx, sy] = shown(from);
    h.down(sx, sy, 0, 1, mods);
    h.frame();
    // Away from the row first, so that a drop back on the row itself is a drag too.
    const double ax = shown(from).first + 24, ay = shown(from).second + 40;
    h.move(ax, ay, mods);
    h.frame();
    // The target is looked up again at every step, so the path bends if the row moves. At i = 8
    // the formula gives ax + (tx - ax) = tx, which is the row's centre in the frame just drawn.
    for (int i = 1; i <= 8; ++i) {
      auto [tx, ty] = shown(to);
      h.move(ax + (tx - ax) * i / 8, ay + (ty - ay) * i / 8, mods);
      h.frame();
    }
    auto [tx, ty] = shown(to);
    h.up(tx, ty, 0, mods);
    h.frame();
  }
};

TEST(ExplorerDrags, ARowDroppedOnAFolderRowMovesOrWithCtrlCopiesTheFile) {
  struct Case {
    std::string from, to;  // the dragged row and the row it is dropped on
    uint8_t mods;
    // present lists what must exist afterwards and absent what must be gone. A move therefore has
    // top.txt under absent, and a copy has it under present.
    std::vector<std::string> present, absent;  // relative paths afterwards
    std::string status;
  };
  const std::vector<Case> cases = {
      {"Drag file top.txt", "Copy files into sub", 0, {"sub/top.txt"}, {"top.txt"}, "Move complete"},
      {"Drag file top.txt",
       "Copy files into sub",
       kCtrl,
       {"sub/top.txt", "top.txt"},
       {},
       "Copied 1 item(s) into Explorer"},
      // On a file row: into that file's folder.
      {"Drag file top.txt", "Drag file sub/inner.txt", 0, {"sub/top.txt"}, {"top.txt"}, "Move complete"},
      // Copied beside itself: the taken name gets " copy".
      {"Drag file top.txt",
       "Drag file top.txt",
       kCtrl,
       {"top.txt", "top copy.txt"},
       {},
       "Copied 1 item(s) into Explorer"},
  };
  for (const Case& tc : cases) {
    ExplorerRig r;
    // Opens sub in the outline, because the row of sub/inner.txt, the target of one case, is shown
    // just while its folder is open.
    r.ws().outline.Open.Add(r.project.Join("sub"));
    r.drag(tc.from, tc.to, tc.mods);
    // Waits for every expected file and not merely for an idle app, which could also be seen
    // before the drop has started its work.
    ASSERT_TRUE(r.until([&] {
      return !r.app.busy() && std::all_of(tc.present.begin(), tc.present.end(), [&](const std::string& p) {
        return fs::exists(r.project.Join(p));
      });
    })) << tc.from
        << " -> " << tc.to;
    for (const std::string& p : tc.absent) EXPECT_FALSE(fs::exists(r.project.Join(p))) << p;
    // Every expected file must hold the dragged file's text, which covers the moved or copied one
    // and also the source that a copy leaves behind.
    for (const std::string& p : tc.present) EXPECT_EQ(slurp(r.project.Join(p)), "top\n") << p;
    EXPECT_EQ(r.app.status(), tc.status) << tc.from << " -> " << tc.to;
    EXPECT_EQ(r.app.failures(), 0u) << r.app.status();
  }
}

// Calls the drop handler directly, without a pointer, so each guard is reached by its own paths. A
// refusal is reported once, while a drop into the file's own folder is no error and stays silent.
TEST(ExplorerDrags, RefusedMovesLeaveEveryFileAsItWas) {
  struct Case {
    std::string name;
    // Runs after the common files are in place and before the first listing, so what it adds
    // counts as part of the state to be kept.
    std::function<void(testing::FilesWindow&)> prepare;
    std::string source, dir;  // relative; "" is the root
    std::string status;       // "": nothing happens and nothing is reported
  };
  const std::vector<Case> cases = {
      {"taken name", [](testing::FilesWindow& w) { w.project.Write("sub/top.txt", "other\n"); }, "top.txt",
       "sub", "Move: a file or folder with that path exists"},
      {"symbolic link",
       [](testing::FilesWindow& w) {
         fs::create_symlink(w.project.Join("top.txt"), w.project.Join("link.txt"));
       },
       "link.txt", "sub", "Move: symbolic links are protected"},
      {"into git metadata", [](testing::FilesWindow& w) { fs::create_directories(w.project.Join(".git")); },
       "top.txt", ".git", "Move: unsafe checkpoint path"},
      {"folder into itself", [](testing::FilesWindow&) {}, "sub", "sub/deeper",
       "Move: a folder cannot be moved into itself"},
      {"own folder", [](testing::FilesWindow&) {}, "top.txt", "", ""},
  };
  for (const Case& tc : cases) {
    testing::FilesWindow w;
    w.project.Write("top.txt", "top\n");
    w.project.Write("sub/inner.txt", "inner\n");
    // The target of "folder into itself" has to exist, so that the refusal is about the nesting
    // and not about a missing folder.
    fs::create_directories(w.project.Join("sub/deeper"));
    tc.prepare(w);
    auto listing = [&] {
      std::vector<std::string> all;
      for (const auto& e : fs::recursive_directory_iterator(w.project.Path())) {
        // The mark tells a link from a regular file of the same name, so a link replaced by its
        // target's content would change the listing.
        all.push_back(e.path().string() + (e.is_symlink() ? "@" : ""));
      }
      // Directory iteration has no fixed order, so the two listings can be compared only after
      // sorting.
      std::sort(all.begin(), all.end());
      return all;
    };
    const std::vector<std::string> before = listing();
    const std::string dir = tc.dir.empty() ? w.project.Path() : w.project.Join(tc.dir);
    FileDrag drag{.workspace = &w.ws(), .root = w.ws().root, .path = w.project.Join(tc.source)};
    // The last argument false asks for a move; the Ctrl variant passes true.
    w.files().dropOnExplorer(w.ws(), drag, dir, false);
    ASSERT_TRUE(w.settle([&] { return !w.app.busy(); })) << tc.name;
    EXPECT_EQ(listing(), before) << tc.name;
    EXPECT_EQ(slurp(w.project.Join("top.txt")), "top\n") << tc.name;
    // The listing compares names alone, so an overwritten sub/top.txt would go unseen there. Its
    // content has to be checked as well.
    if (tc.name == "taken name") {
      EXPECT_EQ(slurp(w.project.Join("sub/top.txt")), "other\n");
    }
    // An empty status stands for the silent case, where the status line is not compared and just
    // the failure count must stay at zero.
    if (tc.status.empty()) {
      EXPECT_EQ(w.app.failures(), 0u) << tc.name << ": " << w.app.status();
    } else {
      EXPECT_EQ(w.app.status(), tc.status) << tc.name;
      EXPECT_EQ(w.app.failures(), 1u) << tc.name;
    }
  }
}

TEST(ExplorerDrags, AMovedFileKeepsItsOpenDocumentWithUnsavedText) {
  testing::FilesWindow w;
  fs::create_directories(w.project.Join("sub"));
  DocumentPtr doc = w.open("top.txt", "top\n");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->InsertText("edited "));
  // The unsaved state is a precondition: without it the test could pass by simply reading the
  // moved file again.
  ASSERT_TRUE(documentUnsaved(*doc));
  FileDrag drag{.workspace = &w.ws(), .root = w.ws().root, .path = w.project.Join("top.txt")};
  w.files().dropOnExplorer(w.ws(), drag, w.project.Join("sub"), false);
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(w.app.status(), "Move complete");
  // The same document object gets the new path, so tabs and edits that hang on it stay valid after
  // the move.
  EXPECT_EQ(doc->Path(), w.project.Join("sub/top.txt"));
  EXPECT_EQ(doc->Text(), "edited top\n");
  // The move must not save on the way: the edit stays in the buffer, and the file is carried over
  // with its old bytes.
  EXPECT_TRUE(documentUnsaved(*doc));
  EXPECT_EQ(slurp(w.project.Join("sub/top.txt")), "top\n");  // the disk keeps the saved bytes
  EXPECT_EQ(w.ws().revealPath, w.project.Join("sub/top.txt"));
}

TEST(ExplorerDrags, ADropForAnotherWorkspaceOrOutsideTheRootDoesNothing) {
  testing::FilesWindow w;
  w.project.Write("top.txt", "top\n");
  fs::create_directories(w.project.Join("sub"));
  support::TempDir outside{"pelko-xdrag-out-*"};
  // Shares the root with the window's workspace, so the first case can fail on nothing but the
  // identity of the workspace.
  FileWorkspace other;
  other.root = w.ws().root;
  struct Case {
    std::string name;
    FileDrag drag;
    std::string dir;
  };
  const std::vector<Case> cases = {
      {"other workspace",
       {.workspace = &other, .root = w.ws().root, .path = w.project.Join("top.txt")},
       w.project.Join("sub")},
      {"folder outside the root",
       {.workspace = &w.ws(), .root = w.ws().root, .path = w.project.Join("top.txt")},
       outside.Path()},
      {"file outside the root",
       {.workspace = &w.ws(), .root = w.ws().root, .path = outside.Write("o.txt", "o")},
       w.project.Join("sub")},
  };
  for (const Case& tc : cases) {
    // Each drop is tried as a move and as a copy, because the guards must hold for both. Nothing
    // may change, so the second try starts from the same files as the first.
    for (bool copy : {false, true}) {
      w.files().dropOnExplorer(w.ws(), tc.drag, tc.dir, copy);
      ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
      // The dragged file must still be where it was, and the next check looks for its name in the
      // target folder.
      EXPECT_TRUE(fs::exists(tc.drag.path)) << tc.name;
      EXPECT_FALSE(fs::exists(tc.dir + "/" + fs::path(tc.drag.path).filename().string()) &&
                   tc.dir != w.project.Path())
          << tc.name << (copy ? " (copy)" : "");
      // These drops are ignored and not reported as errors, unlike the refused moves above.
      EXPECT_EQ(w.app.failures(), 0u) << tc.name << ": " << w.app.status();
    }
  }
}

// Just the Ctrl bit decides: Shift beside it does not turn the copy back into a move, and Shift or
// Alt alone leaves a move.
TEST(ExplorerDrags, CtrlIsTheCopyModifier) {
  EXPECT_FALSE(explorerDropCopies(ui::Modifiers::kNone));
  EXPECT_TRUE(explorerDropCopies(ui::Modifiers::kCtrl));
  EXPECT_TRUE(explorerDropCopies(ui::Modifiers::kCtrl | ui::Modifiers::kShift));
  EXPECT_FALSE(explorerDropCopies(ui::Modifiers::kShift));
  EXPECT_FALSE(explorerDropCopies(ui::Modifiers::kAlt));
}

}  // namespace
}  // namespace pelko
