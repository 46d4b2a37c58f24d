// File contents out of git within byte limits, submodule entries, index entries and their
// checked-out form, working-file hashes and the worktree that holds a branch.
#include <memory>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::git {
namespace {

// Turns git's command output into file contents, submodule texts, hashes and worktree paths. Reads
// under a limit go from a "revision:path" name to an object id, then to its size, then to its
// bytes, so an oversized blob is refused before it is loaded. Where a path proves to be a
// submodule entry, the result is a one-line "Subproject commit" text instead of a blob. The index
// reads that a revert needs share one check of mode, stage and size. An ObjectResult with exists
// false and no error means absent, which is distinct from a failure.
constexpr int64_t kTwoMiB = 2 * 1024 * 1024;

// The length matters to ReadBlob's limit: with a 40-digit id the text is 18 + 40 + 1 = 59 bytes,
// and "-dirty" adds 6.
std::string subprojectText(std::string_view id, bool dirty = false) {
  return fmt::format("Subproject commit {}{}\n", id, dirty ? "-dirty" : "");
}

// Only a limit of exactly 2097152 gets the "2 MiB" wording; 1048576 is reported as "1048576-byte".
base::Error overLimit(int64_t limit) {
  if (limit == kTwoMiB) return base::Error("Git version exceeds 2 MiB preview limit");
  return base::Error(fmt::format("Git version exceeds {}-byte preview limit", limit));
}

// An empty revision means the index at stage 0, the merged entry: "a.c" becomes ":0:a.c", while
// with "HEAD" it becomes "HEAD:a.c".
std::string objectName(const std::string& revision, const std::string& gitPath) {
  if (revision.empty()) return ":0:" + gitPath;
  return revision + ":" + gitPath;
}

// `exists` is set by callers that found the object but refuse its content, so that a file over the
// limit is not taken for a missing one.
ObjectResult failed(base::Error err, bool exists = false) {
  ObjectResult r;
  r.Value.exists = exists;
  r.Err = std::move(err);
  return r;
}

}  // namespace

// The name is resolved once and each later step uses the id, so a ref or index that moves
// meanwhile cannot pair one object's size with another's bytes.
ObjectResult ReadObject(const Runner& run, const std::string& name, int64_t limit, const ObjectReader& read) {
  if (limit <= 0) return failed(base::Error("invalid Git preview limit"));
  if (auto st = CheckRevision(name); !st) return failed(st.error());
  auto id = run(std::nullopt, {"rev-parse", "--verify", "--quiet", name});
  if (!id) {
    // With --verify --quiet, status 1 says that the name resolves to nothing: absent, not an
    // error. Other failures are passed on.
    if (IsExitStatus1(id.error())) return {};
    return failed(id.error());
  }
  std::string oid(base::TrimSpace(*id));
  // A reader that returns true has dealt with the object itself, so the content stays empty and
  // the limit is not applied here. On false, git is asked as usual.
  if (read && read(oid)) {
    ObjectResult r;
    r.Value.exists = true;
    return r;
  }
  auto size = run(std::nullopt, {"cat-file", "-s", oid});
  if (!size) return failed(size.error());
  int64_t n = 0;
  if (!base::ParseInt(base::TrimSpace(*size), n)) {
    return failed(
        base::Error(fmt::format("invalid Git object size {}", base::Quote(base::TrimSpace(*size)))));
  }
  if (n < 0) return failed(base::Error("invalid Git object size"), true);
  // The limit is inclusive: a blob of exactly `limit` bytes is still read.
  if (n > limit) return failed(overLimit(limit), true);
  auto blob = run(std::nullopt, {"cat-file", "blob", oid});
  ObjectResult r;
  r.Value.exists = true;
  if (!blob) {
    r.Err = blob.error();
  } else {
    r.Value.content = std::move(*blob);
  }
  return r;
}

// Runs ReadObject through a runner that notes the resolved id and the size as they pass by. The id
// lets a failed read be recognised afterwards as a submodule entry, whose id names a commit and
// not a blob.
ObjectResult Repo::ReadBlob(const std::string& revision, const std::string& path, int64_t limit,
                            const ObjectReader& read) const {
  std::string rel = Rel(path);
  // Shared pointers, because the lambda's call operator is const and cannot change its own
  // captures, and because this method reads the id after the runs.
  auto remembered = std::make_shared<std::string>();
  auto size = std::make_shared<int64_t>(0);
  Repo self = *this;
  // The blob's size, asked before its bytes, is reserved for them: a 60 MiB blob is read into
  // one buffer (see base::Command::output_reserve).
  Runner wrapped = [self, remembered, size](
                       std::optional<std::string> input,
                       const std::vector<std::string>& args) -> base::Result<std::string> {
    // ReadObject asks for "-s" before "blob", so the size is known by now; until then it is 0 and
    // nothing is reserved.
    const bool blob = args.size() == 3 && args[0] == "cat-file" && args[1] == "blob";
    Output o = self.RunEnv({}, std::move(input), args, blob && *size > 0 ? static_cast<size_t>(*size) : 0);
    if (!o.Ok()) return base::Fail(o.Err->ToError());
    if (!args.empty() && args[0] == "rev-parse") *remembered = base::TrimSpace(o.Value);
    // A size that does not parse is ignored here, since ReadObject parses the same output and
    // reports it.
    if (args.size() == 3 && args[0] == "cat-file" && args[1] == "-s")
      (void)base::ParseInt(base::TrimSpace(o.Value), *size);
    return std::move(o.Value);
  };
  ObjectResult r = ReadObject(wrapped, objectName(revision, rel), limit, read);
  // An empty id means that nothing was resolved, so there is no entry to compare. The link must
  // equal the resolved id, or the entry changed between the two commands and the first error
  // stands.
  if (r.Err && limit > 0 && !remembered->empty()) {
    std::string link = Gitlink(revision, path);
    if (!link.empty() && link == *remembered) {
      std::string text = subprojectText(link);
      // The replacement text obeys the limit too: 59 bytes pass a limit of 59 but not one of 58.
      if (static_cast<int64_t>(text.size()) <= limit) {
        ObjectResult ok;
        ok.Value = {text, true};
        return ok;
      }
      return failed(base::Error(fmt::format("Git version exceeds {}-byte preview limit", limit)), true);
    }
  }
  return r;
}

