#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/clock.h"
#include "base/path.h"

namespace base {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakeTempDir("", "base-file-test-*");
    ASSERT_TRUE(dir.has_value()) << dir.error().Message();
    dir_ = *dir;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      ::chmod(dir_.c_str(), 0755);
      EXPECT_TRUE(RemoveAll(dir_).has_value());
      EXPECT_FALSE(Exists(dir_));
    }
  }
  std::string P(std::string_view name) const { return filepath::Join(dir_, name); }
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    auto entries = ReadDir(dir);
    EXPECT_TRUE(entries.has_value());
    if (entries) {
      for (const auto& e : *entries) names.push_back(e.name);
    }
    return names;
  }
  std::string dir_;
};

TEST_F(FileTest, ErrorsCarryGoTextCodeAndKind) {
  auto r = ReadFile(P("missing"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "open " + P("missing") + ": no such file or directory");
  EXPECT_EQ(CodeOf(r.error()), ENOENT);
  EXPECT_TRUE(Is(r.error(), kNotExist));

  ASSERT_TRUE(MakeDir(P("d")).has_value());
  auto again = MakeDir(P("d"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "mkdir " + P("d") + ": file exists");
  EXPECT_TRUE(Is(again.error(), kExist));

  Error perm = PathError("open", "/x", EACCES);
  EXPECT_EQ(perm.Message(), "open /x: permission denied");
  EXPECT_TRUE(Is(perm, kPermission));
  EXPECT_TRUE(Is(PathError("remove", "/x", ENOTEMPTY), kExist));
  Error plain = PathError("read", "/x", EISDIR);
  EXPECT_EQ(plain.Message(), "read /x: is a directory");
  EXPECT_EQ(plain.Kind(), nullptr);
  EXPECT_EQ(plain.Code(), EISDIR);
}

TEST_F(FileTest, ReadFileLimit) {
  ASSERT_TRUE(WriteFile(P("f"), "0123456789").has_value());
  auto exact = ReadFileLimit(P("f"), 10);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, "0123456789");
  auto over = ReadFileLimit(P("f"), 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(Is(over.error(), kTooLarge));
  EXPECT_EQ(*ReadFileLimit(P("f"), 0), "0123456789");
  EXPECT_EQ(*ReadFileLimit(P("f"), -1), "0123456789");
  EXPECT_TRUE(Is(ReadFileLimit(P("missing"), 10).error(), kNotExist));

  auto dir = ReadFileLimit(dir_, 10);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().Message(), dir_ + ": not a regular file");
}

// Writes `text` to `path` and reads it back scanned: the bytes are the text's and the scan is what
// ScanText of it gives (its other findings only for a text that is UTF-8 without NUL: they are
// partial otherwise). The scan starts from a stale count, which the read must replace.
void ExpectReadScansAsScanText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFile(path, text).has_value());
  TextScan scan;
  scan.lineFeeds = 12345;
  auto read = ReadFileLimit(path, 0, &scan);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == text) << "the bytes differ";
  const TextScan want = ScanText(text);
  EXPECT_EQ(scan.nul, want.nul);
  EXPECT_EQ(scan.utf8, want.utf8);
  if (want.nul || !want.utf8) return;
  EXPECT_EQ(scan.cr, want.cr);
  EXPECT_EQ(scan.lineFeeds, want.lineFeeds);
}

// A scanned read scans what it read as ScanText does, across the pieces it reads (many of them
// for a file of several MiB, cut where no line feed lies), and finds a NUL or a bad sequence in
// any of them.
TEST_F(FileTest, ReadFileLimitScansWhatItReads) {
  std::string big;
  while (big.size() < (9u << 20)) big += "line \xc3\xa9 of text\n";
  big += "tail without a line feed";
  std::string crlf = big;
  crlf.insert(5u << 20, "\r\n");
  std::string nul = big;
  nul[(3u << 20) + 7] = '\0';
  std::string bad = big;
  bad[(7u << 20) + 5] = '\xff';
  const std::string samples[] = {"", "a\nb", big, crlf, nul, bad};
  for (const std::string& text : samples) {
    ExpectReadScansAsScanText(P("s"), text);
  }
  // The samples are what they stand for.
  EXPECT_TRUE(ScanText(nul).nul);
  EXPECT_FALSE(ScanText(bad).utf8);
  EXPECT_TRUE(ScanText(crlf).cr);
  EXPECT_FALSE(ScanText(big).cr);
}

