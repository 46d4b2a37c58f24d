/*
 * Checks how image and link destinations in a Markdown document become local files, and which of
 * those files the preview agrees to load. The path tests go from the purely textual LocalPath to
 * SafeDestination, which also looks at the disk. The image tests write pictures into a temporary
 * folder, parse a document beside them and look at its image runs: a loaded picture has a bitmap,
 * a refused one is left as raw text. Later tests pass an earlier preview to Parse to see what its
 * cache hands on.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "image_files.h"
#include "oskel/markdown/markdown.h"
#include "support/temp_dir.h"

namespace oskel::markdown {
namespace {

using oskel::imageview::testing::MakePNG;
using oskel::imageview::testing::PNGHeader;

// The image runs of a parsed document, in order.
std::vector<Inline> images(const Preview& pv) {
  std::vector<Inline> out;
  for (const Block& b : pv.blocks) {
    for (const Inline& r : b.Runs()) {
      // A refused image still carries its destination, so it is listed too and the tests can count
      // it and address it by position.
      if (!r.image().empty()) out.push_back(r);
    }
  }
  return out;
}

// None of these paths has to exist, as only the text is worked on. For "../x/y.png?q=1#f" the
// query and fragment are cut, the rest is joined to the document's folder "/r/docs", and ".."
// leads to "/r/x/y.png". A leading slash means the root, or the path as it stands when the root is
// empty. An empty result means that there is no local path.
TEST(LocalPath, Table) {
  struct Case {
    const char* root;
    const char* doc;
    const char* dest;
    const char* want;
  } cases[] = {
      {"/r", "/r/docs/a.md", "pic.png", "/r/docs/pic.png"},
      {"/r", "/r/docs/a.md", "/pic.png", "/r/pic.png"},
      {"", "/r/docs/a.md", "/pic.png", "/pic.png"},
      {"/r", "/r/docs/a.md", "../x/y.png?q=1#f", "/r/x/y.png"},
      {"/r", "/r/docs/a.md", "a%20b.png", "/r/docs/a b.png"},
      {"/r", "/r/docs/a.md", "http://h/x.png", ""},
      {"/r", "/r/docs/a.md", "file:///etc/passwd", ""},
      {"/r", "/r/docs/a.md", "//host/x.png", ""},
      {"/r", "/r/docs/a.md", "#frag", ""},
      {"/r", "/r/docs/a.md", "bad%zz.png", ""},
      {"/ssh:h/r", "/ssh:h/r/a.md", "/p.png", "/ssh:h/r/p.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPath(c.root, c.doc, c.dest), c.want) << c.dest;
}

TEST(SafeDestination, OnlyRegularFilesInsideTheRoot) {
  support::TempDir dir;
  support::TempDir outside;
  // The expected results are built on the resolved root, since SafeDestination returns paths with
  // their symbolic links followed, and the temporary folder may itself be reached through one.
  std::string root = support::RealPath(dir.Path());
  dir.Write("docs/a.md", "x");
  dir.Write("docs/ok.png", "png");
  dir.Write("top.png", "png");
  // The upper-case name shows that the check for the Git folder ignores case; the next file shows
  // that it applies below the top level as well.
  dir.Write(".GIT/x.png", "png");
  dir.Write("sub/.git/y.png", "png");
  std::filesystem::create_directories(dir.Join("docs/folder.png"));
  // A FIFO has an image's name but is no regular file, and opening one for reading can block until
  // a writer appears.
  ASSERT_EQ(mkfifo(dir.Join("docs/fifo.png").c_str(), 0600), 0);
  std::string out = outside.Write("out.png", "png");
  std::filesystem::create_symlink(out, dir.Join("docs/link.png"));
  // A link is judged by its target: this one stays inside the root and yields the path of
  // "top.png", while "link.png" above leads out and yields nothing.
  std::filesystem::create_symlink(dir.Join("top.png"), dir.Join("docs/inlink.png"));
  std::string doc = dir.Join("docs/a.md");
  struct Case {
    const char* dest;
    std::string want;
  } cases[] = {
      {"ok.png", root + "/docs/ok.png"},
      {"/top.png", root + "/top.png"},
      {"../top.png", root + "/top.png"},
      {"inlink.png", root + "/top.png"},
      {"../../out.png", ""},
      {"../.GIT/x.png", ""},
      {"/sub/.git/y.png", ""},
      {"folder.png", ""},
      {"fifo.png", ""},
      {"link.png", ""},
      {"missing.png", ""},
      {"file:///etc/hostname", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeDestination(dir.Path(), doc, c.dest), c.want) << c.dest;
  // Without a root there is nothing to be inside of, so even an existing file next to the document
  // is refused.
  EXPECT_EQ(SafeDestination("", doc, "ok.png"), "");
}

TEST(Images, RefusedDestinationsShowMutedAltText) {
  support::TempDir dir;
  support::TempDir outside;
  dir.Write("ok.png", MakePNG(3, 2));
  dir.Write(".GIT/x.png", MakePNG(3, 2));
  std::filesystem::create_directories(dir.Join("folder.png"));
  ASSERT_EQ(mkfifo(dir.Join("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside.Write("o.png", MakePNG(3, 2)), dir.Join("link.png"));
  // A listening socket: an http image must never be fetched.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof addr;
  // The address was bound with port 0, which lets the system pick a free port; the number is read
  // back here to build the URL.
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string http = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.png";
  std::string text =
      "![a](ok.png) ![b](../x.png) ![c](.GIT/x.png) ![d](folder.png) ![e](fifo.png) ![f](link.png) "
      "![g](file://" +
      dir.Join("ok.png") + ") ![h](" + http + ") ![i](/ok.png)\n";
  auto pv = Parse(text, dir.Join("doc.md"), dir.Path(), nullptr, {});
  auto imgs = images(*pv);
  ASSERT_EQ(imgs.size(), 9u);
  std::string shown;
  for (const Inline& r : imgs) {
    shown += r.hasBitmap() ? "I" : "t";
    // Each image is in one of two states: it has a bitmap, or its text is marked raw.
    EXPECT_EQ(r.raw, !r.hasBitmap()) << r.text;
  }
  // One letter for each image from a to i, "I" for a loaded picture and "t" for text. Only
  // "ok.png" loads, once relative to the document and once from the root as "/ok.png"; the file
  // URL is refused although it names the same file.
  EXPECT_EQ(shown, "ItttttttI");
  pollfd pfd{s, POLLIN, 0};
  // A connection would wait in the listen queue without being accepted and make the socket
  // readable, so a poll that returns at once with 0 shows that none was made.
  EXPECT_EQ(poll(&pfd, 1, 0), 0) << "the listening socket saw a connection";
  close(s);
}

TEST(Images, DocumentLimits) {
  support::TempDir dir;
  std::string text;
  // Creates 33 different files, one more than a document may load; the blank lines put each image
  // in its own paragraph.
  for (int i = 0; i < 33; i++) {
    dir.Write("p" + std::to_string(i) + ".png", MakePNG(1, 1));
    text += "![](p" + std::to_string(i) + ".png)\n\n";
  }
  text += "![](p0.png)\n";  // used twice: counts once
  auto pv = Parse(text, dir.Join("doc.md"), dir.Path(), nullptr, {});
  auto imgs = images(*pv);
  ASSERT_EQ(imgs.size(), 34u);
  for (int i = 0; i < 32; i++) EXPECT_TRUE(imgs[i].hasBitmap()) << i;
  EXPECT_FALSE(imgs[32].hasBitmap());
  EXPECT_TRUE(imgs[32].raw);
  // The document is already at its limit of 32 here, but "p0.png" is one of those loaded, so its
  // second use still gets the picture.
  EXPECT_TRUE(imgs[33].hasBitmap());
  EXPECT_EQ(pv->cache.images.size(), 32u);
}

TEST(Images, PerImageLimits) {
  support::TempDir dir;
  // 4096 x 977 is 4,001,792 pixels and is refused, while 4000 x 1000 is exactly 4,000,000 and is
  // accepted.
  dir.Write("wide.png", MakePNG(4096, 977));
  dir.Write("ok.png", MakePNG(4000, 1000));
  // The area is just 4097 pixels, so the pixel limit cannot be what refuses this one; it is one
  // past the 4096 side that "wide.png" has.
  dir.Write("side.png", PNGHeader(4097, 1));
  // Tiny in pixels but padded with 9 MiB, so it is the file size that is refused, as the message
  // checked below confirms.
  dir.Write("big.png", MakePNG(2, 2, 0xff0000ff, size_t{9} << 20));
  dir.Write(
      "vec.SVG",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20"/></svg>)");
  dir.Write("hugevec.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4097" height="2"/>)");
  auto pv = Parse("![](wide.png) ![](ok.png) ![](side.png) ![](big.png) ![](vec.SVG) ![](hugevec.svg)\n",
                  dir.Join("doc.md"), dir.Path(), nullptr, {});
  auto imgs = images(*pv);
  ASSERT_EQ(imgs.size(), 6u);
  EXPECT_FALSE(imgs[0].hasBitmap());
  ASSERT_TRUE(imgs[1].hasBitmap());
  EXPECT_EQ(imgs[1].w(), 4000);
  EXPECT_EQ(imgs[1].h(), 1000);
  EXPECT_FALSE(imgs[2].hasBitmap());
  EXPECT_FALSE(imgs[3].hasBitmap());
  ASSERT_TRUE(imgs[4].hasBitmap());
  EXPECT_NE(imgs[4].bitmap().svg, nullptr);
  EXPECT_EQ(imgs[4].w(), 40);
  EXPECT_FALSE(imgs[5].hasBitmap());
  // The readers' own messages.
  auto big = DecodeImage(dir.Join("big.png"));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "preview image is not a small regular file");
  auto wide = DecodeImage(dir.Join("wide.png"));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().Message(), "preview image exceeds pixel limit");
}

TEST(Images, PixelBudget) {
  support::TempDir dir;
  // Each picture has 4,000,000 pixels, which is acceptable alone; two fill the document's budget
  // exactly, and a third would bring it to 12,000,000.
  for (const char* n : {"a.png", "b.png", "c.png"}) dir.Write(n, MakePNG(4000, 1000, 0x102030ff));
  dir.Write("small.png", MakePNG(1, 1));
  auto pv =
      Parse("![](a.png) ![](b.png) ![](c.png) ![](small.png)\n", dir.Join("doc.md"), dir.Path(), nullptr, {});
  auto imgs = images(*pv);
  ASSERT_EQ(imgs.size(), 4u);
  EXPECT_TRUE(imgs[0].hasBitmap());
  EXPECT_TRUE(imgs[1].hasBitmap());  // exactly 8,000,000 pixels
  EXPECT_FALSE(imgs[2].hasBitmap());
  EXPECT_FALSE(imgs[3].hasBitmap());  // the budget is spent: nothing more is admitted
}

TEST(Images, CacheAcrossParses) {
  support::TempDir dir;
  std::string path = dir.Write("a.png", MakePNG(5, 4));
  auto first = Parse("![](a.png)\n\n```go\nx := 1\n```\n", dir.Join("doc.md"), dir.Path(), nullptr, {});
  auto img1 = images(*first);
  ASSERT_TRUE(img1[0].hasBitmap());
  // Same size and time but other bytes: the cached picture is used, the file is not read again.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The junk has the same length as the picture and is no valid PNG, so a bitmap in the second
  // parse can only come from the cache.
  std::string junk(std::filesystem::file_size(path), 'j');
  dir.Write("a.png", junk);
  timespec times[2] = {st.st_atim, st.st_mtim};
  // Writing the file changed its modification time. Without this reset the cache entry would no
  // longer match and the junk would be read.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto second = Parse("![](a.png)\n\n```go\nx := 1\n```\n", dir.Join("doc.md"), dir.Path(), first.get(), {});
  auto img2 = images(*second);
  ASSERT_TRUE(img2[0].hasBitmap());
  // Comparing the bitmap itself shows that both previews share one picture and that it was not
  // decoded again.
  EXPECT_EQ(img2[0].bitmap().bitmap, img1[0].bitmap().bitmap);
  EXPECT_EQ(first->cache.images.size(), 1u);
  EXPECT_EQ(first->cache.code.size(), 1u);
  // A later parse without the image prunes it from its own cache only.
  auto third = Parse("text\n", dir.Join("doc.md"), dir.Path(), second.get(), {});
  EXPECT_TRUE(third->cache.images.empty());
  EXPECT_TRUE(third->cache.code.empty());
  // The third parse started from this cache, yet its pruning left the older preview's entries in
  // place.
  EXPECT_EQ(second->cache.images.size(), 1u);
  // A superseded parse loads no image and prunes nothing.
  dir.Write("b.png", MakePNG(2, 2));
  auto stale = Parse("![](b.png)\n", dir.Join("doc.md"), dir.Path(), second.get(), [] { return false; });
  EXPECT_FALSE(images(*stale)[0].hasBitmap());
  // The entry carried over is that of "a.png", which this text does not mention. The code entry
  // stays as well, although the text has no fence.
  EXPECT_EQ(stale->cache.images.size(), 1u);
  EXPECT_EQ(stale->cache.code.size(), 1u);
}

TEST(Images, TextImageTextIsThreeBlocks) {
  support::TempDir dir;
  dir.Write("a.png", MakePNG(2, 2));
  auto pv = Parse("- before ![](a.png) after\n", dir.Join("doc.md"), dir.Path(), nullptr, {});
  ASSERT_EQ(pv->blocks.size(), 3u);
  EXPECT_EQ(pv->blocks[0].kind, BlockKind::Paragraph);
  EXPECT_EQ(pv->blocks[0].marker, "•");
  EXPECT_EQ(pv->blocks[1].kind, BlockKind::Image);
  EXPECT_EQ(pv->blocks[1].marker, "");
  // The text after the marker starts at 2.0, so an image in the middle of an item lines up with
  // the paragraphs around it even though it has no marker.
  EXPECT_FLOAT_EQ(pv->blocks[1].offset, 2.0f);
  EXPECT_EQ(pv->blocks[2].kind, BlockKind::Paragraph);
  // An image that opens a list item keeps the marker.
  auto first = Parse("- ![](a.png) after\n", dir.Join("doc.md"), dir.Path(), nullptr, {});
  ASSERT_EQ(first->blocks.size(), 2u);
  EXPECT_EQ(first->blocks[0].kind, BlockKind::Image);
  EXPECT_EQ(first->blocks[0].marker, "•");
}

}  // namespace
}  // namespace oskel::markdown
