// The session diff pane drawn head-less: the layer buttons (English names, " changes"
// translated), the whole-layer buttons by layer, the header's titles and update line, and the
// hunk revert row of its own session only.
#include <gtest/gtest.h>

#include "support/workbench/window.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

using Window = support::workbench::Window;

SessionViewPtr addView(Window& w, std::string id = "00000000000000aa") {
  return w.app.addSession({.ID = std::move(id), .Name = "Agent fix", .Project = "/p", .Dir = "/p/wt"});
}

TEST(SessionDiffPane, LayersTitlesAndWholeLayerButtons) {
  struct Case {
    std::string mode;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"Session", {"SESSION CHANGES", "  ·  compared with session start"}, {"Stage all", "Unstage all"}},
      {"", {"SESSION CHANGES", "  ·  compared with session start"}, {"Stage all", "Unstage all"}},
      {"Unstaged", {"UNSTAGED CHANGES", "  ·  index → working tree", "Stage all"}, {"Unstage all"}},
      {"Staged", {"STAGED CHANGES", "  ·  HEAD → index", "Unstage all"}, {"Stage all"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Window w;
    SessionViewPtr v = addView(w);
    w.app.setReviewMode(v, c.mode);
    v->diff = "diff --git a/a b/a\n+x\n";
    w.frames(1100, 800);
    for (const std::string& t : c.shown) EXPECT_TRUE(w.shows(t)) << t;
    for (const std::string& t : c.hidden) EXPECT_FALSE(w.shows(t)) << t;
    for (const char* t : {"Session changes", "Unstaged changes", "Staged changes", "  ·  manual"})
      EXPECT_TRUE(w.shows(t)) << t;
    // Every layer shows the review list (the automatic layout), loading its first model.
    std::string caption = c.mode == "Staged"     ? "Staged · HEAD  ←  →  Index"
                          : c.mode == "Unstaged" ? "Unstaged · Index  ←  →  Working tree"
                                                 : "Session start  ←  →  Working tree · saved files";
    EXPECT_TRUE(w.shows(caption)) << caption;
    EXPECT_TRUE(w.shows("Loading side-by-side diff…"));
    EXPECT_FALSE(w.shows("+x"));
  }
}

TEST(SessionDiffPane, LayerNamesStayEnglishAndWholeLayerButtonsNeedFiles) {
  Window w("ja");
  SessionViewPtr v = addView(w);
  w.app.setReviewMode(v, "Unstaged");
  w.frames(1100, 800);
  EXPECT_TRUE(w.shows("Session の変更"));
  EXPECT_TRUE(w.shows("Unstaged の変更"));
  // "Stage all" shows, disabled: the layer has no files (and hunk actions are not built yet).
  std::string stage = w.app.tr("Stage all");
  EXPECT_NE(stage, "Stage all");
  EXPECT_TRUE(w.shows(stage));
  ASSERT_TRUE(w.clickText(stage));
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(SessionDiffPane, HunkRevertRowOnlyForItsSession) {
  Window w;
  SessionViewPtr v = addView(w);
  workspace::HunkPreview p;
  p.Request.SessionID = "another session";
  p.Request.Path = "a.txt";
  p.Request.Whole = true;
  w.app.sessions().setHunkPreview(p);
  w.frames(1100, 800);
  EXPECT_FALSE(w.shows("Confirm file revert"));
  p.Request.SessionID = v->data->ID;
  w.app.sessions().setHunkPreview(p);
  w.frames(1100, 800);
  EXPECT_TRUE(w.shows("Revert selected file: a.txt"));
  EXPECT_TRUE(w.shows("Confirm file revert"));
  p.Request.Whole = false;
  w.app.sessions().setHunkPreview(p);
  w.frames(1100, 800);
  EXPECT_TRUE(w.shows("Revert selected hunk: a.txt"));
  ASSERT_TRUE(w.clickText("Cancel hunk revert"));
  EXPECT_FALSE(w.app.sessions().hunkPreview());
}

}  // namespace
}  // namespace pelko
