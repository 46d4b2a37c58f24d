// readSCMEntry and the submodule probe on real files of a real repository.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "workbench/scm/scm.h"

namespace pelko {
namespace {

namespace git = oskel::git;

struct EntryFixture {
  support::GitRepo g;
  git::Repo repo;
  EntryFixture() {
    g.Init();
    g.Write("tracked.txt", "one\ntwo\n");
    g.Write("dir/inner.txt", "inner\n");
    g.CommitAll("first");
    auto r = git::Repo::Open(g.Dir());
    EXPECT_TRUE(r.has_value());
    repo = *r;
  }
  // The loose object file of an object name ("HEAD:path", ":0:path").
  std::string looseFile(const std::string& name) {
    const std::string id(base::TrimSpace(g.Git("rev-parse", name)));
    return g.Join(".git/objects/" + id.substr(0, 2) + "/" + id.substr(2));
  }
  // Cuts the loose object file of an object name six bytes short; its bytes before.
  std::string cutShort(const std::string& name) {
    const std::string file = looseFile(name);
    std::string bytes = base::ReadFile(file).value_or("");
    EXPECT_GT(bytes.size(), 8u);
    EXPECT_TRUE(base::Chmod(file, 0644));
    EXPECT_TRUE(base::WriteFile(file, bytes.substr(0, bytes.size() - 6)));
    return bytes;
  }
  // The working side of path against the index.
  oskel::review::Input working(const std::string& rel, std::optional<std::string> buffer = std::nullopt,
                               git::Entry e = {}) {
    std::string p = g.Join(rel);
    return readSCMEntry(g.Dir(), repo, p, p, "@index", "", true, buffer, kScmPreviewLimit, e);
  }
};

TEST(ScmEntryRead, WorkingFilesGiveTextsOrTheRightNote) {
  EntryFixture f;
  f.g.Write("tracked.txt", "one\r\nthree\r\n");
  f.g.Write("nul.bin", std::string("a\0b", 3));
  f.g.Write("latin1.txt", "caf\xe9\n");
  ASSERT_EQ(::mkfifo(f.g.Join("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(base::Symlink("tracked.txt", f.g.Join("link")));

  auto text = f.working("tracked.txt");
  EXPECT_EQ(text.Note, "");
  EXPECT_EQ(text.Path, "tracked.txt");
  EXPECT_EQ(text.Old, "one\ntwo\n");
  EXPECT_EQ(text.New, "one\nthree\n");  // CR LF read as LF
  EXPECT_TRUE(text.OldExists);
  EXPECT_TRUE(text.NewExists);

  struct Case {
    std::string rel, note;
  };
  for (const Case& tc : std::vector<Case>{
           {"nul.bin", "Binary or non-UTF-8 file; text preview omitted"},
           {"latin1.txt", "Binary or non-UTF-8 file; text preview omitted"},
           {"fifo", "Non-regular file; text preview omitted"},
       }) {
    auto in = f.working(tc.rel);
    EXPECT_EQ(in.Note, tc.note) << tc.rel;
    EXPECT_TRUE(in.New.empty()) << tc.rel;
  }
  auto link = f.working("link");
  EXPECT_EQ(link.Note, "");
  EXPECT_EQ(link.New, "tracked.txt");

  auto gone = f.working("missing.txt");
  EXPECT_EQ(gone.Note, "");
  EXPECT_FALSE(gone.NewExists);
  EXPECT_FALSE(gone.OldExists);

  auto outside = readSCMEntry(f.g.Join("dir"), f.repo, f.g.Join("tracked.txt"), f.g.Join("tracked.txt"),
                              "@index", "", true, std::nullopt, kScmPreviewLimit, {});
  EXPECT_EQ(outside.Note, "File is outside the selected folder");
}

TEST(ScmEntryRead, FileOneByteOverTheLimitIsRefused) {
  EntryFixture f;
  f.g.Write("big.txt", std::string(kScmPreviewLimit + 1, 'x'));
  auto in = f.working("big.txt");
  EXPECT_EQ(in.Note, "File exceeds 64 MiB text preview limit");
  EXPECT_TRUE(in.New.empty());
}

TEST(ScmEntryRead, LargeWorkingFilesAreReadBesideTheIndexSide) {
  // Working files of a few MiB are read on a thread of their own while git gives the index side;
  // the result is the same as for a small file: texts, CR LF as LF, the notes, the line feeds.
  EntryFixture f;
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "line " + std::to_string(i) + " of a large file\n";
  ASSERT_GT(lines.size(), size_t{1} << 20);
  f.g.Write("large.txt", lines);
  f.g.Write("large-crlf.txt", lines);
  f.g.Write("large.bin", lines);
  f.g.CommitAll("large files");
  std::string edited = lines + "one more line\n";
  f.g.Write("large.txt", edited);
  std::string crlf = base::ReplaceAll(lines, "\n", "\r\n");
  f.g.Write("large-crlf.txt", crlf);
  std::string binary = lines;
  binary[binary.size() / 2] = '\0';
  f.g.Write("large.bin", binary);

  int64_t feeds = -1;
  std::string p = f.g.Join("large.txt");
  auto in =
      readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, {}, &feeds);
  EXPECT_EQ(in.Note, "");
  EXPECT_TRUE(in.Old == lines);
  EXPECT_TRUE(in.New == edited);
  EXPECT_EQ(feeds, 40000 + 40001);

  p = f.g.Join("large-crlf.txt");
  in = readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, {}, &feeds);
  EXPECT_EQ(in.Note, "");
  EXPECT_TRUE(in.New == lines);  // CR LF read as LF
  EXPECT_EQ(feeds, 80000);

  p = f.g.Join("large.bin");
  in = readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, {}, &feeds);
  EXPECT_EQ(in.Note, "Binary or non-UTF-8 file; text preview omitted");
  EXPECT_TRUE(in.New.empty());
  EXPECT_EQ(feeds, 0);
}

TEST(ScmEntryRead, ALargeFileReadAheadIsTakenOnlyWhileItsWorkingFileIsUnchanged) {
  // What a loader reads ahead of a large file's read (readSCMAhead: the index side's blob and the
  // working file, at once) is what the file's own read then gives, git's blob and the working
  // file; a working file rewritten after the read ahead (other bytes, the same size) is read
  // again. A small file, or one outside the root, is not read ahead.
  EntryFixture f;
  std::string lines;
  for (int i = 0; lines.size() < (9u << 20); ++i) lines += "line " + std::to_string(i) + " of a large file\n";
  f.g.Write("large.txt", lines);
  f.g.CommitAll("large file");
  std::string edited = lines;
  edited.replace(0, 4, "LINE");
  f.g.Write("large.txt", edited);
  const std::string p = f.g.Join("large.txt");
  // A text read ahead is taken only from a file settled before the read (base::FileLook).
  support::WaitSettled(p);
  support::WaitSettled(f.looseFile(":0:large.txt"));
  git::Entry e;
  e.Path = p;
  e.Y = 'M';
  auto hold = readSCMAhead(f.g.Dir(), f.repo, e, kScmPreviewLimit);
  ASSERT_TRUE(hold);
  int64_t feeds = -1;
  auto in =
      readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, e, &feeds);
  EXPECT_EQ(in.Note, "");
  EXPECT_TRUE(in.Old == lines) << "the old side is not git's blob";
  EXPECT_TRUE(in.New == edited) << "the new side is not the working file";
  EXPECT_EQ(feeds, static_cast<int64_t>(2 * base::CountByte(lines, '\n')));
  hold.reset();

