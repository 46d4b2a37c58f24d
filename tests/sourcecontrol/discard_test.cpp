// Reverting one file or a group to the index content, and the undo of either, on real repositories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Msg;
using testing::Names;
using testing::ReadOr;

// Goes through lstat, so a symlink reports its own mode and not its target's. The mask keeps the
// permission bits with setuid, setgid and sticky: 0100644 gives 0644. A missing file gives 0, the
// same value the cases below use as their mark for "no file".
uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs preview and apply back to back, so nothing can change between them. A refused preview comes
// back as a failed Recorded, which lets callers check either step's message the same way.
Recorded Revert(Fixture& f, const std::string& rel) {
  auto plan = f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join(rel));
  if (!plan) return failed(plan.error());
  return f.manager.Discard(&f.repo, *plan);
}

// A Trash that moves the file into a folder of the test.
struct TestTrash {
  // The folder belongs to this object and the function from fn() holds a pointer to it, so a
  // TestTrash must outlive every function it hands out.
  support::TempDir dir{"pelko-trash-*"};
  int calls = 0;
  TrashFunc fn() {
    return [this](const std::string& path) -> base::Status {
      // The count goes up before the move, so the first file lands under "1", the second under
      // "2", and a failed move still uses up its number. Tests read the count to see how many
      // files went to the Trash.
      ++calls;
      return base::Rename(path, dir.Join(std::to_string(calls)));
    };
  }
};

// A revert or its undo killed mid-write leaves its temporary file beside the working file; the
// next revert preview or undo removes the ones its latest record names, and nothing else.
TEST(Discard, OwnCrashDebrisIsRemovedOnTheNextOpen) {
  // Both record forms are covered, the one for a single file and the one for a group, because
  // either may be the latest when the next preview looks for leftovers.
  for (bool group : {false, true}) {
    Fixture f;
    f.git.Write("a.txt", "changed\n");
    // The group holds one tracked file that still exists in the index, so it needs no Trash and a
    // null function is enough.
    Recorded r = group ? [&] {
      auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("a.txt")});
      if (!plan) return failed(plan.error());
      return f.manager.DiscardBatch(&f.repo, *plan, nullptr);
    }()
                       : Revert(f, "a.txt");
    ASSERT_TRUE(r.Ok()) << group << " " << r.Err->Message();
    // The id is read from the saved record itself, since that is where the cleanup has to find it
    // after a crash, when nothing in memory is left.
    auto record = base::ParseJson(ReadOr(f.manager.latestPath("source-discard", f.repo)));
    ASSERT_TRUE(record);
    const base::Json* temp = base::Member(*record, "Temp");
    ASSERT_TRUE(temp && temp->is_string()) << group;
    const std::string id = temp->get<std::string>();
    // A fixed width matters to the names built below: a part of another length would no longer be
    // a name the write could have made.
    ASSERT_EQ(id.size(), 16u);

    // The full shape is a dot, the file's name, ".pelko-", the operation's id, a dash and twelve
    // hex characters. Cleanup needs every part to match.
    const std::string own = ".a.txt.pelko-" + id + "-0123456789ab";
    // Each name departs from the real shape in one respect, so a looser match would delete one of
    // them. The first is the closest: thirteen characters after the id instead of twelve.
    const std::vector<std::string> kept = {
        ".a.txt.pelko-" + id + "-0123456789abc",       // not the write's name
        ".a.txt.pelko-" + id,                          // no random part
        ".a.txt.pelko-0123456789abcdef-0123456789ab",  // another operation's
        ".b.txt.pelko-" + id + "-0123456789ab",        // a file the record does not name
        "a.txt.pelko-" + id + "-0123456789ab",         // not hidden
    };
    f.git.Write(own, "half written");
    for (const auto& k : kept) f.git.Write(k, "someone else's");
    support::TempDir outside;
    outside.Write("target", "outside");
    // Here the name matches fully, but the entry is a symlink. A matching name is not enough for
    // removal, and the target outside the repository must keep its bytes too.
    const std::string link = ".a.txt.pelko-" + id + "-aaaaaaaaaaaa";
    ASSERT_EQ(::symlink(outside.Join("target").c_str(), f.git.Join(link).c_str()), 0);
    // A folder with a matching name is the other kind of entry that has to survive.
    ASSERT_EQ(::mkdir(f.git.Join(".a.txt.pelko-" + id + "-bbbbbbbbbbbb").c_str(), 0755), 0);

    (void)f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join("a.txt"));
    // The preview's own result does not matter here, only the cleanup it performs on the way.
    // Lstat is used in these checks so that the link itself is looked at, not what it points to.
    EXPECT_FALSE(base::Lstat(f.git.Join(own))) << group;
    for (const auto& k : kept) EXPECT_TRUE(base::Lstat(f.git.Join(k))) << group << " " << k;
    EXPECT_TRUE(base::Lstat(f.git.Join(link))) << group;
    EXPECT_EQ(ReadOr(outside.Join("target")), "outside");
    EXPECT_TRUE(base::Lstat(f.git.Join(".a.txt.pelko-" + id + "-bbbbbbbbbbbb"))) << group;
    // The working file sits beside the debris and shares its name stem, yet keeps the content the
    // revert wrote.
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
  }
}

