// Joining project-relative names to a folder so that the result stays inside it.
#include "base/path.h"
#include "oskel/projectlogo/detail.h"

namespace oskel::projectlogo {
namespace {

bool hasSegment(std::string_view name, std::string_view seg) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == seg) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> joinInside(Rules rules, std::string_view folder, std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // Rooted on either system, or with a drive or UNC prefix: never a name inside the folder.
  if (name[0] == '/' || name[0] == '\\' || !base::winpath::VolumeName(name).empty()) return std::nullopt;
  if (hasSegment(name, "..")) return std::nullopt;
  std::string joined;
  base::Result<std::string> rel = std::string();
  if (rules == Rules::kWindows) {
    joined = base::winpath::Join(folder, base::winpath::FromSlash(name));
    rel = base::winpath::Rel(folder, joined);
  } else {
    joined = base::posixpath::Join(folder, name);
    rel = base::posixpath::Rel(folder, joined);
  }
  if (!rel || *rel == ".." || rel->starts_with("../") || rel->starts_with("..\\")) return std::nullopt;
  return joined;
}

}  // namespace oskel::projectlogo
