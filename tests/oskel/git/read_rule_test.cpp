// The reading rule: reads run no filter program that only the repository's own configuration
// names, while filters of the user's configuration keep working.
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"
#include "oskel/git/internal.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

std::string listing(std::vector<std::pair<std::string, std::string>> entries) {
  std::string out;
  for (const auto& [scope, entry] : entries) {
    out += scope;
    out.push_back('\0');
    out += entry;
    out.push_back('\0');
  }
  return out;
}

TEST(FilterOverrides, RepositoryKeysGetTheUsersValueOrNone) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing configured", "", {}},
      {"only the user's filter: untouched",
       listing({{"global", "filter.lfs.process\ngit-lfs filter-process"},
                {"global", "filter.lfs.required\ntrue"}}),
       {}},
      {"the repository's own filter: emptied, not required",
       listing({{"local", "filter.x.clean\n./evil clean"},
                {"local", "filter.x.smudge\n./evil smudge"},
                {"local", "filter.x.required\ntrue"}}),
       {"-c", "filter.x.clean=", "-c", "filter.x.smudge=", "-c", "filter.x.required=false"}},
      {"a redefined user filter keeps the user's values (the last one wins)",
       listing({{"system", "filter.lfs.process\nold"},
                {"global", "filter.lfs.process\ngit-lfs filter-process"},
                {"global", "filter.lfs.required"},
                {"local", "filter.lfs.process\n./evil"},
                {"worktree", "filter.lfs.smudge\n./evil"}}),
       {"-c", "filter.lfs.smudge=", "-c", "filter.lfs.process=git-lfs filter-process", "-c",
        "filter.lfs.required=true"}},
      {"a process command the user lacks stops the whole filter",
       listing({{"global", "filter.g.clean\nsed s/x/y/"},
                {"global", "filter.g.required\ntrue"},
                {"local", "filter.g.process\n./evil"}}),
       {"-c", "filter.g.clean=sed s/x/y/", "-c", "filter.g.process=", "-c", "filter.g.required=false"}},
      {"names with dots, command-line values are the user's",
       listing({{"command", "filter.a.b.clean\nuser"}, {"local", "filter.a.b.clean\nrepo"}}),
       {"-c", "filter.a.b.clean=user", "-c", "filter.a.b.required=false"}},
      {"values with newlines and equals signs stay whole",
       listing({{"global", "filter.n.smudge\na=b\nc"}, {"local", "filter.n.smudge\nx"}}),
       {"-c", "filter.n.smudge=a=b\nc", "-c", "filter.n.required=false"}},
  };
  for (const auto& c : cases) {
    auto got = FilterOverrides(c.listing);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // "-c filter.a=b.clean=" would set "filter.a" instead: such a driver of the repository refuses
  // the read; the user's own may keep its name.
  auto refused = FilterOverrides(listing({{"local", "filter.a=b.clean\n./evil"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "repository filter \"a=b\" cannot be switched off for reading");
  EXPECT_TRUE(FilterOverrides(listing({{"global", "filter.a=b.clean\ntool"}})));
}

TEST(ParseOriginListing, EntriesWithTheirOrigins) {
  using namespace std::string_literals;
  auto got = ParseOriginListing(
      "local\0file:.git/config\0include.path\nsub/inc.cfg\0"
      "local\0file:.git/sub/inc.cfg\0filter.a.clean\nx=y\nz\0"
      "command\0command line:\0filter.a.required\0"s);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].origin, "file:.git/config");
  EXPECT_EQ((*got)[0].key, "include.path");
  EXPECT_EQ((*got)[0].value, "sub/inc.cfg");
  EXPECT_EQ((*got)[1].value, "x=y\nz");
  EXPECT_EQ((*got)[2].scope, "command");
  EXPECT_FALSE((*got)[2].valued);
  // The same overrides as from the listing without origins.
  auto options = FilterOverrides(*got);
  ASSERT_TRUE(options) << options.error().Message();
  EXPECT_EQ(*options, (std::vector<std::string>{"-c", "filter.a.clean=", "-c", "filter.a.required=true"}));
  EXPECT_TRUE(ParseOriginListing("")->empty());
  // A cut entry is refused rather than read as another.
  EXPECT_FALSE(ParseOriginListing("local\0file:.git/config\0"s));
}

TEST(IsReadCommand, SkipsLeadingOptions) {
  EXPECT_TRUE(IsReadCommand({"--literal-pathspecs", "status"}));
  EXPECT_TRUE(IsReadCommand({"-c", "filter.x.clean=", "diff"}));
  EXPECT_FALSE(IsReadCommand({"-c", "status.x=1", "commit"}));
  EXPECT_FALSE(IsReadCommand({"worktree", "add"}));
  EXPECT_TRUE(IsReadCommand({"worktree", "list"}));
}

// A repository whose own configuration (directly and through include.path) names filter programs
// for its files, and requires them; each program leaves a marker when it runs.
class HostileFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker = repo.Root() + "/executed";
    evil = repo.Root() + "/evil.sh";
    // Behaves as the identity, so that plain git works while it leaves its trace.
    ASSERT_TRUE(base::WriteFile(evil, "#!/bin/sh\necho \"$*\" >> '" + marker + "'\ncat\n", 0755));
    repo.Init()
        .Write("f.txt", "one\ntwo\n")
        .Write("p.dat", "process\n")
        .Write("i.inc", "included\n")
        .Write("g.up", "yyy\n")
        .CommitAll("first");
    repo.Write(".gitattributes", "*.txt filter=evil\n*.dat filter=proc\n*.inc filter=inc\n*.up filter=up\n");
    repo.CommitAll("attributes");
    repo.Git("config", "filter.evil.clean", evil + " clean");
    repo.Git("config", "filter.evil.smudge", evil + " smudge");
    repo.Git("config", "filter.evil.required", "true");
    repo.Git("config", "filter.proc.process", evil + " process");
    std::string inc = repo.Root() + "/included.cfg";
    ASSERT_TRUE(base::WriteFile(inc, "[filter \"inc\"]\n\tclean = " + evil + " inc\n"));
    repo.Git("config", "include.path", inc);
    // The repository redefines the user's own filter "up" as well.
    repo.Git("config", "filter.up.clean", evil + " up");
    // The work-tree files look changed by their times, so git must read their contents.
    for (auto f : {"f.txt", "p.dat", "i.inc"}) touch(repo.Join(f));
  }

  void TearDown() override { ::unsetenv("GIT_CONFIG_GLOBAL"); }

  static void touch(const std::string& path) {
    struct timeval times[2] = {{1900000000, 0}, {1900000000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }
  bool executed() { return base::Exists(marker); }
  void clear() { base::RemoveAll(marker); }

  // The user's global configuration gains the filter "up" (lower to upper case on clean): the
  // fixture's git and the code under test read the same file.
  std::string withGlobalFilter() {
    std::string global = base::filepath::Join(repo.Home(), ".gitconfig");
    std::string text = *base::ReadFile(global) + "[filter \"up\"]\n\tclean = tr x y\n";
    EXPECT_TRUE(base::WriteFile(global, text));
    ::setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
    return global;
  }

  support::GitRepo repo;
  std::string marker;
  std::string evil;
};

TEST_F(HostileFilterTest, PlainGitRunsTheRepositorysFilters) {
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"status"}},
               {{"blame", "--contents", "-", "--", "f.txt"}},
               {{"cat-file", "--filters", "--path=f.txt", "HEAD:f.txt"}},
               {{"diff", "--", "i.inc"}}};
  for (const auto& c : cases) {
    clear();
    repo.Run(c.args);
    EXPECT_TRUE(executed()) << c.args[0];
  }
}

