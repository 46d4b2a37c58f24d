// Hunk and whole-file previews with real git: every refusal of the text and target checks in one
// table, and the large-file limits of a whole-file revert (filters included).
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/hunks/hunks.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

// The fixture opens the store for every test but leaves session null. A test first fills and
// commits repo, then calls create(), and after that may use write() and req(), which both
// dereference session.
class PreviewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::New(state.Join("state"));
    ASSERT_TRUE(s) << s.error().Message();
    store = std::move(*s);
  }
  void create() {
    auto s = store->Create(repo.Dir(), "task");
    ASSERT_TRUE(s) << s.error().Message();
    session = *s;
  }
  // Changes the session's work tree, not repo's own folder, so the commit and the index stay as
  // they were. It makes no parent folders. Data with a NUL byte needs an explicit length.
  void write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(session->Dir + "/" + rel, data));
  }
  // The default hunk fits a change of the second line alone, as in "l1\nl2\nl3\n" against
  // "l1\nL2\nl3\n". Requests with whole set pass empty texts and an empty hunk instead; an empty
  // path together with whole means every file.
  HunkRequest req(std::string view, std::string action, std::string path, std::string old_text,
                  std::string new_text, oskel::linediff::Hunk h = {1, 1, 1, 1}, bool whole = false) {
    return HunkRequest{session->ID, view, path, action, old_text, new_text, h, whole};
  }
  // Members are destroyed in reverse order, so session and store are released before the folders
  // they work in.
  support::TempDir state{"pelko-previews-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> session;
};

