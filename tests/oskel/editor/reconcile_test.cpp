// Saving documents and reconciling them with the disk, on real folders and files: another program's change is
// never overwritten, a clean buffer reloads as one undoable step, a dirty one gets a conflict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "doc_helpers.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

using doctest::checkDisk;
using doctest::errorOf;
using doctest::saveDocument;
using doctest::typeAt;

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Disk {
  support::TempDir dir;
  std::string root = support::RealPath(dir.Path());
  base::FakeClock clock;

  DocumentPtr open(const std::string& name, std::string_view bytes) {
    dir.Write(name, bytes);
    auto r = Open(root, root + "/" + name, nullptr, DocumentOptions{&clock});
    EXPECT_TRUE(r) << errorOf(r);
    if (!r) return nullptr;
    (*r)->core().observe();  // the view's first frame
    return *r;
  }
};

TEST(Reconcile, SaveWritesTheBufferAndMakesItClean) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "one\ntwo\n");
  d->SelectKeepFocus(3, 3);
  typeAt(*d, "!");
  EXPECT_TRUE(d->Dirty());
  auto req = d->PrepareSave();
  ASSERT_TRUE(req) << errorOf(req);
  EXPECT_EQ(req->Root, k.root);
  EXPECT_EQ(req->Path, k.root + "/a.txt");
  EXPECT_EQ(req->Data, "one!\ntwo\n");
  EXPECT_EQ(req->Expected, base::Sha256Hex("one\ntwo\n"));
  EXPECT_EQ(req->expectedPath, k.root + "/a.txt");
  EXPECT_FALSE(req->CRLF);
  EXPECT_EQ(req->snap.Version(), d->Version());
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(bytesOf(k.root + "/a.txt"), "one!\ntwo\n");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("one!\ntwo\n"));
  // The disk check after the save finds the bytes it wrote: nothing changes.
  const uint64_t v = d->Version();
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_EQ(d->Version(), v);
  EXPECT_FALSE(d->state().Conflict);
  // Undo after the save makes it dirty, redo back to the saved text clean.
  EXPECT_TRUE(d->Undo());
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->Redo());
  EXPECT_FALSE(d->Dirty());
}

TEST(Reconcile, AnotherProgramsChangeIsNeverOverwritten) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "mine\n");
  typeAt(*d, "edit ");
  auto req = d->PrepareSave();
  ASSERT_TRUE(req);
  k.dir.Write("a.txt", "theirs\n");  // changed after the document read it
  EXPECT_EQ(errorOf(WriteSave(*req)), "file changed on disk; save refused to preserve external changes");
  EXPECT_EQ(bytesOf(k.root + "/a.txt"), "theirs\n");
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex("mine\n"));
  // The disk check then marks the conflict and keeps the buffer; saving stays refused until a forced reload.
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_TRUE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "edit mine\n");
  EXPECT_EQ(errorOf(d->PrepareSave()), "file changed on disk; reload or resolve the conflict before saving");
  EXPECT_EQ(errorOf(checkDisk(*d, /*force=*/true)), "");
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "theirs\n");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(errorOf(d->PrepareSave()), "");
  // The forced reload is one step: the lost edit comes back with undo.
  EXPECT_TRUE(d->Undo());
  EXPECT_EQ(d->Text(), "edit mine\n");
}

TEST(Reconcile, CleanBufferReloadsAsOneUndoableStep) {
  Disk k;
  std::string before;
  for (int i = 0; i < 50; ++i) before += "line " + std::to_string(i) + "\n";
  DocumentPtr d = k.open("a.txt", before);
  DocumentPtr other = d->Fork();
  other->view().sel = Sel{5, 5};
  d->SelectKeepFocus(100, 102);
  std::string after = before;
  after.replace(after.find("line 30"), 7, "LINE 30");
  k.dir.Write("a.txt", after + "tail\r\n");
  const uint64_t v = d->Version();
  const size_t steps = d->core().hist.undo.size();
  d->core().hist.group = kGroupOpen;
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_EQ(d->Text(), after + "tail\n");
  EXPECT_TRUE(d->UsesCRLF());
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(d->Version(), v + 1);  // one Replace of the differing run
  EXPECT_EQ(d->core().hist.undo.size(), steps + 1);
  EXPECT_EQ(d->core().hist.group, kGroupNone);
  EXPECT_EQ(d->view().sel, (Sel{100, 102}));
  EXPECT_EQ(other->view().sel, (Sel{5, 5}));
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex(after + "tail\r\n"));
  EXPECT_TRUE(d->Undo());
  EXPECT_EQ(d->Text(), before);
  EXPECT_TRUE(d->Dirty());
}

TEST(Reconcile, MissingFileAndUnchangedBytes) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "keep\n");
  ASSERT_EQ(::unlink((k.root + "/a.txt").c_str()), 0);
  auto gone = ReadDisk(k.root, d->Path(), d->DiskPath());
  ASSERT_FALSE(gone);
  EXPECT_TRUE(base::Is(gone.error(), base::kNotExist)) << gone.error().Message();
  base::Status st = checkDisk(*d);
  EXPECT_FALSE(st);
  EXPECT_TRUE(d->state().Missing);
  EXPECT_TRUE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "keep\n");
  EXPECT_EQ(errorOf(d->PrepareSave()), "file changed on disk; reload or resolve the conflict before saving");
  // Another read error is a conflict without Missing.
  EXPECT_FALSE(d->ObserveDisk("", base::Error("read a.txt: input/output error"), false));
  EXPECT_FALSE(d->state().Missing);
  EXPECT_TRUE(d->state().Conflict);
  // The same bytes back: both cleared, nothing reloaded.
  k.dir.Write("a.txt", "keep\n");
  const uint64_t v = d->Version();
  EXPECT_EQ(errorOf(checkDisk(*d)), "");
  EXPECT_FALSE(d->state().Missing);
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->Version(), v);
}

