/*
 * Tests when an earlier look at a file may stand for a later one. A table of made-up looks pins
 * the rule: both must show the same state, and the earlier one must be settled, meaning that the
 * path was absent or its last change lay outside the racy window. The tests after it run `LookAt`
 * on real paths in a scratch folder, where a file just written stays unsettled even with its
 * modification time set back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "base/path.h"

namespace base {
namespace {

constexpr int64_t kSec = 1'000'000'000;

// The identity numbers 1 and 2 differ from the inode 3 and device 9 that the cases put in, so
// either edit is a real change.
FileStat LookStat(int64_t mtime, int64_t ctime, int64_t size = 5) {
  FileStat st;
  st.type = FileType::kRegular;
  st.size = size;
  st.mode = 0644;
  st.mtime_ns = mtime;
  st.ctime_ns = ctime;
  st.identity = {1, 2};
  return st;
}

TEST(FileLook, VouchesOnlyForAnOldChangeSeenTheSameAgain) {
  const int64_t seen = 100 * kSec;
  FileLook old{true, LookStat(90 * kSec, 90 * kSec), seen};
  auto with = [&](auto edit) {
    // The later look is `old` seen a second afterwards; the edit comes last so that it can
    // override any field.
    FileLook now = old;
    now.SeenNs = seen + kSec;
    edit(now);
    return now;
  };
  struct Case {
    const char* name;
    FileLook earlier;
    FileLook later;
    bool vouches;
  } cases[] = {
      {"same look", old, with([](FileLook&) {}), true},
      {"size", old, with([](FileLook& s) { s.Stat.size = 6; }), false},
      {"mode", old, with([](FileLook& s) { s.Stat.mode = 0755; }), false},
      {"type", old, with([](FileLook& s) { s.Stat.type = FileType::kSymlink; }), false},
      {"mtime", old, with([](FileLook& s) { s.Stat.mtime_ns += 1; }), false},
      {"ctime only (times put back)", old, with([](FileLook& s) { s.Stat.ctime_ns = seen + 5; }), false},
      {"another file in the place", old, with([](FileLook& s) { s.Stat.identity.inode = 3; }), false},
      {"another volume", old, with([](FileLook& s) { s.Stat.identity.device = 9; }), false},
      {"removed", old, with([](FileLook& s) { s.Exists = false; }), false},
      {"changed within the racy window", FileLook{true, LookStat(seen - kSec, seen - kSec), seen},
       with([](FileLook&) {}), false},
      {"changed exactly the racy window before",
       FileLook{true, LookStat(seen - FileLook::kRacyNs, 90 * kSec), seen}, with([](FileLook&) {}), false},
      {"changed just over the racy window before",
       FileLook{true, LookStat(seen - FileLook::kRacyNs - 1, 90 * kSec), seen},
       with([](FileLook& s) { s.Stat.mtime_ns = seen - FileLook::kRacyNs - 1; }), true},
      {"a change time after the modification counts", FileLook{true, LookStat(90 * kSec, seen - kSec), seen},
       with([](FileLook&) {}), false},
      {"no change time kept", FileLook{true, LookStat(90 * kSec, 0), seen}, with([](FileLook&) {}), false},
      {"missing both times", FileLook{false, {}, seen}, FileLook{false, {}, seen + 1}, true},
      {"created since", FileLook{false, {}, seen}, with([](FileLook&) {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.earlier.Vouches(c.later), c.vouches);
    // Vouching implies being settled, but not the reverse: in the size case `old` is settled and
    // still does not vouch for a look with 6 bytes.
    if (c.vouches) {
      EXPECT_TRUE(c.earlier.Settled());
    }
  }
}

// A temporary folder of one test, removed with everything in it at the test's end.
struct Scratch {
  Result<std::string> dir = MakeTempDir("", "base-file-look-test-*");
  // A fatal assertion cannot be used in a destructor, hence `EXPECT_TRUE`. A folder that was never
  // made passes, as there is nothing to remove.
  ~Scratch() { EXPECT_TRUE(!dir || RemoveAll(*dir).has_value()); }
  // Without a folder the result would not lie in a scratch folder, so the tests assert `dir`
  // before they call this.
  std::string P(std::string_view name) const { return filepath::Join(dir.value_or(""), name); }
};

int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A look at a real path: the clock read before the stat, absence exact, a file just written not
// vouched for, however it is seen again.
TEST(FileLook, AnAbsentPathIsSettledAndAFreshFileIsNot) {
  const Scratch scratch;
  ASSERT_TRUE(scratch.dir) << scratch.dir.error().Message();
  const int64_t before = WallNanos();
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "not following links");
    auto absent = LookAt(scratch.P("a.txt"), follow);
    ASSERT_TRUE(absent.has_value()) << absent.error().Message();
    EXPECT_FALSE(absent->Exists);
    EXPECT_GE(absent->SeenNs, before);
    EXPECT_TRUE(absent->Settled());
    auto still = LookAt(scratch.P("a.txt"), follow);
    ASSERT_TRUE(still.has_value());
    EXPECT_TRUE(absent->Vouches(*still));

    ASSERT_TRUE(WriteFile(scratch.P("a.txt"), "hello").has_value());
    auto fresh = LookAt(scratch.P("a.txt"), follow);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().Message();
    EXPECT_FALSE(absent->Vouches(*fresh)) << "created since";
    ASSERT_TRUE(fresh->Exists);
    EXPECT_TRUE(fresh->Stat.IsRegular());
    EXPECT_EQ(fresh->Stat.size, 5);
    EXPECT_FALSE(fresh->Settled());
    auto again = LookAt(scratch.P("a.txt"), follow);
    ASSERT_TRUE(again.has_value());
    // Nothing changed between these two looks; the first does not vouch because it was taken so
    // soon after the write.
    EXPECT_FALSE(fresh->Vouches(*again)) << "changed within the racy window";
    // Both passes use the same name, so the second needs it absent again.
    ASSERT_TRUE(Remove(scratch.P("a.txt")).has_value());
  }
}

// Setting a fresh file's modification time an hour back does not settle it: the change time (or,
// where none is kept, the want of one) still tells the file changed just now.
TEST(FileLook, AModificationTimeSetBackDoesNotSettleAFile) {
  const Scratch scratch;
  ASSERT_TRUE(scratch.dir) << scratch.dir.error().Message();
  ASSERT_TRUE(WriteFile(scratch.P("b.txt"), "bytes").has_value());
  std::error_code ec;
  // The time comes from the file clock itself, whose epoch need not be the system clock's; the
  // error code overload reports a failure without throwing.
  std::filesystem::last_write_time(std::filesystem::path(scratch.P("b.txt")),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
  ASSERT_FALSE(ec) << ec.message();
  auto look = LookAt(scratch.P("b.txt"), /*follow=*/false);
  ASSERT_TRUE(look.has_value()) << look.error().Message();
  ASSERT_TRUE(look->Exists);
  // The hour is 3600 s, so a bound of 3000 leaves 600 s of slack for coarse file times.
  ASSERT_LT(look->Stat.mtime_ns, look->SeenNs - 3000 * kSec) << "the modification time was set back";
  EXPECT_FALSE(look->Settled());
}

}  // namespace
}  // namespace base
