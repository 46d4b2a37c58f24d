// Image tabs over real PNG and BMP files: opening decodes on a background task, at most two
// decodes run per folder and the rest wait, a closed tab ignores its late result, too-large
// pictures fail with the loader's message and leave the file alone, the cache keeps the front and
// active images, a split shares the picture, and the tab's body shows its size line. A single click
// opens an image as the column's preview tab once decoded (a newer click or a failed decode leaves
// no tab), and closing a tab from the strip takes it out of the folder's image cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files_fixture.h"
#include "image_files.h"
#include "input/input_harness.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

using oskel::imageview::testing::MakeBMP;
using oskel::imageview::testing::MakePNG;
using oskel::imageview::testing::PNGHeader;
using testing::FilesWindow;

// Lookup and waiting helpers shared by the ImageTabs tests. tab() compares whole path strings and
// returns null once a tab has left the workspace's list, which is how the tests recognise a closed
// tab.
struct ImageWindow : FilesWindow {
  ImagePtr tab(const std::string& path) {
    for (const ImagePtr& image : ws().images) {
      if (image->path == path) return image;
    }
    return nullptr;
  }
  // Waits until no listed tab is loading or pending. A closed tab is no longer in the list, so its
  // decode may still be running when this returns true; tests that care about that wait on
  // imageLoads instead.
  bool loaded() {
    return settle([&] {
      return std::none_of(ws().images.begin(), ws().images.end(),
                          [](const ImagePtr& i) { return i->loading || i->pending; });
    });
  }
};

TEST(ImageTabs, OpeningAPngDecodesItIntoTheFrontTab) {
  ImageWindow w;
  std::string path = w.project.Write("pic.png", MakePNG(40, 30));
  w.files().openFile(&w.ws(), path);
  ImagePtr image = w.tab(path);
  ASSERT_TRUE(image);
  // The tab exists and is marked loading as soon as openFile returns. This has to be checked
  // before loaded(), which waits for the flag to clear.
  EXPECT_TRUE(image->loading);
  ASSERT_TRUE(w.loaded());
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->Width, 40);
  EXPECT_EQ(image->picture->Height, 30);
  EXPECT_EQ(image->view.Dimensions(), (std::pair<int, int>{40, 30}));
  EXPECT_TRUE(image->err.empty());
  EXPECT_EQ(w.ws().activeImage, image);
  ColumnPtr col = w.ws().cols.currentColumn();
  ASSERT_TRUE(col);
  EXPECT_EQ(col->image, image);
  // The finished decode must give its slot back, or later images would find fewer than two free.
  EXPECT_EQ(w.ws().imageLoads, 0);
}

TEST(ImageTabs, AtMostTwoDecodesRunAndTheOthersWait) {
  ImageWindow w;
  std::vector<std::string> paths;
  // The widths run from 64 to 69, so the check at the end can tell that each picture landed in the
  // tab of its own path.
  for (int i = 0; i < 6; ++i)
    paths.push_back(w.project.Write("p" + std::to_string(i) + ".png", MakePNG(64 + i, 64)));
  for (const std::string& path : paths) w.files().openFile(&w.ws(), path);
  // Nothing has settled since the six opens, so the split is exact: two hold the slots and 6 - 2 =
  // 4 are pending.
  EXPECT_EQ(w.ws().imageLoads, 2);
  int pending = 0;
  for (const ImagePtr& image : w.ws().images) pending += image->pending ? 1 : 0;
  EXPECT_EQ(pending, 4);
  // Every result keeps the count at or below two while the waiting ones start.
  ASSERT_TRUE(w.settle([&] {
    // The check sits inside the predicate so that it runs at every poll, not just when all six
    // pictures are there.
    EXPECT_LE(w.ws().imageLoads, 2);
    return std::all_of(w.ws().images.begin(), w.ws().images.end(),
                       [](const ImagePtr& i) { return i->picture != nullptr; });
  }));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.tab(paths[i])->picture->Width, 64 + i);
}

