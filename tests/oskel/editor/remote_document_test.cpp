// Documents of files on an ssh host, through the real sshd fixture: opening with the host's path checks,
// guarded saves that never overwrite another program's change, a clean buffer reloading as one undoable step,
// a dirty one keeping a conflict until a forced reload, and a removed file reported missing. The fixture's
// host is this machine, so the test reads and changes the host's files directly, as another program would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/strings.h"
#include "doc_helpers.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

using doctest::checkDisk;
using doctest::errorOf;
using doctest::saveDocument;
using doctest::typeAt;

// The bytes of a file on the host, read directly; "<missing>" when it cannot be read.
std::string hostBytesOf(const std::string& path) {
  auto r = base::ReadFile(path);
  return r ? *r : std::string("<missing>");
}

// A workspace folder on the fixture host: `dir` is its local side, `root` the remote root.
struct HostDisk {
  bool connected = support::ConnectFixtureHost() != nullptr;
  support::TempDir dir;
  std::string local = support::RealPath(dir.Path());
  std::string root = remote::Path(support::SshServer::kAlias, local);
  base::FakeClock clock;

  std::string at(const std::string& name) const {
    return remote::Path(support::SshServer::kAlias, local + "/" + name);
  }
  std::string file(const std::string& name) const { return local + "/" + name; }

  DocumentPtr open(const std::string& name, std::string_view bytes) {
    dir.Write(name, bytes);
    auto r = Open(root, at(name), nullptr, DocumentOptions{&clock});
    EXPECT_TRUE(r) << errorOf(r);
    if (!r) return nullptr;
    (*r)->core().observe();  // the view's first frame
    return *r;
  }
};

TEST(RemoteDocument, OpensAFileOnTheHost) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "one\r\ntwo\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Path(), k.at("a.txt"));
  EXPECT_EQ(d->state().Root, k.root);
  EXPECT_EQ(d->Text(), "one\ntwo\n");
  EXPECT_TRUE(d->UsesCRLF());
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("one\r\ntwo\n"));
  // The physical scope is a local notion: a remote document has none, and its re-reads accept any location
  // the host's check accepts.
  EXPECT_EQ(d->DiskPath(), "");
  EXPECT_EQ(d->DiskRoot(), "");
  EXPECT_EQ(d->Name(), "a.txt");
  // The host's file opens the same way as a local one: binary content is refused.
  k.dir.Write("bin.dat", std::string("x\0y", 3));
  EXPECT_EQ(errorOf(Open(k.root, k.at("bin.dat"), nullptr, DocumentOptions{&k.clock})),
            "binary or invalid UTF-8 file");
}

TEST(RemoteDocument, PathsTheHostRefusesOpenNothing) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  support::TempDir outside;
  const std::string away = support::RealPath(outside.Path());
  outside.Write("secret.txt", "secret\n");
  k.dir.Write("inside.txt", "inside\n");
  k.dir.Write(".git/config", "[core]\n");
  k.dir.Write("sub/.Git/HEAD", "ref\n");
  k.dir.Write("folder/keep.txt", "keep\n");
  ASSERT_EQ(::symlink((away + "/secret.txt").c_str(), k.file("escape.txt").c_str()), 0);
  ASSERT_EQ(::symlink(away.c_str(), k.file("linked").c_str()), 0);
  ASSERT_EQ(::symlink(k.file("inside.txt").c_str(), k.file("alias.txt").c_str()), 0);
  struct Case {
    std::string name;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"outside the root", remote::Path(support::SshServer::kAlias, away + "/secret.txt"),
       "path leaves remote workspace"},
      {"climbing out", k.at("../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/secret.txt"),
       "path leaves remote workspace"},
      {"another host", remote::Path("elsewhere", k.local + "/inside.txt"), "path leaves remote workspace"},
      {"Git metadata", k.at(".git/config"), "Git metadata is protected"},
      {"Git metadata in capitals, deeper", k.at("sub/.Git/HEAD"), "Git metadata is protected"},
      {"a link escaping the root", k.at("escape.txt"), "remote symlink refused"},
      {"a file below a linked folder", k.at("linked/secret.txt"), "remote symlink refused"},
      {"a link inside the root", k.at("alias.txt"), "remote symlink refused"},
      {"a folder", k.at("folder"), "remote file is missing or not regular"},
      {"a missing file", k.at("none.txt"), "remote file is missing or not regular"},
  };
  for (const Case& c : cases) {
    auto r = Open(k.root, c.path, nullptr, DocumentOptions{&k.clock});
    EXPECT_EQ(errorOf(r), c.message) << c.name;
    EXPECT_EQ(errorOf(ValidatePath(k.root, c.path)), c.message) << c.name;
    // Re-reading for a disk check runs the same check.
    EXPECT_EQ(errorOf(ReadDisk(k.root, c.path)), c.message) << c.name;
  }
  EXPECT_EQ(hostBytesOf(away + "/secret.txt"), "secret\n");
  auto ok = ValidatePath(k.root, k.at("inside.txt"));
  ASSERT_TRUE(ok) << errorOf(ok);
  EXPECT_EQ(ok->root, k.root);
  EXPECT_EQ(ok->path, k.at("inside.txt"));
}

