// The guarded operations on an ssh host: a real sshd on 127.0.0.1 serves this machine's own
// folders, so the fixture repository is reached as a remote location and every lock step runs as
// a shell script on the host.
#include <sys/stat.h>

#include <climits>
#include <functional>
#include <cstdlib>
#include <thread>

#include "base/strings.h"
#include "helpers.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"

namespace sourcecontrol {
namespace {

using namespace std::chrono_literals;
using testing::Msg;
using testing::ReadOr;
namespace remote = oskel::remote;

// Changes are made through plain git and file calls on the local path, while the manager sees the
// same repository as a remote location. Assertions then read the local files directly, so a
// mistake on the ssh path cannot hide behind the same path. gtest builds the fixture anew for each
// test, so index, records and repository do not carry over.
class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so nothing below runs against a
    // host that did not connect.
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn = &remote::For(support::SshServer::kAlias);
    git.Init().Write("a.txt", "one\n").Write("d/e.txt", "e\n").CommitAll("first");
    // The resolved path matters because LockTable compares an error text containing it; a temp
    // folder reached through a symlink would otherwise give a different string.
    dir = support::RealPath(git.Dir());
    auto r = oskel::git::Repo::Open(loc());
    ASSERT_TRUE(r) << Msg(r);
    repo = *r;
    // Records are kept in a folder of their own outside the repository, which lets a test list it
    // to prove that nothing was recorded.
    manager.Dir = state.Path();
  }
  std::string loc(std::string_view rel = "") {
    // An empty rel gives the repository root itself, without a trailing slash; loc("a.txt") gives
    // dir + "/a.txt" on the test host.
    return remote::Path(support::SshServer::kAlias, rel.empty() ? dir : dir + "/" + std::string(rel));
  }
  // Raw bytes read locally: comparing two of these results catches any rewrite of the index, even
  // one that git would list identically.
  std::string index() { return ReadOr(git.Join(".git/index")); }

  remote::Conn* conn = nullptr;
  support::GitRepo git;
  support::TempDir state{"pelko-state-*"};
  std::string dir;
  oskel::git::Repo repo;
  Manager manager;
};

