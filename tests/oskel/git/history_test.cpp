/*
 * Checks the commit and decoration parsers on literal text, and the Repo handle on scratch git
 * repositories. A typical test builds a history through the fixture, opens a handle and compares
 * its answers with fixed values, with a second way of reading the same history, or with git run
 * beside it. Handles are often kept open while the fixture changes refs or files underneath, so a
 * stale answer shows up as a mismatch. Where an answer must come without starting git, a
 * GitCounter is created just before the calls, after the fixture's own git commands have run.
 */
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "helpers.h"
#include "support/git_counter.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

TEST(Decorations, RefsOfADecorationList) {
  // Five entries go in and three come out: the arrow marks main as the current branch, "tag: "
  // makes a tag, while origin/HEAD and refs/stash are dropped.
  auto refs = ParseRefs(
      "HEAD -> refs/heads/main, refs/remotes/origin/main, refs/remotes/origin/HEAD, "
      "tag: refs/tags/v1.0, refs/stash");
  std::vector<Ref> want = {{"main", RefKind::kLocal, true},
                           {"origin/main", RefKind::kRemote, false},
                           {"v1.0", RefKind::kTag, false}};
  EXPECT_EQ(refs, want);
  // HEAD without an arrow is an entry of its own, kind kDetached, and a branch beside it does not
  // count as the current one.
  EXPECT_EQ(ParseRefs("HEAD, refs/heads/other"),
            (std::vector<Ref>{{"HEAD", RefKind::kDetached, false}, {"other", RefKind::kLocal, false}}));
  EXPECT_TRUE(ParseRefs("").empty());
}

TEST(CommitRecord, BodyKeepsSeparatorsAndBlankLines) {
  using namespace std::string_literals;
  // Eight fields with a NUL between each two: hash, parents, author, email, time, subject,
  // decorations, body. The s suffix keeps the NULs, which a plain char pointer would stop at. The
  // literal is broken before 1700000000 because "\017" would be read as one octal escape.
  std::string rec =
      "\n\nabc\0p1 p2\0Ann\0ann@x\0"
      "1700000000\0Subject, with comma \x1f\0"
      "tag: refs/tags/t\0line one\n\nline \x1f three\n"s;
  auto c = ParseCommit(rec);
  ASSERT_TRUE(c);
  // The line feeds ahead of the hash are skipped.
  EXPECT_EQ(c->Hash, "abc");
  EXPECT_EQ(c->Parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(c->Subject, "Subject, with comma \x1f");
  // The body loses its final line feed but keeps the blank line and the 0x1F byte inside it, since
  // NUL is what separates fields.
  EXPECT_EQ(c->Body, "line one\n\nline \x1f three");
  EXPECT_EQ(c->Time, Time(std::chrono::seconds(1700000000)));
  EXPECT_EQ(c->Refs.size(), 1u);
  // Two fields are too few for a record. The next input has seven NULs and so all eight fields,
  // but its empty hash is refused as well.
  EXPECT_FALSE(ParseCommit("abc\0only"s));
  EXPECT_FALSE(ParseCommit("\0\0\0\0\0\0\0"s));
  // A time that is not a number does not cost the record: the commit is returned with the default
  // Time.
  auto badTime = ParseCommit("h\0\0a\0e\0soon\0s\0\0"s);
  ASSERT_TRUE(badTime);
  EXPECT_EQ(badTime->Time, Time{});
  // A log stream: every record ends with a NUL of its own; an empty body leaves an empty field.
  auto commits = ParseCommits(
      "a\0\0A\0a@x\0"
      "1\0one\0\0\0\0b\0a\0B\0b@x\0"
      "2\0two\0\0body\n\0"s);
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].Subject, "one");
  EXPECT_EQ(commits[0].Body, "");
  EXPECT_EQ(commits[1].Hash, "b");
  EXPECT_EQ(commits[1].Parents, std::vector<std::string>{"a"});
  EXPECT_EQ(commits[1].Body, "body");
  // A line feed before a record's hash is not part of it; a record cut short at the end is dropped.
  auto cut = ParseCommits(
      "\na\0\0A\0a@x\0"
      "1\0one\0\0\0b\0a\0"s);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].Hash, "a");
  EXPECT_EQ(cut[0].Subject, "one");
  EXPECT_TRUE(ParseCommits(""s).empty());
  // The short form is the first seven characters; a string of just seven comes back whole.
  EXPECT_EQ(ShortHash("0123456789"), "0123456");
  EXPECT_EQ(ShortHash("0123456"), "0123456");
}

class HistoryTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so no test sees another's
  // commits, refs or config.
  support::GitRepo repo;
};

TEST_F(HistoryTest, EmptyRepositoryHasNoHistory) {
  repo.Init();
  // A branch without a commit is a success with an empty list, so callers need no special case for
  // a new repository.
  auto log = OpenOrFail(repo.Dir()).Log(10, true);
  ASSERT_TRUE(log) << Msg(log);
  EXPECT_TRUE(log->empty());
  auto hb = OpenOrFail(repo.Dir()).HeadAndBranch();
  ASSERT_TRUE(hb);
  // Unborn state shows as an empty id together with a branch name; a detached HEAD is the reverse,
  // an id with an empty name.
  EXPECT_EQ(hb->first, "");
  EXPECT_EQ(hb->second, "main");
}