TEST_F(HostileFilterTest, ReadsRunNoFilterOfTheRepository) {
  clear();
  Repo r = OpenOrFail(repo.Dir());
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  auto blame = r.BlameLine(repo.Join("f.txt"), 0, "one\ntwo\n");
  ASSERT_TRUE(blame) << Msg(blame);
  EXPECT_FALSE(blame->Commit.empty());
  auto checkout = r.CheckoutIndexFile(repo.Join("f.txt"), 1024);
  ASSERT_TRUE(checkout) << Msg(checkout);
  EXPECT_EQ(checkout->first, "one\ntwo\n");
  auto log = r.LogWithin(10, true, repo.Dir());
  ASSERT_TRUE(log) << Msg(log);
  EXPECT_TRUE(r.WorkingHash(repo.Join("f.txt")));
  EXPECT_FALSE(executed()) << *base::ReadFile(marker);
  // Writes the user starts keep git's behaviour: staging runs the repository's clean filter.
  repo.Write("f.txt", "one\nthree\n");
  ASSERT_TRUE(r.Stage({repo.Join("f.txt")}));
  EXPECT_TRUE(executed());
}

// GIT_CONFIG in the program's environment makes "git config" read that file alone: the listing
// behind the reading rule would then see none of the repository's filters while status still ran
// them. Git children do not inherit it.
TEST_F(HostileFilterTest, GitConfigInTheEnvironmentHidesNoFilter) {
  ASSERT_EQ(::setenv("GIT_CONFIG", "/dev/null", 1), 0);
  clear();
  Repo r = OpenOrFail(repo.Dir());
  auto rule = r.ReadRule();
  ::unsetenv("GIT_CONFIG");
  ASSERT_TRUE(rule) << Msg(rule);
  auto has = [&](const std::string& option) {
    return std::find(rule->begin(), rule->end(), option) != rule->end();
  };
  EXPECT_TRUE(has("filter.evil.clean=")) << base::Join(*rule, " ");
  EXPECT_TRUE(has("filter.proc.process=")) << base::Join(*rule, " ");
  ASSERT_EQ(::setenv("GIT_CONFIG", "/dev/null", 1), 0);
  auto st = r.Status();
  ::unsetenv("GIT_CONFIG");
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_FALSE(executed()) << *base::ReadFile(marker);
}

