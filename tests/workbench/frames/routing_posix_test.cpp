// Routing in a window group on real files: the owner scores, the document index they read kept
// exact through every change of the open documents, the merge of project orders, the focus order,
// and sessions of a retired window going back to the window that shows their project.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "group_fixture.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/wait.h"
#include "workbench/files/fileops.h"
#include "workbench/files/workspace.h"

namespace pelko {
namespace {

using testing::FrameRig;

// The table pins four scores: 4 for a window holding the file unsaved, 3 for one holding it open
// and saved, 2 for a project root equal to the path, 1 for a root that contains it. The highest
// score wins whatever the window order. Between containing roots the longer one wins, and between
// equal roots the earlier window.
TEST(Routing, OwnerScoresOnRealFiles) {
  FrameRig r;
  std::string a = r.folder("a"), ab = r.folder("a/b"), x = r.folder("x"), closed = r.folder("closed");
  Application& front = r.make();
  Application& later = r.make();
  Application& other = r.make();
  front.addProject(a);
  later.addProject(ab);
  other.addProject(x);
  other.addProject(closed);
  // The folder was added to `other` above and is now also named in the shared closed list, so the
  // null owner expected below comes from that list and not from a missing project.
  r.st().ClosedProjects.push_back(closed);
  // A file of x open saved in front, unsaved in a later window.
  r.openFile(front, x, "f.txt", false);
  r.openFile(later, x, "f.txt", true);
  r.openFile(front, x, "g.txt", false);
  struct Case {
    std::string path;
    Application* owner;
  };
  // a/z lies in a but not in a/b, so later's root has no claim on it, while a/b/c lies in both
  // roots and goes to the longer one.
  std::vector<Case> cases = {
      {x + "/f.txt", &later},  // 4 beats 3 of an earlier window
      {x + "/g.txt", &front},  // 3 beats the 2 or 1 of others
      {ab + "/c", &later},     // the longer containing root
      {ab, &later},            // equal root (2) beats the containing root of the front
      {a + "/z", &front},      //
      // Opening a file made x a project of front and later too: of equal roots, the first wins.
      {x + "/other.txt", &front},
      {closed + "/y.txt", nullptr},      // closed projects claim nothing
      {r.root + "/nowhere/q", nullptr},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.group->ownerForPath(c.path), c.owner);
  }
  // Closing a window takes it out of routing.
  later.setNativeClosed(true);
  // With later gone, its score of 4 no longer counts, and front's saved document (3) wins over the
  // containing root x of `other` (1).
  EXPECT_EQ(r.group->ownerForPath(x + "/f.txt"), &front);
  later.setNativeClosed(false);
}

// Every workspace of every window: its document index against a fresh pass over its documents.
void expectIndexMatchesAPass(FrameRig& r, const std::string& step) {
  for (const auto& w : r.wins) {
    for (const auto& [key, ws] : w->files().workspaces()) {
      std::vector<std::pair<std::string, const oskel::editor::Document*>> pass;
      for (const DocumentPtr& d : ws->docs) {
        // An untitled document has an empty path and so no identity to look up. The index must not
        // list it, and the pass leaves it out too.
        if (d && !d->PathRef().empty()) pass.emplace_back(fileIdentity(d->PathRef()), d.get());
      }
      // Sorting both sides compares contents and not order. The pairs carry the document pointer
      // beside the identity, so a leftover entry, a missing one and a doubled one each show up as
      // a difference.
      auto index = ws->docs.indexed();
      std::sort(pass.begin(), pass.end());
      std::sort(index.begin(), index.end());
      EXPECT_EQ(index, pass) << step << ", workspace " << ws->root;
    }
  }
}

// The steps share one rig and run in order, each building on what earlier ones left open:
// moving.txt is opened in b/dir, then looked for in b/renamed and last in b/sub. Moving or
// dropping a step can break the later ones.
TEST(Routing, TheDocumentIndexFollowsEveryChangeOfTheOpenDocuments) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  FrameRig r;
  const std::string a = r.folder("a"), b = r.folder("b"), c = r.folder("c"), far = r.folder("far");
  r.folder("b/dir");
  r.folder("b/sub");
  Application& A = r.hosted({a});
  Application& B = r.hosted({b});
  r.group->focus(&A);
  FolderWorkspace& wa = A.columns().openFolder(a);
  FolderWorkspace& wb = B.columns().openFolder(b);
  // A's loose files hold files of B's project: while open there they route to A, by document.
  FolderWorkspace& loose = A.files().workspace(A.files().looseID());
  const std::string host(support::SshServer::kAlias);
  auto remote = [&](const std::string& p) { return oskel::remote::Path(host, p); };
  auto write = [](const std::string& p) {
    EXPECT_TRUE(base::WriteFileAtomic(p, "text\n"));
    return p;
  };
  auto opened = [](base::Result<DocumentPtr> d) {
    // The streamed message is evaluated only when the expectation fails, so error() is not read on
    // a result that holds a document.
    EXPECT_TRUE(d.has_value()) << d.error().Message();
    return d ? *d : nullptr;
  };
  auto docOf = [](FolderWorkspace& ws, const std::string& path) -> DocumentPtr {
    for (const DocumentPtr& d : ws.docs) {
      if (d->Path() == path) return d;
    }
    return nullptr;
  };
  // Runs the queues until no window works and the extra condition holds.
  auto settle = [&](std::function<bool()> also = [] { return true; }) {
    // Background work hands its results over through the queue and the windows' posts, so each try
    // drains both before reading the busy flags. `also` comes last and is asked only when no
    // window is busy.
    EXPECT_TRUE(support::WaitFor([&] {
      r.queue.Drain();
      for (auto& w : r.wins) w->drainPosts();
      return std::none_of(r.wins.begin(), r.wins.end(),
                          [](const auto& w) { return w->busy() || w->files().ioBusy(); }) &&
             also();
    }));
  };
  auto explorer = [&](Application& w, FolderWorkspace& ws, std::string_view action, const std::string& path,
                      const std::string& value, DocumentPtr doc = nullptr) {
    // A failing ASSERT returns from this lambda only; the test then goes on with the rest of the
    // step.
    ASSERT_TRUE(w.files().askFileAction(&ws, action, path, value));
    // The document is put into the prompt that the ask above opened, so this has to stand between
    // asking and running.
    if (doc) w.files().prompt()->doc = doc;
    w.files().runFileAction();
    settle();
    EXPECT_FALSE(w.files().prompt()) << w.files().prompt()->err;
  };
  // These outlive the step that sets them: `one` is opened in the first step and saved under
  // another name later, `untitled` is created and then saved, and `wr` is set when the remote root
  // opens and used by the rename there.
  DocumentPtr one, untitled;
  FolderWorkspace* wr = nullptr;

