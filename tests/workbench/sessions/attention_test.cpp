// Attention navigation over a group of two windows: sessions before shells, folder keys
// ascending, closed projects skipped, wrap-around, one cursor for the group, and the handled
// controls.
#include <gtest/gtest.h>

#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

using Window = support::workbench::Window;

std::shared_ptr<workspace::Session> record(std::string id, std::string project, std::string dir) {
  return std::make_shared<workspace::Session>(workspace::Session{
      .ID = std::move(id), .Name = "S", .Project = std::move(project), .Dir = std::move(dir)});
}

SessionViewPtr shellOf(const std::string& folder, int n, const SessionViewPtr& owner = nullptr) {
  auto v = std::make_shared<SessionView>();
  v->standalone = true;
  v->shellDirectory = folder;
  v->owner = owner;
  v->data = record("shell-" + std::to_string(n), folder, folder);
  return v;
}

struct Group {
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  Window one, two;
  std::vector<int> raised;
  Group() {
    int i = 0;
    for (Window* w : {&one, &two}) {
      w->app.attach(group);
      w->app.setRaise([this, i] { raised.push_back(i); });
      ++i;
    }
    // Both windows read one settings object, as a group's windows do.
    two.app.prefs().shareSettings(one.app.prefs().sharedSettings());
  }
  // The views in the order navigation visits them, from the first.
  std::vector<SessionViewPtr> order() {
    std::vector<SessionViewPtr> out;
    for (const AttentionTarget& t : one.app.sessions().attentionTargets()) out.push_back(t.session);
    return out;
  }
};

TEST(Attention, NothingPendingSaysSo) {
  Group g;
  g.one.app.sessions().setAttentionCursor(std::make_shared<SessionView>());
  ASSERT_TRUE(g.one.clickText("Next attention"));
  EXPECT_EQ(g.one.app.status(), "No sessions need attention.");
  EXPECT_EQ(g.one.app.failures(), 0u);
  EXPECT_FALSE(g.one.app.sessions().attentionCursor());
}

TEST(Attention, OrderSessionsBeforeShellsFoldersAscendingClosedSkipped) {
  Group g;
  Sessions& s1 = g.one.app.sessions();
  Sessions& s2 = g.two.app.sessions();
  SessionViewPtr a = s1.addSession(record("a", "/p", "/p/wt-a"));
  SessionViewPtr quiet = s1.addSession(record("q", "/p", "/p/wt-q"));
  SessionViewPtr b = s2.addSession(record("b", "/r", "/r/wt-b"));
  SessionViewPtr closed = s2.addSession(record("c", "/closed", "/closed/wt"));
  SessionViewPtr shellZ = shellOf("/z", 1);
  SessionViewPtr shellA = shellOf("/a", 2, a);
  // Shells belong to open folders.
  g.one.app.columns().openFolder("/z");
  g.one.app.columns().openFolder("/a");
  g.one.app.remote().rootShells("/z").terminals.push_back(shellZ);
  g.one.app.remote().rootShells("/a").terminals.push_back(shellA);
  for (const SessionViewPtr& v : {a, b, closed}) s1.alert(v, "Bell · needs attention");
  s1.alert(shellZ, "Process exited (0)");
  s1.alert(shellA, "Build: done");
  EXPECT_EQ(a->message, "Build: done");  // a shell's message reaches its owner
  EXPECT_EQ(s1.sessionAttention(a), 2);
  // A closed project: the alert does nothing more, and its earlier attention is skipped.
  g.one.app.prefs().settings()->state().ClosedProjects.push_back("/closed");
  s1.alert(closed, "ignored");
  EXPECT_EQ(closed->attention, 1);
  EXPECT_EQ(g.order(), (std::vector<SessionViewPtr>{a, shellA, shellZ, b}));
  EXPECT_EQ(quiet->attention, 0);
  EXPECT_EQ(g.one.app.pendingAttention(), 4u);

  // Navigation visits them in turn, in their own windows, with one cursor, and wraps.
  const std::pair<SessionViewPtr, int> visits[] = {{a, 0}, {shellA, 0}, {shellZ, 0}, {b, 1}, {a, 0}};
  for (const auto& [view, window] : visits) {
    ASSERT_TRUE(g.one.app.navigateAttention());
    EXPECT_EQ(s1.attentionCursor(), view);
    EXPECT_EQ(s2.attentionCursor(), view);
    EXPECT_EQ(g.raised.back(), window);
  }
  EXPECT_EQ(s1.selected(), a);
  // b was selected in the second window when it was visited.
  EXPECT_EQ(s2.selected(), b);

  // Marking the cursor handled: the next navigation starts over at the first target.
  s1.clearSessionAttention(a);
  EXPECT_EQ(a->attention, 0);
  EXPECT_EQ(shellA->attention, 0);
  EXPECT_EQ(a->message, "Handled");
  ASSERT_TRUE(g.one.app.navigateAttention());
  EXPECT_EQ(s1.attentionCursor(), shellZ);
}

TEST(Attention, HandledControlsClearTheirCounts) {
  Group g;
  SessionViewPtr v = g.one.app.sessions().addSession(record("a", "/p", "/p/wt"));
  g.one.app.sessions().alert(v, "Bell · needs attention");
  g.one.app.sessions().alert(v, "Bell · needs attention");
  g.one.frames(1000, 800);
  EXPECT_TRUE(g.one.shows("Bell · needs attention"));
  ASSERT_TRUE(g.one.clickText("Mark handled (2)"));
  EXPECT_EQ(v->attention, 0);
  EXPECT_EQ(v->message, "Handled");
  g.one.frames(1000, 800);
  EXPECT_FALSE(g.one.shows("Mark handled (2)"));
  EXPECT_TRUE(g.one.shows("Handled"));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(Attention, ALooseShellShowsTheLooseFilesWithoutAProject) {
  // The loose files' shell has their key as its folder; revealing it shows the loose files and
  // makes no project of that key.
  support::TempDir dir("attention-loose-*");
  Window w;
  w.app.openLooseFiles();
  FileWorkspace* loose = w.app.files().fileSpace();
  ASSERT_NE(loose, nullptr);
  ASSERT_TRUE(loose->loose);
  SessionViewPtr shell = w.app.remote().shellPlaceholder(*loose);
  ASSERT_TRUE(shell) << w.app.status();
  w.app.addProject(dir.Path());
  ASSERT_EQ(w.app.project(), dir.Path());
  w.app.alert(shell, "ring");
  ASSERT_EQ(shell->attention, 1);
  ASSERT_TRUE(w.app.navigateAttention());
  EXPECT_EQ(w.app.project(), "");
  EXPECT_EQ(w.app.files().fileRoot(), w.app.files().looseID());
  EXPECT_EQ(shell->attention, 1);
  EXPECT_EQ(w.app.projects(), std::vector<std::string>{dir.Path()});
}

}  // namespace
}  // namespace pelko
