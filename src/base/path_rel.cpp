/*
 * Compares two paths element by element up to the first difference, then answers with one ".." for
 * each base element left, followed by the rest of the target.
 */
#include "base/path_internal.h"

namespace base::internal {

// The paths must differ under same: with equal ones, both ends yield empty elements that match
// forever.
std::optional<std::string> RelElements(const std::string& base, const std::string& targ, char sep,
                                       bool (*same)(std::string_view, std::string_view)) {
  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != sep) ++bi;
    while (ti < tl && targ[ti] != sep) ++ti;
    if (!same(std::string_view(targ).substr(t0, ti - t0), std::string_view(base).substr(b0, bi - b0)))
      break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // The folder that a leftover ".." climbed out of is unknown, so no path leads back into it.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 != bl) {
    // Base elements left: go up before going down.
    size_t seps = 0;
    // From "a/b/c" to "a/d", "b/c" is left with one separator, giving "../../d".
    for (size_t i = b0; i < bl; ++i)
      if (base[i] == sep) ++seps;
    std::string out = "..";
    for (size_t i = 0; i < seps; ++i) {
      out.push_back(sep);
      out += "..";
    }
    if (t0 != tl) {
      out.push_back(sep);
      out.append(targ, t0);
    }
    return out;
  }
  return targ.substr(t0);
}

}  // namespace base::internal
