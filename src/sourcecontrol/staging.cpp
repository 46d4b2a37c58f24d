// Index staging: the inspection that describes a selection by a signature, and the guarded apply
// and undo of staging and unstaging.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/parallel.h"
#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"
#include "sourcecontrol/internal.h"
#include "workspace/session_paths.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
namespace vfs = oskel::vfs;
using oskel::git::Repo;

namespace {

constexpr size_t kMaxPaths = 100000;
constexpr size_t kMaxSymlink = 65536;
constexpr int64_t kRecordLimit = 129ll << 20;

// The local scope must still be the folder that was opened: a plain folder whose place, seen
// physically, is the same place below the work tree as its name says.
base::Status checkScopeNotRedirected(const Repo& repo, const std::string& scope) {
  auto st = TRY(vfs::Lstat(scope));
  if (st.kind != vfs::FileKind::kDir) return base::Fail("opened folder was redirected");
  std::string physRoot = TRY(physicalpath::Resolve(repo.Root));
  std::string physScope = TRY(physicalpath::Resolve(scope));
  auto lexical = base::filepath::Rel(base::filepath::Clean(repo.Root), base::filepath::Clean(scope));
  auto physical = base::filepath::Rel(physRoot, physScope);
  if (!lexical || !physical || !base::filepath::Equal(*lexical, *physical) || !isLocalRel(*physical)) {
    return base::Fail("opened folder was redirected");
  }
  return base::Ok();
}

base::Status validateGitlinkDirectory(const std::string& scope, const std::string& directory) {
  if (remote::Is(directory)) return base::Ok();
  std::string physScope = TRY(physicalpath::Resolve(scope));
  std::string physDir = TRY(physicalpath::Resolve(directory));
  auto lexical = base::filepath::Rel(base::filepath::Clean(scope), base::filepath::Clean(directory));
  if (!lexical || !isLocalRel(*lexical) || *lexical == ".") {
    return base::Fail("submodule leaves selected folder");
  }
  std::string physical = TRY(base::filepath::Rel(physScope, physDir));
  if (!base::filepath::Equal(*lexical, physical)) {
    return base::Fail("submodule worktree was redirected");
  }
  return base::Ok();
}

// The record of an index change, keys in declaration order.
std::string indexJournal(const Repo& repo, const std::string& head, const std::string& branch,
                         const std::string& after, const Image& before) {
  return indexJournalText(repo, head, branch, after, imageText(before, false));
}

// Saves the record of an index change from `before` to `next`, then publishes `next`: a stop asked
// for once the record is saved publishes nothing, and a failed publication names the record that
// puts the index back.
Recorded recordAndPublish(const Manager& m, const Repo& repo, IndexTransaction& tx, const std::string& head,
                          const std::string& branch, const Image& next, const Image& before) {
  Recorded saved = m.saveRecord("source-index", repo.Root, repo.Dir,
                                indexJournal(repo, head, branch, imageHash(next), before));
  if (!saved.Ok()) return failed(*saved.Err);
  return publishRecorded(repo, tx, next, std::move(saved));
}

}  // namespace

std::string indexJournalText(const Repo& repo, const std::string& head, const std::string& branch,
                             const std::string& after, std::string_view beforeText) {
  base::Json j = base::Json::object();
  j["Root"] = repo.Root;
  j["Dir"] = repo.Dir;
  j["Head"] = head;
  j["Branch"] = branch;
  j["After"] = after;
  return withImageJson(j, "Before", beforeText, "");
}

Recorded publishRecorded(const Repo& repo, IndexTransaction& tx, const Image& next, Recorded saved) {
  if (repo.Context().stop_requested()) return failed(base::Error(base::kCanceled), saved.Value);
  if (auto st = tx.publish(next); !st) {
    return failed(base::Error(fmt::format("index publication failed; recovery {}: {}", saved.Value,
                                          st.error().Message()),
                              st.error()),
                  saved.Value);
  }
  return saved;
}

