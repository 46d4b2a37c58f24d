// File-open batches: the one way several paths (dropped from the system or dragged inside the
// window) open into a column. The batch takes one path at a time, checks it on the UI thread,
// reads it on a background task and places its tab right of the previous one; it keeps bringing
// tabs to the front only while the user keeps looking at what it last showed. Folders met in a
// drop open as projects at the end.
#include <algorithm>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "oskel/imageview/imageview.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/files/local_path.h"
#include "workspace/session_paths.h"

namespace pelko {
namespace {

namespace vfs = oskel::vfs;

// What the background read of one path hands back.
struct BatchFile {
  std::string path;
  // At most one of doc, image, folder and err is filled; the posted callback picks its branch by
  // which one it is.
  DocumentPtr doc;
  ImagePtr image;
  std::optional<std::string> folder;
  std::optional<base::Error> err;
};

// Remote locations follow POSIX rules whatever the local platform is. Cleaning first gives the
// lock and opening checks one spelling of each path.
std::string cleanPath(const std::string& path) {
  return vfs::IsRemote(path) ? base::posixpath::Clean(path) : base::filepath::Clean(path);
}

}  // namespace

// Starts a batch; nextBatchFile then carries it from path to path. A beside of 0 uses the column
// itself, a negative one makes a new column to its left, a positive one to its right. A workspace
// runs one batch at a time.
void Files::beginFileBatch(FileWorkspace* ws, const std::vector<std::string>& paths, const ColumnPtr& column,
                           int64_t at, int beside, bool allowFolders, bool internal,
                           std::optional<SearchDropSelection> selection, int64_t line, int64_t col) {
  if (ws == nullptr || ws->closed || app_.busy() || ws != current() || paths.empty()) return;
  if (ws->fileBatch) {
    app_.reportError("Wait for the current file drop to finish");
    return;
  }
  if (column && !ws->cols.contains(column.get())) return;
  app_.columns().cancelLayoutRestore(*ws);
  auto batch = std::make_shared<FileOpenBatch>();
  batch->paths = paths;
  // This may still be empty; attachBatchFile then creates a column for the first file.
  batch->column = column ? column : app_.columns().fileOpenColumn(*ws);
  batch->at = at;
  batch->beside = beside;
  batch->allowFolders = allowFolders;
  batch->internal = internal;
  batch->selection = std::move(selection);
  batch->line = line;
  batch->col = col;
  // Column and tab in front at the start; keepBatchFocus compares against them to notice that the
  // user went elsewhere.
  batch->origin = ws->cols.currentColumn();
  if (batch->origin) batch->expected = batch->origin->activeTab();
  // Must be set before nextBatchFile, which returns at once for a batch that is not the
  // workspace's current one.
  ws->fileBatch = batch;
  app_.prefs().closeSettings();
  app_.keys().closeKeybindings();
  app_.showFileView();
  nextBatchFile(ws->root, batch);
}

// Focus only goes from true to false: once the user has looked elsewhere, the rest of the batch
// opens behind, even if they come back.
void Files::keepBatchFocus(FileWorkspace& ws, FileOpenBatch& batch) {
  if (!batch.focus) return;
  // A folder without columns has no origin: the batch keeps focus until a column shows something else.
  ColumnPtr current = ws.cols.currentColumn();
  if (&ws != this->current() || current != batch.origin ||
      (batch.origin && !(batch.origin->activeTab() == batch.expected)))
    batch.focus = false;
}

// Handles one path and arranges the next step through the window's queue, until no path is left.
// Every way out that ends the batch must reset ws->fileBatch, or later drops would be refused.
void Files::nextBatchFile(const std::string& root, const std::shared_ptr<FileOpenBatch>& batch) {
  FileWorkspace* ws = find(root);
  if (ws == nullptr || ws->closed || ws->fileBatch != batch) return;
  keepBatchFocus(*ws, *batch);
  // The column was closed meanwhile: the batch ends and its remaining paths and collected folders
  // are dropped.
  if (batch->column && !ws->cols.contains(batch->column.get())) {
    ws->fileBatch.reset();
    return;
  }
  if (batch->paths.empty()) {
    ws->fileBatch.reset();
    for (const std::string& folder : batch->folders) {
      // Tested anew for each folder: once a switch has made another workspace current, the
      // remaining folders open in the background.
      if (batch->focus && ws == current())
        app_.switchFolder(folder);
      else
        app_.frames().openFolderBackground(folder, true);
    }
    return;
  }
  std::string path = cleanPath(batch->paths.front());
  // Removed before the checks, so a refused path is passed over and not tried again.
  batch->paths.erase(batch->paths.begin());
  // Posts the next step instead of calling it, so a long run of refused paths does not nest calls.
  auto skip = [&](std::string message) {
    app_.reportError(std::move(message));
    app_.post([this, root, batch] { nextBatchFile(root, batch); });
  };
  if (sourcePathLocked(path) || ws->opening.contains(path))
    return skip("Open: wait for this file's current operation to finish");
  // Local paths must be absolute. A remote one is accepted only from a drag inside the window and
  // only below this remote workspace.
  const bool local = !vfs::IsRemote(path) && base::filepath::IsAbs(path);
  if (!local && !(batch->internal && vfs::IsRemote(ws->root) && oskel::remote::Within(ws->root, path)))
    return skip("Open: choose an absolute local file path");
  const std::string identity = fileIdentity(path);
  for (const DocumentPtr& doc : ws->docs) {
    // A file that is already open is attached without a second read, so its buffer and edits stay.
    // Untitled documents have no file to compare.
    if (!doc->Untitled() && fileIdentity(doc->Path()) == identity) {
      attachBatchFile(*ws, *batch, doc, nullptr);
      app_.post([this, root, batch] { nextBatchFile(root, batch); });
      return;
    }
  }
  // The path and the counter are taken together here and given back together in the posted
  // callback.
  ws->opening.insert(path);
  ++inFlight_;
  auto notifier = notifier_;
  // Copied out because the batch belongs to the UI thread; the background task only passes its
  // pointer on.
  const bool internal = batch->internal, allowFolders = batch->allowFolders;
  background([this, notifier, root, batch, path, internal, allowFolders] {
    BatchFile out{.path = path};
    auto read = [&]() -> base::Status {
      // The folder the file is read through: the workspace root, or the file's own folder when it
      // lies outside. With root /w, /tmp/a.txt is read through /tmp.
      std::string readRoot = root;
      if (internal) {
        if (layoutRelative(localPathRules(), root, path).empty() && !vfs::IsRemote(path))
          return base::Fail("file drop is outside its workspace");
        auto rel = base::filepath::Rel(root, path);
        if (!rel) return base::Fail(rel.error());
        TRY(workspace::ResolvePath(root, base::filepath::ToSlash(*rel)));
      } else {
        // A failed Stat is not reported here; the path goes on to validateLocalFile, which gives
        // the error.
        auto info = vfs::Stat(path);
        if (info && info->IsDir()) {
          if (!allowFolders) return base::Fail("choose a file");
          out.folder = path;
          return base::Ok();
        }
        TRY(validateLocalFile(path));
        if (layoutPath(localPathRules(), root, path).empty()) readRoot = base::filepath::Dir(path);
      }
      if (oskel::imageview::IsImage(path)) {
        auto picture =
            std::make_shared<const oskel::imageview::Image>(TRY(oskel::imageview::Load(readRoot, path)));
        auto image = std::make_shared<ImageTab>();
        image->path = path;
        image->readRoot = readRoot != root;
        if (image->readRoot) image->readFrom = readRoot;
        image->picture = picture;
        image->width = picture->Width;
        image->height = picture->Height;
        image->view.Set(navo::ui::ImageSource{picture->Bitmap}, static_cast<int>(picture->Width),
                        static_cast<int>(picture->Height));
        out.image = image;
        return base::Ok();
      }
      out.doc = TRY(oskel::editor::Open(readRoot, path, [notifier] {
        std::lock_guard lock(notifier->mu);
        if (notifier->app != nullptr) notifier->app->post([] {});
      }));
      return base::Ok();
    };
    if (auto st = read(); !st) out.err = st.error();
    // The lock covers both the test and the post, so the app pointer cannot be cleared between
    // them by code that takes the same lock.
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, root, batch, out = std::move(out)] {
      // Undone before any return, so a dropped result leaves neither the counter nor the opening
      // entry behind.
      --inFlight_;
      FileWorkspace* ws = find(root);
      if (ws != nullptr) ws->opening.erase(out.path);
      // The read took time, so everything nextBatchFile had checked may have changed: workspace,
      // batch, column and path lock.
      const bool dropped = ws == nullptr || ws->closed || ws->fileBatch != batch ||
                           (batch->column && !ws->cols.contains(batch->column.get())) ||
                           sourcePathLocked(out.path);
      if (dropped) {
        // The document was never attached to the workspace, so it has to be closed here.
        if (out.doc) out.doc->Close();
        if (ws != nullptr && ws->fileBatch == batch) ws->fileBatch.reset();
        return;
      }
      if (out.err) {
        app_.reportError("Open: " + out.err->Message());
      } else if (out.folder) {
        batch->folders.push_back(*out.folder);
      } else {
        attachBatchFile(*ws, *batch, out.doc, out.image);
      }
      // Also reached after an error or a folder: one bad path does not end the batch.
      nextBatchFile(root, batch);
    });
  });
}

