// The editor view's paint layers in the display list and the pixels: change bars from a real git
// repository (and none once the text moved on), line numbers in the gutter, the Vim block
// cursor, the inline blame's show flag, sticky rows, and the scroll of an unfocused view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "view_window.h"

namespace oskel::editor::viewtest {
namespace {

const theme::Palette& darkPalette() { return theme::For("", true); }

DocumentPtr openFile(const std::string& root, const std::string& path, bool wrap = false) {
  auto r = Open(root, path, nullptr);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  if (!r) return nullptr;
  (*r)->Configure(monoPrefs(13, wrap), darkPalette());
  return *r;
}

bool marksCurrent(Document& d, support::PostQueue& q) {
  return support::WaitFor([&] {
    q.Drain();
    d.RefreshChanges(q.post());
    return d.Changes().version == d.Version() && !d.Changes().hunks.empty();
  });
}

bool sameRect(const navo::scene::Op& op, float x, float y, float w, float h) {
  return std::abs(op.Rect.X - x) < 0.51f && std::abs(op.Rect.Y - y) < 0.51f &&
         std::abs(op.Rect.W - w) < 0.51f && std::abs(op.Rect.H - h) < 0.51f;
}

TEST(ViewDisplay, ChangeBarsFromHeadAndNoneWhileStale) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\ntwo\nthree\nfour\nfive\n");
  repo.CommitAll("first");
  repo.Write("a.txt", "one\nTWO\nthree\nfive\nsix\n");
  const std::string root = support::RealPath(repo.Dir());
  DocumentPtr d = openFile(root, root + "/a.txt");
  ASSERT_NE(d, nullptr);
  support::PostQueue q;
  ASSERT_TRUE(marksCurrent(*d, q));
  ViewWindow w(d);
  w.frames(2);
  const theme::Palette& pal = darkPalette();
  const float G = w.area()->pad[3];
  const float L = d->view().font.lineH;
  ASSERT_FLOAT_EQ(L, 20);
  // Line 1 changed: a 3 px Modified bar at G - 7 over its row.
  const auto modified = w.fills(pal.Modified);
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_TRUE(sameRect(modified[0], G - 7, 8 + L, 3, L));
  // "four" removed above line 3: the git marks give pure deletions no line mark (only a hunk),
  // so no Removed box is drawn; its gutter button is there.
  EXPECT_TRUE(w.fills(pal.Removed).empty());
  EXPECT_NE(w.labelled("Git change line 4"), nullptr);
  // "six" added.
  const auto added = w.fills(pal.Added);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(sameRect(added[0], G - 7, 8 + 4 * L, 3, L));
  // The gutter buttons over the hunks.
  EXPECT_NE(w.labelled("Git change line 2"), nullptr);
  // An edit makes the marks stale: no marks drawn until they catch up.
  ASSERT_TRUE(d->InsertText("x"));
  w.frame();
  EXPECT_TRUE(w.fills(pal.Modified).empty());
  EXPECT_TRUE(w.fills(pal.Added).empty());
  EXPECT_TRUE(w.fills(pal.Removed).empty());
  EXPECT_EQ(w.labelled("Git change line 2"), nullptr);
  ASSERT_TRUE(marksCurrent(*d, q));
  w.frame();
  EXPECT_FALSE(w.fills(pal.Added).empty());
}

TEST(ViewDisplay, LineNumbersInkTheGutter) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string text;
  for (int i = 0; i < 60; ++i) text += "int x" + std::to_string(i) + ";\n";
  DocumentPtr d = openFile(root, support::RealPath(dir.Write("n.c", text)));
  ASSERT_NE(d, nullptr);
  ViewWindow w(d, 600, 300);
  w.frames(2);
  const navo::raster::Image img = w.render();
  const theme::Palette& pal = darkPalette();
  const float G = w.area()->pad[3];
  // Every visible row carries ink in the number column and none in the 8 px before it.
  for (int row = 0; row < 13; ++row) {
    SCOPED_TRACE(row);
    int ink = 0, before = 0;
    for (int y = 8 + row * 20; y < 8 + row * 20 + 20; ++y) {
      for (int x = 0; x < int(G) - 10; ++x) {
        const ui::testing::Px p = ui::testing::At(img, x, y);
        const bool differs =
            std::abs(p.r - pal.Editor.R) + std::abs(p.g - pal.Editor.G) + std::abs(p.b - pal.Editor.B) > 60;
        if (differs) (x < 8 ? before : ink)++;
      }
    }
    EXPECT_GT(ink, 4);
    EXPECT_EQ(before, 0);
  }
}

