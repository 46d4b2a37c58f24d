#include "workbench/columns/layout_path.h"

#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"

namespace pelko {

std::string PathRules::clean(std::string_view p) const {
  return windows ? base::winpath::Clean(p) : base::posixpath::Clean(p);
}
std::string PathRules::join(std::string_view a, std::string_view b) const {
  return windows ? base::winpath::Join(a, b) : base::posixpath::Join(a, b);
}
bool PathRules::isAbs(std::string_view p) const {
  return windows ? base::winpath::IsAbs(p) : base::posixpath::IsAbs(p);
}
base::Result<std::string> PathRules::rel(std::string_view base, std::string_view target) const {
  return windows ? base::winpath::Rel(base, target) : base::posixpath::Rel(base, target);
}
bool PathRules::reservedName(std::string_view element) const {
  return windows && base::winpath::IsReservedName(element);
}

const PathRules& localPathRules() {
#ifdef _WIN32
  return kWindowsPathRules;
#else
  return kPosixPathRules;
#endif
}

namespace {

// Whether any element of a path, split at "/" (and at "\\" by Windows rules), passes the test.
template <typename F>
bool anyElement(const PathRules& rules, std::string_view path, F&& test) {
  std::string slashed(path);
  if (rules.windows) std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view rest = slashed;
  for (;;) {
    size_t cut = rest.find('/');
    if (test(rest.substr(0, cut))) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

// A relative form that stays inside the root as a local relative path. Backslashes, colons and
// device names only matter by Windows rules: on POSIX they are ordinary name characters.
bool localRelative(const PathRules& rules, std::string_view rel) {
  if (rel.empty() || rel == ".") return false;
  if (rel.front() == '/' || (rules.windows && rel.front() == '\\')) return false;
  if (rules.windows && rel.find(':') != std::string_view::npos) return false;
  return !anyElement(rules, rel, [&](std::string_view e) { return e == ".." || rules.reservedName(e); });
}

bool gitElement(const PathRules& rules, std::string_view rel) {
  return anyElement(rules, rel, [](std::string_view e) { return base::EqualFoldASCII(e, ".git"); });
}

}  // namespace

std::string layoutPath(const PathRules& rules, std::string_view root, std::string_view path) {
  if (path.empty() || root.empty()) return {};
  auto rootLoc = oskel::remote::Split(root);
  auto pathLoc = oskel::remote::Split(path);
  std::string rel;
  std::string cleaned;
  if (rootLoc.remote || pathLoc.remote) {
    // Remote paths are host paths with "/" rules; a remote root accepts only its own host.
    if (!rootLoc.remote) return {};
    std::string full;
    if (pathLoc.remote) {
      full = std::string(path);
    } else if (!rules.isAbs(path) && !(path.front() == '/' || path.front() == '\\')) {
      std::string slashed(path);
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      full = oskel::remote::Path(rootLoc.host, base::posixpath::Join(rootLoc.path, slashed));
    } else {
      return {};
    }
    auto loc = oskel::remote::Split(full);
    if (!loc.remote || !oskel::remote::Within(root, full)) return {};
    auto r = base::posixpath::Rel(rootLoc.path, loc.path);
    if (!r) return {};
    rel = *r;
    cleaned = oskel::remote::Path(loc.host, loc.path);
  } else {
    std::string p(path);
    if (!rules.isAbs(p)) {
      // By Windows rules a path rooted without a drive ("\\x") or with a drive but no root
      // ("C:x") names a place outside the folder: joining it under the root would read another file.
      if (rules.windows && (p.front() == '\\' || p.front() == '/' || p.find(':') != std::string::npos))
        return {};
      if (rules.windows) std::replace(p.begin(), p.end(), '/', '\\');
      p = rules.join(root, p);
    }
    cleaned = rules.clean(p);
    auto r = rules.rel(rules.clean(root), cleaned);
    if (!r) return {};
    rel = *r;
  }
  if (!localRelative(rules, rel)) return {};
  if (gitElement(rules, rel)) return {};
  return cleaned;
}

std::string layoutRelative(const PathRules& rules, std::string_view root, std::string_view path) {
  if (!rules.isAbs(path) && !oskel::remote::Is(path)) return {};
  std::string full = layoutPath(rules, root, path);
  if (full.empty()) return {};
  std::string rel;
  auto rootLoc = oskel::remote::Split(root);
  if (rootLoc.remote) {
    auto r = base::posixpath::Rel(rootLoc.path, oskel::remote::Split(full).path);
    if (!r) return {};
    rel = *r;
  } else {
    auto r = rules.rel(rules.clean(root), full);
    if (!r) return {};
    rel = *r;
  }
  if (rules.windows) std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

std::string layoutTabPath(const PathRules& rules, std::string_view root, const oskel::settings::Tab& tab) {
  if (!tab.External) return layoutPath(rules, root, tab.File);
  if (tab.File.empty() || !rules.isAbs(tab.File) || oskel::remote::Is(tab.File) || tab.Terminal ||
      !tab.Diff.empty())
    return {};
  return rules.clean(tab.File);
}

void fileTabPath(const PathRules& rules, std::string_view root, std::string_view path, bool external,
                 oskel::settings::Tab& tab) {
  tab.File = layoutRelative(rules, root, path);
  tab.External = false;
  if (tab.File.empty() && external && !oskel::remote::Is(path) && rules.isAbs(path)) {
    tab.File = std::string(path);
    tab.External = true;
  }
}

}  // namespace pelko