TEST_F(HistoryTest, LogWithRefsBodiesAndFolders) {
  repo.Init().Write("a.txt", "a\n");
  std::string first = repo.CommitAll("first");
  // The remote is added between the two commits, which leaves origin/main on the first one. The
  // decorations, the count of 1 and the unpushed set below all depend on this order.
  repo.AddBareRemote();
  repo.Write("sub/b.txt", "b\n").Add();
  // git joins the two -m texts with a blank line: the first becomes the subject, the second the
  // body, with its own blank line kept.
  repo.Git("commit", "-q", "-m", "second, with comma", "-m", "body line\n\nafter blank");
  repo.Git("tag", "v1");
  Repo r = OpenOrFail(repo.Dir());
  auto log = r.Log(10, true);
  ASSERT_TRUE(log) << Msg(log);
  ASSERT_EQ(log->size(), 2u);
  const Commit& top = (*log)[0];
  EXPECT_EQ(top.Subject, "second, with comma");
  EXPECT_EQ(top.Body, "body line\n\nafter blank");
  EXPECT_EQ(top.Author, "Pelko Test");
  EXPECT_EQ(top.Email, "pelko-test@example.com");
  EXPECT_EQ(top.Parents, std::vector<std::string>{first});
  EXPECT_EQ(top.Refs, (std::vector<Ref>{{"main", RefKind::kLocal, true}, {"v1", RefKind::kTag, false}}));
  EXPECT_EQ((*log)[1].Refs, (std::vector<Ref>{{"origin/main", RefKind::kRemote, false}}));
  EXPECT_TRUE((*log)[1].Parents.empty());

  // Just the second commit touches sub, so the first drops out of this listing.
  auto sub = r.LogWithin(10, false, repo.Join("sub"));
  ASSERT_TRUE(sub) << Msg(sub);
  ASSERT_EQ(sub->size(), 1u);
  EXPECT_EQ((*sub)[0].Subject, "second, with comma");
  auto limited = r.Log(1, false);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 1u);
  // Root is the folder above the work tree, and a path outside the work tree is an error rather
  // than an empty history.
  EXPECT_FALSE(r.LogWithin(1, false, repo.Root()));

  // A tag name works as well as a hash and leads to the commit it points to.
  auto info = r.CommitInfo("v1");
  ASSERT_TRUE(info) << Msg(info);
  EXPECT_EQ(info->Hash, top.Hash);
  EXPECT_EQ(info->Body, top.Body);
  auto bad = r.CommitInfo("nosuch");
  ASSERT_FALSE(bad);
  EXPECT_EQ(r.Count(first, "HEAD"), 1);
  // An unknown revision counts as 0 instead of failing, so a 0 from Count does not prove that both
  // names exist. CommitInfo reports an error for the same name.
  EXPECT_EQ(r.Count("nosuch", "HEAD"), 0);
  auto unpushed = r.Unpushed(10);
  ASSERT_TRUE(unpushed);
  EXPECT_EQ(*unpushed, std::set<std::string>{top.Hash});

  // The handle opened before the detach must notice it: HEAD now comes first in the decorations as
  // an entry of its own.
  repo.Git("checkout", "-q", "--detach", "HEAD");
  auto detached = r.Log(1, false);
  ASSERT_TRUE(detached);
  EXPECT_EQ((*detached)[0].Refs[0], (Ref{"HEAD", RefKind::kDetached, false}));
}

// A commit for fast-import: its ref, time, subject and parents' marks (marks count from 1 in the
// order made; the first parent first).
struct Made {
  std::string ref;
  int64_t time;
  std::string subject;
  // An empty list gives a root commit when the ref is new to the stream. For a ref that already
  // has a commit, fast-import would take that one as the parent, so later commits name theirs.
  std::vector<int> parents;
};
// Writes all commits as one fast-import stream, far quicker than a git commit for each, and with
// dates and parents chosen freely. A parent's mark must belong to an earlier element, because the
// stream is read front to back.
void fastImport(support::GitRepo& repo, const std::vector<Made>& commits) {
  std::string s;
  for (size_t i = 0; i < commits.size(); ++i) {
    const Made& c = commits[i];
    // The data line gives the subject's length in bytes, without the line feed written after it.
    s += fmt::format(
        "commit {}\nmark :{}\nauthor A <a@example.com> {} +0000\ncommitter A <a@example.com> {} +0000\n"
        "data {}\n{}\n",
        c.ref, i + 1, c.time, c.time, c.subject.size(), c.subject);
    // fast-import expects "from" before any "merge", and both before the file changes. Parents {4,
    // 5} become "from :4" and "merge :5".
    for (size_t k = 0; k < c.parents.size(); ++k)
      s += fmt::format("{} :{}\n", k == 0 ? "from" : "merge", c.parents[k]);
    const std::string text = fmt::format("{}\n", i);
    // Commits take turns on three files, and each writes its own index, so every commit changes
    // content. Index 7 writes "7\n" to f1.txt with a data length of 2.
    s += fmt::format("M 100644 inline f{}.txt\ndata {}\n{}\n", i % 3, text.size(), text);
  }
  repo.FastImport(s);
}

