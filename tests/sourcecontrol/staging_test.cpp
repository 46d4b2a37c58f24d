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
  // With -z git ends records with NUL and does not quote names, so blanks, newlines and UTF-8
  // arrive as they are. The separator needs its explicit length, since a view built from "\0"
  // alone would be empty.
  for (const auto& rec : base::Split(git.Git("ls-files", "-s", "-z"), std::string_view("\0", 1))) {
    // The NUL after the last record yields one empty piece at the end.
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    // A record reads "100644 <id> 0", a tab and the path. The first six characters are the mode
    // and the path starts after the first tab, so the result is for example "100644 a.txt|".
    out += rec.substr(0, 6) + " " + rec.substr(tab + 1) + "|";
  }
  return out;
}

// Runs the two steps separately, unlike Manager::PreviewAndApply, and folds a preview error into a
// Recorded, so a test can check the message without caring which step refused.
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
  // The content of a.txt stays the same, so the executable bit alone has to count as a change.
  ASSERT_EQ(::chmod(f.git.Join("a.txt").c_str(), 0755), 0);
  // The target b.txt exists, so staging the target's content instead of the link text would show
  // up in the check of :link below.
  ASSERT_TRUE(base::Symlink("b.txt", f.git.Join("link")));
  Request req{f.git.Dir(),
              {f.git.Join("with blank.txt"), f.git.Join("line\nfeed.txt"),
               f.git.Join("\xc3\xbcn\xc3\xaf.txt"), f.git.Join("a.txt"), f.git.Join("link")}};
  auto plan = f.manager.Preview(&f.repo, req);
  ASSERT_TRUE(plan) << Msg(plan);
  // Five selected paths: three new files, the mode change and the link. b.txt is unchanged and not
  // selected.
  EXPECT_EQ(plan->Count(), 5);
  EXPECT_EQ(plan->Symlinks().at(f.git.Join("link")), "b.txt");
  EXPECT_EQ(plan->Signature().size(), 64u);
  // A preview writes no record; one appears with the apply.
  EXPECT_FALSE(f.manager.HasUndo(&f.repo));
  std::string before = f.Index();

  Recorded r = f.manager.Apply(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_TRUE(r.Value.starts_with(f.Records() + "/checkpoint-")) << r.Value;
  EXPECT_TRUE(f.manager.HasUndo(&f.repo));
  // The order is by bytes: "line" sorts before "link", and the name starting with byte c3 comes
  // after the ASCII ones. The link has mode 120000 and a.txt now has 100755.
  EXPECT_EQ(Staged(f.git),
            "100755 a.txt|100644 b.txt|100644 line\nfeed.txt|120000 link|100644 with blank.txt|"
            "100644 \xc3\xbcn\xc3\xaf.txt|");
  // A link's blob is its target path without a newline.
  EXPECT_EQ(f.git.Git("cat-file", "-p", ":link"), "b.txt");
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;

  // The record holds the index before the change and the digest of the one published.
  auto json = base::ParseJson(testing::ReadOr(f.manager.journalPath(f.repo)));
  ASSERT_TRUE(json);
  // This digest is what a later undo can hold against the current index to notice that something
  // else has changed it.
  EXPECT_EQ((*json)["After"], sum(f.Index()));
  EXPECT_EQ((*json)["Root"], f.repo.Root);
  // rev-parse prints a newline after the 40 digits of the id; substr cuts it off.
  EXPECT_EQ((*json)["Head"], f.git.Git("rev-parse", "HEAD").substr(0, 40));
  EXPECT_EQ((*json)["Branch"], "main");
  auto saved = imageFromJson((*json)["Before"]);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Data, before);
  // The path returned by Apply is the numbered checkpoint; journalPath is the latest copy, with
  // the same content.
  EXPECT_EQ(testing::ReadOr(r.Value), testing::ReadOr(f.manager.journalPath(f.repo)));
}

