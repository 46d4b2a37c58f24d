/*
 * Checks what Acquire leaves behind on a POSIX system: file modes, the lock on launch.lock, worker
 * threads, and the refusal of a linked lock file. Each test works in its own temporary folder, so
 * none depends on another. The lock is probed through a separate open of the file, because a lock
 * never conflicts with the open file description that holds it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "instance/instance.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace instance {
namespace {

// Who holds byte 0 of the file, as another open file description sees it: F_UNLCK when nobody.
short LockTypeSeenFromOutside(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  // The empty braces matter: F_OFD_GETLK fails with EINVAL unless l_pid is zero.
  struct flock fl {};
  // Asking about a write lock makes a shared holder count as a conflict too. With no conflict, the
  // kernel sets l_type to F_UNLCK.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
  ::close(fd);
  return fl.l_type;
}

TEST(InstancePosix, PermissionsAndOpenFileDescriptionLock) {
  support::TempDir tmp;
  std::string state = tmp.Join("new/state");
  auto got = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->server);
  std::string lock = base::filepath::Join(state, "launch.lock");
  std::string endpoint = base::filepath::Join(state, "launch.json");
  EXPECT_EQ(base::Stat(state)->mode & 0777, 0700u);
  EXPECT_EQ(base::Stat(lock)->mode & 0777, 0600u);
  EXPECT_EQ(base::Stat(endpoint)->mode & 0777, 0600u);
  auto entries = base::ReadDir(state);
  ASSERT_TRUE(entries);
  // The two entries are launch.lock and launch.json, whose modes were read above.
  ASSERT_EQ(entries->size(), 2u) << "a temporary file was left behind";

  EXPECT_EQ(LockTypeSeenFromOutside(lock), F_WRLCK);
  // A classic record lock would be dropped here, when another descriptor of the file closes.
  int other = ::open(lock.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ::close(other);
  EXPECT_EQ(LockTypeSeenFromOutside(lock), F_WRLCK);
  // This runs in the owner's own process, where a classic record lock would not conflict with
  // itself.
  auto second = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(second->forwarded);

  // got still holds the server, so the release comes from Close and not from destruction.
  got->server->Close();
  EXPECT_EQ(LockTypeSeenFromOutside(lock), F_UNLCK);
}

// The server's worker threads come and go with the connections; once the server is gone, none is
// left running.
TEST(InstancePosix, ServerLeavesNoThreadBehind) {
  // Taken before Acquire, so threads that the test program already runs cancel out.
  const int before = support::ThreadCount();
  ASSERT_GT(before, 0);
  support::TempDir tmp;
  std::string state = tmp.Join("state");
  {
    auto owner = Acquire(state, {}, std::nullopt);
    ASSERT_TRUE(owner) << owner.error().Message();
    ASSERT_TRUE(owner->server);
    EXPECT_GT(support::ThreadCount(), before) << "no worker is waiting for launches";
    for (int i = 0; i < 6; i++) {
      std::string path = tmp.Join("f" + std::to_string(i));
      auto second = Acquire(state, {path}, std::nullopt);
      ASSERT_TRUE(second) << second.error().Message();
      EXPECT_TRUE(second->forwarded);
      auto got = owner->server->Next();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->Paths, std::vector<std::string>{path});
    }
  }
  // The block's end destroyed owner without an explicit Close, so destruction alone has to end the
  // workers.
  EXPECT_EQ(support::SettledThreadCount(before), before);
}

TEST(InstancePosix, LockThatIsALinkIsRefused) {
  support::TempDir tmp;
  std::string state = tmp.Join("state");
  ASSERT_TRUE(base::MakeDirAll(state, 0700));
  // The link leads to an existing regular file, so a check that followed it would find nothing to
  // refuse.
  std::string target = tmp.Write("elsewhere", "");
  ASSERT_TRUE(base::Symlink(target, base::filepath::Join(state, "launch.lock")));
  auto got = Acquire(state, {}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "launch lock must be a regular file");
}

}  // namespace
}  // namespace instance
