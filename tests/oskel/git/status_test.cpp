/*
 * Checks how the output of git status, as NUL-separated records, becomes a Status with branch data
 * and a list of Entry values. The first tests need no repository: they ask single entries about
 * their state, then pass literal records to ParseStatus and, in growing prefixes, to StatusParser.
 * The StatusTest cases build real repositories through the support fixture, bring them into one
 * state each, and read them through Repo::Status. Entries are looked up by absolute path, since
 * that is what the parser's path callback and the real reads both produce.
 */
#include <algorithm>

#include "base/path.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

// The result points into st.Entries, so it is valid only while that Status is neither changed nor
// destroyed; a caller that reads the status again must look the entry up again. A path that is not
// listed gives nullptr, which the tests also use to prove absence.
const Entry* find(const Status& st, const std::string& path) {
  auto it =
      std::find_if(st.Entries.begin(), st.Entries.end(), [&](const Entry& e) { return e.Path == path; });
  return it == st.Entries.end() ? nullptr : &*it;
}

// In each pair x is the index side and y the work tree side, with '.' for no change. A conflict
// pair is neither staged nor unstaged: UD gives only conflicted and the letter C. When both sides
// changed, the work tree letter wins, so AM shows M. A submodule is dirty for modified or
// untracked content ("S.M.", "S..U") but not for new commits alone ("SC..").
TEST(StatusEntry, Questions) {
  struct Case {
    char x, y;
    std::string sub;
    bool conflicted, staged, unstaged, dirty;
    char letter;
  } cases[] = {
      {'M', '.', "", false, true, false, false, 'M'},    {'.', 'M', "", false, false, true, false, 'M'},
      {'A', 'M', "", false, true, true, false, 'M'},     {'R', '.', "", false, true, false, false, 'R'},
      {'?', '?', "", false, false, false, false, 'U'},   {'U', 'U', "", true, false, false, false, 'C'},
      {'A', 'A', "", true, false, false, false, 'C'},    {'D', 'D', "", true, false, false, false, 'C'},
      {'U', 'D', "", true, false, false, false, 'C'},    {'.', 'M', "SC..", false, false, true, false, 'M'},
      {'.', 'M', "S.M.", false, false, true, true, 'M'}, {'.', 'M', "S..U", false, false, true, true, 'M'},
  };
  for (const auto& c : cases) {
    Entry e{"/r/p", "", c.x, c.y, c.sub};
    // Names the failing row by its letters and submodule field, because the expectations below are
    // shared by the whole table.
    SCOPED_TRACE((std::string{c.x, c.y} + " " + c.sub));
    EXPECT_EQ(e.Conflicted(), c.conflicted);
    EXPECT_EQ(e.Staged(), c.staged);
    EXPECT_EQ(e.Unstaged(), c.unstaged);
    EXPECT_EQ(e.Dirty(), c.dirty);
    EXPECT_EQ(e.Submodule(), !c.sub.empty());
    EXPECT_EQ(e.Letter(), c.letter);
  }
}

TEST(StatusParse, RecordsAndMalformedOnes) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; as a plain C string the text would end at the first one.
  // Each record that starts with a digit also begins a new literal, because "\01" written in one
  // piece would be read as a single octal escape instead of a NUL and a 1.
  std::string out =
      "# branch.oid (initial)\0# branch.head main\0# branch.upstream origin/main\0"
      "# branch.ab +3 -2\0"
      "1 .M N... 100644 100644 100644 aaa bbb a file.txt\0"
      "2 R. N... 100644 100644 100644 aaa bbb R100 new name.txt\0old name.txt\0"
      "2 C. N... 100644 100644 100644 aaa aaa C75 copy.txt\0src.txt\0"
      "u UU N... 100644 100644 100644 100644 a b c both.txt\0"
      "? dir/un tracked.txt\0"
      "1 .M N... short\0"
      "1 XYZ N... 100644 100644 100644 aaa bbb bad.txt\0"
      "! ignored.txt\0x\0"s;
  // The callback turns each repository path into the stored one, here by putting "/r/" in front.
  // The object id "(initial)" means that there is no commit yet and leaves Head empty, and "+3 -2"
  // becomes Ahead 3 and Behind 2.
  Status st = ParseStatus(out, [](std::string_view p) { return "/r/" + std::string(p); });
  EXPECT_EQ(st.Head, "");
  EXPECT_EQ(st.Branch, "main");
  EXPECT_EQ(st.Upstream, "origin/main");
  EXPECT_EQ(st.Ahead, 3);
  EXPECT_EQ(st.Behind, 2);
  // Five entries remain: the short record, the one with three state letters and the ignored file
  // are dropped without disturbing their neighbours. A rename or copy takes two NUL-terminated
  // fields, the new path first and the source after it, so the source must not turn up as an entry
  // of its own.
  std::vector<Entry> want = {
      {"/r/a file.txt", "", '.', 'M', ""},         {"/r/new name.txt", "/r/old name.txt", 'R', '.', ""},
      {"/r/copy.txt", "/r/src.txt", 'C', '.', ""}, {"/r/both.txt", "", 'U', 'U', ""},
      {"/r/dir/un tracked.txt", "", '?', '?', ""},
  };
  EXPECT_EQ(st.Entries, want);
  Status detached = ParseStatus("# branch.oid abc\0# branch.head (detached)\0"s,
                                [](std::string_view p) { return std::string(p); });
  EXPECT_EQ(detached.Head, "abc");
  EXPECT_EQ(detached.Branch, "");
}

