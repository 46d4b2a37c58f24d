// Image tabs over real PNG and BMP files: opening decodes on a background task, at most two
// decodes run per folder and the rest wait, a closed tab ignores its late result, too-large
// pictures fail with the loader's message and leave the file alone, the cache keeps the front and
// active images, a split shares the picture, and the tab's body shows its size line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files_fixture.h"
#include "image_files.h"

namespace pelko {
namespace {

using oskel::imageview::testing::MakeBMP;
using oskel::imageview::testing::MakePNG;
using oskel::imageview::testing::PNGHeader;
using testing::FilesWindow;

struct ImageWindow : FilesWindow {
  ImagePtr tab(const std::string& path) {
    for (const ImagePtr& image : ws().images) {
      if (image->path == path) return image;
    }
    return nullptr;
  }
  bool loaded() {
    return settle([&] {
      return std::none_of(ws().images.begin(), ws().images.end(),
                          [](const ImagePtr& i) { return i->loading || i->pending; });
    });
  }
};

TEST(ImageTabs, OpeningAPngDecodesItIntoTheFrontTab) {
  ImageWindow w;
  std::string path = w.project.Write("pic.png", MakePNG(40, 30));
  w.files().openFile(&w.ws(), path);
  ImagePtr image = w.tab(path);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->loading);
  ASSERT_TRUE(w.loaded());
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->Width, 40);
  EXPECT_EQ(image->picture->Height, 30);
  EXPECT_EQ(image->view.Dimensions(), (std::pair<int, int>{40, 30}));
  EXPECT_TRUE(image->err.empty());
  EXPECT_EQ(w.ws().activeImage, image);
  ColumnPtr col = w.ws().cols.currentColumn();
  ASSERT_TRUE(col);
  EXPECT_EQ(col->image, image);
  EXPECT_EQ(w.ws().imageLoads, 0);
}

TEST(ImageTabs, AtMostTwoDecodesRunAndTheOthersWait) {
  ImageWindow w;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i)
    paths.push_back(w.project.Write("p" + std::to_string(i) + ".png", MakePNG(64 + i, 64)));
  for (const std::string& path : paths) w.files().openFile(&w.ws(), path);
  EXPECT_EQ(w.ws().imageLoads, 2);
  int pending = 0;
  for (const ImagePtr& image : w.ws().images) pending += image->pending ? 1 : 0;
  EXPECT_EQ(pending, 4);
  // Every result keeps the count at or below two while the waiting ones start.
  ASSERT_TRUE(w.settle([&] {
    EXPECT_LE(w.ws().imageLoads, 2);
    return std::all_of(w.ws().images.begin(), w.ws().images.end(),
                       [](const ImagePtr& i) { return i->picture != nullptr; });
  }));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.tab(paths[i])->picture->Width, 64 + i);
}

TEST(ImageTabs, ClosingDuringADecodeIgnoresItsResultAndFreesTheSlot) {
  ImageWindow w;
  std::string a = w.project.Write("a.png", MakePNG(10, 10));
  std::string b = w.project.Write("b.png", MakePNG(11, 10));
  std::string c = w.project.Write("c.png", MakePNG(12, 10));
  for (const std::string& p : {a, b, c}) w.files().openFile(&w.ws(), p);
  ImagePtr first = w.tab(a), third = w.tab(c);
  ASSERT_TRUE(third->pending);
  w.files().closeImage(w.ws(), first);
  EXPECT_EQ(w.tab(a), nullptr);
  ASSERT_TRUE(w.loaded());
  EXPECT_FALSE(first->picture);
  EXPECT_TRUE(third->picture);
  EXPECT_EQ(w.ws().imageLoads, 0);
  for (const ColumnPtr& col : w.ws().cols.columns) EXPECT_LT(col->indexOf(ColumnTab::of(first)), 0);
}