TEST(ImageTabs, ClosingDuringADecodeIgnoresItsResultAndFreesTheSlot) {
  ImageWindow w;
  std::string a = w.project.Write("a.png", MakePNG(10, 10));
  std::string b = w.project.Write("b.png", MakePNG(11, 10));
  std::string c = w.project.Write("c.png", MakePNG(12, 10));
  for (const std::string& p : {a, b, c}) w.files().openFile(&w.ws(), p);
  // These shared pointers keep the tab objects alive after the workspace drops them, so a closed
  // tab's picture can still be examined.
  ImagePtr first = w.tab(a), third = w.tab(c);
  // With two slots taken by a and b, c has to wait. It gets its picture below only if waiting tabs
  // still get their turn after a running one is closed.
  ASSERT_TRUE(third->pending);
  w.files().closeImage(w.ws(), first);
  EXPECT_EQ(w.tab(a), nullptr);
  ASSERT_TRUE(w.loaded());
  EXPECT_FALSE(first->picture);
  EXPECT_TRUE(third->picture);
  // The closed tab's decode may still be under way once the others are shown: its result, when
  // it comes, gives its slot back and is dropped.
  EXPECT_TRUE(w.settle([&] { return w.ws().imageLoads == 0; })) << w.ws().imageLoads;
  // Checked again now that no decode is left: the earlier check may have run before the late
  // result arrived.
  EXPECT_FALSE(first->picture);
  // A negative index means that the column has no such tab, so the close must have cleared the
  // strips as well as the image list.
  for (const ColumnPtr& col : w.ws().cols.columns) EXPECT_LT(col->indexOf(ColumnTab::of(first)), 0);
}

TEST(ImageTabs, LoadFailuresAreReportedAndTheFileIsKept) {
  struct Case {
    std::string name, bytes, message;
  };
  // Each case breaks one limit alone. 9000 x 10 is only 90,000 pixels but has a side above 8192;
  // 5000 x 5000 keeps both sides below 8192 but comes to 25 million pixels.
  const std::vector<Case> cases = {
      {"huge.png", PNGHeader(9000, 10), "Image: image exceeds 8192 pixels per side or 16 megapixels"},
      {"many.png", PNGHeader(5000, 5000), "Image: image exceeds 8192 pixels per side or 16 megapixels"},
  };
  for (const Case& tc : cases) {
    // A new window per case keeps the status text and the failure count of one case out of the
    // next.
    ImageWindow w;
    std::string path = w.project.Write(tc.name, tc.bytes);
    uint64_t before = w.app.failures();
    w.files().openFile(&w.ws(), path);
    ASSERT_TRUE(w.loaded());
    ImagePtr image = w.tab(path);
    // A normal open that fails keeps its tab, with the error stored in it; a failed preview,
    // tested further down, leaves none.
    ASSERT_TRUE(image) << tc.name;
    EXPECT_EQ(w.app.status(), tc.message) << tc.name;
    EXPECT_EQ(w.app.failures(), before + 1) << tc.name;
    // The tab stores the bare loader message, while the status line puts "Image: " in front of it.
    EXPECT_EQ("Image: " + image->err, tc.message) << tc.name;
    EXPECT_FALSE(image->picture);
    // Read back in binary mode so that the comparison covers the exact bytes.
    std::ifstream in(w.project.Join(tc.name), std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, tc.bytes) << tc.name;
  }
}

TEST(ImageTabs, OpeningTheSamePathAgainReloadsTheOneTab) {
  ImageWindow w;
  std::string path = w.project.Write("same.bmp", MakeBMP(8, 6));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  // The file is rewritten with another size, so 9 x 7 below can come only from a second decode,
  // not from the picture already held.
  w.project.Write("same.bmp", MakeBMP(9, 7));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  ASSERT_EQ(w.ws().images.size(), 1u);
  ASSERT_TRUE(w.ws().images[0]->picture);
  EXPECT_EQ(w.ws().images[0]->picture->Width, 9);
  EXPECT_EQ(w.ws().images[0]->picture->Height, 7);
}

