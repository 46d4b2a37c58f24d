// Replace in many local files at once: files go a batch at a time, every temporary written and
// flushed before the first rename, each outcome in the order asked, and a file changed or moved
// between its read and its rename is refused alone and left as the other program made it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/file.h"
#include "fmt/format.h"
#include "oskel/search/search.h"
#include "oskel/search/search_internal.h"
#include "support/temp_dir.h"

namespace oskel::search {
namespace {

constexpr char kChangedSinceSearch[] = "file changed since search; refresh before replacing";
constexpr char kChangedOnDisk[] = "file changed on disk; save refused to preserve external changes";
constexpr char kMoved[] = "file location changed; replace refused to protect the original scope";

Options fooQuery() {
  Options o;
  o.Query = "foo";
  o.MatchCase = true;
  return o;
}

// The files of a search of the folder, by relative path.
std::map<std::string, File> searchedFiles(const std::string& folder) {
  auto [res, err] = search::Run({}, folder, {}, fooQuery());
  EXPECT_FALSE(err) << err->Message();
  std::map<std::string, File> out;
  for (File& f : res.Files) out[f.Rel] = std::move(f);
  return out;
}

// Every temporary a replace leaves below `folder` (names holding ".oskel-"), with their bytes.
std::map<std::string, std::string> leftTemporaries(const std::string& folder) {
  std::map<std::string, std::string> out;
  auto list = base::ReadDir(folder);
  EXPECT_TRUE(list) << folder;
  if (!list) return out;
  for (const auto& e : *list) {
    const std::string path = folder + "/" + e.name;
    if (e.type == base::FileType::kDirectory) {
      out.merge(leftTemporaries(path));
    } else if (e.name.find(".oskel-") != std::string::npos) {
      out[path] = base::ReadFile(path).value_or("");
    }
  }
  return out;
}

uint32_t permissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string batchText(int i, const std::string& word) {
  std::string text = fmt::format("file {}\n", i);
  for (int k = 0; k <= i % 3; ++k) text += fmt::format("line {} {} end\n", k, word);
  return text;
}

// Lowers the process's limit of open descriptors for as long as it lives (the batch size follows
// it: 256 files under 1024).
struct DescriptorLimit {
  struct rlimit was {};
  explicit DescriptorLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit now = was;
    now.rlim_cur = std::min(soft, was.rlim_max);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &now), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &was); }
};

TEST(ReplaceBatch, ManyFilesInSeveralFoldersAreRewrittenEachWithItsOwnOutcome) {
  support::TempDir tmp;
  DescriptorLimit limit(1024);
  // More files than one batch holds, in three folders, some with other permission bits.
  constexpr int kFiles = 600;
  std::vector<std::string> rels;
  for (int i = 0; i < kFiles; ++i) {
    std::string rel = fmt::format("{}/f{:03}.txt", i % 3 == 0 ? "a" : i % 3 == 1 ? "b/c" : "d", i);
    tmp.Write(rel, batchText(i, "foo"));
    if (i % 7 == 0) {
      ASSERT_EQ(::chmod(tmp.Join(rel).c_str(), 0750), 0);
    }
    rels.push_back(std::move(rel));
  }
  auto files = searchedFiles(tmp.Path());
  ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));
  // Asked in another order than the search's; two of them changed after the search.
  std::vector<FileReplace> jobs;
  for (int i = kFiles - 1; i >= 0; --i) jobs.push_back({&files.at(rels[i]), -1});
  ASSERT_TRUE(base::WriteFile(tmp.Join(rels[5]), "changed by another program foo\n"));
  ASSERT_TRUE(base::Remove(tmp.Join(rels[300])));

  int batches = 0;
  detail::SetReplaceStagedHookForTests([&] { ++batches; });
  auto done = ReplaceFiles(tmp.Path(), "bar", jobs, fooQuery());
  detail::SetReplaceStagedHookForTests(nullptr);
  EXPECT_EQ(batches, 3);  // 256, 256 and 88 files
  ASSERT_EQ(done.size(), jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    const int i = kFiles - 1 - static_cast<int>(j);
    SCOPED_TRACE(rels[i]);
    if (i == 5) {
      ASSERT_FALSE(done[j]);
      EXPECT_EQ(done[j].error().Message(), kChangedSinceSearch);
      EXPECT_EQ(*base::ReadFile(tmp.Join(rels[i])), "changed by another program foo\n");
      continue;
    }
    if (i == 300) {
      ASSERT_FALSE(done[j]);
      EXPECT_FALSE(base::Exists(tmp.Join(rels[i])));
      continue;
    }
    ASSERT_TRUE(done[j]) << done[j].error().Message();
    EXPECT_EQ(*done[j], i % 3 + 1);
    EXPECT_EQ(*base::ReadFile(tmp.Join(rels[i])), batchText(i, "bar"));
    EXPECT_EQ(permissionsOf(tmp.Join(rels[i])), i % 7 == 0 ? 0750u : 0644u);
  }
  EXPECT_EQ(leftTemporaries(tmp.Path()), (std::map<std::string, std::string>{}));
}

