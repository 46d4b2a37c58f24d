// The running platform's path rules on POSIX systems: Go's path rules with "/".
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/file.h"
#include "base/path.h"

namespace base::filepath {

// Forwards the path operations to posixpath, so that callers of base::filepath get the running
// platform's rules. ToSlash and FromSlash return plain copies because the separator is already a
// slash. Equal and Within compare cleaned text and do not look at the disk, so a symbolic link
// counts as the name it is written with.
bool IsSeparator(char c) { return c == '/'; }
std::string Clean(std::string_view p) { return posixpath::Clean(p); }
std::string Join(std::initializer_list<std::string_view> elems) { return posixpath::Join(elems); }
std::string Join(std::string_view a, std::string_view b) { return posixpath::Join(a, b); }
std::pair<std::string, std::string> Split(std::string_view p) { return posixpath::Split(p); }
std::string Base(std::string_view p) { return posixpath::Base(p); }
std::string Dir(std::string_view p) { return posixpath::Dir(p); }
bool IsAbs(std::string_view p) { return posixpath::IsAbs(p); }
std::string Ext(std::string_view p) { return posixpath::Ext(p); }
Result<std::string> Rel(std::string_view base, std::string_view targ) {
  return posixpath::Rel(base, targ);
}
std::string ToSlash(std::string_view p) { return std::string(p); }
std::string FromSlash(std::string_view p) { return std::string(p); }
std::string VolumeName(std::string_view) { return ""; }

Result<std::string> Abs(std::string_view p) {
  if (IsAbs(p)) return Clean(p);
  // Only a relative path needs the working folder; if that lookup fails, TRY hands its error to
  // the caller.
  std::string wd = TRY(WorkingDir());
  return Join(wd, p);
}

bool Equal(std::string_view a, std::string_view b) { return Clean(a) == Clean(b); }

bool Within(std::string_view root, std::string_view p) {
  const std::string r = Clean(root);
  const std::string q = Clean(p);
  if (q == r) return true;
  if (r == ".") {
    // Every relative path that does not climb out lies below the working folder.
    return !IsAbs(q) && q != ".." && !q.starts_with("../");
  }
  if (!q.starts_with(r)) return false;
  // Here q is longer than r, so the index is in range. Root "/a/b" accepts "/a/b/c" but not
  // "/a/bc", where q[4] is 'c'. A root of "/" already ends in the separator.
  return r.back() == '/' || q[r.size()] == '/';
}

}  // namespace base::filepath
