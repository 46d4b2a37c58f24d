// Copies into the explorer: "Copy" and "Paste" through the clipboard, the explorer's edit keys,
// and copyPathsInto, which checks the destination and every source name before the window's job
// copies, uploads or downloads with a progress the user can cancel.
#include "workbench/files/explorer_copy.h"

#include "base/path.h"
#include "base/strings.h"
#include "oskel/filecopy/filecopy.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/remote/ssh.h"
#include "workspace/session_paths.h"

namespace pelko {
namespace {

namespace vfs = oskel::vfs;
namespace transfer = navo::transfer;

// Gives path relative to root with forward slashes. An empty result means failure, with the reason
// in err, so callers test the string and not the error.
std::string relSlash(const std::string& root, const std::string& path, base::Error* err) {
  auto rel = base::filepath::Rel(root, path);
  if (!rel) {
    *err = rel.error();
    return {};
  }
  return base::filepath::ToSlash(*rel);
}

// The base name of a source: of the host path for a remote location.
std::string sourceName(const std::string& source) {
  if (vfs::IsRemote(source)) return base::posixpath::Base(oskel::remote::Split(source).path);
  return base::filepath::Base(source);
}

// A dir of "." or "" stands for the root itself and adds no prefix: "src" and "a.txt" give
// "src/a.txt", while "." and "a.txt" give just "a.txt".
std::string joinRel(const std::string& dir, std::string_view name) {
  return dir == "." || dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

base::Status validateCopyDestination(const std::string& root, const std::string& destination,
                                     const std::vector<std::string>& sources) {
  base::Error err("");
  std::string rel = relSlash(root, destination, &err);
  if (rel.empty()) return base::Fail(err);
  // Resolving a made-up child checks the folder as the parent of an entry, even when there are no
  // sources to try below.
  TRY(workspace::ResolvePath(root, joinRel(rel, kCopyTargetProbe)));
  // Lstat looks at the entry itself, so a link that points to a folder does not pass as one.
  auto info = vfs::Lstat(destination);
  if (!info) return base::Fail(info.error());
  if (!info->IsDir()) return base::Fail("copy target is not a directory");
  for (const std::string& source : sources) {
    // A relative local path would depend on the process's working directory. Remote locations are
    // not host paths and skip this test.
    if (!vfs::IsRemote(source) && !base::filepath::IsAbs(source))
      return base::Fail("copy source must be an absolute file path");
    std::string name = sourceName(source);
    // A name that is no entry at all ("", ".", "..") would climb or stay where it is.
    if (name.empty() || name == "." || name == ".." || name == "/")
      return base::Fail("copy source must be an absolute file path");
    // With the destination "src" below root and the source "/tmp/a.txt", this resolves
    // "src/a.txt". The loop runs to its end before the caller copies, so one refused name stops
    // the whole copy and not just its own entry.
    TRY(workspace::ResolvePath(root, joinRel(rel, name)));
  }
  return base::Ok();
}

// Text and paths change under one lock, so match can never pair the text of one copy with the
// paths of another.
void RemoteClipboard::store(std::string text, std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  text_ = std::move(text);
  paths_ = std::move(paths);
}

std::vector<std::string> RemoteClipboard::match(const std::string& clipboardText) {
  std::lock_guard lock(mu_);
  // Before the first store the text is empty, and an empty clipboard would equal it; empty text
  // therefore never counts as a match.
  if (text_.empty() || clipboardText != text_) return {};
  return paths_;
}

RemoteClipboard& remoteClipboard() {
  static RemoteClipboard record;
  return record;
}

// Injected functions win over the window's. The lambdas capture services by value because the
// local variable is gone when they run.
ClipboardAccess Files::clipboard() {
  if (clipboard_) return *clipboard_;
  navo::ui::Services services = app_.services();
  return ClipboardAccess{
      .readData =
          [services](const std::vector<transfer::Format>& f) { return services.ReadClipboardData(f); },
      .readText = [services] { return services.ReadClipboard(); },
      .writeData = [services](const transfer::Data& d) { return services.WriteClipboardData(d); },
      .writeText = [services](std::string_view t) { return services.WriteClipboard(t); },
  };
}

// A purely local selection goes out as file data. One remote entry is enough to send the whole
// selection as text, with the real locations kept in remoteClipboard for a later paste.
void Files::copyFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  ClipboardAccess cb = clipboard();
  bool remote =
      std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return vfs::IsRemote(p); });
  if (!remote) {
    auto data = transfer::FileData(paths);
    // A failure to build the data and a failure to write it end in the same status, so both are
    // reported below.
    base::Status st = data ? cb.writeData(*data) : base::Status(base::Fail(data.error()));
    if (!st) app_.reportError("Copy files: " + st.error().Message());
    return;
  }
  std::vector<std::string> lines;
  // The text carries host paths only: a remote entry at /srv/a and a local /tmp/b give "/srv/a"
  // and "/tmp/b" on two lines. The host is lost here, which is why a paste needs the stored paths.
  for (const std::string& p : paths) lines.push_back(vfs::IsRemote(p) ? oskel::remote::Split(p).path : p);
  std::string text = base::Join(lines, "\n");
  // Recorded before the write, so the record is already there when the text can be read back.
  remoteClipboard().store(text, paths);
  if (auto st = cb.writeText(text); !st) app_.reportError("Copy files: " + st.error().Message());
}

