#include "workspace/checkout_watch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace workspace {
namespace {

const std::vector<std::string> kNames = {"a", "d/b", "d/e/c"};

bool append(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// What a writer does around the reads: every file is written and read, then something happens to
// the worktree before the end; the watch is disturbed exactly when what was read may differ from
// what is there now.
TEST(CheckoutWatch, DisturbedExactlyWhenAReadFileMayHaveChanged) {
  struct Case {
    std::string name;
    std::function<void(const support::TempDir&)> after;
    bool disturbed;
  };
  std::vector<Case> cases = {
      {"nothing changes", [](const support::TempDir&) {}, false},
      {"appended", [](const support::TempDir& d) { ASSERT_TRUE(append(d.Join("d/b"), "more")); }, true},
      {"rewritten with the same bytes", [](const support::TempDir& d) { d.Write("a", "a"); }, true},
      {"mode changed", [](const support::TempDir& d) { ASSERT_TRUE(base::Chmod(d.Join("d/e/c"), 0755)); },
       true},
      {"removed", [](const support::TempDir& d) { ASSERT_TRUE(base::Remove(d.Join("a"))); }, true},
      {"replaced by a rename",
       [](const support::TempDir& d) {
         d.Write("x", "other");
         ASSERT_EQ(std::rename(d.Join("x").c_str(), d.Join("d/b").c_str()), 0);
       },
       true},
      {"folder moved",
       [](const support::TempDir& d) { ASSERT_EQ(std::rename(d.Join("d").c_str(), d.Join("m").c_str()), 0); },
       true},
      {"folder removed",
       [](const support::TempDir& d) {
         d.Write("z/f", "f");
         ASSERT_TRUE(base::RemoveAll(d.Join("z")));
       },
       true},
      {"another file written", [](const support::TempDir& d) { d.Write("d/new", "new"); }, false},
  };
  for (const Case& c : cases) {
    support::TempDir dir;
    auto watch = CheckoutWatch::Start(dir.Path(), kNames);
    ASSERT_NE(watch, nullptr) << c.name;
    ASSERT_TRUE(base::MakeDirAll(dir.Join("d/e")));
    for (size_t i = 0; i < kNames.size(); ++i) watch->WaitFolder(i);
    for (const std::string& n : kNames) dir.Write(n, n);
    for (size_t i = 0; i < kNames.size(); ++i)
      EXPECT_TRUE(watch->Claim(i, true)) << c.name << " " << kNames[i];
    c.after(dir);
    watch->End();
    watch->WaitEnd();
    EXPECT_EQ(watch->Disturbed(), c.disturbed) << c.name;
  }
}

// A file is taken for reading only once its writer closed it: writes before that do not disturb.
TEST(CheckoutWatch, AFileIsTakenOnceItsWriterClosedIt) {
  support::TempDir dir;
  auto watch = CheckoutWatch::Start(dir.Path(), kNames);
  ASSERT_NE(watch, nullptr);
  // The folders appear while the reader waits for them; the files once they are watched.
  std::atomic<bool> watched{false};
  std::atomic<bool> closed{false};
  std::jthread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(base::MakeDirAll(dir.Join("d/e")));
    watched.wait(false);
    dir.Write("a", "a");
    dir.Write("d/b", "b");
    std::FILE* f = std::fopen(dir.Join("d/e/c").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("written ", f);
    std::fflush(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::fputs("in two parts", f);
    closed = true;
    std::fclose(f);
  });
  for (size_t i = 0; i < kNames.size(); ++i) watch->WaitFolder(i);
  watched = true;
  watched.notify_all();
  for (size_t i = 0; i < kNames.size(); ++i) EXPECT_TRUE(watch->Claim(i, false)) << kNames[i];
  EXPECT_TRUE(closed);
  EXPECT_EQ(*base::ReadFile(dir.Join("d/e/c")), "written in two parts");
  writer.join();
  watch->End();
  watch->WaitEnd();
  EXPECT_FALSE(watch->Disturbed());
}

// A file that was there before its folder was watched cannot be known to be written: it is left
// to the end.
TEST(CheckoutWatch, FileThereBeforeTheWatchWaitsForTheEnd) {
  support::TempDir dir;
  dir.Write("d/b", "early");
  auto watch = CheckoutWatch::Start(dir.Path(), kNames);
  ASSERT_NE(watch, nullptr);
  watch->WaitFolder(1);
  EXPECT_FALSE(watch->Claim(1, true));
  std::atomic<bool> ending{false};
  std::jthread end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ending = true;
    watch->End();
  });
  EXPECT_TRUE(watch->Claim(1, false));
  EXPECT_TRUE(ending);
  end.join();
  watch->WaitEnd();
  EXPECT_FALSE(watch->Disturbed());
  // After the end nothing waits: files never written are read (and found missing) then.
  watch->WaitFolder(2);
  EXPECT_TRUE(watch->Claim(2, false));
}