// A large scanned read, read as parts at once, scans as ScanText does whatever lies at or across
// the parts' seams (a quarter of the file each): a line feed on a seam, a run without one over
// whole parts, multi-byte sequences cut by a seam, a NUL, a bad byte or a CR in any part.
TEST_F(FileTest, ReadFileLimitScansALargeFileReadInParts) {
  std::string lines;
  while (lines.size() < (20u << 20)) lines += "line \xc3\xa9\xe2\x98\xba of text\n";
  const size_t quarter = lines.size() / 4;
  auto seam = [&](size_t k) { return k * lines.size() / 4; };  // where part k starts
  std::string runs = lines;
  // No line feed from the first quarter's middle to the third's: the second part has none.
  for (size_t i = quarter / 2; i < quarter * 2 + quarter / 2; ++i)
    if (runs[i] == '\n') runs[i] = 'x';
  std::string onSeams = lines;
  for (size_t k = 1; k < 4; ++k) onSeams[seam(k)] = onSeams[seam(k) - 1] = '\n';
  std::string noFeed(20u << 20, 'y');
  std::string cut;  // a three-byte sequence over every seam
  while (cut.size() < (20u << 20)) cut += "\xe2\x98\xba";
  std::string nul = lines, bad = lines, cr = lines, badSeam = lines;
  nul[quarter * 2 + 11] = '\0';
  bad[quarter * 3 + 99] = '\xff';
  cr[quarter * 3 + 5] = '\r';
  badSeam[seam(1)] = '\x80';
  const std::pair<const char*, std::string> samples[] = {
      {"lines", lines},
      {"a run over a part", runs},
      {"line feeds on the seams", onSeams},
      {"no line feed", noFeed},
      {"sequences over the seams", cut},
      {"a NUL", nul},
      {"a bad byte", bad},
      {"a CR", cr},
      {"a bad byte on a seam", badSeam},
      {"a tail without a line feed", lines + "tail"},
  };
  for (const auto& [name, text] : samples) {
    SCOPED_TRACE(name);
    ExpectReadScansAsScanText(P("s"), text);
  }
  // The samples are what they stand for.
  EXPECT_TRUE(ScanText(nul).nul);
  EXPECT_FALSE(ScanText(bad).utf8);
  EXPECT_FALSE(ScanText(badSeam).utf8);
  EXPECT_TRUE(ScanText(cr).cr);
  EXPECT_TRUE(ScanText(cut).utf8);
  EXPECT_EQ(ScanText(noFeed).lineFeeds, 0u);
}

TEST_F(FileTest, ReadFileLimitRefusesFifoWithoutBlocking) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  // No writer exists: a blocking open would hang here.
  auto r = ReadFileLimit(P("fifo"), 100);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), P("fifo") + ": not a regular file");
  auto dev = ReadFileLimit("/dev/zero", 100);
  ASSERT_FALSE(dev.has_value());
  EXPECT_EQ(dev.error().Message(), "/dev/zero: not a regular file");
}

TEST_F(FileTest, CreateExclusiveMakesANewFileAndNeverReplacesOne) {
  std::string fresh = P("fresh.json");
  ASSERT_TRUE(CreateExclusive(fresh, "{}", 0600));
  EXPECT_EQ(ReadFile(fresh).value(), "{}");
  EXPECT_EQ(Stat(fresh).value().mode, 0600u);

  auto again = CreateExclusive(fresh, "other", 0600);
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), kExist));
  EXPECT_EQ(ReadFile(fresh).value(), "{}");

  // A dangling link is something that exists: its target is not created.
  ASSERT_TRUE(Symlink(P("target.json"), P("link.json")));
  auto linked = CreateExclusive(P("link.json"), "x", 0600);
  ASSERT_FALSE(linked);
  EXPECT_TRUE(Is(linked.error(), kExist));
  EXPECT_FALSE(Exists(P("target.json")));
}