TEST(RemoteDocument, SaveWritesTheHostFileAndMakesItClean) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "one\ntwo\n");
  ASSERT_NE(d, nullptr);
  d->SelectKeepFocus(3, 3);
  typeAt(*d, "!");
  EXPECT_TRUE(d->Dirty());
  auto req = d->PrepareSave();
  ASSERT_TRUE(req) << errorOf(req);
  EXPECT_EQ(req->Root, k.root);
  EXPECT_EQ(req->Path, k.at("a.txt"));
  EXPECT_EQ(req->Data, "one!\ntwo\n");
  EXPECT_EQ(req->Expected, base::Sha256Hex("one\ntwo\n"));
  EXPECT_EQ(req->expectedPath, "");
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "one!\ntwo\n");
  EXPECT_FALSE(d->Dirty());
  EXPECT_FALSE(d->state().Saving);
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("one!\ntwo\n"));
  // The disk check after the save finds the bytes it wrote: nothing changes.
  const uint64_t v = d->Version();
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_EQ(d->Version(), v);
  EXPECT_FALSE(d->state().Conflict);
  // A second save starts from the bytes the first one wrote.
  typeAt(*d, "?");
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "one!?\ntwo\n");
  EXPECT_FALSE(d->Dirty());
  // "\r\n" line ends are written back on the host after every line.
  DocumentPtr w = k.open("w.txt", "a\r\nb\nc");
  ASSERT_NE(w, nullptr);
  typeAt(*w, "x");
  ASSERT_EQ(errorOf(saveDocument(*w)), "");
  EXPECT_EQ(hostBytesOf(k.file("w.txt")), "xa\r\nb\r\nc");
  EXPECT_FALSE(w->Dirty());
}

TEST(RemoteDocument, AnotherProgramsChangeIsNeverOverwritten) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "mine\n");
  ASSERT_NE(d, nullptr);
  typeAt(*d, "edit ");
  auto req = d->PrepareSave();
  ASSERT_TRUE(req);
  k.dir.Write("a.txt", "theirs\n");  // changed on the host after the document read it
  d->state().Saving = true;
  EXPECT_EQ(errorOf(WriteSave(*req)), "remote file changed; save refused");
  d->state().Saving = false;
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "theirs\n");
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(d->Text(), "edit mine\n");
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("mine\n"));
  // The same request written again is refused again: the host still holds the other program's bytes.
  EXPECT_EQ(errorOf(WriteSave(*req)), "remote file changed; save refused");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "theirs\n");
  // A change that lands after the digest was checked is caught by the write itself: the host refuses to
  // replace a file whose size and modification time differ from those read with its bytes.
  k.dir.Write("a.txt", "mine\n");
  ASSERT_EQ(errorOf(checkDisk(*d)), "");
  SaveHooks hooks;
  hooks.afterDigestCheck = [&] { k.dir.Write("a.txt", "theirs, later\n"); };
  EXPECT_EQ(errorOf(WriteSave(*req, hooks)), "the file changed on the host since it was read");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "theirs, later\n");
  EXPECT_EQ(d->Text(), "edit mine\n");
  // A file replaced by a link to one outside the root is not written through.
  support::TempDir outside;
  const std::string away = support::RealPath(outside.Path()) + "/x.txt";
  outside.Write("x.txt", "mine\n");
  DocumentPtr e = k.open("e.txt", "mine\n");
  ASSERT_NE(e, nullptr);
  typeAt(*e, "edit ");
  auto toLink = e->PrepareSave();
  ASSERT_TRUE(toLink);
  ASSERT_EQ(::unlink(k.file("e.txt").c_str()), 0);
  ASSERT_EQ(::symlink(away.c_str(), k.file("e.txt").c_str()), 0);
  EXPECT_EQ(errorOf(WriteSave(*toLink)), "remote symlink refused");
  EXPECT_EQ(hostBytesOf(away), "mine\n");
}

TEST(RemoteDocument, CleanBufferReloadsAsOneUndoableStep) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  std::string before;
  for (int i = 0; i < 50; ++i) before += "line " + std::to_string(i) + "\n";
  DocumentPtr d = k.open("a.txt", before);
  ASSERT_NE(d, nullptr);
  d->SelectKeepFocus(100, 102);
  std::string after = before;
  after.replace(after.find("line 30"), 7, "LINE 30");
  k.dir.Write("a.txt", after + "tail\r\n");
  const uint64_t v = d->Version();
  const size_t steps = d->core().hist.undo.size();
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_EQ(d->Text(), after + "tail\n");
  EXPECT_TRUE(d->UsesCRLF());
  EXPECT_FALSE(d->Dirty());
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Version(), v + 1);  // one Replace of the differing run
  EXPECT_EQ(d->core().hist.undo.size(), steps + 1);
  EXPECT_EQ(d->view().sel, (Sel{100, 102}));
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex(after + "tail\r\n"));
  // The file had mixed line ends: saved back on the host, it has "\r\n" after every line.
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), base::ReplaceAll(after, "\n", "\r\n") + "tail\r\n");
  EXPECT_TRUE(d->Undo());
  EXPECT_EQ(d->Text(), before);
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->Redo());
  EXPECT_FALSE(d->Dirty());
}

