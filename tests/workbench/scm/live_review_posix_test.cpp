// The live diff loader on the head-less window over real git repositories and an injected clock:
// what it reads first and how many at once, the 150 ms pacing of a typed buffer, least recently
// used eviction that spares the files in view, late results that are dropped, and the large index
// side a first listing reads ahead.
#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "oskel/editor/document.h"
#include "workbench/scm/diff_tab.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

// The files f000.. of the repository, n of them.
scmtest::FirstFiles liveFiles(int n);

struct LiveWindow : scmtest::ScmRig {
  std::shared_ptr<ScmState> s;

  // A repository whose first commit holds n files f000..; each is then changed in the work tree.
  explicit LiveWindow(int n) : ScmRig("pelko-live-state-*", liveFiles(n)) {
    for (int i = 0; i < n; ++i) g.Write(name(i), "new\n");
    attach();
    s = app.scm().stateRef(root);
    app.scm().followSCM(root);
    EXPECT_TRUE(settle([&] { return !s->running && s->status != nullptr; }));
  }
  static std::string name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%03d.txt", i);
    return buf;
  }
  ScmLiveReview& live() { return *s->live; }
  void chooseAll() {
    s->choice = ScmChoice{.all = true, .key = "all"};
    scm().requestLiveSCMState(root, s);
  }
  void tick(const std::vector<std::string>* viewport = nullptr) { scm().tickLiveSCMState(root, s, viewport); }
  // Ticks until no listing and no read is in flight.
  void quiet(const std::vector<std::string>* viewport = nullptr) {
    ASSERT_TRUE(settle([&] {
      tick(viewport);
      return !live().listing && live().running == 0;
    }));
  }
  std::set<std::string> loaded() {
    std::set<std::string> out;
    for (const auto& f : live().files) {
      if (f->loaded) out.insert(f->spec.path);
    }
    return out;
  }
  ScmLiveFilePtr file(const std::string& path) {
    for (const auto& f : live().files) {
      if (f->spec.path == path) return f;
    }
    return nullptr;
  }
};

scmtest::FirstFiles liveFiles(int n) {
  scmtest::FirstFiles files;
  for (int i = 0; i < n; ++i) files.emplace_back(LiveWindow::name(i), "old\n");
  return files;
}

TEST(LiveLoader, ReadsTheFirstFourThenTheViewportAtMostFourAtOnce) {
  LiveWindow lw(300);
  lw.chooseAll();
  lw.tick();  // starts the listing
  ASSERT_TRUE(lw.live().listing);
  ASSERT_TRUE(lw.settle([&] { return !lw.live().listing; }));
  ASSERT_EQ(lw.live().files.size(), 300u);
  lw.tick();
  // Nothing in view yet: the first files are wanted, the first four decide readiness, four read.
  EXPECT_EQ(lw.live().running, 4);
  EXPECT_EQ(lw.live().initial.size(), 4u);
  EXPECT_TRUE(lw.s->reviewRunning);
  int most = 0;
  ASSERT_TRUE(lw.settle([&] {
    lw.tick();
    most = std::max(most, lw.live().running);
    // The review's own build runs in the background: its inputs are rebuilt once it has ended.
    return lw.live().ready && lw.live().running == 0 && !lw.s->reviewRunning;
  }));
  EXPECT_LE(most, kLiveReads);
  std::set<std::string> first = lw.loaded();
  // The first files (the initial four and the fallback's eight), nothing far away.
  EXPECT_TRUE(first.contains("f000.txt") && first.contains("f003.txt"));
  EXPECT_LE(first.size(), static_cast<size_t>(kLiveFallback));
  EXPECT_FALSE(first.contains("f150.txt"));
  // Files not read show the viewport note.
  EXPECT_EQ(lw.s->review->reviewInputs.size(), 300u);
  EXPECT_EQ(lw.s->review->reviewInputs[200].Note, "Waiting for viewport…");
  EXPECT_EQ(lw.s->review->reviewInputs[0].New, "new\n");
  EXPECT_EQ(lw.s->review->reviewInputs[0].Old, "old\n");
  // The viewport moves to the middle: those files load, four at a time.
  std::vector<std::string> view;
  for (int i = 150; i < 160; ++i) view.push_back(scmLiveKey(false, LiveWindow::name(i)));
  lw.tick(&view);
  EXPECT_EQ(lw.live().running, 4);
  most = 0;
  ASSERT_TRUE(lw.settle([&] {
    lw.tick(&view);
    most = std::max(most, lw.live().running);
    return lw.live().running == 0 && lw.file("f159.txt")->loaded && !lw.s->reviewRunning;
  }));
  EXPECT_LE(most, kLiveReads);
  for (int i = 150; i < 160; ++i) EXPECT_TRUE(lw.file(LiveWindow::name(i))->loaded) << i;
  EXPECT_FALSE(lw.file("f100.txt")->loaded);
  EXPECT_FALSE(lw.s->reviewRunning);
}

