/*
 * Runs the blob, submodule, index and worktree reads of Repo against real repositories built on
 * disk by a helper. Each test writes and commits files through the helper, opens a Repo handle on
 * the same folder, and compares the answers with fixed values or with git's own output. Failures
 * are matched by message text, so rewording an error breaks these tests. RegularIndexFiles answers
 * position by position, so one path's failure leaves the others' answers in place.
 */
#include <map>

#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;
using testing::Trim;

class ObjectsTest : public ::testing::Test {
 protected:
  support::GitRepo repo;
};

TEST_F(ObjectsTest, ReadBlobWithinLimits) {
  repo.Init().Write("ten.txt", "0123456789").Write("crlf.txt", "a\r\nb\r\n");
  repo.Write("two.bin", std::string(2 * 1024 * 1024 + 1, 'x'));
  repo.CommitAll("first");
  repo.Write("added.txt", "in index\n").Add({"added.txt"});
  Repo r = OpenOrFail(repo.Dir());

  // The limit is inclusive: ten bytes pass at 10 and fail at 9. The streamed message is evaluated
  // only when the expectation fails, so an unset Err is not dereferenced.
  auto exact = r.ReadBlob("HEAD", repo.Join("ten.txt"), 10);
  EXPECT_FALSE(exact.Err) << exact.Err->Message();
  EXPECT_TRUE(exact.Value.exists);
  EXPECT_EQ(exact.Value.content, "0123456789");
  // A file over the limit still reports exists beside the error, so a caller can tell too large
  // from absent.
  auto over = r.ReadBlob("HEAD", repo.Join("ten.txt"), 9);
  ASSERT_TRUE(over.Err);
  EXPECT_TRUE(over.Value.exists);
  EXPECT_EQ(over.Err->Message(), "Git version exceeds 9-byte preview limit");
  auto twoMiB = r.ReadBlob("HEAD", repo.Join("two.bin"), 2 * 1024 * 1024);
  ASSERT_TRUE(twoMiB.Err);
  EXPECT_EQ(twoMiB.Err->Message(), "Git version exceeds 2 MiB preview limit");
  auto zero = r.ReadBlob("HEAD", repo.Join("ten.txt"), 0);
  ASSERT_TRUE(zero.Err);
  EXPECT_FALSE(zero.Value.exists);
  EXPECT_EQ(zero.Err->Message(), "invalid Git preview limit");

  auto notInHead = r.ReadBlob("HEAD", repo.Join("added.txt"), 100);
  EXPECT_FALSE(notInHead.Err);
  EXPECT_FALSE(notInHead.Value.exists);
  // An empty revision means the index, which holds added.txt although HEAD does not.
  auto inIndex = r.ReadBlob("", repo.Join("added.txt"), 100);
  EXPECT_FALSE(inIndex.Err);
  EXPECT_TRUE(inIndex.Value.exists);
  EXPECT_EQ(inIndex.Value.content, "in index\n");
  // Git would take a revision with a leading dash as an option, here one naming an output file, so
  // it must come back as an error.
  auto badRev = r.ReadBlob("--output=/tmp/x", repo.Join("ten.txt"), 100);
  EXPECT_TRUE(badRev.Err);

  auto shown = r.Show("HEAD", repo.Join("crlf.txt"));
  EXPECT_FALSE(shown.Err);
  EXPECT_EQ(shown.Value.content, "a\nb\n");
  auto missing = r.Show("HEAD", repo.Join("nothing.txt"));
  EXPECT_FALSE(missing.Err) << missing.Err->Message();
  EXPECT_FALSE(missing.Value.exists);
  auto idx = r.Show("", repo.Join("added.txt"));
  EXPECT_EQ(idx.Value.content, "in index\n");
}

TEST_F(ObjectsTest, ReadObjectThroughAnyRunner) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  std::vector<std::string> seen;
  Runner counting = [&](std::optional<std::string> in, const std::vector<std::string>& args) {
    seen.push_back(args[0]);
    return r.AsRunner()(std::move(in), args);
  };
  auto got = ReadObject(counting, "HEAD:a.txt", 10);
  EXPECT_EQ(got.Value.content, "a\n");
  // Pins both the order and the number of git commands for one small read; an extra round trip
  // fails here.
  EXPECT_EQ(seen, (std::vector<std::string>{"rev-parse", "cat-file", "cat-file"}));
}