// The gutter's background and numbers are appended from the view's record while nothing they are
// drawn from changed: unchanged frames render the same pixels, and after a scroll the gutter
// shows what a window that never drew it before shows.
TEST(ViewDisplay, TheGutterFollowsAScrollAfterUnchangedFrames) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string text;
  for (int i = 0; i < 300; ++i) text += "int x" + std::to_string(i) + ";\n";
  const std::string path = support::RealPath(dir.Write("g.c", text));
  DocumentPtr d = openFile(root, path);
  ASSERT_NE(d, nullptr);
  d->ClearFocus();
  ViewWindow w(d, 600, 300);
  w.frames(2);
  const int G = int(w.area()->pad[3]);
  // The pixels of the gutter that differ between two renders (the text's colours arrive from the
  // highlighter in their own time, so only the gutter is compared).
  auto gutterDiffers = [&](const navo::raster::Image& a, const navo::raster::Image& b) {
    int n = 0;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < G; ++x) {
        const ui::testing::Px p = ui::testing::At(a, x, y), q = ui::testing::At(b, x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b) n++;
      }
    }
    return n;
  };
  const navo::raster::Image first = w.render();
  w.frames(2);
  EXPECT_EQ(gutterDiffers(w.render(), first), 0);

  d->view().scrollY = 2000;
  d->view().vscroll.Y = 2000;
  w.frames(2);
  ASSERT_FLOAT_EQ(d->view().vscroll.Y, 2000);
  const navo::raster::Image scrolled = w.render();
  DocumentPtr other = openFile(root, path);
  ASSERT_NE(other, nullptr);
  other->ClearFocus();
  ViewWindow fresh(other, 600, 300);
  fresh.frames(2);
  other->view().scrollY = 2000;
  other->view().vscroll.Y = 2000;
  fresh.frames(2);
  const navo::raster::Image want = fresh.render();
  ASSERT_EQ(scrolled.W, want.W);
  EXPECT_EQ(gutterDiffers(scrolled, want), 0);
  EXPECT_GT(gutterDiffers(scrolled, first), 0);  // the numbers did change
}

TEST(ViewDisplay, VimBlockCursorWhileFocusedOutsideInsert) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  DocumentPtr d = openFile(root, support::RealPath(dir.Write("v.txt", "hello\nworld\n")));
  ASSERT_NE(d, nullptr);
  d->SetVim(true);
  d->ClearFocus();
  ViewWindow w(d);
  w.frames(2);
  const theme::Palette& pal = darkPalette();
  // Unfocused: no block.
  EXPECT_TRUE(w.outlines(pal.Accent).empty());
  w.focus();
  const float G = w.area()->pad[3];
  const float charW = d->view().font.charW;
  auto blocks = w.outlines(pal.Accent);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(sameRect(blocks[0], G, 8, charW, 20)) << blocks[0].Rect.X << " " << blocks[0].Rect.W;
  // "l" moves it one character; "$" then "a" enters INSERT: no block.
  w.key(ui::Key::kL);
  blocks = w.outlines(pal.Accent);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_NEAR(blocks[0].Rect.X, G + charW, 0.51f);
  w.key(ui::Key::kI);
  EXPECT_EQ(d->VimLabel(), "-- INSERT --");
  EXPECT_TRUE(w.outlines(pal.Accent).empty());
  // Typing in INSERT goes into the text; Escape leaves and the block returns.
  w.type("ab");
  EXPECT_EQ(d->Text(), "habello\nworld\n");
  w.key(ui::Key::kEscape);
  EXPECT_EQ(d->VimLabel(), "-- NORMAL --");
  EXPECT_EQ(w.outlines(pal.Accent).size(), 1u);
}

