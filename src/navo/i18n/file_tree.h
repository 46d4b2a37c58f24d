// A read-only file tree: the top-level files of a folder on disk, or files stored in the program
// (embedded at build time). Catalogs read their language files through it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace navo::i18n {

class FileTree {
 public:
  virtual ~FileTree() = default;
  // The top-level file names that match the pattern, in ascending byte order. In the pattern "*"
  // matches any run of characters without "/"; every other character matches itself.
  virtual base::Result<std::vector<std::string>> Glob(std::string_view pattern) const = 0;
  // The content of a file, by a name relative to the tree ("./en.json" and "en.json" are the same).
  virtual base::Result<std::string> ReadFile(std::string_view name) const = 0;
};

// The regular files directly inside a folder on disk; the folder is read anew on every call.
std::shared_ptr<const FileTree> DirTree(std::string dir);
// Files held in memory, for example text embedded in the program: pairs of name and content.
std::shared_ptr<const FileTree> MemoryTree(std::vector<std::pair<std::string, std::string>> files);

// Whether a name matches a pattern in which "*" matches any run of characters without "/".
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace navo::i18n