TEST_F(HistoryTest, APagedLogListsHashesAndParentsPastItsFirstPage) {
  repo.Init();
  std::vector<Made> made;
  // Zero means no commit yet, which is free for that use because marks start at 1.
  int tip = 0;  // the mark of main's last commit
  for (int i = 0; i < 30; ++i) {
    const int64_t t = 1700000000 + 10 * i;
    std::vector<int> parents;
    if (tip != 0) parents.push_back(tip);
    // Every fifth commit merges a side commit made on the one before.
    if (i % 5 == 4) {
      // The side commit is dated between its parent and the merge: for i = 4 it gets 1700000035,
      // between 1700000030 and 1700000040. All dates differ and rise from parent to child, so the
      // order of the listing is settled.
      made.push_back({"refs/heads/side", t - 5, fmt::format("side {}", i), {tip}});
      // The size after the push is the mark of the side commit just added: at i = 4 it is mark 5,
      // and the merge becomes mark 6 with parents {4, 5}.
      parents.push_back(static_cast<int>(made.size()));
    }
    made.push_back({"refs/heads/main", t, fmt::format("commit {}", i), parents});
    tip = static_cast<int>(made.size());
  }
  fastImport(repo, made);
  Repo r = OpenOrFail(repo.Dir());
  // There are 36 commits, 30 on main and 6 on the side, so a limit of 100 cuts nothing and this
  // list serves as the reference for the paged one.
  auto whole = r.LogWithin(100, false, repo.Dir());
  ASSERT_TRUE(whole) << Msg(whole);
  ASSERT_EQ(whole->size(), made.size());
  auto paged = r.LogPagedWithin(100, false, repo.Dir(), 10);
  ASSERT_TRUE(paged) << Msg(paged);
  ASSERT_EQ(paged->size(), whole->size());
  for (size_t i = 0; i < whole->size(); ++i) {
    const Commit& w = (*whole)[i];
    const Commit& p = (*paged)[i];
    EXPECT_EQ(p.Hash, w.Hash) << i;
    EXPECT_EQ(p.Parents, w.Parents) << i;
    // The first ten entries are complete. From index 10 on, hash and parents are still filled in,
    // enough to draw the graph, and Partial tells that the other fields have to be fetched.
    EXPECT_EQ(p.Partial, i >= 10) << i;
    if (i < 10) {
      EXPECT_EQ(p.Subject, w.Subject) << i;
      EXPECT_EQ(p.Author, w.Author) << i;
      EXPECT_EQ(p.Time, w.Time) << i;
      EXPECT_EQ(p.Refs, w.Refs) << i;
    } else {
      EXPECT_EQ(p.Subject, "") << i;
    }
  }
  EXPECT_FALSE(whole->front().Partial);
  // The later commits' other fields, read by hash in the order asked.
  std::vector<std::string> hashes = {(*paged)[25].Hash, (*paged)[12].Hash, (*paged)[33].Hash};
  auto details = r.CommitDetails(hashes);
  ASSERT_TRUE(details) << Msg(details);
  ASSERT_EQ(details->size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const Commit& w =
        *std::find_if(whole->begin(), whole->end(), [&](const Commit& c) { return c.Hash == hashes[k]; });
    EXPECT_EQ((*details)[k].Hash, hashes[k]);
    EXPECT_EQ((*details)[k].Subject, w.Subject);
    EXPECT_EQ((*details)[k].Parents, w.Parents);
    EXPECT_FALSE((*details)[k].Partial);
  }
  // Nothing asked gives an empty success. A string that looks like an option is refused, and one
  // hash that names no commit fails the call.
  EXPECT_TRUE(r.CommitDetails({})->empty());
  EXPECT_FALSE(r.CommitDetails({"--all"}));
  EXPECT_FALSE(r.CommitDetails({std::string(40, 'f')}));
  // A folder's history keeps the commits' own parents, as LogWithin gives them.
  auto sub = r.LogPagedWithin(100, false, repo.Join("f1.txt"), 3);
  auto subWhole = r.LogWithin(100, false, repo.Join("f1.txt"));
  ASSERT_TRUE(sub && subWhole) << Msg(sub) << Msg(subWhole);
  ASSERT_EQ(sub->size(), subWhole->size());
  ASSERT_GT(sub->size(), 3u);
  for (size_t i = 0; i < sub->size(); ++i) {
    EXPECT_EQ((*sub)[i].Hash, (*subWhole)[i].Hash) << i;
    EXPECT_EQ((*sub)[i].Parents, (*subWhole)[i].Parents) << i;
    EXPECT_EQ((*sub)[i].Partial, i >= 3) << i;
  }
  // Every branch, remote branch and tag: a commit only a tag reaches is listed too.
  repo.Git("tag", "lone", repo.Git("commit-tree", "-m", "lone", (*whole)[0].Hash + "^{tree}").substr(0, 40));
  // The true argument widens the walk from HEAD to all refs. The tagged commit was made without a
  // parent and no branch leads to it, hence 36 + 1 = 37 entries.
  auto allWhole = r.LogWithin(100, true, repo.Dir());
  auto allPaged = r.LogPagedWithin(100, true, repo.Dir(), 10);
  ASSERT_TRUE(allWhole && allPaged) << Msg(allWhole) << Msg(allPaged);
  ASSERT_EQ(allWhole->size(), made.size() + 1);
  ASSERT_EQ(allPaged->size(), allWhole->size());
  for (size_t i = 0; i < allWhole->size(); ++i) {
    EXPECT_EQ((*allPaged)[i].Hash, (*allWhole)[i].Hash) << i;
    EXPECT_EQ((*allPaged)[i].Parents, (*allWhole)[i].Parents) << i;
    if (i < 10) {
      EXPECT_EQ((*allPaged)[i].Subject, (*allWhole)[i].Subject) << i;
    }
  }
  // A count within the page is LogWithin itself; the limit cuts the listing.
  auto small = r.LogPagedWithin(5, false, repo.Dir(), 10);
  ASSERT_TRUE(small);
  ASSERT_EQ(small->size(), 5u);
  EXPECT_FALSE(small->back().Partial);
  // 20 lies above the page of 10 and below the 36 commits, so here the limit has to stop the
  // partial part of the listing.
  auto cut = r.LogPagedWithin(20, false, repo.Dir(), 10);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 20u);
}

