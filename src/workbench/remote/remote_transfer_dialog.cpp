// Upload and download dialogs of a remote folder: the system's open dialog asks which local files
// go up or which local directory receives a download, and the explorer's copy moves the bytes.
// The check of a download directory runs before anything is written.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/modules.h"
#include "oskel/remote/location.h"
#include "physicalpath/physicalpath.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace remote = oskel::remote;

namespace {

// Whether any part of the path, split at either separator, is ".git" in any letter case.
bool namesGitMetadata(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  for (const std::string& part : base::Split(p, "/")) {
    if (part.size() == 4 && base::ToLowerASCII(part) == ".git") return true;
  }
  return false;
}

}  // namespace

base::Status validateDownloadDirectory(const std::string& dir) {
  if (!base::filepath::IsAbs(dir) || remote::Is(dir))
    return std::unexpected(base::Error("choose an absolute local download directory"));
  std::string physical = TRY(physicalpath::Resolve(dir));
  if (namesGitMetadata(dir) || namesGitMetadata(physical))
    return std::unexpected(base::Error("Git metadata is protected"));
  base::FileStat st = TRY(base::Stat(dir));
  if (!st.IsDir()) return std::unexpected(base::Error("download target is not a directory"));
  return base::Ok();
}

void Remote::askRemoteTransfer(FolderWorkspace* ws, const std::string& path, bool download) {
  if (ws == nullptr || ws->closed || ws != app_.columns().fileSpace() || app_.busy() ||
      !remote::Is(ws->root) || !sshOnline(ws->root))
    return;
  Application::OpenDialog dialog = app_.openDialog();
  std::string home;
  if (auto h = base::HomeDir()) home = *h;
  navo::OpenDialogOptions o;
  if (download) {
    o.Title = "Download " + base::posixpath::Base(remote::Split(path).path);
    o.ButtonLabel = "Download";
    o.DefaultPath = home.empty() ? std::string() : base::filepath::Join(home, "Downloads");
    o.Directory = true;
    o.CreateDirectories = true;
  } else {
    o.Title = "Upload to " + remote::Display(path);
    o.ButtonLabel = "Upload";
    o.DefaultPath = home;
    o.Multiple = true;
  }
  Application* window = &app_;
  const std::string root = ws->root;
  app_.job("Choosing file transfer paths…", [=](std::stop_token) -> base::Result<std::function<void()>> {
    auto chosen = dialog ? dialog(o) : navo::Dialog.Open(o);
    if (!chosen) return std::unexpected(chosen.error());
    std::vector<std::string> paths = *chosen;
    return std::function<void()>([window, root, path, download, paths] {
      FolderWorkspace* now = window->columns().fileSpace();
      if (now == nullptr || now->closed || now->root != root) return;
      if (paths.empty()) {
        window->setStatus("File transfer selection canceled");
        return;
      }
      if (download) {
        window->copyPathsInto(*now, {path}, paths.front(), true);
      } else {
        window->copyPathsInto(*now, paths, path, false);
      }
    });
  });
}

}  // namespace pelko
