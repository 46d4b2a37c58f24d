// The places of a local work tree (its top folder, its git folder and the common git folder) read
// from the files git finds them by, without a child, where those files plainly give git's answer.
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/internal.h"
#include "oskel/remote/location.h"

namespace oskel::git {
#ifndef _WIN32
namespace {

// The largest configuration file read here: a repository's own configuration is a few hundred
// bytes; a larger one is left to git.
constexpr int64_t kMaxConfig = 64 << 10;
// The largest ".git" file or "commondir" read (one path line).
constexpr int64_t kMaxPointer = 4096;

// Whether `path` is absolute, clean and names no symbolic link at any of its elements: git prints
// the places it finds as real paths, and such a path is its own real path.
bool plainAbsolute(const std::string& path) {
  if (!path.starts_with('/') || !base::posixpath::IsClean(path)) return false;
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    auto info = base::Lstat(path.substr(0, at));
    if (!info || info->type == base::FileType::kSymlink) return false;
    if (at == std::string::npos) return true;
  }
}

// The one line of a small regular file, without its line feed; none otherwise.
std::optional<std::string> pointerLine(const std::string& path) {
  auto info = base::Lstat(path);
  if (!info || !info->IsRegular() || info->size > kMaxPointer) return std::nullopt;
  auto text = base::ReadFileLimit(path, kMaxPointer);
  if (!text) return std::nullopt;
  std::string_view line = *text;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.empty() || line.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(line);
}

// A place a pointer file names: absolute as it stands, relative from `from`; none unless the
// result is plainAbsolute.
std::optional<std::string> pointed(const std::string& from, const std::string& target) {
  std::string place = target.starts_with('/') ? target : base::posixpath::Join(from, target);
  if (!plainAbsolute(place)) return std::nullopt;
  return place;
}

bool isDir(const std::string& path) {
  auto info = base::Lstat(path);
  return info && info->IsDir();
}

// Extensions that leave the work tree, the git folder and the common folder where the files put
// them. worktreeConfig is not among them: its per-worktree file may name another work tree.
bool knownExtension(std::string_view key) {
  for (std::string_view k : {"objectformat", "noop", "preciousobjects", "partialclone", "refstorage"}) {
    if (base::EqualFoldASCII(key, k)) return true;
  }
  return false;
}

bool falseValue(std::string_view v) {
  for (std::string_view f : {"false", "no", "off", "0"}) {
    if (base::EqualFoldASCII(v, f)) return true;
  }
  return false;
}

// Whether the repository's configuration leaves the work tree where git found its git folder:
// no core.worktree, not bare, a format git 0 or 1, only extensions known here, and no include
// (whose file could say otherwise). A line not framed plainly ("key = value", a section header
// alone on its line, a comment) or a continued one makes the file not vouch. `filters`, when
// given, learns whether a "filter" section (any driver, any spelling of the name) is in the file.
bool configVouches(const std::string& path, bool* filters = nullptr) {
  auto info = base::Lstat(path);
  if (!info || !info->IsRegular() || info->size > kMaxConfig) return false;
  auto text = base::ReadFileLimit(path, kMaxConfig);
  if (!text) return false;
  std::string section;
  for (const auto& raw : base::Split(*text, "\n")) {
    std::string_view line = base::TrimSpace(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.ends_with('\\')) return false;
    if (line[0] == '[') {
      if (!line.ends_with(']')) return false;
      std::string_view name = line.substr(1, line.size() - 2);
      name = name.substr(0, name.find_first_of(" \t\"."));
      section = base::ToLowerASCII(name);
      if (section == "include" || section == "includeif") return false;
      if (section == "filter" && filters != nullptr) *filters = true;
      continue;
    }
    if (section.empty()) return false;
    size_t eq = line.find('=');
    std::string key = base::ToLowerASCII(base::TrimSpace(line.substr(0, eq)));
    std::string_view value = eq == std::string_view::npos ? "true" : base::TrimSpace(line.substr(eq + 1));
    for (char c : key) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
      if (!alnum && c != '-') return false;
    }
    if (section == "core") {
      if (key == "worktree") return false;
      if (key == "bare" && !falseValue(value)) return false;
      if (key == "repositoryformatversion" && value != "0" && value != "1") return false;
    } else if (section == "extensions" && !knownExtension(key)) {
      return false;
    }
  }
  return true;
}

// Variables of this process that could lead git elsewhere or set the work tree.
bool environmentOverrides() {
  for (const char* name :
       {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"}) {
    if (base::GetEnv(name)) return true;
  }
  return false;
}

}  // namespace
#endif

bool NoRepositoryFilterOnFiles(const std::string& common) {
#ifdef _WIN32
  (void)common;
  return false;
#else
  // The repository's scopes are its config file (and, with extensions.worktreeConfig, which is
  // not known here, a per-worktree file) and what they include (refused here); a variable of the
  // environment that sends git to another repository makes its files not these.
  if (common.empty() || remote::Is(common) || !common.starts_with('/') || environmentOverrides())
    return false;
  bool filters = false;
  return configVouches(base::posixpath::Join(common, "config"), &filters) && !filters;
#endif
}

std::optional<RepoPlaces> PlacesOnFiles(const std::string& root) {
#ifdef _WIN32
  // git prints Windows places in a spelling of its own: it is asked there.
  (void)root;
  return std::nullopt;
#else
  if (root.empty() || remote::Is(root) || environmentOverrides() || !plainAbsolute(root)) return std::nullopt;
  const std::string dotGit = base::posixpath::Join(root, ".git");
  auto info = base::Lstat(dotGit);
  if (!info) return std::nullopt;
  RepoPlaces places{root, "", ""};
  if (info->IsDir()) {
    // A repository of its own: the folder holds everything, and names no common folder.
    auto common = base::Lstat(base::posixpath::Join(dotGit, "commondir"));
    if (common || !base::Is(common.error(), base::kNotExist)) return std::nullopt;
    places.Dir = dotGit;
    places.Common = dotGit;
  } else if (info->IsRegular()) {
    // A linked worktree (or a submodule): "gitdir: <place>", and that folder's "commondir" names
    // the shared one (a submodule's folder has none).
    auto line = pointerLine(dotGit);
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!line || !line->starts_with(kPrefix)) return std::nullopt;
    auto dir = pointed(root, line->substr(kPrefix.size()));
    if (!dir || !isDir(*dir)) return std::nullopt;
    places.Dir = *dir;
    const std::string commondir = base::posixpath::Join(*dir, "commondir");
    if (auto look = base::Lstat(commondir); look) {
      auto target = pointerLine(commondir);
      if (!target) return std::nullopt;
      auto common = pointed(*dir, *target);
      if (!common || !isDir(*common)) return std::nullopt;
      places.Common = *common;
    } else if (base::Is(look.error(), base::kNotExist)) {
      places.Common = *dir;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // What git looks for before it takes a folder as a git folder, and the configuration that could
  // move the work tree.
  auto head = base::Lstat(base::posixpath::Join(places.Dir, "HEAD"));
  if (!head || !head->IsRegular()) return std::nullopt;
  if (!isDir(base::posixpath::Join(places.Common, "objects")) ||
      !isDir(base::posixpath::Join(places.Common, "refs"))) {
    return std::nullopt;
  }
  if (!configVouches(base::posixpath::Join(places.Common, "config"))) return std::nullopt;
  return places;
#endif
}

}  // namespace oskel::git
