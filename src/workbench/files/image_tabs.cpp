// Image tabs: opening an image file as a tab of the image column, selecting it, decoding it on a
// background task (at most two per folder, further loads wait as pending), closing and splitting
// it, and drawing its toolbar and viewer. A decode's result is dropped when the folder closed or
// the tab was closed, reloaded or moved to another path meanwhile (its generation tells).
#include <algorithm>

#include "base/path.h"
#include "fmt/printf.h"
#include "oskel/vfs/vfs.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/columns/columns.h"
#include "workbench/files/files.h"
#include "workbench/files/local_path.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// The most decodes that run at once for one folder.
constexpr int kImageDecodeSlots = 2;

}  // namespace

// Opens the path in the column chosen for images, reusing a tab of that path if this column has
// one and making a new tab otherwise. Both ways end in selectImage and then loadImage, so opening
// an image again also decodes it again. A non-empty readRoot names the folder to read from in
// place of the workspace root.
void Files::openImageRoot(FileWorkspace& ws, const std::string& path, const std::string& readRoot,
                          bool preview) {
  if (ws.closed) return;
  app_.prefs().closeSettings();
  app_.keys().closeKeybindings();
  app_.showFileView();
  Columns& cols = app_.columns();
  ColumnPtr col = cols.imageOpenColumn(ws);
  if (!col) return;
  // A single click records the column's pending preview; a kept open clears another path's, or
  // marks this path's pending one kept.
  std::shared_ptr<PreviewOpen> pending = cols.beginPreviewOpen(col, path, preview);
  for (const ImagePtr& image : col->images) {
    // Only the target column is searched, so the same path may also be open as a separate tab in
    // another column.
    if (image->path != path) continue;
    // The tab is there already: a preview open of it has nothing left to finish.
    if (pending && !ws.imagePreviews.contains(image) && col->previewPending == pending)
      col->previewPending = nullptr;
    // Opening it kept turns its preview tab into a normal one.
    if ((!pending || pending->keep) && col->transient == ColumnTab::of(image)) {
      col->transient = {};
      cols.scheduleFileLayout(ws);
    }
    // An empty readRoot leaves the tab's earlier one in force.
    if (!readRoot.empty()) {
      image->readRoot = true;
      image->readFrom = readRoot;
    }
    selectImage(ws, image);
    loadImage(ws, image);
    return;
  }
  auto image = std::make_shared<ImageTab>();
  image->path = path;
  image->bitmap = false;
  if (!readRoot.empty()) {
    image->readRoot = true;
    image->readFrom = readRoot;
  }
  // The preview is recorded before the load starts, because finishImageLoad looks here to decide
  // whether the tab is shown or closed.
  if (pending) ws.imagePreviews[image] = ImagePreviewOpen{pending, col};
  // The tab must be listed first: selectImage and loadImage both ignore an image that is not in
  // ws.images.
  ws.images.push_back(image);
  col->insertAfterActive(ColumnTab::of(image));
  selectImage(ws, image);
  loadImage(ws, image);
}

// Without a keyboard state the answer is no.
bool Files::previewListFocused() {
  const KeyboardState* keys = app_.keys().state();
  return keys != nullptr && (keys->focus == KeyPlace::kExplorer || keys->focus == KeyPlace::kSearchResults);
}

// Takes the focus from the columns' terminals, bodies, documents and images before asking for it
// on the tree. An image flag left set would make imageView claim the focus again when it next
// draws the picture.
void Files::keepExplorerFocus(FileWorkspace& ws) {
  ws.cols.columnFocus = false;
  for (const ColumnPtr& col : ws.cols.columns) {
    col->terminalView.CancelFocus();
    col->body.CancelFocus();
    for (const DocumentPtr& doc : col->tabs) doc->ClearFocus();
    for (const ImagePtr& image : col->images) image->focus = false;
  }
  ws.focusTree = true;
}

