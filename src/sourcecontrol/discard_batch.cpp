// Revert of a selection of working files at once (tracked files to their index content, untracked
// files removed: local ones through the Trash function) and the undo of such a group. Each file is
// re-read at every check; a failure half-way puts every touched file back.
#include <algorithm>
#include <optional>
#include <thread>

#include "base/crypto.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/internal.h"
#include "workspace/read_local.h"
#include "workspace/session_paths.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
using oskel::git::Repo;

namespace {

constexpr size_t kMaxGroup = 10000;
constexpr int64_t kGroupData = 32ll << 20;
constexpr size_t kRecordLimit = 64ull << 20;

// Moves a local file that the revert removes to the Trash, after checking that it is still the
// file the record names. With a resolver of the scope, the path is checked again through it (each
// folder on the way looked at once more) rather than resolved physically anew, as for a write.
base::Status trashFile(const std::string& scope, const TrashFunc& trash, const DiscardFile& f,
                       workspace::PathResolver* resolver) {
  if (!trash) return base::Fail("local untracked files require system Trash");
  auto rel = scopeRel(scope, f.Path);
  if (!rel || !isLocalRel(*rel) || *rel == ".") return base::Fail("Trash file leaves opened folder");
  const std::string slashRel = base::filepath::ToSlash(*rel);
  std::string resolved =
      resolver != nullptr ? TRY(resolver->Recheck(slashRel)) : TRY(workspace::ResolvePath(scope, slashRel));
  if (cleanLocation(resolved) != cleanLocation(f.Path)) return base::Fail("Trash path changed");
  Image now = TRY(readWorkingImage(f.Path));
  if (!sameWorkingImage(now, f.Before)) return base::Fail("file changed before Trash");
  return trash(f.Path);
}

base::Status restoreDiscardFile(const std::string& scope, const TrashFunc& trash, const DiscardFile& f,
                                std::string_view temp, workspace::PathResolver* resolver) {
  if (!remote::Is(f.Path) && f.Before.Exists && !f.After.Exists) return trashFile(scope, trash, f, resolver);
  if (f.Before.Exists || f.After.Exists) return restoreWorkingImage(scope, f.Path, f.After, temp, resolver);
  return base::Ok();
}

// The index records of each path, in order, read from the bytes of `index`; none when the image
// cannot be read that way.
std::optional<std::vector<std::vector<Repo::IndexRecord>>> indexRecordsOf(
    const Repo& repo, const Image& index, const std::vector<std::string>& paths) {
  auto entries = ReadIndexEntries(index);
  if (!entries) return std::nullopt;
  std::map<std::string_view, std::vector<const IndexEntry*>> byPath;
  for (const IndexEntry& e : entries->List) byPath[e.path].push_back(&e);
  std::vector<std::vector<Repo::IndexRecord>> records(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!repo.Contains(paths[i])) continue;
    auto it = byPath.find(repo.Rel(paths[i]));
    if (it == byPath.end()) continue;
    for (const IndexEntry* e : it->second) {
      records[i].push_back({fmt::format("{:06o}", e->mode), base::HexEncode(e->id), e->stage});
    }
  }
  return records;
}

// Reads each file of the record and compares it with its image of one side (after or before):
// per file, in record order, Ok or the failure, with the look taken just before its reading in
// `looks` (sized to the record). A large local group is read by a few threads at once: reading
// small files is mostly waiting on system calls, and the files are independent.
std::vector<base::Status> compareGroupFiles(const DiscardJournal& record, bool after,
                                            std::vector<std::optional<WorkingStamp>>& looks) {
  constexpr size_t kPerReader = 128;
  constexpr size_t kReaders = 4;
  const size_t n = record.Files.size();
  std::vector<base::Status> results(n, base::Ok());
  auto compare = [&](size_t i) {
    const DiscardFile& f = record.Files[i];
    auto current = readWorkingImageStamped(f.Path, looks[i]);
    if (!current) {
      results[i] = base::Fail(current.error());
    } else if (!sameWorkingImage(*current, after ? f.After : f.Before)) {
      results[i] = base::Failf("file changed: {}", f.Path);
    }
  };
  // A thread from the first file on, one more for every 128 (a remote group on one).
  const size_t readers =
      remote::Is(record.Scope) ? 1 : base::ThreadsFor(n + kPerReader, kPerReader, kReaders);
  base::ForEachIndex(n, readers, compare);
  return results;
}