TEST_F(PreviewsTest, Refusals) {
  // One byte past 2 MiB: 2,097,153 bytes on a single line, so the line limit plays no part.
  std::string big(2 * 1024 * 1024 + 1, 'a');
  std::string many;
  // 20,001 lines of two bytes make 40,002 bytes, far below 2 MiB, which leaves the line count as
  // the sole reason for refusal.
  for (int i = 0; i < 20001; ++i) many += "x\n";
  repo.Init()
      .Write("a.txt", "l1\nl2\nl3\n")
      .Write("big.txt", "small\nfile\n")
      .Write("many.txt", "small\nfile\n")
      .Write("nul.txt", "small\nfile\n")
      .Write("utf.txt", "small\nfile\n")
      .Write("mixed.txt", "a\r\nb\r\nc\r\n")
      .Write("cr.txt", "a\r\nb\r\nc\r\n")
      .Write("noeol.txt", "a\nb")
      .Write("gone.txt", "a\nb\n")
      .Write("unindexed.txt", "a\nb\n");
  repo.CommitAll("base");
  create();
  write("a.txt", "l1\nL2\nl3\n");
  write("big.txt", big);
  write("many.txt", many);
  // The length 11 counts 6 bytes of "small\n", the NUL and 4 bytes of "ile\n". Without it the
  // string would end before the NUL.
  write("nul.txt", std::string("small\n\0ile\n", 11));
  write("utf.txt", "small\n\xff\xfe\n");
  // The middle line ends in a bare LF between two CRLF lines, so no single line ending could be
  // restored for the file.
  write("mixed.txt", "a\r\nB\nc\r\n");
  write("cr.txt", "a\r\nB\rb\r\nc\r\n");  // every LF in a pair, one CR alone
  // The committed text "a\nb" has no final newline and this one has, so the last line differs in
  // its ending as well as its letter.
  write("noeol.txt", "a\nB\n");
  write("untracked.txt", "a\nb\n");
  ASSERT_TRUE(base::Remove(session->Dir + "/gone.txt"));
  // The reverse of gone.txt: here the index entry goes and the work-tree file stays, while
  // gone.txt keeps its entry and loses its file.
  repo.GitIn(session->Dir, {"rm", "-q", "--cached", "unindexed.txt"});
  // A symbolic-link entry in the index (not in HEAD: sessions are made only from regular files).
  std::string blob(base::TrimSpace(repo.GitIn(session->Dir, {"hash-object", "-w", "a.txt"})));
  // Mode 120000 marks a symbolic link in git. The entry is written straight into the index, with
  // the edited a.txt as its blob, so no real link has to exist on disk.
  repo.GitIn(session->Dir, {"update-index", "--add", "--cacheinfo", "120000," + blob + ",lnk"});
  // The work-tree side is a regular file with the same bytes as the blob, so the entry's mode is
  // what the refusal must rest on.
  write("lnk", "l1\nL2\nl3\n");
  // A blob above 16 MiB in the index whose work-tree file is gone.
  write("huge.bin", std::string(kSnapshotFileLimit + 1, 'h'));
  // Staging has to come before the removal: it stores the blob that a revert would need to bring
  // back.
  repo.GitIn(session->Dir, {"add", "huge.bin"});
  ASSERT_TRUE(base::Remove(session->Dir + "/huge.bin"));

  // The whole message is compared, so a change of wording in a refusal must be made here too.
  struct Case {
    const char* name;
    HunkRequest r;
    std::string want;
  };
  // The index and work-tree texts of a.txt. A request must quote both exactly, so the "changed
  // old" and "changed new" rows each alter one of them.
  const std::string a_old = "l1\nl2\nl3\n", a_new = "l1\nL2\nl3\n";
  HunkRequest other = req("Unstaged", "Stage", "a.txt", a_old, a_new);
  // Set after req(), which fills in the current session's ID.
  other.SessionID = ID();
  // Permitted pairs are Unstaged with Stage or Revert, and Staged with Unstage. Several rows pass
  // empty texts that don't match their files and still expect a more specific message than "hunk
  // changed", so those checks must run before the texts are compared. The stale row has the right
  // texts but a hunk at the first line, which did not change.
  std::vector<Case> cases = {
      {"staged revert", req("Staged", "Revert", "a.txt", a_old, a_new), "invalid hunk action for this Git layer"},
      {"session layer", req("Session", "Stage", "a.txt", a_old, a_new), "invalid hunk action for this Git layer"},
      {"unstaged unstage", req("Unstaged", "Unstage", "a.txt", a_old, a_new), "invalid hunk action for this Git layer"},
      {"staged stage", req("Staged", "Stage", "a.txt", a_old, a_new), "invalid hunk action for this Git layer"},
      {"other session", other, "hunk belongs to another session"},
      {"whole worktree revert", req("Unstaged", "Revert", "", "", "", {}, true),
       "whole-worktree revert requires the group preview"},
      {"unsafe path", req("Unstaged", "Stage", "../a.txt", a_old, a_new), "unsafe checkpoint path"},
      {"git metadata", req("Unstaged", "Stage", ".git/config", a_old, a_new), "unsafe checkpoint path"},
      {"changed old", req("Unstaged", "Stage", "a.txt", "l1\nl2\nl4\n", a_new), "hunk changed; refresh the diff"},
      {"changed new", req("Unstaged", "Revert", "a.txt", a_old, "l1\nL2\nl4\n"), "hunk changed; refresh the diff"},
      {"stale hunk", req("Unstaged", "Stage", "a.txt", a_old, a_new, {0, 1, 0, 1}), std::string(oskel::hunks::kHunkChanged)},
      {"over 2 MiB", req("Unstaged", "Stage", "big.txt", "small\nfile\n", big), "hunk exceeds text preview limits"},
      {"over 20,000 lines", req("Unstaged", "Stage", "many.txt", "small\nfile\n", many), "hunk exceeds text preview limits"},
      {"NUL byte", req("Unstaged", "Stage", "nul.txt", "", ""), "hunk exceeds text preview limits"},
      {"invalid UTF-8", req("Unstaged", "Stage", "utf.txt", "", ""), "hunk exceeds text preview limits"},
      {"mixed line ends", req("Unstaged", "Stage", "mixed.txt", "", ""), "mixed line endings: partial operation refused"},
      {"lone CR", req("Unstaged", "Stage", "cr.txt", "", ""), "unsupported carriage return"},
      {"EOF newline", req("Unstaged", "Stage", "noeol.txt", "a\nb", "a\nB\n"),
       "EOF newline changes require a whole-file operation"},
      {"untracked", req("Unstaged", "Stage", "untracked.txt", "", "a\nb\n"), "partial actions require an existing tracked file"},
      {"deleted", req("Unstaged", "Revert", "gone.txt", "a\nb\n", ""), "partial actions require an existing working file"},
      {"not in index", req("Staged", "Unstage", "unindexed.txt", "a\nb\n", ""), "index file missing"},
      {"link entry", req("Unstaged", "Stage", "lnk", a_old, a_new), "partial actions require regular Git files"},
      {"whole link entry", req("Unstaged", "Revert", "lnk", "", "", {}, true), "whole-file action requires a regular Git file"},
      {"whole stage of nothing", req("Unstaged", "Stage", "nothing.txt", "", "", {}, true),
       "file is absent from both index and worktree"},
      {"whole revert of nothing", req("Unstaged", "Revert", "nothing.txt", "", "", {}, true), "file no longer exists"},
      {"whole revert over 16 MiB", req("Unstaged", "Revert", "huge.bin", "", "", {}, true),
       "whole-file target exceeds 16 MiB recovery limit"},
  };
  // Taken after all the setup, because the later equality check, the digests and the direct
  // hunkText calls rely on this one state.
  Snapshot before = *Capture(session->Dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = store->PreviewHunk(*session, c.r);
    // Ends the test if a request is accepted, since there would be no error to read below.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), c.want);
  }
  EXPECT_EQ(*Capture(session->Dir), before);  // previews only read

  // What is permitted previews without error: a hunk, a whole file, everything.
  for (const HunkRequest& ok : {req("Unstaged", "Stage", "a.txt", a_old, a_new),
                                req("Unstaged", "Revert", "a.txt", a_old, a_new),
                                req("Unstaged", "Revert", "untracked.txt", "", "", {}, true),
                                req("Staged", "Unstage", "unindexed.txt", "", "", {}, true),
                                req("Unstaged", "Stage", "", "", "", {}, true),
                                req("Staged", "Unstage", "", "", "", {}, true)}) {
    auto p = store->PreviewHunk(*session, ok);
    ASSERT_TRUE(p) << ok.Action << " " << ok.Path << ": " << p.error().Message();
    // The preview carries the digest of the work-tree state it was computed from.
    EXPECT_EQ(p->Digest, digest(before));
  }

  // The texts and targets themselves.
  auto staged = hunkText(*session, before, req("Unstaged", "Stage", "a.txt", a_old, a_new));
  ASSERT_TRUE(staged);
  // The first star unwraps the result, the second the optional text inside it. The hunk is the
  // file's sole change, so staging it gives the full new text and reverting it the full old one.
  EXPECT_EQ(**staged, a_new);
  auto reverted = hunkText(*session, before, req("Unstaged", "Revert", "a.txt", a_old, a_new));
  EXPECT_EQ(**reverted, a_old);
  // Success with no text inside: a whole-file request has no partial text to build.
  EXPECT_FALSE(*hunkText(*session, before, req("Unstaged", "Stage", "", "", "", {}, true)));
  auto drop = wholeFileTarget(*session, before, req("Unstaged", "Revert", "untracked.txt", "", "", {}, true));
  ASSERT_TRUE(drop);
  EXPECT_FALSE(drop->Exists);  // a revert of an untracked file deletes it
}

