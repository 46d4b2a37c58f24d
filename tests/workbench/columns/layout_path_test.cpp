// The layout path rules by Windows rules, as tables: drives, backslashes, colons and reserved
// device names. They are pure functions, so every build runs them, the Windows build under Wine
// included; the POSIX twins are in layout_path_posix_test.cpp.
#include <gtest/gtest.h>

#include "oskel/remote/location.h"
#include "workbench/columns/layout_path.h"

namespace pelko {
namespace {

const PathRules& win = kWindowsPathRules;

struct WindowsPathCase {
  const char* root;
  const char* path;
  const char* want;
};

TEST(LayoutPathWindows, ResolvesPathsInsideTheRootOnly) {
  const WindowsPathCase cases[] = {
      {"C:\\work", "src/notes.txt", "C:\\work\\src\\notes.txt"},
      {"C:\\work", "src\\notes.txt", "C:\\work\\src\\notes.txt"},
      {"C:\\work", "src/sub\\notes.txt", "C:\\work\\src\\sub\\notes.txt"},
      {"C:\\work", "C:\\work\\src\\notes.txt", "C:\\work\\src\\notes.txt"},
      {"C:\\work", "C:\\work\\src\\..\\notes.txt", "C:\\work\\notes.txt"},
      {"C:\\work", "C:\\work\\.GIT\\config", ""},
      {"C:\\work", "src\\.Git\\HEAD", ""},
      {"C:\\work", "C:\\other\\x", ""},
      {"C:\\work", "D:\\work\\x", ""},
      {"C:\\work", "C:\\work", ""},
      {"C:\\work", "..\\work2\\x", ""},
      {"C:\\work", "C:\\work\\src\\..\\..\\x", ""},
      {"C:\\work", "\\work\\x", ""},  // the root of the current drive, not the folder
      {"C:\\work", "/work/x", ""},
      {"C:\\work", "C:src\\x", ""},  // relative to the drive's current folder
      // Device names, with or without an extension, and colons (streams, drives) are refused.
      {"C:\\work", "src\\NUL", ""},
      {"C:\\work", "src\\con.txt", ""},
      {"C:\\work", "COM1", ""},
      {"C:\\work", "src\\a:b", ""},
      {"C:\\work", "", ""},
      // A Windows program can hold ssh folders too: their host paths keep "/" rules (the location
      // itself is spelled with the build's separator, "\ssh:host\path" on Windows).
      {"/ssh:build@web/work", "src\\a.txt", "/ssh:build@web/work/src/a.txt"},
      {"/ssh:build@web/work", "C:\\work\\a.txt", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.root) + " | " + tc.path);
    auto remote = oskel::remote::Split(tc.want);
    std::string want = remote.remote ? oskel::remote::Path(remote.host, remote.path) : tc.want;
    EXPECT_EQ(layoutPath(win, tc.root, tc.path), want);
  }
}

TEST(LayoutRelativeWindows, GivesForwardSlashesForAbsolutePathsInside) {
  const WindowsPathCase cases[] = {
      {"C:\\work", "C:\\work\\src\\notes.txt", "src/notes.txt"},
      {"C:\\work", "src\\notes.txt", ""},
      {"C:\\work", "C:\\other\\notes.txt", ""},
      {"C:\\work", "C:\\work\\NUL", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.root) + " | " + tc.path);
    EXPECT_EQ(layoutRelative(win, tc.root, tc.path), tc.want);
  }
}

TEST(LayoutTabPathWindows, ExternalTabsKeepTheirDrive) {
  using Tab = oskel::settings::Tab;
  struct Case {
    Tab tab;
    const char* want;
  };
  const Case cases[] = {
      {Tab{.File = "src/a.txt"}, "C:\\work\\src\\a.txt"},
      {Tab{.File = ".git/config"}, ""},
      {Tab{.File = "D:\\x\\..\\y", .External = true}, "D:\\y"},
      {Tab{.File = "x\\y", .External = true}, ""},
      {Tab{.File = "D:\\x", .External = true, .Terminal = true}, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.tab.File);
    EXPECT_EQ(layoutTabPath(win, "C:\\work", tc.tab), tc.want);
  }
}

TEST(FileTabPathWindows, ExternalOnlyForAbsoluteLocalPathsWhenAllowed) {
  oskel::settings::Tab tab;
  fileTabPath(win, "C:\\work", "C:\\work\\a\\b.txt", true, tab);
  EXPECT_EQ(tab.File, "a/b.txt");
  EXPECT_FALSE(tab.External);
  fileTabPath(win, "C:\\work", "D:\\other\\b.txt", true, tab);
  EXPECT_EQ(tab.File, "D:\\other\\b.txt");
  EXPECT_TRUE(tab.External);
  fileTabPath(win, "C:\\work", "D:\\other\\b.txt", false, tab);
  EXPECT_EQ(tab.File, "");
}

}  // namespace
}  // namespace pelko
