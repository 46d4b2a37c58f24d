// Parsers of what hosts print: stat lines of both flavours, listings and the probe. BSD stat and
// non-Linux hosts cannot run here, so their output is canned.
#include <gtest/gtest.h>

#include <string>

#include "oskel/remote/conn.h"

namespace oskel::remote {
namespace {

constexpr int64_t kSec = 1000000000;

TEST(RemoteParse, StatLinesOfBothFlavours) {
  struct Case {
    std::string line;
    std::string key;
    int64_t size;
    uint32_t perm;
    FileKind kind;
    int64_t mtime_ns;
    std::string stamp;
  };
  const Case cases[] = {
      // GNU with nanoseconds: raw mode 81a4 is a regular file 644.
      {"12 1700000000.123456789 81a4|/srv/a.txt", "/srv/a.txt", 12, 0644, FileKind::kRegular,
       1700000000 * kSec + 123456789, "12 1700000000.123456789"},
      // GNU whole seconds: a folder 755.
      {"4096 1700000000 41ed|/srv", "/srv", 4096, 0755, FileKind::kDir, 1700000000 * kSec,
       "4096 1700000000"},
      // BSD %Fm prints a fraction of any length; three digits are milliseconds.
      {"7 1700000000.5 a1ff|/srv/link", "/srv/link", 7, 0777, FileKind::kSymlink, 1700000000 * kSec + 500000000,
       "7 1700000000.5"},
      {"7 1700000000.123 81ed|/b", "/b", 7, 0755, FileKind::kRegular, 1700000000 * kSec + 123000000,
       "7 1700000000.123"},
      // More than nine digits are cut to nine.
      {"1 1700000000.1234567891234 81a4|/c", "/c", 1, 0644, FileKind::kRegular,
       1700000000 * kSec + 123456789, "1 1700000000.1234567891234"},
      // setuid, setgid and sticky vanish; other types.
      {"0 0 8fed|/s", "/s", 0, 0755, FileKind::kRegular, 0, "0 0"},
      {"0 5 11a4|/fifo", "/fifo", 0, 0644, FileKind::kNamedPipe, 5 * kSec, "0 5"},
      {"0 5 c1ed|/sock", "/sock", 0, 0755, FileKind::kSocket, 5 * kSec, "0 5"},
      {"0 5 21b6|/dev/null", "/dev/null", 0, 0666, FileKind::kCharDevice, 5 * kSec, "0 5"},
      {"0 5 61b0|/dev/sda", "/dev/sda", 0, 0660, FileKind::kDevice, 5 * kSec, "0 5"},
      // A name with blanks and bars after the first bar.
      {"3 9 81a4|/a b|c", "/a b|c", 3, 0644, FileKind::kRegular, 9 * kSec, "3 9"},
  };
  for (const auto& c : cases) {
    auto m = parseStat(c.line + "\n");
    ASSERT_EQ(m.size(), 1u) << c.line;
    const FileInfo& fi = m.at(c.key);
    EXPECT_EQ(fi.size, c.size) << c.line;
    EXPECT_EQ(fi.perm, c.perm) << c.line;
    EXPECT_EQ(fi.kind, c.kind) << c.line;
    EXPECT_EQ(fi.mtime_ns, c.mtime_ns) << c.line;
    EXPECT_EQ(fi.stamp, c.stamp) << c.line;
  }
  EXPECT_EQ(parseStat("1 2 81a4|/srv/x/y.txt").at("/srv/x/y.txt").name, "y.txt");
  EXPECT_EQ(parseStat("1 2 41ed|/").at("/").name, "/");
}

TEST(RemoteParse, MalformedStatLinesAreSkipped) {
  const char* bad[] = {
      "1 2|/two-fields", "1 2 3 81a4|/four-fields", "x 2 81a4|/non-numeric-size",
      "1 2 zz|/bad-mode",  "no bar at all", "1 2 81a4",
  };
  for (const char* line : bad) EXPECT_TRUE(parseStat(line).empty()) << line;
  // A bad time is the zero time but the line counts.
  auto m = parseStat("1 x.5 81a4|/t\n");
  ASSERT_EQ(m.count("/t"), 1u);
  EXPECT_EQ(m.at("/t").mtime_ns, 0);
  // Later lines replace earlier ones; good lines around bad ones survive.
  m = parseStat("1 2 81a4|/a\ngarbage\n5 6 81a4|/a\n7 8 41ed|/b\n");
  EXPECT_EQ(m.at("/a").size, 5);
  EXPECT_TRUE(m.at("/b").IsDir());
}

TEST(RemoteParse, KnownNamesMayHoldLineBreaks) {
  std::string name = "/srv/new\nline|x";
  auto m = parseStat("3 9 81a4|" + name + "\n4 9 81a4|/srv/other\n", {name, "/srv/other"});
  ASSERT_EQ(m.count(name), 1u);
  EXPECT_EQ(m.at(name).size, 3);
  EXPECT_EQ(m.at("/srv/other").size, 4);
}

TEST(RemoteParse, Times) {
  EXPECT_EQ(parseTime("10"), 10 * kSec);
  EXPECT_EQ(parseTime("10.000000001"), 10 * kSec + 1);
  EXPECT_EQ(parseTime("10.1"), 10 * kSec + 100000000);
  EXPECT_EQ(parseTime("-1"), -kSec);
  EXPECT_EQ(parseTime("abc"), 0);
  EXPECT_EQ(parseTime("10.zz"), 10 * kSec);
}

// Times past 2262 (or long before 1970) saturate instead of overflowing.
TEST(RemoteParse, FarTimesSaturate) {
  struct Case {
    std::string field;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{
           {"9223372036", 9223372036 * kSec},                       // 2262, still in range
           {"9223372036.854775807", INT64_MAX},                     // the last nanosecond
           {"9223372036.854775808", INT64_MAX},                     // one past it
           {"9223372037", INT64_MAX},
           {"253402300799.999999999", INT64_MAX},                   // year 9999
           {"9223372036854775807", INT64_MAX},
           {"-9223372037", INT64_MIN},
           {"-9223372036854775808", INT64_MIN},
       }) {
    EXPECT_EQ(parseTime(c.field), c.want) << c.field;
  }
  auto m = parseStat("5 253402300799.000000000 81a4|/far\n", {"/far"});
  ASSERT_EQ(m.count("/far"), 1u);
  EXPECT_EQ(m.at("/far").mtime_ns, INT64_MAX);
  EXPECT_EQ(m.at("/far").stamp, "5 253402300799.000000000");
}

TEST(RemoteParse, Listings) {
  using namespace std::string_literals;
  std::string out = "/a\0d sub\0f file one\0f new\nline\0\0"s   // a folder with entries
                    "/empty\0\0"s                                 // an empty folder
                    "/missing\0!no such file or directory\0"s     // a missing one
                    "/file\0!permission denied\0"s                // a file (cannot be entered)
                    "/b\0f\0x\0\0"s;                              // a record without a blank is skipped
  auto m = parseDirs(out);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m["/a"].entries, (std::vector<DirEntry>{{"sub", true}, {"file one", false}, {"new\nline", false}}));
  EXPECT_FALSE(m["/a"].err);
  EXPECT_TRUE(m["/empty"].entries.empty());
  EXPECT_FALSE(m["/empty"].err);
  ASSERT_TRUE(m["/missing"].err);
  EXPECT_EQ(m["/missing"].err->Message(), "open /missing: file does not exist");
  EXPECT_TRUE(base::Is(*m["/missing"].err, base::kNotExist));
  ASSERT_TRUE(m["/file"].err);
  EXPECT_EQ(m["/file"].err->Message(), "permission denied");
  EXPECT_TRUE(m["/b"].entries.empty());
}

TEST(RemoteParse, Probe) {
  auto one = parseProbe("Welcome to the host\n");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(), "the host did not answer as a POSIX shell does");
  EXPECT_FALSE(parseProbe(""));

