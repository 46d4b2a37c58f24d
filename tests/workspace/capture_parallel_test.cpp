// A capture of many files (read by several workers) gives the same files and the same first
// refusal in listing order as one file after another.
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/checkout_watch.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

TEST(CaptureParallel, ManyFilesSameResultsAndFirstRefusalInOrder) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 1200; ++i)
    repo.Write(fmt::format("d{}/f{:04}.txt", i % 7, i), fmt::format("file {}\n", i));
  repo.CommitAll("many");
  ASSERT_TRUE(base::Chmod(repo.Join("d3/f0003.txt"), 0755));
  repo.Remove("d1/f0001.txt");  // deleted: skipped
  auto s = Capture(repo.Dir());
  ASSERT_TRUE(s) << s.error().Message();
  ASSERT_EQ(s->Files.size(), 1199u);
  EXPECT_EQ(s->Files.at("d0/f0700.txt"), (File{"file 700\n", 0644}));
  EXPECT_EQ(s->Files.at("d3/f0003.txt").Mode, 0755u);
  EXPECT_FALSE(s->Files.contains("d1/f0001.txt"));

  // Two refusals: the one first in git's order is reported (git lists untracked names first).
  ASSERT_TRUE(base::Symlink("/etc/passwd", repo.Join("d5/zz-link")));
  ASSERT_TRUE(base::MakeDirAll(repo.Join("d2/f0002.txt.dir/x")));
  ASSERT_TRUE(base::WriteFile(repo.Join("d2/f0002.txt.dir/x/y"), "y"));
  ASSERT_TRUE(base::Remove(repo.Join("d2/f0009.txt")));
  ASSERT_TRUE(base::Symlink("/etc/passwd", repo.Join("d2/f0009.txt")));
  auto refused = Capture(repo.Dir());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "checkpoint only supports regular files: d5/zz-link");
  ASSERT_TRUE(base::Remove(repo.Join("d5/zz-link")));
  refused = Capture(repo.Dir());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "checkpoint only supports regular files: d2/f0009.txt");
}

// Names expected from a fresh checkout and read while git lists change nothing: the same files and
// the same first refusal as a plain capture, whether a name is deleted, listed or not listed,
// turned into a link, a folder, or not expected at all.
TEST(CaptureParallel, ExpectedNamesGiveTheSameResults) {
  support::GitRepo repo;
  repo.Init();
  std::vector<std::string> expected;
  for (int i = 0; i < 900; ++i) {
    std::string name = fmt::format("d{}/f{:04}.txt", i % 5, i);
    repo.Write(name, fmt::format("file {}\n", i));
    expected.push_back(name);
  }
  repo.CommitAll("many");
  expected.push_back("never/made.txt");
  expected.push_back("d0/../escape.txt");
  auto same = [&](const char* what) {
    auto plain = Capture(repo.Dir());
    auto early = captureExpecting(repo.Dir(), "", &expected);
    ASSERT_EQ(bool(plain), bool(early)) << what;
    if (plain) {
      EXPECT_TRUE(*plain == *early) << what;
    } else {
      EXPECT_EQ(early.error().Message(), plain.error().Message()) << what;
    }
  };
  same("unchanged");
  repo.Remove("d1/f0001.txt");
  repo.Write("d2/f0002.txt", "changed\n");
  repo.Write("untracked/new.txt", "new\n");
  ASSERT_TRUE(base::Chmod(repo.Join("d3/f0003.txt"), 0700));
  same("edited");
  ASSERT_TRUE(base::Remove(repo.Join("d4/f0004.txt")));
  ASSERT_TRUE(base::MakeDirAll(repo.Join("d4/f0004.txt/x")));
  ASSERT_TRUE(base::WriteFile(repo.Join("d4/f0004.txt/x/y"), "y"));
  same("a folder in place of a file");
  ASSERT_TRUE(base::RemoveAll(repo.Join("d4/f0004.txt")));
  ASSERT_TRUE(base::Symlink("/etc/passwd", repo.Join("d4/f0004.txt")));
  same("a link in place of a file");
  ASSERT_TRUE(base::Remove(repo.Join("d4/f0004.txt")));
  ASSERT_TRUE(base::RemoveAll(repo.Join("d0")));
  ASSERT_TRUE(base::Symlink(repo.Join("d1"), repo.Join("d0")));
  same("a linked folder");
}