  hold = readSCMAhead(f.g.Dir(), f.repo, e, kScmPreviewLimit);
  ASSERT_TRUE(hold);
  std::string again = lines;
  again.replace(0, 4, "Line");
  f.g.Write("large.txt", again);
  in = readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, e, &feeds);
  EXPECT_EQ(in.Note, "");
  EXPECT_TRUE(in.New == again) << "a working file changed after its read ahead gave the old bytes";
  hold.reset();

  git::Entry small;
  small.Path = f.g.Join("tracked.txt");
  small.Y = 'M';
  EXPECT_FALSE(readSCMAhead(f.g.Dir(), f.repo, small, kScmPreviewLimit));
  EXPECT_FALSE(readSCMAhead(f.g.Join("dir"), f.repo, e, kScmPreviewLimit));
}

TEST(ScmEntryRead, IndexSidesReadWithoutGitAreGitsAndACorruptObjectGivesGitsError) {
  // The index side of a loose object is read in process, of a packed one by git: the same texts
  // and findings either way. A corrupt loose object is left to git, whose error is the note.
  EntryFixture f;
  f.g.Write("nul.bin", std::string("a\0b\n", 4));
  f.g.Write("crlf.txt", "one\r\ntwo\r\n");
  f.g.CommitAll("more");
  f.g.Write("tracked.txt", "one\nthree\n");
  f.g.Write("nul.bin", "now text\n");
  f.g.Write("crlf.txt", "one\n");
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    if (packed) f.g.Git("gc", "-q", "--prune=now");
    int64_t feeds = -1;
    std::string p = f.g.Join("tracked.txt");
    auto in =
        readSCMEntry(f.g.Dir(), f.repo, p, p, "@index", "", true, std::nullopt, kScmPreviewLimit, {}, &feeds);
    EXPECT_EQ(in.Note, "");
    EXPECT_EQ(in.Old, "one\ntwo\n");
    EXPECT_EQ(in.New, "one\nthree\n");
    EXPECT_EQ(feeds, 4);
    EXPECT_EQ(f.working("nul.bin").Note, "Binary or non-UTF-8 file; text preview omitted");
    EXPECT_EQ(f.working("crlf.txt").Old, "one\ntwo\n");  // CR LF read as LF
    // The staged side (HEAD against the index) reads the index the same way.
    f.g.Git("add", "tracked.txt");
    auto staged = readSCMEntry(f.g.Dir(), f.repo, p, p, "HEAD", "@index", false, std::nullopt,
                               kScmPreviewLimit, {}, &feeds);
    EXPECT_EQ(staged.Note, "");
    EXPECT_EQ(staged.Old, "one\ntwo\n");
    EXPECT_EQ(staged.New, "one\nthree\n");
    f.g.Git("reset", "-q", "--", "tracked.txt");
  }
  // A loose object cut short: git's own read fails, and its error is the note, never other text.
  f.g.Write("cut.txt", "a text whose object is cut short\n");
  f.g.Git("add", "cut.txt");
  f.cutShort(":0:cut.txt");
  f.g.Write("cut.txt", "changed\n");
  const std::string p = f.g.Join("cut.txt");
  git::ObjectResult gits = f.repo.ReadBlob("", p, kScmPreviewLimit);
  ASSERT_TRUE(gits.Err);
  auto in = f.working("cut.txt");
  EXPECT_EQ(in.Note, gits.Err->Message());
  EXPECT_EQ(in.Old, "");
  EXPECT_EQ(in.New, "");
}