TEST(ImageTabs, TheCacheReleasesBackgroundTabsAndTheyDecodeAgainWhenSelected) {
  ImageWindow w;
  // Five 2048 x 2048 pictures: 16 MiB each decoded; a budget check on real decodes.
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i)
    paths.push_back(w.project.Write("big" + std::to_string(i) + ".png", MakePNG(2048, 2048)));
  for (const std::string& p : paths) w.files().openFile(&w.ws(), p);
  ASSERT_TRUE(w.loaded());
  // Five pictures of 2048 * 2048 * 4 bytes make 80 MiB. The budget equals two 4096 x 4096 images,
  // 128 MiB, so they fit so far.
  EXPECT_LE(decodedImageBytes(w.ws()), kImageCacheBudget);
  // Fill the budget beyond its limit by hand-made sizes: the trim spares front and active.
  for (const ImagePtr& image : w.ws().images) image->width = image->height = 4096;
  trimImageCache(w.ws());
  EXPECT_LE(decodedImageBytes(w.ws()), kImageCacheBudget);
  ImagePtr active = w.ws().activeImage;
  ASSERT_TRUE(active && active->picture);
  ImagePtr released;
  // Ends with the last tab that lost its picture; any released one would serve.
  for (const ImagePtr& image : w.ws().images) {
    if (!image->picture) released = image;
  }
  ASSERT_TRUE(released);
  // The view has its own source, which must be cleared along with the tab's picture.
  EXPECT_FALSE(released->view.hasSource());
  w.files().selectImage(w.ws(), released);
  w.files().loadImage(w.ws(), released);
  ASSERT_TRUE(w.loaded());
  EXPECT_TRUE(released->picture);
}

TEST(ImageTabs, SplitRightSharesThePictureInANewColumn) {
  ImageWindow w;
  std::string path = w.project.Write("s.png", MakePNG(20, 20));
  w.files().openFile(&w.ws(), path);
  ASSERT_TRUE(w.loaded());
  ImagePtr image = w.tab(path);
  size_t columns = w.ws().cols.columns.size();
  w.files().splitImageRight(w.ws(), image);
  ASSERT_EQ(w.ws().cols.columns.size(), columns + 1);
  ColumnPtr right = w.ws().cols.currentColumn();
  ASSERT_TRUE(right && right->image && right->image != image);
  // Compares pointers, not pixels: the new tab must hold the very same picture object, not a
  // second decode.
  EXPECT_EQ(right->image->picture, image->picture);
  EXPECT_EQ(w.ws().activeImage, right->image);
  // The split has a tab object of its own, so the list now has two entries for one file.
  EXPECT_EQ(w.ws().images.size(), 2u);
}

TEST(ImageTabs, ADroppedImageOpensThroughTheBatchDecoded) {
  ImageWindow w;
  support::TempDir outside{"pelko-image-outside-*"};
  std::string path = outside.Write("out.png", MakePNG(33, 22));
  w.files().beginFileBatch(&w.ws(), {path}, nullptr, 0, 0, true, false, {}, 0, 0);
  // Waits for the batch and the file work rather than for loaded(). The picture is asserted right
  // afterwards, so the batch must not count as finished before the image is decoded.
  ASSERT_TRUE(w.settle([&] { return !w.ws().fileBatch && !w.files().ioBusy(); }));
  ImagePtr image = w.tab(path);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->Width, 33);
  EXPECT_TRUE(image->readRoot);
  // The tab remembers the folder the file came from, here the one outside the project, and not the
  // project's root.
  EXPECT_EQ(image->readFrom, outside.Path());
}

// ---- preview opens and the strip's close ----

namespace ui = navo::ui;

// Adds explorer-style clicks and a view of the strip to the same lookup and wait helpers, for
// tests where the order of tabs and the preview slot matter.
struct ImagePreviewWindow : FilesWindow {
  ImagePtr tab(const std::string& path) {
    for (const ImagePtr& image : ws().images) {
      if (image->path == path) return image;
    }
    return nullptr;
  }
  bool loaded() {
    return settle([&] {
      return std::none_of(ws().images.begin(), ws().images.end(),
                          [](const ImagePtr& i) { return i->loading || i->pending; });
    });
  }
  // Opens a path as the explorer does: a single click (preview) or a double click (kept).
  void click(const std::string& path, bool keep) { files().openFileRoot(&ws(), path, "", !keep); }
  ColumnPtr column() { return ws().cols.currentColumn(); }
  // The paths of the column's tabs in strip order.
  std::vector<std::string> strip() {
    std::vector<std::string> out;
    for (const ColumnTab& t : column()->tabList()) out.push_back(std::filesystem::path(t.path()).filename());
    return out;
  }
};