TEST(LiveLoader, ARebuildKeepsTheModelsOfUnchangedFiles) {
  // The panel's own choice of all changes (its review view made by the panel, not the loader):
  // files read later rebuild only themselves, the files built before keep their models.
  LiveWindow lw(12);
  lw.scm().requestSCMReview(lw.root, ScmChoice{.all = true, .key = "all"});
  ASSERT_TRUE(lw.s->live && lw.s->review);
  EXPECT_TRUE(lw.s->review->reviewCacheEnabled);
  lw.quiet();
  ASSERT_TRUE(lw.settle([&] {
    lw.tick();
    return !lw.s->reviewRunning && lw.s->review->reviewModel;
  }));
  const auto firstModel = lw.s->review->reviewModel;
  ASSERT_EQ(firstModel->Files.size(), 12u);
  ASSERT_FALSE(lw.file("f011.txt")->loaded);
  const std::vector<std::string> viewport = {scmLiveKey(false, "f011.txt")};
  lw.quiet(&viewport);
  ASSERT_TRUE(lw.file("f011.txt")->loaded);
  ASSERT_TRUE(lw.settle([&] {
    lw.tick(&viewport);
    return !lw.s->reviewRunning && lw.s->review->reviewModel != firstModel;
  }));
  const auto& files = lw.s->review->reviewModel->Files;
  EXPECT_EQ(files[0], firstModel->Files[0]) << "f000.txt was not built again";
  EXPECT_NE(files[11], firstModel->Files[11]) << "f011.txt was built from its text";
  EXPECT_TRUE(files[11]->New == "new\n");
}

TEST(LiveLoader, TypedBufferIsReadAtMostEvery150ms) {
  LiveWindow lw(1);
  FolderWorkspace& ws = lw.app.columns().openFolder(lw.root);
  auto doc = lw.app.columns().openFile(ws, lw.g.Join("f000.txt"));
  ASSERT_TRUE(doc.has_value());
  lw.chooseAll();
  lw.quiet();
  ScmLiveFilePtr f = lw.file("f000.txt");
  ASSERT_TRUE(f && f->loaded);
  int reads = 0;
  auto last = f->started;
  for (int ms = 0; ms < 1000; ms += 10) {
    (*doc)->InsertText("x");
    lw.clock.Advance(std::chrono::milliseconds(10));
    lw.quiet();
    ScmLiveFilePtr now = lw.file("f000.txt");
    if (now->started != last) {
      // Never two reads of the file closer than 150 ms.
      EXPECT_GE(now->started - last, kLivePacing) << ms;
      last = now->started;
      ++reads;
    }
  }
  EXPECT_GE(reads, 5);
  EXPECT_LE(reads, 7);
  // Once typing stops, the pane catches up with the buffer.
  lw.clock.Advance(std::chrono::milliseconds(200));
  lw.quiet();
  lw.quiet();
  EXPECT_EQ(lw.file("f000.txt")->input.New, (*doc)->Text());
}

TEST(LiveLoader, EvictsLeastRecentlyUsedAboveTheBudgetNeverAFileInView) {
  LiveWindow lw(12);
  lw.chooseAll();
  std::vector<std::string> all;
  for (int i = 0; i < 12; ++i) all.push_back(scmLiveKey(false, LiveWindow::name(i)));
  lw.quiet(&all);
  lw.quiet(&all);
  ASSERT_EQ(lw.loaded().size(), 12u);
  // Stand-in costs: 12 files of 16 MiB each hold 192 MiB; the budget is 128 MiB.
  int64_t sum = 0;
  for (const auto& f : lw.live().files) {
    f->cost = 16 << 20;
    sum += f->cost;
  }
  lw.live().bytes = sum;
  // Files 6..11 are in view; 0..5 were used longest ago in order.
  for (int i = 0; i < 12; ++i) lw.file(LiveWindow::name(i))->used = i + 1;
  std::vector<std::string> view(all.begin() + 6, all.end());
  lw.tick(&view);
  EXPECT_LE(lw.live().bytes, kLiveBudget);
  std::set<std::string> kept = lw.loaded();
  for (int i = 6; i < 12; ++i) EXPECT_TRUE(kept.contains(LiveWindow::name(i))) << i;
  // 192 - 128 = 64 MiB: the four least recently used go, the rest stay.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(kept.contains(LiveWindow::name(i))) << i;
  for (int i = 4; i < 6; ++i) EXPECT_TRUE(kept.contains(LiveWindow::name(i))) << i;
  // When only files in view remain above the budget, none is evicted.
  lw.live().bytes = int64_t{1} << 40;
  std::vector<std::string> everything = all;
  lw.tick(&everything);
  EXPECT_EQ(lw.loaded().size(), 8u);
}