// Every refusal must come from the preview, before a plan exists, and must leave no record behind.
TEST(Discard, PreviewRefusals) {
  Fixture f;
  // 16 << 20 is 16,777,216 bytes, the largest working file accepted. The committed copy has
  // exactly that size and the edit below adds one byte, so the limit is met from just above.
  std::string big(16u << 20, 'x');
  f.git.Write("big.bin", big).Write("gone.txt", "g\n").CommitAll("big");
  f.git.Write("big.bin", big + "y").Write("new.txt", "n\n");
  // With --cached the file stays on disk and leaves only the index, so it is refused with the same
  // message as a file that was never added.
  f.git.Git("rm", "-q", "--cached", "gone.txt");
  struct Case {
    const char* rel;
    const char* want;
  } cases[] = {
      {"new.txt", "revert requires a regular file already in the index"},
      {"gone.txt", "revert requires a regular file already in the index"},
      {"big.bin", "working file exceeds 16 MiB recovery limit"},
  };
  for (const auto& c : cases) {
    auto plan = f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join(c.rel));
    EXPECT_EQ(Msg(plan), c.want) << c.rel;
  }
  // Exactly 16 MiB is accepted.
  f.git.Write("big.bin", std::string(16u << 20, 'z'));
  // The bytes differ from the index copy while the length is the same, so there is a real change
  // to revert and only the size limit is being probed.
  EXPECT_TRUE(f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join("big.bin")));
  // An unmerged entry (the merge itself forgotten).
  f.git.Git("checkout", "-q", "-f", "main");
  // The forced checkout above throws away the edits and the staged removal first, so the merge
  // starts from a clean tree.
  f.git.MakeConflict();
  // Without MERGE_HEAD the conflict shows only in the index's unmerged stages, so the refusal has
  // to come from reading those and not from noticing a merge in progress.
  ASSERT_TRUE(base::Remove(f.git.Join(".git/MERGE_HEAD")));
  auto unmerged = f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join("conflict.txt"));
  EXPECT_EQ(Msg(unmerged), "resolve the unmerged index first");
  EXPECT_TRUE(Names(f.Records("source-discard")).empty());
}

// The second undo acts on the first one: it brings the reverted state back, so revert, undo, undo
// ends with the index content and mode again.
TEST(Discard, RevertsWithTheIndexModeAndUndoesTwice) {
  Fixture f;
  f.git.Write("run.sh", "#!/bin/sh\n").Write("d/e/f.txt", "deep\n");
  // Git keeps only the executable bit of a file's mode, so a tracked file is 0755 or 0644 and the
  // expected index modes below are one of these two.
  ASSERT_EQ(::chmod(f.git.Join("run.sh").c_str(), 0755), 0);
  f.git.CommitAll("files");
  struct Case {
    const char* rel;
    std::function<void()> change;
    std::string index;   // content the revert writes
    uint32_t indexMode;  // mode the revert sets exactly
    std::string before;  // content before ("" and beforeMode 0: missing)
    uint32_t beforeMode;
  } cases[] = {
      {"run.sh",
       [&] {
         // Content and mode are both changed, and 0666 drops the executable bit, so a revert that
         // wrote only the bytes would fail the mode check.
         f.git.Write("run.sh", "edited\n");
         ::chmod(f.git.Join("run.sh").c_str(), 0666);
       },
       "#!/bin/sh\n", 0755, "edited\n", 0666},
      {"a.txt",
       [&] {
         // The revert widens 0600 to the index's 0644, and the undo must return to 0600. That
         // works only if the earlier mode was recorded along with the bytes.
         f.git.Write("a.txt", "mine\n");
         ::chmod(f.git.Join("a.txt").c_str(), 0600);
       },
       "one\ntwo\nthree\n", 0644, "mine\n", 0600},
      // A deleted tracked file comes back with its folders; its undo deletes it again.
      {"d/e/f.txt", [&] { ASSERT_TRUE(base::RemoveAll(f.git.Join("d"))); }, "deep\n", 0644, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // Each case touches its own file and ends with that file back at its index content, so the
    // order of the cases does not matter.
    c.change();
    std::string path = f.git.Join(c.rel);
    Recorded r = Revert(f, c.rel);
    ASSERT_TRUE(r.Ok()) << Msg(r);
    EXPECT_EQ(ReadOr(path), c.index);
    EXPECT_EQ(ModeOf(path), c.indexMode);
    // On success Value is the path of the saved record, which is read back here to check what an
    // undo would work from.
    auto record = DiscardJournal::parse(ReadOr(r.Value));
    ASSERT_TRUE(record) << Msg(record);
    EXPECT_TRUE(record->Complete);
    EXPECT_EQ(record->After, (Image{c.index, true, c.indexMode}));
    // A beforeMode of 0 marks the file as missing before the revert, so the record must say that
    // it did not exist instead of storing an empty file.
    EXPECT_EQ(record->Before.Exists, c.beforeMode != 0);
    EXPECT_TRUE(f.manager.HasDiscardUndo(&f.repo));

    Recorded undone = f.manager.UndoDiscard(&f.repo, f.git.Dir());
    ASSERT_TRUE(undone.Ok()) << Msg(undone);
    if (c.beforeMode == 0) {
      EXPECT_FALSE(base::Exists(path));
    } else {
      EXPECT_EQ(ReadOr(path), c.before);
      EXPECT_EQ(ModeOf(path), c.beforeMode);
    }
    // Undoing the undo of the deleted file has to create it once more, folders included, with the
    // index's mode.
    Recorded again = f.manager.UndoDiscard(&f.repo, f.git.Dir());
    ASSERT_TRUE(again.Ok()) << Msg(again);
    EXPECT_EQ(ReadOr(path), c.index);
    EXPECT_EQ(ModeOf(path), c.indexMode);
  }
}

// The plan holds the state seen at the preview, and Discard compares it with the repository before
// doing anything. Changes to the file, the index, HEAD or the branch all end in the same refusal.
TEST(Discard, AChangeBetweenPreviewAndApplyRefusesWithoutRecord) {
  Fixture f;
  // The branch is created before any case commits, so by the time of the switch it points to an
  // older commit than the current one.
  f.git.Branch("other");
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"edit", [&] { f.git.Write("a.txt", "edited again\n"); }},
      {"stage", [&] { f.git.Write("b.txt", "staged\n").Add({"b.txt"}); }},
      {"commit", [&] { f.git.Write("b.txt", "committed\n").CommitAll("c"); }},
      {"switch", [&] { f.git.Checkout("other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.git.Write("a.txt", "changed\n");
    auto plan = f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join("a.txt"));
    ASSERT_TRUE(plan) << Msg(plan);
    // The change falls in the gap a user leaves between seeing the preview and confirming it.
    c.change();
    Recorded r = f.manager.Discard(&f.repo, *plan);
    EXPECT_EQ(Msg(r), "file, HEAD, branch or index changed since revert preview");
    // An empty Value means that no record was written: the check runs before the first save, so a
    // refused revert cannot replace the record of an earlier one.
    EXPECT_TRUE(r.Value.empty());
    EXPECT_TRUE(Names(f.Records("source-discard")).empty());
    // A leftover index.lock would make git refuse later commands that write the index, so a
    // refusal has to give the lock back.
    EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  }
}

// One good record is saved once and then bent or outdated in turn. The file on disk must come
// through every refusal unchanged.
TEST(Discard, UndoRefusals) {
  Fixture f;
  f.git.Write("d/x.txt", "x\n").CommitAll("d");
  f.git.Write("a.txt", "changed\n");
  f.git.Git("config", "core.fileMode", "true");
  ASSERT_TRUE(base::MakeDirAll(f.git.Join("other")));
  Recorded r = Revert(f, "a.txt");
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // UndoDiscard reads its record from this path, so writing here decides what the next undo sees.
  // The good text is kept to put back later.
  std::string latest = f.manager.latestPath("source-discard", f.repo);
  std::string good = ReadOr(latest);

  // From a folder that does not hold the file.
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Join("d"))),
            "file recovery is outside this folder; open its repository to review it");
  // A record whose content was edited by hand.
  auto record = DiscardJournal::parse(good);
  ASSERT_TRUE(record);
  DiscardJournal edited = *record;
  // BeforeHash stays as it was, so the data and its digest disagree, and the forged bytes must not
  // reach the working file.
  edited.Before.Data = "forged\n";
  ASSERT_TRUE(base::WriteFile(latest, edited.json()));
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Dir())), "file recovery checksum mismatch");
  // A draft.
  DiscardJournal draft = *record;
  // The copy is taken from the intact record, so its digests are right and the Complete flag alone
  // causes the refusal.
  draft.Complete = false;
  ASSERT_TRUE(base::WriteFile(latest, draft.json()));
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Dir())),
            "invalid or incomplete file recovery record; inspect the saved checkpoint");
  // The file edited, or a commit, after the revert.
  ASSERT_TRUE(base::WriteFile(latest, good));
  // The undo may replace only the content the revert wrote. Anything else is newer work that would
  // be lost.
  f.git.Write("a.txt", "again\n");
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Dir())), "file changed after revert; undo refused");
  // a.txt goes back to the reverted bytes, which leaves the new commit as the only difference and
  // brings out the other message.
  f.git.Write("a.txt", "one\ntwo\nthree\n").Write("b.txt", "new\n").CommitAll("later");
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Dir())),
            "HEAD, branch or index changed after file revert; undo refused");
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
}