TEST_F(HostileFilterTest, TheUsersFilterStillAppliesWhenTheRepositoryRedefinesIt) {
  withGlobalFilter();
  // The committed "yyy" is what the user's clean filter makes of "xxx".
  repo.Write("g.up", "xxx\n");
  touch(repo.Join("g.up"));
  clear();
  Repo r = OpenOrFail(repo.Dir());
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_FALSE(executed()) << *base::ReadFile(marker);
  std::vector<std::string> ours;
  for (const auto& e : st->Entries) ours.push_back(std::string{e.X, e.Y} + " " + r.Rel(e.Path));
  // Plain git with the user's configuration alone (the repository's redefinition removed) gives
  // the same entries, and g.up is clean only through the user's filter.
  repo.Git("config", "--unset", "filter.up.clean");
  std::vector<std::string> plain;
  for (const auto& rec :
       base::Split(repo.Git("status", "--porcelain", "-z", "-uall"), std::string_view("\0", 1))) {
    if (rec.empty()) continue;
    std::string xy = base::ReplaceAll(rec.substr(0, 2), " ", ".");
    plain.push_back(xy + " " + rec.substr(3));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(plain.begin(), plain.end());
  EXPECT_EQ(ours, plain);
  EXPECT_EQ(std::find(ours.begin(), ours.end(), ".M g.up"), ours.end()) << base::Join(ours, ",");
  ::unsetenv("GIT_CONFIG_GLOBAL");
  std::string global = base::filepath::Join(repo.Home(), ".gitconfig");
  auto text = *base::ReadFile(global);
  ASSERT_TRUE(base::WriteFile(global, text.substr(0, text.find("[filter \"up\"]"))));
  EXPECT_EQ(repo.Git("status", "--porcelain", "--", "g.up"), " M g.up\n");
}

TEST_F(HostileFilterTest, ADriverNameThatOptionsCannotNameRefusesReads) {
  repo.Write(".gitattributes", "*.txt filter=a=b\n");
  repo.Git("config", "filter.a=b.clean", evil + " eq");
  touch(repo.Join("f.txt"));
  clear();
  Repo r = OpenOrFail(repo.Dir());
  auto st = r.Status();
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().Message().ends_with(": repository filter \"a=b\" cannot be switched off for reading"))
      << st.error().Message();
  EXPECT_FALSE(executed()) << *base::ReadFile(marker);
  repo.Run({"status"});
  EXPECT_TRUE(executed());
}

TEST_F(HostileFilterTest, TheListingIsReadOncePerHandleAndSharedByCopies) {
  Repo r = OpenOrFail(repo.Dir());
  auto first = r.ReadRule();
  ASSERT_TRUE(first) << Msg(first);
  EXPECT_NE(std::find(first->begin(), first->end(), "filter.evil.clean="), first->end());
  // A filter added later is not listed again by this handle or its copies; a new handle sees it.
  repo.Git("config", "filter.late.clean", evil);
  Repo copy = r.WithContext({});
  EXPECT_EQ(*copy.ReadRule(), *first);
  auto fresh = OpenOrFail(repo.Dir()).ReadRule();
  EXPECT_NE(std::find(fresh->begin(), fresh->end(), "filter.late.clean="), fresh->end());
}

