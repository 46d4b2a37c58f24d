/*
 * Checks how launch arguments are sorted: the login marker is taken out, URLs are picked by
 * scheme, and documents by extension and presence on disk. The lists set by setLaunchLists and the
 * schemes added by registerScheme are shared state, so the last test depends on the order of its
 * steps. It ends by passing arguments through deliverArgs to listeners registered on App.
 */
#include "navo/launch.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "navo/app.h"
#include "support/temp_dir.h"

namespace navo {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchArgs, LoginMarker) {
  struct Case {
    Args in, out;
    bool found;
  };
  // The marker is taken from the place right after the program. A second copy stays, one at index
  // 0 is left alone, and upper case does not match. An empty list is valid input and gives false.
  const Case cases[] = {
      {{"program", "--navo-opened-at-login", "a.txt"}, {"program", "a.txt"}, true},
      {{"program", "--navo-opened-at-login", "a", "--navo-opened-at-login"},
       {"program", "a", "--navo-opened-at-login"}, true},
      {{"--navo-opened-at-login", "x", "--navo-opened-at-login"},
       {"--navo-opened-at-login", "x", "--navo-opened-at-login"}, false},
      {{"program", "--NAVO-opened-at-login"}, {"program", "--NAVO-opened-at-login"}, false},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    auto [out, found] = takeLoginArg(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(found, c.found);
  }
}

TEST(LaunchArgs, ProcessArgsStartWithTheProgram) {
  Args args = navo::Args();
  ASSERT_FALSE(args.empty());
  // Holds only while the test binary's path contains navo_test.
  EXPECT_NE(args[0].find("navo_test"), std::string::npos);
  EXPECT_FALSE(OpenedAtLogin());
}

TEST(LaunchArgs, LinksAndFiles) {
  support::TempDir dir;
  dir.Write("notes/A.MD", "x");
  dir.Write("b.txt/inner", "folder named like a document");
  dir.Write("c.png", "not a document type");
  base::Symlink(dir.Join("notes/A.MD"), dir.Join("link.md"));

  setLaunchLists("x-demo,,Other", "md,txt");
  registerScheme("Live", true);
  // Schemes match in any case, so OTHER:thing fits "Other" and live:now fits "Live". Among the
  // files, b.txt is a folder, c.png has an unlisted extension and missing.md does not exist.
  Args args = {"x-demo://open?id=1", "C:\\x-demo", "OTHER:thing", "live:now", "unknown://x",
               "1x:bad", "notes/A.MD", "b.txt", "c.png", "link.md", "missing.md",
               "file://" + dir.Join("notes/A.MD")};
  EXPECT_EQ(urlArgs(args), (Args{"x-demo://open?id=1", "OTHER:thing", "live:now"}));
  // Paths come back joined to the given directory, and duplicates are kept.
  EXPECT_EQ(fileArgs(args, dir.Path()), (Args{dir.Join("notes/A.MD"), dir.Join("notes/A.MD")}));
  registerScheme("live", false);
  EXPECT_FALSE(handlesScheme("LIVE"));

  Args urls, files;
  auto r1 = App.OnOpenURL([&](const std::string& u) { urls.push_back(u); });
  auto r2 = App.OnOpenFile([&](const std::string& f) { files.push_back(f); });
  deliverArgs({"notes/A.MD", "x-demo:a"}, dir.Path());
  // Both listeners hold references to urls and files, so they are removed before those locals go
  // away.
  r1();
  r2();
  EXPECT_EQ(urls, (Args{"x-demo:a"}));
  EXPECT_EQ(files, (Args{dir.Join("notes/A.MD")}));

  // No document types: never a file.
  setLaunchLists("", "");
  EXPECT_TRUE(fileArgs({"notes/A.MD"}, dir.Path()).empty());
  EXPECT_TRUE(urlArgs({"x-demo:a"}).empty());
}

}  // namespace
}  // namespace navo