// A complete listing (the names git lists, in its order, given instead of asking git) gives what a
// plain capture gives, while workers read names as they are resolved: the same files, and the same
// first failure in listing order, whether it is a deleted file, a link or folder in a file's place,
// a file over the limit or a linked folder.
TEST(CaptureParallel, CompleteListingGivesTheSameResults) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 1500; ++i)
    repo.Write(fmt::format("d{}/f{:04}.txt", i % 6, i), fmt::format("file {}\n", i));
  repo.Write("top.txt", "top\n");
  repo.CommitAll("many");
  auto same = [&](const char* what) {
    std::vector<std::string> listing;
    for (const std::string& name :
         base::Split(repo.Git("ls-files", "-z", "--cached", "--others", "--exclude-standard"),
                     std::string_view("\0", 1))) {
      if (!name.empty()) listing.push_back(name);
    }
    auto plain = Capture(repo.Dir());
    auto complete = captureExpecting(repo.Dir(), "", &listing, true);
    ASSERT_EQ(bool(plain), bool(complete))
        << what << ": " << (plain ? complete.error().Message() : plain.error().Message());
    if (plain) {
      EXPECT_TRUE(*plain == *complete) << what;
      EXPECT_EQ(plain->Files.size(), complete->Files.size()) << what;
    } else {
      EXPECT_EQ(complete.error().Message(), plain.error().Message()) << what;
    }
  };
  same("unchanged");
  repo.Remove("d1/f0001.txt");
  ASSERT_TRUE(base::Chmod(repo.Join("d3/f0003.txt"), 0700));
  same("a deleted file, other bits");
  ASSERT_TRUE(base::WriteFile(repo.Join("d5/f1499.txt"), std::string((16 << 20) + 1, 'x')));
  same("a file over the limit, last in order");
  ASSERT_TRUE(base::Remove(repo.Join("d4/f1498.txt")));
  ASSERT_TRUE(base::MakeDirAll(repo.Join("d4/f1498.txt/x")));
  same("a folder in place of a file, before the large file");
  ASSERT_TRUE(base::Remove(repo.Join("d2/f0008.txt")));
  ASSERT_TRUE(base::Symlink("/etc/passwd", repo.Join("d2/f0008.txt")));
  same("a link in place of a file, early in order");
  ASSERT_TRUE(base::RemoveAll(repo.Join("d2")));
  ASSERT_TRUE(base::RemoveAll(repo.Join("d4")));
  ASSERT_TRUE(base::RemoveAll(repo.Join("d5")));
  ASSERT_TRUE(base::MakeDirAll(repo.Join("elsewhere")));
  ASSERT_TRUE(base::WriteFile(repo.Join("elsewhere/f0003.txt"), "outside\n"));
  ASSERT_TRUE(base::RemoveAll(repo.Join("d3")));
  ASSERT_TRUE(base::Symlink(repo.Join("elsewhere"), repo.Join("d3")));
  same("a linked folder after plain files");
  ASSERT_TRUE(base::Remove(repo.Join("d3")));
  same("only deletions");
}

