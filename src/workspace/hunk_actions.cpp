// Carrying out a previewed hunk or whole-file action under git's index lock. Stage and Unstage
// build a new index in a temporary index file and publish it through "index.lock"; Revert writes
// the work-tree file. A checkpoint whose Before and After differ only in what the action changes
// is recorded before anything in the session changes, so a restore undoes the action.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/hunks/hunks.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "workspace/capture_cache.h"
#include "workspace/git_index.h"
#include "workspace/git_objects.h"
#include "workspace/git_runner.h"
#include "workspace/index_lock.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

std::string trim(const std::string& s) { return std::string(base::TrimSpace(s)); }

// Runs on scope exit unless dismissed.
class Defer {
 public:
  explicit Defer(std::function<void()> f) : f_(std::move(f)) {}
  ~Defer() {
    if (f_) f_();
  }
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

 private:
  std::function<void()> f_;
};

// Sets the index entries the request names in the temporary index the runner is bound to; returns
// the index's tree when it was written without git.
// `held` (when given) is the capture a cache holds: its parse of the index is taken when the index
// file holds the bytes it parsed. With `bytesOut`, an index set in process is not written to the
// temporary index: its bytes go there instead (left empty when git wrote the temporary index).
base::Result<std::optional<std::string>> prepareFileIndex(
    const oskel::hunks::GitRunner& git, const std::string& top, const std::string& indexFile, bool local,
    const std::optional<std::string>& text, const HunkRequest& r, const HeldCapture* held = nullptr,
    std::string* bytesOut = nullptr) {
  if (r.Whole || r.Path.empty()) {
    std::string path = r.Path.empty() ? "." : r.Path;
    if (r.Action == "Stage") {
      TRY(git(std::nullopt, {"--literal-pathspecs", "add", "-A", "--", path}));
    } else {
      TRY(git(std::nullopt, {"--literal-pathspecs", "restore", "--staged", "--", path}));
    }
    return std::optional<std::string>();
  }
  if (local) {
    const bool parsed = held != nullptr && held->index != nullptr;
    std::optional<std::string> tree =
        TRY(stageInProcess(top, indexFile, r.Path, text.value_or(""), parsed ? held->index.get() : nullptr,
                           parsed ? std::string_view(held->indexBytes) : std::string_view(),
                           parsed ? held->head.size() / 2 : 0, bytesOut));
    if (tree) return tree;
    // Otherwise the local index still gives the entry's mode in process; git then only stores the
    // text and sets the entry (StageText's steps without its listing).
    size_t hashSize = 0;
    if (std::optional<IndexFile> index = readAnyIndex(indexFile, hashSize)) {
      std::string mode = "100644";
      for (const IndexEntry& e : index->entries) {
        if (e.path == r.Path) {
          mode = fmt::format("{:06o}", e.mode);
          break;
        }
      }
      std::string blob = TRY(git(text.value_or(""), {"hash-object", "-w", "--stdin", "--path", r.Path}));
      TRY(git(std::nullopt, {"update-index", "--add", "--cacheinfo",
                             mode + "," + std::string(base::TrimSpace(blob)) + "," + r.Path}));
      return std::optional<std::string>();
    }
  }
  TRY(oskel::hunks::StageText(git, r.Path, text.value_or("")));
  return std::optional<std::string>();
}

struct Prepared {
  Snapshot before;
  Snapshot after;
};