TEST_F(PreviewsTest, CrLfHunkKeepsCrLfAndWholeRevertUsesTheEntryMode) {
  repo.Init().Write("crlf.txt", "a\r\nb\r\nc\r\n").Write("run.sh", "#!/bin/sh\n").Write("plain.txt", "p\n");
  // The mode must be set before the commit, so that git records run.sh as executable.
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  repo.CommitAll("base");
  create();
  write("crlf.txt", "a\r\nB\r\nc\r\n");
  write("run.sh", "changed\n");
  write("plain.txt", "changed\n");
  Snapshot snap = *Capture(session->Dir);
  // The request quotes LF texts although the files hold CRLF. They are matched in LF form, and the
  // result gets CRLF back on each line, the changed "B" included.
  auto staged = hunkText(*session, snap, req("Unstaged", "Stage", "crlf.txt", "a\nb\nc\n", "a\nB\nc\n"));
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(**staged, "a\r\nB\r\nc\r\n");
  for (auto [path, mode] : {std::pair{"run.sh", 0755u}, std::pair{"plain.txt", 0644u}}) {
    auto t = wholeFileTarget(*session, snap, req("Unstaged", "Revert", path, "", "", {}, true));
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->Mode, mode) << path;
    EXPECT_TRUE(t->Exists);
  }
}

