// The logo search: candidate files, the framework configuration, declared icons and native icons,
// with the path and reading helpers they share.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/paint/svg.h"
#include "oskel/imageview/imageview.h"
#include "oskel/projectlogo/detail.h"
#include "oskel/projectlogo/projectlogo.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::projectlogo {
namespace {

// The order is the priority: Load returns the first file that decodes, so "favicon.svg" wins over
// "public/logo.svg". Keep the array size equal to the number of names; a spare slot would be an
// empty name, which joinInside refuses.
constexpr std::array<std::string_view, 44> kLogoFiles = {
    "favicon.svg",          "favicon.ico",         "favicon.png",         "favicon.webp",
    "logo.svg",             "logo.png",            "logo.webp",           "icon.svg",
    "icon.png",             "icon.webp",           "public/favicon.svg",  "public/favicon.ico",
    "public/favicon.png",   "public/favicon.webp", "public/logo.svg",     "public/logo.png",
    "public/logo.webp",     "public/icon.svg",     "public/icon.png",     "public/icon.webp",
    "public/apple-touch-icon.png", "app/favicon.ico", "app/favicon.png",  "app/favicon.webp",
    "app/icon.svg",         "app/icon.png",        "app/icon.webp",       "app/icon.ico",
    "app/apple-icon.png",   "src/favicon.ico",     "src/favicon.svg",     "src/app/favicon.ico",
    "src/app/icon.svg",     "src/app/icon.png",    "src/app/icon.ico",    "src/app/apple-icon.png",
    "src/assets/logo.svg",  "src/assets/logo.png", "assets/icon.svg",     "assets/icon.png",
    "assets/logo.svg",      "assets/logo.png",     "static/logo.svg",     "static/logo.png",
};

constexpr std::array<std::string_view, 2> kConfigFiles = {"navo.json", "navo.config.ts"};
// Used when a configuration file could be read but yields no usable icon name; without such a file
// it is not tried.
constexpr std::string_view kDefaultConfigIcon = "resources/icon.png";

// Also in order of priority. The folder part of a name becomes the base against which that page's
// reference is resolved.
constexpr std::array<std::string_view, 11> kPageFiles = {
    "index.html",    "public/index.html",  "src/index.html",         "site/index.html",
    "docs/index.html", "app/layout.tsx",   "src/app/layout.tsx",     "app/routes/__root.tsx",
    "src/routes/__root.tsx", "app/root.tsx", "src/root.tsx",
};

constexpr std::array<std::string_view, 5> kNativeFolders = {"Resources", "app/Resources", "macos/Resources",
                                                            "src-tauri/icons", "build"};

// These are left out of the search for asset catalogs only. "build" is also in kNativeFolders, so
// it is still listed for .icns files.
constexpr std::array<std::string_view, 8> kSkipped = {"node_modules", "vendor", "build", "dist",
                                                      "out", "target", "Pods", "DerivedData"};

// Lower-case extension: from the last "." after the last separator of either kind.
std::string extension(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot inside a folder name does not count: "a.b/logo" has no extension.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return base::ToLowerASCII(path.substr(dot));
}

// The paths that exist as regular files (links followed), in the given order; one batch.
std::vector<std::string> regularFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  auto st = vfs::StatMany(paths);
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    auto it = st.infos.find(p);
    // A path without an entry in the batch result is treated like a missing file, so a failed
    // check drops the candidate rather than ending the search.
    if (it != st.infos.end() && it->second.kind == vfs::FileKind::kRegular) out.push_back(p);
  }
  return out;
}

// Names that inDir refuses are left out, so the result can be shorter than the input and its
// positions need not match.
template <size_t N>
std::vector<std::string> joinAll(const std::string& folder, const std::array<std::string_view, N>& names) {
  std::vector<std::string> out;
  for (std::string_view n : names)
    if (auto p = inDir(folder, n)) out.push_back(std::move(*p));
  return out;
}