TEST_F(HistoryTest, APagedLogOfSkewedDatesCompletesItsFirstPage) {
  repo.Init();
  // B is A's child with an earlier date: git's plain order shows A before B, the date order B
  // first (children before their parents), so the first page in date order holds a commit the
  // plain-order page read beside the listing does not.
  fastImport(repo, {{"refs/heads/main", 1700000000, "root", {}},
                    {"refs/heads/main", 1700000500, "A", {1}},
                    {"refs/heads/side", 1700000100, "B", {2}},
                    {"refs/heads/main", 1700001000, "M", {2, 3}}});
  Repo r = OpenOrFail(repo.Dir());
  auto whole = r.LogWithin(10, false, repo.Dir());
  ASSERT_TRUE(whole) << Msg(whole);
  ASSERT_EQ(whole->size(), 4u);
  ASSERT_EQ((*whole)[1].Subject, "B");
  // With a page of 2 the date order starts M, B while git's plain order starts M, A. B's fields
  // are therefore missing from the plain page and have to be read separately.
  auto paged = r.LogPagedWithin(10, false, repo.Dir(), 2);
  ASSERT_TRUE(paged) << Msg(paged);
  ASSERT_EQ(paged->size(), 4u);
  EXPECT_EQ((*paged)[0].Subject, "M");
  EXPECT_EQ((*paged)[1].Subject, "B");
  EXPECT_FALSE((*paged)[1].Partial);
  EXPECT_EQ((*paged)[1].Hash, (*whole)[1].Hash);
  // A is partial although the plain-order page held it: completeness goes by position in the list,
  // not by what happened to be read.
  EXPECT_TRUE((*paged)[2].Partial);
  EXPECT_EQ((*paged)[2].Hash, (*whole)[2].Hash);
  EXPECT_EQ((*paged)[3].Parents, std::vector<std::string>{});
}

TEST_F(HistoryTest, APagedLogOfAnEmptyRepositoryIsEmpty) {
  repo.Init();
  // The count of 500 is above the page of 100, so this takes the paged route, which must also
  // treat missing commits as an empty list.
  auto log = OpenOrFail(repo.Dir()).LogPagedWithin(500, true, repo.Dir(), 100);
  ASSERT_TRUE(log) << Msg(log);
  EXPECT_TRUE(log->empty());
}

TEST_F(HistoryTest, CommitFilesOfRootRenameAndCopy) {
  repo.Init().Write("z.txt", "z\n").Write("a.txt", "some content long enough to be found again\n");
  repo.CommitAll("root");
  Repo r = OpenOrFail(repo.Dir());
  auto root = r.CommitInfo("HEAD");
  ASSERT_TRUE(root);
  // A root commit has no parent to compare with, so its files all count as added, in path order
  // and with full paths.
  auto files = r.CommitFiles(*root);
  ASSERT_TRUE(files) << Msg(files);
  EXPECT_EQ(*files, (std::vector<CommitFile>{{repo.Join("a.txt"), "", 'A'}, {repo.Join("z.txt"), "", 'A'}}));
  repo.Git("mv", "a.txt", "moved a.txt");
  repo.Write("z.txt", "zz\n").Add();
  repo.Commit("rename");
  auto c = r.CommitInfo("HEAD");
  ASSERT_TRUE(c);
  files = r.CommitFiles(*c);
  ASSERT_TRUE(files) << Msg(files);
  // A rename is one entry, the new path first and the old one second, instead of a deletion and an
  // addition. The space in the new name must come through unquoted.
  EXPECT_EQ(*files, (std::vector<CommitFile>{{repo.Join("moved a.txt"), repo.Join("a.txt"), 'R'},
                                             {repo.Join("z.txt"), "", 'M'}}));
}