// With room for the descriptors of two batches of 2,048, the next batch is read and written to its
// temporaries while the last one is flushed and renamed; each batch still renames nothing before
// all its temporaries are on disk, and a batch's renames wait for the batch before it.
TEST(ReplaceBatch, TheNextBatchIsStagedWhileTheLastIsFlushedAndRenamed) {
  struct rlimit lim {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 10000) GTEST_SKIP() << "needs 10,000 descriptors";
  DescriptorLimit limit(10000);
  support::TempDir tmp;
  constexpr int kFiles = 4500;  // 2,048, 2,048 and 404
  std::vector<std::string> rels;
  for (int i = 0; i < kFiles; ++i) {
    rels.push_back(fmt::format("{}/f{:04}.txt", i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c", i));
    tmp.Write(rels.back(), batchText(i, "foo"));
  }
  auto files = searchedFiles(tmp.Path());
  ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));
  std::vector<FileReplace> jobs;
  for (const std::string& rel : rels) jobs.push_back({&files.at(rel), -1});
  auto rewritten = [&] {
    int n = 0;
    for (int i = 0; i < kFiles; ++i) n += *base::ReadFile(tmp.Join(rels[i])) == batchText(i, "bar");
    return n;
  };
  std::mutex mu;
  std::condition_variable cv;
  int checked = 0;
  std::vector<int> before;  // files holding their new bytes when each batch was flushed
  detail::SetReplaceCheckedHookForTests([&] {
    std::lock_guard lock(mu);
    ++checked;
    cv.notify_all();
  });
  detail::SetReplaceStagedHookForTests([&] {
    before.push_back(rewritten());
    if (before.size() == 1) {
      // The first batch waits, flushed, until a file of the second has been read and checked.
      std::unique_lock lock(mu);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return checked > 2048; }))
          << "the second batch was not staged while the first was finished";
    }
  });
  auto done = ReplaceFiles(tmp.Path(), "bar", jobs, fooQuery());
  detail::SetReplaceStagedHookForTests(nullptr);
  detail::SetReplaceCheckedHookForTests(nullptr);
  EXPECT_EQ(before, (std::vector<int>{0, 2048, 4096}));
  ASSERT_EQ(done.size(), jobs.size());
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(done[i]) << rels[i] << ": " << done[i].error().Message();
    EXPECT_EQ(*done[i], i % 3 + 1) << rels[i];
  }
  EXPECT_EQ(rewritten(), kFiles);
  EXPECT_EQ(leftTemporaries(tmp.Path()), (std::map<std::string, std::string>{}));
}

