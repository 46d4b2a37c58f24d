// Launch routing over a group of logical windows on real files: the owner of each path, the
// queue and its waits, and the opening job with its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "base/file.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workbench/app/application.h"
#include "workbench/columns/folder.h"
#include "workbench/files/files.h"
#include "workbench/files/workspace.h"
#include "oskel/editor/document.h"

namespace pelko {
namespace {

// A window group on a temporary folder of real files.
struct LaunchRig {
  support::TempDir dir{"launch-*"};
  // Initialized from dir, so it has to be declared after it. Links are resolved because the tests
  // compare paths as text, and a temporary folder reached through a link would otherwise not
  // match.
  std::string root = support::RealPath(dir.Path());
  // Finished jobs post their last step here, and it runs only when a test calls runPosted.
  // Declared before wins, so it is destroyed after the windows that use it.
  support::PostQueue main;
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  std::vector<std::unique_ptr<Application>> wins;
  // The index of each window that was raised, in the order of the calls.
  std::vector<int> raised;

  Application& add() {
    auto w = std::make_unique<Application>();
    w->setMainQueue(main.queue());
    w->attach(group);
    // Taken before the window is stored, so it equals the window's place in wins. The windows are
    // held by pointer, so references returned earlier stay valid when the vector grows.
    int index = static_cast<int>(wins.size());
    w->setRaise([this, index] { raised.push_back(index); });
    wins.push_back(std::move(w));
    return *wins.back();
  }
  std::string path(std::string_view rel) const { return root + "/" + std::string(rel); }
  // Creates the parent folders as needed and returns the full path, so that a test can use it
  // directly in a request.
  std::string file(std::string_view rel, std::string_view text = "x\n") {
    std::string p = path(rel);
    EXPECT_TRUE(base::MakeDirAll(base::filepath::Dir(p), 0700));
    EXPECT_TRUE(base::WriteFileAtomic(p, text));
    return p;
  }
  std::string folder(std::string_view rel) {
    std::string p = path(rel);
    EXPECT_TRUE(base::MakeDirAll(p, 0700));
    return p;
  }
  // Advances every window's queue and ends their jobs until nothing is queued or running.
  void settle() {
    // Each round lets every window start its next target. If a job is running, it waits for the
    // posted end and runs it, then goes round again because that may let the next target start. It
    // returns once nobody is busy and all queues are empty; the limit turns an endless wait into a
    // failure.
    for (int round = 0; round < 50; ++round) {
      for (auto& w : wins) w->advanceLaunchRequests();
      bool busy = std::any_of(wins.begin(), wins.end(), [](auto& w) { return w->busy(); });
      if (busy) {
        ASSERT_TRUE(support::WaitFor([&] { return main.pending() > 0; }));
        main.runPosted();
        continue;
      }
      if (std::all_of(wins.begin(), wins.end(), [](auto& w) { return w->launchFolders().empty(); })) return;
    }
    // Ends only this helper, not the test that called it, so the checks after a call to settle
    // still run.
    FAIL() << "launch queues did not settle";
  }
};

TEST(OwnerForPath, ScoresDocumentsRootsAndSkipsClosedProjects) {
  struct Case {
    const char* name;
    // Window setup: projects, open documents (path, unsaved).
    std::vector<std::vector<std::string>> projects;
    std::vector<std::vector<std::pair<std::string, bool>>> docs;
    // Written to the settings of each window in the row, whichever window has the project.
    std::vector<std::string> closed;  // closed project roots, in every window's settings
    std::string path;
    int owner;  // -1: none
  };
  // The order the rows settle: an unsaved document wins over a saved one, a saved one over any
  // root, and a longer root over a shorter one. For "/r/sub/f.go" the root "/r/sub" beats "/r" in
  // whichever window it is. Equal claims keep the earlier window, and "/r/su" does not contain
  // "/r/sub/f.go", since only whole path parts count.
  const Case cases[] = {
      {"deepest root wins", {{"/r"}, {"/r/sub"}}, {{}, {}}, {}, "/r/sub/f.go", 1},
      {"deepest root in the first window", {{"/r/sub"}, {"/r"}}, {{}, {}}, {}, "/r/sub/f.go", 0},
      {"root equal to the path beats containing", {{"/r"}, {"/r/sub"}}, {{}, {}}, {}, "/r/sub", 1},
      {"saved document beats a root", {{"/r/sub"}, {}}, {{}, {{"/r/sub/f.go", false}}}, {}, "/r/sub/f.go", 1},
      {"unsaved beats saved", {{}, {}}, {{{"/r/f.go", false}}, {{"/r/f.go", true}}}, {}, "/r/f.go", 1},
      {"saved in the first window, tie keeps it",
       {{}, {}},
       {{{"/r/f.go", false}}, {{"/r/f.go", false}}},
       {},
       "/r/f.go",
       0},
      {"closed project skipped", {{"/r/sub"}, {"/r"}}, {{}, {}}, {"/r/sub"}, "/r/sub/f.go", 1},
      {"nothing owns it", {{"/a"}, {"/b"}}, {{}, {}}, {}, "/c/f.go", -1},
      {"a sibling with a common prefix is not inside", {{"/r/su"}, {}}, {{}, {}}, {}, "/r/sub/f.go", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchRig r;
    // The table's paths lie under the rig's folder; its documents are real files that open.
    auto at = [&](const std::string& p) { return r.root + p; };
    for (size_t i = 0; i < c.projects.size(); ++i) {
      Application& w = r.add();
      // The settings must exist before closed projects are added to them below.
      w.prefs().ensureSettings();
      for (const auto& p : c.projects[i]) w.addProject(at(p));
      for (const auto& [path, unsaved] : c.docs[i]) {
        // The leading slash is cut off because file() puts its own between the root and the name.
        std::string file = r.file(path.substr(1));
        w.beginFileBatch("", file, 0, 0);
        w.setDocumentUnsaved(file, unsaved);
      }
      // The closed root was also added as a project above, which shows that being listed is not
      // enough to own a path.
      for (const auto& p : c.closed) w.prefs().settings()->state().ClosedProjects.push_back(at(p));
    }
    Application* owner = r.group->ownerForPath(at(c.path));
    EXPECT_EQ(owner, c.owner < 0 ? nullptr : r.wins[c.owner].get());
  }
}

TEST(OwnerForPath, SkipsClosedWindowsAndFrontIsTheFirstAvailable) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  a.addProject("/r");
  b.addProject("/r");
  // Both windows hold the same root, so the tie goes to a. Once a is closed the same question has
  // to give b, although a is still in the group.
  EXPECT_EQ(r.group->ownerForPath("/r/f"), &a);
  EXPECT_EQ(r.group->front(), &a);
  a.setNativeClosed(true);
  EXPECT_EQ(r.group->ownerForPath("/r/f"), &b);
  EXPECT_EQ(r.group->front(), &b);
  b.setNativeClosed(true);
  EXPECT_EQ(r.group->front(), nullptr);
}

TEST(AcceptLaunchRequest, NoPathsRaisesTheFrontWindowAndCountsOnce) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  // Sent to the second window on purpose: the first one is raised, and both count the request
  // once.
  b.acceptLaunchRequest({}, std::nullopt);
  EXPECT_EQ(b.launchReceived(), 1u);
  EXPECT_EQ(a.launchReceived(), 1u);
  EXPECT_EQ(r.raised, (std::vector<int>{0}));
  EXPECT_TRUE(a.launchFolders().empty());
  EXPECT_TRUE(b.launchFolders().empty());
}

TEST(AcceptLaunchRequest, RoutesEachPathToItsOwnerWithThePositionOnItsOwnPathOnly) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  b.addProject("/work/b");
  // Window a receives the request, but b owns everything below "/work/b". The repeated path is
  // kept, so that file is queued twice.
  a.acceptLaunchRequest({"/work/b/one.go", "/loose/two.go", "/work/b/one.go", "/work/b/three.go"},
                        instance::Position{"/work/b/one.go", 7, 3});
  EXPECT_EQ(a.launchReceived(), 1u);
  EXPECT_EQ(b.launchReceived(), 1u);  // notified once for its three paths
  EXPECT_EQ(b.launchFolders(),
            (std::deque<LaunchTarget>{
                {"/work/b/one.go", 7, 3}, {"/work/b/one.go", 7, 3}, {"/work/b/three.go", 0, 0}}));
  // Nothing owns the loose file: the front window takes it.
  EXPECT_EQ(a.launchFolders(), (std::deque<LaunchTarget>{{"/loose/two.go", 0, 0}}));
}

