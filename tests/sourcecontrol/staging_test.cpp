// Staging and unstaging through Preview, Apply, HasUndo and Undo against real repositories.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;

// "mode path" of every index entry, sorted as git lists them.
std::string Staged(support::GitRepo& git) {
  std::string out;
  for (const auto& rec : base::Split(git.Git("ls-files", "-s", "-z"), std::string_view("\0", 1))) {
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    out += rec.substr(0, 6) + " " + rec.substr(tab + 1) + "|";
  }
  return out;
}

Recorded PreviewApply(Fixture& f, Request req) {
  auto plan = f.manager.Preview(&f.repo, req);
  if (!plan) {
    Recorded r;
    r.Err = plan.error();
    return r;
  }
  return f.manager.Apply(&f.repo, *plan);
}

TEST(Staging, StagesAwkwardNamesModesAndLinks) {
  Fixture f;
  f.git.Write("with blank.txt", "x\n");
  f.git.Write("line\nfeed.txt", "y\n");
  f.git.Write("\xc3\xbcn\xc3\xaf.txt", "z\n");
  ASSERT_EQ(::chmod(f.git.Join("a.txt").c_str(), 0755), 0);
  ASSERT_TRUE(base::Symlink("b.txt", f.git.Join("link")));
  Request req{f.git.Dir(),
              {f.git.Join("with blank.txt"), f.git.Join("line\nfeed.txt"),
               f.git.Join("\xc3\xbcn\xc3\xaf.txt"), f.git.Join("a.txt"), f.git.Join("link")}};
  auto plan = f.manager.Preview(&f.repo, req);
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(plan->Count(), 5);
  EXPECT_EQ(plan->Symlinks().at(f.git.Join("link")), "b.txt");
  EXPECT_EQ(plan->Signature().size(), 64u);
  EXPECT_FALSE(f.manager.HasUndo(&f.repo));
  std::string before = f.Index();

  Recorded r = f.manager.Apply(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_TRUE(r.Value.starts_with(f.Records() + "/checkpoint-")) << r.Value;
  EXPECT_TRUE(f.manager.HasUndo(&f.repo));
  EXPECT_EQ(Staged(f.git),
            "100755 a.txt|100644 b.txt|100644 line\nfeed.txt|120000 link|100644 with blank.txt|"
            "100644 \xc3\xbcn\xc3\xaf.txt|");
  EXPECT_EQ(f.git.Git("cat-file", "-p", ":link"), "b.txt");
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;

  // The record holds the index before the change and the digest of the one published.
  auto json = base::ParseJson(testing::ReadOr(f.manager.journalPath(f.repo)));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["After"], sum(f.Index()));
  EXPECT_EQ((*json)["Root"], f.repo.Root);
  EXPECT_EQ((*json)["Head"], f.git.Git("rev-parse", "HEAD").substr(0, 40));
  EXPECT_EQ((*json)["Branch"], "main");
  auto saved = imageFromJson((*json)["Before"]);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Data, before);
  EXPECT_EQ(testing::ReadOr(r.Value), testing::ReadOr(f.manager.journalPath(f.repo)));
}

TEST(Staging, NothingToDoIsTheIdentityError) {
  Fixture f;
  for (bool unstage : {false, true}) {
    auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {}, true, unstage});
    ASSERT_FALSE(plan);
    EXPECT_TRUE(base::Is(plan.error(), kNoMatchingChanges)) << plan.error().Message();
    EXPECT_EQ(plan.error().Message(), "no matching changes");
  }
}

TEST(Staging, AllStagesEveryChangeInTheScopeOnly) {
  Fixture f;
  f.git.Write("sub/in.txt", "in\n");
  f.git.Write("b.txt", "changed\n");
  Recorded r = PreviewApply(f, Request{f.git.Join("sub"), {}, true, false});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "sub/in.txt\n");
}