// Unlike ReadBlob, this applies no size limit and turns CRLF into LF, so its result is for showing
// and not for byte comparison.
ObjectResult Repo::Show(const std::string& revision, const std::string& path) const {
  if (!revision.empty()) {
    if (auto st = CheckRevision(revision); !st) return failed(st.error());
  }
  Output o = Run(std::nullopt, {"show", "--no-ext-diff", "--no-textconv", objectName(revision, Rel(path))});
  if (!o.Ok()) {
    // Showing a submodule entry fails when its commit is not in this repository, so the entry is
    // looked up before the error text is judged.
    std::string link = Gitlink(revision, path);
    if (!link.empty()) return {{subprojectText(link), true}, std::nullopt};
    const std::string& err = o.Err->Stderr;
    for (std::string_view absent :
         {"exists on disk, but not in", "does not exist in", "neither on disk nor in the index",
          "invalid object name", "bad revision"}) {
      if (err.find(absent) != std::string::npos) return {};
    }
    return failed(o.Err->ToError());
  }
  // If the submodule's commit is present here, git prints that commit instead of failing. A plain
  // file may also begin with "commit ", so only the entry's mode decides.
  if (o.Value.starts_with("commit ")) {
    std::string link = Gitlink(revision, path);
    if (!link.empty()) return {{subprojectText(link), true}, std::nullopt};
  }
  return {{base::ReplaceAll(o.Value, "\r\n", "\n"), true}, std::nullopt};
}

// Gives the commit id of a submodule entry, or empty for everything else, a failed command
// included; callers cannot tell these apart.
std::string Repo::Gitlink(const std::string& revision, const std::string& path) const {
  std::string rel = Rel(path);
  Output o;
  if (!revision.empty()) {
    if (!CheckRevision(revision)) return "";
    // Records read "<mode> <type> <id>", a tab, then the path; the index listing below has "<mode>
    // <id> <stage>" instead, hence the different fields taken. Literal pathspecs keep a name such
    // as "a*.c" from matching other files.
    o = Run(std::nullopt, {"--literal-pathspecs", "ls-tree", "-z", revision, "--", rel});
  } else {
    o = Run(std::nullopt, {"--literal-pathspecs", "ls-files", "-s", "-z", "--", rel});
  }
  if (!o.Ok()) return "";
  for (const auto& rec : base::Split(o.Value, kNul)) {
    size_t tab = rec.find('\t');
    // A folder's path can list the entries inside it, so the full path must match.
    if (tab == std::string::npos || rec.substr(tab + 1) != rel) continue;
    auto info = base::Fields(std::string_view(rec).substr(0, tab));
    if (info.size() != 3 || info[0] != "160000") continue;
    if (!revision.empty()) {
      if (info[1] == "commit") return info[2];
    } else if (info[2] == "0") {
      // Stage 0 only: the sides of an unmerged submodule do not count.
      return info[1];
    }
  }
  return "";
}

bool Repo::IndexGitlink(const std::string& path) const { return !Gitlink("", path).empty(); }

ObjectResult Repo::WorkSubproject(const std::string& folder, bool dirty) const {
  if (ctx_.stop_requested()) return failed(base::Error(base::kCanceled));
  if (!Contains(folder)) return failed(base::Error("submodule is outside repository"));
  std::string dotgit = remote::Is(folder)
                           ? remote::Path(remote::Split(folder).host,
                                          base::posixpath::Join(remote::Split(folder).path, ".git"))
                           : base::filepath::Join(folder, ".git");
  // Without its own .git, file or folder, git would search upwards and answer with the HEAD of the
  // enclosing repository.
  if (!vfs::Lstat(dotgit)) return {};
  Output o = RunContext(ctx_, folder, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!o.Ok()) return failed(o.Err->ToError());
  return {{subprojectText(base::TrimSpace(o.Value), dirty), true}, std::nullopt};
}