TEST(Staging, NothingToDoIsTheIdentityError) {
  Fixture f;
  // Staging and unstaging in a clean repository must give the same error value, which callers can
  // recognise with base::Is instead of comparing texts.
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
  // b.txt is changed too but lies outside sub, so its absence from the staged names shows that the
  // scope limits the selection.
  Recorded r = PreviewApply(f, Request{f.git.Join("sub"), {}, true, false});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "sub/in.txt\n");
}

TEST(Staging, AllReadsTheScopeLiterallyAndStagesEachKindOfChange) {
  Fixture f;
  // A scope whose name is a glob: its sibling "sab" matches it as a pattern and stays unstaged.
  f.git.Write("s*b/kept.txt", "kept\n");
  f.git.Write("s*b/gone.txt", "gone\n");
  f.git.Write("s*b/run.sh", "echo\n");
  f.git.CommitAll("second");
  f.git.Write("s*b/kept.txt", "edited\n");
  f.git.Remove("s*b/gone.txt");
  ASSERT_EQ(::chmod(f.git.Join("s*b/run.sh").c_str(), 0755), 0);
  // The name starts like git's pathspec magic and contains a bracket pattern; read as a pathspec
  // it would not name this file.
  f.git.Write("s*b/:(glob)new [1].txt", "new\n");
  f.git.Write("s*b/deep/er/x.txt", "x\n");
  ASSERT_TRUE(base::Symlink("kept.txt", f.git.Join("s*b/link")));
  // As a pattern s*b would match sab too, so this file reveals a scope that was not taken
  // literally.
  f.git.Write("sab/outside.txt", "outside\n");
  f.git.Write("a.txt", "outside too\n");

  auto plan = f.manager.Preview(&f.repo, Request{f.git.Join("s*b"), {}, true, false});
  ASSERT_TRUE(plan) << Msg(plan);
  // Six changes in the scope: two new files, the link, a deletion, an edit and a mode change. The
  // files under sab and a.txt are not counted.
  EXPECT_EQ(plan->Count(), 6);
  Recorded r = f.manager.Apply(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // Without --no-renames git could pair the deleted file with an added one and print a single
  // rename line.
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-status", "--no-renames"),
            "A\ts*b/:(glob)new [1].txt\nA\ts*b/deep/er/x.txt\nD\ts*b/gone.txt\nM\ts*b/kept.txt\n"
            "A\ts*b/link\nM\ts*b/run.sh\n");
  // Comparing index and working tree leaves just a.txt, so no tracked change inside the scope was
  // missed.
  EXPECT_EQ(f.git.Git("diff", "--name-only"), "a.txt\n");
  EXPECT_EQ(f.git.Git("ls-files", "--others", "--exclude-standard"), "sab/outside.txt\n");
  EXPECT_NE(Staged(f.git).find("100755 s*b/run.sh|"), std::string::npos) << Staged(f.git);
  EXPECT_EQ(f.git.Git("cat-file", "-p", ":s*b/link"), "kept.txt");
  EXPECT_TRUE(f.manager.HasUndo(&f.repo));
}

