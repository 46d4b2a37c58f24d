// Rollback of a session through the window on real git: the preview and its bar, the apply that
// brings the worktree back to the base byte for byte, the undo that brings the agent's bytes back,
// and a restart that keeps the session and its undo. Then the guards: a live terminal, unsaved
// buffers, a late preview, a changed reading, and the store's refusals.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/process.h"
#include "sessions_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;

// What the agent does: edits two files, adds one, deletes another.
void agentWork(const std::string& dir) {
  ASSERT_TRUE(base::WriteFile(dir + "/a.txt", "one\nagent\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/b.txt", "two\nagent\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/new.txt", "added\n"));
  ASSERT_TRUE(base::Remove(dir + "/gone.txt"));
}

// Whether the pane shows the monitor's last reading while nothing waits to be read.
bool settledPane(const SessionViewPtr& v) { return v->monitor && v->monitor->SettledKey() == v->reviewKey; }

TEST(SessionRollback, PreviewConfirmUndoAndRestart) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  const std::string dir = v->data->Dir;
  r.frames();
  // "Undo last operation" is off for a fresh session.
  a.setStatus("");
  ASSERT_TRUE(r.win.clickText("Undo last operation"));
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(a.status(), "");
  agentWork(dir);
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos; }));

  ASSERT_TRUE(r.win.clickText("Preview group revert"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Preview: 4 files. Session must have no external writers.");
  ASSERT_TRUE(a.sessions().preview());
  r.frames();
  EXPECT_TRUE(r.win.shows("4 files · recovery checkpoint will be saved"));
  ASSERT_TRUE(r.win.clickText("Confirm · no external writers"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Checkpoint saved. Operation complete.");
  EXPECT_EQ(a.failures(), 0u);
  EXPECT_TRUE(v->hasBackup);
  EXPECT_FALSE(a.sessions().preview());
  // The worktree is byte-equal to the base.
  EXPECT_EQ(r.read(dir + "/a.txt"), "one\n");
  EXPECT_EQ(r.read(dir + "/b.txt"), "two\n");
  EXPECT_EQ(r.read(dir + "/gone.txt"), "bye\n");
  EXPECT_FALSE(base::Exists(dir + "/new.txt"));
  auto now = workspace::Capture(dir);
  ASSERT_TRUE(now) << now.error().Message();
  EXPECT_EQ(now->Files, v->data->Base.Files);
  // The reading after the rollback arrives before the undo is previewed.
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") == std::string::npos; }));

  r.frames();
  ASSERT_TRUE(r.win.clickText("Undo last operation"));
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  EXPECT_TRUE(a.sessions().preview()->Restoring);
  EXPECT_EQ(a.status(), "Preview: 4 files. Session must have no external writers.");
  r.frames();
  ASSERT_TRUE(r.win.clickText("Confirm · no external writers"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Checkpoint saved. Operation complete.");
  EXPECT_EQ(r.read(dir + "/a.txt"), "one\nagent\n");
  EXPECT_EQ(r.read(dir + "/b.txt"), "two\nagent\n");
  EXPECT_EQ(r.read(dir + "/new.txt"), "added\n");
  EXPECT_FALSE(base::Exists(dir + "/gone.txt"));

  // A restart: the store read again keeps the session and its backup; its view can undo.
  std::string id = v->data->ID;
  a.sessions().stopAll();
  auto again = workspace::Store::New(r.store->Root());
  ASSERT_TRUE(again) << again.error().Message();
  std::shared_ptr<workspace::Store> reopened = std::move(*again);
  support::workbench::Window next;
  next.app.setMainQueue(testing::queueOf(r.queue));
  next.app.sessions().setStore(reopened);
  ASSERT_EQ(reopened->Sessions().size(), 1u);
  SessionViewPtr back = next.app.sessions().addSession(reopened->Sessions()[0]);
  EXPECT_EQ(back->data->ID, id);
  EXPECT_TRUE(back->hasBackup);
  next.frames(1000, 800);
  next.app.setStatus("");
  ASSERT_TRUE(next.clickText("Undo last operation"));
  ASSERT_TRUE(r.until([&] { return !next.app.busy(); }));
  EXPECT_TRUE(next.app.sessions().preview());
  EXPECT_EQ(next.app.failures(), 0u);
}

TEST(SessionRollback, GuardsRefuseWhileATerminalLivesThere) {
  struct Case {
    const char* name;
    std::function<void(SessionRig&, const SessionViewPtr&)> live;
  };
  const Case cases[] = {
      {"the session runs", [](SessionRig&, const SessionViewPtr& v) { v->running = true; }},
      {"a session of another window runs in the worktree",
       [](SessionRig& r, const SessionViewPtr& v) {
         testing::ExtraWindow& w = r.addWindow();
         SessionViewPtr other = w.app().sessions().addSession(v->data);
         other->running = true;
       }},
      {"a shell runs above the worktree",
       [](SessionRig& r, const SessionViewPtr&) {
         auto shell = std::make_shared<SessionView>();
         shell->standalone = true;
         shell->shellDirectory = r.store->Root();
         shell->data = std::make_shared<workspace::Session>(workspace::Session{
             .ID = "shell-1", .Name = "Shell 1", .Project = r.store->Root(), .Dir = r.store->Root()});
         shell->running = true;
         r.app().remote().rootShells(r.store->Root()).terminals.push_back(shell);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig r;
    Application& a = r.app();
    SessionViewPtr v = r.session("Guarded");
    ASSERT_TRUE(v);
    agentWork(v->data->Dir);
    c.live(r, v);
    EXPECT_TRUE(a.sessions().terminalGuard(v->data->Dir));
    a.setStatus("");
    a.sessions().prepare(false);
    EXPECT_FALSE(a.busy());
    EXPECT_EQ(a.status(), "");
    r.frames();
    EXPECT_TRUE(r.win.shows("Exit the terminal before rollback."));
    ASSERT_TRUE(r.win.clickText("Preview group revert"));  // disabled
    EXPECT_FALSE(a.busy());
    EXPECT_EQ(a.failures(), 0u);
  }
}

TEST(SessionRollback, UnsavedBuffersBlockBothStepsAndKeepTheBar) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Buffers");
  ASSERT_TRUE(v);
  agentWork(v->data->Dir);
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos; }));
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  a.beginFileBatch(v->data->Dir, v->data->Dir + "/a.txt", 0, 0);
  ASSERT_TRUE(r.idle());
  FolderWorkspace* ws = a.columns().findFolder(v->data->Dir);
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(ws->docs.size(), 1u);
  DocumentPtr doc = ws->docs[0];
  ASSERT_TRUE(doc->InsertText("unsaved "));  // an edit the user has not saved
  a.sessions().selectSession(v);             // back to the session; this drops the preview
  a.sessions().prepare(false);
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(a.status(), "Save or discard this worktree's editor buffers before rollback.");
  ASSERT_TRUE(doc->Undo());  // back to the bytes on disk
  ASSERT_FALSE(doc->Dirty());
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  ASSERT_TRUE(doc->InsertText("unsaved "));
  a.sessions().apply();
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(a.status(), "Save or discard this worktree's editor buffers before rollback.");
  EXPECT_TRUE(a.sessions().preview());
  EXPECT_EQ(r.read(v->data->Dir + "/new.txt"), "added\n");
  EXPECT_EQ(a.failures(), 0u);
}

TEST(SessionRollback, LatePreviewAndChangedReadingDropTheBar) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr one = r.session("One");
  SessionViewPtr two = r.session("Two");
  ASSERT_TRUE(one && two);
  agentWork(two->data->Dir);
  ASSERT_TRUE(r.until([&] { return two->diff.find("new.txt") != std::string::npos; }));
  // A preview that finishes after another selection is not shown.
  a.sessions().prepare(false);
  a.sessions().selectSession(one);
  ASSERT_TRUE(r.idle());
  EXPECT_FALSE(a.sessions().preview());
  // A changed reading of the selected session removes the bar.
  a.sessions().selectSession(two);
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  r.frames();
  EXPECT_TRUE(r.win.shows("4 files · recovery checkpoint will be saved"));
  ASSERT_TRUE(base::WriteFile(two->data->Dir + "/another.txt", "x\n"));
  ASSERT_TRUE(r.until([&] { return !a.sessions().preview(); }));
  r.frames();
  EXPECT_FALSE(r.win.shows("4 files · recovery checkpoint will be saved"));
  // "Cancel" drops a preview too.
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  r.frames();
  ASSERT_TRUE(r.win.clickText("Cancel"));
  EXPECT_FALSE(a.sessions().preview());
}

// The reading asked for after a rollback may arrive after the user has already previewed the
// undo, whether it began before that preview or after it (then it shows the state the preview
// saw). Neither says anything new about the worktree: the bar stays and its confirmation applies.
// A reading begun after the preview that shows other layers still drops it.
TEST(SessionRollback, AReadingOlderThanThePreviewKeepsTheBar) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Late reading");
  ASSERT_TRUE(v);
  agentWork(v->data->Dir);
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos; }));
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());

  struct Case {
    const char* name;
    uint64_t stamp;  // when the reading began: 0 is before every reading of the window
    bool sameLayers;
    bool kept;
  };
  const Case cases[] = {
      {"a reading begun before the preview", 0, false, true},
      {"a reading of the previewed state begun after it", UINT64_MAX, true, true},
      {"a reading of other layers begun after it", UINT64_MAX, false, false},
  };
  bool undo = false;  // whether the preview shown restores the agent's files
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(a.sessions().preview());
    changes::Result late;
    late.Diff = v->diff.str() + std::string(c.name) + "\n";  // other text than the pane shows
    // The layers' key of the worktree as the preview saw it (nothing changed it since).
    late.Key = c.sameLayers ? r.store->ReadLayers(*v->data).value().key : c.name;
    late.Revision = v->watchRevision + 1;
    late.Stamp = c.stamp;
    a.sessions().receiveDiff(v, v->watchGeneration, std::move(late));
    EXPECT_NE(v->diff.find(c.name), std::string::npos);  // the pane took the reading in
    EXPECT_EQ(a.sessions().preview().has_value(), c.kept);
    r.frames();
    EXPECT_EQ(r.win.shows("4 files · recovery checkpoint will be saved"), c.kept);
    if (!c.kept) break;
    // The kept bar's confirmation applies: a rollback leaves the base, its undo the agent's files.
    ASSERT_TRUE(r.win.clickText("Confirm · no external writers"));
    ASSERT_TRUE(r.idle());
    EXPECT_EQ(a.status(), "Checkpoint saved. Operation complete.");
    EXPECT_EQ(base::Exists(v->data->Dir + "/new.txt"), undo);
    undo = !undo;
    a.sessions().prepare(undo);  // the next case's preview
    ASSERT_TRUE(r.idle());
  }
  EXPECT_EQ(a.failures(), 0u);
}

