// The panel drawn in the head-less window: title, groups and rows, a click that opens a file's
// diff, Space on the list that stages it, and the commit box typed into and committed with
// Ctrl+Enter.
#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
namespace platform = navo::platform;

platform::SurfaceEvent panelKey(platform::SurfaceEventKind kind, ui::Modifiers mods, ui::Key key) {
  platform::SurfaceEvent ev;
  ev.Kind = kind;
  ev.Key = static_cast<platform::Key>(key);
  ev.PhysicalKey = static_cast<platform::Key>(key);
  ev.Mods = static_cast<platform::Modifiers>(mods);
  return ev;
}

// The first node below n whose accessible label is the text, or null.
const ui::Node* findLabel(const ui::Node* n, std::string_view label) {
  if (n->rare().label == label) return n;
  for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
    if (const ui::Node* hit = findLabel(k, label)) return hit;
  }
  return nullptr;
}

struct PanelWindow {
  support::GitRepo g;
  support::TempDir state{"pelko-scm-panel-*"};
  base::FakeClock clock;
  support::PostQueue main;
  support::workbench::Window w;
  Application& app = w.app;

  PanelWindow() {
    g.Init();
    g.Write("a.txt", "a\n");
    g.CommitAll("first");
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.scm().setClock(clock);
    app.switchFolder(g.Dir());
  }
  ScmState& st() { return app.scm().sourceControl(g.Dir()); }
  // Frames until pred holds, running what background work posted in between.
  template <typename F>
  bool until(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      w.frames(1200, 800);
      return pred();
    });
  }
  void press(ui::Modifiers mods, ui::Key key) {
    w.h.send(panelKey(platform::SurfaceEventKind::KeyDown, mods, key));
    w.h.frame();
    w.h.send(panelKey(platform::SurfaceEventKind::KeyUp, mods, key));
    w.h.frame();
  }
};

TEST(ScmPanelView, ClickSpaceTypeAndCommit) {
  PanelWindow f;
  f.g.Write("a.txt", "changed\n");
  ASSERT_TRUE(f.app.openSCM());
  EXPECT_EQ(f.app.mainArea(), Application::MainArea::SourceControl);
  ASSERT_TRUE(f.until([&] { return f.w.shows("▾ Changes · 1"); }));
  EXPECT_TRUE(f.w.shows("SOURCE CONTROL · main"));
  EXPECT_TRUE(f.w.shows("▾ Commits · 1"));
  EXPECT_TRUE(f.w.shows("Choose a file or commit to review changes."));

  // A click on the row opens its diff in the pane.
  ASSERT_TRUE(f.w.clickText("a.txt"));
  EXPECT_EQ(f.st().choice.key, scmEntryKey(kScmChanges, f.g.Join("a.txt")));
  ASSERT_TRUE(f.until([&] { return f.w.shows("+changed"); }));
  EXPECT_TRUE(f.w.shows("-a"));

  // Space on the list stages the cursor row.
  f.press(ui::Modifiers{}, ui::Key::kSpace);
  ASSERT_TRUE(f.until([&] { return !f.app.busy() && f.w.shows("▾ Staged Changes · 1"); })) << f.app.status();
  EXPECT_TRUE(f.app.status().starts_with("Stage complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");

  // The message typed into the box and Ctrl+Enter commit.
  f.st().message = "From the panel";
  f.w.frames(1200, 800);
  const ui::Node* box = findLabel(f.w.h.e.build.root, "Commit Message");
  ASSERT_NE(box, nullptr);
  auto [x, y] = support::workbench::centre(box);
  f.w.h.click(x, y);
  f.w.h.frame();
  f.press(ui::kPrimaryModifier, ui::Key::kEnter);
  ASSERT_TRUE(f.until([&] {
    return !f.app.busy() && f.app.status() == "Git commit complete. Recovery record saved.";
  })) << f.app.status();
  EXPECT_EQ(f.g.Git("log", "-1", "--format=%s"), "From the panel\n");
  EXPECT_EQ(f.g.Git("status", "--porcelain"), "");
  ASSERT_TRUE(f.until([&] { return f.w.shows("▾ Commits · 2"); }));
  EXPECT_FALSE(f.w.shows("▾ Staged Changes · 1"));
}

TEST(ScmPanelView, NoRepositorySaysSo) {
  support::TempDir plain;
  support::TempDir state;
  support::PostQueue main;
  support::workbench::Window w;
  w.app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  w.app.prefs().setStoreRoot(state.Path());
  w.app.switchFolder(plain.Path());
  ASSERT_TRUE(w.app.openSCM());
  ASSERT_TRUE(support::WaitFor([&] {
    main.Drain();
    w.app.drainPosts();
    w.frames(1200, 800);
    return w.shows("No Git repository found. Files, search and previews remain available.");
  }));
  bool error = false;
  for (const std::string& t : w.texts()) error |= t.starts_with("Source control: ");
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace pelko
