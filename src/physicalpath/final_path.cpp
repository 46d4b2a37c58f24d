// Windows path-name rules used by the Windows resolver, kept portable so they are tested anywhere.
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/strings.h"
#include "physicalpath/physicalpath.h"

namespace physicalpath {

namespace {
constexpr std::string_view kExtended = "\\\\?\\";
constexpr std::string_view kDevice = "\\\\.\\";
}  // namespace

std::string normalizeFinalPath(std::string_view name) {
  std::string out;
  if (name.size() >= 8 && base::EqualFoldASCII(name.substr(0, 8), "\\\\?\\UNC\\")) {
    // The eight characters cut off include the backslash after UNC, so two go back before the
    // host: \\?\UNC\host\share becomes \\host\share.
    out = "\\\\" + std::string(name.substr(8));
  } else if (name.size() >= 7 && name.starts_with(kExtended) &&
             base::winpath::VolumeName(name.substr(kExtended.size())).size() == 2) {
    out = std::string(name.substr(kExtended.size()));
  } else {
    out = std::string(name);
  }
  return base::winpath::Clean(out);
}

std::string extendedLengthPath(std::string_view abs) {
  // Must precede the UNC test, because both prefixes also start with two backslashes: \\?\C:\x
  // would otherwise become \\?\UNC\?\C:\x.
  if (abs.starts_with(kExtended) || abs.starts_with(kDevice)) return std::string(abs);
  if (abs.starts_with("\\\\")) return std::string(kExtended) + "UNC\\" + std::string(abs.substr(2));
  // Windows does not normalize names behind this prefix, so forward slashes or dot elements left
  // in abs would be taken literally.
  return std::string(kExtended) + std::string(abs);
}

}  // namespace physicalpath
