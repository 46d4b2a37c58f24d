// The reading rule: reads run no filter program that only the repository's own configuration
// names, while filters of the user's configuration keep working.
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"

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

}  // namespace
}  // namespace oskel::git