TEST_F(HistoryTest, BranchesAndUpstreams) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.AddBareRemote();
  // This creates refs/remotes/origin/HEAD, an alias that must not appear as a branch. The three
  // entries expected below are newer, main and origin/main.
  repo.Git("remote", "set-head", "origin", "main");
  repo.Checkout("newer", true).Write("b.txt", "b\n").CommitAll("newer commit");
  Repo r = OpenOrFail(repo.Dir());
  auto list = r.BranchList();
  ASSERT_TRUE(list) << Msg(list);
  ASSERT_EQ(list->size(), 3u);
  // The branch with the later commit stands ahead of main, so this list is not in name order,
  // unlike the local names from Branches below.
  EXPECT_EQ((*list)[0].Name, "newer");
  EXPECT_EQ((*list)[0].Subject, "newer commit");
  EXPECT_FALSE((*list)[0].Remote);
  bool sawRemote = false;
  for (const auto& b : *list) {
    EXPECT_FALSE(b.Name.ends_with("/HEAD"));
    if (b.Name == "origin/main") sawRemote = b.Remote;
  }
  EXPECT_TRUE(sawRemote);
  EXPECT_EQ(*r.Branches(), (std::vector<std::string>{"main", "newer"}));
  EXPECT_EQ(*r.Remotes(), std::vector<std::string>{"origin"});
  // No upstream is a successful false, not an error. The answer follows the branch checked out, so
  // it turns true on main.
  EXPECT_EQ(*r.HasUpstream(), false);
  repo.Checkout("main");
  EXPECT_EQ(*r.HasUpstream(), true);
  ASSERT_TRUE(r.CreateTag("t1", "HEAD", ""));
  ASSERT_TRUE(r.CreateTag("t2", "HEAD", "annotated"));
  EXPECT_EQ(*r.Tags(), (std::vector<std::string>{"t1", "t2"}));
  ASSERT_TRUE(r.CreateBranch("from-newer", "newer"));
  ASSERT_TRUE(r.Switch("from-newer", false));
  EXPECT_EQ(repo.CurrentBranch(), "from-newer");
  // The second argument makes the branch before switching to it; with false the branch has to
  // exist.
  ASSERT_TRUE(r.Switch("created", true));
  EXPECT_EQ(repo.CurrentBranch(), "created");
  ASSERT_TRUE(r.Checkout("main"));
  // Checkout goes to the commit and detaches HEAD even when given a branch name, while Switch
  // stays on the branch.
  EXPECT_EQ(repo.CurrentBranch(), "HEAD");
  auto hb = r.HeadAndBranch();
  ASSERT_TRUE(hb);
  EXPECT_EQ(hb->second, "");
  EXPECT_EQ(hb->first, r.Head());
}

// git's own answer for HEAD in a folder: "rev-parse --verify -q HEAD" (empty when unborn) and
// "symbolic-ref -q HEAD" without refs/heads/ (empty when detached).
std::pair<std::string, std::string> gitHead(support::GitRepo& repo, const std::string& dir) {
  // Both commands exit with failure when they have no answer; -q keeps them silent, and the empty
  // output then stands for unborn or detached.
  auto id = repo.Run({"rev-parse", "--verify", "-q", "HEAD"}, dir);
  auto ref = repo.Run({"symbolic-ref", "-q", "HEAD"}, dir);
  std::string branch(base::TrimSpace(ref.out));
  // Eleven is the length of "refs/heads/", so refs/heads/feature/x becomes feature/x. A ref
  // outside that folder keeps its full name.
  if (branch.starts_with("refs/heads/")) branch.erase(0, 11);
  return {std::string(base::TrimSpace(id.out)), branch};
}

