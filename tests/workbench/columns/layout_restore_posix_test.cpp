// Restoring the saved layout from a record in the settings on real files: the caps, the weight
// rule, two views of one document, the kept layout when nothing came back, the image budget,
// expanded folders and a retry that never passes eight columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/crypto.h"
#include "columns_fixture.h"
#include "oskel/settings/settings.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;
namespace settings = oskel::settings;

// A window whose project folder has a saved layout. The record is stored under the project's path,
// the key that the restore looks up.
struct RestoreWindow : ColumnsWindow {
  // Runs one whole restore. The order matters: begin starts it, the wait lets its reads finish,
  // and the tick puts the result into the columns, so checks belong after the tick.
  void restore(const settings::Session& rec) {
    app.prefs().settings()->Sessions[project.Path()] = rec;
    cols().beginFileLayout(*ws);
    cols().waitRestores();
    cols().tickLayouts();
  }
  // Makes a saved tab and, by default, its file, holding the relative path and a newline. With
  // write false the disk is left alone: the tab then names a missing file, or one that was written
  // earlier.
  settings::Tab file(const std::string& rel, bool write = true) {
    if (write) project.Write(rel, rel + "\n");
    return settings::Tab{.File = rel};
  }
};

// A PNG signature and header for an image of w x h (the restore reads only the header).
std::string pngHeader(uint32_t w, uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the zero bytes, at which a plain literal would end. The 0x0d is the
  // size of the header data: 4 bytes of width, 4 of height and the 5 appended last make 13.
  b += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h}) {
    // PNG numbers are big-endian, so the highest byte goes first: 3000 is 0x0bb8 and becomes 00 00
    // 0b b8.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xff);
  }
  b += std::string("\x08\x06\0\0\0", 5);
  return b;
}

TEST(LayoutRestore, CapsColumnsTabsAndFiles) {
  {
    RestoreWindow w;
    settings::Session rec;
    // Ten columns with a file each: the last two are cut, and their files are not opened as
    // documents either.
    for (int i = 0; i < 10; ++i)
      rec.Columns.push_back({.Tabs = {w.file("c" + std::to_string(i) + ".txt")}, .Weight = 1});
    w.restore(rec);
    EXPECT_EQ(w.fc().columns.size(), 8u);
    EXPECT_EQ(w.ws->docs.size(), 8u);
  }
  {
    RestoreWindow w;
    settings::Session rec;
    settings::Column big{.Weight = 1};
    for (int i = 0; i < 300; ++i) big.Tabs.push_back(w.file("t" + std::to_string(i) + ".txt"));
    rec.Columns.push_back(big);
    // The loop above has already written t299.txt, so write is false and the file does exist. The
    // column therefore disappears because of the cap and not because its file is missing.
    rec.Columns.push_back({.Tabs = {w.file("t299.txt", false)}, .Weight = 1});  // the 300th: cut
    w.restore(rec);
    ASSERT_EQ(w.fc().columns.size(), 1u);
    EXPECT_EQ(w.fc().columns[0]->tabs.size(), 256u);
  }
  {
    RestoreWindow w;
    settings::Session rec;
    settings::Column full{.Weight = 1};
    // These 256 paths use up the file cap exactly. The next column has room for a tab, but its
    // only file is one too many, and a column left with nothing is not added.
    for (int i = 0; i < 256; ++i) full.Tabs.push_back(w.file("f" + std::to_string(i) + ".txt"));
    rec.Columns.push_back(full);
    rec.Columns.push_back({.Tabs = {w.file("extra.txt")}, .Weight = 1});  // the 257th path
    w.restore(rec);
    EXPECT_EQ(w.fc().columns.size(), 1u);
    EXPECT_EQ(w.ws->docs.size(), 256u);
  }
}

TEST(LayoutRestore, TheWeightRule) {
  RestoreWindow w;
  settings::Session rec;
  // Zero, negative and too large weights become 1. The upper limit is inclusive: 1000000 stays,
  // 2000000 does not. Fractions such as 0.25 are kept.
  const float weights[] = {0, -3, 2000000, 1000000, 0.25f};
  for (float wt : weights) rec.Columns.push_back({.Tabs = {w.file("a.txt")}, .Weight = wt});
  w.restore(rec);
  ASSERT_EQ(w.fc().columns.size(), 5u);
  const float want[] = {1, 1, 1, 1000000, 0.25f};
  for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(w.fc().columns[i]->weight, want[i]) << i;
}

