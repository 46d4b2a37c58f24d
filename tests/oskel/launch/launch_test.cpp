/*
 * Checks how command line arguments become paths: a file with an optional line and column, a list
 * of paths made absolute, and that list divided into folders and files. The location tests are
 * pure text checks driven by tables through CheckLocations, which passes the path rules as a flag
 * so that drive and POSIX behaviour both run on any platform. SplitPaths is tested against real
 * entries in a temporary folder, because its result depends on what exists on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "oskel/launch/launch.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace oskel::launch {
namespace {

// A case gives either a path with its position or an error. CheckLocations chooses by `want_err`,
// so an error case must fill that in; its path and numbers are then ignored.
struct LocationCase {
  std::string text;
  std::string want_path;  // empty when an error is wanted
  int line = 1;
  int column = 1;
  std::string want_err;
};

// Relative texts are resolved against `wd`. A failed ASSERT returns from this helper only,
// skipping the rest of its table.
void CheckLocations(const std::vector<LocationCase>& cases, std::string_view wd, bool windows_rules) {
  for (const LocationCase& c : cases) {
    auto got = LocationWith(c.text, wd, windows_rules);
    if (!c.want_err.empty()) {
      ASSERT_FALSE(got) << c.text << " gave " << got->path;
      EXPECT_EQ(got.error().Message(), c.want_err) << c.text;
      // An error result holds no target, so the comparison below must not be reached.
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    // The parentheses around Target keep the preprocessor from splitting the macro argument at the
    // commas inside the braces.
    EXPECT_EQ(*got, (Target{c.want_path, c.line, c.column})) << c.text;
  }
}

// A bad number after a single colon gives this message, as in `notes.txt:0`; with two number
// fields, as in `notes.txt:0:4`, the next one is given instead.
const char kNeedsNumber[] = "--goto requires file:line[:column]";
const char kNeedsPositive[] = "--goto requires positive line and column";
const char kNeedsFile[] = "--goto requires a file";

TEST(Location, DriveRules) {
  CheckLocations(
      {
          {"notes.txt:10", R"(D:\work\notes.txt)", 10, 1, ""},
          {"notes.txt:10:5", R"(D:\work\notes.txt)", 10, 5, ""},
          {R"(C:\src\notes.txt)", R"(C:\src\notes.txt)", 1, 1, ""},
          {R"(C:\src\notes.txt:7)", R"(C:\src\notes.txt)", 7, 1, ""},
          {R"(C:\src\notes.txt:7:3)", R"(C:\src\notes.txt)", 7, 3, ""},
          {"C:/src/notes.txt:7:3", R"(C:\src\notes.txt)", 7, 3, ""},
          {"C:7", R"(D:\work\C)", 7, 1, ""},
          {":5", R"(D:\work\:5)", 1, 1, ""},
          {R"(sub\..\a.go:+4)", R"(D:\work\a.go)", 4, 1, ""},
          {R"(\\host\share\a.go:2:9)", R"(\\host\share\a.go)", 2, 9, ""},
          {"notes.txt:0", "", 1, 1, kNeedsNumber},
          {"notes.txt:x", "", 1, 1, kNeedsNumber},
          {"notes.txt:-3", "", 1, 1, kNeedsNumber},
          {"notes.txt:", "", 1, 1, kNeedsNumber},
          {"notes.txt:0:4", "", 1, 1, kNeedsPositive},
          {"notes.txt:x:4", "", 1, 1, kNeedsPositive},
          {"a::5", "", 1, 1, kNeedsPositive},
          {"", "", 1, 1, kNeedsFile},
          {":7:3", R"(D:\work\:7)", 3, 1, ""},
          {":", R"(D:\work\:)", 1, 1, ""},
          // Numbers that do not fit an int are refused rather than wrapped.
          {"notes.txt:2147483648", "", 1, 1, kNeedsNumber},
          {"notes.txt:4294967297", "", 1, 1, kNeedsNumber},
          {"notes.txt:99999999999999999999:1", "", 1, 1, kNeedsPositive},
          {"notes.txt:2147483647:2147483647", R"(D:\work\notes.txt)", 2147483647, 2147483647, ""},
      },
      R"(D:\work)", true);
}

// Backslashes are ordinary name characters here, while dot segments are still cleaned:
// `/src/./x/../notes.txt` becomes `/src/notes.txt`.
TEST(Location, PosixRules) {
  CheckLocations(
      {
          {"notes.txt:10", "/work/notes.txt", 10, 1, ""},
          {"notes.txt:10:5", "/work/notes.txt", 10, 5, ""},
          {"/src/notes.txt", "/src/notes.txt", 1, 1, ""},
          {"/src/./x/../notes.txt:7", "/src/notes.txt", 7, 1, ""},
          {"/src/notes.txt:7:3", "/src/notes.txt", 7, 3, ""},
          // A drive means nothing to POSIX paths: the text is relative, but the colon rule holds.
          {R"(C:\src\notes.txt:7)", R"(/work/C:\src\notes.txt)", 7, 1, ""},
          {"C:7", "/work/C", 7, 1, ""},
          {":5", "/work/:5", 1, 1, ""},
          {"notes.txt:0", "", 1, 1, kNeedsNumber},
          {"notes.txt:x", "", 1, 1, kNeedsNumber},
          {"notes.txt:0:4", "", 1, 1, kNeedsPositive},
          {"", "", 1, 1, kNeedsFile},
          {"notes.txt:2147483648", "", 1, 1, kNeedsNumber},
      },
      "/work", false);
}

TEST(ArgPaths, SkipsFlagsAndEmptyAndJoinsRelative) {
  std::string wd = base::filepath::FromSlash("/home/u/proj");
  std::string abs = base::filepath::FromSlash("/etc/../etc/hosts");
#ifdef _WIN32
  // On Windows a rooted path without a drive still depends on the current drive, so both need one
  // to be absolute.
  wd = "C:" + wd;
  abs = "C:" + abs;
#endif
  std::vector<std::string> got = ArgPaths({"src", "-v", "", "--goto=x", "a/../b", abs}, wd);
  // Joining cleans a relative path, so `a/../b` ends as `b` under `wd`, whereas an absolute
  // argument comes back exactly as given, dot segments included.
  std::vector<std::string> want = {base::filepath::Join(wd, "src"), base::filepath::Join(wd, "b"), abs};
  EXPECT_EQ(got, want);
  EXPECT_EQ(ArgPaths({"src", "-v", ""}, wd), std::vector<std::string>{base::filepath::Join(wd, "src")});
}

TEST(SplitPaths, RealFoldersFilesAndLinks) {
  support::TempDir tmp;
  const std::string& root = tmp.Path();
  std::string dir = tmp.Join("proj");
  ASSERT_TRUE(base::MakeDir(dir));
  std::string file = tmp.Write("proj/a.txt", "a");
  std::string other = tmp.Write("b.txt", "b");
  std::string sep(1, base::filepath::kSeparator);
  // The folder appears twice, once with a trailing separator, and must be listed once. The
  // repeated file must stay repeated, in input order, and the missing path is dropped without an
  // error.
  std::vector<std::string> in = {dir, file, dir + sep, tmp.Join("missing"), file, other};
  std::vector<std::string> want_folders = {dir};
  std::vector<std::string> want_files = {file, file, other};
#ifndef _WIN32
  // Links are followed: a link to a folder lists the link's own (cleaned) path as a folder, a link
  // to a file as a file, a dangling link nothing, and a FIFO nothing.
  ASSERT_TRUE(base::Symlink(dir, root + "/dir-link"));
  ASSERT_TRUE(base::Symlink(file, root + "/file-link"));
  ASSERT_TRUE(base::Symlink(root + "/nowhere", root + "/dangling"));
  // Exists on disk but is neither a folder nor a regular file.
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  // Both spellings of the folder link clean to the same path and so give one entry, which stays
  // separate from `dir` although the link points there.
  in.insert(in.end(), {root + "/dir-link/", root + "/./file-link", root + "/dangling", root + "/fifo",
                       root + "/dir-link"});
  want_folders.push_back(root + "/dir-link");
  want_files.push_back(root + "/file-link");
#endif
  Split got = SplitPaths(in);
  EXPECT_EQ(got.folders, want_folders);
  EXPECT_EQ(got.files, want_files);
}

}  // namespace
}  // namespace oskel::launch