TEST(ScmEntryRead, EverySideOfOneLargeLooseBlobSharesOneText) {
  // One large committed blob is the index side of its changed working file, the HEAD side and the
  // index side of the staged view, and the new side of its commit: while one read's text lives,
  // the others take it instead of inflating it again. A corrupt loose HEAD blob gives git's
  // error, a packed one git's text.
  EntryFixture f;
  std::string lines;
  for (int i = 0; lines.size() < (9u << 20); ++i) lines += "line " + std::to_string(i) + " of a large file\n";
  f.g.Write("large.txt", lines);
  f.g.CommitAll("large file");
  f.g.Write("large.txt", lines + "one more line\n");
  const std::string large = f.looseFile("HEAD:large.txt");
  support::WaitSettled(large);
  const std::string p = f.g.Join("large.txt");
  auto work = f.working("large.txt");
  ASSERT_EQ(work.Note, "");
  ASSERT_TRUE(work.Old == lines);
  auto staged =
      readSCMEntry(f.g.Dir(), f.repo, p, p, "HEAD", "@index", false, std::nullopt, kScmPreviewLimit, {});
  ASSERT_EQ(staged.Note, "");
  EXPECT_TRUE(staged.Old == lines);
  EXPECT_EQ(staged.Old.data(), work.Old.data()) << "the HEAD side inflated the blob again";
  EXPECT_EQ(staged.New.data(), work.Old.data());
  const std::string head(base::TrimSpace(f.g.Git("rev-parse", "HEAD")));
  const std::string parent(base::TrimSpace(f.g.Git("rev-parse", "HEAD~1")));
  auto commit =
      readSCMEntry(f.g.Dir(), f.repo, p, p, parent, head, false, std::nullopt, kScmPreviewLimit, {});
  ASSERT_EQ(commit.Note, "");
  EXPECT_FALSE(commit.OldExists);
  EXPECT_EQ(commit.New.data(), work.Old.data());

  // A small HEAD blob cut short: git's own read fails, and its error is the note.
  f.g.Write("cut.txt", "a text whose object is cut short\n");
  f.g.Git("add", "cut.txt");
  f.g.Git("commit", "-q", "-m", "cut");
  const std::string file = f.looseFile("HEAD:cut.txt");
  const std::string bytes = f.cutShort("HEAD:cut.txt");
  const std::string cut = f.g.Join("cut.txt");
  git::ObjectResult gits = f.repo.ReadBlob("HEAD", cut, kScmPreviewLimit);
  ASSERT_TRUE(gits.Err);
  auto broken =
      readSCMEntry(f.g.Dir(), f.repo, cut, cut, "HEAD", "@index", false, std::nullopt, kScmPreviewLimit, {});
  EXPECT_EQ(broken.Note, gits.Err->Message());
  EXPECT_EQ(broken.Old, "");
  ASSERT_TRUE(base::WriteFile(file, bytes));

  // Packed (its loose file gone): git reads the HEAD side, the same text.
  f.g.Git("gc", "-q", "--prune=now");
  ASSERT_FALSE(base::Stat(large));
  auto packed =
      readSCMEntry(f.g.Dir(), f.repo, p, p, "HEAD", "@index", false, std::nullopt, kScmPreviewLimit, {});
  ASSERT_EQ(packed.Note, "");
  EXPECT_TRUE(packed.Old == lines);
  EXPECT_TRUE(packed.New == lines);
}