TEST(Staging, PreviewAndApplyStagesInOnePassWithARecordToUndo) {
  Fixture f;
  // On a clean repository the combined call gives the same error as Preview and leaves no record,
  // so there is nothing to undo afterwards.
  Recorded none = f.manager.PreviewAndApply(&f.repo, Request{f.git.Dir(), {}, true, false});
  ASSERT_TRUE(none.Err);
  EXPECT_TRUE(base::Is(*none.Err, kNoMatchingChanges)) << none.Err->Message();
  EXPECT_FALSE(f.manager.HasUndo(&f.repo));

  f.git.Write("sub/in.txt", "in\n");
  f.git.Write("b.txt", "changed\n");
  std::string before = f.Index();
  Recorded r = f.manager.PreviewAndApply(&f.repo, Request{f.git.Join("sub"), {}, true, false});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_TRUE(r.Value.starts_with(f.Records() + "/checkpoint-")) << r.Value;
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "sub/in.txt\n");
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  auto json = base::ParseJson(testing::ReadOr(f.manager.journalPath(f.repo)));
  ASSERT_TRUE(json);
  // The combined call must leave the same kind of record as the two separate steps: the digest of
  // the new index and the old index bytes, which the Undo below relies on.
  EXPECT_EQ((*json)["After"], sum(f.Index()));
  auto saved = imageFromJson((*json)["Before"]);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Data, before);
  ASSERT_TRUE(f.manager.Undo(&f.repo).Ok());
  EXPECT_EQ(f.Index(), before);

  // Explicit paths too; the index file keeps its mode.
  ASSERT_EQ(::chmod(f.git.Join(".git/index").c_str(), 0640), 0);
  r = f.manager.PreviewAndApply(&f.repo, Request{f.git.Dir(), {f.git.Join("b.txt")}});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "b.txt\n");
  struct stat st {};
  ASSERT_EQ(::stat(f.git.Join(".git/index").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Staging, PreviewAndApplyOfAllStagesEachKindOfChangeInTheScope) {
  Fixture f;
  f.git.Write("s*b/kept.txt", "kept\n");
  f.git.Write("s*b/gone.txt", "gone\n");
  f.git.Write("s*b/run.sh", "echo\n");
  // Committed as a file here and turned into a folder further down, which gives one deletion and
  // one addition under the same name.
  f.git.Write("s*b/became", "a file\n");
  f.git.CommitAll("second");
  f.git.AddSubmodule("s*b/sub");
  f.git.Write("s*b/sub/sub.txt", "moved on\n");
  // A new commit inside the submodule moves its HEAD, so the commit id stored in the outer index
  // is now out of date.
  f.git.GitIn(f.git.Join("s*b/sub"), {"commit", "-qam", "second"});
  std::string subHead = f.git.GitIn(f.git.Join("s*b/sub"), {"rev-parse", "HEAD"}).substr(0, 40);
  f.git.Write("s*b/kept.txt", "edited\n");
  f.git.Remove("s*b/gone.txt");
  f.git.Remove("s*b/became");
  // A git index cannot hold both became and became/inner.txt, so the old entry has to go in the
  // same update that adds the new one.
  f.git.Write("s*b/became/inner.txt", "inner\n");
  ASSERT_EQ(::chmod(f.git.Join("s*b/run.sh").c_str(), 0755), 0);
  f.git.Write("s*b/:(glob)new [1].txt", "new\n");
  ASSERT_TRUE(base::Symlink("kept.txt", f.git.Join("s*b/link")));
  f.git.Write("sab/outside.txt", "outside\n");
  f.git.Write("a.txt", "outside too\n");
  f.repo = testing::OpenOrFail(f.git.Dir());

  Recorded r = f.manager.PreviewAndApply(&f.repo, Request{f.git.Join("s*b"), {}, true, false});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // Eight entries from one pass: three additions, two deletions and three modifications. The
  // submodule shows as M because its entry now names another commit.
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-status", "--no-renames"),
            "A\ts*b/:(glob)new [1].txt\nD\ts*b/became\nA\ts*b/became/inner.txt\nD\ts*b/gone.txt\n"
            "M\ts*b/kept.txt\nA\ts*b/link\nM\ts*b/run.sh\nM\ts*b/sub\n");
  EXPECT_EQ(f.git.Git("diff", "--name-only"), "a.txt\n");
  EXPECT_EQ(f.git.Git("ls-files", "--others", "--exclude-standard"), "sab/outside.txt\n");
  std::string listing = Staged(f.git);
  EXPECT_NE(listing.find("100755 s*b/run.sh|"), std::string::npos) << listing;
  EXPECT_NE(listing.find("120000 s*b/link|"), std::string::npos) << listing;
  // Mode 160000 marks an entry that stores a commit id instead of a blob; it must be the
  // submodule's current HEAD.
  EXPECT_NE(f.git.Git("ls-files", "-s", "s*b/sub").find("160000 " + subHead), std::string::npos);
  // a.txt and sab/outside.txt are still changed, but outside the scope, so a second run over s*b
  // finds nothing left to stage.
  EXPECT_TRUE(base::Is(*f.manager.PreviewAndApply(&f.repo, Request{f.git.Join("s*b"), {}, true, false}).Err,
                       kNoMatchingChanges));
}

