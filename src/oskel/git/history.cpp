// History, single commits and their files, branches and refs, HEAD, blame, and the branch and
// tag commands.
#include <algorithm>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/remote/location.h"

namespace oskel::git {
namespace remote = oskel::remote;
namespace {

// Fields are separated by NUL, the one byte no subject, name or decoration can hold: a subject
// holding 0x1F cannot shift the decorations.
constexpr std::string_view kCommitFormat = "--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%s%x00%D%x00%b";
constexpr size_t kCommitFields = 8;

// Freed blocks up to 32 MiB stay in the heap, and up to 128 MiB of free heap top is kept.
constexpr std::string_view kBlameTunables =
    "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728";

Time parseTime(std::string_view s) {
  int64_t secs = 0;
  if (!base::ParseInt(base::TrimSpace(s), secs)) return Time{};
  return Time(std::chrono::seconds(secs));
}

std::vector<std::string> splitN(std::string_view s, std::string_view sep, size_t n) {
  std::vector<std::string> out;
  while (out.size() + 1 < n) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(0, at));
    s = s.substr(at + sep.size());
  }
  out.emplace_back(s);
  return out;
}

}  // namespace

std::string ShortHash(std::string_view hash) {
  if (hash.size() < 8) return std::string(hash);
  return std::string(hash.substr(0, 7));
}

std::string Commit::Short() const { return ShortHash(Hash); }

std::vector<Ref> ParseRefs(std::string_view decorations) {
  std::vector<Ref> refs;
  if (base::TrimSpace(decorations).empty()) return refs;
  for (const auto& raw : base::Split(decorations, ", ")) {
    std::string_view part = base::TrimSpace(raw);
    bool head = false;
    if (part.starts_with("HEAD -> ")) {
      part.remove_prefix(8);
      head = true;
    } else if (part.starts_with("tag: ")) {
      part.remove_prefix(5);
    }
    if (part == "HEAD") {
      refs.push_back({"HEAD", RefKind::kDetached, false});
    } else if (part.starts_with("refs/heads/")) {
      refs.push_back({std::string(part.substr(11)), RefKind::kLocal, head});
    } else if (part.starts_with("refs/remotes/")) {
      if (part.ends_with("/HEAD")) continue;
      refs.push_back({std::string(part.substr(13)), RefKind::kRemote, false});
    } else if (part.starts_with("refs/tags/")) {
      refs.push_back({std::string(part.substr(10)), RefKind::kTag, false});
    }
  }
  return refs;
}

namespace {

// A commit from its eight fields.
template <typename Field>
std::optional<Commit> commitOf(const Field* f, size_t n) {
  if (n < kCommitFields || std::string_view(f[0]).empty()) return std::nullopt;
  Commit c;
  c.Hash = f[0];
  c.Parents = base::Fields(f[1]);
  c.Author = f[2];
  c.Email = f[3];
  c.Time = parseTime(f[4]);
  c.Subject = f[5];
  c.Refs = ParseRefs(f[6]);
  c.Body = std::string(base::TrimSpace(f[7]));
  return c;
}

}  // namespace

std::optional<Commit> ParseCommit(std::string_view record) {
  record = base::TrimLeft(record, "\n");
  std::vector<std::string> f = splitN(record, kNul, kCommitFields);
  return commitOf(f.data(), f.size());
}

std::vector<Commit> ParseCommits(std::string_view out) {
  // "log -z" ends every record with a NUL of its own, so the fields of one commit are eight
  // NUL-separated pieces after any empty ones between records (a hash is never empty). The
  // pieces are read in place: only the commits' own strings are made.
  std::vector<Commit> commits;
  commits.reserve(static_cast<size_t>(std::count(out.begin(), out.end(), '\0')) / kCommitFields);
  size_t pos = 0;
  bool more = true;
  // The next NUL-separated piece; false after the last one (the text after the final NUL).
  auto next = [&](std::string_view& piece) {
    if (!more) return false;
    size_t at = out.find('\0', pos);
    if (at == std::string_view::npos) {
      piece = out.substr(pos);
      more = false;
    } else {
      piece = out.substr(pos, at - pos);
      pos = at + 1;
    }
    return true;
  };
  std::string_view fields[kCommitFields];
  while (next(fields[0])) {
    fields[0] = base::TrimLeft(fields[0], "\n");
    if (fields[0].empty()) continue;
    size_t got = 1;
    while (got < kCommitFields && next(fields[got])) ++got;
    if (got < kCommitFields) break;
    if (auto c = commitOf(fields, got)) commits.push_back(std::move(*c));
  }
  return commits;
}