TEST_F(FileTest, WriteFileAtomicReplacesAndKeepsMode) {
  const std::string target = P("settings.json");
  ASSERT_TRUE(WriteFileAtomic(target, "first").has_value());
  EXPECT_EQ(*ReadFile(target), "first");
  EXPECT_EQ(Stat(target)->mode, 0644u);  // exact, whatever the umask

  ASSERT_TRUE(Chmod(target, 0600).has_value());
  AtomicWriteOptions opts;
  opts.temp_pattern = ".pelko-settings-*";
  ASSERT_TRUE(WriteFileAtomic(target, "second", opts).has_value());
  EXPECT_EQ(*ReadFile(target), "second");
  EXPECT_EQ(Stat(target)->mode, 0600u);  // the existing file's mode stays

  opts.force_mode = true;
  opts.mode = 0640;
  opts.sync = false;
  ASSERT_TRUE(WriteFileAtomic(target, "", opts).has_value());
  EXPECT_EQ(*ReadFile(target), "");
  EXPECT_EQ(Stat(target)->mode, 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"settings.json"});
}

// Pieces handed to the disk as they are written make the same file; a producer that fails after
// some were written leaves the original and no temporary file.
TEST_F(FileTest, WriteFileAtomicWritingEarlyGivesTheSameFile) {
  const std::string target = P("list.json");
  ASSERT_TRUE(WriteFile(target, "original").has_value());
  std::string want;
  for (int i = 0; i < 40; ++i) want += std::string(4096 + i * 7, static_cast<char>('a' + i % 26));
  AtomicWriteOptions opts;
  opts.write_early = true;
  for (bool fails : {true, false}) {
    auto r = WriteFileAtomicWith(
        target,
        [&](const ChunkWriter& write) -> Status {
          for (size_t at = 0; at < want.size(); at += 10000)
            TRY(write(std::string_view(want).substr(at, 10000)));
          if (fails) return Fail("producer failed");
          return Ok();
        },
        opts);
    EXPECT_EQ(r.has_value(), !fails);
    EXPECT_EQ(*ReadFile(target), fails ? "original" : want) << fails;
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.json"}) << fails;
  }
}

// A lazy replacement swaps the new file in: the name then holds a new file with exactly the
// asked bits (a second name of the old file keeps the old bytes, as after a rename), a link in the
// place is replaced rather than followed, a missing target is created, and a folder in the place
// refuses the write as a rename would, with the folder, its content and no temporary file left.
TEST_F(FileTest, WriteFileAtomicLazyReplaceSwapsTheFileIn) {
  AtomicWriteOptions opts;
  opts.temp_pattern = ".swap-*";
  opts.mode = 0640;
  opts.force_mode = true;
  opts.sync = false;
  opts.lazy_replace = true;

  const std::string target = P("a.txt");
  ASSERT_TRUE(WriteFile(target, "old").has_value());
  ASSERT_EQ(::link(target.c_str(), P("a.old").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(target, "new", opts).has_value());
  EXPECT_EQ(*ReadFile(target), "new");
  EXPECT_EQ(Stat(target)->mode, 0640u);
  EXPECT_EQ(*ReadFile(P("a.old")), "old");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.old", "a.txt"}));

  ASSERT_TRUE(Symlink("a.old", P("link")));
  ASSERT_TRUE(WriteFileAtomic(P("link"), "file now", opts).has_value());
  EXPECT_EQ(Lstat(P("link"))->type, FileType::kRegular);
  EXPECT_EQ(*ReadFile(P("link")), "file now");
  EXPECT_EQ(*ReadFile(P("a.old")), "old");

  ASSERT_TRUE(WriteFileAtomic(P("fresh"), "created", opts).has_value());
  EXPECT_EQ(*ReadFile(P("fresh")), "created");
  EXPECT_EQ(Stat(P("fresh"))->mode, 0640u);

  ASSERT_TRUE(MakeDir(P("folder")).has_value());
  ASSERT_TRUE(WriteFile(P("folder/keep"), "kept").has_value());
  auto r = WriteFileAtomic(P("folder"), "data", opts);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("rename ")) << r.error().Message();
  EXPECT_EQ(*ReadFile(P("folder/keep")), "kept");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.old", "a.txt", "folder", "fresh", "link"}));
}

