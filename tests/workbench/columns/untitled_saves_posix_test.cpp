// Untitled documents asking for paths in turn, cancelling the run, and the open-files dialog with
// scripted answers or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "columns_fixture.h"
#include "navo/modules.h"
#include "support/wait.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;

TEST(UntitledSaves, SaveAllAsksForEachUntitledDocumentInTurn) {
  ColumnsWindow w;
  auto one = w.cols().newUntitled(*w.ws);
  auto two = w.cols().newUntitled(*w.ws);
  one->InsertText("first");
  two->InsertText("second");
  auto a = w.open("a.txt", "a\n");
  a->InsertText("saved ");
  w.cols().saveAll();
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value(), "saved a\n");
  ASSERT_TRUE(w.cols().filePrompt());
  EXPECT_EQ(w.cols().filePrompt()->doc, one);
  auto answered = w.cols().answerSaveAs(w.project.Join("one.txt"));
  ASSERT_TRUE(answered) << answered.error().Message();
  EXPECT_EQ(base::ReadFile(w.project.Join("one.txt")).value(), "first");
  EXPECT_EQ(one->Name(), "one.txt");
  EXPECT_FALSE(one->Dirty());
  ASSERT_TRUE(w.cols().filePrompt());
  EXPECT_EQ(w.cols().filePrompt()->doc, two);
  // A path the guard refuses keeps the prompt open with the message.
  w.project.Write(".GIT/config", "");
  EXPECT_FALSE(w.cols().answerSaveAs(w.project.Join(".GIT/two.txt")));
  EXPECT_EQ(w.cols().filePrompt()->err, "Git metadata is not editable here");
  ASSERT_TRUE(w.cols().answerSaveAs(w.project.Join("two.txt")));
  EXPECT_FALSE(w.cols().filePrompt());
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(UntitledSaves, CancellingTheFirstPromptAsksForNeither) {
  ColumnsWindow w;
  auto one = w.cols().newUntitled(*w.ws);
  auto two = w.cols().newUntitled(*w.ws);
  one->InsertText("first");
  two->InsertText("second");
  w.cols().saveAll();
  ASSERT_TRUE(w.cols().filePrompt());
  w.cols().cancelFileOperation();
  EXPECT_FALSE(w.cols().filePrompt());
  w.cols().advanceUntitledSaves();
  EXPECT_FALSE(w.cols().filePrompt());
  EXPECT_TRUE(one->Untitled());
  EXPECT_TRUE(two->Untitled());
}

TEST(UntitledSaves, ClosingTheActiveDocumentHandsTheFocusOnAndEndsEmpty) {
  // The close command passes the folder's active document, which the close itself resets: each
  // close must finish on the document it began with (it used to read the reset field and crash).
  ColumnsWindow w;
  auto held = [&](const DocumentPtr& d) { return std::ranges::find(w.ws->docs, d) != w.ws->docs.end(); };
  auto a = w.open("a.txt", "a\n");
  auto one = w.cols().newUntitled(*w.ws);
  auto two = w.cols().newUntitled(*w.ws);
  ASSERT_EQ(w.ws->active, two);
  ASSERT_TRUE(w.app.closeActiveTab());
  EXPECT_FALSE(held(two));
  EXPECT_TRUE(held(one));
  ASSERT_NE(w.ws->active, nullptr);
  EXPECT_NE(w.ws->active, two);
  ASSERT_TRUE(w.app.closeActiveTab());
  ASSERT_TRUE(w.app.closeActiveTab());
  EXPECT_FALSE(held(one));
  EXPECT_FALSE(held(a));
  EXPECT_EQ(w.ws->active, nullptr);
  EXPECT_TRUE(w.ws->docs.empty());
  auto st = w.app.closeActiveTab();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no document is open");
  // An edited untitled document waits for the user's choice instead of closing.
  auto three = w.cols().newUntitled(*w.ws);
  three->InsertText("kept");
  ASSERT_TRUE(w.app.closeActiveTab());
  EXPECT_TRUE(held(three));
  EXPECT_EQ(w.ws->pendingClose, three);
}

TEST(OpenDialog, ScriptedAnswersOpenFilesUnscriptedIsNotSupported) {
  ColumnsWindow w;
  w.cols().chooseLocalFiles();
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(w.app.status(), "Error: not supported on this platform");
  EXPECT_EQ(w.app.failures(), 1u);

  std::string a = w.project.Write("a.txt", "a\n");
  std::string b = w.project.Write("b.txt", "b\n");
  std::string seen;
  w.cols().setOpenDialog([&](const std::string& defaultPath) -> base::Result<std::vector<std::string>> {
    seen = defaultPath;
    return std::vector<std::string>{a, b};
  });
  w.cols().chooseLocalFiles();
  ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
  EXPECT_EQ(seen, w.project.Path());
  ASSERT_EQ(w.fc().columns.size(), 1u);
  EXPECT_EQ(w.fc().columns[0]->tabs.size(), 2u);
  EXPECT_EQ(w.app.failures(), 1u);
}

TEST(OpenDialog, TheWindowsScriptedDialogAnswersWhenTheColumnsHaveNone) {
  ColumnsWindow w;
  std::string a = w.project.Write("a.txt", "a\n");
  std::string b = w.project.Write("b.txt", "b\n");
  std::string c = w.project.Write("c.txt", "c\n");
  struct Case {
    std::vector<std::string> answer;
    size_t tabs;        // tabs of the file column afterwards
    uint64_t failures;  // the window's failure count afterwards
  };
  const Case cases[] = {
      {{a, b}, 2, 0},
      {{}, 2, 0},                          // cancelled: nothing opens, nothing fails
      {{c, w.project.Join("sub")}, 3, 1},  // a file opens; a directory is refused
  };
  std::filesystem::create_directory(w.project.Join("sub"));
  for (const Case& tc : cases) {
    navo::OpenDialogOptions seen;
    w.app.setOpenDialog([&](const navo::OpenDialogOptions& o) -> base::Result<std::vector<std::string>> {
      seen = o;
      return tc.answer;
    });
    w.cols().chooseLocalFiles();
    ASSERT_TRUE(w.settle([&] { return !w.app.busy(); }));
    EXPECT_EQ(seen.DefaultPath, w.project.Path());
    EXPECT_TRUE(seen.Multiple);
    EXPECT_FALSE(seen.Directory);
    ASSERT_EQ(w.fc().columns.size(), 1u);
    EXPECT_EQ(w.fc().columns[0]->tabs.size(), tc.tabs);
    EXPECT_EQ(w.app.failures(), tc.failures);
  }
  EXPECT_EQ(w.app.status(), "Open Files: only regular files can be saved");
}

}  // namespace
}  // namespace pelko
