// The sessions sidebar and "New isolated session" on real git: a real detached worktree, the
// refusals that do nothing or say why, the project list with its attention sums, the default
// profiles and the diff layout a new view starts with.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/file.h"
#include "localization/localization.h"
#include "sessions_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;

int count(SessionRig& r, std::string_view text) {
  auto all = r.win.texts();
  return static_cast<int>(std::count(all.begin(), all.end(), text));
}

std::string worktrees(SessionRig& r) { return r.repo.Git("worktree", "list", "--porcelain"); }

TEST(SessionsSidebar, NewIsolatedSessionMakesADetachedWorktreeAndSelectsIt) {
  SessionRig r;
  r.repo.Write("a.txt", "dirty in the source\n");
  std::string before = base::Sha256Hex(r.read(r.repo.Join("a.txt")));
  Application& a = r.app();
  a.addProject(r.repo.Dir());
  a.toggleSessions();
  *a.taskName() = "  Agent fix  ";
  r.frames();
  EXPECT_TRUE(r.win.shows("Each session starts from HEAD."));
  EXPECT_TRUE(r.win.shows("Source changes stay untouched."));
  ASSERT_TRUE(r.win.clickText("New isolated session"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Session created from HEAD. Source dirty files remain in the source worktree.");
  EXPECT_EQ(a.failures(), 0u);
  ASSERT_EQ(a.sessionViews().size(), 1u);
  SessionViewPtr v = a.sessions().selected();
  ASSERT_EQ(v, a.sessionViews()[0]);
  EXPECT_EQ(v->data->Name, "Agent fix");
  EXPECT_EQ(v->message, "Stopped");
  // The store's own record, a detached worktree, the source's dirty file untouched, the task
  // name kept.
  EXPECT_EQ(v->data, r.store->Sessions().back());
  std::string list = worktrees(r);
  EXPECT_NE(list.find("worktree " + v->data->Dir + "\n"), std::string::npos) << list;
  EXPECT_NE(list.find("detached"), std::string::npos) << list;
  EXPECT_EQ(r.read(v->data->Dir + "/a.txt"), "one\n");
  EXPECT_EQ(base::Sha256Hex(r.read(r.repo.Join("a.txt"))), before);
  EXPECT_EQ(*a.taskName(), "  Agent fix  ");
  // The card and the first reading.
  ASSERT_TRUE(r.delivered(v, [](const std::string& d) { return d != "Loading session changes…"; }));
  r.frames();
  EXPECT_TRUE(r.win.shows("Agent fix"));
  EXPECT_TRUE(r.win.shows("Stopped · isolated worktree"));
  EXPECT_TRUE(r.win.shows("SESSION CHANGES"));
  EXPECT_TRUE(r.win.shows("  ·  LIVE · " + clockText(v->updated)));
}

TEST(SessionsSidebar, CreateRefusals) {
  struct Case {
    const char* name;
    std::string taskName;
    bool project;
    bool noRepository;
    bool worktreesIsAFile;
    std::string status;
    uint64_t failures;
  };
  const Case cases[] = {
      {"blank name", "   ", true, false, false, "", 0},
      {"no project", "Task", false, false, false, "", 0},
      {"not a repository with a commit", "Task", true, true, false,
       "Isolated sessions need a Git repository with an initial commit.", 0},
      {"the store's worktrees folder is a file", "Task", true, false, true, "Error: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig r;
    Application& a = r.app();
    a.setStatus("");
    if (c.project) a.addProject(r.repo.Dir());
    if (c.noRepository) a.sessions().setFolderSessions(r.repo.Dir(), false);
    if (c.worktreesIsAFile) {
      ASSERT_TRUE(base::WriteFile(r.store->Root() + "/worktrees", "not a folder"));
    }
    *a.taskName() = c.taskName;
    a.sessions().create();
    ASSERT_TRUE(r.idle());
    EXPECT_EQ(a.status().substr(0, c.status.size()), c.status);
    if (c.status.empty()) {
      EXPECT_EQ(a.status(), "");
    }
    EXPECT_EQ(a.failures(), c.failures);
    EXPECT_TRUE(a.sessionViews().empty());
  }
}

// A new session's index is written again once the second of its checkout has passed: git then
// takes the files' stamps as they are, instead of reading every file again in each reading.
TEST(SessionsSidebar, NewSessionIndexIsRefreshedAfterItsSecond) {
  SessionRig r;
  Application& a = r.app();
  a.addProject(r.repo.Dir());
  *a.taskName() = "Agent fix";
  a.sessions().create();
  ASSERT_TRUE(r.idle());
  ASSERT_EQ(a.sessionViews().size(), 1u);
  const std::string dir = a.sessionViews().front()->data->Dir;
  const std::string gitDir(base::TrimSpace(r.repo.GitIn(dir, {"rev-parse", "--absolute-git-dir"})));
  auto second = [](int64_t ns) { return ns / 1000000000; };
  auto trusted = [&] {
    auto index = base::Stat(gitDir + "/index");
    if (!index) return false;
    for (const char* name : {"a.txt", "b.txt", "gone.txt"}) {
      auto st = base::Stat(dir + "/" + name);
      if (!st || second(st->mtime_ns) >= second(index->mtime_ns)) return false;
    }
    return true;
  };
  EXPECT_TRUE(r.until(trusted));
  // The refresh changed nothing else: the same files, none changed.
  EXPECT_EQ(r.repo.GitIn(dir, {"ls-files"}), "a.txt\nb.txt\ngone.txt\n");
  EXPECT_EQ(r.repo.GitIn(dir, {"status", "--porcelain"}), "");
}

TEST(SessionsSidebar, HintsFollowTheFolder) {
  struct Case {
    const char* name;
    std::optional<bool> possible;
    bool probing;
    std::vector<std::string> shown;
    bool createEnabled;
  };
  const Case cases[] = {
      {"unknown folder",
       std::nullopt,
       false,
       {"Each session starts from HEAD.", "Source changes stay untouched."},
       true},
      {"a repository",
       true,
       false,
       {"Each session starts from HEAD.", "Source changes stay untouched."},
       true},
      {"probe running", false, true, {"Checking repository… Files and search are available."}, false},
      {"no repository",
       false,
       false,
       {"Files and search are available.", "Isolated sessions need a Git repository with an initial commit."},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig r;
    Application& a = r.app();
    a.addProject(r.repo.Dir());
    a.toggleSessions();
    if (c.possible) a.sessions().setFolderSessions(r.repo.Dir(), *c.possible);
    a.sessions().setFolderProbe(r.repo.Dir(), c.probing);
    *a.taskName() = "Task";
    r.frames();
    for (const std::string& t : c.shown) EXPECT_TRUE(r.win.shows(t)) << t;
    EXPECT_EQ(a.sessions().sessionFolderAvailable(), c.createEnabled);
    ASSERT_TRUE(r.win.clickText("New isolated session"));
    ASSERT_TRUE(r.idle());
    EXPECT_EQ(a.sessionViews().size(), c.createEnabled ? 1u : 0u);
  }
}

TEST(SessionsSidebar, WorkspacesListOnlyWithTwoProjectsAndCardsOfTheActiveOne) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr first = r.session("First");
  ASSERT_TRUE(first);
  // Shown while a session is selected and the files are not.
  r.frames();
  EXPECT_TRUE(a.sessionsVisible());
  EXPECT_FALSE(r.win.shows("WORKSPACES"));
  EXPECT_TRUE(r.win.shows("First"));

  // A second project, with a session of its own.
  support::GitRepo other;
  other.Init().Write("x.txt", "x\n").CommitAll("base");
  auto s = r.store->Create(other.Dir(), "Second");
  ASSERT_TRUE(s) << s.error().Message();
  SessionViewPtr second = a.sessions().addSession(*s);
  a.sessions().alert(first, "Bell · needs attention");
  a.sessions().alert(first, "Bell · needs attention");
  r.frames();
  EXPECT_TRUE(r.win.shows("WORKSPACES"));
  // The project of the first session, with its sum (two blanks), and the active one plainly.
  std::string firstName = base::filepath::Base(r.repo.Dir());
  EXPECT_TRUE(r.win.shows("● " + firstName + "  (2)"));
  EXPECT_TRUE(r.win.shows(base::filepath::Base(other.Dir())));
  // Only the active project's cards: "Second" on its card (text and button label) and in the
  // header.
  EXPECT_EQ(count(r, "Second"), 3);
  EXPECT_FALSE(r.win.shows("● First (2)"));
  ASSERT_TRUE(r.win.clickText("● " + firstName + "  (2)"));
  r.frames();
  EXPECT_EQ(a.project(), r.repo.Dir());
  EXPECT_TRUE(r.win.shows("● First (2)"));  // one blank on the card
  // Showing the project selects its first session: "Second" is gone with its card and header.
  EXPECT_EQ(count(r, "Second"), 0);
  a.sessions().stopAll();
}

// The session's chrome keeps joined labels, the agent names and the update's clock text between
// frames: each must follow what it shows when that changes.
TEST(SessionsSidebar, ChromeKeptBetweenFramesFollowsItsData) {
  SessionRig r;
  Application& a = r.app();
  Sessions& s = a.sessions();
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  ASSERT_TRUE(r.delivered(v, [](const std::string& d) { return d != "Loading session changes…"; }));
  r.frames();
  EXPECT_TRUE(r.win.shows("Stopped · isolated worktree"));
  EXPECT_TRUE(r.win.shows("Unstaged changes"));
  EXPECT_TRUE(r.win.shows("  ·  LIVE · " + clockText(v->updated)));

  // An agent started, then exited: the card's state line follows.
  v->running = true;
  r.frames();
  EXPECT_TRUE(r.win.shows("Running · isolated worktree"));
  EXPECT_FALSE(r.win.shows("Stopped · isolated worktree"));
  v->running = false;
  r.frames();
  EXPECT_TRUE(r.win.shows("Stopped · isolated worktree"));
  EXPECT_FALSE(r.win.shows("Running · isolated worktree"));

  // A later update: its time is shown, not the kept one.
  const std::string before = clockText(v->updated);
  v->updated += std::chrono::hours(1);
  ASSERT_NE(clockText(v->updated), before);
  r.frames();
  EXPECT_TRUE(r.win.shows("  ·  LIVE · " + clockText(v->updated)));
  EXPECT_FALSE(r.win.shows("  ·  LIVE · " + before));

  // A renamed and an added profile: the drop-down's names and the bound profile's name follow.
  agent::Config renamed = s.agents().Clone();
  ASSERT_FALSE(renamed.Profiles.empty());
  for (agent::Profile& p : renamed.Profiles) {
    if (p.ID == v->agentID) p.Name = "Renamed agent";
  }
  renamed.Profiles.push_back({"extra", "Extra agent", "x"});
  s.setAgents(renamed);
  r.frames();
  EXPECT_TRUE(r.win.shows("Renamed agent"));
  std::vector<std::string> names;
  for (const agent::Profile& p : renamed.Profiles) names.push_back(p.Name);
  EXPECT_EQ(s.agentNames(), names);

  // A language switch: every joined label is joined again in the new language.
  auto language = [&](const std::string& lang) {
    oskel::settings::Prefs p = a.prefs().settings()->prefs();
    p.Language = lang;
    a.prefs().adopt(p);
    r.frames();
    r.frames();
  };
  auto es = [](std::string_view english) { return localization::Label("es", english); };
  const std::string stopped = es("Stopped") + es(" · isolated worktree");
  const std::string unstaged = "Unstaged" + es(" changes");
  const std::string live = es("  ·  LIVE") + " · " + clockText(v->updated);
  ASSERT_NE(stopped, "Stopped · isolated worktree");
  ASSERT_NE(unstaged, "Unstaged changes");
  language("es");
  EXPECT_TRUE(r.win.shows(stopped));
  EXPECT_TRUE(r.win.shows(unstaged));
  EXPECT_TRUE(r.win.shows(live));
  EXPECT_FALSE(r.win.shows("Stopped · isolated worktree"));
  EXPECT_FALSE(r.win.shows("Unstaged changes"));
  language("en");
  EXPECT_TRUE(r.win.shows("Stopped · isolated worktree"));
  EXPECT_TRUE(r.win.shows("Unstaged changes"));
  EXPECT_FALSE(r.win.shows(stopped));
}

TEST(SessionsSidebar, AddSessionDefaultsAndDiffLayout) {
  struct Case {
    std::string layout;
    bool autoLayout, split;
  };
  const Case cases[] = {{"", true, false}, {"split", false, true}, {"inline", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SessionRig r;
    Application& a = r.app();
    oskel::settings::Prefs p = a.prefs().current();
    p.DiffLayout = c.layout;
    a.prefs().adopt(p);
    EXPECT_TRUE(a.sessions().agents().Profiles.empty());
    SessionViewPtr v = a.sessions().addSession(std::make_shared<workspace::Session>(
        workspace::Session{.ID = "0123456789abcdef", .Name = "n", .Project = "/p", .Dir = "/p/wt"}));
    EXPECT_EQ(v->reviewAuto, c.autoLayout);
    EXPECT_EQ(v->reviewSplit, c.split);
    EXPECT_EQ(v->reviewMode, "Session");
    EXPECT_EQ(v->diff, "Loading session changes…");
    // The three defaults once; a window with profiles keeps them.
    ASSERT_EQ(a.sessions().agents().Profiles.size(), 3u);
    EXPECT_EQ(v->agentID, a.sessions().agents().For("0123456789abcdef", "/p").ID);
    agent::Config mine;
    mine.Profiles = {{"only", "Only", "x"}};
    a.sessions().setAgents(mine);
    SessionViewPtr w = a.sessions().addSession(
        std::make_shared<workspace::Session>(workspace::Session{.ID = "1", .Project = "/p", .Dir = "/p/w2"}));
    EXPECT_EQ(a.sessions().agents().Profiles, mine.Profiles);
    EXPECT_EQ(w->agentID, "only");
  }
}

TEST(SessionsSidebar, SelectingASessionReopensItsClosedFolderStateAndKeepsTheActiveProject) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr one = r.session("One");
  SessionViewPtr two = r.session("Two");
  ASSERT_TRUE(one && two);
  auto* st = a.prefs().settings();
  ASSERT_NE(st, nullptr);
  oskel::settings::Session closed;
  closed.Closed = true;
  st->state().Sessions[one->data->Dir] = closed;
  a.sessions().selectSession(one);
  EXPECT_EQ(a.sessions().selected(), one);
  EXPECT_FALSE(st->state().Sessions[one->data->Dir].Closed);
  // The state file names the active project and session once the state writer, off the UI
  // thread, has written the selection.
  std::string saved;
  EXPECT_TRUE(r.until([&] {
    saved = r.read(st->StatePath());
    return saved.find(one->data->ID) != std::string::npos;
  })) << saved;
  EXPECT_EQ(a.failures(), 0u);
}

}  // namespace
}  // namespace pelko
