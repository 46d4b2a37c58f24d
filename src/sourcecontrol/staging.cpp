// Index staging: the inspection that describes a selection by a signature, and the guarded apply
// and undo of staging and unstaging.
#include <algorithm>
#include <set>
#include <tuple>

#include "base/file.h"
#include "base/json.h"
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
  base::Json j = base::Json::object();
  j["Root"] = repo.Root;
  j["Dir"] = repo.Dir;
  j["Head"] = head;
  j["Branch"] = branch;
  j["After"] = after;
  j["Before"] = imageJson(before);
  return base::DumpJsonCompact(j);
}

}  // namespace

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
    std::tie(status.Head, status.Branch) = TRY(repo->HeadAndBranch());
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
  plan.paths_ = paths;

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

  base::Json sig = base::Json::array();
  sig.push_back(repo->Root);
  sig.push_back(repo->Dir);
  sig.push_back(scope);
  sig.push_back(plan.head_);
  sig.push_back(plan.branch_);
  sig.push_back(imageHash(plan.index_));
  sig.push_back(unstage ? paths : lines);
  plan.signature_ = sum(base::DumpJsonCompact(sig));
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
  auto locked = lockIndex(*repo, plan.index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;
  const Request& req = plan.request_;
  bool editor = plan.text_.has_value();

  auto body = [&]() -> Recorded {
    auto now = inspect(repo, req.Scope, req.Paths, req.All, req.Unstage);
    if (!now) return failed(now.error());
    if (now->signature_ != plan.signature_) {
      return failed(base::Error("saved files, HEAD, branch or index changed; refresh"));
    }
    if (editor) {
      if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
    }
    if (auto st = tx.prepare(now->index_); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    base::Status changed = base::Ok();
    if (editor) {
      changed = handle->StageText(plan.paths_.front(), *plan.text_);
    } else if (req.Unstage) {
      changed = handle->Unstage(plan.paths_);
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
    Recorded saved = saveRecord("source-index", repo->Root, repo->Dir,
                                indexJournal(*repo, plan.head_, plan.branch_, imageHash(*next), now->index_));
    if (!saved.Ok()) return failed(*saved.Err);
    if (repo->Context().stop_requested()) return failed(base::Error(base::kCanceled), saved.Value);
    if (auto st = tx.publish(*next); !st) {
      return failed(base::Error(fmt::format("index publication failed; recovery {}: {}", saved.Value,
                                            st.error().Message()),
                                st.error()),
                    saved.Value);
    }
    return saved;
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