bool validGroupImage(const Image& image) {
  return static_cast<int64_t>(image.Data.size()) <= kWorkingLimit && image.Mode < 512 &&
         (image.Exists || image.Data.empty());
}

}  // namespace

base::Result<DiscardBatchPlan> Manager::PreviewDiscardBatch(const Repo* repo, const std::string& scope,
                                                            const std::vector<std::string>& paths) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  // The readers, the index sizing and the status's pipes below allocate on threads of their own:
  // bounded arenas let what they free be found again by the next allocation instead of staying
  // with their thread, and what the preview freed (its status, the early reads) is handed back
  // once it returns.
  workspace::boundAllocatorArenas();
  workspace::ReleaseFreedMemory release;
  removeDiscardDebris(latestPath("source-discard", *repo));
  TRY(repo->EnsureIdle());
  DiscardBatchPlan plan;
  // One status serves the inspection and the sorting of tracked and untracked files below (it was
  // read twice). The plan keeps and compares the bytes of every selected file, so git need not
  // hash them into the signature as well (a child reading every file once more).
  oskel::git::Status status;
  InspectOptions options;
  options.hashWorking = false;
  options.statusOut = &status;
  // The size check of the index entries (a git child reading the header of every blob) runs beside
  // the inspection's status rather than after it: a path the index lists is tracked, so the status
  // is not needed to choose them. Its answers count only when the index bytes it read are the ones
  // the inspection then keeps (otherwise the check runs again below, on the plan's bytes).
  Image early;
  std::map<std::string, base::Result<std::pair<std::string, std::string>>> sized;
  std::jthread sizing;
  if (auto index = readIndex(indexPath(*repo))) {
    early = std::move(*index);
    sizing = std::jthread([&] {
      auto records = indexRecordsOf(*repo, early, paths);
      if (!records) return;
      std::vector<std::string> listed;
      std::vector<std::vector<Repo::IndexRecord>> listedRecords;
      for (size_t i = 0; i < paths.size(); ++i) {
        if ((*records)[i].empty()) continue;
        listed.push_back(paths[i]);
        listedRecords.push_back(std::move((*records)[i]));
      }
      auto answers = repo->RegularIndexFilesOf(listed, listedRecords, kWorkingLimit);
      for (size_t k = 0; k < listed.size(); ++k)
        sized.emplace(cleanLocation(listed[k]), std::move(answers[k]));
    });
  }
  // The working files are read beside the status too (local ones below the folder; they need no
  // status either), up to the data limit; the reading below takes each one's bytes and look from
  // here, in order, once the inspection has checked every path's place. A read has no effect, so
  // one that a refusal then drops changes nothing.
  struct EarlyRead {
    base::Result<Image> image = Image{};
    std::optional<WorkingStamp> stamp;
  };
  std::map<std::string, EarlyRead> read;
  std::jthread reading;
  if (!remote::Is(scope)) {
    reading = std::jthread([&] {
      int64_t data = 0;
      for (const auto& p : paths) {
        if (data > kGroupData || read.size() >= kMaxGroup) break;
        if (read.contains(p) || !SameScope(scope, p)) continue;
        EarlyRead r;
        r.image = readWorkingImageStamped(p, r.stamp);
        if (r.image) data += static_cast<int64_t>(r.image->Data.size());
        read.emplace(p, std::move(r));
      }
    });
  }
  auto inspected = inspectWith(repo, scope, paths, false, false, options);
  if (sizing.joinable()) sizing.join();
  if (reading.joinable()) reading.join();
  if (!inspected) return base::Fail(inspected.error());
  plan.plan_ = std::move(*inspected);
  if (plan.plan_.paths_.size() > kMaxGroup) return base::Fail("too many files for one revert");
  std::map<std::string, const oskel::git::Entry*> entries;
  for (const auto& e : status.Entries) entries[cleanLocation(e.Path)] = &e;
  // The index entries of every tracked path, read together.
  std::vector<std::string> tracked;
  for (const auto& p : plan.plan_.paths_) {
    auto it = entries.find(cleanLocation(p));
    const oskel::git::Entry* e = it == entries.end() ? nullptr : it->second;
    if (e != nullptr && (e->Conflicted() || e->Submodule())) {
      return base::Fail("resolve conflicts and leave submodules out of file revert");
    }
    if (e != nullptr && e->Untracked()) {
      plan.untracked_.insert(p);
    } else {
      tracked.push_back(p);
    }
  }
  // The index entries of the tracked paths come from the very index bytes the plan keeps, where
  // they can be read from them (the listing child is saved); a split or sparse index is left to
  // git's listing.
  std::vector<base::Result<std::pair<std::string, std::string>>> checked;
  const bool sameIndex = early.Exists == plan.plan_.index_.Exists && early.Data == plan.plan_.index_.Data;
  for (const auto& p : tracked) {
    auto it = sameIndex ? sized.find(cleanLocation(p)) : sized.end();
    if (it == sized.end()) break;
    checked.push_back(std::move(it->second));
  }
  if (checked.size() != tracked.size()) {
    checked.clear();
    if (auto records = indexRecordsOf(*repo, plan.plan_.index_, tracked)) {
      checked = repo->RegularIndexFilesOf(tracked, *records, kWorkingLimit);
    } else {
      checked = repo->RegularIndexFiles(tracked, kWorkingLimit);
    }
  }
  size_t next = 0;
  int64_t total = 0;
  plan.entries_.reserve(tracked.size());
  plan.stamps_.reserve(plan.plan_.paths_.size());
  plan.files_.reserve(plan.plan_.paths_.size());
  for (const auto& p : plan.plan_.paths_) {
    if (!plan.untracked_.contains(p)) {
      auto& entry = checked[next++];
      if (!entry) return base::Fail(entry.error());
      plan.entries_.push_back(std::move(*entry));
    }
    DiscardFile f;
    f.Path = p;
    std::optional<WorkingStamp>& stamp = plan.stamps_.emplace_back();
    if (auto early = read.find(p); early != read.end()) {
      stamp = early->second.stamp;
      f.Before = TRY(std::move(early->second.image));
    } else {
      f.Before = TRY(readWorkingImageStamped(p, stamp));
    }
    total += static_cast<int64_t>(f.Before.Data.size());
    if (total > kGroupData) return base::Fail("revert recovery exceeds 32 MiB");
    f.BeforeHash = workingFingerprint(f.Before);
    plan.files_.push_back(std::move(f));
  }
  return plan;
}