// Selects the tab in the column that holds it, or places it in the image column when none does.
// The focus flag is a request that imageView carries out once there is a picture to focus.
void Files::selectImage(FileWorkspace& ws, const ImagePtr& image) {
  if (ws.closed || !image || std::find(ws.images.begin(), ws.images.end(), image) == ws.images.end()) return;
  Columns& cols = app_.columns();
  ColumnPtr col;
  for (const ColumnPtr& c : ws.cols.columns) {
    if (c->indexOf(ColumnTab::of(image)) >= 0) {
      col = c;
      break;
    }
  }
  if (!col) {
    col = cols.imageOpenColumn(ws);
    if (!col) return;
    col->insertAfterActive(ColumnTab::of(image));
  }
  col->selectTab(ColumnTab::of(image));
  cols.activateColumn(ws, col, true);
  noteImageSelected(ws, image);
  image->focus = true;
  cols.scheduleFileLayout(ws);
}

// Starts a decode, or notes that one is wanted: a tab already loading is marked to go again, and
// one that finds both slots taken is marked pending.
void Files::loadImage(FileWorkspace& ws, const ImagePtr& image) {
  if (ws.closed || !image || std::find(ws.images.begin(), ws.images.end(), image) == ws.images.end()) return;
  if (image->loading) {
    // Repeated requests collapse into one flag, so three reloads during a decode cause just one
    // more decode afterwards.
    image->again = true;
    return;
  }
  if (ws.imageLoads >= kImageDecodeSlots) {
    image->pending = true;
    return;
  }
  image->pending = false;
  image->loading = true;
  ++ws.imageLoads;
  // The task carries this number. closeImage raises the tab's count, which makes a result still on
  // its way recognisable as outdated.
  const int64_t generation = ++image->generation;
  // The task works on copies of the paths, and the workspace is looked up again by its root when
  // the result arrives.
  const std::string root = ws.root, path = image->path;
  const std::string readFrom = image->readRoot ? image->readFrom : std::string();
  ++inFlight_;
  auto notifier = notifier_;
  background([this, notifier, root, path, readFrom, generation, image] {
    base::Result<oskel::imageview::Image> result = [&]() -> base::Result<oskel::imageview::Image> {
      std::string from = root;
      if (!readFrom.empty()) {
        // The extra file check applies only to images read from a root other than the workspace's.
        TRY(validateLocalFile(path));
        from = readFrom;
      }
      return oskel::imageview::Load(from, path);
    }();
    // The lock covers both the null check and the post, so code that clears app under the same
    // mutex cannot come between them.
    std::lock_guard lock(notifier->mu);
    if (notifier->app == nullptr) return;
    notifier->app->post([this, root, image, generation, result = std::move(result)]() mutable {
      --inFlight_;
      finishImageLoad(root, image, generation, std::move(result));
    });
  });
}

void Files::finishImageLoad(const std::string& root, const ImagePtr& image, int64_t generation,
                            base::Result<oskel::imageview::Image> result) {
  FileWorkspace* ws = find(root);
  if (ws == nullptr) return;
  // The slot is returned first, whatever becomes of the result; then waiting loads start.
  ws->imageLoads = std::max(0, ws->imageLoads - 1);
  // Waiting tabs are started in list order until the slots are full. The loop walks a copy of the
  // list.
  auto startPending = [this, root] {
    FileWorkspace* ws = find(root);
    if (ws == nullptr || ws->closed) return;
    std::vector<ImagePtr> images = ws->images;
    for (const ImagePtr& other : images) {
      if (ws->imageLoads >= kImageDecodeSlots) break;
      if (other->pending) loadImage(*ws, other);
    }
  };
  const bool gone = std::find(ws->images.begin(), ws->images.end(), image) == ws->images.end();
  if (gone) ws->imagePreviews.erase(image);
  // An outdated result leaves the tab untouched, but its freed slot still goes to a waiting load.
  if (ws->closed || image->generation != generation || gone) {
    startPending();
    return;
  }
  image->loading = false;
  // A tab made for a preview open: shown as the column's preview tab when its open is still the
  // column's pending one and the decode succeeded; closed otherwise (a newer click replaced the
  // open, or the decode failed), so a failed or replaced preview leaves no tab behind.
  if (auto own = ws->imagePreviews.find(image); own != ws->imagePreviews.end()) {
    // The entry is copied out because erasing it from the map destroys it.
    ImagePreviewOpen open = own->second;
    ws->imagePreviews.erase(own);
    ColumnPtr col = open.column.lock();
    // selectImage asked for the image's focus when the preview was opened. Someone still moving
    // through the explorer or the search results keeps the focus there instead.
    if (ws == current() && !open.open->keep && previewListFocused()) keepExplorerFocus(*ws);
    const bool still = col && ws->cols.contains(col.get()) && col->previewPending == open.open;
    if (still && result) {
      app_.columns().finishPreviewOpen(*ws, col, ColumnTab::of(image), open.open);
    } else {
      if (still) col->previewPending = nullptr;
      closeImage(*ws, image);
      if (!result) app_.reportError("Image: " + result.error().Message());
      startPending();
      return;
    }
  }
  // A failed reload keeps the previous picture, so imageView shows the error above it. Without a
  // picture, the error text also stops imageView from retrying on each frame.
  if (!result) {
    image->err = result.error().Message();
    app_.reportError("Image: " + image->err);
  } else {
    image->err.clear();
    auto picture = std::make_shared<const oskel::imageview::Image>(std::move(*result));
    image->picture = picture;
    image->bitmap = true;
    image->width = picture->Width;
    image->height = picture->Height;
    image->view.Set(ui::ImageSource{picture->Bitmap}, static_cast<int>(picture->Width),
                    static_cast<int>(picture->Height));
    app_.columns().layoutState(*ws).failed = false;
    app_.columns().scheduleFileLayout(*ws);
    // closeImage removes this watch when the last tab of the path closes.
    if (ws->tree) ws->tree->Watch(image->path);
    trimImageCache(*ws);
  }
  // A repeat for this tab is started before the waiting ones, so it gets the freed slot first.
  if (image->again) {
    image->again = false;
    loadImage(*ws, image);
  }
  startPending();
}

