// Folder resolution on real folders, links and repositories, the ssh dialog's URL and the host's
// physical path.
#include "workbench/frames/folder_resolve.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "oskel/remote/location.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

TEST(SSHURL, EveryPrintableByteOfThePathRoundTripsThroughTheParser) {
  // These names carry characters with a meaning in URLs. A percent sign in a name has to be
  // escaped itself: otherwise "50%41" would come back as "50A", and "g%2Fh" would turn into two
  // path elements.
  std::vector<std::string> names = {"a#b", "c?d", "50%41", "e f", "g%2Fh", "i;j=k&l", "trailing "};
  // The range runs from the blank to the tilde. The slash is skipped because it separates elements
  // and cannot be part of a name.
  for (int c = 0x20; c < 0x7f; ++c) {
    if (c == '/') continue;
    names.push_back(std::string("x") + static_cast<char>(c) + "y");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string path = "/srv/" + name + "/sub";
    auto loc = oskel::remote::ParseURL(sshURL("me@web:2222", path));
    ASSERT_TRUE(loc.has_value()) << loc.error().Message();
    EXPECT_EQ(*loc, oskel::remote::Path("me@web:2222", path));
    auto split = oskel::remote::Split(*loc);
    EXPECT_EQ(split.host, "me@web:2222");
    // A location reads a backslash as a separator, whatever the URL carried.
    if (name.find('\\') == std::string::npos) {
      EXPECT_EQ(split.path, path);
    }
  }
  // The round trip would also pass if writer and parser shared the same mistake, so one exact
  // spelling is fixed here: slashes stay, the blank becomes %20 and the number sign %23.
  EXPECT_EQ(sshURL("web", "/a b/c#d"), "ssh://web/a%20b/c%23d");
}

TEST(HostPhysicalPath, StripsOneFinalLineFeedOnly) {
  struct Case {
    std::string out, path;
  };
  // A folder name may itself end in a line feed or a blank, so trimming all white space would name
  // another folder. Of two final line feeds the first therefore stays, and output without one is
  // returned as it is.
  const Case cases[] = {
      {"/srv/app\n", "/srv/app"},   {"/srv/app \n", "/srv/app "},  // a name ending in a blank keeps it
      {"/srv/ app\n", "/srv/ app"}, {"/srv/app\n\n", "/srv/app\n"},
      {"/srv/app", "/srv/app"},     {"\t/srv/app\n", "\t/srv/app"},
  };
  for (const Case& c : cases) EXPECT_EQ(hostPhysicalPath(c.out), c.path);
}

struct ResolveRig {
  support::GitRepo repo;
  support::GitRepo empty;
  support::TempDir dir{"resolve-*"};
  std::string plain = support::RealPath(dir.Path());
  ResolveRig() {
    repo.Init().Write("a.txt", "a\n").CommitAll("first");
    // This repository is initialised but has no commit, which is what separates "is a repository"
    // from "has a head" in the tests below.
    empty.Init();
    fs::create_directory(plain + "/folder");
    fs::create_directory_symlink(repo.Dir(), plain + "/link-to-repo");
    // The names of these two links contain no .git element, so a check of the given text would let
    // them pass; the refusal has to look at the resolved path.
    fs::create_directory_symlink(repo.Join(".git"), plain + "/link-to-git");
    fs::create_directory_symlink(repo.Join(".git/refs"), plain + "/link-into-git");
    fs::create_symlink(repo.Join("a.txt"), plain + "/link-to-file");
  }
};

TEST(ResolveFolder, PhysicalLocationsRepositoryFlagsAndRefusals) {
  ResolveRig r;
  // Expected folders are real paths because a resolved folder is its physical location, whichever
  // link led there.
  std::string repoReal = support::RealPath(r.repo.Dir());
  struct Case {
    std::string path;
    std::string folder;  // empty: an error
    bool repository;
    std::string error;
  };
  const Case cases[] = {
      {r.repo.Dir(), repoReal, true, ""},
      {r.plain + "/link-to-repo", repoReal, true, ""},
      {r.plain + "/link-to-repo/", repoReal, true, ""},
      {r.plain + "/folder", r.plain + "/folder", false, ""},
      {r.empty.Dir(), support::RealPath(r.empty.Dir()), false, ""},  // no commit: flag false
      {r.repo.Join("a.txt"), "", false, "choose a folder"},
      {r.plain + "/link-to-file", "", false, "choose a folder"},
      {r.repo.Join(".git"), "", false, "Git metadata is protected"},
      {r.repo.Join(".git/refs"), "", false, "Git metadata is protected"},
      {r.plain + "/link-to-git", "", false, "Git metadata is protected"},
      {r.plain + "/link-into-git", "", false, "Git metadata is protected"},
      {r.plain + "/missing", "", false, "resolve " + r.plain + "/missing: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = resolveFolder(c.path);
    if (c.folder.empty()) {
      ASSERT_FALSE(got.has_value());
      // The whole message is compared. For the missing folder it has to repeat the path as it was
      // given, followed by the system's reason.
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, (FolderResolution{c.folder, c.repository}));
  }
}

TEST(ReadFolderHead, TrueOnlyForACommitAndNeverAfterAStop) {
  ResolveRig r;
  EXPECT_TRUE(readFolderHead({}, r.repo.Dir()));
  EXPECT_FALSE(readFolderHead({}, r.empty.Dir()));
  EXPECT_FALSE(readFolderHead({}, r.plain + "/folder"));
  std::stop_source stopped;
  stopped.request_stop();
  // The same repository gave true above with a token that can never be stopped, so false here can
  // come only from the stop requested before the call.
  EXPECT_FALSE(readFolderHead(stopped.get_token(), r.repo.Dir()));
}

}  // namespace
}  // namespace pelko
