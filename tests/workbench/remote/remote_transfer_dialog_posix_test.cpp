// Upload and download dialogs of a remote folder with a scripted open dialog, and the checks of a
// download directory over real folders and links.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/crypto.h"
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

// A window showing a remote folder of the fixture host. The host is this machine, so the
// folder is also a local temporary folder the test reads and writes directly.
struct TransferWindow : SshWindow {
  support::TempDir hostDir{"pelko-host-folder-*"};
  support::TempDir downloads{"pelko-dl-target-*"};
  std::string hostPath = support::RealPath(hostDir.Path());
  std::string root = remote::Path(kHost, hostPath);
  FolderWorkspace* remoteWs = nullptr;
  DialogScript script;
  TransferWindow() {
    if (conn == nullptr) return;
    remoteWs = &app.columns().openFolder(root);
    app.setOpenDialog(script.fn());
  }
  // Asks for a transfer with the scripted answer and waits for the dialog's job and the copy's.
  void transfer(const std::string& path, bool download, std::vector<std::string> answer) {
    script.answer = std::move(answer);
    app.remote().askRemoteTransfer(remoteWs, path, download);
    ASSERT_TRUE(settledCopy());
  }
  // Waits until the dialog's job and the copy's have ended. A copy runs several ssh processes, each
  // of which takes seconds on a loaded machine, so the limit is longer than the harness's.
  bool settledCopy() {
    return support::WaitFor(
        [&] {
          main.Drain();
          app.drainPosts();
          return !app.busy();
        },
        std::chrono::seconds(120));
  }
  std::string hostFile(const std::string& name) const { return hostDir.Join(name); }
};

std::string fileBytes(const std::string& path) {
  auto data = base::ReadFile(path);
  return data ? *data : std::string("<missing: ") + path + ">";
}

TEST(TransferDialog, AsksWithTheDialogsOptions) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  // Cancelled.
  w.transfer(w.root, false, {});
  EXPECT_EQ(w.app.status(), "File transfer selection canceled");
  ASSERT_EQ(w.script.asked.size(), 1u);
  EXPECT_EQ(w.script.asked[0].Title, "Upload to pelko-test:" + w.hostPath);
  EXPECT_EQ(w.script.asked[0].ButtonLabel, "Upload");
  EXPECT_EQ(w.script.asked[0].DefaultPath, w.home.Path());
  EXPECT_TRUE(w.script.asked[0].Multiple);
  EXPECT_FALSE(w.script.asked[0].Directory);

  w.transfer(remote::Path(kHost, w.hostPath + "/report.txt"), true, {});
  ASSERT_EQ(w.script.asked.size(), 2u);
  EXPECT_EQ(w.script.asked[1].Title, "Download report.txt");
  EXPECT_EQ(w.script.asked[1].ButtonLabel, "Download");
  EXPECT_EQ(w.script.asked[1].DefaultPath, w.home.Join("Downloads"));
  EXPECT_TRUE(w.script.asked[1].Directory);
  EXPECT_TRUE(w.script.asked[1].CreateDirectories);
  EXPECT_FALSE(w.script.asked[1].Multiple);
  EXPECT_EQ(w.app.status(), "File transfer selection canceled");

  // Nothing is asked for a workspace that is not the current one, or a local one.
  const size_t asked = w.script.asked.size();
  FolderWorkspace& local = w.app.columns().openFolder(w.project.Path());
  w.app.remote().askRemoteTransfer(w.remoteWs, w.root, false);
  w.app.remote().askRemoteTransfer(&local, w.project.Path(), false);
  EXPECT_FALSE(w.app.busy());
  EXPECT_EQ(w.script.asked.size(), asked);
}

TEST(TransferDialog, UploadsCopyTheBytesOntoTheHost) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  // A binary file with every byte value and a text file upload in one copy.
  std::string binary = base::RandomBytes(3 << 20);
  for (int b = 0; b < 256; ++b) binary[static_cast<size_t>(b)] = static_cast<char>(b);
  const std::vector<std::string> chosen = {w.project.Write("blob.bin", binary),
                                           w.project.Write("notes.txt", "first line\nsecond\n")};
  w.transfer(w.root, false, chosen);
  EXPECT_EQ(w.app.status(), "Copied 2 item(s) into Explorer");
  EXPECT_EQ(fileBytes(w.hostFile("blob.bin")), binary);
  EXPECT_EQ(fileBytes(w.hostFile("notes.txt")), "first line\nsecond\n");
  EXPECT_EQ(w.remoteWs->revealPath, remote::Path(kHost, w.hostPath + "/blob.bin"));
  EXPECT_FALSE(w.remoteWs->copyProgress);

  // A taken name is never overwritten: the upload lands beside it under a " copy" name.
  w.hostDir.Write("notes.txt", "HOST VERSION\n");
  w.transfer(w.root, false, {chosen[1]});
  EXPECT_EQ(w.app.status(), "Copied 1 item(s) into Explorer");
  EXPECT_EQ(fileBytes(w.hostFile("notes.txt")), "HOST VERSION\n");
  EXPECT_EQ(fileBytes(w.hostFile("notes copy.txt")), "first line\nsecond\n");

  // A folder tree into a sub-folder of the host folder.
  ASSERT_TRUE(base::MakeDirAll(w.hostDir.Join("sub")));
  w.project.Write("tree/a/b.txt", "deep");
  w.project.Write("tree/top.txt", "top");
  w.transfer(remote::Path(kHost, w.hostPath + "/sub"), false, {w.project.Join("tree")});
  EXPECT_EQ(w.app.status(), "Copied 1 item(s) into Explorer");
  EXPECT_EQ(fileBytes(w.hostFile("sub/tree/a/b.txt")), "deep");
  EXPECT_EQ(fileBytes(w.hostFile("sub/tree/top.txt")), "top");
}

