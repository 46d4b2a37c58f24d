// Revert of a selection of working files at once (tracked files to their index content, untracked
// files removed: local ones through the Trash function) and the undo of such a group. Each file is
// re-read at every check; a failure half-way puts every touched file back.
#include <optional>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/internal.h"
#include "workspace/session_paths.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
using oskel::git::Repo;

namespace {

constexpr size_t kMaxGroup = 10000;
constexpr int64_t kGroupData = 32ll << 20;
constexpr size_t kRecordLimit = 64ull << 20;

// Moves a local file that the revert removes to the Trash, after checking that it is still the
// file the record names.
base::Status trashFile(const std::string& scope, const TrashFunc& trash, const DiscardFile& f) {
  if (!trash) return base::Fail("local untracked files require system Trash");
  auto rel = scopeRel(scope, f.Path);
  if (!rel || !isLocalRel(*rel) || *rel == ".") return base::Fail("Trash file leaves opened folder");
  std::string resolved = TRY(workspace::ResolvePath(scope, base::filepath::ToSlash(*rel)));
  if (cleanLocation(resolved) != cleanLocation(f.Path)) return base::Fail("Trash path changed");
  Image now = TRY(readWorkingImage(f.Path));
  if (!sameWorkingImage(now, f.Before)) return base::Fail("file changed before Trash");
  return trash(f.Path);
}

base::Status restoreDiscardFile(const std::string& scope, const TrashFunc& trash, const DiscardFile& f,
                                std::string_view temp, workspace::PathResolver* resolver) {
  if (!remote::Is(f.Path) && f.Before.Exists && !f.After.Exists) return trashFile(scope, trash, f);
  if (f.Before.Exists || f.After.Exists) return restoreWorkingImage(scope, f.Path, f.After, temp, resolver);
  return base::Ok();
}

bool validGroupImage(const Image& image) {
  return static_cast<int64_t>(image.Data.size()) <= kWorkingLimit && image.Mode < 512 &&
         (image.Exists || image.Data.empty());
}

}  // namespace

base::Result<DiscardBatchPlan> Manager::PreviewDiscardBatch(const Repo* repo, const std::string& scope,
                                                            const std::vector<std::string>& paths) const {
  if (repo == nullptr) return base::Fail("no Git repository");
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
  plan.plan_ = TRY(inspectWith(repo, scope, paths, false, false, options));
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
  auto checked = repo->RegularIndexFiles(tracked, kWorkingLimit);
  size_t next = 0;
  int64_t total = 0;
  plan.entries_.reserve(tracked.size());
  plan.stamps_.reserve(plan.plan_.paths_.size());
  for (const auto& p : plan.plan_.paths_) {
    if (!plan.untracked_.contains(p)) {
      auto& entry = checked[next++];
      if (!entry) return base::Fail(entry.error());
      plan.entries_.push_back(std::move(*entry));
    }
    DiscardFile f;
    f.Path = p;
    f.Before = TRY(readWorkingImageStamped(p, plan.stamps_.emplace_back()));
    total += static_cast<int64_t>(f.Before.Data.size());
    if (total > kGroupData) return base::Fail("revert recovery exceeds 32 MiB");
    f.BeforeHash = workingFingerprint(f.Before);
    plan.files_.push_back(std::move(f));
  }
  return plan;
}

Recorded Manager::DiscardBatch(const Repo* repo, const DiscardBatchPlan& plan, const TrashFunc& trash) {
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
    // The content each tracked file goes back to comes first, from a copy of the previewed index
    // (the re-read below refuses when the real one is no longer that): the re-read is then the
    // last look before the record, and the check the record used to be preceded by would repeat
    // it (a status and a reading of every file) with nothing in between.
    if (auto st = tx.prepare(p.index_); !st) return failed(st.error());
    auto view = repo->InIndex(tx.temp());
    if (!view) return failed(view.error());
    std::vector<std::string> tracked;
    for (const auto& f : plan.files_) {
      if (!plan.untracked_.contains(f.Path)) tracked.push_back(f.Path);
    }
    // The entries the preview listed from the very bytes the temporary index now holds.
    auto checkout = view->CheckoutIndexEntries(tracked, plan.entries_, kWorkingLimit, true);
    if (!checkout) return failed(checkout.error());

    // The re-read. The repository's state is read leanly: with the same index bytes, the same
    // HEAD and the same bytes in every selected file, a status (a walk of the whole work tree)
    // could only repeat what the preview found, and so could the index listing that sorted the
    // tracked files from the untracked ones. Every path is looked at again; a file whose look
    // shows it unchanged since the preview's (see WorkingStamp) keeps the bytes read then, any
    // other is read and compared.
    if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
    InspectOptions lean;
    lean.status = false;
    lean.hashWorking = false;
    auto now = inspectWith(repo, p.request_.Scope, p.request_.Paths, false, false, lean);
    if (!now) return failed(now.error());
    if (now->signature_ != p.signature_) {
      return failed(base::Error("file or repository changed since revert preview"));
    }
    std::vector<std::optional<WorkingStamp>> looks(plan.files_.size());
    for (size_t i = 0; i < plan.files_.size(); ++i) {
      const DiscardFile& f = plan.files_[i];
      looks[i] = stampWorking(f.Path);
      const auto& before = plan.stamps_.size() == plan.files_.size() ? plan.stamps_[i] : std::nullopt;
      if (before && looks[i] && before->Vouches(*looks[i])) continue;
      auto current = readWorkingImageStamped(f.Path, looks[i]);
      if (!current) return failed(current.error());
      if (!sameWorkingImage(*current, f.Before)) {
        return failed(base::Error("file changed since revert preview"));
      }
    }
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
  Plan now = TRY(inspectWith(&repo, record.Scope, paths, false, true, lean));
  if (now.head_ != record.Head || now.branch_ != record.Branch || imageHash(now.index_) != record.Index) {
    return base::Fail("HEAD, branch or index changed; group revert refused");
  }
  if (looks != nullptr) looks->assign(readFiles ? record.Files.size() : 0, std::nullopt);
  for (size_t i = 0; i < record.Files.size() && readFiles; ++i) {
    const DiscardFile& f = record.Files[i];
    std::optional<WorkingStamp> look;
    Image current = TRY(readWorkingImageStamped(f.Path, looks != nullptr ? (*looks)[i] : look));
    if (!sameWorkingImage(current, after ? f.After : f.Before)) {
      return base::Failf("file changed: {}", f.Path);
    }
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
  std::string json = record.json();
  if (json.size() > kRecordLimit) return failed(base::Error("recovery record exceeds 64 MiB"));
  Recorded draft = saveRecord("source-discard", repo.Root, repo.Dir, json);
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
  auto first = inspect(&repo, record.Scope, {record.Files.front().Path}, false, true);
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
