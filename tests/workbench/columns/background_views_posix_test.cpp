// Document tabs in the background of their columns: a view that leaves the front is put away and
// built again as it was when it comes back; a view never shown is never built; edits made in
// another view of the same document reach a view that is put away. Real files, a head-less window.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

using Rig = support::workbench::Window;

std::string manyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " of a file long enough to scroll\n";
  return s;
}

struct Background {
  support::TempDir project{"pelko-cols-bg-*"};
  Rig r;
  FolderWorkspace* ws = nullptr;
  Background() { ws = &r.app.columns().openFolder(project.Path()); }
  Columns& cols() { return r.app.columns(); }
  DocumentPtr open(const std::string& rel, const std::string& text) {
    auto doc = cols().openFile(*ws, project.Write(rel, text));
    EXPECT_TRUE(doc.has_value());
    r.frames(1000);
    return doc ? *doc : nullptr;
  }
  void show(const ColumnPtr& col, const DocumentPtr& doc) {
    cols().activateMixedTab(*ws, col, ColumnTab::of(doc));
    r.frames(1000);
  }
  // Nodes showing the text (accessible labels not counted).
  size_t count(std::string_view text) { return countIn(r.h.e.build.root, text); }
  static size_t countIn(const navo::ui::Node* n, std::string_view text) {
    size_t k = n->text == text ? 1 : 0;
    for (const navo::ui::Node* c = n->first; c != nullptr; c = c->next) k += countIn(c, text);
    return k;
  }
};

TEST(BackgroundTabs, AHiddenTabKeepsCaretSelectionScrollAndUndoAcrossHideAndShow) {
  Background b;
  const std::string text = manyLines(400);
  DocumentPtr a = b.open("a.txt", text);
  DocumentPtr other = b.open("b.txt", "other\n");
  ColumnPtr col = b.ws->cols.columns[0];
  b.show(col, a);
  ASSERT_TRUE(a->ViewBuilt());
  a->SelectKeepFocus(0, 0);
  ASSERT_TRUE(a->InsertText("edited "));  // one undo step; the tab shows the dirty mark
  a->SelectKeepFocus(5000, 5012);
  b.r.frames(1000);
  a->view().scrollY = 2400;
  b.r.frames(1000);
  const oskel::settings::Tab before = a->ViewState();
  ASSERT_EQ(before.Sel, (std::array<int64_t, 2>{5000, 5012}));
  ASSERT_GT(before.ScrollY, 0);

  b.show(col, other);
  // In the background the view is put away; its tab still shows its name and dirty mark.
  EXPECT_FALSE(a->ViewBuilt());
  EXPECT_TRUE(b.r.shows("● a.txt"));
  EXPECT_EQ(a->ViewState(), before);
  EXPECT_TRUE(a->Dirty());

  b.show(col, a);
  EXPECT_TRUE(a->ViewBuilt());
  EXPECT_TRUE(b.r.shows("▸ ● a.txt"));
  EXPECT_TRUE(b.r.shows("Editor a.txt"));
  b.r.frames(1000);
  EXPECT_EQ(a->ViewState(), before);
  EXPECT_EQ(a->view().sel, (oskel::editor::Sel{5000, 5012}));
  // The undo history is the document's: the edit made before the hide is undone.
  EXPECT_TRUE(a->Undo());
  EXPECT_EQ(a->Text(), text);
  EXPECT_FALSE(a->Dirty());

  // A view with Vim on keeps its own mode and register: it stays built in the background.
  a->SetVim(true);
  b.show(col, other);
  EXPECT_TRUE(a->ViewBuilt());
  EXPECT_EQ(a->VimLabel(), "-- NORMAL --");
  EXPECT_FALSE(other->ViewBuilt() && other->VimEnabled());
}

TEST(BackgroundTabs, ATabNeverShownHasNoViewStateMade) {
  Background b;
  DocumentPtr a = b.open("a.txt", "alpha\n");
  DocumentPtr c = b.open("c.txt", "gamma\n");
  a->SelectKeepFocus(2, 4);
  b.cols().splitFileRight();  // the right column shows a view of c
  b.r.frames(1000);
  ASSERT_EQ(b.ws->cols.columns.size(), 2u);
  ColumnPtr right = b.ws->cols.columns[1];
  DocumentPtr front = right->active;
  // A view of a added behind the right column's front tab, as a restore adds its tabs.
  DocumentPtr hidden = b.cols().showDocumentIn(*b.ws, right, a, false);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(hidden, a);
  b.cols().showDocumentIn(*b.ws, right, front, false);
  b.r.frames(1000);
  // Its title shows at once, in both strips; its view is not built by the strip, the layout save
  // or the window's other per-frame work.
  EXPECT_EQ(b.count("a.txt"), 2u);
  b.cols().scheduleFileLayout(*b.ws);
  b.cols().persistFileLayout(*b.ws);
  b.r.frames(1000);
  EXPECT_FALSE(hidden->ViewBuilt());
  EXPECT_EQ(hidden->ViewState().Sel, (std::array<int64_t, 2>{2, 4}));
  const auto saved = b.cols().snapshotFileLayout(*b.ws);
  ASSERT_EQ(saved.Columns.size(), 2u);
  EXPECT_FALSE(hidden->ViewBuilt());

  b.show(right, hidden);
  EXPECT_TRUE(hidden->ViewBuilt());
  EXPECT_TRUE(b.r.shows("▸ a.txt"));
  EXPECT_EQ(hidden->view().sel, (oskel::editor::Sel{2, 4}));
}

TEST(BackgroundTabs, EditsInAnotherViewReachAHiddenTabWhenItIsShown) {
  Background b;
  DocumentPtr a = b.open("a.txt", "hello world\n");
  DocumentPtr c = b.open("c.txt", "gamma\n");
  b.cols().splitFileRight();
  ASSERT_EQ(b.ws->cols.columns.size(), 2u);
  ColumnPtr left = b.ws->cols.columns[0], right = b.ws->cols.columns[1];
  DocumentPtr rightC = right->active;
  DocumentPtr rightA = b.cols().showDocumentIn(*b.ws, right, a, false);
  ASSERT_NE(rightA, a);
  b.show(left, a);
  b.show(right, rightC);
  ASSERT_TRUE(a->ViewBuilt());
  ASSERT_FALSE(rightA->ViewBuilt());
  rightA->SelectKeepFocus(6, 11);  // "world"
  EXPECT_FALSE(rightA->ViewBuilt());

  // An edit through the left view, and a change its text area makes, observed by the next frame.
  a->SelectKeepFocus(0, 0);
  ASSERT_TRUE(a->InsertText(">> "));
  a->Buffer()->Replace(0, 0, "# ");
  b.r.frames(1000);
  EXPECT_FALSE(rightA->ViewBuilt());
  EXPECT_EQ(rightA->Selection(), (std::pair<int64_t, int64_t>{11, 16}));

  b.show(right, rightA);
  EXPECT_TRUE(rightA->ViewBuilt());
  EXPECT_EQ(rightA->Text(), "# >> hello world\n");
  EXPECT_EQ(rightA->view().sel, (oskel::editor::Sel{11, 16}));
  // The shared history undoes both changes from the right view.
  EXPECT_TRUE(rightA->Undo());
  EXPECT_TRUE(rightA->Undo());
  EXPECT_EQ(rightA->Text(), "hello world\n");
  EXPECT_FALSE(a->Dirty());
}

}  // namespace
}  // namespace pelko
