// What is at a path, as one text to compare before and after a change on the host.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file.h"
#include "oskel/remote/conn.h"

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

// What a race test makes appear at a name on the host ("$dir/$name") just before an entry is moved
// there: a folder with a file, an empty folder, a file, a link to the folder `elsewhere`. `shape`
// is what Shape gives for that name afterwards, when nothing was moved into or over it.
struct NameTaker {
  std::string shell;
  std::string shape;
};
inline std::vector<NameTaker> NameTakers(const std::string& elsewhere) {
  return {
      {"mkdir -- \"$dir/$name\" && echo taken > \"$dir/$name/inside\"", "dir { inside: file taken\n; }"},
      {"mkdir -- \"$dir/$name\"", "dir { }"},
      {"echo taken > \"$dir/$name\"", "file taken\n"},
      {"ln -s -- " + Quote(elsewhere) + " \"$dir/$name\"", "link " + elsewhere},
  };
}

}  // namespace oskel::remote
