// The session path check on a local root and on a root on the test sshd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workspace/session_paths.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

// Parts are judged as written, before any folding: "a/../b" would stay below the root and is still
// refused. The ".git" name counts in any letter case and at any depth, as "sub/.Git" shows.
TEST(SessionPaths, LocalRefusals) {
  support::TempDir dir;
  const char* unsafe[] = {"", "a/./b", "a/../b", "..", "../x", ".", ".GIT/config", "sub/.Git"};
  for (const char* rel : unsafe) {
    auto r = ResolvePath(dir.Path(), rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().Message(), "unsafe checkpoint path") << rel;
  }
  // "x" is a fine relative path, so the failure comes from the root. It carries kNotExist, which
  // lets a caller tell a missing root from a refused path.
  auto missing_root = ResolvePath(dir.Join("no-root"), "x");
  ASSERT_FALSE(missing_root);
  EXPECT_TRUE(base::Is(missing_root.error(), base::kNotExist));
}

// ":" and "\\" are ordinary characters of POSIX file names: a local checkout may hold such files.
TEST(SessionPaths, LocalPosixAcceptsColonAndBackslashNames) {
  support::TempDir dir;
  for (std::string rel : {"c:/x", "a:b", "a\\b", "\\x", "d/e:f\\g"}) {
    auto r = ResolvePath(dir.Path(), rel);
    ASSERT_TRUE(r) << rel << ": " << r.error().Message();
    // Compared with plain concatenation, so a backslash turned into a slash, or "c:" taken as a
    // drive, would fail here.
    EXPECT_EQ(*r, dir.Path() + "/" + rel);
  }
}

// Just src/main.c exists on disk: a path passes whether or not its file or folders are there.
// Empty parts are dropped, so "/top.txt" gives root/top.txt and not a file at the top of the file
// system.
TEST(SessionPaths, LocalAcceptsPathsBelowTheRoot) {
  support::TempDir dir;
  dir.Write("src/main.c", "x");
  const std::string root = dir.Path();
  struct Case {
    std::string rel, want;
  };
  const Case cases[] = {
      {"src/main.c", "src/main.c"},
      {"src/new.c", "src/new.c"},                  // missing file below existing folders
      {"a/b/c/new.c", "a/b/c/new.c"},              // missing folders are skipped
      {"/top.txt", "top.txt"},                      // an empty first part
      {"src//x", "src/x"},                          // an empty middle part
      {"..foo", "..foo"},                           // only begins with two dots
      {".gitignore", ".gitignore"},
  };
  for (const auto& c : cases) {
    auto r = ResolvePath(root, c.rel);
    ASSERT_TRUE(r) << c.rel << ": " << r.error().Message();
    EXPECT_EQ(*r, base::filepath::Join(root, c.want)) << c.rel;
    // With no link at the end of the path the two functions must agree; RemoteRoot shows where
    // they part.
    auto e = ResolveEntryPath(root, c.rel);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, *r);
  }
}

TEST(SessionPaths, LocalRefusesALinkedParent) {
  support::TempDir dir, outside;
  outside.Write("secret", "s");
  ASSERT_TRUE(base::MakeDir(dir.Join("real")));
  ASSERT_TRUE(base::Symlink(outside.Path(), dir.Join("swapped")));
  ASSERT_TRUE(base::Symlink(dir.Join("real"), dir.Join("inner")));  // even one pointing inside
  // "swapped/new" names nothing that exists, yet gets the same message: the linked parent decides,
  // not the file behind it.
  for (const char* rel : {"swapped/secret", "swapped/new", "inner/x", "swapped/deeper/x"}) {
    auto r = ResolvePath(dir.Path(), rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().Message(), "symlink parent refused") << rel;
  }
  // The final entry itself is not examined locally.
  auto leaf = ResolvePath(dir.Path(), "swapped");
  ASSERT_TRUE(leaf);
  // A root given through a link is resolved physically and still accepted.
  ASSERT_TRUE(base::Symlink(dir.Path(), outside.Join("rootlink")));
  auto via = ResolvePath(outside.Join("rootlink"), "real/x");
  ASSERT_TRUE(via) << via.error().Message();
  // The answer keeps the root as the caller spelled it, link included, rather than the physical
  // path used for the check.
  EXPECT_EQ(*via, outside.Join("rootlink/real/x"));
}

