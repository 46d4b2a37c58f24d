// The facade on remote locations and the containment checks, against the real sshd (the host is
// this machine, so host paths are checked with local calls).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>

#include <chrono>
#include <functional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::vfs {
namespace {

using namespace std::chrono_literals;

class VfsOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn_ = &remote::For(support::SshServer::kAlias);
    root_ = support::RealPath(dir_.Path());
  }
  // Local path and remote location of the same file.
  std::string L(std::string_view rel) const { return rel.empty() ? root_ : root_ + "/" + std::string(rel); }
  std::string R(std::string_view rel) const { return remote::Path(support::SshServer::kAlias, L(rel)); }

  remote::Conn* conn_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

TEST_F(VfsOnHost, OneSetOfOperationsForBothKinds) {
  ASSERT_TRUE(base::WriteFile(L("ten"), "0123456789"));
  ASSERT_TRUE(base::Chmod(L("ten"), 0600));

  auto st = Stat(R("ten"));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->size, 10);
  EXPECT_EQ(st->perm, 0600u);
  ASSERT_TRUE(st->stamp);  // remote information carries the stamp
  EXPECT_FALSE(Stat(L("ten"))->stamp);
  EXPECT_EQ(st->mtime_ns, Stat(L("ten"))->mtime_ns);
  EXPECT_TRUE(base::Is(Stat(R("nope")).error(), base::kNotExist));

  EXPECT_EQ(*ReadFileLimit(R("ten"), 10), "0123456789");
  auto big = ReadFileLimit(R("ten"), 9);
  ASSERT_FALSE(big);
  EXPECT_TRUE(base::Is(big.error(), base::kTooLarge));
  EXPECT_EQ(*ReadFile(R("ten")), "0123456789");

  // Atomic, mode-keeping write on the host.
  auto w = WriteFile(R("ten"), "new", 0644);
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(*base::ReadFile(L("ten")), "new");
  EXPECT_EQ(base::Stat(L("ten"))->mode & 0777, 0600u);
  EXPECT_EQ(w->size, 3);

  ASSERT_TRUE(MkdirAll(R("a/b")));
  EXPECT_TRUE(base::Stat(L("a/b"))->IsDir());
  ASSERT_TRUE(Create(R("a/b/c")));
  EXPECT_EQ(Create(R("a/b/c")).error().Message(), L("a/b/c") + ": file exists");

  // Rename never replaces, and stays on one host.
  EXPECT_EQ(Rename(R("ten"), R("a/b/c")).error().Message(), L("a/b/c") + ": file exists");
  EXPECT_EQ(Rename(R("ten"), L("elsewhere")).error().Message(),
            "rename " + L("elsewhere") + ": invalid argument");
  std::string other = remote::Path("other-host", L("x"));
  EXPECT_EQ(Rename(R("ten"), other).error().Message(), "rename " + other + ": invalid argument");
  ASSERT_TRUE(Rename(R("ten"), R("eleven")));
  EXPECT_TRUE(base::Exists(L("eleven")));

  // RemoveFile refuses a folder and accepts a missing file; RemoveAll takes trees.
  EXPECT_FALSE(RemoveFile(R("a")));
  EXPECT_TRUE(RemoveFile(R("missing")));
  ASSERT_TRUE(RemoveFile(R("eleven")));
  EXPECT_FALSE(base::Exists(L("eleven")));
  ASSERT_TRUE(RemoveAll(R("a")));
  EXPECT_FALSE(base::Exists(L("a")));

  ASSERT_TRUE(base::Symlink("target", L("link")));
  EXPECT_EQ(*Readlink(R("link")), "target");
  EXPECT_TRUE(Lstat(R("link")));
  EXPECT_FALSE(Readlink(R("nolink")));
}

