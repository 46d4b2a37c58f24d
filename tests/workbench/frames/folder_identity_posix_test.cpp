// The textual identity of paths under both platforms' rules, git metadata elements, and the paths a
// saved window record may restore.
#include "workbench/frames/folder_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

using namespace std::string_literals;

TEST(FileIdentity, PosixComparesExactlyWindowsIgnoresCase) {
  // Each pair is judged under both rule sets, so a rule that leaks from one platform into the
  // other fails a row. Under the POSIX rules a backslash is an ordinary name character, so
  // "C:/Work/App" and "C:\\Work\\App" stay two paths.
  struct Case {
    std::string a, b;
    bool posixSame, windowsSame;
  };
  const Case cases[] = {
      {"/work/app", "/work/app/", true, true},
      {"/work/app", "/work/./app", true, true},
      {"/Work/App", "/work/app", false, true},  // two folders on POSIX, one on Windows
      {"C:\\Work\\App", "c:\\work\\app\\", false, true},
      {"C:/Work/App", "C:\\Work\\App", false, true},
      {"/work/app", "/work/app2", false, false},
      {"/ssh:host/srv/app", "/ssh:host/srv/app/", true, true},
      {"/ssh:host/srv/App", "/ssh:host/srv/app", false, false},  // a host path keeps its case
      {"/ssh:one/srv", "/ssh:two/srv", false, false},
      {"/ssh:host/srv", "/srv", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    // Both sides go through the same rules, since only equality within one rule set is asked here.
    EXPECT_EQ(fileIdentityFor(kPosixPathRules, c.a) == fileIdentityFor(kPosixPathRules, c.b), c.posixSame);
    EXPECT_EQ(fileIdentityFor(kWindowsPathRules, c.a) == fileIdentityFor(kWindowsPathRules, c.b),
              c.windowsSame);
  }
}

TEST(FileIdentity, RemoteIsHostNulPathAndLocalIsTheCleanedPath) {
  // The s suffix keeps the NUL inside the expected string; as a plain literal it would end after
  // "me@web:22". User and port stay part of the host, so another port on the same host would be
  // another identity.
  EXPECT_EQ(fileIdentityFor(kPosixPathRules, "/ssh:me@web:22/srv//app/"), "me@web:22\0/srv/app"s);
  EXPECT_EQ(fileIdentityFor(kPosixPathRules, "/a/b/../C"), "/a/C");
  EXPECT_EQ(fileIdentityFor(kWindowsPathRules, "C:\\A\\b\\..\\C"), "c:\\a\\c");
#ifndef _WIN32
  EXPECT_EQ(fileIdentity("/A/b"), "/A/b");  // the host build compares exactly
#endif
}

TEST(FileIdentity, GitElementsInAnyCaseAndEitherSeparator) {
  struct Case {
    std::string path;
    bool git;
  };
  // The whole element has to be .git: a longer name such as .gitignore or a name ending in .git
  // does not count. No rules are passed, so the backslash row has to be split on a POSIX build
  // too.
  const Case cases[] = {
      {"/r/.git", true},        {"/r/.GIT/refs", true}, {"C:\\r\\.Git\\x", true}, {".git", true},
      {"/r/.gitignore", false}, {"/r/x.git", false},    {"/r/git", false},        {"/r/.git2/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasGitElement(c.path), c.git) << c.path;
}

TEST(ValidFrameRoot, DropsRelativeLongNulAndGitPaths) {
  struct Case {
    std::string path;
    bool valid;
  };
  // The length limit is inclusive and counts the leading slash.
  const Case cases[] = {
      {"/work/app", true},
      {"/ssh:host/srv/app", true},
      {"", false},
      {"work/app", false},
      {"/" + std::string(4095, 'a'), true},   // 4096 bytes
      {"/" + std::string(4096, 'a'), false},  // 4097 bytes
      {"/work/a\0b"s, false},
      {"/work/.GIT", false},
      {"/work/.git/modules/x", false},
      {"/ssh:host/srv/.git", false},
  };
  // The path is cut to 40 bytes in the message, or a failing length row would print thousands of
  // letters.
  for (const Case& c : cases) EXPECT_EQ(validFrameRoot(c.path), c.valid) << c.path.substr(0, 40);
}

}  // namespace
}  // namespace pelko