// Smudge filters are commands run by git on checkout. The plan must be built without starting one,
// while the applied content must be what a checkout would give.
TEST(Discard, TheRevertWritesWhatGitsCheckoutWritesButThePreviewRunsNoFilter) {
  Fixture f;
  // The commit is made before the filter has a command. Git treats an undefined filter as no
  // conversion, so the index holds "hello\n" in lower case.
  f.git.Write(".gitattributes", "*.up filter=up\n").Write("x.up", "hello\n").CommitAll("up");
  std::string marker = f.state.Join("ran");
  // The command touches the marker before it converts anything, so the marker's existence tells
  // whether the filter has run at all.
  f.git.Git("config", "filter.up.smudge", "touch '" + marker + "'; tr a-z A-Z");
  f.git.Write("x.up", "changed\n");
  auto plan = f.manager.PreviewDiscard(&f.repo, f.git.Dir(), f.git.Join("x.up"));
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_FALSE(base::Exists(marker));
  Recorded r = f.manager.Discard(&f.repo, *plan);
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // The index content "hello\n" passes through tr and arrives as "HELLO\n". Writing the stored
  // bytes directly would leave lower case.
  EXPECT_EQ(ReadOr(f.git.Join("x.up")), "HELLO\n");
}

// ---- groups ----