TEST_F(ObjectsTest, Gitlinks) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.AddSubmodule("sub");
  Repo r = OpenOrFail(repo.Dir());
  std::string id = Trim(repo.GitIn(repo.Join("sub"), {"rev-parse", "HEAD"}));
  std::string text = "Subproject commit " + id + "\n";
  EXPECT_EQ(r.Gitlink("HEAD", repo.Join("sub")), id);
  EXPECT_EQ(r.Gitlink("", repo.Join("sub")), id);
  EXPECT_EQ(r.Gitlink("HEAD", repo.Join("a.txt")), "");
  EXPECT_TRUE(r.IndexGitlink(repo.Join("sub")));
  EXPECT_FALSE(r.IndexGitlink(repo.Join("a.txt")));

  // The commit object lives only in the submodule's own repository.
  auto blob = r.ReadBlob("HEAD", repo.Join("sub"), 1024);
  EXPECT_FALSE(blob.Err) << blob.Err->Message();
  EXPECT_TRUE(blob.Value.exists);
  EXPECT_EQ(blob.Value.content, text);
  // The limit covers the generated text as well: "Subproject commit " alone is 18 characters, over
  // the limit of 10.
  auto small = r.ReadBlob("HEAD", repo.Join("sub"), 10);
  ASSERT_TRUE(small.Err);
  EXPECT_TRUE(small.Value.exists);
  auto shown = r.Show("HEAD", repo.Join("sub"));
  EXPECT_EQ(shown.Value.content, text);

  auto work = r.WorkSubproject(repo.Join("sub"), true);
  EXPECT_FALSE(work.Err);
  EXPECT_EQ(work.Value.content, "Subproject commit " + id + "-dirty\n");
  // A folder with no repository of its own counts as absent. Git run inside it would find the
  // enclosing repository, whose HEAD must not be passed off as the submodule's.
  ASSERT_TRUE(base::MakeDirAll(repo.Join("empty-sub")));
  auto absent = r.WorkSubproject(repo.Join("empty-sub"), false);
  EXPECT_FALSE(absent.Err);
  EXPECT_FALSE(absent.Value.exists);
  auto outside = r.WorkSubproject(repo.Root(), false);
  ASSERT_TRUE(outside.Err);
  EXPECT_EQ(outside.Err->Message(), "submodule is outside repository");
}

TEST_F(ObjectsTest, IndexEntriesAndCheckedOutForm) {
  repo.Init().Write("run.sh", "#!/bin/sh\n").Write("plain.txt", "p\n").Write("t.txt", "t\n");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  ASSERT_TRUE(base::Symlink("t.txt", repo.Join("link")));
  repo.CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());

  auto exe = r.CheckoutIndexFile(repo.Join("run.sh"), 1024);
  ASSERT_TRUE(exe) << Msg(exe);
  EXPECT_EQ(exe->first, "#!/bin/sh\n");
  EXPECT_EQ(exe->second, 0755u);
  auto plain = r.CheckoutIndexFile(repo.Join("plain.txt"), 1024);
  ASSERT_TRUE(plain) << Msg(plain);
  EXPECT_EQ(plain->second, 0644u);
  auto mode = r.RegularIndexFile(repo.Join("run.sh"), 1024);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->first, "100755");

  // The rows in turn: link is indexed as a symbolic link, untracked.txt is not in the index,
  // plain.txt holds 2 bytes against a limit of 1, and the last path lies outside the work tree.
  struct Case {
    std::string path;
    int64_t limit;
    std::string message;
  } cases[] = {
      {repo.Join("link"), 1024, "revert requires a regular file already in the index"},
      {repo.Join("untracked.txt"), 1024, "revert requires a regular file already in the index"},
      {repo.Join("plain.txt"), 1, "index file exceeds recovery size limit"},
      {repo.Root() + "/elsewhere", 1024, "file is outside repository"},
  };
  for (const auto& c : cases) {
    auto st = r.CheckRegularIndexFile(c.path, c.limit);
    ASSERT_FALSE(st) << c.path;
    EXPECT_EQ(st.error().Message(), c.message);
  }
  EXPECT_TRUE(r.CheckIndex());

  auto hash = r.WorkingHash(repo.Join("plain.txt"));
  ASSERT_TRUE(hash) << Msg(hash);
  EXPECT_EQ(*hash, Trim(repo.Git("rev-parse", "HEAD:plain.txt")));
  EXPECT_EQ(r.WorkingHash(repo.Root() + "/x").error().Message(), "file is outside repository");

  // Done last because it leaves the index unmerged, which gives the path a message different from
  // that of one missing from the index.
  repo.MakeConflict("c.txt");
  EXPECT_EQ(r.CheckRegularIndexFile(repo.Join("c.txt"), 1024).error().Message(),
            "resolve the unmerged index first");
}