Recorded Manager::DiscardBatch(const Repo* repo, const DiscardBatchPlan& plan, const TrashFunc& trash) {
  // As in the preview: the checkout child's reader and the file readers allocate on their own
  // threads, and the record's texts and the re-reads are handed back once the revert ends.
  workspace::boundAllocatorArenas();
  workspace::ReleaseFreedMemory release;
  std::lock_guard lock(mu_);
  const Plan& p = plan.plan_;
  if (repo == nullptr || !sameLocation(repo->Root, p.root_) || !sameLocation(repo->Dir, p.dir_) ||
      plan.files_.empty()) {
    return failed(base::Error("revert belongs to another repository"));
  }
  auto locked = lockIndex(*repo, p.index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    // The content each tracked file goes back to, from a copy of the previewed index (the re-read
    // below refuses when the real one is no longer that). The re-read does not wait for it: the
    // checkout child runs beside it, and the record is written once both are done (a failed
    // checkout is still reported first). A check before the record would repeat the re-read (a
    // status and a reading of every file) with nothing in between.
    if (auto st = tx.prepare(p.index_); !st) return failed(st.error());
    auto view = repo->InIndex(tx.temp());
    if (!view) return failed(view.error());
    std::vector<std::string> tracked;
    for (const auto& f : plan.files_) {
      if (!plan.untracked_.contains(f.Path)) tracked.push_back(f.Path);
    }
    base::Result<std::vector<std::pair<std::string, uint32_t>>> checkout = base::Fail("checkout not run");
    std::vector<std::optional<WorkingStamp>> looks(plan.files_.size());
    // The re-read. The repository's state is read leanly: with the same index bytes, the same
    // HEAD and the same bytes in every selected file, a status (a walk of the whole work tree)
    // could only repeat what the preview found, and so could the index listing that sorted the
    // tracked files from the untracked ones. Every path is looked at again; a file whose look
    // shows it unchanged since the preview's (see WorkingStamp) keeps the bytes read then, any
    // other is read and compared.
    auto rereadBatch = [&]() -> base::Status {
      TRY(repo->EnsureIdle());
      InspectOptions lean;
      lean.status = false;
      lean.hashWorking = false;
      lean.expectBranch = p.branch_;
      Plan now = TRY(inspectWith(repo, p.request_.Scope, p.request_.Paths, false, false, lean));
      if (now.signature_ != p.signature_)
        return base::Fail("file or repository changed since revert preview");
      for (size_t i = 0; i < plan.files_.size(); ++i) {
        const DiscardFile& f = plan.files_[i];
        looks[i] = stampWorking(f.Path);
        const auto& before = plan.stamps_.size() == plan.files_.size() ? plan.stamps_[i] : std::nullopt;
        if (before && looks[i] && before->Vouches(*looks[i])) continue;
        Image current = TRY(readWorkingImageStamped(f.Path, looks[i]));
        if (!sameWorkingImage(current, f.Before)) return base::Fail("file changed since revert preview");
      }
      return base::Ok();
    };
    base::Status reread = base::Ok();
    {
      // The entries the preview listed from the very bytes the temporary index now holds.
      std::jthread checking(
          [&] { checkout = view->CheckoutIndexEntries(tracked, plan.entries_, kWorkingLimit, true); });
      reread = rereadBatch();
    }
    if (!checkout) return failed(checkout.error());
    if (!reread) return failed(reread.error());
    DiscardJournal record;
    record.Root = repo->Root;
    record.Dir = repo->Dir;
    record.Scope = p.request_.Scope;
    record.Head = p.head_;
    record.Branch = p.branch_;
    record.Index = imageHash(p.index_);
    record.Files = plan.files_;
    size_t next = 0;
    int64_t total = 0;
    for (auto& f : record.Files) {
      if (!plan.untracked_.contains(f.Path)) {
        auto& [data, mode] = (*checkout)[next++];
        f.After = Image{std::move(data), true, mode};
      } else {
        f.After = Image{};
      }
      f.AfterHash = workingFingerprint(f.After);
      total += static_cast<int64_t>(f.Before.Data.size() + f.After.Data.size());
      if (total > kGroupData) return failed(base::Error("revert recovery exceeds 32 MiB"));
    }
    return applyDiscardBatch(*repo, record, trash, true, &looks);
  };
  return finishLock(tx, body(), "revert lock cleanup; recovery");
}