TEST(LaunchTarget, OpensFilesInOrderInTheDeepestFolderAndShowsAnOpenOneAgain) {
  LaunchRig r;
  Application& w = r.add();
  std::string project = r.folder("proj");
  std::string session = r.folder("proj/.worktrees/s1");
  std::string inProject = r.file("proj/main.go");
  std::string inSession = r.file("proj/.worktrees/s1/main.go");
  std::string loose = r.file("elsewhere/notes.txt");
  w.addProject(project);
  // The session folder lies inside the project, so both contain its file and the deeper one has to
  // win.
  w.addSession({.Project = project, .Dir = session});
  w.acceptLaunchRequest({inProject, inSession, loose, inProject}, instance::Position{inSession, 4, 2});
  r.settle();
  EXPECT_EQ(w.failures(), 0u) << w.status();
  // Four targets give three records: the repeated path adds none. Each record starts with the
  // folder the file was opened in, which is empty for the loose file, and only inSession has a
  // position.
  EXPECT_EQ(w.openDocuments(), (std::vector<OpenDocument>{{project, inProject, 0, 0, false},
                                                          {session, inSession, 4, 2, false},
                                                          {"", loose, 0, 0, false}}));
  // The last path was open already: shown where it is, in its project.
  EXPECT_EQ(w.fileRoot(), project);
  EXPECT_EQ(w.project(), project);
  // The last target lies in the project and outside the session folder, so no session stays
  // selected.
  EXPECT_EQ(w.selected(), -1);
}

