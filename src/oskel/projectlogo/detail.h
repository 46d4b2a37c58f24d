// The steps of the logo search, for the package's own files, its tests and its fuzz harnesses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/scene.h"
#include "navo/ui/paint/bitmap.h"

namespace oskel::projectlogo {

inline constexpr int64_t kTextLimit = 65536;
inline constexpr int64_t kPictureLimit = int64_t{64} << 20;
inline constexpr int64_t kMaxPixels = 16777216;
inline constexpr int kSide = 96;
inline constexpr size_t kMaxSubfolders = 32;

// ---- decoders ----
// A Windows icon file: its largest picture that decodes (PNG or 32-bit bitmap), straight RGBA.
// The pictures are chosen from the directory before any is decoded: entries naming the same
// bytes are tried once, and the tries together may cover at most kMaxPixels (taken from each
// picture's header), so a hostile directory costs at most one large decode. `tried`, when given,
// receives the number of pictures whose decoding was tried.
base::Result<navo::scene::Picture> decodeICO(std::span<const uint8_t> data, int* tried = nullptr);
// An Apple icon file: its PNG picture nearest 96 pixels that decodes.
base::Result<navo::scene::Picture> decodeICNS(std::span<const uint8_t> data);
// One 32-bit icon bitmap with a 40-byte header.
base::Result<navo::scene::Picture> decodeDIB(std::span<const uint8_t> data);
// Width and height from a PNG, JPEG, GIF, BMP or WebP header; nullopt for anything else.
std::optional<std::pair<int64_t, int64_t>> pictureSize(std::span<const uint8_t> data);
// Whether a width and height are positive and within the pixel limit.
bool withinPixelLimit(int64_t w, int64_t h);
// The bitmap of an image, resampled (Catmull-Rom) to 96 pixels on its longer side when larger.
navo::ui::BitmapRef logoBitmap(std::shared_ptr<navo::scene::Image> img);
// Resamples premultiplied RGBA pixels to w x h with the Catmull-Rom kernel.
navo::scene::Picture resample(const navo::scene::Image& src, int64_t w, int64_t h);

// ---- references declared in project files ----
std::string extractIconHref(std::string_view text);
bool hasIconRel(std::string_view rel);
std::string cleanIconHref(std::string_view ref);
std::string declaredIconHref(std::string_view ref);
std::vector<std::string> resolveIconHref(std::string_view ref, std::string_view base);
// The icon named by a framework configuration file's text ("navo.json" or "navo.config.ts").
std::string navoConfigIcon(std::string_view name, std::string_view text);

// ---- app icon sets ----
struct Pic {
  std::string name;
  int64_t side = 0;
};
// The PNG file names of an icon set's "Contents.json", nearest to 96 pixels first.
std::vector<std::string> appIconFiles(std::string_view contents);
// Whether side a comes before side b: 96 and above first, smallest first; then below 96,
// largest first.
bool nearestSide(int64_t a, int64_t b);

// ---- paths ----
enum class Rules { kPosix, kWindows };
// A project-relative name ("/" separators) joined to a folder by the given path rules, or nullopt
// when the name is not a plain relative name that stays inside the folder: absolute, with a drive
// or UNC prefix, a leading separator of either kind, or climbing out.
std::optional<std::string> joinInside(Rules rules, std::string_view folder, std::string_view name);
// joinInside for a project folder: remote folders by POSIX rules on their host, local ones by the
// running platform's rules.
std::optional<std::string> inDir(const std::string& folder, std::string_view name);

// The first 64 KiB of a local file (refusing one that is not a regular file), or a whole remote
// file of at most 64 KiB.
base::Result<std::string> readIconSource(const std::string& path);
// The first `limit` bytes of a local regular file; "the file is not a regular file" otherwise.
base::Result<std::string> readHead(const std::string& path, int64_t limit);

}  // namespace oskel::projectlogo