TEST(SessionPaths, RemoteRoot) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);

  support::TempDir dir, outside;
  // The physical path keeps links in the temp folder's own location out of the test, leaving the
  // two made below as the ones that matter.
  std::string local = support::RealPath(dir.Path());
  dir.Write("src/main.c", "x");
  ASSERT_TRUE(base::Symlink(support::RealPath(outside.Path()), local + "/linked"));
  ASSERT_TRUE(base::Symlink("main.c", local + "/src/alias.c"));
  auto R = [&](std::string_view rel) { return oskel::remote::Path(support::SshServer::kAlias, local + "/" + std::string(rel)); };
  std::string root = oskel::remote::Path(support::SshServer::kAlias, local);

  // Stricter than the local rule: a leading slash, a colon and a backslash pass on a local root
  // but are refused here.
  for (const char* rel : {"", "/src/main.c", "a\\b", "a:b", "src/./x", "src/../x", "..", ".Git/x"}) {
    auto r = ResolvePath(root, rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().Message(), "unsafe remote path") << rel;
  }
  auto ok = ResolvePath(root, "src/main.c");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(*ok, R("src/main.c"));
  // Neither src/new nor the file exists; as on a local root, missing folders are no reason to
  // refuse.
  EXPECT_EQ(*ResolvePath(root, "src/new/file.c"), R("src/new/file.c"));
  EXPECT_EQ(ResolvePath(root, "linked/x").error().Message(), "remote symlink refused");
  // A final link: refused for writing, accepted as an entry.
  EXPECT_EQ(ResolvePath(root, "src/alias.c").error().Message(), "remote symlink refused");
  auto entry = ResolveEntryPath(root, "src/alias.c");
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(*entry, R("src/alias.c"));
  // Accepting a final link does not loosen the rule for parents: a link in the middle is refused
  // for entries too.
  EXPECT_EQ(ResolveEntryPath(root, "linked/x").error().Message(), "remote symlink refused");
  // NUL, a device name on Windows, passes the part rules above and is turned away with a different
  // message.
  EXPECT_EQ(ResolvePath(root, "NUL").error().Message(), "path leaves remote workspace");
}

}  // namespace
}  // namespace workspace

