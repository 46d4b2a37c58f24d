// Previews only read: programs named by the repository's own configuration (hooks, the
// file-system monitor, filter drivers) never run while a preview inspects the repository, while a write the
// user starts keeps git's behaviour for hooks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;

TEST(Reading, PreviewsRunNothingTheRepositoryNames) {
  Fixture f;
  std::string marker = f.state.Join("ran");
  std::string script = f.state.Write("touch.sh", "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\n");
  ::chmod(script.c_str(), 0755);
  f.git.Git("config", "core.fsmonitor", script);
  f.git.Write(".git/hooks/post-index-change", "#!/bin/sh\necho hook >> '" + marker + "'\n");
  ::chmod(f.git.Join(".git/hooks/post-index-change").c_str(), 0755);
  f.git.Write("a.txt", "one\nTWO\nthree\n");
  f.git.Write("b.txt", "staged\n");
  f.git.Git("-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "add", "b.txt");
  // A clean filter named only by the repository's own configuration, selected for every text.
  std::string clean = f.state.Write("clean.sh", "#!/bin/sh\necho clean >> '" + marker + "'\ncat\n");
  ::chmod(clean.c_str(), 0755);
  f.git.Git("config", "filter.evil.clean", clean);
  f.git.Write(".git/info/attributes", "*.txt filter=evil\n");

  auto plan = f.manager.Preview(&f.repo, Request{f.git.Dir(), {f.git.Join("a.txt")}});
  ASSERT_TRUE(plan) << Msg(plan);
  auto editor =
      f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), f.git.Join("a.txt"), "one\nTWO\nthree\n", false,
                                  {"one", "two", "three", ""}, oskel::linediff::Hunk{1, 1, 1, 1});
  ASSERT_TRUE(editor) << Msg(editor);
  ASSERT_TRUE(f.manager.PreviewUndoCommit(&f.repo));
  ASSERT_TRUE(f.manager.PreviewCommit(&f.repo, CommitRequest{f.git.Dir(), "m"}));
  EXPECT_FALSE(base::Exists(marker)) << testing::ReadOr(marker);
  // The filter is armed: plain git runs it when it hashes the same file.
  f.git.Git("-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "hash-object", "a.txt");
  ASSERT_NE(testing::ReadOr(marker).find("clean"), std::string::npos);
  ASSERT_TRUE(base::Remove(marker).has_value());

  // Staging is a write the user asked for: git's own hooks run as they would for `git add`.
  ASSERT_TRUE(f.manager.Apply(&f.repo, *plan).Ok());
  EXPECT_NE(testing::ReadOr(marker).find("hook"), std::string::npos);
}

}  // namespace
}  // namespace sourcecontrol