TEST(LaunchTarget, AFileOpenedInTheWorkspaceOpensThereKeepingItsUnsavedText) {
  LaunchRig r;
  Application& w = r.add();
  std::string project = r.folder("proj");
  std::string file = r.file("proj/notes.txt", "disk\n");
  w.addProject(project);
  // Opened through the folder's file workspace, not by a launch, and edited.
  FileWorkspace& ws = w.files().workspace(project);
  w.files().openFile(&ws, file);
  // The opening ends on the main queue, so the condition has to run posted work itself. Waiting
  // without doing so would never see the document.
  ASSERT_TRUE(support::WaitFor([&] {
    r.main.runPosted();
    return ws.active != nullptr && ws.opening.empty();
  }));
  // Kept to show later that the launch brought back this very object and not a new document read
  // from disk.
  DocumentPtr doc = ws.active;
  doc->SetText("private\nline two\n");
  w.acceptLaunchRequest({file}, instance::Position{file, 2, 3});
  r.settle();
  EXPECT_EQ(w.failures(), 0u) << w.status();
  EXPECT_TRUE(w.launchFolders().empty());
  // The open document is shown again at the position, its unsaved text kept.
  EXPECT_EQ(ws.active, doc);
  EXPECT_EQ(doc->Text(), "private\nline two\n");
  EXPECT_EQ(doc->ViewState().Sel[1], 10);
  EXPECT_EQ(base::ReadFile(file).value(), "disk\n");
}

TEST(LaunchTarget, AFolderBecomesTheActiveProject) {
  LaunchRig r;
  Application& w = r.add();
  std::string a = r.folder("a");
  std::string b = r.folder("b");
  w.acceptLaunchRequest({a, b, a}, std::nullopt);
  r.settle();
  // Folder a is listed once although it was asked for twice, and the second request makes it
  // active again after b.
  EXPECT_EQ(w.projects(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(w.project(), a);
  EXPECT_EQ(w.failures(), 0u);
}

TEST(LaunchTarget, RefusalsReportAndTheQueueMovesOn) {
  LaunchRig r;
  Application& w = r.add();
  std::string fifo = r.path("pipe");
  // A named pipe exists but is neither a folder nor a regular file. Opening one for reading can
  // block until a writer comes, so it must be refused without being read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string gitDir = r.folder("repo/.git");
  std::string gitFile = r.file("repo/.git/config");
  std::string missing = r.path("gone.txt");
  std::string good = r.file("ok.txt");
  struct Case {
    std::string path, status;
  };
  const Case cases[] = {
      {missing, "Error: file or folder is unavailable: " + missing},
      {fifo, "Error: file or folder is unavailable: " + fifo},
      {gitDir, "Error: Git metadata is protected"},
      {gitFile, "Error: Git metadata is not editable here"},
  };
  uint64_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    w.acceptLaunchRequest({c.path, good}, std::nullopt);
    // The refused target's job ends first; the good one waits behind it.
    w.advanceLaunchRequests();
    // Waits for the end of the first job alone. Calling settle here would go on to the good file,
    // and its status could replace the error before it is checked.
    ASSERT_TRUE(support::WaitFor([&] { return r.main.pending() > 0; }));
    r.main.runPosted();
    EXPECT_EQ(w.status(), c.status);
    // Each refusal adds exactly one failure. The same number after settle shows that opening the
    // good file adds none.
    EXPECT_EQ(w.failures(), ++failures);
    r.settle();
    EXPECT_EQ(w.failures(), failures);
  }
  EXPECT_EQ(w.openDocuments().size(), 1u);  // the good file, once, then shown again
  EXPECT_TRUE(w.projects().empty());
}

TEST(LaunchTarget, WaitsWhileTheGroupIsBusyThenOpens) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  std::string f = r.file("f.txt");
  support::Gate release;
  // The body runs away from the test's thread, so it can wait at the gate while the checks below
  // go on. It returns an empty function because there is nothing to do at the end.
  b.job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    release.wait();
    return std::function<void()>{};
  });
  ASSERT_TRUE(a.busy());  // the whole group shows the job
  a.acceptLaunchRequest({f}, std::nullopt);
  // Several tries, to show that repeated advancing neither starts the target nor drops it from the
  // queue.
  for (int i = 0; i < 3; ++i) a.advanceLaunchRequests();
  EXPECT_EQ(a.launchFolders().size(), 1u);
  EXPECT_TRUE(a.openDocuments().empty());
  release.open();
  // Opening the gate only lets the job body finish. The group stays busy until the posted end has
  // run, which is why both windows are checked after runPosted.
  ASSERT_TRUE(support::WaitFor([&] { return r.main.pending() > 0; }));
  r.main.runPosted();
  EXPECT_FALSE(a.busy());
  EXPECT_FALSE(b.busy());
  r.settle();
  ASSERT_EQ(a.openDocuments().size(), 1u);
  EXPECT_EQ(a.openDocuments()[0].path, f);
}

