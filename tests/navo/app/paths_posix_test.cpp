/*
 * Checks where the application's folders resolve and how its own files are written, read back and
 * retried. The path tests steer the lookups with scoped environment variables and a temporary
 * folder. The file tests replace a file or make the write fail, then read the target and list its
 * folder to see what was left. App is one object for the whole process, so a test that changes its
 * name or paths has to put them back.
 */
#include "navo/app/paths.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "navo/app.h"
#include "support/scoped_var.h"
#include "support/temp_dir.h"

namespace navo {
namespace {

namespace fp = base::filepath;

using EnvVar = support::ScopedVar;

TEST(AppPaths, XdgDefaultsAndOverrides) {
  support::TempDir dir;
  EnvVar cfg("XDG_CONFIG_HOME", dir.Join("cfg").c_str());
  EnvVar cache("XDG_CACHE_HOME", dir.Join("cache").c_str());
  // HOME names a folder that is not made, so the Exists check below can show that the lookups
  // before it created nothing there.
  EnvVar home("HOME", dir.Join("home").c_str());
  App.SetName("Demo");

  auto user = App.Path("userData");
  ASSERT_TRUE(user.has_value()) << user.error().Message();
  EXPECT_EQ(*user, dir.Join("cfg/Demo"));
  EXPECT_TRUE(base::Stat(*user)->IsDir());
  EXPECT_EQ(*App.Path("logs"), dir.Join("cfg/Demo/logs"));
  EXPECT_TRUE(base::Exists(dir.Join("cfg/Demo/logs")));
  EXPECT_EQ(*App.Path("cache"), dir.Join("cache/Demo"));
  EXPECT_EQ(*App.Path("appData"), dir.Join("cfg"));
  EXPECT_FALSE(base::Exists(dir.Join("home")));
  EXPECT_EQ(*App.Path("music"), dir.Join("home/Music"));
  EXPECT_EQ(*App.Path("documents"), dir.Join("home/Documents"));
  EXPECT_EQ(*App.Path("home"), dir.Join("home"));

  App.SetPath("userData", dir.Join("elsewhere"));
  EXPECT_EQ(*App.Path("userData"), dir.Join("elsewhere"));
  EXPECT_FALSE(base::Exists(dir.Join("elsewhere")));  // an override is never created
  // Later tests in this process share App, so the override must not outlive this one.
  App.SetPath("userData", "");

  auto fonts = App.Path("fonts");
  ASSERT_FALSE(fonts.has_value());
  EXPECT_EQ(fonts.error().Message(), "navo: unknown path \"fonts\"");
  App.SetName("");
}

TEST(AppPaths, RelativeXdgFallsBackToHome) {
  support::TempDir dir;
  EnvVar cfg("XDG_CONFIG_HOME", "relative/cfg");
  EnvVar home("HOME", dir.Path().c_str());
  auto d = defaultPath("appData");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->path, dir.Join(".config"));
  // Hides the HOME set above. Scoped objects end in reverse order, so this one is undone before
  // the earlier one.
  EnvVar nohome("HOME", std::nullopt);
  // Without HOME there is nothing to join, so the bare folder name comes back as a relative path.
  EXPECT_EQ(userDir("", "music"), "Music");
}

TEST(AppPaths, ResourcesFolder) {
  support::TempDir dir;
  dir.Write("App.app/Contents/MacOS/tool", "");
  EXPECT_EQ(resourcesDir(dir.Join("App.app/Contents/MacOS/tool"), "/wd"),
            dir.Join("App.app/Contents/Resources"));
  // The cache file in a folder above the executable marks a build tree, so the working folder
  // supplies the result: /wd plus resources.
  dir.Write("build/CMakeCache.txt", "");
  dir.Write("build/src/cmd/tool", "");
  EXPECT_EQ(resourcesDir(dir.Join("build/src/cmd/tool"), "/wd"), "/wd/resources");
  // install is a sibling of build, so no CMakeCache.txt lies above this executable and its own
  // folder is the answer.
  dir.Write("install/bin/tool", "");
  EXPECT_EQ(resourcesDir(dir.Join("install/bin/tool"), "/wd"), dir.Join("install/bin"));
}

TEST(AppFiles, RetryOnlyWhileInUse) {
  std::vector<int> sleeps;
  // Records each delay instead of waiting, so the test stays fast and the delays can be compared.
  auto sleep = [&](std::chrono::milliseconds d) { sleeps.push_back(static_cast<int>(d.count())); };
  int calls = 0;
  auto notFound = retryInUse(
      [&]() -> base::Status {
        ++calls;
        return base::Fail(base::Error("open x: file not found").WithCode(2));
      },
      sleep);
  EXPECT_FALSE(notFound.has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sleeps.empty());
  // POSIX has no sharing violations: error codes of that number are not retried here.
  calls = 0;
  auto st = retryInUse(
      [&]() -> base::Status {
        // Calls 1 to 3 fail and call 4 succeeds, so where code 32 counts as in use there are three
        // sleeps; elsewhere the first failure is final.
        if (++calls <= 3) return base::Fail(base::Error("busy").WithCode(32));
        return {};
      },
      sleep);
  EXPECT_EQ(st.has_value(), inUseCode(32));
  if (inUseCode(32)) {
    EXPECT_EQ(sleeps, (std::vector<int>{100, 200, 300}));
  } else {
    EXPECT_TRUE(sleeps.empty());
  }
}

// Sorted because directory order is not fixed. A fatal assertion cannot be used in a function that
// returns a value, so a failed read is reported and gives an empty list.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = base::ReadDir(dir);
  EXPECT_TRUE(entries.has_value());
  if (!entries) return names;
  for (const auto& e : *entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AppFiles, WriteReplacesWholly) {
  support::TempDir dir;
  std::string target = dir.Write("locale", "old");
  auto ok = writeAppFile(target, [](const base::ChunkWriter& w) -> base::Status {
    TRY(w("new "));
    return w("content");
  });
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(*readAppFile(target), "new content");
  EXPECT_EQ(listDir(dir.Path()), (std::vector<std::string>{"locale"}));
}

TEST(AppFiles, FailedWriteLeavesTargetAndNoTemporaryFile) {
  support::TempDir dir;
  std::string target = dir.Write("state.json", "old");
  auto st = writeAppFile(target, [](const base::ChunkWriter& w) -> base::Status {
    // Some data goes out before the failure, so a write straight into the target would have lost
    // the old content.
    TRY(w("partial"));
    return base::Fail("writer failed");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "writer failed");
  EXPECT_EQ(*readAppFile(target), "old");
  EXPECT_EQ(listDir(dir.Path()), (std::vector<std::string>{"state.json"}));
}

TEST(AppFiles, FailedRenameLeavesTargetAndNoTemporaryFile) {
  support::TempDir dir;
  // A folder that holds a file cannot be replaced by a file.
  dir.Write("target/keep", "kept");
  // The callback succeeds here; the failure comes when the finished data is to take the target's
  // place.
  auto st = writeAppFile(dir.Join("target"), [](const base::ChunkWriter& w) { return w("data"); });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(*readAppFile(dir.Join("target/keep")), "kept");
  EXPECT_EQ(listDir(dir.Path()), (std::vector<std::string>{"target"}));
}

TEST(AppFiles, FailedFlushLeavesNoTemporaryFile) {
  // /dev/full accepts nothing: every write fails with "no space left", as a flush on a full disk.
  if (!base::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  support::TempDir dir;
  std::string target = dir.Write("recent-documents.json", "[]");
  auto st = writeAppFile(target, [](const base::ChunkWriter& w) -> base::Status {
    auto full = base::WriteFile("/dev/full", "x");
    if (!full) return full;
    return w("unreachable");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(*readAppFile(target), "[]");
  EXPECT_EQ(listDir(dir.Path()), (std::vector<std::string>{"recent-documents.json"}));
}

TEST(AppFiles, MissingFolderFailsCleanly) {
  support::TempDir dir;
  auto st = writeAppFile(dir.Join("missing/file"), [](const base::ChunkWriter& w) { return w("x"); });
  EXPECT_FALSE(st.has_value());
  EXPECT_TRUE(listDir(dir.Path()).empty());
}

}  // namespace
}  // namespace navo