// Detaches the tab from the folder and its columns, then picks what becomes active. A running
// decode is not stopped: it keeps its slot until finishImageLoad returns it, so imageLoads is not
// lowered here.
void Files::closeImage(FileWorkspace& ws, const ImagePtr& image) {
  if (!image) return;
  Columns& cols = app_.columns();
  ++image->generation;
  image->loading = image->again = image->pending = false;
  ws.imagePreviews.erase(image);
  // The tab leaves the list before the search for others of its path, or it would find itself and
  // the watch would never be removed.
  std::erase(ws.images, image);
  const bool samePath = std::any_of(ws.images.begin(), ws.images.end(),
                                    [&](const ImagePtr& other) { return other->path == image->path; });
  if (!samePath && ws.tree) ws.tree->Unwatch(image->path);
  if (!samePath) app_.forgetClosedDocuments();
  ColumnPtr current = ws.cols.currentColumn();
  const bool wasActive = ws.activeImage == image;
  // The loop walks a copy because it may erase columns from the real list.
  std::vector<ColumnPtr> columns = ws.cols.columns;
  for (const ColumnPtr& col : columns) {
    if (col->transient == ColumnTab::of(image)) col->transient = {};
    int64_t at = col->indexOf(ColumnTab::of(image));
    if (at < 0) continue;
    const bool front = col->image == image;
    std::erase(col->images, image);
    std::erase(col->order, ColumnTab::of(image));
    if (front) {
      col->image = nullptr;
      const auto& order = col->orderedTabs();
      // The tab that moves into the closed one's place is selected, or the last one if there is
      // none. Of A, B and C, closing B selects C, and closing C at index 2 selects B at index 1.
      if (!order.empty()) col->selectTab(order[std::min<size_t>(at, order.size() - 1)]);
    }
    // An emptied column goes away unless it is locked or the only one left.
    if (col->empty() && !col->locked && ws.cols.columns.size() > 1) std::erase(ws.cols.columns, col);
  }
  if (wasActive) ws.activeImage = nullptr;
  if (current && ws.cols.contains(current.get())) {
    cols.activateColumn(ws, current, wasActive);
  } else if (!ws.cols.columns.empty()) {
    // The old column index may now lie past the end: with index 2 and two columns left, it becomes
    // 1.
    int64_t index = std::clamp<int64_t>(ws.cols.column, 0, static_cast<int64_t>(ws.cols.columns.size()) - 1);
    cols.activateColumn(ws, ws.cols.columns[index], true);
  } else {
    ws.activeImage = nullptr;
  }
  // This drops only the tab's own share of the picture. A split copy holds its own pointer to it.
  image->picture.reset();
  image->bitmap = false;
  image->view.ReleaseBitmap();
  cols.scheduleFileLayout(ws);
}