TEST(LiveLoader, TheReviewInputsFollowReadsDropsAndListings) {
  LiveWindow lw(12);
  lw.chooseAll();
  // The view's inputs are one per file in list order: the loaded input or the viewport note.
  auto shown = [&] {
    const oskel::review::InputList& inputs = lw.s->review->reviewInputs;
    if (inputs.size() != lw.live().files.size()) return false;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!(inputs[i] == scmLiveShown(*lw.live().files[i]))) return false;
    }
    return true;
  };
  auto built = [&](const std::vector<std::string>* viewport) {
    return lw.settle([&] {
      lw.tick(viewport);
      return lw.live().ready && !lw.live().listing && lw.live().running == 0 && !lw.s->reviewRunning;
    });
  };
  ASSERT_TRUE(built(nullptr));
  EXPECT_TRUE(shown());
  ASSERT_FALSE(lw.file("f011.txt")->loaded);
  EXPECT_EQ(lw.s->review->reviewInputs[11].Note, "Waiting for viewport…");
  // A file put in view is read, and its input is then the view's.
  auto readInView = [&](const std::string& path, std::vector<std::string>& viewport) {
    viewport = {scmLiveKey(false, path)};
    ASSERT_TRUE(built(&viewport));
    ASSERT_TRUE(lw.file(path)->loaded);
    EXPECT_TRUE(shown());
  };
  // A file read later changes its own input; the view and the loader share one list.
  std::vector<std::string> last;
  ASSERT_NO_FATAL_FAILURE(readInView("f011.txt", last));
  EXPECT_EQ(lw.s->review->reviewInputs[11].New, "new\n");
  EXPECT_TRUE(lw.s->review->reviewInputs.shares(lw.live().inputs));
  // Dropped above the budget: those files show the viewport note again.
  int64_t sum = 0;
  for (const auto& f : lw.live().files) {
    if (!f->loaded) continue;
    f->cost = 32 << 20;
    sum += f->cost;
  }
  lw.live().bytes = sum;
  ASSERT_GT(sum, kLiveBudget);
  ASSERT_TRUE(built(&last));
  EXPECT_TRUE(shown());
  EXPECT_LT(lw.loaded().size(), 8u);
  EXPECT_TRUE(lw.file("f011.txt")->loaded);
  EXPECT_EQ(lw.s->review->reviewInputs[0].Note, "Waiting for viewport…");
  // A new listing (one file back to its committed text, one new file) gives a new list whose
  // inputs follow the new files, and its reads then change it as before.
  lw.g.Write("f005.txt", "old\n");
  lw.g.Write("e000.txt", "added\n");
  lw.s->stale = true;
  lw.scm().followSCM(lw.root);
  ASSERT_TRUE(lw.settle([&] {
    lw.tick(&last);
    return lw.live().status == lw.s->status && !lw.s->running && lw.file("e000.txt") != nullptr &&
           !lw.live().listing && lw.live().running == 0 && !lw.s->reviewRunning;
  }));
  EXPECT_EQ(lw.file("f005.txt"), nullptr);
  EXPECT_TRUE(shown());
  EXPECT_EQ(lw.s->review->reviewInputs[0].Path, "e000.txt");
  std::vector<std::string> added;
  ASSERT_NO_FATAL_FAILURE(readInView("e000.txt", added));
  EXPECT_EQ(lw.s->review->reviewInputs[0].New, "added\n");
  EXPECT_FALSE(lw.s->review->reviewInputs[0].OldExists);
}

TEST(LiveLoader, AListingsInputsAreGivenByTheFrameAfterItsReadsStart) {
  LiveWindow lw(12);
  lw.chooseAll();
  lw.tick();
  ASSERT_TRUE(lw.settle([&] { return !lw.live().listing; }));
  // The frame that takes the listing starts the first reads; no result is taken in between.
  lw.tick();
  ASSERT_EQ(lw.live().running, kLiveReads);
  lw.tick();
  ASSERT_EQ(lw.s->review->reviewInputs.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(lw.s->review->reviewInputs[i].Path, LiveWindow::name(static_cast<int>(i)));
    EXPECT_EQ(lw.s->review->reviewInputs[i].Note, "Waiting for viewport…");
  }
}

