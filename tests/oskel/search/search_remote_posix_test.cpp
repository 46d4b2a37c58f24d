// Search and replace in a folder on an ssh host, through the real sshd (the host is this machine,
// so the tests check the host's files with local calls).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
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

// The same tree searched locally and through the host gives the same result: the host's batched
// checks and reads refuse, skip and read exactly what the local path does.
TEST_F(SearchOnHost, HostResultEqualsTheLocalResult) {
  ASSERT_TRUE(base::WriteFile(L("a.txt"), "one\r\ntwo ask\r\nASK\n"));
  ASSERT_TRUE(base::WriteFile(L("bin.dat"), std::string("ask\0", 4)));
  ASSERT_TRUE(base::WriteFile(L("big.txt"), "ask\n" + std::string(kMaxSearchBytes, 'x')));
  ASSERT_TRUE(base::WriteFile(L("exact.txt"), "ask\n" + std::string(kMaxSearchBytes - 4, 'x')));
  ASSERT_EQ(::symlink("a.txt", L("link.txt").c_str()), 0);
  for (const std::string name : {"line\nfeed", "-n $(touch pwned) *", "it's \"q\";|&", "\xff\xfe bytes"}) {
    ASSERT_TRUE(base::WriteFile(L(name), "x ask " + name + "\n"));
  }
  for (int i = 0; i < 40; ++i) {
    std::string dir = "d" + std::to_string(i % 4);
    ASSERT_TRUE(base::MakeDirAll(L(dir)));
    ASSERT_TRUE(
        base::WriteFile(L(dir + "/f" + std::to_string(i)), i % 3 ? "ask " + std::to_string(i) : "none"));
  }
  repo_.CommitAll("tree");
  std::map<std::string, std::string> buffers = {{"d1/f1", "buffer ask ask"}, {"new.txt", "ask"}};

  Options o;
  o.Query = "ask";
  o.Exclude = "d3/**";
  auto [local, err] = search::Run({}, root_, buffers, o);
  ASSERT_FALSE(err);
  auto [host, herr] = search::Run({}, R(), buffers, o);
  ASSERT_FALSE(herr) << herr->Message();
  EXPECT_EQ(host.Skipped, 1);  // the link
  EXPECT_EQ(host.Skipped, local.Skipped);
  EXPECT_EQ(host.Count, local.Count);
  EXPECT_EQ(host.Limited, local.Limited);
  ASSERT_EQ(host.Files.size(), local.Files.size());
  // a.txt, exact.txt, new.txt, three of the four odd names (the last one's text is not UTF-8),
  // and the twenty files of d0 to d2 with matches (d1/f1 through its buffer).
  EXPECT_EQ(host.Files.size(), 26u);

  for (size_t i = 0; i < host.Files.size(); ++i) {
    const File &h = host.Files[i], &l = local.Files[i];
    SCOPED_TRACE(l.Rel);
    EXPECT_EQ(h.Rel, l.Rel);
    EXPECT_EQ(h.Path, R(l.Rel));
    EXPECT_EQ(h.Fingerprint, l.Fingerprint);
    ASSERT_EQ(h.Matches.size(), l.Matches.size());
    for (size_t k = 0; k < h.Matches.size(); ++k) {
      EXPECT_EQ(h.Matches[k].Start, l.Matches[k].Start);
      EXPECT_EQ(h.Matches[k].Line, l.Matches[k].Line);
      EXPECT_EQ(h.Matches[k].Col, l.Matches[k].Col);
      EXPECT_EQ(std::string(h.Matches[k].Pre()) + std::string(h.Matches[k].Hit()) +
                    std::string(h.Matches[k].Post()),
                std::string(l.Matches[k].Pre()) + std::string(l.Matches[k].Hit()) +
                    std::string(l.Matches[k].Post()));
    }
  }
  EXPECT_FALSE(base::Exists(L("pwned")));
}

using support::SshCounter;