// A file that was there before its folder was watched is whole once a later file of its folder
// was closed while watched: it is taken then, whether its reader would leave it or wait for it,
// without waiting for the end; a change after that still disturbs. A later file of another folder
// does not tell.
TEST(CheckoutWatch, FileThereBeforeTheWatchIsTakenOnceALaterFileOfItsFolderCloses) {
  const std::vector<std::string> names = {"d/b", "d/e/c", "d/f", "g"};
  for (bool leave : {true, false}) {
    for (bool changedAfter : {false, true}) {
      const std::string name = fmt::format("leave {} changed after {}", leave, changedAfter);
      support::TempDir dir;
      dir.Write("d/b", "early");
      auto watch = CheckoutWatch::Start(dir.Path(), names);
      ASSERT_NE(watch, nullptr);
      ASSERT_TRUE(base::MakeDirAll(dir.Join("d/e")));
      for (size_t i = 0; i < names.size(); ++i) watch->WaitFolder(i);
      // Later files of other folders closed.
      dir.Write("d/e/c", "c");
      dir.Write("g", "g");
      EXPECT_TRUE(watch->Claim(1, false)) << name;
      EXPECT_TRUE(watch->Claim(3, false)) << name;
      if (leave) {
        // Nothing after it in its folder was closed yet: a reader that may leave it does, until one is.
        EXPECT_FALSE(watch->Claim(0, true)) << name;
        dir.Write("d/f", "f");
        EXPECT_TRUE(watch->Claim(2, false)) << name;
        EXPECT_TRUE(watch->Claim(0, true)) << name;
      } else {
        // A reader waiting for it is woken by the later file's close, well before the end.
        std::atomic<bool> written{false}, ending{false}, taken{false};
        std::jthread writer([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          written = true;
          dir.Write("d/f", "f");
          // The reader's wake-up is the event waited for; the end comes only if it never does (a
          // minute, which a loaded machine never needs), so that a broken watch fails, not hangs.
          const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!taken && std::chrono::steady_clock::now() < most)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (!taken) {
            ending = true;
            watch->End();
          }
        });
        EXPECT_TRUE(watch->Claim(0, false)) << name;
        taken = true;
        EXPECT_TRUE(written) << name;
        EXPECT_FALSE(ending) << name;
        writer.join();
      }
      if (changedAfter) {
        ASSERT_TRUE(append(dir.Join("d/b"), "late"));
      }
      watch->End();
      watch->WaitEnd();
      EXPECT_EQ(watch->Disturbed(), changedAfter) << name;
    }
  }
}

// The names are indexed, and what the root already holds looked at, on the watch's own thread:
// callers wait for that, and a folder made before it was looked at is watched all the same.
TEST(CheckoutWatch, WaitsForItsIndexOfManyNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back(fmt::format("d{:03}/f{:06}", i / 1000, i));
  support::TempDir dir;
  dir.Write("d000/f000000", "early");
  auto watch = CheckoutWatch::Start(dir.Path(), names);
  ASSERT_NE(watch, nullptr);
  watch->WaitFolder(0);
  EXPECT_FALSE(watch->Claim(0, true));
  dir.Write("d000/f000001", "later");
  EXPECT_TRUE(watch->Claim(1, false));
  EXPECT_TRUE(watch->Claim(0, true));
  ASSERT_TRUE(base::MakeDirAll(dir.Join("d099")));
  watch->WaitFolder(names.size() - 1);
  dir.Write(names.back(), "last");
  EXPECT_TRUE(watch->Claim(names.size() - 1, false));
  watch->End();
  watch->WaitEnd();
  EXPECT_FALSE(watch->Disturbed());
}

}  // namespace
}  // namespace workspace