TEST_F(FileTest, WriteFileAtomicReplacesStaleTemporary) {
  const std::string target = P("a.txt");
  ASSERT_TRUE(WriteFile(P("a.txt.tmp"), "left over from a crash").has_value());
  ASSERT_TRUE(WriteFileAtomic(target, "new").has_value());
  EXPECT_EQ(*ReadFile(target), "new");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.txt"});
}

TEST_F(FileTest, WriteFileAtomicFailedRenameLeavesNoTrace) {
  // The target is a folder that is not empty: the rename fails even for root.
  const std::string target = P("target");
  ASSERT_TRUE(MakeDir(target).has_value());
  ASSERT_TRUE(WriteFile(filepath::Join(target, "keep"), "kept").has_value());
  for (const std::string pattern : {"", ".tmp-*"}) {
    AtomicWriteOptions opts;
    opts.temp_pattern = pattern;
    auto r = WriteFileAtomic(target, "data", opts);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Message().starts_with("rename ")) << r.error().Message();
    EXPECT_NE(CodeOf(r.error()), 0);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"target"}) << pattern;
    EXPECT_EQ(*ReadFile(filepath::Join(target, "keep")), "kept");
  }
}

TEST_F(FileTest, WriteFileAtomicTemporaryBlockedKeepsOriginal) {
  // A folder sits where the temporary file would go: opening it fails, and neither the folder
  // nor the original file is touched.
  const std::string target = P("x");
  ASSERT_TRUE(WriteFile(target, "original").has_value());
  ASSERT_TRUE(MakeDir(P("x.tmp")).has_value());
  ASSERT_TRUE(WriteFile(P("x.tmp/inner"), "inner").has_value());
  auto r = WriteFileAtomic(target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "open " + P("x.tmp") + ": is a directory");
  EXPECT_EQ(*ReadFile(target), "original");
  EXPECT_EQ(*ReadFile(P("x.tmp/inner")), "inner");
}

TEST_F(FileTest, WriteFileAtomicMissingFolderFails) {
  auto r = WriteFileAtomic(P("no/such/file"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kNotExist));
}

TEST_F(FileTest, WriteFileAtomicReadOnlyFolder) {
  const std::string ro = P("ro");
  ASSERT_TRUE(Chmod(dir_, 0755).has_value());
  ASSERT_TRUE(MakeDir(ro).has_value());
  ASSERT_TRUE(WriteFile(filepath::Join(ro, "f"), "original").has_value());
  ASSERT_TRUE(Chmod(ro, 0555).has_value());
  // Root ignores folder permissions: the write runs in a child that drops to "nobody" first.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    auto r = WriteFileAtomic(filepath::Join(ro, "f"), "new");
    if (r.has_value()) ::_exit(1);
    if (!Is(r.error(), kPermission)) ::_exit(2);
    if (r.error().Message() != "open " + filepath::Join(ro, "f.tmp") + ": permission denied") ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(Chmod(ro, 0755).has_value());
  EXPECT_EQ(*ReadFile(filepath::Join(ro, "f")), "original");
  EXPECT_EQ(Names(ro), std::vector<std::string>{"f"});
}

TEST_F(FileTest, CheckOverwritable) {
  auto parses = [](std::string_view s) -> Status {
    if (s.starts_with("{")) return Ok();
    return Fail("invalid character 'x' looking for beginning of value");
  };
  EXPECT_TRUE(CheckOverwritable(P("none.json"), "settings", parses).has_value());
  ASSERT_TRUE(WriteFile(P("good.json"), "{}").has_value());
  EXPECT_TRUE(CheckOverwritable(P("good.json"), "settings", parses).has_value());
  ASSERT_TRUE(WriteFile(P("bad.json"), "xx").has_value());
  auto r = CheckOverwritable(P("bad.json"), "settings", parses);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "cannot save settings: existing file cannot be loaded; repair it first (original "
            "preserved): invalid character 'x' looking for beginning of value");
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(*ReadFile(P("bad.json")), "xx");
  // A folder in the way cannot be loaded either.
  ASSERT_TRUE(MakeDir(P("dir.json")).has_value());
  EXPECT_FALSE(CheckOverwritable(P("dir.json"), "settings", parses).has_value());
}