base::Status Manager::checkDiscardBatch(const Repo& repo, const DiscardJournal& record, bool after,
                                        bool readFiles,
                                        std::vector<std::optional<WorkingStamp>>* looks) const {
  TRY(repo.EnsureIdle());
  std::vector<std::string> paths;
  paths.reserve(record.Files.size());
  for (const auto& f : record.Files) {
    paths.push_back(f.Path);
    if (!readFiles) break;  // the state alone: one path for the inspection's place checks
  }
  // A lean inspection: every file is read and compared below, so the status (a walk of the whole
  // work tree) would add nothing but HEAD and the branch, which are read on their own.
  InspectOptions lean;
  lean.status = false;
  lean.expectBranch = record.Branch;
  std::vector<std::optional<WorkingStamp>> ownLooks;
  std::vector<std::optional<WorkingStamp>>& seen = looks != nullptr ? *looks : ownLooks;
  seen.assign(readFiles ? record.Files.size() : 0, std::nullopt);
  // A local group's files are read and compared beside the inspection (its git child), by a few
  // threads; a failure is reported as the reading in order would: the inspection's first, then
  // the first file's in record order.
  const bool local = !remote::Is(record.Scope);
  std::vector<base::Status> compared;
  base::Result<Plan> now = base::Fail("no inspection");
  {
    std::jthread files;
    if (readFiles && local) files = std::jthread([&] { compared = compareGroupFiles(record, after, seen); });
    now = inspectWith(&repo, record.Scope, paths, false, true, lean);
  }
  if (!now) return base::Fail(now.error());
  if (now->head_ != record.Head || now->branch_ != record.Branch || imageHash(now->index_) != record.Index) {
    return base::Fail("HEAD, branch or index changed; group revert refused");
  }
  if (readFiles && !local) compared = compareGroupFiles(record, after, seen);
  for (base::Status& st : compared) {
    if (!st) return st;
  }
  if (repo.Context().stop_requested()) return base::Fail(base::Error(base::kCanceled));
  return base::Ok();
}

