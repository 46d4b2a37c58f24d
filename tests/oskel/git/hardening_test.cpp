// Hostile names and repositories: literal paths, subjects with separator bytes, an empty path
// list, and a work tree placed elsewhere by core.worktree.
#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

class HardeningTest : public ::testing::Test {
 protected:
  std::string modeOf(const std::string& rel) {
    std::string out = repo.Git("ls-files", "-s", "--", ":(literal)" + rel);
    return out.substr(0, out.find(' '));
  }
  support::GitRepo repo;
};

TEST_F(HardeningTest, PathsAreLiteral) {
  repo.Init().Write("t.txt", "t\n").Write("notes1.md", "one\n").Write("n1", "n\n");
  ASSERT_TRUE(base::Symlink("t.txt", repo.Join("link1")));
  repo.CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  // "link[1]" as a pattern matches the symbolic link "link1": the new file stays a plain file.
  ASSERT_TRUE(r.StageText(repo.Join("link[1]"), "plain\n"));
  EXPECT_EQ(modeOf("link[1]"), "100644");
  EXPECT_EQ(modeOf("link1"), "120000");
  // Every command line of the handle reads its paths literally, also without the option.
  Output o = r.Run(std::nullopt, {"ls-files", "--", "n*"});
  ASSERT_TRUE(o.Ok()) << o.Err->Message();
  EXPECT_EQ(o.Value, "");
  o = r.Run(std::nullopt, {"ls-files", "--", "notes[1].md"});
  EXPECT_EQ(o.Value, "");
}

TEST_F(HardeningTest, StageWithoutPathsRefuses) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  repo.Write("secret.env", "TOKEN=1\n").Write("a.txt", "changed\n");
  Repo r = OpenOrFail(repo.Dir());
  struct Case {
    const char* name;
    base::Status st;
  } cases[] = {{"stage", r.Stage({})}, {"unstage", r.Unstage({})}, {"discard", r.Discard({})}};
  for (const auto& c : cases) EXPECT_FALSE(c.st) << c.name;
  EXPECT_EQ(r.Stage({}).error().Message(), "no paths to stage");
  EXPECT_EQ(repo.Git("diff", "--cached", "--name-only"), "");
  EXPECT_EQ(*base::ReadFile(repo.Join("a.txt")), "changed\n");
}

TEST_F(HardeningTest, SubjectWithSeparatorBytesFakesNoDecorations) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  // Under 0x1F-separated fields this subject would end the subject field early and fill the
  // decoration field with a branch HEAD does not point to.
  std::string subject =
      "fix\x1fHEAD -> refs/heads/fake, tag: refs/tags/v9\x1f"
      "body";
  repo.Write("a.txt", "b\n").Add();
  repo.Git("commit", "-q", "-m", subject);
  repo.Git("tag", "real");
  Repo r = OpenOrFail(repo.Dir());
  std::vector<Ref> want = {{"main", RefKind::kLocal, true}, {"real", RefKind::kTag, false}};
  auto log = r.Log(10, true);
  ASSERT_TRUE(log) << Msg(log);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].Subject, subject);
  EXPECT_EQ((*log)[0].Refs, want);
  EXPECT_EQ((*log)[0].Body, "");
  EXPECT_EQ((*log)[1].Subject, "first");
  auto info = r.CommitInfo("HEAD");
  ASSERT_TRUE(info) << Msg(info);
  EXPECT_EQ(info->Subject, subject);
  EXPECT_EQ(info->Refs, want);
  EXPECT_EQ(info->Parents, std::vector<std::string>{(*log)[1].Hash});
}

TEST_F(HardeningTest, CoreWorktreeGivesGitsOwnTop) {
  // The git folder lives in "repo"; its core.worktree puts the work tree in a sibling folder.
  repo.Init();
  std::string top = base::filepath::Join(repo.Root(), "elsewhere");
  ASSERT_TRUE(base::MakeDirAll(top + "/sub"));
  repo.Git("config", "core.worktree", top);
  ASSERT_TRUE(base::WriteFile(top + "/sub/f.txt", "f\n"));
  repo.Git("add", "sub/f.txt");
  repo.Git("commit", "-q", "-m", "first");
  ASSERT_TRUE(base::WriteFile(top + "/new.txt", "n\n"));
  Repo r = OpenOrFail(repo.Dir());
  EXPECT_EQ(r.Root, top);
  EXPECT_EQ(r.Dir, repo.Join(".git"));
  EXPECT_EQ(r.Common, repo.Join(".git"));
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  ASSERT_EQ(st->Entries.size(), 1u);
  EXPECT_EQ(st->Entries[0].Path, top + "/new.txt");
  EXPECT_EQ(st->Branch, "main");
  auto shown = r.Show("HEAD", top + "/sub/f.txt");
  EXPECT_EQ(shown.Value.content, "f\n");
  ASSERT_TRUE(r.Stage({top + "/new.txt"}));
  EXPECT_EQ(*r.StagedPaths(), std::vector<std::string>{top + "/new.txt"});
  EXPECT_TRUE(r.ReadRule());
}

}  // namespace
}  // namespace oskel::git