TEST(LayoutRestore, OneFileInTwoColumnsIsTwoViewsOfOneDocument) {
  RestoreWindow w;
  settings::Session rec;
  settings::Tab a = w.file("a.txt");
  a.Sel = {1, 2};
  // The repeated tab within one column is dropped, while the same file in the second column gets a
  // view of its own.
  rec.Columns.push_back({.Tabs = {a, a, w.file("b.txt")}, .Active = 0, .Weight = 1});
  rec.Columns.push_back({.Tabs = {w.file("a.txt")}, .Active = 0, .Weight = 1});
  rec.Column = 1;
  w.restore(rec);
  ASSERT_EQ(w.fc().columns.size(), 2u);
  EXPECT_EQ(stripNames(*w.fc().columns[0]), (std::vector<std::string>{"a.txt", "b.txt"}));
  // Counts buffers and not views: three tabs are shown, but a.txt counts once. The status text
  // below uses the same count.
  EXPECT_EQ(w.ws->docs.size(), 2u);
  DocumentPtr left = w.fc().columns[0]->tabs[0];
  DocumentPtr right = w.fc().columns[1]->tabs[0];
  EXPECT_NE(left, right);
  EXPECT_TRUE(left->SameBuffer(right.get()));
  EXPECT_EQ(left->Selection(), (std::pair<int64_t, int64_t>{1, 2}));
  EXPECT_EQ(w.fc().column, 1);
  EXPECT_EQ(w.app.status(), "Restored 2 file buffers and 0 images");
  EXPECT_TRUE(w.ws->layout->loaded);
  EXPECT_FALSE(w.ws->layout->failed);
}

TEST(LayoutRestore, TabsBehindTheFrontComeBackWithoutBuiltViews) {
  RestoreWindow w;
  settings::Session rec;
  settings::Tab a = w.file("a.txt");
  a.Sel = {1, 3};
  a.ScrollY = 0;
  rec.Columns.push_back({.Tabs = {a, w.file("b.txt"), w.file("c.txt")}, .Active = 2, .Weight = 1});
  w.restore(rec);
  ASSERT_EQ(w.fc().columns.size(), 1u);
  ColumnPtr col = w.fc().columns[0];
  ASSERT_EQ(col->tabs.size(), 3u);
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  DocumentPtr front = col->active;
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->Name(), "c.txt");
  // Only the front tab has its view built. The others hold their text and saved selection until
  // they are activated.
  for (const DocumentPtr& d : col->tabs) EXPECT_EQ(d->ViewBuilt(), d == front) << d->Name();
  // The saved selection comes back with the view, and a's document still takes typing steps.
  DocumentPtr first = col->tabs[0];
  EXPECT_EQ(first->Selection(), (std::pair<int64_t, int64_t>{1, 3}));
  w.cols().activateMixedTab(*w.ws, col, ColumnTab::of(first));
  EXPECT_TRUE(first->ViewBuilt());
  EXPECT_EQ(first->view().sel, (oskel::editor::Sel{1, 3}));
  // Building the view late must also connect it to the document as its typist. The insert and undo
  // below check that editing works through it and returns to the text file() wrote.
  EXPECT_EQ(first->core().typist, &first->view());
  EXPECT_TRUE(first->InsertText("x"));
  EXPECT_TRUE(first->Undo());
  EXPECT_EQ(first->Text(), "a.txt\n");
}

TEST(LayoutRestore, AllFilesMissingKeepsTheLayoutAndOffersARetry) {
  RestoreWindow w;
  settings::Session rec;
  rec.Columns.push_back({.Tabs = {w.file("gone.txt", false), w.file("lost.txt", false)}, .Weight = 1});
  w.app.prefs().settings()->Sessions[w.project.Path()] = rec;
  // The record goes to disk first, so that the hash taken next covers the saved layout and any
  // later write of a changed state would show.
  ASSERT_TRUE(w.app.prefs().settings()->PersistState());
  std::string sum = base::Sha256Hex(base::ReadFile(w.statePath()).value());
  w.restore(rec);
  EXPECT_TRUE(w.ws->layout->failed);
  EXPECT_TRUE(w.fc().columns.empty());
  // Changes are not saved while the layout is kept.
  w.cols().scheduleFileLayout(*w.ws);
  // Makes the scheduled save due. Without this step the tick would have nothing to write yet, and
  // an unchanged hash would prove nothing.
  w.clock.Advance(kLayoutDelay);
  w.cols().tickLayouts();
  EXPECT_EQ(base::Sha256Hex(base::ReadFile(w.statePath()).value()), sum);
  // The banner says so; the retry with the files back restores them.
  w.project.Write("gone.txt", "back\n");
  // Both flags are reset so that the folder counts as not yet restored and the record is read
  // again. Only gone.txt is back and lost.txt is still missing, yet the attempt succeeds: one
  // returned file is enough.
  w.ws->layout->failed = false;
  w.ws->layout->loaded = false;
  w.cols().beginFileLayout(*w.ws);
  w.cols().waitRestores();
  w.cols().tickLayouts();
  EXPECT_FALSE(w.ws->layout->failed);
  EXPECT_EQ(w.ws->docs.size(), 1u);
}

