// Containment checks for workspaces on ssh hosts: a lexical test, and a script on the host that
// looks for links and a redirected root.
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
    "  if ! test -f \"$p\" || test -L \"$p\"; then echo 'remote file is missing or not regular' >&2; exit 1; fi\n"
    "fi\n"
    "printf '%s\\n' \"$p\"\n";

}  // namespace

bool RemoteWithin(std::string_view root, std::string_view path) {
  if (!remote::Within(root, path)) return false;
  auto rel = relativeRest(root, path);
  return rel && !namesGit(*rel);
}

base::Result<std::string> ResolveUnder(const std::string& root, const std::string& path, bool missing_allowed) {
  if (!remote::Within(root, path)) return base::Fail(std::string(kLeaves));
  auto rel = relativeRest(root, path);
  if (!rel) return base::Fail(std::string(kLeaves));
  if (namesGit(*rel)) return base::Fail("Git metadata is protected");
  auto r = remote::Lookup(root);
  remote::SplitLocation p = remote::Split(path);
  TRY(r->conn->Run(std::nullopt, kCheckScript, {r->path, p.path, missing_allowed ? "yes" : "no"}));
  return remote::Path(p.host, p.path);
}

base::Result<std::string> ResolveLeafUnder(const std::string& root, const std::string& path) {
  if (!RemoteWithin(root, path)) return base::Fail("entry leaves remote workspace or names Git metadata");
  remote::SplitLocation r = remote::Split(root), p = remote::Split(path);
  if (p.path == r.path) return base::Fail("not a remote workspace entry");
  TRY(ResolveUnder(root, remote::Path(p.host, base::posixpath::Dir(p.path)), true));
  return remote::Path(p.host, p.path);
}

}  // namespace oskel::vfs