// The extension picks the decoder for SVG and icon files; other files are judged by their header.
// Any failure gives nullopt, which sends Load to its next candidate.
std::optional<navo::ui::ImageSource> decodeProjectLogo(const std::string& path) {
  auto data = imageview::ReadLimit(path, kPictureLimit);
  if (!data) return std::nullopt;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data()), data->size());
  std::string ext = extension(path);
  if (ext == ".svg") {
    auto svg = navo::ui::ParseSVG(*data);
    if (svg && (*svg)->w > 0 && (*svg)->h > 0) return navo::ui::ImageSource(*svg);
    return std::nullopt;
  }
  if (ext == ".ico" || ext == ".icns") {
    auto pic = ext == ".ico" ? decodeICO(bytes) : decodeICNS(bytes);
    if (!pic) return std::nullopt;
    return navo::ui::ImageSource(logoBitmap(navo::scene::NewImage(std::move(*pic))));
  }
  auto size = pictureSize(bytes);
  // The size comes from the header, so an oversized picture is turned away before DecodeBitmap
  // unpacks its pixels. A format that pictureSize does not know ends here too.
  if (!size || !withinPixelLimit(size->first, size->second)) return std::nullopt;
  auto bmp = navo::ui::DecodeBitmap(bytes);
  if (!bmp) return std::nullopt;
  return navo::ui::ImageSource(logoBitmap((*bmp)->img));
}

std::optional<std::string> findNavoIcon(const std::string& folder) {
  for (const std::string& config : regularFiles(joinAll(folder, kConfigFiles))) {
    auto text = readIconSource(config);
    if (!text) continue;
    std::string icon = navoConfigIcon(config, *text);
    // An icon reference that cleanIconHref rejected arrives here as "", so it falls back to the
    // default just like a missing one.
    auto path = inDir(folder, icon.empty() ? kDefaultConfigIcon : std::string_view(icon));
    // When the named icon does not exist, the next configuration file is tried.
    if (path && !regularFiles({*path}).empty()) return path;
  }
  return std::nullopt;
}

std::optional<std::string> findIconFromSource(const std::string& folder) {
  std::vector<std::string> pages;
  // Runs parallel to pages: names[i] is the project-relative form of pages[i]. Both are filled
  // together so that a name refused by inDir cannot shift them apart.
  std::vector<std::string_view> names;
  for (std::string_view n : kPageFiles) {
    if (auto p = inDir(folder, n)) {
      pages.push_back(std::move(*p));
      names.push_back(n);
    }
  }
  std::vector<std::string> found = regularFiles(pages);
  for (size_t i = 0; i < pages.size(); ++i) {
    // Walks pages rather than found, because the index is needed to look up names[i].
    if (std::find(found.begin(), found.end(), pages[i]) == found.end()) continue;
    auto text = readIconSource(pages[i]);
    if (!text) continue;
    std::string ref = extractIconHref(*text);
    if (ref.empty()) continue;
    std::string_view name = names[i];
    size_t slash = name.rfind('/');
    // "src/app/layout.tsx" gives "src/app", and "index.html" gives an empty base.
    std::string_view base = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
    std::vector<std::string> candidates;
    for (const std::string& c : resolveIconHref(ref, base))
      if (auto p = inDir(folder, c)) candidates.push_back(std::move(*p));
    auto files = regularFiles(candidates);
    // regularFiles keeps the order of resolveIconHref, so the front is the preferred place. A page
    // whose reference leads to no existing file lets the next page try.
    if (!files.empty()) return files.front();
  }
  return std::nullopt;
}

// Works on its own copy. Sorting by name makes the outcome independent of the order in which a
// file system lists its entries.
std::vector<vfs::Entry> sortedEntries(std::vector<vfs::Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const vfs::Entry& a, const vfs::Entry& b) { return a.name < b.name; });
  return entries;
}

