// Rolling a session back to its base snapshot and restoring the state before the last rollback,
// restore or hunk action from the checkpoint the session's Backup names.
#include <algorithm>
#include <mutex>
#include <set>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/capture_cache.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

const File* fileOf(const Snapshot& s, const std::string& path) {
  auto it = s.Files.find(path);
  return it == s.Files.end() ? nullptr : &it->second;
}

// Whether the entry at `path` of `now` equals that of `s` (both missing counts as equal).
bool sameEntry(const Snapshot& now, const Snapshot& s, const std::string& path) {
  auto a = now.Files.find(path);
  auto b = s.Files.find(path);
  if (a == now.Files.end() || b == s.Files.end()) return a == now.Files.end() && b == s.Files.end();
  return a->second == b->second;
}

// The same against sums (both missing counts as equal).
bool sameSum(const SnapshotSums& now, const SnapshotSums& s, const std::string& path) {
  auto a = now.Files.find(path);
  auto b = s.Files.find(path);
  if (a == now.Files.end() || b == s.Files.end()) return a == now.Files.end() && b == s.Files.end();
  return a->second == b->second;
}

// What an interrupted rollback, restore or hunk action leaves: HEAD, the index tree and every
// path each as either the checkpoint's Before or its After (`after`: After's sums; `nowSums`:
// those of `now`).
bool betweenBeforeAndAfter(const Snapshot& now, const SnapshotSums& nowSums, const Journal& j,
                           const SnapshotSums& after) {
  if (now.Head != j.Before.Head && now.Head != after.Head) return false;
  if (now.Index != j.Before.Index && now.Index != after.Index) return false;
  std::set<std::string> paths;
  for (const auto* s : {&now, &j.Before}) {
    for (const auto& [p, f] : s->Files) paths.insert(p);
  }
  for (const auto& [p, f] : after.Files) paths.insert(p);
  for (const std::string& p : paths) {
    // Before's sums, where the reading made them, tell without decoding its bytes.
    const bool before = j.BeforeSums ? sameSum(nowSums, *j.BeforeSums, p) : sameEntry(now, j.Before, p);
    if (!before && !sameSum(nowSums, after, p)) return false;
  }
  return true;
}

// The id of the operation a checkpoint records: the 16 hexadecimal digits of "<session>-<id>.json"
// (empty for any other name).
std::string operationOf(std::string_view checkpoint) {
  constexpr size_t kID = 16;
  std::string_view name = checkpoint.substr(checkpoint.find_last_of("/\\") + 1);
  if (!name.ends_with(".json") || name.size() < 1 + 1 + kID + 5) return {};
  std::string_view id = name.substr(name.size() - 5 - kID, kID);
  if (name[name.size() - 5 - kID - 1] != '-' ||
      id.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return {};
  }
  return std::string(id);
}

// The record, beside a checkpoint "<stem>.json", of the paths its operation is writing:
// "<stem>.writes", there only while the writes are under way.
std::string writesRecordOf(const std::string& checkpoint) {
  return checkpoint.substr(0, checkpoint.size() - 5) + ".writes";
}

constexpr std::string_view kWritesSuffix = ".writes";
// The longest record of paths made a symbolic link (see recordWrites); a longer one is a file.
constexpr size_t kWritesLinkLimit = 1024;
// The largest record of paths read back (a group of many thousands of paths stays far below it).
constexpr int64_t kWritesRecordLimit = 64 << 20;

}  // namespace

base::Status recordWrites(const std::string& checkpoint, const std::vector<std::string>& paths, bool flush) {
  base::Json list = base::Json::array();
  for (const std::string& p : paths) list.push_back(p);
  const std::string text = base::DumpJsonCompact(list);
  const std::string record = writesRecordOf(checkpoint);
#ifndef _WIN32
  // A link is made whole under its name at once; one an interrupted action left goes first. A
  // file system without links (or refusing this one) gets the record as a file, below.
  if (text.size() <= kWritesLinkLimit) {
    base::Status made = base::Symlink(text, record);
    if (!made) {
      (void)base::Remove(record);
      made = base::Symlink(text, record);
    }
    if (made) {
      if (flush) flushFolder(base::filepath::Dir(record));
      return base::Ok();
    }
  }
#endif
  base::AtomicWriteOptions opt;
  opt.mode = 0600;
  opt.force_mode = true;
  opt.sync_folder = flush;
  return base::WriteFileAtomic(record, text, opt);
}

