// Images for the workbench: reading image files up to a byte limit (local or remote, refusing
// anything that is not a regular file), deciding by name whether a file is an image, reading an
// image's size from its header alone, and loading a picture into a bitmap within fixed limits.
// The pannable, zoomable picture pane is in oskel/imageview/view.h.
//
// Safety promise: Load reads only a regular file inside the workspace root and outside ".git",
// at most 32 MiB, and refuses a picture over 8192 pixels a side or 16,000,000 pixels from its
// header, before any pixel buffer is made. Everything here keeps no state and runs on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "navo/ui/paint/bitmap.h"

namespace oskel::imageview {

// ---- reading ----

// The bytes of a file of at most `limit` bytes. A remote location is read through its host with
// the same limit. A local path that is not a regular file, or is larger than the limit, fails with
// "image must be a regular file of at most N MiB"; one that grows past the limit while being read
// fails with "image exceeds N MiB" (N the limit in whole MiB). A limit of 0 or less fails with
// "invalid image read limit".
base::Result<std::string> ReadLimit(const std::string& path, int64_t limit);

// ---- loading ----

inline constexpr int64_t kMaxImageBytes = int64_t{32} << 20;
inline constexpr int64_t kMaxImageSide = 8192;
inline constexpr int64_t kMaxImagePixels = 16000000;  // decimal megapixels, not 2^24
inline constexpr std::string_view kImageTooLarge = "image exceeds 8192 pixels per side or 16 megapixels";

// A loaded picture. Width and Height are the header's, before a JPEG's EXIF orientation, which the
// bitmap applies (a quarter turn swaps the bitmap's own sides relative to them).
struct Image {
  navo::ui::BitmapRef Bitmap;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Bytes = 0;
};

// Whether the path names a PNG, JPEG, GIF, BMP or WebP file by its extension, in any case: the
// text from the last "." when no "/" or "\" follows it.
bool IsImage(std::string_view path);

// The format and size an image's header declares, read without decoding any pixel.
struct HeaderSize {
  const char* format = "";  // "png", "jpeg", "gif", "webp", "bmp"
  int64_t width = 0;
  int64_t height = 0;
};
// "image: unknown format" for bytes no decoder recognises; "<format>: truncated header" (or a
// format's own message) for a recognised but unreadable header.
base::Result<HeaderSize> ProbeSize(std::span<const uint8_t> data);

// Validates the path against the root as the editor does for documents, reads it (32 MiB), checks
// the header's size and decodes it. Errors of each step are returned unchanged.
base::Result<Image> Load(const std::string& root, const std::string& path);
// The size and decode steps of Load over bytes already read.
base::Result<Image> LoadBytes(std::span<const uint8_t> data);

}  // namespace oskel::imageview