// Places one document or image, creating the column first if needed, and moves batch.at and the
// focus record on for the next file.
void Files::attachBatchFile(FileWorkspace& ws, FileOpenBatch& batch, DocumentPtr doc, ImagePtr image) {
  keepBatchFocus(ws, batch);
  Columns& cols = app_.columns();
  if (!batch.column || batch.beside != 0) {
    if (ws.cols.columns.size() >= kMaxColumns) {
      app_.reportError("At most eight columns can be open");
      // A document the workspace already holds stays open; only one freshly read for this batch is
      // closed.
      if (doc && !ws.containsDocument(doc->Primary().get())) doc->Close();
      return;
    }
    auto fresh = std::make_shared<FileColumn>();
    fresh->id = ++ws.cols.nextColumn;
    ColumnPtr current = ws.cols.currentColumn();
    if (batch.column) {
      // The new column takes half of its neighbour's weight, 1 becoming 0.5 and 0.5, so the other
      // columns keep their widths.
      batch.column->weight /= 2;
      fresh->weight = batch.column->weight;
      // From index 2, a positive beside inserts at 3; a negative one inserts at 2 and pushes the
      // old column right.
      int64_t index = ws.cols.indexOf(batch.column.get()) + (batch.beside > 0 ? 1 : 0);
      ws.cols.columns.insert(ws.cols.columns.begin() + index, fresh);
    } else {
      fresh->weight = 1;
      ws.cols.columns.push_back(fresh);
    }
    // The current column stays the same column object.
    if (current) ws.cols.column = ws.cols.indexOf(current.get());
    // Later files join this column; with beside left set, each would split off another.
    batch.column = fresh;
    batch.at = 0;
    batch.beside = 0;
  }
  ColumnPtr target = batch.column;
  ColumnTab front = target->activeTab();
  ColumnTab tab;
  bool placed = false;
  if (doc) {
    for (const DocumentPtr& open : ws.docs) {
      // The same path was opened in another buffer while this one was being read: the fresh copy
      // is closed and the open one used.
      if (open != doc && !doc->Untitled() && open->Path() == doc->Path() && !open->SameBuffer(doc.get())) {
        doc->Close();
        doc = open;
        break;
      }
    }
    DocumentPtr primary = doc->Primary() ? doc->Primary() : doc;
    if (!ws.containsDocument(primary.get())) ws.docs.push_back(primary);
    // Asked before showDocumentIn, which may add the tab itself. A tab that was already there
    // keeps its place; a new one goes to batch.at.
    placed = std::any_of(target->tabs.begin(), target->tabs.end(),
                         [&](const DocumentPtr& t) { return t->SameBuffer(doc.get()); });
    DocumentPtr view = cols.showDocumentIn(ws, target, doc, false);
    tab = ColumnTab::of(view ? view : doc);
  } else if (image) {
    auto same = std::find_if(target->images.begin(), target->images.end(),
                             [&](const ImagePtr& i) { return i->path == image->path; });
    if (same != target->images.end()) {
      // The open tab takes the fresh picture; a decode of it still running is ignored.
      ImageTab& open = **same;
      ++open.generation;
      open.err.clear();
      open.loading = open.again = open.pending = false;
      open.picture = image->picture;
      open.bitmap = true;
      open.width = image->width;
      open.height = image->height;
      open.readRoot = image->readRoot;
      open.readFrom = image->readFrom;
      open.view.Set(navo::ui::ImageSource{image->picture->Bitmap}, static_cast<int>(image->width),
                    static_cast<int>(image->height));
      tab = ColumnTab::of(*same);
      placed = true;
    } else {
      ws.images.push_back(image);
      target->images.push_back(image);
      tab = ColumnTab::of(image);
    }
  } else {
    return;
  }
  if (!placed || target->indexOf(tab) < 0) {
    target->placeTab(tab, batch.at);
  }
  // If the new tab lands at index 1, the next file goes to 2, which keeps the order of the drop.
  batch.at = target->indexOf(tab) + 1;
  if (ws.tree) ws.tree->Watch(tab.path());
  if (batch.focus) {
    cols.activateMixedTab(ws, target, tab);
    if (tab.doc) {
      if (batch.line > 0) tab.doc->GoTo(batch.line, batch.col);
      if (batch.selection) selectSearchDrop(ws, tab.doc, *batch.selection);
    }
    // Records what the batch itself has just shown, or the next keepBatchFocus would take it for
    // the user's own change.
    batch.origin = target;
    batch.expected = target->activeTab();
  } else if (!front.empty()) {
    // Without focus, the tab that was in front before is put back.
    target->selectTab(front);
  }
  trimImageCache(ws);
  cols.scheduleFileLayout(ws);
}

}  // namespace pelko