const std::vector<vfs::Entry>& entriesOf(const vfs::DirsResult& r, const std::string& folder) {
  // Gives the function something lasting to refer to when a folder has no listing. Otherwise the
  // reference points into r and is valid as long as r is.
  static const std::vector<vfs::Entry> none;
  auto it = r.entries.find(folder);
  return it == r.entries.end() ? none : it->second;
}

// Lists folders in up to three batches: the native folders with the project root, then the root's
// subfolders, then the asset catalogs found. If a later batch fails, the .icns files gathered so
// far are still returned.
std::vector<std::string> findNativeIcons(const std::string& folder) {
  std::vector<std::string> folders = joinAll(folder, kNativeFolders);
  folders.push_back(folder);
  auto listed = vfs::ReadDirs(folders);
  if (listed.err) return {};
  std::vector<std::string> icons;
  for (const std::string& f : folders) {
    for (const vfs::Entry& e : sortedEntries(entriesOf(listed, f))) {
      if (e.dir || base::ToLowerASCII(extension(e.name)) != ".icns") continue;
      if (auto p = inDir(f, e.name)) icons.push_back(std::move(*p));
    }
  }
  std::vector<std::string> catalogs, subfolders;
  for (const vfs::Entry& e : sortedEntries(entriesOf(listed, folder))) {
    if (!e.dir) continue;
    auto p = inDir(folder, e.name);
    if (!p) continue;
    // Tested before the filters below, so a catalog in the root counts neither as a subfolder nor
    // towards kMaxSubfolders. Since the entries are sorted, that limit keeps the first 32 eligible
    // names.
    if (e.name.ends_with(".xcassets")) {
      catalogs.push_back(std::move(*p));
    } else if (!e.name.starts_with(".") &&
               std::find(kSkipped.begin(), kSkipped.end(), e.name) == kSkipped.end() &&
               subfolders.size() < kMaxSubfolders) {
      subfolders.push_back(std::move(*p));
    }
  }
  if (!subfolders.empty()) {
    auto sub = vfs::ReadDirs(subfolders);
    if (sub.err) return icons;
    for (const std::string& s : subfolders) {
      for (const vfs::Entry& e : sortedEntries(entriesOf(sub, s))) {
        // The search for catalogs goes one level below the root and no deeper.
        if (!e.dir || !e.name.ends_with(".xcassets")) continue;
        if (auto p = inDir(s, e.name)) catalogs.push_back(std::move(*p));
      }
    }
  }
  if (catalogs.empty()) return icons;
  auto sets = vfs::ReadDirs(catalogs);
  if (sets.err) return icons;
  // The .icns files stay in front, so Load tries them before the PNG files of icon sets.
  std::vector<std::string> paths = icons;
  for (const std::string& c : catalogs) {
    std::vector<std::string> names;
    for (const vfs::Entry& e : sortedEntries(entriesOf(sets, c)))
      if (e.dir && e.name.ends_with(".appiconset")) names.push_back(e.name);
    auto app = std::find(names.begin(), names.end(), "AppIcon.appiconset");
    // Moves the main set to the front and keeps the others in name order: A, AppIcon, B becomes
    // AppIcon, A, B.
    if (app != names.end()) std::rotate(names.begin(), app, app + 1);
    for (const std::string& n : names) {
      auto set = inDir(c, n);
      if (!set) continue;
      auto contents = inDir(*set, "Contents.json");
      if (!contents) continue;
      auto text = readIconSource(*contents);
      if (!text) continue;
      for (const std::string& f : appIconFiles(*text))
        if (auto p = inDir(*set, f)) paths.push_back(std::move(*p));
    }
  }
  // One final batch drops names that Contents.json lists but that are not on disk, keeping the
  // order.
  return regularFiles(paths);
}

// The whole part of the leading number of a text, or nullopt.
std::optional<double> leadingNumber(std::string_view s) {
  std::string t(s);
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole text must be a number: "60" passes, while "60px" and an empty text do not. The last
  // test is false only for NaN.
  if (end == t.c_str() || end != t.c_str() + t.size() || !(v == v)) return std::nullopt;
  return v;
}

}  // namespace

