// Staging one hunk of an editor buffer on the head-less window over a real git repository: the
// unsaved text of the hunk goes into the index while the working file and the buffer stay; the
// second time it is already staged; another unsaved buffer of the repository holds it back.
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

struct StageWindow {
  support::GitRepo g;
  support::TempDir state{"pelko-stage-state-*"};
  support::PostQueue main;
  support::workbench::Window w;
  Application& app = w.app;
  std::string root;

  StageWindow() {
    g.Init();
    g.Write("a.txt", "one\ntwo\nthree\nfour\nfive\n");
    g.Write("nested/keep.txt", "k\n");
    g.CommitAll("first");
    root = g.Dir();
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.switchFolder(root);
  }
  template <typename F>
  bool settle(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      return pred();
    });
  }
  // Opens a file of the folder and waits for its change marks of the current text.
  DocumentPtr open(const std::string& path) {
    FolderWorkspace& ws = app.columns().openFolder(root);
    auto doc = app.columns().openFile(ws, path);
    EXPECT_TRUE(doc.has_value());
    return doc ? *doc : nullptr;
  }
  std::optional<oskel::linediff::Hunk> marks(const DocumentPtr& doc) {
    std::optional<oskel::linediff::Hunk> h;
    EXPECT_TRUE(settle([&] {
      app.scm().bindEditorChanges(root, doc);
      auto cs = doc->Changes();
      if (cs.version == doc->Version() && !cs.hunks.empty()) h = cs.hunks.front();
      return h.has_value();
    }));
    return h;
  }
  void stage(const DocumentPtr& doc, const oskel::linediff::Hunk& h) {
    app.scm().stageEditorChange(root, *doc, h);
    ASSERT_TRUE(settle([&] { return !app.busy(); }));
  }
};

TEST(EditorStage, UnsavedHunkStagedOnceWithFileAndBufferKept) {
  StageWindow sw;
  DocumentPtr doc = sw.open(sw.g.Join("a.txt"));
  ASSERT_TRUE(doc);
  doc->SetText("one\nTWO\nthree\nfour\nfive\n");
  ASSERT_TRUE(doc->Dirty());
  auto h = sw.marks(doc);
  ASSERT_TRUE(h);
  uint64_t failures = sw.app.failures();
  sw.stage(doc, *h);
  EXPECT_TRUE(
      sw.app.status().starts_with("Editor change staged. Working file and buffer preserved. Recovery: "))
      << sw.app.status();
  EXPECT_EQ(sw.app.failures(), failures);
  EXPECT_EQ(sw.g.Git("show", ":a.txt"), "one\nTWO\nthree\nfour\nfive\n");
  // The working file and the buffer are as they were.
  EXPECT_EQ(*base::ReadFile(sw.g.Join("a.txt")), "one\ntwo\nthree\nfour\nfive\n");
  EXPECT_EQ(doc->Text(), "one\nTWO\nthree\nfour\nfive\n");
  EXPECT_TRUE(doc->Dirty());
  EXPECT_FALSE(doc->ReadOnly());
  // The same change again is already in the index: said, not counted.
  auto again = sw.marks(doc);
  ASSERT_TRUE(again);
  sw.stage(doc, *again);
  EXPECT_EQ(sw.app.status(), "The selected change is already staged.");
  EXPECT_EQ(sw.app.failures(), failures);
}

TEST(EditorStage, RefusedWhileAnotherBufferOfTheRepositoryIsUnsaved) {
  StageWindow sw;
  DocumentPtr a = sw.open(sw.g.Join("a.txt"));
  DocumentPtr k = sw.open(sw.g.Join("nested/keep.txt"));
  ASSERT_TRUE(a && k);
  a->SetText("one\nTWO\nthree\nfour\nfive\n");
  auto h = sw.marks(a);
  ASSERT_TRUE(h);
  k->SetText("changed\n");
  EXPECT_FALSE(sw.app.scm().editorStageAllowed(sw.root, *a));
  sw.app.scm().stageEditorChange(sw.root, *a, *h);
  EXPECT_EQ(sw.app.status(),
            "Stop repository terminals, save other buffers and wait for file IO before staging this buffer "
            "change.");
  EXPECT_FALSE(sw.app.busy());
  EXPECT_EQ(sw.g.Git("diff", "--cached", "--name-only"), "");
}