TEST_F(RemoteTest, StageUndoAndCommit) {
  git.Write("a.txt", "changed\n").Write("d/new file.txt", "n\n");
  // No paths plus the third field set means every change in the scope; the last field set would
  // unstage instead.
  auto plan = manager.Preview(&repo, Request{loc(), {}, true, false});
  ASSERT_TRUE(plan) << Msg(plan);
  // The plan reports remote locations rather than plain host paths, and the untracked file counts
  // as a change next to the modified one.
  EXPECT_EQ(plan->Paths(), (std::vector<std::string>{loc("a.txt"), loc("d/new file.txt")}));
  std::string before = index();
  Recorded r = manager.Apply(&repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(git.Git("diff", "--cached", "--name-only"), "a.txt\nd/new file.txt\n");
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
  EXPECT_TRUE(manager.HasUndo(&repo));

  Recorded undone = manager.Undo(&repo);
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  // Undo must bring back the very bytes saved before the apply, not merely an index with equal
  // entries.
  EXPECT_EQ(index(), before);

  ASSERT_TRUE(manager.Apply(&repo, *manager.Preview(&repo, Request{loc(), {loc("a.txt")}})).Ok());
  // The scope is d, but the only staged file is a.txt in the root, so Outside() is 1: the plan
  // counts staged files beyond the opened folder.
  auto commit = manager.PreviewCommit(&repo, CommitRequest{loc("d"), "remote commit"});
  ASSERT_TRUE(commit) << Msg(commit);
  EXPECT_EQ(commit->Outside(), 1);
  CommitResult c = manager.CommitWithResult(&repo, *commit);
  ASSERT_TRUE(c.Ok()) << Msg(c);
  EXPECT_EQ(git.Git("log", "-1", "--format=%s"), "remote commit\n");
  // An empty staged diff shows that a.txt went into the commit although it lies outside the scope
  // d.
  EXPECT_EQ(git.Git("diff", "--cached", "--name-only"), "");
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
  // Temporary indexes are named index.pelko- plus a token, so one surviving file with that prefix
  // means a step did not clean up.
  for (const auto& n : testing::Names(git.Join(".git"))) {
    EXPECT_FALSE(n.starts_with("index.pelko-")) << n;
  }
}

// Walks the lock through its life one layer below the manager: take, prepare, publish, close.
// lockIndexToken is given a fixed token, which makes the temporary file's name known in advance
// and lets the test plant or check files under it.
TEST_F(RemoteTest, LockTable) {
  std::string idx = git.Join(".git/index");
  // Busy: the lock exists.
  ASSERT_TRUE(base::WriteFile(idx + ".lock", "git"));
  auto busy = lockIndex(repo, 0644);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Message().starts_with("Git index busy or unavailable: ")) << Msg(busy);
  // The content is checked, not just the existence: a refused attempt must neither remove nor
  // overwrite a lock held by someone else.
  EXPECT_EQ(ReadOr(idx + ".lock"), "git");
  ASSERT_TRUE(base::Remove(idx + ".lock"));

  // A leftover temporary index refuses and leaves no lock.
  ASSERT_TRUE(base::WriteFile(idx + ".pelko-00000000000000aa", "stale"));
  auto leftover = lockIndexToken(repo, 0644, "00000000000000aa");
  EXPECT_FALSE(leftover);
  // The lock must be given back on this refusal; a lock left behind would block later git commands
  // that write the index.
  EXPECT_FALSE(base::Exists(idx + ".lock"));
  EXPECT_EQ(ReadOr(idx + ".pelko-00000000000000aa"), "stale");

  // A lock taken over between prepare and publish: not published over, not removed.
  std::string before = index();
  auto tx = lockIndexToken(repo, 0644, "00000000000000bb");
  ASSERT_TRUE(tx) << Msg(tx);
  // The lock file holds the token, and that content is the mark of ownership which the takeover
  // below destroys.
  EXPECT_EQ(ReadOr(idx + ".lock"), "00000000000000bb");
  // temp() is a remote location, while the file itself sits beside the index on the host under the
  // same name.
  EXPECT_EQ((*tx)->temp(), loc(".git/index.pelko-00000000000000bb"));
  // prepare fills the temporary index with the given image and leaves the real index alone; the
  // image fields are content, existence and mode.
  ASSERT_TRUE((*tx)->prepare(Image{before, true, 0644}));
  EXPECT_EQ(ReadOr(idx + ".pelko-00000000000000bb"), before);
  ASSERT_TRUE(base::Remove(idx + ".lock"));
  // The lock path exists again but no longer contains the token, so a check for mere existence
  // would wrongly let publish go on.
  ASSERT_TRUE(base::WriteFile(idx + ".lock", "theirs"));
  EXPECT_FALSE((*tx)->publish(Image{"new", true, 0644}));
  // close cannot tell what the foreign lock protects, so it fails and names both files for a
  // person to look at instead of deleting them.
  auto closed = (*tx)->close();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Message().starts_with("owned SSH index lock pelko-test:" + dir +
                                                   "/.git/index.lock and temporary index pelko-test:" + dir +
                                                   "/.git/index.pelko-00000000000000bb need inspection: "))
      << closed.error().Message();
  EXPECT_EQ(ReadOr(idx + ".lock"), "theirs");
  EXPECT_EQ(index(), before);
  // The test has to clear both files itself, since close left them; with the lock still there the
  // next lockIndexToken would be refused as busy.
  ASSERT_TRUE(base::Remove(idx + ".lock"));
  ASSERT_TRUE(base::Remove(idx + ".pelko-00000000000000bb"));

  // Publish: the index replaced with the mode, nothing of the lock left after close.
  auto ok = lockIndexToken(repo, 0640, "00000000000000cc");
  ASSERT_TRUE(ok);
  ASSERT_TRUE((*ok)->prepare(Image{before, true, 0644}));
  // This layer moves bytes and does not check that they form a git index. From here on the
  // repository has no readable index, so the rest of the test looks at files and runs no git
  // command.
  ASSERT_TRUE((*ok)->publish(Image{"published", true, 0640}));
  ASSERT_TRUE((*ok)->close());
  EXPECT_EQ(index(), "published");
  EXPECT_FALSE(base::Exists(idx + ".lock"));
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000cc"));
  // Publishing may use a second file with the suffix .publish; it must be gone as well.
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000cc.publish"));

  // No index: prepare creates nothing, publish of a missing image removes the index.
  auto none = lockIndexToken(repo, 0, "00000000000000dd");
  ASSERT_TRUE(none);
  ASSERT_TRUE((*none)->prepare(Image{}));
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000dd"));
  // The index still holds "published" from the step before, so its absence below proves that
  // publishing a missing image deletes the file.
  ASSERT_TRUE((*none)->publish(Image{}));
  ASSERT_TRUE((*none)->close());
  EXPECT_FALSE(base::Exists(idx));
  EXPECT_FALSE(base::Exists(idx + ".lock"));
}