TEST(Staging, UnstageAllTakesRenameSources) {
  Fixture f;
  f.git.Git("mv", "b.txt", "c.txt");
  ASSERT_EQ(f.git.Git("status", "--porcelain"), "R  b.txt -> c.txt\n");
  // Scope and selection by status: the rename's source comes along, so the index is whole again.
  Recorded r = PreviewApply(f, Request{f.git.Dir(), {}, true, true});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "");
  EXPECT_EQ(Staged(f.git), "100644 a.txt|100644 b.txt|");
}

TEST(Staging, SubmoduleAndNestedRepository) {
  Fixture f;
  f.git.AddSubmodule("sub");
  f.git.Write("sub/sub.txt", "moved on\n");
  f.git.GitIn(f.git.Join("sub"), {"commit", "-qam", "second"});
  std::string subHead = f.git.GitIn(f.git.Join("sub"), {"rev-parse", "HEAD"}).substr(0, 40);
  support::GitRepo nestedOrigin;
  f.git.GitIn(f.git.Dir(), {"init", "-q", "nested"});
  f.git.Write("nested/n.txt", "n\n");
  f.git.GitIn(f.git.Join("nested"), {"add", "n.txt"});
  f.git.GitIn(f.git.Join("nested"), {"commit", "-qm", "nested"});
  std::string nestedHead = f.git.GitIn(f.git.Join("nested"), {"rev-parse", "HEAD"}).substr(0, 40);
  f.repo = testing::OpenOrFail(f.git.Dir());

  Recorded r = PreviewApply(f, Request{f.git.Dir(), {f.git.Join("sub"), f.git.Join("nested")}});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  std::string listing = f.git.Git("ls-files", "-s", "sub", "nested");
  EXPECT_NE(listing.find("160000 " + subHead), std::string::npos) << listing;
  EXPECT_NE(listing.find("160000 " + nestedHead), std::string::npos) << listing;

  // A plain folder is neither.
  f.git.Write("plain/x.txt", "x\n");
  f.git.Add({"plain/x.txt"});
  auto plain = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("plain")}});
  EXPECT_EQ(Msg(plain), "selected directory is not a changed submodule or nested repository");
}

TEST(Staging, RefusedSelections) {
  Fixture f;
  support::TempDir outside;
  outside.Write("o.txt", "o\n");
  ASSERT_TRUE(base::Symlink(outside.Path(), f.git.Join("linked")));
  f.git.Write("d/x.txt", "x\n");
  struct Case {
    std::string scope;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {f.git.Dir(), f.git.Join(".git/config"), "unsafe checkpoint path"},
      {f.git.Dir(), f.git.Join("linked/o.txt"), "symlink parent refused"},
      {f.git.Join("d"), f.git.Join("a.txt"), "selected file leaves opened folder"},
      {f.git.Join("d"), f.git.Join("d"), "selected file leaves opened folder"},
      {outside.Path(), outside.Join("o.txt"), "scope is outside repository"},
      {f.git.Join("linked"), f.git.Join("linked/o.txt"), "opened folder was redirected"},
  };
  for (const auto& c : cases) {
    auto plan = f.manager.Preview(&f.repo, Request{c.scope, {c.path}});
    EXPECT_EQ(Msg(plan), c.error) << c.path;
  }
  auto none = f.manager.Preview(nullptr, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  EXPECT_EQ(Msg(none), "no Git repository");
}

TEST(Staging, AnEditBetweenPreviewAndApplyRefusesAndLeavesNoRecord) {
  Fixture f;
  f.git.Write("a.txt", "edited\n");
  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan) << Msg(plan);
  f.git.Write("a.txt", "edited again\n");
  std::string index = f.Index();
  Recorded r = f.manager.Apply(&f.repo, *plan);
  EXPECT_EQ(Msg(r), "saved files, HEAD, branch or index changed; refresh");
  EXPECT_EQ(r.Value, "");
  EXPECT_EQ(f.Index(), index);
  EXPECT_FALSE(base::Exists(f.Records()));
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

TEST(Staging, UnstageIgnoresWorkingFilesButNotTheIndex) {
  Fixture f;
  f.git.Write("a.txt", "staged\n");
  f.git.Add({"a.txt"});
  f.git.Write("b.txt", "staged too\n");
  f.git.Add({"b.txt"});
  Request req{f.git.Dir(), {f.git.Join("a.txt")}, false, true};
  auto plan = f.manager.Preview(&f.repo, req);
  ASSERT_TRUE(plan) << Msg(plan);
  f.git.Write("a.txt", "working edit\n");
  Recorded r = f.manager.Apply(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "b.txt\n");

  auto again = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("b.txt")}, false, true});
  ASSERT_TRUE(again);
  f.git.Write("a.txt", "staged later\n");
  f.git.Add({"a.txt"});
  EXPECT_EQ(Msg(f.manager.Apply(&f.repo, *again)), "saved files, HEAD, branch or index changed; refresh");
}

