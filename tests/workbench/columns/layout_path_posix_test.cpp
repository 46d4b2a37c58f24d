// The layout path rules by POSIX rules, as tables: the twins of the Windows cases (which live in
// layout_path_test.cpp, so the Windows build runs them too) and remote roots.
#include "workbench/columns/layout_path.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// One row of the layoutPath and layoutRelative tables. An empty want means that the path is
// refused.
struct PathCase {
  const PathRules* rules;
  const char* root;
  const char* path;
  const char* want;
};

// A relative path is joined to the root and the result must lie strictly below it, so "/work"
// itself is refused. "../work2/x" leads to /work2/x, which begins with the same letters as the
// root: comparing bare string prefixes would let it in. The .GIT row shows that the ban on the git
// folder ignores case. Under an ssh root the host part must match too, and the result keeps it.
TEST(LayoutPath, ResolvesPathsInsideTheRootOnly) {
  const PathRules* posix = &kPosixPathRules;
  const PathCase cases[] = {
      {posix, "/work", "src/notes.txt", "/work/src/notes.txt"},
      {posix, "/work", "/work/src/notes.txt", "/work/src/notes.txt"},
      {posix, "/work", "/work/.GIT/config", ""},
      {posix, "/work", "/other/x", ""},
      {posix, "/work", "/work", ""},
      {posix, "/work", "../work2/x", ""},
      // Colons, backslashes and device names are ordinary name characters by POSIX rules.
      {posix, "/work", "/work/a:b", "/work/a:b"},
      {posix, "/work", "/work/NUL", "/work/NUL"},
      {posix, "/work", "/work/a\\.git\\b", "/work/a\\.git\\b"},
      {posix, "/ssh:build@web/work", "/ssh:build@web/work/src/a.txt", "/ssh:build@web/work/src/a.txt"},
      {posix, "/ssh:build@web/work", "src/a.txt", "/ssh:build@web/work/src/a.txt"},
      {posix, "/ssh:build@web/work", "/work/src/a.txt", ""},
      {posix, "/ssh:build@web/work", "/ssh:other/work/src/a.txt", ""},
      {posix, "/ssh:build@web/work", "/ssh:build@web/work", ""},
      {posix, "/ssh:build@web/work", "/ssh:build@web/work/.git/HEAD", ""},
      {posix, "/work", "/ssh:build@web/work/a", ""},
  };
  for (const auto& tc : cases) {
    // Names the row in a failure message, since EXPECT_EQ carries on with the rows after it.
    SCOPED_TRACE(std::string(tc.root) + " | " + tc.path);
    EXPECT_EQ(layoutPath(*tc.rules, tc.root, tc.path), tc.want);
  }
}

// Only absolute input is accepted, so the relative "src/notes.txt" gives an empty string although
// it would resolve inside the root. In "a\b" the backslash is part of one name and stays as it is.
TEST(LayoutRelative, GivesForwardSlashesForAbsolutePathsInside) {
  const PathCase cases[] = {
      {&kPosixPathRules, "/work", "/work/src/notes.txt", "src/notes.txt"},
      {&kPosixPathRules, "/work", "src/notes.txt", ""},
      {&kPosixPathRules, "/work", "/work/a\\b", "a\\b"},
      {&kPosixPathRules, "/ssh:web/work", "/ssh:web/work/src/a.txt", "src/a.txt"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.root) + " | " + tc.path);
    EXPECT_EQ(layoutRelative(*tc.rules, tc.root, tc.path), tc.want);
  }
}

// Without External a saved tab must resolve below the root; "." gives the root itself and is
// refused. With External the path must be absolute and local, and it comes back normalized
// ("/elsewhere//x" as "/elsewhere/x"). External together with Terminal or Diff is refused.
TEST(LayoutTabPath, RefusesGitOutsideRootAndBadExternalTabs) {
  using Tab = oskel::settings::Tab;
  struct Case {
    const PathRules* rules;
    Tab tab;
    const char* want;
  };
  const Case cases[] = {
      {&kPosixPathRules, Tab{.File = "src/a.txt"}, "/work/src/a.txt"},
      {&kPosixPathRules, Tab{.File = ".git/config"}, ""},
      {&kPosixPathRules, Tab{.File = "../x"}, ""},
      {&kPosixPathRules, Tab{.File = "."}, ""},
      {&kPosixPathRules, Tab{.File = "/elsewhere/x"}, ""},
      {&kPosixPathRules, Tab{.File = "/elsewhere//x", .External = true}, "/elsewhere/x"},
      {&kPosixPathRules, Tab{.File = "rel/x", .External = true}, ""},
      {&kPosixPathRules, Tab{.File = "/ssh:web/x", .External = true}, ""},
      {&kPosixPathRules, Tab{.File = "/x", .External = true, .Terminal = true}, ""},
      {&kPosixPathRules, Tab{.File = "/x", .External = true, .Diff = "d"}, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.tab.File);
    const char* root = "/work";
    EXPECT_EQ(layoutTabPath(*tc.rules, root, tc.tab), tc.want);
  }
}

TEST(FileTabPath, ExternalOnlyForAbsoluteLocalPathsWhenAllowed) {
  // One tab goes through all the calls, so each must overwrite what the last one left: the third
  // has to clear the "/other/b.txt" that the second stored.
  oskel::settings::Tab tab;
  fileTabPath(kPosixPathRules, "/work", "/work/a/b.txt", true, tab);
  EXPECT_EQ(tab.File, "a/b.txt");
  EXPECT_FALSE(tab.External);
  fileTabPath(kPosixPathRules, "/work", "/other/b.txt", true, tab);
  EXPECT_EQ(tab.File, "/other/b.txt");
  EXPECT_TRUE(tab.External);
  fileTabPath(kPosixPathRules, "/work", "/other/b.txt", false, tab);
  EXPECT_EQ(tab.File, "");
  fileTabPath(kPosixPathRules, "/work", "/ssh:web/other/b.txt", true, tab);
  EXPECT_EQ(tab.File, "");
}

}  // namespace
}  // namespace pelko