void dropWrites(const std::string& checkpoint) { (void)base::Remove(writesRecordOf(checkpoint)); }

void removeWriteDebris(const std::string& checkpoints,
                       const std::vector<std::shared_ptr<Session>>& sessions) {
  auto entries = base::ReadDir(checkpoints);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    const bool link = e.type == base::FileType::kSymlink;
    if ((e.type != base::FileType::kRegular && !link) || !e.name.ends_with(kWritesSuffix)) continue;
    std::string stem = e.name.substr(0, e.name.size() - kWritesSuffix.size());
    std::string op = operationOf(stem + ".json");
    if (op.empty()) continue;
    const Session* owner = nullptr;
    for (const auto& s : sessions) {
      if (stem == s->ID + "-" + op) owner = s.get();
    }
    // A host's files are written in place, without temporaries of their own.
    if (owner == nullptr || oskel::remote::Is(owner->Dir)) continue;
    std::string record = base::filepath::Join(checkpoints, e.name);
    auto text = link ? base::ReadLink(record) : base::ReadFileLimit(record, kWritesRecordLimit);
    if (!text) continue;
    auto list = base::ParseJson(*text);
    if (list && list->is_array()) {
      // Each path is resolved as the write resolved it: inside the session's folder, through no link.
      PathResolver resolver(owner->Dir);
      std::map<std::string, std::set<std::string>> folders;
      for (const base::Json& p : *list) {
        if (!p.is_string()) continue;
        auto loc = resolver.Resolve(p.get<std::string>());
        if (!loc) continue;
        folders[base::filepath::Dir(*loc)].insert(base::filepath::Base(*loc));
      }
      base::RemoveOperationTemps(folders, op);
    }
    (void)base::Remove(record);
  }
}

namespace {

base::Result<Journal> readCheckpointAt(const std::string& path, int depth, bool afterSums) {
  // Mapped as walked: the walk lets each part go behind it, so the record (two snapshots near the
  // limit are about 170 MB of text) is never resident whole. Read for a restore, its Before's
  // texts stay there, held by the files, until they are written.
  auto text = std::make_shared<const WholeFile>(TRY(readWholeFile(path, false)));
  // A record read into memory rather than mapped (a small one, or where the platform maps none)
  // would be held whole by its texts: only a small one is kept so, a large one is decoded.
  constexpr size_t kKeptUnmapped = 4 << 20;
  const bool keepsTexts = afterSums && (text->Mapped() || text->Text().size() <= kKeptUnmapped);
  // The file's pages go once walked, and each file's text once decoded: its text and the decoded
  // bytes are never all held at once.
  const TextRelease release = [text](std::string_view part) { text->Release(part); };
  return decodeJournal(
      text->Text(),
      [&](const std::string& name) -> base::Result<Journal> {
        // Only a record of the same folder, and never more than a store writes in a row.
        if (depth + 1 >= kCheckpointChain) return base::Fail("checkpoint: too many previous records");
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || !name.ends_with(".json")) {
          return base::Fail("checkpoint: invalid previous record name");
        }
        // Its After is the ground of this record's Before: read whole.
        return readCheckpointAt(base::filepath::Join(base::filepath::Dir(path), name), depth + 1, false);
      },
      release, afterSums, keepsTexts ? std::shared_ptr<const void>(text) : nullptr);
}

}  // namespace

base::Result<Journal> readCheckpoint(const std::string& path, bool afterSums) {
  return readCheckpointAt(path, 0, afterSums);
}

std::vector<std::string> changedPaths(const Snapshot& current, const std::vector<FileHash>& hashes,
                                      const SnapshotSums& target) {
  std::vector<std::string> out;
  diffSums(
      target.Files, current.Files, hashes, [&](const auto& f) { out.push_back(f.first); },
      [&](const auto& f) { out.push_back(f.first); });
  return out;
}