// Turns the "images" list into file names ordered by pixel side, which is the size in points times
// the scale. Text that is not a JSON object with such an array gives an empty list.
std::vector<std::string> appIconFiles(std::string_view contents) {
  base::Json doc = base::Json::parse(contents, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto images = doc.find("images");
  if (images == doc.end() || !images->is_array()) return {};
  auto str = [](const base::Json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::vector<Pic> pics;
  for (const base::Json& img : *images) {
    if (!img.is_object()) continue;
    std::string name = str(img, "filename");
    // An entry without a filename has no extension and is skipped here. Separators are refused so
    // that the picture lies directly in the set's own folder.
    if (extension(name) != ".png" || name.find_first_of("/\\") != std::string::npos) continue;
    // One file may serve several entries; the first entry decides its side.
    if (std::any_of(pics.begin(), pics.end(), [&](const Pic& p) { return p.name == name; })) continue;
    std::string size = str(img, "size");
    auto whole = leadingNumber(std::string_view(size).substr(0, size.find('x')));
    // The fraction is dropped before scaling, so "83.5x83.5" at "2x" counts as 166. A missing or
    // unreadable size gives 0, and the file stays in the list.
    double side = whole ? static_cast<double>(static_cast<int64_t>(*whole)) : 0;
    std::string_view scaleText = str(img, "scale");
    std::string scaleCopy(scaleText);
    std::string_view sc = scaleCopy;
    if (sc.ends_with("x")) sc.remove_suffix(1);
    auto scale = leadingNumber(sc);
    double factor = scale && *scale > 0 ? *scale : 1;
    // "60x60" at "2x" gives a side of 120.
    pics.push_back({name, static_cast<int64_t>(side * factor)});
  }
  // A stable sort, so files of equal side keep their order from Contents.json. Sides 40, 1024, 120
  // and 180 come out as 120, 180, 1024, 40.
  std::stable_sort(pics.begin(), pics.end(), [](const Pic& a, const Pic& b) { return nearestSide(a.side, b.side); });
  std::vector<std::string> out;
  for (auto& p : pics) out.push_back(std::move(p.name));
  return out;
}

std::optional<std::string> inDir(const std::string& folder, std::string_view name) {
  auto loc = remote::Split(folder);
  if (loc.remote) {
    // Only the path part is joined and checked; the host is put back afterwards, so the result is
    // again a full location that the vfs calls accept.
    auto p = joinInside(Rules::kPosix, loc.path, name);
    if (!p) return std::nullopt;
    return remote::Path(loc.host, *p);
  }
  return joinInside(base::filepath::kSeparator == '\\' ? Rules::kWindows : Rules::kPosix, folder, name);
}

// A local text is cut at kTextLimit, so an icon declared further down is not seen, and a JSON
// object cut before its closing brace does not parse.
base::Result<std::string> readIconSource(const std::string& path) {
  if (remote::Split(path).remote) return vfs::ReadFileLimit(path, kTextLimit);
  return readHead(path, kTextLimit);
}

std::optional<navo::ui::ImageSource> Load(const std::string& folder) {
  for (const std::string& p : regularFiles(joinAll(folder, kLogoFiles)))
    if (auto img = decodeProjectLogo(p)) return img;
  // This step and the next offer one candidate each. If it does not decode, the search goes on to
  // the next step, not to another configuration file or page.
  if (auto p = findNavoIcon(folder))
    if (auto img = decodeProjectLogo(*p)) return img;
  if (auto p = findIconFromSource(folder))
    if (auto img = decodeProjectLogo(*p)) return img;
  for (const std::string& p : findNativeIcons(folder))
    if (auto img = decodeProjectLogo(p)) return img;
  return std::nullopt;
}

}  // namespace oskel::projectlogo