TEST(DiscardBatch, RevertsTrashesAndUndoes) {
  // The selection mixes the kinds of change a group can hold: an edited file, a deleted one, a
  // changed mode only, and an untracked file in a new folder.
  Fixture f;
  TestTrash trash;
  f.git.Write("run.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(f.git.Join("run.sh").c_str(), 0755), 0);
  f.git.CommitAll("exe");
  f.git.Write("a.txt", "mine\n").Write("n/new.txt", "untracked\n").Remove("b.txt");
  ASSERT_EQ(::chmod(f.git.Join("n/new.txt").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(f.git.Join("run.sh").c_str(), 0600), 0);
  std::vector<std::string> sel = {f.git.Join("a.txt"), f.git.Join("b.txt"), f.git.Join("run.sh"),
                                  f.git.Join("n/new.txt"), f.git.Join("a.txt")};
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), sel);
  ASSERT_TRUE(plan) << Msg(plan);
  // Five paths are selected but a.txt appears twice, so four files remain, of which n/new.txt is
  // the only untracked one.
  EXPECT_EQ(plan->Count(), 4);
  EXPECT_EQ(plan->UntrackedCount(), 1);

  // Without a Trash function the group fails and every touched file is put back.
  Recorded none = f.manager.DiscardBatch(&f.repo, *plan, nullptr);
  EXPECT_TRUE(Msg(none).find("local untracked files require system Trash") != std::string::npos) << Msg(none);
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "mine\n");
  // b.txt was missing before the group ran, so putting it back means removing it again.
  EXPECT_FALSE(base::Exists(f.git.Join("b.txt")));
  EXPECT_EQ(ModeOf(f.git.Join("run.sh")), 0600u);
  EXPECT_EQ(ReadOr(f.git.Join("n/new.txt")), "untracked\n");

  // The same plan can be applied a second time because the failed attempt returned every file to
  // the state the plan recorded.
  Recorded r = f.manager.DiscardBatch(&f.repo, *plan, trash.fn());
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // Tracked files are rewritten in place, since the index and the record hold their contents. Only
  // the untracked file goes through the Trash.
  EXPECT_EQ(trash.calls, 1);
  EXPECT_EQ(ReadOr(trash.dir.Join("1")), "untracked\n");
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
  EXPECT_EQ(ModeOf(f.git.Join("a.txt")), 0644u);
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "bee\n");
  EXPECT_EQ(ModeOf(f.git.Join("run.sh")), 0755u);
  EXPECT_FALSE(base::Exists(f.git.Join("n/new.txt")));
  // Plain git status may refresh the index and write it back, which would change it under the undo
  // that follows. Empty output means that every file matches the index and HEAD and nothing
  // untracked is left.
  EXPECT_EQ(f.git.Git("--no-optional-locks", "status", "--porcelain"), "");

  // The undo brings back bytes and modes; the file the revert recreated goes to the Trash again.
  Recorded undone = f.manager.UndoDiscard(&f.repo, f.git.Dir(), trash.fn());
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  // TrashFunc offers no way to fetch a file back, so the untracked file's bytes and its mode 0640
  // have to come from the recovery record.
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "mine\n");
  EXPECT_EQ(ReadOr(f.git.Join("n/new.txt")), "untracked\n");
  EXPECT_EQ(ModeOf(f.git.Join("n/new.txt")), 0640u);
  EXPECT_EQ(ModeOf(f.git.Join("run.sh")), 0600u);
  EXPECT_FALSE(base::Exists(f.git.Join("b.txt")));
  // One call was for n/new.txt during the revert and one for b.txt during the undo.
  EXPECT_EQ(trash.calls, 2);
}

// The preview reads the index entries of the tracked files from the index's own bytes; a split
// index, whose entries are not read that way, goes through git's listing. Either way the group
// reverts to the index content and modes.
TEST(DiscardBatch, ASplitIndexRevertsAsAWholeOneDoes) {
  // The same steps run on a whole and a split index and must end alike, so neither way of reading
  // entries can drift from the other.
  for (bool split : {false, true}) {
    Fixture f;
    TestTrash trash;
    f.git.Write("run.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(f.git.Join("run.sh").c_str(), 0755), 0);
    f.git.CommitAll("exe");
    // Git moves the entries into a separate shared file here, and the index itself keeps only the
    // differences from it.
    if (split) f.git.Git("update-index", "--split-index");
    f.git.Write("a.txt", "mine\n").Write("run.sh", "#!/bin/sh\necho\n").Write("u.txt", "u\n");
    auto plan = f.manager.PreviewDiscardBatch(
        &f.repo, f.git.Dir(), {f.git.Join("a.txt"), f.git.Join("run.sh"), f.git.Join("u.txt")});
    ASSERT_TRUE(plan) << Msg(plan) << split;
    EXPECT_EQ(plan->Count(), 3);
    EXPECT_EQ(plan->UntrackedCount(), 1);
    Recorded r = f.manager.DiscardBatch(&f.repo, *plan, trash.fn());
    ASSERT_TRUE(r.Ok()) << Msg(r) << split;
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
    EXPECT_EQ(ReadOr(f.git.Join("run.sh")), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(f.git.Join("run.sh")), 0755u);
    EXPECT_FALSE(base::Exists(f.git.Join("u.txt")));
    EXPECT_EQ(f.git.Git("--no-optional-locks", "status", "--porcelain"), "") << split;
  }
}

// A large group's files are compared by several readers at once; a refusal still names the first
// changed file in the record's order and touches nothing.
TEST(DiscardBatch, AnUndoOfALargeGroupNamesTheFirstChangedFileInOrder) {
  Fixture f;
  TestTrash trash;
  std::vector<std::string> sel;
  // The zero padding makes text order equal number order, so f010 sorts before f250 whatever order
  // the files are written or compared in.
  for (int i = 0; i < 300; ++i) f.git.Write(fmt::format("g/f{:03}.txt", i), fmt::format("{}\n", i));
  f.git.CommitAll("group");
  for (int i = 0; i < 300; ++i) {
    f.git.Write(fmt::format("g/f{:03}.txt", i), fmt::format("{} edited\n", i));
    sel.push_back(f.git.Join(fmt::format("g/f{:03}.txt", i)));
  }
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), sel);
  ASSERT_TRUE(plan) << Msg(plan);
  Recorded r = f.manager.DiscardBatch(&f.repo, *plan, trash.fn());
  ASSERT_TRUE(r.Ok()) << Msg(r);
  // The later name is written first, so a report that followed the time of the edits, or whichever
  // reader finished first, would name f250.
  f.git.Write("g/f250.txt", "later\n").Write("g/f010.txt", "later\n");
  Recorded undone = f.manager.UndoDiscard(&f.repo, f.git.Dir(), trash.fn());
  ASSERT_FALSE(undone.Ok());
  EXPECT_EQ(Msg(undone), "file changed: " + f.git.Join("g/f010.txt"));
  // f000 comes before the changed file, so an undo that wrote as it compared would already have
  // turned it back to "0 edited\n". All comparisons must finish before the first write.
  EXPECT_EQ(ReadOr(f.git.Join("g/f000.txt")), "0\n");
  EXPECT_EQ(ReadOr(f.git.Join("g/f250.txt")), "later\n");
  EXPECT_EQ(ReadOr(f.git.Join("g/f299.txt")), "299\n");
}