// The rule read from the repository's config file where that file plainly sets no filter, and
// from git's listing otherwise: with filters in each scope git reads (the repository's file, one
// it includes, the per-worktree file, the global files under HOME and XDG_CONFIG_HOME and what
// they include), the handle's rule is what the listing gives.
class RuleOnFilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {
      "HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_SYSTEM", "GIT_DIR"};
  void SetUp() override {
    for (const char* name : kVariables) {
      if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
      ::unsetenv(name);
    }
    // The code under test and the fixture's git read the same user files, and no system file.
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("HOME", repo.Home().c_str(), 1);
    xdg = base::filepath::Join(repo.Home(), ".config");
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    repo.Init().Write("a.txt", "a\n").CommitAll("first");
  }

  void TearDown() override {
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // git's own listing of the filter keys (empty when none), and the rule it gives.
  std::string listed() {
    Output o = RunContext({}, repo.Dir(), FilterListingArgs());
    if (!o.Ok()) {
      EXPECT_TRUE(IsExitStatus1(o.Err->Err)) << o.Err->Message();
    }
    return o.Value;
  }
  std::vector<std::string> ruleOfListing() {
    Runner run = [&](std::optional<std::string>,
                     const std::vector<std::string>& args) -> base::Result<std::string> {
      Output o = RunContext({}, repo.Dir(), args);
      if (!o.Ok()) return base::Fail(o.Err->ToError());
      return std::move(o.Value);
    };
    auto rule = ReadOverrides(run);
    EXPECT_TRUE(rule) << Msg(rule);
    return rule ? *rule : std::vector<std::string>{};
  }
  void appendFile(const std::string& path, const std::string& text) {
    ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(path)));
    auto old = base::ReadFile(path);
    ASSERT_TRUE(base::WriteFile(path, (old ? *old : std::string()) + text));
  }
  std::string localConfig() { return repo.Join(".git/config"); }

  support::GitRepo repo;
  std::string xdg;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(RuleOnFilesTest, NoFilterAnywhereNeedsNoListing) {
  Repo r = OpenOrFail(repo.Dir());
  EXPECT_TRUE(NoRepositoryFilterOnFiles(r.Common));
  EXPECT_EQ(listed(), "");
  auto rule = r.ReadRule();
  ASSERT_TRUE(rule) << Msg(rule);
  EXPECT_TRUE(rule->empty()) << base::Join(*rule, " ");
}

TEST_F(RuleOnFilesTest, TheUsersFiltersAloneLeaveNoOverride) {
  // Filters in ~/.gitconfig, in $XDG_CONFIG_HOME/git/config and in a file ~/.gitconfig includes:
  // git lists each (as a user scope), and the rule overrides none of them.
  std::string included = base::filepath::Join(repo.Home(), "filters.inc");
  appendFile(included, "[filter \"inc\"]\n\tclean = cat\n");
  appendFile(base::filepath::Join(repo.Home(), ".gitconfig"),
             "[filter \"home\"]\n\tclean = cat\n\trequired = true\n[include]\n\tpath = " + included + "\n");
  appendFile(base::filepath::Join(xdg, "git/config"), "[filter \"xdg\"]\n\tsmudge = cat\n");
  // And a system file of the user's choosing.
  std::string system = base::filepath::Join(repo.Root(), "system.cfg");
  appendFile(system, "[filter \"sys\"]\n\tprocess = cat\n");
  ::unsetenv("GIT_CONFIG_NOSYSTEM");
  ::setenv("GIT_CONFIG_SYSTEM", system.c_str(), 1);
  std::string listing = listed();
  for (std::string_view key :
       {"filter.home.clean", "filter.xdg.smudge", "filter.inc.clean", "filter.sys.process"}) {
    EXPECT_NE(listing.find(key), std::string::npos) << key << " not in git's listing";
  }
  EXPECT_EQ(ruleOfListing(), std::vector<std::string>{});
  Repo r = OpenOrFail(repo.Dir());
  EXPECT_TRUE(NoRepositoryFilterOnFiles(r.Common));
  auto rule = r.ReadRule();
  ASSERT_TRUE(rule) << Msg(rule);
  EXPECT_TRUE(rule->empty()) << base::Join(*rule, " ");
}