TEST_F(RemoteTest, DiscardsAndTheirUndoOnTheHost) {
  // 0700 differs from the 0644 that the index entry stands for, so the mode checks below can tell
  // a restored file from an untouched one.
  ASSERT_EQ(::chmod(git.Join("a.txt").c_str(), 0700), 0);
  git.Write("a.txt", "changed\n").Write("d/new.txt", "untracked\n");

  // The untracked regular file is deleted on the host without a Trash function; the tracked one
  // gets the index content with the entry's mode.
  auto plan = manager.PreviewDiscardBatch(&repo, loc(), {loc("a.txt"), loc("d/new.txt")});
  ASSERT_TRUE(plan) << Msg(plan);
  Recorded r = manager.DiscardBatch(&repo, *plan, nullptr);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  EXPECT_EQ(ReadOr(git.Join("a.txt")), "one\n");
  struct stat st {};
  ASSERT_EQ(::stat(git.Join("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(base::Exists(git.Join("d/new.txt")));
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));

  Recorded undone = manager.UndoDiscard(&repo, loc());
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  EXPECT_EQ(ReadOr(git.Join("a.txt")), "changed\n");
  EXPECT_EQ(ReadOr(git.Join("d/new.txt")), "untracked\n");
  ASSERT_EQ(::stat(git.Join("a.txt").c_str(), &st), 0);
  // git stores just 100644 for this entry, so 0700 can come back only from the mode recorded at
  // the discard.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Staging an editor hunk on the host, and every refusal of it there: each leaves the index as it
// was and takes no lock.
TEST_F(RemoteTest, EditorHunkStagingAndItsRefusalsOnTheHost) {
  // The empty last element makes the joined text end with a newline: "l0\n" through "l7\n".
  const std::vector<std::string> head = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", ""};
  auto text = [](const std::vector<std::string>& lines) { return base::Join(lines, "\n"); };
  git.Write("h.txt", text(head));
  git.CommitAll("lines");
  std::vector<std::string> buffer = head;
  buffer[3] = "X3";
  // Starts count from zero: one line at index 3 of HEAD is replaced by one line at index 3 of the
  // buffer, which is l3 becoming X3.
  const oskel::linediff::Hunk hunk{3, 1, 3, 1};
  std::vector<std::string> stale = head;
  stale[0] = "old";
  git.Write("staged-only.txt", "n\n");
  git.Add({"staged-only.txt"});
  git.Write("untracked.txt", "u\n");

  struct Case {
    std::string what;
    std::string path;
    std::string buffer;
    std::vector<std::string> head_lines;
    oskel::linediff::Hunk hunk;
    std::string message;
  };
  std::vector<Case> cases = {
      {"stale HEAD lines", "h.txt", text(buffer), stale, hunk, "HEAD changed since editor comparison"},
      {"another hunk", "h.txt", text(buffer), head, {2, 1, 2, 1}, "editor hunk changed"},
      {"never committed", "staged-only.txt", "m\n", {"n", ""}, {0, 1, 0, 1}, "file has no HEAD version"},
      {"not in the index",
       "untracked.txt",
       "v\n",
       {"u", ""},
       {0, 1, 0, 1},
       "revert requires a regular file already in the index"},
  };
  const std::string before = index();
  for (const auto& c : cases) {
    auto plan = manager.PreviewEditorHunk(&repo, loc(), loc(c.path), c.buffer, false, c.head_lines, c.hunk);
    ASSERT_FALSE(plan) << c.what;
    EXPECT_EQ(Msg(plan), c.message) << c.what;
    EXPECT_EQ(index(), before) << c.what;
    EXPECT_FALSE(base::Exists(git.Join(".git/index.lock"))) << c.what;
  }
  EXPECT_EQ(Msg(manager.PreviewEditorHunk(nullptr, loc(), loc("h.txt"), text(buffer), false, head, hunk)),
            "no Git repository");

  // A held index lock refuses the apply and is left alone.
  auto plan = manager.PreviewEditorHunk(&repo, loc(), loc("h.txt"), text(buffer), false, head, hunk);
  ASSERT_TRUE(plan) << Msg(plan);
  ASSERT_TRUE(base::WriteFile(git.Join(".git/index.lock"), "theirs"));
  Recorded busy = manager.Apply(&repo, *plan);
  EXPECT_TRUE(Msg(busy).starts_with("Git index busy or unavailable: ")) << Msg(busy);
  EXPECT_EQ(ReadOr(git.Join(".git/index.lock")), "theirs");
  EXPECT_EQ(index(), before);
  ASSERT_TRUE(base::Remove(git.Join(".git/index.lock")));

  // A save on the host after the preview refuses the apply.
  git.Write("h.txt", text(buffer));
  EXPECT_EQ(Msg(manager.Apply(&repo, *plan)), "saved files, HEAD, branch or index changed; refresh");
  EXPECT_EQ(index(), before);
  git.Write("h.txt", text(head));

  // An expanded plan is refused until confirmed, then staged on the host.
  std::vector<std::string> staged = {"l0", "l1", "l2", "r", "l5", "l6", "l7", ""};
  git.Write("h.txt", text(staged));
  git.Add({"h.txt"});
  std::vector<std::string> edited = {"l0", "l1", "l2", "l3", "Y", "l6", "l7", ""};
  git.Write("h.txt", text(edited));
  const std::string staged_index = index();
  // The hunk {4, 2, 4, 1} reads as two HEAD lines from index 4, l4 and l5, replaced by the single
  // buffer line Y.
  auto expanded =
      manager.PreviewEditorHunk(&repo, loc(), loc("h.txt"), text(edited), false, head, {4, 2, 4, 1});
  ASSERT_TRUE(expanded) << Msg(expanded);
  ASSERT_TRUE(expanded->EditorStageExpanded());
  EXPECT_EQ(Msg(manager.Apply(&repo, *expanded)),
            "review and confirm the combined index changes before staging");
  EXPECT_EQ(index(), staged_index);
  // The confirmation travels in the plan that ConfirmEditorStage returns, so that one is applied.
  Recorded r = manager.Apply(&repo, expanded->ConfirmEditorStage());
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // With the overlapping r gone, the hunk is the sole difference from HEAD, and the staged content
  // equals the whole edited text.
  EXPECT_EQ(git.Git("show", ":h.txt"), text(edited));
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
}

// Undoing the last commit on the host, and its refusals: nothing moves, no record is written and
// no lock is left.
TEST_F(RemoteTest, UndoCommitAndItsRefusalsOnTheHost) {
  auto head_of = [&] { return std::string(base::TrimSpace(git.Git("rev-parse", "HEAD"))); };
  const std::string first = head_of();
  git.Write("a.txt", "second\n");
  const std::string second = git.CommitAll("second");
  ASSERT_EQ(head_of(), second);
  auto records = [&] { return testing::Names(state.Path()); };
  const auto records_before = records();

  // A plan outdated by a commit, by a staged change, or given to another repository.
  struct Case {
    std::string what;
    std::function<void()> change;  // after the preview
    std::function<void()> undo;    // of the change
    std::string message;
  };
  // The other repository lives on the same host, so the refusal must come from comparing
  // repositories, not hosts.
  support::GitRepo other;
  other.Init().Write("o.txt", "o\n").CommitAll("other");
  auto other_repo =
      oskel::git::Repo::Open(remote::Path(support::SshServer::kAlias, support::RealPath(other.Dir())));
  ASSERT_TRUE(other_repo) << Msg(other_repo);
  std::vector<Case> cases = {
      {"a commit since",
       [&] {
         git.Write("d/e.txt", "third\n");
         git.CommitAll("third");
       },
       [&] {
         (void)git.Git("reset", "--soft", "HEAD~1");
         (void)git.Git("reset", "-q", "d/e.txt");
         // The soft reset moves the branch back but leaves "third" staged, and the path reset
         // clears that from the index; this write restores the file itself.
         git.Write("d/e.txt", "e\n");
       },
       "HEAD, branch or index changed since undo preview"},
      {"a staged change since",
       [&] {
         // HEAD stays where it was here; the changed index alone has to outdate the plan.
         git.Write("d/e.txt", "staged\n");
         git.Add({"d/e.txt"});
       },
       [&] {
         (void)git.Git("reset", "-q", "d/e.txt");
         git.Write("d/e.txt", "e\n");
       },
       "HEAD, branch or index changed since undo preview"},
      {"a held index lock", [&] { ASSERT_TRUE(base::WriteFile(git.Join(".git/index.lock"), "theirs")); },
       [&] {
         // This runs after the refused UndoCommit, so it also checks that the foreign lock kept
         // its content.
         EXPECT_EQ(ReadOr(git.Join(".git/index.lock")), "theirs");
         ASSERT_TRUE(base::Remove(git.Join(".git/index.lock")));
       },
       "Git index busy or unavailable: "},
  };
  for (const auto& c : cases) {
    auto plan = manager.PreviewUndoCommit(&repo);
    ASSERT_TRUE(plan) << c.what << ": " << Msg(plan);
    c.change();
    // Read after the change, because the first case moves HEAD itself; the refusal must leave it
    // at that newer commit.
    std::string head = head_of();
    Recorded r = manager.UndoCommit(&repo, *plan);
    EXPECT_TRUE(Msg(r).starts_with(c.message)) << c.what << ": " << Msg(r);
    EXPECT_EQ(head_of(), head) << c.what;
    // Cleaning up comes before the lock check, since in the last case the foreign lock is still
    // there until now.
    c.undo();
    EXPECT_EQ(records(), records_before) << c.what;
    EXPECT_FALSE(base::Exists(git.Join(".git/index.lock"))) << c.what;
  }
  auto plan = manager.PreviewUndoCommit(&repo);
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(Msg(manager.UndoCommit(&*other_repo, *plan)), "undo belongs to another repository");
  EXPECT_EQ(head_of(), second);

  // An unmerged index without an operation in progress: refused at the preview.
  git.Checkout("side", true);
  git.Write("a.txt", "side\n");
  git.CommitAll("side");
  git.Checkout("main");
  git.Write("a.txt", "main\n");
  git.CommitAll("main");
  ASSERT_FALSE(git.Run({"merge", "side"}).Success());
  // The failed merge leaves conflict entries for a.txt in the index. Without MERGE_HEAD git no
  // longer reports a merge in progress, so the refusal has to come from the entries themselves.
  ASSERT_TRUE(base::Remove(git.Join(".git/MERGE_HEAD")));
  EXPECT_EQ(Msg(manager.PreviewUndoCommit(&repo)), "resolve the unmerged index before undoing a commit");
  (void)git.Git("reset", "-q", "--hard", second);

  // The undo itself: the branch moves to the parent, index and files stay.
  const std::string index_before = index();
  auto good = manager.PreviewUndoCommit(&repo);
  ASSERT_TRUE(good) << Msg(good);
  Recorded undone = manager.UndoCommit(&repo, *good);
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  // The effect is that of a soft reset: HEAD goes from second to first while index and file keep
  // "second", which leaves the undone change staged.
  EXPECT_EQ(head_of(), first);
  EXPECT_EQ(index(), index_before);
  EXPECT_EQ(ReadOr(git.Join("a.txt")), "second\n");
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
}

}  // namespace
}  // namespace sourcecontrol
