// Pasting into ssh shells of the real sshd fixture: text stays the terminal's own paste, files and
// images are uploaded and their host paths pasted, the 32 MiB image limit, the private temporary
// image, one upload per terminal, programs without bracketed paste, a closed shell cancelling its
// upload, and local or stale terminals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/base64.h"
#include "base/file.h"
#include "base/path.h"
#include "navo/transfer/transfer.h"
#include "ssh_fixture.h"
#include "workbench/remote/ssh.h"

namespace pelko::testing {
namespace {

namespace remote = oskel::remote;
namespace transfer = navo::transfer;

// A 1 x 1 PNG.
std::string tinyPNG() {
  return *base::Base64Decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

transfer::Data imageData(std::string bytes) {
  return transfer::New({transfer::NewItem({transfer::Bytes("image/png", bytes)})});
}

transfer::Data filesAndText(const std::vector<std::string>& paths, const std::string& text) {
  std::vector<transfer::Item> items = transfer::FileData(paths)->Items();
  items.push_back(transfer::TextData(text).Items().front());
  return transfer::New(items);
}

struct PasteWindow : SshWindow {
  SessionViewPtr shell;
  std::string folder;
  PasteWindow() {
    if (conn == nullptr) return;
    folder = remote::Path(kHost, hostHome());
    app.columns().openFolder(folder);
    shell = remote().createShell();
    if (shell && started(shell)) {
      // The remote login shell shows a prompt once it runs.
      (void)settle([&] { return !shell->term->Text().empty(); });
    }
  }
  bool paste(const transfer::Data& d, bool drop = false) {
    return remote().terminalPaste(shell, shell->generation, d, drop);
  }
  bool statusIs(std::string_view s) {
    return settle([&] { return app.status() == s; });
  }
};

TEST(TerminalPaste, TextIsTheTerminalsOwnAndFilesAreUploaded) {
  PasteWindow w;
  ASSERT_TRUE(w.shell && w.shell->term);
  EXPECT_FALSE(w.paste(transfer::TextData("echo hi")));
  EXPECT_FALSE(w.paste(transfer::Data()));
  const std::string file = w.project.Write("up load.txt", "UPLOAD-OK-42\n");
  // A drop pastes the quoted host path with the terminal's ordinary paste: typed after "cat ".
  w.shell->term->Send("cat ");
  ASSERT_TRUE(w.paste(filesAndText({file}, "ignored text"), true));
  EXPECT_EQ(w.app.status(), "Uploading up load.txt to pelko-test");
  EXPECT_TRUE(w.app.terminalTransfersPending());
  ASSERT_TRUE(w.statusIs("Uploaded and pasted file paths to Shell 1")) << w.app.status();
  EXPECT_TRUE(w.remote().terminalTransfers().empty());
  w.shell->term->Send("\r");
  EXPECT_TRUE(w.shows(w.shell, "UPLOAD-OK-42"));
}

TEST(TerminalPaste, ImagesUpToThirtyTwoMiBUploadAsPrivateTemporaryFiles) {
  PasteWindow w;
  ASSERT_TRUE(w.shell && w.shell->term);
  std::string big = tinyPNG();
  big.resize(kMaxClipboardImage, '\0');
  // One byte more is refused before anything is uploaded.
  const uint64_t failures = w.app.failures();
  EXPECT_TRUE(w.paste(imageData(big + "x")));
  EXPECT_EQ(w.app.status(), "Clipboard image exceeds 32 MiB; upload a file instead");
  EXPECT_EQ(w.app.failures(), failures);
  EXPECT_TRUE(w.remote().terminalTransfers().empty());

  std::string temp;
  uint32_t mode = 0;
  onClipboardImageForTests([&](const std::string& path) {
    temp = path;
    auto st = base::Stat(path);
    if (st) mode = st->mode;
  });
  w.shell->term->Send("cat -v\r");
  ASSERT_TRUE(w.paste(imageData(big)));
  EXPECT_EQ(w.app.status(), "Uploading image.png to pelko-test");
  // A second paste into the same terminal waits for the first.
  EXPECT_TRUE(w.paste(filesAndText({w.project.Write("a.txt", "a")}, "")));
  EXPECT_EQ(w.app.status(), "This terminal has an upload in progress; finish or cancel it first");
  // cat does not enable bracketed paste: the files stay on the host, nothing is typed.
  ASSERT_TRUE(w.statusIs(
      "Uploaded files remain on pelko-test; program must enable bracketed paste before receiving paths"))
      << w.app.status();
  onClipboardImageForTests(nullptr);
  EXPECT_TRUE(base::filepath::Base(temp).starts_with("pelko-image-")) << temp;
  EXPECT_TRUE(temp.ends_with(".png"));
  EXPECT_EQ(mode & 0777, 0600u);
  EXPECT_FALSE(base::Exists(temp));
  // A drop still pastes under cat, which echoes the host path.
  ASSERT_TRUE(w.paste(imageData(tinyPNG()), true));
  ASSERT_TRUE(w.statusIs("Uploaded and pasted file paths to Shell 1")) << w.app.status();
  EXPECT_TRUE(w.shows(w.shell, "/pelko-image-"));
}

TEST(TerminalPaste, BadImagesAndClosedShells) {
  PasteWindow w;
  ASSERT_TRUE(w.shell && w.shell->term);
  const uint64_t failures = w.app.failures();
  ASSERT_TRUE(w.paste(imageData("not a png at all")));
  ASSERT_TRUE(w.settle([&] { return w.app.status().starts_with("Clipboard upload: invalid PNG: "); }))
      << w.app.status();
  EXPECT_EQ(w.app.failures(), failures + 1);

  // Closing the shell during its upload cancels it and pastes nothing.
  std::string big = tinyPNG();
  big.resize(kMaxClipboardImage, '\0');
  ASSERT_TRUE(w.paste(imageData(big)));
  SessionViewPtr shell = w.shell;
  w.remote().closeShell(shell);
  ASSERT_TRUE(w.statusIs("Clipboard upload canceled")) << w.app.status();
  EXPECT_TRUE(w.remote().terminalTransfers().empty());
  // A stale view is dropped: nothing for the terminal to paste.
  EXPECT_TRUE(w.remote().terminalPaste(shell, shell->generation, transfer::TextData("x")));
}

TEST(TerminalPaste, LocalTerminalsPasteForThemselves) {
  RemoteWindow w;
  auto s = w.remote().createShell();
  ASSERT_TRUE(s && w.started(s));
  const std::string file = w.project.Write("f.txt", "f");
  EXPECT_FALSE(w.remote().terminalPaste(s, s->generation, *transfer::FileData({file})));
  EXPECT_FALSE(w.remote().terminalPaste(s, s->generation, imageData(tinyPNG())));
  // An older generation, or no view, is stale.
  EXPECT_TRUE(w.remote().terminalPaste(s, s->generation - 1, transfer::TextData("x")));
  EXPECT_TRUE(w.remote().terminalPaste(nullptr, 0, transfer::TextData("x")));
}

}  // namespace
}  // namespace pelko::testing