TEST(Staging, PreviewAndApplyOfAllRefusesASubmoduleReplacedByALink) {
  Fixture f;
  f.git.AddSubmodule("sub");
  f.git.Write("other/x.txt", "x\n");
  ASSERT_TRUE(base::RemoveAll(f.git.Join("sub")));
  // The path is still a submodule entry in the index, but on disk it now leads to an ordinary
  // folder elsewhere in the repository.
  ASSERT_TRUE(base::Symlink("other", f.git.Join("sub")));
  // An ordinary change in the same scope: the refusal must cover the whole request and not stage
  // this file on its own.
  f.git.Write("b.txt", "changed\n");
  f.repo = testing::OpenOrFail(f.git.Dir());
  std::string before = f.Index();
  Recorded r = f.manager.PreviewAndApply(&f.repo, Request{f.git.Dir(), {}, true, false});
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->Message(), "submodule worktree was redirected");
  // Neither an index change nor a record, lock or temporary index may remain, although the
  // submodule is found out only while the request is being carried out.
  EXPECT_EQ(f.Index(), before);
  EXPECT_FALSE(f.manager.HasUndo(&f.repo));
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  for (const auto& n : Names(f.git.Join(".git"))) EXPECT_FALSE(n.starts_with("index.pelko-")) << n;
}

TEST(Staging, IndexChangesNameEveryDifferingPathOnce) {
  using namespace std::string_literals;
  // The text has the form of git ls-files -s -z. The s suffix is needed to keep the embedded NULs,
  // since a plain literal would end at the first one. c.txt has stages 1 and 2, as in an
  // unresolved conflict.
  const std::string before =
      "100644 1111111111111111111111111111111111111111 0\ta.txt\0"s
      "100644 2222222222222222222222222222222222222222 0\tb.txt\0"s
      "100644 3333333333333333333333333333333333333333 1\tc.txt\0"s
      "100644 4444444444444444444444444444444444444444 2\tc.txt\0"s
      "100644 5555555555555555555555555555555555555555 0\td.txt\0"s
      "100644 6666666666666666666666666666666666666666 0\te.txt\0"s;
  // The added name contains a tab itself, so a parser has to split at the first tab only.
  const std::string after =
      "100644 1111111111111111111111111111111111111111 0\ta.txt\0"s       // same
      "100755 2222222222222222222222222222222222222222 0\tb.txt\0"s       // mode
      "100644 4444444444444444444444444444444444444444 0\tc.txt\0"s       // conflict resolved
      "100644 7777777777777777777777777777777777777777 0\td.txt\0"s       // content
      "100644 8888888888888888888888888888888888888888 0\tnew\tname\0"s;  // added; e.txt removed
  // An entry gives the path, the mode before and the mode after, with an empty mode where the path
  // is absent. c.txt has two records before and one after but is listed once; a.txt is identical
  // and left out.
  EXPECT_EQ(indexChanges(before, after), (std::vector<IndexChange>{{"b.txt", "100644", "100755"},
                                                                   {"c.txt", "100644", "100644"},
                                                                   {"d.txt", "100644", "100644"},
                                                                   {"e.txt", "100644", ""},
                                                                   {"new\tname", "", "100644"}}));
  EXPECT_EQ(indexChanges(before, before), std::vector<IndexChange>{});
  EXPECT_EQ(indexChanges("", after).size(), 5u);
  // Six records but five paths, because the two stages of c.txt count as one.
  EXPECT_EQ(indexChanges(before, "").size(), 5u);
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
  // A repository of its own inside the working tree that is not registered as a submodule; like
  // one, it is staged as a commit id.
  f.git.GitIn(f.git.Dir(), {"init", "-q", "nested"});
  f.git.Write("nested/n.txt", "n\n");
  f.git.GitIn(f.git.Join("nested"), {"add", "n.txt"});
  f.git.GitIn(f.git.Join("nested"), {"commit", "-qm", "nested"});
  std::string nestedHead = f.git.GitIn(f.git.Join("nested"), {"rev-parse", "HEAD"}).substr(0, 40);
  f.repo = testing::OpenOrFail(f.git.Dir());

  // Both paths are folders, which a selection accepts when they are a changed submodule or a
  // nested repository.
  Recorded r = PreviewApply(f, Request{f.git.Dir(), {f.git.Join("sub"), f.git.Join("nested")}});
  ASSERT_TRUE(r.Ok()) << Msg(r);
  std::string listing = f.git.Git("ls-files", "-s", "sub", "nested");
  EXPECT_NE(listing.find("160000 " + subHead), std::string::npos) << listing;
  EXPECT_NE(listing.find("160000 " + nestedHead), std::string::npos) << listing;

  // A plain folder is neither.
  f.git.Write("plain/x.txt", "x\n");
  // The folder does contain a staged change, so the refusal is about the kind of folder and not
  // about a lack of changes.
  f.git.Add({"plain/x.txt"});
  auto plain = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("plain")}});
  EXPECT_EQ(Msg(plain), "selected directory is not a changed submodule or nested repository");
}