// File data comes first. Plain text counts only when it equals the text of the last remote copy,
// so ordinary text on the clipboard yields no sources.
std::vector<std::string> Files::clipboardSources() {
  ClipboardAccess cb = clipboard();
  auto data = cb.readData({std::string(transfer::kFileList), std::string(transfer::kURIList)});
  if (data) {
    auto files = data->Files();
    if (files && !files->empty()) return *files;
  }
  auto text = cb.readText();
  if (!text) return {};
  return remoteClipboard().match(*text);
}

std::string Files::explorerSelection() {
  FileWorkspace* ws = current();
  // treeRow is checked against the current outline, since the row may be unset or past the end of
  // a list that has shrunk.
  if (ws == nullptr || ws->closed || ws->treeRow < 0 || ws->treeRow >= ws->outline.Rows()) return {};
  return ws->outline.Item(ws->treeRow);
}

// Returns true when the command was taken. Copy with nothing selected is not taken; paste is taken
// even without sources, and copyPathsInto then drops the empty list.
bool Files::explorerInput(navo::ui::InputEvent& ev) {
  if (ev.Kind != navo::ui::InputKind::kEditCommand || (ev.Text != "copy" && ev.Text != "paste")) return false;
  FileWorkspace* ws = current();
  if (ws == nullptr || ws->closed || ws->loose) return false;
  std::string selected = explorerSelection();
  if (ev.Text == "copy") {
    if (selected.empty()) return false;
    copyFiles({selected});
    return true;
  }
  // A selected folder takes the paste itself, a selected file passes it to its parent, and no
  // selection means the root. Without a loaded tree a folder cannot be told from a file, so its
  // parent is used.
  std::string destination = selected.empty()                        ? ws->root
                            : ws->tree && ws->tree->IsDir(selected) ? selected
                            : vfs::IsRemote(selected)               ? base::posixpath::Dir(selected)
                                                                    : base::filepath::Dir(selected);
  // Sources are read now, but the workspace is looked up again by root when the posted call runs;
  // find may then return null, which copyPathsInto accepts.
  std::vector<std::string> sources = clipboardSources();
  std::string root = ws->root;
  app_.postLater([this, root, sources, destination] { copyPathsInto(find(root), sources, destination); });
  return true;
}

