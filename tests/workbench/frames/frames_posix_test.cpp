// Opening folders in a group of logical windows on real folders, links and repositories: the
// statuses and refusals, the state file, windows that already have a folder, new windows, the
// repository flag and its probe (with an injected clock and a git that never answers).
// frames.h names FolderWorkspace without declaring it: the columns header comes first.
#include "workbench/columns/columns.h"
#include "workbench/frames/frames.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/settings/settings.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workbench/app/application.h"
#include "workbench/frames/folder_resolve.h"
#include "workbench/remote/remote.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Windows of one group sharing a state folder on disk, over real folders.
struct FramesRig {
  support::TempDir dir{"frames-*"};
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state";
  support::PostQueue main;
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  std::vector<std::unique_ptr<Application>> wins;
  std::vector<int> raised;

  FramesRig() { fs::create_directories(state); }
  Application& add() {
    auto w = std::make_unique<Application>();
    w->setMainQueue(main.queue());
    w->prefs().setStoreRoot(state);
    w->attach(group);
    int index = static_cast<int>(wins.size());
    w->setRaise([this, index] { raised.push_back(index); });
    wins.push_back(std::move(w));
    return *wins.back();
  }
  // Lets the group make windows, as the program does once its windows exist.
  void allowNewWindows() {
    group->openWindow = [this](Application& creator) -> base::Result<Application*> {
      Application& w = add();
      w.prefs().shareSettings(creator.prefs().sharedSettings());
      return &w;
    };
  }
  std::string folder(std::string_view rel) const {
    std::string p = root + "/" + std::string(rel);
    fs::create_directories(p);
    return p;
  }
  // Ends the running job of any window.
  void finish() {
    ASSERT_TRUE(support::WaitFor([&] { return main.pending() > 0; }));
    main.runPosted();
  }
  std::string stateText() const { return base::ReadFile(state + "/state.json").value_or(""); }
};

TEST(ActivateFolder, OpensTheFolderRecordsRecentAndActiveProject) {
  FramesRig r;
  Application& w = r.add();
  std::string a = r.folder("a");
  w.frames().activateFolder(a, true);
  EXPECT_EQ(w.status(), "Opened " + a);
  EXPECT_EQ(w.project(), a);
  EXPECT_EQ(w.fileRoot(), a);
  EXPECT_TRUE(w.showFiles());
  EXPECT_EQ(w.frames().folderFlag(a), std::optional<bool>(true));
  auto* st = w.prefs().settings();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->state().Recent.front(), a);
  EXPECT_EQ(st->state().ActiveProject, std::optional<std::string>(a));
  oskel::settings::State disk;
  ASSERT_TRUE(oskel::settings::DecodeState(r.stateText(), disk));
  EXPECT_EQ(disk.Recent.front(), a);
  EXPECT_EQ(disk.ActiveProject, std::optional<std::string>(a));
  EXPECT_EQ(w.failures(), 0u);
}

// With source control what the window shows, the folder's reading starts as the folder opens,
// before any frame; otherwise the panel's frame starts it.
TEST(ActivateFolder, WithSourceControlShownTheFolderIsReadAsItOpens) {
  FramesRig r;
  Application& w = r.add();
  std::string a = r.folder("a"), b = r.folder("b");
  w.frames().activateFolder(a, false);
  EXPECT_FALSE(w.scm().sourceControl(a).running);
  ASSERT_TRUE(w.scm().openSCM());
  w.frames().activateFolder(b, false);
  EXPECT_EQ(w.scm().currentFolder(), b);
  EXPECT_TRUE(w.scm().sourceControl(b).running);
  // The reading ends through the window's queue: b is no repository.
  ASSERT_TRUE(support::WaitFor([&] {
    r.main.runPosted();
    return !w.scm().sourceControl(b).running;
  }));
  EXPECT_FALSE(w.scm().sourceControl(b).err.empty());
  EXPECT_FALSE(w.scm().sourceControl(b).repo);
}

