// Copies into the explorer on real files: names beside themselves, refusals before anything is
// written, the clipboard's file list and the remembered remote copy, and the explorer's copy and
// paste keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "files_fixture.h"
#include "workbench/files/explorer_copy.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
namespace transfer = navo::transfer;
using testing::FilesWindow;

// An in-memory clipboard holding either data or plain text, as a system clipboard does.
struct MemoryClipboard {
  // Empty means no structured data, and readData then answers with an empty Data rather than an
  // error. Through these callbacks a write of one kind drops the other, so a reader does not meet
  // stale data beside new text.
  std::optional<transfer::Data> data;
  std::string text;
  // The callbacks keep a pointer to this object, so it must stay at its address for as long as
  // someone may still call them.
  ClipboardAccess access() {
    return ClipboardAccess{
        .readData = [this](const std::vector<transfer::Format>& f) -> base::Result<transfer::Data> {
          if (!data) return transfer::Data();
          return data->Materialize(f);
        },
        .readText = [this]() -> base::Result<std::string> { return text; },
        .writeData =
            [this](const transfer::Data& d) {
              data = d;
              text.clear();
              return base::Ok();
            },
        .writeText =
            [this](std::string_view t) {
              data.reset();
              text = std::string(t);
              return base::Ok();
            },
    };
  }
};

struct CopyWindow : FilesWindow {
  MemoryClipboard clip;
  // The window base is built first and clip next, so by the time this body runs there is a live
  // clipboard for the callbacks to point at.
  CopyWindow() { files().setClipboard(clip.access()); }
  // Waits for the end of the copy, not for its success: a refusal also leaves the app idle, and
  // the callers tell the two apart by status and files. The ASSERT leaves just this helper, not
  // the calling test.
  void copyInto(const std::vector<std::string>& sources, const std::string& destination) {
    files().copyPathsInto(&ws(), sources, destination);
    ASSERT_TRUE(settle([&] { return !app.busy(); }));
  }
};

// The source lies in the destination folder, so its own name is taken. The first copy becomes "x
// copy.txt"; the second finds that name taken as well and moves on to "x copy 2.txt".
TEST(ExplorerCopy, BesideItselfTakesCopyNamesAndIsRevealed) {
  CopyWindow w;
  std::string x = w.project.Write("x.txt", "x\n");
  w.copyInto({x}, w.project.Path());
  EXPECT_EQ(w.app.status(), "Copied 1 item(s) into Explorer");
  EXPECT_EQ(w.ws().revealPath, w.project.Join("x copy.txt"));
  w.copyInto({x}, w.project.Path());
  EXPECT_EQ(w.ws().revealPath, w.project.Join("x copy 2.txt"));
  for (const char* name : {"x.txt", "x copy.txt", "x copy 2.txt"}) {
    auto data = base::ReadFile(w.project.Join(name));
    ASSERT_TRUE(data) << name;
    EXPECT_EQ(*data, "x\n");
  }
  // A finished copy has to give up both its progress and its hold on the root, because a root that
  // stays busy holds back saves and disk checks.
  EXPECT_FALSE(w.ws().copyProgress);
  EXPECT_EQ(w.files().fileBusyRoot(), "");
}

