// The decoded-image budget of a folder: images of tabs that are neither in front of a column nor
// the active image are released, least recently selected first, until the folder's decoded images
// fit in 128 MiB. A released tab keeps its path and decodes again when shown.
#include <algorithm>

#include "workbench/files/files.h"

namespace pelko {

int64_t decodedImageBytes(const FileWorkspace& ws) {
  int64_t total = 0;
  for (const ImagePtr& image : ws.images) {
    if (image->bitmap) total += image->width * image->height * 4;
  }
  return total;
}

void trimImageCache(FileWorkspace& ws) {
  int64_t total = decodedImageBytes(ws);
  while (total > kImageCacheBudget) {
    ImagePtr oldest;
    for (const ImagePtr& image : ws.images) {
      if (!image->bitmap || image == ws.activeImage) continue;
      bool front = std::any_of(ws.cols.columns.begin(), ws.cols.columns.end(),
                               [&](const ColumnPtr& col) { return col->image == image; });
      if (front) continue;
      if (!oldest || image->used < oldest->used) oldest = image;
    }
    if (!oldest) return;  // only images in front remain: the budget stays exceeded
    oldest->bitmap = false;
    oldest->picture.reset();
    oldest->view.ReleaseBitmap();
    total -= oldest->width * oldest->height * 4;
  }
}

void noteImageSelected(FileWorkspace& ws, const ImagePtr& image) {
  image->used = ++ws.imageClock;
  ws.activeImage = image;
}

}  // namespace pelko