TEST(LiveLoader, LateResultsAreDropped) {
  struct Case {
    const char* name;
    std::function<void(LiveWindow&)> between;  // runs while reads are in flight
    std::function<void(LiveWindow&, uint64_t firstLoader)> check;
  };
  const Case cases[] = {
      {"new choice",
       [](LiveWindow& lw) {
         lw.s->choice = ScmChoice{.all = false,
                                  .entry = lw.s->status->Entries.front(),
                                  .group = kScmChanges,
                                  .key = scmEntryKey(kScmChanges, lw.s->status->Entries.front().Path)};
         lw.scm().requestLiveSCMState(lw.root, lw.s);
       },
       [](LiveWindow& lw, uint64_t first) {
         EXPECT_NE(lw.live().id, first);
         // The new loader took nothing of the old one's reads.
         EXPECT_TRUE(lw.live().files.empty());
         EXPECT_EQ(lw.live().bytes, 0);
         EXPECT_EQ(lw.live().running, 0);
       }},
      {"moved token", [](LiveWindow& lw) { ++lw.live().gitEpoch; },
       [](LiveWindow& lw, uint64_t) {
         for (const auto& f : lw.live().files) EXPECT_FALSE(f->loaded) << f->spec.path;
         EXPECT_EQ(lw.live().bytes, 0);
       }},
      {"file gone",
       [](LiveWindow& lw) {
         // A new listing without f000: its read is cancelled and its cost released.
         lw.live().files.front()->cost = 5;
         lw.live().bytes = 5;
         lw.g.Write("f000.txt", "old\n");
         lw.s->stale = true;
         lw.scm().followSCM(lw.root);
       },
       [](LiveWindow& lw, uint64_t) {
         EXPECT_EQ(lw.file("f000.txt"), nullptr);
         int64_t sum = 0;
         for (const auto& f : lw.live().files) sum += f->loaded ? f->cost : 0;
         EXPECT_EQ(lw.live().bytes, sum);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    LiveWindow lw(6);
    lw.chooseAll();
    lw.tick();
    ASSERT_TRUE(lw.settle([&] { return !lw.live().listing; }));
    lw.tick();
    ASSERT_GT(lw.live().running, 0);
    uint64_t first = lw.live().id;
    std::shared_ptr<ScmLiveReview> old = lw.s->live;
    tc.between(lw);
    // Every read of the first frame ends and its posted result is handled.
    ASSERT_TRUE(lw.settle([&] { return old->idle() && !lw.s->running; }));
    lw.main.Drain();
    lw.app.drainPosts();
    if (std::string(tc.name) == "file gone") lw.quiet();
    tc.check(lw, first);
  }
}

// A first listing of all changes reads the large index blob of a file the pane reads first ahead
// of the file's own read, which takes that text: the file's old side is git's blob byte for byte,
// its new side the working file, and the blobs read ahead are let go of once the pane is ready.
TEST(LiveLoader, AFirstListingReadsALargeIndexSideAheadAsGitHasIt) {
  std::string old;
  for (int i = 0; old.size() < (9u << 20); ++i) old += "line " + std::to_string(i) + " of a large file\n";
  std::string edited = old;
  edited.insert(edited.size() / 2, "an added line\n");
  scmtest::FirstFiles first = liveFiles(6);
  first.emplace_back("big.txt", old);  // first in path order
  scmtest::ScmRig rig("pelko-live-ahead-*", first);
  for (int i = 0; i < 6; ++i) rig.g.Write(LiveWindow::name(i), "new\n");
  rig.g.Write("big.txt", edited);
  // A blob's text is shared, and a working file's read ahead taken, once the file has settled
  // (base::FileLook).
  const std::string id(base::TrimSpace(rig.g.Git("rev-parse", ":0:big.txt")));
  support::WaitSettled(rig.g.Join(".git/objects/" + id.substr(0, 2) + "/" + id.substr(2)));
  support::WaitSettled(rig.g.Join("big.txt"));
  rig.attach();
  auto s = rig.app.scm().stateRef(rig.root);
  rig.app.scm().followSCM(rig.root);
  ASSERT_TRUE(rig.settle([&] { return !s->running && s->status != nullptr; }));
  s->choice = ScmChoice{.all = true, .key = "all"};
  rig.scm().requestLiveSCMState(rig.root, s);
  rig.scm().tickLiveSCMState(rig.root, s, nullptr);
  ASSERT_TRUE(s->live && s->live->listing);
  std::shared_ptr<std::stop_source> hold = s->live->aheadHold;
  ASSERT_TRUE(hold) << "no read ahead started beside the first listing";
  EXPECT_FALSE(hold->stop_requested());
  ASSERT_TRUE(rig.settle([&] {
    rig.scm().tickLiveSCMState(rig.root, s, nullptr);
    return s->live->ready;
  }));
  EXPECT_TRUE(hold->stop_requested());
  ScmLiveFilePtr big;
  for (const auto& f : s->live->files) {
    if (f->spec.path == "big.txt") big = f;
  }
  ASSERT_TRUE(big && big->loaded);
  EXPECT_TRUE(big->input.Note.empty()) << big->input.Note;
  EXPECT_TRUE(big->input.Old == rig.g.Git("cat-file", "blob", id)) << "the old side is not git's blob";
  EXPECT_TRUE(big->input.New == edited) << "the new side is not the working file";
}

}  // namespace
}  // namespace pelko