// Steps shared by local and remote sessions once the index is locked and copied to `temp`:
// capture and compare with the preview, compute the text and the after state (preparing the
// temporary index for Stage and Unstage), capture again, check ownership and idleness again; the
// states go to `out`, which outlives whatever `begun` started.
// A capture `cache` lets files unchanged since the preview read them go unread. `begun` (when
// given) is told Before and a bound of the bytes of After's files that differ from it as soon as
// both are known: for Stage and Unstage (After's files are Before's) before the text and the index
// are worked out. `ready` (when given) is told once After is complete, before the files are
// captured again (and, for a Before taken from the preview's capture, possibly before that is
// confirmed: a refusal then withdraws what `begun` and `ready` started, as any refusal does). `indexBytes`
// (when given) receives the prepared index's bytes for Stage and Unstage, set in process without writing the
// temporary index where it can be. `locked`, when given, is a second name of the locked index that nothing
// changes: both captures are taken against it (see below); otherwise against `temp`.
base::Status prepare(const Store& store, const Session& s, const HunkPreview& p, const std::string& temp,
                     std::string_view changed, std::string_view during, const std::function<void()>& prepared,
                     CaptureCache* cache, Prepared& out,
                     const std::function<void(const Snapshot&, int64_t)>& begun = nullptr,
                     const std::function<void(const Snapshot&)>& ready = nullptr,
                     std::string* indexBytes = nullptr, const std::string& locked = "") {
  const HunkRequest& r = p.Request;
  const std::string& captured = locked.empty() ? temp : locked;
  // The preview's capture, when the cache still holds it with the preview's digest and the locked
  // index holds the bytes it was taken with: Before is its state, taken at once, so that the
  // record begins and the text and index are worked out beside nothing else; the files are looked
  // at against it once After is known (below), and the action is refused, as changed since the
  // preview, unless they are as held. Otherwise the files are captured first, as always.
  std::shared_ptr<const HeldCapture> previewed;
  if (cache != nullptr && !locked.empty()) {
    auto [held, heldDigest] = cache->HeldWithDigest();
    if (held != nullptr && held->snapFiles != nullptr && held->index != nullptr && heldDigest == p.Digest) {
      auto bytes = base::ReadFile(captured);
      if (bytes && *bytes == held->indexBytes) previewed = std::move(held);
    }
  }
  // Whether the files are still the preview's (see below), told beside the text and the index.
  base::Status confirmed = base::Ok();
  // Before taken from the preview's capture stands only if the files are still as held. A capture
  // gives the answer where the stamps cannot; a state with the preview's digest is the preview's
  // state.
  auto confirm = [&] {
    if (HeldStill(s.Dir, captured, *cache, *previewed)) return;
    auto now = captureIndex(s.Dir, captured, cache, &s.Base);
    if (!now) {
      confirmed = base::Fail(now.error());
    } else if (digest(*now, cache) != p.Digest) {
      confirmed = base::Fail(std::string(changed));
    }
  };
  if (!previewed) {
    out.before = TRY(captureIndex(s.Dir, captured, cache, &s.Base));
    if (digest(out.before, cache) != p.Digest) return base::Fail(std::string(changed));
  }
  // Stage and Unstage change the index alone: After's files are Before's, and Before's record can
  // be begun now, beside the text and the index. So can a hunk Revert's with the preview's text,
  // which After's one changed file will hold: its size bounds what After changes.
  const bool revertOfText = r.Action == "Revert" && !r.Whole && p.Text.has_value();
  auto begin = [&] {
    if (begun && r.Action != "Revert") begun(out.before, 0);
    if (begun && revertOfText) begun(out.before, static_cast<int64_t>(p.Text->size()));
  };
  // The text and After, while the files are looked at: a refusal of the look comes first.
  auto work = [&]() -> base::Status {
    // The text is a function of the state and the request alone: the preview's, when it worked one
    // out, is the one the same state gives.
    std::optional<std::string> text;
    if (p.Text && !r.Whole) {
      text = p.Text;
    } else {
      text = TRY(hunkText(s, out.before, r));
    }
    out.after = out.before;
    if (r.Action == "Revert") {
      if (r.Whole) {
        WholeTarget t = TRY(wholeFileTarget(s, out.before, r, true));
        if (t.Exists) {
          out.after.Files[r.Path] = File{std::move(t.Data), t.Mode};
        } else {
          out.after.Files.erase(r.Path);
        }
      } else {
        out.after.Files[r.Path] = File{text.value_or(""), out.before.Files.at(r.Path).Mode};
      }
      if (begun && !revertOfText) {
        auto f = out.after.Files.find(r.Path);
        begun(out.before, f == out.after.Files.end() ? 0 : static_cast<int64_t>(f->second.Data.size()));
      }
    } else {
      oskel::hunks::GitRunner git = [&](std::optional<std::string> input,
                                        const std::vector<std::string>& args) {
        return gitInput(s.Dir, std::move(input), temp, args);
      };
      // The preview's capture, or the capture just taken, holds the index it was taken with, parsed
      // (the locked index, which `temp` still names).
      std::shared_ptr<const HeldCapture> held = previewed          ? previewed
                                                : cache != nullptr ? cache->Held()
                                                                   : nullptr;
      std::optional<std::string> tree =
          TRY(prepareFileIndex(git, s.Dir, temp, !oskel::remote::Is(s.Dir), text, r, held.get(), indexBytes));
      out.after.Index = tree ? *tree : trim(TRY(gitInput(s.Dir, std::nullopt, temp, {"write-tree"})));
      // Git wrote the temporary index: its bytes are read from there.
      if (indexBytes != nullptr && indexBytes->empty()) *indexBytes = TRY(base::ReadFile(temp));
    }
    return base::Ok();
  };
  base::Status worked = base::Ok();
  auto workThenReady = [&] {
    worked = work();
    if (worked && ready) ready(out.after);
  };
  if (previewed) {
    // Caller-side look: the look at the files' stamps is the longer step, so it runs on the
    // calling thread, which then waits only for the short one (Before copied from the held
    // capture, the record begun, the text and the index) on its own thread; the other way round
    // the calling thread, done first, sat waiting to be woken from the look's join. Before is
    // copied there beside the look (the look shares the base's bytes, not Before's).
    std::jthread working([&] {
      out.before = Snapshot{previewed->head, previewed->tree, *previewed->snapFiles};
      begin();
      workThenReady();
    });
    confirm();
  } else {
    begin();
    workThenReady();
  }
  TRY(std::move(confirmed));
  TRY(std::move(worked));
  // The capture held from here on is Before's state when its files are Before's very entries, or
  // hold the same bytes and bits.
  std::shared_ptr<const HeldCapture> was = cache != nullptr && !locked.empty() ? cache->Held() : nullptr;
  if (was != nullptr && !(previewed && was->snapFiles == previewed->snapFiles) &&
      (was->snapFiles == nullptr || was->head != out.before.Head || was->tree != out.before.Index ||
       *was->snapFiles != out.before.Files))
    was.reset();
  if (prepared) prepared();
  // Nothing but the temporary index may have changed meanwhile. Before has the preview's digest,
  // and equal snapshots are exactly those with equal digests. Against the unchanged locked index
  // rather than the prepared one, a capture cache finds the very index Before was taken with, so
  // the files are looked at by their stamps alone against the capture it holds (no second parsing
  // of the index, no tree to build, no snapshot made when nothing moved). Otherwise the whole state
  // is captured and compared; files read again that hold Before's bytes share them: the second
  // capture holds no second copy.
  if (was == nullptr || !HeldStill(s.Dir, captured, *cache, *was)) {
    Snapshot again = TRY(captureIndex(s.Dir, captured, cache, &out.before));
    if (locked.empty() ? again.Head != out.before.Head || again.Files != out.before.Files
                       : again != out.before)
      return base::Fail(std::string(during));
  }
  TRY(store.owned(s));
  TRY(store.sessionOperationIdle(s));
  return base::Ok();
}

