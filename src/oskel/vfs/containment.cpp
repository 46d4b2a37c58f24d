// Containment checks for workspaces on ssh hosts: a lexical test, and a script on the host that
// looks for links and a redirected root.
#include <algorithm>
#include <map>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::vfs {
namespace {

constexpr std::string_view kLeaves = "path leaves remote workspace";

// Whether rel (backslash form) is a plain relative path by Windows rules.
bool isLocalWindows(const std::string& rel) {
  if (rel.empty() || rel[0] == '\\' || rel[0] == '/') return false;
  if (rel.find(':') != std::string::npos) return false;
  bool dots = false;
  for (const auto& part : base::Split(base::ReplaceAll(rel, "/", "\\"), "\\")) {
    if (part == "." || part == "..") dots = true;
    if (base::winpath::IsReservedName(part)) return false;
  }
  std::string clean = dots ? base::winpath::Clean(rel) : rel;
  return clean != ".." && !clean.starts_with("..\\");
}

// The accepted relative rest from root to path (both remote), or nullopt.
std::optional<std::string> relativeRest(std::string_view root, std::string_view path) {
  remote::SplitLocation r = remote::Split(root), p = remote::Split(path);
  auto rel = base::winpath::Rel(base::winpath::FromSlash(r.path), base::winpath::FromSlash(p.path));
  if (!rel || !isLocalWindows(*rel)) return std::nullopt;
  return *rel;
}

bool namesGit(const std::string& rel) {
  for (const auto& part : base::Split(rel, "\\")) {
    if (base::EqualFoldASCII(part, ".git")) return true;
  }
  return false;
}

constexpr std::string_view kCheckScript =
    "root=$1 p=$2\n"
    "test -d \"$root\" || exit 1\n"
    "phys=$(cd -- \"$root\" && pwd -P) || exit 1\n"
    "if test \"$phys\" != \"$root\"; then echo 'redirected remote workspace' >&2; exit 1; fi\n"
    "c=$p\n"
    "while test \"$c\" != \"$root\"; do\n"
    "  if test -L \"$c\"; then echo 'remote symlink refused' >&2; exit 1; fi\n"
    "  case $c in */*) ;; *) exit 1;; esac\n"
    "  n=${c%/*}; test -n \"$n\" || n=/\n"
    "  test \"$n\" != \"$c\" || exit 1\n"
    "  c=$n\n"
    "done\n"
    "if test \"$3\" != yes; then\n"
    "  if ! test -f \"$p\" || test -L \"$p\"; then echo 'remote file is missing or not regular' >&2; exit 1; "
    "fi\n"
    "fi\n"
    "printf '%s\\n' \"$p\"\n";

}  // namespace

bool RemoteWithin(std::string_view root, std::string_view path) {
  if (!remote::Within(root, path)) return false;
  auto rel = relativeRest(root, path);
  return rel && !namesGit(*rel);
}

namespace {

// The lexical part of ResolveUnder.
base::Status lexicalCheck(const std::string& root, const std::string& path) {
  if (!remote::Within(root, path)) return base::Fail(std::string(kLeaves));
  auto rel = relativeRest(root, path);
  if (!rel) return base::Fail(std::string(kLeaves));
  if (namesGit(*rel)) return base::Fail("Git metadata is protected");
  return base::Ok();
}

// ResolveUnder, then ReadFileLimit of what it accepted: the one-path form of ReadManyUnder.
CheckedRead checkThenRead(const std::string& root, const std::string& path, int64_t limit) {
  auto resolved = ResolveUnder(root, path, false);
  if (!resolved) return CheckedRead{resolved.error()};
  return CheckedRead{std::nullopt, ReadFileLimit(*resolved, limit)};
}

}  // namespace

base::Result<std::string> ResolveUnder(const std::string& root, const std::string& path,
                                       bool missing_allowed) {
  TRY(lexicalCheck(root, path));
  auto r = remote::Lookup(root);
  remote::SplitLocation p = remote::Split(path);
  TRY(r->conn->Run(std::nullopt, kCheckScript, {r->path, p.path, missing_allowed ? "yes" : "no"}));
  return remote::Path(p.host, p.path);
}