// HEAD read from the ref files equals git's answer on a table of repositories, with no child;
// HeadAndBranch and HeadAndBranchOn give the same answer.
TEST_F(HistoryTest, HeadOnFilesEqualsGitOnEveryPlainRepository) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.Git("checkout", "-q", "-b", "feature/x");
  repo.Write("a.txt", "b\n").CommitAll("second");
  Repo r = OpenOrFail(repo.Dir());
  // The folder is passed beside the handle because a linked worktree has a HEAD of its own. The
  // expected branch checks the fixture too: without it, two equal but wrong answers would pass.
  auto same = [&](Repo& handle, const std::string& dir, const std::string& expected) {
    const auto want = gitHead(repo, dir);
    EXPECT_EQ(want.second, expected);
    // Created after gitHead, whose two git commands would otherwise be counted.
    support::GitCounter counter;
    auto files = handle.HeadOnFiles();
    auto hb = handle.HeadAndBranch();
    auto on = handle.HeadAndBranchOn(expected);
    EXPECT_EQ(counter.Calls().size(), 0u) << counter.Listing();
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, want);
    ASSERT_TRUE(hb) << Msg(hb);
    EXPECT_EQ(*hb, want);
    ASSERT_TRUE(on) << Msg(on);
    EXPECT_EQ(*on, want);
    EXPECT_EQ(handle.Head(), want.first);
  };
  {
    SCOPED_TRACE("a loose ref below a folder");
    same(r, repo.Dir(), "feature/x");
  }
  {
    SCOPED_TRACE("a branch packed only");
    repo.Git("pack-refs", "--all", "--prune");
    // Makes sure the case is real: with the loose file still there, packed-refs would not be
    // consulted for this branch.
    ASSERT_FALSE(base::Exists(repo.Join(".git/refs/heads/feature/x")));
    same(r, repo.Dir(), "feature/x");
  }
  {
    SCOPED_TRACE("a loose ref beside an older packed line");
    // The commit writes a new loose file while packed-refs keeps the previous id. The loose one
    // has to win, or HEAD would appear one commit behind.
    repo.Write("a.txt", "c\n").CommitAll("third");
    ASSERT_TRUE(base::Exists(repo.Join(".git/refs/heads/feature/x")));
    same(r, repo.Dir(), "feature/x");
  }
  {
    SCOPED_TRACE("a linked worktree");
    const std::string tree = repo.AddWorktree("linked", "side");
    Repo w = OpenOrFail(tree);
    same(w, tree, "side");
    // The worktree's HEAD is its own but its branches are shared, so packing in the main
    // repository moves side into the shared packed-refs file.
    repo.Git("pack-refs", "--all", "--prune");
    same(w, tree, "side");
  }
  {
    SCOPED_TRACE("detached");
    repo.Git("checkout", "-q", "--detach");
    same(r, repo.Dir(), "");
  }
  {
    SCOPED_TRACE("an unborn branch");
    repo.Git("checkout", "-q", "--orphan", "fresh");
    // packed-refs exists by now but has no line for fresh, so the files can still say that the
    // branch has no commit.
    same(r, repo.Dir(), "fresh");
    EXPECT_EQ(gitHead(repo, repo.Dir()).first, "");
  }
}

// A branch kept only in packed-refs: the answer read from a file that has settled is given again
// while the file looks the same, and each rewrite, settled or fresh (written in place within the
// racy window, its look unchanged but for its times), gives git's new answer.
TEST_F(HistoryTest, HeadOnFilesFollowsEveryRewriteOfPackedRefs) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  const std::string first(base::TrimSpace(repo.Git("rev-parse", "HEAD")));
  repo.Write("a.txt", "b\n").CommitAll("second");
  const std::string second(base::TrimSpace(repo.Git("rev-parse", "HEAD")));
  repo.Git("pack-refs", "--all", "--prune");
  Repo r = OpenOrFail(repo.Dir());
  // Compares with git and with a known id; the id shows that the rewrite under test really changed
  // the answer.
  auto same = [&](const std::string& id) {
    auto files = r.HeadOnFiles();
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, gitHead(repo, repo.Dir()));
    EXPECT_EQ(files->first, id);
  };
  same(second);
  // Past the racy window the answer is kept; the same look gives it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  same(second);
  same(second);
  // git rewrites the file through a new one.
  repo.Git("update-ref", "refs/heads/main", first);
  repo.Git("pack-refs", "--all", "--prune");
  ASSERT_FALSE(base::Exists(repo.Join(".git/refs/heads/main")));
  same(first);
  // The same bytes but one id, written in place at once: the same size and file.
  const std::string packed = repo.Join(".git/packed-refs");
  auto text = base::ReadFile(packed);
  ASSERT_TRUE(text);
  std::string changed = base::ReplaceAll(*text, first, second);
  // Guards against a replacement that found nothing. Both ids have the same length, so the file
  // size cannot give the change away.
  ASSERT_NE(changed, *text);
  ASSERT_TRUE(base::WriteFile(packed, changed));
  same(second);
}

