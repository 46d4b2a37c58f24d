// The file index of a folder: git's listing in a work tree, otherwise a pruned walk (locally by
// reading folders, on a host with find).
#include <functional>
#include <set>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/vfs/vfs.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

std::string_view lastElement(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Calls each for every NUL-separated non-empty piece of out.
void eachNul(std::string_view out, const std::function<bool(std::string_view)>& each) {
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\0', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view piece = out.substr(start, end - start);
    start = end + 1;
    if (!piece.empty() && !each(piece)) return;
  }
}

void walkLocal(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  auto entries = base::ReadDir(dir);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (out.size() >= kIndexLimit) return;
    std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.type == base::FileType::kDirectory) {
      if (Skipped(e.name)) continue;
      walkLocal(base::filepath::Join(dir, e.name), child_rel, out);
      continue;
    }
    if (Hidden(e.name)) continue;
    out.push_back(std::move(child_rel));
  }
}

}  // namespace

std::vector<std::string> gitFiles(const std::string& folder, bool& answered) {
  answered = false;
  auto inside = vfs::Output(folder, "git", {"rev-parse", "--is-inside-work-tree"});
  if (!inside || base::TrimSpace(*inside) != "true") return {};
  auto listed = vfs::Output(folder, "git",
                            {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--deduplicate"});
  if (!listed) return {};
  std::set<std::string, std::less<>> deleted;
  if (auto del = vfs::Output(folder, "git", {"ls-files", "-z", "--deleted"})) {
    eachNul(*del, [&](std::string_view p) {
      deleted.emplace(p);
      return true;
    });
  }
  std::vector<std::string> out;
  eachNul(*listed, [&](std::string_view p) {
    if (deleted.contains(p) || Hidden(lastElement(p))) return true;
    out.emplace_back(p);
    return out.size() < kIndexLimit;
  });
  answered = true;
  return out;
}

std::vector<std::string> remoteWalk(const std::string& folder) {
  std::vector<std::string> args = {".", "("};
  const auto& names = SkippedNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) args.push_back("-o");
    args.push_back("-name");
    args.push_back(names[i]);
  }
  // NUL-separated: a name may hold a line feed.
  for (const char* a : {")", "-prune", "-o", "-type", "f", "-print0"}) args.push_back(a);
  auto proc = vfs::Command(folder, "find", args);
  if (!proc) return {};
  auto result = base::Run(proc->command);
  proc->cleanup();
  if (!result) return {};
  // Unreadable folders make find fail, yet what it printed still counts.
  std::vector<std::string> out;
  eachNul(result->out, [&](std::string_view p) {
    if (!p.starts_with("./")) return true;
    p.remove_prefix(2);
    if (p.empty() || Hidden(lastElement(p))) return true;
    out.emplace_back(p);
    return out.size() < kIndexLimit;
  });
  return out;
}

std::vector<std::string> walk(const std::string& folder) {
  if (vfs::IsRemote(folder)) return remoteWalk(folder);
  std::vector<std::string> out;
  walkLocal(folder, "", out);
  return out;
}

std::vector<std::string> Index(const std::string& folder) {
  bool answered = false;
  std::vector<std::string> files = gitFiles(folder, answered);
  if (answered) return files;
  return walk(folder);
}

}  // namespace oskel::workspace