TEST(ActivateFolder, AStateFileThatCannotBeWrittenStillOpensTheFolder) {
  FramesRig r;
  Application& w = r.add();
  w.prefs().ensureSettings();
  // A state file that does not parse is never overwritten.
  ASSERT_TRUE(base::WriteFileAtomic(r.state + "/state.json", "{not json"));
  std::string a = r.folder("a");
  w.frames().activateFolder(a, false);
  EXPECT_EQ(w.project(), a);
  EXPECT_TRUE(w.status().starts_with("Opened " + a + " · Recent folders could not save: ")) << w.status();
  EXPECT_EQ(w.failures(), 0u);
  EXPECT_EQ(r.stateText(), "{not json");
}

TEST(ActivateFolder, AnotherWindowWithTheFolderActivatesItAndIsRaised) {
  FramesRig r;
  Application& first = r.add();
  Application& second = r.add();
  std::string a = r.folder("a");
  std::string b = r.folder("b");
  second.addProject(a);
  second.addProject(b);
  first.frames().activateFolder(a, true);
  EXPECT_TRUE(first.projects().empty());
  EXPECT_EQ(second.project(), a);
  EXPECT_EQ(second.status(), "Opened " + a);
  EXPECT_EQ(r.raised, std::vector<int>{1});
}

TEST(OpenFolderPath, ResolvesThroughTheLookupAndReportsRefusals) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  support::GitRepo empty;
  empty.Init();
  FramesRig r;
  std::string plain = r.folder("plain");
  fs::create_directory_symlink(repo.Join(".git"), r.root + "/git-link");
  struct Case {
    const char* name;
    std::string path;
    std::string status;
    uint64_t failures;
    std::string project;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"a repository", repo.Dir(), "Opened " + repo.Dir(), 0, repo.Dir(), true},
      {"an empty repository", empty.Dir(), "Opened " + empty.Dir(), 0, empty.Dir(), false},
      {"a plain folder", plain, "Opened " + plain, 0, plain, false},
      {"a file", repo.Join("a.txt"), "Error: choose a folder", 1, "", std::nullopt},
      {"git metadata", repo.Join(".git"), "Error: Git metadata is protected", 1, "", std::nullopt},
      {"a link into git metadata", r.root + "/git-link", "Error: Git metadata is protected", 1, "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramesRig rig;
    Application& w = rig.add();
    w.frames().openFolderPath(c.path);
    EXPECT_EQ(w.status(), "Opening folder…");
    EXPECT_TRUE(w.busy());
    rig.finish();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.failures(), c.failures);
    EXPECT_EQ(w.project(), c.project);
    EXPECT_EQ(w.frames().folderFlag(support::RealPath(c.path)), c.flag);
  }
}

TEST(OpenFolderPath, ALinkToAProjectOfAnotherWindowRaisesThatWindow) {
  FramesRig r;
  Application& first = r.add();
  Application& second = r.add();
  std::string a = r.folder("a");
  fs::create_directory_symlink(a, r.root + "/a-link");
  second.addProject(a);
  first.frames().openFolderPath(r.root + "/a-link");
  r.finish();
  EXPECT_TRUE(first.projects().empty());
  EXPECT_EQ(second.project(), a);
  EXPECT_EQ(second.projects(), std::vector<std::string>{a});
  EXPECT_EQ(r.raised, std::vector<int>{1});
}