Recorded Manager::applyDiscardBatch(const Repo& repo, DiscardJournal& record, const TrashFunc& trash,
                                    bool verified, const std::vector<std::optional<WorkingStamp>>* looks) {
  if (looks != nullptr && looks->size() != record.Files.size()) looks = nullptr;
  std::vector<std::optional<WorkingStamp>> own;
  if (!verified) {
    if (auto st = checkDiscardBatch(repo, record, false, true, &own); !st) return failed(st.error());
    looks = &own;
  }
  record.Temp = newTempId();
  Recorded draft;
  {
    // The draft's text lives only while it is written: it is as large as the whole group, and
    // the rest of the revert reads every file again.
    std::string json = record.json();
    if (json.size() > kRecordLimit) return failed(base::Error("recovery record exceeds 64 MiB"));
    draft = saveRecord("source-discard", repo.Root, repo.Dir, json);
  }
  if (!draft.Ok()) return draft;
  // After the record, the repository's state once more; each file is compared just before it is
  // written (below), which is later than a reading of them all here would be, so such a reading
  // (a whole pass over the group) adds nothing.
  if (auto st = checkDiscardBatch(repo, record, false, false); !st) return failed(st.error(), draft.Value);

  // Every file is checked again through one resolver: each folder is looked at once more per file
  // (is it still the folder first seen?) rather than resolved physically from the root anew.
  std::optional<workspace::PathResolver> resolver;
  if (!remote::Is(record.Scope)) resolver.emplace(record.Scope);
  workspace::PathResolver* paths = resolver ? &*resolver : nullptr;

  std::optional<base::Error> failure;
  size_t touched = 0;
  for (size_t i = 0; i < record.Files.size(); ++i) {
    const DiscardFile& f = record.Files[i];
    // Just before the write, a look that the comparison's look vouches for stands for a reading.
    std::optional<WorkingStamp> look;
    if (looks != nullptr && (*looks)[i]) look = stampWorking(f.Path);
    if (!look || !(*looks)[i]->Vouches(*look)) {
      auto current = readWorkingImage(f.Path);
      if (!current) {
        failure = current.error();
        break;
      }
      if (!sameWorkingImage(*current, f.Before)) {
        failure = base::Error("file changed during group revert");
        break;
      }
    }
    if (repo.Context().stop_requested()) {
      failure = base::Error(base::kCanceled);
      break;
    }
    ++touched;
    if (auto st = restoreDiscardFile(record.Scope, trash, f, record.Temp, paths); !st) {
      failure = st.error();
      break;
    }
  }
  if (!failure) {
    if (auto st = checkDiscardBatch(repo, record, true); !st) failure = st.error();
  }
  if (failure) {
    std::vector<std::string> lines = {failure->Message()};
    for (size_t i = touched; i-- > 0;) {
      const DiscardFile& f = record.Files[i];
      auto current = readWorkingImage(f.Path);
      base::Status st = base::Ok();
      if (!current) {
        st = base::Fail(current.error());
      } else if (sameWorkingImage(*current, f.Before)) {
        continue;
      } else if (!sameWorkingImage(*current, f.After)) {
        st = base::Fail("concurrent edit; recovery will not overwrite it");
      } else {
        st = restoreWorkingImage(record.Scope, f.Path, f.Before, record.Temp, paths);
      }
      if (!st) lines.push_back(fmt::format("{}: {}", f.Path, st.error().Message()));
    }
    return failed(
        base::Error(fmt::format("group revert failed; recovery {}: {}", draft.Value, base::Join(lines, "\n")),
                    *failure),
        draft.Value);
  }
  record.Complete = true;
  Recorded final = saveRecord("source-discard", repo.Root, repo.Dir, record.json());
  if (!final.Ok()) {
    return failed(base::Error(fmt::format("group restored; final record failed, draft {}: {}", draft.Value,
                                          final.Err->Message()),
                              *final.Err),
                  draft.Value);
  }
  return final;
}