TEST(ScmEntryRead, FolderReplacedByALinkGivesThePathCheckErrorNotTheTargetsBytes) {
  EntryFixture f;
  support::TempDir elsewhere;
  std::string secret = elsewhere.Write("inner.txt", "secret\n");
  std::filesystem::remove_all(f.g.Join("dir"));
  ASSERT_TRUE(base::Symlink(elsewhere.Path(), f.g.Join("dir")));
  auto in = f.working("dir/inner.txt");
  EXPECT_EQ(in.Note, "symlink parent refused");
  EXPECT_EQ(in.New.find("secret"), std::string::npos);
  EXPECT_FALSE(in.NewExists);
}

TEST(ScmEntryRead, BufferEqualToTheIndexSaysSo) {
  EntryFixture f;
  f.g.Write("tracked.txt", "changed on disk\n");
  auto same = f.working("tracked.txt", std::string("one\ntwo\n"));
  EXPECT_EQ(same.Note, "Open editor buffer matches the index.");
  auto edited = f.working("tracked.txt", std::string("one\nedited\n"));
  EXPECT_EQ(edited.Note, "");
  EXPECT_EQ(edited.New, "one\nedited\n");
}

TEST(ScmEntryRead, CommitsAndTheIndexAgainstHead) {
  EntryFixture f;
  std::string root = f.g.Git("rev-list", "--max-parents=0", "HEAD");
  root.resize(40);
  // A root commit: its files are added, with no old side.
  std::string p = f.g.Join("tracked.txt");
  auto added = readSCMEntry(f.g.Dir(), f.repo, p, p, "", root, false, std::nullopt, kScmPreviewLimit, {});
  EXPECT_FALSE(added.OldExists);
  EXPECT_TRUE(added.NewExists);
  EXPECT_EQ(added.New, "one\ntwo\n");
  // A staged change: HEAD against the index.
  f.g.Write("tracked.txt", "staged\n");
  f.g.Add({"tracked.txt"});
  auto staged =
      readSCMEntry(f.g.Dir(), f.repo, p, p, "HEAD", "@index", false, std::nullopt, kScmPreviewLimit, {});
  EXPECT_EQ(staged.Old, "one\ntwo\n");
  EXPECT_EQ(staged.New, "staged\n");
}

TEST(ScmEntryRead, StagedFileBeforeTheFirstCommitIsAdded) {
  support::GitRepo g;
  g.Init();
  g.Write("new.txt", "hello\n");
  g.Add({"new.txt"});
  auto repo = git::Repo::Open(g.Dir());
  ASSERT_TRUE(repo);
  std::string p = g.Join("new.txt");
  // The unborn HEAD gives an empty old revision: no old side.
  auto in = readSCMEntry(g.Dir(), *repo, p, p, "", "@index", false, std::nullopt, kScmPreviewLimit, {});
  EXPECT_EQ(in.Note, "");
  EXPECT_FALSE(in.OldExists);
  EXPECT_TRUE(in.NewExists);
  EXPECT_EQ(in.New, "hello\n");
}

TEST(ScmEntryRead, SymlinkInPlaceOfASubmoduleIsRefused) {
  EntryFixture f;
  support::TempDir elsewhere;
  ASSERT_TRUE(base::Symlink(elsewhere.Path(), f.g.Join("sub")));
  git::Entry e;
  e.Path = f.g.Join("sub");
  e.X = '.';
  e.Y = 'M';
  e.Sub = "SC..";
  auto in = f.working("sub", std::nullopt, e);
  EXPECT_EQ(in.Note, "submodule worktree is not an unredirected directory");
  auto probe = readSCMWorkSubproject(f.g.Dir(), f.repo, f.g.Join("sub"), false);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().Message(), "submodule worktree is not an unredirected directory");
  auto missing = readSCMWorkSubproject(f.g.Dir(), f.repo, f.g.Join("nothing"), false);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->second);
}

}  // namespace
}  // namespace pelko