// A preview asked for while the pane shows the monitor's last reading, and nothing changed since,
// keeps that reading's key: a later reading of the same layers keeps the bar, one of other layers
// drops it.
TEST(SessionRollback, APreviewAfterASettledReadingKeepsItsLayersKey) {
  SessionRig r;
  SessionViewPtr v = r.session("Settled");
  ASSERT_TRUE(v);
  agentWork(v->data->Dir);
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos && settledPane(v); }));
  Application& a = r.app();
  const std::string key = r.store->ReadLayers(*v->data).value().key;
  ASSERT_EQ(v->reviewKey, key);
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "same layers" : "other layers");
    a.sessions().prepare(false);
    ASSERT_TRUE(r.idle());
    ASSERT_TRUE(a.sessions().preview());
    changes::Result late;
    late.Diff = v->diff.str() + "late\n";
    late.Key = same ? key : "other layers";
    late.Revision = v->watchRevision + 1;
    late.Stamp = UINT64_MAX;
    a.sessions().receiveDiff(v, v->watchGeneration, std::move(late));
    EXPECT_EQ(a.sessions().preview().has_value(), same);
  }
  EXPECT_EQ(a.failures(), 0u);
}

// The monitor's readings wait while a rollback writes, and the one reading after it shows the
// rolled-back worktree with what another process wrote there meanwhile; the rollback's own writes
// are not watched, so the folders to watch are listed once, at the hold's end.
TEST(SessionRollback, AWriteFromElsewhereDuringTheApplyShowsAfterIt) {
  SessionRig r;
  SessionViewPtr v = r.session("Held");
  ASSERT_TRUE(v);
  agentWork(v->data->Dir);
  const std::string dir = v->data->Dir;
  Application& a = r.app();
  ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos && settledPane(v); }));
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  const uint64_t listed = v->monitor->Listings();
  // Once the checkpoint is written, before the first file is, another process writes a new file.
  bool wrote = false;
  r.store->SetStepHook([&](std::string_view step, std::string_view) {
    if (step != "checkpoint") return;
    base::Command outside;
    outside.argv = {"sh", "-c", "printf 'from outside\\n' > outside.txt"};
    outside.dir = dir;
    auto ran = base::Run(outside);
    wrote = ran && ran->Success();
  });
  a.sessions().apply();
  ASSERT_TRUE(r.idle());
  r.store->SetStepHook({});
  ASSERT_TRUE(wrote);
  EXPECT_EQ(a.status(), "Checkpoint saved. Operation complete.");
  EXPECT_EQ(r.read(dir + "/a.txt"), "one\n");
  EXPECT_FALSE(base::Exists(dir + "/new.txt"));
  ASSERT_TRUE(r.until([&] {
    return v->diff.find("+++ New file: outside.txt") != std::string::npos &&
           v->diff.find("new.txt") == std::string::npos && v->diff.find("agent") == std::string::npos &&
           settledPane(v);
  }));
  EXPECT_NE(v->diff.find("+from outside"), std::string::npos);
  EXPECT_EQ(v->monitor->Listings(), listed + 1);
  EXPECT_EQ(a.failures(), 0u);
}