// --no-filters hashes the bytes as they lie on disk, so a file checked out with CRLF conversion
// can differ from its index id although it is unchanged.
base::Result<std::string> Repo::WorkingHash(const std::string& path) const {
  if (!Contains(path)) return base::Fail("file is outside repository");
  Output o = Run(std::nullopt, {"hash-object", "--no-filters", "--", Rel(path)});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::string id(base::TrimSpace(o.Value));
  if (id.size() != 40 && id.size() != 64) return base::Fail("invalid working file hash");
  return id;
}

// The listing is discarded; only git's ability to read the index counts, so unmerged entries pass.
base::Status Repo::CheckIndex() const {
  Output o = Run(std::nullopt, {"ls-files", "--stage", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return base::Ok();
}

base::Result<std::pair<std::string, std::string>> Repo::RegularIndexFile(const std::string& path,
                                                                         int64_t limit) const {
  if (!Contains(path)) return base::Fail("file is outside repository");
  std::string rel = Rel(path);
  Output o = Run(std::nullopt, {"--literal-pathspecs", "ls-files", "--stage", "-z", "--", rel});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::string_view out = o.Value;
  // The last NUL would otherwise yield an empty second record and make one entry look unmerged.
  if (out.ends_with('\0')) out.remove_suffix(1);
  auto recs = base::Split(out, kNul);
  // A conflicted path has one record for each stage present, so more than one record is refused.
  if (recs.size() > 1) return base::Fail("resolve the unmerged index first");
  const std::string& rec = recs[0];
  size_t tab = rec.find('\t');
  if (tab != std::string::npos && rec.substr(tab + 1) == rel) {
    auto info = base::Fields(std::string_view(rec).substr(0, tab));
    // Symbolic links (120000) and submodules (160000) are refused by mode, and so is an id made
    // only of zeros.
    if (info.size() == 3 && info[2] == "0" && (info[0] == "100644" || info[0] == "100755") &&
        info[1].find_first_not_of('0') != std::string::npos) {
      Output size = Run(std::nullopt, {"cat-file", "-s", info[1]});
      if (!size.Ok()) return base::Fail(size.Err->ToError());
      int64_t n = 0;
      if (!base::ParseInt(base::TrimSpace(size.Value), n) || n < 0 || n > limit) {
        return base::Fail("index file exceeds recovery size limit");
      }
      return std::pair{info[0], info[1]};
    }
  }
  return base::Fail("revert requires a regular file already in the index");
}

base::Status Repo::CheckRegularIndexFile(const std::string& path, int64_t limit) const {
  TRY(RegularIndexFile(path, limit));
  return base::Ok();
}

// The content is read by the id just checked, while the path only selects the attributes whose
// filters apply.
base::Result<std::pair<std::string, uint32_t>> Repo::CheckoutIndexFile(const std::string& path, int64_t limit,
                                                                       bool userWrite) const {
  auto [mode, id] = TRY(RegularIndexFile(path, limit));
  std::vector<std::string> args = {"cat-file", "--filters", "--path=" + Rel(path), id};
  Output o = userWrite ? RunWrite(std::nullopt, args) : Run(std::nullopt, args);
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  // Checked again because filters can enlarge the content: 100 bytes with 10 line feeds become 110
  // under CRLF conversion.
  if (static_cast<int64_t>(o.Value.size()) > limit) {
    return base::Fail("filtered index file exceeds recovery size limit");
  }
  // The file gets the entry's own mode. Only a local Windows work tree, whose files carry no
  // executable bit, uses the default mode of new files there.
  uint32_t perm = mode == "100755" ? 0755 : 0644;
#ifdef _WIN32
  if (!remote::Is(Root)) perm = 0666;
#endif
  return std::pair{std::move(o.Value), perm};
}

// Each block starts with a "worktree <path>" record and ends with an empty one. The path is held
// until its block's branch record arrives, and cleared at the end so that it cannot leak into the
// next block. The branch record is compared whole, so "main" does not match "main2".
std::string WorktreeInListing(const std::string& /*root*/, std::string_view listing,
                              std::string_view branch) {
  std::string current;
  std::string want = "branch refs/heads/" + std::string(branch);
  for (const auto& rec : base::Split(listing, kNul)) {
    if (rec.starts_with("worktree ")) {
      current = rec.substr(9);
    } else if (rec.empty()) {
      current.clear();
    } else if (rec == want && !current.empty()) {
      return current;
    }
  }
  return "";
}

base::Result<std::string> Repo::WorktreeForBranch(const std::string& branch) const {
  Output o = Run(std::nullopt, {"worktree", "list", "--porcelain", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::string path = WorktreeInListing(Root, o.Value, branch);
  // An empty path is a successful answer: no worktree has the branch checked out.
  if (path.empty()) return path;
  if (!remote::Is(Root)) path = base::filepath::Clean(path);
  return remote::On(Root, path);
}

base::Status Repo::PruneWorktrees() const {
  Output o = Run(std::nullopt, {"worktree", "prune"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return base::Ok();
}

}  // namespace oskel::git