namespace {

// The arguments of a history read: the log of at most `count` commits touching the folder's git
// path `rel` ("." for the whole repository), with the options given before the count.
std::vector<std::string> logArgs(std::vector<std::string> options, int count, bool all,
                                 std::string_view format, const std::string& rel) {
  std::vector<std::string> args = {"--literal-pathspecs", "log"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(),
              {"--no-ext-diff", "--no-textconv", "-n", std::to_string(count), std::string(format), "HEAD"});
  if (all) args.insert(args.end(), {"--branches", "--remotes", "--tags"});
  args.push_back("--");
  if (rel != ".") args.push_back(rel);
  return args;
}

// The commits of a "%H %P" listing (or "rev-list --parents"), one a line, Partial.
std::vector<Commit> parseListing(std::string_view out) {
  std::vector<Commit> commits;
  commits.reserve(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) + 1);
  while (!out.empty()) {
    size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
    size_t sp = line.find(' ');
    std::string_view hash = line.substr(0, sp);
    if (hash.empty()) continue;
    Commit& c = commits.emplace_back();
    c.Hash = hash;
    c.Partial = true;
    std::string_view parents = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (!parents.empty()) {
      size_t at = parents.find(' ');
      if (at != 0) c.Parents.emplace_back(parents.substr(0, at));
      parents = at == std::string_view::npos ? std::string_view() : parents.substr(at + 1);
    }
  }
  return commits;
}

// A failed log asks whether HEAD is born: a repository without commits has no history (and one
// git run a read is saved in the usual case, where the log succeeds).
base::Result<std::vector<Commit>> failedLog(const Repo& repo, const Output& o) {
  Output head = repo.Run(std::nullopt, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!head.Ok() && IsExitStatus1(head.Err->Err)) return std::vector<git::Commit>{};
  if (!head.Ok()) return base::Fail(head.Err->ToError());
  return base::Fail(o.Err->ToError());
}

}  // namespace

base::Result<std::vector<Commit>> Repo::LogWithin(int count, bool all, const std::string& folder) const {
  if (!Contains(folder)) return base::Fail("folder is outside repository");
  Output o = Run(std::nullopt,
                 logArgs({"-z", "--date-order", "--decorate=full"}, count, all, kCommitFormat, Rel(folder)));
  if (!o.Ok()) return failedLog(*this, o);
  return ParseCommits(o.Value);
}