void Files::copyPathsInto(FileWorkspace* ws, const std::vector<std::string>& sourcesIn,
                          const std::string& destination, bool download) {
  if (ws == nullptr || ws->closed || ws->loose || ws != current() || app_.busy() || sourcesIn.empty()) return;
  if (!app_.sshOnline(ws->root)) {
    app_.reportError("Reconnect SSH before copying files");
    return;
  }
  std::vector<std::string> sources = sourcesIn;
  auto progress = std::make_shared<oskel::remote::Progress>();
  // The same object is the handle to the running copy and its identity: finishCopy compares it to
  // tell this copy from a later one.
  ws->copyProgress = progress;
  ws->copyRemote =
      vfs::IsRemote(ws->root) ||
      std::any_of(sources.begin(), sources.end(), [](const std::string& s) { return vfs::IsRemote(s); });
  // Held for the whole job and released by finishCopy, which runs after success, failure and
  // cancellation alike.
  lockFileRoot(ws->root);
  const std::string root = ws->root;
  std::weak_ptr<Notifier> alive = notifier_;
  app_.job("Copying files into Explorer…",
           [this, alive, root, sources, destination, download,
            progress](std::stop_token) -> base::Result<std::function<void()>> {
             // Shared between the job and its completion, so entries created before an error are
             // still known when the copy ends.
             auto copied = std::make_shared<oskel::remote::Created>();
             auto run = [&]() -> base::Status {
               // A download lands outside the workspace, so its destination becomes its own root
               // for the shared check; other copies are checked against the workspace root.
               std::string validationRoot = root;
               if (download) {
                 const bool inside = vfs::IsRemote(root) && sources.size() == 1 &&
                                     !layoutPath(localPathRules(), root, sources[0]).empty();
                 if (!inside) return base::Fail("download source leaves the selected remote workspace");
                 TRY(validateDownloadDirectory(destination));
                 base::Error err("");
                 // The source's folder is resolved with a probe name: for "src/a.txt" below the
                 // root, "src/.pelko-download-source" is resolved.
                 std::string rel = relSlash(root, base::posixpath::Dir(sources[0]), &err);
                 if (rel.empty()) return base::Fail(err);
                 TRY(workspace::ResolvePath(root, joinRel(rel, kDownloadSourceProbe)));
                 // Makes a missing source fail before the transfer starts.
                 TRY(vfs::Lstat(sources[0]));
                 validationRoot = destination;
               }
               TRY(validateCopyDestination(validationRoot, destination, sources));
               *copied = oskel::filecopy::Into(sources, destination, progress.get());
               if (copied->error) return base::Fail(*copied->error);
               return base::Ok();
             };
             base::Status st = run();
             // The status is already fixed in st, so this cannot turn a finished copy into a
             // canceled one.
             progress->Cancel();
             return std::function<void()>([this, alive, root, destination, download, progress, copied, st] {
               if (alive.expired()) return;
               finishCopy(root, destination, download, progress, *copied, st);
             });
           });
}

// Releases the locks first, then shows what was created, then reports the error. A copy that
// stopped halfway therefore still reveals its entries.
void Files::finishCopy(const std::string& root, const std::string& destination, bool download,
                       const std::shared_ptr<oskel::remote::Progress>& progress,
                       const oskel::remote::Created& copied, const base::Status& st) {
  FileWorkspace* ws = find(root);
  // Clears the progress only if it is still this copy's own.
  if (ws != nullptr && ws->copyProgress == progress) {
    ws->copyProgress.reset();
    ws->copyRemote = false;
  }
  lockFileRoot("");
  if (ws != nullptr) {
    for (const DocumentPtr& doc : ws->docs) doc->SetReadOnly(false);
  }
  if (ws != nullptr && !ws->closed && !copied.paths.empty()) {
    if (download) {
      ws->downloaded = copied.paths.front();
      app_.setStatus("Downloaded " + base::filepath::Base(copied.paths.front()));
    } else {
      // The folder is opened in the outline so that the entry set as revealPath can have a row.
      if (destination != ws->root) ws->outline.Open.Add(destination);
      if (ws->tree) ws->tree->Refresh();
      ws->stale = true;
      ws->revealPath = copied.paths.front();
      app_.setStatus(fmt::format("Copied {} item(s) into Explorer", copied.paths.size()));
    }
  }
  if (!st) {
    // Cancellation is the user's choice and gets a status, not an error. It is set after the
    // "Copied" message so that it is the last one.
    if (base::Is(st.error(), base::kCanceled))
      app_.setStatus("File transfer canceled");
    else
      app_.reportError("Explorer copy: " + st.error().Message());
  }
}

// ---- the window's entries ----

bool Application::explorerInput(navo::ui::InputEvent& ev) { return files_.explorerInput(ev); }
std::string Application::explorerSelection() { return files_.explorerSelection(); }
bool Application::workspaceIsDir(std::string_view path) {
  FileWorkspace* ws = files_.current();
  return ws != nullptr && ws->tree && ws->tree->IsDir(std::string(path));
}
bool Application::askFileAction(std::string_view action, std::string_view path, std::string_view value) {
  std::optional<std::string> prefill;
  // An empty value with a path stays unset, which lets askFileAction tell "no value given" from an
  // empty one. Without a path the value is passed even when empty.
  if (!value.empty() || path.empty()) prefill = std::string(value);
  return files_.askFileAction(files_.current(), action, path, prefill);
}
void Application::openFileInWorkspace(const std::string& path) {
  FileWorkspace* ws = files_.current();
  if (ws == nullptr || ws->closed) {
    reportError("Open: workspace closed");
    return;
  }
  files_.openFile(ws, path);
}

}  // namespace pelko
