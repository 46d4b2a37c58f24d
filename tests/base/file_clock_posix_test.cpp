// Readings of a file system's own clock, and looks that carry one: a file changed moments before
// a reading is taken on a later look, on each kind of file system this machine has (tmpfs, the
// work disk), while any change after the reading, its times put back or not, still shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/file.h"
#include "base/path.h"

namespace base::file_clock_test {
namespace {

constexpr int64_t kSec = 1'000'000'000;

FileStat LookStat(int64_t mtime, int64_t ctime) {
  FileStat st;
  st.type = FileType::kRegular;
  st.size = 5;
  st.mode = 0644;
  st.mtime_ns = mtime;
  st.ctime_ns = ctime;
  st.identity = {1, 2};
  return st;
}

TEST(FileClock, AReadingSettlesOnlyAChangeStampedStrictlyBeforeIt) {
  const int64_t seen = 100 * kSec;
  const int64_t clock = seen - 10;
  struct Case {
    const char* name;
    FileLook look;
    bool settled;
  } cases[] = {
      {"changed just before the reading", FileLook{true, LookStat(clock - 1, clock - 1), seen, clock}, true},
      {"changed in the reading's own tick", FileLook{true, LookStat(clock - 5, clock), seen, clock}, false},
      {"modification time after the reading", FileLook{true, LookStat(clock + 1, clock - 5), seen, clock},
       false},
      {"no reading: the wall clock window", FileLook{true, LookStat(clock - 1, clock - 1), seen, 0}, false},
      {"no reading, an old change", FileLook{true, LookStat(seen - 3 * kSec, seen - 3 * kSec), seen, 0},
       true},
      {"no change time kept", FileLook{true, LookStat(clock - 1, 0), seen, clock}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.look.Settled(), c.settled);
    FileLook again = c.look;
    again.SeenNs = seen + kSec;
    EXPECT_EQ(c.look.Vouches(again), c.settled);
    again.Stat.ctime_ns += 1;
    EXPECT_FALSE(c.look.Vouches(again)) << "a later change";
  }
}

int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A temporary folder under `parent`, removed with everything in it at the test's end.
struct Scratch {
  explicit Scratch(const std::string& parent) : dir(MakeTempDir(parent, "base-file-clock-test-*")) {}
  Result<std::string> dir;
  ~Scratch() { EXPECT_TRUE(!dir || RemoveAll(*dir).has_value()); }
  std::string P(std::string_view name) const { return filepath::Join(dir.value_or(""), name); }
};

// The steps on one folder: a file written, the clock read once it has passed the file's change
// (waiting on that, a tick of the file system's clock at most), looked at with that reading: the
// look vouches for the file though the wall clock window alone would not. A rewrite keeping the
// size with the modification time put back, and a file written after a reading, are not vouched for.
void FreshFilesOn(const std::string& parent) {
  const Scratch scratch(parent);
  ASSERT_TRUE(scratch.dir) << scratch.dir.error().Message();
  ASSERT_TRUE(WriteFile(scratch.P("a.txt"), "hello"));
  auto first = Lstat(scratch.P("a.txt"));
  ASSERT_TRUE(first) << first.error().Message();
  const int64_t changed = std::max(first->mtime_ns, first->ctime_ns);
  Result<FileClock> clock = ReadFileClock(*scratch.dir);
  const int64_t deadline = WallNanos() + 10 * kSec;
  while (clock && clock->Ns <= changed && WallNanos() < deadline) clock = ReadFileClock(*scratch.dir);
  ASSERT_TRUE(clock) << clock.error().Message();
  ASSERT_GT(clock->Ns, changed) << "the file system's clock did not move";

  auto look = LookAt(scratch.P("a.txt"), /*follow=*/false, &*clock);
  ASSERT_TRUE(look) << look.error().Message();
  EXPECT_EQ(look->ClockNs, clock->Ns);
  EXPECT_LT(look->SeenNs - changed, FileLook::kRacyNs) << "fresh by the wall clock";
  EXPECT_TRUE(look->Settled());
  auto same = LookAt(scratch.P("a.txt"), /*follow=*/false);
  ASSERT_TRUE(same);
  EXPECT_TRUE(look->Vouches(*same));

  // The same size, other bytes, the modification time put back as "touch -d" would.
  ASSERT_TRUE(WriteFile(scratch.P("a.txt"), "jello"));
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(first->mtime_ns / kSec), first->mtime_ns % kSec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, scratch.P("a.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  auto rewritten = LookAt(scratch.P("a.txt"), /*follow=*/false);
  ASSERT_TRUE(rewritten);
  ASSERT_EQ(rewritten->Stat.mtime_ns, first->mtime_ns);
  ASSERT_EQ(rewritten->Stat.size, first->size);
  EXPECT_FALSE(look->Vouches(*rewritten));

  // Written after a reading: the reading says nothing of it.
  auto before = ReadFileClock(*scratch.dir);
  ASSERT_TRUE(before) << before.error().Message();
  ASSERT_TRUE(WriteFile(scratch.P("b.txt"), "later"));
  auto later = LookAt(scratch.P("b.txt"), /*follow=*/false, &*before);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->ClockNs, before->Ns);
  EXPECT_FALSE(later->Settled());
  auto again = LookAt(scratch.P("b.txt"), /*follow=*/false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(later->Vouches(*again));

  // The reading leaves no name behind.
  auto names = ReadDir(*scratch.dir);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
}

bool IsTmpfs(const std::string& dir) {
  struct statfs fs {};
  return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == 0x01021994;  // TMPFS_MAGIC
}

TEST(FileClock, FreshFilesOnTmpfs) {
  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  FreshFilesOn("/dev/shm");
}

TEST(FileClock, FreshFilesOnTheWorkDisk) {
  auto here = WorkingDir();
  ASSERT_TRUE(here) << here.error().Message();
  if (IsTmpfs(*here)) GTEST_SKIP() << "the working folder is on tmpfs";
  FreshFilesOn(*here);
}

// A reading of one volume says nothing of a file on another.
TEST(FileClock, AReadingOfAnotherVolumeIsNotCarried) {
  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  auto here = WorkingDir();
  ASSERT_TRUE(here) << here.error().Message();
  auto shm = ReadFileClock("/dev/shm");
  ASSERT_TRUE(shm) << shm.error().Message();
  const Scratch scratch(*here);
  ASSERT_TRUE(scratch.dir) << scratch.dir.error().Message();
  ASSERT_TRUE(WriteFile(scratch.P("a.txt"), "hello"));
  auto look = LookAt(scratch.P("a.txt"), /*follow=*/false, &*shm);
  ASSERT_TRUE(look);
  if (look->Stat.identity.device == shm->Device) GTEST_SKIP() << "one volume";
  EXPECT_EQ(look->ClockNs, 0);
  EXPECT_FALSE(look->Settled());
}

// A folder that is not one, or is missing, gives no reading.
TEST(FileClock, NoReadingWithoutAFolder) {
  const Scratch scratch("");
  ASSERT_TRUE(scratch.dir) << scratch.dir.error().Message();
  EXPECT_FALSE(ReadFileClock(scratch.P("missing")));
  ASSERT_TRUE(WriteFile(scratch.P("file"), "x"));
  EXPECT_FALSE(ReadFileClock(scratch.P("file")));
}

}  // namespace
}  // namespace base::file_clock_test