TEST(EditorStage, TheEditorsStageChangeButtonStagesTheHunk) {
  StageWindow sw;
  DocumentPtr doc = sw.open(sw.g.Join("a.txt"));
  ASSERT_TRUE(doc);
  doc->SetText("one\ntwo\nTHREE\nfour\nfive\n");
  // The shown document gets its change marks and its stage action from the window's frames alone.
  std::optional<oskel::linediff::Hunk> h;
  ASSERT_TRUE(sw.settle([&] {
    sw.w.frames(1000);
    auto cs = doc->Changes();
    if (cs.version == doc->Version() && !cs.hunks.empty()) h = cs.hunks.front();
    return h.has_value();
  }));
  // The peek of the hunk offers "Stage Change"; clicking it stages the buffer's hunk.
  ASSERT_TRUE(doc->peekLine(h->B));
  sw.w.frames(1000);
  ASSERT_TRUE(sw.w.shows("Stage Change")) << ::testing::PrintToString(sw.w.texts());
  ASSERT_TRUE(sw.w.clickText("Stage Change"));
  ASSERT_TRUE(sw.settle([&] {
    return !sw.app.busy() && sw.app.status().starts_with("Editor change staged.");
  })) << sw.app.status();
  EXPECT_EQ(sw.g.Git("show", ":a.txt"), "one\ntwo\nTHREE\nfour\nfive\n");
  EXPECT_EQ(*base::ReadFile(sw.g.Join("a.txt")), "one\ntwo\nthree\nfour\nfive\n");
  EXPECT_TRUE(doc->Dirty());
}

TEST(EditorStage, AFileOfANestedRepositoryStagesIntoItsOwnIndex) {
  StageWindow sw;
  // A repository of its own inside the folder's repository, its folder ignored by the outer one.
  sw.g.Write(".gitignore", "inner/\n");
  sw.g.CommitAll("ignore the inner repository");
  const std::string inner = sw.g.Join("inner");
  sw.g.GitIn(sw.root, {"init", "-q", inner});
  ASSERT_TRUE(base::WriteFile(inner + "/b.txt", "alpha\nbeta\ngamma\n"));
  sw.g.GitIn(inner, {"add", "b.txt"});
  sw.g.GitIn(inner, {"commit", "-q", "-m", "inner first"});
  const std::string outerIndex = *base::ReadFile(sw.g.Join(".git/index"));

  DocumentPtr doc = sw.open(inner + "/b.txt");
  ASSERT_TRUE(doc);
  doc->SetText("alpha\nBETA\ngamma\n");
  auto h = sw.marks(doc);
  ASSERT_TRUE(h);
  EXPECT_EQ(doc->ChangeRepository(), inner);
  EXPECT_TRUE(sw.app.scm().editorStageAllowed(sw.root, *doc));
  uint64_t failures = sw.app.failures();
  sw.stage(doc, *h);
  EXPECT_TRUE(
      sw.app.status().starts_with("Editor change staged. Working file and buffer preserved. Recovery: "))
      << sw.app.status();
  EXPECT_EQ(sw.app.failures(), failures);
  // The inner index has the buffer's hunk; the outer index is byte for byte as it was.
  EXPECT_EQ(sw.g.GitIn(inner, {"show", ":b.txt"}), "alpha\nBETA\ngamma\n");
  EXPECT_EQ(sw.g.GitIn(inner, {"diff", "--cached", "--name-only"}), "b.txt\n");
  EXPECT_EQ(sw.g.Git("diff", "--cached", "--name-only"), "");
  EXPECT_EQ(*base::ReadFile(sw.g.Join(".git/index")), outerIndex);
  EXPECT_EQ(*base::ReadFile(inner + "/b.txt"), "alpha\nbeta\ngamma\n");
}

}  // namespace
}  // namespace pelko