int64_t changedFiles(const Snapshot& current, const Snapshot& target) {
  int64_t n = 0;
  for (const auto& [p, f] : current.Files) {
    auto it = target.Files.find(p);
    if (it == target.Files.end() || it->second != f) ++n;
  }
  for (const auto& [p, f] : target.Files) {
    if (!current.Files.contains(p)) ++n;
  }
  return n;
}

base::Status applyFiles(const std::string& folder, const Snapshot& current, const Snapshot& target,
                        const std::string& checkpoint, const StepFunction& step,
                        const std::vector<std::string>* given, bool writesRecorded) {
  // Only the paths whose bytes or bits differ are written or removed, so only they are checked:
  // a file that already holds the target's content is left as it is (and is not rewritten).
  std::vector<std::string> paths;
  if (given != nullptr) {
    paths = *given;
  } else {
    for (const auto& [p, f] : current.Files) {
      auto it = target.Files.find(p);
      if (it == target.Files.end() || it->second != f) paths.push_back(p);
    }
    for (const auto& [p, f] : target.Files) {
      if (!current.Files.contains(p)) paths.push_back(p);
    }
    std::sort(paths.begin(), paths.end());
  }

  // First pass, before anything is written: no folder or link where a file goes.
  PathResolver resolver(folder);
  if (oskel::remote::Is(folder)) {
    // On a host every path is checked and looked at in one ssh process, in order up to the first
    // refusal.
    std::vector<std::string> locations;
    std::optional<base::Error> refusal;
    for (const std::string& p : paths) {
      auto loc = RemoteCandidate(folder, p);
      if (!loc) {
        refusal = loc.error();
        break;
      }
      locations.push_back(std::move(*loc));
    }
    std::optional<base::Error> failed;
    using Looked = oskel::remote::Conn::LookedItem;
    TRY(oskel::vfs::LookManyUnder({}, folder, locations, 0, 0, [&](size_t i, Looked looked) {
      if (failed) return;
      if (looked.kind == Looked::Kind::kRefused) {
        failed = std::move(looked.error);
      } else if (looked.kind == Looked::Kind::kOther) {
        failed = base::Error(fmt::format("refusing to overwrite non-file {}", paths[i]));
      }
    }));
    if (failed) return base::Fail(*failed);
    if (refusal) return base::Fail(*refusal);
  } else {
    for (const std::string& p : paths) {
      std::string loc = TRY(resolver.Resolve(p));
      EntryInfo e = TRY(lookEntry(loc));
      if (e.exists && !e.regular) return base::Failf("refusing to overwrite non-file {}", p);
    }
  }

  // A local file is written through a temporary named after the checkpoint's operation, and the
  // paths are recorded beside the checkpoint until the writes end: a process killed mid-write
  // leaves what the next opening of the store needs to find its temporaries (removeWriteDebris).
  const std::string op = oskel::remote::Is(folder) || paths.empty() ? std::string() : operationOf(checkpoint);
  std::string writes;
  if (!op.empty()) {
    if (!writesRecorded) TRY(recordWrites(checkpoint, paths));
    writes = writesRecordOf(checkpoint);
  }
  struct DropRecord {
    const std::string& path;
    ~DropRecord() {
      if (!path.empty()) (void)base::Remove(path);
    }
  } dropRecord{writes};
  // Bytes held as a record's text are decoded one file at a time.
  std::string scratch;
  auto write = [&](const std::string& loc, const std::string& p, const File& f) -> base::Status {
    std::string_view data = TRY(f.Data.Decode(scratch));
    return writeEntry(loc, data, f.Mode, op, [&] {
      if (step) step("rename", p);
    });
  };
  // A file of `current` known by its sum alone had its bytes in the file just written over: they
  // are put back from the checkpoint, whose Before is `current` (read once, when first needed).
  std::optional<base::Result<Journal>> record;
  auto writeBack = [&](const std::string& loc, const std::string& p, const File& f) -> base::Status {
    if (f.Data.Sum() == nullptr) return write(loc, p, f);
    if (!record) record = readCheckpoint(checkpoint, true);
    if (!*record) return base::Fail((*record).error());
    const Snapshot& before = (**record).Before;
    auto it = before.Files.find(p);
    if (it == before.Files.end() || it->second.Mode != f.Mode || !(it->second.Data == f.Data))
      return base::Failf("checkpoint {} does not hold the captured {}", checkpoint, p);
    return write(loc, p, it->second);
  };

  // Second pass. Just before each file is written or removed it must still hold what the capture
  // saw; otherwise someone wrote it since (an agent still running), and overwriting would lose
  // that write, which no checkpoint holds. Then the file is left alone and what was already
  // written is put back, so the session is again as captured apart from that one write.
  std::vector<std::string> done;  // paths written or removed, in order
  auto putBack = [&]() -> base::Status {
    std::optional<base::Error> first;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      auto loc = resolver.Recheck(*it);
      base::Status st = loc ? base::Ok() : base::Status(base::Fail(loc.error()));
      if (loc) {
        // Only what this call wrote is put back; a file changed since by someone else stays.
        auto mine = holds(*loc, fileOf(target, *it));
        if (!mine) {
          st = base::Fail(mine.error());
        } else if (!*mine) {
          st = base::Failf("{} changed meanwhile; left as it is", *it);
        } else if (auto was = fileOf(current, *it)) {
          st = writeBack(*loc, *it, *was);
        } else {
          st = removeEntry(*loc);
        }
      }
      if (!st && !first) first = st.error();
    }
    if (first) return base::Fail(*first);
    return base::Ok();
  };
  for (const std::string& p : paths) {
    auto was = fileOf(current, p);
    auto want = fileOf(target, p);
    auto loc = resolver.Recheck(p);
    base::Status st = base::Ok();
    if (!loc) {
      st = base::Fail(loc.error());
    } else {
      if (step) step("write", p);
      auto unchanged = holds(*loc, was);
      if (!unchanged) {
        st = base::Fail(unchanged.error());
      } else if (!*unchanged) {
        base::Status undone = putBack();
        if (!undone) {
          return base::Fail(
              base::Error(fmt::format("{} changed since the capture and was left as it is; putting back the "
                                      "files already written failed: {}; recovery checkpoint {}",
                                      p, undone.error().Message(), checkpoint),
                          kChangedSinceCapture));
        }
        return base::Fail(base::Error(fmt::format("{} changed since the capture; it was left as it is and "
                                                  "no other file was changed; recovery checkpoint {}",
                                                  p, checkpoint),
                                      kChangedSinceCapture));
      } else if (want) {
        st = write(*loc, p, *want);
      } else {
        st = removeEntry(*loc);
      }
    }
    if (!st) return base::Fail(st.error());
    done.push_back(p);
  }
  return base::Ok();
}

