// The names never listed and the folders never descended into.
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {

// Every name here also stands in SkippedNames, so whatever is hidden is skipped too.
bool Hidden(std::string_view name) {
  return name == ".git" || name == ".hg" || name == ".svn" || name == ".DS_Store" || name == "Thumbs.db";
}

const std::vector<std::string>& SkippedNames() {
  // Built once, on the first call, then shared by reference.
  static const std::vector<std::string> names = {
      "node_modules", ".next", ".turbo", ".cache", "__pycache__", ".venv", "target",
      ".gradle",      ".git",  ".DS_Store", ".hg", ".svn",       "Thumbs.db"};
  return names;
}

// Compares whole names, case included: "target" is skipped, "targets" and "Target" are not.
bool Skipped(std::string_view name) {
  for (const std::string& n : SkippedNames()) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace oskel::workspace