TEST(TransferDialog, HostileNamesArriveAsTheyAreNamed) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  support::TempDir src{"pelko-hostile-*"};
  // Names a shell or a tar command line would read as options, expansions or several words.
  const std::vector<std::string> names = {
      "-rf",         "--help", "$(touch pwned)", "`touch pwned2`", "a'b\"c", "semi;colon",
      "sp ace  two", "star*",  "new\nline",      "ünïcödé ✓",      "%s%n"};
  std::vector<std::string> chosen;
  for (const std::string& n : names) chosen.push_back(src.Write(n, "name:" + n));
  w.transfer(w.root, false, chosen);
  EXPECT_EQ(w.app.status(), fmt::format("Copied {} item(s) into Explorer", names.size()));
  for (const std::string& n : names) EXPECT_EQ(fileBytes(w.hostFile(n)), "name:" + n) << n;
  for (const char* trace : {"pwned", "pwned2"}) {
    EXPECT_FALSE(base::Exists(w.hostFile(trace))) << trace;
    EXPECT_FALSE(base::Exists(w.home.Join(trace))) << trace;
  }
  // A backslash or a colon in a name is refused under a host folder before anything is written,
  // also beside names that would pass.
  for (const std::string n : {"back\\slash", "c:olon"}) {
    const uint64_t failures = w.app.failures();
    w.transfer(w.root, false, {src.Write("fine.txt", "f"), src.Write(n, "x")});
    EXPECT_EQ(w.app.status(), "Explorer copy: unsafe remote path") << n;
    EXPECT_EQ(w.app.failures(), failures + 1) << n;
    EXPECT_FALSE(base::Exists(w.hostFile(n))) << n;
    EXPECT_FALSE(base::Exists(w.hostFile("fine.txt"))) << n;
  }
}

TEST(TransferDialog, RefusalsWriteNothing) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  support::TempDir src{"pelko-refused-*"};
  ASSERT_TRUE(base::MakeDirAll(src.Join("meta/.git")));
  src.Write("meta/.git/config", "[core]\n");
  ASSERT_TRUE(base::MakeDirAll(w.hostDir.Join(".git")));
  const std::string plain = src.Write("plain.txt", "p");
  struct Case {
    std::string name;
    std::string destination;  // a remote location
    std::vector<std::string> sources;
    std::string status;  // prefix
  };
  const std::vector<Case> cases = {
      {"a source named .git", w.root, {src.Join("meta/.git")}, "Explorer copy: "},
      {"into the host's .git", remote::Path(kHost, w.hostPath + "/.git"), {plain}, "Explorer copy: "},
      {"a relative source",
       w.root,
       {"plain.txt"},
       "Explorer copy: copy source must be an absolute file path"},
      {"into a file",
       remote::Path(kHost, w.hostDir.Write("file.txt", "f")),
       {plain},
       "Explorer copy: copy target is not a directory"},
      {"outside the folder",
       remote::Path(kHost, support::RealPath(w.downloads.Path())),
       {plain},
       "Explorer copy: "},
  };
  for (const Case& c : cases) {
    const uint64_t failures = w.app.failures();
    w.transfer(c.destination, false, c.sources);
    EXPECT_TRUE(w.app.status().starts_with(c.status)) << c.name << ": " << w.app.status();
    EXPECT_EQ(w.app.failures(), failures + 1) << c.name << ": " << w.app.status();
  }
  EXPECT_FALSE(base::Exists(w.hostFile(".git/plain.txt")));
  EXPECT_FALSE(base::Exists(w.hostFile(".git/.git")));
  EXPECT_FALSE(base::Exists(w.hostFile("plain.txt")));
  EXPECT_FALSE(base::Exists(w.downloads.Join("plain.txt")));
}