TEST_F(FileTest, StatReadDirLinks) {
  ASSERT_TRUE(WriteFile(P("b"), "12345", 0600).has_value());
  ASSERT_TRUE(MakeDirAll(P("a/x/y")).has_value());
  ASSERT_TRUE(MakeDirAll(P("a/x/y/")).has_value());  // existing is fine
  ASSERT_TRUE(Symlink("b", P("c")).has_value());

  auto st = Stat(P("b"));
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->IsRegular());
  EXPECT_EQ(st->size, 5);
  EXPECT_EQ(st->mode, 0600u);
  EXPECT_GT(st->mtime_ns, 0);
  EXPECT_EQ(Stat(P("c"))->identity, st->identity);
  EXPECT_EQ(*IdentityOf(P("c")), st->identity);
  EXPECT_EQ(Lstat(P("c"))->type, FileType::kSymlink);
  EXPECT_NE(Stat(P("a"))->identity, st->identity);
  EXPECT_EQ(*ReadLink(P("c")), "b");
  EXPECT_EQ(CodeOf(ReadLink(P("b")).error()), EINVAL);  // not a link

  auto entries = ReadDir(dir_);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_EQ((*entries)[0].type, FileType::kDirectory);
  EXPECT_EQ((*entries)[1].name, "b");
  EXPECT_EQ((*entries)[1].type, FileType::kRegular);
  EXPECT_EQ((*entries)[2].name, "c");
  EXPECT_EQ((*entries)[2].type, FileType::kSymlink);

  auto not_dir = MakeDirAll(P("b/sub"));
  ASSERT_FALSE(not_dir.has_value());
  auto file_in_way = MakeDirAll(P("b"));
  ASSERT_FALSE(file_in_way.has_value());
  EXPECT_EQ(file_in_way.error().Message(), "mkdir " + P("b") + ": not a directory");
}

TEST_F(FileTest, RemoveRenameRemoveAll) {
  ASSERT_TRUE(MakeDirAll(P("t/u/v")).has_value());
  ASSERT_TRUE(WriteFile(P("t/u/v/f"), "x").has_value());
  ASSERT_TRUE(WriteFile(P("outside"), "keep").has_value());
  ASSERT_TRUE(Symlink(P("outside"), P("t/link")).has_value());

  auto not_empty = Remove(P("t"));
  ASSERT_FALSE(not_empty.has_value());
  EXPECT_EQ(not_empty.error().Message(), "remove " + P("t") + ": directory not empty");
  EXPECT_TRUE(Is(Remove(P("nothing")).error(), kNotExist));

  ASSERT_TRUE(Rename(P("t"), P("t2")).has_value());
  EXPECT_FALSE(Exists(P("t")));
  ASSERT_TRUE(RemoveAll(P("t2")).has_value());
  EXPECT_FALSE(Exists(P("t2")));
  // The link was removed, not followed.
  EXPECT_EQ(*ReadFile(P("outside")), "keep");
  EXPECT_TRUE(RemoveAll(P("t2")).has_value());  // missing is fine
  ASSERT_TRUE(Remove(P("outside")).has_value());
  EXPECT_TRUE(Is(Rename(P("a"), P("b")).error(), kNotExist));
}