// The output fed in two pieces, cut at every byte, and in pieces of every size gives the status
// of the whole: a record (and a rename with its source) is parsed only once complete.
TEST(StatusParse, InPiecesAsOfTheWhole) {
  using namespace std::string_literals;
  const std::string out =
      "# branch.oid abc\0# branch.head main\0# branch.ab +1 -0\0"
      "1 .M N... 100644 100644 100644 aaa bbb a file.txt\0"
      "2 R. N... 100644 100644 100644 aaa bbb R100 new name.txt\0old name.txt\0"
      "1 .M SC.. 160000 160000 160000 ccc ccc sub\0"
      "1 .M N... short\0"
      "u AA N... 000000 100644 100644 100644 0 a b both.txt\0"
      "? un tracked.txt\0"s;
  auto abs = [](std::string_view p) { return "/r/" + std::string(p); };
  const Status whole = ParseStatus(out, abs);
  // Pins the whole parse first, so that the comparisons below cannot agree on a wrong result. Six
  // path records are well formed or not: five become entries and the short one is dropped.
  ASSERT_EQ(whole.Entries.size(), 5u);
  EXPECT_EQ(whole.Entries[1].Orig, "/r/old name.txt");
  EXPECT_EQ(whole.Entries[2].Sub, "SC..");
  EXPECT_EQ(whole.Ahead, 1);
  // Both ends are included: cut 0 feeds nothing before Finish, and the last cut feeds everything,
  // so Finish must not add the entries twice.
  for (size_t cut = 0; cut <= out.size(); ++cut) {
    StatusParser parser(abs);
    // Feed is given all the output read so far, not just the new piece, and Finish is given the
    // complete output.
    parser.Feed(std::string_view(out).substr(0, cut));
    EXPECT_EQ(parser.Finish(out), whole) << "cut at " << cut;
  }
  for (size_t step = 1; step <= 64; ++step) {
    StatusParser parser(abs);
    // Stops short of the full length, so the last piece reaches the parser only through Finish.
    // With step 64 the prefixes are 64, 128 and so on.
    for (size_t n = step; n < out.size(); n += step) parser.Feed(std::string_view(out).substr(0, n));
    EXPECT_EQ(parser.Finish(out), whole) << "pieces of " << step;
  }
}

class StatusTest : public ::testing::Test {
 protected:
  support::GitRepo repo;
};

// Before the first commit the branch already has a name but there is no object id, so Branch is
// set while Head stays empty.
TEST_F(StatusTest, UnbornBranch) {
  repo.Init().Write("new.txt", "n\n");
  auto st = OpenOrFail(repo.Dir()).Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_EQ(st->Branch, "main");
  EXPECT_EQ(st->Head, "");
  EXPECT_EQ(st->Upstream, "");
  EXPECT_EQ(st->Ahead, 0);
  ASSERT_EQ(st->Entries.size(), 1u);
  EXPECT_TRUE(st->Entries[0].Untracked());
}