TEST(RemoteDocument, DirtyBufferKeepsTheConflictUntilAForcedReload) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "base\n");
  ASSERT_NE(d, nullptr);
  typeAt(*d, "local ");
  k.dir.Write("a.txt", "remote\n");
  // Every check keeps the buffer and the conflict; saving stays refused and writes nothing.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(errorOf(checkDisk(*d)), "") << round;
    EXPECT_TRUE(d->state().Conflict) << round;
    EXPECT_FALSE(d->state().Missing) << round;
    EXPECT_EQ(d->Text(), "local base\n") << round;
    EXPECT_EQ(errorOf(d->PrepareSave()),
              "file changed on disk; reload or resolve the conflict before saving");
  }
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "remote\n");
  EXPECT_EQ(errorOf(checkDisk(*d, /*force=*/true)), "");
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "remote\n");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("remote\n"));
  // The forced reload is one step: the lost edit comes back with undo, and saving works again.
  EXPECT_TRUE(d->Undo());
  EXPECT_EQ(d->Text(), "local base\n");
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "local base\n");
  EXPECT_FALSE(d->Dirty());
}

TEST(RemoteDocument, RemovedFileIsReportedMissing) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "keep\n");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(::unlink(k.file("a.txt").c_str()), 0);
  auto gone = ReadDisk(k.root, d->Path());
  ASSERT_FALSE(gone);
  EXPECT_TRUE(base::Is(gone.error(), base::kNotExist)) << gone.error().Message();
  EXPECT_FALSE(checkDisk(*d));
  EXPECT_TRUE(d->state().Missing);
  EXPECT_TRUE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "keep\n");
  EXPECT_EQ(errorOf(d->PrepareSave()), "file changed on disk; reload or resolve the conflict before saving");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "<missing>");
  EXPECT_EQ(gone.error().Message(), "remote file is missing or not regular");  // the host's words
  EXPECT_EQ(errorOf(Open(k.root, k.at("a.txt"), nullptr, DocumentOptions{&k.clock})),
            "remote file is missing or not regular");
  // A file that is there but no longer regular is not missing: a conflict only.
  ASSERT_EQ(::mkdir(k.file("a.txt").c_str(), 0755), 0);
  EXPECT_FALSE(checkDisk(*d));
  EXPECT_FALSE(d->state().Missing);
  EXPECT_TRUE(d->state().Conflict);
  ASSERT_EQ(::rmdir(k.file("a.txt").c_str()), 0);
  // The same bytes back: both cleared, nothing reloaded.
  k.dir.Write("a.txt", "keep\n");
  const uint64_t v = d->Version();
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_FALSE(d->state().Missing);
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Version(), v);
}

TEST(RemoteDocument, SaveAsOnTheHostAndMovesOutOfTheRoot) {
  HostDisk k;
  ASSERT_TRUE(k.connected);
  DocumentPtr d = k.open("a.txt", "body\n");
  ASSERT_NE(d, nullptr);
  typeAt(*d, "new ");
  // Written elsewhere on the host: the target is created empty first and expected empty.
  PreparedSave ex = d->ExportSave();
  k.dir.Write("copy.txt", "");
  ex.Root = k.root;
  ex.Path = k.at("copy.txt");
  ex.Expected = base::Sha256Hex("");
  ASSERT_EQ(errorOf(WriteSave(ex)), "");
  EXPECT_EQ(hostBytesOf(k.file("copy.txt")), "new body\n");
  EXPECT_EQ(hostBytesOf(k.file("a.txt")), "body\n");
  d->state().Conflict = true;
  d->Relocate(k.root, k.at("copy.txt"));
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Path(), k.at("copy.txt"));
  EXPECT_EQ(d->DiskPath(), "");
  d->Saved(ex);
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_FALSE(d->state().Conflict);
  // Moved to a path outside the root: the host's check refuses the write and nothing is written there.
  support::TempDir outside;
  const std::string away = support::RealPath(outside.Path()) + "/x.txt";
  outside.Write("x.txt", "");
  d->Relocate(k.root, remote::Path(support::SshServer::kAlias, away));
  typeAt(*d, "more ");
  EXPECT_EQ(errorOf(saveDocument(*d)), "path leaves remote workspace");
  EXPECT_EQ(hostBytesOf(away), "");
  EXPECT_TRUE(d->Dirty());
}

}  // namespace
}  // namespace oskel::editor
