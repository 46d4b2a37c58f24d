// The path rules of the per-folder layout: where a stored tab path lies under a folder root,
// whether a path is inside a folder, and the stored form of a path. Pure functions over a
// PathRules seam, with a Windows and a POSIX variant; local code uses localPathRules().
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "oskel/settings/records.h"

namespace pelko {

// One platform's path rules.
struct PathRules {
  bool windows = false;
  std::string clean(std::string_view p) const;
  std::string join(std::string_view a, std::string_view b) const;
  bool isAbs(std::string_view p) const;
  base::Result<std::string> rel(std::string_view base, std::string_view target) const;
  // Whether an element names a reserved device (Windows only).
  bool reservedName(std::string_view element) const;
  char separator() const { return windows ? '\\' : '/'; }
};

inline constexpr PathRules kWindowsPathRules{.windows = true};
inline constexpr PathRules kPosixPathRules{.windows = false};
// The running platform's rules.
const PathRules& localPathRules();

// The absolute, cleaned path of a path inside the root, or empty: outside the root, the root
// itself, under a ".git" element (any case), a relative form that is not local, or a remote path
// not on the root's host below its path.
std::string layoutPath(const PathRules& rules, std::string_view root, std::string_view path);
// The root-relative path with forward slashes of an absolute path layoutPath accepts, else empty.
std::string layoutRelative(const PathRules& rules, std::string_view root, std::string_view path);
// The absolute path a stored file tab stands for, or empty.
std::string layoutTabPath(const PathRules& rules, std::string_view root, const oskel::settings::Tab& tab);
// Sets "file" and "pelkoExternal" of a tab for a path: root-relative, or with external allowed
// an absolute local path as it is, else "file" stays empty.
void fileTabPath(const PathRules& rules, std::string_view root, std::string_view path, bool external,
                 oskel::settings::Tab& tab);

}  // namespace pelko