TEST_F(StatusTest, RenamesOddPathsUntrackedFoldersAndUpstream) {
  repo.Init()
      .Write("old name.txt", "same content that is long enough to be a rename\n")
      .Write("mod.txt", "1\n")
      .CommitAll("first");
  // The remote is added between the two commits, so origin/main stays at "first" and the second
  // commit makes the branch one ahead.
  repo.AddBareRemote();
  repo.Write("mod.txt", "2\n").CommitAll("ahead");
  repo.Git("mv", "old name.txt", "new name.txt");
  repo.Write("mod.txt", "3\n");
  repo.Write("dir/sub/x y.txt", "u\n").Write("dir/sub/z.txt", "u\n");
  repo.Write("line\nbreak.txt", "nl\n").Write("ünïcödé.txt", "u\n");

  Repo r = OpenOrFail(repo.Dir());
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_EQ(st->Branch, "main");
  // The output of rev-parse ends with a newline; the first 40 characters are the object id alone.
  EXPECT_EQ(st->Head, repo.Git("rev-parse", "HEAD").substr(0, 40));
  EXPECT_EQ(st->Upstream, "origin/main");
  EXPECT_EQ(st->Ahead, 1);
  EXPECT_EQ(st->Behind, 0);
  // One rename, one modified file and four untracked files. The two files below dir count
  // separately, so the untracked folder is not folded into one entry.
  EXPECT_EQ(st->Entries.size(), 6u);
  const Entry* ren = find(*st, repo.Join("new name.txt"));
  ASSERT_NE(ren, nullptr);
  EXPECT_EQ(ren->X, 'R');
  EXPECT_EQ(ren->Orig, repo.Join("old name.txt"));
  EXPECT_EQ(find(*st, repo.Join("old name.txt")), nullptr);
  const Entry* mod = find(*st, repo.Join("mod.txt"));
  ASSERT_NE(mod, nullptr);
  EXPECT_TRUE(mod->Unstaged());
  EXPECT_FALSE(mod->Staged());
  for (auto p : {"dir/sub/x y.txt", "dir/sub/z.txt", "line\nbreak.txt", "ünïcödé.txt"}) {
    const Entry* e = find(*st, repo.Join(p));
    ASSERT_NE(e, nullptr) << p;
    EXPECT_TRUE(e->Untracked()) << p;
  }

  // Subfolder reads list only what lies below; outside folders are refused.
  auto sub = r.StatusWithin(repo.Join("dir"));
  ASSERT_TRUE(sub) << Msg(sub);
  EXPECT_EQ(sub->Entries.size(), 2u);
  auto outside = r.StatusWithin(repo.Root());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "folder is outside repository");

  // Behind: the remote moves on and is fetched.
  std::string clone = repo.Clone(repo.Join("../origin.git"), "clone");
  // The identity is passed on the command line, so the commit does not depend on the clone's
  // configuration. Together with the local commit "ahead" it makes the two sides diverge by one
  // commit each.
  repo.GitIn(clone, {"-c", "user.name=x", "-c", "user.email=x@x", "commit", "-q", "--allow-empty", "-m",
                     "remote side"});
  repo.GitIn(clone, {"push", "-q", "origin", "HEAD:main"});
  // Ahead and Behind are counted against the local origin/main, so the push from the clone shows
  // only after this fetch.
  repo.Git("fetch", "-q");
  auto again = r.Status();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Ahead, 1);
  EXPECT_EQ(again->Behind, 1);
  EXPECT_FALSE(Equal(&*st, &*again));
}

TEST_F(StatusTest, EqualityOfReads) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.Write("a.txt", "b\n");
  Repo r = OpenOrFail(repo.Dir());
  auto a = r.Status();
  auto b = r.Status();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(Equal(&*a, &*b));
  EXPECT_TRUE(Equal(nullptr, nullptr));
  EXPECT_FALSE(Equal(&*a, nullptr));
  // Changes a single field of an otherwise equal copy, to show that the comparison covers the
  // branch counts and not just the entries.
  Status c = *b;
  c.Ahead = 1;
  EXPECT_FALSE(Equal(&*a, &c));
}

TEST_F(StatusTest, ConflictsAndOperation) {
  repo.Init().Write("keep.txt", "k\n").CommitAll("first");
  // Both sides add the same path: AA.
  repo.Checkout("side", true).Write("added.txt", "side\n").CommitAll("side adds");
  repo.Checkout("main").Write("added.txt", "main\n").CommitAll("main adds");
  repo.Branch("conflict-base");
  // The merge stops at the conflict and leaves its state in the repository, which is what Op
  // reports. Had it completed, there would be neither an operation nor an AA entry.
  repo.Run({"merge", "--no-edit", "side"});
  auto st = OpenOrFail(repo.Dir()).Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_EQ(st->Op, "merge");
  const Entry* aa = find(*st, repo.Join("added.txt"));
  ASSERT_NE(aa, nullptr);
  EXPECT_EQ(std::string({aa->X, aa->Y}), "AA");
  EXPECT_TRUE(aa->Conflicted());
  EXPECT_FALSE(aa->Staged());
  EXPECT_FALSE(aa->Unstaged());
  EXPECT_EQ(aa->Letter(), 'C');
}