base::Result<std::shared_ptr<const Journal>> Store::journal(const std::string& path) {
  // Checkpoint files are written once and never changed: the one read by a restore's preview is
  // used again by its apply while the file is still the same (identity, size and time).
  base::FileStat st = TRY(base::Stat(path));
  if (journal_ && journalPath_ == path && journalStat_.identity == st.identity &&
      journalStat_.size == st.size && journalStat_.mtime_ns == st.mtime_ns) {
    return journal_;
  }
  journal_.reset();
  // A restore writes Before and only compares the session with After: After's bytes are hashed
  // as read and not kept.
  auto j = std::make_shared<const Journal>(TRY(readCheckpoint(path, true)));
  journal_ = j;
  journalPath_ = path;
  journalStat_ = st;
  return j;
}

base::Result<Store::Plan> Store::plan(const Session& s, bool restoring, const Snapshot* like) {
  TRY(owned(s));
  TRY(sessionOperationIdle(s));
  Plan p;
  CaptureCache* cache = captureCache(s);
  p.current = TRY(Capture(s.Dir, cache, {like, &s.Base}));
  // The files' hashes name the state, are told against a restore's After and go into the record:
  // made once.
  p.hashes = fileHashes(p.current.Files, cache);
  p.digest = digest(p.current, p.hashes, cache);
  if (!restoring) {
    p.target = &s.Base;
    // The paths to write are told from the base's sums: its bytes, which may be held as the text
    // of sessions.json, are read only to be written.
    p.targetSums = &baseSums(s);
    return p;
  }
  // The capture's reads of files that hold the base's bytes were let go: given back before the
  // record is read and a new one written.
  releaseFreedMemory();
  if (s.Backup.empty()) return base::Fail("no rollback backup");
  p.journal = TRY(journal(s.Backup));
  const Journal& j = *p.journal;
  if (j.SessionID != s.ID) return base::Fail("backup belongs to another session");
  // Exactly as the last operation left it, or as an interrupted one left it (each path, the
  // index tree and HEAD either as before or as after): both go back to Before.
  // (Equal snapshots are exactly those with equal digests.)
  const SnapshotSums now = sumsOf(p.current, p.hashes);
  if (now != *j.AfterSums && !betweenBeforeAndAfter(p.current, now, j, *j.AfterSums)) {
    return base::Fail("files changed after rollback; automatic undo refused");
  }
  p.target = &j.Before;
  if (j.BeforeSums) p.targetSums = &*j.BeforeSums;
  return p;
}

