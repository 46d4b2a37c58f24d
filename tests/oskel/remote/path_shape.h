// What is at a path, as one text to compare before and after a change on the host.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file.h"

namespace oskel::remote {

// What is at a path, for comparing before and after: a link's target; a folder's entries, each
// described the same way; a file's contents.
inline std::string Shape(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link " + base::ReadLink(path).value_or("?");
  if (!S_ISDIR(st.st_mode)) return "file " + base::ReadFile(path).value_or("?");
  std::vector<std::string> names;
  for (const auto& e : base::ReadDir(path).value_or(std::vector<base::DirEntry>{})) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  std::string out = "dir {";
  for (const auto& n : names) out += " " + n + ": " + Shape(path + "/" + n) + ";";
  return out + " }";
}

}  // namespace oskel::remote