// Each side renames the same file differently, so the merge leaves three conflicted paths. The old
// name is gone on both sides (DD), main.txt was added by us (AU) and side.txt by them (UA). The
// file needs enough content for git to recognise the renames.
TEST_F(StatusTest, BothDeletedAfterRenamesOnBothSides) {
  repo.Init().Write("orig.txt", "content long enough to be found as a rename\n").CommitAll("base");
  repo.Checkout("side", true);
  repo.Git("mv", "orig.txt", "side.txt");
  repo.Commit("side renames");
  repo.Checkout("main");
  repo.Git("mv", "orig.txt", "main.txt");
  repo.Commit("main renames");
  repo.Run({"merge", "--no-edit", "side"});
  auto st = OpenOrFail(repo.Dir()).Status();
  ASSERT_TRUE(st) << Msg(st);
  struct Want {
    std::string path, xy;
  } wants[] = {{"orig.txt", "DD"}, {"main.txt", "AU"}, {"side.txt", "UA"}};
  for (const auto& w : wants) {
    const Entry* e = find(*st, repo.Join(w.path));
    ASSERT_NE(e, nullptr) << w.path;
    EXPECT_EQ(std::string({e->X, e->Y}), w.xy);
    EXPECT_TRUE(e->Conflicted());
    EXPECT_EQ(e->Letter(), 'C');
  }
}

TEST_F(StatusTest, UUConflictFromFixture) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.MakeConflict("conflict file.txt");
  auto st = OpenOrFail(repo.Dir()).Status();
  ASSERT_TRUE(st) << Msg(st);
  const Entry* uu = find(*st, repo.Join("conflict file.txt"));
  ASSERT_NE(uu, nullptr);
  EXPECT_EQ(std::string({uu->X, uu->Y}), "UU");
  EXPECT_EQ(st->Op, "merge");
}

// The submodule field is S followed by C for new commits, M for modified and U for untracked
// content, with '.' where a state is absent. C stays set in all three reads because the moved
// commit is never recorded in the outer repository.
TEST_F(StatusTest, SubmoduleStates) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.AddSubmodule("sub");
  Repo r = OpenOrFail(repo.Dir());
  std::string sub = repo.Join("sub");

  // New commits only.
  repo.GitIn(sub,
             {"-c", "user.name=x", "-c", "user.email=x@x", "commit", "-q", "--allow-empty", "-m", "moved"});
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  const Entry* e = find(*st, sub);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Sub, "SC..");
  EXPECT_FALSE(e->Dirty());

  // Modified tracked content, then untracked files inside.
  base::WriteFile(base::filepath::Join(sub, "sub.txt"), "changed\n");
  st = r.Status();
  ASSERT_TRUE(st);
  // Assigning the new status replaced the entries that e pointed into, so it is looked up again
  // after each read.
  e = find(*st, sub);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Sub, "SCM.");
  EXPECT_TRUE(e->Dirty());
  // Restores the tracked file first, so that the next read shows the untracked file alone: "SC.U"
  // and not "SCMU".
  repo.GitIn(sub, {"checkout", "-q", "--", "sub.txt"});
  base::WriteFile(base::filepath::Join(sub, "extra.txt"), "x\n");
  st = r.Status();
  ASSERT_TRUE(st);
  e = find(*st, sub);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Sub, "SC.U");
  EXPECT_TRUE(e->Dirty());
}

// Without a branch Branch is empty, yet Head still holds the commit id; on an unborn branch it is
// the other way round.
TEST_F(StatusTest, DetachedHead) {
  repo.Init().Write("a.txt", "a\n");
  std::string head = repo.CommitAll("first");
  repo.Git("checkout", "-q", "--detach", "HEAD");
  auto st = OpenOrFail(repo.Dir()).Status();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Branch, "");
  EXPECT_EQ(st->Head, head);
}

}  // namespace
}  // namespace oskel::git