// Where the files cannot vouch for git's answer, none is read from them and git's answer is the
// one given.
TEST_F(HistoryTest, HeadOnFilesLeavesUnusualFilesToGit) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  auto toGit = [&](const std::string& what) {
    SCOPED_TRACE(what);
    // The file reader declines instead of guessing. HeadAndBranch may then fail, but if it
    // answers, the answer must be git's.
    EXPECT_EQ(r.HeadOnFiles(), std::nullopt);
    auto hb = r.HeadAndBranch();
    const auto want = gitHead(repo, repo.Dir());
    if (hb) {
      EXPECT_EQ(*hb, want);
    }
  };
  const std::string head(base::TrimSpace(repo.Git("rev-parse", "HEAD")));
  const std::string ref = repo.Join(".git/refs/heads/main");
  ASSERT_TRUE(base::Exists(ref));
  ASSERT_TRUE(base::WriteFile(ref, head));  // no line feed
  toGit("a ref file without its line feed");
  ASSERT_TRUE(base::WriteFile(ref, head + "\n" + head + "\n"));
  toGit("a ref file of two lines");
  // Restores the proper form and shows that the same handle reads the files again: a refusal is
  // not remembered.
  ASSERT_TRUE(base::WriteFile(ref, head + "\n"));
  EXPECT_NE(r.HeadOnFiles(), std::nullopt);

  repo.Git("pack-refs", "--all", "--prune");
  const std::string packed = repo.Join(".git/packed-refs");
  auto text = base::ReadFile(packed);
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->starts_with("# pack-refs with:"));
  // Drops the first line, the header, and leaves the ref lines as they were.
  ASSERT_TRUE(base::WriteFile(packed, text->substr(text->find('\n') + 1)));
  toGit("a packed-refs file without its header");
  ASSERT_TRUE(base::WriteFile(packed, "# pack-refs with: peeled\n" + text->substr(text->find('\n') + 1)));
  toGit("a packed-refs file not said to be sorted");
  ASSERT_TRUE(base::WriteFile(packed, *text));
  EXPECT_NE(r.HeadOnFiles(), std::nullopt);

  repo.Git("symbolic-ref", "HEAD", "refs/heads/x@y");
  toGit("an unusual branch name");
  repo.Git("symbolic-ref", "HEAD", "refs/remotes/origin/main");
  toGit("HEAD naming a ref outside refs/heads");
  // HEAD names a plain branch again, so the reftable folder alone is the reason for the refusal
  // that follows.
  repo.Git("symbolic-ref", "HEAD", "refs/heads/main");
  ASSERT_TRUE(base::MakeDir(repo.Join(".git/reftable")));
  toGit("a reftable folder");
}

// An unborn HEAD as the ref files say it plainly: true before a first commit, false once the
// branch has a loose ref or HEAD is detached, none where the files cannot tell (a packed-refs file
// that may hold the branch, a linked worktree, a HEAD that is a link or names an unusual ref).
TEST_F(HistoryTest, UnbornOnFilesSaysOnlyWhatThePlainFilesSay) {
  repo.Init();
  Repo r = OpenOrFail(repo.Dir());
  // Turns the three possible answers into words, so a failed check prints which one came back.
  auto unborn = [&]() -> std::string {
    std::optional<bool> u = r.UnbornOnFiles();
    return u ? (*u ? "unborn" : "born") : "unknown";
  };
  EXPECT_EQ(unborn(), "unborn");
  repo.Write("a.txt", "a\n").CommitAll("first");
  EXPECT_EQ(unborn(), "born");
  const std::string tree = repo.AddWorktree("linked", "side");
  // The worktree's branch has a commit, but in a linked worktree this shortcut gives no answer
  // either way.
  EXPECT_EQ(OpenOrFail(tree).UnbornOnFiles(), std::nullopt);
  repo.Git("checkout", "-q", "--detach");
  EXPECT_EQ(unborn(), "born");
  repo.Git("checkout", "-q", "--orphan", "fresh");
  EXPECT_EQ(unborn(), "unborn");
  repo.Git("pack-refs", "--all", "--prune");
  // The packed file does not hold fresh, yet its mere presence makes the answer unknown.
  // HeadOnFiles goes further in the same situation and reports the unborn branch.
  EXPECT_EQ(unborn(), "unknown");

  // A second repository without commits or a packed-refs file, so in each case below HEAD alone
  // decides the answer.
  support::GitRepo odd;
  odd.Init();
  Repo o = OpenOrFail(odd.Dir());
  odd.Git("symbolic-ref", "HEAD", "refs/heads/x@y");
  EXPECT_EQ(o.UnbornOnFiles(), std::nullopt);
  odd.Git("symbolic-ref", "HEAD", "refs/remotes/origin/main");
  EXPECT_EQ(o.UnbornOnFiles(), std::nullopt);
  odd.Git("symbolic-ref", "HEAD", "refs/heads/feature/x");
  EXPECT_EQ(o.UnbornOnFiles(), std::optional<bool>(true));
  ASSERT_TRUE(base::Remove(odd.Join(".git/HEAD")));
  ASSERT_TRUE(base::WriteFile(odd.Join(".git/HEAD.real"), "ref: refs/heads/main\n", 0644));
  // Read through the link, HEAD would plainly name an unborn main; being a link is enough to
  // withhold the answer. No git command runs after HEAD is replaced, just the handle opened
  // earlier.
  ASSERT_TRUE(base::Symlink("HEAD.real", odd.Join(".git/HEAD")));
  EXPECT_EQ(o.UnbornOnFiles(), std::nullopt);
}

TEST_F(HistoryTest, BranchNamesAreChecked) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  // Empty names, outer spaces and a leading dash share one fixed message. A leading dash matters
  // most, since git would take the name as an option.
  for (std::string bad : {"", " lead", "trail ", "-d", "--force"}) {
    auto st = r.CheckBranchName(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Message(), "invalid branch name");
  }
  EXPECT_FALSE(r.CheckBranchName("a..b"));
  EXPECT_TRUE(r.CheckBranchName("feature/x"));
  // To git switch a lone dash means the previous branch, so it is refused as a name. A start point
  // that looks like an option is refused too.
  EXPECT_FALSE(r.Switch("-", false));
  EXPECT_FALSE(r.CreateBranch("x", "--orphan"));
}