namespace {

// One path's records of an index listing: the path, the records' bytes and the first one's mode.
struct ListedPath {
  std::string_view path, records, mode;
};

// The paths of a listing in order, each with its records (git lists a path's stages together).
std::vector<ListedPath> listedPaths(std::string_view listing) {
  std::vector<ListedPath> out;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\0', pos);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view rec = listing.substr(pos, end - pos);
    size_t tab = rec.find('\t'), sp = rec.find(' ');
    if (tab != std::string_view::npos) {
      std::string_view path = rec.substr(tab + 1);
      if (!out.empty() && out.back().path == path) {
        // The group runs on to the end of this record.
        const size_t from = static_cast<size_t>(out.back().records.data() - listing.data());
        out.back().records = listing.substr(from, end - from);
      } else {
        out.push_back({path, rec, rec.substr(0, std::min(sp, tab))});
      }
    }
    pos = end + 1;
  }
  // Git lists in the index's byte order, which the merge below relies on; anything else is sorted.
  auto byPath = [](const ListedPath& a, const ListedPath& b) { return a.path < b.path; };
  if (!std::is_sorted(out.begin(), out.end(), byPath)) std::stable_sort(out.begin(), out.end(), byPath);
  return out;
}

}  // namespace

std::vector<IndexChange> indexChanges(std::string_view before, std::string_view after) {
  std::vector<ListedPath> a = listedPaths(before), b = listedPaths(after);
  std::vector<IndexChange> changed;
  size_t i = 0, k = 0;
  while (i < a.size() || k < b.size()) {
    if (k == b.size() || (i < a.size() && a[i].path < b[k].path)) {
      changed.push_back({std::string(a[i].path), std::string(a[i].mode), ""});
      ++i;
    } else if (i == a.size() || b[k].path < a[i].path) {
      changed.push_back({std::string(b[k].path), "", std::string(b[k].mode)});
      ++k;
    } else {
      if (a[i].records != b[k].records) {
        changed.push_back({std::string(a[i].path), std::string(a[i].mode), std::string(b[k].mode)});
      }
      ++i;
      ++k;
    }
  }
  return changed;
}

base::Result<Plan> Manager::inspect(const Repo* repo, const std::string& scope,
                                    const std::vector<std::string>& requested, bool all, bool unstage) const {
  return inspectWith(repo, scope, requested, all, unstage, InspectOptions{});
}