base::Result<std::vector<git::Commit>> Repo::LogPagedWithin(int count, bool all, const std::string& folder,
                                                            int detailed) const {
  if (count <= detailed) return LogWithin(count, all, folder);
  if (!Contains(folder)) return base::Fail("folder is outside repository");
  const std::string rel = Rel(folder);
  // The first page runs beside the listing. It is read in git's own order, not date order: date
  // order makes git walk the whole history before its first line, while the plain order stops
  // after the page. The two orders differ only where commit dates run against the graph (clock
  // skew); a commit the date order puts on the page that the plain order did not is read by hash
  // below.
  Output page;
  std::jthread pageReader([&] {
    page = Run(std::nullopt, logArgs({"-z", "--decorate=full"}, detailed, all, kCommitFormat, rel));
  });
  // The listing of the whole repository comes from rev-list, git's plainest walker, about a tenth
  // faster than log formatting the same two fields. Within a folder "rev-list --parents" names the
  // parents of the folder's simplified history where log names each commit's own, so log lists
  // there.
  std::vector<std::string> listing;
  if (rel == ".") {
    listing = {"rev-list", "--parents", "--date-order", "-n", std::to_string(count), "HEAD"};
    if (all) listing.insert(listing.end(), {"--branches", "--remotes", "--tags"});
    listing.push_back("--");
  } else {
    listing = logArgs({"--date-order"}, count, all, "--format=%H %P", rel);
  }
  Output listed = Run(std::nullopt, listing);
  pageReader.join();
  if (!listed.Ok()) return failedLog(*this, listed);
  std::vector<git::Commit> commits = parseListing(listed.Value);
  std::vector<git::Commit> full;
  if (page.Ok()) full = ParseCommits(page.Value);
  const size_t first = std::min(commits.size(), static_cast<size_t>(std::max(detailed, 0)));
  std::vector<size_t> missing;
  for (size_t i = 0; i < first; ++i) {
    // The orders agree in the usual case: the same place is looked at first.
    auto same = [&](const git::Commit& c) { return c.Hash == commits[i].Hash && !c.Hash.empty(); };
    auto it = i < full.size() && same(full[i]) ? full.begin() + static_cast<std::ptrdiff_t>(i)
                                               : std::find_if(full.begin(), full.end(), same);
    if (it == full.end()) {
      missing.push_back(i);
      continue;
    }
    commits[i] = std::move(*it);
    it->Hash.clear();
  }
  if (!missing.empty()) {
    std::vector<std::string> hashes;
    for (size_t i : missing) hashes.push_back(commits[i].Hash);
    std::vector<git::Commit> read = TRY(CommitDetails(hashes));
    for (size_t k = 0; k < missing.size(); ++k) {
      if (k < read.size() && read[k].Hash == commits[missing[k]].Hash)
        commits[missing[k]] = std::move(read[k]);
    }
  }
  return commits;
}

base::Result<std::vector<git::Commit>> Repo::CommitDetails(const std::vector<std::string>& hashes) const {
  if (hashes.empty()) return std::vector<git::Commit>{};
  std::string input;
  for (const std::string& h : hashes) {
    if (h.empty() || h.find_first_not_of("0123456789abcdef") != std::string::npos)
      return base::Failf("invalid commit {}", base::Quote(h));
    input += h;
    input += '\n';
  }
  // "--no-walk=unsorted" shows exactly the commits named on standard input, in that order.
  Output o = Run(std::move(input), {"log", "-z", "--no-walk=unsorted", "--stdin", "--decorate=full",
                                    "--no-ext-diff", "--no-textconv", std::string(kCommitFormat)});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<git::Commit> got = ParseCommits(o.Value);
  // In the order asked, whatever git did with repeats: git's order is looked at first.
  std::vector<git::Commit> out;
  out.reserve(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) {
    auto same = [&](const git::Commit& c) { return c.Hash == hashes[i]; };
    auto it = i < got.size() && same(got[i]) ? got.begin() + static_cast<std::ptrdiff_t>(i)
                                             : std::find_if(got.begin(), got.end(), same);
    if (it == got.end()) return base::Failf("no commit {}", hashes[i]);
    out.push_back(*it);
  }
  return out;
}