TEST(ExplorerCopy, RefusalsWriteNothing) {
  struct Case {
    std::string name;
    // The sources are computed from the window because their absolute paths lie in a temporary
    // project that exists once the case has its own window.
    std::function<std::vector<std::string>(CopyWindow&)> sources;
    std::string destination;  // relative
    // Matched as a prefix, so the last case pins the "Explorer copy: " heading and leaves the
    // wording after it open.
    std::string status;
  };
  const Case cases[] = {
      {"git folder", [](CopyWindow& w) { return std::vector{w.project.Join("src/.git")}; }, "dst",
       "Explorer copy: unsafe checkpoint path"},
      {"relative source", [](CopyWindow&) { return std::vector<std::string>{"rel.txt"}; }, "dst",
       "Explorer copy: copy source must be an absolute file path"},
      {"file as target", [](CopyWindow& w) { return std::vector{w.project.Join("src/a.txt")}; }, "src/a.txt",
       "Explorer copy: copy target is not a directory"},
      {"into git metadata", [](CopyWindow& w) { return std::vector{w.project.Join("src/a.txt")}; }, ".git",
       "Explorer copy: unsafe checkpoint path"},
      {"folder into itself", [](CopyWindow& w) { return std::vector{w.project.Join("src")}; }, "src/inner",
       "Explorer copy: "},
  };
  for (const Case& c : cases) {
    // A new window for each case keeps the failure count and the files of one refusal out of the
    // next.
    CopyWindow w;
    w.project.Write("src/a.txt", "a");
    w.project.Write("src/.git/config", "c");
    w.project.Write("src/inner/b.txt", "b");
    fs::create_directories(w.project.Join("dst"));
    fs::create_directories(w.project.Join(".git"));
    uint64_t before = w.app.failures();
    w.copyInto(c.sources(w), w.project.Join(c.destination));
    EXPECT_TRUE(w.app.status().starts_with(c.status)) << c.name << ": " << w.app.status();
    // One refusal counts as exactly one failure, even though the status line is the part the user
    // sees.
    EXPECT_EQ(w.app.failures(), before + 1) << c.name;
    EXPECT_TRUE(fs::is_empty(w.project.Join("dst"))) << c.name;
    // This is the first folder that copying src into its own child src/inner would create, so its
    // absence shows that the refusal came before any writing.
    EXPECT_FALSE(fs::exists(w.project.Join("src/inner/src"))) << c.name;
  }
}

// An empty source list, a null workspace and a workspace that is not shown start no work and
// report nothing. That is why both the busy state and the failure count are checked, not the
// status.
TEST(ExplorerCopy, SilentRefusals) {
  CopyWindow w;
  std::string x = w.project.Write("x.txt", "x");
  uint64_t before = w.app.failures();
  w.files().copyPathsInto(&w.ws(), {}, w.project.Path());
  w.files().copyPathsInto(nullptr, {x}, w.project.Path());
  EXPECT_FALSE(w.app.busy());
  // A workspace that is not the one shown.
  support::TempDir other{"pelko-files-other-*"};
  FileWorkspace& hidden = w.files().workspace(other.Path());
  w.files().copyPathsInto(&hidden, {x}, other.Path());
  EXPECT_FALSE(w.app.busy());
  EXPECT_EQ(w.app.failures(), before);
  // The hidden workspace's folder began empty, so a copy that ran in spite of the guard would show
  // up here.
  EXPECT_TRUE(fs::is_empty(other.Path()));
}

TEST(ExplorerCopy, LocalCopyIsAFileListOnTheClipboard) {
  CopyWindow w;
  std::string a = w.project.Write("a.txt", "a"), b = w.project.Write("b.txt", "b");
  // Local paths go out as structured data, a URI list, unlike remote ones, which go out as text.
  w.files().copyFiles({a, b});
  ASSERT_TRUE(w.clip.data);
  auto uris = w.clip.data->Read(transfer::kURIList);
  ASSERT_TRUE(uris);
  EXPECT_NE(uris->find("file://"), std::string::npos);
  // Reading back gives plain absolute paths in their original order, which is the form
  // copyPathsInto takes.
  EXPECT_EQ(w.files().clipboardSources(), (std::vector<std::string>{a, b}));
}

TEST(ExplorerCopy, RemoteCopyIsFoundByItsTextUntilTheTextChanges) {
  CopyWindow w;
  std::vector<std::string> paths{"/ssh:host/srv/a.txt", "/ssh:host/srv/b.txt"};
  w.files().copyFiles(paths);
  // The text carries just the path on the host, without "/ssh:host". The host cannot be read back
  // from it, so the full paths have to come from what was remembered at the copy.
  EXPECT_EQ(w.clip.text, "/srv/a.txt\n/srv/b.txt");
  EXPECT_EQ(w.files().clipboardSources(), paths);
  w.clip.text = "/srv/a.txt\n/srv/b.txt ";  // another program changed it
  // One trailing space is enough to break the match. The remembered paths are then dropped from
  // the answer, so a paste cannot bring in files that the clipboard no longer names.
  EXPECT_TRUE(w.files().clipboardSources().empty());
}