// A state handed from one thread to another once, with a number: the first Give stands, null for
// none.
class Handoff {
 public:
  void Give(const Snapshot* state, int64_t number = 0) {
    std::lock_guard lock(mu_);
    if (given_) return;
    given_ = true;
    state_ = state;
    number_ = number;
    cv_.notify_all();
  }
  std::pair<const Snapshot*, int64_t> Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return given_; });
    return {state_, number_};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool given_ = false;
  const Snapshot* state_ = nullptr;
  int64_t number_ = 0;
};

// The paths a revert of `path` writes: the path, unless Before and After hold the same there.
std::vector<std::string> revertedPaths(const Snapshot& before, const Snapshot& after,
                                       const std::string& path) {
  auto a = before.Files.find(path);
  auto b = after.Files.find(path);
  const bool inBefore = a != before.Files.end(), inAfter = b != after.Files.end();
  if (inBefore != inAfter || (inBefore && a->second != b->second)) return {path};
  return {};
}

// Writes the reverted path of After over the session folder, checking first that the file still
// holds Before's bytes and bits. `writesRecorded`: the record of the paths written is in place
// (recordWrites).
base::Status revertFile(const Session& s, const Prepared& prep, const std::string& path,
                        const std::string& checkpoint, const StepFunction& step,
                        bool writesRecorded = false) {
  Snapshot before, after;
  if (auto it = prep.before.Files.find(path); it != prep.before.Files.end()) before.Files.insert(*it);
  if (auto it = prep.after.Files.find(path); it != prep.after.Files.end()) after.Files.insert(*it);
  const std::vector<std::string> paths = revertedPaths(prep.before, prep.after, path);
  return applyFiles(s.Dir, before, after, checkpoint, step, &paths, writesRecorded && !paths.empty());
}

}  // namespace

base::Status Store::ApplyHunk(Session& s, const HunkPreview& p) {
  // Last out: what the operation read and freed goes back to the system.
  ReleaseFreedMemory release;
  std::unique_lock lock(mu_);
  if (oskel::remote::Is(s.Dir)) return applySSHHunk(s, p);
  return applyHunkLocal(s, p);
}

