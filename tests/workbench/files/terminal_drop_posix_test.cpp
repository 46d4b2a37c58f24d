// Files dropped on a column whose front tab is a real local shell: the paths are pasted quoted so
// that blanks, apostrophes, "$(…)" and newlines stay part of the names; a drop on a side zone
// opens a batch instead.
#include <gtest/gtest.h>

#include <functional>

#include "workbench/files/filedrop.h"
#include "workbench/remote/remote_fixture.h"

namespace pelko::testing {
namespace {

struct DropShell : RemoteWindow {
  SessionViewPtr shell;
  ColumnPtr col;
  DropShell() {
    shell = remote().createShell();
    if (!shell || !started(shell)) return;
    col = remote().terminalTargetColumn(*ws);
    remote().terminalToColumn(*ws, shell, col);
  }
};

TEST(TerminalDrops, DroppedPathsArePastedQuotedIntoTheShellInFront) {
  DropShell w;
  ASSERT_TRUE(w.shell && w.col);
  ASSERT_EQ(Files::frontTerminal(w.col), w.shell);
  // printf prints each argument on its own line between brackets: the shell's own reading of the
  // pasted words.
  w.shell->term->Paste("printf '[%s]\\n' ");
  std::vector<std::string> names = {w.project.Join("a b.txt"), w.project.Join("it's.txt"),
                                    w.project.Join("$(touch pwned).txt")};
  w.app.files().queueColumnFileDrop(*w.ws, w.col, names, 0, 0);
  std::string pasted = quoteDroppedTerminalPaths(names);
  ASSERT_TRUE(w.shows(w.shell, "a b.txt' "));
  w.shell->term->Paste("\r");
  for (const std::string& name : names) EXPECT_TRUE(w.shows(w.shell, "[" + name + "]")) << name;
  EXPECT_FALSE(base::Exists(w.project.Join("pwned")));
  EXPECT_EQ(pasted.back(), ' ');
}

// The drop is pasted after the call, through the window's queue, and only when the shell in front
// is still the one it was dropped on: a new launch (its generation raised) or a noticed exit in
// between leaves the shell's line as it was. printf shows what reached the line: the dropped
// path as an argument of its own, or only the marker typed afterwards.
TEST(TerminalDrops, ADropIsPastedLaterAndOnlyIntoTheSameLaunch) {
  struct Case {
    const char* name;
    std::function<void(SessionView&)> change;  // what happens right after the drop is queued
    bool pasted;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](SessionView&) {}, true},
      {"relaunched", [](SessionView& v) { ++v.generation; }, false},
      {"exited", [](SessionView& v) { v.running = false; }, false},
  };
  for (const Case& tc : cases) {
    DropShell w;
    ASSERT_TRUE(w.shell && w.col) << tc.name;
    w.shell->term->Paste("printf '[%s]\\n' ");
    ASSERT_TRUE(w.shows(w.shell, "[%s]")) << tc.name;
    const std::string path = w.project.Join("dropped file.txt");
    w.app.files().queueColumnFileDrop(*w.ws, w.col, {path}, 0, 0);
    tc.change(*w.shell);
    ASSERT_TRUE(w.settle([] { return true; }));
    w.shell->term->Paste("MARK\r");
    ASSERT_TRUE(w.shows(w.shell, "[MARK]")) << tc.name;
    EXPECT_EQ(w.shell->term->Text().find("[" + path + "]") != std::string::npos, tc.pasted) << tc.name;
  }
}

// An explorer file dragged onto a shell in front: its path is pasted, quoted, after the frame,
// and only into the launch it was dropped on; a file of another folder's drag pastes nothing.
TEST(TerminalDrops, ADraggedWorkspaceFileIsPastedOnlyIntoTheSameLaunch) {
  struct Case {
    const char* name;
    std::function<void(SessionView&)> change;  // what happens right after the drop is queued
    bool ownDrag;                              // the drag came from this folder
    bool pasted;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](SessionView&) {}, true, true},
      {"relaunched", [](SessionView& v) { ++v.generation; }, true, false},
      {"exited", [](SessionView& v) { v.running = false; }, true, false},
      {"another folder's drag", [](SessionView&) {}, false, false},
  };
  for (const Case& tc : cases) {
    DropShell w;
    ASSERT_TRUE(w.shell && w.col) << tc.name;
    w.shell->term->Paste("printf '[%s]\\n' ");
    ASSERT_TRUE(w.shows(w.shell, "[%s]")) << tc.name;
    const std::string path = w.project.Write("it's $(x) here.txt", "x\n");
    FolderWorkspace other;
    FileDrag drag{
        .workspace = tc.ownDrag ? static_cast<const void*>(w.ws) : &other, .root = w.ws->root, .path = path};
    w.app.files().queueWorkspaceTerminalDrop(*w.ws, w.shell, drag);
    tc.change(*w.shell);
    ASSERT_TRUE(w.settle([] { return true; }));
    w.shell->term->Paste("MARK\r");
    ASSERT_TRUE(w.shows(w.shell, "[MARK]")) << tc.name;
    EXPECT_EQ(w.shell->term->Text().find("[" + path + "]") != std::string::npos, tc.pasted) << tc.name;
  }
}

TEST(TerminalDrops, ADropOnASideZoneOpensABatchInsteadOfPasting) {
  DropShell w;
  ASSERT_TRUE(w.shell && w.col);
  std::string file = w.project.Write("side.txt", "side\n");
  w.app.files().queueColumnFileDrop(*w.ws, w.col, {file}, 0, 1);
  ASSERT_TRUE(w.settle([&] { return w.ws->cols.columns.size() == 2 && !w.ws->fileBatch; }));
  ASSERT_TRUE(w.ws->cols.columns[1]->active);
  EXPECT_EQ(w.ws->cols.columns[1]->active->Path(), file);
}

}  // namespace
}  // namespace pelko::testing