// Each header claims 3000 x 3000, or 9 million pixels. Three such images fit the budget and the
// fourth pushes one bitmap out. The released image keeps its entry, its tab count and its width;
// only the bitmap goes.
TEST(LayoutRestore, FourLargeImagesReleaseTheFirstBitmap) {
  RestoreWindow w;
  settings::Session rec;
  settings::Column col{.Weight = 1};
  for (int i = 0; i < 4; ++i) {
    std::string rel = "img" + std::to_string(i) + ".png";
    w.project.Write(rel, pngHeader(3000, 3000));
    col.Tabs.push_back({.File = rel});
  }
  rec.Columns.push_back(col);
  w.restore(rec);
  ASSERT_EQ(w.ws->images.size(), 4u);
  int released = 0;
  for (const auto& image : w.ws->images) {
    EXPECT_EQ(image->width, 3000);
    released += image->bitmap ? 0 : 1;
  }
  EXPECT_EQ(released, 1);
  // The oldest of the four is the one released, however the files' reads were shared out.
  EXPECT_EQ(w.ws->images[0]->path, w.project.Path() + "/img0.png");
  EXPECT_FALSE(w.ws->images[0]->bitmap);
  EXPECT_EQ(w.app.status(), "Restored 0 file buffers and 4 images");
}

TEST(LayoutRestore, ManyFilesComeBackEachWithItsOwnTextAndPlace) {
  // More files than the restore reads at once, with missing, binary and image files among them:
  // every readable one comes back in its column and place with its own text, the others not.
  RestoreWindow w;
  settings::Session rec;
  std::map<std::string, std::string> texts;
  for (int c = 0; c < 3; ++c) {
    settings::Column col{.Active = 0, .Weight = 1};
    for (int t = 0; t < 40; ++t) {
      std::string rel = "c" + std::to_string(c) + "/t" + std::to_string(t);
      // In each column the remainders 5, 7 and 9 each match three values of t (5, 18 and 31 for
      // the first). That leaves 40 - 9 = 31 text files a column, 93 in all, and 9 images.
      if (t % 13 == 5) {
        col.Tabs.push_back(w.file(rel + ".txt", false));  // missing
        continue;
      }
      if (t % 13 == 7) {
        // The length of 3 keeps the zero byte, which makes the file binary; without it the string
        // would be just "a".
        w.project.Write(rel + ".bin", std::string("a\0b", 3));
        col.Tabs.push_back({.File = rel + ".bin"});
        continue;
      }
      if (t % 13 == 9) {
        w.project.Write(rel + ".png", pngHeader(10, 10));
        col.Tabs.push_back({.File = rel + ".png"});
        continue;
      }
      // The path makes each text unique and the filler gives each a different length, so a text
      // that lands in the wrong document is noticed.
      std::string text = rel + "\n" + std::string(static_cast<size_t>(t * 97), 'x') + "\n";
      w.project.Write(rel + ".txt", text);
      texts[w.project.Path() + "/" + rel + ".txt"] = text;
      col.Tabs.push_back({.File = rel + ".txt"});
    }
    rec.Columns.push_back(col);
  }
  w.restore(rec);
  ASSERT_EQ(w.fc().columns.size(), 3u);
  size_t docs = 0, images = 0;
  for (int c = 0; c < 3; ++c) {
    std::vector<std::string> want;
    for (int t = 0; t < 40; ++t) {
      if (t % 13 == 5 || t % 13 == 7) continue;
      // Images stay in their place between the text files in the strip, although the column keeps
      // them in a separate list.
      want.push_back("t" + std::to_string(t) + (t % 13 == 9 ? ".png" : ".txt"));
    }
    EXPECT_EQ(stripNames(*w.fc().columns[static_cast<size_t>(c)]), want) << c;
    for (const auto& doc : w.fc().columns[static_cast<size_t>(c)]->tabs) {
      // Must come before the lookup below, because operator[] would add an empty text for an
      // unknown path and change the size compared at the end.
      ASSERT_TRUE(texts.contains(doc->Path())) << doc->Path();
      EXPECT_EQ(doc->Text(), texts[doc->Path()]) << doc->Path();
      ++docs;
    }
    images += w.fc().columns[static_cast<size_t>(c)]->images.size();
  }
  EXPECT_EQ(docs, texts.size());
  EXPECT_EQ(images, 9u);
  EXPECT_EQ(w.app.status(), "Restored " + std::to_string(texts.size()) + " file buffers and 9 images");
}

