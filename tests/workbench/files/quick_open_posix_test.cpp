// Quick Open over a real folder: the listing, "src main" opening src/main.txt, ":12:5" jumping in
// the active document while ":" alone does nothing, the selection moving over no matches, one
// listing for two quick openings, and the loose files' index of full paths.
#include <gtest/gtest.h>

#include "base/path.h"
#include "files_fixture.h"

namespace pelko {
namespace {

using testing::FilesWindow;

struct QuickWindow : FilesWindow {
  QuickWindow() {
    project.Write("src/main.txt", "main\n");
    project.Write("src/other.txt", "other\n");
    project.Write("README.md", "readme\n");
  }
  Commands& cmds() { return app.commands(); }
  // Opens Quick Open and waits for the listing.
  void openQuick() {
    files().openQuick();
    ASSERT_TRUE(settle([&] { return !ws().indexing; }));
  }
  void type(const std::string& q) {
    *cmds().quickQueryText() = q;
    cmds().setQuickSelection(0);
  }
  std::vector<std::string> matches() {
    std::vector<std::string> out;
    for (const auto& m : files().quickMatches(ws()))
      out.emplace_back(ws().index[static_cast<size_t>(m.Index)]);
    return out;
  }
};

TEST(QuickOpen, SpacedQueryOpensTheFile) {
  QuickWindow w;
  w.openQuick();
  EXPECT_TRUE(w.cmds().quickOpen());
  EXPECT_EQ(w.ws().index.size(), 3u);
  w.type("src main");
  ASSERT_FALSE(w.matches().empty());
  EXPECT_EQ(w.matches()[0], "src/main.txt");
  w.files().quickSubmit();
  EXPECT_FALSE(w.cmds().quickOpen());
  ASSERT_TRUE(w.idle());
  ASSERT_EQ(w.ws().docs.size(), 1u);
  EXPECT_EQ(w.ws().docs[0]->Path(), w.project.Join("src/main.txt"));
  EXPECT_EQ(w.app.status(), "Opened src/main.txt");
}

TEST(QuickOpen, LineTargetsJumpOnlyWithALine) {
  QuickWindow w;
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
  DocumentPtr doc = w.open("long.txt", text);
  ASSERT_NE(doc, nullptr);
  w.ws().active = doc;
  struct Case {
    std::string query;
    bool closes;
    int64_t caret;  // the caret's code-point offset afterwards
  };
  // Line 12 starts after eleven lines: "line 1\n" ... "line 9\n" (7 each) and "line 10\n",
  // "line 11\n" (8 each).
  const int64_t line12 = 9 * 7 + 2 * 8;
  const Case cases[] = {
      {":", false, 0},
      {":12:5", true, line12 + 4},
      {":3", true, 2 * 7},
  };
  for (const Case& c : cases) {
    w.openQuick();
    w.type(c.query);
    w.files().quickSubmit();
    EXPECT_EQ(w.cmds().quickOpen(), !c.closes) << c.query;
    EXPECT_EQ(doc->view().current().caret, c.caret) << c.query;
    w.cmds().closeQuick();
  }
  EXPECT_EQ(w.ws().docs.size(), 1u);
}

TEST(QuickOpen, NoMatchesDownGoesToMinusOneUpBackToZero) {
  QuickWindow w;
  w.openQuick();
  w.type("zzzzqqq");
  EXPECT_TRUE(w.matches().empty());
  w.files().quickNext(w.matches().size());
  EXPECT_EQ(w.cmds().quickSelection(), -1);
  w.files().quickSubmit();
  EXPECT_TRUE(w.cmds().quickOpen());
  EXPECT_TRUE(w.ws().docs.empty());
  w.files().quickPrevious();
  EXPECT_EQ(w.cmds().quickSelection(), 0);
  // Over three matches Down stops at the last.
  w.type("");
  for (int i = 0; i < 5; ++i) w.files().quickNext(w.matches().size());
  EXPECT_EQ(w.cmds().quickSelection(), 2);
}

TEST(QuickOpen, TwoOpeningsListOnceThenAgainForTheStaleMark) {
  QuickWindow w;
  w.files().openQuick();
  EXPECT_TRUE(w.ws().indexing);
  // The second opening marks the index stale while the first listing runs.
  w.files().openQuick();
  EXPECT_TRUE(w.ws().stale);
  w.project.Write("added.txt", "new\n");
  ASSERT_TRUE(w.settle([&] { return !w.ws().indexing && !w.ws().stale; }));
  ASSERT_TRUE(w.settle([&] { return !w.ws().indexing; }));
  // The second listing saw the file written after the first began.
  EXPECT_EQ(w.ws().index.size(), 4u);
}

TEST(QuickOpen, LooseFilesListFullPathsAndOpenUnderTheirFolder) {
  FilesWindow w(false);
  support::TempDir a{"pelko-quick-a-*"};
  std::string path = a.Write("notes.txt", "n\n");
  FileWorkspace& loose = *w.files().fileSpace();
  ASSERT_TRUE(loose.loose);
  w.files().openFileRoot(&loose, path, base::filepath::Dir(path));
  ASSERT_TRUE(w.idle());
  w.files().openQuick();
  ASSERT_EQ(loose.index.size(), 1u);
  EXPECT_EQ(loose.index[0], path);
  EXPECT_FALSE(loose.indexing);
  *w.app.commands().quickQueryText() = "notes";
  w.files().quickSubmit();
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(loose.docs.size(), 1u);
  EXPECT_FALSE(w.app.commands().quickOpen());
}

TEST(QuickOpen, IndexEntriesJoinByTheRules) {
  struct Case {
    const PathRules& rules;
    std::string root, entry, want;
  };
  const Case cases[] = {
      {kPosixPathRules, "/w", "src/main.txt", "/w/src/main.txt"},
      {kPosixPathRules, "/w", "a\\b.txt", "/w/a\\b.txt"},
      {kWindowsPathRules, "C:\\w", "src/main.txt", "C:\\w\\src\\main.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinIndexPath(c.root, c.entry, c.rules), c.want) << c.entry;
}

}  // namespace
}  // namespace pelko