TEST(Staging, RefusedSelections) {
  Fixture f;
  support::TempDir outside;
  outside.Write("o.txt", "o\n");
  // A link inside the repository that leads out of it: the cases below use it once as the parent
  // of a selected file and once as the opened folder.
  ASSERT_TRUE(base::Symlink(outside.Path(), f.git.Join("linked")));
  f.git.Write("d/x.txt", "x\n");
  struct Case {
    std::string scope;
    std::string path;
    std::string error;
  };
  // The fourth case selects the opened folder itself, which does not count as something inside it.
  // The last two differ in how they leave the repository: a scope elsewhere on disk, and one that
  // looks inside but goes through the link.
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
  // A null repository gives an error as well, before the otherwise valid path matters.
  auto none = f.manager.Preview(nullptr, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  EXPECT_EQ(Msg(none), "no Git repository");
}

TEST(Staging, AnEditBetweenPreviewAndApplyRefusesAndLeavesNoRecord) {
  Fixture f;
  f.git.Write("a.txt", "edited\n");
  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan) << Msg(plan);
  // The same path is still modified, so a check of the status alone would not notice; the plan has
  // to remember the content it saw.
  f.git.Write("a.txt", "edited again\n");
  std::string index = f.Index();
  Recorded r = f.manager.Apply(&f.repo, *plan);
  EXPECT_EQ(Msg(r), "saved files, HEAD, branch or index changed; refresh");
  EXPECT_EQ(r.Value, "");
  EXPECT_EQ(f.Index(), index);
  // Not even the record folder exists, so the comparison comes before the recovery record is
  // written.
  EXPECT_FALSE(base::Exists(f.Records()));
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

TEST(Staging, UnstageIgnoresWorkingFilesButNotTheIndex) {
  Fixture f;
  f.git.Write("a.txt", "staged\n");
  f.git.Add({"a.txt"});
  f.git.Write("b.txt", "staged too\n");
  f.git.Add({"b.txt"});
  // The last field selects unstaging. That puts HEAD's version back into the index and does not
  // read the working file.
  Request req{f.git.Dir(), {f.git.Join("a.txt")}, false, true};
  auto plan = f.manager.Preview(&f.repo, req);
  ASSERT_TRUE(plan) << Msg(plan);
  // The edit after the preview does not outdate an unstage plan, whereas the same edit would make
  // a staging plan stale.
  f.git.Write("a.txt", "working edit\n");
  Recorded r = f.manager.Apply(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(f.git.Git("diff", "--cached", "--name-only"), "b.txt\n");

  auto again = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("b.txt")}, false, true});
  ASSERT_TRUE(again);
  f.git.Write("a.txt", "staged later\n");
  // The plan covers b.txt alone, yet staging a.txt outdates it, because the index is compared as a
  // whole.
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
  // An undo records the index it replaces, so a second undo reverses the first and works as a
  // redo.
  Recorded second = f.manager.Undo(&f.repo);
  ASSERT_TRUE(second.Ok()) << Msg(second);
  EXPECT_EQ(f.Index(), applied);
  EXPECT_EQ(Names(f.Records()).size(), 4u);  // three checkpoints and the latest copy

  // The index moved on since the last record: undo refuses.
  f.git.Write("b.txt", "other\n");
  f.git.Add({"b.txt"});
  std::string moved = f.Index();
  // The digest in the latest record no longer matches the index, and going on would throw away the
  // staging of b.txt.
  EXPECT_EQ(Msg(f.manager.Undo(&f.repo)), "HEAD, branch or index changed after SCM operation; undo refused");
  EXPECT_EQ(f.Index(), moved);
}