base::Status Store::applyHunkLocal(Session& s, const HunkPreview& p) {
  const HunkRequest& r = p.Request;
  TRY(owned(s));
  TRY(sessionOperationIdle(s));
  std::optional<std::string> localDir = localSessionGitDir(s.Dir);
  std::string gitDir = localDir ? *localDir : trim(TRY(Git(s.Dir, "rev-parse", "--absolute-git-dir")));
  std::string index = base::filepath::Join(gitDir, "index");
  std::string lockPath = index + ".lock";
  base::FileStat indexStat = TRY(base::Lstat(index));
  if (!indexStat.IsRegular()) return base::Fail("index is not a regular file");

  // The lock file's exclusive creation is what excludes git and every other tool.
  auto held = IndexLock::Create(lockPath, indexStat.mode & 0777);
  if (!held) return base::Failw(held.error(), "git index is busy: {}", held.error().Message());
  std::unique_ptr<IndexLock> lockFile = std::move(*held);

  std::string temp = base::filepath::Join(gitDir, "index.pelko-" + ID());
  // The index as locked, for the captures (see prepare): a name of its own, since git run
  // against the repository's index would meet the lock held here.
  std::string locked = temp + ".locked";
  Defer dropTemp([&] {
    (void)base::Remove(temp);
    (void)base::Remove(temp + ".lock");
    (void)base::Remove(locked);
    (void)base::Remove(locked + ".lock");
  });
  // The record is begun as soon as Before is known (for Stage and Unstage before the index work:
  // its hashes, the record it is written against and Before's text), on a thread started now so
  // that it runs by then; it takes After once the new index is prepared, and is flushed while the
  // files are captured again. For Stage and Unstage a thread of its own puts the new index into
  // the lock file and flushes it as soon as it is prepared, so that the two flushes overlap.
  // Nothing reads the lock file's content before it is renamed over the index, after the record
  // is durable, the lock file flushed and the files found unchanged; a lock file never renamed is
  // removed, a record completed for an action refused meanwhile is withdrawn, one still waiting is
  // dropped unwritten.
  const std::string previous = s.Backup;
  std::optional<base::Result<std::string>> recorded;
  Handoff before, after;
  Prepared prep;
  // The new index of Stage and Unstage, set before After is handed over, and whether the lock file
  // holds it, flushed.
  std::string next;
  base::Status filled = base::Ok();
  // For Revert, the record of the path the revert writes (see applyFiles) is put beside the
  // checkpoint by the same thread, rather than flushed after the files were captured again.
  bool writesRecorded = false;
  std::jthread recorder([this, &s, &r, &recorded, &before, &after, &writesRecorded] {
    auto [state, changedBytes] = before.Wait();
    if (state == nullptr) return;
    LateAfter later{[&] { return after.Wait().first; }, changedBytes};
    // A revert's record of paths names the checkpoint's file: it is put beside the checkpoint once
    // the checkpoint's file has its name, and made durable by the flush of the folder that makes
    // the checkpoint and the pointer naming it durable, rather than by flushes of its own (a
    // short record is a link: no bytes to flush). Left alone it is harmless (the next opening of
    // the store removes it with the temporaries it names, of which there are none before the
    // writes begin); it is dropped when the checkpoint is not written.
    std::string named;
    bool wrote = false;
    if (r.Action == "Revert") {
      later.named = [&](const std::string& path) { named = path; };
      later.beside = [&, state = state](const Snapshot& done) {
        std::vector<std::string> paths = revertedPaths(*state, done, r.Path);
        wrote = !paths.empty() && recordWrites(named, paths, /*flushFolder=*/false);
      };
    }
    recorded = recordCheckpoint(s, *state, later);
    if (!*recorded) {
      if (wrote) dropWrites(named);
      return;
    }
    writesRecorded = wrote;
  });
  // Started once the new index is prepared (Stage and Unstage).
  std::jthread filler;
  // Runs before the recorder and the filler are joined on every way out: a record not begun, or
  // still waiting for After, is dropped.
  Defer giveUp([&] {
    before.Give(nullptr);
    after.Give(nullptr);
  });
  // Both start as second names of the locked index (hard links): git, and this action, only ever
  // replace an index by renaming a new file over its name, never write one in place, so the file
  // the index names keeps its bytes while the lock is held, and a link costs one folder entry
  // where a copy writes the whole index (and frees it again) twice. Copies where the file system
  // has no links.
  std::string bytes;
  for (const std::string* name : {&temp, &locked}) {
    if (base::HardLink(index, *name)) continue;
    if (bytes.empty()) bytes = TRY(base::ReadFile(index));
    TRY(base::WriteFile(*name, bytes, 0600));
  }

  auto done = prepare(
      *this, s, p, temp, "files, HEAD or index changed since preview; refresh",
      "working files changed during hunk preparation", [&] { step("prepare"); }, captureCache(s), prep,
      [&](const Snapshot& state, int64_t changedBytes) { before.Give(&state, changedBytes); },
      [&](const Snapshot& state) {
        if (r.Action != "Revert") filler = std::jthread([&] { filled = lockFile->Fill(next); });
        after.Give(&state);
      },
      &next, locked);
  before.Give(nullptr);
  after.Give(nullptr);
  if (recorder.joinable()) recorder.join();
  if (filler.joinable()) filler.join();
  if (!done) {
    if (recorded && *recorded) {
      if (writesRecorded) dropWrites(**recorded);
      withdrawRecord(s, **recorded, previous);
    }
    return base::Fail(done.error());
  }
  if (!recorded) return base::Fail("hunk action recorded no checkpoint");
  std::string checkpoint = TRY(std::move(*recorded));
  step("checkpoint");

  if (r.Action == "Revert") {
    auto written = revertFile(
        s, prep, r.Path, checkpoint, [&](std::string_view name, std::string_view path) { step(name, path); },
        writesRecorded);
    if (!written) {
      // Refused before its writes began, the record of paths would stay (applyFiles drops it once
      // they begin).
      if (writesRecorded) dropWrites(checkpoint);
      if (base::Is(written.error(), kChangedSinceCapture)) {
        return base::Fail(written.error());
      }
      return base::Failw(written.error(), "recovery checkpoint {}: {}", checkpoint,
                         written.error().Message());
    }
    return base::Ok();
  }

  step("publish");
  if (!filled) {
    return base::Failw(filled.error(), "recovery checkpoint {}: {}", checkpoint, filled.error().Message());
  }
  if (!lockFile->Ours())
    return base::Failf("Git index lock ownership changed; recovery checkpoint {}", checkpoint);
  if (auto st = lockFile->Publish(index); !st) {
    return base::Failw(st.error(), "recovery checkpoint {}: {}", checkpoint, st.error().Message());
  }
  return base::Ok();
}