namespace workspace {
namespace {

// The resolver of one operation gives the same answers as ResolvePath path by path.
TEST(SessionPaths, ResolverMatchesResolvePath) {
  support::TempDir dir;
  dir.Write("a/b/c.txt", "x");
  dir.Write("a/d.txt", "x");
  dir.Write("real/x.txt", "x");
  ASSERT_TRUE(base::Symlink(dir.Join("real"), dir.Join("a/link")));
  ASSERT_TRUE(base::Symlink(dir.Join("real"), dir.Join("top")));
  // Each name twice: the second answer comes from what the first one examined.
  for (std::string root : {dir.Path(), dir.Path() + "/", dir.Path() + "/a/.."}) {
    // A new resolver for each spelling of the root, so nothing remembered under one can answer for
    // another.
    PathResolver resolver(root);
    for (int round = 0; round < 2; ++round) {
      for (std::string rel : {"a/b/c.txt", "a/d.txt", "a/b/new.txt", "a/link/x.txt", "a/link/y.txt",
                              "top/x.txt", "a/b/c.txt", "x/y/z", ".git/config", "a/../b", "top/deep/q",
                              "top.txt", "a/b//c.txt", "a/./b/c.txt", "a/b/", "/a/d.txt", "a/B/.GiT/x",
                              "a/.gitx", "a:b/c", "a\\b/c", "a/b/c.txt/"}) {
        // ResolvePath is the measure, so the list need not say which names pass. Nothing on disk
        // changes inside the loops, which keeps remembered answers comparable with new ones.
        auto want = ResolvePath(root, rel);
        auto got = resolver.Resolve(rel);
        ASSERT_EQ(bool(got), bool(want)) << root << " " << rel;
        if (want) {
          EXPECT_EQ(*got, *want) << root << " " << rel;
        } else {
          EXPECT_EQ(got.error().Message(), want.error().Message()) << root << " " << rel;
        }
      }
    }
    // Pins one known refusal, since the comparisons above would also hold if both sides were wrong
    // in the same way.
    EXPECT_EQ(resolver.Resolve("a/link/x.txt").error().Message(), "symlink parent refused");
  }
}

// Recheck notices every kind of swap made after a folder was first examined, where a resolver
// alone would answer from memory.
TEST(SessionPaths, RecheckNoticesFoldersSwappedSinceTheyWereExamined) {
  struct Case {
    std::string name;
    std::function<void(support::TempDir& dir, support::TempDir& outside)> swap;
    std::string rel, want;  // want: the refusal, or empty when the path still passes
  };
  // Renaming keeps the old folder alive, so a new one made under its name cannot receive the same
  // inode number. A failed ASSERT in here leaves just this lambda, not the test.
  auto moveAway = [](support::TempDir& dir, const std::string& folder) {
    ASSERT_TRUE(base::Rename(dir.Join(folder), dir.Join(folder + ".old")));
  };
  const Case cases[] = {
      {"unchanged", [](auto&, auto&) {}, "a/b/c.txt", ""},
      {"folder became a link outside",
       [&](auto& dir, auto& outside) {
         moveAway(dir, "a");
         ASSERT_TRUE(base::Symlink(outside.Path(), dir.Join("a")));
       },
       "a/b/c.txt", "redirected parent refused"},  // a/b is now outside/b, another folder
      {"inner folder became a link inside",
       [&](auto& dir, auto&) {
         // Here the link is the file's direct parent, hence the symlink message; in the case
         // before, it sits one level higher and a/b itself is still a real folder. Pointing inside
         // the root does not help.
         moveAway(dir, "a/b");
         ASSERT_TRUE(base::Symlink(dir.Join("real"), dir.Join("a/b")));
       },
       "a/b/c.txt", "symlink parent refused"},
      {"folder replaced by another folder",
       [&](auto& dir, auto&) {
         // The new a/b is an ordinary folder that ResolvePath alone would accept. The refusal
         // rests on what the resolver remembers of the first one.
         moveAway(dir, "a/b");
         ASSERT_TRUE(base::MakeDir(dir.Join("a/b")));
       },
       "a/b/c.txt", "redirected parent refused"},
      {"folder removed", [&](auto& dir, auto&) { moveAway(dir, "a/b"); }, "a/b/c.txt", "redirected parent refused"},
      {"missing folder made as a link",
       [](auto& dir, auto& outside) { ASSERT_TRUE(base::Symlink(outside.Path(), dir.Join("new"))); },
       "new/x.txt", "symlink parent refused"},
      {"missing folder made as a folder",
       [](auto& dir, auto&) { ASSERT_TRUE(base::MakeDir(dir.Join("new"))); }, "new/x.txt", ""},
  };
  for (const Case& c : cases) {
    support::TempDir dir, outside;
    dir.Write("a/b/c.txt", "x");
    dir.Write("real/c.txt", "x");
    outside.Write("b/c.txt", "x");
    PathResolver resolver(dir.Path());
    // This first call fills the memory the swap then makes stale. For "new/x.txt" it passes
    // because a missing folder is skipped.
    auto first = resolver.Resolve(c.rel);
    ASSERT_TRUE(first) << c.name;
    c.swap(dir, outside);
    // Shows the danger Recheck exists for: even after a/b is gone, Resolve still passes the path.
    // The "new/" cases are left out because their folder was missing at the first look.
    if (c.rel.starts_with("a/")) {
      EXPECT_TRUE(resolver.Resolve(c.rel)) << c.name;  // answered from memory
    }
    auto again = resolver.Recheck(c.rel);
    // Checked just for the cases that pass. In the refused ones it may differ from Recheck: a
    // replaced or removed folder looks fine to a check with no memory.
    auto fresh = ResolvePath(dir.Path(), c.rel);
    if (c.want.empty()) {
      ASSERT_TRUE(again) << c.name << ": " << again.error().Message();
      EXPECT_EQ(*again, *first) << c.name;
      ASSERT_TRUE(fresh) << c.name;
    } else {
      ASSERT_FALSE(again) << c.name;
      EXPECT_EQ(again.error().Message(), c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace workspace