// Another process may replace index.lock while a group is running. The group must then leave that
// lock alone and still tell the caller where the recovery record is.
TEST(DiscardBatch, ALockTakenOverMeanwhileIsReportedWithTheRecord) {
  Fixture f;
  f.git.Write("a.txt", "mine\n").Write("u.txt", "untracked\n");
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("a.txt"), f.git.Join("u.txt")});
  ASSERT_TRUE(plan) << Msg(plan);
  std::string lock = f.git.Join(".git/index.lock");
  TestTrash trash;
  // The untracked file's Trash call is a point inside the running group, when its lock is held.
  // Replacing the lock file there stands for another process taking it over.
  TrashFunc takeOver = [&](const std::string& path) -> base::Status {
    (void)base::Remove(lock);
    (void)base::WriteFile(lock, "theirs");
    return trash.fn()(path);
  };
  Recorded r = f.manager.DiscardBatch(&f.repo, *plan, takeOver);
  ASSERT_FALSE(r.Ok());
  // Failure is reported although the files were reverted, because the lock could not be given
  // back. Value still carries the record's path, and the message repeats it.
  EXPECT_TRUE(Msg(r).starts_with("revert lock cleanup; recovery " + r.Value + ": <nil>: ")) << Msg(r);
  // Deleting a lock that someone else now holds would let two writers at the index at once.
  EXPECT_EQ(ReadOr(lock), "theirs");
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
}

// Each limit is tried on both sides: the largest accepted selection and the smallest refused one.
TEST(DiscardBatch, PreviewLimitsAndRefusals) {
  Fixture f;
  // 10,001 untracked files: 10,000 of them are accepted, all of them refused.
  std::vector<std::string> many;
  for (int i = 0; i < 10001; ++i) {
    std::string rel = fmt::format("many/f{:05}.txt", i);
    f.git.Write(rel, "x");
    many.push_back(f.git.Join(rel));
  }
  EXPECT_EQ(Msg(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), many)), "too many files for one revert");
  // Dropping one path leaves exactly 10,000, the largest count accepted.
  many.pop_back();
  auto ok = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), many);
  ASSERT_TRUE(ok) << Msg(ok);
  EXPECT_EQ(ok->Count(), 10000);
  ASSERT_TRUE(base::RemoveAll(f.git.Join("many")));

  // 32 MiB plus one byte of working files.
  std::string half(16u << 20, 'h');
  // Two files of 16 MiB reach 32 MiB exactly and are accepted, each of them also at the limit for
  // a single file. The one byte of h3.bin then breaks only the total.
  f.git.Write("h1.bin", half).Write("h2.bin", half).Write("h3.bin", "z");
  std::vector<std::string> heavy = {f.git.Join("h1.bin"), f.git.Join("h2.bin")};
  EXPECT_TRUE(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), heavy));
  heavy.push_back(f.git.Join("h3.bin"));
  EXPECT_EQ(Msg(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), heavy)),
            "revert recovery exceeds 32 MiB");
  ASSERT_TRUE(base::Remove(f.git.Join("h1.bin")));

  // A submodule in the selection refuses the group.
  f.git.AddSubmodule("sub");
  // A new commit inside the submodule makes its checkout differ from the commit recorded in the
  // parent, so it shows up as a change that could be selected.
  f.git.GitIn(f.git.Join("sub"), {"commit", "-q", "--allow-empty", "-m", "moved"});
  EXPECT_EQ(
      Msg(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("a.txt"), f.git.Join("sub")})),
      "resolve conflicts and leave submodules out of file revert");
  // An empty selection is an error, not a plan with nothing in it.
  EXPECT_EQ(Msg(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {})), "no matching changes");
  // A link is never removed.
  ASSERT_TRUE(base::Symlink("a.txt", f.git.Join("link")));
  EXPECT_EQ(Msg(f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("link")})),
            "revert recovery requires a regular working file");
}

