// agents.json that is not a regular file: a FIFO without a writer must not hang a load (the
// "Reload agent profiles" job would keep the window busy for good), and a folder is refused too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "agent/profiles.h"
#include "base/file.h"
#include "support/temp_dir.h"

namespace agent {
namespace {

TEST(AgentSpecialFiles, FifoAndFolderAreRefusedWithoutBlocking) {
  struct Case {
    const char* name;
    bool fifo;
  } cases[] = {{"fifo", true}, {"folder", false}};
  for (const Case& c : cases) {
    support::TempDir dir;
    std::string path = dir.Join("agents.json");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << c.name;
    } else {
      ASSERT_TRUE(base::MakeDirAll(path, 0700)) << c.name;
    }
    // The load runs on its own thread so that a regression fails the test instead of hanging it:
    // a reader blocked in open is released by opening the FIFO for writing once.
    auto loading = std::async(std::launch::async, [&] { return Load(dir.Path()); });
    bool ready = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ready && c.fifo) {
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(ready) << c.name << ": the load blocked";
    Loaded l = loading.get();
    ASSERT_TRUE(l.err) << c.name;
    EXPECT_NE(l.err->Message().find("cannot load " + path + "; original kept unchanged"), std::string::npos)
        << l.err->Message();
    EXPECT_EQ(l.config.Profiles, Defaults().Profiles) << c.name;
    ASSERT_TRUE(l.config.ReadError()) << c.name;
    // Saving is refused while the file cannot be read, and the special file stays what it was.
    EXPECT_FALSE(l.config.Save(dir.Path())) << c.name;
    auto st = base::Stat(path);
    ASSERT_TRUE(st) << c.name;
    EXPECT_FALSE(st->IsRegular()) << c.name;
  }
}

}  // namespace
}  // namespace agent