TEST_F(ObjectsTest, Worktrees) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  std::string linked = repo.AddWorktree("linked", "feature");
  std::string detached = repo.Root() + "/detached";
  repo.Git("worktree", "add", "-q", "--detach", detached, "HEAD");
  Repo r = OpenOrFail(repo.Dir());
  EXPECT_EQ(*r.WorktreeForBranch("feature"), linked);
  EXPECT_EQ(*r.WorktreeForBranch("main"), repo.Dir());
  EXPECT_EQ(*r.WorktreeForBranch("nosuch"), "");
  // The current work tree's own branch is not "in use" elsewhere.
  EXPECT_TRUE(r.Switch("main", false));

  // Deleting the folder behind git's back leaves its worktree record in place until a prune.
  ASSERT_TRUE(base::RemoveAll(detached));
  ASSERT_TRUE(r.PruneWorktrees());
  EXPECT_EQ(repo.Git("worktree", "list").find(detached), std::string::npos);

  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes; without it the string would end after "worktree /a". A NUL
  // ends each field and an empty field ends each record.
  std::string listing = "worktree /a\0HEAD 1\0branch refs/heads/main\0\0worktree /b\0HEAD 2\0detached\0\0"s;
  EXPECT_EQ(WorktreeInListing("/a", listing, "main"), "/a");
  // The branch name must match whole: "mai" is only a prefix of "main".
  EXPECT_EQ(WorktreeInListing("/a", listing, "mai"), "");
  EXPECT_EQ(WorktreeInListing("/a", "\0branch refs/heads/x\0"s, "x"), "");
}

}  // namespace
}  // namespace oskel::git