TEST(Staging, UndoTwiceReturnsTheIndexAsAfterTheApply) {
  Fixture f;
  f.git.Write("a.txt", "new\n");
  std::string original = f.Index();
  ASSERT_TRUE(PreviewApply(f, Request{f.git.Dir(), {f.git.Join("a.txt")}}).Ok());
  std::string applied = f.Index();
  ASSERT_NE(applied, original);

  Recorded first = f.manager.Undo(&f.repo);
  ASSERT_TRUE(first.Ok()) << Msg(first);
  EXPECT_EQ(f.Index(), original);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "");
  Recorded second = f.manager.Undo(&f.repo);
  ASSERT_TRUE(second.Ok()) << Msg(second);
  EXPECT_EQ(f.Index(), applied);
  EXPECT_EQ(Names(f.Records()).size(), 4u);  // three checkpoints and the latest copy

  // The index moved on since the last record: undo refuses.
  f.git.Write("b.txt", "other\n");
  f.git.Add({"b.txt"});
  std::string moved = f.Index();
  EXPECT_EQ(Msg(f.manager.Undo(&f.repo)), "HEAD, branch or index changed after SCM operation; undo refused");
  EXPECT_EQ(f.Index(), moved);
}

TEST(Staging, UndoRefusesASavedIndexWhoseObjectsWereCollected) {
  Fixture f;
  // A blob only the saved index names: staged, then replaced by staging other content.
  f.git.Write("a.txt", "only in the saved index\n");
  f.git.Add({"a.txt"});
  f.git.Write("a.txt", "final\n");
  ASSERT_TRUE(PreviewApply(f, Request{f.git.Dir(), {f.git.Join("a.txt")}}).Ok());
  f.git.Git("-c", "gc.reflogExpire=now", "gc", "-q", "--prune=now");
  std::string index = f.Index();
  auto names = Names(f.Records());
  Recorded r = f.manager.Undo(&f.repo);
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(r.Err->Message().starts_with("invalid recovery index")) << r.Err->Message();
  EXPECT_EQ(f.Index(), index);
  EXPECT_EQ(Names(f.Records()), names);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

TEST(Staging, ApplyRefusesAPlanOfAnotherRepository) {
  Fixture f;
  Fixture g;
  f.git.Write("a.txt", "x\n");
  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(Msg(f.manager.Apply(&g.repo, *plan)), "plan belongs to another repository");
  EXPECT_EQ(Msg(f.manager.Apply(nullptr, *plan)), "plan belongs to another repository");
}

TEST(Staging, RelativeRecordFolderRefusesBeforeAnythingChanges) {
  Fixture f;
  f.manager.Dir = "relative";
  f.git.Write("a.txt", "x\n");
  std::string index = f.Index();
  Recorded r = PreviewApply(f, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  EXPECT_EQ(Msg(r), "recovery directory must be absolute");
  EXPECT_EQ(f.Index(), index);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

}  // namespace
}  // namespace sourcecontrol