// CheckBranchName against git's own "check-ref-format --branch" in the same repository, over
// names built from the pieces git's rules are about: the same answer for every one.
TEST_F(HistoryTest, BranchNamesAnswerAsGitDoes) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  std::vector<std::string> names = {
      "main",         "feature/x", "a/b/c",    "HEAD",     "x/HEAD", "HEAD/x", "@",       "a@b",  "a@{b",
      "@{-1}",        "a@",        "foo.lock", "a.lock/b", "a/.b",   "a/b.",   "a..b",    "a//b", "/a",
      "a/",           ".a",        "a.",       "é",        "多窗口", "a~",     "a^",      "a:b",  "a?",
      "a*",           "a[b",       "a\\b",     "a b",      "a\tb",   "a\x7f",  "a\x01",   "-a",   "a-",
      "refs/heads/x", "_",         "a.b",      "a/b.c",    "v1.2.3", "lock",   "x.lock.y"};
  const std::vector<std::string> pieces = {"a", "Z9",    ".",    "/", "-", "_", "@",
                                           "{", ".lock", "HEAD", "é", " ", "*"};
  // Thirteen pieces alone, in pairs, and each pair with four endings: 13 + 169 * 5 = 858 names on
  // top of the list above. "a" with ".lock" gives a.lock, for example, which git refuses.
  for (const std::string& p : pieces) {
    names.push_back(p);
    for (const std::string& q : pieces) {
      names.push_back(p + q);
      for (const char* t : {"a", ".", "/", ".lock"}) names.push_back(p + q + t);
    }
  }
  for (const std::string& name : names) {
    base::Command cmd;
    // The name is an argument of its own with no shell in between, so spaces, stars and
    // backslashes reach git unchanged.
    cmd.argv = {"git", "check-ref-format", "--branch", name};
    cmd.dir = repo.Dir();
    auto git = base::Run(cmd);
    ASSERT_TRUE(git) << git.error().Message();
    // The exit status is git's verdict, and both acceptance and refusal must agree. The name is
    // quoted in the message because some contain control bytes.
    EXPECT_EQ(static_cast<bool>(r.CheckBranchName(name)), git->Success()) << base::Quote(name);
  }
}

// A plain name is answered without a child; any other still asks git.
TEST_F(HistoryTest, PlainBranchNamesStartNoGit) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  // The repository's first child also reads its filter settings once.
  ASSERT_TRUE(r.CheckBranchName("warm@up"));
  // Created after the warm-up call, whose at sign sent it to git, so the one-time settings read
  // stays out of the count.
  support::GitCounter counter;
  EXPECT_TRUE(r.CheckBranchName("feature/x-1.2"));
  EXPECT_TRUE(counter.Calls().empty());
  EXPECT_TRUE(r.CheckBranchName("a@b"));
  EXPECT_FALSE(r.CheckBranchName("HEAD"));
  // The exact list shows one git call for each name, whether git accepts it, as with a@b, or
  // refuses it, as with HEAD.
  EXPECT_EQ(counter.Calls(),
            (std::vector<std::string>{"check-ref-format --branch a@b", "check-ref-format --branch HEAD"}));
}

TEST_F(HistoryTest, SwitchToABranchOfAnotherWorktree) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  std::string other = repo.AddWorktree("other", "taken");
  Repo r = OpenOrFail(repo.Dir());
  auto st = r.Switch("taken", false);
  ASSERT_FALSE(st);
  // Callers can recognise this case by its error kind without parsing text; the message adds the
  // folder where the branch is in use.
  EXPECT_TRUE(base::Is(st.error(), kWorktreeInUse));
  EXPECT_EQ(st.error().Message(), "branch \"taken\" is checked out in " + other);
}

TEST_F(HistoryTest, BlameOfCommittedAndUnsavedLines) {
  repo.Init().Write("f.txt", "one\ntwo\n");
  std::string c = repo.CommitAll("add f");
  Repo r = OpenOrFail(repo.Dir());
  // Lines count from 0, so 1 is "two". The third argument is the text to blame, which may differ
  // from the file on disk.
  auto b = r.BlameLine(repo.Join("f.txt"), 1, "one\ntwo\n");
  ASSERT_TRUE(b) << Msg(b);
  EXPECT_EQ(b->Commit, c);
  EXPECT_EQ(b->Author, "Pelko Test");
  EXPECT_EQ(b->Summary, "add f");
  EXPECT_EQ(b->Time, Time(std::chrono::seconds(1700000000)));
  auto edited = r.BlameLine(repo.Join("f.txt"), 1, "one\nchanged in the editor\n");
  ASSERT_TRUE(edited) << Msg(edited);
  // An empty Commit marks a line that is in no commit yet. The file itself was not changed; the
  // edit exists in the passed text alone.
  EXPECT_EQ(edited->Commit, "");
  EXPECT_FALSE(r.BlameLine(repo.Join("f.txt"), 5, "one\n"));
}

}  // namespace
}  // namespace oskel::git
