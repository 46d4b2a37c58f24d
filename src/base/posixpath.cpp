// Go's path package (and filepath.Rel with "/" rules), as pure functions.
#include <string>

#include "base/path.h"
#include "base/path_internal.h"

namespace base::posixpath {

// True exactly when Clean would give p back unchanged, which lets Clean skip its rebuild.
bool IsClean(std::string_view p) {
  if (p.empty()) return false;
  if (p == "/" || p == ".") return true;
  const bool rooted = p[0] == '/';
  size_t r = rooted ? 1 : 0;
  bool leading = !rooted;  // still among a relative path's leading ".." elements
  // With <= the empty element after a trailing "/" is still seen: "a/" comes back here with r at
  // 2, its size.
  while (r <= p.size()) {
    size_t end = p.find('/', r);
    if (end == std::string_view::npos) end = p.size();
    std::string_view elem = p.substr(r, end - r);
    if (elem.empty() || elem == ".") return false;  // "//", a trailing "/", or a "." element
    if (elem == "..") {
      // After a name, or right under the root, a ".." can be resolved away, so the path is not
      // clean.
      if (!leading) return false;
    } else {
      leading = false;
    }
    r = end + 1;
  }
  return true;
}

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  // Most paths handed in are clean already: one scan and one copy instead of a rebuild.
  if (IsClean(p)) return std::string(p);
  const bool rooted = p[0] == '/';
  const size_t n = p.size();
  std::string out;
  out.reserve(n);
  // No ".." may cut out back below dotdot: it covers the root "/" or the leading ".." elements
  // already written.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      // Reading p[r + 1] was in range, as the branch before took a "." at the end of p.
      r += 2;
      if (out.size() > dotdot) {
        // Drops the last element with its separator: for "a/b/..", w goes from 2 to the "/" at 1
        // and out becomes "a".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        // Nothing is left to cut, so a relative path keeps the ".."; a rooted one drops it, as
        // "/.." is "/".
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      size_t end = p.find('/', r);
      if (end == std::string_view::npos) end = n;
      out.append(p.substr(r, end - r));  // the element in one copy
      r = end;
    }
  }
  // Reached when the elements cancel out, as in "a/..".
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  // Without a non-empty element the result stays empty, where Clean would turn it into ".".
  if (!any) return "";
  return Clean(joined);
}

std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

// The last "/" stays with the first part, so the two parts joined give p again.
std::pair<std::string, std::string> Split(std::string_view p) {
  size_t i = p.rfind('/');
  if (i == std::string_view::npos) return {"", std::string(p)};
  return {std::string(p.substr(0, i + 1)), std::string(p.substr(i + 1))};
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  size_t i = p.rfind('/');
  if (i != std::string_view::npos) p = p.substr(i + 1);
  // Only slashes were there, since an empty p was answered above.
  if (p.empty()) return "/";
  return std::string(p);
}

// Clean removes the slash Split leaves: "a/b" gives "a", "b" gives ".", and "a/b/" gives "a/b".
std::string Dir(std::string_view p) { return Clean(Split(p).first); }

bool IsAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string Ext(std::string_view p) {
  // Stopping at the last "/" keeps a dot in a folder name out: "a.b/c" has no extension.
  for (size_t i = p.size(); i > 0 && p[i - 1] != '/'; --i) {
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  // Must come before RelElements, which needs two different paths.
  if (targ == base) return std::string(".");
  // As an empty string, base has no elements to climb out of, and the target comes back whole.
  if (base == ".") base.clear();
  const bool base_slashed = !base.empty() && base[0] == '/';
  const bool targ_slashed = !targ.empty() && targ[0] == '/';
  auto fail = [&] { return Failf("Rel: can't make {} relative to {}", targpath, basepath); };
  if (base_slashed != targ_slashed) return fail();
  auto same = [](std::string_view a, std::string_view b) { return a == b; };
  auto rel = internal::RelElements(base, targ, '/', same);
  if (!rel) return fail();
  return std::move(*rel);
}

}  // namespace base::posixpath
