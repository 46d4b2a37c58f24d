// Search and replace in a folder on an ssh host, through the real sshd (the host is this machine,
// so the tests check the host's files with local calls).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "oskel/editor/editor.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/search/search.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::search {
namespace {

using namespace std::chrono_literals;

class SearchOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    repo_.Init();
    root_ = support::RealPath(repo_.Dir());
  }
  std::string L(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  std::string R(std::string_view rel = "") const {
    return remote::Path(support::SshServer::kAlias, rel.empty() ? root_ : L(rel));
  }

  support::GitRepo repo_;
  std::string root_;
};

TEST_F(SearchOnHost, SearchesAndReplacesOnTheHost) {
  ASSERT_TRUE(base::WriteFile(L("a.txt"), "one\r\ntwo ask\r\nASK\n"));
  ASSERT_TRUE(base::MakeDirAll(L("sub")));
  ASSERT_TRUE(base::WriteFile(L("sub/b.txt"), "nothing\n"));
  ASSERT_TRUE(base::WriteFile(L("bin.dat"), std::string("ask\0", 4)));
  ASSERT_EQ(::symlink("a.txt", L("link.txt").c_str()), 0);
  ASSERT_EQ(::chmod(L("a.txt").c_str(), 0600), 0);
  repo_.CommitAll("files");  // the link is tracked, so it is a candidate

  Options o;
  o.Query = "ask";
  auto [res, err] = search::Run({}, R(), {}, o);
  ASSERT_FALSE(err) << err->Message();
  ASSERT_EQ(res.Files.size(), 1u);
  const File& f = res.Files[0];
  EXPECT_EQ(f.Rel, "a.txt");
  EXPECT_EQ(f.Path, R("a.txt"));
  ASSERT_EQ(f.Matches.size(), 2u);
  EXPECT_EQ(f.Matches[0].Line, 1);
  EXPECT_EQ(f.Matches[0].Start, 8);
  EXPECT_EQ(res.Skipped, 1);  // the link

  auto n = ReplaceFile(R(), "X\nY", -1, f, o);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(*base::ReadFile(L("a.txt")), "one\r\ntwo X\r\nY\r\nX\r\nY\n");
  EXPECT_EQ(base::Stat(L("a.txt"))->mode & 0777, 0600u);

  // A file changed on the host since the search is refused untouched.
  ASSERT_TRUE(base::WriteFile(L("c.txt"), "ask\n"));
  auto [again, err2] = search::Run({}, R(), {}, o);
  ASSERT_FALSE(err2);
  ASSERT_EQ(again.Files.size(), 1u);
  ASSERT_TRUE(base::WriteFile(L("c.txt"), "ask!\n"));
  auto refused = ReplaceFile(R(), "x", -1, again.Files[0], o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "file changed since search; refresh before replacing");
  EXPECT_EQ(*base::ReadFile(L("c.txt")), "ask!\n");

  // The host's guarded save compares the bytes it reads with the stamp it writes against.
  editor::SaveRequest req;
  req.Root = R();
  req.Path = R("c.txt");
  req.Data = "overwritten";
  req.Expected = base::Sha256Hex("ask\n");
  auto st = editor::WriteSave(req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "remote file changed; save refused");
  EXPECT_EQ(*base::ReadFile(L("c.txt")), "ask!\n");
  req.Expected = base::Sha256Hex("ask!\n");
  ASSERT_TRUE(editor::WriteSave(req));
  EXPECT_EQ(*base::ReadFile(L("c.txt")), "overwritten");
}

}  // namespace
}  // namespace oskel::search
