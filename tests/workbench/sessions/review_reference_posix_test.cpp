// Jumping to a review note that lives only in a diff of a folder's repository: a note of a commit
// opens the source-control panel on that commit, a staged note on its file in the staged group,
// and the panel's review view is told to reveal the note; a bad stored hash, a file without a
// current diff and an unknown commit report "Review reference: " with the overlay open. All on a
// real repository made with the real git.
#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/scm/scm.h"

namespace pelko {
namespace {

namespace reviewnote = oskel::reviewnote;

std::string refLines(int n, const std::string& word = "line") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += word + " " + std::to_string(i) + "\n";
  return s;
}

struct ReferenceWindow {
  support::GitRepo g;
  support::TempDir state{"review-ref-state-*"};
  support::PostQueue main;
  support::workbench::Window w;
  Application& app = w.app;
  std::string root, commit;

  // a.go changed on line 5 by a second commit; b.go's line 3 changed and staged; c.go committed
  // and left alone.
  ReferenceWindow() {
    g.Init();
    g.Write("a.go", refLines(20))
        .Write("b.go", refLines(10, "bee"))
        .Write("c.go", "same\n")
        .CommitAll("first");
    std::string a = refLines(20);
    a.replace(a.find("line 5\n"), 7, "line five\n");
    g.Write("a.go", a);
    commit = g.CommitAll("second");
    std::string b = refLines(10, "bee");
    b.replace(b.find("bee 3\n"), 6, "bee three\n");
    g.Write("b.go", b).Add({"b.go"});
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
  Sessions& s() { return app.sessions(); }
  ReviewState& st() { return s().reviewSpace(root); }
  void keep(std::vector<reviewnote::Note> notes) {
    std::vector<ReviewNotePtr> list;
    for (auto& n : notes) list.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
    ASSERT_TRUE(s().keepReview(root, std::move(list)));
  }
};

reviewnote::Note refNote(const std::string& id, const std::string& path, int64_t line,
                         const std::string& text) {
  reviewnote::Note n;
  n.ID = id;
  n.Path = path;
  n.From = line;
  n.To = line + 1;
  n.Diff = true;
  n.Lines = {text};
  n.Snippet = {"+" + text};
  n.Text = "look at " + id;
  return n;
}

TEST(ReviewReference, CommitAndStagedNotesOpenThePanelOnTheirDiff) {
  ReferenceWindow r;
  ASSERT_EQ(r.commit.size(), 40u);
  ASSERT_EQ(r.app.fileRootPath(), r.root);
  reviewnote::Note inCommit = refNote("c1", "a.go", 4, "line five");
  inCommit.Layer = "Commit";
  inCommit.Commit = r.commit;
  reviewnote::Note staged = refNote("s1", "b.go", 2, "bee three");
  staged.Layer = "Staged";
  staged.Staged = true;
  r.keep({inCommit, staged});

  struct Case {
    reviewnote::Note note;
    std::string key;
    int group;
  };
  const Case cases[] = {
      {inCommit, "commit:" + r.commit, -1},
      {staged, "file:1:" + r.root + "/b.go", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note.ID);
    r.s().openReviewComments();
    ASSERT_EQ(r.s().reviewRoot(), r.root);
    r.s().goToReviewNote(r.root, c.note);
    ASSERT_TRUE(r.settle([&] { return !r.app.busy(); }));
    EXPECT_EQ(r.app.failures(), 0u) << r.app.status();
    EXPECT_EQ(r.app.mainArea(), Application::MainArea::SourceControl);
    EXPECT_EQ(r.s().reviewRoot(), "");
    ScmState& scm = r.app.scm().sourceControl(r.root);
    ASSERT_TRUE(scm.repo);
    ASSERT_TRUE(scm.status);
    EXPECT_EQ(scm.choice.key, c.key);
    if (c.group < 0) {
      ASSERT_TRUE(scm.choice.commit);
      EXPECT_EQ(scm.choice.commit->Hash, r.commit);
    } else {
      EXPECT_EQ(scm.choice.group, c.group);
      ASSERT_TRUE(scm.choice.entry);
      EXPECT_EQ(scm.choice.entry->Path, r.root + "/b.go");
    }
    // The panel's review view exists and carries the reveal, which its list performs once it has
    // drawn the choice (the reveal itself is the review list's, tested with the session views).
    ASSERT_TRUE(scm.review);
    EXPECT_TRUE(scm.review->reviewOnly);
    EXPECT_EQ(scm.review->data->Dir, r.root);
    EXPECT_EQ(scm.review->reviewRevealID, c.note.ID);
  }
}

TEST(ReviewReference, FailuresReportAndOpenTheOverlay) {
  ReferenceWindow r;
  reviewnote::Note badHash = refNote("h1", "a.go", 4, "line five");
  badHash.Layer = "Commit";
  badHash.Commit = "not-a-hash";
  reviewnote::Note shortHash = badHash;
  shortHash.Commit = r.commit.substr(0, 39);
  reviewnote::Note unknown = badHash;
  unknown.Commit = std::string(40, 'f');
  reviewnote::Note noDiff = refNote("n1", "c.go", 0, "same");
  noDiff.Layer = "Staged";
  noDiff.Staged = true;
  reviewnote::Note outside = noDiff;
  outside.Path = "../elsewhere.go";
  struct Case {
    reviewnote::Note note;
    std::string status;  // the whole status, or its start when it ends with "…"
  };
  const Case cases[] = {
      {badHash, "Review reference: invalid stored commit hash"},
      {shortHash, "Review reference: invalid stored commit hash"},
      {unknown, "Review reference: …"},
      {noDiff, "Review reference: file has no current diff; the original comment remains in the list"},
      {outside, "Review reference: file has no current diff; the original comment remains in the list"},
  };
  uint64_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note.Commit + " " + c.note.Path);
    r.s().closeReviewComments();
    r.s().goToReviewNote(r.root, c.note);
    ASSERT_TRUE(r.settle([&] { return !r.app.busy(); }));
    EXPECT_EQ(r.app.failures(), ++failures);
    if (c.status.ends_with("…")) {
      std::string head = c.status.substr(0, c.status.size() - std::string("…").size());
      EXPECT_TRUE(r.app.status().starts_with(head)) << r.app.status();
      EXPECT_GT(r.app.status().size(), head.size());
    } else {
      EXPECT_EQ(r.app.status(), c.status);
    }
    EXPECT_EQ(r.s().reviewRoot(), r.root);
    EXPECT_NE(r.app.mainArea(), Application::MainArea::SourceControl);
  }
}

}  // namespace
}  // namespace pelko