TEST(ViewDisplay, BlameIsAskedWithTheShowFlag) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  struct Ask {
    int64_t line;
    bool show;
  };
  struct Case {
    const char* name;
    bool wrap, focus, hinted;
    bool show;
  } cases[] = {
      {"unfocused", false, false, false, false},
      {"focused", false, true, false, true},
      {"wrapped", true, true, false, false},
      {"hinted", false, true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DocumentPtr d = openFile(root, support::RealPath(dir.Write("b.txt", "alpha\nbeta\ngamma\n")), k.wrap);
    ASSERT_NE(d, nullptr);
    std::vector<Ask> asks;
    const std::string said = "You, 2 days ago";
    d->SetBlameProvider([&](Document&, int64_t line, uint64_t, bool show) -> const std::string& {
      asks.push_back({line, show});
      return said;
    });
    if (k.hinted) d->SetReviewHints({ReviewHint{"h", "look", 0, 1}}, nullptr, nullptr);
    d->ClearFocus();
    ViewWindow w(d);
    w.frames(2);
    if (k.focus) w.focus();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks.back().line, 0);
    EXPECT_EQ(asks.back().show, k.show);
  }
}

TEST(ViewDisplay, StickyRowsOnlyWhenScrolledInCode) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string c = "int main(void) {\n  if (x) {\n";
  for (int i = 0; i < 200; ++i) c += "    call(" + std::to_string(i) + ");\n";
  c += "  }\n}\n";
  struct Case {
    const char* file;
    float scroll;
    size_t rows;
  } cases[] = {{"s.c", 0, 0}, {"s.c", 8, 0}, {"s.c", 200, 2}, {"s.md", 200, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.scroll));
    DocumentPtr d = openFile(root, support::RealPath(dir.Write(k.file, c)));
    ASSERT_NE(d, nullptr);
    ViewWindow w(d, 800, 400);
    w.frames(2);
    d->view().scrollY = k.scroll;
    d->view().vscroll.Y = k.scroll;
    w.frames(2);
    EXPECT_FLOAT_EQ(d->view().vscroll.Y, k.scroll);
    EXPECT_EQ(d->view().sticky.size(), k.rows);
    if (k.rows > 0) {
      EXPECT_EQ(d->view().sticky[0], 0);
    }
    // Each sticky row is painted over the text: an Editor-coloured band the viewport wide and a
    // row high at the viewport's top, then the gutter's part again.
    size_t bands = 0;
    for (const navo::scene::Op& op : w.fills(darkPalette().Editor)) {
      for (size_t j = 0; j < k.rows; ++j) bands += sameRect(op, 0, 20.0f * j, 800, 20) ? 1 : 0;
    }
    EXPECT_EQ(bands, k.rows);
  }
}

TEST(ViewDisplay, AnUnfocusedViewKeepsItsScrollUntilFocused) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string text;
  for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i) + "\n";
  DocumentPtr d = openFile(root, support::RealPath(dir.Write("p.txt", text)));
  ASSERT_NE(d, nullptr);
  d->ClearFocus();
  ViewWindow w(d, 800, 400);
  w.frames(2);
  // The caret far below the viewport, as a reopened tab would have it, and the view asked to
  // resynchronise while it is not focused.
  const int64_t far = d->Snapshot().LineRange(300).first;
  d->view().sel = Sel{far, far};
  d->view().resync = true;
  w.frames(3);
  EXPECT_FLOAT_EQ(d->view().vscroll.Y, 0);
  EXPECT_EQ(d->view().sel, (Sel{far, far}));
  // The text area's caret is parked in the middle of the viewport.
  ASSERT_GE(d->view().parked, 0);
  const int64_t parkedLine = d->Snapshot().LineAt(d->view().parked);
  EXPECT_GE(parkedLine, 5);
  EXPECT_LE(parkedLine, 12);
  // Focus ends the park: the text area gets the view's selection.
  w.focus();
  EXPECT_EQ(d->view().parked, -1);
  EXPECT_EQ(d->view().sel, (Sel{far, far}));
}

}  // namespace
}  // namespace oskel::editor::viewtest