TEST(Staging, UndoRefusesASavedIndexWhoseObjectsWereCollected) {
  Fixture f;
  // A blob only the saved index names: staged, then replaced by staging other content.
  f.git.Write("a.txt", "only in the saved index\n");
  f.git.Add({"a.txt"});
  // The apply that follows saves an index still naming the first blob, while the new index names
  // the blob of "final".
  f.git.Write("a.txt", "final\n");
  ASSERT_TRUE(PreviewApply(f, Request{f.git.Dir(), {f.git.Join("a.txt")}}).Ok());
  // git does not know the record folder, so the first blob counts as unreachable, and pruning with
  // no grace period deletes it.
  f.git.Git("-c", "gc.reflogExpire=now", "gc", "-q", "--prune=now");
  std::string index = f.Index();
  auto names = Names(f.Records());
  Recorded r = f.manager.Undo(&f.repo);
  ASSERT_FALSE(r.Ok());
  // Undo has to check the saved index before publishing it; restoring it here would give an index
  // whose entry for a.txt points to an object that is gone.
  EXPECT_TRUE(r.Err->Message().starts_with("invalid recovery index")) << r.Err->Message();
  EXPECT_EQ(f.Index(), index);
  // The refused undo adds no checkpoint, so the list of records is the same as before.
  EXPECT_EQ(Names(f.Records()), names);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

TEST(Staging, ApplyRefusesAPlanOfAnotherRepository) {
  Fixture f;
  Fixture g;
  f.git.Write("a.txt", "x\n");
  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan);
  // Both fixtures start out alike, so the refusal must rest on which repository the plan was made
  // for, not on its state.
  EXPECT_EQ(Msg(f.manager.Apply(&g.repo, *plan)), "plan belongs to another repository");
  // A null repository is treated as a mismatch with the plan and gives the same message.
  EXPECT_EQ(Msg(f.manager.Apply(nullptr, *plan)), "plan belongs to another repository");
}

TEST(Staging, RelativeRecordFolderRefusesBeforeAnythingChanges) {
  Fixture f;
  // A relative folder would depend on the current directory of the process, and a later undo might
  // look for the record elsewhere.
  f.manager.Dir = "relative";
  f.git.Write("a.txt", "x\n");
  std::string index = f.Index();
  // Whichever of the two steps refuses, PreviewApply passes its message on; what counts is that
  // the index is unchanged and no lock is left.
  Recorded r = PreviewApply(f, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  EXPECT_EQ(Msg(r), "recovery directory must be absolute");
  EXPECT_EQ(f.Index(), index);
  EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
}

}  // namespace
}  // namespace sourcecontrol