Recorded Manager::undoDiscardBatch(const Repo& repo, DiscardJournal& record, const std::string& scope,
                                   const TrashFunc& trash) {
  if (record.Root != repo.Root || record.Dir != repo.Dir || !record.Complete ||
      record.Files.size() > kMaxGroup || !repo.Contains(scope)) {
    return failed(base::Error("invalid group recovery record"));
  }
  std::set<std::string> seen;
  int64_t total = 0;
  for (const auto& f : record.Files) {
    if (!seen.insert(cleanLocation(f.Path)).second || !SameScope(scope, f.Path) ||
        !SameScope(record.Scope, f.Path)) {
      return failed(base::Error("group recovery is outside this folder or has duplicate paths"));
    }
    if (!validGroupImage(f.Before) || !validGroupImage(f.After)) {
      return failed(base::Error("invalid group recovery image"));
    }
    if (workingFingerprint(f.Before) != f.BeforeHash || workingFingerprint(f.After) != f.AfterHash) {
      return failed(base::Error("group recovery checksum mismatch"));
    }
    total += static_cast<int64_t>(f.Before.Data.size() + f.After.Data.size());
  }
  if (total > kGroupData) return failed(base::Error("group recovery exceeds limit"));
  // A lean inspection: only its place checks of the first path and the index's mode are used, so the
  // status (a walk of the whole work tree) would add nothing; the group check below reads HEAD,
  // branch and index again and every file.
  InspectOptions lean;
  lean.status = false;
  lean.expectBranch = record.Branch;
  auto first = inspectWith(&repo, record.Scope, {record.Files.front().Path}, false, true, lean);
  if (!first) return failed(first.error());
  auto locked = lockIndex(repo, first->index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;
  DiscardJournal undo = record;
  undo.Complete = false;
  for (auto& f : undo.Files) {
    std::swap(f.Before, f.After);
    std::swap(f.BeforeHash, f.AfterHash);
  }
  return finishLock(tx, applyDiscardBatch(repo, undo, trash), "group recovery lock cleanup; record");
}

}  // namespace sourcecontrol