base::Status Store::applySSHHunk(Session& s, const HunkPreview& p) {
  const HunkRequest& r = p.Request;
  TRY(owned(s));
  TRY(sessionOperationIdle(s));
  oskel::remote::SplitLocation loc = oskel::remote::Split(s.Dir);
  std::string gitDir = trim(TRY(Git(s.Dir, "rev-parse", "--absolute-git-dir")));
  std::string index = gitDir + "/index";
  std::string token = ID();
  std::string temp = index + ".pelko-" + token;
  oskel::remote::Conn& conn = oskel::remote::For(loc.host);
  std::vector<std::string> args{index, temp, token};

  if (auto held = conn.Run(std::nullopt,
                           "test -f \"$1\" && test ! -L \"$1\" || exit 1\n"
                           "(set -C; printf '%s' \"$3\" > \"$1.lock\") || exit 1\n"
                           "cp \"$1\" \"$2\" || { rm -f \"$1.lock\"; exit 1; }\n",
                           args);
      !held) {
    return base::Failw(held.error(), "remote index busy or unavailable: {}", held.error().Message());
  }
  auto body = [&]() -> base::Status {
    Prepared prep;
    TRY(prepare(
        *this, s, p, temp, "remote files, HEAD or index changed since preview",
        "remote working files changed during preparation", [&] { step("prepare"); }, nullptr, prep));
    std::string checkpoint = TRY(recordCheckpoint(s, prep.before, prep.after));
    step("checkpoint");
    if (r.Action == "Revert") {
      return revertFile(s, prep, r.Path, checkpoint,
                        [&](std::string_view name, std::string_view path) { step(name, path); });
    }
    step("publish");
    if (auto done = conn.Run(std::nullopt,
                             "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\" || exit 1\n"
                             "cp \"$2\" \"$2.publish\" && mv -f \"$2.publish\" \"$1\"\n",
                             args);
        !done) {
      return base::Failw(done.error(),
                         "remote hunk failed; local recovery checkpoint {}; owned lock {}.lock: {}",
                         checkpoint, index, done.error().Message());
    }
    return base::Ok();
  };
  base::Status result = body();
  auto cleaned = conn.Run(std::nullopt,
                          "if test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\"; then "
                          "rm -f \"$2\" \"$2.lock\" \"$2.publish\" \"$1.lock\"; fi\n",
                          args);
  if (!cleaned) {
    std::string cause = result ? "<nil>" : result.error().Message();
    return base::Failf(
        "SSH lock cleanup incomplete ({}); check owned lock {}.lock and temporary index {}; "
        "local checkpoints {}: {}",
        cleaned.error().Message(), index, temp, base::filepath::Join(root_, "checkpoints"), cause);
  }
  return result;
}

}  // namespace workspace