base::Result<workspace::Preview> Store::Preview(const Session& s, bool restoring) {
  // Last out: what the operation read and freed goes back to the system.
  ReleaseFreedMemory release;
  std::unique_lock lock(mu_);
  Plan plan = TRY(this->plan(s, restoring));
  workspace::Preview p;
  p.SessionID = s.ID;
  p.Digest = std::move(plan.digest);
  p.Files = plan.targetSums != nullptr
                ? static_cast<int64_t>(changedPaths(plan.current, plan.hashes, *plan.targetSums).size())
                : changedFiles(plan.current, *plan.target);
  p.Restoring = restoring;
  p.Target = *plan.target;
  p.Current = std::move(plan.current);
  return p;
}

base::Status Store::Apply(Session& s, const workspace::Preview& previewed) {
  // Last out: what the operation read and freed goes back to the system.
  ReleaseFreedMemory release;
  std::unique_lock lock(mu_);
  // The journal read for this apply is not kept afterwards.
  struct Forget {
    std::shared_ptr<const Journal>& j;
    ~Forget() { j.reset(); }
  } forget{journal_};
  // Files still as the preview saw them share its bytes.
  Plan fresh = TRY(plan(s, previewed.Restoring, &previewed.Current));
  if (previewed.SessionID != s.ID || previewed.Digest != fresh.digest) {
    return base::Fail("files changed since preview; refresh before rollback");
  }
  step("captured");
  // The record reads the files the capture kept by their sums again, and is refused when one no
  // longer holds its captured bytes.
  std::string checkpoint = TRY(recordCheckpoint(
      s, fresh.current, *fresh.target, fresh.hashes.empty() ? nullptr : &fresh.hashes, fresh.targetSums));
  step("checkpoint");
  TRY(sessionOperationIdle(s));
  // A restore's paths are told from sums: Before's bytes are only read to be written.
  std::optional<std::vector<std::string>> paths;
  if (fresh.targetSums != nullptr && fresh.hashes.size() == fresh.current.Files.size())
    paths = changedPaths(fresh.current, fresh.hashes, *fresh.targetSums);
  // The files about to be written: what the capture cache keeps of them goes once they are, since
  // their stamps move (and so does the capture it holds, which would keep the old bytes too).
  std::vector<std::string> touched;
  struct ForgetTouched {
    CaptureCache* cache;
    const std::vector<std::string>& names;
    ~ForgetTouched() {
      if (cache != nullptr && !names.empty()) cache->Forget(names);
    }
  } forgetTouched{captureCache(s), touched};
  auto written = applyFiles(
      s.Dir, fresh.current, *fresh.target, checkpoint,
      [&](std::string_view name, std::string_view p) {
        if (name == "write") touched.emplace_back(p);
        step(name, p);
      },
      paths ? &*paths : nullptr);
  if (!written) {
    if (base::Is(written.error(), kChangedSinceCapture)) {
      return base::Fail(written.error());
    }
    return base::Failw(written.error(), "partial rollback; recovery checkpoint {}: {}", checkpoint,
                       written.error().Message());
  }
  step("read-tree");
  TRY(Git(s.Dir, "read-tree", fresh.target->Index));
  step("update-ref");
  TRY(Git(s.Dir, "update-ref", "--no-deref", "HEAD", fresh.target->Head, fresh.current.Head));
  return base::Ok();
}

}  // namespace workspace