base::Result<Commit> Repo::CommitInfo(const std::string& revision) const {
  TRY(CheckRevision(revision));
  Output o = Run(std::nullopt, {"show", "-s", "--decorate=full", "--no-ext-diff", "--no-textconv",
                                std::string(kCommitFormat), revision, "--"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  auto c = ParseCommit(base::TrimRight(o.Value, "\n"));
  if (!c) return base::Failf("no commit {}", revision);
  return std::move(*c);
}

base::Result<std::vector<CommitFile>> Repo::CommitFiles(const git::Commit& commit) const {
  TRY(CheckRevision(commit.Hash));
  std::vector<std::string> args = {"diff-tree", "-r", "-z", "-M", "--name-status", "--no-commit-id"};
  if (commit.Parents.empty()) {
    args.push_back("--root");
  } else {
    TRY(CheckRevision(commit.Parents[0]));
    args.push_back(commit.Parents[0]);
  }
  args.push_back(commit.Hash);
  Output o = Run(std::nullopt, args);
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<std::string> recs = base::Split(o.Value, kNul);
  std::vector<CommitFile> files;
  size_t i = 0;
  while (i + 2 <= recs.size()) {
    const std::string& rec = recs[i];
    if (rec.empty()) {
      ++i;
      continue;
    }
    char status = rec[0];
    if (status == 'R' || status == 'C') {
      if (i + 2 >= recs.size()) break;
      CommitFile f;
      f.Path = Abs(recs[i + 2]);
      if (status == 'R') {
        f.Orig = Abs(recs[i + 1]);
        f.Status = 'R';
      } else {
        f.Status = 'A';
      }
      files.push_back(std::move(f));
      i += 3;
    } else {
      files.push_back({Abs(recs[i + 1]), "", status});
      i += 2;
    }
  }
  std::sort(files.begin(), files.end(),
            [](const CommitFile& a, const CommitFile& b) { return a.Path < b.Path; });
  return files;
}

std::optional<std::set<std::string>> Repo::Unpushed(int count) const {
  Output o = Run(std::nullopt, {"rev-list", "-n", std::to_string(count), "@{upstream}..HEAD"});
  if (!o.Ok()) {
    o = Run(std::nullopt, {"rev-list", "-n", std::to_string(count), "HEAD", "--not", "--remotes"});
    if (!o.Ok()) return std::nullopt;
  }
  std::set<std::string> out;
  for (auto& w : base::Fields(o.Value)) out.insert(std::move(w));
  return out;
}

int64_t Repo::Count(const std::string& from, const std::string& to) const {
  if (!CheckRevision(from) || !CheckRevision(to)) return 0;
  Output o = Run(std::nullopt, {"rev-list", "--count", from + ".." + to});
  if (!o.Ok()) return 0;
  int64_t n = 0;
  if (!base::ParseInt(base::TrimSpace(o.Value), n)) return 0;
  return n;
}

std::string Repo::Head() const {
  if (auto files = HeadOnFiles()) return files->first;
  Output o = Run(std::nullopt, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!o.Ok()) return "";
  return std::string(base::TrimSpace(o.Value));
}

base::Result<std::pair<std::string, std::string>> Repo::HeadAndBranch() const {
  // One child in the usual case: HEAD's object id, then the ref HEAD names ("HEAD" itself when
  // detached), then the "--" that ends the revisions. An unborn branch (or any failure) fails that
  // line; the two questions are then asked apart (side by side), which also gives their own
  // errors, HEAD's first. The branch comes from the HEAD file where it plainly names one
  // (HeadFileBranch), with no child. Where the ref files vouch for both (HeadOnFiles), no child
  // runs at all.
  if (auto files = HeadOnFiles()) return *files;
  Output both = Run(std::nullopt, {"rev-parse", "HEAD", "--symbolic-full-name", "HEAD", "--"});
  if (both.Ok()) {
    std::vector<std::string> lines = base::Split(base::TrimRight(both.Value, "\n"), "\n");
    if (lines.size() == 3 && lines[2] == "--" && (lines[0].size() == 40 || lines[0].size() == 64) &&
        !lines[1].empty()) {
      std::string branch =
          lines[1] == "HEAD" ? std::string() : std::string(base::TrimPrefix(lines[1], "refs/heads/"));
      return std::pair{lines[0], branch};
    }
  }
  std::string head;
  Output h, b;
  const std::optional<std::string> fileBranch = HeadFileBranch(Dir);
  {
    std::jthread symbolic;
    if (!fileBranch) symbolic = std::jthread([&] { b = Run(std::nullopt, {"symbolic-ref", "-q", "HEAD"}); });
    h = Run(std::nullopt, {"rev-parse", "--verify", "-q", "HEAD"});
  }
  if (h.Ok()) {
    head = base::TrimSpace(h.Value);
  } else if (!IsExitStatus1(h.Err->Err)) {
    return base::Fail(h.Err->ToError());
  }
  if (fileBranch) return std::pair{head, *fileBranch};
  std::string branch;
  if (b.Ok()) {
    branch = base::TrimPrefix(base::TrimSpace(b.Value), "refs/heads/");
  } else if (!IsExitStatus1(b.Err->Err)) {
    return base::Fail(b.Err->ToError());
  }
  return std::pair{head, branch};
}

namespace {

// The one line of a small regular file (not a link), without its line feed; none otherwise.
std::optional<std::string> refLine(const std::string& path) {
  auto info = base::Lstat(path);
  if (!info || !info->IsRegular() || info->size > 512) return std::nullopt;
  auto text = base::ReadFileLimit(path, 512);
  if (!text || !text->ends_with('\n')) return std::nullopt;
  text->pop_back();
  if (text->find_first_of("\n\r\0", 0) != std::string::npos) return std::nullopt;
  return std::move(*text);
}

// A branch name that every git accepts and spells back unchanged: letters, digits and "-_./",
// slash-separated parts that neither begin with "." nor end with ".lock", no "..", no empty part,
// no final ".". Anything else is left to git.
bool plainBranchName(std::string_view name) {
  if (name.empty() || name.ends_with('.') || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '-' && c != '_' && c != '.' && c != '/') return false;
  }
  if (name.front() == '-') return false;
  for (const auto& part : base::Split(name, "/")) {
    if (part.empty() || part.starts_with('.') || part.ends_with(".lock")) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> HeadFileBranch(const std::string& gitDir) {
  if (gitDir.empty() || remote::Is(gitDir)) return std::nullopt;
  auto head = refLine(base::filepath::Join(gitDir, "HEAD"));
  if (!head) return std::nullopt;
  if (IsFullObjectId(*head)) return std::string();
  constexpr std::string_view kPrefix = "ref: refs/heads/";
  if (!head->starts_with(kPrefix)) return std::nullopt;
  std::string name = head->substr(kPrefix.size());
  if (!plainBranchName(name)) return std::nullopt;
  return name;
}

std::optional<std::pair<std::string, std::string>> Repo::HeadOnFiles() const {
  if (Dir.empty() || Common.empty() || remote::Is(Dir) || remote::Is(Common)) return std::nullopt;
  // The reftable back end keeps its refs in a folder of its own (its HEAD names ".invalid", which
  // HeadFileBranch refuses too).
  auto table = base::Lstat(base::filepath::Join(Common, "reftable"));
  if (table || !base::Is(table.error(), base::kNotExist)) return std::nullopt;
  auto head = refLine(base::filepath::Join(Dir, "HEAD"));
  if (!head) return std::nullopt;
  if (IsFullObjectId(*head)) return std::pair{*head, std::string()};
  auto branch = HeadFileBranch(Dir);
  if (!branch || branch->empty()) return std::nullopt;
  // Branches live in the common folder, shared by every worktree; a loose ref takes precedence
  // over its packed line.
  const std::string ref = "refs/heads/" + *branch;
  const std::string loose = base::filepath::Join(Common, ref);
  if (auto info = base::Lstat(loose); info) {
    auto id = refLine(loose);
    if (!id || !IsFullObjectId(*id)) return std::nullopt;
    return std::pair{*id, *branch};
  } else if (!base::Is(info.error(), base::kNotExist)) {
    return std::nullopt;
  }
  auto packed = PackedRef(base::filepath::Join(Common, "packed-refs"), ref);
  if (!packed) return std::nullopt;
  return std::pair{*packed, *branch};  // an empty id: the branch is unborn
}

std::optional<bool> Repo::UnbornOnFiles() const {
  // The files back end of a repository whose git folder holds its refs (no linked worktree): HEAD
  // names a plain branch, and neither a loose ref of it nor a packed-refs file exists.
  if (Dir.empty() || remote::Is(Dir)) return std::nullopt;
  auto missing = [](const std::string& path) -> std::optional<bool> {
    auto info = base::Lstat(path);
    if (info) return false;
    if (base::Is(info.error(), base::kNotExist)) return true;
    return std::nullopt;
  };
  auto common = missing(base::filepath::Join(Dir, "commondir"));
  if (!common || !*common) return std::nullopt;
  auto branch = HeadFileBranch(Dir);
  if (!branch) return std::nullopt;
  if (branch->empty()) return false;  // detached: HEAD holds an object id
  auto loose = missing(base::filepath::Join(Dir, "refs/heads/" + *branch));
  if (!loose) return std::nullopt;
  if (!*loose) return false;
  // A packed-refs file may hold the branch: not plain.
  auto packed = missing(base::filepath::Join(Dir, "packed-refs"));
  if (!packed || !*packed) return std::nullopt;
  return true;
}

base::Result<std::pair<std::string, std::string>> Repo::HeadAndBranchOn(const std::string&) const {
  // HeadAndBranch reads the ref files wherever they vouch for the answer, the expected branch or
  // another.
  return HeadAndBranch();
}

namespace {

// One ref a line: "*" for HEAD's branch (else " "), the full ref name, the committer date and the
// subject, NUL between them. No ref name, date or subject holds a NUL or a newline (git joins the
// lines of a subject with spaces).
const std::vector<std::string>& branchListingArgs() {
  static const std::vector<std::string> args = {
      "for-each-ref", "--sort=-committerdate",
      "--format=%(HEAD)%00%(refname)%00%(committerdate:unix)%00%(subject)", "refs/heads", "refs/remotes"};
  return args;
}

BranchListing parseBranchListing(std::string_view out) {
  BranchListing listing;
  listing.Branches.reserve(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')));
  while (!out.empty()) {
    size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
    std::string_view f[4];
    size_t n = 0;
    for (; n < 3; ++n) {
      size_t at = line.find('\0');
      if (at == std::string_view::npos) break;
      f[n] = line.substr(0, at);
      line.remove_prefix(at + 1);
    }
    if (n < 3) continue;
    f[3] = line;
    Branch b;
    if (f[1].starts_with("refs/heads/")) {
      b.Name = f[1].substr(11);
      if (f[0] == "*") listing.Current = b.Name;
    } else if (f[1].starts_with("refs/remotes/")) {
      if (f[1].ends_with("/HEAD")) continue;
      b.Name = f[1].substr(13);
      b.Remote = true;
    } else {
      continue;
    }
    b.Time = parseTime(f[2]);
    b.Subject = f[3];
    listing.Branches.push_back(std::move(b));
  }
  return listing;
}

}  // namespace

base::Result<std::vector<Branch>> Repo::BranchList() const { return std::move(TRY(ListBranches()).Branches); }

base::Result<BranchListing> Repo::ListBranches() const {
  Output o = Run(std::nullopt, branchListingArgs());
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return parseBranchListing(o.Value);
}

base::Result<BranchListing> ListBranches(std::stop_token ctx, const std::string& folder) {
  Output o = RunContext(ctx, folder, branchListingArgs());
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return parseBranchListing(o.Value);
}

base::Result<std::vector<std::string>> Repo::Branches() const {
  Output o = Run(std::nullopt, {"for-each-ref", "--format=%(refname:short)", "refs/heads"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<std::string> out;
  for (auto& line : base::Split(base::TrimSpace(o.Value), "\n")) {
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

base::Result<std::vector<std::string>> Repo::Tags() const {
  Output o = Run(std::nullopt, {"tag", "--list"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return base::Fields(o.Value);
}

base::Result<std::vector<std::string>> Repo::Remotes() const {
  Output o = Run(std::nullopt, {"remote"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return base::Fields(o.Value);
}

base::Status Repo::CheckBranchName(const std::string& name) const {
  if (name.empty() || name.starts_with("-") || base::IsSpace(name.front()) || base::IsSpace(name.back())) {
    return base::Fail("invalid branch name");
  }
  // A plain name (plainBranchName) is one that git's ref rules accept as it stands, so it is
  // answered here without a child; "HEAD" is the one plain name that "--branch" refuses. Every
  // other name, valid or not, goes to git, which also words the refusal and expands "@{-N}".
  if (name != "HEAD" && plainBranchName(name)) return base::Ok();
  return asStatus(Run(std::nullopt, {"check-ref-format", "--branch", name}));
}

base::Result<bool> Repo::HasUpstreamFor(const std::string& branch) const {
  return upstreamAnswer(Run(std::nullopt, {"config", "--get", "branch." + branch + ".remote"}));
}

base::Result<bool> Repo::HasUpstream() const {
  auto [head, branch] = TRY(HeadAndBranch());
  if (branch.empty()) return false;
  return HasUpstreamFor(branch);
}

base::Status Repo::Switch(const std::string& name, bool create) const {
  TRY(CheckBranchName(name));
  if (create) return asStatus(Run(std::nullopt, {"switch", "--no-overwrite-ignore", "-c", name}));
  Output o = Run(std::nullopt, {"switch", "--no-overwrite-ignore", "--", name});
  if (o.Ok()) return base::Ok();
  auto other = WorktreeForBranch(name);
  if (other && !other->empty() && *other != Root) return base::Fail(WorktreeInUse(name, *other));
  return base::Fail(o.Err->ToError());
}

base::Status Repo::Checkout(const std::string& revision) const {
  TRY(CheckRevision(revision));
  return asStatus(Run(std::nullopt, {"switch", "--no-overwrite-ignore", "--detach", "--", revision}));
}

base::Status Repo::CreateBranch(const std::string& name, const std::string& start) const {
  TRY(CheckBranchName(name));
  TRY(CheckRevision(start));
  return asStatus(Run(std::nullopt, {"branch", "--", name, start}));
}

base::Status Repo::CreateTag(const std::string& name, const std::string& revision,
                             const std::string& message) const {
  if (name.empty() || name.starts_with("-")) return base::Fail("invalid tag name");
  TRY(CheckRevision(revision));
  if (message.empty()) return asStatus(Run(std::nullopt, {"tag", "--", name, revision}));
  return asStatus(Run(std::nullopt, {"tag", "-a", "-m", message, "--", name, revision}));
}

base::Result<Blame> Repo::BlameLine(const std::string& path, int line, const std::string& text) const {
  std::string n = std::to_string(line + 1);
  // Blame diffs the whole file against its parent at every commit that changed it, in buffers
  // of the file's size that glibc's allocator hands back to the system after each diff (heap
  // trimming, and mmap for blocks past its threshold) and faults in afresh for the next: a
  // 20,000-line file with 500 changes took about 450,000 page faults, half of the child's time,
  // whose cost moves with the machine's load. The child keeps freed memory for reuse instead
  // (glibc tunables; other C libraries ignore the variable). A setting of the user's own comes
  // after ours and wins.
  std::string tunables = std::string(kBlameTunables);
  if (auto own = base::EnvGet(base::Environ(), "GLIBC_TUNABLES"); own && !own->empty())
    tunables += ":" + *own;
  Output o = RunEnv(
      {"GLIBC_TUNABLES=" + tunables}, text,
      {"blame", "--porcelain", "--no-textconv", "-L", n + "," + n, "--contents", "-", "--", Rel(path)});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  git::Blame b;
  auto lines = base::Split(o.Value, "\n");
  if (lines.empty()) return b;
  auto first = base::Fields(lines[0]);
  if (!first.empty() && first[0].find_first_not_of('0') != std::string::npos) b.Commit = first[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    size_t sp = l.find(' ');
    if (sp == std::string_view::npos) continue;
    std::string_view key = l.substr(0, sp);
    std::string_view value = l.substr(sp + 1);
    if (key == "author") {
      b.Author = value;
    } else if (key == "author-time") {
      int64_t secs = 0;
      if (base::ParseInt(value, secs)) b.Time = Time(std::chrono::seconds(secs));
    } else if (key == "summary") {
      b.Summary = value;
    }
  }
  return b;
}

}  // namespace oskel::git
