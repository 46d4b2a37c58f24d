// Fetch, fast-forward pull and push of the current branch. HEAD and the branch are read again
// around each network step, and a push of a branch without upstream sets it afterwards. The
// network steps run under the stall limit (network_watch.cpp).
#include <algorithm>
#include <thread>

#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"

namespace oskel::git {
namespace {

base::Result<std::string> trimmed(const Output& o) {
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return std::string(base::TrimSpace(o.Value));
}

// A name as a literal piece of an extended regular expression.
std::string literalPattern(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The values of each key in a "config -z --get-regexp" listing ("<key>\n<value>" records, each
// ended by a NUL; a key without value has no line feed), in order. Status 1 (no key matched) is an
// empty listing.
base::Result<std::vector<std::pair<std::string, std::string>>> configListing(const Output& o) {
  if (!o.Ok() && !IsExitStatus1(o.Err->Err)) return base::Fail(o.Err->ToError());
  std::vector<std::pair<std::string, std::string>> out;
  if (!o.Ok()) return out;
  for (const auto& rec : base::Split(o.Value, std::string_view("\0", 1))) {
    if (rec.empty()) continue;
    const size_t nl = rec.find('\n');
    out.emplace_back(rec.substr(0, nl), nl == std::string::npos ? std::string() : rec.substr(nl + 1));
  }
  return out;
}

// What "config --get <key>" (all: "--get-all") would have printed for a key of such a listing:
// its last value (every value, one a line) followed by a line feed, or status 1 without one.
Output configAnswer(const std::vector<std::pair<std::string, std::string>>& listing, const std::string& key,
                    bool all) {
  Output o;
  bool found = false;
  for (const auto& [k, v] : listing) {
    if (k != key) continue;
    if (!all) o.Value.clear();
    o.Value += v;
    o.Value += '\n';
    found = true;
  }
  if (!found) o.Err = Error{{"config", all ? "--get-all" : "--get", key}, "", base::Error(kExitStatus1)};
  return o;
}

// The remotes that "git remote" lists, from a listing holding every "remote.*" key: the
// subsections of "remote.<name>.<key>" keys (the name may hold dots), once each, in byte order;
// git ignores names that begin with "/" (with a warning) and "remote.<key>" keys name none.
std::vector<std::string> configRemotes(const std::vector<std::pair<std::string, std::string>>& listing) {
  std::vector<std::string> names;
  for (const auto& [k, v] : listing) {
    if (!k.starts_with("remote.")) continue;
    std::string_view rest = std::string_view(k).substr(7);
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || rest.front() == '/') continue;
    names.emplace_back(rest.substr(0, dot));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool isHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

base::Status Repo::Fetch() const { return asStatus(RunNetwork({"fetch", "--progress", "--all", "--prune"})); }

base::Status Repo::Pull() const {
  auto [head, branch] = TRY(HeadAndBranch());
  if (branch.empty()) return base::Fail("Pull requires a named branch");
  std::string upstream =
      TRY(trimmed(Run(std::nullopt, {"rev-parse", "--symbolic-full-name", "@{upstream}"})));
  TRY(asStatus(RunNetwork({"fetch", "--progress"})));
  auto [head2, branch2] = TRY(HeadAndBranch());
  if (head2 != head || branch2 != branch) {
    return base::Fail("HEAD or branch changed during fetch; Pull refused");
  }
  std::string commit = TRY(trimmed(Run(std::nullopt, {"rev-parse", "--verify", upstream + "^{commit}"})));
  return asStatus(Run(std::nullopt, {"merge", "--ff-only", "--no-overwrite-ignore", "--", commit}));
}

base::Status Repo::Push(const std::string& branch, bool hasUpstream) const {
  return PushBranch(branch, hasUpstream, "");
}

base::Status Repo::PushCommit(const std::string& branch, const std::string& commit) const {
  if (commit.size() != 40 && commit.size() != 64) {
    return base::Fail("push requires a full commit object ID");
  }
  if (!isHex(commit)) return base::Fail("invalid commit object ID");
  return PushBranch(branch, false, commit);
}

Repo::PushFacts Repo::ReadPushFacts(const std::string& branch) const {
  // The branch's name checked beside one reading of the settings: the branch's remote and merge,
  // which answer both whether it has an upstream and where that is, and every remote's keys,
  // which name the remotes as "remote" would list them (configRemotes).
  PushFacts f;
  std::jthread nameJob([&] { f.Name = CheckBranchName(branch); });
  const std::string key = "branch." + branch;
  auto listing =
      configListing(Run(std::nullopt, {"config", "-z", "--get-regexp",
                                       "^(" + literalPattern(key) + "\\.(remote|merge)|remote\\..*)$"}));
  if (!listing) {
    f.ConfigRemote.Err = Error{{"config", "--get", key + ".remote"}, "", listing.error()};
    f.ConfigMerge = f.ConfigRemote;
    f.Remotes = base::Fail(listing.error());
  } else {
    f.ConfigRemote = configAnswer(*listing, key + ".remote", false);
    f.ConfigMerge = configAnswer(*listing, key + ".merge", false);
    f.Remotes = configRemotes(*listing);
  }
  return f;
}

base::Status Repo::PushCommit(const std::string& branch, const std::string& commit,
                              const PushFacts& facts) const {
  if (commit.size() != 40 && commit.size() != 64) {
    return base::Fail("push requires a full commit object ID");
  }
  if (!isHex(commit)) return base::Fail("invalid commit object ID");
  return pushWith(branch, false, commit, facts);
}

base::Status Repo::PushBranch(const std::string& branch, bool hasUpstream, const std::string& commit) const {
  // The questions before the push are judged in the order they were once asked one after another;
  // HEAD is read beside the others.
  base::Result<std::pair<std::string, std::string>> headBranch = base::Fail("not read");
  PushFacts facts;
  {
    std::jthread head([&] { headBranch = HeadAndBranch(); });
    facts = ReadPushFacts(branch);
  }
  TRY(facts.Name);
  if (!headBranch) return base::Fail(headBranch.error());
  facts.Head = headBranch->first;
  facts.Branch = headBranch->second;
  return pushWith(branch, hasUpstream, commit, facts);
}

base::Status Repo::pushWith(const std::string& branch, bool hasUpstream, const std::string& commit,
                            const PushFacts& facts) const {
  const std::string remoteKey = "branch." + branch + ".remote";
  TRY(facts.Name);
  const std::string& head = facts.Head;
  const std::string& current = facts.Branch;
  const Output& configRemote = facts.ConfigRemote;
  const Output& configMerge = facts.ConfigMerge;
  const base::Result<std::vector<std::string>>& remotes = facts.Remotes;
  if (current != branch) return base::Fail("branch changed before push");
  if (!commit.empty()) {
    if (head != commit) return base::Fail("HEAD changed since commit; push refused");
    hasUpstream = TRY(upstreamAnswer(configRemote));
  }
  std::string source = commit.empty() ? "refs/heads/" + branch : commit;
  if (hasUpstream) {
    std::string remote = TRY(trimmed(configRemote));
    std::string merge = TRY(trimmed(configMerge));
    if (!merge.starts_with("refs/heads/")) return base::Fail("upstream is not a branch");
    return asStatus(RunNetwork({"push", "--progress", "--", remote, source + ":" + merge}));
  }
  if (!remotes) return base::Fail(remotes.error());
  if (remotes->empty()) return base::Fail("the repository has no remote to push to");
  std::string remote = remotes->front();
  for (const auto& r : *remotes) {
    if (r == "origin") remote = r;
  }
  if (commit.empty()) return asStatus(RunNetwork({"push", "--progress", "-u", "--", remote, branch}));
  TRY(asStatus(RunNetwork({"push", "--progress", "--", remote, commit + ":refs/heads/" + branch})));
  // After the push, the same way: HEAD, the upstream and the remote's fetch refspecs side by side.
  // The branch's remote and the remote's fetch refspecs come from one reading of the settings.
  base::Result<std::pair<std::string, std::string>> after = base::Fail("not read");
  Output gainedRemote, specs;
  {
    std::jthread settings([&] {
      const std::string specsKey = "remote." + remote + ".fetch";
      auto listing = configListing(
          Run(std::nullopt, {"config", "-z", "--get-regexp",
                             "^(" + literalPattern(remoteKey) + "|" + literalPattern(specsKey) + ")$"}));
      if (!listing) {
        gainedRemote.Err = Error{{"config", "--get", remoteKey}, "", listing.error()};
        specs = gainedRemote;
        return;
      }
      gainedRemote = configAnswer(*listing, remoteKey, false);
      specs = configAnswer(*listing, specsKey, true);
    });
    after = HeadAndBranchOn(branch);
  }
  if (!after) {
    return base::Failf("push completed, but branch changed before upstream setup: {}",
                       after.error().Message());
  }
  if (after->first != commit || after->second != branch) {
    return base::Fail("push completed, but branch changed before upstream setup");
  }
  auto gained = upstreamAnswer(gainedRemote);
  if (!gained) {
    return base::Failw(gained.error(), "push completed, but upstream lookup failed: {}",
                       gained.error().Message());
  }
  if (*gained) return base::Fail("push completed, but upstream changed; inspect branch configuration");
  if (auto st = setUpstream(branch, specs); !st) {
    return base::Failw(st.error(), "push completed, but upstream setup failed: {}", st.error().Message());
  }
  return base::Ok();
}

base::Status Repo::setUpstream(const std::string& branch, const Output& specs) const {
  const std::vector<std::string> candidates = TRY(trackingCandidates(branch, specs));
  // The usual case, one full ref name: git's own upstream setting checks that the ref exists, so it
  // is tried first; only its failure asks which candidate exists, for the refusal below.
  if (candidates.size() == 1 && candidates.front().starts_with("refs/") &&
      Run(std::nullopt, {"branch", "--set-upstream-to=" + candidates.front(), "--", branch}).Ok()) {
    return base::Ok();
  }
  std::string tracking = TRY(existingRef(candidates));
  return asStatus(Run(std::nullopt, {"branch", "--set-upstream-to=" + tracking, "--", branch}));
}

base::Result<std::string> Repo::PushTrackingRef(const std::string& remote, const std::string& branch) const {
  Output specs = Run(std::nullopt, {"config", "--get-all", "remote." + remote + ".fetch"});
  return existingRef(TRY(trackingCandidates(branch, specs)));
}

base::Result<std::vector<std::string>> Repo::trackingCandidates(const std::string& branch,
                                                                const Output& specsOut) {
  std::string specs = TRY(trimmed(specsOut));
  std::string local = "refs/heads/" + branch;
  std::vector<std::string> out;
  for (const auto& raw : base::Split(specs, "\n")) {
    std::string_view line = base::TrimSpace(raw);
    if (line.starts_with("+")) line.remove_prefix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view src = line.substr(0, colon);
    std::string dst(line.substr(colon + 1));
    if (src.starts_with("^")) continue;
    size_t star = src.find('*');
    if (star != std::string_view::npos) {
      std::string_view prefix = src.substr(0, star);
      std::string_view suffix = src.substr(star + 1);
      if (!std::string_view(local).starts_with(prefix) || !std::string_view(local).ends_with(suffix) ||
          local.size() < prefix.size() + suffix.size()) {
        continue;
      }
      std::string middle = local.substr(prefix.size(), local.size() - prefix.size() - suffix.size());
      size_t dstStar = dst.find('*');
      if (dstStar != std::string::npos) dst.replace(dstStar, 1, middle);
    } else if (src != local) {
      continue;
    }
    out.push_back(std::move(dst));
  }
  return out;
}

base::Result<std::string> Repo::existingRef(const std::vector<std::string>& candidates) const {
  for (const std::string& dst : candidates) {
    if (Run(std::nullopt, {"show-ref", "--verify", dst}).Ok()) return dst;
  }
  return base::Fail("no configured fetched branch can be used as upstream");
}

base::Result<bool> Repo::upstreamAnswer(const Output& configRemote) {
  if (!configRemote.Ok()) {
    if (IsExitStatus1(configRemote.Err->Err)) return false;
    return base::Fail(configRemote.Err->ToError());
  }
  return !base::TrimSpace(configRemote.Value).empty();
}

}  // namespace oskel::git