TEST_F(FileTest, TempAndEnvironment) {
  auto t = MakeTempDir(dir_, "x-*-y");
  ASSERT_TRUE(t.has_value());
  std::string name = filepath::Base(*t);
  EXPECT_TRUE(name.starts_with("x-")) << name;
  EXPECT_TRUE(name.ends_with("-y")) << name;
  EXPECT_TRUE(Stat(*t)->IsDir());
  auto t2 = MakeTempDir(dir_, "plain");
  ASSERT_TRUE(t2.has_value());
  EXPECT_TRUE(filepath::Base(*t2).starts_with("plain"));
  EXPECT_NE(*t, *t2);
  EXPECT_FALSE(MakeTempDir(dir_, "a/*").has_value());

  EXPECT_FALSE(TempDir().empty());
  EXPECT_TRUE(filepath::IsAbs(*WorkingDir()));
  ::setenv("BASE_FILE_TEST_VAR", "v1", 1);
  EXPECT_EQ(GetEnv("BASE_FILE_TEST_VAR"), "v1");
  ::unsetenv("BASE_FILE_TEST_VAR");
  EXPECT_EQ(GetEnv("BASE_FILE_TEST_VAR"), std::nullopt);
  EXPECT_TRUE(HomeDir().has_value());
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(FarTimes, SaturatingNanos) {
  EXPECT_EQ(SaturatingNanos(1, 5), 1000000005);
  EXPECT_EQ(SaturatingNanos(-1, 0), -1000000000);
  EXPECT_EQ(SaturatingNanos(9223372036, 854775807), INT64_MAX);
  EXPECT_EQ(SaturatingNanos(9223372036, 854775808), INT64_MAX);
  EXPECT_EQ(SaturatingNanos(INT64_MAX, 0), INT64_MAX);
  EXPECT_EQ(SaturatingNanos(-9223372037, 0), INT64_MIN);
  EXPECT_EQ(SaturatingNanos(INT64_MIN, 999999999), INT64_MIN);
}

// A real file touched to the year 2400: its time no longer fits in int64 nanoseconds and
// saturates (skipped where the file system cannot hold such a time).
TEST_F(FileTest, StatOfAFileFromTheFarFuture) {
  const std::string path = P("future");
  ASSERT_TRUE(WriteFile(path, "x"));
  const int64_t year2400 = 13569465600;
  struct timespec times[2] = {{year2400, 0}, {year2400, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat raw {};
  ASSERT_EQ(::stat(path.c_str(), &raw), 0);
  if (raw.st_mtim.tv_sec != year2400) GTEST_SKIP() << "the file system keeps no such time";
  auto st = Stat(path);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->mtime_ns, INT64_MAX);
}

TEST_F(FileTest, MakeDirAllMakesParentsAndRefusesAFileInTheWay) {
  ASSERT_TRUE(MakeDirAll(P("a/b/c//"), 0755).has_value());
  EXPECT_TRUE(Stat(P("a/b/c"))->IsDir());
  // Already there: nothing to do.
  EXPECT_TRUE(MakeDirAll(P("a/b"), 0755).has_value());
  ASSERT_TRUE(WriteFile(P("a/file"), "x").has_value());
  auto onto_file = MakeDirAll(P("a/file"), 0755);
  ASSERT_FALSE(onto_file.has_value());
  EXPECT_EQ(onto_file.error().Message(), "mkdir " + P("a/file") + ": not a directory");
  EXPECT_EQ(CodeOf(onto_file.error()), ENOTDIR);
  // A file where a parent should be: the parent's mkdir fails, nothing below it is made.
  auto under_file = MakeDirAll(P("a/file/sub"), 0755);
  ASSERT_FALSE(under_file.has_value());
  EXPECT_FALSE(Exists(P("a/file/sub")));
}

// A look follows a final link or not, as asked; a failure other than absence is no look.
TEST_F(FileTest, LookAtFollowsALinkOnlyWhenAsked) {
  ASSERT_TRUE(WriteFile(P("target"), "bytes").has_value());
  ASSERT_TRUE(Symlink("target", P("link")).has_value());
  ASSERT_TRUE(Symlink("gone", P("dangling")).has_value());
  auto link = LookAt(P("link"), /*follow=*/false);
  ASSERT_TRUE(link && link->Exists);
  EXPECT_EQ(link->Stat.type, FileType::kSymlink);
  auto through = LookAt(P("link"), /*follow=*/true);
  ASSERT_TRUE(through && through->Exists);
  EXPECT_TRUE(through->Stat.IsRegular());
  EXPECT_EQ(through->Stat.size, 5);
  EXPECT_FALSE(link->Vouches(*through));
  auto dangling = LookAt(P("dangling"), /*follow=*/false);
  ASSERT_TRUE(dangling);
  EXPECT_TRUE(dangling->Exists);
  auto nothing = LookAt(P("dangling"), /*follow=*/true);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->Exists);
  // Below a regular file (ENOTDIR): neither there nor absent.
  auto below = LookAt(P("target/sub"), /*follow=*/false);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().Code(), ENOTDIR);
}

