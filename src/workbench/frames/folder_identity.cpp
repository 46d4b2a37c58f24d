/*
 * Checks paths by their text alone, without touching the disk.
 */
#include "workbench/frames/folder_identity.h"

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"

namespace pelko {

bool hasGitElement(std::string_view path) {
  size_t start = 0;
  // The last element sets start to size + 1, which ends the loop. "/a/.GIT" is read as "", "a" and
  // ".GIT", and the last one matches.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (base::ToLowerASCII(path.substr(start, end - start)) == ".git") return true;
    start = end + 1;
  }
  return false;
}

bool validFrameRoot(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  if (!base::filepath::IsAbs(path) && !oskel::remote::Is(path)) return false;
  return !hasGitElement(path);
}

}  // namespace pelko