  struct Step {
    std::string name;
    std::function<void()> run;
    std::vector<std::pair<std::string, Application*>> owners;  // after the step
  };
  const std::vector<Step> steps = {
      {"open through the columns",
       [&] { one = opened(A.columns().openFile(wa, write(a + "/one.txt"))); },
       {{a + "/one.txt", &A}}},
      {"open read off the UI thread",
       [&] {
         B.files().openFile(&wb, write(b + "/two.txt"));
         B.files().openFile(&wb, write(b + "/dir/moving.txt"));
         // The open may return before its document is in the workspace, so the step waits until
         // both can be found. Otherwise the index would be compared too early.
         settle([&] { return docOf(wb, b + "/two.txt") && docOf(wb, b + "/dir/moving.txt"); });
       },
       {{b + "/two.txt", &B}, {b + "/dir/moving.txt", &B}}},
      {"open as loose files of another window",
       [&] {
         // B's root b contains these files (1), but A holds them open (3), so they route to A.
         // b/other.txt is open nowhere and falls to B by its root.
         opened(A.columns().openFile(loose, write(b + "/loose.txt")));
         opened(A.columns().openFile(loose, write(b + "/kept.txt")));
       },
       {{b + "/loose.txt", &A}, {b + "/kept.txt", &A}, {b + "/other.txt", &B}}},
      {"open in a batch",
       [&] {
         A.files().openFileBatch(&wa, {write(a + "/batch-1.txt"), write(a + "/batch-2.txt")}, nullptr, 0, 0);
         settle([&] { return docOf(wa, a + "/batch-1.txt") && docOf(wa, a + "/batch-2.txt"); });
       },
       {{a + "/batch-1.txt", &A}, {a + "/batch-2.txt", &A}}},
      {"new untitled document",
       [&] {
         untitled = A.columns().newUntitled(loose);
         ASSERT_NE(untitled, nullptr);
       },
       {}},
      {"untitled document saved to a path",
       [&] {
         ASSERT_TRUE(untitled->InsertText("draft\n"));
         // Saving a document without a path raises a prompt for one, and answerSaveAs supplies it.
         // Only then does the document have an identity, so this is the moment it must enter the
         // index.
         A.columns().queueUntitledSave(loose, untitled);
         ASSERT_TRUE(A.columns().filePrompt());
         auto saved = A.columns().answerSaveAs(b + "/drafted.txt");
         ASSERT_TRUE(saved) << saved.error().Message();
       },
       {{b + "/drafted.txt", &A}}},
      {"save as through the explorer",
       [&] {
         // The same document object lives on under a new path, so its index entry has to move from
         // one.txt to one-saved.txt without an open or a close.
         explorer(A, wa, kSaveAs, one->Path(), "one-saved.txt", one);
         EXPECT_EQ(one->Path(), a + "/one-saved.txt");
       },
       {{a + "/one-saved.txt", &A}}},
      {"rename through the explorer",
       [&] {
         // The rename names the folder, not the file: the path of the open document inside it
         // changes along, and its entry must follow.
         explorer(B, wb, kRename, b + "/dir", "renamed");
         EXPECT_NE(docOf(wb, b + "/renamed/moving.txt"), nullptr);
       },
       {{b + "/renamed/moving.txt", &B}}},
      {"move through the explorer",
       [&] {
         B.files().moveExplorerEntry(wb, b + "/renamed/moving.txt", b + "/sub");
         settle([&] { return docOf(wb, b + "/sub/moving.txt") != nullptr; });
       },
       {{b + "/sub/moving.txt", &B}}},
      {"close",
       [&] {
         // Once its document is closed, loose.txt goes back to B by the containing root, while
         // kept.txt, still open in the same loose workspace, stays with A.
         A.columns().closeFile(loose, docOf(loose, b + "/loose.txt"));
         A.columns().closeFile(wa, docOf(wa, a + "/batch-1.txt"));
       },
       {{b + "/loose.txt", &B}, {b + "/kept.txt", &A}}},
      {"reopen the closed tab", [&] { A.columns().reopenClosedTab(); }, {{a + "/batch-1.txt", &A}}},
      {"discard",
       [&] {
         // The inserted text makes the document unsaved, so there is something to discard. A owns
         // the path until the discard removes the document; then B's root claims it.
         DocumentPtr drafted = docOf(loose, b + "/drafted.txt");
         ASSERT_TRUE(drafted && drafted->InsertText("more "));
         EXPECT_EQ(r.group->ownerForPath(b + "/drafted.txt"), &A);
         A.columns().discardFile(loose, drafted);
       },
       {{b + "/drafted.txt", &B}}},
      {"preview replaced by the next preview",
       [&] {
         // The last argument opens the file as a preview. The second preview takes the place of
         // the first, so one call both removes an index entry and adds another.
         B.files().openFileRoot(&wb, write(b + "/preview-1.txt"), "", true);
         settle([&] { return docOf(wb, b + "/preview-1.txt") != nullptr; });
         B.files().openFileRoot(&wb, write(b + "/preview-2.txt"), "", true);
         settle([&] { return docOf(wb, b + "/preview-2.txt") != nullptr; });
         EXPECT_EQ(docOf(wb, b + "/preview-1.txt"), nullptr);
       },
       {{b + "/preview-2.txt", &B}}},
      {"restore a saved layout",
       [&] {
         write(c + "/restored.txt");
         oskel::settings::Tab tab;
         tab.File = "restored.txt";
         oskel::settings::Column col;
         col.Tabs = {tab};
         col.Weight = 1;
         oskel::settings::Session rec;
         rec.Columns.push_back(col);
         // The record is stored under the folder's path before the folder is opened and its layout
         // begun, so the restore finds a tab to bring back. Its file name is relative to that
         // folder.
         B.prefs().settings()->Sessions[c] = rec;
         FolderWorkspace& wc = B.columns().openFolder(c);
         B.columns().beginFileLayout(wc);
         B.columns().waitRestores();
         B.columns().tickLayouts();
         EXPECT_NE(docOf(wc, c + "/restored.txt"), nullptr);
       },
       {{c + "/restored.txt", &B}}},
      {"open on a remote root",
       [&] {
         wr = &B.columns().openFolder(remote(far));
         // The file is written at its local path and opened through the host's path, which works
         // because the fixture host serves the same disk. The two paths still have different
         // identities.
         opened(B.columns().openFile(*wr, remote(write(far + "/remote.txt"))));
       },
       // The same path on the local disk is another file.
       {{remote(far + "/remote.txt"), &B}, {far + "/remote.txt", nullptr}}},
      {"rename on the remote root",
       [&] {
         explorer(B, *wr, kRename, remote(far + "/remote.txt"), "remote-renamed.txt");
         EXPECT_NE(docOf(*wr, remote(far + "/remote-renamed.txt")), nullptr);
       },
       {{remote(far + "/remote-renamed.txt"), &B}}},
      {"close a root",
       [&] {
         // The close command acts on the active folder, so a has to be made active first. kept.txt
         // survives the close because it belongs to A's loose files and not to the workspace of a.
         A.frames().activateFolder(a, true);
         settle();
         ASSERT_TRUE(A.commands().runCommand("file.closeFolder"));
         settle();
         EXPECT_EQ(A.columns().findFolder(a), nullptr);
       },
       {{a + "/one-saved.txt", nullptr}, {a + "/batch-2.txt", nullptr}, {b + "/kept.txt", &A}}},
      {"close a window",
       [&] {
         // All of B's workspaces leave routing with it. A has no project containing b, so
         // moving.txt gets no owner, but kept.txt is still open in A.
         FrameRig::rec(B).close();
         settle();
         EXPECT_EQ(r.group->windows, std::vector<Application*>{&A});
       },
       {{b + "/sub/moving.txt", nullptr},
        {c + "/restored.txt", nullptr},
        {remote(far + "/remote-renamed.txt"), nullptr},
        {b + "/kept.txt", &A}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    // The index is checked before the owners, since the routing reads it: a failure in both points
    // to the index first.
    expectIndexMatchesAPass(r, s.name);
    for (const auto& [path, owner] : s.owners) EXPECT_EQ(r.group->ownerForPath(path), owner) << path;
  }
}

TEST(Routing, AProjectOrderMergesIntoTheSharedOne) {
  FrameRig r;
  Application& w = r.make();
  Application& o = r.make();
  w.addProject("/p/C");
  w.addProject("/p/A");
  o.addProject("/p/X");
  o.addProject("/p/Y");
  // The order {C, A} is laid into the places A and C hold in the shared order {A, X, B, C}. C
  // takes the first place, X keeps its own, B is open in no window and drops out, A takes the last
  // place, and the unlisted Y follows.
  EXPECT_EQ(r.group->projectOrderRoots({"/p/C", "/p/A"}, {"/p/A", "/p/X", "/p/B", "/p/C"}),
            (std::vector<std::string>{"/p/C", "/p/X", "/p/A", "/p/Y"}));
  // A closed window's projects are not open.
  o.setNativeClosed(true);
  EXPECT_EQ(r.group->projectOrderRoots({"/p/C", "/p/A"}, {"/p/A", "/p/X", "/p/B", "/p/C"}),
            (std::vector<std::string>{"/p/C", "/p/A"}));
  o.setNativeClosed(false);
}

TEST(Routing, FocusMovesToTheFrontAndMakesTheSeed) {
  FrameRig r;
  Application& a = r.make();
  Application& b = r.make();
  Application& c = r.make();
  r.group->focus(&c);
  EXPECT_EQ(r.group->windows, (std::vector<Application*>{&c, &a, &b}));
  EXPECT_EQ(r.group->seed, &c);
  b.setNativeClosed(true);
  // b stands last in the list {c, a, b}, so a focus that went through would visibly change the
  // front.
  r.group->focus(&b);  // an unavailable window is not focused
  EXPECT_EQ(r.group->windows.front(), &c);
  EXPECT_EQ(r.group->front(), &c);
}

TEST(Routing, ShowLaunchWindowRestoresAMinimisedFrame) {
  FrameRig r;
  Application& a = r.hosted({r.folder("a")});
  FrameRig::rec(a).min = true;
  a.showLaunchWindow();
  // The restore has to happen exactly once; showing and focusing have only a lower bound, so
  // further calls do not fail the test.
  EXPECT_EQ(FrameRig::rec(a).restores, 1);
  EXPECT_GE(FrameRig::rec(a).shows, 1);
  EXPECT_GE(FrameRig::rec(a).focuses, 1);
}

TEST(Routing, SessionsOfARetiredWindowComeBackKeepingTheActiveProject) {
  FrameRig r;
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").CommitAll("base");
  std::string project = support::RealPath(repo.Dir());
  std::string other = r.folder("other");
  auto made = r.store->Create(project, "task");
  ASSERT_TRUE(made) << made.error().Message();
  Application& keep = r.hosted({project});
  keep.addProject(other);  // the active project is `other`
  // Index -1 means no session is selected. The session that comes back later must leave this as it
  // is.
  keep.setSelectedIndex(-1);
  ASSERT_TRUE(keep.sessionViews().empty());
  Application& gone = r.hosted({r.folder("g")});
  // The session belongs to `project`, yet it is put into a window that shows only g. When that
  // window closes, the session has to find `keep` by its project.
  gone.sessions().addSession(*made);
  FrameRig::rec(gone).close();
  ASSERT_EQ(r.group->windows, std::vector<Application*>{&keep});
  ASSERT_EQ(keep.sessionViews().size(), 1u);
  EXPECT_EQ(keep.sessionViews()[0]->data->ID, (*made)->ID);
  // The returned session joins the list without taking over: neither the active project nor the
  // empty selection follows it.
  EXPECT_EQ(keep.project(), other);
  EXPECT_EQ(keep.selected(), -1);
  // A session some window shows is not added again.
  EXPECT_FALSE(keep.frames().recoverWindowSessions(project));
}

}  // namespace
}  // namespace pelko