TEST(ExplorerCopy, PasteKeyGoesIntoTheSelectedFilesFolder) {
  CopyWindow w;
  std::string a = w.project.Write("a.txt", "a");
  w.project.Write("sub/s.txt", "s");
  w.files().copyFiles({a});
  // The explorer's rows: select the file inside "sub".
  w.ws().outline.rows = {{.item = w.project.Join("sub"), .depth = 0},
                         {.item = w.project.Join("sub/s.txt"), .depth = 1}};
  // treeRow is an index into outline.rows, so 1 selects sub/s.txt, and the paste goes into that
  // file's folder, sub.
  w.ws().treeRow = 1;
  EXPECT_EQ(w.files().explorerSelection(), w.project.Join("sub/s.txt"));
  navo::ui::InputEvent other{.Kind = navo::ui::InputKind::kEditCommand, .Text = "cut"};
  // False means that the explorer did not take the event.
  EXPECT_FALSE(w.app.explorerInput(other));
  navo::ui::InputEvent paste{.Kind = navo::ui::InputKind::kEditCommand, .Text = "paste"};
  ASSERT_TRUE(w.app.explorerInput(paste));
  // The file can be visible before the action has finished, so the wait also asks for an idle app
  // before revealPath is read.
  ASSERT_TRUE(w.settle([&] { return fs::exists(w.project.Join("sub/a.txt")) && !w.app.busy(); }));
  EXPECT_EQ(w.ws().revealPath, w.project.Join("sub/a.txt"));
  // With no selection the copy goes into the root.
  w.ws().treeRow = -1;
  ASSERT_TRUE(w.app.explorerInput(paste));
  // The clipboard still names a.txt in the root, so pasting into the root meets the source's own
  // name and gives "a copy.txt".
  ASSERT_TRUE(w.settle([&] { return fs::exists(w.project.Join("a copy.txt")) && !w.app.busy(); }));
  // "copy" without a selection is not the explorer's.
  navo::ui::InputEvent copy{.Kind = navo::ui::InputKind::kEditCommand, .Text = "copy"};
  EXPECT_FALSE(w.app.explorerInput(copy));
}

TEST(ExplorerCopy, ValidateDestination) {
  support::TempDir root{"pelko-files-copy-*"};
  root.Write("d/f.txt", "f");
  // The link leads to a real folder inside the root, and it is refused all the same: the check
  // looks at the link and not just at where it ends.
  fs::create_symlink(root.Join("d"), root.Join("link"));
  struct Case {
    std::string destination;
    std::vector<std::string> sources;
    std::string err;  // empty: accepted
  };
  // Sources are judged by their form: the test creates none of them, yet a local and a remote path
  // are both accepted. "/" is absolute but names no item to copy, and it gets the same message as
  // a relative path.
  const Case cases[] = {
      {root.Join("d"), {"/tmp/x.txt"}, ""},
      {root.Path(), {"/ssh:h/srv/y"}, ""},
      {root.Join("link"), {"/tmp/x.txt"}, "link"},
      {root.Join("d/f.txt"), {"/tmp/x.txt"}, "copy target is not a directory"},
      {root.Join("d"), {"x.txt"}, "copy source must be an absolute file path"},
      {root.Join("d"), {"/tmp/.git"}, "unsafe checkpoint path"},
      {root.Join("d"), {"/"}, "copy source must be an absolute file path"},
  };
  for (const Case& c : cases) {
    base::Status st = validateCopyDestination(root.Path(), c.destination, c.sources);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.destination << ": " << st.error().Message();
    } else {
      // Stops here if the status is a success, since the next line reads its error.
      ASSERT_FALSE(st) << c.destination;
      EXPECT_NE(st.error().Message().find(c.err), std::string::npos) << st.error().Message();
    }
  }
}

}  // namespace
}  // namespace pelko
