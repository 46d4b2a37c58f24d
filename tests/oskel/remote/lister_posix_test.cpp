// The kept listing shell against the real sshd; the host is this machine.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "base/file.h"
#include "oskel/remote/lister.h"
#include "remote_files_fixture.h"
#include "transfer_support.h"

namespace oskel::remote {
namespace {

using ::oskel::remote::testing::SshChildren;

TEST(ListerReply, OnlyTheTrailerOfTheRequestEndsAnAnswer) {
  const std::string tag = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(parseListerReply("", tag).kind, ListerReply::Kind::kPartial);
  EXPECT_EQ(parseListerReply(std::string("a\0b\0", 4), tag).kind, ListerReply::Kind::kPartial);
  EXPECT_EQ(parseListerReply("x" + tag, tag).kind, ListerReply::Kind::kPartial);
  EXPECT_EQ(parseListerReply("x" + tag + " 1", tag).kind, ListerReply::Kind::kPartial);

  ListerReply done = parseListerReply(std::string("d a\0", 4) + tag + " 0\n", tag);
  ASSERT_EQ(done.kind, ListerReply::Kind::kDone);
  EXPECT_EQ(done.out, std::string("d a\0", 4));
  EXPECT_EQ(done.exit_status, 0);
  ListerReply failed = parseListerReply(tag + " 127\n", tag);
  ASSERT_EQ(failed.kind, ListerReply::Kind::kDone);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.exit_status, 127);
  // The search may start where the caller has not looked yet.
  EXPECT_EQ(parseListerReply("abc" + tag + " 0\n", tag, 2).kind, ListerReply::Kind::kDone);

  for (const std::string& bad :
       {tag + " 0\nmore", tag + " 0 \n", tag + "  0\n", tag + " -1\n", tag + " 256\n", tag + " 1x\n",
        tag + "\n", tag + "x", tag + " 12345", tag + " 0\r\n"}) {
    EXPECT_EQ(parseListerReply(bad, tag).kind, ListerReply::Kind::kMalformed) << bad;
  }
  EXPECT_EQ(parseListerReply(tag + " 0\n", "").kind, ListerReply::Kind::kMalformed);
}

TEST_F(RemoteFiles, KeptShellListsAsTheChannelDoes) {
  PutListingTree();
  if (HasFatalFailure()) return;
  auto home = base::HomeDir();
  ASSERT_TRUE(home);
  // A command that ran would make this file in the host shell's folder (the home folder).
  const std::string sentinel = "pelko-lister-pwned-" + std::to_string(::getpid());
  // Hostile folder names: each is a folder holding one file, listed by its path.
  const std::vector<std::string> names = {"$(touch " + sentinel + ")",
                                          "`touch " + sentinel + "`",
                                          "; touch " + sentinel + " ;",
                                          "a'b\"c",
                                          "new\nline",
                                          "back\\slash",
                                          "trailing\\",
                                          "* ünï ✓",
                                          "-rf",
                                          "  spaced  ",
                                          "trailing\n"};
  for (const auto& n : names) {
    ASSERT_TRUE(base::MakeDir(P(n))) << n;
    Put(n + "/" + n, "");
  }

  Lister lister(*c_);
  for (int round = 0; round < 2; ++round) {
    auto list = lister.ReadDir(P("d"));
    ASSERT_TRUE(list) << list.error().Message();
    EXPECT_EQ(*list, *c_->ReadDir(P("d")));
    EXPECT_EQ(*list,
              (std::vector<DirEntry>{
                  {"b", false}, {"dangling", false}, {"linkdir", true}, {"sub", true}, {".hidden", false}}));
    auto empty = lister.ReadDir(P("empty"));
    ASSERT_TRUE(empty) << empty.error().Message();
    EXPECT_TRUE(empty->empty());
    auto file = lister.ReadDir(P("plain"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Message(), "permission denied");
    auto gone = lister.ReadDir(P("gone"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().Message(), "open " + P("gone") + ": file does not exist");
    EXPECT_TRUE(base::Is(gone.error(), base::kNotExist));
    for (const auto& n : names) {
      auto one = lister.ReadDir(P(n));
      ASSERT_TRUE(one) << n << ": " << one.error().Message();
      EXPECT_EQ(*one, (std::vector<DirEntry>{{n, false}})) << n;
    }
    // All of it through one kept ssh process.
    EXPECT_EQ(SshChildren().size(), 1u);
  }
  EXPECT_FALSE(base::Exists(*home + "/" + sentinel));
  lister.Close();
  EXPECT_TRUE(SshChildren().empty());
  auto after = lister.ReadDir(P("d"));
  ASSERT_FALSE(after);
  EXPECT_TRUE(base::Is(after.error(), base::kCanceled));
}

TEST_F(RemoteFiles, KeptShellThatWentIsReplaced) {
  ASSERT_TRUE(base::MakeDir(P("d")));
  Put("d/f", "");
  Lister lister(*c_);
  ASSERT_TRUE(lister.ReadDir(P("d")));
  std::set<int> first = SshChildren();
  ASSERT_EQ(first.size(), 1u);
  // The host's side of the kept shell ends: the next listing still answers, and a new shell
  // serves the ones after it.
  for (int pid : support::SshServer::Shared().HostProcesses()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(testing::WaitFor([&] { return SshChildren().empty(); }, std::chrono::seconds(20)));
  auto again = lister.ReadDir(P("d"));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, (std::vector<DirEntry>{{"f", false}}));
  auto third = lister.ReadDir(P("d"));
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_EQ(SshChildren().size(), 1u);
  EXPECT_TRUE(c_->Connected());
}

TEST_F(RemoteFiles, ClosedMidListingEndsItsShell) {
  // A folder too large to list at once keeps the shell busy while it is closed.
  ASSERT_TRUE(base::MakeDir(P("many")));
  for (int i = 0; i < 3000; ++i) Put("many/" + std::to_string(i) + std::string(100, 'x'), "");
  auto lister = std::make_shared<Lister>(*c_);
  ASSERT_TRUE(lister->ReadDir(P("many")));
  std::atomic<bool> done{false};
  base::Result<std::vector<DirEntry>> got = std::vector<DirEntry>{};
  std::thread listing([&] {
    got = lister->ReadDir(P("many"));
    done = true;
  });
  lister->Close();
  listing.join();
  ASSERT_TRUE(done);
  // Either the listing ended before the close came, or it was canceled; no process stays.
  if (!got) {
    EXPECT_TRUE(base::Is(got.error(), base::kCanceled)) << got.error().Message();
  }
  EXPECT_TRUE(testing::WaitFor([] { return SshChildren().empty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(c_->Connected());
}

}  // namespace
}  // namespace oskel::remote