TEST(ImagePreviews, ClicksOpenImagesAsTheColumnsPreviewTab) {
  struct Click {
    std::string name;
    bool keep;
    bool wait;  // let the decode finish before the next click
  };
  struct Case {
    std::string name;
    std::vector<Click> clicks;
    std::vector<std::string> strip;  // afterwards
    std::string preview;             // the column's preview tab, "" for none
  };
  // The strip shows whether a tab was replaced or added: clicking b after a previewed a leaves
  // only b, while after a kept a it leaves both. An empty preview name means that the last open
  // turned the tab into a kept one.
  const std::vector<Case> cases = {
      {"one click", {{"a.png", false, true}}, {"a.png"}, "a.png"},
      {"a then b, decoded between", {{"a.png", false, true}, {"b.png", false, true}}, {"b.png"}, "b.png"},
      {"a then b quickly", {{"a.png", false, false}, {"b.png", false, true}}, {"b.png"}, "b.png"},
      {"double click", {{"a.png", true, true}}, {"a.png"}, ""},
      {"click then double click while decoding",
       {{"a.png", false, false}, {"a.png", true, true}},
       {"a.png"},
       ""},
      {"click then double click", {{"a.png", false, true}, {"a.png", true, true}}, {"a.png"}, ""},
      {"kept a, then click b", {{"a.png", true, true}, {"b.png", false, true}}, {"a.png", "b.png"}, "b.png"},
  };
  for (const Case& tc : cases) {
    ImagePreviewWindow w;
    w.project.Write("a.png", MakePNG(20, 10));
    w.project.Write("b.png", MakePNG(30, 10));
    for (const Click& click : tc.clicks) {
      w.click(w.project.Join(click.name), click.keep);
      if (click.wait) {
        ASSERT_TRUE(w.loaded()) << tc.name;
      }
    }
    ASSERT_TRUE(w.column()) << tc.name;
    EXPECT_EQ(w.strip(), tc.strip) << tc.name;
    std::vector<std::string> images;
    for (const ImagePtr& i : w.ws().images) images.push_back(std::filesystem::path(i->path).filename());
    EXPECT_EQ(images, tc.strip) << tc.name;  // no tab is left behind outside the strip
    // The column's preview tab sits in transient. Its image is null when there is no image
    // preview, which maps to the "" of the cases.
    const ColumnTab& transient = w.column()->transient;
    EXPECT_EQ(transient.image ? std::filesystem::path(transient.image->path).filename().string() : "",
              tc.preview)
        << tc.name;
    // Once everything has settled, neither the column nor the workspace may still remember a
    // preview waiting for its decode, including one that a newer click overtook.
    EXPECT_EQ(w.column()->previewPending, nullptr) << tc.name;
    EXPECT_TRUE(w.ws().imagePreviews.empty()) << tc.name;
    // Being overtaken by a newer click must not be reported as a failure.
    EXPECT_EQ(w.app.failures(), 0u) << tc.name << ": " << w.app.status();
    for (const ImagePtr& i : w.ws().images) EXPECT_TRUE(i->picture) << tc.name << " " << i->path;
  }
}

TEST(ImagePreviews, AFailedPreviewLeavesNoTabAndIsReported) {
  ImagePreviewWindow w;
  std::string ok = w.project.Write("ok.png", MakePNG(8, 8));
  std::string huge = w.project.Write("huge.png", PNGHeader(9000, 10));
  w.click(ok, true);
  ASSERT_TRUE(w.loaded());
  w.click(huge, false);
  ASSERT_TRUE(w.loaded());
  EXPECT_EQ(w.tab(huge), nullptr);
  // The kept tab stays as it was: a failed preview neither replaces it nor adds to the strip.
  EXPECT_EQ(w.strip(), (std::vector<std::string>{"ok.png"}));
  EXPECT_EQ(w.app.status(), "Image: image exceeds 8192 pixels per side or 16 megapixels");
  EXPECT_EQ(w.app.failures(), 1u);
  EXPECT_EQ(w.column()->previewPending, nullptr);
  EXPECT_TRUE(w.column()->transient.empty());
}