TEST(OpenFolderPath, NothingWhileBusyAndRemoteFoldersGoThroughTheSSHDialog) {
  FramesRig r;
  Application& w = r.add();
  w.frames().openFolderPath("/ssh:me@web/srv/a#b c");
  EXPECT_TRUE(w.sshDialog());
  EXPECT_EQ(w.sshURL(), "ssh://me@web/srv/a%23b%20c");
  // The dialog connects at once; "Cancel SSH" ends that job without a report.
  EXPECT_EQ(w.status(), "Connecting to SSH · me@web");
  const uint64_t failures = w.failures();
  w.remote().cancelSSHDialog();
  ASSERT_TRUE(support::WaitFor([&] {
    r.main.runPosted();
    return !w.busy();
  }));
  EXPECT_EQ(w.failures(), failures);
  w.job("Working…",
        [](std::stop_token) -> base::Result<std::function<void()>> { return std::function<void()>(); });
  w.frames().openFolderPath(r.folder("x"));
  EXPECT_EQ(w.status(), "Working…");
  r.finish();
  EXPECT_TRUE(w.projects().empty());
}

TEST(SwitchFolder, ASecondFolderOpensANewWindowOnceWindowsExist) {
  FramesRig r;
  r.allowNewWindows();
  Application& w = r.add();
  w.setNativeWindow(true);
  std::string a = r.folder("a");
  std::string b = r.folder("b");
  // Before the windows are created a second folder becomes the active project of the same window.
  EXPECT_EQ(w.frames().switchFolder(a, true), &w);
  EXPECT_EQ(w.frames().switchFolder(b, true), &w);
  EXPECT_EQ(w.projects(), (std::vector<std::string>{a, b}));
  r.group->layoutReady = true;
  std::string c = r.folder("c");
  Application* got = w.frames().switchFolder(c, false);
  ASSERT_EQ(r.wins.size(), 2u);
  EXPECT_EQ(got, r.wins[1].get());
  EXPECT_EQ(got->project(), c);
  EXPECT_EQ(got->frames().folderFlag(c), std::optional<bool>(false));
  EXPECT_EQ(w.project(), b);
  // A folder a window has already is shown there.
  EXPECT_EQ(got->frames().switchFolder(a, true), &w);
  EXPECT_EQ(w.project(), a);
}

// A window showing its loose files is reused for a folder while it holds nothing; a shell in its
// bottom panel is work in use, so the folder gets a window of its own and the shell stays shown.
TEST(SwitchFolder, ALooseWindowWithAShellKeepsItAndOpensANewWindow) {
  for (bool shell : {false, true}) {
    SCOPED_TRACE(shell ? "a loose shell" : "no loose shell");
    FramesRig r;
    r.allowNewWindows();
    Application& w = r.add();
    w.setNativeWindow(true);
    r.group->layoutReady = true;
    w.openLooseFiles();
    SessionViewPtr view;
    if (shell) {
      FolderWorkspace* loose = w.columns().fileSpace();
      ASSERT_NE(loose, nullptr);
      ASSERT_TRUE(loose->loose);
      view = w.remote().shellPlaceholder(*loose);
      ASSERT_TRUE(view);
    }
    EXPECT_EQ(w.hasLooseShells(), shell);
    std::string a = r.folder("a");
    Application* got = w.frames().switchFolder(a, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got == &w, !shell);
    EXPECT_EQ(r.wins.size(), shell ? 2u : 1u);
    EXPECT_EQ(got->project(), a);
    if (shell) {
      EXPECT_TRUE(w.project().empty());
      EXPECT_TRUE(w.knownTerminal(view));
      EXPECT_EQ(w.files().fileRoot(), w.files().looseID());
    }
  }
}

TEST(ChooseFolderWindow, UnscriptedIsNotSupportedScriptedOpensANewWindow) {
  FramesRig r;
  Application& w = r.add();
  w.frames().chooseFolderWindow();
  EXPECT_EQ(w.status(), "Choose a folder for a new window…");
  r.finish();
  EXPECT_EQ(w.status(), "Error: not supported on this platform");
  EXPECT_EQ(w.failures(), 1u);

  std::string a = r.folder("a");
  navo::OpenDialogOptions asked;
  w.setOpenDialog([&](const navo::OpenDialogOptions& o) -> base::Result<std::vector<std::string>> {
    asked = o;
    return std::vector<std::string>{a};
  });
  // Without a way to make windows the choice is refused.
  w.frames().chooseFolderWindow();
  r.finish();
  EXPECT_EQ(asked.Title, "Open Folder in New Window");
  EXPECT_TRUE(asked.Directory);
  EXPECT_EQ(w.status(), "Open Folder in New Window: not supported on this platform");
  EXPECT_EQ(w.failures(), 2u);
  EXPECT_EQ(r.wins.size(), 1u);

  r.allowNewWindows();
  w.frames().chooseFolderWindow();
  r.finish();
  ASSERT_EQ(r.wins.size(), 2u);
  EXPECT_EQ(r.wins[1]->project(), a);
  EXPECT_EQ(r.raised, std::vector<int>{1});
  EXPECT_TRUE(w.projects().empty());
}