TEST(LayoutRestore, ExpandedFoldersThatAreFilesOrLeaveTheRootAreDropped) {
  RestoreWindow w;
  support::TempDir outside{"pelko-cols-out-*"};
  std::filesystem::create_directories(w.project.Join("src/deep"));
  w.project.Write("file", "x");
  // The link lies inside the project but leads to a folder outside it, so "out" is dropped even
  // though it opens as a directory.
  std::filesystem::create_directory_symlink(outside.Path(), w.project.Join("out"));
  settings::Session rec;
  rec.Expanded = {"src", "src/deep", "file", "out", "missing", ".git"};
  w.restore(rec);
  // The record holds relative paths, while the window keeps absolute ones, in the saved order.
  EXPECT_EQ(w.ws->expanded, (std::vector<std::string>{w.project.Join("src"), w.project.Join("src/deep")}));
}

TEST(LayoutRestore, ARetryNeverPassesEightColumnsNorRepeatsDiffs) {
  RestoreWindow w;
  settings::Session rec;
  for (int i = 0; i < 8; ++i) {
    // Each column pairs a diff, which comes back without a file, with a missing file. The attempt
    // thus fails while already showing eight columns. The digit makes the eight diffs distinct, so
    // a repeated one would raise the count.
    rec.Columns.push_back(
        {.Tabs = {{.Diff = "commit:" + std::string(39, 'a') + std::to_string(i)}, w.file("gone.txt", false)},
         .Weight = 1});
  }
  w.restore(rec);
  ASSERT_EQ(w.fc().columns.size(), 8u);
  EXPECT_TRUE(w.ws->layout->failed);  // a file was requested and none came back
  w.ws->layout->failed = false;
  w.ws->layout->loaded = false;
  w.cols().beginFileLayout(*w.ws);
  w.cols().waitRestores();
  w.cols().tickLayouts();
  EXPECT_EQ(w.fc().columns.size(), 8u);
  size_t diffs = 0;
  for (const auto& col : w.fc().columns) diffs += col->diffs.size();
  EXPECT_EQ(diffs, 8u);
}

TEST(LayoutRestore, ARetryDoesNotRepeatAShellTheFailedAttemptShowed) {
  RestoreWindow w;
  settings::Session rec;
  rec.Columns.push_back({.Tabs = {{.File = w.project.Path(), .Terminal = true, .TerminalKind = "shell"},
                                  w.file("gone.txt", false)},
                         .Weight = 1});
  w.restore(rec);
  // Counts over all columns, so a second shell is caught whether it lands in the old column or in
  // a new one.
  auto shells = [&] {
    size_t n = 0;
    for (const auto& col : w.fc().columns) n += col->terminals.size();
    return n;
  };
  ASSERT_EQ(w.fc().columns.size(), 1u);
  ASSERT_EQ(shells(), 1u);
  EXPECT_TRUE(w.ws->layout->failed);
  // The second round starts from what a retry left behind, with gone.txt still missing, so
  // repeated retries must not add up either.
  for (int retry = 0; retry < 2; ++retry) {
    w.ws->layout->failed = false;
    w.ws->layout->loaded = false;
    w.cols().beginFileLayout(*w.ws);
    w.cols().waitRestores();
    w.cols().tickLayouts();
    // The shell is shown once; the column that would hold nothing new is not added.
    EXPECT_EQ(w.fc().columns.size(), 1u);
    EXPECT_EQ(shells(), 1u);
  }
}

TEST(LayoutRestore, AResultArrivingAfterAFileWasOpenedIsDropped) {
  RestoreWindow w;
  settings::Session rec;
  rec.Columns.push_back({.Tabs = {w.file("a.txt")}, .Weight = 1});
  // The steps of restore() are written out here because the file has to be opened between the
  // begin and the tick.
  w.app.prefs().settings()->Sessions[w.project.Path()] = rec;
  w.cols().beginFileLayout(*w.ws);
  EXPECT_TRUE(w.ws->layout->restoring);
  w.open("b.txt");  // abandons the restore
  EXPECT_FALSE(w.ws->layout->restoring);
  // The abandoned work is still allowed to finish and the tick still runs, so the late result has
  // its chance to add a.txt. Only b.txt may be there afterwards.
  w.cols().waitRestores();
  w.cols().tickLayouts();
  EXPECT_EQ(stripNames(*w.fc().columns[0]), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(w.ws->docs.size(), 1u);
}

}  // namespace
}  // namespace pelko