// Two options make an inspection cheaper where its caller compares more itself:
// - Without status (lean check): HEAD and the branch come from "rev-parse" and "symbolic-ref", the
//   same values the status header gives, and no entry is known. A status walks and compares the
//   whole work tree; a caller that re-reads every selected file itself and only needs HEAD, branch
//   and index to be unchanged does not need it. A selected folder then has no entry to vouch for it
//   and is refused.
// - Without working hashes: each regular file is signed by its bits and size only. A caller that
//   keeps and compares every selected file's bytes (the group revert) does not need git to read
//   and hash every file again in a child of its own.
base::Result<Plan> Manager::inspectWith(const Repo* repo, const std::string& scope,
                                        const std::vector<std::string>& requested, bool all, bool unstage,
                                        const InspectOptions& options) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  if (repo->Context().stop_requested()) return base::Fail(base::Error(base::kCanceled));
  Repo again = TRY(Repo::OpenContext(repo->Context(), repo->Root));
  if (!sameLocation(again.Root, repo->Root) || !sameLocation(again.Dir, repo->Dir)) {
    return base::Fail("repository identity changed");
  }
  if (!repo->Contains(scope)) return base::Fail("scope is outside repository");
  if (!remote::Is(scope)) TRY(checkScopeNotRedirected(*repo, scope));
  oskel::git::Status status;
  if (options.status || all) {
    status = TRY(repo->StatusWithin(scope));
    if (options.statusOut != nullptr) *options.statusOut = status;
  } else {
    std::tie(status.Head, status.Branch) =
        TRY(options.expectBranch ? repo->HeadAndBranchOn(*options.expectBranch) : repo->HeadAndBranch());
  }

  std::vector<std::string> paths;
  if (all) {
    for (const auto& e : status.Entries) {
      if (!unstage) {
        if (e.Untracked() || e.Unstaged() || e.Conflicted()) paths.push_back(e.Path);
      } else if (e.Staged() || e.Conflicted()) {
        paths.push_back(e.Path);
        if (!e.Orig.empty()) paths.push_back(e.Orig);
      }
    }
  } else {
    paths = requested;
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.empty()) return base::Fail(base::Error(kNoMatchingChanges));
  if (paths.size() > kMaxPaths) return base::Fail("too many selected paths");

  std::map<std::string, const oskel::git::Entry*> entries;
  for (const auto& e : status.Entries) entries[cleanLocation(e.Path)] = &e;

  Plan plan;
  plan.root_ = repo->Root;
  plan.dir_ = repo->Dir;
  plan.head_ = status.Head;
  plan.branch_ = status.Branch;

  std::vector<std::string> lines(paths.size());
  std::vector<std::string> regular;  // paths whose working object names are still needed
  std::vector<size_t> regularAt;     // their places in `lines`
  workspace::PathResolver resolver(scope);
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    auto rel = scopeRel(scope, p);
    if (!SameScope(scope, p) || !rel || !isLocalRel(*rel) || *rel == ".") {
      return base::Fail("selected file leaves opened folder");
    }
    std::string slashRel = remote::Is(scope) ? *rel : base::filepath::ToSlash(*rel);
    std::string resolved = remote::Is(scope) ? TRY(workspace::ResolveEntryPath(scope, slashRel))
                                             : TRY(resolver.Resolve(slashRel));
    if (cleanLocation(resolved) != cleanLocation(p)) return base::Fail("selected path changed");

    std::string head = p;
    head.push_back('\0');
    auto info = vfs::Lstat(p);
    if (!info) {
      if (!base::Is(info.error(), base::kNotExist)) return base::Fail(info.error());
      lines[i] = head + "missing";
      continue;
    }
    auto entry = entries.find(cleanLocation(p));
    const oskel::git::Entry* e = entry == entries.end() ? nullptr : entry->second;
    if (info->kind == vfs::FileKind::kSymlink) {
      if ((e != nullptr && e->Submodule()) || repo->IndexGitlink(p)) {
        return base::Fail("submodule worktree was redirected");
      }
      std::string target = TRY(vfs::Readlink(p));
      if (target.size() > kMaxSymlink) return base::Fail("symlink text exceeds index preview limit");
      plan.symlinks_[p] = target;
      lines[i] = head + "symlink:" + sum(target);
    } else if (info->kind == vfs::FileKind::kDir) {
      if (e == nullptr || !(e->Submodule() || e->Untracked())) {
        return base::Fail("selected directory is not a changed submodule or nested repository");
      }
      TRY(validateGitlinkDirectory(scope, p));
      std::string text;
      if (!unstage) {
        auto sub = repo->WorkSubproject(p, false);
        if (sub.Err) return base::Fail(*sub.Err);
        if (!sub.Value.exists) return base::Fail("submodule has no checked-out commit to stage");
        text = sub.Value.content;
      }
      lines[i] = head + "gitlink:" + text;
    } else if (info->kind != vfs::FileKind::kRegular) {
      return base::Fail("staging this entry requires regular files");
    } else {
      lines[i] = fmt::format("{}{}:{}:", head, info->perm, info->size);
      if (!unstage && options.hashWorking) {
        regular.push_back(p);
        regularAt.push_back(i);
      }
    }
  }
  if (!regular.empty()) {
    std::vector<std::string> ids = TRY(repo->WorkingHashes(regular));
    for (size_t k = 0; k < ids.size(); ++k) lines[regularAt[k]] += ids[k];
  }
  plan.index_ = TRY(readIndex(indexPath(*repo)));

  // The signature is the digest of the compact JSON array [root, dir, scope, head, branch, index
  // digest, [path lines]], fed to the hash a string at a time: for thousands of paths neither the
  // document tree nor its text (megabytes each) is built.
  base::Sha256 sig;
  auto feed = [&sig](const std::string& s) { sig.Update(base::DumpJsonCompact(base::Json(s))); };
  sig.Update("[");
  for (const std::string* s : std::initializer_list<const std::string*>{&repo->Root, &repo->Dir, &scope,
                                                                        &plan.head_, &plan.branch_}) {
    feed(*s);
    sig.Update(",");
  }
  feed(imageHash(plan.index_));
  sig.Update(",[");
  const std::vector<std::string>& signed_ = unstage ? paths : lines;
  for (size_t i = 0; i < signed_.size(); ++i) {
    if (i > 0) sig.Update(",");
    feed(signed_[i]);
  }
  sig.Update("]]");
  plan.signature_ = sig.HexDigest();
  lines = {};
  plan.paths_ = std::move(paths);
  plan.request_.Scope = scope;
  plan.request_.Paths = requested;
  plan.request_.All = all;
  plan.request_.Unstage = unstage;
  return plan;
}