TEST(TransferDialog, DownloadsCopyTheBytesBack) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  std::string binary = base::RandomBytes(2 << 20);
  w.hostDir.Write("report.txt", binary);
  const std::string report = remote::Path(kHost, w.hostPath + "/report.txt");
  // The first chosen directory receives it.
  w.transfer(report, true, {w.downloads.Path(), w.home.Path()});
  EXPECT_EQ(w.app.status(), "Downloaded report.txt");
  EXPECT_EQ(fileBytes(w.downloads.Join("report.txt")), binary);
  EXPECT_FALSE(base::Exists(w.home.Join("report.txt")));
  // Again: the first copy stays, the second takes a free name.
  w.transfer(report, true, {w.downloads.Path()});
  EXPECT_EQ(w.app.status(), "Downloaded report copy.txt");
  EXPECT_EQ(fileBytes(w.downloads.Join("report copy.txt")), binary);
  EXPECT_EQ(fileBytes(w.downloads.Join("report.txt")), binary);

  // A folder comes back as a tree.
  w.hostDir.Write("logs/day/1.log", "one");
  w.hostDir.Write("logs/2.log", "two");
  w.transfer(remote::Path(kHost, w.hostPath + "/logs"), true, {w.downloads.Path()});
  EXPECT_EQ(w.app.status(), "Downloaded logs");
  EXPECT_EQ(fileBytes(w.downloads.Join("logs/day/1.log")), "one");
  EXPECT_EQ(fileBytes(w.downloads.Join("logs/2.log")), "two");
}

TEST(TransferDialog, DownloadTargetsAreCheckedBeforeAnythingIsWritten) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  w.hostDir.Write("report.txt", "r");
  const std::string report = remote::Path(kHost, w.hostPath + "/report.txt");
  ASSERT_TRUE(base::MakeDirAll(w.downloads.Join("repo/.GIT/objects")));
  ASSERT_TRUE(base::MakeDirAll(w.downloads.Join("repo/.git/hooks")));
  ASSERT_TRUE(base::Symlink(w.downloads.Join("repo/.git/hooks"), w.downloads.Join("linked")));
  support::TempDir outside{"pelko-outside-*"};
  outside.Write("secret.txt", "s");
  struct Case {
    std::string name, source, target, status;
  };
  const std::vector<Case> cases = {
      {"relative", report, "downloads", "Explorer copy: choose an absolute local download directory"},
      {"remote", report, w.root, "Explorer copy: choose an absolute local download directory"},
      {"under .GIT", report, w.downloads.Join("repo/.GIT/objects"),
       "Explorer copy: Git metadata is protected"},
      {"linked into .git", report, w.downloads.Join("linked"), "Explorer copy: Git metadata is protected"},
      {"a file", report, w.downloads.Write("file.txt", "f"),
       "Explorer copy: download target is not a directory"},
      {"a source outside the folder", remote::Path(kHost, support::RealPath(outside.Join("secret.txt"))),
       w.downloads.Path(), "Explorer copy: download source leaves the selected remote workspace"},
  };
  // Through the dialog, and straight into the files topic's copy job: one check, one set of messages.
  for (const bool viaDialog : {true, false}) {
    for (const Case& c : cases) {
      const uint64_t failures = w.app.failures();
      w.app.setStatus("");
      if (viaDialog) {
        w.transfer(c.source, true, {c.target});
      } else {
        w.app.files().copyPathsInto(w.remoteWs, {c.source}, c.target, true);
        ASSERT_TRUE(w.idle());
      }
      EXPECT_EQ(w.app.status(), c.status) << c.name << (viaDialog ? " (dialog)" : " (copy job)");
      EXPECT_EQ(w.app.failures(), failures + 1) << c.name;
      EXPECT_FALSE(w.remoteWs->copyProgress) << c.name;
    }
  }
  for (const char* left :
       {"repo/.GIT/objects/report.txt", "repo/.git/hooks/report.txt", "report.txt", "secret.txt"})
    EXPECT_FALSE(base::Exists(w.downloads.Join(left))) << left;
}

TEST(TransferDialog, ACancelledUploadLeavesNothing) {
  TransferWindow w;
  ASSERT_TRUE(w.remoteWs);
  const std::string big = w.project.Write("big.bin", std::string(64 << 20, 'z'));
  w.script.answer = {big};
  w.app.remote().askRemoteTransfer(w.remoteWs, w.root, false);
  // Cancelled as soon as the copy holds its progress, before the archive can have arrived.
  ASSERT_TRUE(w.settle([&] { return w.remoteWs->copyProgress != nullptr || !w.app.busy(); }));
  ASSERT_TRUE(w.remoteWs->copyProgress);
  w.remoteWs->copyProgress->Cancel();
  ASSERT_TRUE(w.idle());
  EXPECT_EQ(w.app.status(), "File transfer canceled");
  EXPECT_FALSE(base::Exists(w.hostFile("big.bin")));
}

}  // namespace
}  // namespace pelko::testing
