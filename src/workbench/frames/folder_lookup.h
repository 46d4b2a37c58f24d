// The folder lookup: a snapshot of the folders and files the workbench knows (every window's
// projects, folder workspaces and open documents, the stored sessions and the stored state),
// through which a path a user names is mapped onto the path under which the workbench already
// knows that folder or file: through a symbolic link, another letter case on a case-blind system
// or a trailing separator, the same folder is never opened twice under two names.
//
// Threads: built on the UI thread, then handed whole to one background task, which resolves paths
// through it (filling its caches) and drops it. It holds copies of paths only.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "workbench/frames/folder_resolve.h"

namespace oskel::settings {
class Settings;
}

namespace pelko {

class FolderLookup {
 public:
  // The known roots in the order added; never two of one identity.
  std::vector<std::string> roots;
  // Open documents of all windows: unsaved ones first, then saved ones.
  std::vector<std::string> files;
  // The settings file of the state folder while the stored state is still to be read.
  std::string stateFile;
  // Successful physical resolutions.
  std::map<std::string, std::string> physical;
  // Per open local document, the physical path recorded when it was opened.
  std::map<std::string, std::string> fileScopes;
  // Per root identity, the physical root its open documents recorded; empty when two disagreed.
  std::map<std::string, std::string> rootScopes;

  // ---- building (UI thread; never blocks) ----
  // Adds a root unless it is empty, remote, relative, has a ".git" element or is known already.
  void add(const std::string& root);
  // Adds the stored project order, then the keys of the stored layouts in text order.
  void state(oskel::settings::Settings* settings);
  // Notes one open local document of the workspace at root: its recorded physical path and root,
  // and whether it holds unsaved changes. finishFiles puts the saved ones after every unsaved one.
  void noteDocument(const std::string& root, const std::string& path, const std::string& diskPath,
                    const std::string& diskRoot, bool unsaved);
  void finishFiles();

  // ---- resolving (a background task; these touch the file system) ----
  // Reads the stored state named by stateFile once, adding its roots.
  void loadState();
  // The physical path of a path, cached on success.
  base::Result<std::string> canonical(const std::string& path);
  // Whether a root may be matched through a physical path (see rootScopes).
  bool matchesOpenedRoot(const std::string& root, const std::string& physicalPath) const;
  // The known root a resolved location names, else the location; the flag and error pass through.
  base::Result<FolderResolution> matchFolder(base::Result<FolderResolution> resolved);
  // Resolves a folder the user named and maps it onto a known root.
  base::Result<FolderResolution> resolve(const std::string& folder);
  // The start-up folder: resolved without the git check and matched; the folder and location.
  base::Result<std::pair<std::string, std::string>> resolveForStartup(const std::string& folder);
  // The path under which a file or folder is known already, and whether that differs from path.
  std::pair<std::string, bool> rebase(const std::string& path);

 private:
  std::vector<std::string> savedFiles_;
};

}  // namespace pelko
