// "Reveal in Explorer" of a tab whose file lives on an ssh host (the sshd fixture): the folders
// upward of the file open in the explorer, within the remote folder only, and the layout keeps them.
#include <gtest/gtest.h>

#include <algorithm>

#include "columns_fixture.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;

// Runs the enabled menu item of a tab with the given label; false when it is missing or disabled.
bool runItem(ColumnsWindow& w, FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab,
             const std::string& label) {
  for (auto& item : w.cols().tabMenuItems(ws, col, tab)) {
    if (item.label != label) continue;
    if (!item.enabled || !item.action) return false;
    item.action(col);
    return true;
  }
  return false;
}

TEST(RevealRemote, OpensTheRemoteFoldersUpwardOfATabsFile) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  ColumnsWindow w;
  std::string local = w.project.Write("a/b/f.txt", "remote text\n");
  w.project.Write("c.txt", "c\n");
  const std::string root = oskel::remote::Path(support::SshServer::kAlias, w.project.Path());
  const std::string file = oskel::remote::Path(support::SshServer::kAlias, local);
  FolderWorkspace& ws = w.cols().openFolder(root);
  ASSERT_EQ(w.cols().fileSpace(), &ws);
  auto doc = w.cols().openFile(ws, file);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  EXPECT_EQ((*doc)->Text(), "remote text\n");
  ASSERT_EQ(ws.cols.columns.size(), 1u);
  ColumnPtr col = ws.cols.columns[0];
  ColumnTab tab = col->activeTab();
  ASSERT_EQ(tab.path(), file);

  // "Reveal in file manager" has no meaning for a remote file; "Reveal in Explorer" does.
  EXPECT_FALSE(runItem(w, ws, col, tab, "Reveal in file manager"));
  ASSERT_TRUE(runItem(w, ws, col, tab, "Reveal in Explorer"));
  EXPECT_EQ(ws.revealPath, file);
  const std::string a = oskel::remote::Path(support::SshServer::kAlias, w.project.Join("a"));
  const std::string ab = oskel::remote::Path(support::SshServer::kAlias, w.project.Join("a/b"));
  EXPECT_EQ(ws.revealed, (std::vector<std::string>{ab, a}));
  // The opened folders are kept expanded by the layout; the root itself is not one of them.
  EXPECT_NE(std::find(ws.expanded.begin(), ws.expanded.end(), a), ws.expanded.end());
  EXPECT_NE(std::find(ws.expanded.begin(), ws.expanded.end(), ab), ws.expanded.end());
  EXPECT_EQ(std::find(ws.expanded.begin(), ws.expanded.end(), root), ws.expanded.end());

  // The same path on the local disk, or the same folder on another host, is outside the folder.
  ws.revealed.clear();
  w.cols().revealTabFile(ws, local);
  w.cols().revealTabFile(ws, oskel::remote::Path("other-host", local));
  EXPECT_TRUE(ws.revealed.empty());
  EXPECT_EQ(ws.revealPath, file);

  // "Copy Path" of the remote file gives the host's path.
  EXPECT_EQ(Columns::copyPathText(file), local);
}

}  // namespace
}  // namespace pelko