TEST(ExactFolder, ProjectsSessionsAndWorktreesOfAvailableWindows) {
  FramesRig r;
  Application& a = r.add();
  Application& b = r.add();
  Application& closed = r.add();
  a.addProject("/p/one");
  b.addSession(workspace::Session{.ID = "s1", .Project = "/p/two", .Dir = "/wt/two"});
  closed.addProject("/p/three");
  closed.setNativeClosed(true);
  struct Case {
    std::string folder;
    Application* want;
  };
  const Case cases[] = {
      {"/p/one", &a},      {"/p/one/", &a},           {"/p/two", &b},           {"/wt/two", &b},
      {"/wt/two/sub", &b}, {"/wt/two/.git", nullptr}, {"/wt/twofold", nullptr}, {"/p/three", nullptr},
      {"", nullptr},       {"/P/one", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(r.group->exactFolder(c.folder), c.want) << c.folder;
}

// A git on PATH that never answers: it starts a sleep, notes its pid and waits for it.
struct SlowGit {
  support::TempDir bin{"slow-git-*"};
  std::string pidFile = bin.Join("sleep.pid");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  SlowGit() {
    std::string script = "#!/bin/sh\nsleep 15 &\necho $! > '" + pidFile + "'\nwait\n";
    std::string git = bin.Join("git");
    EXPECT_TRUE(base::WriteFileAtomic(git, script));
    fs::permissions(git, fs::perms::owner_all);
    setenv("PATH", (bin.Path() + ":" + oldPath).c_str(), 1);
  }
  ~SlowGit() { setenv("PATH", oldPath.c_str(), 1); }
  // Whether the sleep has ended (gone, or a zombie nobody reaped).
  bool sleepEnded() const {
    auto pid = base::ReadFile(pidFile);
    if (!pid || pid->empty()) return false;
    std::string n(base::TrimSpace(*pid));
    auto stat = base::ReadFile("/proc/" + n + "/stat");
    if (!stat) return true;
    size_t close = stat->rfind(')');
    return close != std::string::npos && stat->substr(close + 2, 1) == "Z";
  }
};

TEST(FolderCapabilityProbe, AGitThatNeverAnswersGivesFalseAtTenSecondsAndIsKilled) {
  FramesRig r;
  base::FakeClock clock;
  Application& w = r.add();
  w.frames().setClock(clock);
  std::string a = r.folder("a");
  w.addProject(a);
  SlowGit git;
  w.frames().beginFolderCapability(a, a, readFolderHead);
  EXPECT_TRUE(w.frames().probing(a));
  EXPECT_EQ(w.frames().folderFlag(a), std::optional<bool>(false));
  // git is running and the limit is being timed.
  ASSERT_TRUE(support::WaitFor([&] { return base::ReadFile(git.pidFile).value_or("") != ""; }));
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(std::chrono::milliseconds(9999));
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  EXPECT_EQ(r.main.pending(), 0u);
  EXPECT_TRUE(w.frames().probing(a));
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(support::WaitFor([&] { return git.sleepEnded(); }));
  r.finish();
  EXPECT_FALSE(w.frames().probing(a));
  EXPECT_EQ(w.frames().folderFlag(a), std::optional<bool>(false));
}

TEST(FolderCapabilityProbe, AnswersCountOnlyWhileTheProbeStillHoldsAndTheFolderStillResolves) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  std::string real = support::RealPath(repo.Dir());
  FramesRig r;
  Application& w = r.add();
  w.addProject(real);
  // A repository that still resolves to its location: true.
  w.frames().beginFolderCapability(real, real, readFolderHead);
  r.finish();
  EXPECT_FALSE(w.frames().probing(real));
  EXPECT_EQ(w.frames().folderFlag(real), std::optional<bool>(true));

  // A link changed to another target before git answers: false.
  std::string other = r.folder("other");
  std::string link = r.root + "/link";
  fs::create_directory_symlink(real, link);
  w.frames().beginFolderCapability(link, real, [&](std::stop_token, const std::string&) {
    fs::remove(link);
    fs::create_directory_symlink(other, link);
    return true;
  });
  r.finish();
  EXPECT_EQ(w.frames().folderFlag(link), std::optional<bool>(false));

  // A later flag cancels the probe and its late answer is dropped.
  std::atomic<bool> entered = false, stopped = false;
  w.frames().beginFolderCapability(real, real, [&](std::stop_token ctx, const std::string&) {
    entered = true;
    support::WaitFor([&] { return ctx.stop_requested(); });
    stopped = ctx.stop_requested();
    return true;
  });
  ASSERT_TRUE(support::WaitFor([&] { return entered.load(); }));
  w.frames().setFolderCapability(real, false);
  EXPECT_TRUE(stopped);
  r.main.runPosted();
  EXPECT_EQ(w.frames().folderFlag(real), std::optional<bool>(false));

  // Stopping the window's watch context ends a probe and drops its answer.
  w.frames().beginFolderCapability(real, real, [&](std::stop_token ctx, const std::string&) {
    support::WaitFor([&] { return ctx.stop_requested(); });
    return true;
  });
  w.frames().stopWatch();
  r.finish();
  EXPECT_FALSE(w.frames().probing(real));
  EXPECT_EQ(w.frames().folderFlag(real), std::optional<bool>(false));
}

TEST(RefreshFolderCapability, ReadsTheFlagInAJobThatKeepsItsStatus) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  FramesRig r;
  Application& w = r.add();
  w.frames().setFolderCapability(repo.Dir(), false);
  w.frames().refreshFolderCapability("");
  EXPECT_FALSE(w.busy());
  w.frames().refreshFolderCapability(repo.Dir());
  EXPECT_EQ(w.status(), "Refreshing folder…");
  r.finish();
  EXPECT_EQ(w.frames().folderFlag(repo.Dir()), std::optional<bool>(true));
  EXPECT_EQ(w.status(), "Refreshing folder…");
  EXPECT_EQ(w.failures(), 0u);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(FolderCommands, OpenFolderInNewWindowAndOpenRecentRunThroughTheFrames) {
  FramesRig r;
  Application& w = r.add();
  w.prefs().ensureSettings();
  ASSERT_TRUE(w.commands().commandAvailable("file.openFolderWindow"));
  ASSERT_TRUE(w.commands().runCommand("file.openFolderWindow"));
  r.finish();
  EXPECT_EQ(w.status(), "Error: not supported on this platform");

  // A recent folder reached through a link opens under its physical path.
  std::string a = r.folder("a");
  fs::create_directory_symlink(a, r.root + "/a-link");
  w.prefs().settings()->state().Recent = {r.root + "/a-link"};
  w.commands().openRecentPicker();
  ASSERT_EQ(w.commands().recentRows().size(), 1u);
  w.commands().openRecentRow(0);
  EXPECT_EQ(w.status(), "Opening folder…");
  r.finish();
  EXPECT_EQ(w.status(), "Opened " + a);
  EXPECT_EQ(w.project(), a);
  EXPECT_EQ(w.prefs().settings()->state().Recent.front(), a);
}

}  // namespace
}  // namespace pelko
