/*
 * Finds the spelling the program already uses for a folder or file that arrives under another
 * path. Roots are gathered by add and from the saved state, and open documents by noteDocument,
 * with finishFiles called before rebase so that saved documents count too. Folder lookups try the
 * text of all roots before physical paths, while rebase works on physical paths throughout.
 */
#include "workbench/frames/folder_lookup.h"

#include <algorithm>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "physicalpath/physicalpath.h"
#include "workbench/frames/folder_identity.h"

namespace pelko {

namespace fp = base::filepath;

namespace {

// Whether a relative path stays inside its base: not absolute and not climbing out with "..".
bool localRelative(const std::string& rel) {
  if (fp::IsAbs(rel) || !fp::VolumeName(rel).empty()) return false;
  // The separator is part of the test so that a name that merely begins with dots passes: "../x"
  // is refused, "..cache/x" is accepted.
  return rel != ".." && !rel.starts_with(std::string("..") + fp::kSeparator);
}

}  // namespace

// The first spelling of a folder is kept and later ones with the same identity are dropped. The
// order of roots matters, as lookups prefer the earlier root on a tie.
void FolderLookup::add(const std::string& root) {
  if (root.empty() || oskel::remote::Is(root) || !fp::IsAbs(root) || hasGitElement(root)) return;
  std::string id = fileIdentity(root);
  for (const std::string& r : roots) {
    if (fileIdentity(r) == id) return;
  }
  roots.push_back(root);
}

void FolderLookup::state(oskel::settings::Settings* settings) {
  if (settings == nullptr) return;
  const oskel::settings::State& st = settings->state();
  for (const std::string& p : st.ProjectOrder) add(p);
  // The layouts' map is ordered by key already.
  for (const auto& [key, layout] : st.Sessions) add(key);
}

void FolderLookup::noteDocument(const std::string& root, const std::string& path, const std::string& diskPath,
                                const std::string& diskRoot, bool unsaved) {
  if (path.empty() || oskel::remote::Is(path)) return;
  if (!diskPath.empty()) fileScopes[path] = diskPath;
  if (!diskRoot.empty()) {
    std::string key = fileIdentity(root);
    auto it = rootScopes.find(key);
    if (it == rootScopes.end()) {
      rootScopes.emplace(key, diskRoot);
    } else if (fileIdentity(it->second) != fileIdentity(diskRoot)) {
      it->second.clear();  // two documents saw two physical roots: match this root by text only
    }
  }
  (unsaved ? files : savedFiles_).push_back(path);
}

void FolderLookup::finishFiles() {
  files.insert(files.end(), savedFiles_.begin(), savedFiles_.end());
  savedFiles_.clear();
}

void FolderLookup::loadState() {
  if (stateFile.empty()) return;
  // Emptied before loading, so a state file that cannot be read is not tried again at each lookup.
  std::string path = std::exchange(stateFile, {});
  auto settings = oskel::settings::Load(path);
  if (!settings || !settings->ReadState()) return;
  state(settings.get());
}

base::Result<std::string> FolderLookup::canonical(const std::string& path) {
  if (auto it = physical.find(path); it != physical.end()) return it->second;
  // A failure returns here without being stored, so a path that appears later can still resolve.
  std::string p = TRY(physicalpath::Resolve(path));
  physical[path] = p;
  return p;
}

// A root without an entry accepts any physical path, and an emptied entry accepts none. Otherwise
// the root must still lead where its documents were read: noted as "/data/a" but now resolving to
// "/data/b", it is refused.
bool FolderLookup::matchesOpenedRoot(const std::string& root, const std::string& physicalPath) const {
  auto it = rootScopes.find(fileIdentity(root));
  if (it == rootScopes.end()) return true;
  if (it->second.empty()) return false;
  return fileIdentity(it->second) == fileIdentity(physicalPath);
}

base::Result<FolderResolution> FolderLookup::matchFolder(base::Result<FolderResolution> resolved) {
  if (!resolved || oskel::remote::Is(resolved->folder)) return resolved;
  loadState();
  std::string id = fileIdentity(resolved->folder);
  for (const std::string& root : roots) {
    if (fileIdentity(root) == id) return FolderResolution{root, resolved->repository};
  }
  // A second pass, so that a root equal in text wins over an earlier root that only leads to the
  // same place, and the disk is read only when no text fits.
  for (const std::string& root : roots) {
    auto p = physicalpath::Resolve(root);
    if (!p) continue;
    physical[root] = *p;
    if (matchesOpenedRoot(root, *p) && fileIdentity(*p) == id)
      return FolderResolution{root, resolved->repository};
  }
  return resolved;
}

base::Result<FolderResolution> FolderLookup::resolve(const std::string& folder) {
  return matchFolder(resolveFolder(folder));
}

base::Result<std::pair<std::string, std::string>> FolderLookup::resolveForStartup(const std::string& folder) {
  std::string location = TRY(resolveFolderLocation(folder));
  FolderResolution matched = TRY(matchFolder(FolderResolution{location, false}));
  return std::pair{matched.folder, location};
}

std::pair<std::string, bool> FolderLookup::rebase(const std::string& path) {
  if (oskel::remote::Is(path) || !fp::IsAbs(path)) return {path, false};
  loadState();
  // Only the parent is resolved, so the file itself need not exist yet.
  auto parent = canonical(fp::Dir(path));
  if (!parent) return {path, false};
  std::string target = fp::Join(*parent, fp::Base(path));
  std::string targetID = fileIdentity(target);

  for (const std::string& f : files) {
    if (auto scope = fileScopes.find(f); scope != fileScopes.end()) {
      if (hasFileIdentity(scope->second, targetID)) return {f, true};
      // A recorded disk path is final: the parent is not resolved again, as it may lead elsewhere
      // by now.
      continue;
    }
    auto fparent = canonical(fp::Dir(f));
    if (fparent && hasFileIdentity(fp::Join(*fparent, fp::Base(f)), targetID)) return {f, true};
  }

  std::string candidate = path;
  size_t longest = 0;
  bool found = false;
  for (const std::string& root : roots) {
    base::Result<std::string> phys =
        rootScopes.contains(fileIdentity(root)) ? physicalpath::Resolve(root) : canonical(root);
    if (!phys || !matchesOpenedRoot(root, *phys)) continue;
    auto rel = fp::Rel(*phys, target);
    if (!rel || !localRelative(*rel)) continue;
    // The deepest root wins. For the target "/data/app/x.c", with "/w" at "/data" and "/p" at
    // "/data/app", the lengths are 5 and 9, so the result is "/p/x.c".
    if (!found || phys->size() > longest) {
      candidate = *rel == "." ? root : fp::Join(root, *rel);
      longest = phys->size();
      found = true;
    }
  }
  return {candidate, fileIdentity(candidate) != fileIdentity(path)};
}

}  // namespace pelko
