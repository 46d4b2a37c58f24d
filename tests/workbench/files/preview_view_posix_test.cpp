// The previews in a head-less window: the Markdown column beside its document with the header,
// the rendered blocks and the limit message; the SVG column with its size header and viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"
#include "workbench/files/preview.h"
#include "workbench/files/symbols.h"

namespace pelko {
namespace {

struct PreviewRig {
  support::TempDir project{"pelko-preview-view-*"};
  support::PostQueue main;
  support::workbench::Window r;
  FolderWorkspace* ws = nullptr;
  PreviewRig() {
    r.app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    ws = &r.app.columns().openFolder(project.Path());
  }
  DocumentPtr open(const std::string& rel, const std::string& text) {
    auto doc = r.app.columns().openFile(*ws, project.Write(rel, text));
    EXPECT_TRUE(doc.has_value());
    r.frames(1200, 800);
    return doc ? *doc : nullptr;
  }
  // Frames until the previews' renders are in and shown.
  void settle() {
    ASSERT_TRUE(support::WaitFor([&] {
      r.frames(1200, 800);
      main.Drain();
      r.app.drainPosts();
      return !r.app.previews().busy();
    }));
    main.Drain();
    r.app.drainPosts();
    r.frames(1200, 800);
  }
  bool showsPrefix(std::string_view prefix) {
    auto all = r.texts();
    return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  }
};

TEST(PreviewView, MarkdownColumnBesideTheDocument) {
  PreviewRig e;
  DocumentPtr doc =
      e.open("README.md", "# Title\n\nSome *text* and `code`.\n\n- one\n- [x] done\n\n> quoted\n");
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1200, 800);
  e.settle();
  EXPECT_TRUE(e.r.shows("MARKDOWN PREVIEW · buffer")) << ::testing::PrintToString(e.r.texts());
  EXPECT_TRUE(e.r.shows("Preview README.md"));
  EXPECT_TRUE(e.r.shows("Title"));
  // A paragraph of plain runs is one rich text: its emphasis and its code framed by thin spaces.
  EXPECT_TRUE(e.r.shows("Some text and \u2009code\u2009."));
  EXPECT_TRUE(e.r.shows("quoted"));
  EXPECT_TRUE(e.r.shows("✓"));
  EXPECT_TRUE(e.r.shows("Editor README.md"));
  // Over the limit the message replaces the preview.
  std::string big;
  while (big.size() <= kPreviewSourceLimit) big += std::string(99, 'x') + "\n";
  doc->SetText(big);
  e.r.frames(1200, 800);
  EXPECT_TRUE(e.r.shows("Markdown preview limit: 2 MiB. The source remains editable."));
  // Switched off: the column goes.
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1200, 800);
  EXPECT_FALSE(e.showsPrefix("MARKDOWN PREVIEW"));
}

TEST(PreviewView, HostileNestingDrawsAtMost32Bars) {
  PreviewRig e;
  std::string text(5000, '>');
  e.open("deep.md", text + " x\n");
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1200, 800);
  e.settle();
  EXPECT_TRUE(e.r.shows("x"));
  // The quote bars: boxes 3 wide in the guide colour, at most 32 of them.
  const oskel::theme::Palette& pal = e.r.app.chrome().palette();
  std::function<size_t(const navo::ui::Node*)> bars = [&](const navo::ui::Node* n) {
    size_t k = (n->w == 3 && n->bg == pal.GuideNow) ? 1 : 0;
    for (const navo::ui::Node* c = n->first; c != nullptr; c = c->next) k += bars(c);
    return k;
  };
  EXPECT_EQ(bars(e.r.h.e.build.root), 32u);
}

TEST(PreviewView, SVGColumnShowsSizeAndViewer) {
  PreviewRig e;
  e.open("wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="24"/>)");
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1200, 800);
  e.settle();
  EXPECT_TRUE(e.r.shows("SVG PREVIEW · 1e+06 × 24")) << ::testing::PrintToString(e.r.texts());
  EXPECT_TRUE(e.r.shows("SVG preview wide.svg"));
  EXPECT_TRUE(e.r.shows("Fit SVG"));
}

TEST(PreviewView, SVGWaitsForAValidImage) {
  PreviewRig e;
  e.open("bad.svg", "<svg");
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1200, 800);
  e.settle();
  EXPECT_TRUE(e.r.shows("Waiting for a valid SVG…"));
}

TEST(PreviewView, SymbolPickerListsIndentedHeadings) {
  PreviewRig e;
  e.open("doc.md", "# A\n## B\n");
  ASSERT_TRUE(e.r.app.commands().runCommand("go.symbol").has_value());
  ASSERT_TRUE(support::WaitFor([&] {
    e.r.frames(1200, 800);
    e.main.Drain();
    e.r.app.drainPosts();
    return e.r.shows("B");
  }));
  EXPECT_TRUE(e.r.shows("Go to Symbol"));
  EXPECT_TRUE(e.r.shows("↑ ↓ select · Enter go to · Esc close"));
  EXPECT_TRUE(e.r.shows("A"));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(PreviewView, BlockSpacingAndColumnWidth) {
  PreviewRig e;
  e.open("s.md", "First\n\nSecond\n\n- a\n- b\n\nAfter\n");
  ASSERT_TRUE(e.r.app.togglePreview().has_value());
  e.r.frames(1600, 800);
  e.settle();
  e.r.frames(1600, 800);
  const auto& prefs = e.r.app.prefs().current();
  float fs = prefs.FontSize > 0 ? prefs.FontSize : 13;
  float lh = prefs.LineHeight > 0 ? prefs.LineHeight : 1.55f;
  float d = fs * lh * 0.75f;
  const navo::ui::Node* root = e.r.h.e.build.root;
  const navo::ui::Node* first = support::workbench::findText(root, "First");
  const navo::ui::Node* second = support::workbench::findText(root, "Second");
  const navo::ui::Node* a = support::workbench::findText(root, "a");
  const navo::ui::Node* b = support::workbench::findText(root, "b");
  const navo::ui::Node* after = support::workbench::findText(root, "After");
  ASSERT_TRUE(first && second && a && b && after) << ::testing::PrintToString(e.r.texts());
  // A paragraph is one line high plus the block spacing below it.
  EXPECT_NEAR(second->y - first->y, first->h + d, 0.01);
  // Tight list items follow each other without spacing (a row is as high as its marker box, one
  // line of fs x lh, or its text); the last one gets the normal spacing below its text.
  float row = std::max(a->h, fs * lh);
  EXPECT_NEAR(b->y - a->y, row, 0.01);
  EXPECT_NEAR(after->y - b->y, std::max(fs * lh, b->h + d), 0.01);
  // The column is at most 80 digits of the body font wide.
  FolderWorkspace* ws = e.ws;
  MarkdownState* st = e.r.app.previews().findMarkdown(*ws, ws->active.get());
  ASSERT_TRUE(st && st->preview);
  EXPECT_GT(st->preview->measure, 0);
  EXPECT_LE(first->w, st->preview->measure + 0.01);
}

}  // namespace
}  // namespace pelko
