/*
 * Turns an image path into a bitmap in stages, each of which ends the load on failure: path
 * validation, bounded read, header probe, size check, decode. Load does the first two and hands
 * the bytes to LoadBytes for the rest.
 */
#include <cctype>

#include "oskel/editor/editor.h"
#include "oskel/imageview/imageview.h"

namespace oskel::imageview {

bool IsImage(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  // A separator after the last dot means the dot belongs to a folder: "a.png/readme" gives
  // ".png/readme" and is refused.
  std::string_view ext = path.substr(dot);
  if (ext.find_first_of("/\\") != std::string_view::npos) return false;
  std::string low;
  for (char c : ext) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return low == ".png" || low == ".jpg" || low == ".jpeg" || low == ".gif" || low == ".bmp" || low == ".webp";
}

base::Result<Image> LoadBytes(std::span<const uint8_t> data) {
  auto head = ProbeSize(data);
  if (!head) return base::Fail(head.error());
  // The sides are 64-bit and are tested before their product, so w * h cannot overflow. A 5000 x
  // 4000 picture passes both side limits but is refused for its 20,000,000 pixels.
  int64_t w = head->width, h = head->height;
  // Checked before anything is decoded: no pixel buffer is made for an oversized picture.
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
    return base::Fail(std::string(kImageTooLarge));
  }
  auto bmp = navo::ui::DecodeBitmap(data);
  if (!bmp) return base::Fail(bmp.error());
  return Image{
      .Bitmap = std::move(*bmp), .Width = w, .Height = h, .Bytes = static_cast<int64_t>(data.size())};
}

base::Result<Image> Load(const std::string& root, const std::string& path) {
  auto checked = editor::ValidatePath(root, path);
  if (!checked) return base::Fail(checked.error());
  auto bytes = ReadLimit(checked->path, kMaxImageBytes);
  if (!bytes) return base::Fail(bytes.error());
  return LoadBytes(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace oskel::imageview