base::Result<Plan> Manager::Preview(const Repo* repo, const Request& request) const {
  std::vector<std::string> paths = request.Paths;
  return inspect(repo, request.Scope, paths, request.All, request.Unstage);
}

Recorded Manager::Apply(const Repo* repo, const Plan& plan) {
  if (plan.text_ && plan.editorExpanded_ && !plan.editorConfirmed_) {
    return failed(base::Error("review and confirm the combined index changes before staging"));
  }
  std::lock_guard lock(mu_);
  if (repo == nullptr || !sameLocation(repo->Root, plan.root_) || !sameLocation(repo->Dir, plan.dir_)) {
    return failed(base::Error("plan belongs to another repository"));
  }
  return applyLocked(repo, plan.request_, plan.index_.Mode, &plan);
}

Recorded Manager::PreviewAndApply(const Repo* repo, const Request& request) {
  std::lock_guard lock(mu_);
  if (repo == nullptr) return failed(base::Error("no Git repository"));
  // The temporary index takes the mode of the index (0 for none: the lock's default).
  uint32_t mode = 0;
  if (auto info = vfs::Lstat(indexPath(*repo))) mode = info->perm & 0777;
  if (request.All && !request.Unstage) return stageScopeLocked(repo, request.Scope, mode);
  return applyLocked(repo, request, mode, nullptr);
}

namespace {

// One path that "add -A" of the scope changed in the temporary index, examined as a preview
// examines a selected path: inside the scope and reached without a link, and what git staged
// still what is there (a removal of a file gone or replaced by a folder, a link staged as a link
// of a previewable size, a folder as a submodule that is still a plain folder, a regular file).
base::Status checkStagedPath(const Repo& repo, const std::string& scope, const IndexChange& c,
                             workspace::PathResolver& resolver) {
  const std::string p = repo.Abs(c.path);
  auto scoped = scopeRel(scope, p);
  if (!SameScope(scope, p) || !scoped || !isLocalRel(*scoped) || *scoped == ".") {
    return base::Fail("selected file leaves opened folder");
  }
  std::string slashRel = remote::Is(scope) ? *scoped : base::filepath::ToSlash(*scoped);
  std::string resolved =
      remote::Is(scope) ? TRY(workspace::ResolveEntryPath(scope, slashRel)) : TRY(resolver.Resolve(slashRel));
  if (cleanLocation(resolved) != cleanLocation(p)) return base::Fail("selected path changed");
  auto info = vfs::Lstat(p);
  if (!info && !base::Is(info.error(), base::kNotExist)) return base::Fail(info.error());
  if (c.after.empty()) {
    // A removal: the file is gone, or a folder took its place (whose files are entries of their
    // own). Anything else came after git's walk.
    if (info && info->kind != vfs::FileKind::kDir) return base::Fail("files changed during staging; refresh");
    return base::Ok();
  }
  if (!info) return base::Fail("files changed during staging; refresh");
  if (info->kind == vfs::FileKind::kSymlink) {
    if (c.before == "160000") return base::Fail("submodule worktree was redirected");
    if (c.after != "120000") return base::Fail("files changed during staging; refresh");
    std::string target = TRY(vfs::Readlink(p));
    if (target.size() > kMaxSymlink) return base::Fail("symlink text exceeds index preview limit");
  } else if (info->kind == vfs::FileKind::kDir) {
    if (c.after != "160000")
      return base::Fail("selected directory is not a changed submodule or nested repository");
    TRY(validateGitlinkDirectory(scope, p));
  } else if (info->kind != vfs::FileKind::kRegular) {
    return base::Fail("staging this entry requires regular files");
  } else if (c.after != "100644" && c.after != "100755") {
    return base::Fail("files changed during staging; refresh");
  }
  return base::Ok();
}

}  // namespace