TEST(ImageTabs, LoadFailuresAreReportedAndTheFileIsKept) {
  struct Case {
    std::string name, bytes, message;
  };
  const std::vector<Case> cases = {
      {"huge.png", PNGHeader(9000, 10), "Image: image exceeds 8192 pixels per side or 16 megapixels"},
      {"many.png", PNGHeader(5000, 5000), "Image: image exceeds 8192 pixels per side or 16 megapixels"},
  };
  for (const Case& tc : cases) {
    ImageWindow w;
    std::string path = w.project.Write(tc.name, tc.bytes);
    uint64_t before = w.app.failures();
    w.files().openFile(&w.ws(), path);
    ASSERT_TRUE(w.loaded());
    ImagePtr image = w.tab(path);
    ASSERT_TRUE(image) << tc.name;
    EXPECT_EQ(w.app.status(), tc.message) << tc.name;
    EXPECT_EQ(w.app.failures(), before + 1) << tc.name;
    EXPECT_EQ("Image: " + image->err, tc.message) << tc.name;
    EXPECT_FALSE(image->picture);
    std::ifstream in(w.project.Join(tc.name), std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, tc.bytes) << tc.name;
  }
}

TEST(ImageTabs, OpeningTheSamePathAgainReloadsTheOneTab) {
  ImageWindow w;
  std::string path = w.project.Write("same.bmp", MakeBMP(8, 6));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  w.project.Write("same.bmp", MakeBMP(9, 7));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  ASSERT_EQ(w.ws().images.size(), 1u);
  ASSERT_TRUE(w.ws().images[0]->picture);
  EXPECT_EQ(w.ws().images[0]->picture->Width, 9);
  EXPECT_EQ(w.ws().images[0]->picture->Height, 7);
}

TEST(ImageTabs, TheCacheReleasesBackgroundTabsAndTheyDecodeAgainWhenSelected) {
  ImageWindow w;
  // Five 2048 x 2048 pictures: 16 MiB each decoded; a budget check on real decodes.
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i)
    paths.push_back(w.project.Write("big" + std::to_string(i) + ".png", MakePNG(2048, 2048)));
  for (const std::string& p : paths) w.files().openFile(&w.ws(), p);
  ASSERT_TRUE(w.loaded());
  EXPECT_LE(decodedImageBytes(w.ws()), kImageCacheBudget);
  // Fill the budget beyond its limit by hand-made sizes: the trim spares front and active.
  for (const ImagePtr& image : w.ws().images) image->width = image->height = 4096;
  trimImageCache(w.ws());
  EXPECT_LE(decodedImageBytes(w.ws()), kImageCacheBudget);
  ImagePtr active = w.ws().activeImage;
  ASSERT_TRUE(active && active->picture);
  ImagePtr released;
  for (const ImagePtr& image : w.ws().images) {
    if (!image->picture) released = image;
  }
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->view.hasSource());
  w.files().selectImage(w.ws(), released);
  w.files().loadImage(w.ws(), released);
  ASSERT_TRUE(w.loaded());
  EXPECT_TRUE(released->picture);
}

TEST(ImageTabs, SplitRightSharesThePictureInANewColumn) {
  ImageWindow w;
  std::string path = w.project.Write("s.png", MakePNG(20, 20));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  ImagePtr image = w.tab(path);
  size_t columns = w.ws().cols.columns.size();
  w.files().splitImageRight(w.ws(), image);
  ASSERT_EQ(w.ws().cols.columns.size(), columns + 1);
  ColumnPtr right = w.ws().cols.currentColumn();
  ASSERT_TRUE(right && right->image && right->image != image);
  EXPECT_EQ(right->image->picture, image->picture);
  EXPECT_EQ(w.ws().activeImage, right->image);
  EXPECT_EQ(w.ws().images.size(), 2u);
}

TEST(ImageTabs, ADroppedImageOpensThroughTheBatchDecoded) {
  ImageWindow w;
  support::TempDir outside{"pelko-image-outside-*"};
  std::string path = outside.Write("out.png", MakePNG(33, 22));
  w.files().beginFileBatch(&w.ws(), {path}, nullptr, 0, 0, true, false, {}, 0, 0);
  ASSERT_TRUE(w.settle([&] { return !w.ws().fileBatch && !w.files().ioBusy(); }));
  ImagePtr image = w.tab(path);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->Width, 33);
  EXPECT_TRUE(image->readRoot);
  EXPECT_EQ(image->readFrom, outside.Path());
}

}  // namespace
}  // namespace pelko
