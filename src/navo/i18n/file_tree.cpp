// The two read-only file trees: a folder on disk and files held in memory.
#include "navo/i18n/file_tree.h"

#include <algorithm>
#include <map>

#include "base/file.h"
#include "base/path.h"

namespace navo::i18n {

namespace {

// A name inside the tree, cleaned of redundant path elements; empty when it leaves the tree.
std::string cleanName(std::string_view name) {
  std::string c = base::posixpath::Clean(name);
  if (c == "." || c == ".." || c.starts_with("../") || c.starts_with("/")) return "";
  return c;
}

class Dir final : public FileTree {
 public:
  explicit Dir(std::string dir) : dir_(std::move(dir)) {}

  base::Result<std::vector<std::string>> Glob(std::string_view pattern) const override {
    auto entries = TRY(base::ReadDir(dir_));
    std::vector<std::string> out;
    for (const base::DirEntry& e : entries) {
      if (!MatchPattern(pattern, e.name)) continue;
      auto st = base::Stat(base::filepath::Join(dir_, e.name));
      if (st && st->IsRegular()) out.push_back(e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  base::Result<std::string> ReadFile(std::string_view name) const override {
    std::string c = cleanName(name);
    if (c.empty()) return base::Failf("open {}: invalid argument", name);
    return base::ReadFile(base::filepath::Join(dir_, c));
  }

 private:
  std::string dir_;
};

class Memory final : public FileTree {
 public:
  explicit Memory(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [name, content] : files) files_[cleanName(name)] = std::move(content);
  }

  base::Result<std::vector<std::string>> Glob(std::string_view pattern) const override {
    std::vector<std::string> out;
    for (const auto& [name, _] : files_) {
      if (!name.empty() && name.find('/') == std::string::npos && MatchPattern(pattern, name)) out.push_back(name);
    }
    return out;  // a std::map is in ascending byte order
  }

  base::Result<std::string> ReadFile(std::string_view name) const override {
    auto it = files_.find(cleanName(name));
    if (it == files_.end() || it->first.empty()) return base::Fail(base::Error(std::string(name) + ": file does not exist", base::kNotExist));
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name) {
  // Iterative wildcard matching with one back-tracking point per "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && pattern[p] == name[n] && name[n] != '/') {
      ++p;
      ++n;
    } else if (star != std::string_view::npos && name[mark] != '/') {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::shared_ptr<const FileTree> DirTree(std::string dir) { return std::make_shared<Dir>(std::move(dir)); }

std::shared_ptr<const FileTree> MemoryTree(std::vector<std::pair<std::string, std::string>> files) {
  return std::make_shared<Memory>(std::move(files));
}

}  // namespace navo::i18n