// Every change of the scope staged in one pass. Git's own walk of the scope is the inspection:
// "add -A" of the scope into the temporary index, under the index lock, and the entries that
// differ between the index before and after are the plan. Each of them is then examined as a
// preview examines a selected path (inside the scope, not through a link, a submodule still a
// plain folder), and only then is the record saved and the index published. Nothing reaches the
// real index before that, so a refusal leaves it untouched.
Recorded Manager::stageScopeLocked(const Repo* repo, const std::string& scope, uint32_t mode) {
  auto locked = lockIndex(*repo, mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    StagedScope staged;
    if (auto st = stageScopeInto(*repo, scope, tx, staged); !st) return failed(st.error());
    if (staged.Changes.empty()) return failed(base::Error(kNoMatchingChanges));
    if (auto st = examineStaged(*repo, scope, staged); !st) return failed(st.error());
    Recorded saved = saveRecord("source-index", repo->Root, repo->Dir, staged.journal(*repo));
    if (!saved.Ok()) return failed(*saved.Err);
    return publishRecorded(*repo, tx, staged.Next, std::move(saved));
  };
  return finishTransaction(tx, body(), "index cleanup", "checkpoint");
}

std::string StagedScope::journal(const Repo& repo) const {
  return indexJournalText(repo, Head, Branch, imageHash(Next), BeforeText);
}

// The pass behind stageScopeLocked, up to the examination. HEAD, the branch and the repository's
// identity are read beside git's walk; the index before is encoded for its record and its entries
// read from its bytes meanwhile, so that only the staged index is read once git is done. The
// entries are compared in the two index files' bytes (git's listings of both when those cannot
// be read).
base::Status stageScopeInto(const Repo& repo, const std::string& scope, IndexTransaction& tx,
                            StagedScope& out, bool list) {
  if (repo.Context().stop_requested()) return base::Fail(base::Error(base::kCanceled));
  if (!repo.Contains(scope)) return base::Fail("scope is outside repository");
  if (!remote::Is(scope)) TRY(checkScopeNotRedirected(repo, scope));
  out.Before = TRY(readIndex(indexPath(repo)));
  TRY(tx.prepare(out.Before));
  Repo handle = TRY(repo.InIndex(tx.temp()));

  base::Result<Repo::Reopened> again = base::Fail("not read");
  base::Status staged = base::Ok();
  {
    std::jthread identity([&] { again = repo.ReopenWithHead(); });
    std::jthread encode([&] { out.BeforeText = imageText(out.Before, false); });
    std::jthread entries([&] { out.BeforeEntries = ReadIndexEntries(out.Before); });
    staged = handle.StageWithin(scope);
  }
  if (!again) return base::Fail(again.error());
  if (!sameLocation(again->Again.Root, repo.Root) || !sameLocation(again->Again.Dir, repo.Dir)) {
    return base::Fail("repository identity changed");
  }
  TRY(staged);
  out.Head = again->Head;
  out.Branch = again->Branch;
  out.Next = TRY(readIndex(tx.temp()));
  if (list) TRY(listScopeChanges(repo, tx, out));
  return base::Ok();
}

base::Status listScopeChanges(const Repo& repo, IndexTransaction& tx, StagedScope& staged) {
  std::optional<IndexEntries> after;
  if (staged.BeforeEntries) after = ReadIndexEntries(staged.Next);
  if (after) {
    staged.Changes = IndexChangesOf(std::move(*staged.BeforeEntries), std::move(*after));
    staged.BeforeEntries.reset();
    return base::Ok();
  }
  // The real index is locked, so it still holds what was copied into the temporary one.
  Repo handle = TRY(repo.InIndex(tx.temp()));
  base::Result<std::string> listedBefore = base::Fail("not read");
  base::Result<std::string> listedAfter = base::Fail("not read");
  {
    std::jthread listing([&] { listedBefore = repo.IndexListing(); });
    listedAfter = handle.IndexListing();
  }
  staged.Changes = indexChanges(TRY(std::move(listedBefore)), TRY(std::move(listedAfter)));
  return base::Ok();
}