// Create reads the new worktree while git writes it and takes its listing from HEAD's file list:
// its base is what a capture of the worktree with git's own listing gives, with names that sort
// differently as paths and as folders, folders inside folders, executable files, an ignored
// tracked file, empty and identical files, and every kind of conversion on checkout (line ends,
// identifiers, including one that keeps the size, encodings, a filter the repository's own
// configuration names), as HEAD's attributes ask for them whatever the project's work tree and
// index say.
TEST(CaptureParallel, CreateBaseEqualsAPlainCaptureOfTheWorktree) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 700; ++i)
    repo.Write(fmt::format("d{}/f{:04}.txt", i % 3, i), fmt::format("file {}\n", i));
  repo.Write("a-b", "dash\n").Write("a/b", "folder\n").Write("a.c", "dot\n").Write("a0", "zero\n");
  repo.Write("crlf.txt", "one\ntwo\n");
  repo.Write("kept.log", "tracked though ignored\n").Write("run.sh", "#!/bin/sh\n");
  const std::string sameSizeId = "$Id: " + std::string(40, '0') + " $\n";
  repo.Write("id.txt", "$Id$\n");
  repo.Write("utf16.txt", std::string("t\0e\0x\0t\0\n\0", 10))
      .Write("upper.txt", "lower case\n")
      .Write("binary.bin", "a\r\nb\n");
  repo.Write("empty", "").Write("same-1", "same\n").Write("same-2", "same\n");
  // Folders inside folders, made by the checkout one right after another.
  for (int i = 0; i < 40; ++i)
    repo.Write(fmt::format("deep/n{}/m{}/f{:02}.txt", i % 4, i % 7, i), fmt::format("deep {}\n", i));
  repo.Write(
      ".gitattributes",
      "crlf.txt eol=crlf\nid*.txt ident\nutf16.txt working-tree-encoding=UTF-16LE\nupper.txt filter=upper\n"
      "*.bin -text\n");
  repo.Git("config", "filter.upper.smudge", "tr a-z A-Z");
  repo.Git("add", "-f", "kept.log");
  repo.Write(".gitignore", "*.log\n");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  repo.CommitAll("files");
  // A blob holding an identifier already expanded: the checkout expands it again to the same size.
  repo.Write("raw", sameSizeId);
  const std::string raw(base::TrimSpace(repo.Git("hash-object", "-w", "--no-filters", "raw")));
  repo.Remove("raw").Git("update-index", "--add", "--cacheinfo", "100644," + raw + ",id-same-size.txt");
  repo.Commit("expanded identifier");
  ASSERT_EQ(base::TrimSpace(repo.Git("cat-file", "-p", "HEAD:id-same-size.txt")),
            base::TrimSpace(sameSizeId));
  // The project's own, uncommitted attributes are not the new worktree's.
  repo.Write(".gitattributes", "id*.txt -ident\n").Git("add", ".gitattributes");
  repo.Write(".gitattributes", "utf16.txt -working-tree-encoding\n");
  support::TempDir state{"pelko-capture-*"};
  auto store = Store::New(state.Join("state"));
  ASSERT_TRUE(store) << store.error().Message();
  auto ses = (*store)->Create(repo.Dir(), "task");
  ASSERT_TRUE(ses) << ses.error().Message();
  auto plain = Capture((*ses)->Dir);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_TRUE((*ses)->Base == *plain);
  const auto& files = (*ses)->Base.Files;
  EXPECT_EQ(files.at("crlf.txt").Data, "one\r\ntwo\r\n");
  EXPECT_EQ(files.at("run.sh").Mode, 0755u);
  EXPECT_TRUE(files.contains("kept.log"));
  EXPECT_EQ(files.at("empty").Data, "");
  EXPECT_EQ(files.at("same-2").Data, "same\n");
  EXPECT_EQ(files.at("binary.bin").Data, "a\r\nb\n");
  // The conversions happened: the base holds what the checkout wrote, not the blob.
  EXPECT_TRUE(files.at("id.txt").Data.view().starts_with("$Id: ")) << files.at("id.txt").Data.view();
  EXPECT_EQ(files.at("id-same-size.txt").Data.size(), sameSizeId.size());
  EXPECT_NE(files.at("id-same-size.txt").Data, sameSizeId);
  EXPECT_EQ(files.at("utf16.txt").Data, std::string("t\0e\0x\0t\0\n\0", 10));
  EXPECT_EQ(files.at("upper.txt").Data, "lower case\n");  // the repository's own filter stays off
  EXPECT_EQ(files.at("deep/n3/m2/f23.txt").Data, "deep 23\n");
  EXPECT_EQ(files.size(), 700u + 40u + 17u);
}

// Files written before their folder was watched are read once the checkout has ended, by the
// workers and the capture alike: the files are a plain capture's, and so is the first refusal in
// order when one of them became a link meanwhile.
TEST(CaptureParallel, FilesWrittenUnwatchedAreReadAfterTheEnd) {
  support::GitRepo repo;
  repo.Init();
  std::vector<std::string> names;
  for (int i = 0; i < 1200; ++i) {
    names.push_back(fmt::format("d{}/f{:04}.txt", i / 300, i));
    repo.Write(names.back(), fmt::format("file {}\n", i));
  }
  repo.CommitAll("many");
  for (bool link : {false, true}) {
    support::TempDir state{"pelko-capture-*"};
    const std::string wt = state.Join("wt");
    repo.Git("worktree", "add", "--no-checkout", "--detach", wt, "HEAD");
    ASSERT_TRUE(Git(wt, "read-tree", "HEAD"));
    auto write = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(wt + "/" + names[i])));
        ASSERT_TRUE(base::WriteFile(wt + "/" + names[i], fmt::format("file {}\n", i)));
      }
    };
    write(0, 600);  // two folders before the watch
    auto watch = CheckoutWatch::Start(wt, names);
    ASSERT_NE(watch, nullptr);
    std::optional<base::Result<Snapshot>> during;
    {
      std::jthread writer([&] {
        write(600, 1200);
        if (link) {
          EXPECT_TRUE(base::Remove(wt + "/d1/f0450.txt"));
          EXPECT_TRUE(base::Symlink("/etc/passwd", wt + "/d1/f0450.txt"));
        }
        watch->End();
      });
      during = captureExpecting(wt, "", &names, true, "", watch.get());
    }
    EXPECT_FALSE(watch->Disturbed()) << link;
    auto plain = Capture(wt);
    ASSERT_EQ(bool(plain), bool(*during)) << link;
    if (plain) {
      EXPECT_EQ(plain->Files.size(), 1200u);
      EXPECT_TRUE(*plain == **during);
    } else {
      EXPECT_EQ(plain.error().Message(), "checkpoint only supports regular files: d1/f0450.txt");
      EXPECT_EQ(during->error().Message(), plain.error().Message());
    }
    repo.Git("worktree", "remove", "--force", wt);
  }
}

}  // namespace
}  // namespace workspace
