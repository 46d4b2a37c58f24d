// Remote reads of what is not a regular file, bounded reads, far file times and the output of
// failed scripts, against the real sshd (the host is this machine).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "remote_files_fixture.h"

namespace oskel::remote {
namespace {

using namespace std::chrono_literals;

// A FIFO, links to a FIFO and to /dev/zero, and a device: every read refuses them
// with the local reader's words, quickly, whatever the limit.
TEST_F(RemoteFiles, ReadsRefuseWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(base::Symlink("/dev/zero", P("MERGE_MSG")));
  ASSERT_TRUE(base::Symlink("fifo", P("to-fifo")));
  // Should the FIFO be opened after all, a writer that opens and closes it ends the read.
  std::jthread unblock([&](std::stop_token stop) {
    for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
    if (stop.stop_requested()) return;
    int fd = ::open(P("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  struct Case {
    std::string path;
    int64_t limit;
  };
  for (const Case& c : std::vector<Case>{{P("fifo"), 0}, {P("fifo"), 100}, {P("to-fifo"), 0},
                                         {P("MERGE_MSG"), 0}, {P("MERGE_MSG"), 1 << 20}, {"/dev/null", 0}}) {
    auto start = std::chrono::steady_clock::now();
    auto r = c_->ReadFile(c.path, c.limit);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Message(), c.path + ": not a regular file");
    auto info = c_->ReadFileInfo(c.path, c.limit);
    ASSERT_FALSE(info) << c.path;
    EXPECT_EQ(info.error().Message(), c.path + ": not a regular file");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.path;
  }
  // The local reader says the same of the FIFO.
  auto local = base::ReadFileLimit(P("fifo"), 0);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().Message(), P("fifo") + ": not a regular file");
  unblock.request_stop();
}

// Reads are bounded: the limit, the limit + 1 refused, and a link to a regular file still reads.
TEST_F(RemoteFiles, ReadsAreBounded) {
  ASSERT_TRUE(base::WriteFile(P("ten"), "0123456789"));
  ASSERT_TRUE(base::Symlink("ten", P("link")));
  struct Case {
    std::string path;
    int64_t limit;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{P("ten"), 10, true}, {P("ten"), 9, false}, {P("ten"), 0, true},
                                         {P("ten"), -1, true}, {P("link"), 10, true}, {P("link"), 1, false}}) {
    auto r = c_->ReadFile(c.path, c.limit);
    auto info = c_->ReadFileInfo(c.path, c.limit);
    if (c.ok) {
      ASSERT_TRUE(r) << c.path << " " << c.limit << ": " << r.error().Message();
      EXPECT_EQ(*r, "0123456789");
      ASSERT_TRUE(info) << info.error().Message();
      EXPECT_EQ(info->second, "0123456789");
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(base::Is(r.error(), base::kTooLarge)) << r.error().Message();
      ASSERT_FALSE(info);
      EXPECT_TRUE(base::Is(info.error(), base::kTooLarge)) << info.error().Message();
    }
  }
}

// A failed Run keeps what the script printed before it failed; a successful one returns it all.
TEST_F(RemoteFiles, FailedRunKeepsItsOutput) {
  struct Case {
    std::string script;
    std::string out;
    std::string error;  // empty: success
  };
  for (const Case& c : std::vector<Case>{
           {"printf 'partial\\0data'; echo why >&2; exit 3\n", std::string("partial\0data", 12), "why"},
           {"echo line; exit 1\n", "line\n", "exit status 1"},
           {"echo mine; exit 255\n", "mine\n", "exit status 255"},
           {"sh -c 'echo half; kill -9 $$'\n", "half\n", "Killed"},
           {"echo whole\n", "whole\n", ""}}) {
    RunResult r = c_->Run(std::nullopt, c.script, {});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, c.out);
      continue;
    }
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_EQ(r.output, c.out) << c.script;
  }
  EXPECT_TRUE(c_->Connected());
}

// A file on the host dated in the year 2400: its time saturates, its stamp keeps the host's text.
TEST_F(RemoteFiles, FarFutureTimesSaturate) {
  ASSERT_TRUE(base::WriteFile(P("future"), "x"));
  const int64_t year2400 = 13569465600;
  struct timespec times[2] = {{year2400, 0}, {year2400, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, P("future").c_str(), times, 0), 0);
  struct stat raw {};
  ASSERT_EQ(::stat(P("future").c_str(), &raw), 0);
  if (raw.st_mtim.tv_sec != year2400) GTEST_SKIP() << "the file system keeps no such time";
  auto st = c_->Stat(P("future"));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->mtime_ns, INT64_MAX);
  EXPECT_TRUE(st->stamp.starts_with("1 13569465600")) << st->stamp;
}

}  // namespace
}  // namespace oskel::remote