base::Status examineStaged(const Repo& repo, const std::string& scope, StagedScope& out) {
  const std::vector<IndexChange>& changed = out.Changes;
  if (changed.empty()) return base::Ok();
  if (changed.size() > kMaxPaths) return base::Fail("too many selected paths");
  // Each changed path examined as a preview examines a selected one; a large change on up to
  // eight threads (no more than the machine has), each with a resolver of its own, a thread for
  // every 1,024 paths. The first refusal in path order is reported.
  const size_t workers = remote::Is(scope) ? 1 : base::ThreadsFor(changed.size(), 1024, 8);
  std::vector<std::optional<base::Error>> refusals(workers);
  base::ForChunks(changed.size(), workers, [&](size_t begin, size_t end, size_t w) {
    workspace::PathResolver resolver(scope);
    for (size_t i = begin; i < end; ++i) {
      if (auto st = checkStagedPath(repo, scope, changed[i], resolver); !st) {
        refusals[w] = st.error();
        return;
      }
    }
  });
  for (const auto& refusal : refusals) {
    if (refusal) return base::Fail(*refusal);
  }
  // HEAD as read beside the staging is expected still: the plain ref files answer that with no
  // child (git answers anything else).
  auto hb = TRY(repo.HeadAndBranchOn(out.Branch));
  if (hb.first != out.Head || hb.second != out.Branch) {
    return base::Fail("saved files, HEAD, branch or index changed during preparation");
  }
  out.Changed = true;
  return base::Ok();
}