// A group's recovery record edited by hand (or by anything but the revert) is refused before any
// file or the index is touched; the untouched record still undoes afterwards.
TEST(DiscardBatch, UndoRefusesATamperedRecord) {
  Fixture f;
  TestTrash trash;
  f.git.Write("a.txt", "mine a\n").Write("b.txt", "mine b\n");
  // The folder is needed twice: for paths that climb through it with "..", and as a place inside
  // the repository from which neither file may be undone.
  ASSERT_TRUE(base::MakeDirAll(f.git.Join("sub")));
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("a.txt"), f.git.Join("b.txt")});
  ASSERT_TRUE(plan) << Msg(plan);
  Recorded r = f.manager.DiscardBatch(&f.repo, *plan, trash.fn());
  ASSERT_TRUE(r.Ok()) << Msg(r);
  const std::string latest = f.manager.latestPath("source-discard", f.repo);
  const std::string good = ReadOr(latest);
  auto parsed = DiscardJournal::parse(good);
  ASSERT_TRUE(parsed) << Msg(parsed);
  ASSERT_EQ(parsed->Files.size(), 2u);
  // The count is compared after each refusal, since an undo that stops early must not save a
  // record of its own.
  const size_t recordsBefore = Names(f.Records("source-discard")).size();

  support::TempDir outside;
  outside.Write("a.txt", "outside\n");
  // Recomputing the digests after an edit gets it past the checksum check, so the rule behind that
  // check is the one that refuses.
  auto rehash = [](DiscardFile& file) {
    file.BeforeHash = workingFingerprint(file.Before);
    file.AfterHash = workingFingerprint(file.After);
  };
  // Images of `over` bytes more than 32 MiB together: both files' earlier contents grow.
  auto fill = [&](DiscardJournal& j, size_t over) {
    // The later contents count towards the total as well: 14 bytes for a.txt and 4 for b.txt, 18
    // together. The second image is therefore 16 MiB - 18 + over, which brings the sum to 32 MiB +
    // over. With over = 1 it has 16,777,199 bytes, so each image stays within 16 MiB and only the
    // total is broken.
    const size_t after = j.Files[0].After.Data.size() + j.Files[1].After.Data.size();
    j.Files[0].Before.Data.assign(16u << 20, 'x');
    j.Files[1].Before.Data.assign((16u << 20) - after + over, 'z');
    rehash(j.Files[0]);
    rehash(j.Files[1]);
  };
  struct Case {
    const char* name;
    std::function<void(DiscardJournal&)> edit;
    std::string scope;  // the folder the undo is asked from ("" for the repository)
    const char* want;
    // Runs on the serialized record after the edit above, for states that the journal's own writer
    // cannot produce.
    std::function<void(base::Json&)> raw = nullptr;  // an edit of the record's text
  };
  const std::vector<Case> cases = {
      {"a path outside the repository", [&](DiscardJournal& j) { j.Files[0].Path = outside.Join("a.txt"); },
       "", "group recovery is outside this folder or has duplicate paths"},
      {"a path climbing out through ..",
       [&](DiscardJournal& j) { j.Files[0].Path = f.git.Join("sub/../../a.txt"); }, "",
       "group recovery is outside this folder or has duplicate paths"},
      {"an undo from a folder that holds neither file", [](DiscardJournal&) {}, f.git.Join("sub"),
       "group recovery is outside this folder or has duplicate paths"},
      {"the same file twice", [](DiscardJournal& j) { j.Files[1] = j.Files[0]; }, "",
       "group recovery is outside this folder or has duplicate paths"},
      {"the same file twice, spelled apart",
       [&](DiscardJournal& j) {
         // The whole entry is copied with its valid digests and only the path is spelled
         // differently. "sub/../a.txt" names the same file as "a.txt", so duplicates have to be
         // found on cleaned paths.
         j.Files[1] = j.Files[0];
         j.Files[1].Path = f.git.Join("sub/../" + base::filepath::Base(j.Files[0].Path));
       },
       "", "group recovery is outside this folder or has duplicate paths"},
      {"content without its digest", [](DiscardJournal& j) { j.Files[1].Before.Data = "forged\n"; }, "",
       "group recovery checksum mismatch"},
      {"a mode without its digest", [](DiscardJournal& j) { j.Files[0].Before.Mode = 0755; }, "",
       "group recovery checksum mismatch"},
      {"mode bits past the permission bits",
       [&](DiscardJournal& j) {
         // 04755 adds the setuid bit to ordinary permissions. The digest is made to fit, so the
         // mode itself must be rejected; otherwise an undo could create a setuid file.
         j.Files[0].Before.Mode = 04755;
         rehash(j.Files[0]);
       },
       "", "invalid group recovery image"},
      // json() writes no bytes for an absent image; a record written by hand can.
      {"bytes for a file that does not exist", [](DiscardJournal&) {}, "", "invalid group recovery image",
       [](base::Json& j) { j["Files"][1]["After"]["Exists"] = false; }},
      {"one image over 16 MiB",
       [&](DiscardJournal& j) {
         // One byte over the limit for a single image, while the total stays far below 32 MiB, so
         // the two limits are told apart.
         j.Files[0].Before.Data.assign((16u << 20) + 1, 'x');
         rehash(j.Files[0]);
       },
       "", "invalid group recovery image"},
      {"images over 32 MiB together", [&](DiscardJournal& j) { fill(j, 1); }, "",
       "group recovery exceeds limit"},
      {"another repository", [](DiscardJournal& j) { j.Root += "-other"; }, "",
       "invalid group recovery record"},
      {"a draft", [](DiscardJournal& j) { j.Complete = false; }, "", "invalid group recovery record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy of the good record, so the edits do not add up.
    DiscardJournal edited = *parsed;
    c.edit(edited);
    // json() writes the digests as they stand in the struct and does not recompute them, which is
    // what lets the cases without a rehash reach the checksum check.
    std::string text = edited.json();
    if (c.raw) {
      auto json = base::ParseJson(text);
      ASSERT_TRUE(json);
      c.raw(*json);
      text = base::DumpJsonCompact(*json);
    }
    ASSERT_TRUE(base::WriteFile(latest, text));
    Recorded undone = f.manager.UndoDiscard(&f.repo, c.scope.empty() ? f.git.Dir() : c.scope, trash.fn());
    EXPECT_EQ(Msg(undone), c.want);
    EXPECT_TRUE(undone.Value.empty());
    // Both files still hold the reverted content, so the refusal came before the first write, even
    // where only one of the two entries was bad.
    EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "one\ntwo\nthree\n");
    EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "bee\n");
    EXPECT_EQ(ReadOr(outside.Join("a.txt")), "outside\n");
    EXPECT_EQ(Names(f.Records("source-discard")).size(), recordsBefore);
    EXPECT_FALSE(base::Exists(f.git.Join(".git/index.lock")));
  }
  // Exactly 32 MiB together is within the limit, and the refusals above left everything as it
  // was: the undo writes both earlier contents back.
  DiscardJournal full = *parsed;
  // With over = 0 the sum is exactly 33,554,432 bytes, and the record with its fitting digests is
  // accepted.
  fill(full, 0);
  ASSERT_TRUE(base::WriteFile(latest, full.json()));
  Recorded undone = f.manager.UndoDiscard(&f.repo, f.git.Dir(), trash.fn());
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), full.Files[0].Before.Data);
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), full.Files[1].Before.Data);
  // Both files existed before and after the revert, so no undo here had a file to remove.
  EXPECT_EQ(trash.calls, 0);
}