TEST_F(VfsOnHost, ListingsAndLookAreKeyedByLocation) {
  ASSERT_TRUE(base::MakeDir(L("d")));
  ASSERT_TRUE(base::WriteFile(L("d/f"), "x"));
  ASSERT_TRUE(base::MakeDir(L("d/sub")));
  auto list = ReadDir(R("d"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Entry>{{"f", false}, {"sub", true}}));

  auto dirs = ReadDirs({R("d"), R("gone"), L("d")});
  EXPECT_FALSE(dirs.err);
  EXPECT_EQ(dirs.entries.at(R("d")).size(), 2u);
  EXPECT_EQ(dirs.entries.at(L("d")).size(), 2u);
  EXPECT_TRUE(base::Is(dirs.errors.at(R("gone")), base::kNotExist));

  auto many = StatMany({R("d/f"), L("d/f"), R("gone")});
  EXPECT_FALSE(many.err);
  EXPECT_EQ(many.infos.size(), 2u);
  EXPECT_TRUE(many.infos.at(R("d/f")).stamp);

  // One host: one process for the listing and the stats.
  auto look = Look({R("d")}, {R("d/f"), R("gone")});
  EXPECT_FALSE(look.err);
  EXPECT_EQ(look.entries.at(R("d")).size(), 2u);
  EXPECT_EQ(look.infos.size(), 1u);
  EXPECT_EQ(look.infos.count(R("d/f")), 1u);
  // Mixed: falls back to the separate calls.
  auto mixed = Look({R("d"), L("d")}, {L("d/f")});
  EXPECT_FALSE(mixed.err);
  EXPECT_EQ(mixed.entries.size(), 2u);
  EXPECT_EQ(mixed.infos.count(L("d/f")), 1u);

  // A host that is not connected fails as a whole with "not connected".
  std::string offline = remote::Path("offline-host-entry", "/x");
  auto r = ReadDirs({offline});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(base::Is(*r.err, remote::kNotConnected));
  EXPECT_TRUE(base::Is(Stat(offline).error(), remote::kNotConnected));
}

TEST_F(VfsOnHost, ProcessesRunInTheFolderWithTheFixedEnvironment) {
  std::string folder = "dir with 'quote' and $x";
  ASSERT_TRUE(base::MakeDir(L(folder)));
  auto p =
      CommandContext({}, R(folder), {"PELKO_A=one two", "NOEQUALS", "PELKO_B=$(id)"}, std::string("input"),
                     "sh", {"-c", "pwd; printf '%s|%s\\n' \"$PELKO_A\" \"$PELKO_B\"; cat"});
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_NE(p->command.stdin_data->find("cd -- \"$1\" || exit 1\nshift\nexec env -- \"$@\"\n"),
            std::string::npos);
  EXPECT_EQ(p->command.stdin_data->find("unset GIT_DIR"), std::string::npos);
  auto r = base::Run(p->command);
  p->cleanup();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, L(folder) + "\none two|$(id)\ninput") << r->err;

  // git gets the unset line, and runs in the folder.
  base::Command git_init;
  git_init.argv = {"git", "init", "-q", L(folder)};
  auto init = base::Run(git_init);
  ASSERT_TRUE(init && init->exit_code == 0);
  auto g = Command(R(folder), "git", {"rev-parse", "--show-toplevel"});
  ASSERT_TRUE(g);
  EXPECT_NE(g->command.stdin_data->find("unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR "
                                        "GIT_OBJECT_DIRECTORY GIT_ALTERNATE_OBJECT_DIRECTORIES GIT_CONFIG\n"),
            std::string::npos);
  auto top = Output(R(folder), "git", {"rev-parse", "--show-toplevel"});
  ASSERT_TRUE(top) << top.error().Message();
  EXPECT_EQ(*top, L(folder) + "\n");
  // A folder that cannot be entered fails; so does a host that is not connected.
  EXPECT_FALSE(Output(R("missing"), "true", {}));
  EXPECT_TRUE(
      base::Is(Command(remote::Path("offline-host-entry", "/"), "true", {}).error(), remote::kNotConnected));
}

