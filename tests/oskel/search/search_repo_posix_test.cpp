// Search in a real git work tree: open buffers over the disk, globs, ignored files and tracked
// links (POSIX: the fixture's links and git).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "oskel/search/search.h"
#include "support/git_repo.h"

namespace oskel::search {
namespace {

Result searchRepo(const std::string& folder, const Options& o,
                  const std::map<std::string, std::string>& buffers) {
  auto [res, err] = search::Run({}, folder, buffers, o);
  EXPECT_FALSE(err) << err->Message();
  return res;
}

Options needleQuery() {
  Options o;
  o.Query = "needle";
  return o;
}

TEST(Search, OpenBuffersGlobsAndSkippedLinks) {
  support::GitRepo repo;
  repo.Init()
      .Write("src/a.ts", "needle on disk\n")
      .Write("src/b.md", "needle\n")
      .Write("lib/c.ts", "needle\n");
  repo.Write("ignored.log", "needle\n").Write(".gitignore", "*.log\n");
  ASSERT_EQ(::symlink("a.ts", repo.Join("src/link.ts").c_str()), 0);
  repo.CommitAll("files");
  std::map<std::string, std::string> buffers = {
      {"src/a.ts", "line\nneedle in buffer\n"},  // searched instead of the disk
      {"src/new.ts", "needle new\n"},            // not in the index yet
      {"lib/huge.ts", std::string(4194305, 'n')},
  };
  Options o = needleQuery();
  o.Include = "*.ts";
  o.Exclude = "lib, src/new.ts";
  Result r = searchRepo(repo.Dir(), o, buffers);
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Rel, "src/a.ts");
  EXPECT_EQ(r.Files[0].Matches[0].Line, 1);
  EXPECT_EQ(r.Files[0].Path, repo.Join("src/a.ts"));
  EXPECT_EQ(r.Skipped, 1);  // the tracked link

  Options all = needleQuery();
  Result b = searchRepo(repo.Dir(), all, buffers);
  std::vector<std::string> rels;
  for (auto& f : b.Files) rels.push_back(f.Rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"lib/c.ts", "src/a.ts", "src/b.md", "src/new.ts"}));
}

}  // namespace
}  // namespace oskel::search
