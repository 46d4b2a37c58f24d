// A Markdown document in a workspace on an ssh host, through the real sshd fixture (whose host is
// this machine, so the test writes the host's files directly): its images come from the host and
// never from outside the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image_files.h"
#include "oskel/markdown/markdown.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::markdown {
namespace {

TEST(RemoteImages, FromTheHostInsideTheRootOnly) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::TempDir dir;
  support::TempDir outside;
  const std::string local = support::RealPath(dir.Path());
  const std::string root = remote::Path(support::SshServer::kAlias, local);
  const std::string doc = remote::Path(support::SshServer::kAlias, local + "/docs/a.md");
  dir.Write("docs/pic.png", imageview::testing::MakePNG(5, 3));
  dir.Write("top.png", imageview::testing::MakePNG(2, 2));
  dir.Write("big.png", imageview::testing::PNGHeader(4096, 977));
  std::filesystem::create_directories(dir.Join("docs/folder.png"));
  outside.Write("x.png", imageview::testing::MakePNG(2, 2));
  std::filesystem::create_symlink(support::RealPath(outside.Join("x.png")), dir.Join("docs/out.png"));
  const std::string text =
      "![a](pic.png) ![b](/top.png) ![c](../../x.png) ![d](folder.png) ![e](out.png) ![f](big.png) "
      "![g](pic.png)\n";
  auto pv = Parse(text, doc, root, nullptr, {});
  std::string shown;
  for (const Block& b : pv->blocks) {
    for (const Inline& r : b.Runs()) {
      if (!r.image().empty()) shown += r.hasBitmap() ? "I" : "t";
    }
  }
  // The picture used twice is one cache entry; every refused one is muted alt text.
  EXPECT_EQ(shown,
            "IItttt"
            "I");
  EXPECT_EQ(pv->cache.images.size(), 2u);
  const Inline* first = nullptr;
  for (const Block& b : pv->blocks) {
    for (const Inline& r : b.Runs()) {
      if (r.hasBitmap() && first == nullptr) first = &r;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->w(), 5);
  EXPECT_EQ(first->h(), 3);
}

}  // namespace
}  // namespace oskel::markdown