// Edits are injected through the Trash call at three moments: after a file was reverted, just
// before the final check, and before the loop reaches the file. Each time the group's own writes
// are rolled back and the foreign edit stays.
TEST(DiscardBatch, AnEditDuringTheGroupRollsBackAndLeavesAConcurrentEditAlone) {
  Fixture f;
  TestTrash trash;
  f.git.Write("a.txt", "mine a\n").Write("b.txt", "mine b\n").Write("c.txt", "mine c\n");
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(),
                                            {f.git.Join("a.txt"), f.git.Join("b.txt"), f.git.Join("c.txt")});
  ASSERT_TRUE(plan) << Msg(plan);
  // The Trash function is never called for tracked files; the edits come from an untracked file
  // placed last whose Trash call edits a.txt (neither old nor new) and c.txt is already reverted.
  f.git.Write("z.txt", "untracked\n");
  auto withZ = f.manager.PreviewDiscardBatch(
      &f.repo, f.git.Dir(),
      {f.git.Join("a.txt"), f.git.Join("b.txt"), f.git.Join("c.txt"), f.git.Join("z.txt")});
  ASSERT_TRUE(withZ) << Msg(withZ);
  // z.txt is handled last, so a.txt, b.txt and c.txt already hold their index content when this
  // runs. The edit gives a.txt bytes that are neither its earlier nor its reverted content, and
  // the error then starts the rollback.
  TrashFunc editing = [&](const std::string&) -> base::Status {
    f.git.Write("a.txt", "someone else\n");
    return base::Fail("trash refused");
  };
  Recorded r = f.manager.DiscardBatch(&f.repo, *withZ, editing);
  ASSERT_FALSE(r.Ok());
  // The failed group still returns its record's path, because a.txt could not be put back and the
  // record holds its earlier content.
  EXPECT_TRUE(r.Value.starts_with(f.Records("source-discard")));
  std::string msg = Msg(r);
  // The cause comes first, and the files that the rollback had to leave alone follow on further
  // lines.
  EXPECT_TRUE(msg.starts_with("group revert failed; recovery " + r.Value + ": trash refused\n")) << msg;
  EXPECT_NE(msg.find(f.git.Join("a.txt") + ": concurrent edit; recovery will not overwrite it"),
            std::string::npos)
      << msg;
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "someone else\n");
  // Files that still hold what the revert wrote are returned to their earlier content, even though
  // a.txt could not be.
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "mine b\n");
  EXPECT_EQ(ReadOr(f.git.Join("c.txt")), "mine c\n");
  EXPECT_EQ(ReadOr(f.git.Join("z.txt")), "untracked\n");
  // The latest record is the draft: the undo refuses it.
  EXPECT_EQ(Msg(f.manager.UndoDiscard(&f.repo, f.git.Dir(), trash.fn())), "invalid group recovery record");

  // An edit of a file not yet reached: "file changed during group revert".
  f.git.Write("a.txt", "mine a\n");
  auto again = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(),
                                             {f.git.Join("a.txt"), f.git.Join("b.txt"), f.git.Join("z.txt")});
  ASSERT_TRUE(again) << Msg(again);
  // z.txt sorts last; a Trash call that edits nothing but succeeds, then the final check sees b.
  TrashFunc late = [&](const std::string& path) -> base::Status {
    // b.txt has already been reverted at this point and the Trash call succeeds, so only a check
    // over all files at the end can notice the edit.
    f.git.Write("b.txt", "late edit\n");
    return base::Rename(path, trash.dir.Join("z"));
  };
  Recorded late_r = f.manager.DiscardBatch(&f.repo, *again, late);
  ASSERT_FALSE(late_r.Ok());
  EXPECT_NE(Msg(late_r).find("file changed: " + f.git.Join("b.txt")), std::string::npos) << Msg(late_r);
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "mine a\n");
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "late edit\n");
  // The Trash had already taken z.txt, so the rollback had to create it again.
  EXPECT_EQ(ReadOr(f.git.Join("z.txt")), "untracked\n");

  // An edit of a file the loop has not reached yet: "0.txt" sorts first.
  f.git.Write("b.txt", "mine b\n").Write("0.txt", "zero\n");
  auto early =
      f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), {f.git.Join("0.txt"), f.git.Join("b.txt")});
  ASSERT_TRUE(early) << Msg(early);
  TrashFunc editsLater = [&](const std::string& path) -> base::Status {
    // The Trash call for 0.txt comes before b.txt's turn, so b.txt no longer has the content seen
    // at the preview when the loop gets to it.
    f.git.Write("b.txt", "edited meanwhile\n");
    return base::Rename(path, trash.dir.Join("zero"));
  };
  Recorded early_r = f.manager.DiscardBatch(&f.repo, *early, editsLater);
  EXPECT_NE(Msg(early_r).find(": file changed during group revert"), std::string::npos) << Msg(early_r);
  // The file already in the Trash returns to its place, while b.txt keeps the edit made meanwhile.
  EXPECT_EQ(ReadOr(f.git.Join("0.txt")), "zero\n");
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "edited meanwhile\n");
}

}  // namespace
}  // namespace sourcecontrol