TEST(LaunchTarget, WaitsForTheWindowsFileWorkThenOpens) {
  struct Case {
    const char* name;
    // A pair for each kind of work: set makes the window look occupied and clear ends it, without
    // running the real operation.
    std::function<void(Application&, FolderWorkspace&)> set, clear;
  };
  const Case cases[] = {
      {"a file operation", [](Application& w, FolderWorkspace&) { w.files().setFileBusyRoot("/x"); },
       [](Application& w, FolderWorkspace&) { w.files().setFileBusyRoot(""); }},
      {"a hunk operation", [](Application& w, FolderWorkspace&) { w.files().setHunkBusyRoot("/x"); },
       [](Application& w, FolderWorkspace&) { w.files().setHunkBusyRoot(""); }},
      {"files being opened", [](Application&, FolderWorkspace& ws) { ws.opening.insert("/x/a.txt"); },
       [](Application&, FolderWorkspace& ws) { ws.opening.clear(); }},
      {"a file batch",
       [](Application&, FolderWorkspace& ws) { ws.fileBatch = std::make_shared<FileOpenBatch>(); },
       [](Application&, FolderWorkspace& ws) { ws.fileBatch.reset(); }},
      {"a tab layout restore",
       [](Application&, FolderWorkspace& ws) {
         ws.layout = std::make_unique<FileLayout>();
         // Only this mark holds the launch back. Clearing it leaves the layout object in place,
         // and the file must still open.
         ws.layout->restoring = true;
       },
       [](Application&, FolderWorkspace& ws) { ws.layout->restoring = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchRig r;
    Application& w = r.add();
    std::string other = r.folder("other");
    std::string f = r.file("f.txt");
    // The work is set up in a window whose open folder does not contain the launched file, which
    // shows that the wait concerns the whole window and not just one folder.
    FolderWorkspace& ws = w.columns().openFolder(other);
    c.set(w, ws);
    w.acceptLaunchRequest({f}, std::nullopt);
    for (int i = 0; i < 3; ++i) w.advanceLaunchRequests();
    // Separates this wait from the one for a busy group: the window is not busy, and still the
    // target stays queued.
    EXPECT_FALSE(w.busy());  // no opening job started
    EXPECT_EQ(w.launchFolders().size(), 1u);
    EXPECT_TRUE(w.openDocuments().empty());
    c.clear(w, ws);
    r.settle();
    ASSERT_EQ(w.openDocuments().size(), 1u);
    EXPECT_EQ(w.openDocuments()[0].path, f);
  }
}

TEST(LaunchTarget, AQueuedTargetMovesToAWindowThatOpenedItMeanwhile) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  std::string f = r.file("f.txt");
  a.acceptLaunchRequest({f}, std::nullopt);  // nothing owns it yet: the front window
  ASSERT_EQ(a.launchFolders().size(), 1u);
  // Now b has the file open, after it was already queued in a.
  b.beginFileBatch("", f, 0, 0);
  // The owner is looked up again when the target's turn comes, so a hands it on instead of opening
  // a second copy. For b this counts as one received launch.
  a.advanceLaunchRequests();
  EXPECT_TRUE(a.launchFolders().empty());
  EXPECT_EQ(b.launchFolders(), (std::deque<LaunchTarget>{{f, 0, 0}}));
  EXPECT_EQ(b.launchReceived(), 1u);
  r.settle();
  EXPECT_TRUE(a.openDocuments().empty());
  EXPECT_EQ(b.openDocuments().size(), 1u);
}

// A launched file whose tab was closed is no longer open in that window: it neither holds the
// window's loose files nor draws the next launch of its path away from the window whose folder
// holds it.
TEST(LaunchTarget, AClosedDocumentNoLongerCountsAsOpen) {
  LaunchRig r;
  Application& a = r.add();
  Application& b = r.add();
  std::string project = r.folder("project");
  std::string f = r.file("project/f.txt");
  b.addProject(project);
  // The empty root opens the file as a loose one in a, although it lies in b's project. As long as
  // it is open there, a has the stronger claim to the path.
  a.beginFileBatch("", f, 0, 0);
  ASSERT_EQ(a.openDocuments().size(), 1u);
  ASSERT_TRUE(a.hasLooseFiles());
  // Loose files have a workspace of their own, found by a separate id because no folder names it.
  FolderWorkspace* loose = a.files().find(a.files().looseID());
  ASSERT_NE(loose, nullptr);
  ASSERT_EQ(loose->docs.size(), 1u);
  a.columns().closeFile(*loose, loose->docs.front());
  EXPECT_TRUE(loose->docs.empty());
  EXPECT_TRUE(a.openDocuments().empty());
  EXPECT_FALSE(a.hasLooseFiles());
  // The next launch of the path goes to the window whose project holds it.
  a.acceptLaunchRequest({f}, std::nullopt);
  // The request went to a but is queued in b at once: with the document closed only the project
  // root counts, and b has it.
  EXPECT_TRUE(a.launchFolders().empty());
  EXPECT_EQ(b.launchFolders(), (std::deque<LaunchTarget>{{f, 0, 0}}));
  r.settle();
  EXPECT_TRUE(a.openDocuments().empty());
  EXPECT_EQ(b.openDocuments().size(), 1u);
}

// Closing a folder closes its documents: their records go with them.
TEST(LaunchTarget, ClosingAFolderForgetsItsDocuments) {
  LaunchRig r;
  Application& w = r.add();
  std::string project = r.folder("project");
  std::string f = r.file("project/f.txt");
  w.addProject(project);
  w.beginFileBatch(project, f, 0, 0);
  ASSERT_EQ(w.openDocuments().size(), 1u);
  FolderWorkspace* ws = w.files().find(project);
  ASSERT_NE(ws, nullptr);
  // Only the folder is closed, and the record of the document inside it must go too. The pointer
  // ws is not used after this call.
  w.columns().closeFolder(*ws);
  EXPECT_TRUE(w.openDocuments().empty());
}

TEST(LaunchTarget, AFileInARepositoryActivatesItsProjectFolder) {
  support::GitRepo repo;
  repo.Init().Write("src/a.go", "package a\n").CommitAll("first");
  LaunchRig r;
  Application& w = r.add();
  std::string root = support::RealPath(repo.Dir());
  w.addProject(root);
  // Added last, so this project is the current one before the launch. Only then does finding root
  // active afterwards show that the launch switched to it.
  w.addProject(r.folder("other"));
  w.acceptLaunchRequest({root + "/src/a.go"}, instance::Position{root + "/src/a.go", 2, 1});
  r.settle();
  EXPECT_EQ(w.project(), root);
  EXPECT_EQ(w.fileRoot(), root);
  EXPECT_EQ(w.openDocuments(), (std::vector<OpenDocument>{{root, root + "/src/a.go", 2, 1, false}}));
}

TEST(ResolveFolder, RefusesFilesAndGitMetadata) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  support::TempDir plain("plain-*");
  struct Case {
    std::string path;
    std::string error;  // empty: resolves
    // Whether the folder belongs to a git repository; read only for rows that resolve, so it has
    // no meaning in the error rows.
    bool git;
  };
  // The metadata folder is refused at its top and further down alike, so "refs" inside it gets the
  // same message. A plain folder outside any repository resolves, with git false.
  const Case cases[] = {
      {repo.Dir(), "", true},
      {plain.Path(), "", false},
      {repo.Join("a.txt"), "choose a folder", false},
      {repo.Join(".git"), "Git metadata is protected", false},
      {repo.Join(".git/refs"), "Git metadata is protected", false},
      // A missing folder has no physical path: the resolution's path error.
      {plain.Join("missing"), "resolve " + plain.Join("missing") + ": no such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = Application::resolveFolder(c.path);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
      // A failed result has no value to read, so the check of git below is skipped.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->git, c.git);
  }
}

}  // namespace
}  // namespace pelko