TEST(ImagePreviews, ClosingAnImageTabFromTheStripReleasesItFromTheCache) {
  ImagePreviewWindow w;
  std::string a = w.project.Write("a.png", MakePNG(64, 32));
  std::string b = w.project.Write("b.png", MakePNG(16, 16));
  w.click(a, true);
  w.click(b, true);
  ASSERT_TRUE(w.loaded());
  // Four bytes per pixel: 64 * 32 * 4 = 8192 plus 16 * 16 * 4 = 1024, so 9216 in total. After
  // a.png is closed only the 1024 remain.
  EXPECT_EQ(decodedImageBytes(w.ws()), 64 * 32 * 4 + 16 * 16 * 4);
  ImagePtr first = w.tab(a);
  w.app.columns().closeMixedTab(w.ws(), w.column(), ColumnTab::of(first));
  EXPECT_EQ(w.tab(a), nullptr);
  EXPECT_EQ(decodedImageBytes(w.ws()), 16 * 16 * 4);
  // The test still holds the tab object, so the close itself must drop the picture instead of
  // leaving that to the object's destruction.
  EXPECT_FALSE(first->picture);
  EXPECT_EQ(w.strip(), (std::vector<std::string>{"b.png"}));
  ASSERT_FALSE(w.ws().closedTabs.empty());  // it can be reopened
  // The tab closed last is at the front of the list.
  EXPECT_EQ(w.ws().closedTabs.front().path, a);
  // Closed while its decode runs: the late result is ignored and the slot comes back.
  w.files().loadImage(w.ws(), w.tab(b));
  ImagePtr second = w.tab(b);
  // b.png was already decoded, so this shows that loadImage starts a new decode, which the close
  // below then interrupts.
  ASSERT_TRUE(second->loading);
  w.app.columns().closeMixedTab(w.ws(), w.column(), ColumnTab::of(second));
  // Waits on the slot count because the image list is now empty and loaded() would have nothing to
  // wait for.
  ASSERT_TRUE(w.settle([&] { return w.ws().imageLoads == 0; }));
  EXPECT_TRUE(w.ws().images.empty());
  EXPECT_EQ(decodedImageBytes(w.ws()), 0);
  EXPECT_FALSE(second->picture);
}

TEST(ImagePreviews, TheStripsCloseButtonClosesTheImageEverywhere) {
  support::TempDir state{"pelko-imgstrip-state-*"};
  support::TempDir project{"pelko-imgstrip-proj-*"};
  // Locals are destroyed in reverse order, so the harness goes before the app it refers to, and
  // the app before this queue and the folders.
  support::PostQueue main;
  Application app;
  ui::testing::InputHarness h{[&](ui::Context& c) { app.view(c); }};
  // Work posted for the main thread only collects in the queue here; until() below runs it.
  app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  app.prefs().setStoreRoot(state.Path());
  app.prefs().ensureSettings();
  std::string a = project.Write("a.png", MakePNG(40, 40));
  std::string b = project.Write("b.png", MakePNG(10, 10));
  app.files().openFileRoot(project.Path());
  // Taken after the folder is opened, since the pointer is dereferenced at once.
  FileWorkspace& ws = *app.files().fileSpace();
  h.host.sz = {1200, 800, 1};
  app.files().openFile(&ws, a);
  app.files().openFile(&ws, b);
  // The order within a poll matters: posted results are run first and a frame is drawn next, so
  // the predicate sees a node tree that already reflects them.
  auto until = [&](auto pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      h.frame();
      return pred();
    });
  };
  // Searches the tree of the latest frame depth first, a node before its children, and returns the
  // first exact label match or null. The inner function has to be a named std::function so that it
  // can call itself.
  auto find = [&](std::string_view label) -> const ui::Node* {
    std::function<const ui::Node*(const ui::Node*)> walk = [&](const ui::Node* n) -> const ui::Node* {
      if (n->label() == label) return n;
      for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
        if (const ui::Node* hit = walk(k)) return hit;
      }
      return nullptr;
    };
    return walk(h.e.build.root);
  };
  ASSERT_TRUE(until([&] {
    return find("Close image a.png") != nullptr && ws.images.size() == 2 &&
           std::all_of(ws.images.begin(), ws.images.end(),
                       [](const ImagePtr& i) { return i->picture != nullptr; });
  }));
  // The button is looked up again after the wait, because each poll draws a new frame.
  auto [x, y] = support::workbench::centre(find("Close image a.png"));
  h.click(x, y);
  ASSERT_TRUE(until([&] { return find("Close image a.png") == nullptr; }));
  ASSERT_EQ(ws.images.size(), 1u);
  EXPECT_EQ(ws.images[0]->path, b);
  // Only b.png still counts: 10 * 10 * 4 = 400 bytes.
  EXPECT_EQ(decodedImageBytes(ws), 10 * 10 * 4);
}

}  // namespace
}  // namespace pelko