Recorded Manager::applyLocked(const Repo* repo, const Request& req, uint32_t mode, const Plan* expected) {
  auto locked = lockIndex(*repo, mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;
  const bool editor = expected != nullptr && expected->text_.has_value();

  auto body = [&]() -> Recorded {
    auto now = inspect(repo, req.Scope, req.Paths, req.All, req.Unstage);
    if (!now) return failed(now.error());
    if (expected != nullptr && now->signature_ != expected->signature_) {
      return failed(base::Error("saved files, HEAD, branch or index changed; refresh"));
    }
    const Plan& plan = expected != nullptr ? *expected : *now;
    if (editor) {
      if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
    }
    if (auto st = tx.prepare(now->index_); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    base::Status changed = base::Ok();
    // Staging every change of the scope names the scope alone: git matches each index entry and
    // each work-tree file against every pathspec it is given, so thousands of listed paths cost
    // seconds. The listing of the temporary index before and after then shows that git changed
    // exactly the previewed paths and no other (a file that appeared meanwhile refuses).
    const bool wholeScope = !editor && !req.Unstage && req.All;
    std::string listedBefore;
    if (wholeScope) {
      auto listing = handle->IndexListing();
      if (!listing) return failed(listing.error());
      listedBefore = std::move(*listing);
    }
    if (editor) {
      changed = handle->StageText(plan.paths_.front(), *plan.text_);
    } else if (req.Unstage) {
      changed = handle->Unstage(plan.paths_);
    } else if (wholeScope) {
      changed = handle->StageWithin(req.Scope);
      for (const auto& [p, target] : plan.symlinks_) {
        if (!changed) break;
        changed = handle->StageSymlink(p, target);
      }
      if (changed) {
        auto listedAfter = handle->IndexListing();
        if (!listedAfter) return failed(listedAfter.error());
        std::set<std::string> previewed;
        for (const auto& p : plan.paths_) previewed.insert(repo->Rel(cleanLocation(p)));
        for (const IndexChange& c : indexChanges(listedBefore, *listedAfter)) {
          if (!previewed.contains(c.path)) {
            return failed(base::Error("files changed during staging; refresh"));
          }
        }
      }
    } else {
      std::vector<std::string> files;
      for (const auto& p : plan.paths_) {
        if (!plan.symlinks_.contains(p)) files.push_back(p);
      }
      if (!files.empty()) changed = handle->Stage(files);
      for (const auto& p : plan.paths_) {
        if (!changed) break;
        auto link = plan.symlinks_.find(p);
        if (link != plan.symlinks_.end()) changed = handle->StageSymlink(p, link->second);
      }
    }
    if (!changed) return failed(changed.error());
    auto next = readIndex(tx.temp());
    if (!next) return failed(next.error());
    auto check = inspect(repo, req.Scope, req.Paths, req.All, req.Unstage);
    if (!check) return failed(check.error());
    if (check->signature_ != plan.signature_) {
      return failed(base::Error("saved files, HEAD, branch or index changed during preparation"));
    }
    if (editor) {
      if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
    }
    return recordAndPublish(*this, *repo, tx, plan.head_, plan.branch_, *next, now->index_);
  };
  return finishTransaction(tx, body(), "index cleanup", "checkpoint");
}

Recorded Manager::Undo(const Repo* repo) {
  std::lock_guard lock(mu_);
  if (repo == nullptr) return failed(base::Error("no Git repository"));
  if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
  auto text = vfs::ReadFileLimit(journalPath(*repo), kRecordLimit);
  if (!text) return failed(text.error());
  auto json = base::ParseJson(*text);
  if (!json) return failed(json.error());
  std::string root, dir, head, branch, after;
  for (auto [key, out] :
       {std::pair{"Root", &root}, {"Dir", &dir}, {"Head", &head}, {"Branch", &branch}, {"After", &after}}) {
    if (auto st = base::Read(*json, key, *out); !st) return failed(st.error());
  }
  const base::Json* beforeJson = base::Member(*json, "Before");
  Image before;
  if (beforeJson != nullptr) {
    auto img = imageFromJson(*beforeJson);
    if (!img) return failed(img.error());
    before = std::move(*img);
  }
  if (root != repo->Root || dir != repo->Dir) {
    return failed(base::Error("recovery belongs to another worktree"));
  }
  auto locked = lockIndex(*repo, before.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    auto again = Repo::OpenContext(repo->Context(), repo->Root);
    if (!again) return failed(again.error());
    if (!sameLocation(again->Root, root) || !sameLocation(again->Dir, dir)) {
      return failed(base::Error("repository identity changed"));
    }
    auto unchanged = [&](std::string_view refusal) -> base::Result<Image> {
      auto hb = repo->HeadAndBranch();
      if (!hb) return base::Fail(hb.error());
      Image current = TRY(readIndex(indexPath(*repo)));
      if (hb->first != head || hb->second != branch || imageHash(current) != after) {
        return base::Fail(std::string(refusal));
      }
      return current;
    };
    auto current = unchanged("HEAD, branch or index changed after SCM operation; undo refused");
    if (!current) return failed(current.error());
    if (before.Data.size() > static_cast<size_t>(kIndexLimit) || (!before.Exists && !before.Data.empty())) {
      return failed(base::Error("invalid recovery index"));
    }
    if (auto st = tx.prepare(before); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    if (before.Exists) {
      // Git must be able to read the saved index, and every object it names must still exist
      // (a garbage collection may have removed blobs that only this saved index referred to).
      base::Status valid = handle->CheckIndex();
      if (valid) valid = handle->CheckIndexObjects();
      if (!valid) {
        return failed(base::Error("invalid recovery index: " + valid.error().Message(), valid.error()));
      }
    }
    auto still = unchanged("HEAD, branch or index changed during restore preparation");
    if (!still) return failed(still.error());
    if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
    Recorded saved = saveRecord("source-index", repo->Root, repo->Dir,
                                indexJournal(*repo, head, branch, imageHash(before), *current));
    if (!saved.Ok()) return saved;
    if (repo->Context().stop_requested()) return failed(base::Error(base::kCanceled), saved.Value);
    if (auto st = tx.publish(before); !st) {
      return failed(
          base::Error(fmt::format("index restore failed; recovery {}: {}", saved.Value, st.error().Message()),
                      st.error()),
          saved.Value);
    }
    return saved;
  };
  return finishTransaction(tx, body(), "index cleanup", "checkpoint");
}

}  // namespace sourcecontrol
