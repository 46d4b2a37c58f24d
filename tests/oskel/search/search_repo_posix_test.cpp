// Search in a real git work tree: open buffers over the disk, globs, ignored files and tracked
// links (POSIX: the fixture's links and git).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <stop_token>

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

// The candidates are the tracked files still on the disk and the untracked, not ignored ones: a
// deleted tracked file is neither read nor counted as skipped, in the work tree's top folder (the
// tracked files read from the index file) and below it (git lists them all).
TEST(Search, DeletedTrackedFilesAreNoCandidates) {
  support::GitRepo repo;
  repo.Init()
      .Write("a.txt", "needle\n")
      .Write("gone.txt", "needle\n")
      .Write("d/kept.txt", "needle\n")
      .Write("d/gone.txt", "needle\n")
      .Write(".gitignore", "*.log\n");
  repo.CommitAll("files");
  repo.Remove("gone.txt").Remove("d/gone.txt");
  repo.Write("new.txt", "needle\n").Write("d/new.txt", "needle\n").Write("x.log", "needle\n");
  auto rels = [](const Result& r) {
    std::vector<std::string> v;
    for (auto& f : r.Files) v.push_back(f.Rel);
    return v;
  };
  Result top = searchRepo(repo.Dir(), needleQuery(), {});
  EXPECT_EQ(rels(top), (std::vector<std::string>{"a.txt", "d/kept.txt", "d/new.txt", "new.txt"}));
  EXPECT_EQ(top.Skipped, 0);
  EXPECT_EQ(top.Count, 4);
  Result below = searchRepo(repo.Join("d"), needleQuery(), {});
  EXPECT_EQ(rels(below), (std::vector<std::string>{"kept.txt", "new.txt"}));
  EXPECT_EQ(below.Skipped, 0);
}

// Buffers git does not list join its listing, and a stopped search of a work tree reads no file:
// the listing is killed and the search ends canceled, without walking the folder instead.
TEST(Search, StoppedSearchOfAWorkTreeEndsWithTheListing) {
  support::GitRepo repo;
  repo.Init().Write("b.txt", "needle\n").Write("d/e.txt", "needle\n");
  repo.CommitAll("files");
  std::map<std::string, std::string> buffers = {
      {"a.txt", "needle\n"}, {"c.txt", "needle\n"}, {"z", "needle"}};
  Result r = searchRepo(repo.Dir(), needleQuery(), buffers);
  std::vector<std::string> rels;
  for (auto& f : r.Files) rels.push_back(f.Rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d/e.txt", "z"}));

  std::stop_source stopped;
  stopped.request_stop();
  auto [none, err] = search::Run(stopped.get_token(), repo.Dir(), buffers, needleQuery());
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(*err, base::kCanceled)) << err->Message();
  EXPECT_TRUE(none.Files.empty());
  EXPECT_EQ(none.Skipped, 0);
}

}  // namespace
}  // namespace oskel::search