base::Status ReadManyUnder(std::stop_token stop, const std::string& root,
                           const std::vector<std::string>& paths, int64_t limit,
                           const std::function<void(size_t, CheckedRead)>& each) {
  // The host paths that go to the host together, each with the indices that name it.
  std::vector<std::string> batch;
  std::map<std::string, std::vector<size_t>> indices;
  std::string host;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (stop.stop_requested()) return base::Fail(base::kCanceled);
    if (auto lexical = lexicalCheck(root, paths[i]); !lexical) {
      each(i, CheckedRead{lexical.error()});
      continue;
    }
    remote::SplitLocation p = remote::Split(paths[i]);
    // The batch names files by clean absolute paths, as the host's archive names them.
    if (!p.path.starts_with("/") || base::posixpath::Clean(p.path) != p.path) {
      each(i, checkThenRead(root, paths[i], limit));
      continue;
    }
    host = p.host;
    auto& list = indices[p.path];
    if (list.empty()) batch.push_back(p.path);
    list.push_back(i);
  }
  if (batch.empty()) return base::Ok();

  auto answer = [&](const std::string& host_path, const CheckedRead& read) {
    for (size_t i : indices[host_path]) each(i, read);
  };
  enum class Seen { kNone, kAccepted, kAnswered };
  std::map<std::string, Seen> seen;
  std::optional<base::Error> root_refused;
  const int64_t ceiling = limit > 0 ? std::min(limit, remote::kReadCeiling) : remote::kReadCeiling;
  auto r = remote::Lookup(root);
  base::Status st = r->conn->ReadUnder(stop, r->path, batch, ceiling + 1, [&](remote::Conn::UnderItem item) {
    using Kind = remote::Conn::UnderItem::Kind;
    // Every path is answered once, whatever the host sends.
    if (item.kind != Kind::kRootRefused && seen[item.path] == Seen::kAnswered) return;
    switch (item.kind) {
      case Kind::kRootRefused:
        root_refused = remote::ScriptError(std::string(base::TrimSpace(item.text)), 1);
        break;
      case Kind::kRefused:
        seen[item.path] = Seen::kAnswered;
        answer(item.path, CheckedRead{remote::ScriptError(item.text, 1)});
        break;
      case Kind::kAccepted:
        seen[item.path] = Seen::kAccepted;
        break;
      case Kind::kTooLarge:
        seen[item.path] = Seen::kAnswered;
        answer(item.path, CheckedRead{std::nullopt, base::Fail(base::kTooLarge)});
        break;
      case Kind::kContent:
        seen[item.path] = Seen::kAnswered;
        if (static_cast<int64_t>(item.text.size()) > ceiling) {
          answer(item.path, CheckedRead{std::nullopt, base::Fail(base::kTooLarge)});
        } else {
          answer(item.path, CheckedRead{std::nullopt, std::move(item.text)});
        }
        break;
    }
  });
  if (!st && stop.stop_requested()) return base::Fail(base::kCanceled);
  // A host whose tools cannot run the batch (no xargs -0, find or tar) answers nothing while the
  // connection stays up: each path then takes the one-path calls.
  const bool unanswered = !st && seen.empty() && !root_refused && r->conn->Connected();
  for (const std::string& host_path : batch) {
    Seen s = seen[host_path];
    if (s == Seen::kAnswered) continue;
    if (root_refused) {
      answer(host_path, CheckedRead{*root_refused});
    } else if (unanswered) {
      if (stop.stop_requested()) return base::Fail(base::kCanceled);
      answer(host_path, checkThenRead(root, remote::Path(host, host_path), limit));
    } else if (!st) {
      // The host failed as a whole: what a check or a read of its own would have met.
      answer(host_path, s == Seen::kAccepted ? CheckedRead{std::nullopt, base::Fail(st.error())}
                                             : CheckedRead{st.error()});
    } else if (s == Seen::kAccepted) {
      // Accepted but not in the archive (changed meanwhile, a hard link of an earlier file, not
      // readable): the read a single path gets.
      answer(host_path, CheckedRead{std::nullopt, ReadFileLimit(remote::Path(host, host_path), limit)});
    } else {
      answer(host_path, checkThenRead(root, remote::Path(host, host_path), limit));
    }
  }
  return base::Ok();
}

base::Status LookManyUnder(std::stop_token stop, const std::string& root,
                           const std::vector<std::string>& paths, int64_t limit, int64_t total,
                           const std::function<void(size_t, remote::Conn::LookedItem)>& each) {
  using Item = remote::Conn::LookedItem;
  // The paths that pass the lexical check go to the host together; the others are refused here.
  std::vector<std::optional<base::Error>> lexical(paths.size());
  std::vector<std::string> batch;
  std::vector<size_t> at;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (auto st = lexicalCheck(root, paths[i]); !st) {
      lexical[i] = st.error();
      continue;
    }
    batch.push_back(remote::Split(paths[i]).path);
    at.push_back(i);
  }
  std::vector<std::optional<Item>> answers(paths.size());
  if (!batch.empty()) {
    auto r = remote::Lookup(root);
    if (!r) return base::Fail(base::Error(remote::kNotConnected));
    TRY(r->conn->LookUnder(stop, r->path, batch, limit, total,
                           [&](size_t k, Item item) { answers[at[k]] = std::move(item); }));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (lexical[i]) {
      each(i, Item{Item::Kind::kRefused, {}, {}, lexical[i]});
    } else {
      each(i, std::move(*answers[i]));
    }
  }
  return base::Ok();
}

base::Result<std::string> ResolveLeafUnder(const std::string& root, const std::string& path) {
  if (!RemoteWithin(root, path)) return base::Fail("entry leaves remote workspace or names Git metadata");
  remote::SplitLocation r = remote::Split(root), p = remote::Split(path);
  if (p.path == r.path) return base::Fail("not a remote workspace entry");
  TRY(ResolveUnder(root, remote::Path(p.host, base::posixpath::Dir(p.path)), true));
  return remote::Path(p.host, p.path);
}

}  // namespace oskel::vfs