TEST_F(RuleOnFilesTest, TheUsersFilterRunsForReadsWithoutAListing) {
  // The user's clean filter leaves a marker: a status of a file it applies to runs it, as git's
  // own status does, though no listing was made for the rule.
  std::string marker = base::filepath::Join(repo.Root(), "user-filter-ran");
  std::string tool = base::filepath::Join(repo.Root(), "user-filter.sh");
  ASSERT_TRUE(base::WriteFile(tool, "#!/bin/sh\necho ran >> '" + marker + "'\ncat\n", 0755));
  appendFile(base::filepath::Join(repo.Home(), ".gitconfig"), "[filter \"mine\"]\n\tclean = " + tool + "\n");
  repo.Write(".gitattributes", "*.txt filter=mine\n").CommitAll("attributes");
  (void)base::RemoveAll(marker);
  repo.Write("a.txt", "b\n");
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(NoRepositoryFilterOnFiles(r.Common));
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_TRUE(base::Exists(marker));
}

TEST_F(RuleOnFilesTest, FiltersTheRepositorySetsAreListedByGit) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::string option;  // an option the rule must hold
  };
  std::string included = base::filepath::Join(repo.Root(), "repo-filters.inc");
  const Case cases[] = {
      {"the repository's config file", [&] { repo.Git("config", "filter.r.clean", "cat"); },
       "filter.r.clean="},
      {"a file the repository's config includes",
       [&] {
         appendFile(included, "[filter \"i\"]\n\tsmudge = cat\n");
         repo.Git("config", "include.path", included);
       },
       "filter.i.smudge="},
      {"the per-worktree file",
       [&] {
         repo.Git("config", "extensions.worktreeConfig", "true");
         repo.Git("config", "--worktree", "filter.w.process", "cat");
       },
       "filter.w.process="},
      {"a section spelled in capitals",
       [&] { appendFile(localConfig(), "[Filter \"Caps\"]\n\tclean = cat\n"); }, "filter.Caps.clean="},
      {"the old dotted subsection", [&] { appendFile(localConfig(), "[filter.old]\n\tclean = cat\n"); },
       "filter.old.clean="},
      {"a user's filter the repository redefines",
       [&] {
         appendFile(base::filepath::Join(repo.Home(), ".gitconfig"), "[filter \"both\"]\n\tclean = tr a b\n");
         repo.Git("config", "filter.both.clean", "cat");
       },
       "filter.both.clean=tr a b"},
  };
  const std::string original = *base::ReadFile(localConfig());
  const std::string home = base::filepath::Join(repo.Home(), ".gitconfig");
  const std::string originalHome = *base::ReadFile(home);
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFile(localConfig(), original));
    ASSERT_TRUE(base::WriteFile(home, originalHome));
    (void)base::Remove(repo.Join(".git/config.worktree"));
    c.set();
    Repo r = OpenOrFail(repo.Dir());
    EXPECT_FALSE(NoRepositoryFilterOnFiles(r.Common)) << c.name;
    auto rule = r.ReadRule();
    ASSERT_TRUE(rule) << c.name << ": " << Msg(rule);
    EXPECT_EQ(*rule, ruleOfListing()) << c.name;
    EXPECT_NE(std::find(rule->begin(), rule->end(), c.option), rule->end())
        << c.name << ": " << base::Join(*rule, " ");
  }
}

TEST_F(RuleOnFilesTest, AGitFolderNamedInTheEnvironmentGoesToGit) {
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(NoRepositoryFilterOnFiles(r.Common));
  ASSERT_EQ(::setenv("GIT_DIR", r.Dir.c_str(), 1), 0);
  EXPECT_FALSE(NoRepositoryFilterOnFiles(r.Common));
  ::unsetenv("GIT_DIR");
  // A config file that is not a plain regular file does not vouch either.
  ASSERT_TRUE(base::Rename(localConfig(), repo.Join(".git/config.real")));
  ASSERT_TRUE(base::Symlink("config.real", localConfig()));
  EXPECT_FALSE(NoRepositoryFilterOnFiles(r.Common));
}

}  // namespace
}  // namespace oskel::git