TEST(Reconcile, BinaryReloadReadOnlyAndSavingAreLeftAlone) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "text\n");
  k.dir.Write("a.txt", std::string("bin\0ary", 7));
  EXPECT_EQ(errorOf(checkDisk(*d)), "binary or invalid UTF-8 file");
  EXPECT_TRUE(d->state().Conflict);
  EXPECT_EQ(d->Text(), "text\n");
  // Read-only: the observation is ignored entirely.
  DocumentPtr r = k.open("b.txt", "locked\n");
  r->SetReadOnly(true);
  k.dir.Write("b.txt", "changed\n");
  EXPECT_EQ(errorOf(checkDisk(*r)), "");
  EXPECT_EQ(r->Text(), "locked\n");
  EXPECT_FALSE(r->state().Conflict);
  EXPECT_EQ(errorOf(r->ObserveDisk("", base::Error(base::kNotExist), false)), "");
  EXPECT_FALSE(r->state().Missing);
  // A closed view leaves the document alone.
  DocumentPtr q = k.open("d.txt", "kept\n");
  DocumentPtr qv = q->Fork();
  qv->CloseView();
  k.dir.Write("d.txt", "new\n");
  EXPECT_EQ(errorOf(checkDisk(*qv)), "");
  EXPECT_EQ(q->Text(), "kept\n");
  EXPECT_EQ(errorOf(checkDisk(*q)), "");
  EXPECT_EQ(q->Text(), "new\n");
  // A save under way: a changed file is a conflict, not a reload.
  DocumentPtr s = k.open("c.txt", "saving\n");
  s->state().Saving = true;
  k.dir.Write("c.txt", "other\n");
  EXPECT_EQ(errorOf(checkDisk(*s)), "");
  EXPECT_TRUE(s->state().Conflict);
  EXPECT_EQ(s->Text(), "saving\n");
}

TEST(Reconcile, TypingDuringASaveStaysDirty) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "v1\n");
  typeAt(*d, "x");
  auto req = d->PrepareSave();
  ASSERT_TRUE(req);
  d->state().Saving = true;
  typeAt(*d, "y");  // while the background task writes
  ASSERT_EQ(errorOf(WriteSave(*req)), "");
  d->state().Saving = false;
  d->Saved(*req);
  EXPECT_EQ(bytesOf(k.root + "/a.txt"), "xv1\n");
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(d->Text(), "xyv1\n");
  EXPECT_EQ(errorOf(checkDisk(*d)), "");  // the disk holds what was saved
  EXPECT_FALSE(d->state().Conflict);
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(bytesOf(k.root + "/a.txt"), "xyv1\n");
}

TEST(Reconcile, LineEndingSwitchIsSavedEverywhere) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "a\nb\nc");
  EXPECT_TRUE(d->SetLineEndings(true));
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(d->StatusDetails().LineEndings, "CRLF");
  ASSERT_EQ(errorOf(saveDocument(*d)), "");
  EXPECT_EQ(bytesOf(k.root + "/a.txt"), "a\r\nb\r\nc");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(d->Text(), "a\nb\nc");
  d->SetReadOnly(true);
  EXPECT_FALSE(d->SetLineEndings(false));
  EXPECT_TRUE(d->UsesCRLF());
}

TEST(Reconcile, ExportAndRelocate) {
  Disk k;
  DocumentPtr d = k.open("a.txt", "body\n");
  typeAt(*d, "new ");
  PreparedSave ex = d->ExportSave();
  EXPECT_EQ(ex.Data, "new body\n");
  EXPECT_EQ(ex.expectedPath, "");
  EXPECT_EQ(ex.Expected, "");  // the caller's to fill in
  // Written elsewhere: the target is created empty first and expected empty.
  k.dir.Write("copy.txt", "");
  ex.Root = k.root;
  ex.Path = k.root + "/copy.txt";
  ex.Expected = base::Sha256Hex("");
  ASSERT_EQ(errorOf(WriteSave(ex)), "");
  EXPECT_EQ(bytesOf(k.root + "/copy.txt"), "new body\n");
  // Save As: point the document at the new file and record the save.
  d->state().Conflict = true;
  d->Relocate(k.root, k.root + "/copy.txt");
  EXPECT_FALSE(d->state().Conflict);
  EXPECT_EQ(d->DiskPath(), k.root + "/copy.txt");
  EXPECT_EQ(d->Name(), "copy.txt");
  d->Saved(ex);
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(d->view().focusNext, true);
  // A move outside the workspace is refused at the next save with the check's message.
  support::TempDir outside;
  outside.Write("x.txt", "");
  d->Relocate(k.root, outside.Path() + "/x.txt");
  EXPECT_EQ(d->DiskPath(), "");
  EXPECT_EQ(errorOf(d->PrepareSave()), "file is outside the current workspace");
  EXPECT_EQ(bytesOf(outside.Path() + "/x.txt"), "");
  // A file whose location changed under the document is not written.
  DocumentPtr e = k.open("e.txt", "e\n");
  auto req = e->PrepareSave();
  ASSERT_TRUE(req);
  ASSERT_EQ(::unlink((k.root + "/e.txt").c_str()), 0);
  k.dir.Write("real.txt", "e\n");
  ASSERT_EQ(::symlink((k.root + "/real.txt").c_str(), (k.root + "/e.txt").c_str()), 0);
  EXPECT_FALSE(WriteSave(*req));
  EXPECT_EQ(bytesOf(k.root + "/real.txt"), "e\n");
}

}  // namespace
}  // namespace oskel::editor