// A search of a folder on a host lists and reads it in one ssh process, however many files it
// holds, in a git work tree (git's listing) and in a plain folder (a walk) alike, and finds what
// the local search finds. Files too large to search are left out as they are locally.
TEST_F(SearchOnHost, OneSshProcessHoweverManyFiles) {
  support::TempDir plain_dir;
  const std::string plain = support::RealPath(plain_dir.Path());
  for (const std::string& folder : {root_, plain}) {
    for (int i = 0; i < 2500; ++i) {
      std::string dir = folder + "/d" + std::to_string(i % 25);
      if (i < 25) {
        ASSERT_TRUE(base::MakeDirAll(dir));
      }
      ASSERT_TRUE(base::WriteFile(dir + "/f" + std::to_string(i) + ".txt",
                                  i % 5 ? "no match here\n" : "a needle in " + std::to_string(i) + "\n"));
    }
    ASSERT_TRUE(base::WriteFile(folder + "/large.txt", "needle\n" + std::string(kMaxSearchBytes, 'x')));
  }
  repo_.CommitAll("many");
  Options o;
  o.Query = "needle";
  for (const std::string& folder : {root_, plain}) {
    SCOPED_TRACE(folder == plain ? "plain folder" : "git work tree");
    auto [local, lerr] = search::Run({}, folder, {}, o);
    ASSERT_FALSE(lerr);
    SshCounter counter;
    auto [host, herr] = search::Run({}, remote::Path(support::SshServer::kAlias, folder), {}, o);
    ASSERT_FALSE(herr) << herr->Message();
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(host.Count, 500);
    EXPECT_EQ(host.Count, local.Count);
    EXPECT_EQ(host.Skipped, local.Skipped);
    ASSERT_EQ(host.Files.size(), local.Files.size());
    for (size_t i = 0; i < host.Files.size(); ++i) {
      EXPECT_EQ(host.Files[i].Rel, local.Files[i].Rel);
      EXPECT_EQ(host.Files[i].Fingerprint, local.Files[i].Fingerprint);
    }
  }
}

// Replacing in many files of a folder on a host takes one ssh process to read them and one to
// write them back, each file guarded on its own: one edited since the search, or rewritten between
// the read and the write, is refused and left as it is; the others are replaced with their line
// ends and modes kept.
TEST_F(SearchOnHost, ReplaceManyFilesInTwoSshProcesses) {
  for (int i = 0; i < 40; ++i) {
    std::string text = i % 2 ? "ask one\nask two\n" : "ask one\r\nask two\r\n";
    ASSERT_TRUE(base::WriteFile(L("f" + std::to_string(i) + ".txt"), text));
  }
  ASSERT_EQ(::chmod(L("f3.txt").c_str(), 0600), 0);
  repo_.CommitAll("forty");
  Options o;
  o.Query = "ask";
  auto [res, err] = search::Run({}, R(), {}, o);
  ASSERT_FALSE(err) << err->Message();
  ASSERT_EQ(res.Files.size(), 40u);
  ASSERT_TRUE(base::WriteFile(L("f7.txt"), "ask one\nask two\nedited\n"));
  std::vector<FileReplace> all;
  for (const File& f : res.Files) all.push_back({&f, -1});
  // The same file again (its second match): it was read with the rest, so the host's guard sees
  // that the first entry rewrote it meanwhile.
  all.push_back({&res.Files[0], 1});
  SshCounter counter;
  auto done = ReplaceFiles(R(), "tell", all, o);
  EXPECT_EQ(counter.Count(), 2);
  ASSERT_EQ(done.size(), all.size());
  for (size_t i = 0; i < res.Files.size(); ++i) {
    const std::string& rel = res.Files[i].Rel;
    if (rel == "f7.txt") {
      ASSERT_FALSE(done[i]) << rel;
      EXPECT_EQ(done[i].error().Message(), "file changed since search; refresh before replacing");
      continue;
    }
    ASSERT_TRUE(done[i]) << rel << ": " << done[i].error().Message();
    EXPECT_EQ(*done[i], 2) << rel;
    bool odd = std::stoi(rel.substr(1)) % 2;
    EXPECT_EQ(*base::ReadFile(L(rel)), odd ? "tell one\ntell two\n" : "tell one\r\ntell two\r\n") << rel;
  }
  ASSERT_FALSE(done.back());
  EXPECT_EQ(done.back().error().Message(), "remote file changed; save refused");
  EXPECT_EQ(*base::ReadFile(L(res.Files[0].Rel)), "tell one\r\ntell two\r\n");
  EXPECT_EQ(*base::ReadFile(L("f7.txt")), "ask one\nask two\nedited\n");
  EXPECT_EQ(base::Stat(L("f3.txt"))->mode & 0777, 0600u);
}

}  // namespace
}  // namespace oskel::search