namespace oskel::git {
namespace {
using testing::Msg;
using testing::OpenOrFail;

// Many paths at once give what the single-path calls give, with the whole index listed once the
// selection is large.
TEST(IndexFiles, ManyPathsAnswerLikeOne) {
  support::GitRepo repo;
  // With the limit of 10 used below, run.sh fits exactly at 10 bytes and big.txt is one byte over
  // at 11.
  repo.Init().Write("run.sh", "#!/bin/sh\n").Write("big.txt", "0123456789a").Write("gone.txt", "g");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  for (int i = 0; i < 70; ++i) repo.Write(fmt::format("d/f{:02}.txt", i), std::to_string(i));
  repo.CommitAll("first");
  // --cached drops gone.txt from the index and keeps it on disk, so the refusal below shows that
  // the index decides.
  repo.Git("rm", "-q", "--cached", "gone.txt");
  repo.Write("new.txt", "n");
  Repo r = OpenOrFail(repo.Dir());
  for (size_t extra : {0, 70}) {
    std::vector<std::string> paths = {repo.Join("run.sh"), repo.Join("big.txt"), repo.Join("gone.txt"),
                                      repo.Join("new.txt"), repo.Root() + "/outside"};
    for (size_t i = 0; i < extra; ++i) paths.push_back(repo.Join(fmt::format("d/f{:02}.txt", i)));
    auto answers = r.RegularIndexFiles(paths, 10);
    ASSERT_EQ(answers.size(), paths.size());
    EXPECT_EQ(answers[0]->first, "100755");
    EXPECT_EQ(Msg(answers[1]), "index file exceeds recovery size limit");
    EXPECT_EQ(Msg(answers[2]), "revert requires a regular file already in the index");
    EXPECT_EQ(Msg(answers[3]), "revert requires a regular file already in the index");
    EXPECT_EQ(Msg(answers[4]), "file is outside repository");
    std::vector<std::string> good = {repo.Join("run.sh")};
    for (size_t i = 0; i < extra; ++i) good.push_back(repo.Join(fmt::format("d/f{:02}.txt", i)));
    // One result covers the whole list: either the content and mode of each file in the order
    // asked, or a single error.
    auto contents = r.CheckoutIndexFiles(good, 1024);
    ASSERT_TRUE(contents) << Msg(contents);
    ASSERT_EQ(contents->size(), good.size());
    EXPECT_EQ((*contents)[0], (std::pair<std::string, uint32_t>{"#!/bin/sh\n", 0755}));
    if (extra > 0) {
      EXPECT_EQ(contents->back(), (std::pair<std::string, uint32_t>{"69", 0644}));
    }
    // At 1024 bytes big.txt passes, so gone.txt is the first path to fail, and its message is the
    // one returned, not that of the outside path.
    EXPECT_EQ(Msg(r.CheckoutIndexFiles(paths, 1024)), "revert requires a regular file already in the index");
  }
}

// Records read by the caller (here from git's own listing) answer as git's listing does: the mode
// and id of a regular entry, the size limit, a path the index lacks, a path outside, and a path
// with the stages of a conflict.
TEST(IndexFiles, RecordsTheCallerReadAnswerLikeTheListing) {
  support::GitRepo repo;
  repo.Init().Write("run.sh", "#!/bin/sh\n").Write("big.txt", "0123456789a");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  repo.CommitAll("first");
  repo.MakeConflict("c.txt");
  repo.Write("new.txt", "n");
  Repo r = OpenOrFail(repo.Dir());
  std::vector<std::string> paths = {repo.Join("run.sh"), repo.Join("big.txt"), repo.Join("new.txt"),
                                    repo.Join("c.txt"), repo.Root() + "/outside"};
  std::map<std::string, std::vector<Repo::IndexRecord>> byRel;
  // Each record reads mode, id, stage, a tab and the path. The separator is built as a
  // one-character string because the bare literal would convert to an empty one.
  for (const auto& rec : base::Split(repo.Git("ls-files", "--stage", "-z"), std::string(1, '\0'))) {
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) continue;
    auto f = base::Fields(std::string_view(rec).substr(0, tab));
    ASSERT_EQ(f.size(), 3u);
    byRel[rec.substr(tab + 1)].push_back({f[0], f[1], std::stoi(f[2])});
  }
  // A conflict leaves no stage 0 entry but stages 1, 2 and 3: the base, ours and theirs.
  ASSERT_EQ(byRel["c.txt"].size(), 3u);
  std::vector<std::vector<Repo::IndexRecord>> records;
  // records must stay parallel to paths, so a path outside the repository still gets an entry, an
  // empty one; Contains is asked first so that Rel is not called on it.
  for (const auto& p : paths)
    records.push_back(r.Contains(p) ? byRel[r.Rel(p)] : std::vector<Repo::IndexRecord>{});
  auto listed = r.RegularIndexFiles(paths, 10);
  auto given = r.RegularIndexFilesOf(paths, records, 10);
  ASSERT_EQ(given.size(), paths.size());
  EXPECT_EQ(given[0]->first, "100755");
  EXPECT_EQ(given[0]->second, listed[0]->second);
  EXPECT_EQ(Msg(given[1]), "index file exceeds recovery size limit");
  EXPECT_EQ(Msg(given[2]), "revert requires a regular file already in the index");
  EXPECT_EQ(Msg(given[3]), "resolve the unmerged index first");
  EXPECT_EQ(Msg(given[4]), "file is outside repository");
  for (size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(Msg(given[i]), Msg(listed[i])) << i;
  // No records for five paths: the mismatch is reported in the answers themselves.
  EXPECT_EQ(Msg(r.RegularIndexFilesOf(paths, {}, 10)[0]), "index records do not match the paths");
}

}  // namespace
}  // namespace oskel::git