// A folder looker gives LookAt's answer (not following a final link) for paths of one folder after
// another, with the folder kept open between them: files, links, absent names, a name below a
// file, a folder removed and made again, and the clock reading carried.
TEST_F(FileTest, AFolderLookerAnswersAsLookAt) {
  ASSERT_TRUE(MakeDir(P("a")));
  ASSERT_TRUE(MakeDir(P("b")));
  ASSERT_TRUE(WriteFile(P("a/one"), "1"));
  ASSERT_TRUE(WriteFile(P("a/two"), "22"));
  ASSERT_TRUE(WriteFile(P("b/three"), "333"));
  ASSERT_TRUE(Symlink("one", P("a/link")));
  auto clock = ReadFileClock(dir_);
  ASSERT_TRUE(clock) << clock.error().Message();
  FolderLooker looker;
  auto same = [&](const std::string& rel) {
    SCOPED_TRACE(rel);
    auto seen = looker.Look(P(rel), &*clock);
    auto whole = LookAt(P(rel), /*follow=*/false, &*clock);
    ASSERT_EQ(seen.has_value(), whole.has_value());
    if (!seen) {
      EXPECT_EQ(seen.error().Code(), whole.error().Code());
      return;
    }
    EXPECT_EQ(seen->Exists, whole->Exists);
    EXPECT_EQ(seen->ClockNs, whole->ClockNs);
    EXPECT_TRUE(seen->Exists ? seen->Stat.identity == whole->Stat.identity : true);
    EXPECT_EQ(seen->Stat.type, whole->Stat.type);
    EXPECT_EQ(seen->Stat.size, whole->Stat.size);
    EXPECT_EQ(seen->Stat.mtime_ns, whole->Stat.mtime_ns);
    EXPECT_EQ(seen->Stat.ctime_ns, whole->Stat.ctime_ns);
  };
  for (const char* rel :
       {"a/one", "a/two", "a/link", "a/missing", "b/three", "a/one", "a/one/below", "c/none"}) {
    same(rel);
  }
  auto link = looker.Look(P("a/link"));
  ASSERT_TRUE(link && link->Exists);
  EXPECT_EQ(link->Stat.type, FileType::kSymlink);
  EXPECT_EQ(link->ClockNs, 0) << "no reading given";
  auto below = looker.Look(P("a/one/below"));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().Code(), ENOTDIR);
  auto missing = looker.Look(P("a/missing"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->Exists);

  // Reads as ReadFileLimit does: the bytes, a link followed, the limit, an absent name.
  auto two = looker.ReadLimit(P("a/two"), 10);
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(*two, "22");
  auto through = looker.ReadLimit(P("a/link"), 10);
  ASSERT_TRUE(through) << through.error().Message();
  EXPECT_EQ(*through, "1");
  auto large = looker.ReadLimit(P("b/three"), 2);
  ASSERT_FALSE(large);
  EXPECT_TRUE(Is(large.error(), kTooLarge)) << large.error().Message();
  auto none = looker.ReadLimit(P("a/missing"), 10);
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), kNotExist)) << none.error().Message();
  EXPECT_NE(none.error().Message().find(P("a/missing")), std::string::npos);

  // The open folder removed and made again under its name: the looker still answers for what the
  // name holds now once it moves to it anew, and for nothing that is gone.
  auto before = looker.Look(P("b/three"));
  ASSERT_TRUE(before && before->Exists);
  ASSERT_TRUE(RemoveAll(P("b")));
  auto gone = looker.Look(P("b/three"));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->Exists);
  ASSERT_TRUE(MakeDir(P("b")));
  ASSERT_TRUE(WriteFile(P("b/three"), "333"));
  same("a/one");
  same("b/three");
  auto again = looker.Look(P("b/three"));
  ASSERT_TRUE(again && again->Exists);
  EXPECT_FALSE(before->Vouches(*again));
}

}  // namespace
}  // namespace base