// The new tab shares the decoded picture, so no second decode is needed, but it has a view of its
// own. Nothing happens at the column limit or while the application is busy.
void Files::splitImageRight(FileWorkspace& ws, const ImagePtr& image) {
  if (ws.closed || app_.busy() || !image || ws.cols.columns.size() >= kMaxColumns || ws.cols.columns.empty())
    return;
  ColumnPtr current = ws.cols.currentColumn();
  if (!current) return;
  auto copy = std::make_shared<ImageTab>();
  copy->path = image->path;
  copy->readRoot = image->readRoot;
  copy->readFrom = image->readFrom;
  copy->picture = image->picture;
  copy->bitmap = image->picture != nullptr;
  copy->width = image->width;
  copy->height = image->height;
  copy->err = image->err;
  if (copy->picture)
    copy->view.Set(ui::ImageSource{copy->picture->Bitmap}, static_cast<int>(copy->width),
                   static_cast<int>(copy->height));
  ws.images.push_back(copy);
  // The two columns share the old width: a weight of 1 becomes 0.5 for each, and the others keep
  // their proportions.
  current->weight /= 2;
  auto fresh = std::make_shared<FileColumn>();
  fresh->id = ++ws.cols.nextColumn;
  fresh->weight = current->weight;
  fresh->placeTab(ColumnTab::of(copy), 0);
  fresh->selectTab(ColumnTab::of(copy));
  ws.cols.columns.insert(ws.cols.columns.begin() + ws.cols.indexOf(current.get()) + 1, fresh);
  selectImage(ws, copy);
}

// Draws the toolbar and, below it, the picture or a status text. Drawing can itself start a load,
// but only with no picture, no error and no load running or pending.
void Files::imageView(ui::Context& c, FileWorkspace& ws, const ImagePtr& image) {
  const SharedColors& colors = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // Released and never-loaded tabs decode when shown; a failed one waits for "Reload image".
  if (!image->picture && image->err.empty() && !image->loading && !image->pending) loadImage(ws, image);
  std::string label = image->path;
  if (!image->readRoot) {
    std::string rel = layoutRelative(localPathRules(), ws.root, image->path);
    if (!rel.empty()) label = rel;
  }
  if (image->picture)
    label = fmt::sprintf("%s · %d × %d · %d bytes", label, image->picture->Width, image->picture->Height,
                         image->picture->Bytes);
  // The reload handler keeps the root rather than the workspace reference, and does nothing if the
  // folder can no longer be found.
  std::string root = ws.root;
  ui::Column(c).Key(image->path + ":image-view").Grow(1).MinHeight(0).MinWidth(0).Children([&] {
    ui::Row(c).Wrap().Gap(8).Padding(4).AlignItems(ui::AlignCenter).Children([&] {
      ui::Text(c, label).SingleLine().Grow(1).MinWidth(0).FontSize(11);
      textButton(c, pal, app_.tr("Zoom out image"), {}, [image] { image->view.Zoom(-1); });
      ui::Text(c, image->view.Percent()).FontSize(11);
      textButton(c, pal, app_.tr("Zoom in image"), {}, [image] { image->view.Zoom(1); });
      textButton(c, pal, app_.tr("Fit image"), {}, [image] { image->view.Zoom(0); });
      ui::Element reload = textButton(c, pal, app_.tr("Reload image"), {}, [this, root, image] {
        if (FileWorkspace* w = find(root)) loadImage(*w, image);
      });
      if (image->loading) reload.Disabled(true);
    });
    if (!image->err.empty()) ui::Text(c, image->err).TextColor(colors.modified);
    if (image->picture) {
      ui::Element pane = image->view.Render(c, pal, "Image " + base::filepath::Base(image->path));
      pane.Grow(1);
      // The request is cleared once met, so later frames do not take the focus back. While there
      // is no picture it stays set.
      if (image->focus) {
        image->view.Focus();
        image->focus = false;
      }
      return;
    }
    ui::Column(c).Grow(1).AlignItems(ui::AlignCenter).Justify(ui::AlignCenter).Children([&] {
      ui::Text(c, app_.tr(image->err.empty() ? "Loading image…"
                                             : "Cannot show this image. The file is unchanged."))
          .TextColor(colors.muted);
    });
  });
}

}  // namespace pelko
