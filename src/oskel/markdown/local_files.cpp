// Which local file a Markdown destination may reach, and the image files a preview reads.
#include <cctype>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/imageview/imageview.h"
#include "oskel/markdown/markdown.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"

namespace oskel::markdown {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a URL path; none for a malformed escape.
std::optional<std::string> unescapePath(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be present, so "%4" at the end fails. "%20" gives 2 * 16 + 0 = 32, a space.
    // Decoding is done once: "%2520" becomes "%20".
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Whether the destination begins with a URL scheme ("http:", "file:", "c:").
bool hasScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < s.size(); i++) {
    char c = s[i];
    if (c == ':') return true;
    // A character that no scheme may hold, met before the colon, settles it: "docs/a:b.md" stops
    // at the slash and stays a path.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool isRemote(const std::string& p) { return remote::Split(p).remote; }

}  // namespace

// The result is only a name: it may not exist, and ".." may lead it out of the root.
// SafeDestination does the checking.
std::string LocalPath(const std::string& root, const std::string& docPath, std::string_view dest) {
  // The fragment and the query are not part of the file.
  dest = dest.substr(0, dest.find('#'));
  if (hasScheme(dest)) return "";
  if (dest.starts_with("//")) {
    std::string_view rest = dest.substr(2);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty()) return "";
    // An empty host leaves a path from the root: "///a.md" becomes "/a.md". A bare "//" becomes
    // empty and is refused below.
    dest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  dest = dest.substr(0, dest.find('?'));
  // Decoded after the cuts, so an escaped "#" or "?" stays in the name: "a%23b.md" names "a#b.md".
  auto path = unescapePath(dest);
  if (!path || path->empty()) return "";
  bool remoteDoc = isRemote(root) || isRemote(docPath);
  // A leading slash means the workspace root: "/img/a.png" under "/w" is "/w/img/a.png". The IsAbs
  // test also catches a drive path whose colon was escaped and so passed hasScheme.
  if (path->front() == '/' || (!remoteDoc && base::filepath::IsAbs(*path))) {
    std::string base = root.empty() ? "/" : root;
    return remoteDoc ? base::posixpath::Join(base, *path)
                     : base::filepath::Join(base, base::filepath::FromSlash(*path));
  }
  if (remoteDoc) return base::posixpath::Join(base::posixpath::Dir(docPath), *path);
  return base::filepath::Join(base::filepath::Dir(docPath), base::filepath::FromSlash(*path));
}

std::string SafeDestination(const std::string& root, const std::string& docPath, std::string_view dest) {
  std::string local = LocalPath(root, docPath, dest);
  if (root.empty() || local.empty()) return "";
  if (isRemote(root)) {
    auto under = vfs::ResolveUnder(root, local, false);
    return under ? *under : "";
  }
  // Both sides are resolved, or a root that is itself reached through a link would not match its
  // own files.
  auto r = physicalpath::Resolve(root);
  auto p = physicalpath::Resolve(local);
  if (!r || !p) return "";
  auto rel = base::filepath::Rel(*r, *p);
  if (!rel || base::filepath::IsAbs(*rel)) return "";
  std::string slashed = base::filepath::ToSlash(*rel);
  // Tested with the slash, so a folder inside the root named "..notes" is still accepted.
  if (slashed == ".." || slashed.starts_with("../")) return "";
  // Whole parts are compared at every depth: "sub/.GIT/config" is refused, ".gitignore" is not.
  for (const std::string& part : base::Split(slashed, "/")) {
    if (base::EqualFoldASCII(part, ".git")) return "";
  }
  // Lstat follows no link. The path is already resolved, so a link found here is refused as not
  // regular.
  auto st = base::Lstat(*p);
  if (!st || !st->IsRegular()) return "";
  return *p;
}

base::Result<std::string> ReadImage(const std::string& path) {
  if (isRemote(path)) return vfs::ReadFileLimit(path, kMaxImageFile);
  // Examined before it is opened, so a pipe or device never blocks the reader.
  auto st = base::Stat(path);
  if (!st || !st->IsRegular() || st->size > kMaxImageFile)
    return base::Fail("preview image is not a small regular file");
  // The limit is given again because the file may have grown since Stat.
  auto data = base::ReadFileLimit(path, kMaxImageFile);
  if (!data && base::Is(data.error(), base::kTooLarge)) return base::Fail("preview image exceeds 8 MiB");
  return data;
}

base::Result<Decoded> DecodeImage(const std::string& path) {
  auto data = ReadImage(path);
  if (!data) return base::Fail(data.error());
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data()), data->size());
  auto head = imageview::ProbeSize(bytes);
  if (!head) return base::Fail(head.error());
  int64_t w = head->width, h = head->height;
  // The sides are tested before the product, which is taken in 64 bits. Both limits matter: 4096
  // by 1000 passes each side but has 4,096,000 pixels and fails.
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
    return base::Fail("preview image exceeds pixel limit");
  }
  auto bmp = navo::ui::DecodeBitmap(bytes);
  if (!bmp) return base::Fail(bmp.error());
  Decoded d;
  // The size comes from the decoded bitmap, not the header, and is read before the move below
  // empties bmp.
  d.w = (*bmp)->w;
  d.h = (*bmp)->h;
  d.bitmap = std::move(*bmp);
  d.bytes = static_cast<int64_t>(data->size());
  return d;
}

}  // namespace oskel::markdown
