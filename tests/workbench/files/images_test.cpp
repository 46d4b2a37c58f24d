// The decoded-image budget: background images go least recently selected first; images in front
// of a column and the active image stay even above the budget.
#include <gtest/gtest.h>

#include "workbench/files/files.h"

namespace pelko {
namespace {

ImagePtr big(const std::string& path) {
  auto image = std::make_shared<ImageTab>();
  image->path = path;
  image->width = image->height = 4096;  // 64 MiB decoded
  return image;
}

TEST(ImageCache, FourLargeTabsAreTrimmedToTheBudgetSparingFrontAndActive) {
  FileWorkspace ws;
  auto col = std::make_shared<FileColumn>();
  ws.cols.columns = {col};
  for (const char* name : {"/r/a.png", "/r/b.png", "/r/c.png", "/r/d.png"}) ws.images.push_back(big(name));
  // Selected in the order c, a, b, d; d is active, a is in front of the column.
  for (int i : {2, 0, 1, 3}) noteImageSelected(ws, ws.images[i]);
  col->image = ws.images[0];
  trimImageCache(ws);
  EXPECT_LE(decodedImageBytes(ws), kImageCacheBudget);
  std::vector<bool> held;
  for (const ImagePtr& image : ws.images) held.push_back(image->bitmap);
  EXPECT_EQ(held, (std::vector<bool>{true, false, false, true}));  // c first, then b
}

TEST(ImageCache, SparedImagesMayStayAboveTheBudget) {
  FileWorkspace ws;
  auto left = std::make_shared<FileColumn>(), right = std::make_shared<FileColumn>();
  ws.cols.columns = {left, right};
  for (const char* name : {"/r/a.png", "/r/b.png", "/r/c.png"}) ws.images.push_back(big(name));
  left->image = ws.images[0];
  right->image = ws.images[1];
  noteImageSelected(ws, ws.images[2]);
  trimImageCache(ws);
  EXPECT_EQ(decodedImageBytes(ws), 3 * int64_t{4096} * 4096 * 4);
  for (const ImagePtr& image : ws.images) EXPECT_TRUE(image->bitmap) << image->path;
}

TEST(ImageCache, WithinBudgetNothingIsReleased) {
  FileWorkspace ws;
  ws.images = {big("/r/a.png"), big("/r/b.png")};
  trimImageCache(ws);
  EXPECT_EQ(decodedImageBytes(ws), kImageCacheBudget);
  EXPECT_TRUE(ws.images[0]->bitmap && ws.images[1]->bitmap);
}

}  // namespace
}  // namespace pelko