TEST(SessionRollback, StoreRefusalsAreReportedVerbatim) {
  struct Case {
    const char* name;
    bool restoring;
    std::function<void(SessionRig&, const SessionViewPtr&)> setup;
    std::string status;
  };
  const Case cases[] = {
      {"undo without a backup", true, [](SessionRig&, const SessionViewPtr&) {}, "Error: no rollback backup"},
      {"a named branch", false,
       [](SessionRig& r, const SessionViewPtr& v) {
         r.repo.GitIn(v->data->Dir, {"switch", "-q", "-c", "named"});
       },
       "Error: session switched to a named branch; rollback refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig r;
    Application& a = r.app();
    SessionViewPtr v = r.session("Refused");
    ASSERT_TRUE(v);
    c.setup(r, v);
    a.sessions().prepare(c.restoring);
    ASSERT_TRUE(r.idle());
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(a.failures(), 1u);
    EXPECT_FALSE(a.sessions().preview());
  }
}

TEST(SessionRollback, ApplyRefusesWhatChangedSincePreview) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Changed");
  ASSERT_TRUE(v);
  a.sessions().stopMonitor(v);  // no reading may drop the preview first
  agentWork(v->data->Dir);
  a.sessions().prepare(false);
  ASSERT_TRUE(r.idle());
  ASSERT_TRUE(a.sessions().preview());
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/a.txt", "changed after the preview\n"));
  a.sessions().apply();
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Error: files changed since preview; refresh before rollback");
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_FALSE(a.sessions().preview());
  EXPECT_FALSE(v->hasBackup);
  EXPECT_EQ(r.read(v->data->Dir + "/a.txt"), "changed after the preview\n");
}

// The lists a session view draws live in the view and keep their last row function: a function
// holding the view would keep it (its diff, review model, monitor and terminal) alive after its
// window has gone. Each case leaves the window with the view's lists drawn.
TEST(SessionRollback, AWindowThatGoesFreesItsSessionViews) {
  const struct {
    const char* name;
    bool preview;  // with the rollback bar above the lists
  } cases[] = {{"the agent's changes drawn", false}, {"the rollback bar drawn", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::weak_ptr<SessionView> weak;
    {
      SessionRig r;
      SessionViewPtr v = r.session("Agent fix");
      ASSERT_TRUE(v);
      weak = v;
      agentWork(v->data->Dir);
      ASSERT_TRUE(r.until([&] { return v->diff.find("new.txt") != std::string::npos; }));
      r.frames();
      if (c.preview) {
        r.app().sessions().prepare(false);
        ASSERT_TRUE(r.idle());
        ASSERT_TRUE(r.app().sessions().preview());
        r.frames();
        EXPECT_TRUE(r.win.shows("4 files · recovery checkpoint will be saved"));
      }
    }
    EXPECT_TRUE(weak.expired()) << "held " << weak.use_count() << " times";
  }
}

}  // namespace
}  // namespace pelko