  auto linux_host = parseProbe("/home/u\nLinux\ngnu\n1700000000.123456789\nhave:git\nhave:inotifywait\n");
  ASSERT_TRUE(linux_host);
  EXPECT_EQ(linux_host->home, "/home/u");
  EXPECT_EQ(linux_host->os, "Linux");
  EXPECT_TRUE(linux_host->gnu);
  EXPECT_TRUE(linux_host->nanos);
  EXPECT_TRUE(linux_host->git);
  EXPECT_FALSE(linux_host->rg);
  EXPECT_TRUE(linux_host->inotify);

  // GNU stat without fractions (an old one prints the format letter back).
  auto old = parseProbe("/home/u\nLinux\ngnu\n%.9Y\n");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->gnu);
  EXPECT_FALSE(old->nanos);
  auto whole = parseProbe("/home/u\nLinux\ngnu\n1700000000\nhave:rg");
  EXPECT_FALSE(whole->nanos);
  EXPECT_TRUE(whole->rg);

  auto mac = parseProbe("/Users/u\nDarwin\nhave:git\n");
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->os, "Darwin");
  EXPECT_FALSE(mac->gnu);
  EXPECT_FALSE(mac->nanos);
}

TEST(RemoteParse, StatCommandFollowsTheFlavour) {
  Info bsd;
  bsd.nanos = true;  // BSD syntax even when nanoseconds were reported
  EXPECT_EQ(statCommand(bsd, true), "stat -L -f '%z %Fm %Xp|%N'");
  Info gnu;
  gnu.gnu = true;
  EXPECT_EQ(statCommand(gnu, false), "stat -c '%s %Y %f|%n'");
  gnu.nanos = true;
  EXPECT_EQ(statCommand(gnu, true), "stat -L -c '%s %.9Y %f|%n'");
}

TEST(RemoteParse, QuoteAndScriptErrors) {
  EXPECT_EQ(Quote("a'b"), "'a'\\''b'");
  EXPECT_EQ(Quote(""), "''");
  base::Error e = ScriptError("first\nsecond", 3);
  EXPECT_EQ(e.Message(), "second");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Message(), "exit status 3");
  EXPECT_FALSE(base::Is(e, base::kNotExist));
  EXPECT_EQ(ScriptError("", 1).Message(), "exit status 1");
  EXPECT_TRUE(base::Is(ScriptError("cat: /x: No such file or directory", 1), base::kNotExist));
  EXPECT_EQ(StateText(State::kConnected), "connected");
  EXPECT_EQ(StateText(static_cast<State>(7)), "offline");
}

}  // namespace
}  // namespace oskel::remote