// The user's own git configuration for one test: filters named there run while reading too.
class GlobalConfig {
 public:
  // Appends to the settings already in the file, treating a missing file as empty. The variable
  // then points git processes started by the store at it too, so the object must live as long as
  // the calls it is meant to affect.
  GlobalConfig(const support::GitRepo& repo, const std::string& text)
      : path_(base::filepath::Join(repo.Home(), ".gitconfig")) {
    auto old = base::ReadFile(path_);
    EXPECT_TRUE(base::WriteFile(path_, old.value_or("") + text));
    ::setenv("GIT_CONFIG_GLOBAL", path_.c_str(), 1);
  }
  // Undoes the variable alone; the appended text stays in the file.
  ~GlobalConfig() { ::unsetenv("GIT_CONFIG_GLOBAL"); }

 private:
  std::string path_;
};

TEST_F(PreviewsTest, WholeRevertLimitsCountTheFilteredTargetAndTheWholeWorktree) {
  // Exactly 16 MiB, the largest target allowed, so a single added byte is enough for a refusal.
  std::string exact(kSnapshotFileLimit, 't');
  repo.Init().Write(".gitattributes", "*.big filter=grow\n").Write("t.big", exact);
  repo.CommitAll("base");
  create();
  // The current file is tiny, which shows that the limit applies to what the revert would write.
  write("t.big", "small now\n");
  HunkRequest revert = req("Unstaged", "Revert", "t.big", "", "", {}, true);
  {
    // A checkout filter of the user's that adds one byte: git's checkout would write 16 MiB + 1.
    GlobalConfig user(repo, "[filter \"grow\"]\n\tsmudge = \"cat; printf x\"\n");
    auto p = store->PreviewHunk(*session, revert);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), "filtered whole-file target exceeds 16 MiB recovery limit");
  }
  // Without the extra byte the file fits, but not beside 48 MiB of other files.
  for (int i = 0; i < 3; ++i) write("u" + std::to_string(i) + ".bin", std::string(kSnapshotFileLimit, 'u'));
  // Three files of 16 MiB plus the restored 16 MiB make 64 MiB, and the 18 bytes of .gitattributes
  // push the total over. The untracked files count as well.
  auto p = store->PreviewHunk(*session, revert);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "restored worktree exceeds 64 MiB recovery limit");
  // Leaves 32 MiB of other files, about 48 MiB with the target, so the same request now passes.
  ASSERT_TRUE(base::Remove(session->Dir + "/u0.bin"));
  p = store->PreviewHunk(*session, revert);
  ASSERT_TRUE(p) << p.error().Message();
}

TEST_F(PreviewsTest, WholeRevertRunsTheRepositorysFilterOnlyOnceConfirmed) {
  repo.Init().Write(".gitattributes", "*.txt filter=mark\n").Write("a.txt", "base\n");
  repo.CommitAll("base");
  create();
  write("a.txt", "changed\n");
  // Kept outside the session folder, so the marker can't appear as a change in the work tree.
  std::string marker = base::filepath::Join(state.Path(), "smudged");
  // Set in the repository's own configuration, unlike the user's filter above, which a preview
  // does run. The touch leaves proof of a run and sed makes the output differ from the blob.
  repo.GitIn(session->Dir, {"config", "filter.mark.smudge", "touch '" + marker + "'; sed s/base/smudged/"});
  HunkRequest revert = req("Unstaged", "Revert", "a.txt", "", "", {}, true);
  auto p = store->PreviewHunk(*session, revert);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_FALSE(base::Exists(marker)) << "the preview ran the repository's filter";
  // Confirmed, the revert writes what git's own checkout writes: the filter's output.
  auto applied = store->ApplyHunk(*session, *p);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_TRUE(base::Exists(marker));
  // The blob "base\n" passed through sed; "base\n" here would mean the filter was skipped,
  // "changed\n" that nothing was reverted.
  EXPECT_EQ(*base::ReadFile(session->Dir + "/a.txt"), "smudged\n");
}

}  // namespace
}  // namespace workspace