namespace sourcecontrol {
namespace {

// Files last changed well before the preview are taken on their looks at the apply; an edit that
// keeps the size and puts the times back is still seen (by its change time) and refused.
TEST(DiscardBatch, AnOldFileRewrittenWithItsTimesPutBackIsRefused) {
  Fixture f;
  f.git.Write("a.txt", "mine a\n").Write("b.txt", "mine b\n");
  std::vector<std::string> sel = {f.git.Join("a.txt"), f.git.Join("b.txt")};
  // Older than the racy window at the preview's look.
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  // The wait above divides the window down to whole seconds and adds one, so it is longer than the
  // window even when that is not a whole number of seconds: 2.5 s would give a wait of 3 s.
  auto plan = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), sel);
  ASSERT_TRUE(plan) << Msg(plan);
  struct stat before {};
  ASSERT_EQ(::lstat(f.git.Join("b.txt").c_str(), &before), 0);
  // "edit b\n" and "mine b\n" are both 7 bytes long, so the size gives nothing away.
  f.git.Write("b.txt", "edit b\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // utimensat can put back the access and modification times but not the change time, which the
  // kernel sets itself on the write and again on this call. It is the one trace of the edit left
  // in the file's metadata.
  ASSERT_EQ(::utimensat(AT_FDCWD, f.git.Join("b.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  Recorded r = f.manager.DiscardBatch(&f.repo, *plan, nullptr);
  EXPECT_EQ(Msg(r), "file changed since revert preview");
  EXPECT_TRUE(r.Value.empty());
  // a.txt was unchanged and could have been reverted, but one changed file refuses the whole group
  // before anything is written.
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "mine a\n");
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "edit b\n");

  // Unchanged old files revert on their looks, and the undo brings the bytes back.
  f.git.Write("b.txt", "mine b\n");
  ::sleep(static_cast<unsigned>(WorkingStamp::kRacyNs / 1'000'000'000) + 1);
  // A new preview is needed because rewriting b.txt gave it a new change time, although its bytes
  // are the old ones again.
  auto fresh = f.manager.PreviewDiscardBatch(&f.repo, f.git.Dir(), sel);
  ASSERT_TRUE(fresh) << Msg(fresh);
  Recorded done = f.manager.DiscardBatch(&f.repo, *fresh, nullptr);
  ASSERT_TRUE(done.Ok()) << Msg(done);
  EXPECT_EQ(f.git.Git("--no-optional-locks", "status", "--porcelain"), "");
  // Both files exist on either side of the revert, so the undo removes nothing and runs without a
  // Trash function.
  Recorded undone = f.manager.UndoDiscard(&f.repo, f.git.Dir(), nullptr);
  ASSERT_TRUE(undone.Ok()) << Msg(undone);
  EXPECT_EQ(ReadOr(f.git.Join("a.txt")), "mine a\n");
  EXPECT_EQ(ReadOr(f.git.Join("b.txt")), "mine b\n");
}

}  // namespace
}  // namespace sourcecontrol

namespace sourcecontrol {
namespace {

// The record text as a document tree gives it: the oracle of the written-out form.
std::string TreeRecordText(const DiscardJournal& r) {
  // Builds the record key by key in a JSON tree, so json(), which writes its text out itself, can
  // be compared with it byte for byte. A field added to the journal has to be added here as well.
  base::Json j = base::Json::object();
  // The key is left out for a record of a single file instead of being written as an empty array.
  if (!r.Files.empty()) {
    base::Json files = base::Json::array();
    for (const auto& f : r.Files) {
      base::Json fj = base::Json::object();
      fj["Path"] = f.Path;
      fj["BeforeHash"] = f.BeforeHash;
      fj["AfterHash"] = f.AfterHash;
      fj["Before"] = imageJson(f.Before);
      fj["After"] = imageJson(f.After);
      files.push_back(std::move(fj));
    }
    j["Files"] = std::move(files);
  }
  j["Root"] = r.Root;
  j["Dir"] = r.Dir;
  j["Scope"] = r.Scope;
  j["Path"] = r.Path;
  j["Head"] = r.Head;
  j["Branch"] = r.Branch;
  j["Index"] = r.Index;
  j["BeforeHash"] = r.BeforeHash;
  j["AfterHash"] = r.AfterHash;
  j["Before"] = imageJson(r.Before);
  j["After"] = imageJson(r.After);
  j["Complete"] = r.Complete;
  // Like Files, Temp appears only when it is set, so a record without an id has no such key.
  if (!r.Temp.empty()) j["Temp"] = r.Temp;
  return base::DumpJsonCompact(j);
}

// Checks json() against the tree's text, then parses that text and writes it again. Both record
// forms go through the same steps.
TEST(DiscardJournal, TheWrittenRecordIsTheDocumentsTextAndReadsBack) {
  DiscardJournal one;
  one.Root = "/r";
  // The path gathers characters where escaping can differ between writers: markup signs, a quote,
  // a backslash, the line separator U+2028, and the byte 0xff, which is not valid UTF-8.
  one.Path = "/r/a<b>&c\"d\\e\u2028\xff.txt";
  // The explicit length of 3 keeps the zero byte and the "y" after it; built from the bare literal
  // the string would end after "x". File contents may hold such bytes and must survive the record.
  one.Before = Image{std::string("x\0y", 3), true, 0644};
  one.After = Image{};
  one.Complete = true;
  DiscardJournal group = one;
  group.Path.clear();
  group.Temp = "0123456789abcdef";
  // The entries cover an empty file that exists next to an image that does not, two states the
  // text must keep apart. The hashes are plain labels, so parse has to accept digests that do not
  // fit; checking them is left to the undo.
  group.Files = {DiscardFile{"/r/n\ttab", "h1", "h2", Image{"", true, 0755}, Image{"bytes\n", true, 0600}},
                 DiscardFile{"/r/\u00e9", "h3", "h4", Image{}, Image{"z", true, 0644}}};
  for (const DiscardJournal* r : {&one, &group}) {
    std::string text = r->json();
    EXPECT_EQ(text, TreeRecordText(*r));
    auto back = DiscardJournal::parse(text);
    ASSERT_TRUE(back) << back.error().Message();
    // Writing the parsed record again must give the same text, which shows that reading dropped or
    // altered nothing the record stores.
    EXPECT_EQ(back->json(), text);
  }
}

}  // namespace
}  // namespace sourcecontrol