TEST(VfsContainment, RemoteWithinIsLexical) {
  struct Case {
    std::string root, path;
    bool within;
  };
  const Case cases[] = {
      {"/ssh:web/srv/app", "/ssh:web/srv/app", true},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/src/main.go", true},
      {"/ssh:web/srv/app", "/ssh:web/srv/application", false},
      {"/ssh:web/srv/app", "/ssh:web/srv", false},
      {"/ssh:web/srv/app", "/ssh:build@web/srv/app/x", false},
      {"/ssh:web/srv/app", "/srv/app/x", false},
      {"/srv/app", "/srv/app/x", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/.git/config", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/sub/.GIT", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/a:b", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/NUL", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/x/com1.txt", false},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/..x", true},
      {"/ssh:web/srv/app", "/ssh:web/srv/app/.gitignore", true},
      {"/ssh:web/", "/ssh:web/etc/passwd", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteWithin(c.root, c.path), c.within) << c.root << " " << c.path;
}

TEST_F(VfsOnHost, ResolveUnderAsksTheHost) {
  ASSERT_TRUE(base::MakeDir(L("ws")));
  ASSERT_TRUE(base::MakeDir(L("ws/src")));
  ASSERT_TRUE(base::WriteFile(L("ws/src/main.c"), "int main;"));
  ASSERT_TRUE(base::MakeDir(L("outside")));
  ASSERT_TRUE(base::WriteFile(L("outside/secret"), "s"));
  ASSERT_TRUE(base::Symlink(L("outside"), L("ws/linkdir")));
  ASSERT_TRUE(base::Symlink(L("outside/secret"), L("ws/linkfile")));
  ASSERT_TRUE(base::Symlink(L("ws"), L("wslink")));
  std::string ws = R("ws");

  struct Case {
    std::string root, path;
    bool missing;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {ws, R("ws/src/main.c"), false, ""},
      {ws, R("ws/src/new.c"), true, ""},
      {ws, R("ws/src/new.c"), false, "remote file is missing or not regular"},
      {ws, R("ws/src"), false, "remote file is missing or not regular"},
      {ws, ws, false, "remote file is missing or not regular"},
      {ws, ws, true, ""},
      {ws, R("ws/linkdir/secret"), false, "remote symlink refused"},
      {ws, R("ws/linkdir/new"), true, "remote symlink refused"},
      {ws, R("ws/linkfile"), false, "remote symlink refused"},
      {ws, R("ws/linkfile"), true, "remote symlink refused"},
      {R("wslink"), R("wslink/src/main.c"), false, "redirected remote workspace"},
      {ws, R("ws/src/.GIT/config"), true, "Git metadata is protected"},
      {ws, R("ws/a:b"), true, "path leaves remote workspace"},
      {ws, R("ws/COM1"), true, "path leaves remote workspace"},
      {ws, R("outside/secret"), false, "path leaves remote workspace"},
      {ws, remote::Path("other-host", L("ws/src/main.c")), false, "path leaves remote workspace"},
      {ws, L("ws/src/main.c"), false, "path leaves remote workspace"},
      {ws, R("ws/../outside/secret"), false, "path leaves remote workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ResolveUnder(c.root, c.path, c.missing);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, c.path);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }

  // An entry may itself be a link, but not lie below one.
  auto leaf = ResolveLeafUnder(ws, R("ws/linkfile"));
  ASSERT_TRUE(leaf) << leaf.error().Message();
  EXPECT_EQ(*leaf, R("ws/linkfile"));
  EXPECT_EQ(ResolveLeafUnder(ws, R("ws/linkdir/secret")).error().Message(), "remote symlink refused");
  EXPECT_EQ(ResolveLeafUnder(ws, ws).error().Message(), "not a remote workspace entry");
  EXPECT_EQ(ResolveLeafUnder(ws, R("ws/.git")).error().Message(),
            "entry leaves remote workspace or names Git metadata");
  EXPECT_TRUE(ResolveLeafUnder(ws, R("ws/src/missing")));
}

// What a CheckedRead says, for comparing the many-path and the one-path answers.
std::string describe(const CheckedRead& c) {
  if (c.refused) return "refused: " + c.refused->Message();
  if (!c.data) return "error: " + c.data.error().Message();
  return "data: " + *c.data;
}

TEST_F(VfsOnHost, ReadManyUnderAnswersAsOnePathCallsDo) {
  ASSERT_TRUE(base::MakeDirAll(L("ws/src/deep")));
  ASSERT_TRUE(base::WriteFile(L("ws/src/main.c"), "int main;\r\n"));
  ASSERT_TRUE(base::WriteFile(L("ws/empty"), ""));
  ASSERT_TRUE(base::WriteFile(L("ws/exact"), std::string(16, 'e')));
  ASSERT_TRUE(base::WriteFile(L("ws/big"), std::string(17, 'b')));
  ASSERT_TRUE(base::WriteFile(L("ws/hard1"), "same inode"));
  ASSERT_EQ(::link(L("ws/hard1").c_str(), L("ws/hard2").c_str()), 0);
  ASSERT_EQ(::mkfifo(L("ws/fifo").c_str(), 0644), 0);
  ASSERT_TRUE(base::MakeDir(L("outside")));
  ASSERT_TRUE(base::WriteFile(L("outside/secret"), "s"));
  ASSERT_TRUE(base::Symlink(L("outside"), L("ws/linkdir")));
  ASSERT_TRUE(base::Symlink(L("outside/secret"), L("ws/linkfile")));
  ASSERT_TRUE(base::Symlink(L("ws"), L("wslink")));
  // Names that would change a command that took them as shell text.
  const std::vector<std::string> hostile = {"line\nfeed", "-n $(touch pwned) *", "it's \"q\";|&",
                                            "\xff\xfe bytes", std::string(120, 'n')};
  for (size_t i = 0; i < hostile.size(); ++i) {
    ASSERT_TRUE(base::WriteFile(L("ws/src/deep/" + hostile[i]), "name " + std::to_string(i)));
  }
  std::string ws = R("ws");

  struct Case {
    std::string path;
    std::string want;
  };
  std::vector<Case> cases = {
      {R("ws/src/main.c"), "data: int main;\r\n"},
      {R("ws/empty"), "data: "},
      {R("ws/exact"), "data: " + std::string(16, 'e')},
      {R("ws/big"), "error: file is too large to open"},
      {R("ws/hard1"), "data: same inode"},
      {R("ws/hard2"), "data: same inode"},
      {R("ws/src/main.c"), "data: int main;\r\n"},  // asked twice, answered twice
      {R("ws/./src/main.c"), "data: int main;\r\n"},
      {R("ws/src"), "refused: remote file is missing or not regular"},
      {R("ws/missing"), "refused: remote file is missing or not regular"},
      {R("ws/fifo"), "refused: remote file is missing or not regular"},
      {R("ws/linkdir/secret"), "refused: remote symlink refused"},
      {R("ws/linkfile"), "refused: remote symlink refused"},
      {R("ws/src/.GIT/config"), "refused: Git metadata is protected"},
      {R("ws/a:b"), "refused: path leaves remote workspace"},
      {R("ws/../outside/secret"), "refused: path leaves remote workspace"},
      {remote::Path("other-host", L("ws/empty")), "refused: path leaves remote workspace"},
      {L("ws/empty"), "refused: path leaves remote workspace"},
  };
  for (size_t i = 0; i < hostile.size(); ++i) {
    cases.push_back({R("ws/src/deep/" + hostile[i]), "data: name " + std::to_string(i)});
  }

  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(c.path);
  std::vector<std::vector<std::string>> many(cases.size());
  ASSERT_TRUE(
      ReadManyUnder({}, ws, paths, 16, [&](size_t i, CheckedRead r) { many.at(i).push_back(describe(r)); }));
  // The one-path calls, four at a time.
  std::vector<std::string> one(cases.size());
  std::atomic<size_t> next{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (size_t i; (i = next++) < cases.size();) {
          auto resolved = ResolveUnder(ws, cases[i].path, false);
          one[i] = resolved ? describe(CheckedRead{std::nullopt, ReadFileLimit(*resolved, 16)})
                            : describe(CheckedRead{resolved.error()});
        }
      });
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(one[i], cases[i].want);
    ASSERT_EQ(many[i].size(), 1u);
    EXPECT_EQ(many[i][0], cases[i].want);
  }
  EXPECT_FALSE(base::Exists(L("ws/src/deep/pwned")));
  EXPECT_FALSE(base::Exists(L("pwned")));

  // A root that is a link or missing refuses every path, as the one-path check does.
  for (const auto& root : {R("wslink"), R("gone")}) {
    std::string path = root + "/src/main.c";
    auto single = ResolveUnder(root, path, false);
    ASSERT_FALSE(single);
    std::vector<std::string> got;
    ASSERT_TRUE(ReadManyUnder({}, root, {path, path}, 16,
                              [&](size_t, CheckedRead r) { got.push_back(describe(r)); }));
    EXPECT_EQ(got, std::vector<std::string>(2, "refused: " + single.error().Message()));
  }
  EXPECT_EQ(ResolveUnder(R("wslink"), R("wslink/src/main.c"), false).error().Message(),
            "redirected remote workspace");
}

TEST_F(VfsOnHost, ReadManyUnderTakesOneSshProcess) {
  // A counting wrapper in front of the fixture's ssh.
  std::string bin = L("bin"), counter = L("ssh-count");
  ASSERT_TRUE(base::MakeDir(bin));
  ASSERT_TRUE(base::WriteFile(bin + "/ssh",
                              "#!/bin/sh\nprintf x >> '" + counter + "'\nexec '" +
                                  support::SshServer::Shared().BinDir() + "/ssh' \"$@\"\n",
                              0755));
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string rel = "t/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    ASSERT_TRUE(base::MakeDirAll(L("t/d" + std::to_string(i % 7))));
    ASSERT_TRUE(base::WriteFile(L(rel), std::to_string(i)));
    paths.push_back(R(rel));
  }
  int answered = 0;
  auto st = ReadManyUnder({}, R("t"), paths, 1 << 20, [&](size_t i, CheckedRead r) {
    ++answered;
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.data.value_or("?"), std::to_string(i));
  });
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(answered, 300);
  EXPECT_EQ(base::ReadFile(counter).value_or(""), "x");
}

}  // namespace
}  // namespace oskel::vfs
