// Upload and download dialogs of a remote folder with a scripted open dialog, and the checks of a
// download directory over real folders and links.
#include <gtest/gtest.h>

#include "base/file.h"
#include "ssh_fixture.h"
#include "workbench/remote/ssh.h"

namespace pelko::testing {
namespace {

namespace remote = oskel::remote;

TEST(DownloadDirectory, RefusesWhatMustNotReceiveFiles) {
  support::TempDir t{"pelko-dl-*"};
  ASSERT_TRUE(base::MakeDirAll(t.Join("repo/.GIT/objects")));
  ASSERT_TRUE(base::MakeDirAll(t.Join("repo/.git/hooks")));
  ASSERT_TRUE(base::MakeDirAll(t.Join("plain")));
  ASSERT_TRUE(base::Symlink(t.Join("repo/.git/hooks"), t.Join("sneaky")));
  t.Write("file.txt", "x");
  struct Case {
    std::string dir, err;  // err empty: accepted
  };
  const std::vector<Case> cases = {
      {t.Join("plain"), ""},
      {"plain", "choose an absolute local download directory"},
      {"", "choose an absolute local download directory"},
      {remote::Path("pelko-test", "/tmp"), "choose an absolute local download directory"},
      {t.Join("repo/.GIT/objects"), "Git metadata is protected"},
      {t.Join("repo/.git"), "Git metadata is protected"},
      {t.Join("sneaky"), "Git metadata is protected"},
      {t.Join("file.txt"), "download target is not a directory"},
  };
  for (const Case& c : cases) {
    base::Status st = validateDownloadDirectory(c.dir);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.dir << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.dir;
      EXPECT_EQ(st.error().Message(), c.err) << c.dir;
    }
  }
  // A missing directory gives the resolution's own error.
  EXPECT_FALSE(validateDownloadDirectory(t.Join("missing")));
}

struct DialogScript {
  std::vector<navo::OpenDialogOptions> asked;
  std::vector<std::string> answer;
  Application::OpenDialog fn() {
    return [this](const navo::OpenDialogOptions& o) -> base::Result<std::vector<std::string>> {
      asked.push_back(o);
      return answer;
    };
  }
};

TEST(TransferDialog, UploadAndDownloadAskAndHandTheChoiceToTheCopy) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  support::TempDir target{"pelko-dl-target-*"};
  const std::string root = remote::Path(kHost, w.hostHome());
  FolderWorkspace& ws = w.app.columns().openFolder(root);
  DialogScript script;
  w.app.setOpenDialog(script.fn());

  // Cancelled.
  w.app.remote().askRemoteTransfer(&ws, root, false);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "File transfer selection canceled");
  ASSERT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(script.asked[0].Title, "Upload to pelko-test:" + w.hostHome());
  EXPECT_EQ(script.asked[0].ButtonLabel, "Upload");
  EXPECT_EQ(script.asked[0].DefaultPath, w.home.Path());
  EXPECT_TRUE(script.asked[0].Multiple);
  EXPECT_FALSE(script.asked[0].Directory);

  // Download of a file: the first chosen directory receives it.
  const std::string report = remote::Path(kHost, w.hostHome() + "/report.txt");
  script.answer = {target.Path(), w.home.Path()};
  w.app.remote().askRemoteTransfer(&ws, report, true);
  ASSERT_TRUE(w.idle());
  ASSERT_EQ(script.asked.size(), 2u);
  EXPECT_EQ(script.asked[1].Title, "Download report.txt");
  EXPECT_EQ(script.asked[1].ButtonLabel, "Download");
  EXPECT_EQ(script.asked[1].DefaultPath, w.home.Join("Downloads"));
  EXPECT_TRUE(script.asked[1].Directory);
  EXPECT_TRUE(script.asked[1].CreateDirectories);
  EXPECT_FALSE(script.asked[1].Multiple);
  ASSERT_FALSE(w.app.copyRequests().empty());
  const auto& down = w.app.copyRequests().back();
  EXPECT_EQ(down.root, root);
  EXPECT_EQ(down.sources, (std::vector<std::string>{report}));
  EXPECT_EQ(down.destination, target.Path());
  EXPECT_TRUE(down.download);

  // A download into a file is refused by the copy's check.
  script.answer = {target.Write("f.txt", "x")};
  w.app.remote().askRemoteTransfer(&ws, report, true);
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "Explorer copy: download target is not a directory");

  // Several files upload in one copy.
  script.answer = {w.project.Write("a.txt", "a"), w.project.Write("b.txt", "b")};
  w.app.remote().askRemoteTransfer(&ws, root, false);
  ASSERT_TRUE(w.idle());
  const auto& up = w.app.copyRequests().back();
  EXPECT_EQ(up.sources, script.answer);
  EXPECT_EQ(up.destination, root);
  EXPECT_FALSE(up.download);

  // Nothing is asked for a workspace that is not the current one, or a local one.
  const size_t asked = script.asked.size();
  FolderWorkspace& local = w.app.columns().openFolder(w.project.Path());
  w.app.remote().askRemoteTransfer(&ws, root, false);
  w.app.remote().askRemoteTransfer(&local, w.project.Path(), false);
  EXPECT_FALSE(w.app.busy());
  EXPECT_EQ(script.asked.size(), asked);
}

}  // namespace
}  // namespace pelko::testing
