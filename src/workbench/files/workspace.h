// The file workspace of one root in one logical window: the folder's file tree and explorer state,
// its open documents, the Quick Open index, its editor columns with their saved layout and closed
// stack, and the sidebar layout. The window's Files object owns one per root key; `close` ends all
// of it in a fixed order. Also the path identity rules every topic compares paths by.
//
// Threads: UI thread only. Background reads and writes never touch a workspace; they post back,
// and their completions test `closed` first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/widgets/outline.h"
#include "oskel/remote/transfer.h"
#include "oskel/settings/records.h"
#include "oskel/workspace/path_index.h"
#include "oskel/workspace/tree.h"
#include "workbench/columns/folder.h"
#include "workbench/columns/layout_path.h"
#include "workbench/files/document_list.h"

namespace pelko {

// The prefix of every loose-files key: a NUL byte, so that no folder path can equal it.
inline constexpr std::string_view kLooseFilesKey{"\0pelko:loose-files", 18};

// The single-click (preview) open an image tab was made for, until its first decode completes:
// the column's pending preview record and that column.
struct ImagePreviewOpen {
  std::shared_ptr<PreviewOpen> open;
  std::weak_ptr<FileColumn> column;
};

struct FileWorkspace {
  std::string root;  // the root key: the folder path, or the loose-files key
  bool loose = false;
  std::shared_ptr<oskel::workspace::Tree> tree;  // over an empty root for the loose files
  navo::ui::OutlineState<std::string> outline;   // the explorer's list, open folders and rows
  int treeRow = -1;  // the selected explorer row, -1 for none (the list's selected-row pointer)
  // The explorer's top rows as the tree listed them at generation treeRootsGen of treeRootsOf: read
  // again only when the tree changed, so that an idle frame copies no listing.
  std::vector<std::string> treeRoots;
  std::weak_ptr<const oskel::workspace::Tree> treeRootsOf;  // not a later tree at the same address
  int64_t treeRootsGen = -1;
  // Each explorer row's path under a number of its own (from Files), made once: the row's drag and
  // context menu callbacks then hold the number and the Files object, small enough to be built each
  // frame without allocating, and find nothing once the row is gone.
  std::map<std::string, uint64_t, std::less<>> explorerRowIDs;
  std::map<uint64_t, std::string> explorerRowPaths;
  std::string explorerLabel;  // the row label being built, its storage kept between rows
  bool focusTree = false;     // the explorer list takes focus next frame
  DocumentList docs;          // one primary view per buffer, in opening order, indexed by path identity
  DocumentPtr active;
  DocumentPtr pendingClose;  // a document whose close waits for the user's choice
  std::optional<TabCloseBatch> tabClose;
  std::string revealPath;             // the path the explorer scrolls to and selects
  std::vector<std::string> revealed;  // folders the reveal opened, in order
  std::vector<std::string> expanded;  // expanded explorer folders kept by the layout, absolute
  std::set<std::string> opening;      // paths whose document is being read
  std::set<const oskel::editor::Document*> checking;    // primary views whose disk read runs
  std::set<const oskel::editor::Document*> checkAgain;  // primary views that need one more check
  oskel::workspace::PathIndex index;                    // the Quick Open file index
  uint64_t indexVersion = 0;                            // renewed (process-wide) whenever index is replaced
  bool indexing = false;
  bool stale = true;  // the index must be listed again at the next refresh
  std::map<std::string, std::function<void(const DocumentPtr&)>> afterOpen;
  bool closed = false;
  std::map<const oskel::editor::Document*, AutoSave> autoSave;  // keyed by the primary view
  AutoSaveGate autoSaveGate;                                    // what the last full tick found
  // The source-control state (`scm`, diff tabs, git metadata) stays in the scm topic for now.
  // The shell terminals, bottom panel and `terminalClosing` stay in the remote topic for now.
  ImagePtr activeImage;
  std::vector<ImagePtr> images;
  uint64_t imageClock = 0;                          // raised on every image selection
  int imageLoads = 0;                               // image decodes running
  std::shared_ptr<struct FileOpenBatch> fileBatch;  // the running file-open batch, or none
  // Image tabs waiting for the preview open they were made for.
  std::map<ImagePtr, ImagePreviewOpen> imagePreviews;
  FolderColumns cols;
  std::unique_ptr<FileLayout> layout;
  std::deque<ClosedFile> closedTabs;  // newest first
  // The running copy into the explorer (cancelled by close), whether it involves a remote
  // location, and the local path of the last finished download.
  std::shared_ptr<oskel::remote::Progress> copyProgress;
  bool copyRemote = false;
  std::string downloaded;
  std::optional<oskel::settings::Layout> sidebar;  // the live sidebar layout, made on first use
  bool sidebarDragging = false;                    // the resize handle was dragged last frame

  bool containsDocument(const oskel::editor::Document* doc) const;
};

// Whether a document counts as unsaved: its buffer version differs from the saved one, or its
// line-ending style differs from the file's.
bool documentUnsaved(const oskel::editor::Document& doc);

// ---- path identity ----
// How paths are compared as one file, behind the columns' PathRules: the POSIX build compares
// cleaned paths exactly (letter case matters, "/" separates); the Windows rules (backslashes,
// ignored case) are the same pure functions with kWindowsPathRules.
// The identity of a path: for a remote location its host, a NUL byte and the host path; for a
// local path the lexically cleaned path, lower-cased under Windows rules only.
std::string fileIdentity(const std::string& path, const PathRules& rules = localPathRules());
// Whether fileIdentity(path, rules) == id. A clean local path under POSIX rules is its own
// identity, so the common case compares bytes without building (and allocating) the identity.
bool hasFileIdentity(std::string_view path, std::string_view id, const PathRules& rules = localPathRules());
// Whether path equals root or lies below it: root followed by the separator ("/" on POSIX, a
// backslash under Windows rules); byte for byte.
bool pathWithin(std::string_view path, std::string_view root, const PathRules& rules = localPathRules());

}  // namespace pelko