TEST(ReplaceBatch, EveryTemporaryIsOnDiskBeforeTheFirstRenameAndAChangeInBetweenIsRefused) {
  support::TempDir tmp;
  for (std::string name : {"a.txt", "b.txt", "sub/c.txt"}) tmp.Write(name, "one foo " + name + "\n");
  auto files = searchedFiles(tmp.Path());
  ASSERT_EQ(files.size(), 3u);
  std::vector<FileReplace> jobs{
      {&files.at("a.txt"), -1}, {&files.at("b.txt"), -1}, {&files.at("sub/c.txt"), -1}};
  int calls = 0;
  detail::SetReplaceStagedHookForTests([&] {
    ++calls;
    // Nothing renamed yet: each file still holds its old bytes and its new ones wait beside it.
    for (std::string name : {"a.txt", "b.txt", "sub/c.txt"}) {
      EXPECT_EQ(*base::ReadFile(tmp.Join(name)), "one foo " + name + "\n") << name;
    }
    std::multiset<std::string> waiting;
    for (const auto& [path, bytes] : leftTemporaries(tmp.Path())) waiting.insert(bytes);
    EXPECT_EQ(waiting,
              (std::multiset<std::string>{"one bar a.txt\n", "one bar b.txt\n", "one bar sub/c.txt\n"}));
    // Another program rewrites b.txt after it was read and checked.
    ASSERT_TRUE(base::WriteFile(tmp.Join("b.txt"), "one foo b.txt, edited\n"));
  });
  auto done = ReplaceFiles(tmp.Path(), "bar", jobs, fooQuery());
  detail::SetReplaceStagedHookForTests(nullptr);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(done.size(), 3u);
  ASSERT_TRUE(done[0]);
  EXPECT_EQ(*done[0], 1);
  ASSERT_FALSE(done[1]);
  EXPECT_EQ(done[1].error().Message(), kChangedOnDisk);
  ASSERT_TRUE(done[2]);
  EXPECT_EQ(*base::ReadFile(tmp.Join("a.txt")), "one bar a.txt\n");
  EXPECT_EQ(*base::ReadFile(tmp.Join("b.txt")), "one foo b.txt, edited\n");
  EXPECT_EQ(*base::ReadFile(tmp.Join("sub/c.txt")), "one bar sub/c.txt\n");
  EXPECT_EQ(leftTemporaries(tmp.Path()), (std::map<std::string, std::string>{}));
}

TEST(ReplaceBatch, AFolderSwappedBetweenTheFlushAndTheRenameIsRefused) {
  support::TempDir tmp;
  tmp.Write("sub/a.txt", "one foo\n");
  tmp.Write("other/a.txt", "one foo\n");
  tmp.Write("top.txt", "one foo\n");
  auto files = searchedFiles(tmp.Path());
  ASSERT_EQ(files.size(), 3u);
  std::vector<FileReplace> jobs{{&files.at("sub/a.txt"), -1}, {&files.at("top.txt"), -1}};
  detail::SetReplaceStagedHookForTests([&] {
    // sub becomes sub.real, and other takes its name: the path now leads to another folder.
    ASSERT_EQ(::rename(tmp.Join("sub").c_str(), tmp.Join("sub.real").c_str()), 0);
    ASSERT_EQ(::rename(tmp.Join("other").c_str(), tmp.Join("sub").c_str()), 0);
  });
  auto done = ReplaceFiles(tmp.Path(), "bar", jobs, fooQuery());
  detail::SetReplaceStagedHookForTests(nullptr);
  ASSERT_EQ(done.size(), 2u);
  ASSERT_FALSE(done[0]);
  EXPECT_EQ(done[0].error().Message(), kMoved);
  ASSERT_TRUE(done[1]);
  EXPECT_EQ(*base::ReadFile(tmp.Join("sub.real/a.txt")), "one foo\n");
  EXPECT_EQ(*base::ReadFile(tmp.Join("sub/a.txt")), "one foo\n");
  EXPECT_EQ(*base::ReadFile(tmp.Join("top.txt")), "one bar\n");
  EXPECT_EQ(leftTemporaries(tmp.Path()), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace oskel::search
