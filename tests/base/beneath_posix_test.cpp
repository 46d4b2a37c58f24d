#include "base/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/file.h"

namespace base {
namespace {

// A folder with a link to a folder outside it, a link to a file, a file, a folder below, and
// something outside to be reached only through links.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakeTempDir("", "base-beneath-test-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    top_ = *dir;
    ASSERT_TRUE(MakeDirAll(top_ + "/outside/sub"));
    ASSERT_TRUE(WriteFile(top_ + "/outside/secret", "secret"));
    ASSERT_TRUE(MakeDirAll(top_ + "/in/d/e"));
    ASSERT_TRUE(WriteFile(top_ + "/in/d/f", "inside"));
    ASSERT_TRUE(Symlink(top_ + "/outside", top_ + "/in/out"));
    ASSERT_TRUE(Symlink("d", top_ + "/in/rel"));
    ASSERT_TRUE(Symlink("d/f", top_ + "/in/file-link"));
    int fd = ::open((top_ + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    in_ = UniqueFd(fd);
  }
  void TearDown() override {
    ForceBeneathWalkForTests(false);
    (void)RemoveAll(top_);
  }
  std::string top_;
  UniqueFd in_;
};

// Every path that goes through a link or leaves the folder is refused, by openat2 and by the walk
// alike; everything else opens as open(2) would.
TEST_F(Beneath, OpenRefusesEveryStepThroughALink) {
  struct Case {
    std::string rel;
    int flags;
    int code;  // 0: opens
  };
  std::vector<Case> cases = {
      {"d/f", O_RDONLY, 0},
      {"d", O_RDONLY | O_DIRECTORY, 0},
      {"d/e", O_RDONLY | O_DIRECTORY, 0},
      {"out/secret", O_RDONLY, ELOOP},  // a link to a folder on the way
      {"out/sub", O_RDONLY | O_DIRECTORY, ELOOP},
      {"rel/f", O_RDONLY, ELOOP},      // a relative link that stays inside is refused too
      {"file-link", O_RDONLY, ELOOP},  // the last element a link
      {"rel", O_RDONLY | O_DIRECTORY, ELOOP},
      {"out", O_WRONLY | O_CREAT, ELOOP},  // not even created over
      {"d/missing", O_RDONLY, ENOENT},
      {"d/f/x", O_RDONLY, ENOTDIR},
      {"../outside/secret", O_RDONLY, EXDEV},
      {"d/../f", O_RDONLY, EXDEV},
      {"/etc/passwd", O_RDONLY, EXDEV},
      {"d//f", O_RDONLY, EXDEV},
      {"./d/f", O_RDONLY, EXDEV},
      {"", O_RDONLY, EXDEV},
  };
  for (bool walk : {false, true}) {
    ForceBeneathWalkForTests(walk);
    for (const auto& c : cases) {
      auto r = OpenBeneath(in_.Get(), c.rel, c.flags, 0600);
      if (c.code == 0) {
        EXPECT_TRUE(r) << c.rel << " walk " << walk << ": " << r.error().Message();
        continue;
      }
      ASSERT_FALSE(r) << c.rel << " walk " << walk;
      EXPECT_EQ(CodeOf(r.error()), c.code) << c.rel << " walk " << walk << ": " << r.error().Message();
      EXPECT_EQ(IsRefusedStep(r.error()), c.code == ELOOP || c.code == EXDEV) << c.rel;
    }
  }
  EXPECT_EQ(ReadFile(top_ + "/outside/secret").value_or(""), "secret");
}

TEST_F(Beneath, CreatesOnlyTheLastElementAndReadsWhatItOpened) {
  for (bool walk : {false, true}) {
    ForceBeneathWalkForTests(walk);
    std::string name = walk ? "d/new-walk" : "d/new";
    auto made = OpenBeneath(in_.Get(), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(made) << made.error().Message();
    ASSERT_EQ(::write(made->Get(), "x", 1), 1);
    ASSERT_TRUE(made->Close(name));
    EXPECT_EQ(ReadFile(top_ + "/in/" + name).value_or(""), "x");
    auto again = OpenBeneath(in_.Get(), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_FALSE(again);
    EXPECT_TRUE(Is(again.error(), kExist)) << again.error().Message();
    auto deeper = OpenBeneath(in_.Get(), "d/nowhere/new", O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(deeper);
    EXPECT_EQ(CodeOf(deeper.error()), ENOENT);
  }
}

TEST_F(Beneath, MakeDirsCreatesTheWayButNeverThroughALink) {
  struct Case {
    std::string rel;
    int code;             // 0: made or opened
    std::string created;  // a folder that exists afterwards (below "in")
  };
  std::vector<Case> cases = {
      {"", 0, ""},           {"d", 0, "d"},          {"new/a/b", 0, "new/a/b"},
      {"d/e/f", 0, "d/e/f"}, {"out/sub", ELOOP, ""}, {"out/fresh", ELOOP, ""},
      {"rel/x", ELOOP, ""},  {"d/f/x", ENOTDIR, ""}, {"../outside/x", EXDEV, ""},
  };
  for (bool walk : {false, true}) {
    ForceBeneathWalkForTests(walk);
    for (const auto& c : cases) {
      auto r = MakeDirsBeneath(in_.Get(), c.rel, 0755);
      if (c.code == 0) {
        ASSERT_TRUE(r) << c.rel << ": " << r.error().Message();
        struct stat st {};
        ASSERT_EQ(::fstat(r->Get(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.rel;
        if (!c.created.empty()) {
          EXPECT_TRUE(Lstat(top_ + "/in/" + c.created)->IsDir()) << c.rel;
        }
        continue;
      }
      ASSERT_FALSE(r) << c.rel;
      EXPECT_EQ(CodeOf(r.error()), c.code) << c.rel << ": " << r.error().Message();
    }
  }
  // Nothing was made outside.
  EXPECT_FALSE(Exists(top_ + "/outside/fresh"));
  EXPECT_FALSE(Exists(top_ + "/outside/x"));
  EXPECT_FALSE(Exists(top_ + "/in/d/f/x"));
}

TEST(SplitLast, FolderAndName) {
  EXPECT_EQ(SplitLast("a/b/c"), (std::pair<std::string_view, std::string_view>{"a/b", "c"}));
  EXPECT_EQ(SplitLast("c"), (std::pair<std::string_view, std::string_view>{"", "c"}));
}

}  // namespace
}  // namespace base
